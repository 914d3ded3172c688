#!/usr/bin/env bash
# Crash dumps: Tessel's minidump of a process of 16 threads and 200 MB of heap at each level,
# side by side with gdb's gcore of the same process; then how the Normal dump's size follows the
# number of threads and not the heap.
set -euo pipefail
command -v gcore >/dev/null || { echo "crash: gcore (gdb) is missing: run scripts/setup --bench" >&2; exit 1; }
/usr/bin/python3 - "$TESSEL_BENCH_BIN/crash_dump_target" "$TESSEL_BENCH_WORK/crash" <<'PY'
import os, statistics, subprocess, sys, time
target, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
LEVELS = [("normal", 0x60), ("data", 0x61), ("full", 0x26)]

class Target:
    def __init__(self, threads, heap_mb):
        self.p = subprocess.Popen([target, str(threads), str(heap_mb)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        word, pid = self.p.stdout.readline().split()
        assert word == "ready"
        self.pid = int(pid)
    def dump(self, flags, path):
        self.p.stdin.write(f"dump {flags} {path}\n"); self.p.stdin.flush()
        answer = self.p.stdout.readline().split()
        if answer[0] != "ok":
            raise SystemExit(f"crash: the dump {path} failed")
        size = os.path.getsize(path); os.remove(path)
        return float(answer[1]), size
    def close(self):
        self.p.stdin.write("quit\n"); self.p.stdin.flush(); self.p.wait()

def median_dump(t, flags, name, runs=3):
    results = [t.dump(flags, os.path.join(work, name + ".dmp")) for _ in range(runs)]
    return statistics.median(r[0] for r in results), results[-1][1]

def gcore(pid):
    prefix = os.path.join(work, "gcore")
    start = time.monotonic()
    subprocess.run(["gcore", "-o", prefix, str(pid)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - start
    path = f"{prefix}.{pid}"
    size = os.path.getsize(path); os.remove(path)
    return seconds, size

def mb(n): return n / 1e6

# Rounds of gcore and each level in turn, so that a busy moment of the machine (page cache,
# other jobs) falls on both sides alike; the medians are compared.
t = Target(16, 200)
runs = {name: [] for name in ["gcore"] + [n for n, _ in LEVELS]}
for _ in range(3):
    runs["gcore"].append(gcore(t.pid))
    for name, flags in LEVELS:
        runs[name].append(t.dump(flags, os.path.join(work, name + ".dmp")))
t.close()
def median(name): return statistics.median(r[0] for r in runs[name]), runs[name][-1][1]
g_time, g_size = median("gcore")
print("16 threads, 200 MB heap (median of 3 interleaved rounds)")
print(f"{'dump':>8} {'seconds':>9} {'MB':>9} {'gcore/time':>11} {'gcore/size':>11}")
print(f"{'gcore':>8} {g_time:>9.3f} {mb(g_size):>9.1f} {1:>11.1f} {1:>11.1f}")
for name, _ in LEVELS:
    seconds, size = median(name)
    print(f"{name:>8} {seconds:>9.3f} {mb(size):>9.2f} {g_time / seconds:>11.1f} {g_size / size:>11.1f}")

print()
print("Normal dump size by threads (200 MB heap) and by heap (16 threads)")
print(f"{'threads':>8} {'heap MB':>8} {'dump KB':>9} {'seconds':>9}")
for threads, heap in [(4, 200), (16, 200), (64, 200), (16, 50), (16, 800)]:
    t = Target(threads, heap)
    seconds, size = median_dump(t, 0x60, "series")
    t.close()
    print(f"{threads:>8} {heap:>8} {size / 1e3:>9.1f} {seconds:>9.3f}")
PY
