"""corvel from Python: seal short texts into printable texts and open them.

    import corvel
    c = corvel.Corvel()                # or Corvel("/opt/corvel/lib/libcorvel.so.1")
    sealed = c.seal("attack at dawn")
    assert c.open(sealed) == b"attack at dawn"

The library is found by the path given to Corvel(), else the path in the
environment variable CORVEL_LIBRARY, else by the system loader
(libcorvel.so.1, or corvel.dll on Windows); LibraryNotFoundError says what
was tried when none loads.

The library hands every result out through one process-wide slot, so a call
and the FreeDLL that ends it must not overlap another call: every Corvel in
the process holds the one lock of this module for the whole of both, and
copies the result out before FreeDLL. C code in the same process that calls
the library directly must be kept apart by the application.
"""

import ctypes
import os
import re
import stat
import sys
import threading

__version__ = "1.0.0.1"
__all__ = ["Corvel", "CorvelError", "LibraryNotFoundError", "NotOpened", "decoded_size"]

TAG_SIZE = 16
LOG_NAME = "AgentLog.log"
ENVIRONMENT_VARIABLE = "CORVEL_LIBRARY"
_BASE64_PREFIX = re.compile(rb"[A-Za-z0-9+/]*")
_MAX_LENGTH = 2**31 - 1

# One lock for every Corvel of the process: ctypes loads a library file once,
# so two Corvel objects of the same file share its slot.
_lock = threading.Lock()


class CorvelError(Exception):
    """A call failed: the library returned null. The message holds what the
    library logged in AgentLog.log, when it logged anything."""


class LibraryNotFoundError(CorvelError):
    """The library could not be loaded; the message says what was tried."""


class NotOpened(ValueError):
    """A sealed text did not open: changed, wrong length, or another build's."""


def _default_name():
    return "corvel.dll" if sys.platform == "win32" else "libcorvel.so.1"


def _load(path):
    """Loads the library: path, else $CORVEL_LIBRARY, else the system's."""
    if path is not None:
        source = f"the path given, {path}"
    elif os.environ.get(ENVIRONMENT_VARIABLE):
        path = os.environ[ENVIRONMENT_VARIABLE]
        source = f"{ENVIRONMENT_VARIABLE}={path}"
    else:
        path = _default_name()
        source = f"{path} through the system loader"
    try:
        library = ctypes.CDLL(os.fspath(path))
    except OSError as e:
        raise LibraryNotFoundError(
            f"corvel: the library could not be loaded from {source} ({e}); pass its path to "
            f"Corvel(path) or set {ENVIRONMENT_VARIABLE} to it"
        ) from None
    try:
        for name in ("zr_encrypt", "zr_decrypt", "FreeDLL"):
            getattr(library, name)
    except AttributeError:
        raise LibraryNotFoundError(
            f"corvel: {source} is not the corvel library: it has no {name}"
        ) from None
    return library


def _log_size():
    """The log's size before a call: 0 when there is none, -1 when it is not
    a regular file (then it is never read)."""
    try:
        st = os.lstat(LOG_NAME)
    except FileNotFoundError:
        return 0
    except OSError:
        return -1
    return st.st_size if stat.S_ISREG(st.st_mode) else -1


def _logged_message(before):
    """The message of the last line appended to the log since it had size
    before, without its time stamp; "" when none was appended."""
    after = -1 if before < 0 else _log_size()
    if after <= before:
        return ""
    start = max(before, after - 4096)
    try:
        with open(LOG_NAME, "rb") as f:
            f.seek(start)
            tail = f.read(after - start)
    except OSError:
        return ""
    line = tail.decode("utf-8", "replace").rstrip("\r\n").rsplit("\n", 1)[-1]
    _, separator, message = line.partition("] - ")
    return message if separator else line


def _failure(what, log_before):
    message = _logged_message(log_before)
    if not message:
        return CorvelError(f"corvel: {what} failed; see {LOG_NAME}")
    return CorvelError(f"corvel: {what} failed: {message} (logged in {LOG_NAME})")


def _c_text(value, what, encoding):
    data = value.encode(encoding) if isinstance(value, str) else bytes(value)
    if b"\0" in data:
        raise ValueError(f"corvel: {what} holds a NUL byte, which the C interface cannot pass")
    return data


class Corvel:
    def __init__(self, path=None):
        self._lib = _load(path)
        # Results are taken as plain addresses and read before FreeDLL.
        self._lib.zr_encrypt.argtypes = [ctypes.c_char_p]
        self._lib.zr_encrypt.restype = ctypes.c_void_p
        self._lib.zr_decrypt.argtypes = [ctypes.c_char_p, ctypes.c_int32]
        self._lib.zr_decrypt.restype = ctypes.c_void_p
        self._lib.FreeDLL.argtypes = []
        self._lib.FreeDLL.restype = None

    def seal(self, text):
        """Returns the sealed text (str) of text: str (sealed as UTF-8) or
        bytes, 1 to 2^29 - 1 bytes, no NUL."""
        data = _c_text(text, "the text to seal", "utf-8")
        if not data:
            raise ValueError("corvel: the text to seal is empty")
        with _lock:
            log_before = _log_size()
            try:
                result = self._lib.zr_encrypt(data)
                sealed = ctypes.string_at(result) if result else None
            finally:
                self._lib.FreeDLL()
            if sealed is None:
                raise _failure("sealing", log_before)
        return sealed.decode("ascii")

    def open(self, sealed, length=None):
        """Returns the text (bytes) sealed in sealed (str or bytes), of
        length bytes; length defaults to the decoded size of sealed less the
        16-byte tag. Raises NotOpened when it does not open."""
        data = _c_text(sealed, "the sealed text", "ascii")
        if length is None:
            length = max(0, decoded_size(data) - TAG_SIZE)
        if not 0 <= length <= _MAX_LENGTH:
            raise ValueError("corvel: a length is from 0 to 2^31 - 1")
        with _lock:
            log_before = _log_size()
            try:
                result = self._lib.zr_decrypt(data, length)
                # An opened text fills length bytes; one that does not open
                # starts with a NUL (no text sealed is empty).
                text = None
                if result and length > 0 and ctypes.string_at(result, 1) != b"\0":
                    text = ctypes.string_at(result, length)
            finally:
                self._lib.FreeDLL()
            if not result:
                raise _failure("opening", log_before)
        if text is None:
            raise NotOpened("corvel: the sealed text does not open")
        return text


def decoded_size(sealed):
    """The size of what the library's decoder makes of sealed: it reads up to
    the first character outside the Base64 alphabet ("=" included)."""
    if isinstance(sealed, str):
        sealed = sealed.encode("ascii", "replace")
    n = len(_BASE64_PREFIX.match(sealed).group())
    return n // 4 * 3 + (0, 0, 1, 2)[n % 4]
