#!/usr/bin/env bash
# Builds the HTTP reply parser fuzzer with clang (the main build uses g++)
# and runs it for a bounded time.
#   run_http_fuzzer.sh WORK_FOLDER
# Exits 77 (a skipped test) when clang++ or its libFuzzer runtime is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: run_http_fuzzer.sh WORK_FOLDER}
seconds=30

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

sources=("$root/tests/fuzz/http_parser_fuzzer.cpp" "$root/net/http/http_reply_head.cpp"
         "$root/net/http/http_header_map.cpp" "$root/net/http/http_chunked_body.cpp"
         "$root/runtime/text/hash_string.cpp")
program="$work/http_parser_fuzzer"
# Rebuilt only when a source or header changed.
if [ ! -x "$program" ] || [ -n "$(find "${sources[@]}" "$root"/net/http/*.h -newer "$program" 2>/dev/null)" ]; then
  # shellcheck disable=SC2046 # wx-config prints several flags
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(wx-config --cxxflags base) "${sources[@]}" $(wx-config --libs base) -o "$program"
fi

# Seeds: replies of every body kind, each behind a piece-size byte.
printf '\x07HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: y\r\n\r\nhello' >"$work/corpus/seed-length"
printf '\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' >"$work/corpus/seed-head"
printf '\x03' >"$work/corpus/seed-empty"
printf '\x01' >"$work/corpus/seed-one"
printf '\x04''1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n5\nhello\n0\r\nTrailer: x\r\n\r\n' >"$work/corpus/seed-chunks"

"$program" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus"
