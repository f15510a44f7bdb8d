#!/usr/bin/env bash
# Runs each benchmark program in Xtal and in Lua 5.4 and prints a table of
# wall-clock seconds (best of REPEAT runs, default 3) and the ratio xtal/lua.
#
#   bench/xtal/compare.sh [path/to/xtal]     (default: build/platform/xtal/xtal)
#
# Both versions of a program print a checksum; a differing checksum is flagged,
# since a fast wrong answer is no result.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
xtal="${1:-$repo/build/platform/xtal/xtal}"
# The programs run from this folder, so a relative runner path is made absolute.
[[ "$xtal" = /* ]] || xtal="$PWD/$xtal"
lua="${LUA:-lua5.4}"
repeat="${REPEAT:-3}"
programs=(fib loop nested method_call ivar array map)

if [ ! -x "$xtal" ]; then
  echo "compare.sh: no xtal runner at $xtal (build the target xtal, or pass its path)" >&2
  exit 2
fi
if ! command -v "$lua" >/dev/null; then
  echo "compare.sh: $lua not found (Debian package lua5.4)" >&2
  exit 2
fi

# best_time CMD...: prints "seconds output" for the fastest of $repeat runs;
# seconds is "fail" when the command exits non-zero.
best_time() {
  local best="" out="" start end t
  for ((r = 0; r < repeat; r++)); do
    start=$(date +%s.%N)
    if ! out=$("$@" 2>&1); then
      echo "fail $(echo "$out" | head -n 1)"
      return
    fi
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
  done
  echo "$best $out"
}

cd "$here"
printf '%-12s %10s %10s %8s\n' program xtal_s lua_s ratio
status=0
for p in "${programs[@]}"; do
  read -r xt xout <<<"$(best_time "$xtal" "$p.xtal")"
  read -r lt lout <<<"$(best_time "$lua" "$p.lua")"
  note=""
  if [ "$xt" = fail ] || [ "$lt" = fail ]; then
    ratio="-"
    note="  (failed: ${xout:-$lout})"
    status=1
  else
    ratio=$(awk -v a="$xt" -v b="$lt" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    if [ "$xout" != "$lout" ]; then
      note="  (checksum differs: xtal $xout, lua $lout)"
      status=1
    fi
  fi
  printf '%-12s %10s %10s %8s%s\n' "$p" "$xt" "$lt" "$ratio" "$note"
done
exit $status
