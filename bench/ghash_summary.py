#!/usr/bin/env python3
"""Summarises repeated runs of bench_corvel --benchmark_filter=ghash.

Each run is named by its stem: STEM.json, written by --benchmark_out (the
library's kernels and OpenSSL's default dispatch), and STEM.txt, its printed
output (whose ratio table holds OpenSSL's portable path, timed in a child).
For every kernel and run of blocks it prints ns per block as the median of
the runs' medians with the lowest and highest run, beside OpenSSL's, and the
ratio of the medians.
"""
import json
import re
import statistics
import sys

PORTABLE_ROW = re.compile(r"^\s+GHASH portable kernel, per block, (\d+)\s+[\d.]+\s+([\d.]+)")


def run_medians(stem):
    """ns per block of every GHASH benchmark in one run, and OpenSSL portable's."""
    out = {}
    with open(stem + ".json", encoding="utf-8") as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") != "median" or "ghash" not in b["run_name"]:
                continue
            if "_per_block/" not in b["run_name"]:
                continue
            out[b["run_name"]] = 1e9 / b["items_per_second"]
    with open(stem + ".txt", encoding="utf-8") as f:
        for line in f:
            m = PORTABLE_ROW.match(line)
            if m:
                out["openssl_portable_ghash_per_block/" + m.group(1)] = float(m.group(2))
    return out


def spread(values):
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def main(stems):
    runs = [run_medians(s) for s in stems]
    print("| kernel | blocks | corvel ns/block | OpenSSL ns/block | ratio |")
    print("|---|---:|---:|---:|---:|")
    for kernel, peer in (("portable", "openssl_portable_ghash"), ("clmul", "openssl_ghash"),
                         ("vpclmul", "openssl_ghash")):
        for blocks in ("3", "16", "256", "4096"):
            ours = [r.get("corvel_ghash_%s_per_block/%s" % (kernel, blocks)) for r in runs]
            theirs = [r.get("%s_per_block/%s" % (peer, blocks)) for r in runs]
            if None in ours or None in theirs:
                print("| %s | %s | - | - | - |" % (kernel, blocks))
                continue
            ratio = statistics.median(ours) / statistics.median(theirs)
            print("| %s | %s | %s | %s | %.2f |" % (kernel, blocks, spread(ours), spread(theirs),
                                                   ratio))
    print("\n%d runs; OpenSSL's portable path beside the portable kernel, its default "
          "dispatch beside the others." % len(runs))


if __name__ == "__main__":
    main(sys.argv[1:])
