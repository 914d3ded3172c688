#!/usr/bin/env bash
# Workbooks against their peers, three workloads, each in one run side by side:
#   1. one sheet of 1,000,000 mixed cells (20,000 rows x 50 columns: a fifth texts, a fifth
#      integers, the rest fractional numbers; bench/tools/mixed_workload.py, written by xlwt):
#      load, CSV export and save;
#   2. text-heavy: 4 sheets of 50,000 x 5 unique texts of 20-200 characters, one column
#      Cyrillic and Chinese (bench/tools/text_workload.py, ~150 MB): load, CSV export and
#      writing from the same CSV files;
#   3. five sheets of the mixed shape, 5,000,000 cells: load.
# Readers: Tessel (xls_bench_tool load), xlrd, SheetJS, readxl (libxls, in R; R's own start-up
# is timed on its own). CSV export: tessel xls cat --all, catdoc's xls2csv, gnumeric's
# ssconvert, LibreOffice; every one exports every sheet. Writers: tessel xls from-csv, xlwt,
# SheetJS (biff8), ssconvert, LibreOffice (one workbook per CSV file: it takes no more).
# Every reader prints the same checksum (bench/tools/xls_check.py), every CSV export is compared
# with the workbook's values and every written workbook is read back with xlrd and compared
# with the CSV files, so no program is measured doing less than the others; a peer that is
# missing, fails or gets other values is reported as such. The programs of one table run
# interleaved, round after round (bench/tools/interleave.py); each figure is the median of
# TESSEL_BENCH_RUNS rounds (5), with the fastest and slowest run beside it; slow peers run in
# fewer rounds (TESSEL_BENCH_SLOW_RUNS, 2; the table says how many), and a run still going after
# TESSEL_BENCH_LIMIT seconds (150) is killed and reported so. TESSEL_BENCH_XLS picks workloads
# ("one text five", the default, or some of them). The generated workbooks
# are kept in $TESSEL_BENCH_WORK/xls and made again only when their generator changes.
set -euo pipefail
bin=${TESSEL_BENCH_BIN:?} work=${TESSEL_BENCH_WORK:?}/xls
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tools=$here/tools root=$(dirname "$here")
runs=${TESSEL_BENCH_RUNS:-5}
slow=${TESSEL_BENCH_SLOW_RUNS:-2}
limit=${TESSEL_BENCH_LIMIT:-150}  # seconds: a run still going then is killed
workloads=${TESSEL_BENCH_XLS:-one text five}
[ "$slow" -le "$runs" ] || slow=$runs
py=/usr/bin/python3
xlsx=$root/build/npm/node_modules/xlsx
lo_profile=$work/lo-profile
mkdir -p "$work"

# Quotes one word for interleave.py's shell-like splitting.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# --- The peers present ----------------------------------------------------------------------
declare -A missing=()
probe() {  # NAME WHY COMMAND...: NAME is missing (for WHY) unless COMMAND succeeds
  local name=$1 why=$2
  shift 2
  "$@" > /dev/null 2>&1 || missing[$name]=$why
}
probe tessel "xls_bench_tool or tessel not built" test -x "$bin/xls_bench_tool" -a -x "$bin/tessel"
probe xlrd "python3-xlrd not installed" "$py" -c "import xlrd"
probe xlwt "python3-xlwt not installed" "$py" -c "import xlwt"
probe SheetJS "node or npm xlsx (scripts/setup --bench) not installed" node -e "require('$xlsx')"
probe readxl "Rscript or r-cran-readxl not installed" Rscript -e "library(readxl)"
probe xls2csv "catdoc not installed" sh -c "command -v xls2csv"
probe ssconvert "gnumeric not installed" sh -c "command -v ssconvert"
probe LibreOffice "libreoffice-calc-nogui not installed" sh -c "command -v soffice"
[ -z "${missing[tessel]:-}" ] || { echo "xls: ${missing[tessel]}" >&2; exit 1; }
[ -z "${missing[xlwt]:-}" ] || { echo "xls: the workloads are written with xlwt: ${missing[xlwt]}" >&2; exit 1; }
[ -z "${missing[xlrd]:-}" ] || { echo "xls: outputs are checked with xlrd: ${missing[xlrd]}" >&2; exit 1; }
for p in "${!missing[@]}"; do echo "peer $p: ${missing[$p]}; skipped"; done
have() { [ -z "${missing[$1]:-}" ]; }
versions() {
  local v=()
  v+=("xlrd $("$py" -c 'import xlrd; print(xlrd.__VERSION__)')")
  v+=("xlwt $("$py" -c 'import xlwt; print(xlwt.__VERSION__)')")
  have SheetJS && v+=("SheetJS $(node -e "console.log(require('$xlsx').version)") (node $(node --version))")
  have readxl && v+=("readxl $(Rscript -e 'cat(format(packageVersion("readxl")))') (R $(Rscript -e 'cat(format(getRversion()))'))")
  have xls2csv && v+=("catdoc $(dpkg-query -W -f='${Version}' catdoc 2>/dev/null || echo '?')")
  have ssconvert && v+=("gnumeric $(dpkg-query -W -f='${Version}' gnumeric 2>/dev/null || echo '?')")
  have LibreOffice && v+=("LibreOffice $(soffice --version 2>/dev/null | awk '{print $2; exit}')")
  local IFS=,
  echo "peers: ${v[*]}" | sed 's/,/, /g'
}
versions
if have LibreOffice; then  # its first start makes the profile: not a run to time
  soffice --headless --norestore "-env:UserInstallation=file://$lo_profile" --version > /dev/null 2>&1 || true
fi

# --- The workloads, made once per version of their generators --------------------------------
cached() {  # PREFIX GENERATOR: prints the folder for this version of GENERATOR, stale ones gone
  local key dir old
  key=$(sha256sum "$2" | cut -c1-12)
  dir=$work/$1-$key
  for old in "$work/$1"-*; do [ "$old" = "$dir" ] || [ ! -e "$old" ] || rm -rf "$old"; done
  mkdir -p "$dir"
  echo "$dir"
}
mixed=$(cached mixed "$tools/mixed_workload.py")
for n in 1 5; do
  if [ ! -f "$mixed/book$n.xls" ]; then
    echo "(writing the $n-sheet mixed workbook with xlwt)"
    "$py" "$tools/mixed_workload.py" "$mixed/book$n.part" "$n"
    mv "$mixed/book$n.part" "$mixed/book$n.xls"
  fi
done
text=$(cached text "$tools/text_workload.py")
if [ ! -f "$text/text.xls" ]; then
  echo "(writing the text-heavy CSV files and workbook with xlwt)"
  "$py" "$tools/text_workload.py" csv "$text"
  "$py" "$tools/text_workload.py" xls "$text" "$text/text.part"
  mv "$text/text.part" "$text/text.xls"
fi
csvs=("$text"/sheet1.csv "$text"/sheet2.csv "$text"/sheet3.csv "$text"/sheet4.csv)
qcsvs=$(for f in "${csvs[@]}"; do printf '%s ' "$(q "$f")"; done)

# --- Measuring, checking, printing ----------------------------------------------------------
declare -A med lo hi kib klo khi count state limit_of
order=() notes=()
problems=0
out=
load1_line='' save1_line='' load2_line='' cat2_line='' write2_line='' load3_line='' warm_line=''
wanted() { case " $workloads " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
files() { echo "$work/out/$1/files/$2"; }
# measure TABLE NAME COMMAND [NAME COMMAND ...]: one interleaved table; each program's output
# is in $out/NAME.out (its standard output) or in $(files TABLE NAME), emptied before each of
# its runs. A NAME/K runs in K rounds. Programs whose peer is missing are left out.
measure() {
  local table=$1 name m l h k kl kh n args=()
  shift
  out=$work/out/$table
  rm -rf "$out"
  med=() lo=() hi=() kib=() klo=() khi=() count=() state=() limit_of=() order=() notes=()
  while [ $# -gt 0 ]; do
    name=${1%/*}
    if have "${name/R-start/readxl}"; then args+=("$1" "$2"); order+=("$name"); fi
    shift 2
  done
  while read -r name m l h k kl kh n; do
    if [ "$m" = FAILED ] || [ "$m" = TIMEOUT ]; then
      if [ "$m" = FAILED ]; then
        state[$name]="failed (status $l): see $out/$name.err"
      else
        state[$name]="did not finish within $l s (killed; run no more)" limit_of[$name]=$l
      fi
      [ "$name" != tessel ] || problems=$((problems + 1))
      continue
    fi
    med[$name]=$m lo[$name]=$l hi[$name]=$h kib[$name]=$k klo[$name]=$kl khi[$name]=$kh count[$name]=$n
  done < <("$py" "$tools/interleave.py" "$runs" --wide --keep-going --limit "$limit" --out "$out" \
             --before "rm -rf $(q "$out/files")/\"\$NAME\" && mkdir -p $(q "$out/files")/\"\$NAME\"" \
             "${args[@]}")
}
ok() { [ -n "${med[$1]:-}" ] && [ -z "${state[$1]:-}" ]; }
# check NAME COMMAND...: NAME's values are wrong unless COMMAND (an xls_check.py) agrees.
check() {
  local name=$1 said
  shift
  ok "$name" || return 0
  if said=$("$@" 2>&1); then
    notes+=("$name: $said")
  else
    state[$name]="VALUES DIFFER: ${said##*MISMATCH: }"
    [ "$name" != tessel ] || problems=$((problems + 1))
  fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
table() {
  local name
  printf '\n%s\n' "$1"
  printf '  %-14s %9s %19s %5s %9s %15s\n' program "median s" "fastest-slowest" runs "peak MiB" "peak min-max"
  for name in "${order[@]}"; do
    if [ -n "${med[$name]:-}" ]; then
      printf '  %-14s %9.3f %9.3f-%-9.3f %5s %9s %7s-%-7s\n' "$name" "${med[$name]}" "${lo[$name]}" \
        "${hi[$name]}" "${count[$name]}" "$(mib "${kib[$name]}")" "$(mib "${klo[$name]}")" "$(mib "${khi[$name]}")"
      [ -z "${state[$name]:-}" ] || printf '  %-14s %s\n' "" "${state[$name]}"
    else
      printf '  %-14s %s\n' "$name" "${state[$name]:-no figures}"
    fi
  done
  [ ${#notes[@]} -eq 0 ] || printf '  checked, %s\n' "${notes[@]}"
}
# speed A B: how many times faster A ran than B (at least how many times where B ran out of
# time), or n/a; vs A B: that and B's name, and a word where B's output was wrong.
speed() {
  if ok "$1" && [ -n "${med[$2]:-}" ]; then
    awk -v a="${med[$2]}" -v b="${med[$1]}" 'BEGIN { printf "x%.1f", a / b }'
  elif ok "$1" && [ -n "${limit_of[$2]:-}" ]; then
    awk -v a="${limit_of[$2]}" -v b="${med[$1]}" 'BEGIN { printf "x>%.0f", a / b }'
  else
    echo n/a
  fi
}
vs() {
  printf '%s %s' "$(speed "$1" "$2")" "$2"
  case ${state[$2]:-} in VALUES*) printf ' (whose output is wrong: no measure)' ;; esac
}
peak() { if ok "$1" && ok "$2"; then awk -v a="${kib[$1]}" -v b="${kib[$2]}" 'BEGIN { printf "%.2f", a / b }'; else echo n/a; fi; }
# The ratio to readxl without R's start-up, which the R-start table row times alone.
speed_readxl() {
  if ok tessel && ok readxl && ok R-start; then
    awk -v r="${med[readxl]}" -v s="${med[R-start]}" -v t="${med[tessel]}" \
      'BEGIN { printf "x%.1f readxl (x%.1f without R'"'"'s start-up of %.2f s)", r / t, (r - s) / t, s }'
  else
    vs tessel readxl
  fi
}
goal() {  # VALUE OP LIMIT [PEER]: "met", "NOT met", or n/a (no figure, or PEER's output wrong)
  case $1 in n/a) echo n/a; return ;; esac
  case ${state[${4:-none}]:-} in VALUES*) echo n/a; return ;; esac
  awk -v v="${1#x}" -v op="$2" -v g="$3" 'BEGIN {
    sub(/^>/, "", v)
    v += 0; m = (op == ">=") ? v >= g + 0 : v <= g + 0; print m ? "met" : "NOT met" }'
}
readers() {  # FILE: the reader programs' table entries for FILE
  local f
  f=$(q "$1")
  printf '%s\0' tessel "$(q "$bin/xls_bench_tool") load $f" xlrd "$py $(q "$tools/xls_read.py") $f" \
    "SheetJS${2:+/$2}" "node $(q "$tools/xls_read.js") $(q "$xlsx") $f" \
    readxl "Rscript $(q "$tools/xls_read.R") $f" R-start "Rscript -e 'library(readxl)'"
}
check_readers() {  # REFERENCE-CHECKSUM-FILE
  local name
  for name in tessel xlrd SheetJS readxl; do
    check "$name" "$py" "$tools/xls_check.py" same "$1" "$out/$name.out"
  done
}
exporters() {  # TABLE FILE [LO-ROUNDS]
  local f d=$1
  f=$(q "$2")
  shift
  printf '%s\0' tessel "$(q "$bin/tessel") xls cat $f --all" xls2csv "xls2csv -d utf-8 $f" \
    ssconvert "ssconvert -S $f $(q "$(files "$d" ssconvert)")/sheet%n.csv" \
    "LibreOffice${2:+/$2}" "soffice --headless --norestore $(q "-env:UserInstallation=file://$lo_profile") --convert-to $(q 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1') --outdir $(q "$(files "$d" LibreOffice)") $f"
}
check_exporters() {  # WORKBOOK SHEETS
  local n=$2 i ss=() lo=() base
  base=$(basename "$1" .xls)
  for ((i = 0; i < n; i++)); do ss+=("$out/files/ssconvert/sheet$i.csv"); done
  check tessel "$py" "$tools/xls_check.py" export "$1" ff "$out/tessel.out"
  check xls2csv "$py" "$tools/xls_check.py" export "$1" ff "$out/xls2csv.out"
  check ssconvert "$py" "$tools/xls_check.py" export "$1" files "${ss[@]}"
  # LibreOffice names each file after the workbook and the sheet.
  mapfile -t lo < <("$py" -c "import xlrd, sys; [print('%s/%s-%s.csv' % (sys.argv[2], sys.argv[3], s)) for s in xlrd.open_workbook(sys.argv[1], on_demand=True).sheet_names()]" "$1" "$out/files/LibreOffice" "$base")
  check LibreOffice "$py" "$tools/xls_check.py" export "$1" files "${lo[@]}"
}
mapfile -d '' -t load1 < <(readers "$mixed/book1.xls")
mapfile -d '' -t cat1 < <(exporters cat1 "$mixed/book1.xls")

# --- 1. One sheet, 1,000,000 mixed cells -------------------------------------------------------
if wanted one; then
  echo
  echo "== 1,000,000 mixed cells, one sheet ($(du -m "$mixed/book1.xls" | cut -f1) MB)"
  measure load1 "${load1[@]}"
  "$py" "$tools/xls_read.py" "$mixed/book1.xls" > "$work/book1.sum"
  check_readers "$work/book1.sum"
  table "load and read every cell"
  load1_line="one-sheet load: $(vs tessel xlrd) (goal >= 25: $(goal "$(speed tessel xlrd)" '>=' 25 xlrd)), $(vs tessel SheetJS), $(speed_readxl); peak $(peak tessel xlrd) of xlrd's"

  measure cat1 "${cat1[@]}"
  check_exporters "$mixed/book1.xls" 1
  table "CSV export (every sheet)"
  cat1_line="one-sheet cat: $(vs tessel xls2csv), $(vs tessel ssconvert), $(vs tessel LibreOffice)"

  measure save1 tessel "$(q "$bin/xls_bench_tool") save $(q "$(files save1 tessel)/book.xls")" \
    xlwt "$py $(q "$tools/mixed_workload.py") $(q "$(files save1 xlwt)/book.xls") 1"
  for name in tessel xlwt; do
    if ok "$name"; then "$py" "$tools/xls_read.py" "$out/files/$name/book.xls" > "$out/$name.sum" 2>&1 || true; fi
    check "$name" "$py" "$tools/xls_check.py" same "$work/book1.sum" "$out/$name.sum"
  done
  table "save (the same cells made in the program, then saved)"
  save1_line="one-sheet save: $(vs tessel xlwt) (goal >= 40: $(goal "$(speed tessel xlwt)" '>=' 40 xlwt)); peak $(peak tessel xlwt) of xlwt's"
  echo
  echo "$load1_line"
  echo "$cat1_line"
  echo "$save1_line"
fi

# --- 2. Text-heavy ---------------------------------------------------------------------------
if wanted text; then
  echo
  echo "== text-heavy: 4 sheets of 50,000 x 5 unique texts ($(du -m "$text/text.xls" | cut -f1) MB)"
  mapfile -d '' -t load2 < <(readers "$text/text.xls" "$slow")
  measure load2 "${load2[@]}"
  "$py" "$tools/xls_check.py" expect "${csvs[@]}" > "$work/text.sum"
  check_readers "$work/text.sum"
  table "load and read every cell, texts too"
  cold=${med[tessel]:-}
  load2_line="text load: $(vs tessel xlrd) (goal >= 10: $(goal "$(speed tessel xlrd)" '>=' 10 xlrd)), peak $(peak tessel xlrd) of xlrd's (goal <= 0.5: $(goal "$(peak tessel xlrd)" '<=' 0.5 xlrd)); $(vs tessel SheetJS), $(speed_readxl)"
  measure warm2 tessel "$(q "$bin/xls_bench_tool") load $(q "$text/text.xls")"
  warm=${med[tessel]:-}
  warm_line="text load cold vs warm: cold (interleaved with the peers) ${cold:-n/a} s, warm (back to back) ${warm:-n/a} s"

  mapfile -d '' -t cat2 < <(exporters cat2 "$text/text.xls" "$slow")
  measure cat2 "${cat2[@]}"
  check_exporters "$text/text.xls" 4
  table "CSV export (every sheet)"
  cat2_line="text cat: $(vs tessel xls2csv) (goal >= 5: $(goal "$(speed tessel xls2csv)" '>=' 5 xls2csv)), $(vs tessel ssconvert), $(vs tessel LibreOffice)"

  measure write2 tessel "$(q "$bin/tessel") xls from-csv $(q "$(files write2 tessel)/book.xls") $qcsvs" \
    "xlwt/$slow" "$py $(q "$tools/text_workload.py") xls $(q "$text") $(q "$(files write2 xlwt)/book.xls")" \
    "SheetJS/$slow" "node $(q "$tools/xls_write.js") $(q "$xlsx") $(q "$(files write2 SheetJS)/book.xls") $qcsvs" \
    "ssconvert/$slow" "ssconvert -E UTF-8 -T Gnumeric_Excel:excel_biff8 $(q "--merge-to=$(files write2 ssconvert)/book.xls") $qcsvs" \
    "LibreOffice/$slow" "soffice --headless --norestore $(q "-env:UserInstallation=file://$lo_profile") --infilter=CSV:44,34,76,1 --convert-to $(q 'xls:MS Excel 97') --outdir $(q "$(files write2 LibreOffice)") $qcsvs"
  for name in tessel xlwt SheetJS ssconvert; do
    check "$name" "$py" "$tools/xls_check.py" readback "$out/files/$name/book.xls" -- "${csvs[@]}"
  done
  check LibreOffice "$py" "$tools/xls_check.py" readback "$out"/files/LibreOffice/sheet{1,2,3,4}.xls -- "${csvs[@]}"
  table "writing a workbook from the 4 CSV files (LibreOffice: one workbook per file)"
  lowest='' lowest_kib=''
  for name in xlwt SheetJS ssconvert LibreOffice; do
    if ok "$name" && { [ -z "$lowest" ] || [ "${kib[$name]}" -lt "$lowest_kib" ]; }; then
      lowest=$name lowest_kib=${kib[$name]}
    fi
  done
  if ok tessel && [ -n "$lowest" ]; then
    below=$([ "${kib[tessel]}" -lt "$lowest_kib" ] && echo met || echo "NOT met")
    peak_part="peak $(mib "${kib[tessel]}") MiB, the lowest peer's $(mib "$lowest_kib") MiB ($lowest) (goal below every peer's: $below)"
  else
    peak_part="peak n/a"
  fi
  write2_line="text write: $(vs tessel xlwt) (goal >= 10: $(goal "$(speed tessel xlwt)" '>=' 10 xlwt)), $(vs tessel SheetJS), $(vs tessel ssconvert), $(vs tessel LibreOffice); $peak_part"
  echo
  echo "$load2_line"
  echo "$warm_line"
  echo "$cat2_line"
  echo "$write2_line"
fi

# --- 3. Five sheets, 5,000,000 mixed cells ---------------------------------------------------
if wanted five; then
  echo
  echo "== five sheets of the mixed shape, 5,000,000 cells ($(du -m "$mixed/book5.xls" | cut -f1) MB)"
  mapfile -d '' -t load3 < <(readers "$mixed/book5.xls" "$slow")
  measure load3 "${load3[@]}"
  "$py" "$tools/xls_read.py" "$mixed/book5.xls" > "$work/book5.sum"
  check_readers "$work/book5.sum"
  table "load and read every cell"
  load3_line="five-sheet load: $(vs tessel xlrd) (goal >= 25: $(goal "$(speed tessel xlrd)" '>=' 25 xlrd)), memory $(peak tessel xlrd) of xlrd's (goal <= 0.7: $(goal "$(peak tessel xlrd)" '<=' 0.7 xlrd)); $(vs tessel SheetJS), $(speed_readxl)"
  echo
  echo "$load3_line"
fi

echo
echo "== goals"
for line in "$load1_line" "$save1_line" "$load2_line" "$cat2_line" "$write2_line" "$load3_line" "$warm_line"; do
  [ -z "$line" ] || echo "$line"
done
if [ "$problems" -gt 0 ]; then
  echo "xls: Tessel failed or got other values in $problems place(s): see above" >&2
  exit 1
fi
