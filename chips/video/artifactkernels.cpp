// History and range operations of the artifacting engine in their pass-through form: blending
// records the line into the history without changing it, a scanline gap repeats the line above
// and range compression leaves the line as it is. The frame flow around them (modes, history
// spans, correction) is complete; the filters replace these bodies.
#include <chips/video/artifacting.h>

#include <cstring>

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
