// Tests of the .NET binding against a built library: the round trip of
// UTF-8 texts, the same sealed text as the C host gives, texts that do not
// open, arguments the C interface cannot carry, a failing call with the
// library's logged message, and callers on several threads.
//   SealerTests.exe TEXT SEALED   (SEALED: the corvel host's sealing of TEXT)
// Run in a scratch directory: it writes AgentLog.log there. Exit status 0
// when every check passes.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using System.Threading;
using Corvel;

static class SealerTests {
    static int checks = 0;
    static int failures = 0;

    static void Check(bool condition, string what) {
        ++checks;
        if (!condition) {
            ++failures;
            Console.Error.WriteLine("FAILED: " + what);
        }
    }

    static void Throws<T>(Action call, string messagePart, string what) where T : Exception {
        try {
            call();
            Check(false, what + ": nothing thrown");
        } catch (T e) {
            Check(e.Message.Contains(messagePart), what + ": message '" + e.Message + "'");
        } catch (Exception e) {
            Check(false, what + ": threw " + e.GetType().Name + ": " + e.Message);
        }
    }

    static int Utf8Length(string text) {
        return Encoding.UTF8.GetByteCount(text);
    }

    static void RoundTrips() {
        string[] texts = {"a", "attack at dawn", "gr\u00fc\u00dfe, \u6771\u4eac \U0001F600",
                          new string('x', 15), new string('y', 16), new string('z', 17),
                          new string('\u00e9', 3000)};
        foreach (string text in texts) {
            string label = "text of " + Utf8Length(text) + " bytes";
            string sealedText = Sealer.Seal(text);
            Check(sealedText.Length == 4 * ((Utf8Length(text) + 16 + 2) / 3), label + ": size");
            Check(Sealer.Open(sealedText, Utf8Length(text)) == text, label + ": opens");
            Check(Sealer.Open(sealedText) == text, label + ": opens with the implied length");
            Check(Sealer.Open(sealedText, Utf8Length(text) + 1) == null,
                  label + ": does not open with length + 1");
            if (Utf8Length(text) > 1) {
                Check(Sealer.Open(sealedText, Utf8Length(text) - 1) == null,
                      label + ": does not open with length - 1");
            }
        }
        string sealedOnce = Sealer.Seal("changed after sealing");
        char[] changed = sealedOnce.ToCharArray();
        changed[4] = changed[4] == 'A' ? 'B' : 'A';
        Check(Sealer.Open(new string(changed)) == null, "a changed sealed text does not open");
    }

    static void RefusedArguments() {
        Throws<ArgumentException>(() => Sealer.Seal("a\0b"), "holds a NUL character",
                                  "seal, NUL inside");
        Throws<ArgumentException>(() => Sealer.Seal(""), "is empty", "seal, empty");
        Throws<ArgumentException>(() => Sealer.Seal(null), "text to seal", "seal, null");
        Throws<ArgumentException>(() => Sealer.Seal("\ud800"), "", "seal, lone surrogate");
        Throws<ArgumentException>(() => Sealer.Open(Sealer.Seal("abc") + "\0", 3),
                                  "holds a NUL character", "open, NUL inside");
        Throws<ArgumentException>(() => Sealer.Open(Sealer.Seal("abc"), -1), "length",
                                  "open, negative length");
    }

    static void Failures() {
        File.Delete("AgentLog.log");
        // A sealed text that decodes to nothing fails in the library.
        Throws<CorvelException>(() => Sealer.Open("%%%%", 4),
                                "opening failed: decrypt input empty! (logged in AgentLog.log)",
                                "a failing open");
        Directory.CreateDirectory("log-is-a-directory");
        string home = Directory.GetCurrentDirectory();
        Directory.SetCurrentDirectory("log-is-a-directory");
        Directory.CreateDirectory("AgentLog.log");
        Throws<CorvelException>(() => Sealer.Open("%%%%", 4),
                                "opening failed; see AgentLog.log",
                                "a failing open, no log to read");
        Directory.SetCurrentDirectory(home);
        Check(Sealer.Open(Sealer.Seal("after a failure")) == "after a failure",
              "calls after a failure");
    }

    static void Threads() {
        const int threadCount = 8;
        const int rounds = 150;
        var faults = new List<string>();
        var threads = new List<Thread>();
        for (int t = 0; t < threadCount; ++t) {
            int number = t;
            var thread = new Thread(() => {
                for (int i = 0; i < rounds; ++i) {
                    string text = "thread " + number + " text " + i + " \u00e9" +
                                  new string('.', (number * 7 + i) % 40);
                    try {
                        string sealedText = Sealer.Seal(text);
                        if (Sealer.Open(sealedText, Utf8Length(text)) != text ||
                            Sealer.Open(sealedText, Utf8Length(text) + 1) != null) {
                            lock (faults) faults.Add("wrong result: " + text);
                        }
                        if (i % 10 == 0) {
                            try {
                                Sealer.Open("%%%%", 4);
                                lock (faults) faults.Add("a failing call did not throw");
                            } catch (CorvelException) {
                            }
                        }
                    } catch (Exception e) {
                        lock (faults) faults.Add(e.Message);
                    }
                }
            });
            threads.Add(thread);
            thread.Start();
        }
        foreach (Thread thread in threads) {
            thread.Join();
        }
        Check(faults.Count == 0, "threads: " + string.Join("; ", faults));
    }

    static int Main(string[] args) {
        if (args.Length != 2) {
            Console.Error.WriteLine("usage: SealerTests.exe TEXT SEALED");
            return 2;
        }
        Check(Sealer.Seal(args[0]) == args[1], "seals as the C host does");
        Check(Sealer.Open(args[1], Utf8Length(args[0])) == args[0], "opens the C host's text");
        RoundTrips();
        RefusedArguments();
        Failures();
        Threads();
        Console.WriteLine("dotnet: " + (checks - failures) + " of " + checks + " checks passed");
        return failures == 0 ? 0 : 1;
    }
}
