// The executable loader device: the parser on hand-made files, the block stream and the boot
// sectors on the SIO bench (with the bus's high-speed index and without one), the built-in
// images, and executables linked by ld65 in the Atari format booted on the built-in XL OS
// through either loader, their memory compared with ld65's map.
#include "support/busfactory.h"
#include "support/osmachine.h"
#include "support/siobench.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/exception.h>
#include <base/text.h>
#include <core/checksum.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <devices/sio/exeloader.h>
#include <devices/sio/siodevices.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace exeloader_test {

using Bytes = std::vector<uint8>;

// Text written to the loader's log channel while a test has the callbacks below installed. The
// table test clears it before each case, so a comparison covers that case's messages alone.
std::string g_log;

// Compares the channel by address, so output from other channels cannot upset the exact text
// comparison.
void CaptureLog(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCExeLoader)
        g_log += text;
}
// Formats first and then goes through the same channel filter. vsnprintf cuts a message at 255
// characters plus the terminator; the two messages expected here are far shorter.
void CaptureLogV(QVLogChannel* channel, const char* format, va_list args) {
    char buf[256];
    vsnprintf(buf, sizeof buf, format, args);
    CaptureLog(channel, buf);
}

// A segment of a binary-load file.
Bytes Seg(uint16 start, const Bytes& data, bool marker = false) {
    Bytes v;
    if (marker)
        v = {0xFF, 0xFF};
    // The end address is inclusive: three bytes at $3000 end at $3002, and 4096 bytes at $F000 end
    // at $FFFF. Empty data would put the end one below the start, which is the bad range of the
    // parser test.
    const uint16 end = (uint16)(start + data.size() - 1);
    v.insert(v.end(), {(uint8)start, (uint8)(start >> 8), (uint8)end, (uint8)(end >> 8)});
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// Joins the parts with nothing between them, so a $FFFF marker stands only where a part brings its
// own.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The step 13 is odd, so the byte values repeat only after 256 positions. Data shifted by fewer
// than 256 bytes therefore fails a comparison.
Bytes Pattern(size_t n, uint8 seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8)(seed + i * 13);
    return v;
}

// One input with the exact outcome. Each expected segment gives the load address, the length and
// the offset of its data in the file; an empty log means that the parser must stay silent.
struct SegCase {
    const char* name;
    Bytes file;
    std::vector<QVExeSegment> segments;
    std::string log;
};

TEST(ExeLoaderParse, SegmentsOfAFile) {
    // The two messages differ only in their level. An end below the start is an error and ends
    // parsing, while data cut short is a warning and the bytes present are kept.
    const std::string error = "ERROR: Invalid Atari executable: bad start/end range.\n";
    const std::string warning = "WARNING: Invalid Atari executable: bad start/end range.\n";
    // Offsets count the marker and the headers: in the second case the first data is at 2 + 4 = 6
    // and the next at 6 + 2 + 4 = 12. Long segments are cut into pieces of at most 4096 bytes, so
    // 10,000 becomes 4096 + 4096 + 1808 at offsets 6, 4102 and 8198. The range $5000-$50FF asks
    // for 256 bytes but gets the three that remain. Three trailing bytes are too few for a header
    // and are dropped without a message.
    const SegCase cases[] = {
        {"one", Seg(0x3000, Pattern(3, 1), true), {{0x3000, 3, 6}}, ""},
        {"two, one marker", Cat({Seg(0x3000, Pattern(2, 1), true), Seg(0x0600, Pattern(1, 2))}),
         {{0x3000, 2, 6}, {0x0600, 1, 12}}, ""},
        {"markers anywhere", Cat({Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Seg(0x2000, Pattern(1, 3), true)}),
         {{0x2000, 1, 10}}, ""},
        {"end below start stops", Cat({Seg(0x3000, Pattern(2, 1), true), Bytes{0x10, 0x30, 0x0F, 0x30, 1, 2},
                                       Seg(0x4000, Pattern(2, 1))}),
         {{0x3000, 2, 6}}, error},
        {"short data takes what remains", Cat({Seg(0x3000, Pattern(2, 1), true), Bytes{0x00, 0x50, 0xFF, 0x50, 1, 2, 3}}),
         {{0x3000, 2, 6}, {0x5000, 3, 12}}, warning},
        {"a header and nothing more", Bytes{0xFF, 0xFF, 0x00, 0x50, 0x10, 0x50}, {}, warning},
        {"trailing bytes ignored", Cat({Seg(0x3000, Pattern(2, 1), true), Bytes{0x00, 0x40, 0x00}}), {{0x3000, 2, 6}},
         ""},
        {"10,000 bytes in three", Seg(0x4000, Pattern(10000, 5), true),
         {{0x4000, 4096, 6}, {0x5000, 4096, 4102}, {0x6000, 1808, 8198}}, ""},
        {"up to $FFFF", Seg(0xF000, Pattern(4096, 7), true), {{0xF000, 4096, 6}}, ""},
        {"empty", Bytes{}, {}, ""},
    };
    QVLogSetWriteCallbacks(CaptureLog, CaptureLogV);
    for (const SegCase& c : cases) {
        g_log.clear();
        kqfastvector<QVExeSegment> segs;
        QVParseExecutable(c.file.data(), c.file.size(), 0, segs);
        // Copied into a std::vector to compare with the expected one, which checks the order and
        // the number of segments as well.
        EXPECT_EQ(std::vector<QVExeSegment>(segs.begin(), segs.end()), c.segments) << c.name;
        EXPECT_EQ(g_log, c.log) << c.name;
    }
    // The callbacks are set globally, not per test; without this reset later tests would go on
    // writing to g_log.
    QVLogSetWriteCallbacks(nullptr, nullptr);
}

// A bus that reports no high-speed index.
class NoHighSpeedBus final : public IQVDeviceSIOManager {
public:
    // Keeps only a reference, so the wrapped bus must outlive this object.
    explicit NoHighSpeedBus(QVSIOManager& bus) : mBus(bus) {}
    // The device is put on the wrapped bus itself, which is why the bench can still exchange
    // frames with a loader that was given this wrapper.
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO* device) override { return mBus.AddDevice(device); }
    // The one answer that differs from the wrapped bus: all bits set stands for no index. It makes
    // the loader choose its one-sector boot image and the lower MEMLO.
    uint32 GetHighSpeedIndex() const override { return (uint32)-1; }
    uint32 GetCyclesPerBitRecv() const override { return mBus.GetCyclesPerBitRecv(); }
    uint32 GetRecvResetCounter() const override { return mBus.GetRecvResetCounter(); }
    uint32 GetCyclesPerBitSend() const override { return mBus.GetCyclesPerBitSend(); }
    uint32 GetCyclesPerBitBiClock() const override { return mBus.GetCyclesPerBitBiClock(); }
    void AddRawDevice(IQVDeviceRawSIO* device) override { mBus.AddRawDevice(device); }
    void RemoveRawDevice(IQVDeviceRawSIO* device) override { mBus.RemoveRawDevice(device); }
    void SendRawByte(uint8 c, uint32 cyclesPerBit, bool synchronous, bool framingError, bool simulateInput) override {
        mBus.SendRawByte(c, cyclesPerBit, synchronous, framingError, simulateInput);
    }
    void SetRawInput(bool level) override { mBus.SetRawInput(level); }
    bool IsSIOCommandAsserted() const override { return mBus.IsSIOCommandAsserted(); }
    bool IsSIOMotorAsserted() const override { return mBus.IsSIOMotorAsserted(); }
    bool IsSIOReadyAsserted() const override { return mBus.IsSIOReadyAsserted(); }
    bool IsSIOForceBreakAsserted() const override { return mBus.IsSIOForceBreakAsserted(); }
    void SetSIOInterrupt(IQVDeviceRawSIO* device, bool asserted) override { mBus.SetSIOInterrupt(device, asserted); }
    void SetSIOProceed(IQVDeviceRawSIO* device, bool asserted) override { mBus.SetSIOProceed(device, asserted); }
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO* device, bool enabled) override {
        mBus.SetBiClockNotifyEnabled(device, enabled);
    }
    void SetExternalClock(IQVDeviceRawSIO* device, uint32 offset, uint32 period) override {
        mBus.SetExternalClock(device, offset, period);
    }

private:
    QVSIOManager& mBus;
};

// ACK, Complete, the data and its checksum.
Bytes Reply(const Bytes& data) {
    Bytes v{0x41, 0x43};
    v.insert(v.end(), data.begin(), data.end());
    // The checksum covers the data but not the two status bytes. A reply is thus three bytes
    // longer than its data: 131 for a 128-byte sector, 11 for a block header.
    v.push_back(QVComputeSIOChecksum(data.data(), data.size()));
    return v;
}

// The eight bytes sent ahead of each segment's data, with words low byte first. `next` is the
// number of the data block that follows: block 0 carries 1, block 2 carries 3. The constant 4
// keeps a header from ever equalling the eight zeros that end the stream.
Bytes Header(uint16 address, uint16 length, uint16 next) {
    return {(uint8)address, (uint8)(address >> 8), 4, 0, (uint8)length, (uint8)(length >> 8), (uint8)next,
            (uint8)(next >> 8)};
}

class ExeLoaderTest : public ::testing::Test {
protected:
    // gtest calls this even when a fatal assertion has ended the test body early, so the loader is
    // shut down in that case too.
    void TearDown() override { mLoader.Shutdown(); }

    std::wstring Write(const std::string& name, const Bytes& data) {
        const std::string path = mDir / name;
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the loader opens it.
        std::ofstream(path, std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
        return KQTextU8ToW(path.c_str(), -1).c_str();
    }
    // Passes on whatever SetSettings throws, which the test of oversized and missing files relies
    // on. The nobasic property is left out when off, so its absence has to mean off.
    void Set(const std::wstring& path, bool noBasic = false) {
        QVPropertySet p;
        p.SetString("path", path.c_str());
        if (noBasic)
            p.SetBool("nobasic", true);
        mLoader.SetSettings(p);
    }
    // Returns every byte received in answer. Empty means that no device took the frame, and a
    // single 0x4E is a NAK. The default of 93 cycles a bit is about 19,200 baud.
    Bytes Run(uint8 device, uint8 command, uint8 aux1, uint8 aux2 = 0, uint32 cyclesPerBit = 93) {
        return mBench.Exchange(mStart, device, command, aux1, aux2, {}, cyclesPerBit);
    }
    // The data of a block request, without ACK, Complete and checksum.
    Bytes Block(uint8 aux1) {
        const Bytes r = Run(0xFE, 'R', aux1);
        // An answer of three bytes or fewer is returned whole, so silence or a NAK shows up in the
        // comparison instead of becoming an empty block.
        return r.size() > 3 ? Bytes(r.begin() + 2, r.end() - 1) : r;
    }
    // Every block from the start, flipping aux1, up to the end marker.
    std::vector<Bytes> Stream() {
        std::vector<Bytes> blocks;
        // The limit of 100 blocks ends the loop if the end marker never comes, and it keeps aux
        // from wrapping. The marker itself is included in the result.
        for (uint8 aux = 0; blocks.size() < 100; ++aux) {
            blocks.push_back(Block(aux));
            if (blocks.back() == Bytes(8, 0))
                break;
        }
        return blocks;
    }

    QVTestTempDir mDir{"qvexeloader"};
    // The loader is declared after the bench and so destroyed before it; the bench's bus outlives
    // the device attached to it.
    SIOBench mBench;
    QVDeviceExeLoader mLoader;
    uint64 mStart = 1000;
};

TEST_F(ExeLoaderTest, StreamsPreloadThenTheFile) {
    const Bytes code = Pattern(5, 9);
    const Bytes big = Pattern(10000, 1);
    mLoader.InitSIO(&mBench.mBus);
    Set(Write("a.xex", Cat({Seg(0x3000, code, true), Seg(0x4000, big)})));

    const std::vector<Bytes> blocks = Stream();
    // Headers and data alternate. Six segments, two preloaded or added in front and four from the
    // file, make blocks 0 to 11, and request 12 gets the end marker. MEMLO becomes $0900 because
    // the four boot sectors fill $0700 to $08FF.
    const std::vector<Bytes> expected{
        Header(0x02E7, 2, 1), {0x00, 0x09},  // MEMLO after the high-speed loader
        Header(0x02E0, 2, 3), {0x00, 0x30},  // no run vector: the first segment
        Header(0x3000, 5, 5), code,
        Header(0x4000, 4096, 7), Bytes(big.begin(), big.begin() + 4096),
        Header(0x5000, 4096, 9), Bytes(big.begin() + 4096, big.begin() + 8192),
        Header(0x6000, 1808, 11), Bytes(big.begin() + 8192, big.end()),
        Bytes(8, 0),
    };
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(Block(0), Bytes(8, 0)) << "past the end";

    // A boot-sector read starts the stream again; the same aux1 twice gets the same block.
    ASSERT_EQ(Run(0x31, 'R', 1).size(), 131u);
    EXPECT_EQ(Block(0), expected[0]);
    EXPECT_EQ(Block(1), expected[1]);
    EXPECT_EQ(Block(1), expected[1]) << "repeated";
    // Here aux1 0 brings the third block, not the first: the value is no index, and only a change
    // from the previous request moves the stream on. A client can thus repeat a request whose
    // reply was lost without skipping data.
    EXPECT_EQ(Block(0), expected[2]);
}

TEST_F(ExeLoaderTest, KeepsARunVectorAndQueuesBasicOff) {
    NoHighSpeedBus bus(mBench.mBus);
    mLoader.InitSIO(&bus);
    const Bytes code = Pattern(4, 3);
    // The second segment covers both bytes of $02E0, so the loader adds no run vector of its own
    // in front of the file.
    Set(Write("b.xex", Cat({Seg(0x3000, code, true), Seg(0x02E0, {0x02, 0x30})})), true);

    kqfastvector<QVExeSegment> nobasic;
    QVParseExecutable(g_QVFirmwareExeLoaderNoBasic, sizeof g_QVFirmwareExeLoaderNoBasic, 0, nobasic);
    ASSERT_EQ(nobasic.size(), 2u);
    // The program's data starts after the marker and one header, 2 + 4 = 6 bytes in, and is 0x68 =
    // 104 bytes long, loading at $0680 to $06E7.
    const Bytes basicOff(g_QVFirmwareExeLoaderNoBasic + 6, g_QVFirmwareExeLoaderNoBasic + 6 + 0x68);

    // The BASIC-off program comes first, followed by its init vector at $02E2 pointing to $0680,
    // so it can run before anything of the file is loaded. MEMLO is $0700 + 128 = $0780 with the
    // one-sector loader.
    const std::vector<Bytes> expected{
        Header(0x0680, 0x68, 1), basicOff,   Header(0x02E2, 2, 3), {0x80, 0x06},
        Header(0x02E7, 2, 5),    {0x80, 0x07},  // MEMLO after the one-sector loader
        Header(0x3000, 4, 7),    code,       Header(0x02E0, 2, 9), {0x02, 0x30},
        Bytes(8, 0),
    };
    EXPECT_EQ(Stream(), expected);

    QVPropertySet saved;
    mLoader.GetSettings(saved);
    EXPECT_TRUE(saved.GetBool("nobasic", false));
    Set(saved.GetString("path", L""), false);  // the same path: only the preload changes
    QVPropertySet again;
    mLoader.GetSettings(again);
    bool noBasic = false;
    EXPECT_FALSE(again.TryGetBool("nobasic", noBasic)) << "written only when on";
    // Three preload segments (the program, its init vector and MEMLO) shrink to MEMLO alone, while
    // the two from the file stay.
    EXPECT_EQ(mLoader.GetPreloadSegments().size(), 1u);
    EXPECT_EQ(mLoader.GetFileSegments().size(), 2u);
}

// A run vector needs both of its bytes: one covering $02E0 alone still gets the front segment.
TEST_F(ExeLoaderTest, HalfARunVectorIsNone) {
    mLoader.InitSIO(&mBench.mBus);
    // Two bytes from $02DF reach $02E0 but not $02E1.
    Set(Write("c.xex", Cat({Seg(0x2000, {1}, true), Seg(0x02DF, {0x11, 0x22})})));
    const auto& segs = mLoader.GetFileSegments();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].mAddress, 0x02E0);
    EXPECT_EQ(segs[0].mLength, 2);
    // Blocks 0 and 1 are MEMLO and block 2 is the header of the added segment, so block 3 holds
    // the run address: $2000, the start of the first segment in the file, low byte first.
    EXPECT_EQ(Stream().at(3), (Bytes{0x00, 0x20}));
}

TEST_F(ExeLoaderTest, BootSectors) {
    mLoader.InitSIO(&mBench.mBus);
    EXPECT_TRUE(Run(0x31, 'R', 1).empty()) << "silent without an executable";
    Set(Write("d.xex", Seg(0x3000, {0x60}, true)));

    const Bytes hs(g_QVFirmwareExeLoaderHiSpeed0700, g_QVFirmwareExeLoaderHiSpeed0700 + 512);
    for (uint8 s = 1; s <= 4; ++s) {
        // Sector numbers start at 1, so sector s begins at (s - 1) * 128; sector 4 covers offsets
        // 384 to 511 of the image.
        Bytes sector(hs.begin() + (s - 1) * 128, hs.begin() + s * 128);
        // The image itself has 0 here. The device must put in the index of the bus it is on, so a
        // plain comparison with the image would fail.
        if (s == 4)
            sector[127] = 10;  // the bus's divisor
        EXPECT_EQ(Run(0x31, 'R', s), Reply(sector)) << (int)s;
    }
    EXPECT_EQ(Run(0x31, 'R', 5), Bytes{0x4E});
    // aux2 is the high byte of the sector number: this asks for sector 257, which must not be
    // taken for sector 1.
    EXPECT_EQ(Run(0x31, 'R', 1, 1), Bytes{0x4E});
    EXPECT_EQ(Run(0x31, 'S', 0), Reply({0x00, 0xFF, 0xE0, 0x00}));
    EXPECT_TRUE(Run(0x31, 'P', 1).empty()) << "other drive commands go to other devices";
    EXPECT_TRUE(Run(0x32, 'R', 1).empty());
    // Unlike an unknown drive command, an unknown command to the loader's own address is refused
    // with a NAK and not left to others.
    EXPECT_EQ(Run(0xFE, 'S', 0), Bytes{0x4E});

    NoHighSpeedBus bus(mBench.mBus);
    // Initialising again on another bus changes the boot image although the executable is not
    // loaded again. This image is one sector long, and it is returned for sectors 1 and 2 alike.
    mLoader.InitSIO(&bus);
    const Bytes std0700(g_QVFirmwareExeLoader0700, g_QVFirmwareExeLoader0700 + 128);
    EXPECT_EQ(Run(0x31, 'R', 1), Reply(std0700));
    EXPECT_EQ(Run(0x31, 'R', 2), Reply(std0700));
    EXPECT_EQ(Run(0x31, 'R', 3), Bytes{0x4E});
}

// A frame at a high rate is answered at that rate: 10 bit times a byte.
TEST_F(ExeLoaderTest, RepliesAtTheCommandsRate) {
    mLoader.InitSIO(&mBench.mBus);
    Set(Write("e.xex", Seg(0x3000, Pattern(20, 1), true)));
    const size_t from = mBench.mPokey.mReceived.size();
    EXPECT_EQ(Run(0xFE, 'R', 0, 0, 34), Reply(Header(0x02E7, 2, 1)));
    const std::vector<SIOBenchByte> bytes = mBench.Received(from);
    ASSERT_EQ(bytes.size(), 11u);
    // Starts with the gap between the first and the second data byte; the pauses around ACK and
    // Complete follow other timing. With 34 cycles a bit the gap is 10 x 34 = 340.
    for (size_t i = 3; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i].mCycle - bytes[i - 1].mCycle, 340u) << i;
    // The spacing of the bytes does not tell with what bit time each was sent, so this looks for
    // 34 in the text of the bench's receive calls.
    bool at34 = false;
    for (const SIOBenchCall& c : mBench.mPokey.mCalls)
        at34 |= c.mText.rfind("receive ", 0) == 0 && c.mText.find(" 34 ") != std::string::npos;
    EXPECT_TRUE(at34);
}

TEST_F(ExeLoaderTest, TooLargeOrMissingLeavesNoExecutable) {
    mLoader.InitSIO(&mBench.mBus);
    const std::wstring good = Write("f.xex", Seg(0x3000, {0x60}, true));
    // A good executable is loaded first, so that the failure below has something to clear:
    // afterwards the path is empty and the boot sector goes unanswered.
    Set(good);
    ASSERT_FALSE(mLoader.GetFileSegments().empty());

    Bytes huge = Seg(0x3000, {0x60}, true);
    // One byte above 4 x 1024 x 1024 = 4194304; the file is filled up with zeros after its one
    // real segment.
    huge.resize(4194305, 0);
    const std::wstring big = Write("big.xex", huge);
    try {
        Set(big);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Executable is too large: 4194305 bytes.");
    }
    QVPropertySet saved;
    mLoader.GetSettings(saved);
    EXPECT_STREQ(saved.GetString("path", L"?"), L"");
    EXPECT_TRUE(Run(0x31, 'R', 1).empty());

    huge.resize(4194304);
    Set(Write("max.xex", huge));
    EXPECT_FALSE(mLoader.GetFileSegments().empty()) << "4 MiB itself loads";

    EXPECT_THROW(Set(KQTextU8ToW((mDir / "missing.xex").c_str(), -1).c_str()), KQException);
    EXPECT_TRUE(mLoader.GetFileSegments().empty());
}

TEST(ExeLoaderImages, HeadersAndAddresses) {
    const uint8* std0700 = g_QVFirmwareExeLoader0700;
    // The second byte is the number of boot sectors, 1 here and 4 below, matching the 128 and 512
    // bytes the device serves. The load address $0700 follows, low byte first.
    EXPECT_EQ(Bytes(std0700, std0700 + 6), (Bytes{0x00, 0x01, 0x00, 0x07, 0xC0, 0xE4}));
    const uint8* hs = g_QVFirmwareExeLoaderHiSpeed0700;
    EXPECT_EQ(Bytes(hs, hs + 6), (Bytes{0x00, 0x04, 0x00, 0x07, 0xC0, 0xE4}));
    EXPECT_EQ(hs[511], 0) << "the divisor at $08FF, filled in by the device";

    kqfastvector<QVExeSegment> segs;
    QVParseExecutable(g_QVFirmwareExeLoaderNoBasic, sizeof g_QVFirmwareExeLoaderNoBasic, 0, segs);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].mAddress, 0x0680);
    EXPECT_EQ(segs[0].mLength, 0x06E8 - 0x0680);
    EXPECT_EQ(segs[1].mAddress, 0x02E2);
    EXPECT_EQ(segs[1].mLength, 2);
    EXPECT_EQ(g_QVFirmwareExeLoaderNoBasic[segs[1].mOffset] | g_QVFirmwareExeLoaderNoBasic[segs[1].mOffset + 1] << 8,
              0x0680);
    // The init vector's two bytes are the last of the image, so nothing follows that the parser
    // would have to skip.
    EXPECT_EQ(segs[1].mOffset + 2, sizeof g_QVFirmwareExeLoaderNoBasic);
}

// ---- the whole machine ------------------------------------------------------------------------

struct MapSegment {
    // Both addresses are inclusive, so loops over a segment run up to and including mEnd.
    uint32 mStart, mEnd;
};

// The segment list of an ld65 map file.
std::vector<MapSegment> ReadMap(const std::string& path) {
    // If the file cannot be opened, the first getline fails and the list stays empty, which the
    // caller catches by checking the number of segments.
    std::ifstream f(path);
    std::string line;
    std::vector<MapSegment> v;
    bool inList = false;
    while (std::getline(f, line)) {
        if (line.rfind("Segment list:", 0) == 0) {
            inList = true;
            continue;
        }
        if (!inList)
            continue;
        std::istringstream s(line);
        std::string name;
        unsigned start = 0, end = 0;
        // Addresses are read as hex. Heading lines fail that conversion and are passed over; a
        // blank line ends the list only once a row has been read.
        if (s >> name >> std::hex >> start >> end)
            v.push_back({start, end});
        else if (!v.empty() && line.empty())
            break;
    }
    return v;
}

// highSpeed sets the MEMLO and bit times to expect and byKind how the loader is attached. They
// must agree, as only the direct path uses the bus without an index.
struct MachineCase {
    const char* name;
    const char* variant;  // exeprogram_<variant>.xex
    bool highSpeed;
    bool byKind;  // through the device manager (else directly on a bus without high speed)
    bool noBasic = false;
};

class ExeLoaderMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ExeLoaderMachine, BootsTheExecutable) {
    const MachineCase& c = GetParam();
    const std::string base = QVTestBuildPath(std::string("tests/roms/exeprogram_") + c.variant);
    const Bytes xex = QVTestReadFile(base + ".xex");
    const std::vector<MapSegment> map = ReadMap(base + ".map");
    ASSERT_EQ(map.size(), 2u);

    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVPropertySet props;
    props.SetString("path", KQTextU8ToW((base + ".xex").c_str(), -1).c_str());
    if (c.noBasic)
        props.SetBool("nobasic", true);

    // Sees every frame before the loader: the block requests' bit times.
    std::vector<uint32> blockRates;
    // Declines each frame, so the loader still gets to answer it; the watcher only records.
    SIOBenchDevice watcher(*factory.mpBus, [&](SIOBenchDevice&, const QVDeviceSIOCommand& cmd) {
        if (cmd.mDevice == 0xFE)
            blockRates.push_back(cmd.mCyclesPerBit);
        return QVSIOCommandReply::Declined;
    });
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    IQVDevice* device = nullptr;
    // Declared outside the branch because the direct loader uses it during the whole run, and
    // before the loader so that it is destroyed after it.
    NoHighSpeedBus bus(*factory.mpBus);
    QVDeviceExeLoader direct;
    if (c.byKind) {
        // The factories must be bound and registered before a device can be made by its tag.
        QVBindSIODeviceFactories();
        QVRegisterDevices(devices);
        device = devices.AddDevice("exeloader", props, false);
        ASSERT_TRUE(device);
    } else {
        direct.SetSettings(props);
        direct.InitSIO(&bus);
    }
    // Resets only now, with the loader attached, so that the OS finds it when it boots.
    machine->Sim().ColdReset();
    for (int frame = 0; frame < 900 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);

    ASSERT_EQ(machine->Peek(0x600), 0x42) << "the run address reached";
    EXPECT_EQ(machine->Peek(0x601), 0x77) << "the init routine ran";
    EXPECT_EQ(machine->Peek(0x602) | machine->Peek(0x603) << 8, c.highSpeed ? 0x0900 : 0x0780) << "MEMLO";

    // Each segment of the map holds its bytes from the file; the data's sum as the program saw it.
    for (const MapSegment& m : map) {
        // Walks the file's segments from behind the opening marker until one starts at the map's
        // address. A step is the four header bytes plus the inclusive range: $3000-$3002 takes 4 +
        // 3 = 7 bytes. The assertion after the loop catches an address that is not found.
        size_t at = 2;
        while (at + 4 <= xex.size() && (xex[at] | xex[at + 1] << 8) != (int)m.mStart)
            at += 4 + ((xex[at + 2] | xex[at + 3] << 8) - (xex[at] | xex[at + 1] << 8) + 1);
        ASSERT_LT(at + 4, xex.size()) << std::hex << m.mStart;
        // The counter is 32 bits wide, so a segment ending at $FFFF would not wrap round and loop
        // forever.
        for (uint32 a = m.mStart; a <= m.mEnd; ++a)
            ASSERT_EQ(machine->Peek((uint16)a), xex[at + 4 + (a - m.mStart)]) << std::hex << a;
    }
    // The same sum modulo 256 that the program left at $0604, over data whose byte i is i * 7 + 3.
    uint8 sum = 0;
    for (uint32 i = 0; i < 10000; ++i)
        sum = (uint8)(sum + (uint8)(i * 7 + 3));
    EXPECT_EQ(machine->Peek(0x604), sum);

    // BASIC switched off by the preloaded program: PORTB bit 1, BASICF, RAMTOP.
    if (c.noBasic) {
        EXPECT_EQ(machine->Peek(0xD301) & 2, 2);
        EXPECT_EQ(machine->Peek(0x03F8), 1);
        EXPECT_EQ(machine->Peek(0x006A), 0xC0);
    }

    // Seven segments (MEMLO, the data in three, the code, init and run vectors; two more with
    // BASIC off) and the end, at the divisor's 2 x (10 + 7) cycles a bit or the OS's 19,200 baud.
    EXPECT_GE(blockRates.size(), 2 * (c.noBasic ? 9 : 7) + 1u);
    for (uint32 rate : blockRates) {
        if (c.highSpeed)
            EXPECT_EQ(rate, 34u);
        else
            EXPECT_NEAR(rate, 93, 2);
    }

    if (device) {
        devices.RemoveDevice(device);
        // The binding is separate from this machine's device list, so removing the device does not
        // undo it.
        QVBindDeviceFactory("exeloader", nullptr);
    } else {
        // The loader is shut down while the local wrapper bus still exists.
        direct.Shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, ExeLoaderMachine,
                         ::testing::Values(MachineCase{"HighSpeedRunVector", "run", true, true},
                                           MachineCase{"HighSpeedNoRunVector", "norun", true, true},
                                           MachineCase{"StandardRunVector", "run", false, false},
                                           MachineCase{"StandardNoRunVector", "norun", false, false},
                                           MachineCase{"HighSpeedBasicOff", "run", true, true, true},
                                           MachineCase{"StandardBasicOff", "norun", false, false, true}),
                         [](const ::testing::TestParamInfo<MachineCase>& info) { return info.param.name; });

}  // namespace exeloader_test
