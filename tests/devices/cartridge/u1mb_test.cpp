// The Ultimate1MB board on a whole 800XL, driven through the machine's memory bus as its setup
// software would: the control registers and their lock, the kernel, BASIC and cartridge banks,
// the parallel-bus device, the decoder pages, programming the flash, the firmware file, the
// clock's storage and the save state. The flash image is a pattern made here, with kernel
// banks whose entry-point tables pass or fail the check that arms the kernel hooks.
#include <base/filereplace.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <core/consoleoutput.h>
#include <core/device.h>
#include <core/devicemanager.h>
#include <core/savestatepackage.h>
#include <core/serialization.h>
#include <cpu/cpuhookmanager.h>
#include <devices/cartridge/cartridgeport.h>
#include <devices/cartridge/u1mb.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/options.h>
#include <machine/pbimanager.h>
#include <machine/savestate.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace u1mb_test {

constexpr uint32 kFlashSize = QVUltimate1MBEmulator::kFlashSize;

class Lines final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.emplace_back(line); }
    std::vector<std::string> mLines;
};

// Hands out the real board and remembers it.
class BoardFactory final : public QVCartridgeServiceFactory {
public:
    IQVUltimate1MB* CreateUltimate1MB() override {
        IQVUltimate1MB* board = QVCartridgeServiceFactory::CreateUltimate1MB();
        mpBoard = dynamic_cast<QVUltimate1MBEmulator*>(board);
        return board;
    }
    QVUltimate1MBEmulator* mpBoard = nullptr;
};

// A cartridge below the board, recording what the board passes down to it.
class CartBelow final : public IQVDeviceCartridge {
public:
    void InitCartridge(IQVDeviceCartridgePort*) override {}
    bool IsLeftCartActive() const override { return false; }
    void SetCartEnables(bool left, bool right, bool control) override {
        mbLeft = left;
        mbRight = right;
        mbControl = control;
    }
    void UpdateCartSense(bool) override {}
    bool mbLeft = false, mbRight = false, mbControl = false;
};

// Writes the device handler tables at $E400-$E44F and the sixteen JMPs at $E450 into a 16 KB
// kernel image, as a standard kernel has them; breaking one entry makes the check fail.
void WriteEntryPoints(uint8* kernel, bool pass) {
    for (uint32 table = 0; table < 5; ++table) {
        for (uint32 i = 0; i < 6; ++i) {
            const uint16 vector = (uint16)(0xE4C0 + table * 0x10 + i * 2);
            kernel[0x2400 + table * 16 + i * 2] = (uint8)vector;
            kernel[0x2400 + table * 16 + i * 2 + 1] = (uint8)(vector >> 8);
        }
    }
    for (uint32 i = 0; i < 16; ++i) {
        kernel[0x2450 + i * 3] = i & 1 ? 0x20 : 0x4C;
        kernel[0x2450 + i * 3 + 1] = (uint8)(0x10 + i * 3);
        kernel[0x2450 + i * 3 + 2] = 0xF0;
    }
    if (!pass)
        kernel[0x2450 + 7 * 3 + 2] = 0xBF;  // one JMP below $C000
}

std::vector<uint8> MakeFlash() {
    std::vector<uint8> f(kFlashSize);
    for (uint32 i = 0; i < kFlashSize; ++i)
        f[i] = (uint8)(i * 7 + (i >> 11) * 13);
    // Every kernel parks the CPU in a loop at $F000.
    for (uint32 base : {0x50000u, 0x70000u, 0x74000u, 0x78000u, 0x7C000u}) {
        WriteEntryPoints(&f[base], base != 0x78000);
        const uint8 loop[3] = {0x4C, 0x00, 0xF0};
        memcpy(&f[base + 0x3000], loop, sizeof loop);
        for (uint32 v = 0x3FFA; v < 0x4000; v += 2) {
            f[base + v] = 0x00;
            f[base + v + 1] = 0xF0;
        }
    }
    return f;
}

class U1MBTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFlashOption = g_QVOptions.mU1MBFlashChip;
        QVSetSimulatorServiceFactory(&mFactory);
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        mFlash = MakeFlash();
        QVMemoryFirmwareStore& fw = mpMachine->Firmware();
        fw.SetDefaultFirmware(kQVFirmwareType_U1MB,
                              fw.AddImage("u1mb", kQVFirmwareType_U1MB, mFlash.data(), mFlash.size()));
        EnableBoard();
    }

    void TearDown() override {
        mpMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
        g_QVOptions.mU1MBFlashChip = mSavedFlashOption;
    }

    void EnableBoard() {
        Sim().SetUltimate1MBEnabled(true);
        ASSERT_TRUE(Sim().IsUltimate1MBEnabled());
        mpBoard = mFactory.mpBoard;
        ASSERT_NE(mpBoard, nullptr);
        Sim().ColdReset();
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    uint8 Read(uint16 a) { return Mem().CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Mem().CPUWriteByte(a, v); }
    bool KernelHooks() { return Sim().GetCPUHookManager()->mbKernelHooksEnabled; }

    void SetPortB(uint8 value) {
        Write(0xD303, 0x30);
        Write(0xD301, 0xFF);
        Write(0xD303, 0x34);
        Write(0xD301, value);
    }

    // The byte-program sequence of the AMD command set through CPU addresses whose low eleven
    // bits reach the chip's unlock addresses.
    void ProgramByte(uint16 base, uint16 address, uint8 value) {
        Write((uint16)(base + 0x555), 0xAA);
        Write((uint16)(base + 0x2AA), 0x55);
        Write((uint16)(base + 0x555), 0xA0);
        Write(address, value);
    }

    BoardFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVUltimate1MBEmulator* mpBoard = nullptr;
    std::vector<uint8> mFlash;
    KQStringA mSavedFlashOption;
};

// Receives the decoder settings the machine hands to other devices.
const QVDeviceDefinition kWatcherDefinition = {"u1mbwatcher", nullptr, L"Decoder watcher", nullptr, 0};
class DecoderWatcher final : public QVDeviceT<IQVDeviceU1MBControllable> {
public:
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kWatcherDefinition; }
    void SetU1MBControl(int control, sint32 value) override {
        if (control == 1)
            mVBXEPages.push_back(value);
    }
    std::vector<sint32> mVBXEPages;
};

// A setup program run by the CPU out of the setup kernel: it configures, locks (going on in
// kernel bank 1, which holds the same code), selects the board on the parallel bus and banks
// its firmware window.
TEST_F(U1MBTest, ASetupProgramOnTheCPUConfiguresAndLocksTheBoard) {
    kqrefptr<DecoderWatcher> watcher(new DecoderWatcher);
    Sim().GetDeviceManager()->AddDevice(watcher.get(), false);
    const uint8 program[] = {
        0xA9, 0x05, 0x8D, 0x82, 0xD3,  // UPBI: id $04, enabled
        0xA9, 0x10, 0x8D, 0x81, 0xD3,  // UAUX: VBXE decoder at $D7
        0xA9, 0x87, 0x8D, 0x80, 0xD3,  // UCTL: kernel bank 1, lock
        0xA9, 0x04, 0x8D, 0xFF, 0xD1,  // select the board
        0xAD, 0x10, 0xD8, 0x85, 0x80,  // firmware bank 0
        0xA9, 0x02, 0x8D, 0xBF, 0xD1,  // firmware bank 2
        0xAD, 0x10, 0xD8, 0x85, 0x81,  //
        0xAD, 0x80, 0xD3, 0x85, 0x82,  // UCTL reads $FF
        0xA9, 0x00, 0x8D, 0xFF, 0xD1,  // deselect
        0xAD, 0x10, 0xD8, 0x85, 0x83,  // the kernel again
        0x4C, 0x32, 0xF0,              // park
    };
    for (uint32 kernel : {0x50000u, 0x74000u})
        memcpy(mpBoard->GetFlash() + kernel + 0x3000, program, sizeof program);
    Sim().ColdReset();
    ASSERT_TRUE(mpMachine->RunFrames(2));
    ASSERT_EQ(Sim().GetCPU().GetInsnPC(), 0xF032);

    EXPECT_TRUE(mpBoard->IsLocked());
    EXPECT_EQ(mpBoard->GetKernelBank(), 1);
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0x04);
    EXPECT_EQ(mpMachine->Peek(0x80), mFlash[0x59810]);
    EXPECT_EQ(mpMachine->Peek(0x81), mFlash[0x5D810]);
    EXPECT_EQ(mpMachine->Peek(0x82), 0xFF);
    EXPECT_EQ(mpMachine->Peek(0x83), mFlash[0x75810]);
    EXPECT_TRUE(KernelHooks());
    // The VBXE page as the other devices saw it: moved to $D7, hidden while selected, back.
    ASSERT_GE(watcher->mVBXEPages.size(), 3u);
    EXPECT_EQ(std::vector<sint32>(watcher->mVBXEPages.end() - 3, watcher->mVBXEPages.end()),
              (std::vector<sint32>{0xD7, 0, 0xD7}));
    Sim().GetDeviceManager()->RemoveDevice(watcher.get());
}

TEST_F(U1MBTest, ColdResetShowsTheSetupKernelTheCartridgeBankAndIOMemory) {
    EXPECT_EQ(Read(0xD383), 0x80);
    for (uint16 a : {0xD380, 0xD381, 0xD382, 0xD385, 0xD3E1, 0xD3FF})
        EXPECT_EQ(Read(a), 0xFF) << std::hex << a;
    EXPECT_EQ(Read(0xD384), 0x00);
    EXPECT_FALSE(mpBoard->IsLocked());
    EXPECT_FALSE(KernelHooks());

    // Unlocked: the setup kernel and the cartridge window at bank 0.
    for (uint16 a : {0xC010, 0xE123, 0xFFFC})
        EXPECT_EQ(Read(a), mFlash[0x50000 + a - 0xC000]) << std::hex << a;
    EXPECT_EQ(Read(0xA010), mFlash[0x0010]);

    // $D100-$D1BF and $D500-$D5BF are RAM.
    Write(0xD140, 0x5A);
    Write(0xD5A0, 0xA5);
    EXPECT_EQ(Read(0xD140), 0x5A);
    EXPECT_EQ(Read(0xD5A0), 0xA5);

    // The memory mode is forced to 1088K: port B banks the $4000 window.
    SetPortB(0xE3);
    Write(0x4000, 0x11);
    SetPortB(0xE7);
    Write(0x4000, 0x22);
    SetPortB(0xE3);
    EXPECT_EQ(Read(0x4000), 0x11);
    // The 64K selector takes the banks away.
    Write(0xD380, 0x00);
    SetPortB(0xE7);
    Write(0x4000, 0x33);
    SetPortB(0xE3);
    EXPECT_EQ(Read(0x4000), 0x33);

    // The lower half of page $D3 still belongs to the PIA.
    Write(0xD302, 0x34);
    EXPECT_EQ(Read(0xD302) & 0x3F, 0x34);
}

TEST_F(U1MBTest, LockingIsOneWayUntilAResetAndArmsTheKernelHooksOnlyOverAStandardKernel) {
    Write(0xD383, 0x00);
    Write(0xD140, 0x5A);
    Write(0xD380, 0x87);  // 1088K, kernel bank 1, lock
    EXPECT_TRUE(mpBoard->IsLocked());
    EXPECT_EQ(Read(0xE123), mFlash[0x74000 + 0x2123]);
    EXPECT_TRUE(KernelHooks());

    // Locked: register writes are swallowed, I/O memory is gone.
    Write(0xD380, 0x0B);
    Write(0xD383, 0x80);
    Write(0xD140, 0x77);
    EXPECT_EQ(mpBoard->GetKernelBank(), 1);
    EXPECT_EQ(Read(0xE123), mFlash[0x74000 + 0x2123]);
    EXPECT_EQ(Read(0xD383), 0x00);

    // A warm reset unlocks and disarms, keeping the cold-start flag and the I/O memory.
    Sim().WarmReset();
    EXPECT_FALSE(mpBoard->IsLocked());
    EXPECT_FALSE(KernelHooks());
    EXPECT_EQ(Read(0xE123), mFlash[0x52123]);
    EXPECT_EQ(Read(0xD383), 0x00);
    EXPECT_EQ(Read(0xD140), 0x5A);

    // Kernel bank 2 breaks one entry point: locked, but the hooks stay off.
    Write(0xD380, 0x8B);
    EXPECT_EQ(Read(0xE123), mFlash[0x78000 + 0x2123]);
    EXPECT_FALSE(KernelHooks());

    Sim().ColdReset();
    EXPECT_EQ(Read(0xD383), 0x80);
    EXPECT_FALSE(mpBoard->IsLocked());
}

// What a warm reset leaves and a cold reset restores, read back through the save-state record.
TEST_F(U1MBTest, WarmResetKeepsTheCartridgeDecoderAndFlashSettings) {
    QVSnapshotContext context;
    const auto record = [&] {
        const kqrefptr<IQVObjectState> state = mpBoard->SaveState(context);
        const auto* s = QVCastObjectState<QVSaveStateUltimate1MB>(state.get());
        return std::vector<int>{s->mUCTL, s->mUAUX, s->mUPBI, s->mColdFlag, s->mSDXCTL};
    };
    EXPECT_EQ(record(), (std::vector<int>{0x03, 0x03, 0x20, 0x80, 0x00}));

    Write(0xD5E0, 0x83);  // window off at bank 3, external cartridge on
    Write(0xD381, 0xD1);  // protected, SoundBoard, VBXE at $D7, stereo
    Write(0xD382, 0x35);  // PBI id $04 enabled, BASIC bank 3
    Write(0xD383, 0x00);
    Write(0xD380, 0xCB);  // I/O RAM, kernel bank 2, locked
    EXPECT_EQ(record(), (std::vector<int>{0xDB, 0xD1, 0x35, 0x00, 0x83}));

    Sim().WarmReset();
    EXPECT_EQ(record(), (std::vector<int>{0x53, 0xD1, 0x20, 0x00, 0x83}));
    EXPECT_TRUE(mpBoard->IsExternalCartEnabled());

    // The I/O RAM switch is left to the setup program even by a cold reset.
    Sim().ColdReset();
    EXPECT_EQ(record(), (std::vector<int>{0x43, 0x03, 0x20, 0x80, 0x00}));
}

TEST_F(U1MBTest, TheParallelBusDeviceAttachesOnlyWhenEnabledAndLocked) {
    QVPBIManager& pbi = *Sim().GetPBIManager();
    Write(0xD382, 0x05);  // id $04, enabled
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0);
    Write(0xD1FF, 0x04);
    EXPECT_FALSE(mpBoard->IsPBIOverlayActive());

    Write(0xD380, 0x83);
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0x04);
    pbi.Select(0x04);
    ASSERT_TRUE(mpBoard->IsPBIOverlayActive());
    EXPECT_EQ(Read(0xD810), mFlash[0x59810]);
    Write(0xD640, 0x3C);
    EXPECT_EQ(Read(0xD640), 0x3C);
    // I/O memory shows again while selected.
    Write(0xD150, 0x66);
    EXPECT_EQ(Read(0xD150), 0x66);

    Write(0xD1BF, 0x02);
    EXPECT_EQ(Read(0xD810), mFlash[0x5D810]);

    // Deselecting returns the firmware window to bank 0.
    Write(0xD1FF, 0x00);
    EXPECT_FALSE(mpBoard->IsPBIOverlayActive());
    EXPECT_EQ(Read(0xD810), mFlash[0x70000 + 0x1810]);
    Write(0xD1FF, 0x04);
    EXPECT_EQ(Read(0xD810), mFlash[0x59810]);

    // A higher id bit wins the selection, and a reset detaches the board.
    Sim().WarmReset();
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0);
    EXPECT_FALSE(mpBoard->IsPBIOverlayActive());
    Write(0xD382, 0x07);  // id $40
    Write(0xD380, 0x83);
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0x40);
}

TEST_F(U1MBTest, DecoderPagesAndTheirCallbacksFollowUAUXAndTheIOMemory) {
    int vbxeCalls = 0, soundBoardCalls = 0;
    mpBoard->SetOnVBXEPageChanged([&] { ++vbxeCalls; });
    mpBoard->SetOnSoundBoardPageChanged([&] { ++soundBoardCalls; });
    EXPECT_EQ(mpBoard->GetVBXEPage(), 0xD6);

    struct Step {
        uint16 mAddress;
        uint8 mValue;
        uint8 mPage;
        bool mSoundBoard;
        int mVBXECalls;
        int mSoundBoardCalls;
    };
    const Step steps[] = {
        {0xD381, 0x10, 0xD7, false, 1, 0},  // bit 4: $D7
        {0xD381, 0x10, 0xD7, false, 1, 0},  // no change, no call
        {0xD381, 0x30, 0x00, false, 2, 0},  // bit 5: off
        {0xD381, 0x70, 0x00, true, 2, 1},   // SoundBoard on
        {0xD381, 0x00, 0xD6, false, 3, 2},
        {0xD380, 0x43, 0xD6, false, 4, 2},  // I/O RAM on: the page reported changes
        {0xD380, 0x43, 0xD6, false, 4, 2},
        {0xD380, 0x03, 0xD6, false, 5, 2},  // and back
        {0xD381, 0x20, 0x00, false, 6, 2},
        {0xD380, 0x43, 0x00, false, 6, 2},  // no decoder page: nothing to report
    };
    for (const Step& s : steps) {
        Write(s.mAddress, s.mValue);
        EXPECT_EQ(mpBoard->GetVBXEPage(), s.mPage) << std::hex << s.mAddress << " " << (int)s.mValue;
        EXPECT_EQ(mpBoard->IsSoundBoardEnabled(), s.mSoundBoard);
        EXPECT_EQ(vbxeCalls, s.mVBXECalls) << std::hex << s.mAddress << " " << (int)s.mValue;
        EXPECT_EQ(soundBoardCalls, s.mSoundBoardCalls);
    }
    EXPECT_TRUE(mpBoard->IsIORAMEnabled());
    // The I/O RAM shows at $D600.
    Write(0xD655, 0x42);
    EXPECT_EQ(Read(0xD655), 0x42);
}

TEST_F(U1MBTest, CartridgeControlBanksTheWindowAndPassesTheExternalCartridge) {
    IQVDeviceCartridgePort* port = mpBoard->GetCartridgePort();
    ASSERT_NE(port, nullptr);
    CartBelow below;
    uint32 slot = 0;
    port->AddCartridge(&below, 1, slot);
    EXPECT_FALSE(below.mbLeft);
    EXPECT_FALSE(below.mbRight);

    Write(0xD5E0, 0x05);
    EXPECT_TRUE(mpBoard->IsCartWindowActive());
    EXPECT_EQ(Read(0xA010), mFlash[5 * 0x2000 + 0x10]);

    Write(0xD5E0, 0x80);  // window off, external cartridge in both windows
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    EXPECT_TRUE(below.mbLeft);
    EXPECT_TRUE(below.mbRight);
    Write(0xD382, 0x08);  // button mode: the external cartridge keeps only $8000-$9FFF
    EXPECT_FALSE(below.mbLeft);
    EXPECT_TRUE(below.mbRight);
    EXPECT_EQ(Read(0xD384), 0x80);
    Write(0xD382, 0x00);
    Write(0xD5E0, 0xC0);  // neither
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    EXPECT_FALSE(below.mbLeft);
    EXPECT_FALSE(below.mbRight);

    // Unlocked, BASIC follows the cartridge bank; locked, its own bank.
    Write(0xD5E0, 0xC3);
    SetPortB(0xFD);
    EXPECT_EQ(Read(0xA010), mFlash[3 * 0x2000 + 0x10]);
    Write(0xD382, 0x10);
    Write(0xD380, 0x83);
    EXPECT_EQ(Read(0xA010), mFlash[0x62010]);

    // The module switch: off turns the window off and the external cartridge on, and $D5E0
    // no longer banks.
    Sim().ColdReset();
    port->RemoveCartridge(slot, &below);
    port->AddCartridge(&below, 1, slot);
    Write(0xD5E0, 0x02);
    Write(0xD380, 0x13);
    EXPECT_FALSE(mpBoard->IsSDXModuleEnabled());
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    EXPECT_TRUE(below.mbLeft);
    EXPECT_TRUE(below.mbRight);
    Write(0xD5E0, 0x04);
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    // Back on, the window waits for the next bank write.
    Write(0xD380, 0x03);
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    Write(0xD5E0, 0x04);
    EXPECT_TRUE(mpBoard->IsCartWindowActive());
    EXPECT_EQ(Read(0xA010), mFlash[4 * 0x2000 + 0x10]);
    port->RemoveCartridge(slot, &below);
}

TEST_F(U1MBTest, ProgrammingTheFlashThroughTheKernelAndTheCartridgeWindow) {
    QVTestTempDir dir;
    // Protected: nothing reaches the chip.
    Write(0xD381, 0x80);
    ProgramByte(0xA000, 0xA100, 0x00);
    ProgramByte(0xC000, 0xE000, 0x00);
    EXPECT_EQ(0, memcmp(mpBoard->GetFlash(), mFlash.data(), kFlashSize));
    EXPECT_FALSE(mpBoard->IsFirmwareDirty());

    // Identification through the cartridge window, then back to the array.
    Write(0xD381, 0x00);
    Write(0xA555, 0xAA);
    Write(0xA2AA, 0x55);
    Write(0xA555, 0x90);
    EXPECT_EQ(Read(0xA000), 0x37);  // AMIC
    Write(0xA000, 0xF0);
    EXPECT_EQ(Read(0xA000), mFlash[0]);

    // Locked on kernel bank 1: a program at $E000 lands at $76000.
    Write(0xD380, 0x87);
    const uint8 value = 0x30;
    ProgramByte(0xC000, 0xE000, value);
    EXPECT_EQ(mpBoard->GetFlash()[0x76000], mFlash[0x76000] & value);
    EXPECT_TRUE(mpBoard->IsFirmwareDirty());
    ASSERT_TRUE(mpMachine->RunCycles(2000));
    EXPECT_EQ(Read(0xE000), mFlash[0x76000] & value);

    // Saving fails into a missing folder and leaves the image dirty; then succeeds.
    const std::string missing = dir / "none/u1mb.rom";
    EXPECT_ANY_THROW(mpBoard->SaveFirmware(KQTextU8ToW(KQStringSpanA(missing.data(), missing.size())).c_str()));
    EXPECT_TRUE(mpBoard->IsFirmwareDirty());
    const std::string path = dir / "u1mb.rom";
    {
        std::ofstream old(path, std::ios::binary);
        old << "old image";
    }
    mpBoard->SaveFirmware(KQTextU8ToW(KQStringSpanA(path.data(), path.size())).c_str());
    EXPECT_FALSE(mpBoard->IsFirmwareDirty());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(saved.size(), kFlashSize);
    EXPECT_EQ(0, memcmp(saved.data(), mpBoard->GetFlash(), kFlashSize));
}

// Each ROM area programs the bank it shows, by the MMU's mapping and the bank registers.
TEST_F(U1MBTest, EveryROMAreaProgramsTheBankItShows) {
    Write(0xD5E0, 0xC0);  // no cartridge window: $A000 shows BASIC or the game
    Write(0xD382, 0x90);  // BASIC bank 1, game bank 2
    Write(0xD380, 0x87);  // kernel bank 1, locked
    struct Case {
        uint8 mPortB;
        uint16 mBase;
        uint16 mAddress;
        uint32 mOffset;
    };
    const Case cases[] = {
        {0xFD, 0xA000, 0xA100, 0x62100},  // BASIC
        {0xFF, 0xC000, 0xC200, 0x74200},  // lower kernel
        {0xFF, 0xC000, 0xF800, 0x77800},  // upper kernel
        {0x7F, 0x5000, 0x5100, 0x75100},  // self-test
    };
    for (const Case& c : cases) {
        ASSERT_NE(mFlash[c.mOffset], 0) << std::hex << c.mOffset;
        SetPortB(c.mPortB);
        ProgramByte(c.mBase, c.mAddress, 0x00);
        ASSERT_TRUE(mpMachine->RunCycles(200));
        EXPECT_EQ(mpBoard->GetFlash()[c.mOffset], 0) << std::hex << c.mOffset;
        EXPECT_EQ(Read(c.mAddress), 0) << std::hex << c.mAddress;
    }
    // Everything else is as it was.
    std::vector<uint8> expected = mFlash;
    for (const Case& c : cases)
        expected[c.mOffset] = 0;
    EXPECT_EQ(0, memcmp(mpBoard->GetFlash(), expected.data(), kFlashSize));
}

TEST_F(U1MBTest, TheFlashChipComesFromTheOptionComparedWhole) {
    const std::pair<const char*, QVFlashType> cases[] = {
        {"SST39SF040", QVFlashType::SST39SF040}, {"Am29F040B", QVFlashType::Am29F040B},
        {"BM29F040", QVFlashType::BM29F040},     {"A29040", QVFlashType::A29040},
        {"sst39sf040", QVFlashType::A29040},     {"", QVFlashType::A29040},
        {"SST39SF040 ", QVFlashType::A29040},
    };
    for (const auto& [name, type] : cases) {
        Sim().SetUltimate1MBEnabled(false);
        g_QVOptions.mU1MBFlashChip = name;
        EnableBoard();
        EXPECT_EQ(mpBoard->GetFlashType(), type) << name;
    }
}

TEST(U1MBFirmware, LoadingReportsWhetherTheImageChanged) {
    QVUltimate1MBEmulator board;
    EXPECT_FALSE(board.LoadFirmware(nullptr, 0));
    const uint8 bytes[3] = {1, 2, 3};
    EXPECT_TRUE(board.LoadFirmware(bytes, 3));
    EXPECT_EQ(board.GetFlash()[2], 3);
    EXPECT_EQ(board.GetFlash()[3], 0xFF);
    EXPECT_FALSE(board.LoadFirmware(bytes, 3));
    std::vector<uint8> big(kFlashSize + 100, 0x5A);
    EXPECT_TRUE(board.LoadFirmware(big.data(), (uint32)big.size()));
    EXPECT_EQ(board.GetFlash()[kFlashSize - 1], 0x5A);
    EXPECT_TRUE(board.LoadFirmware(nullptr, 0));
    EXPECT_EQ(board.GetFlash()[0], 0xFF);
}

TEST_F(U1MBTest, ClockPinsAndStorage) {
    QVDeviceManager& dm = *Sim().GetDeviceManager();
    uint8 image[QVRTCDS1305Emulator::kImageSize] = {};
    for (uint32 i = 18; i < sizeof image; ++i)
        image[i] = (uint8)(i * 3);
    dm.SaveNVRAM(QVUltimate1MBEmulator::kClockStorageName, image, sizeof image);
    Sim().SetUltimate1MBEnabled(false);
    EnableBoard();

    // Reads the clock's RAM byte $20 over the pins: chip enable with the clock high, the
    // address, then eight bits.
    // The clock pin is inverted: bit 1 clear drives it high.
    const auto transfer = [&](uint8 out) {
        uint8 in = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const uint8 d = (out >> bit) & 1 ? 0x04 : 0;
            Write(0xD3E2, (uint8)(0x03 | d));  // leading edge: the clock shifts a bit out
            in = (uint8)((in << 1) | ((Read(0xD3E2) >> 3) & 1));
            Write(0xD3E2, (uint8)(0x01 | d));  // trailing edge: it takes one in
        }
        return in;
    };
    Write(0xD380, 0x83);  // locked: the clock pins still work
    Write(0xD3E2, 0x00);
    Write(0xD3E2, 0x01);
    transfer(0x20);
    const uint8 first = transfer(0);
    Write(0xD3E2, 0x00);
    EXPECT_EQ(first, image[18]);

    mpBoard->SaveNVRAM(dm);
    uint8 saved[QVRTCDS1305Emulator::kImageSize] = {};
    ASSERT_TRUE(dm.LoadNVRAM(QVUltimate1MBEmulator::kClockStorageName, saved, sizeof saved));
    EXPECT_EQ(0, memcmp(saved + 18, image + 18, sizeof image - 18));
}

TEST_F(U1MBTest, SaveStateRecordsTheRegistersAndRestoresThem) {
    QVSnapshotContext context;
    Write(0xD5E0, 0x84);        // window off, bank 4, external cartridge on
    Write(0xD382, 0xB6);        // id $10, enabled, BASIC 3, game 2
    Write(0xD381, 0x91);        // stereo, VBXE $D7, writes protected
    Write(0xD380, 0xC7);        // I/O RAM, bank 1, locked
    kqrefptr<IQVObjectState> state = mpBoard->SaveState(context);
    const auto* s = QVCastObjectState<QVSaveStateUltimate1MB>(state.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mUCTL, 0xD7);  // bit 4: the window is off
    EXPECT_EQ(s->mUAUX, 0x91);
    EXPECT_EQ(s->mUPBI, 0xB6);
    EXPECT_EQ(s->mColdFlag, 0x80);
    EXPECT_EQ(s->mSDXCTL, 0x84);
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0x10);

    Sim().ColdReset();
    mpBoard->LoadState(state.get(), context);
    EXPECT_TRUE(mpBoard->IsLocked());
    EXPECT_EQ(mpBoard->GetAttachedPBIId(), 0x10);
    EXPECT_TRUE(mpBoard->IsExternalCartEnabled());
    EXPECT_FALSE(mpBoard->IsCartWindowActive());
    EXPECT_EQ(mpBoard->GetVBXEPage(), 0xD7);
    EXPECT_TRUE(KernelHooks());
    EXPECT_EQ(Read(0xE123), mFlash[0x74000 + 0x2123]);
    const kqrefptr<IQVObjectState> againState = mpBoard->SaveState(context);
    const auto* again = QVCastObjectState<QVSaveStateUltimate1MB>(againState.get());
    EXPECT_EQ(again->mUCTL, s->mUCTL);
    EXPECT_EQ(again->mUAUX, s->mUAUX);
    EXPECT_EQ(again->mUPBI, s->mUPBI);
    EXPECT_EQ(again->mSDXCTL, s->mSDXCTL);

    // No record: the all-zero registers.
    mpBoard->LoadState(nullptr, context);
    EXPECT_FALSE(mpBoard->IsLocked());
    EXPECT_TRUE(mpBoard->IsCartWindowActive());
    EXPECT_EQ(mpBoard->GetVBXEPage(), 0xD6);
    EXPECT_EQ(Read(0xA010), mFlash[0x0010]);

    // A record of another type changes nothing.
    Write(0xD380, 0x87);
    kqrefptr<QVSaveStateMemoryBuffer> other(new QVSaveStateMemoryBuffer);
    EXPECT_THROW(mpBoard->LoadState(other.get(), context), QVSerializationCastException);
    EXPECT_TRUE(mpBoard->IsLocked());
}

// The cartridge module switch travels in the save state: a machine saved with it off must not
// bank a cartridge window at $D5E0 after loading.
TEST_F(U1MBTest, TheModuleSwitchSurvivesASaveStatePackage) {
    QVTestTempDir dir;
    Write(0xD380, 0x13);  // module off
    ASSERT_FALSE(mpBoard->IsSDXModuleEnabled());
    const std::string path = dir / "s.qvstate2";
    Sim().SaveState(KQTextU8ToW(KQStringSpanA(path.data(), path.size())).c_str());

    Sim().ColdReset();
    ASSERT_TRUE(mpBoard->IsSDXModuleEnabled());
    KQFileStream file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    KQZipArchive zip;
    zip.Init(&file);
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    reader->Deserialize(zip, &root, nullptr);
    ASSERT_NE(root, nullptr);
    kqrefptr<IQVSerializable> loaded(root);
    root->Release();
    ASSERT_TRUE(Sim().ApplySnapshot(*loaded, nullptr));
    EXPECT_FALSE(mpBoard->IsSDXModuleEnabled());
    Write(0xD5E0, 0x05);
    EXPECT_FALSE(mpBoard->IsCartWindowActive());

    // A record without the member keeps the switch as it is.
    QVSnapshotContext context;
    QVSaveStateUltimate1MB old;
    old.mUCTL = 0x13;
    old.mSDXCTL = 0x80;
    mpBoard->LoadState(&old, context);
    EXPECT_FALSE(mpBoard->IsSDXModuleEnabled());
    Write(0xD380, 0x03);
    ASSERT_TRUE(mpBoard->IsSDXModuleEnabled());
    mpBoard->LoadState(&old, context);
    EXPECT_TRUE(mpBoard->IsSDXModuleEnabled());
}

TEST_F(U1MBTest, StatusDump) {
    Write(0xD5E0, 0x82);
    Write(0xD382, 0x1D);  // id $04, enabled, button mode, BASIC 1
    Write(0xD380, 0x87);
    Lines out;
    mpBoard->DumpStatus(out);
    const std::vector<std::string> expected = {
        "Ultimate1MB status:",
        "Control registers   locked",
        "Kernel bank         1 ($74000)",
        "BASIC bank          1 ($62000)",
        "Game bank           0 ($68000)",
        "Cartridge bank      $04000 (disabled)",
        "I/O memory          disabled",
        "Flash writes        enabled",
        "PBI device ID       $04 (enabled)",
        "PBI button status   external cart inactive",
        "External cart ROM   $8000-9FFF only (PBI button mode)",
        "VBXE decoder        $d600",
        "SoundBoard decoder  disabled",
    };
    EXPECT_EQ(out.mLines, expected);
}

}  // namespace u1mb_test
