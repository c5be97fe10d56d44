"""Tests of the corvel package against the library named by CORVEL_LIBRARY
(else the one the system loader finds): the bindings' shared table of texts
(zero bytes among them), texts that do not open, wrong types, errors with
their status (also from the stand-in library named by
CORVEL_FAILING_LIBRARY), a library that is not found, and threads.
    CORVEL_LIBRARY=build/native/libcorvel.so.1 \
    CORVEL_FAILING_LIBRARY=build/native/tests/failing_library.so \
        python3 -m unittest discover -s python/tests
A library that cannot be loaded fails the tests that need it; none is skipped.
Each test runs in a scratch directory, where no AgentLog.log may appear.
"""

import os
import subprocess
import sys
import tempfile
import threading
import unittest

import corvel

LIBRARY = os.environ.get("CORVEL_LIBRARY")
FAILING_LIBRARY = os.environ.get("CORVEL_FAILING_LIBRARY")


class ScratchDirectoryTest(unittest.TestCase):
    def setUp(self):
        self._home = os.getcwd()
        self._scratch = tempfile.TemporaryDirectory()
        os.chdir(self._scratch.name)

    def tearDown(self):
        os.chdir(self._home)
        self._scratch.cleanup()


def _binding_texts():
    """The table of texts shared by the bindings' tests (tests/support/)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                        "support", "binding_texts.txt")
    texts, not_opened = [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            kind, _, hex_bytes = line.partition(" ")
            {"text": texts, "not-opened": not_opened}[kind].append(bytes.fromhex(hex_bytes))
    return texts, not_opened


class SealAndOpenTest(ScratchDirectoryTest):
    def setUp(self):
        super().setUp()
        self.c = corvel.Corvel(LIBRARY)  # raises LibraryNotFoundError: the test fails

    def test_the_shared_table_opens_back_whole(self):
        texts, not_opened = _binding_texts()
        self.assertGreaterEqual(len(texts), 5)
        for data in texts:
            with self.subTest(data=data[:20]):
                sealed = self.c.seal(data)
                self.assertEqual(len(sealed), 4 * ((len(data) + 16 + 2) // 3))
                self.assertEqual(self.c.open(sealed), data)
                self.assertEqual(self.c.open(sealed.encode()), data)
                self.assertEqual(self.c.open(sealed, len(data)), data)
                self.assertIsNone(self.c.open(sealed, len(data) + 1))
                self.assertEqual(self.c.seal(bytearray(data)), sealed)
        for sealed in not_opened:
            with self.subTest(sealed=sealed):
                self.assertIsNone(self.c.open(sealed))
                self.assertIsNone(self.c.open(sealed.decode("ascii")))
        self.assertFalse(os.path.exists("AgentLog.log"))

    def test_text_is_sealed_as_utf8(self):
        text = "gr\u00fc\u00dfe, \u6771\u4eac"
        self.assertEqual(self.c.seal(text), self.c.seal(text.encode("utf-8")))
        self.assertEqual(self.c.open(self.c.seal(text)), text.encode("utf-8"))
        # A character outside ASCII ends a sealed text, as any other foreign one.
        self.assertIsNone(self.c.open("\u00e9" + self.c.seal("x")))
        self.assertIsNone(self.c.open("\ud800" + self.c.seal("x")))  # not UTF-8 at all
        sealed = self.c.seal("x")
        self.assertEqual(self.c.open(sealed + "\u00e9"), b"x")
        self.assertEqual(self.c.open(memoryview(sealed.encode())), b"x")

    def test_changed_sealed_text_does_not_open(self):
        sealed = self.c.seal("a text that is changed after sealing")
        for at in (0, len(sealed) // 2, len(sealed) - 6):
            changed = sealed[:at] + ("B" if sealed[at] == "A" else "A") + sealed[at + 1:]
            with self.subTest(at=at):
                self.assertIsNone(self.c.open(changed))
        self.assertIsNone(self.c.open(sealed[:-4]))

    def test_an_argument_of_another_type_is_a_type_error(self):
        sealed = self.c.seal("x")
        cases = [
            ("seal(42)", lambda: self.c.seal(42), "not int"),
            ("seal(None)", lambda: self.c.seal(None), "not NoneType"),
            ("seal(3.5)", lambda: self.c.seal(3.5), "not float"),
            ("seal([1, 2])", lambda: self.c.seal([1, 2]), "not list"),
            ("open(42)", lambda: self.c.open(42), "not int"),
            ("open(None)", lambda: self.c.open(None), "not NoneType"),
            ("open(sealed, '1')", lambda: self.c.open(sealed, "1"), "length must be int"),
        ]
        for label, call, message in cases:
            with self.subTest(call=label):
                with self.assertRaisesRegex(TypeError, message):
                    call()
        self.assertEqual(self.c.status_text(corvel.ZR_OK), "The call succeeded.")

    def test_threads_call_at_once(self):
        others = [self.c, corvel.Corvel(LIBRARY)]
        faults = []

        def worker(number):
            c = others[number % 2]
            for i in range(150):
                text = f"thread {number}\0text {i}".encode() + b"." * ((number * 7 + i) % 40)
                try:
                    if c.open(c.seal(text)) != text or c.open("%%%%") is not None:
                        faults.append(text)
                except Exception as e:  # noqa: BLE001 - every fault is reported
                    faults.append(f"{text}: {e!r}")

        threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(faults, [])


class FailingLibraryTest(ScratchDirectoryTest):
    """Against a stand-in whose buffer interface fails every call."""

    def test_failures_raise_the_status_and_its_sentence(self):
        self.assertTrue(FAILING_LIBRARY, "CORVEL_FAILING_LIBRARY names no library: set it to "
                                         "the build's tests/failing_library.so")
        c = corvel.Corvel(FAILING_LIBRARY)
        with self.assertRaises(corvel.CorvelError) as caught:
            c.seal(b"text")
        self.assertEqual(caught.exception.status, corvel.ZR_TOO_LONG)
        self.assertEqual(str(caught.exception), "corvel: sealing failed: stand-in status 3")
        with self.assertRaises(corvel.CorvelError) as caught:
            c.open("A" * 36)
        self.assertEqual(caught.exception.status, corvel.ZR_BUFFER_TOO_SMALL)
        self.assertIsNone(c.open("!AAA"))


class LibraryNotFoundTest(ScratchDirectoryTest):
    def test_a_missing_library_is_named_with_the_ways_to_give_one(self):
        missing = os.path.join(os.getcwd(), "no-such-libcorvel.so.1")
        with self.assertRaises(corvel.LibraryNotFoundError) as caught:
            corvel.Corvel(missing)
        self.assertIn(f"the path given, {missing}", str(caught.exception))
        self.assertIn("set CORVEL_LIBRARY", str(caught.exception))

        saved = os.environ.get("CORVEL_LIBRARY")
        os.environ["CORVEL_LIBRARY"] = missing
        try:
            with self.assertRaises(corvel.LibraryNotFoundError) as caught:
                corvel.Corvel()
            self.assertIn(f"CORVEL_LIBRARY={missing}", str(caught.exception))
        finally:
            if saved is None:
                del os.environ["CORVEL_LIBRARY"]
            else:
                os.environ["CORVEL_LIBRARY"] = saved

    def test_a_library_without_the_exports_is_refused(self):
        # The C library is loadable but is not corvel.
        import ctypes.util

        libc = ctypes.util.find_library("c")
        self.assertIsNotNone(libc, "no C library found by name")
        with self.assertRaisesRegex(corvel.LibraryNotFoundError, "has no zr_sealed_size"):
            corvel.Corvel(libc)

    def test_the_example_says_so_without_a_traceback(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "examples", "python", "seal_and_open.py")
        missing = os.path.join(os.getcwd(), "no-such-libcorvel.so.1")
        env = dict(os.environ, CORVEL_LIBRARY=missing)
        done = subprocess.run([sys.executable, example], env=env, capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertRegex(done.stderr, r"^seal_and_open: corvel: the library could not be loaded "
                                      r"from CORVEL_LIBRARY=\S+no-such-libcorvel\.so\.1 .*Corvel\(path\)")
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1)

if __name__ == "__main__":
    unittest.main()
