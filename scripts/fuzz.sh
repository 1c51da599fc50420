#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset and runs each for SECONDS (default 30) on a scratch copy
# of its seeds, two or more at a time. Fails when a target crashes, leaks, times out or runs out of memory;
# the input that did it is kept under build/fuzz/artifacts/TARGET/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# New inputs go to build/fuzz/corpus/TARGET, which later runs start from; the seeds in fuzz/corpus and the
# reproducers in fuzz/regressions are only read. ZELVORA_FUZZ_JOBS sets how many targets run at once
# (default: one per CPU).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
jobs=${ZELVORA_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
list=$build/fuzz/targets.txt
declare -A maxLen
known=()
while read -r name len; do
    maxLen[$name]=$len
    known+=("$name")
done <"$list"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${known[@]}")
fi
for t in "${targets[@]}"; do
    if [ -z "${maxLen[$t]:-}" ]; then
        echo "fuzz: no target $t; there are: ${known[*]}" >&2
        exit 2
    fi
done

# Leak reports from the libraries Qt loads once per process are not ours; the tests pass over them too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

run() {
    local t=$1
    local corpus=$build/corpus/$t artifacts=$build/artifacts/$t log=$build/logs/$t.log
    mkdir -p "$corpus" "$artifacts" "$build/logs"
    cp -n fuzz/corpus/"$t"/* "$corpus"/
    local extra=()
    if [ -d fuzz/regressions/"$t" ]; then
        extra=(fuzz/regressions/"$t")
    fi
    "$build/fuzz/$t" -max_total_time="$seconds" -max_len="${maxLen[$t]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${extra[@]}" >"$log" 2>&1
}

report() {
    local t=$1 status=$2
    local log=$build/logs/$t.log last execs cov ft
    last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -n 1 || true)
    execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    if [ "$status" -eq 0 ]; then
        printf 'fuzz: %-22s ok      %6s exec/s  cov: %-5s ft: %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}"
    else
        printf 'fuzz: %-22s FAILED  %6s exec/s  cov: %-5s ft: %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}"
        # What went wrong, where in our code, and the input that did it.
        grep -E "runtime error|ERROR|SUMMARY|^${t}: |Test unit written|^ +#[0-9]+ .* $PWD/[a-z]+/" "$log" \
            | grep -v "$PWD/build/" | head -n 24 | sed "s|$PWD/||; s/^ */    /"
        echo "    full log: $log"
    fi
}

echo "fuzz: ${#targets[@]} target(s), ${seconds} s each, $jobs at a time"
failed=0
pending=("${targets[@]}")
declare -A running=()
while [ ${#pending[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
    while [ ${#pending[@]} -gt 0 ] && [ ${#running[@]} -lt "$jobs" ]; do
        t=${pending[0]}
        pending=("${pending[@]:1}")
        run "$t" &
        running[$!]=$t
    done
    status=0
    wait -n -p done "${!running[@]}" || status=$?
    report "${running[$done]}" "$status"
    [ "$status" -eq 0 ] || failed=$((failed + 1))
    unset "running[$done]"
done

if [ "$failed" -gt 0 ]; then
    echo "fuzz: $failed of ${#targets[@]} targets failed" >&2
    exit 1
fi
