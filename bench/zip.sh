#!/usr/bin/env bash
# The zip writer against its floor and its peers, on one generated corpus in one run:
# Tessel (through the CLI, on one thread, on 4 and on every core), a bare zlib level-1 loop
# (bench/tools/zip_floor.cpp), Info-ZIP's `zip -1 -r -q` and Python's zipfile at level 1; the
# corpus's large files (4 MiB and more, the ones deflated in pieces) against `zip -1`; stored
# entries against a plain copy loop; encryption against the loop with ZipCrypto; and peak
# memory (also for a 1 GiB input). Programs of one table run interleaved, round after round
# (bench/tools/interleave.py); each figure is the median of $RUNS rounds (default 5) with the
# fastest and slowest run beside it.
set -euo pipefail
bin=${TESSEL_BENCH_BIN:?} work=${TESSEL_BENCH_WORK:?}/zip
runs=${RUNS:-5}
py=/usr/bin/python3
corpus=$work/corpus
mkdir -p "$work"

# ~100 MiB in 36 files: 12 of text, 12 real shared libraries of this system, 12 of seeded
# random bytes. Made once; the same seeds and the same libraries give the same corpus.
if [ ! -f "$corpus/.done" ]; then
  rm -rf "$corpus"
  mkdir -p "$corpus/text" "$corpus/lib" "$corpus/random"
  "$py" - "$corpus" <<'PY'
import random, sys
root = sys.argv[1]
words = ("drawing layer entity block insert polyline vertex attribute viewport "
         "dimension tessel archive header central 0 1 2 3 4 5 6 7 8 9 3.14159 -42.5").split()
rng = random.Random(20261222)
for i in range(12):
    size = 4_200_000 + 250_000 * i
    out, n = [], 0
    while n < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\n"
        out.append(line); n += len(line)
    open(f"{root}/text/t{i:02}.txt", "w").write("".join(out)[:size])
    open(f"{root}/random/r{i:02}.bin", "wb").write(rng.randbytes(1_500_000 + 100_000 * i))
PY
  # The largest libraries under 6 MiB, by name, so the choice is stable on one system.
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +1M -size -6M \
    -printf '%s %p\n' | sort -k2 | awk '{print $2}' | head -12 |
    while read -r f; do cp "$f" "$corpus/lib/"; done
  touch "$corpus/.done"
fi
mapfile -t files < <(cd "$corpus" && find text lib random -type f | sort)
total=$(cd "$corpus" && cat "${files[@]}" | wc -c)
printf 'corpus: %d files, %.1f MiB\n' "${#files[@]}" "$(echo "$total/1048576" | bc -l)"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cores=$(nproc)
declare -A med lo hi kib
# measure NAME COMMAND [NAME COMMAND ...]: one interleaved table of $runs rounds.
measure() {
  local name m l h k
  while read -r name m l h k; do
    med[$name]=$m lo[$name]=$l hi[$name]=$h kib[$name]=$k
  done < <("$py" "$here/tools/interleave.py" "$runs" --before "rm -f $work/out.*" "$@")
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
header() { printf '\n%-34s %8s %17s %8s %10s\n' "$1" median "fastest-slowest" "x $2" "peak KiB"; }
# row NAME LABEL REFERENCE: the median as a ratio to the reference's.
row() {
  printf '%-34s %8s %17s %8s %10s\n' "$2" "${med[$1]}" "${lo[$1]}-${hi[$1]}" \
    "$(ratio "${med[$1]}" "${med[$3]}")" "${kib[$1]}"
}

cd "$corpus"
echo tessel-bench-password >"$work/password.txt"
all=${files[*]}
measure floor "$bin/zip_floor deflate $work/out.floor $all" \
  tessel1 "$bin/tessel zip -j 1 $work/out.t1.zip $all" \
  tessel4 "$bin/tessel zip -j 4 $work/out.t4.zip $all" \
  tessel "$bin/tessel zip $work/out.tn.zip $all" \
  infozip "zip -1 -r -q $work/out.infozip.zip $all" \
  python "$py -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for f in sys.argv[2:]: z.write(f)' $work/out.python.zip $all"
header "deflate, level 1, whole corpus" floor
row floor "zlib loop (floor)" floor
row tessel1 "Tessel, one thread (-j 1)" floor
row tessel4 "Tessel, 4 threads (-j 4)" floor
row tessel "Tessel, every core ($cores)" floor
row infozip "Info-ZIP zip -1" floor
row python "Python zipfile, level 1" floor
floor_kib=${kib[floor]} tessel1_kib=${kib[tessel1]}

# The files deflated in pieces: 4 MiB and more.
mapfile -t large < <(find text lib random -type f -size +4095k | sort)
big_list=${large[*]}
measure tessel1 "$bin/tessel zip -j 1 $work/out.t1.zip $big_list" \
  tessel4 "$bin/tessel zip -j 4 $work/out.t4.zip $big_list" \
  tessel "$bin/tessel zip $work/out.tn.zip $big_list" \
  infozip "zip -1 -r -q $work/out.infozip.zip $big_list"
large_bytes=$(cat "${large[@]}" | wc -c)
header "$(printf 'large files (%d, %.0f MiB)' "${#large[@]}" "$(echo "$large_bytes/1048576" | bc -l)")" "zip -1"
row tessel1 "Tessel, one thread (-j 1)" infozip
row tessel4 "Tessel, 4 threads (-j 4)" infozip
row tessel "Tessel, every core ($cores)" infozip
row infozip "Info-ZIP zip -1" infozip
"$bin/tessel" zip -j 1 "$work/out.t1.zip" "${large[@]}" >/dev/null
"$bin/tessel" zip -j 4 "$work/out.t4.zip" "${large[@]}" >/dev/null
size1=$(stat -c %s "$work/out.t1.zip") size4=$(stat -c %s "$work/out.t4.zip")
printf 'speed-up on 4 threads over zip -1: %sx (goal: >= 3); over one thread: %sx\n' \
  "$(ratio "${med[infozip]}" "${med[tessel4]}")" "$(ratio "${med[tessel1]}" "${med[tessel4]}")"
printf 'archive size in pieces / one stream: %d / %d = %s (goal: <= 1.01)\n' "$size4" "$size1" \
  "$(echo "scale=4; $size4 / $size1" | bc -l)"

# Copying takes a fifth of the time of deflating, so disk noise weighs more: more rounds.
runs=$((runs + 2))
measure copy "$bin/zip_floor store $work/out.copy $all" \
  stored "$bin/tessel zip --store $work/out.stored.zip $all"
runs=$((runs - 2))
header "stored" floor
row copy "read/CRC/write loop (floor)" copy
row stored "Tessel --store" copy

measure crypt_floor "$bin/zip_floor zipcrypto $work/out.cfloor $all" \
  crypt1 "$bin/tessel zip -j 1 $work/out.crypt1.zip $all --password-file $work/password.txt" \
  crypt4 "$bin/tessel zip -j 4 $work/out.crypt4.zip $all --password-file $work/password.txt"
header "encrypted (ZipCrypto)" floor
row crypt_floor "zlib loop + ZipCrypto (floor)" crypt_floor
row crypt1 "Tessel --password-file, -j 1" crypt_floor
row crypt4 "Tessel --password-file, -j 4" crypt_floor

# Peak memory must not grow with the input: one 1 GiB file, made from the corpus.
big=$work/big.bin
if [ ! -f "$big" ]; then
  while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt 1073741824 ]; do
    cat "${files[@]}" >>"$big"
  done
  truncate -s 1073741824 "$big"
fi
runs=3
measure big_floor "$bin/zip_floor deflate $work/out.bigfloor $big" \
  big1 "$bin/tessel zip -j 1 $work/out.big1.zip $big" \
  big4 "$bin/tessel zip -j 4 $work/out.big4.zip $big"
rm -f "$work"/out.*
header "1 GiB input" floor
row big_floor "zlib loop (floor)" big_floor
row big1 "Tessel, one thread (-j 1)" big_floor
row big4 "Tessel, 4 threads (-j 4)" big_floor
printf 'peak memory over the loop, one thread: %d KiB on the corpus, %d KiB on 1 GiB (goal: <= 2048)\n' \
  $((tessel1_kib - floor_kib)) $((${kib[big1]} - ${kib[big_floor]}))
printf 'peak memory over the loop, 4 threads on 1 GiB: %d KiB (8 pieces in flight, 4 zlib states)\n' \
  $((${kib[big4]} - ${kib[big_floor]}))
