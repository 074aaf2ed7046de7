// libFuzzer target for the Ogg Vorbis audio reader, from creation to the end of ReadStereo16.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built media, chips and
// base libraries into build-fuzz/vorbisreader_fuzz, seeded with small oggenc files and the
// test stream writer's streams in build-fuzz/vorbis_corpus. Run:
//   build-fuzz/vorbisreader_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vorbis_corpus
//
// The input is the file; pages keep their CRC check, so most mutations stop at the page (the
// second target, vorbisnocrc_fuzz, turns the check off). Checked: no crash or sanitizer
// report; a failure is a KQException with a message; every call returns at most the frames
// asked for, a mono stream gives equal left and right samples, no sample is -32768, and once
// the reader returns fewer frames than asked it returns 0 after.
#include <media/audio/audioreadervorbis.h>

#include <base/cpufeatures.h>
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
    static const bool sInit = [] {
        CPUEnableExtensions(CPUCheckForExtensions());
        return true;
    }();
    (void)sInit;

    if (size > 0x7FFFFFFF)
        return 0;

    KQMemoryStream stream(data, (uint32)size);
    try {
        std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderVorbis(stream));
        const QVAudioFormatInfo info = reader->GetFormatInfo();
        Check(info.mChannels == 1 || info.mChannels == 2);
        Check(reader->GetDataSize() == size && reader->GetDataPos() <= size);

        static sint16 frames[2 * 3000];
        bool ended = false;
        for (uint32 total = 0, ask = 1; total < 4000000; ask = ask * 7 % 3000 + 1) {
            const uint32 got = reader->ReadStereo16(frames, ask);
            Check(got <= ask);
            Check(!ended || got == 0);
            for (uint32 i = 0; i < 2 * got; ++i)
                Check(frames[i] != -32768);
            if (info.mChannels == 1)
                for (uint32 i = 0; i < got; ++i)
                    Check(frames[2 * i] == frames[2 * i + 1]);
            if (got < ask) {
                if (ended)
                    break;
                ended = true;
            }
            total += got;
        }
    } catch (const KQException& e) {
        Check(e.c_str()[0] != 0);
    }
    return 0;
}
