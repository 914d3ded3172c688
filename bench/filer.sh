#!/usr/bin/env bash
# Stream filer: 1,000,000 mixed values written and read through the filer's vtable, against
# the same IStream calls made directly (the floor); and the cost of a call through IDispatch.
set -euo pipefail
out=$TESSEL_BENCH_WORK/filer.json
"$TESSEL_BENCH_BIN/bench_filer" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$out"
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
def ms(name): return runs[name]["real_time"]
print(f"{'1,000,000 values':<18} {'filer ms':>9} {'floor ms':>9} {'ratio':>6}")
for what in ("Write", "Read"):
    f, b = ms("BM_Filer" + what), ms("BM_Floor" + what)
    print(f"{what.lower():<18} {f:>9.1f} {b:>9.1f} {f / b:>6.2f}")
f, b = ms("BM_FilerRead"), ms("BM_FloorReadOwningStrings")
print(f"{'read, floor owns':<18} {f:>9.1f} {b:>9.1f} {f / b:>6.2f}   (the floor also allocates each string)")
f = ms("BM_FilerWrite") + ms("BM_FilerRead")
b = ms("BM_FloorWrite") + ms("BM_FloorRead")
print(f"{'write + read':<18} {f:>9.1f} {b:>9.1f} {f / b:>6.2f}")
d = runs["BM_DispatchWriteRead"]
per_call = d["real_time"] * 1e6 / 200000
direct = (ms("BM_FilerWrite") + ms("BM_FilerRead")) * 1e6 / 2e6
print(f"through IDispatch::Invoke: {per_call:.0f} ns per call "
      f"({direct:.1f} ns per call through the vtable)")
PY
