// libFuzzer target for cartridge image loading (QVLoadCartridgeImage).
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built core and base libraries into build-fuzz/cartridge_fuzz, seeded with the
// cartridge fixtures of the tests in build-fuzz/cartridge_corpus. Run:
//   build-fuzz/cartridge_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 -max_len=300000 build-fuzz/cartridge_corpus
//
// The first two input bytes are the load options: byte 0 bit 0 allows unsupported mappers,
// bit 1 ignores the checksum, bit 2 captures raw images (bit 3: into a buffer), bit 4 gives a
// context at all; byte 1 is the forced mode (as a signed byte). The rest is the file. Any input
// must load, decline or throw KQException without a fault.
#include <media/cart/cartridgeimage.h>

#include <base/exception.h>
#include <base/stream.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;

    kqfastvector<uint8> capture;
    QVCartLoadContext context;
    context.mbAllowUnsupportedMapper = data[0] & 1;
    context.mbIgnoreChecksum = data[0] & 2;
    context.mbCaptureForMapperSelection = data[0] & 4;
    context.mpCaptureBuffer = data[0] & 8 ? &capture : nullptr;
    context.mMode = (sint8)data[1];

    KQMemoryStream stream(data + 2, (uint32)(size - 2));
    IQVCartridgeImage* image = nullptr;
    try {
        if (!QVLoadCartridgeImage(L"/fuzz/x.car", stream, data[0] & 16 ? &context : nullptr, &image))
            return 0;
    } catch (const KQException&) {
        return 0;
    }

    // The image (and the 8 KiB window of the small plain ROMs) is readable to its end: one byte
    // of each 4 KiB and the last, as a 1 KiB file may make an image of 128 MiB.
    const int mode = image->GetMode();
    const uint32 readable = mode == 69 || mode == 70 || mode == 71 ? 0x2000 : image->GetImageSize();
    uint32 sum = 0;
    for (uint32 i = 0; i < readable; i += 4096)
        sum += image->GetBuffer()[i];
    if (readable)
        sum += image->GetBuffer()[readable - 1];
    if (image->GetMode() && image->GetImageSize() != QVGetImageSizeForCartridgeType(image->GetMode()))
        abort();
    image->Release();
    return sum == 0xFFFFFFFF;
}
