#!/usr/bin/env python3
"""Times programs side by side: round after round, each program once per round in turn
(A B C A B C ...), so that none always finds the caches warm or the machine idle.

usage: interleave.py ROUNDS [--before SHELL-COMMAND] NAME COMMAND [NAME COMMAND ...]

COMMAND is split like a shell word list and run without a shell; --before runs (with /bin/sh)
ahead of every run, untimed (to remove the last run's output, say). Prints one line per
program: name, median seconds, fastest and slowest run, median peak RSS in KiB. Wall time
from perf_counter (sub-microsecond). The peak RSS comes from GNU time, which starts the
program: a process forked from this one would carry Python's own peak into its figure. Its
start-up (well under a millisecond) is in every program's time alike.
"""
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

args = sys.argv[1:]
rounds = int(args.pop(0))
before = None
if args and args[0] == "--before":
    before = args[1]
    args = args[2:]
if rounds < 1 or len(args) < 2 or len(args) % 2:
    sys.exit(__doc__)
programs = [(args[i], shlex.split(args[i + 1])) for i in range(0, len(args), 2)]
times = {name: [] for name, _ in programs}
peaks = {name: [] for name, _ in programs}

for _ in range(rounds):
    for name, argv in programs:
        if before:
            subprocess.run(before, shell=True, check=True)
        with tempfile.NamedTemporaryFile("r") as peak:
            start = time.perf_counter()
            code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv,
                                   stdout=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            if code != 0:
                sys.exit(f"interleave.py: {name} failed with status {code}: {argv}")
            times[name].append(elapsed)
            peaks[name].append(int(peak.read().split()[-1]))

for name, _ in programs:
    t = times[name]
    print(f"{name} {statistics.median(t):.4f} {min(t):.4f} {max(t):.4f} "
          f"{int(statistics.median(peaks[name]))}")
