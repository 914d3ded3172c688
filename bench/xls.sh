#!/usr/bin/env bash
# Workbook load, save and cat against xlrd, xlwt and LibreOffice on one generated workbook of
# 1,000,000 cells (20,000 rows x 50 columns: a fifth texts, a fifth integers, the rest
# fractional numbers), with the peak memory of each; every figure is the median of
# TESSEL_BENCH_RUNS runs (5).
set -euo pipefail
bin=${TESSEL_BENCH_BIN:?} work=${TESSEL_BENCH_WORK:?}/xls
mkdir -p "$work"
py=/usr/bin/python3
input=$work/input.xls

$py - "$input" <<'PY'
import sys, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('bench')
for r in range(20000):
    for c in range(50):
        k = c % 5
        if k == 0:
            ws.write(r, c, 'text %d' % ((r * 50 + c) % 5000))
        elif k == 1:
            ws.write(r, c, r * 50 + c)
        else:
            ws.write(r, c, (r * 50 + c) / 7.0)
wb.save(sys.argv[1])
PY

# Runs a command $runs times, printing "seconds peak-KiB": the median time and the largest
# peak (one run's time is at the mercy of whatever else the machine is doing).
runs=${TESSEL_BENCH_RUNS:-5}
measure() {
  : > "$work/times.txt"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/out.txt"
    cat "$work/time.txt" >> "$work/times.txt"
  done
  sort -n "$work/times.txt" | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { print t[int((NR + 1) / 2)], m }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.005; printf "%.1f", a / b }'; }

# Builds without a POSIX compound file read and write the bare stream instead.
tessel_input=$input
stream_flag=
if ! "$bin/xls_bench_tool" load "$input" > /dev/null 2>&1; then
  $py -c "import olefile,sys; open(sys.argv[2],'wb').write(olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read())" "$input" "$work/input.bin"
  tessel_input=$work/input.bin
  stream_flag=--stream
  echo "(no compound file in this build: Tessel reads and writes the bare Workbook stream)"
fi

read -r t_load m_load < <(measure "$bin/xls_bench_tool" load "$tessel_input")
read -r x_load m_xload < <(measure $py -c "
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
s = 0.0; n = 0
for sh in b.sheets():
    for r in range(sh.nrows):
        for v in sh.row_values(r):
            n += 1
            if isinstance(v, float): s += v
print(n, s)" "$input")
echo "load+read 1M cells: tessel ${t_load}s ${m_load}KiB, xlrd ${x_load}s ${m_xload}KiB; speed x$(ratio "$x_load" "$t_load"), memory $(ratio "$m_load" "$m_xload") of xlrd's"

read -r t_save m_save < <(measure "$bin/xls_bench_tool" save "$work/tessel.xls" $stream_flag)
read -r w_save m_wsave < <(measure $py -c "
import sys, xlwt
wb = xlwt.Workbook(); ws = wb.add_sheet('bench')
for r in range(20000):
    for c in range(50):
        k = c % 5
        if k == 0: ws.write(r, c, 'text %d' % ((r * 50 + c) % 5000))
        elif k == 1: ws.write(r, c, r * 50 + c)
        else: ws.write(r, c, (r * 50 + c) / 7.0)
wb.save(sys.argv[1])" "$work/xlwt.xls")
echo "save 1M cells: tessel ${t_save}s ${m_save}KiB, xlwt ${w_save}s ${m_wsave}KiB; speed x$(ratio "$w_save" "$t_save")"

read -r t_cat m_cat < <(measure "$bin/tessel" xls cat "$tessel_input")
rm -rf "$work/lo" && mkdir -p "$work/lo"
read -r l_cat m_lcat < <(measure soffice --headless --norestore "-env:UserInstallation=file://$work/lo-profile" \
  --convert-to csv --outdir "$work/lo" "$input")
echo "cat to CSV: tessel ${t_cat}s ${m_cat}KiB, LibreOffice ${l_cat}s ${m_lcat}KiB; speed x$(ratio "$l_cat" "$t_cat")"
