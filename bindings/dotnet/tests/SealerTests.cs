// Tests of the .NET binding against a built library: the bindings' shared
// table of texts (zero bytes among them) in both directions, the same
// sealed text as the C host gives, texts that do not open, errors with
// their status, and callers on several threads at once.
//   SealerTests.exe TEXT SEALED TABLE   (SEALED: the corvel host's sealing of
//                                        TEXT; TABLE: binding_texts.txt)
//   SealerTests.exe --failing           (against the stand-in library whose
//                                        every call fails)
//   SealerTests.exe --missing           (with no library to be found)
// Exit status 0 when every check passes.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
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

    static void ThrowsStatus(Action call, int status, string messagePart, string what) {
        try {
            call();
            Check(false, what + ": nothing thrown");
        } catch (CorvelException e) {
            Check(e.Status == status && e.Message.Contains(messagePart),
                  what + ": status " + e.Status + ", message '" + e.Message + "'");
        } catch (Exception e) {
            Check(false, what + ": threw " + e.GetType().Name + ": " + e.Message);
        }
    }

    static byte[] FromHex(string hex) {
        byte[] bytes = new byte[hex.Length / 2];
        for (int i = 0; i < bytes.Length; ++i) {
            bytes[i] = Convert.ToByte(hex.Substring(2 * i, 2), 16);
        }
        return bytes;
    }

    static void SharedTable(string path) {
        int texts = 0, notOpened = 0;
        foreach (string line in File.ReadAllLines(path)) {
            if (line.Length == 0 || line[0] == '#') {
                continue;
            }
            int space = line.IndexOf(' ');
            string kind = line.Substring(0, space);
            byte[] bytes = FromHex(line.Substring(space + 1));
            if (kind == "text") {
                ++texts;
                string label = "table text of " + bytes.Length + " bytes";
                string sealedText = Sealer.Seal(bytes);
                Check(sealedText.Length == 4 * ((bytes.Length + 16 + 2) / 3), label + ": size");
                byte[] opened = Sealer.OpenBytes(sealedText);
                Check(opened != null && opened.SequenceEqual(bytes), label + ": opens whole");
                byte[] tried;
                Check(Sealer.TryOpen(sealedText, out tried) && tried.SequenceEqual(bytes),
                      label + ": TryOpen");
            } else if (kind == "not-opened") {
                ++notOpened;
                string sealedText = Encoding.ASCII.GetString(bytes);
                byte[] tried;
                Check(Sealer.OpenBytes(sealedText) == null && Sealer.Open(sealedText) == null &&
                          !Sealer.TryOpen(sealedText, out tried) && tried == null,
                      "does not open: '" + sealedText + "'");
            } else {
                Check(false, "unknown kind of line in " + path + ": " + kind);
            }
        }
        Check(texts >= 5 && notOpened >= 5, "the table holds texts of both kinds");
    }

    static void TextsAndErrors() {
        string[] texts = {"", "a", "gr\u00fc\u00dfe, \u6771\u4eac \U0001F600", "nul\0inside",
                          new string('\u00e9', 3000)};
        foreach (string text in texts) {
            int length = Encoding.UTF8.GetByteCount(text);
            string label = "text of " + length + " bytes";
            string sealedText = Sealer.Seal(text);
            Check(sealedText == Sealer.Seal(Encoding.UTF8.GetBytes(text)), label + ": as bytes");
            Check(Sealer.Open(sealedText) == text, label + ": opens");
            Check(Sealer.Open(sealedText, length) == text, label + ": opens with its length");
            Check(Sealer.Open(sealedText, length + 1) == null, label + ": not with length + 1");
        }
        char[] changed = Sealer.Seal("changed after sealing").ToCharArray();
        changed[4] = changed[4] == 'A' ? 'B' : 'A';
        Check(Sealer.Open(new string(changed)) == null, "a changed sealed text does not open");
        Check(Sealer.Open("\u00e9" + Sealer.Seal("x")) == null, "a foreign character ends it");
        ThrowsStatus(() => Sealer.Seal((string)null), Sealer.ZrBadArgument, "is null",
                     "seal, null text");
        ThrowsStatus(() => Sealer.Seal((byte[])null), Sealer.ZrBadArgument, "is null",
                     "seal, null data");
        ThrowsStatus(() => Sealer.Open(null), Sealer.ZrBadArgument, "is null", "open, null");
        Check(Sealer.StatusText(Sealer.ZrOk) == "The call succeeded.", "status text");
        Check(!File.Exists("AgentLog.log"), "no log written");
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
                    string text = "thread " + number + "\0text " + i + " \u00e9" +
                                  new string('.', (number * 7 + i) % 40);
                    try {
                        string sealedText = Sealer.Seal(text);
                        if (Sealer.Open(sealedText) != text || Sealer.Open("%%%%") != null) {
                            lock (faults) faults.Add("wrong result: " + text);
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

    // Against the stand-in library: its statuses reach the caller.
    static void Failing() {
        ThrowsStatus(() => Sealer.Seal("text"), Sealer.ZrTooLong,
                     "sealing failed: stand-in status 3", "a failing seal");
        ThrowsStatus(() => Sealer.Open(new string('A', 36)), Sealer.ZrBufferTooSmall,
                     "opening failed: stand-in status 2", "a failing open");
        Check(Sealer.Open("!AAA") == null, "the stand-in's text that does not open");
    }

    // With no library on the loader's path: every call says which file is
    // missing and how to provide it, and says it again on the next call.
    static void Missing() {
        var calls = new Dictionary<string, Action> {
            {"Seal", () => Sealer.Seal("text")},
            {"Seal again", () => Sealer.Seal(new byte[] {1})},
            {"Open", () => Sealer.Open("AAAA")},
            {"StatusText", () => Sealer.StatusText(Sealer.ZrOk)},
        };
        foreach (var call in calls) {
            try {
                call.Value();
                Check(false, "missing library, " + call.Key + ": nothing thrown");
            } catch (DllNotFoundException e) {
                Check(e.Message.StartsWith("corvel: the native library libcorvel.so was not " +
                                           "found") &&
                          e.Message.Contains("LD_LIBRARY_PATH") &&
                          e.Message.Contains("runtimes/<rid>/native") &&
                          !e.Message.Contains("member:"),
                      "missing library, " + call.Key + ": '" + e.Message + "'");
            } catch (Exception e) {
                Check(false, "missing library, " + call.Key + ": threw " + e.GetType().Name +
                                 ": " + e.Message);
            }
        }
    }

    static int Main(string[] args) {
        if (args.Length == 1 && args[0] == "--failing") {
            Failing();
        } else if (args.Length == 1 && args[0] == "--missing") {
            Missing();
        } else if (args.Length == 3) {
            Check(Sealer.Seal(args[0]) == args[1], "seals as the C host does");
            Check(Sealer.Open(args[1]) == args[0], "opens the C host's text");
            SharedTable(args[2]);
            TextsAndErrors();
            Threads();
        } else {
            Console.Error.WriteLine("usage: SealerTests.exe TEXT SEALED TABLE | --failing | --missing");
            return 2;
        }
        Console.WriteLine("dotnet: " + (checks - failures) + " of " + checks + " checks passed");
        return failures == 0 ? 0 : 1;
    }
}
