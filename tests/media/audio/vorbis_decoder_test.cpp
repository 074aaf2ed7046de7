// The Vorbis decoder against libvorbis: streams made by oggenc from sox and numpy signals, and
// streams written by tests/media/audio/vorbis_streams.py with what oggenc never writes, decoded
// by libvorbis through python3-soundfile (floats) and by `oggdec -R` (16-bit). The streams are
// made at test time in a temporary folder; a missing tool skips the test with its name.
#include <support/testpaths.h>
#include <media/audio/audioreadervorbis.h>
#include <media/audio/vorbisdecoder.h>
#include <media/audio/vorbiskernels.h>

#include <base/cpufeatures.h>
#include <base/floatmath.h>
#include <base/stream.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vorbis_decoder_test {

// A file that can't be opened yields an empty vector, not an error, so callers that need content
// check for it, as CompareWithLibvorbis does with its reference floats.
std::vector<uint8> ReadVorbisTestFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reinterprets the file's bytes as T in the host's byte order. The count rounds down, so a
// trailing partial value is dropped: 10 bytes read as float give 2 samples.
template<class T>
std::vector<T> ReadRawSamples(const std::string& path) {
    const std::vector<uint8> bytes = ReadVorbisTestFile(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// One run of the stream script per command and process; the folder, or the reason to skip.
struct VorbisStreamSet {
    // Stays empty only when no folder could be made. It is set before the script runs, so the
    // folder of a failed run is removed as well.
    std::string mDir;
    // Holds two kinds of reason. Text starting with "stream script failed" makes QV_VORBIS_STREAMS
    // fail the test; other non-empty text skips it.
    std::string mSkip;
    std::vector<std::vector<std::string>> mManifest;  // the words of each line
};

// The folders go when the process ends.
struct VorbisStreamSets {
    std::map<std::string, VorbisStreamSet> mSets;
    // Runs when the function-local static in GetVorbisStreams is destroyed at normal process exit.
    // Sets without a folder are passed over.
    ~VorbisStreamSets() {
        for (const auto& [command, set] : mSets)
            if (!set.mDir.empty())
                std::filesystem::remove_all(set.mDir);
    }
};

// Runs the script on the first request for a command and answers later requests from the store.
// The returned reference stays valid while other commands are added, because std::map does not
// move its elements.
const VorbisStreamSet& GetVorbisStreams(const std::string& command) {
    static VorbisStreamSets sStore;
    std::map<std::string, VorbisStreamSet>& sSets = sStore.mSets;
    auto it = sSets.find(command);
    if (it != sSets.end())
        return it->second;

    // The entry is inserted before anything can go wrong, so a failure is remembered too and the
    // script is not run again for each test that uses the command.
    VorbisStreamSet& set = sSets[command];
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dirTemplate[] = "/tmp/qv_vorbis_XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        set.mSkip = "cannot make a temporary folder";
        return set;
    }
    set.mDir = dirTemplate;

    std::string script = QVTestSourceDir(__FILE__) + "/vorbis_streams.py";
    const std::string log = set.mDir + "/log.txt";
    // Both output streams go to the log, which becomes the skip or failure text if the script does
    // not exit with 0.
    const std::string cmd = std::string(QV_PYTHON3) + " " + script + " " + command + " " + set.mDir + " > " + log + " 2>&1";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after
    // WIFEXITED, so a script killed by a signal is sorted out first and counts as a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::vector<uint8> text = ReadVorbisTestFile(log);
        set.mSkip = std::string(text.begin(), text.end());
        // Exit code 77 reports a missing tool and keeps the script's message as it is. Any other
        // bad ending gets the prefix that QV_VORBIS_STREAMS looks for, so the two texts must stay
        // the same.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 77)
            set.mSkip = "stream script failed: " + set.mSkip;
        return set;
    }

    std::ifstream manifest(set.mDir + "/manifest.txt");
    for (std::string line; std::getline(manifest, line);) {
        // Fields are split at white space, so a field can't contain a space; the "corners"
        // manifest writes '+' in its messages instead. Blank lines are dropped, which lets callers
        // use the first field of each line unchecked.
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        if (!fields.empty())
            set.mManifest.push_back(fields);
    }
    return set;
}

// FAIL and GTEST_SKIP return from the enclosing function, so this belongs directly in a test body
// or another function returning void. It is not wrapped in a block, because var must remain
// visible to the code after it.
#define QV_VORBIS_STREAMS(var, command)                                     \
    const VorbisStreamSet& var = GetVorbisStreams(command);                 \
    if (!var.mSkip.empty()) {                                               \
        if (var.mSkip.rfind("stream script failed", 0) == 0)                \
            FAIL() << var.mSkip;                                            \
        GTEST_SKIP() << var.mSkip;                                          \
    }

// A byte source over memory, for the decoder's read callback.
struct VorbisMemorySource {
    // Not owned: the vector has to outlive every decoder that reads through this source.
    const std::vector<uint8>* mpData;
    size_t mPos = 0;

    // Hands over at most what is left and returns that count, so the end of the data shows as a
    // short read and then as 0. mPos never passes the size, which keeps the subtraction from
    // wrapping. With 59 bytes and mPos at 27, a request for 100 returns 32.
    unsigned long operator()(void* dst, unsigned long n) {
        const size_t take = std::min((size_t)n, mpData->size() - mPos);
        memcpy(dst, mpData->data() + mPos, take);
        mPos += take;
        return (unsigned long)take;
    }
};

// Only connects the source; no header or page is read here, so page tests can call ReadPage on
// bare pages. The decoder reads from data by pointer, so pass a vector that outlives it, not a
// temporary.
std::unique_ptr<QVVorbisDecoder> MakeDecoder(const std::vector<uint8>& data) {
    std::unique_ptr<QVVorbisDecoder> d(new QVVorbisDecoder);
    d->Init(VorbisMemorySource{&data});
    return d;
}

struct VorbisFloats {
    uint32 mChannels = 0;
    uint32 mRate = 0;
    std::vector<float> mSamples;          // interleaved
    // Packets that yield nothing are listed with 0, so an index here is the audio packet's number.
    // The entries' sum times mChannels is the size of mSamples.
    std::vector<uint32> mPacketSamples;   // per audio packet, frames made available
};

// Every audio packet's floats, in the order the reader would take them.
VorbisFloats DecodeVorbisFloats(const std::vector<uint8>& data) {
    std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
    d->ReadHeaders();
    VorbisFloats out;
    out.mChannels = d->GetChannelCount();
    out.mRate = d->GetSamplingRate();
    // Room for 4,096 stereo frames. A Vorbis block has at most 8,192 samples and a packet
    // completes at most half a block's worth, so one packet fits.
    std::vector<sint16> scratch(2 * 4096);
    while (d->ReadAudioPacket()) {
        const uint32 n = d->GetSamplesAvailable();
        out.mPacketSamples.push_back(n);
        for (uint32 i = 0; i < n; ++i)
            for (uint32 c = 0; c < out.mChannels; ++c)
                out.mSamples.push_back(d->GetAvailableSamples(c)[i]);
        // The 16-bit values are discarded. The call takes the packet's frames out of the decoder,
        // so the floats are copied before it, and it must deliver all n of them, including when n
        // is 0.
        EXPECT_EQ(d->ReadInterleavedSamplesS16(scratch.data(), n), n);
    }
    return out;
}

std::vector<sint16> ReadAllStereo16(IQVAudioReader& reader) {
    std::vector<sint16> out;
    sint16 buf[2 * 1024];
    // Request sizes run 1, 14, 27 and so on to 1,002, then wrap to 18, so reads start and end at
    // many positions within a block. The formula can't exceed 996 + 13 = 1,009 frames, which fits
    // the 1,024 in buf.
    for (uint32 ask = 1;; ask = ask % 997 + 13) {
        const uint32 got = reader.ReadStereo16(buf, ask);
        out.insert(out.end(), buf, buf + 2 * got);
        // A short read is the end of the stream. One more request checks that the reader stays at
        // the end and returns 0.
        if (got < ask) {
            EXPECT_EQ(reader.ReadStereo16(buf, 10), 0u);
            break;
        }
    }
    return out;
}

sint16 VorbisRuleS16(float x) {
    x = std::clamp(x, -1.0f, 1.0f);
    // The scale is 32,767 on both sides, so full scale maps to 32,767 and -32,767, and -32,768
    // does not occur.
    return (sint16)KQRoundToInt32(x * 32767.0f);
}

// Our floats and 16-bit frames against libvorbis's over its length; ours may run longer by
// less than a long block.
void CompareWithLibvorbis(const std::string& base, uint32 channels, uint32 rate) {
    // Names the stream in each failure, since callers loop over many. A failed ASSERT here leaves
    // only this function, so the caller's loop goes on to the next stream.
    SCOPED_TRACE(base);
    const std::vector<uint8> data = ReadVorbisTestFile(base + ".ogg");
    const std::vector<float> ref = ReadRawSamples<float>(base + ".f32");
    const std::vector<sint16> oggdec = ReadRawSamples<sint16>(base + ".raw");
    ASSERT_FALSE(ref.empty());
    // Both references must cover the same samples, because one index is used for both further
    // down.
    ASSERT_EQ(oggdec.size(), ref.size());

    const VorbisFloats ours = DecodeVorbisFloats(data);
    ASSERT_EQ(ours.mChannels, channels);
    ASSERT_EQ(ours.mRate, rate);
    // Has to hold before the next line, whose unsigned subtraction would wrap if our output were
    // shorter, and before the loop, which indexes our samples over the reference's length.
    ASSERT_GE(ours.mSamples.size(), ref.size());
    // Sizes count interleaved values, so the limit is 4,096 frames whatever the channel count:
    // 8,192 values for stereo.
    EXPECT_LT(ours.mSamples.size() - ref.size(), (size_t)8192 * channels / 2);

    double maxDiff = 0, signal = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double d = (double)ours.mSamples[i] - ref[i];
        maxDiff = std::max(maxDiff, fabs(d));
        signal += (double)ref[i] * ref[i];
        noise += d * d;
    }
    // The largest single error may be about 3 steps of 16-bit audio (1e-4 * 32,767 = 3.3). The
    // signal-to-noise check below limits the error over the whole stream.
    EXPECT_LE(maxDiff, 1e-4);
    // A silent reference has no ratio to measure, so only the largest difference counts there. The
    // tiny floor under noise avoids a division by zero when both outputs are identical.
    if (signal > 0) {
        EXPECT_GT(10 * log10(signal / std::max(noise, 1e-300)), 90.0);
    }

    // 16-bit frames through the reader: within 1 of libvorbis's floats by our rule, within 2
    // of oggdec (which scales by 32,768).
    KQMemoryStream stream(data.data(), (uint32)data.size());
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderVorbis(stream));
    EXPECT_EQ(reader->GetFormatInfo().mChannels, channels);
    EXPECT_EQ(reader->GetFormatInfo().mSampleRate, rate);
    const std::vector<sint16> frames = ReadAllStereo16(*reader);
    EXPECT_EQ(reader->GetDataPos(), data.size());
    // The reader gives two values per frame whatever the stream's channel count: 1,000 mono
    // samples become 2,000 values. Equal lengths also show that the reader neither lost nor added
    // frames against the decoder.
    ASSERT_EQ(frames.size(), ours.mSamples.size() / channels * 2);

    int worstFloat = 0, worstOggdec = 0;
    const size_t refFrames = ref.size() / channels;
    for (size_t f = 0; f < refFrames; ++f) {
        for (uint32 c = 0; c < 2; ++c) {
            // For stereo each output is compared with its own channel. For any other count both
            // outputs are compared with the stream's first channel.
            const size_t src = f * channels + (channels == 2 ? c : 0);
            const int got = frames[2 * f + c];
            worstFloat = std::max(worstFloat, abs(got - VorbisRuleS16(ref[src])));
            worstOggdec = std::max(worstOggdec, abs(got - oggdec[src]));
        }
    }
    EXPECT_LE(worstFloat, 1);
    EXPECT_LE(worstOggdec, 2);
}

// Ogg pages made here, for the page and packet rules.
struct VorbisTestPage {
    // One length byte per segment. The values must add up to the size of mBody and there can be at
    // most 255 of them, as the page stores their count in one byte; BuildOggPage checks neither.
    std::vector<uint8> mLacing;
    std::vector<uint8> mBody;
    uint8 mFlags = 0;
    uint32 mSerial = 1;
};

std::vector<uint8> BuildOggPage(const VorbisTestPage& page, bool badCRC = false) {
    std::vector<uint8> out = {'O', 'g', 'g', 'S', 0, page.mFlags};
    // Fills the rest of the 27-byte header with zeros. The granule position (bytes 6 to 13) and
    // the sequence number (18 to 21) stay zero.
    out.resize(27);
    memcpy(&out[14], &page.mSerial, 4);
    out[26] = (uint8)page.mLacing.size();
    out.insert(out.end(), page.mLacing.begin(), page.mLacing.end());
    out.insert(out.end(), page.mBody.begin(), page.mBody.end());
    // The checksum is defined over the page with its own field, bytes 22 to 25, set to zero, so it
    // is computed before the value is written there.
    uint32 crc = QVVorbisComputeCRC(out.data(), 27 + page.mLacing.size(), page.mBody.data(), page.mBody.size());
    if (badCRC)
        crc ^= 1;
    memcpy(&out[22], &crc, 4);
    return out;
}

// Pages carrying the packets; a packet is split after `split` bytes onto a second page when
// split is below its length.
std::vector<uint8> PagesForPackets(const std::vector<std::vector<uint8>>& packets, size_t split) {
    // All packets share one page except for a single split, so together they must need no more
    // than 255 segments per page.
    std::vector<uint8> out;
    VorbisTestPage page;
    const auto flush = [&] {
        const std::vector<uint8> bytes = BuildOggPage(page);
        out.insert(out.end(), bytes.begin(), bytes.end());
        page = VorbisTestPage();
    };
    for (const std::vector<uint8>& packet : packets) {
        size_t done = 0;
        while (true) {
            const size_t remaining = packet.size() - done;
            // Only the first packet longer than split is divided, since split becomes 0
            // afterwards. With packets of 40 and 300 bytes and split 255, the first page has
            // lacing 40, 255 and the second 45.
            if (done < split && split < packet.size() && remaining > split - done) {
                // Whole 255-byte segments up to the split, then a new page.
                size_t take = (split - done) / 255 * 255;
                for (size_t i = 0; i < take / 255; ++i)
                    page.mLacing.push_back(255);
                page.mBody.insert(page.mBody.end(), packet.begin() + done, packet.begin() + done + take);
                done += take;
                flush();
                // Marks the new page as continuing a packet. It comes after flush(), which resets
                // the page and would clear the flag.
                page.mFlags = 1;
                split = 0;
                continue;
            }
            // A length byte below 255 ends the packet, so one is written even when it is 0: 510
            // bytes become 255, 255, 0. Without that 0 the packet would run on into the next one.
            for (size_t i = 0; i < remaining / 255; ++i)
                page.mLacing.push_back(255);
            page.mLacing.push_back((uint8)(remaining % 255));
            page.mBody.insert(page.mBody.end(), packet.begin() + done, packet.end());
            break;
        }
    }
    flush();
    return out;
}

// An empty result means that nothing was thrown. Only KQException is caught; other exceptions go
// through to the test framework.
std::string ThrownMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "";
}

class VorbisCPUScope {
public:
    // The old mask is saved in the initializer, before the body turns on everything this processor
    // offers. The destructor restores it even when a test returns early through a skip or a failed
    // ASSERT.
    VorbisCPUScope() : mSaved(g_lCPUExtensionsEnabled) { CPUEnableExtensions(CPUCheckForExtensions()); }
    ~VorbisCPUScope() { CPUEnableExtensions(mSaved); }

private:
    long mSaved;
};
TEST(VorbisOracle, OggencStreamsMatchLibvorbis) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "oggenc");
    // A minimum count keeps a short or empty manifest from passing with few or no comparisons.
    ASSERT_GE(set.mManifest.size(), 10u);
    // The fields are the file's base name, its channel count and its sampling rate.
    for (const std::vector<std::string>& line : set.mManifest)
        CompareWithLibvorbis(set.mDir + "/" + line[0], (uint32)std::stoul(line[1]), (uint32)std::stoul(line[2]));
}

TEST(VorbisOracle, WrittenStreamsMatchLibvorbis) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "synth");
    ASSERT_GE(set.mManifest.size(), 7u);
    for (const std::vector<std::string>& line : set.mManifest)
        CompareWithLibvorbis(set.mDir + "/" + line[0], (uint32)std::stoul(line[1]), (uint32)std::stoul(line[2]));
}

TEST(VorbisOracle, PacketCutInsideItsResidueMatchesLibvorbis) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "edits");
    CompareWithLibvorbis(set.mDir + "/cut_residue", 2, 44100);
    const VorbisFloats source = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/source.ogg"));
    const VorbisFloats cut = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/cut_residue.ogg"));
    // Shows that the cut changed the audio; if it had not, the comparison above would say nothing
    // about cut packets.
    EXPECT_NE(source.mSamples, cut.mSamples);
}

TEST(VorbisPackets, EmptyPacketIsSkippedAndTheNextOverlapsTheBlockBefore) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "edits");
    const VorbisFloats source = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/source.ogg"));
    const VorbisFloats removed = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/removed.ogg"));
    const VorbisFloats emptied = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/emptied.ogg"));

    // Audio packet 6 (the seventh) yields nothing; everything else is as if it were absent.
    ASSERT_EQ(emptied.mPacketSamples.size(), source.mPacketSamples.size());
    // The empty packet still counts as an audio packet: ReadAudioPacket returns true for it and 0
    // frames become available.
    EXPECT_EQ(emptied.mPacketSamples[6], 0u);
    EXPECT_EQ(emptied.mSamples, removed.mSamples);
    EXPECT_NE(emptied.mSamples, source.mSamples);
    // The first audio packet has no earlier block to overlap with, so it yields no frames.
    EXPECT_EQ(source.mPacketSamples[0], 0u);
}

TEST(VorbisPackets, PacketEndingInItsFloorGivesSilenceThatStillOverlaps) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "edits");
    const VorbisFloats source = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/source.ogg"));
    const VorbisFloats cut = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/cut_floor.ogg"));
    const VorbisFloats silent = DecodeVorbisFloats(ReadVorbisTestFile(set.mDir + "/silent.ogg"));

    // Cut after one byte, the packet decodes as one whose floors are all unused: its block is
    // silent, and the samples it makes are the previous block's fading tail.
    EXPECT_EQ(cut.mSamples, silent.mSamples);
    // Equal counts per packet let the offsets computed from cut be used on source as well.
    ASSERT_EQ(cut.mPacketSamples, source.mPacketSamples);
    size_t start = 0;
    for (int i = 0; i < 6; ++i)
        start += cut.mPacketSamples[i] * 2;
    // Packets 0 to 5 must match the source exactly, and packet 6 must contain something other than
    // zeros. Both ranges are in interleaved values, hence the factor of 2 for stereo.
    const size_t count = cut.mPacketSamples[6] * 2;
    bool anyNonZero = false;
    for (size_t i = 0; i < start; ++i)
        ASSERT_EQ(cut.mSamples[i], source.mSamples[i]);
    for (size_t i = start; i < start + count; ++i)
        anyNonZero |= cut.mSamples[i] != 0.0f;
    EXPECT_TRUE(anyNonZero);
    EXPECT_NE(cut.mSamples, source.mSamples);
}

TEST(VorbisHeaders, CornerCases) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "corners");
    ASSERT_GE(set.mManifest.size(), 7u);
    for (const std::vector<std::string>& line : set.mManifest) {
        // '+' stands for a space in the manifest. "ok" becomes the empty string, which is what
        // ThrownMessage returns when decoding succeeds.
        std::string expected = line[1];
        std::replace(expected.begin(), expected.end(), '+', ' ');
        if (expected == "ok")
            expected.clear();
        const std::vector<uint8> data = ReadVorbisTestFile(set.mDir + "/" + line[0] + ".ogg");
        const std::string message = ThrownMessage([&] {
            const VorbisFloats out = DecodeVorbisFloats(data);
            // Reached only if decoding did not throw; a stream that is accepted must also produce
            // samples.
            EXPECT_FALSE(out.mSamples.empty()) << line[0];
        });
        EXPECT_EQ(message, expected) << line[0];
    }
}

TEST(VorbisPages, EndOfSourceAndDamagedPages) {
    // Two packets of 10 and 20 bytes on one page: 27 header bytes, 2 lacing bytes and 30 body
    // bytes, 59 in all.
    const std::vector<uint8> page = BuildOggPage({{10, 20}, std::vector<uint8>(30, 0xAB)});
    ASSERT_EQ(page.size(), 27u + 2 + 30);

    // Ending exactly after a page, or within the next page's first 27 bytes, ends the stream.
    for (size_t extra : {0u, 1u, 26u}) {
        std::vector<uint8> data = page;
        data.insert(data.end(), page.begin(), page.begin() + extra);
        std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
        EXPECT_TRUE(d->ReadPage());
        EXPECT_FALSE(d->ReadPage()) << extra;
        EXPECT_FALSE(d->ReadPage());
    }

    struct Case {
        size_t length;
        const char* message;
    };
    // 28 bytes hold the header and one of the two lacing bytes, 29 end just before the body, and
    // 58 lack only the last body byte. Unlike a cut within the header, these are errors and not
    // the end of the stream.
    for (const Case& c : {Case{28, "Error reading page segment table"}, Case{29, "Error reading page data"},
                          Case{58, "Error reading page data"}}) {
        const std::vector<uint8> data(page.begin(), page.begin() + c.length);
        std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
        EXPECT_EQ(ThrownMessage([&] { d->ReadPage(); }), c.message) << c.length;
    }

    std::vector<uint8> bad = page;
    bad[0] = 'P';
    EXPECT_EQ(ThrownMessage([&] { MakeDecoder(bad)->ReadPage(); }), "Invalid page signature");
    bad = page;
    // This also makes the checksum wrong, so the expected message shows that the version is
    // checked before the CRC.
    bad[4] = 1;
    EXPECT_EQ(ThrownMessage([&] { MakeDecoder(bad)->ReadPage(); }), "Invalid page version");

    // CRC: checked unless disabled; a damaged body byte is caught too.
    const std::vector<uint8> badCRC = BuildOggPage({{10, 20}, std::vector<uint8>(30, 0xAB)}, true);
    EXPECT_EQ(ThrownMessage([&] { MakeDecoder(badCRC)->ReadPage(); }), "Checksum error");
    bad = page;
    // The body starts at byte 29, so this is its byte 11, inside the second packet.
    bad[40] ^= 0x10;
    EXPECT_EQ(ThrownMessage([&] { MakeDecoder(bad)->ReadPage(); }), "Checksum error");
    {
        std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(badCRC);
        d->DisableCRCChecking();
        EXPECT_TRUE(d->ReadPage());
    }

    // Flags, serial numbers and sequence numbers are not looked at.
    VorbisTestPage odd{{3}, {1, 2, 3}, 0x07, 0xDEADBEEF};
    const std::vector<uint8> oddPage = BuildOggPage(odd);
    std::vector<uint8> two = page;
    two.insert(two.end(), oddPage.begin(), oddPage.end());
    std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(two);
    uint8 buf[30];
    // The reads take the packets of 10 and 20 bytes from the first page, then cross to the second
    // by themselves. That page is flagged as a continuation, yet its 3 bytes are read as a new
    // packet.
    d->ReadCompletePacket(buf, 10);
    d->ReadCompletePacket(buf, 20);
    d->ReadCompletePacket(buf, 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_FALSE(d->BeginPacket());
}

TEST(VorbisPackets, BitsStraddlingPagesReadAsOneRun) {
    // A 300-byte packet, read as fields of many widths: the same values and the same end of
    // packet, whether it lies on one page or is split across two (at any segment boundary the
    // lacing allows: after 0 or 255 bytes) behind a 40-byte packet.
    std::vector<uint8> packet(300);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = (uint8)(i * 37 + 11);
    const std::vector<uint8> before(40, 0x5A);

    const auto readFields = [&](const std::vector<uint8>& data, std::vector<uint64>& values) {
        std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
        uint8 skip[40];
        d->ReadCompletePacket(skip, 40);
        EXPECT_TRUE(d->BeginPacket());
        QVVorbisBitReader reader(*d);
        // The widths add up to 256 bits per round. With the page split at bit 2,040, the 48-bit
        // field at bits 2,000 to 2,047 lies across it.
        const uint32 widths[] = {1, 7, 13, 32, 3, 64, 24, 5, 17, 9, 31, 2, 48};
        uint32 bits = 0;
        for (int i = 0; bits < 300 * 8 + 40; ++i) {
            const uint32 w = widths[i % 13];
            const uint64 v = reader.ReadVar64(w);
            bits += w;
            // The loop deliberately reads beyond the packet's 2,400 bits. After 2,360 bits the
            // next field is 64 wide, ends at 2,424 and must report the end; values from there on
            // are not compared.
            EXPECT_EQ(reader.IsPastEnd(), bits > 300 * 8) << bits;
            if (bits <= 300 * 8)
                values.push_back(v);
        }
    };

    std::vector<uint64> whole, split;
    // 1,000 exceeds both packet lengths, so nothing is split.
    readFields(PagesForPackets({before, packet}, 1000), whole);
    readFields(PagesForPackets({before, packet}, 255), split);
    EXPECT_EQ(whole, split);
    EXPECT_FALSE(whole.empty());

    // The values are the packet's bits, least significant first.
    EXPECT_EQ(whole[0], packet[0] & 1u);
    EXPECT_EQ(whole[1], (packet[0] >> 1) & 0x7Fu);
}

TEST(VorbisPackets, MissingLastPage) {
    // The packet's first page only: a fixed-size read fails, the bit reader reports the end.
    const std::vector<uint8> packet(600, 0x33);
    std::vector<uint8> data = PagesForPackets({packet}, 510);
    // Keeps the first page exactly: 27 header bytes, 2 lacing bytes of 255 and 510 body bytes. The
    // page with the remaining 90 bytes is gone.
    data.resize(27 + 2 + 510);

    std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
    std::vector<uint8> buf(600);
    EXPECT_EQ(ThrownMessage([&] { d->ReadCompletePacket(buf.data(), 600); }), "Unexpected end of packet encountered");

    d = MakeDecoder(data);
    ASSERT_TRUE(d->BeginPacket());
    QVVorbisBitReader reader(*d);
    for (int i = 0; i < 510; ++i)
        ASSERT_EQ(reader.Read(8), 0x33u);
    // Consuming the last bit there is does not count as past the end; the first bit beyond it
    // does.
    EXPECT_FALSE(reader.IsPastEnd());
    reader.Read(1);
    EXPECT_TRUE(reader.IsPastEnd());
    // Far beyond the end it stays past the end.
    for (int i = 0; i < 20000; ++i)
        reader.Read(32);
    EXPECT_TRUE(reader.IsPastEnd());
}

TEST(VorbisPackets, CarryAreaHoldsAtMost32Bytes) {
    const std::vector<uint8> packet(600, 0x11);
    const std::vector<uint8> data = PagesForPackets({packet}, 510);
    std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
    ASSERT_TRUE(d->BeginPacket());
    const QVVorbisPacketWindow first = d->ContinuePacket(nullptr);
    EXPECT_FALSE(first.mbLast);
    EXPECT_EQ(first.mLength, 510u);
    // The argument points at the first unread byte, and everything from there on is carried into
    // the next window. Here 33 bytes are left, one more than allowed.
    EXPECT_EQ(ThrownMessage([&] { d->ContinuePacket(first.mpStart + first.mLength - 33); }),
              "Overflow during packet switching");

    d = MakeDecoder(data);
    ASSERT_TRUE(d->BeginPacket());
    const QVVorbisPacketWindow a = d->ContinuePacket(nullptr);
    const QVVorbisPacketWindow b = d->ContinuePacket(a.mpStart + a.mLength - 32);
    EXPECT_FALSE(b.mbLast);
    // 32 carried bytes followed by the 90 that the second page holds of this packet. mbLast is
    // still false: the end is reported only by the next call, which finds no more data.
    EXPECT_EQ(b.mLength, 32u + 90u);
    const QVVorbisPacketWindow c = d->ContinuePacket(b.mpStart + b.mLength - 12);
    EXPECT_TRUE(c.mbLast);
    // Only the 12 carried bytes are real. mLength is 65,025 (255 * 255) larger, so it must not be
    // taken as the amount of packet data.
    EXPECT_EQ(c.mValid, 12u);
    EXPECT_EQ(c.mLength, 12u + 65025u);
}

TEST(VorbisReader, FormatHeaderOnlyAndBadFiles) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "edits");
    const std::vector<uint8> data = ReadVorbisTestFile(set.mDir + "/source.ogg");

    KQMemoryStream stream(data.data(), (uint32)data.size());
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderVorbis(stream));
    EXPECT_EQ(reader->GetFormatInfo().mChannels, 2u);
    EXPECT_EQ(reader->GetFormatInfo().mSampleRate, 44100u);
    EXPECT_EQ(reader->GetDataSize(), data.size());
    EXPECT_LT(reader->GetDataPos(), data.size());

    // The header pages alone (the first two): a reader that ends at once.
    size_t headerBytes = 0;
    for (int page = 0; page < 2; ++page) {
        const uint8* p = data.data() + headerBytes;
        size_t body = 0;
        // A page is 27 bytes, plus one per segment (the count is in byte 26), plus the sum of the
        // lacing values.
        for (int i = 0; i < p[26]; ++i)
            body += p[27 + i];
        headerBytes += 27 + p[26] + body;
    }
    const std::vector<uint8> headersOnly(data.begin(), data.begin() + headerBytes);
    KQMemoryStream headerStream(headersOnly.data(), (uint32)headersOnly.size());
    std::unique_ptr<IQVAudioReader> empty(QVCreateAudioReaderVorbis(headerStream));
    sint16 frames[64];
    EXPECT_EQ(empty->ReadStereo16(frames, 32), 0u);
    EXPECT_EQ(empty->GetDataPos(), empty->GetDataSize());

    const auto factoryMessage = [](const std::vector<uint8>& bytes) {
        return ThrownMessage([&] {
            KQMemoryStream s(bytes.data(), (uint32)bytes.size());
            std::unique_ptr<IQVAudioReader> r(QVCreateAudioReaderVorbis(s));
        });
    };
    std::vector<uint8> notOgg(100, 'x');
    EXPECT_EQ(factoryMessage(notOgg), "Invalid page signature");
    // No data, or fewer than 27 bytes, means there is no page at all, so the complaint comes from
    // the missing header packet and not from a damaged page.
    EXPECT_EQ(factoryMessage({}), "Unexpected end of packet encountered");
    EXPECT_EQ(factoryMessage(std::vector<uint8>(data.begin(), data.begin() + 20)), "Unexpected end of packet encountered");

    // A flipped byte inside the first audio page's body.
    size_t thirdPage = headerBytes;
    std::vector<uint8> damaged = data;
    // Skips the page's 27 header bytes and its segment table, whose length is in byte 26, then
    // goes 10 bytes into the body.
    damaged[thirdPage + 27 + data[thirdPage + 26] + 10] ^= 0x01;
    EXPECT_EQ(ThrownMessage([&] {
                  KQMemoryStream s(damaged.data(), (uint32)damaged.size());
                  std::unique_ptr<IQVAudioReader> r(QVCreateAudioReaderVorbis(s));
                  ReadAllStereo16(*r);
              }),
              "Checksum error");
}

TEST(VorbisReader, DataPositionReachesTheEndBeforeTheLastFrames) {
    VorbisCPUScope cpu;
    QV_VORBIS_STREAMS(set, "edits");
    // oggenc's last page carries many packets: once it has been handed to the decoder, frames
    // are still waiting.
    const std::vector<uint8> data = ReadVorbisTestFile(set.mDir + "/source.ogg");
    KQMemoryStream stream(data.data(), (uint32)data.size());
    std::unique_ptr<IQVAudioReader> reader(QVCreateAudioReaderVorbis(stream));
    sint16 frames[2 * 64];
    // While the position is short of the end, each read must be full. The read after the loop must
    // be full too, so the data position can't be used to tell that the frames have run out.
    while (reader->GetDataPos() < reader->GetDataSize())
        ASSERT_EQ(reader->ReadStereo16(frames, 64), 64u);
    EXPECT_EQ(reader->ReadStereo16(frames, 64), 64u);
    EXPECT_EQ(reader->GetDataPos(), data.size());
}

TEST(VorbisPackets, PackedFloatPowerIsClampedTo63) {
    struct Case {
        // Bit 31 is the sign, bits 21 to 30 the exponent and bits 0 to 20 the mantissa. In the
        // second case 5 * 2^(790 - 788) is 20, and the sign makes it -20. Exponents 0 and 1,023
        // would give powers of -788 and 235 and are limited.
        uint32 bits;
        float value;
    };
    // mantissa (21 bits) * 2^(exponent - 788), the power limited to -63 ... 63.
    const Case cases[] = {
        {3u | (788u << 21), 3.0f},
        {5u | (790u << 21) | 0x80000000u, -20.0f},
        {1u | (725u << 21), ldexpf(1.0f, -63)},
        {1u | (0u << 21), ldexpf(1.0f, -63)},
        {1u | (851u << 21), ldexpf(1.0f, 63)},
        {1u | (1023u << 21), ldexpf(1.0f, 63)},
        {0x1FFFFFu | (770u << 21), ldexpf((float)0x1FFFFF, -18)},
    };
    std::vector<uint8> packet;
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            packet.push_back((uint8)(c.bits >> (8 * i)));
    const std::vector<uint8> data = PagesForPackets({packet}, 1000);
    std::unique_ptr<QVVorbisDecoder> d = MakeDecoder(data);
    ASSERT_TRUE(d->BeginPacket());
    QVVorbisBitReader reader(*d);
    // Exact comparison is right here: a 21-bit mantissa fits a float's 24 bits, and scaling by
    // these powers of two does not round.
    for (const Case& c : cases)
        EXPECT_EQ(reader.ReadFloat(), c.value) << std::hex << c.bits;
    EXPECT_FALSE(reader.IsPastEnd());
}

TEST(VorbisCodeBooks, QuickTableLeavesOutEntriesBeyond16Bits) {
    // Codes 0 (length 1, entry 70,000), 10 (length 2, entry 5), 11 (length 2, entry 65,535).
    std::unique_ptr<QVVorbisCodeBook> book(new QVVorbisCodeBook);
    // The three vectors are parallel, one element per code. Codes are aligned to the top of 32
    // bits and given in ascending order, so the two-bit code 10 is 0x80000000.
    const auto build = [&](std::vector<uint32> codes, std::vector<uint32> entries, std::vector<uint32> lengths) {
        book->mSortedCodes = std::move(codes);
        book->mSortedEntries = std::move(entries);
        book->mSortedLengths = std::move(lengths);
        book->BuildQuickTable();
    };
    build({0x00000000u, 0x80000000u, 0xC0000000u}, {70000u, 5u, 65535u}, {1u, 2u, 2u});
    EXPECT_FALSE(book->mbQuickComplete);

    // Stream bits come first in bit 0: "0" -> slot bit 0 clear; "10" -> bits 1, 0; "11".
    for (uint32 slot = 0; slot < 1024; ++slot) {
        const QVVorbisCodeBook::QuickEntry q = book->mQuick[slot];
        const QVVorbisCodeBook::Lookup slow = book->DecodeIndexSlow(slot);
        if ((slot & 1) == 0) {
            // 70,000 does not fit in 16 bits, so the slot only says that a search is needed, and
            // DecodeIndexSlow finds the entry.
            EXPECT_EQ(q.mEntry, QVVorbisCodeBook::kQuickSearch);
            EXPECT_EQ(slow.mEntry, 70000u);
            EXPECT_EQ(slow.mLength, 1u);
        } else if ((slot & 3) == 1) {
            EXPECT_EQ(q.mEntry, 5u);
            EXPECT_EQ(q.mLength, 2u);
            EXPECT_EQ(slow.mEntry, 5u);
        } else {
            // 65,535 is left to the search as well, although it would fit in 16 bits. Only entry 5
            // of this book is held in the table.
            EXPECT_EQ(q.mEntry, QVVorbisCodeBook::kQuickSearch);
            EXPECT_EQ(slow.mEntry, 65535u);
            EXPECT_EQ(slow.mLength, 2u);
        }
    }

    // Every code within 10 bits and small entries: complete, and the table agrees with search.
    build({0x00000000u, 0x40000000u, 0x80000000u}, {2u, 0u, 1u}, {2u, 2u, 1u});
    EXPECT_TRUE(book->mbQuickComplete);
    for (uint32 slot = 0; slot < 1024; ++slot) {
        // The codes are now 00, 01 and 1. Slot 2 has bit 0 clear and bit 1 set, so the stream
        // reads 0 then 1: code 01, entry 0, length 2. The bits above a code don't matter, so each
        // code fills many slots.
        const QVVorbisCodeBook::Lookup slow = book->DecodeIndexSlow(slot);
        EXPECT_EQ(book->mQuick[slot].mEntry, slow.mEntry) << slot;
        EXPECT_EQ(book->mQuick[slot].mLength, slow.mLength) << slot;
    }
}

}  // namespace vorbis_decoder_test
