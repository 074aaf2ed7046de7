// libFuzzer target for the PNG decoder.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built pixmap and base
// libraries into build-fuzz/pngdecoder_fuzz, seeded with the decoder's test fixtures (files of
// pypng, PIL and hand-built ones) in build-fuzz/pngdecoder_corpus. Run:
//   build-fuzz/pngdecoder_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/pngdecoder_corpus
//
// The input is the file. Checked: no crash or sanitizer report; every result has a message;
// the header probe agrees with a successful decode (size and alpha flag); a decoded image has
// the size of its header and the format its alpha flag asks for; and encoding it with the PNG
// encoder and decoding that again gives back the same colours.
#include <pixmap/pixmap.h>
#include <pixmap/pngdecoder.h>
#include <pixmap/pngencoder.h>

#include <base/exception.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

// Red, green and blue of pixel (x, y) of an RGB888 or XRGB8888 image.
uint32 Colour(const KQPixmap& px, int x, int y) {
    const int bytes = px.format == kKQPixmapFormat_XRGB8888 ? 4 : 3;
    const uint8* p = (const uint8*)px.data + px.pitch * y + x * bytes;
    return (uint32)p[2] << 16 | (uint32)p[1] << 8 | p[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFF)
        return 0;
    static std::unique_ptr<IKQImageDecoderPNG> dec(KQCreateImageDecoderPNG());
    static std::unique_ptr<IKQImageDecoderPNG> again(KQCreateImageDecoderPNG());
    static std::unique_ptr<IKQImageEncoderPNG> enc(KQCreateImageEncoderPNG());

    PNGDecodeError err;
    try {
        err = dec->Decode(data, (uint32)size);
    } catch (const KQAllocationFailedException&) {
        return 0;
    }
    Check(PNGGetErrorString(err) != nullptr);
    if (err != kPNGErrNone)
        return 0;

    const KQPixmap& px = dec->GetFrameBuffer();
    Check(px.width > 0 && px.height > 0);
    Check(px.format == (dec->IsAlphaPresent() ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_RGB888));
    // The probe reads the first chunk; a later IHDR may replace it, so only a file with one
    // header can be compared.
    int w, h;
    bool alpha;
    if (KQDecodePNGHeader(data, (uint32)size, w, h, alpha) && !memmem(data + 16, size - 16, "IHDR", 4)) {
        Check(w == px.width && h == px.height);
        Check(alpha == dec->IsAlphaPresent());
    }

    // Round trip through the encoder, kept small so the fuzzer stays fast.
    if ((uint64)px.width * (uint64)px.height > 65536)
        return 0;
    const void* png;
    uint32 pngSize;
    enc->Encode(px, png, pngSize, (size & 1) != 0);
    Check(again->Decode(png, pngSize) == kPNGErrNone);
    const KQPixmap& back = again->GetFrameBuffer();
    Check(back.width == px.width && back.height == px.height && back.format == kKQPixmapFormat_RGB888);
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            Check(Colour(back, x, y) == Colour(px, x, y));
    return 0;
}
