"""corvel from Python: seal bytes into printable texts and open them.

    import corvel
    c = corvel.Corvel()                # or Corvel("/opt/corvel/lib/libcorvel.so.1")
    sealed = c.seal("attack at dawn")  # str, sealed as UTF-8, or any bytes
    assert c.open(sealed) == b"attack at dawn"

The library is found by the path given to Corvel(), else the path in the
environment variable CORVEL_LIBRARY, else by the system loader
(libcorvel.so.1, or corvel.dll on Windows); LibraryNotFoundError says what
was tried when none loads.

The package calls the library's buffer interface (zr_seal_to, zr_open_to),
which keeps no state: there is no lock of the package's own, and any number
of threads may seal and open at once; a call on a long text releases the
interpreter lock while it runs. A sealed text that does not open gives None,
whatever is wrong with it (changed, cut, not Base64, from another key); an
argument of another type than documented (None included) raises TypeError;
every other failure raises CorvelError, whose status is the library's ZR_ code.
"""

import ctypes
import os
import sys
from typing import Optional, Tuple, Union

__version__ = "1.0.0.1"
__all__ = ["Corvel", "CorvelError", "LibraryNotFoundError", "ZR_OK", "ZR_NOT_OPENED",
           "ZR_BUFFER_TOO_SMALL", "ZR_TOO_LONG", "ZR_BAD_ARGUMENT"]

ENVIRONMENT_VARIABLE = "CORVEL_LIBRARY"

ZR_OK = 0
ZR_NOT_OPENED = 1
ZR_BUFFER_TOO_SMALL = 2
ZR_TOO_LONG = 3
ZR_BAD_ARGUMENT = 4

_EXPORTS = ("zr_sealed_size", "zr_opened_size", "zr_seal_to", "zr_open_to", "zr_status_text")


class CorvelError(Exception):
    """A call failed for another reason than a text that does not open.
    status is the library's ZR_ code (None when the library was not
    loaded), and the message holds the library's sentence for it."""

    def __init__(self, message: str, status: Optional[int] = None) -> None:
        super().__init__(message)
        self.status = status


class LibraryNotFoundError(CorvelError):
    """The library could not be loaded; the message says what was tried."""


# What seal takes: a str, sealed as UTF-8, or any bytes-like object.
Data = Union[str, bytes, bytearray, memoryview]


def _default_name() -> str:
    return "corvel.dll" if sys.platform == "win32" else "libcorvel.so.1"


def _load(path: "Optional[Union[str, os.PathLike[str]]]") -> Tuple[ctypes.CDLL, ctypes.PyDLL]:
    """Loads the library: path, else $CORVEL_LIBRARY, else the system's."""
    if path is not None:
        source = f"the path given, {os.fspath(path)}"
    elif os.environ.get(ENVIRONMENT_VARIABLE):
        path = os.environ[ENVIRONMENT_VARIABLE]
        source = f"{ENVIRONMENT_VARIABLE}={path}"
    else:
        path = _default_name()
        source = f"{path} through the system loader"
    try:
        library = ctypes.CDLL(os.fspath(path))
        # The same file again, called with the interpreter lock held.
        held = ctypes.PyDLL(os.fspath(path))
    except OSError as e:
        raise LibraryNotFoundError(
            f"corvel: the library could not be loaded from {source} ({e}); pass its path to "
            f"Corvel(path) or set {ENVIRONMENT_VARIABLE} to it"
        ) from None
    for name in _EXPORTS:
        if not hasattr(library, name):
            raise LibraryNotFoundError(
                f"corvel: {source} is not a corvel library with the buffer interface: it has "
                f"no {name}"
            )
    return library, held


def _bytes_of(value: object, what: str) -> bytes:
    """The bytes of a bytes-like value; TypeError for any other, so that an
    int is not taken as that many zero bytes, as bytes(42) would."""
    if isinstance(value, bytes):
        return value
    try:
        return bytes(memoryview(value))  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"corvel: {what} must be str or bytes-like, not "
                        f"{type(value).__name__}") from None


# A call on a text below this many bytes holds the interpreter lock: it
# takes about as long as handing the lock to another thread and back, which
# for such calls cost more than running them on several threads gains. A
# longer call releases it, so that other threads run meanwhile.
_HOLD_LOCK_BELOW = 16384


def _declare(lib: ctypes.CDLL) -> None:
    size_t, char_p = ctypes.c_size_t, ctypes.c_char_p
    lib.zr_sealed_size.argtypes = [size_t]
    lib.zr_sealed_size.restype = size_t
    lib.zr_opened_size.argtypes = [char_p, size_t]
    lib.zr_opened_size.restype = size_t
    lib.zr_seal_to.argtypes = [char_p, size_t, ctypes.c_void_p, size_t, ctypes.POINTER(size_t)]
    lib.zr_seal_to.restype = ctypes.c_int
    lib.zr_open_to.argtypes = [char_p, size_t, ctypes.c_void_p, size_t, ctypes.POINTER(size_t)]
    lib.zr_open_to.restype = ctypes.c_int
    lib.zr_status_text.argtypes = [ctypes.c_int]
    lib.zr_status_text.restype = char_p


class Corvel:
    def __init__(self, path: "Optional[Union[str, os.PathLike[str]]]" = None) -> None:
        self._lib, self._held = _load(path)
        _declare(self._lib)
        _declare(self._held)

    def _for(self, size: int) -> ctypes.CDLL:
        return self._held if size < _HOLD_LOCK_BELOW else self._lib

    def _error(self, step: str, status: int) -> CorvelError:
        return CorvelError(f"corvel: {step} failed: {self.status_text(status)}", status)

    def seal(self, data: Data) -> str:
        """Returns the sealed text (str) of data: str (sealed as UTF-8) or
        any bytes-like object, zero bytes included, up to 2^29 - 1 bytes."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        data = _bytes_of(data, "the text to seal")
        lib = self._for(len(data))
        out = ctypes.create_string_buffer(lib.zr_sealed_size(len(data)))
        written = ctypes.c_size_t(0)
        status = lib.zr_seal_to(data, len(data), out, len(out), ctypes.byref(written))
        if status != ZR_OK:
            raise self._error("sealing", status)
        return out.raw[:written.value].decode("ascii")

    def open(self, sealed: Data, length: Optional[int] = None) -> Optional[bytes]:
        """Returns the plaintext (bytes) sealed in sealed (str or bytes-like),
        or None when it does not open. With length, None also when the
        plaintext is not length bytes long."""
        if length is not None and not isinstance(length, int):
            raise TypeError(f"corvel: length must be int or None, not {type(length).__name__}")
        # A character outside ASCII is outside the alphabet, as "?" is:
        # decoding stops there (a lone surrogate included).
        if isinstance(sealed, str):
            sealed = sealed.encode("ascii", "replace")
        sealed = _bytes_of(sealed, "the sealed text")
        # Room for all the characters could decode to: the library need not
        # measure the text first.
        out = ctypes.create_string_buffer(len(sealed) // 4 * 3 + 2)
        written = ctypes.c_size_t(0)
        status = self._for(len(sealed)).zr_open_to(sealed, len(sealed), out, len(out),
                                                   ctypes.byref(written))
        # ZR_TOO_LONG: longer than any text the library seals, so it does not open.
        if status in (ZR_NOT_OPENED, ZR_TOO_LONG):
            return None
        if status != ZR_OK:
            raise self._error("opening", status)
        text = out.raw[:written.value]
        if length is not None and len(text) != length:
            return None
        return text

    def status_text(self, status: int) -> str:
        """The library's sentence for a ZR_ status code."""
        text: bytes = self._lib.zr_status_text(status)
        return text.decode("ascii", "replace")
