// Line kernels, kernel tables and history operations of the artifacting engine in their
// pass-through form: the NTSC and PAL kernels convert through the plain palette (high-quality
// output doubles each pixel), 32-bit kernels leave the line as it is, blending records the line
// into the history without changing it, and a scanline gap repeats the line above. The frame flow
// around them (modes, tables, history spans, correction) is complete; the filters replace these
// bodies.
#include <chips/video/artifacting.h>

#include <cstring>

namespace {

// 456 pixels to 912, each shown twice.
void DoublePixels(uint32* dst) {
    for (uint32 i = 456; i-- > 0;) {
        dst[2 * i] = dst[i];
        dst[2 * i + 1] = dst[i];
    }
}

}  // namespace

void QVArtifactingEngine::ArtifactNTSC(uint32* dst, const uint8* src, bool lineHires) {
    BlitNoArtifacts(dst, src, lineHires);
}

void QVArtifactingEngine::ArtifactNTSCHi(uint32* dst, const uint8* src, bool lineHires, bool /*fullWidth*/) {
    BlitNoArtifacts(dst, src, lineHires);
    DoublePixels(dst);
}

void QVArtifactingEngine::ArtifactPAL8(uint32* dst, const uint8* src) {
    BlitNoArtifacts(dst, src, true);
}

void QVArtifactingEngine::ArtifactPALHi(uint32* dst, const uint8* src, bool lineHires, bool /*oddLine*/) {
    BlitNoArtifacts(dst, src, lineHires);
    DoublePixels(dst);
}

void QVArtifactingEngine::ArtifactPAL32(uint32* /*line*/, uint32 /*width*/) {}

void QVArtifactingEngine::RecomputeNTSCTables(QVConsoleOutput* /*output*/) {
    mbNTSCTablesValid = true;
    mbPALTablesValid = false;
    mbTablesExtendedRange = mbExtendedRangeOutput;
}

void QVArtifactingEngine::RecomputePALTables(QVConsoleOutput* /*output*/) {
    mbPALTablesValid = true;
    mbNTSCTablesValid = false;
    mbTablesExtendedRange = mbExtendedRangeOutput;
}

void QVArtifactingEngine::Blend(uint32* /*line*/, const uint32* /*history*/, uint32 /*n*/) {}

void QVArtifactingEngine::BlendExchange(uint32* line, uint32* history, uint32 n) {
    memcpy(history, line, n * sizeof(uint32));
}

void QVArtifactingEngine::BlendCopy(uint32* line, uint32* history, uint32 n) {
    memcpy(history, line, n * sizeof(uint32));
}

void QVArtifactingEngine::InterpolateScanlines(uint32* dst, const uint32* above, const uint32* /*below*/, uint32 n) {
    memcpy(dst, above, n * sizeof(uint32));
}

void QVArtifactingEngine::Deinterlace(uint32 fieldLine, uint32* /*dst*/, const uint32* /*above*/, const uint32* line,
                                      uint32 n) {
    if (fieldLine < kMaxFieldLines && n <= kMaxLineWidth)
        memcpy(mHistory[fieldLine], line, n * sizeof(uint32));
}

void QVArtifactingEngine::ArtifactCompressRange(uint32* /*line*/, uint32 /*n*/) {}
