// libFuzzer target for loading tapes by signature (CAS, WAV, FLAC, Ogg Vorbis) through the
// whole decode pipeline.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built media, chips,
// core and base libraries into build-fuzz/tapeload_fuzz, seeded with small files of each
// format in build-fuzz/tapeload_corpus. Run:
//   build-fuzz/tapeload_fuzz -max_total_time=600 -max_len=16384 -rss_limit_mb=2048 -timeout=20 build-fuzz/tapeload_corpus
//
// The first byte sets the load options (bits 0-2 the turbo algorithm mod 5, bit 3 speed
// compensation, bit 4 crosstalk reduction, bit 5 stored waveforms, bits 6-7 the paired role
// mod 3); the rest is the file. Checked: no crash or sanitizer report; a failure is a
// KQException with a message; a loaded recording has an audio track as long as its data track.
#include <media/cassetteimage.h>
#include <media/tape/tapedecoders.h>

#include <base/cpufeatures.h>
#include <base/refcount.h>
#include <base/stream.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sInit = [] {
        CPUEnableExtensions(CPUCheckForExtensions());
        return true;
    }();
    (void)sInit;
    if (size < 1 || size > 65536)
        return 0;
    QVCassetteLoadContext context;
    context.mTurboDecodeAlgorithm = (QVCassetteTurboDecodeAlgorithm)((data[0] & 7) % 5);
    context.mbFSKSpeedCompensation = data[0] & 8;
    context.mbCrosstalkReduction = data[0] & 16;
    context.mbStoreWaveform = data[0] & 32;
    context.mPairedRole = (uint8)((data[0] >> 6) % 3);
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    KQMemoryStream stream(data + 1, (uint32)(size - 1));
    try {
        image->Load(stream, L"fuzz", nullptr, context);
        const bool recording = size >= 5 && data[1] != 'F';
        if (recording && context.mPairedRole == 0)
            Check(image->GetAudioLength() == image->GetDataLength());
    } catch (const KQException& e) {
        Check(*e.c_str() != 0);
    }
    return 0;
}
