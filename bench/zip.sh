#!/usr/bin/env bash
# The zip writer against its floor and its peers, on one generated corpus in one run:
# Tessel (through the CLI), a bare zlib level-1 loop (bench/tools/zip_floor.cpp), Info-ZIP's
# `zip -1 -r -q` and Python's zipfile at level 1; then stored entries against a plain copy
# loop, encryption against the loop with ZipCrypto, and peak memory (also for a 1 GiB input).
# Each figure is the best of $RUNS runs (default 3; 2 more for the copies), printed as a ratio
# to the loop.
set -euo pipefail
bin=${TESSEL_BENCH_BIN:?} work=${TESSEL_BENCH_WORK:?}/zip
runs=${RUNS:-3}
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

# best_of SECONDS-VAR PEAK-KIB-VAR COMMAND...: the fastest of $runs runs and its peak RSS.
best_of() {
  local -n _t=$1 _m=$2
  shift 2
  _t=999999 _m=0
  for _ in $(seq "$runs"); do
    rm -f "$work"/out.*
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    read -r sec kib <"$work/time.txt"
    if (($(echo "$sec < $_t" | bc -l))); then _t=$sec _m=$kib; fi
  done
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

cd "$corpus"
echo tessel-bench-password >"$work/password.txt"
best_of floor floor_kib "$bin/zip_floor" deflate "$work/out.floor" "${files[@]}"
best_of tessel tessel_kib "$bin/tessel" zip "$work/out.tessel.zip" "${files[@]}"
best_of infozip infozip_kib zip -1 -r -q "$work/out.infozip.zip" "${files[@]}"
best_of python python_kib "$py" -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for f in sys.argv[2:]: z.write(f)' "$work/out.python.zip" "${files[@]}"
# Copying takes a fifth of the time of deflating, so disk noise weighs more: more runs.
runs=$((runs + 2))
best_of copy copy_kib "$bin/zip_floor" store "$work/out.copy" "${files[@]}"
best_of stored stored_kib "$bin/tessel" zip "$work/out.stored.zip" "${files[@]}" --store
runs=$((runs - 2))
best_of crypt_floor crypt_floor_kib "$bin/zip_floor" zipcrypto "$work/out.cfloor" "${files[@]}"
best_of crypt crypt_kib "$bin/tessel" zip "$work/out.crypt.zip" "${files[@]}" \
  --password-file "$work/password.txt"

echo
printf '%-34s %8s %8s %10s\n' "deflate, level 1" seconds ratio "peak KiB"
printf '%-34s %8s %8s %10s\n' "zlib loop (floor)" "$floor" 1.00 "$floor_kib"
printf '%-34s %8s %8s %10s\n' "Tessel (tessel zip)" "$tessel" "$(ratio "$tessel" "$floor")" "$tessel_kib"
printf '%-34s %8s %8s %10s\n' "Info-ZIP zip -1" "$infozip" "$(ratio "$infozip" "$floor")" "$infozip_kib"
printf '%-34s %8s %8s %10s\n' "Python zipfile, level 1" "$python" "$(ratio "$python" "$floor")" "$python_kib"
echo
printf '%-34s %8s %8s %10s\n' "stored" seconds ratio "peak KiB"
printf '%-34s %8s %8s %10s\n' "read/CRC/write loop (floor)" "$copy" 1.00 "$copy_kib"
printf '%-34s %8s %8s %10s\n' "Tessel --store" "$stored" "$(ratio "$stored" "$copy")" "$stored_kib"
echo
printf '%-34s %8s %8s %10s\n' "encrypted (ZipCrypto)" seconds ratio "peak KiB"
printf '%-34s %8s %8s %10s\n' "zlib loop + ZipCrypto (floor)" "$crypt_floor" 1.00 "$crypt_floor_kib"
printf '%-34s %8s %8s %10s\n' "Tessel --password-file" "$crypt" "$(ratio "$crypt" "$crypt_floor")" "$crypt_kib"

# Peak memory must not grow with the input: one 1 GiB file, made from the corpus.
big=$work/big.bin
if [ ! -f "$big" ]; then
  while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt 1073741824 ]; do
    cat "${files[@]}" >>"$big"
  done
  truncate -s 1073741824 "$big"
fi
runs=1
best_of big_floor big_floor_kib "$bin/zip_floor" deflate "$work/out.bigfloor" "$big"
best_of big_tessel big_tessel_kib "$bin/tessel" zip "$work/out.big.zip" "$big"
rm -f "$work"/out.*
echo
printf '%-34s %8s %8s %10s\n' "1 GiB input" seconds ratio "peak KiB"
printf '%-34s %8s %8s %10s\n' "zlib loop (floor)" "$big_floor" 1.00 "$big_floor_kib"
printf '%-34s %8s %8s %10s\n' "Tessel" "$big_tessel" "$(ratio "$big_tessel" "$big_floor")" "$big_tessel_kib"
printf 'peak memory over the loop: %d KiB on the corpus, %d KiB on 1 GiB (goal: <= 2048)\n' \
  $((tessel_kib - floor_kib)) $((big_tessel_kib - big_floor_kib))
