// libFuzzer target for the Vorbis decoder with page CRC checks off, so that mutations reach the
// headers, code books and audio packets.
//
// Not part of the CMake build: fuzz/build.sh links it like vorbisreader_fuzz into
// build-fuzz/vorbisnocrc_fuzz, with the same seeds. Run:
//   build-fuzz/vorbisnocrc_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/vorbis_corpus
//
// The input is the stream. Checked: no crash or sanitizer report; a failure is a
// QVVorbisException with a message; a packet makes at most 4,096 samples per channel, all of
// which the sample output hands over, in the stream's own channel count and as stereo.
#include <media/audio/vorbisdecoder.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

    size_t pos = 0;
    std::unique_ptr<QVVorbisDecoder> decoder(new QVVorbisDecoder);
    decoder->Init([&](void* dst, unsigned long n) {
        const size_t take = std::min((size_t)n, size - pos);
        memcpy(dst, data + pos, take);
        pos += take;
        return (unsigned long)take;
    });
    decoder->DisableCRCChecking();

    try {
        decoder->ReadHeaders();
        static sint16 samples[2 * 4096];
        for (int packet = 0; packet < 20000 && decoder->ReadAudioPacket(); ++packet) {
            const uint32 available = decoder->GetSamplesAvailable();
            Check(available <= 4096);
            // Half in the stream's channel count, the rest as stereo.
            const uint32 first = decoder->ReadInterleavedSamplesS16(samples, available / 2);
            Check(first == available / 2);
            const uint32 second = decoder->ReadInterleavedSamplesStereoS16(samples, 4096);
            Check(second == available - first);
            Check(decoder->GetSamplesAvailable() == 0);
        }
    } catch (const QVVorbisException& e) {
        Check(e.c_str()[0] != 0);
    }
    return 0;
}
