// libFuzzer target for the WAV reader and the choice of reader by signature.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built media, chips,
// core and base libraries into build-fuzz/wavdetect_fuzz, seeded with the audio tests' WAV
// files (tests/media/audio/flac_wav_files.py) in build-fuzz/wavdetect_corpus. Run:
//   build-fuzz/wavdetect_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/wavdetect_corpus
//
// The input is the file, read by QVCreateAudioReaderDetect. Checked: no crash or sanitizer
// report; a failure is a KQException with a message; a WAV reader reports a supported format
// and never delivers more than its data chunk holds.
#include <media/audio/audioreaderwav.h>

#include <base/exception.h>
#include <base/stream.h>

#include <cstdlib>
#include <memory>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000)
        return 0;
    KQMemoryStream stream(data, (uint32)size);
    try {
        std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderDetect(stream));
        if (!reader)
            return 0;
        const QVAudioFormatInfo info = reader->GetFormatInfo();
        const bool wav = size >= 4 && data[0] == 'R';
        if (wav)
            Check(info.mChannels >= 1 && info.mChannels <= 2 && info.mSampleRate >= 8000);
        sint16 buf[2 * 4096];
        uint64 frames = 0;
        for (int i = 0; i < 1000; ++i) {
            const uint32 n = reader->ReadStereo16(buf, 4096);
            Check(n <= 4096);
            frames += n;
            if (n < 4096)
                break;
        }
        if (wav)
            Check(reader->GetDataPos() <= reader->GetDataSize() && frames * info.mChannels <= reader->GetDataSize());
    } catch (const KQException& e) {
        Check(*e.c_str() != 0);
    }
    return 0;
}
