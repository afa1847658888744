#!/usr/bin/env bash
# Runs the HTTP reply parser fuzzer (built with clang by
# tests/fuzz/CMakeLists.txt) for a fixed number of inputs, with a time cap far
# below the test's timeout.
#   run_http_fuzzer.sh PROGRAM WORK_FOLDER
# Exits 77 (a skipped test) when the fuzzer was not built (clang++ without
# libFuzzer). A finding or a timeout exits 1: libFuzzer's own default codes
# include 77, which would pass for a skip.
set -euo pipefail

program=${1:?usage: run_http_fuzzer.sh PROGRAM WORK_FOLDER}
work=${2:?usage: run_http_fuzzer.sh PROGRAM WORK_FOLDER}
runs=50000
seconds=60

if [ ! -x "$program" ]; then
  echo "no fuzzer built (clang++ has no libFuzzer runtime): skipped"
  exit 77
fi
mkdir -p "$work/corpus"

# Seeds: replies of every body kind, each behind a piece-size byte.
printf '\x07HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: y\r\n\r\nhello' >"$work/corpus/seed-length"
printf '\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' >"$work/corpus/seed-head"
printf '\x03' >"$work/corpus/seed-empty"
printf '\x01' >"$work/corpus/seed-one"
printf '\x04''1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n5\nhello\n0\r\nTrailer: x\r\n\r\n' >"$work/corpus/seed-chunks"

"$program" -runs="$runs" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus"
