#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and sanitizers (apt-get install clang
# libclang-rt-14-dev zlib1g-dev libsdl2-image-dev python3 cc65). The inflate target is linked
# with zlib to compare against it (only here: the library and its tests never use zlib), and so
# is zipgzip_fuzz. Outputs in build-fuzz/, one <name>_fuzz per fuzz/<name>_fuzz.cpp, most with a
# seed corpus beside it; the targets over the machine's libraries link the clang-built
# libraries in build-fuzzlibs/. Each block below says what its target reads and how to run it.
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

# The host folder name codec: build-fuzz/hostname_fuzz, seeded by a few names.
#
# Run:  build-fuzz/hostname_fuzz -max_total_time=600 -max_len=512 build-fuzz/hostname_corpus
mkdir -p "$out/hostname_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/hostname_fuzz.cpp" "$root/devices/host/hostname.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/hostname_fuzz"
printf '\045SUB>..>X.TXT\000Long File Name.text\000*.DOC' > "$out/hostname_corpus/short"
printf '\064..\\a b\\!c\000archive.tar.gz\000X*.*' > "$out/hostname_corpus/long"
echo "built $out/hostname_fuzz"

# The disk explorer's file viewer over all six modes: build-fuzz/fileviewer_fuzz, seeded by an
# executable, a MAC/65 source and ATASCII text.
#
# Run:  build-fuzz/fileviewer_fuzz -max_total_time=600 -max_len=4096 build-fuzz/fileviewer_corpus
mkdir -p "$out/fileviewer_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/fileviewer_fuzz.cpp" "$root/frontend/tools/fileviewformat.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/fileviewer_fuzz"
printf '\377\377\000\040\001\040\251\140\342\002\343\002\000\040\340\002\341\002\000\040' > "$out/fileviewer_corpus/exe"
printf '\376\376\027\000\012\000\015\205START\121\076\006\052\024\000\006\130*\001' > "$out/fileviewer_corpus/mac65"
printf 'HELLO\233\200\373`{}~\177\233' > "$out/fileviewer_corpus/text"
echo "built $out/fileviewer_fuzz"

# The PCLink parameter block's paths and names: build-fuzz/pclinkblock_fuzz.
#
# Run:  build-fuzz/pclinkblock_fuzz -max_total_time=600 -max_len=200 build-fuzz/pclinkblock_corpus
mkdir -p "$out/pclinkblock_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/pclinkblock_fuzz.cpp" "$root/devices/host/pclinknames.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/pclinkblock_fuzz"
printf '\\GAMES\000..>ARCADE>PAC.XEX' > "$out/pclinkblock_corpus/path"
echo "built $out/pclinkblock_fuzz"

# The executable loader's parser of binary-load files: build-fuzz/exeparse_fuzz, seeded by two
# small executables.
#
# Run:  build-fuzz/exeparse_fuzz -max_total_time=600 -max_len=70000 build-fuzz/exeparse_corpus
mkdir -p "$out/exeparse_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/exeparse_fuzz.cpp" "$root/devices/sio/exeparse.cpp" "$root/core/logchannel.cpp" \
    "$root/base/allocator.cpp" "$root/base/memory.cpp" "$root/base/vector.cpp" "$root/base/exception.cpp" \
    "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/exeparse_fuzz"
printf '\377\377\000\060\002\060\251\001\140\340\002\341\002\000\060' > "$out/exeparse_corpus/run"
printf '\377\377\000\100\377\100\001\002\000\060\001\060' > "$out/exeparse_corpus/short"
echo "built $out/exeparse_fuzz"

# The Corvus disk controller fed command bytes over an in-memory disk: build-fuzz/corvus_fuzz,
# seeded by a read, a write and a prep-mode session.
#
# Run:  build-fuzz/corvus_fuzz -max_total_time=600 -max_len=4096 build-fuzz/corvus_corpus
mkdir -p "$out/corvus_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/corvus_fuzz.cpp" "$root/devices/port/corvusemulator.cpp" "$root/core/logchannel.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/corvus_fuzz"
printf '\377\000\022\000\001\000\005\000\000\001\000\001\000' > "$out/corvus_corpus/read"
printf '\007\000\023\000\001\000\377\000\000' > "$out/corvus_corpus/write"
printf '\040\000\021\000\001\002\062\000\041\001\000\000\007\000\000' > "$out/corvus_corpus/prep"
echo "built $out/corvus_fuzz"

# The XEP80 interface fed words from the computer: build-fuzz/xep80_fuzz, seeded by text with
# a wrap, a command session, graphics bytes and a clear that wraps at the end of memory.
#
# Run:  build-fuzz/xep80_fuzz -max_total_time=600 -max_len=4096 build-fuzz/xep80_corpus
mkdir -p "$out/xep80_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/xep80_fuzz.cpp" "$root/devices/pbi/xep80emulator.cpp" "$root/devices/pbi/xep80commands.cpp" \
    "$root/devices/pbi/xep80video.cpp" "$root/devices/pbi/xep80fonts.cpp" "$root/pixmap/pixmap.cpp" \
    "$root/core/scheduler.cpp" "$root/core/logchannel.cpp" "$root/base/allocator.cpp" "$root/base/memory.cpp" \
    "$root/base/exception.cpp" "$root/base/diagnostics.cpp" "$root/base/format.cpp" "$root/base/string.cpp" \
    "$root/base/text.cpp" \
    -o "$out/xep80_fuzz"
printf 'H\000e\003l\000\233\000\117\001A\000A\000\033\000\175\000\377\000\376\000' > "$out/xep80_corpus/text"
printf '\130\000\344\001\021\000\345\001\326\001\305\001\302\001\003\377' > "$out/xep80_corpus/commands"
printf '\377\000\342\001\231\001\001\000\360\000\304\001\313\003' > "$out/xep80_corpus/graphics"
printf '\010\001\134\001\334\001\167\376\344\001\037\376\345\001\175\000' > "$out/xep80_corpus/wrap"
echo "built $out/xep80_fuzz"

# The virtual file system and what it opens.
vfs_sources=$(printf "$root/base/%s.cpp " vfspath vfs filereplace gzip inflate crc cpufeatures ziparchive stream \
    file path date exception format string text vector allocator memory)

# VFS path syntax: build-fuzz/vfspath_fuzz.
#
# Run:  build-fuzz/vfspath_fuzz -max_total_time=600 -max_len=4096 build-fuzz/vfspath_corpus
mkdir -p "$out/vfspath_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/vfspath_fuzz.cpp" \
    $vfs_sources \
    -o "$out/vfspath_fuzz"
echo "built $out/vfspath_fuzz"

# Zip and gzip readers, checked against zlib: build-fuzz/zipgzip_fuzz, seeded by the zip and
# gzip test fixtures (with mode bytes for gzip read in 4 KiB and, with the gz:// view, 64 KiB
# reads, and for zip) in build-fuzz/zipgzip_corpus.
#
# Run:  build-fuzz/zipgzip_fuzz -max_total_time=600 -rss_limit_mb=4096 -timeout=10 build-fuzz/zipgzip_corpus
mkdir -p "$out/zipgzip_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/zipgzip_fuzz.cpp" \
    $vfs_sources \
    -lz -o "$out/zipgzip_fuzz"
for f in "$root"/tests/base/data/compress/*.gz "$root"/tests/base/data/vfs/*.gz; do
    name=$(basename "$f")
    { printf '\004'; cat "$f"; } > "$out/zipgzip_corpus/$name.4k"
    { printf '\016'; cat "$f"; } > "$out/zipgzip_corpus/$name.view"
done
for f in "$root"/tests/base/data/compress/*.zip "$root"/tests/base/data/vfs/*.zip; do
    { printf '\001'; cat "$f"; } > "$out/zipgzip_corpus/$(basename "$f")"
done
# The hostile archives of the memory-limit tests: members that claim 4 GB, zips of zips, gzip in
# gzip twelve times over.
hostile=$(mktemp -d)
python3 "$root/tests/media/hostile_files.py" seeds "$hostile" zip-declares-4g.zip zip-stored-declares-4g.zip \
    zip-of-zip.zip gzip-nested-12.gz >/dev/null
for f in "$hostile"/*.zip; do
    { printf '\001'; cat "$f"; } > "$out/zipgzip_corpus/hostile-$(basename "$f")"
done
{ printf '\004'; cat "$hostile/gzip-nested-12.gz"; } > "$out/zipgzip_corpus/hostile-gzip-nested-12.gz.4k"
rm -rf "$hostile"
echo "built $out/zipgzip_fuzz"

# Save-state readers, linked against the core and base libraries built by clang with the fuzzer
# instrumentation in build-fuzzlibs/ (CMake, tests off; only the libraries linked are built):
# savestate_fuzz (package reader), legacysavestate_fuzz (chunked reader and POKEY chunks) and
# lzunpack_fuzz (QVUnpackLZ), with seed corpora in build-fuzz/<name>_corpus.
#
# Run:  build-fuzz/savestate_fuzz -max_total_time=480 -rss_limit_mb=2048 -timeout=10 build-fuzz/savestate_corpus
libs="$root/build-fuzzlibs"
# Links build-fuzz/<name>_fuzz from fuzz/<name>_fuzz.cpp against the clang-built machine
# libraries and those below them.
link_with_machine() {
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/$1_fuzz.cpp" \
        "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
        "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" $(pkg-config --libs sdl2 SDL2_image) -lpthread \
        -o "$out/$1_fuzz"
}
CC=clang CXX=clang++ cmake -S "$root" -B "$libs" -G Ninja -DQV_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS='-fsanitize=fuzzer-no-link,address,undefined -O1 -g' >/dev/null
cmake --build "$libs" -j3 --target qvchips qvcore qvpixmap qvbase
# The video board's core over random local memory, register writes, bus accesses and blit lists:
# build-fuzz/vbxe_fuzz, seeded by a display list that turns every field on and a blit list.
#
# Run:  build-fuzz/vbxe_fuzz -max_total_time=600 -max_len=4096 build-fuzz/vbxe_corpus
cmake --build "$libs" -j3 --target qvmachine
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/vbxe_fuzz.cpp" "$root/devices/pbi/vbxe.cpp" "$root/devices/pbi/vbxexdl.cpp" \
    "$root/devices/pbi/vbxepalette.cpp" "$root/devices/pbi/vbxerender.cpp" "$root/devices/pbi/vbxeoverlay.cpp" \
    "$root/devices/pbi/vbxeblitter.cpp" "$root/devices/pbi/vbxesavestate.cpp" \
    "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" $(pkg-config --libs sdl2 SDL2_image) -lpthread \
    -o "$out/vbxe_fuzz"
mkdir -p "$out/vbxe_corpus"
printf '\000\100\001\000\000\101\000\000\000\102\000\000\003\010\001\377\377\377\377\377\377' \
    > "$out/vbxe_corpus/allfields"
# A blit list started at local 0 (the input itself, repeated), with logging, then 256 scanlines.
printf '\006\300\000\000\003\000\001\377\005\000\000\000\003\000\001\377\000\377\377\377\017' \
    > "$out/vbxe_corpus/blitlist"
echo "built $out/vbxe_fuzz"

# The floppy disk controller over random register writes, index pulses, head steps and disk
# changes: build-fuzz/fdc_fuzz, over the disk fixtures of the media tests it loads from
# build-fuzz/fdc_images/, seeded by a read, a write, a seek with verify, a format and a 1772
# read track.
#
# Run:  build-fuzz/fdc_fuzz -max_total_time=600 -max_len=2048 -timeout=20 -rss_limit_mb=2048 build-fuzz/fdc_corpus
cmake --build "$libs" -j3 --target qvsio
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/fdc_fuzz.cpp" "$root/devices/drives/chips/fdc.cpp" \
    "$libs/sio/libqvsio.a" "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" \
    "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image) -lpthread \
    -o "$out/fdc_fuzz"
mkdir -p "$out/fdc_images" "$out/fdc_corpus"
fdcdisks=$(mktemp -d)
python3 "$root/tests/media/disk_fixtures.py" "$fdcdisks" >/dev/null
python3 "$root/tests/media/disk/protected_formats.py" atx-fixtures "$fdcdisks" >/dev/null
for f in sd720.atr ed1040.atr dd720_packed.atr dd720_unpacked.atr protected.atx long.atx twosided.atx \
         size8192.atr partial.atr; do
    cp "$fdcdisks/$f" "$out/fdc_images/"
done
rm -rf "$fdcdisks"
# Images by name order: 0 dd720_packed, 5 protected, 6 sd720; bit 4 of the first byte the 1772.
printf '\006\020\001\000\200\202\377\202\377\202\377\202\377' > "$out/fdc_corpus/read"
printf '\000\020\005\000\240\202\377\202\377\202\377' > "$out/fdc_corpus/write"
printf '\005\030\003\000\024\202\377\202\377\202\377\202\377' > "$out/fdc_corpus/seekverify"
printf '\006\000\360\202\377\202\377\202\377\202\377\202\377' > "$out/fdc_corpus/format"
printf '\024\000\000\202\377\000\340\202\377\202\377\202\377\007\003\000\300\202\377' > "$out/fdc_corpus/track1772"
echo "built $out/fdc_fuzz"

cmake --build "$libs" -j3 --target qvdevices qvsio qvmedia
for name in savestate legacysavestate lzunpack; do
    # The package reader also reads the serial bus's, the disk drives', the temporary write
    # filter's, the XEP80's and the video board's records, and loads the Black Box's into the
    # interface on a headless machine (the device library and those it needs).
    extra=""
    [ "$name" = savestate ] && extra="$root/sio/siosaverecords.cpp $root/sio/diskdrive/disksaverecord.cpp
        $root/devices/storage/tempwritefilter.cpp $root/devices/pbi/xep80emulator.cpp
        $root/devices/pbi/xep80commands.cpp $root/devices/pbi/xep80video.cpp
        $root/devices/pbi/xep80fonts.cpp $root/devices/pbi/xep80savestate.cpp
        $root/devices/pbi/vbxe.cpp $root/devices/pbi/vbxexdl.cpp $root/devices/pbi/vbxepalette.cpp
        $root/devices/pbi/vbxerender.cpp $root/devices/pbi/vbxeoverlay.cpp $root/devices/pbi/vbxeblitter.cpp
        $root/devices/pbi/vbxesavestate.cpp -Wl,--start-group $libs/devices/libqvdevices.a
        $libs/sio/libqvsio.a $libs/media/libqvmedia.a $libs/machine/libqvmachine.a $libs/chips/libqvchips.a
        $libs/cpu/libqvcpu.a $libs/core/libqvcore.a -Wl,--end-group"
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" $extra \
        "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" \
        "$libs/base/libqvbase.a" $(pkg-config --libs SDL2_image) -lpthread \
        -o "$out/${name}_fuzz"
    mkdir -p "$out/${name}_corpus"
done

# Seeds: packages and documents written by the package writer, with a leading mode byte; the
# package fixtures of the tests (read as archives, directly and deferred).
SAVESTATE_FUZZ_SEEDS="$out/savestate_corpus" "$out/savestate_fuzz"
for f in "$root"/tests/core/data/savestate/*.zip; do
    name=$(basename "$f")
    { printf '\000'; cat "$f"; } > "$out/savestate_corpus/$name.0"
    { printf '\003'; cat "$f"; } > "$out/savestate_corpus/$name.3"
done
# The hostile packages of the memory-limit tests: records that are one long string, members
# that claim or hold more than a machine saves.
hostile=$(mktemp -d)
python3 "$root/tests/media/hostile_files.py" seeds "$hostile" >/dev/null
for f in "$hostile"/savestate-*.zip; do
    { printf '\000'; cat "$f"; } > "$out/savestate_corpus/hostile-$(basename "$f").0"
    { printf '\003'; cat "$f"; } > "$out/savestate_corpus/hostile-$(basename "$f").3"
done
rm -rf "$hostile"
cp "$root"/tests/core/data/legacy/*.bin "$out/legacysavestate_corpus/"
LZUNPACK_FUZZ_SEEDS="$out/lzunpack_corpus" "$out/lzunpack_fuzz"
echo "built $out/savestate_fuzz $out/legacysavestate_fuzz $out/lzunpack_fuzz"

# The machine's own loaders: build-fuzz/machinesavestate_fuzz (older files through
# QVSimulator::LoadState, packages through QVSimulator::ApplySnapshot) against the clang-built
# machine and chip libraries, seeded with packages the machine writes and the older files the
# machine tests build with python; with the online-play state sources and the serial bus and media
# libraries they need, resync states go through QVNetplay::ApplySavestate, seeded with states that
# QVNetplay::CaptureSavestate made.
#
# Run:  build-fuzz/machinesavestate_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/machinesavestate_corpus
cmake --build "$libs" -j3 --target qvmachine qvmedia qvsio
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/machinesavestate_fuzz.cpp" "$root/netplay/netplaystate.cpp" "$root/netplay/netplaylog.cpp" \
    "$libs/sio/libqvsio.a" "$libs/media/libqvmedia.a" \
    "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/machinesavestate_fuzz"
mkdir -p "$out/machinesavestate_corpus" "$out/machinesavestate_legacy"
MACHINESAVESTATE_FUZZ_SEEDS="$out/machinesavestate_corpus" "$out/machinesavestate_fuzz"
python3 "$root/tests/machine/legacystate_files.py" "$out/machinesavestate_legacy"
for f in "$out"/machinesavestate_legacy/*.qvstate; do
    { printf '\000'; cat "$f"; } > "$out/machinesavestate_corpus/$(basename "$f")"
done
echo "built $out/machinesavestate_fuzz"

# PNG decoder: build-fuzz/pngdecoder_fuzz against the clang-built pixmap and base libraries,
# seeded with the decoder's test fixtures.
#
# Run:  build-fuzz/pngdecoder_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/pngdecoder_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/pngdecoder_fuzz.cpp" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" -lpthread \
    -o "$out/pngdecoder_fuzz"
mkdir -p "$out/pngdecoder_corpus"
cp "$root"/tests/pixmap/data/png/*.png "$out/pngdecoder_corpus/"
echo "built $out/pngdecoder_fuzz"

# Ogg Vorbis: build-fuzz/vorbisreader_fuzz (the audio reader, page CRCs checked) and
# build-fuzz/vorbisnocrc_fuzz (the decoder with CRC checks off), against the clang-built media,
# chips and base libraries, seeded with small oggenc files and the test stream writer's
# streams (tests/media/audio/vorbis_streams.py; needs vorbis-tools, sox and python3-soundfile).
#
# Run:  build-fuzz/vorbisreader_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vorbis_corpus
#       build-fuzz/vorbisnocrc_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vorbis_corpus
cmake --build "$libs" -j3 --target qvmedia qvchips
for name in vorbisreader vorbisnocrc; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" \
        "$libs/media/libqvmedia.a" "$libs/chips/libqvchips.a" "$libs/base/libqvbase.a" -lpthread \
        -o "$out/${name}_fuzz"
done
mkdir -p "$out/vorbis_corpus"
seeds=$(mktemp -d)
if /usr/bin/python3 "$root/tests/media/audio/vorbis_streams.py" seeds "$seeds"; then
    cp "$seeds"/*.ogg "$out/vorbis_corpus/"
fi
rm -rf "$seeds"
echo "built $out/vorbisreader_fuzz $out/vorbisnocrc_fuzz"

# CAS tapes: build-fuzz/cas_fuzz (reader, then writer and reader again) against the clang-built
# media, core and base libraries, seeded with the tape tests' CAS files.
#
# Run:  build-fuzz/cas_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/cas_corpus
cmake --build "$libs" -j3 --target qvmedia qvcore
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/cas_fuzz.cpp" \
    "$libs/media/libqvmedia.a" "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs SDL2_image) -lpthread \
    -o "$out/cas_fuzz"
mkdir -p "$out/cas_corpus"
seeds=$(mktemp -d)
if /usr/bin/python3 "$root/tests/media/tape/cas_files.py" make "$seeds"; then
    cp "$seeds"/*.cas "$out/cas_corpus/"
fi
rm -rf "$seeds"
echo "built $out/cas_fuzz"

# The tape editor's decoders: build-fuzz/tapedecode_fuzz (a CAS file or a list of pulses, then the
# three decoders over the whole tape and over a range), the decoder source compiled in, against
# the clang-built sio library and those below it, seeded with the tape tests' CAS files.
#
# Run:  build-fuzz/tapedecode_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/tapedecode_corpus
cmake --build "$libs" -j3 --target qvsio qvmachine qvdevices qvmedia qvcpu qvchips qvcore qvpixmap
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/tapedecode_fuzz.cpp" "$root/frontend/tools/tapeeditordecode.cpp" "$root/frontend/tools/tapeeditorcapture.cpp" \
    -Wl,--start-group "$libs/sio/libqvsio.a" "$libs/machine/libqvmachine.a" "$libs/devices/libqvdevices.a" \
    "$libs/media/libqvmedia.a" "$libs/cpu/libqvcpu.a" "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" -Wl,--end-group \
    $(pkg-config --libs SDL2_image) -lpthread \
    -o "$out/tapedecode_fuzz"
mkdir -p "$out/tapedecode_corpus"
seeds=$(mktemp -d)
if /usr/bin/python3 "$root/tests/media/tape/cas_files.py" make "$seeds"; then
    for f in "$seeds"/*.cas; do
        { printf '\000'; cat "$f"; } > "$out/tapedecode_corpus/$(basename "$f")"
    done
fi
rm -rf "$seeds"
echo "built $out/tapedecode_fuzz"

# Media image loaders, compiled from the media sources against the clang-built libraries above:
# diskimage_fuzz (QVLoadDiskImage), cartridge_fuzz (QVLoadCartridgeImage), programimage_fuzz
# (QVParseProgramImage) and imageloadauto_fuzz (QVImageLoadAuto), seeded with the fixtures the
# media tests write (python3) and the public test programs, with the targets' leading option
# bytes.
#
# Run:  build-fuzz/diskimage_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=200000 build-fuzz/diskimage_corpus
#       build-fuzz/cartridge_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=300000 build-fuzz/cartridge_corpus
#       build-fuzz/programimage_fuzz -max_total_time=600 -timeout=10 build-fuzz/programimage_corpus
#       build-fuzz/imageloadauto_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 -max_len=200000 build-fuzz/imageloadauto_corpus
#       build-fuzz/partition_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=8192 build-fuzz/partition_corpus
# (machinemedia.cpp and musicservices.cpp serve the machine and need its library: the loaders do
# not use them.)
media_sources=$(find "$root/media" -name '*.cpp' ! -name machinemedia.cpp ! -name musicservices.cpp | sort)
for name in diskimage cartridge programimage imageloadauto partition; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" $media_sources \
        "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" \
        "$libs/base/libqvbase.a" $(pkg-config --libs SDL2_image) -lpthread \
        -o "$out/${name}_fuzz"
    mkdir -p "$out/${name}_corpus"
done

fixtures=$(mktemp -d)
python3 "$root/tests/media/disk_fixtures.py" "$fixtures" >/dev/null
python3 "$root/tests/media/cart_fixtures.py" "$fixtures" >/dev/null
python3 "$root/tests/media/container_fixtures.py" "$fixtures" >/dev/null
for f in "$fixtures"/*; do
    name=$(basename "$f")
    [ "$(stat -c %s "$f")" -le 200000 ] || continue
    case "$name" in
        *.atr|*.xfd|*.dsk)
            { printf '\001'; cat "$f"; } > "$out/diskimage_corpus/$name.atr"
            { printf '\006'; cat "$f"; } > "$out/diskimage_corpus/$name.xfd"
            { printf '\001'; cat "$f"; } > "$out/imageloadauto_corpus/$name" ;;
        *.car|*.rom)
            { printf '\020\000'; cat "$f"; } > "$out/cartridge_corpus/$name"
            { printf '\007'; cat "$f"; } > "$out/imageloadauto_corpus/$name" ;;
        *.zip)
            { printf '\003'; cat "$f"; } > "$out/imageloadauto_corpus/$name" ;;
        *)
            { printf '\004'; cat "$f"; } > "$out/imageloadauto_corpus/$name" ;;
    esac
done
# The protected and compressed formats: DCM, ATX and PRO fixtures of the media tests.
python3 "$root/tests/media/disk/protected_formats.py" fuzz-seeds "$fixtures/protected" >/dev/null
for f in "$fixtures"/protected/*; do
    { printf '\000'; cat "$f"; } > "$out/diskimage_corpus/$(basename "$f")"
done
rm -rf "$fixtures"
# The hostile files of the memory-limit tests (tests/media/hostile_files.py, the small ones):
# lying zip, ARC, disk, cartridge, executable, tape and save-state headers and nests of zip and
# gzip, each for the loaders it is meant for.
hostile=$(mktemp -d)
python3 "$root/tests/media/hostile_files.py" seeds "$hostile" >/dev/null
for f in "$hostile"/*; do
    name=$(printf '%s' "$(basename "$f")" | tr -c 'A-Za-z0-9.-' '_')
    case "$f" in
        *.zip) byte='\003' ;;
        *.gz) byte='\004' ;;
        *.atr) byte='\001'; { printf '\001'; cat "$f"; } > "$out/diskimage_corpus/hostile-$name" ;;
        *.arc) byte='\015'; { printf '\003'; cat "$f"; } > "$out/diskimage_corpus/hostile-$name" ;;
        *.car) byte='\007'; { printf '\020\000'; cat "$f"; } > "$out/cartridge_corpus/hostile-$name" ;;
        *.xex) byte='\006'; cp "$f" "$out/programimage_corpus/hostile-$name" ;;
        *.cas) byte='\014' ;;
        *) byte='\000' ;;
    esac
    { printf "$byte"; cat "$f"; } > "$out/imageloadauto_corpus/hostile-$name"
done
rm -rf "$hostile"
# Partition tables: an APT table at sector 0, one behind an MBR, and a chain of two tables.
python3 "$root/tests/media/disk/protected_formats.py" partition-seeds "$out/partition_corpus" >/dev/null
for f in $(find "$root/../shared/testdata/atari" -name '*.xex'); do
    cp "$f" "$out/programimage_corpus/"
    { printf '\006'; cat "$f"; } > "$out/imageloadauto_corpus/$(basename "$f")"
done
# Disk file systems: build-fuzz/diskfs_fuzz, from the same media sources, seeded with every geometry and fresh format (mode byte, no
# patches) followed by change bytes, so that the fuzzer starts from clean volumes. The inputs
# that matter are short; -len_control=0 lets patches of whole sectors in from the start.
#
# Run:  build-fuzz/diskfs_fuzz -max_total_time=600 -max_len=1400 -len_control=0 -rss_limit_mb=2048 -timeout=10 build-fuzz/diskfs_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/diskfs_fuzz.cpp" $media_sources \
    "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" \
    "$libs/base/libqvbase.a" $(pkg-config --libs SDL2_image) -lpthread \
    -o "$out/diskfs_fuzz"
mkdir -p "$out/diskfs_corpus"
for mode in 0 1 2 3; do
    for format in 0 1 2 3 4 5 6; do
        byte=$((mode + format * 4))
        printf "$(printf '\\%03o' $byte)\000\000\001\002\003\100\007\001\005\002\011\003" \
            > "$out/diskfs_corpus/m$mode-f$format"
    done
done
echo "built $out/diskimage_fuzz $out/cartridge_fuzz $out/programimage_fuzz $out/imageloadauto_fuzz $out/partition_fuzz"
echo "built $out/diskfs_fuzz"

# ARC archives: build-fuzz/arc_fuzz, from the same sources, seeded with the archives made by arc
# (mode byte 0) and each decompressor's members cut out of them (modes 1-3).
#
# Run:  build-fuzz/arc_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/arc_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/arc_fuzz.cpp" $media_sources \
    "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" \
    "$libs/base/libqvbase.a" $(pkg-config --libs SDL2_image) -lpthread \
    -o "$out/arc_fuzz"
mkdir -p "$out/arc_corpus"
for f in "$root"/tests/media/data/arc/*.arc; do
    { printf '\000'; cat "$f"; } > "$out/arc_corpus/$(basename "$f")"
done
python3 - "$out/arc_corpus" "$root"/tests/media/data/arc/mixed.arc <<'PYEOF'
import struct, sys
out, path = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
pos = 0
while pos + 29 <= len(data) and data[pos] == 0x1A and data[pos + 1]:
    method = data[pos + 1]
    csize, usize = struct.unpack('<I', data[pos + 15:pos + 19])[0], struct.unpack('<I', data[pos + 25:pos + 29])[0]
    mode = {3: 1, 4: 2, 8: 3}.get(method)
    if mode and usize < 65536:
        name = data[pos + 2:pos + 15].split(b'\0')[0].decode()
        open('%s/m%d-%s' % (out, mode, name), 'wb').write(bytes([mode]) + struct.pack('<H', usize) + data[pos + 29:pos + 29 + csize])
    pos += 29 + csize
PYEOF
hostile=$(mktemp -d)
python3 "$root/tests/media/hostile_files.py" seeds "$hostile" >/dev/null
for f in "$hostile"/*.arc; do
    { printf '\000'; cat "$f"; } > "$out/arc_corpus/hostile-$(basename "$f")"
done
rm -rf "$hostile"
echo "built $out/arc_fuzz"

# Audio readers and tape loading: build-fuzz/flac_fuzz (the FLAC reader, MD5 verification on
# and off, checksums repaired or not, portable and native kernels compared),
# build-fuzz/wavdetect_fuzz (the WAV reader and the reader chosen by signature) and
# build-fuzz/tapeload_fuzz (QVCassetteImage::Load on small files of every format), against the
# clang-built media, chips, core and base libraries, seeded with the audio tests' files.
#
# Run:  build-fuzz/flac_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/flac_corpus
#       build-fuzz/wavdetect_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/wavdetect_corpus
#       build-fuzz/tapeload_fuzz -max_total_time=600 -max_len=16384 -rss_limit_mb=2048 -timeout=20 build-fuzz/tapeload_corpus
cmake --build "$libs" -j3 --target qvmedia qvchips qvcore
for name in flac wavdetect tapeload; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" \
        "$libs/media/libqvmedia.a" "$libs/chips/libqvchips.a" "$libs/core/libqvcore.a" "$libs/base/libqvbase.a" \
        $(pkg-config --libs SDL2_image) -lpthread \
        -o "$out/${name}_fuzz"
    mkdir -p "$out/${name}_corpus"
done
seeds=$(mktemp -d)
mkdir -p "$seeds/flac" "$seeds/wav"
if /usr/bin/python3 "$root/tests/media/audio/flac_wav_files.py" flac "$seeds/flac"; then
    # Small streams only, each with its mode byte: plain, verified, repaired.
    for f in "$seeds"/flac/*.flac; do
        if [ "$(stat -c %s "$f")" -lt 65536 ]; then
            { printf '\000'; cat "$f"; } > "$out/flac_corpus/$(basename "$f").0"
            { printf '\001'; cat "$f"; } > "$out/flac_corpus/$(basename "$f").1"
            { printf '\002'; head -c 4000 "$f"; } > "$out/flac_corpus/$(basename "$f").2"
            { printf '\000'; head -c 16000 "$f"; } > "$out/tapeload_corpus/$(basename "$f")"
        fi
    done
fi
if /usr/bin/python3 "$root/tests/media/audio/flac_wav_files.py" wav "$seeds/wav"; then
    cp "$seeds"/wav/*.wav "$out/wavdetect_corpus/"
    for f in "$seeds"/wav/*.wav; do
        { printf '\002'; head -c 16000 "$f"; } > "$out/tapeload_corpus/$(basename "$f")"
    done
fi
rm -rf "$seeds"
# The hostile tapes of the memory-limit tests: headers that declare days of sound, an absurd
# rate, FLAC that does not say how long it is (cut to the target's length), CAS chunks that lie.
hostile=$(mktemp -d)
python3 "$root/tests/media/hostile_files.py" seeds "$hostile" >/dev/null
for f in "$hostile"/*.wav "$hostile"/*.flac "$hostile"/*.cas; do
    { printf '\000'; head -c 16000 "$f"; } > "$out/tapeload_corpus/hostile-$(basename "$f")"
    cp "$f" "$out/wavdetect_corpus/hostile-$(basename "$f")"
done
rm -rf "$hostile"
echo "built $out/flac_fuzz $out/wavdetect_fuzz $out/tapeload_fuzz"

# Compatibility database: build-fuzz/compatdb_fuzz (compiled images validated and searched;
# editable databases read, compiled and validated), against the clang-built base library,
# seeded with the images and JSON files that tests/machine/compatdb_seeds.py writes, each with
# its mode byte.
#
# Run:  build-fuzz/compatdb_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/compatdb_corpus
cmake --build "$libs" -j3 --target qvbase
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/compatdb_fuzz.cpp" "$root/machine/compatdb.cpp" "$root/machine/compatedb.cpp" \
    "$libs/base/libqvbase.a" -lpthread \
    -o "$out/compatdb_fuzz"
mkdir -p "$out/compatdb_corpus"
/usr/bin/python3 "$root/tests/machine/compatdb_seeds.py" "$out/compatdb_corpus"
echo "built $out/compatdb_fuzz"

# Cheat files: build-fuzz/cheatfile_fuzz (any bytes load or fail with an exception; applied
# cheats stay inside the 48 KB window; a list that loads saves and loads again unchanged),
# against the clang-built machine libraries, seeded with a cheat list and a search-result file.
#
# Run:  build-fuzz/cheatfile_fuzz -max_total_time=600 -max_len=4096 build-fuzz/cheatfile_corpus
cmake --build "$libs" -j3 --target qvmachine
link_with_machine cheatfile
mkdir -p "$out/cheatfile_corpus"
printf ';Quelvan cheat file\r\n[cheats]\r\nlock = $0600, $0A, 8, 1\r\nlock = $BFFF, $1234, 16, 0\r\n' \
    > "$out/cheatfile_corpus/list"
printf 'A8T\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\002\000\006\357\276\377\277\357\276' \
    > "$out/cheatfile_corpus/a8t"
echo "built $out/cheatfile_fuzz"

# Input map settings records: build-fuzz/inputmap_fuzz (a settings value that loads must save
# and reload unchanged), against the clang-built base library, seeded with a few records.
#
# Run:  build-fuzz/inputmap_fuzz -max_total_time=600 -rss_limit_mb=2048 build-fuzz/inputmap_corpus
cmake --build "$libs" -j3 --target qvbase
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/inputmap_fuzz.cpp" "$root/frontend/input/inputmap.cpp" \
    "$libs/base/libqvbase.a" -lpthread \
    -o "$out/inputmap_fuzz"
mkdir -p "$out/inputmap_corpus"
printf '\002\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\377\377\377\377' > "$out/inputmap_corpus/empty2"
printf '\001\000\000\000\001\000\000\000\001\000\000\000\001\000\000\000X\000\000\000\001\000\000\000\000\000\000\000\045\000\000\000\000\000\000\000\002\001\000\000' > "$out/inputmap_corpus/joy1"
echo "built $out/inputmap_fuzz"

# Update feed reader: build-fuzz/updatefeed_fuzz, seeded with the feeds the front-end tests make
# (tests/frontend/platform/make_feeds.py).
#
# Run:  build-fuzz/updatefeed_fuzz -max_total_time=600 -max_len=16384 build-fuzz/updatefeed_corpus
mkdir -p "$out/updatefeed_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/updatefeed_fuzz.cpp" "$root/frontend/platform/updatefeed.cpp" \
    "$root/base/exception.cpp" "$root/base/format.cpp" "$root/base/string.cpp" "$root/base/text.cpp" \
    -o "$out/updatefeed_fuzz"
python3 "$root/tests/frontend/platform/make_feeds.py" "$out/updatefeed_corpus"
echo "built $out/updatefeed_fuzz"

# Game library cache reader, then the naming, grouping and art rules on what it read:
# build-fuzz/gamelibrarycache_fuzz, seeded by cache files written with python's json (a list
# with archive members, tags and art, wrong types, version 1 and a string version).
#
# Run:  build-fuzz/gamelibrarycache_fuzz -max_total_time=600 -max_len=16384 build-fuzz/gamelibrarycache_corpus
mkdir -p "$out/gamelibrarycache_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/gamelibrarycache_fuzz.cpp" "$root"/frontend/gamelibrary/gamelib*.cpp \
    $vfs_sources "$root/base/json.cpp" "$root/base/jsonwriter.cpp" "$root/base/hash.cpp" \
    "$root/base/hashtable.cpp" "$root/base/registry.cpp" "$root/base/settingsfile.cpp" "$root/base/textstream.cpp" \
    "$root/base/directory.cpp" \
    -lpthread -o "$out/gamelibrarycache_fuzz"
python3 - "$out/gamelibrarycache_corpus" <<'PY'
import json, os, sys
d = sys.argv[1]
v = lambda p, t="disk", a="": {"path": p, "archivePath": a, "type": t, "fileSize": 92176,
                               "modTime": 1700000000123456789, "label": "ATR", "gameFileCRC32": 4294967295}
games = [
    {"displayName": "Ultima IV", "artPath": "/g/rpg/ultima iv.png", "lastPlayed": 1700000000, "playCount": 3,
     "variants": [v("/g/rpg/Ultima IV - Disk 1.atr"), v("/g/rpg/Ultima IV - Disk 2.atr")]},
    {"displayName": "Archon", "artPath": "", "lastPlayed": 0, "playCount": 0,
     "variants": [v("/g/Archon (1983)(Demo).xex", "executable"), v("/g/Archon [a] (PAL).car", "cartridge")]},
    {"displayName": "Game", "variants": [v("zip://%2Fg%2Fset.zip!Disks/Game (Side A).atr", "disk", "/g/set.zip"),
                                         v("zip://%2Fg%2Fset.zip!Disks/game.png")]},
    {"displayName": "3D_TIC-TAC-TOE", "variants": [v("/h/3D_TIC-TAC-TOE.cas", "cassette"), v("/h2/3D_TIC-TAC-TOE.cas")]},
]
doc = {"version": 2, "lastScanTime": 1700000000, "scannedSources": [{"path": "/g", "lastScanMtime": 1}], "games": games}
json.dump(doc, open(os.path.join(d, "list.json"), "w"), ensure_ascii=False)
doc["version"] = 1
json.dump(doc, open(os.path.join(d, "version1.json"), "w"), indent=1)
wrong = {"version": 2, "games": [{"displayName": 5, "playCount": "x", "variants": [{"path": 7}, 3, {"type": 9}]}, []],
         "scannedSources": "no"}
json.dump(wrong, open(os.path.join(d, "wrongtypes.json"), "w"))
json.dump({"version": "2", "games": games}, open(os.path.join(d, "stringversion.json"), "w"))
PY
echo "built $out/gamelibrarycache_fuzz"

# The music file readers: build-fuzz/sapconvert_fuzz (QVConvertSAPToPlayer, seeded with the SAP
# fixtures of the tests, made by python3 with ca65) and build-fuzz/vgmload_fuzz (the VGM player
# device's Load), linked against the clang-built libraries.
#
# Run:  build-fuzz/sapconvert_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/sapconvert_corpus
#       build-fuzz/vgmload_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vgmload_corpus
cmake --build "$libs" -j3 --target qvmachine
for name in sapconvert vgmload; do
    link_with_machine "$name"
    mkdir -p "$out/${name}_corpus"
done
python3 "$root/tests/chips/audio/music/sapfixtures.py" make "$out/sapconvert_corpus"
VGMLOAD_FUZZ_SEEDS="$out/vgmload_corpus" "$out/vgmload_fuzz"
echo "built $out/sapconvert_fuzz $out/vgmload_fuzz"

# Keyboard map files: build-fuzz/keymapfile_fuzz (what the import accepts is sorted, valid and
# reads back unchanged once written), against the clang-built base library, seeded with a few
# files.
#
# Run:  build-fuzz/keymapfile_fuzz -max_total_time=600 -max_len=8192 build-fuzz/keymapfile_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -isystem /usr/include/SDL2 \
    "$root/fuzz/keymapfile_fuzz.cpp" "$root/frontend/ui/input/uikeymapfile.cpp" "$root/frontend/ui/input/uikeynames.cpp" \
    "$libs/base/libqvbase.a" -lpthread \
    -o "$out/keymapfile_fuzz"
mkdir -p "$out/keymapfile_corpus"
printf '{".type":"keymap","mappings":[{"scancode":63,"vk":"A"},{"scancode":12,"vk":269,"modifiers":3}]}' \
    > "$out/keymapfile_corpus/vk"
printf '{".type":"keymap","mappings":[{"scancode":33,"char":" "},{"scancode":95,"char":233},{"scancode":256,"vk":116}]}' \
    > "$out/keymapfile_corpus/char"
echo "built $out/keymapfile_fuzz"

# The settings file: build-fuzz/settingsfile_fuzz (any text loads; from the second write on,
# reading and writing again changes nothing), against the clang-built base library, seeded
# with a file of every value kind.
#
# Run:  build-fuzz/settingsfile_fuzz -max_total_time=600 -max_len=8192 build-fuzz/settingsfile_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/settingsfile_fuzz.cpp" "$libs/base/libqvbase.a" -lpthread \
    -o "$out/settingsfile_fuzz"
mkdir -p "$out/settingsfile_corpus"
printf '; comment\r\n\r\n[User\\QuelvanSDL\\Settings]\r\n"Int" = -0x1F\r\n"Oct" = 017\r\n"Text" = "a\\"b\\\\c\\u00E9\\x1F600\\n"\r\n"Bin" = [00 7F FF]\r\n\r\n[Shared\\A\\B]\r\n"x" = 1\r\n' \
    > "$out/settingsfile_corpus/kinds"
# Settings the start-up once could not survive: a window placement far beyond any screen, and
# numbers at their extremes.
printf '[User\\QuelvanSDL\\Window Placement]\r\n"Width" = 65535\r\n"Height" = 2147483647\r\n"X" = -2147483648\r\n"Y" = 0x7FFFFFFFFFFFFFFFFF\r\n' \
    > "$out/settingsfile_corpus/placement"
printf '[User\\QuelvanSDL\\Profiles\\00000000]\r\n"Memory mode" = -1\r\n"Audio: Latency" = 4294967295\r\n"UI: Font point size tenths" = 2147483647\r\n' \
    > "$out/settingsfile_corpus/extremes"
echo "built $out/settingsfile_fuzz"

# Symbol files: build-fuzz/symbolfile_fuzz (the detection over every reader, the first byte
# picking the extension; what loads answers lookups and reads back as written) and
# build-fuzz/elfdwarf_fuzz (the ELF and DWARF reader alone), against the clang-built base
# library, seeded with the symbol file tests' fixtures: listings and label files, our own
# format, cc65's debug information and label list of the test program, and ELF files of the
# python writer and of clang for the MSP430 when it is installed.
#
# Run:  build-fuzz/symbolfile_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/symbolfile_corpus
#       build-fuzz/elfdwarf_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/elfdwarf_corpus
for name in symbolfile elfdwarf; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" "$root/debugger/symbols.cpp" "$root"/debugger/symfile*.cpp \
        "$libs/base/libqvbase.a" -lpthread \
        -o "$out/${name}_fuzz"
    mkdir -p "$out/${name}_corpus"
done
seeds=$(mktemp -d)
tests="$root/tests/debugger"
python3 "$tests/listing_fixtures.py" "$seeds" > "$seeds/manifest"
python3 "$tests/nativesymbols.py" cases "$seeds" 40 1
for case in full class64 onesection noabbrev badstrx unterminated bigcode linev4; do
    python3 "$tests/elfwriter.py" $case little "$seeds/$case.elf"
    python3 "$tests/elfwriter.py" $case big "$seeds/$case.be.elf"
done
if command -v cl65 >/dev/null; then
    cp "$tests/programs/symprog.c" "$seeds/prog.c"
    (cd "$seeds" && cl65 -g -t atari -Wl --dbgfile,prog.dbg -Ln prog.lbl -o prog.xex prog.c)
fi
if command -v clang >/dev/null && command -v ld.lld >/dev/null; then
    cp "$tests/programs/mspmain.c" "$tests/programs/msputil.c" "$seeds/"
    (cd "$seeds" && clang --target=msp430 -gdwarf-5 -O0 -c mspmain.c && clang --target=msp430 -gdwarf-5 -O1 -c msputil.c &&
        ld.lld -m msp430elf -Ttext=0x2000 -e main -o msp.elf mspmain.o msputil.o)
fi
# The first byte picks the extension: 0 .lbl, 1 .LAB, 2 .lst, 3 none, 4 .sym, 5 .dbg, 6 .elf.
index=0
for f in "$seeds"/*.lst "$seeds"/*.lbl "$seeds"/*.lab "$seeds"/*.sym "$seeds"/*.dbg "$seeds"/*.elf; do
    [ -f "$f" ] || continue
    case "$f" in
        *.lbl) ext='\000' ;; *.lab) ext='\001' ;; *.lst) ext='\002' ;; *.sym) ext='\004' ;;
        *.dbg) ext='\005' ;; *) ext='\006' ;;
    esac
    { printf "$ext"; cat "$f"; } > "$out/symbolfile_corpus/seed$index"
    index=$((index + 1))
done
cp "$seeds"/*.elf "$out/elfdwarf_corpus/"
rm -rf "$seeds"
echo "built $out/symbolfile_fuzz $out/elfdwarf_fuzz"

# The test-mode server's command lines: build-fuzz/testmodeline_fuzz (each line through the
# dispatcher with a UI state, a headless machine running the bridge tests' kernel and an ImGui
# context without a back end that has drawn a test window; deferred actions and screenshots
# recorded; every reply must parse with the library's JSON reader), compiled with the test mode's
# sources, its socket listener and the UI's question queue against the clang-built ImGui
# (frontend/qvimgui, from the source scripts/setup.sh unpacks) and machine libraries, seeded with
# command sessions.
#
# Run:  build-fuzz/testmodeline_fuzz -max_total_time=600 -max_len=4096 -rss_limit_mb=3072 -timeout=30 build-fuzz/testmodeline_corpus
cmake --build "$libs" -j3 --target qvmachine qvimgui
kernel_src="$root/tests/frontend/automation/roms"
ca65 -I "$kernel_src" -o "$out/testmodekernel.o" "$kernel_src/bridgekernel.s"
ld65 -C "$kernel_src/bridge.cfg" -o "$out/testmodekernel.rom" "$out/testmodekernel.o"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -isystem "$root/.cache/imgui-1.86+ds" -DIMGUI_ENABLE_TEST_ENGINE \
    -DQV_TESTMODELINE_KERNEL="\"$out/testmodekernel.rom\"" \
    "$root/fuzz/testmodeline_fuzz.cpp" "$root"/frontend/automation/testmode*.cpp \
    "$root/frontend/automation/bridgecodec.cpp" "$root/frontend/automation/unixlisten.cpp" \
    "$root/frontend/ui/uiconfirm.cpp" \
    "$libs/frontend/libqvimgui.a" \
    "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" -lstb $(pkg-config --libs sdl2 SDL2_image) -lpthread \
    -o "$out/testmodeline_fuzz"
mkdir -p "$out/testmodeline_corpus"
# Seeds: sessions of every command (an odd first byte draws a frame after the line).
printf 'ping\nquery_state\nlist_items\nlist_items Test\nlist_dialogs\nhelp\nquery_window "Test Window"\nquery_window Test Window\n' \
    > "$out/testmodeline_corpus/state"
printf 'query_confirm\nlist_emotes\n' > "$out/testmodeline_corpus/overlays"
printf 'open_dialog About\nclose_dialog "SystemConfig"\nopen_dialog systemconfig\nclick "Test Window" Check\nwait_frames 6\nclick "" Check\nclick Second Check\ncheck\nwait_frames\nwait_frames -5\n' \
    > "$out/testmodeline_corpus/clicks"
printf 'boot_image /a b.atr\nattach_disk 3 "x.atr"\nattach_disk 15 y\nload_state s\nsave_state t \nscreenshot "/tmp/s.png"\ncold_reset\nwarm_reset\npause\nresume\n' \
    > "$out/testmodeline_corpus/actions"
printf ' \t \n\r\n"\n"unterminated\nclick "Test Window" "Tab\there \\"q\\" \001\377##odd"\nNOSUCH \377\300\257\n' \
    > "$out/testmodeline_corpus/odd"
echo "built $out/testmodeline_fuzz"

# The machine's fast paths against its one-cycle-per-pass run: build-fuzz/machinestretch_fuzz
# (two machines, one at full speed and one a cycle at a time, must agree after every frame),
# against the clang-built machine libraries, seeded with the XL test kernels and the built-in XL
# operating system, for the 6502 and the 65C816, and for the 6502 with memory cleared at
# random. Slow (a few runs a second); -fork runs several.
#
# Run:  build-fuzz/machinestretch_fuzz -fork=6 -max_total_time=1200 -max_len=16385 -rss_limit_mb=3072 -timeout=60 build-fuzz/machinestretch_corpus
cmake --build "$libs" -j3 --target qvmachine
link_with_machine machinestretch
mkdir -p "$out/machinestretch_corpus"
kernels=$(mktemp -d)
src="$root/tests/machine/roms"
for name in vbicount display dmamix players linemix fontswap; do
    ca65 -I "$src" -o "$kernels/$name.o" "$src/$name.s"
    ld65 -C "$src/xl.cfg" -o "$kernels/$name.rom" "$kernels/$name.o"
done
cp "$libs/firmware/osxl.bin" "$kernels/osxl.rom"
for f in "$kernels"/*.rom; do
    for mode in 0 2 3 16; do
        { printf "\\$(printf %03o $mode)"; cat "$f"; } > "$out/machinestretch_corpus/$(basename "$f" .rom).$mode"
    done
done
rm -rf "$kernels"
printf '\000\042\300\340' > "$out/machinestretch_corpus/startup"
echo "built $out/machinestretch_fuzz"

# History records as saved traces give them back: build-fuzz/disasm_fuzz (every record formatted
# in every disassembly mode with the options of the input's first byte, then classified for
# every CPU and built into a history tree whose bookkeeping must hold), against the clang-built
# machine libraries, seeded with short runs of a loop, calls and an interrupt.
#
# Run:  build-fuzz/disasm_fuzz -max_total_time=600 -max_len=4097 -rss_limit_mb=2048 build-fuzz/disasm_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/disasm_fuzz.cpp" \
    $(printf "$root/debugger/%s.cpp " disasm6502 disasmz80 disasmmcs disasm6809 symbollookup defaulttarget \
        historytree historybuilder) \
    "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" $(pkg-config --libs sdl2 SDL2_image) -lpthread \
    -o "$out/disasm_fuzz"
mkdir -p "$out/disasm_corpus"
/usr/bin/python3 - "$out/disasm_corpus" <<'PY'
import struct, sys
def record(pc, s, op, b1=0, b2=0, flags=4, p=0x30, ea=0xFFFFFFFF):
    return struct.pack("<IIIBBBBHBBBBBBIBBH", 0, 0, ea, 0, 0, 0, s, pc, p, flags, op, b1, b2, 0, 0, 0, 0, 0)
loop = b"".join(record(0x2000, 0xF0, 0xAD, 0x0B, 0xD4) + record(0x2003, 0xF0, 0xD0, 0xFB) for _ in range(8))
calls = record(0x2000, 0xF0, 0x20, 0x00, 0x30) + record(0x3000, 0xEE, 0x48) + record(0x3001, 0xED, 0x68) + \
    record(0x3002, 0xEE, 0x60) + record(0x2003, 0xF0, 0xEA)
irq = record(0x2000, 0xF0, 0xEA) + record(0xE000, 0xED, 0x48, flags=5) + record(0xE001, 0xEC, 0x40) + \
    record(0x2001, 0xF0, 0xEA)
for name, body, options in (("loop", loop, 0x80), ("calls", calls, 0x01), ("irq", irq, 0x42)):
    with open("%s/%s" % (sys.argv[1], name), "wb") as f:
        f.write(bytes([options]) + body)
PY
echo "built $out/disasm_fuzz"

# Console lines and debugger scripts: build-fuzz/consoleline_fuzz (lines split, joined and split
# again to the same words, matched against aliases and run through a command table of its own;
# scripts queued in front of a marker), against the clang-built debugger and the libraries below
# it, seeded with lines of quotes, escapes, aliases and target words and with a small script.
#
# Run:  build-fuzz/consoleline_fuzz -max_total_time=600 -rss_limit_mb=2048 build-fuzz/consoleline_corpus
cmake --build "$libs" -j3 --target qvdebugger
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/consoleline_fuzz.cpp" \
    "$libs/debugger/libqvdebugger.a" "$libs/devices/libqvdevices.a" "$libs/sio/libqvsio.a" \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/consoleline_fuzz"
mkdir -p "$out/consoleline_corpus"
printf '\000bp 2000 "a b" \\"x\\ny\\" c\n~\n~0s\n`g -n\na p12 z\nb 1 2\nc x y\nd 9\n? 1+2\n' \
    > "$out/consoleline_corpus/lines"
printf '\001  # comment\n\necho 1\n\tbp $2000\n"unclosed\n' > "$out/consoleline_corpus/script"
echo "built $out/consoleline_fuzz"

# The modems' telnet codec and AT command parser: build-fuzz/telnet_fuzz (received blocks in
# both call directions with and without line-end conversion, replies and log kept within their
# caps; command-mode text through the modem engine with dialling refused), against the
# modem sources (with the 850 interface's, which holds the data log channel every modem writes)
# and the few core and base sources they need, seeded with a negotiation and a line of commands.
#
# Run:  build-fuzz/telnet_fuzz -max_total_time=600 -max_len=16384 build-fuzz/telnet_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/telnet_fuzz.cpp" \
    "$root/devices/serial/modem.cpp" "$root/devices/serial/modemtcp.cpp" "$root/devices/serial/modemtelnet.cpp" \
    "$root/devices/serial/modemsound.cpp" "$root/devices/serial/rs232channel850.cpp" "$root/core/propertyset.cpp" \
    "$root/core/logchannel.cpp" \
    "$root/core/configvar.cpp" "$root/core/enumtable.cpp" "$root/core/scheduler.cpp" \
    "$root/base/string.cpp" "$root/base/text.cpp" "$root/base/thread.cpp" "$root/base/exception.cpp" \
    "$root/base/format.cpp" "$root/base/hash.cpp" "$root/base/hashtable.cpp" "$root/base/vector.cpp" \
    "$root/base/allocator.cpp" "$root/base/memory.cpp" "$root/base/registry.cpp" "$root/base/diagnostics.cpp" \
    -lpthread -o "$out/telnet_fuzz"
mkdir -p "$out/telnet_corpus"
printf '\003\200\377\375\001\377\373\037\377\372\030\001\377\360A\r\nB\r\000\233\377\377ATE0V0S0=2\rATDT\rATZ\r' \
    > "$out/telnet_corpus/answer"
printf '\012\300\377\372\030\001\377\360\377\372\030\001\377\360\377\375\000\377\373\000+++ATH\rATS0?\r' \
    > "$out/telnet_corpus/dial"
echo "built $out/telnet_fuzz"

# Debugger expressions: build-fuzz/expression_fuzz, against the clang-built debugger (texts in the three base modes parsed,
# evaluated in an empty context and against a fake target, copied, printed and parsed again,
# inverted and searched for breakpoint tests; resolved through the debugger's custom symbol
# modules and written as address text; made into trace and assert directive commands, which
# must stay one line; split as a breakpoint's command list), seeded with texts of every construct.
#
# Run:  build-fuzz/expression_fuzz -max_total_time=600 -max_len=4096 build-fuzz/expression_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/expression_fuzz.cpp" \
    "$libs/debugger/libqvdebugger.a" "$libs/devices/libqvdevices.a" "$libs/sio/libqvsio.a" \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/expression_fuzz"
mkdir -p "$out/expression_corpus"
printf '\000db $80+1 ? @a = 1 : dw n:@(@pc) - %%101' > "$out/expression_corpus/mixed"
printf "\001a and 12'3456 | #start + mod!label <= @hwwritereg(\$d01a)" > "$out/expression_corpus/hex"
printf '\002D000' > "$out/expression_corpus/address"
printf '\202!(@x >= -2147483648 / -1 or @ra %% 0) ? @t9 : >@s' > "$out/expression_corpus/z80"
printf "\001MOD!Label 'x:\$12 t:1'0000 banked+1" > "$out/expression_corpus/names"
printf '\000"at %%d\\" ;.bc *" \\"q\\"x;y\\" @a;1' > "$out/expression_corpus/directive"
printf '\000r; .printf "a;b" ;  ; \\"x\\";y"; g' > "$out/expression_corpus/commands"
echo "built $out/expression_fuzz"

# Console command arguments, formatted output and "?": build-fuzz/debuggercmd_fuzz, against the
# clang-built debugger (lines run through a command table of the target's own that pulls every
# argument kind, formats with ".printf"/".sprintf" within a bound and evaluates "?", over fake
# memory and symbols), seeded with lines of switches, lengths, formats and expressions.
#
# Run:  build-fuzz/debuggercmd_fuzz -max_total_time=600 -max_len=4096 build-fuzz/debuggercmd_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/debuggercmd_fuzz.cpp" \
    "$libs/debugger/libqvdebugger.a" "$libs/devices/libqvdevices.a" "$libs/sio/libqvsio.a" \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/debuggercmd_fuzz"
mkdir -p "$out/debuggercmd_corpus"
printf '\000args -q -m:"a b" -n 5 -e:$10 $1000 L>$10ff "q" 12 -x name ?\nargs @ts l"4" * on\n? n:@a+1\n' \
    > "$out/debuggercmd_corpus/args"
printf '\201fmt "%%-08.3d%%*x%%.*s%%#X%%hhb%%y%%S%%5%%%%c" 1 -3 $2010 4 $3000 7 8 9 10 $2005\n.sprintf "%%d" 1\n.printf @ts\n.echo \\"a\\nb\\" "c\n' \
    > "$out/debuggercmd_corpus/formats"
echo "built $out/debuggercmd_fuzz"

# The debugger's dock section of the UI's layout file: build-fuzz/docklayout_fuzz (lines read,
# the accepted tree laid out inside the host and written back to the same section), seeded with
# a small tree and a bad one.
#
# Run:  build-fuzz/docklayout_fuzz -max_total_time=600 -max_len=4096 build-fuzz/docklayout_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/docklayout_fuzz.cpp" "$root/frontend/debugger/docktree.cpp" \
    -o "$out/docklayout_fuzz"
mkdir -p "$out/docklayout_corpus"
printf 'Node=0x10,Parent=0x0,Slot=0,Split=Y,Ratio=0.81,Selected=0x0\nNode=0x11,Parent=0x10,Slot=0,Split=-,Ratio=0.5,Selected=0x0\nNode=0x12,Parent=0x10,Slot=1,Split=-,Ratio=0.5,Selected=0x99\nWindow=0x99,Node=0x12\n' > "$out/docklayout_corpus/tree"
printf 'Node=0x10,Parent=0x11,Slot=0,Split=X,Ratio=2,Selected=0x0\nNode=0x11,Parent=0x10,Slot=0,Split=X,Ratio=nan,Selected=0x0\nWindow=0x1,Node=0x10\n' > "$out/docklayout_corpus/cycle"
echo "built $out/docklayout_fuzz"

# The bridge server's command lines: build-fuzz/bridgeline_fuzz (the input sent in reads of random
# sizes into an authenticated session on a headless machine running the bridge tests' kernel;
# every reply must parse with the library's JSON reader, the input and reply caps must hold),
# compiled with the bridge's sources and the socket listener against the clang-built machine,
# media, debugger and trace libraries (the user interface's deferred-action queue is the target's
# own recorder; symbol files are loaded only by their built-in names), seeded with command
# sessions.
#
# Run:  build-fuzz/bridgeline_fuzz -max_total_time=600 -max_len=16384 -rss_limit_mb=3072 -timeout=30 build-fuzz/bridgeline_corpus
cmake --build "$libs" -j3 --target qvmachine qvmedia qvtrace qvdebugger
src="$root/tests/frontend/automation/roms"
ca65 -I "$src" -o "$out/bridgekernel.o" "$src/bridgekernel.s"
ld65 -C "$src/bridge.cfg" -o "$out/bridgekernel.rom" "$out/bridgekernel.o"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -DQV_BRIDGELINE_KERNEL="\"$out/bridgekernel.rom\"" \
    "$root/fuzz/bridgeline_fuzz.cpp" "$root"/frontend/automation/bridge*.cpp "$root/frontend/automation/unixlisten.cpp" \
    "$root/frontend/shell/appquit.cpp" \
    "$libs/trace/libqvtrace.a" "$libs/debugger/libqvdebugger.a" "$libs/devices/libqvdevices.a" "$libs/sio/libqvsio.a" \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" \
    "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread -o "$out/bridgeline_fuzz"
mkdir -p "$out/bridgeline_corpus"
# Seeds: flag byte, seed byte, then sessions of every verb (reading as it goes, and not reading).
printf '\000\007PING\nPEEK $0 16\r\nPEEK16 $FFFC\nREGS\nANTIC\nGTIA\nPOKEY\nPIA\nDLIST\nHWSTATE\nPALETTE\n' \
    > "$out/bridgeline_corpus/state"
printf '\004\021FRAME 2\nPOKE $600 1\nPOKE16 $600 $1234\nHWPOKE $D01A $34\nMEMDUMP 0 256\nMEMLOAD $600 QUJD\nJOY 0 upleft fire\nKEY a shift\nCONSOL start\nPAUSE\nRESUME\n' \
    > "$out/bridgeline_corpus/writes"
printf '\001\003MEMDUMP 0 65536\nMEMDUMP 0 65536\nMEMDUMP 0 65536\nPEEK 0 16384\nHELLO x\nhello\n \n\r\nQUIT\n' \
    > "$out/bridgeline_corpus/stall"
printf '\002\377PALETTE_RESET\nPALETTE_LOAD_ACT QQ==\nFRAME $10\nNOSUCH \377\300\257\n' \
    > "$out/bridgeline_corpus/flood"
printf '\000\005BOOT /x/a b\nMOUNT $0 /d.atr\nMOUNT 15 /d.atr\nSTATE_SAVE /s\nSTATE_LOAD /s\nCOLD_RESET\nWARM_RESET\nBOOT_BARE\nCONFIG\nCONFIG memory 320KCOMPY\nCONFIG machine 800xe\nCONFIG basic True\n' \
    > "$out/bridgeline_corpus/media"
printf '\004\011MEMMAP\nBANK_INFO\nCART_INFO\nPMG\nAUDIO_STATE\nPROFILE_START mode=callgraph\nFRAME 2\nPROFILE_STOP\nPROFILE_DUMP_TREE\nPROFILE_START mode=x\nPROFILE_DUMP top=0\nVERIFIER_SET flags=$1234\nVERIFIER_STATUS\nVERIFIER_SET flags=off\n' \
    > "$out/bridgeline_corpus/inspect"
printf '\004\023FRAME 2\nSCREENSHOT\nRAWSCREEN path=/r inline=TRUE\nSCREENSHOT path=\nRAWSCREEN inline=yes\nRENDER_FRAME\nRENDER_FRAME x\nSCREENSHOT path\n' \
    > "$out/bridgeline_corpus/capture"
printf '\004\027DISASM $e000 40\nHISTORY 0\nEVAL 1 + 2\nEVAL (\nCALLSTACK 300\nBP_SET $c010 condition=db($80)=3\nWATCH_SET $80 mode=rw\nBP_LIST\nFRAME 2\nBP_CLEAR 1\nBP_CLEAR_ALL\nSYM_LOAD hardware\nSYM_LOAD /etc/passwd\nSYM_RESOLVE COLBK\nSYM_LOOKUP $d01a flags=Rw\nMEMSEARCH a9ff start=$c000\nMEMSEARCH 00 end=$10001\n' \
    > "$out/bridgeline_corpus/debugger"
echo "built $out/bridgeline_fuzz"

# Monitor trace logs of another emulator: build-fuzz/tracelog_fuzz (the import from memory; what
# it gives reads back), over the trace sources it needs and the clang-built CPU, core and base
# libraries, seeded with lines of both layouts (registers and opcode bytes, disassembly),
# interrupts, serial stores and loads, a frame's wrap, and lines cut short or run on.
#
# Run:  build-fuzz/tracelog_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/tracelog_corpus
cmake --build "$libs" -j3 --target qvcpu
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/tracelog_fuzz.cpp" $(printf "$root/trace/%s.cpp " tracelogimport cputracer cpuhistorychannel \
    tracechannel tracecollection) \
    "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" "$libs/base/libqvbase.a" -lpthread \
    -o "$out/tracelog_fuzz"
mkdir -p "$out/tracelog_corpus"
{
    printf '  8  12 A=00 X=00 Y=00 S=FF P=--*--I-- PC=C000: 78      \n'
    printf '  8  14 A=00 X=00 Y=00 S=FF P=--*--I-- PC=C001: 8D 0D D2\n'
    printf '  8  18 A=00 X=00 Y=00 S=FC P=--*--I-- PC=C080: 2C 0F D4   (more)\n'
    printf '  8  22 A=34 X=00 Y=00 S=FC P=--*--I-- PC=C083: 8D 03 D3\n'
    printf '  1   2 A=3C X=00 Y=00 S=FC P=N-*B-IZC PC=C086: AD 0D D2\n'
    printf '  1   6 A=55 X=00 Y=00 S=FC P=N-*B-IZC PC=C089: 40      \n'
} > "$out/tracelog_corpus/registers"
{
    printf '  8  12 C000 SEI                   ; 2cyc ; A=00 S=FF X=00 Y=00 P=--*--I--\n'
    printf '  8  14 C001 STA $D20D             ; 4cyc ; A=31 S=FF X=00 Y=00 P=--*--I--\r\n'
    printf '  8  18 C004 LDA ($80),Y           ; 5cyc ; A=31 S=FF X=00 Y=00 P=--*--I--\n'
    printf '  8  23 C006 BNE $C004             ; 3cyc ; A=31 S=FF X=00 Y=00 P=--*--I--\n'
    printf '  8  26 C008 JMP ($0200)           ; 5cyc ; A=31 S=FF X=00 Y=00 P=--*--I--\n'
    printf '311 100 C00B LDX $D20D             ; 4cyc ; A=31 S=FF X=00 Y=00 P=--*--I--\n'
    printf '  0   2 C00E STX $D307,X           ; 5cyc ; A=31 S=FF X=7E Y=00 P=--*--I--\n'
    printf '  0   6 3000 PHA                   ; 3cyc ; A=31 S=FC X=7E Y=00 P=--*--I--\n'
} > "$out/tracelog_corpus/disassembly"
echo "built $out/tracelog_fuzz"

# The debugger's line assembler: build-fuzz/lineassembler_fuzz (lines split at line feeds, each
# assembled on a fake host: no crash, no read outside the line, nothing written for an error
# line, exactly the printed bytes written at the printed address), seeded with lines of every
# operand form and pseudo-instruction.
#
# Run:  build-fuzz/lineassembler_fuzz -max_total_time=600 -max_len=4096 build-fuzz/lineassembler_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/lineassembler_fuzz.cpp" \
    "$libs/debugger/libqvdebugger.a" "$libs/devices/libqvdevices.a" "$libs/sio/libqvsio.a" \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread -o "$out/lineassembler_fuzz"
mkdir -p "$out/lineassembler_corpus"
printf 'loop: lda ($12),y+\nLDA:RNE $D40B\nSEQ:INX\njne far\nINW $FF\nMWA #$1234 $80,X+\nCPD $80 #start\n' \
    > "$out/lineassembler_corpus/lines"
printf 'LONGA ON\nlda #$1234\nORG $FFFFFE\nPHR\nmvn 1,2\nlda [$12],y\nlda ($12,s),y\nBRA *+200\nlda #10-2-3*4/0\n' \
    > "$out/lineassembler_corpus/modes"
echo "built $out/lineassembler_fuzz"

# The help container: build-fuzz/helpcontainer_fuzz (the loader over containers as they stand
# and over bodies packed into one, then every topic walked, the contents tree followed and
# names of the input looked up), against the clang-built base library, seeded with the built-in
# container and its body (made by tools/helpc.py from resources/help/).
#
# Run:  build-fuzz/helpcontainer_fuzz -max_total_time=600 -rss_limit_mb=2048 build-fuzz/helpcontainer_corpus
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/helpcontainer_fuzz.cpp" "$root/frontend/ui/help/helpdata.cpp" "$root/frontend/ui/help/helpblocks.cpp" \
    "$libs/base/libqvbase.a" -lpthread \
    -o "$out/helpcontainer_fuzz"
mkdir -p "$out/helpcontainer_corpus"
python3 "$root/tools/helpc.py" "$root/resources/help" "$out/helpcontainer_corpus/help.qvhelp"
python3 - "$out/helpcontainer_corpus" <<'PY'
import gzip, os, sys
folder = sys.argv[1]
raw = open(os.path.join(folder, 'help.qvhelp'), 'rb').read()
open(os.path.join(folder, 'container'), 'wb').write(b'\x01' + raw)
open(os.path.join(folder, 'body'), 'wb').write(b'\x00' + gzip.decompress(raw[16:]))
PY
rm "$out/helpcontainer_corpus/help.qvhelp"
echo "built $out/helpcontainer_fuzz"

# Saved trace files: build-fuzz/savedtrace_fuzz (the package through the saved trace reader and
# loader; what loads reads back) and build-fuzz/tracecodec_fuzz (one CPU block through the codec,
# the merged predictors and the row decoder, each processor-extension variant against the plain
# one), over the trace sources they need and the clang-built CPU, pixmap, core and base libraries.
# Seeds: traces and blocks the targets write with the writer's own code.
#
# Run:  build-fuzz/savedtrace_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/savedtrace_corpus
#       build-fuzz/tracecodec_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/tracecodec_corpus
cmake --build "$libs" -j3 --target qvcpu qvpixmap
for name in savedtrace tracecodec; do
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$root" \
        "$root/fuzz/${name}_fuzz.cpp" $(printf "$root/trace/%s.cpp " savedtrace savedtracefile savedtracevideo \
        savedtracecpu savedtracecpuchannel savedtracecodecs savedtracepredictors savedtracemerge cputracer \
        cpuhistorychannel tracechannel tracecollection videotrace) \
        "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
        -lpthread -o "$out/${name}_fuzz"
    mkdir -p "$out/${name}_corpus"
done
SAVEDTRACE_FUZZ_SEEDS="$out/savedtrace_corpus" "$out/savedtrace_fuzz"
TRACECODEC_FUZZ_SEEDS="$out/tracecodec_corpus" "$out/tracecodec_fuzz"
echo "built $out/savedtrace_fuzz $out/tracecodec_fuzz"

# The virtual text screen: build-fuzz/virtualscreen_fuzz (random OS variables and display lists,
# open, get and put calls of E: and S:, resizes, typed lines and resets; the cursor must stay on
# the screen), against the clang-built machine libraries.
#
# Run:  build-fuzz/virtualscreen_fuzz -max_total_time=600 -max_len=4096 build-fuzz/virtualscreen_corpus
mkdir -p "$out/virtualscreen_corpus"
cmake --build "$libs" -j3 --target qvmachine qvchips qvcpu qvcore qvpixmap qvbase
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/virtualscreen_fuzz.cpp" "$root/sio/cio/virtualscreen.cpp" \
    "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" "$libs/core/libqvcore.a" \
    "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" $(pkg-config --libs sdl2 SDL2_image) -lpthread \
    -o "$out/virtualscreen_fuzz"
printf '\004A\000\004\233\000\011\050\001\004B\000\000\125\310\004C\000\012\003\000HI!' > "$out/virtualscreen_corpus/seed"
echo "built $out/virtualscreen_fuzz"

# The named-pipe serial port under ThreadSanitizer (not a fuzz target: a bounded stress run of a
# client that sends random bursts and comes and goes, against the device's worker and rings).
#
# Run:  build-fuzz/pipeserial_tsan   (exit status 0, no ThreadSanitizer report)
clang++ -std=c++20 -O1 -g -fsanitize=thread \
    -I"$root" \
    "$root/fuzz/pipeserial_tsan.cpp" "$root/devices/serial/pipeserial.cpp" \
    $(printf "$root/core/%s.cpp " device propertyset asyncdispatcher enumtable) \
    $(printf "$root/base/%s.cpp " thread string text format exception hashtable allocator hash memory vector) \
    -lpthread -o "$out/pipeserial_tsan"
echo "built $out/pipeserial_tsan"

# The multiplexer's TCP readers, host and client side: build-fuzz/multiplexer_fuzz, seeded by a
# command with 256 data bytes, a cancel and a bad ID on the host side, and replies on the client
# side.
#
# Run:  build-fuzz/multiplexer_fuzz -max_total_time=600 -max_len=2048 build-fuzz/multiplexer_corpus
mkdir -p "$out/multiplexer_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/multiplexer_fuzz.cpp" "$root/network/multiplexerwire.cpp" \
    -o "$out/multiplexer_fuzz"
{ printf '\016\240\005\001\061\001\122\200\000\006\007\000\000\000\001\000\000'; head -c 256 /dev/zero; printf '\241\240\001\003'; } \
    > "$out/multiplexer_corpus/host"
printf '\013\240\006\001\000\241\007\001\000\003\011\010\007\242\006\243\244\245' > "$out/multiplexer_corpus/client"
echo "built $out/multiplexer_fuzz"

# The emulated network's segment, IP and UDP layers and the built-in gateway:
# build-fuzz/emunet_fuzz, seeded by frames, ARP packets, datagrams, DHCP requests and pings with
# clock steps between them. The stations and frame helpers come from the emulated network tests'
# support header, which finds the test support headers under tests/.
#
# Run:  build-fuzz/emunet_fuzz -max_total_time=600 -max_len=4096 build-fuzz/emunet_corpus
mkdir -p "$out/emunet_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" -I"$root/tests" \
    "$root/fuzz/emunet_fuzz.cpp" "$root"/network/emu/*.cpp \
    $(printf "$root/network/%s.cpp " socket hostsockets netsocket netsocketworker netdatagramsocket netstreamsocket \
        netlistensocket) \
    "$root/core/scheduler.cpp" "$root/core/logchannel.cpp" "$root/core/asyncdispatcher.cpp" \
    $(printf "$root/base/%s.cpp " allocator hashtable hash vector memory exception format string text diagnostics \
        timer thread) \
    -lpthread -o "$out/emunet_fuzz"
printf '\000\002\145\012hello data\001\010\003\145\001\040\004\145\004\000\007\005abcde\001\100' > "$out/emunet_corpus/resolve"
printf '\000\000\000\002\040\010\000\105\000\000\034\000\001\000\000\100\021\000\000\300\250\000\145\300\250\000\001\000\104\000\103\000\010\000\000\001\010' > "$out/emunet_corpus/frame"
printf '\001\005\145\001\200\000\000\001\010\006\145\000\001pingpong\007\145\001\003\145\010\001\100' \
    > "$out/emunet_corpus/gateway"
printf '\001\005\145\003\000\010\006\062\004\300\250\000\226\001\010\005\145\007\000\000\006\066\004\062\001\000\000\001\010' \
    > "$out/emunet_corpus/dhcp"
printf '\001\011\145\004\002\000\000\000\000\266\000\001\020\011\145\004\020\000\001\000\002\000\000\011\145\004\030\000\001\000\002\000\022GET / HTTP/1.0\r\n\r\n\001\100\011\145\003\002\000\000\000\000\000\000\012\000\000\010\001\020' \
    > "$out/emunet_corpus/tcp"
echo "built $out/emunet_fuzz"

# The Ethernet cartridge's CS8900A on the segment and its scan-line clock: register accesses,
# frames from another station, clock steps, transmits and datagrams offered to the VXLAN
# tunnel's acceptance check: build-fuzz/cs8900a_fuzz, seeded by a transmit and read-back, a
# broadcast frame read through the receive port, a discarded frame and a tunnel datagram.
#
# Run:  build-fuzz/cs8900a_fuzz -max_total_time=600 -max_len=8192 build-fuzz/cs8900a_corpus
mkdir -p "$out/cs8900a_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/cs8900a_fuzz.cpp" \
    $(printf "$root/network/emu/%s.cpp " cs8900a ethernetframe ethernetsegment ethernetsimclock vxlantunnel) \
    $(printf "$root/network/%s.cpp " socket hostsockets netsocket netsocketworker netdatagramsocket netstreamsocket \
        netlistensocket) \
    "$root/core/scheduler.cpp" "$root/core/logchannel.cpp" "$root/core/asyncdispatcher.cpp" \
    $(printf "$root/base/%s.cpp " allocator hashtable hash vector memory exception format string text diagnostics \
        timer thread) \
    -lpthread -o "$out/cs8900a_fuzz"
printf '\007\074\000\074\377\377\377\377\377\377\002\000\000\310\000\144\010\006\000\001\010\000\006\004\000\001\004\040' \
    > "$out/cs8900a_corpus/transmit"
printf '\003\000\020\000\210\265abcdefghijklmn\004\002\001\001\001\000\001\001\001\000\001\002\001\003\001\002' \
    > "$out/cs8900a_corpus/receive"
printf '\003\001\004\000\010\006\001\002\003\001\004\000\010\006\003\004\004\001\000\012\044\000\013\001\001\014\000\002\100\001\014' \
    > "$out/cs8900a_corpus/discard"
{ printf '\005\076\000\010\000\000\000\000\000\000\000\377\377\377\377\377\377\002\021\042\063\104\125\010\006'; head -c 32 /dev/zero; \
  printf '\004\004\001\000'; } > "$out/cs8900a_corpus/tunnel"
echo "built $out/cs8900a_fuzz"

# The online-play packets: build-fuzz/netplaypacket_fuzz (every decoder on one datagram, decoded
# packets encoded again, relay frames unwrapped once, input packets fed to a lockstep loop, chunks
# fed to a receiver begun from the first eight bytes), seeded with an input packet, a chunk, a
# relay-wrapped Hello and a receiver's counts followed by a chunk.
#
# Run:  build-fuzz/netplaypacket_fuzz -max_total_time=600 -max_len=1400 build-fuzz/netplaypacket_corpus
mkdir -p "$out/netplaypacket_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/netplaypacket_fuzz.cpp" "$root/netplay/netplayprotocol.cpp" "$root/netplay/lockstep.cpp" \
    "$root/netplay/snapshottransfer.cpp" "$root/netplay/landiscovery.cpp" "$root/netplay/nattraversal.cpp" \
    "$root/netplay/httpclient.cpp" "$root/netplay/netplaylog.cpp" "$root/core/logchannel.cpp" \
    "$root/base/crc.cpp" "$root/base/cpufeatures.cpp" \
    -o "$out/netplaypacket_fuzz"
{ printf 'QNPI\003\000\000\000\005\000\002\000\021\042\063\104'; printf 'abcde%.0s' 1 2 3 4 5; } > "$out/netplaypacket_corpus/input"
{ printf 'QNPC\001\000\000\000\002\000\000\000\010\000\000\000'; head -c 8 /dev/zero; } > "$out/netplaypacket_corpus/chunk"
{ printf 'QSDF'; head -c 20 /dev/zero; printf 'QNPL\007\000'; head -c 84 /dev/zero; } > "$out/netplaypacket_corpus/relayhello"
{ printf '\001\000\000\000\010\000\000\000QNPC\000\000\000\000\001\000\000\000\010\000\000\000'; head -c 8 /dev/zero; } \
    > "$out/netplaypacket_corpus/receiver"
echo "built $out/netplaypacket_fuzz"

# Device-script bytecode: random code and table sizes through the validator, and whatever passes
# run under the VM's budgets: build-fuzz/script_bytecode_fuzz, seeded by arithmetic, a checked
# loop, method calls and two functions calling each other.
#
# Run:  build-fuzz/script_bytecode_fuzz -max_total_time=600 -max_len=512 -timeout=20 build-fuzz/script_bytecode_corpus
mkdir -p "$out/script_bytecode_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/script_bytecode_fuzz.cpp" \
    $(printf "$root/devices/custom/vm/%s.cpp " vmbytecode vmdomain) \
    $(printf "$root/base/%s.cpp " allocator vector hash hashtable string exception format text memory) \
    -o "$out/script_bytecode_fuzz"
printf '\004\002\002\002\377\000\012\003\012\004\013\004\000\055' > "$out/script_bytecode_corpus/arith"
printf '\001\000\000\001\377\000\046\042\375' > "$out/script_bytecode_corpus/loop"
printf '\001\000\000\001\377\000\012\000\050\000\000\001\012\000\047\000\003\055' > "$out/script_bytecode_corpus/calls"
printf '\001\000\000\000\000\001\053\000\001\055\055\055' > "$out/script_bytecode_corpus/twofuncs"
echo "built $out/script_bytecode_fuzz"

# Device-script compiler: arbitrary text through the compiler and its deferred scripts, and the
# functions that compile run under the VM's budgets: build-fuzz/script_compile_fuzz.
#
# Run:  build-fuzz/script_compile_fuzz -max_total_time=600 -max_len=4096 -timeout=20 build-fuzz/script_compile_corpus
mkdir -p "$out/script_compile_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/script_compile_fuzz.cpp" \
    $(printf "$root/devices/custom/vm/%s.cpp " vmbytecode vmdomain vmcompiler vmcompilerparse) \
    $(printf "$root/base/%s.cpp " allocator vector hash hashtable string exception format text memory) \
    -o "$out/script_compile_fuzz"
printf 'int n = 1 + 2 * 3;\nfunction int f() { int a = n; while (a < 10) a += 1; return a && 3 || 0; }\n' > "$out/script_compile_corpus/function"
printf 'event "e": function { dev.set(dev.get() + Device.sum(1, 2)); dev.run(function { dev.log("x"); }); };\n' > "$out/script_compile_corpus/event"
printf 'option "o": { a: [1, 2, ], b: "s", c: dev, }; Device d: { x: 1 };\n' > "$out/script_compile_corpus/data"
printf 'event "s": function { loop { [debug_read] dev.wait(); if ($value) break; else continue; } };\n' > "$out/script_compile_corpus/loop"
echo "built $out/script_compile_fuzz"

# Online-play sessions: build-fuzz/netplaysession_fuzz (a host and a joiner brought to each phase
# over an in-memory network, then fed datagrams from their peer, strangers and the relay, and the
# front end's calls; every list a peer grows stays within its bound), seeded with a Hello, a
# relay-wrapped Bye, a peer hint and a chunk for each phase. Linked against the clang-built core
# and base libraries of build-fuzzlibs/ (above).
#
# Run:  build-fuzz/netplaysession_fuzz -max_total_time=600 -max_len=4096 build-fuzz/netplaysession_corpus
mkdir -p "$out/netplaysession_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/netplaysession_fuzz.cpp" "$root/netplay/coordinator.cpp" "$root/netplay/coordinatorhandshake.cpp" \
    "$root/netplay/coordinatortransfer.cpp" "$root/netplay/coordinatorrelay.cpp" "$root/netplay/netplayprotocol.cpp" \
    "$root/netplay/lockstep.cpp" "$root/netplay/snapshottransfer.cpp" "$root/netplay/udptransport.cpp" \
    "$root/netplay/netplaylog.cpp" "$libs/core/libqvcore.a" "$libs/base/libqvbase.a" -lpthread \
    -o "$out/netplaysession_fuzz"
for phase in 0 1 2 3 4 5 6 7 8; do
    { printf "\\$(printf %03o $phase)"; printf '\000\132QNPL\007\000'; head -c 84 /dev/zero;
      printf '\002\036QSDF'; head -c 20 /dev/zero; printf 'QNPB\221\001';
      printf '\004\037127.0.0.1:27001,127.0.0.1:27002';
      printf '\000\030QNPC\000\000\000\000\001\000\000\000\010\000\000\000'; head -c 8 /dev/zero; } \
        > "$out/netplaysession_corpus/phase$phase"
done
echo "built $out/netplaysession_fuzz"
# Custom-device descriptions: arbitrary text through the "custom" device's compile with its own
# handlers, on a device attached to nothing and without a file (sources refused); the objects
# are made and torn down: build-fuzz/custom_description_fuzz, seeded by descriptions of every
# object kind.
#
# Run:  build-fuzz/custom_description_fuzz -max_total_time=600 -max_len=4096 -timeout=20 -rss_limit_mb=4096 build-fuzz/custom_description_corpus
cmake --build "$libs" -j3 --target qvmachine qvmedia
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/custom_description_fuzz.cpp" "$root"/devices/custom/*.cpp "$root"/devices/custom/vm/*.cpp \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/custom_description_fuzz"
mkdir -p "$out/custom_description_corpus"
printf 'option "name": "x"; int v; Segment s: { size: 512, init_pattern_word: [1, -2] };\nMemoryLayer m: { address: $D600, size: 256, control: [{ address: $D600, size: 2, mode: "rw", variable: "v" }, { address: $D602, mode: "r", script: function { return $address; } }, { address: $D603, mode: "r", copy_from: $D600 }], cart_mode: "cctl", name: "m" };\n' > "$out/custom_description_corpus/layers"
printf 'Segment s: { size: 256 }; SIODevice d: { device_id: $45, device_count: 2, commands: [{ id: $52, auto_transfer: { segment: s, mode: "read", length: 128 } }, { id: "default", script: function { } }, ] };\n' > "$out/custom_description_corpus/sio"
printf 'PBIDevice p: { device_id: 4, has_irq: 1 }; Thread t; Condition c; Image i: { width: 4, height: 4 }; SoundParams sp: { pan: 5 }; PrinterPort pp; SerialPort sp2; ControllerPort cp: 2;\nevent "init": function { }; event "vblank": function { };\n' > "$out/custom_description_corpus/objects"
echo "built $out/custom_description_fuzz"

# The lobby's outside inputs: build-fuzz/lobbyhttp_fuzz (the HTTP response head, every lobby
# reply reader, the HTTP error text and the lobby URL on one input), build-fuzz/lobbyini_fuzz
# (the lobby directory's INI text) and build-fuzz/lobbyserver_fuzz (qvlobby's request handlers:
# method, path, token and body from one input, which also goes in as a datagram).
#
# Run:  build-fuzz/lobbyhttp_fuzz -max_total_time=600 -max_len=4096 build-fuzz/lobbyhttp_corpus
#       build-fuzz/lobbyini_fuzz -max_total_time=600 -max_len=4096 build-fuzz/lobbyini_corpus
#       build-fuzz/lobbyserver_fuzz -max_total_time=600 -max_len=4096 build-fuzz/lobbyserver_corpus
mkdir -p "$out/lobbyhttp_corpus" "$out/lobbyini_corpus" "$out/lobbyserver_corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/lobbyhttp_fuzz.cpp" "$root/netplay/httpclient.cpp" "$root/netplay/lobbyclient.cpp" \
    "$root/netplay/netplaylog.cpp" "$root/core/logchannel.cpp" \
    -o "$out/lobbyhttp_fuzz"
printf 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 30\r\n\r\n[{"sessionId":"a","playerCount":1}]' \
    > "$out/lobbyhttp_corpus/list"
printf '{"ok":true,"hints":[{"sessionNonce":"n","joinerHandle":"j","candidates":"c","ageMs":5}]}' > "$out/lobbyhttp_corpus/hints"
printf '{"sessions":1,"waiting":1,"playing":0,"hosts":1,"error":"x\\u00e9"}' > "$out/lobbyhttp_corpus/stats"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/lobbyini_fuzz.cpp" "$root/netplay/lobbydirectory.cpp" \
    -o "$out/lobbyini_fuzz"
printf '[official]\nurl = http://127.0.0.1:8080 ; x\n[lan]\ntransport = lan\nport = 26101\nenabled = no\n[]\nk=v\n' \
    > "$out/lobbyini_corpus/sections"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/lobbyserver_fuzz.cpp" "$root/tools/qvlobby/lobbyserver.cpp" "$root/netplay/netplayprotocol.cpp" \
    $(printf "$root/base/%s.cpp " json jsonwriter allocator memory exception format string text hash hashtable vector crc cpufeatures) \
    -o "$out/lobbyserver_fuzz"
printf '\001/v1/session\n\n{"hostHandle":"h","playerCount":1}' > "$out/lobbyserver_corpus/create"
printf '\001/v1/session/00000000000000000000000000000001/heartbeat\n\n{"token":"t"}' > "$out/lobbyserver_corpus/heartbeat"
printf 'QSDR\001\002\003\004' > "$out/lobbyserver_corpus/probe"
echo "built $out/lobbyhttp_fuzz $out/lobbyini_fuzz $out/lobbyserver_fuzz"
# Device-server streams: arbitrary server bytes through the custom device's request loop over an
# in-memory engine: build-fuzz/custom_server_stream_fuzz, seeded by a stream of every request.
#
# Run:  build-fuzz/custom_server_stream_fuzz -max_total_time=300 -max_len=4096 build-fuzz/custom_server_stream_corpus
cmake --build "$libs" -j3 --target qvmachine qvmedia
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root/fuzz/custom_server_stream_fuzz.cpp" "$root"/devices/custom/*.cpp "$root"/devices/custom/vm/*.cpp \
    "$libs/media/libqvmedia.a" "$libs/machine/libqvmachine.a" "$libs/chips/libqvchips.a" "$libs/cpu/libqvcpu.a" \
    "$libs/core/libqvcore.a" "$libs/pixmap/libqvpixmap.a" "$libs/base/libqvbase.a" \
    $(pkg-config --libs sdl2 SDL2_image zlib) -lpthread \
    -o "$out/custom_server_stream_fuzz"
mkdir -p "$out/custom_server_stream_corpus"
printf '\000\001\001\000\000\000\002\000\003\003\000\000\001\000\000\004\000\001\000\000\000\000\005\001\001\006\000\000\000\000\000\004\000\000\000\007\001\000\000\000\000\002\000\000\000AB\010\000\002\000\000\000\000\000\000\000\000\004\000\000\000\011\001\000\000\000\002\000\000\000\012\013\014\002\015\000\000\000\000\000\132\003\000\000\000\016\377' > "$out/custom_server_stream_corpus/every"
echo "built $out/custom_server_stream_fuzz"
