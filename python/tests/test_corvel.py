"""Tests of the corvel package against the library named by CORVEL_LIBRARY:
round trips, texts that do not open, refused arguments, failing calls with
the library's logged message, a library that is not found, and threads.
    CORVEL_LIBRARY=build/native/libcorvel.so.1 python3 -m unittest discover -s python/tests
Each test runs in a scratch directory, where the library's AgentLog.log lands.
"""

import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

import corvel

LIBRARY = os.environ.get("CORVEL_LIBRARY")


class ScratchDirectoryTest(unittest.TestCase):
    def setUp(self):
        self._home = os.getcwd()
        self._scratch = tempfile.TemporaryDirectory()
        os.chdir(self._scratch.name)

    def tearDown(self):
        os.chdir(self._home)
        self._scratch.cleanup()


@unittest.skipUnless(LIBRARY, "CORVEL_LIBRARY names no library")
class SealAndOpenTest(ScratchDirectoryTest):
    def setUp(self):
        super().setUp()
        self.c = corvel.Corvel(LIBRARY)

    def test_texts_open_with_their_length_only(self):
        texts = ["a", "attack at dawn", "gr\u00fc\u00dfe, \u6771\u4eac", "x" * 15, "y" * 16,
                 "z" * 17, bytes(range(1, 256)), "q" * 70000]
        for text in texts:
            data = text.encode() if isinstance(text, str) else text
            with self.subTest(size=len(data)):
                sealed = self.c.seal(text)
                self.assertEqual(len(sealed), 4 * ((len(data) + 16 + 2) // 3))
                self.assertEqual(self.c.open(sealed), data)
                self.assertEqual(self.c.open(sealed, len(data)), data)
                self.assertEqual(self.c.open(sealed.encode()), data)
                for wrong in (len(data) - 1, len(data) + 1):
                    if wrong > 0:
                        with self.assertRaises(corvel.NotOpened):
                            self.c.open(sealed, wrong)
        self.assertFalse(os.path.exists("AgentLog.log"))

    def test_changed_sealed_text_does_not_open(self):
        sealed = self.c.seal("a text that is changed after sealing")
        for at in (0, len(sealed) // 2, len(sealed) - 6):
            changed = sealed[:at] + ("B" if sealed[at] == "A" else "A") + sealed[at + 1:]
            with self.subTest(at=at), self.assertRaises(corvel.NotOpened):
                self.c.open(changed)
        with self.assertRaises(corvel.NotOpened):
            self.c.open(sealed[:-4], 36)

    def test_arguments_the_c_interface_cannot_carry_are_refused(self):
        sealed = self.c.seal("abc")
        cases = [
            ("seal, NUL inside", lambda: self.c.seal("a\0b"), "holds a NUL byte"),
            ("seal, bytes with NUL", lambda: self.c.seal(b"a\0b"), "holds a NUL byte"),
            ("seal, empty", lambda: self.c.seal(""), "is empty"),
            ("open, NUL inside", lambda: self.c.open(sealed + "\0AAAA", 3), "holds a NUL byte"),
            ("open, negative length", lambda: self.c.open(sealed, -1), "from 0 to 2^31 - 1"),
            ("open, length past 2^31 - 1", lambda: self.c.open(sealed, 2**31), "from 0 to 2^31 - 1"),
        ]
        for name, call, message in cases:
            with self.subTest(name), self.assertRaisesRegex(ValueError, re.escape(message)):
                call()
        self.assertFalse(os.path.exists("AgentLog.log"))

    def test_failed_call_raises_with_the_logged_message(self):
        # A sealed text that decodes to nothing fails in the library.
        with self.assertRaises(corvel.CorvelError) as caught:
            self.c.open("%%%%", 4)
        self.assertEqual(str(caught.exception),
                         "corvel: opening failed: decrypt input empty! (logged in AgentLog.log)")
        os.remove("AgentLog.log")
        os.mkdir("AgentLog.log")  # a log that cannot be read gives the step alone
        with self.assertRaises(corvel.CorvelError) as caught:
            self.c.open("%%%%", 4)
        self.assertEqual(str(caught.exception), "corvel: opening failed; see AgentLog.log")
        self.assertEqual(self.c.open(self.c.seal("after")), b"after")

    def test_threads_share_the_library(self):
        # A second Corvel of the same file shares the one lock.
        others = [self.c, corvel.Corvel(LIBRARY)]
        faults = []

        def worker(number):
            c = others[number % 2]
            for i in range(150):
                text = f"thread {number} text {i}" + "." * ((number * 7 + i) % 40)
                try:
                    if c.open(c.seal(text)) != text.encode():
                        faults.append(text)
                    if i % 10 == 0:
                        try:
                            c.open("%%%%", 4)
                            faults.append("a failing call did not raise")
                        except corvel.CorvelError:
                            pass
                except Exception as e:  # noqa: BLE001 - every fault is reported
                    faults.append(f"{text}: {e!r}")

        threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(faults, [])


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
        if libc is None:
            self.skipTest("no C library found by name")
        with self.assertRaisesRegex(corvel.LibraryNotFoundError, "has no zr_encrypt"):
            corvel.Corvel(libc)

    def test_the_example_says_so_without_a_traceback(self):
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "examples", "python", "seal_and_open.py")
        env = {k: v for k, v in os.environ.items()
               if k not in ("CORVEL_LIBRARY", "LD_LIBRARY_PATH")}
        done = subprocess.run([sys.executable, example], env=env, capture_output=True,
                              text=True)
        if done.returncode == 0:
            self.skipTest("the system loader finds a corvel library")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertRegex(done.stderr, r"^seal_and_open: corvel: the library could not be loaded "
                                      r"from \S+ through the system loader .*CORVEL_LIBRARY")
        self.assertNotIn("Traceback", done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1)

if __name__ == "__main__":
    unittest.main()
