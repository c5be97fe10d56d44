// Seals and opens through the .NET binding on 1, 2, 4 and 8 threads, for the
// scaling table of bench/README.md. Each figure is the median of ROUNDS
// rounds (lowest-highest beside it).
//   mcs -out:BenchThreads.exe bindings/dotnet/Corvel.cs bench/BenchThreads.cs
//   LD_LIBRARY_PATH=build/bench taskset -c 2-9 mono BenchThreads.exe [ROUNDS] [MILLISECONDS]
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using Corvel;

static class BenchThreads {
    static double Throughput(Func<bool> operation, int threads, int ms) {
        bool stop = false;
        long[] counts = new long[threads];
        bool wrong = false;
        var pool = new List<Thread>();
        var watch = Stopwatch.StartNew();
        for (int t = 0; t < threads; ++t) {
            int number = t;
            var thread = new Thread(() => {
                long n = 0;
                while (!Volatile.Read(ref stop)) {
                    for (int i = 0; i < 32; ++i) {
                        if (!operation()) {
                            wrong = true;
                        }
                    }
                    n += 32;
                }
                counts[number] = n;
            });
            pool.Add(thread);
            thread.Start();
        }
        Thread.Sleep(ms);
        Volatile.Write(ref stop, true);
        foreach (Thread thread in pool) {
            thread.Join();
        }
        double seconds = watch.Elapsed.TotalSeconds;
        if (wrong) {
            Console.Error.WriteLine("BenchThreads: a call gave a wrong result");
            Environment.Exit(1);
        }
        return counts.Sum() / seconds;
    }

    static int Main(string[] args) {
        int rounds = args.Length > 0 ? int.Parse(args[0]) : 7;
        int ms = args.Length > 1 ? int.Parse(args[1]) : 200;
        int[] threadCounts = {1, 2, 4, 8};
        Console.WriteLine("BenchThreads: " + rounds + " rounds of " + ms + " ms");
        foreach (int n in new[] {16, 749}) {
            byte[] text = Enumerable.Range(0, n).Select(i => (byte)('a' + i % 26)).ToArray();
            string sealedText = Sealer.Seal(text);
            var operations = new List<Tuple<string, Func<bool>>> {
                Tuple.Create("seal", (Func<bool>)(() => Sealer.Seal(text).Length == sealedText.Length)),
                Tuple.Create("open", (Func<bool>)(() => Sealer.OpenBytes(sealedText).Length == n)),
            };
            foreach (var op in operations) {
                var samples = threadCounts.ToDictionary(t => t, t => new List<double>());
                for (int r = 0; r < rounds; ++r) {
                    foreach (int t in threadCounts) {
                        samples[t].Add(Throughput(op.Item2, t, ms));
                    }
                }
                Func<List<double>, double> median = v => v.OrderBy(x => x).ElementAt(v.Count / 2);
                string cells = string.Join("  ", threadCounts.Select(
                    t => t + ": " + median(samples[t]).ToString("F0") + "/s (" +
                         samples[t].Min().ToString("F0") + "-" + samples[t].Max().ToString("F0") + ")"));
                Console.WriteLine(".NET " + op.Item1 + " " + n.ToString().PadLeft(4) + " B  " + cells +
                                  "  4/1 " + (median(samples[4]) / median(samples[1])).ToString("F2") + "x");
            }
        }
        return 0;
    }
}
