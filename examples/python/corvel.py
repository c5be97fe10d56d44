"""corvel from Python, through ctypes.

    from corvel import Corvel
    corvel = Corvel("/usr/local/lib/libcorvel.so.1")
    sealed = corvel.seal("attack at dawn")
    assert corvel.open(sealed) == b"attack at dawn"

The library hands every result out through one process-wide slot, so each
call and the FreeDLL that ends it must not overlap another call: a Corvel
holds one lock for the whole of both. Keep one Corvel per process (ctypes
loads a library only once, so two of them would still share the slot).

Run as a script it prints a round trip, then seals and opens from several
threads at once:  python3 corvel.py [LIBRARY]
"""

import ctypes
import re
import sys
import threading

TAG_SIZE = 16
_BASE64_PREFIX = re.compile(rb"[A-Za-z0-9+/]*")


class CorvelError(Exception):
    """A call failed; the library logged why in AgentLog.log."""


class NotOpened(ValueError):
    """A sealed text did not open: changed, wrong length, or another build."""


class Corvel:
    def __init__(self, path=None):
        if path is None:
            path = "corvel.dll" if sys.platform == "win32" else "libcorvel.so.1"
        self._lib = ctypes.CDLL(path)
        # Results are taken as plain addresses and read before FreeDLL.
        self._lib.zr_encrypt.argtypes = [ctypes.c_char_p]
        self._lib.zr_encrypt.restype = ctypes.c_void_p
        self._lib.zr_decrypt.argtypes = [ctypes.c_char_p, ctypes.c_int32]
        self._lib.zr_decrypt.restype = ctypes.c_void_p
        self._lib.FreeDLL.argtypes = []
        self._lib.FreeDLL.restype = None
        self._lock = threading.Lock()

    def seal(self, text):
        """Returns the sealed text (str) of text (str or bytes, no NUL)."""
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        if not data or b"\0" in data:
            raise ValueError("a text to seal is not empty and holds no NUL")
        with self._lock:
            result = self._lib.zr_encrypt(data)
            try:
                sealed = ctypes.string_at(result) if result else None
            finally:
                self._lib.FreeDLL()
        if sealed is None:
            raise CorvelError("sealing failed; see AgentLog.log")
        return sealed.decode("ascii")

    def open(self, sealed, length=None):
        """Returns the text (bytes) sealed in sealed. length defaults to the
        size of the decoded sealed text less the 16-byte tag."""
        data = sealed.encode("ascii") if isinstance(sealed, str) else bytes(sealed)
        if length is None:
            length = max(0, decoded_size(data) - TAG_SIZE)
        if not 0 <= length < 2**31:
            raise ValueError("length is from 0 to 2^31 - 1")
        with self._lock:
            result = self._lib.zr_decrypt(data, length)
            try:
                text = ctypes.string_at(result) if result else None
            finally:
                self._lib.FreeDLL()
        if text is None:
            raise CorvelError("opening failed; see AgentLog.log")
        if not text:
            # A sealed text is never of an empty text.
            raise NotOpened("the sealed text does not open")
        return text


def decoded_size(sealed):
    """The size of what the library's decoder makes of sealed: it reads up to
    the first character outside the Base64 alphabet ("=" included)."""
    n = len(_BASE64_PREFIX.match(sealed).group())
    return n // 4 * 3 + (0, 0, 1, 2)[n % 4]


def main(argv):
    corvel = Corvel(argv[1] if len(argv) > 1 else None)
    text = "attack at dawn"
    sealed = corvel.seal(text)
    opened = corvel.open(sealed).decode("utf-8")
    print(f"text:   {text}\nsealed: {sealed}\nopened: {opened}")
    if opened != text:
        return 1

    # Eight threads share the one library; the lock keeps their calls apart.
    failures = []

    def worker(number):
        for i in range(200):
            mine = f"thread {number}, text {i}"
            if corvel.open(corvel.seal(mine)) != mine.encode():
                failures.append(mine)

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"threads: 8 x 200 round trips, {len(failures)} failed")
    try:
        corvel.open(("B" if sealed[0] == "A" else "A") + sealed[1:])
        print("a changed sealed text opened")
        return 1
    except NotOpened:
        pass
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
