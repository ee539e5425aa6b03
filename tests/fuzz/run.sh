#!/usr/bin/env bash
# Runs the fuzz targets of a built fuzz tree.
#
#   run.sh smoke BUILD_DIR   every target for a fixed number of runs from
#                            the seed corpus, fixed seed; exits non-zero on
#                            the first finding (make test-fuzz)
#   run.sh long BUILD_DIR    every target in parallel until FUZZ_RUNS
#                            executions each (default 10 million) or
#                            FUZZ_TIME seconds (default 3600), growing a
#                            corpus in BUILD_DIR/corpus/<target>; logs and
#                            crash files in BUILD_DIR/runs; inputs up to
#                            FUZZ_MAX_LEN bytes (default 16384) (make fuzz)
set -euo pipefail

mode=${1:?usage: run.sh smoke|long BUILD_DIR}
build=${2:?usage: run.sh smoke|long BUILD_DIR}
targets=(archive archive_layout string_entry file_entry shortcut_entry key_entry value_entry picture texts
         package_view pe_reader manifest uninstall_log writer_checks code_pages picture_file unpack)

# A leak, an overread, undefined behaviour or a broken property stops the
# target with a report; allocations past 2 GiB count as findings too.
common=(-rss_limit_mb=2560 -malloc_limit_mb=2048 -timeout=10 -print_final_stats=1)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

case "$mode" in
  smoke)
    # Deterministic: same seed, same runs, one process per target. The
    # time limit only bounds a slow machine; it is never reached here.
    runs=${FUZZ_SMOKE_RUNS:-150000}
    for t in "${targets[@]}"; do
      seeds="$build/seeds/$t"
      [ -d "$seeds" ] || seeds="$build/seeds/archive"
      work=$(mktemp -d)
      start=$(date +%s)
      # The package view writes and extracts a file per input, about 20
      # times slower than the others, and the code pages convert each input
      # character by character through iconv several times: fewer runs keep
      # them deterministic.
      target_runs=$runs
      case "$t" in package_view|code_pages) target_runs=$(( runs / 5 )) ;; esac
      if ! (cd "$work" && "$build/fuzz_$t" "${common[@]}" -seed=1 -runs="$target_runs" \
              -max_total_time=30 -max_len=4096 "$seeds" >"$work/log" 2>&1); then
        cat "$work/log" >&2
        echo "fuzz: $t: finding; reproducer in $work" >&2
        exit 1
      fi
      stats=$(grep -E '^stat::number_of_executed_units' "$work/log" | awk '{print $2}')
      echo "fuzz: $t: ${stats:-?} runs, no finding ($(( $(date +%s) - start ))s)"
      rm -rf "$work"
    done
    ;;
  long)
    runs=${FUZZ_RUNS:-10000000}
    time=${FUZZ_TIME:-3600}
    mkdir -p "$build/runs"
    pids=()
    for t in "${targets[@]}"; do
      corpus="$build/corpus/$t"
      mkdir -p "$corpus" "$build/runs/$t"
      seeds="$build/seeds/$t"
      [ -d "$seeds" ] || seeds="$build/seeds/archive"
      (cd "$build/runs/$t" && exec "$build/fuzz_$t" "${common[@]}" -runs="$runs" \
          -max_total_time="$time" -max_len="${FUZZ_MAX_LEN:-16384}" "$corpus" "$seeds" \
          >"$build/runs/$t/log" 2>&1) &
      pids+=($!)
    done
    status=0
    for i in "${!targets[@]}"; do
      t=${targets[$i]}
      if wait "${pids[$i]}"; then result="no finding"; else result="FINDING"; status=1; fi
      n=$(grep -E '^stat::number_of_executed_units' "$build/runs/$t/log" | awk '{print $2}')
      echo "fuzz: $t: ${n:-?} runs, $result (log: $build/runs/$t/log)"
    done
    exit $status
    ;;
  *)
    echo "usage: run.sh smoke|long BUILD_DIR" >&2
    exit 2
    ;;
esac
