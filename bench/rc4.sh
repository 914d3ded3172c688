#!/usr/bin/env bash
# RC4 encoder: time per Encode call against the bare MD5 + RC4 work, per text size.
set -euo pipefail
out=$TESSEL_BENCH_WORK/rc4.json
"$TESSEL_BENCH_BIN/bench_rc4" --benchmark_format=json --benchmark_min_time=0.2 >"$out"
/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
print(f"{'units':>7} {'encoder ns':>12} {'nettle ns':>12} {'ratio':>7} {'encoder MB/s':>13}")
for name, enc in runs.items():
    if not name.startswith("BM_EncoderRC4/"):
        continue
    size = name.split("/")[1]
    base = runs["BM_NettleBaseline/" + size]
    print(f"{size:>7} {enc['real_time']:>12.0f} {base['real_time']:>12.0f} "
          f"{enc['real_time'] / base['real_time']:>7.2f} {enc['bytes_per_second'] / 1e6:>13.1f}")
PY
