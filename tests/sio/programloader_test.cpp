// The direct executable loader on the machine with the built-in OS (a 48 KB 400/800 that finds no
// disk): the OS's first DSKINV call hands over to the loader, which loads the segments, runs the
// init routines on the emulated CPU and launches the program. Executables made here cover the
// format's corners; the public pacmad.xex the real thing. The bus roles are checked on a recording
// interface, the refusals and the symbol candidates on fakes.
#include "resources/firmwaremachine.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <media/blobimage.h>
#include <sio/programloader.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace programloader_test {

// Builds small Atari executables as byte vectors, arms the loader with them, and checks what the
// emulated CPU, memory, console and host recorder show afterwards. Segment and Word append the
// pieces of a file, MakeImage wraps it, and LoaderRun joins machine, host and loader so that a
// test can run to an address and stop there. The loader has to be initialised and given its
// program before the machine is powered on, because it takes over during the OS boot. The bus,
// refusal and symbol tests call the loader directly and never run the CPU. The boot disk test
// needs no loader at all: it writes the built-in sectors to an image for an external reader.
constexpr uint16 kRUNAD = 0x2E0, kINITAD = 0x2E2, kSTATUS = 0x30, kDOSINI = 0x0C, kCOLDST = 0x244;

// Answers the loader's questions about time and ROM mapping from the real machine, and records the
// loader's notifications in vectors that the tests compare afterwards.
class LoaderHost final : public IQVProgramLoaderHost {
public:
    explicit LoaderHost(FirmwareMachine& m) : mMachine(m) {}
    uint64 GetLoaderTick() const override { return mMachine.Cycle(); }
    bool IsKernelROMAtTop() const override { return mMachine.IsKernelROMMapped(); }
    // A seed that was never set reads as 0 and is not added to the map, so mSeeds holds only what
    // a test or the loader stored.
    uint32 GetRandomizationSeed(uint32 index) const override {
        const auto it = mSeeds.find(index);
        return it == mSeeds.end() ? 0 : it->second;
    }
    void SetRandomizationSeed(uint32 index, uint32 seed) override { mSeeds[index] = seed; }
    // Writes bits 16-23 of a linear congruential generator, one step per byte, and returns the
    // last state so that a second fill can carry on from the first.
    // RandomFillDelayAndKernelWarning repeats the same arithmetic, so the constants must change in
    // both places.
    uint32 RandomizeRawMemory(uint16 start, uint32 length, uint32 seed) override {
        mFills.push_back({start, length, seed});
        for (uint32 i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            mMachine.Poke((uint16)(start + i), (uint8)(seed >> 16));
        }
        return seed;
    }
    // Events are kept in order of arrival; tests compare the sequence as well as the number.
    void NotifyLoaderEvent(uint32 event) override { mEvents.push_back(event); }
    void PresetLoadedRange(uint16 start, uint32 length) override { mPresets.push_back({start, length}); }
    void ReportFileProblem(const wchar_t* text) override { mReports.push_back(text); }

    struct Fill {
        uint16 start;
        uint32 length;
        uint32 seed;
    };
    // Held by reference, so the machine must outlive the host.
    FirmwareMachine& mMachine;
    std::map<uint32, uint32> mSeeds;
    std::vector<Fill> mFills;
    std::vector<uint32> mEvents;
    std::vector<std::pair<uint16, uint32>> mPresets;
    std::vector<std::wstring> mReports;
};

// Collects the console while it lives.
class ConsoleCapture {
public:
    // The callback captures this, so the object has to stay where it was built while it is the
    // console output.
    ConsoleCapture() {
        QVConsoleSetOutput([this](const char* text) { mText += text; });
    }
    // Clears the output and does not bring back an earlier one: when two captures overlap, the
    // older receives nothing more once the newer is built.
    ~ConsoleCapture() { QVConsoleSetOutput({}); }
    std::string mText;
};

// The smart pointer takes its own reference before the one from creation is released, which leaves
// the caller as the owner. An empty vector is allowed and gives an image of size 0.
kqrefptr<IQVBlobImage> MakeImage(const std::vector<uint8>& bytes) {
    IQVBlobImage* image = nullptr;
    QVCreateBlobImage(kQVImageType_Program, bytes.data(), (uint32)bytes.size(), &image);
    kqrefptr<IQVBlobImage> p(image);
    image->Release();
    return p;
}

// Appends a start address, an end address and the data, low bytes first. Only the first segment of
// a file is given the $FF $FF header here.
void Segment(std::vector<uint8>& file, uint16 start, const std::vector<uint8>& bytes, bool header = false) {
    if (header)
        file.insert(file.end(), {0xFF, 0xFF});
    // The end is inclusive: three bytes at $3000 end at $3002. An empty byte list would wrap to
    // start - 1, a range that ends before it starts.
    const uint16 end = (uint16)(start + bytes.size() - 1);
    file.insert(file.end(), {(uint8)start, (uint8)(start >> 8), (uint8)end, (uint8)(end >> 8)});
    file.insert(file.end(), bytes.begin(), bytes.end());
}

// A two-byte segment that sets a vector: kINITAD with $3100 appends E2 02 E3 02 00 31, six bytes
// in all.
void Word(std::vector<uint8>& file, uint16 at, uint16 value) {
    Segment(file, at, {(uint8)value, (uint8)(value >> 8)});
}

// The machine, the loader armed in mode 0, run until the program's first instruction.
struct LoaderRun {
    // Does the whole set-up, power-on included, so a test that wants console output must create
    // its ConsoleCapture first. Seeds or options set after construction need another LoadProgram
    // and PowerOn.
    explicit LoaderRun(const std::vector<uint8>& file, QVHLEProgramLoadMode mode = kQVHLEProgramLoadMode_Default)
        : m(FirmwareMachine::Model::k800, 0xC000), host(m) {
        // The two null arguments are the debugger and the serial bus; without them the loader has
        // no symbols to load and no bus device to attach.
        loader.Init(&m.CPU(), &host, nullptr, nullptr);
        image = MakeImage(file);
        loader.LoadProgram(L"test.xex", image.get(), mode, false);
        // Every serial command gets a default reply, so no disk boots and the OS carries on to the
        // DSKINV call the loader waits for.
        m.mOnCommand = [](const std::array<uint8, 4>&) { return FirmwareMachine::SioReply{}; };
        m.PowerOn();
    }

    // False means the address was not reached within the frame budget, so a program that never
    // starts fails the test instead of hanging it.
    bool RunTo(uint16 pc, uint64 frames = 300) { return m.RunToPC(pc, frames * FirmwareMachine::kCyclesPerFrame); }

    // Declared before host and loader because both are given references or pointers into it;
    // members are destroyed in reverse order, so the machine goes last.
    FirmwareMachine m;
    LoaderHost host;
    QVHLEProgramLoader loader;
    kqrefptr<IQVBlobImage> image;
};

// JMP to its own address: Loop(0x3000) is 4C 00 30. The CPU stays there, which keeps a launched
// program from disturbing what the test inspects.
std::vector<uint8> Loop(uint16 at) {
    return {0x4C, (uint8)at, (uint8)(at >> 8)};
}

// The init routine stores what it sees in $0600-$0604, and the test stops at the program's first
// instruction, so the registers read from the CPU are those the loader set for the launch.
TEST(ProgramLoader, SegmentsInitRoutinesAndLaunch) {
    ConsoleCapture console;
    // Segment 1: a program at $3000 (no RUNAD: it runs there). Segment 2: an init routine at
    // $3100 that records A, X, Y and P and changes the program's first byte; INITAD in its own
    // segment, which is not the file's last. Segment 3: data after the init call.
    std::vector<uint8> file;
    Segment(file, 0x3000, Loop(0x3000), true);
    // PHP comes first to save the flags as the loader left them; PLA overwrites A, so it has to
    // wait until A, X and Y are stored.
    Segment(file, 0x3100, {0x08, 0x8D, 0x00, 0x06, 0x8E, 0x01, 0x06, 0x8C, 0x02, 0x06, 0x68, 0x8D, 0x03, 0x06,
                           0xAD, 0x00, 0x40, 0x8D, 0x04, 0x06, 0x60});  // PHP STA STX STY PLA STA; LDA $4000 STA $0604; RTS
    // Finishing this segment triggers the call, before the $4000 segment is read. That order is
    // what the check of $0604 proves.
    Word(file, kINITAD, 0x3100);
    Segment(file, 0x4000, {0x5A, 0x5B});
    LoaderRun run(file);
    ASSERT_TRUE(run.RunTo(0x3000));
    EXPECT_EQ(run.m.Peek(0x600), 0x00);
    EXPECT_EQ(run.m.Peek(0x601), 0x10);
    EXPECT_EQ(run.m.Peek(0x602), 1) << "Y 1: the INITAD segment does not end the file";
    // The mask $CF drops bits 4 and 5, which PHP always pushes as ones. The remaining $03 means
    // zero and carry set, with interrupt disable and decimal clear.
    EXPECT_EQ(run.m.Peek(0x603) & 0xCF, 0x03);
    EXPECT_NE(run.m.Peek(0x604), 0x5A) << "the init routine ran before the later segment loaded";
    EXPECT_EQ(run.m.Peek(0x4000), 0x5A);
    EXPECT_EQ(run.m.Peek(0x4001), 0x5B);
    // The launch registers differ from those of the init call: X is $20 here and was $10 there,
    // and Y is 3 where the init routine saw 1.
    EXPECT_EQ(run.m.CPU().GetX(), 0x20);
    EXPECT_EQ(run.m.CPU().GetY(), 3);
    EXPECT_EQ(run.m.CPU().GetP() & 0xCF, 0x03);
    EXPECT_EQ(run.m.Peek(kSTATUS), 1);
    // The file never writes RUNAD, so the loader itself has to put the first segment's start
    // there.
    EXPECT_EQ(run.m.PeekWord(kRUNAD), 0x3000);
    EXPECT_EQ(run.m.PeekWord(kDOSINI), 0xE4C0);
    // COLDST at zero and bit 0 of $09 set tell the OS that the cold start is over and a disk boot
    // succeeded, so a later reset takes the warm start path.
    EXPECT_EQ(run.m.Peek(kCOLDST), 0);
    EXPECT_EQ(run.m.Peek(0x09) & 1, 1);
    // One init call gives one event besides the two that belong to the run as a whole; the pacmad
    // test counts in the same way, 2 + 6.
    EXPECT_EQ(run.host.mEvents, (std::vector<uint32>{18, 19, 20}));
    // One preset for each segment of the file, the two-byte INITAD segment included.
    EXPECT_EQ(run.host.mPresets.size(), 4u);
    EXPECT_FALSE(run.loader.IsLoadPending());
    // The first pair are file offsets: two header bytes and four address bytes put the data at 6
    // to 8.
    EXPECT_NE(console.mText.find("EXE: Loading program 0006-0008 to 3000-3002\n"), std::string::npos) << console.mText;
    EXPECT_NE(console.mText.find("EXE: Jumping to 3100\n"), std::string::npos);
    EXPECT_NE(console.mText.find("EXE: Launching at 3000\n"), std::string::npos);
    // The program's RTS from the run routine would resume at DSKINV's RTS slot: $E452 + 1.
    const uint8 sp = run.m.CPU().GetS();
    // S points at the next free slot, so the word that RTS would pull has its low byte at $101 + S
    // and its high byte at $102 + S.
    EXPECT_EQ(run.m.Peek((uint16)(0x101 + sp)) | run.m.Peek((uint16)(0x102 + sp)) << 8, 0xE452);
}

// Each case runs on a fresh machine until its expected launch address. A damaged file must still
// launch with what was loaded before the damage, and must tell both the console and the host why.
TEST(ProgramLoader, LastSegmentInitGetsY3AndMalformedFilesStillLaunch) {
    struct Case {
        const char* name;
        std::vector<uint8> file;
        uint16 launch;
        const char* message;  // expected on the console, or null
        const wchar_t* report;  // told the user in the window, or null
    };
    std::vector<Case> cases;
    {
        std::vector<uint8> f;
        Segment(f, 0x3000, Loop(0x3000), true);
        Segment(f, 0x3200, Loop(0x3200));
        // RUNAD comes before the bad range, so it is already loaded when reading stops, and the
        // launch goes to $3200 instead of the first segment's $3000.
        Word(f, kRUNAD, 0x3200);
        Segment(f, 0x3400, {1, 2});
        // Start $3500 and end $34FF, the smallest reversed range. Its offset in the report is 9 +
        // 7 + 6 + 6 = 28: header and loop, second loop, RUNAD, two data bytes.
        f.insert(f.end(), {0x00, 0x35, 0xFF, 0x34});  // end < start
        Segment(f, 0x3600, {9});
        cases.push_back({"end below start", f, 0x3200, "ERROR: Invalid Atari executable: bad start/end range.\n",
                         L"Invalid Atari executable \"test.xex\": the segment at offset 28 ends before it starts "
                         L"($3500-$34FF); the rest of the file was not loaded."});
    }
    {
        std::vector<uint8> f;
        Segment(f, 0x3000, Loop(0x3000), true);
        Segment(f, 0x3400, {1, 2, 3, 4});
        // The second segment begins at offset 9 and declares four bytes; cutting two leaves 1 and
        // 2, which must still be loaded.
        f.resize(f.size() - 2);  // two bytes short
        cases.push_back({"truncated", f, 0x3000, "WARNING: Invalid Atari executable: bad start/end range.\n",
                         L"Invalid Atari executable \"test.xex\": the segment at offset 9 ($3400-$3403) is cut short "
                         L"by the end of the file (truncated); 2 of its 4 bytes were loaded."});
    }
    // With no segment there is no start address to use, and the CPU is expected at $01FE with no
    // report to the user. A bare header behaves the same way.
    cases.push_back({"empty", {}, 0x01FE, nullptr, nullptr});
    cases.push_back({"header only", {0xFF, 0xFF}, 0x01FE, nullptr, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the run, whose constructor already loads the program and powers on; in the
        // other order, early messages would be lost.
        ConsoleCapture console;
        LoaderRun run(c.file);
        ASSERT_TRUE(run.RunTo(c.launch));
        if (c.message) {
            EXPECT_NE(console.mText.find(c.message), std::string::npos) << console.mText;
        }
        // The whole vector is compared, so a case with a report must give exactly one, and a case
        // without must give none.
        EXPECT_EQ(run.host.mReports, c.report ? std::vector<std::wstring>{c.report} : std::vector<std::wstring>{});
        if (std::string(c.name) == "truncated") {
            EXPECT_EQ(run.m.Peek(0x3400), 1);
            EXPECT_EQ(run.m.Peek(0x3401), 2);
        }
        if (std::string(c.name) == "end below start") {
            EXPECT_NE(run.m.Peek(0x3600), 9) << "nothing after the bad range loads";
            EXPECT_EQ(run.m.Peek(0x3400), 1);
        }
    }

    // An init routine in the file's last segment sees Y = 3; it returns with I set and the
    // loader warns.
    std::vector<uint8> g;
    Segment(g, 0x3000, Loop(0x3000), true);
    // STY $0602, SEI, RTS: stores the Y it was given, then returns with interrupts disabled to
    // provoke the warning.
    Segment(g, 0x3100, {0x8C, 0x02, 0x06, 0x78, 0x60});
    // Nothing follows this segment, so the init routine sees Y = 3, where the earlier test with
    // data after INITAD saw 1.
    Word(g, kINITAD, 0x3100);
    ConsoleCapture console;
    LoaderRun run(g);
    ASSERT_TRUE(run.RunTo(0x3000));
    EXPECT_EQ(run.m.Peek(0x602), 3);
    EXPECT_NE(console.mText.find("EXE: Warning: Init segment returned with I flag set (DOS compatibility hazard).\n"),
              std::string::npos);
}

// The public executable: six init calls, then the main segment stays as loaded and the
// program starts at its run address, in every load mode's start path.
TEST(ProgramLoader, PacmadLoadsAndLaunches) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/atari/pacmad/pacmad.xex", std::ios::binary);
    const std::vector<uint8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The offsets below are counted from the end of this exact file. A missing file reads as empty
    // and also stops here.
    ASSERT_EQ(file.size(), 28265u);
    // The last segment, $2000-$618A, ends the file; RUNAD follows it.
    const size_t last = file.size() - 6 - 0x418B - 4;
    // Counting back 6 bytes of RUNAD segment, $418B (16779) of data and 4 of address header gives
    // 28265 - 6 - 16779 - 4 = 11476. Finding $2000 there confirms the layout before it is used.
    ASSERT_EQ(file[last] | file[last + 1] << 8, 0x2000);
    const uint16 runad = (uint16)(file[file.size() - 2] | file[file.size() - 1] << 8);
    for (QVHLEProgramLoadMode mode : {kQVHLEProgramLoadMode_Default, kQVHLEProgramLoadMode_Deferred}) {
        SCOPED_TRACE((int)mode);
        LoaderRun run(file, mode);
        if (mode != kQVHLEProgramLoadMode_Default) {
            // Without a bus the OS does not come to $01FF by itself: send it there at DSKINV.
            ASSERT_TRUE(run.RunTo(0xE453));
            // $01FF is also the target of the JMP in the handler that BusRoles reads over the bus,
            // so this jump stands in for the step a bus would provide.
            run.m.CPU().Jump(0x01FF);
        }
        ASSERT_TRUE(run.RunTo(runad));
        EXPECT_EQ(run.host.mEvents.size(), 2u + 6u) << "six INITAD segments";
        // Compared at the launch, before the program has run an instruction and could change its
        // own memory. The offset of 4 skips the segment's address header.
        for (uint32 i = 0; i < 0x418B; ++i) {
            ASSERT_EQ(run.m.Peek((uint16)(0x2000 + i)), file[last + 4 + i]) << i;
        }
        // The program runs on: ten frames later the machine is in its own code, not the system's.
        run.m.RunCycles(10 * FirmwareMachine::kCyclesPerFrame);
        const uint16 pc = run.m.CPU().GetInsnPC();
        EXPECT_TRUE(pc >= 0x2000 && pc < 0xC000) << std::hex << pc;
    }
}

// The formats are refused inside LoadProgram by an exception, before anything is armed. One loader
// goes through all cases, so each refusal must leave it able to take the next file.
TEST(ProgramLoader, RefusedFormats) {
    FirmwareMachine m(FirmwareMachine::Model::k800, 0xC000);
    LoaderHost host(m);
    QVHLEProgramLoader loader;
    loader.Init(&m.CPU(), &host, nullptr, nullptr);
    std::vector<uint8> mz(128, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[2] = 0x90;
    // Offset 60 of an MZ file holds the position of the newer header. Here it points to 64, where
    // zeros mean a plain MS-DOS program and the letters PE mean Windows.
    mz[60] = 64;
    std::vector<uint8> pe = mz;
    pe[64] = 'P';
    pe[65] = 'E';
    const struct {
        std::vector<uint8> file;
        const char* message;
    } cases[] = {
        {{0xFA, 0xFF, 0, 0}, "Program load failed: this program must be loaded under SpartaDOS X."},
        {{0xFE, 0xFF, 0, 0}, "Program load failed: this program must be loaded under SpartaDOS X."},
        {mz, "Program load failed: this program is written for MS-DOS."},
        {pe, "Program load failed: this program is written for Windows."},
    };
    for (const auto& c : cases) {
        auto image = MakeImage(c.file);
        try {
            loader.LoadProgram(L"x.xex", image.get(), kQVHLEProgramLoadMode_Default, false);
            ADD_FAILURE() << c.message;
        } catch (const KQException& e) {
            EXPECT_STREQ(e.c_str(), c.message);
        }
        EXPECT_FALSE(loader.IsLoadPending());
    }
}

// Plays both the bus manager and the device's interface, logging each reply step as a letter. A
// normal data reply reads BACD. for begin, ACK, complete, data and end.
class RecordingBus final : public IQVDeviceSIOInterface, public IQVDeviceSIOManager {
public:
    // Reference counts are not kept, because the object lives on the test's stack and must not be
    // deleted through a smart pointer.
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    uint32 GetAccelTimeSkew() const override { return 0; }
    uint64 GetCommandQueueTime() const override { return 0; }
    uint64 GetCommandFrameEndTime() const override { return 0; }
    uint64 GetCommandDeassertTime() const override { return 0; }
    bool IsActiveCommandAccelerated() const override { return false; }
    void SetCommandDeassertCheckEnabled(bool) override {}
    void SetCommandTruncationEnabled(bool) override {}
    void SetReceiveByteTimeout(uint64) override {}
    void SetReceiveFrameTimeout(uint64) override {}
    void BeginCommand() override { mLog += "B"; }
    // An upper-case D means the frame is sent with a checksum, a lower-case d without. mData is
    // replaced by each frame, so it holds the last one only.
    void SendData(const void* data, uint32 len, bool checksum) override {
        mLog += checksum ? "D" : "d";
        mData.assign((const uint8*)data, (const uint8*)data + len);
    }
    void SendACK() override { mLog += "A"; }
    void SendNAK() override { mLog += "N"; }
    void SendComplete(bool) override { mLog += "C"; }
    void SendError(bool) override { mLog += "E"; }
    void ReceiveData(uint32, uint32, bool) override {}
    void SetTransferRate(uint32, uint32) override {}
    void SetSynchronousTransmit(bool) override {}
    void Delay(uint32) override {}
    void InsertFence(uint32) override {}
    void FlushQueue() override {}
    void EndCommand() override { mLog += "."; }
    void HandleCommand(const void*, uint32, bool) override {}
    void SaveActiveCommandState(IQVObjectState**) const override {}
    void LoadActiveCommandState(const IQVObjectState*) override {}

    // Hands out the bus itself as the device's interface, so whatever the loader sends lands in
    // the same log.
    kqrefptr<IQVDeviceSIOInterface> AddDevice(IQVDeviceSIO*) override {
        ++mAdded;
        return kqrefptr<IQVDeviceSIOInterface>(this);
    }
    uint32 GetHighSpeedIndex() const override { return 0; }
    uint32 GetCyclesPerBitRecv() const override { return 93; }
    uint32 GetRecvResetCounter() const override { return 0; }
    uint32 GetCyclesPerBitSend() const override { return 93; }
    uint32 GetCyclesPerBitBiClock() const override { return 93; }
    void AddRawDevice(IQVDeviceRawSIO*) override {}
    void RemoveRawDevice(IQVDeviceRawSIO*) override {}
    void SendRawByte(uint8, uint32, bool, bool, bool) override {}
    void SetRawInput(bool) override {}
    bool IsSIOCommandAsserted() const override { return false; }
    bool IsSIOMotorAsserted() const override { return false; }
    bool IsSIOReadyAsserted() const override { return false; }
    bool IsSIOForceBreakAsserted() const override { return false; }
    void SetSIOInterrupt(IQVDeviceRawSIO*, bool) override {}
    void SetSIOProceed(IQVDeviceRawSIO*, bool) override {}
    void SetBiClockNotifyEnabled(IQVDeviceRawSIO*, bool) override {}
    void SetExternalClock(IQVDeviceRawSIO*, uint32, uint32) override {}

    std::string mLog;
    std::vector<uint8> mData;
    int mAdded = 0;
};

// The defaults describe a plain command at the standard rate with no repeated polls; 93 is the
// same cycles per bit that RecordingBus reports.
QVDeviceSIOCommand Frame(uint8 device, uint8 command, uint8 aux1, uint8 aux2, uint8 polls = 0, bool standard = true) {
    return QVDeviceSIOCommand{device, command, {aux1, aux2}, 93, standard, false, polls};
}

// Commands go straight to OnSerialBeginCommand, so the order of the calls matters: the poll answer
// is armed, used up and armed again along the way.
TEST(ProgramLoader, BusRoles) {
    FirmwareMachine m(FirmwareMachine::Model::kXL, 0x10000);
    LoaderHost host(m);
    RecordingBus bus;
    QVHLEProgramLoader loader;
    loader.Init(&m.CPU(), &host, nullptr, &bus);
    auto image = MakeImage({0xFF, 0xFF});
    // Clears the log and data first, so that each check sees the reply to its own command alone.
    const auto ask = [&](const QVDeviceSIOCommand& cmd) {
        bus.mLog.clear();
        bus.mData.clear();
        return loader.OnSerialBeginCommand(cmd);
    };

    loader.LoadProgram(L"", image.get(), kQVHLEProgramLoadMode_Type3Poll, false);
    EXPECT_EQ(bus.mAdded, 1);
    // A declined poll must not use up the answer: after this one and the next, the third is still
    // accepted.
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 1, false)), QVSIOCommandReply::Declined) << "not at the standard rate";
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 0)), QVSIOCommandReply::Declined) << "the first poll";
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 1)), QVSIOCommandReply::Accepted);
    EXPECT_EQ(bus.mLog, "BACD.");
    // The third byte, $7D, is the device address to which the handler reads below are sent.
    EXPECT_EQ(bus.mData, (std::vector<uint8>{0x17, 0x00, 0x7D, 0x00}));
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 1)), QVSIOCommandReply::Declined) << "disarmed";
    // The poll with $4F in both aux bytes gets no reply but arms the answer again. The declined
    // poll with count 2 that follows leaves it armed, as the accepted one after it shows.
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0x4F, 0x4F)), QVSIOCommandReply::Declined);
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 2)), QVSIOCommandReply::Declined) << "count 2";
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 1)), QVSIOCommandReply::Accepted) << "re-armed by the reset poll";

    EXPECT_EQ(ask(Frame(0x7D, 0x26, 0, 0)), QVSIOCommandReply::Accepted);
    ASSERT_EQ(bus.mData.size(), 128u);
    // Bytes 16 to 18 of the expected block are 4C FF 01, a JMP $01FF.
    std::vector<uint8> handler(128, 0);
    handler[1] = 0x11;
    handler[16] = 0x4C;
    handler[17] = 0xFF;
    handler[18] = 0x01;
    handler[19] = 0x0B;
    EXPECT_EQ(bus.mData, handler);
    // At its own address the loader refuses an unknown block or command with a NAK. For a device
    // it does not play, it declines, which leaves the command to others.
    EXPECT_EQ(ask(Frame(0x7D, 0x26, 1, 0)), QVSIOCommandReply::NakAndEnd);
    EXPECT_EQ(ask(Frame(0x7D, 0x52, 0, 0)), QVSIOCommandReply::NakAndEnd);
    EXPECT_EQ(ask(Frame(0x31, 0x52, 1, 0)), QVSIOCommandReply::Declined) << "no disk outside disk boot mode";

    // A second LoadProgram on the same loader changes its role, so the poll is now declined and
    // drive $31 answers.
    loader.LoadProgram(L"", image.get(), kQVHLEProgramLoadMode_DiskBoot, false);
    EXPECT_EQ(ask(Frame(0x4F, 0x40, 0, 0, 1)), QVSIOCommandReply::Declined) << "no poll answer in this mode";
    EXPECT_EQ(ask(Frame(0x31, 0x53, 0, 0)), QVSIOCommandReply::Accepted);
    EXPECT_EQ(bus.mData, (std::vector<uint8>{0x00, 0xFF, 0xE0, 0x00}));
    EXPECT_EQ(ask(Frame(0x31, 0x52, 0, 0)), QVSIOCommandReply::NakAndEnd);
    // The sector number is aux1 + 256 * aux2: $D1 + 2 * 256 = 721, one past the last sector of the
    // 720-sector disk.
    EXPECT_EQ(ask(Frame(0x31, 0x52, 0xD1, 0x02)), QVSIOCommandReply::NakAndEnd) << "sector 721";
    // The built-in table has no entry for sector 3, yet the read succeeds and returns 128 zeros.
    EXPECT_EQ(ask(Frame(0x31, 0x52, 3, 0)), QVSIOCommandReply::Accepted);
    EXPECT_EQ(bus.mData, std::vector<uint8>(128, 0));
    EXPECT_EQ(ask(Frame(0x31, 0x52, 2, 0)), QVSIOCommandReply::Accepted);
    EXPECT_EQ(bus.mData[0], 0x4C);
    // Sector $171 is 369. In a DOS 2 data sector, byte 125 holds the file number times four plus
    // the high bits of the next sector, and byte 127 the bytes in use: file 1, and $2C = 44, the
    // length of AUTORUN.SYS.
    EXPECT_EQ(ask(Frame(0x31, 0x52, 0x71, 0x01)), QVSIOCommandReply::Accepted);
    EXPECT_EQ(bus.mData[125], 0x04);
    EXPECT_EQ(bus.mData[127], 0x2C);
    EXPECT_EQ(ask(Frame(0x31, 0x50, 1, 0)), QVSIOCommandReply::NakAndEnd);
    EXPECT_EQ(ask(Frame(0x32, 0x52, 1, 0)), QVSIOCommandReply::Declined);
    loader.Shutdown();
}

class FakeDebugger final : public IQVProgramLoaderDebugger {
public:
    bool IsSymbolLoadingEnabled() const override { return true; }
    // The symbol id is the number of the attempt, which cannot be 0 because the path is stored
    // first; 0 stands for nothing loaded. The .lab file throws, to show that one unreadable
    // candidate does not end the search.
    uint32 LoadSymbols(const std::wstring& path) override {
        mTried.push_back(path);
        if (path.ends_with(L".lab"))
            throw KQException("unreadable");
        return path.ends_with(L".lst") || path.ends_with(L".elf") ? (uint32)mTried.size() : 0;
    }
    void UnloadSymbols(uint32 id) override { mUnloaded.push_back(id); }
    void ProcessSymbolDirectives(uint32 id) override { mProcessed.push_back(id); }
    void QueueAutoLoadBatchFile(const std::wstring& path) override { mBatch = path; }

    std::vector<std::wstring> mTried;
    std::vector<uint32> mUnloaded, mProcessed;
    std::wstring mBatch;
};

TEST(ProgramLoader, SymbolCandidates) {
    FirmwareMachine m(FirmwareMachine::Model::k800, 0xC000);
    LoaderHost host(m);
    FakeDebugger debugger;
    ConsoleCapture console;
    QVHLEProgramLoader loader;
    loader.Init(&m.CPU(), &host, &debugger, nullptr);
    auto image = MakeImage({0xFF, 0xFF});
    // The dot in the folder name checks that only the file name's extension is replaced. The .elf
    // candidate is appended to the full name instead.
    loader.LoadProgram(L"/games/v1.2/game.xex", image.get(), kQVHLEProgramLoadMode_Default, false);
    EXPECT_EQ(debugger.mTried, (std::vector<std::wstring>{L"/games/v1.2/game.lst", L"/games/v1.2/game.lab",
                                                          L"/games/v1.2/game.lbl", L"/games/v1.2/game.dbg",
                                                          L"/games/v1.2/game.xex.elf"}));
    // The .lst file is attempt 1 and .xex.elf attempt 5; the ones between throw or return 0, so
    // only these two ids are processed and later unloaded.
    EXPECT_EQ(debugger.mProcessed, (std::vector<uint32>{1, 5}));
    EXPECT_EQ(debugger.mBatch, L"/games/v1.2/game.qvdbg");
    EXPECT_NE(console.mText.find("Loaded symbols /games/v1.2/game.lst\n"), std::string::npos);
    loader.UnloadProgramSymbols();
    EXPECT_EQ(debugger.mUnloaded, (std::vector<uint32>{1, 5}));
}

// The built-in boot disk read by the independent DOS 2 and SpartaDOS readers: AUTORUN.SYS is the
// one-segment executable at $2200-$221F with its run address, in both file systems.
TEST(ProgramLoader, BootDiskReadsAsBothFileSystems) {
    // An ATR header, low bytes first: the signature, the size in 16-byte units (720 * 128 / 16 =
    // 5760 = $1680) and the sector size of $80.
    std::vector<uint8> atr = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};  // 720 * 128 / 16 paragraphs
    atr.resize(16, 0);
    // Disk sectors count from 1. One without an entry is written as zeros, so that every later
    // sector keeps its place in the image.
    for (uint32 sector = 1; sector <= 720; ++sector) {
        const QVHLEBootDiskSector* s = QVFindHLEBootDiskSector(sector);
        for (int i = 0; i < 128; ++i)
            atr.push_back(s ? s->mData[i] : 0);
    }
    EXPECT_EQ(QVFindHLEBootDiskSector(0), nullptr);
    EXPECT_EQ(QVFindHLEBootDiskSector(3), nullptr);
    QVTestTempDir dir("qvbootdisk");
    ASSERT_TRUE(dir.ok());
    {
        // The inner block closes the stream, so the whole image is on disk before the reader
        // script opens it.
        std::ofstream out(dir / "boot.atr", std::ios::binary);
        out.write((const char*)atr.data(), (std::streamsize)atr.size());
    }
    for (const char* kind : {"dos2", "sdfs"}) {
        SCOPED_TRACE(kind);
        std::string listing;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/diskfs_reader.py " +
                                       kind + " " + (dir / "boot.atr") + " " + (dir / kind),
                                   &listing),
                  0)
            << listing;
        // The length is 2 header bytes, 4 address bytes, 32 data bytes for $2200-$221F and a
        // 6-byte RUNAD segment: 44.
        EXPECT_NE(listing.find("AUTORUN.SYS 44"), std::string::npos) << listing;
        std::ifstream in(dir / kind + "/AUTORUN.SYS", std::ios::binary);
        const std::vector<uint8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(file.size(), 44u);
        EXPECT_EQ(std::vector<uint8>(file.begin(), file.begin() + 6),
                  (std::vector<uint8>{0xFF, 0xFF, 0x00, 0x22, 0x1F, 0x22}));
        EXPECT_EQ(std::vector<uint8>(file.end() - 6, file.end()),
                  (std::vector<uint8>{0xE0, 0x02, 0xE1, 0x02, 0x00, 0x22}));
    }
}

// Random fill from seed 8 over $80-$FF, then MEMLO..MEMTOP from the seed the first fill
// returned; the launch waits for seed 4's delay; an init routine that banks the OS ROM out is
// reported.
TEST(ProgramLoader, RandomFillDelayAndKernelWarning) {
    std::vector<uint8> file;
    Segment(file, 0x3000, Loop(0x3000), true);
    ConsoleCapture console;
    LoaderRun run(file);
    // The constructor has already loaded and powered on without these settings, so the program is
    // armed again and the machine restarted after them.
    run.host.mSeeds[8] = 0x12345678;
    run.host.mSeeds[4] = 200000;
    run.loader.mbRandomFill = true;
    run.loader.LoadProgram(L"", run.image.get(), kQVHLEProgramLoadMode_Default, true);
    run.m.PowerOn();
    // Stops at the DSKINV entry to read MEMLO and MEMTOP as the OS has set them, and to note the
    // cycle from which the delay is measured.
    ASSERT_TRUE(run.RunTo(0xE453));
    const uint16 memlo = run.m.PeekWord(0x2E7), memtop = run.m.PeekWord(0x2E5);
    const uint64 hook = run.m.Cycle();
    ASSERT_TRUE(run.RunTo(0x3000));
    ASSERT_EQ(run.host.mFills.size(), 2u);
    EXPECT_EQ(run.host.mFills[0].start, 0x80);
    EXPECT_EQ(run.host.mFills[0].length, 128u);
    EXPECT_EQ(run.host.mFills[0].seed, 0x12345678u);
    EXPECT_EQ(run.host.mFills[1].start, memlo);
    EXPECT_EQ(run.host.mFills[1].length, (uint32)(memtop - memlo) + 1);
    // The loader advances the stored seed by one xorshift step, while the first fill still gets
    // the value from before it. The next load would therefore fill memory differently.
    uint32 x = 0x12345678;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(run.host.mSeeds[8], x);
    // One generator step for each of the 128 bytes from $80 to $FF, as in LoaderHost's fill.
    uint32 lcg = 0x12345678;
    for (int i = 0; i < 128; ++i)
        lcg = lcg * 1103515245u + 12345u;
    EXPECT_EQ(run.host.mFills[1].seed, lcg) << "the seed the first fill returned";
    // 200000 - 131071 = 68929 cycles. The upper bound below allows 2000 more for the loading
    // itself.
    const uint64 delay = 200000 % 131071;
    EXPECT_GE(run.m.Cycle() - hook, delay);
    EXPECT_LT(run.m.Cycle() - hook, delay + 2000);
    char expected[128];
    snprintf(expected, sizeof expected,
             "EXE: Randomizing $80-FF and %04X-%04X as the randomize-on-load option is enabled\n", memlo,
             (uint16)(memtop - 1));
    EXPECT_NE(console.mText.find(expected), std::string::npos) << console.mText;

    // XL: an init routine switching the OS ROM off (port B bit 0), then a program in RAM.
    std::vector<uint8> g;
    Segment(g, 0x3000, Loop(0x3000), true);
    Segment(g, 0x3100, {0xAD, 0x01, 0xD3, 0x29, 0xFE, 0x8D, 0x01, 0xD3, 0x60});  // LDA PORTB, AND #$FE, STA, RTS
    Word(g, 0x2E2, 0x3100);
    // Takes the console over from the first capture, whose text has been checked by now.
    ConsoleCapture console2;
    // Set up by hand because LoaderRun always builds a k800 machine, and this case needs the XL's
    // port B to bank the ROM.
    FirmwareMachine xl(FirmwareMachine::Model::kXL, 0x10000);
    LoaderHost host(xl);
    QVHLEProgramLoader loader;
    loader.Init(&xl.CPU(), &host, nullptr, nullptr);
    auto image = MakeImage(g);
    loader.LoadProgram(L"", image.get(), kQVHLEProgramLoadMode_Default, false);
    // Commands to device $4F are answered with a NAK and the rest get the default reply, so the
    // boot still goes on to DSKINV.
    xl.mOnCommand = [](const std::array<uint8, 4>& f) {
        return f[0] == 0x4F ? FirmwareMachine::SioReply{FirmwareMachine::Nak()} : FirmwareMachine::SioReply{};
    };
    xl.PowerOn();
    ASSERT_TRUE(xl.RunToPC(0x3000, 300 * FirmwareMachine::kCyclesPerFrame));
    EXPECT_NE(console2.mText.find("EXE: Warning: Kernel ROM disabled by init segment.\n"), std::string::npos)
        << console2.mText;
}

}  // namespace programloader_test
