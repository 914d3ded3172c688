# Cell formatting: the cached XF index against a search per cell, and how the cost of a new
# format or font grows with the number already there (linear search: 10x the records, about
# 10x the time per lookup).
set -euo pipefail
out=$("$TESSEL_BENCH_BIN/bench_format" --benchmark_format=csv 2>/dev/null)
echo "$out" | /usr/bin/python3 -c '
import csv, sys
rows = {r["name"]: float(r["real_time"]) for r in csv.DictReader(l for l in sys.stdin if l.startswith(("name", "\"BM")))}
def per(name, n): return rows[name] / n
one, every = rows["BM_OneFormatOnManyCells/1"], rows["BM_OneFormatOnManyCells/0"]
print("one format on 100,000 cells: %.2f ms with the cached XF index, %.2f ms searching per cell (x%.1f)" % (one, every, every / one))
for kind in ("Formats", "Fonts"):
    a, b = per("BM_Distinct%s/100" % kind, 100), per("BM_Distinct%s/1000" % kind, 1000)
    print("distinct %s: %.2f us per lookup at 100, %.2f us at 1,000 (x%.1f)" % (kind.lower(), a * 1000, b * 1000, b / a))
'
