#!/usr/bin/env python3
"""Times programs side by side: round after round, each program once per round in turn
(A B C A B C ...), so that none always finds the caches warm or the machine idle.

usage: interleave.py ROUNDS [--before SHELL-COMMAND] [--out DIR] [--wide] [--keep-going]
                     [--limit SECONDS] NAME COMMAND [NAME COMMAND ...]

COMMAND is split like a shell word list and run without a shell; --before runs (with /bin/sh)
ahead of every run, untimed, with the program's name in $NAME (to remove its last output, say). A NAME written NAME/K
(K < ROUNDS) is a slow program that runs in K of the rounds only, spread over them. Prints one
line per program: name, median seconds, fastest and slowest run, median peak RSS in KiB; with
--wide also the smallest and largest peak and the number of runs. --out DIR keeps each
program's standard output (of its last run) in DIR/NAME.out and its standard error in
DIR/NAME.err. A program that fails ends everything with its status, or with --keep-going
stops only its own runs and is printed as "NAME FAILED STATUS". With --limit a run still going
after SECONDS is killed (its whole process group), and the program, run no more, is printed as
"NAME TIMEOUT SECONDS". Wall time from perf_counter
(sub-microsecond). The peak RSS comes from GNU time, which starts the program: a process forked
from this one would carry Python's own peak into its figure. Its start-up (well under a
millisecond) is in every program's time alike.
"""
import os
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

args = sys.argv[1:]
if not args or not args[0].isdigit():
    sys.exit(__doc__)
rounds = int(args.pop(0))
before = out_dir = limit = None
wide = keep_going = False
while args and args[0].startswith("--"):
    option = args.pop(0)
    if option == "--before" and args:
        before = args.pop(0)
    elif option == "--out" and args:
        out_dir = args.pop(0)
    elif option == "--wide":
        wide = True
    elif option == "--keep-going":
        keep_going = True
    elif option == "--limit" and args:
        limit = float(args.pop(0))
    else:
        sys.exit(__doc__)
if rounds < 1 or len(args) < 2 or len(args) % 2:
    sys.exit(__doc__)

programs = []
for i in range(0, len(args), 2):
    name, _, count = args[i].partition("/")
    k = int(count) if count else rounds
    if not name or k < 1:
        sys.exit(f"interleave.py: bad program name {args[i]!r}")
    # Round r is one of the program's when it moves the running count k * r / rounds past a
    # whole number: K rounds spread evenly, the last round always among them.
    mine = {r for r in range(rounds) if (r + 1) * min(k, rounds) // rounds > r * min(k, rounds) // rounds}
    programs.append((name, shlex.split(args[i + 1]), mine))
running, killed = [], set()


def kill(child):
    """Ends a run and everything it started (it leads its own session)."""
    killed.add(child)
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop(signum, _frame):
    for child in list(running):
        kill(child)
    sys.exit(128 + signum)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
times = {name: [] for name, _, _ in programs}
peaks = {name: [] for name, _, _ in programs}
failed = {}
if out_dir:
    os.makedirs(out_dir, exist_ok=True)

for r in range(rounds):
    for name, argv, mine in programs:
        if r not in mine or name in failed:
            continue
        if before:
            subprocess.run(before, shell=True, check=True, env=dict(os.environ, NAME=name))
        stdout, stderr = subprocess.DEVNULL, None
        if out_dir:
            stdout = open(os.path.join(out_dir, name + ".out"), "wb")
            stderr = open(os.path.join(out_dir, name + ".err"), "wb")
        try:
            with tempfile.NamedTemporaryFile("r") as peak:
                start = time.perf_counter()
                child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv,
                                         stdout=stdout, stderr=stderr, start_new_session=True)
                running.append(child)
                # A timer does the killing: wait(timeout=...) would poll, every 50 ms at last,
                # and round the short runs up to that.
                timer = threading.Timer(limit, kill, (child,)) if limit else None
                if timer:
                    timer.start()
                code = child.wait()
                elapsed = time.perf_counter() - start
                running.remove(child)
                if timer:
                    timer.cancel()
                    if child in killed:
                        failed[name] = ("TIMEOUT", f"{limit:g}")
                        continue
                kib = peak.read().split()
        finally:
            if out_dir:
                stdout.close()
                stderr.close()
        if code != 0:
            if not keep_going:
                sys.exit(f"interleave.py: {name} failed with status {code}: {argv}")
            failed[name] = ("FAILED", code)
            continue
        times[name].append(elapsed)
        peaks[name].append(int(kib[-1]))

for name, _, _ in programs:
    if name in failed:
        print(name, *failed[name])
        continue
    t, p = times[name], peaks[name]
    line = (f"{name} {statistics.median(t):.4f} {min(t):.4f} {max(t):.4f} "
            f"{int(statistics.median(p))}")
    if wide:
        line += f" {min(p)} {max(p)} {len(t)}"
    print(line)
