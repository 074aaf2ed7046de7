#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and sanitizers (apt-get install clang
# libclang-rt-14-dev zlib1g-dev). The inflate target is linked with zlib to compare against it
# (only here: the library and its tests never use zlib). Outputs in build-fuzz/: inflate_fuzz
# with a seed corpus of the Deflate test fixtures in corpus/, json_fuzz, vfspath_fuzz.
#
# Run:  build-fuzz/inflate_fuzz -max_total_time=600 -rss_limit_mb=4096 build-fuzz/corpus
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/inflate_fuzz.cpp" \
    "$root/base/crc.cpp" "$root/base/inflate.cpp" "$root/base/cpufeatures.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -lz -o "$out/inflate_fuzz"

# Seeds: the raw Deflate fixtures, prefixed with mode bytes for Deflate and both read sizes.
for f in "$root"/tests/base/data/compress/*.deflate; do
    name=$(basename "$f")
    { printf '\010'; cat "$f"; } > "$out/corpus/$name.4k"
    { printf '\014'; cat "$f"; } > "$out/corpus/$name.64k"
done
echo "built $out/inflate_fuzz"

# JSON reader and writer: build-fuzz/json_fuzz, seeded by the JSON test fixtures in
# build-fuzz/json_corpus.
#
# Run:  build-fuzz/json_fuzz -max_total_time=600 -max_len=8192 build-fuzz/json_corpus
mkdir -p "$out/json_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/json_fuzz.cpp" \
    "$root/base/json.cpp" "$root/base/jsonwriter.cpp" "$root/base/allocator.cpp" "$root/base/memory.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    "$root/base/hash.cpp" "$root/base/hashtable.cpp" "$root/base/vector.cpp" \
    -o "$out/json_fuzz"
cp "$root"/tests/base/data/json/*.json "$out/json_corpus/"
echo "built $out/json_fuzz"

# VFS path syntax: build-fuzz/vfspath_fuzz.
#
# Run:  build-fuzz/vfspath_fuzz -max_total_time=600 -max_len=4096 build-fuzz/vfspath_corpus
mkdir -p "$out/vfspath_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/vfspath_fuzz.cpp" \
    "$root/base/vfspath.cpp" "$root/base/vfs.cpp" "$root/base/gzip.cpp" "$root/base/inflate.cpp" \
    "$root/base/crc.cpp" "$root/base/cpufeatures.cpp" "$root/base/ziparchive.cpp" "$root/base/stream.cpp" \
    "$root/base/file.cpp" "$root/base/path.cpp" "$root/base/date.cpp" "$root/base/exception.cpp" \
    "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" "$root/base/vector.cpp" \
    "$root/base/allocator.cpp" "$root/base/memory.cpp" \
    -o "$out/vfspath_fuzz"
echo "built $out/vfspath_fuzz"
