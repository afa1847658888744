#!/usr/bin/env bash
# Runs the pipe transport fuzzer (built with clang by tests/fuzz/CMakeLists.txt)
# for a fixed number of inputs, with a time cap far below the test's timeout.
#   run_pipe_fuzzer.sh PROGRAM WORK_FOLDER [FRAME_DUMP_PROGRAM]
# The frames that FRAME_DUMP_PROGRAM prints seed the corpus. Exits 77 (a
# skipped test) when the fuzzer was not built (clang++ without libFuzzer); a
# finding or a timeout exits 1, since libFuzzer's own default codes include 77.
set -euo pipefail

program=${1:?usage: run_pipe_fuzzer.sh PROGRAM WORK_FOLDER [FRAME_DUMP_PROGRAM]}
work=${2:?usage: run_pipe_fuzzer.sh PROGRAM WORK_FOLDER [FRAME_DUMP_PROGRAM]}
dump=${3:-}
runs=10000
seconds=60

if [ ! -x "$program" ]; then
  echo "no fuzzer built (clang++ has no libFuzzer runtime): skipped"
  exit 77
fi
mkdir -p "$work/corpus"

if [ -n "$dump" ]; then
  # Each seed behind its two control bytes: pieces of 8 bytes, all of it sent.
  "$dump" | python3 -c '
import sys
frames = [bytes.fromhex(line) for line in sys.stdin.read().split()]
for index, frame in enumerate(frames):
    open(f"{sys.argv[1]}/seed-{index}", "wb").write(b"\x07\x00" + frame)
open(f"{sys.argv[1]}/seed-stream", "wb").write(b"\x07\x00" + b"".join(frames))
open(f"{sys.argv[1]}/seed-stream-cut", "wb").write(b"\x00\xc0" + b"".join(frames))
' "$work/corpus"
fi

"$program" -runs="$runs" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -timeout_exitcode=1 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
