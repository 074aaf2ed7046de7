// libFuzzer target for the executable splitter (QVParseProgramImage) and the overlap test.
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources into
// build-fuzz/programimage_fuzz, seeded with the public test programs in
// build-fuzz/programimage_corpus. Run:
//   build-fuzz/programimage_fuzz -max_total_time=600 -timeout=10 build-fuzz/programimage_corpus
//
// Every block must lie inside the input, in order, and a successful split must account for
// every byte; the overlap test must agree with a direct walk.
#include <media/programimage.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kqfastvector<QVProgramBlock> blocks;
    const bool ok = QVParseProgramImage(data, (uint32)size, blocks);

    uint32 lastOffset = 0;
    uint64 segmentBytes = 0;
    for (const QVProgramBlock& b : blocks) {
        if (b.mOffset >= size || b.mOffset < lastOffset || b.mKind > QVProgramBlock::kKindSegment)
            abort();
        lastOffset = b.mOffset;
        if (b.mKind == QVProgramBlock::kKindSegment) {
            if (!b.mLength || b.mLength > 65536 || b.mOffset + 4 + (uint64)b.mLength > size)
                abort();
            segmentBytes += b.mLength + 4;
        }
    }
    if (ok && segmentBytes > size)
        abort();

    // The walk stops at the first segment that writes the initialisation vector.
    bool expected = false;
    for (const QVProgramBlock& b : blocks) {
        if (b.mKind != QVProgramBlock::kKindSegment)
            continue;
        const uint32 end = b.mLoadAddress + b.mLength;
        if (b.mLoadAddress < 0xC000 && end > 0xA000) {
            expected = true;
            break;
        }
        if (b.mLoadAddress < 0x2E4 && end > 0x2E2)
            break;
    }
    if (QVCheckProgramOverlap(0xA000, 0x2000, blocks) != expected)
        abort();
    return 0;
}
