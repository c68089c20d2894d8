#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) if needed and runs each one for a while on
# a copy of its seed corpus, so the committed corpus never grows. Fails when any target finds a
# crash, a sanitizer report, a failed check, a leak or a hang; the input is kept under
# $BUILD_DIR/fuzz-findings/<target>/.
#
#   fuzz/run_fuzz.sh [seconds-per-target] [runs]
#
# seconds-per-target defaults to 30; runs, when given, also stops each target after that many
# inputs. Environment: BUILD_DIR (default build-fuzz in the source tree), JOBS (build jobs, 2),
# FUZZ_TARGETS (space-separated subset), FUZZ_ARGS (extra libFuzzer flags).
set -euo pipefail

seconds=${1:-30}
runs=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${BUILD_DIR:-$source_dir/build-fuzz}
jobs=${JOBS:-2}
targets=${FUZZ_TARGETS:-setup_files_fuzz remote_message_fuzz shared_block_fuzz region_cell_fuzz results_file_fuzz run_record_fuzz display_report_fuzz study_file_fuzz exact_decoder_fuzz}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$SECONDS

build_log=$work/build.log
if ! { [[ -f $build_dir/CMakeCache.txt ]] ||
       cmake -S "$source_dir" -B "$build_dir" -DKOVA_FUZZ=ON -DKOVA_BUILD_GUI=OFF -DKOVA_BUILD_BENCHMARKS=OFF \
           -DCMAKE_CXX_COMPILER="${CXX:-clang++}"; } >"$build_log" 2>&1 ||
   ! cmake --build "$build_dir" -j"$jobs" --target kova_fuzzers >>"$build_log" 2>&1; then
    cat "$build_log" >&2
    echo "building the fuzz targets failed" >&2
    exit 1
fi
echo "built in $((SECONDS - started)) s"
findings_root=$build_dir/fuzz-findings

# run_target TARGET: one libFuzzer run on a copy of the seed corpus; its verdict goes to
# $work/TARGET.status and its summary line to $work/TARGET.summary.
run_target() {
    local target=$1 corpus=$work/$1 log=$work/$1.log status
    mkdir -p "$corpus" "$findings_root/$target"
    cp "$here/corpus/$target/"* "$corpus/"
    local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$findings_root/$target/")
    [[ -n $runs ]] && args+=(-runs="$runs")
    # shellcheck disable=SC2086
    if "$build_dir/fuzz/$target" "${args[@]}" ${FUZZ_ARGS:-} "$corpus" >"$log" 2>&1; then
        status=ok
    else
        status=FAILED
        cp "$log" "$findings_root/$target/last-run.log"
    fi
    local execs rate
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "$status" >"$work/$target.status"
    printf '%-22s %-7s %12s execs %8s exec/s\n' "$target" "$status" "${execs:-?}" "${rate:-?}" >"$work/$target.summary"
}

# As many targets at once as there are build jobs: each run is one process on one core.
running=0
for target in $targets; do
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=()
summary=()
for target in $targets; do
    summary+=("$(cat "$work/$target.summary")")
    if [[ $(cat "$work/$target.status") != ok ]]; then
        failed+=("$target")
        grep -E "ERROR|runtime error|fuzz check failed|SUMMARY|Test unit written" "$work/$target.log" | head -20 >&2 || true
    fi
done

printf '%s\n' "${summary[@]}"
echo "total time: $((SECONDS - started)) s"
if ((${#failed[@]})); then
    echo "findings in: ${failed[*]} (inputs under $findings_root)" >&2
    exit 1
fi
