# Compound file speed on a 30 MB Workbook stream, as ratios to copying a 30 MB file the same
# way: writing = read nothing, write 30 MB and flush it to disk (the writer flushes on close);
# loading = read 30 MB from a file.
set -euo pipefail
work=${TESSEL_BENCH_WORK:?}
json=$work/storage.json
"$TESSEL_BENCH_BIN/bench_storage" --benchmark_format=json --benchmark_min_time=2 >"$json"
/usr/bin/python3 - "$json" "$work" <<'PY'
import json, os, sys, time
results = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}  # ms
work = sys.argv[2]
data = os.urandom(30 << 20)
src, dst = os.path.join(work, "copy-src.bin"), os.path.join(work, "copy-dst.bin")
with open(src, "wb") as f:
    f.write(data)
def best(fn, n=7):
    times = []
    for _ in range(n):
        t = time.perf_counter(); fn(); times.append((time.perf_counter() - t) * 1000)
    return min(times)
def copy():
    with open(src, "rb") as f:
        b = f.read()
    with open(dst, "wb") as f:
        f.write(b); f.flush(); os.fdatasync(f.fileno())
def write_only():
    with open(dst, "wb") as f:
        f.write(data); f.flush(); os.fdatasync(f.fileno())
def read_only():
    with open(src, "rb") as f:
        f.read()
w, c, r = best(write_only), best(copy), best(read_only)
print("write 30 MB + fdatasync: %.1f ms, file copy: %.1f ms, read 30 MB: %.1f ms" % (w, c, r))
for name, peer, label in (("BM_WriteNewFile", w, "write+fdatasync"), ("BM_SaveOverFile", c, "file copy"),
                          ("BM_LoadFile", r, "file read")):
    print("%-16s %8.1f ms  = %.2f x %s" % (name, results[name], results[name] / peer, label))
PY
