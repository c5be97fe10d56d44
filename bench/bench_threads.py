"""Seals and opens through the Python package on 1, 2, 4 and 8 threads, each
call on the library's buffer interface, for the scaling table of
bench/README.md. Each figure is the median of ROUNDS rounds (lowest-highest
beside it).
    CORVEL_LIBRARY=build/bench/libcorvel.so.1 PYTHONPATH=python \\
        taskset -c 2-9 python3 bench/bench_threads.py [ROUNDS] [SECONDS]
"""

import statistics
import sys
import threading
import time

import corvel


def throughput(operation, threads, seconds):
    stop = threading.Event()
    counts = [0] * threads
    wrong = []

    def worker(number):
        n = 0
        while not stop.is_set():
            for _ in range(32):
                if not operation():
                    wrong.append(number)
            n += 32
        counts[number] = n

    pool = [threading.Thread(target=worker, args=(t,)) for t in range(threads)]
    start = time.perf_counter()
    for t in pool:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in pool:
        t.join()
    elapsed = time.perf_counter() - start
    if wrong:
        sys.exit("bench_threads.py: a call gave a wrong result")
    return sum(counts) / elapsed


def main(argv):
    rounds = int(argv[1]) if len(argv) > 1 else 7
    seconds = float(argv[2]) if len(argv) > 2 else 0.2
    c = corvel.Corvel()
    counts = (1, 2, 4, 8)
    print(f"bench_threads.py: {rounds} rounds of {seconds} s")
    for n in (16, 749):
        text = bytes(ord("a") + i % 26 for i in range(n))
        sealed = c.seal(text)
        for name, operation in (("seal", lambda: len(c.seal(text)) == len(sealed)),
                                ("open", lambda: c.open(sealed) == text)):
            samples = {t: [] for t in counts}
            for _ in range(rounds):
                for t in counts:
                    samples[t].append(throughput(operation, t, seconds))
            medians = {t: statistics.median(samples[t]) for t in counts}
            cells = "  ".join(f"{t}: {medians[t]:9.0f}/s ({min(samples[t]):.0f}-{max(samples[t]):.0f})"
                              for t in counts)
            print(f"python {name} {n:4d} B  {cells}  4/1 {medians[4] / medians[1]:.2f}x")


if __name__ == "__main__":
    main(sys.argv)
