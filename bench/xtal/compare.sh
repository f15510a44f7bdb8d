#!/usr/bin/env bash
# Runs each benchmark program in Xtal and in Lua 5.4, side by side, and prints
# per program the wall-clock seconds (best of REPEAT runs, default 3), the
# ratio xtal/lua, the peak resident memory of each (the largest over the
# runs) and the memory ratio xtal / (3 x lua + 8 MB), then the geometric mean
# of the time ratios and the figures of the memory programs.
#
#   bench/xtal/compare.sh [path/to/xtal] [program...]
#
# The runner defaults to build/platform/xtal/xtal; programs are named without
# their extension (default: all of them). Environment:
#   REPEAT=n              runs per program and language (default 3)
#   LUA=cmd               the Lua interpreter (default lua5.4)
#   COUNT=instructions    count instructions instead of timing, once per
#                         program (perf stat where the machine has the
#                         counter, else valgrind's callgrind, which is slow)
#
# Both versions of a program print a checksum; a differing checksum is
# flagged, since a fast wrong answer is no result. The exit status is 1 when a
# program failed or a checksum differed.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
lua="${LUA:-lua5.4}"
repeat="${REPEAT:-3}"
count="${COUNT:-}"

# Ordinary programs: their time ratios make the geometric mean.
timed=(fib loop nested method_call ivar array map
  assign compound ivar_compound for_step while_loop int_arith float_arith
  ternary_fib closures method_args objects string_keys array_each sieve
  map_each times range fiber_gen producer_consumer)
# Memory programs: judged by their memory, listed apart.
memory=(mem_arrays mem_fibers fiber_create)
# fiber_create makes this many fibers (keep in step with both versions).
fibers_created=4000

xtal="$repo/build/platform/xtal/xtal"
# A first argument that is a path (or an executable file) names the runner.
if [ $# -gt 0 ] && { [[ "$1" = */* ]] || { [ -f "$1" ] && [ -x "$1" ]; }; }; then
  xtal="$1"
  shift
fi
# The programs run from this folder, so a relative runner path is made absolute.
[[ "$xtal" = /* ]] || xtal="$PWD/$xtal"

if [ ! -x "$xtal" ]; then
  echo "compare.sh: no xtal runner at $xtal (build the target xtal, or pass its path)" >&2
  exit 2
fi
if ! command -v "$lua" >/dev/null; then
  echo "compare.sh: $lua not found (Debian package lua5.4)" >&2
  exit 2
fi

programs=()
if [ $# -gt 0 ]; then
  for p in "$@"; do
    p="${p##*/}"
    p="${p%.xtal}"
    p="${p%.lua}"
    if [ ! -e "$here/$p.xtal" ] || [ ! -e "$here/$p.lua" ]; then
      echo "compare.sh: no program $p (needs $p.xtal and $p.lua in $here)" >&2
      exit 2
    fi
    programs+=("$p")
  done
else
  programs=("${timed[@]}" "${memory[@]}")
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Peak memory comes from GNU time; without it, from a small helper built here
# that reads the child's own rusage (a helper in a larger language would add
# its own size to the child's peak, since the peak counts the child before
# its exec).
if [ -x /usr/bin/time ]; then
  rss_of() { /usr/bin/time -f %M -o "$scratch/rss" "$@"; }
else
  cat >"$scratch/peak.c" <<'HELPER'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
/* peak FILE CMD...: runs CMD, writes its peak resident kB to FILE, exits as it did. */
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
  FILE* out = fopen(argv[1], "w");
  if (out) {
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
HELPER
  if ! cc -O2 -o "$scratch/peak" "$scratch/peak.c"; then
    echo "compare.sh: neither GNU time (Debian package time) nor a C compiler for the helper" >&2
    exit 2
  fi
  rss_of() { "$scratch/peak" "$scratch/rss" "$@"; }
fi

# How instructions are counted, when COUNT=instructions.
counter=""
if [ "$count" = instructions ]; then
  if command -v perf >/dev/null &&
    perf stat -x, -e instructions -o "$scratch/probe" true 2>/dev/null &&
    ! grep -q 'not supported' "$scratch/probe"; then
    counter=perf
  elif command -v valgrind >/dev/null; then
    counter=callgrind
  else
    echo "compare.sh: COUNT=instructions needs perf (with the counter) or valgrind" >&2
    exit 2
  fi
  repeat=1
elif [ -n "$count" ]; then
  echo "compare.sh: COUNT=$count is not known (instructions)" >&2
  exit 2
fi

# instructions_of CMD...: runs once and prints the instructions executed.
instructions_of() {
  if [ "$counter" = perf ]; then
    perf stat -x, -e instructions -o "$scratch/perf" "$@" >/dev/null 2>&1 || return 1
    awk -F, '$3 ~ /^instructions/ { print $1; exit }' "$scratch/perf"
  else
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$scratch/cg" || return 1
    awk '/Collected :/ { print $NF; exit }' "$scratch/cg"
  fi
}

# measure CMD...: prints "seconds peak_kB" then the output on the next
# lines; seconds is "fail" when the command exits non-zero. In counting mode
# the first field is the instruction count (one run).
measure() {
  local best="" peak=0 out="" start end t r r_kb
  for ((r = 0; r < repeat; r++)); do
    start=$(date +%s%N)
    if ! out=$(rss_of "$@" 2>&1); then
      printf 'fail 0\n%s\n' "$(echo "$out" | head -n 1)"
      return
    fi
    end=$(date +%s%N)
    t=$(((end - start) / 1000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    r_kb=$(tail -n 1 "$scratch/rss")
    if [ "$r_kb" -gt "$peak" ]; then peak=$r_kb; fi
  done
  if [ -n "$counter" ]; then
    best=$(instructions_of "$@") || best=fail
    [ -n "$best" ] || best=fail
  else
    best=$(awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }')
  fi
  printf '%s %s\n%s\n' "$best" "$peak" "$out"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

cd "$here"

# An empty script gives each runtime's start-up time and resident floor.
: >"$scratch/empty.xtal"
: >"$scratch/empty.lua"
{ read -r base_xt base_xm; } <<<"$(measure "$xtal" "$scratch/empty.xtal")"
{ read -r base_lt base_lm; } <<<"$(measure "$lua" "$scratch/empty.lua")"

unit=s
[ -n "$counter" ] && unit=Minstr
printf '%-18s %11s %11s %7s %9s %9s %6s\n' program "xtal_$unit" "lua_$unit" ratio xtal_MB lua_MB mem
status=0
declare -A xt_of xm_of lt_of lm_of ok_of
ratios=()
for p in "${programs[@]}"; do
  { read -r xt xm; read -r xout; } <<<"$(measure "$xtal" "$p.xtal")"
  { read -r lt lm; read -r lout; } <<<"$(measure "$lua" "$p.lua")"
  note=""
  ratio="-"
  memratio="-"
  if [ "$xt" = fail ] || [ "$lt" = fail ]; then
    note="  (failed: ${xout:-$lout})"
    status=1
  else
    ratio=$(awk -v a="$xt" -v b="$lt" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    memratio=$(awk -v a="$xm" -v b="$lm" 'BEGIN { printf "%.2f", a / (3 * b + 8192) }')
    if [ "$xout" != "$lout" ]; then
      note="  (checksum differs: xtal $xout, lua $lout)"
      status=1
    else
      ok_of[$p]=1
    fi
  fi
  xt_of[$p]=$xt xm_of[$p]=$xm lt_of[$p]=$lt lm_of[$p]=$lm
  if [ -n "$counter" ] && [ "$xt" != fail ]; then
    xt=$(awk -v n="$xt" 'BEGIN { printf "%.0f", n / 1e6 }')
    lt=$(awk -v n="$lt" 'BEGIN { printf "%.0f", n / 1e6 }')
  fi
  printf '%-18s %11s %11s %7s %9s %9s %6s%s\n' "$p" "$xt" "$lt" "$ratio" "$(mb "$xm")" "$(mb "$lm")" "$memratio" "$note"
  case " ${memory[*]} " in
    *" $p "*) ;;
    *) [ "$ratio" != "-" ] && ratios+=("$ratio") ;;
  esac
done

echo
echo "mem = peak xtal / (3 x peak lua + 8 MB); at most 1 meets the bound."
if [ ${#ratios[@]} -gt 0 ]; then
  what=time
  [ -n "$counter" ] && what=instruction
  printf 'geometric mean of %d %s ratios (ordinary programs): %s\n' "${#ratios[@]}" "$what" \
    "$(printf '%s\n' "${ratios[@]}" | awk '{ s += log($1); n++ } END { printf "%.2f", exp(s / n) }')"
fi
printf 'empty script: xtal %s MB, lua %s MB resident\n' "$(mb "$base_xm")" "$(mb "$base_lm")"
if [ -n "${ok_of[mem_fibers]:-}" ]; then
  printf '1000 suspended fibers (mem_fibers above the empty script): xtal %s MB, lua %s MB\n' \
    "$(mb $((xm_of[mem_fibers] - base_xm)))" "$(mb $((lm_of[mem_fibers] - base_lm)))"
fi
if [ -n "${ok_of[fiber_create]:-}" ] && [ -z "$counter" ]; then
  per() { awk -v t="$1" -v b="$2" -v n="$fibers_created" 'BEGIN { printf "%.1f", (t - b) * 1e6 / n }'; }
  printf 'creating and running a fiber (fiber_create less the empty script, per fiber): xtal %s us, lua %s us\n' \
    "$(per "${xt_of[fiber_create]}" "$base_xt")" "$(per "${lt_of[fiber_create]}" "$base_lt")"
fi
if [ -n "${ok_of[mem_arrays]:-}" ]; then
  printf 'ten million short-lived arrays in one call (mem_arrays peak): xtal %s MB, lua %s MB\n' \
    "$(mb "${xm_of[mem_arrays]}")" "$(mb "${lm_of[mem_arrays]}")"
fi
exit $status
