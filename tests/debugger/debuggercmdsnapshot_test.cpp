// ".dumpsnap" on a 130XE with our OS: a ca65 program sets up the display, the chips and port B
// and counts; the disk image it is dumped to is read back by an independent model
// (snapshot_model.py: header, descriptors, the packed stream, the patched values), then booted
// on a fresh 130XE, where the program must go on counting with memory, registers and chips as
// they were.
#include "debuggercmdtest.h"
#include "symfiletest.h"

#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <debugger/commands/cmdsnapshot.h>
#include <machine/pia.h>
#include <media/machinemedia.h>
#include <sio/disk.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace debuggercmdsnapshot_test {

using debuggercmdtest::CommandMachine;

class DiskFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

QVHeadlessMachine::Config XE() {
    QVHeadlessMachine::Config c;
    c.mHardwareMode = kQVHardwareMode_130XE;
    c.mMemoryMode = kQVMemoryMode_128K;
    return c;
}

std::vector<uint8> Loader() {
    kqfastvector<uint8> image;
    EXPECT_TRUE(QVLoadMiscResource(150, image));
    return std::vector<uint8>(image.begin(), image.end());
}

// The independent reader's lines by their first word.
std::map<std::string, std::string> Model(const std::string& atr, const std::string& dir) {
    const std::vector<uint8> loader = Loader();
    std::ofstream(dir + "/loader.bin", std::ios::binary).write((const char*)loader.data(), (std::streamsize)loader.size());
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/snapshot_model.py " + atr +
                                   " " + dir + "/loader.bin 2>&1",
                               &out),
              0)
        << out;
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        if (key == "segment")
            key += line.substr(sp, 2);
        lines[key] = line.substr(sp + 1);
    }
    return lines;
}

using debuggercmdtest::BytesOfHex;
using debuggercmdtest::RunPython;

std::string Hex(const uint8* p, size_t n) { return debuggercmdtest::HexOf(p, n); }

// The chips' register states a snapshot keeps.
struct Chips {
    explicit Chips(QVSimulator& sim) {
        sim.GetGTIA().GetRegisterState(mGTIA);
        sim.GetPokey().GetRegisterState(mPokey);
        sim.GetAntic().GetRegisterState(mAntic);
        sim.GetPIA().GetState(mPIA);
    }
    QVGTIARegisterState mGTIA{};
    QVPokeyRegisterState mPokey{};
    QVAnticRegisterState mAntic{};
    QVPIAState mPIA{};
};

class DebuggerCmdSnapshot : public CommandMachine {
protected:
    void SetUp() override {
        kqfastvector<uint8> os;
        ASSERT_TRUE(QVLoadKernelResource(174, os));
        mRom.assign(os.begin(), os.end());
        mpFactory = &mDiskFactory;
        StartKernel(XE());
        mpMachine->RunFrames(30);
    }

    // Assembles and enters the program at $3000 and lets it run.
    void RunProgram(uint32 frames) {
        ASSERT_FALSE(QVTestToolMissing(QV_CL65));
        const std::string src = QVTestSourceDir(__FILE__) + "/programs/snapprog";
        std::string out;
        // built in the temporary folder, where cl65 leaves its object file
        ASSERT_EQ(QVTestRunCommand("cp '" + src + ".s' '" + (mDir / "p.s") + "' && cd '" + (mDir / "") + "' && '" +
                                       std::string(QV_CL65) + "' -t none -C '" + src + ".cfg' -o p.bin p.s 2>&1",
                                   &out),
                  0)
            << out;
        const std::vector<uint8> program = QVTestReadFile(mDir / "p.bin");
        ASSERT_GT(program.size(), 100u);
        for (size_t i = 0; i < program.size(); ++i)
            Sim().DebugGlobalWriteByte((uint32)(0x3000 + i), program[i]);
        Sim().GetCPU().SetPC(0x3000);
        ASSERT_TRUE(mpMachine->RunFrames(frames));
        Dbg().Break();
        TakeOut();
    }


    // A fresh 130XE boots the disk: the program counts on with memory (outside the I/O area, the
    // stack page up to S and the counter), registers and chips as the dumped machine had them.
    void BootsAndRunsOn(const std::string& atr, uint8 stubPos = 0) {
        QVCPUEmulator& cpu = Sim().GetCPU();
        const Chips chips(Sim());
        const QVGTIARegisterState& gtia = chips.mGTIA;
        const QVPokeyRegisterState& pokey = chips.mPokey;
        const QVAnticRegisterState& antic = chips.mAntic;
        const QVPIAState& pia = chips.mPIA;
        const std::vector<uint8> before(Sim().GetRawMemory(), Sim().GetRawMemory() + 65536);
        const uint8 a0 = cpu.GetA(), x0 = cpu.GetX(), y0 = cpu.GetY(), s0 = cpu.GetS(), p0 = cpu.GetP();
        QVHeadlessMachine::Config c = XE();
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        QVHeadlessMachine fresh(c);
        ASSERT_TRUE(fresh.Sim().Load(KQTextU8ToW(atr.c_str(), -1).c_str(), kQVMediaWriteMode_ReadOnly, nullptr));
        fresh.Sim().ColdReset();
        const uint16 count0 = (uint16)(before[0x600] | before[0x601] << 8);
        bool resumed = false;
        for (int f = 0; f < 6000 && !resumed; f += 10) {
            ASSERT_TRUE(fresh.RunFrames(10));
            const uint16 pc = fresh.Sim().GetCPU().GetPC();
            resumed = pc >= 0x3000 && pc < 0x3100 && fresh.Peek(0x600) != (uint8)count0;
        }
        ASSERT_TRUE(resumed) << "the program did not resume: PC $" << std::hex << fresh.Sim().GetCPU().GetPC()
                             << ", SIO status $" << (int)fresh.Peek(0x303);
        QVCPUEmulator& cpu2 = fresh.Sim().GetCPU();
        EXPECT_EQ(cpu2.GetA(), a0);
        EXPECT_EQ(cpu2.GetX(), x0);
        EXPECT_EQ(cpu2.GetY(), y0);
        EXPECT_EQ(cpu2.GetS(), s0);
        EXPECT_EQ(cpu2.GetP() & 0x08, p0 & 0x08) << "decimal mode";
        const uint8* now = fresh.Sim().GetRawMemory();
        int differences = 0;
        for (uint32 addr = 0; addr < 0x10000; ++addr) {
            const bool stub = addr >= 0x100u + stubPos && addr < 0x100u + stubPos + Loader()[0x31C];
        if ((addr >= 0xD000 && addr < 0xD800) || (addr >= 0x100 && addr <= 0x100u + s0) || stub || addr == 0x600 ||
            addr == 0x601)
                continue;
            if (now[addr] != before[addr] && ++differences < 10)
                ADD_FAILURE() << std::hex << "$" << addr << ": " << (int)now[addr] << " not " << (int)before[addr];
        }
        EXPECT_EQ(differences, 0);

        const Chips after(fresh.Sim());
        const QVGTIARegisterState& gtia2 = after.mGTIA;
        const QVPokeyRegisterState& pokey2 = after.mPokey;
        const QVAnticRegisterState& antic2 = after.mAntic;
        const QVPIAState& pia2 = after.mPIA;
        EXPECT_TRUE(std::equal(gtia.mReg, gtia.mReg + 30, gtia2.mReg));
        EXPECT_TRUE(std::equal(pokey.mReg, pokey.mReg + 9, pokey2.mReg));
        EXPECT_EQ(pokey2.mReg[15], pokey.mReg[15]);
        EXPECT_EQ(antic2.mDMACTL, antic.mDMACTL);
        EXPECT_EQ(antic2.mNMIEN, antic.mNMIEN);
        EXPECT_EQ(antic2.mCHACTL, antic.mCHACTL);
        EXPECT_EQ(antic2.mHSCROL, antic.mHSCROL);
        EXPECT_EQ(antic2.mVSCROL, antic.mVSCROL);
        EXPECT_EQ(antic2.mPMBASE, antic.mPMBASE);
        EXPECT_EQ(antic2.mCHBASE, antic.mCHBASE);
        EXPECT_EQ(pia2.mORB, pia.mORB);
        EXPECT_EQ(pia2.mDDRB, pia.mDDRB);
        EXPECT_EQ(pia2.mCRB & 0x3F, pia.mCRB & 0x3F);
        const uint8 c1 = fresh.Peek(0x600);
        fresh.RunFrames(2);
        EXPECT_NE(fresh.Peek(0x600), c1) << "the program runs on";
    }

    DiskFactory mDiskFactory;
    QVTestTempDir mDir{"qvsnap"};
};

// What the loader must put back: RAM with the interrupt frame and the stub in the stack page.
std::vector<uint8> ExpectedMemory(QVSimulator& sim, uint8& stubPos) {
    std::vector<uint8> mem(sim.GetRawMemory(), sim.GetRawMemory() + 65536);
    const QVCPUEmulator& cpu = sim.GetCPU();
    const uint8 s = cpu.GetS();
    mem[0x100 + s] = (uint8)(cpu.GetPC() >> 8);
    mem[0x100 + (uint8)(s - 1)] = (uint8)cpu.GetPC();
    mem[0x100 + (uint8)(s - 2)] = cpu.GetP();
    const std::vector<uint8> loader = Loader();
    const uint8 length = loader[0x31C];
    stubPos = (uint8)(s - 2) >= length ? (uint8)(s - 2 - length) : (uint8)(256 - length);
    return mem;
}

TEST_F(DebuggerCmdSnapshot, TheDiskHoldsTheMachineAndBootsBackIntoIt) {
    RunProgram(5);
    QVCPUEmulator& cpu = Sim().GetCPU();
    ASSERT_GE(cpu.GetPC(), 0x3000);
    ASSERT_LT(cpu.GetPC(), 0x3100);
    ASSERT_EQ(cpu.GetS(), 0xE0);
    uint8 stubPos = 0;
    std::vector<uint8> expected = ExpectedMemory(Sim(), stubPos);
    EXPECT_EQ(stubPos, 0xDE - Loader()[0x31C]);

    const std::string atr = mDir / "snap.atr";
    const std::string out = RunLine(".dumpsnap " + atr);
    const std::map<std::string, std::string> model = Model(atr, mDir / "");
    ASSERT_TRUE(model.count("memory")) << out;

    // the console's lines: each segment's range and packed size
    std::string lines;
    for (int k = 0; k < 3; ++k) {
        std::istringstream seg(model.at("segment " + std::to_string(k)));
        std::string kind, first;
        unsigned total = 0, packed = 0;
        seg >> kind >> kind >> first >> total >> packed;
        char buf[64];
        const unsigned start = (unsigned)std::stoul(first, nullptr, 16);
        if (kind == "packed")
            snprintf(buf, sizeof buf, "$%04X-%04X -> $%04X\n", start, start + total - 1, packed);
        else
            snprintf(buf, sizeof buf, "$%04X-%04X -> uncompressed\n", start, start + total - 1);
        lines += buf;
        EXPECT_EQ(kind, "packed") << "a machine's RAM compresses: segment " << k;
    }
    EXPECT_EQ(out, lines + "Booter written to: " + atr + "\n");

    // the model's memory is the machine's, outside the I/O area
    std::fill(expected.begin() + 0xD000, expected.begin() + 0xD800, 0);
    const std::vector<uint8> loader = Loader();
    const std::string memory = model.at("memory");
    ASSERT_EQ(memory.size(), 131072u);
    // everything but the stub's bytes, which carry the patched values
    std::string want = Hex(expected.data(), expected.size());
    std::string got = memory;
    want.replace((0x100 + stubPos) * 2, loader[0x31C] * 2u, loader[0x31C] * 2u, '-');
    got.replace((0x100 + stubPos) * 2, loader[0x31C] * 2u, loader[0x31C] * 2u, '-');
    EXPECT_TRUE(want == got) << "memory differs";

    std::ostringstream values;
    const Chips chips(Sim());
    const QVPIAState& pia = chips.mPIA;
    const QVAnticRegisterState& antic = chips.mAntic;
    const bool output = pia.mCRB & 4;
    values << (int)cpu.GetA() << " " << (int)cpu.GetX() << " " << (int)cpu.GetY() << " " << (int)(uint8)(cpu.GetS() - 3)
           << " " << (int)stubPos << " " << (int)(pia.mCRB ^ 4) << " " << (int)(output ? pia.mDDRB : pia.mORB) << " "
           << (int)(output ? pia.mORB : pia.mDDRB) << " " << (int)antic.mDMACTL << " " << (int)antic.mNMIEN;
    EXPECT_EQ(model.at("values"), values.str());
    EXPECT_EQ(model.at("values").substr(0, 12), "17 34 51 221");

    const QVGTIARegisterState& gtia = chips.mGTIA;
    const QVPokeyRegisterState& pokey = chips.mPokey;
    std::vector<uint8> block(gtia.mReg, gtia.mReg + 30);
    block.insert(block.end(), pokey.mReg, pokey.mReg + 9);
    block.push_back(pokey.mReg[15]);
    const uint8 a[9] = {antic.mCHACTL, (uint8)antic.mDLIST, (uint8)(antic.mDLIST >> 8), antic.mHSCROL,
                        antic.mVSCROL, 0, antic.mPMBASE, 0, antic.mCHBASE};
    block.insert(block.end(), a, a + 9);
    EXPECT_EQ(model.at("hardware"), Hex(block.data(), block.size()));
    std::istringstream ratio(model.at("ratio"));
    int stored = 0, want5120 = 0;
    ratio >> stored >> want5120;
    EXPECT_EQ(stored, want5120);

    BootsAndRunsOn(atr);
}

// -u stores every segment raw: the image's size is fixed, every descriptor has data start 0, and
// it boots the same.
TEST_F(DebuggerCmdSnapshot, UncompressedDisk) {
    RunProgram(3);
    const std::string atr = mDir / "raw.atr";
    EXPECT_EQ(RunLine(".dumpsnap -u " + atr),
              "$C000-F7FF -> uncompressed\n$0A00-BEFF -> uncompressed\n$0000-0AFF -> uncompressed\n"
              "Booter written to: " + atr + "\n");
    EXPECT_EQ(std::filesystem::file_size(atr), 16u + 768 + 0x3800 + 0xB500 + 0x0B00);
    const std::map<std::string, std::string> model = Model(atr, mDir / "");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(model.at("segment " + std::to_string(k)).substr(2, 4), "raw ");
    BootsAndRunsOn(atr);
    EXPECT_EQ(RunLine(".dumpsnap"), "Name parameter required.\n");
    EXPECT_EQ(RunLine(".dumpsnap -u a b"), "Extraneous argument: b\n");
}

// With the stack pointer low, (S - 2) mod 256 is below the stub's length: the stub goes to the
// top of the stack page, and the program still resumes.
TEST_F(DebuggerCmdSnapshot, LowStackPutsTheStubAtTheTop) {
    RunProgram(3);
    Sim().GetCPU().SetS(0x20);
    uint8 stubPos = 0;
    ExpectedMemory(Sim(), stubPos);
    const uint8 length = Loader()[0x31C];
    ASSERT_GT(length, 0x1E);
    EXPECT_EQ(stubPos, 256 - length);
    const std::string atr = mDir / "low.atr";
    EXPECT_NE(RunLine(".dumpsnap " + atr).find("Booter written to: "), std::string::npos);
    const std::map<std::string, std::string> model = Model(atr, mDir / "");
    std::istringstream values(model.at("values"));
    int a = 0, x = 0, y = 0, s3 = 0, place = 0;
    values >> a >> x >> y >> s3 >> place;
    EXPECT_EQ(s3, 0x1D);
    EXPECT_EQ(place, 256 - length);
    const std::string memory = model.at("memory");
    EXPECT_EQ(memory.substr(0x11E * 2, 6), Hex(std::vector<uint8>{Sim().GetCPU().GetP(), (uint8)Sim().GetCPU().GetPC(),
                                                                  (uint8)(Sim().GetCPU().GetPC() >> 8)}.data(), 3))
        << "the interrupt frame at S - 2 .. S";
    BootsAndRunsOn(atr, stubPos);
}

// A file that cannot be created raises its error and nothing is written; one that fails part
// way keeps the file that was there and leaves nothing beside it.
TEST_F(DebuggerCmdSnapshot, AFailedWriteKeepsTheOldFile) {
    const std::string out = RunLine(".dumpsnap " + (mDir / "missing/dir.atr"));
    EXPECT_EQ(out.find("Booter"), std::string::npos) << out;
    EXPECT_FALSE(out.empty());
    EXPECT_FALSE(std::filesystem::exists(mDir / "missing"));

    const std::string path = mDir / "old.atr";
    std::ofstream(path, std::ios::binary) << "old contents";
    const std::string cut = RunLineWithFileLimit(".dumpsnap -u " + path, 4096);
    EXPECT_EQ(cut.find("Booter"), std::string::npos) << cut;
    const std::vector<uint8> kept = QVTestReadFile(path);
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "old contents") << kept.size() << " bytes";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir / ""), std::filesystem::directory_iterator()), 1);
}

std::vector<uint8> Pack(const std::vector<uint8>& data) {
    kqfastvector<uint8> out;
    QVSnapshotCompress(data.data(), (uint32)data.size(), out);
    return std::vector<uint8>(out.begin(), out.end());
}

// The model's unpacking of a stream.
std::vector<uint8> ModelUnpack(const std::vector<uint8>& stream) {
    return BytesOfHex(RunPython(QVTestSourceDir(__FILE__) + "/snapshot_model.py unpack", Hex(stream.data(), stream.size())));
}

// Streams written out by hand: the nearest of equal matches, a match reaching the end (the final
// record is $00 alone), extension bytes of a long match overlapping its own output, and the last
// bytes the search never reaches as final literals.
TEST(SnapshotCompressor, ExactStreams) {
    auto bytes = [](const char* s) { return std::vector<uint8>(s, s + strlen(s)); };
    EXPECT_EQ(Pack(bytes("ABCD1ABCD2ABCD")),
              (std::vector<uint8>{0x50, 'A', 'B', 'C', 'D', '1', 4, 0, 0x10, '2', 4, 0, 0x00}));
    EXPECT_EQ(Pack(std::vector<uint8>(300, 0)), (std::vector<uint8>{0x1F, 0, 255, 25, 0, 0, 0x00}));
    EXPECT_EQ(Pack(bytes("ABCDABCDxyz")), (std::vector<uint8>{0x40, 'A', 'B', 'C', 'D', 3, 0, 0x30, 'x', 'y', 'z'}));
    EXPECT_EQ(Pack(bytes("AB")), (std::vector<uint8>{0x20, 'A', 'B'}));
    EXPECT_EQ(Pack({}), (std::vector<uint8>{0x00}));
    std::vector<uint8> literals(40);
    for (size_t i = 0; i < literals.size(); ++i)
        literals[i] = (uint8)(i * 7);
    std::vector<uint8> expected = {0xF0, 25};
    expected.insert(expected.end(), literals.begin(), literals.end());
    EXPECT_EQ(Pack(literals), expected);
}

// Round trips through the independent model over data of every kind, and the segment rule's
// inputs: zeros pack to a few bytes, random bytes do not pack at all.
TEST(SnapshotCompressor, ModelUnpacksWhatIsPacked) {
    uint32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::vector<uint8>> inputs;
    inputs.push_back(std::vector<uint8>(0x3800, 0));
    std::vector<uint8> random(0xB500);
    for (uint8& b : random)
        b = (uint8)(next() >> 24);
    inputs.push_back(random);
    std::vector<uint8> mixed;
    while (mixed.size() < 70000) {  // runs, repeats further back than the window, text
        const uint32 kind = next() >> 30;
        const uint32 n = (next() >> 24) + 1;
        if (kind == 0)
            mixed.insert(mixed.end(), n, (uint8)next());
        else if (kind == 1 && mixed.size() > 300) {
            const size_t from = mixed.size() - 1 - (next() >> 8) % std::min<size_t>(mixed.size() - 1, 70000);
            for (uint32 i = 0; i < n && from + i < mixed.size(); ++i)
                mixed.push_back(mixed[from + i]);
        } else
            for (uint32 i = 0; i < n; ++i)
                mixed.push_back((uint8)(next() >> 27));
    }
    inputs.push_back(mixed);
    for (const std::vector<uint8>& in : inputs) {
        const std::vector<uint8> packed = Pack(in);
        EXPECT_EQ(ModelUnpack(packed), in) << in.size();
    }
    EXPECT_LT(Pack(inputs[0]).size(), 256u);
    EXPECT_GT(Pack(inputs[1]).size() + 256, inputs[1].size()) << "random data is stored raw";
}

}  // namespace debuggercmdsnapshot_test
