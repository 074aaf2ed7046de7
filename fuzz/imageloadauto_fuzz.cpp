// libFuzzer target for automatic image loading (QVImageLoadAuto): detection, gzip and zip
// containers, and every loader behind them, the save-state package reader included.
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built core and base libraries into build-fuzz/imageloadauto_fuzz, seeded with the
// fixtures of the media tests in build-fuzz/imageloadauto_corpus. Run:
//   build-fuzz/imageloadauto_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 -max_len=200000 build-fuzz/imageloadauto_corpus
//
// The first input byte picks the file name (bits 0-3, from the list below) and the requested
// kind (bits 4-7: 0 detect, else that QVImageType); the rest is the file. Raw cartridges of
// odd-sized inputs are captured for mode selection instead of loaded. Any input must load,
// decline or throw KQException without a fault, a leak or a huge allocation.
#include <media/imageload.h>

#include <base/exception.h>
#include <base/stream.h>
#include <core/savestatepackage.h>
#include <media/cart/cartridgeimage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sInstalled = [] {
        QVInitSaveStateDeserializer();
        return true;
    }();
    (void)sInstalled;

    if (!size)
        return 0;
    static const wchar_t* const kNames[16] = {
        nullptr,  L"a.atr", L"a.xfd", L"a.zip", L"a.gz",  L"a.atz", L"a.xex", L"a.car",
        L"a.bin", L"a.sap", L"a.vgz", L"a.dat", L"a.cas", L"a.arc", L"a.bas", L"dir/a.atr.gz",
    };
    const wchar_t* name = kNames[data[0] & 15];

    QVCartLoadContext cart;
    cart.mbCaptureForMapperSelection = (size & 1) != 0;
    QVImageLoadContext context;
    context.mLoadType = (QVImageType)(data[0] >> 4);
    context.mpCartLoadContext = &cart;

    KQMemoryStream stream(data + 1, (uint32)(size - 1));
    KQStringW path;
    bool canUpdate = false;
    IQVImage* image = nullptr;
    try {
        if (QVImageLoadAuto(name ? L"/fuzz/file" : nullptr, name, stream, &context, &path, &canUpdate, &image))
            image->Release();
    } catch (const KQException&) {
    }
    return 0;
}
