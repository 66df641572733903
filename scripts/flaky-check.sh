#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs the VM tests several times in a row on a machine made slow on
# purpose: the whole run is pinned to two cores, and a CPU hog pinned to the
# same two cores competes with it.  A VM test that passes or fails by the
# machine's speed shows here.  Prints each run's result and wall time.
#
#   scripts/flaky-check.sh [RUNS] [ctest args...]   (default 5 runs, -L vm)
#
# Environment: CPUS (default 0,1), BUILD_DIR (default build), and what
# scripts/test.sh reads.  Logs go to $BUILD_DIR/flaky-check/run-N.log.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
runs=${1:-5}
[ $# -gt 0 ] && shift
[[ $runs =~ ^[1-9][0-9]*$ ]] || { sed -n '3,11p' "$0" >&2; exit 2; }
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-L vm)
cpus=${CPUS:-0,1}
logs=${BUILD_DIR:-build}/flaky-check
mkdir -p "$logs" || exit 2

scripts/deps.sh stress-ng || exit 2

ncpu=$(taskset -c "$cpus" nproc)
taskset -c "$cpus" stress-ng --cpu "$ncpu" --quiet &
hog=$!
# Only the hog this script started is stopped, by its pid.
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null' EXIT
echo "flaky-check: $runs runs of 'scripts/test.sh ${args[*]}' on cores $cpus," \
	"beside 'stress-ng --cpu $ncpu' (pid $hog) on the same cores"

failed=0
for i in $(seq 1 "$runs"); do
	t0=$(date +%s)
	JOBS=$ncpu taskset -c "$cpus" scripts/test.sh "${args[@]}" >"$logs/run-$i.log" 2>&1
	rc=$?
	t=$(($(date +%s) - t0))
	summary=$(grep -a -E '^[0-9]+% tests passed' "$logs/run-$i.log" | tail -n 1)
	if [ $rc -eq 0 ]; then
		echo "run $i: PASS in $t s (${summary:-no ctest summary})"
	else
		failed=$((failed + 1))
		echo "run $i: FAIL (status $rc) in $t s (${summary:-no ctest summary});" \
			"log $logs/run-$i.log"
		grep -a -E '^  (not ok|broken:) |^[[:space:]]*[0-9]+ - .*\(Failed|Timeout\)' \
			"$logs/run-$i.log" | head -n 20 | sed 's/^/  /'
	fi
done
echo "flaky-check: $((runs - failed)) of $runs runs passed"
[ $failed -eq 0 ]
