#!/usr/bin/env bash
# Builds the pipe message fuzzer with clang (the main build uses g++) and
# runs it for a bounded time.
#   run_pipe_fuzzer.sh WORK_FOLDER [FRAME_DUMP_PROGRAM]
# The frames that FRAME_DUMP_PROGRAM prints seed the corpus. Exits 77 (a
# skipped test) when clang++ or its libFuzzer runtime is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: run_pipe_fuzzer.sh WORK_FOLDER [FRAME_DUMP_PROGRAM]}
dump=${2:-}
seconds=60

if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: fuzzer skipped"
  exit 77
fi
mkdir -p "$work/corpus"
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! echo "$probe" | clang++ -x c++ - -fsanitize=fuzzer -o "$work/probe" 2>/dev/null; then
  echo "clang++ has no libFuzzer runtime: fuzzer skipped"
  exit 77
fi

sources=("$root/tests/fuzz/pipe_message_fuzzer.cpp" "$root"/runtime/pipe/pipe_message*.cpp)
program="$work/pipe_message_fuzzer"
# Rebuilt only when a source or header changed.
if [ ! -x "$program" ] || [ -n "$(find "${sources[@]}" "$root"/runtime/pipe/*.h -newer "$program" 2>/dev/null)" ]; then
  # shellcheck disable=SC2046 # wx-config prints several flags
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(wx-config --cxxflags base) "${sources[@]}" $(wx-config --libs base) -o "$program"
fi

if [ -n "$dump" ]; then
  "$dump" | python3 -c '
import sys
frames = [bytes.fromhex(line) for line in sys.stdin.read().split()]
for index, frame in enumerate(frames):
    open(f"{sys.argv[1]}/seed-{index}", "wb").write(frame)
open(f"{sys.argv[1]}/seed-stream", "wb").write(b"".join(frames))
' "$work/corpus"
fi

"$program" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus"
