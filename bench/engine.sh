#!/usr/bin/env bash
# bench/engine.sh [FILE]: the engine's cryptography beside `openssl speed`, then each method level on FILE
# (by default, the system's C headers). Builds in $BUILD, by default build/.
set -euo pipefail
build=${BUILD:-$(dirname "$0")/../build}
cmake --build "$build" --target bench_engine >/dev/null
bench=$build/bench/bench_engine

declare -A target=([sha1]=0.9 [sha256]=0.9 [aes-256-ctr]=0.5)
printf '%-12s %9s %9s %6s %6s\n' algorithm MB/s openssl ratio target
speeds=$("$bench" crypto)
while read -r name ours; do
  theirs=$(openssl speed -mr -seconds 1 -bytes 1048576 -evp "$name" 2>/dev/null | awk -F: '$1 == "+F" { print $NF }')
  echo "$name $ours $theirs ${target[$name]}" |
    awk '{ printf "%-12s %9.0f %9.0f %6.2f %6.2f\n", $1, $2 / 1e6, $3 / 1e6, $2 / $3, $4 }'
done <<<"$speeds"

echo
if [ $# -gt 0 ]; then
  "$bench" "$1"
else
  "$bench" <(find /usr/include -type f -print0 | sort -z | xargs -0 cat 2>/dev/null)
fi
