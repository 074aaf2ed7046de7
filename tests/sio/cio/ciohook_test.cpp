// The CIO hook against a small OS with its own CIO: the hook page, the OS routines it hooks,
// HATABS registration, dispatch to host devices, bursts, the write fast path, pending operations
// and the cassette open shortcut.
#include "sio/cio/ciotestrig.h"

#include <gtest/gtest.h>

#include <vector>

namespace ciohook_test {

// The page image, written out from the layout: NOP NOP JMP next page; the word P:$06..$0A; JMP
// to its own next byte and RTS; seven blocks of six words naming their own addresses.
std::vector<uint8> ExpectedHookPage(uint8 p) {
    std::vector<uint8> v = {0xEA, 0xEA, 0x4C, 0x00, (uint8)(p + 1), p, 0x06, p, 0x08, p, 0x0A, p, 0x4C, 0x0D, p, 0x60};
    for (int base = 0x10; base < 0x80; base += 0x10) {
        for (int w = 0; w < 12; w += 2) {
            v.push_back((uint8)(base + w));
            v.push_back(p);
        }
        v.insert(v.end(), {0x4C, (uint8)(base + 13), p, 0x60});
    }
    v.resize(256, 0xFF);
    return v;
}

TEST(CIOHook, HookPageImageAndMapping) {
    for (const uint8 page : {0xD6, 0xD3}) {
        SCOPED_TRACE(page);
        RecordingCIODevice h;
        CIOTestRig rig(page);
        // No device: no page mapped, no CIOV hook.
        EXPECT_FALSE(rig.Hook().HasHookPageLayer());
        rig.AddDevice(h, 'H');
        ASSERT_TRUE(rig.Hook().HasHookPageLayer());
        const std::vector<uint8> expected = ExpectedHookPage(page);
        EXPECT_EQ(std::vector<uint8>(rig.Hook().GetHookPageImage(), rig.Hook().GetHookPageImage() + 256), expected);
        const uint16 base = (uint16)(page << 8);
        for (int i = 0; i < 256; ++i) {
            const bool visible = page != 0xD3 || (i >= 0x40 && i < 0x80);
            const uint8 below = page == 0xD3 ? 0xA5 : 0x00;  // the PIA stand-in, or RAM
            ASSERT_EQ(rig.CPURead((uint16)(base + i)), visible ? expected[i] : below) << i;
            ASSERT_EQ(rig.AnticRead((uint16)(base + i)), below) << i;
        }
    }
}

TEST(CIOHook, OSRoutineValidity) {
    std::vector<uint8> lower(0x1000, 0xEA), upper(0x2800, 0xEA);
    auto put = [&](uint16 address, std::initializer_list<uint8> bytes) {
        uint8* p = address < 0xD000 ? &lower[address - 0xC000] : &upper[address - 0xD800];
        for (uint8 b : bytes)
            *p++ = b;
    };
    put(0xC100, {0x60});
    put(0xC200, {0xA0, 0x01, 0x60});
    put(0xE000, {0xA0, 0x01, 0x60});
    put(0xE100, {0xA0, 0x01, 0x61});
    put(0xFFFE, {0xA0, 0x01});  // a stub test there would read past the image
    put(0xCFFE, {0xA0, 0x01});
    struct Row {
        uint16 address;
        bool withLower;
        bool valid;
    } rows[] = {
        {0xC000, true, true},  {0xC000, false, false}, {0xC100, true, false}, {0xC200, true, false},
        {0xCFFE, true, true},  {0xE000, true, false},  {0xE100, true, true},  {0xFFFE, true, true},
        {0x0600, true, false}, {0xA000, true, false},  {0xD000, true, false}, {0xD7FF, true, false},
        {0xD800, true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(QVHLECIOHook::IsValidOSCIORoutine(r.address, r.withLower ? lower.data() : nullptr, upper.data()),
                  r.valid)
            << std::hex << r.address;
    }
    EXPECT_FALSE(QVHLECIOHook::IsValidOSCIORoutine(0xE000, lower.data(), nullptr));
}

TEST(CIOHook, RegistrationInHATABS) {
    RecordingCIODevice h, b;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    uint8* ram = rig.RAM();
    rig.CIOINV();
    // P C E S K from the OS, then H pointing at P:$70.
    const uint8 expected[] = {'H', 0x70, 0xD6};
    EXPECT_EQ(std::vector<uint8>(ram + 0x31A + 15, ram + 0x31A + 18), std::vector<uint8>(expected, expected + 3));
    EXPECT_EQ(ram[0x31A + 18], 0);
    EXPECT_TRUE(rig.Hook().IsCIOReady());
    EXPECT_TRUE(rig.Hook().HasCIODevice('H'));
    EXPECT_FALSE(rig.Hook().HasCIODevice('B'));

    // Added while ready: entered at once, in the first free entry.
    rig.AddDevice(b, 'B');
    EXPECT_EQ(ram[0x31A + 15], 'H');
    EXPECT_EQ(ram[0x31A + 18], 'B');

    // A DOS's D entry behind ours; an IOCB on H keeps H in place after its device goes.
    ram[0x31A + 21] = 'D';
    ram[0x31A + 22] = 0x34;
    ram[0x31A + 23] = 0x12;
    ram[0x340 + 0x20] = 15;
    rig.Hook().RemoveCIODevice(&h);
    EXPECT_EQ(ram[0x31A + 15], 'H');
    // B goes: the hole is filled by the last entry (D) and the IOCB naming it moves along.
    ram[0x340 + 0x30] = 21;
    rig.Hook().RemoveCIODevice(&b);
    EXPECT_EQ(ram[0x31A + 15], 'H');
    EXPECT_EQ(ram[0x31A + 18], 'D');
    EXPECT_EQ(ram[0x31A + 19], 0x34);
    EXPECT_EQ(ram[0x31A + 21], 0);
    EXPECT_EQ(ram[0x340 + 0x30], 18);
    EXPECT_EQ(ram[0x340 + 0x20], 15);

    // After a reset the CIOINV hook alone makes the hook ready when HATABS is already built.
    rig.Reset();
    EXPECT_FALSE(rig.Hook().IsCIOReady());
    rig.AddDevice(h, 'H');
    rig.Load(0x2100, {0x20, 0x6E, 0xE4, 0x4C, 0x03, 0x21});
    rig.Run(0x2100, 0x2103);
    EXPECT_TRUE(rig.Hook().IsCIOReady());
}

// A program loader's CIOV hook at priority 10 still runs before the one-shot registration.
TEST(CIOHook, HigherPriorityCIOVHookRunsFirst) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    std::vector<bool> readyAtLoader;
    QVCPUHookNode* loader = rig.mHooks.AddHook(kQVCPUHookMode_KernelROM, 0xE456, 10, [&](uint16) {
        readyAtLoader.push_back(rig.Hook().IsCIOReady());
        return (uint8)0;
    });
    rig.CIOINV();
    EXPECT_EQ(readyAtLoader, (std::vector<bool>{false}));
    EXPECT_TRUE(rig.Hook().IsCIOReady());
    rig.mHooks.RemoveHook(loader);
}

TEST(CIOHook, RegistrationFullTableAndParallelBusHandler) {
    RecordingCIODevice d;
    CIOTestRig rig;
    rig.Hook().SetPBIHookEnabled(true);
    for (uint8 c = 'F'; c <= 'O'; ++c)
        d.mLetters.push_back({c, kQVCIOUnitMaskAll});
    rig.AddDevice(d, 'A');
    rig.CIOINV();
    const uint8* hatabs = rig.RAM() + 0x31A;
    // Five OS entries and seven of ours fill the twelve; the rest are left out.
    const char names[] = "PCESKAFGHIJL";  // K is the keyboard's, never entered
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(hatabs[i * 3], (uint8)names[i]) << i;
    EXPECT_EQ(hatabs[15 + 1] | (hatabs[15 + 2] << 8), 0xE48F);
}

TEST(CIOHook, LookupByLetterAndUnit) {
    // The device set is ordered by object address, so devs[1] registers after devs[0] and its
    // entries come first in the chain: the newest registration wins per letter and unit.
    struct Row {
        uint32 mask0, mask1;
        const char* name;
        int device;
    } rows[] = {
        {kQVCIOUnitMaskAll, 1u << 2, "H2:FILE", 1}, {kQVCIOUnitMaskAll, 1u << 2, "H:FILE", 0},
        {kQVCIOUnitMaskAll, 1u << 2, "H7:FILE", 0}, {1u << 2, kQVCIOUnitMaskAll, "H2:FILE", 1},
        {1u << 2, 1u << 3, "H3:FILE", 1},           {1u << 2, 1u << 3, "H4:FILE", -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RecordingCIODevice devs[2];
        CIOTestRig rig;
        rig.AddDevice(devs[0], 'H', r.mask0);
        rig.AddDevice(devs[1], 'H', r.mask1);
        rig.CIOINV();
        rig.SetString(0x2000, r.name);
        rig.RAM()[0x2000 + strlen(r.name)] = 0x9B;
        EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 4, 0), r.device < 0 ? 0x82 : 1);
        for (int d = 0; d < 2; ++d) {
            if (d == r.device) {
                const char digit = r.name[1] == ':' ? '1' : r.name[1];
                EXPECT_EQ(devs[d].mLog, (std::vector<std::string>{std::string("open 1 ") + digit + " 4 0 " + r.name}));
            } else {
                EXPECT_TRUE(devs[d].mLog.empty());
            }
        }
    }
}

TEST(CIOHook, OpenGetPutCloseThroughCIO) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    uint8* ram = rig.RAM();
    // The name stops at the first byte below $20 or at $80 and up, and after 127 bytes.
    std::string longName = "H:" + std::string(200, 'A');
    rig.SetString(0x2000, longName.c_str());
    EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 12, 0), 1);
    EXPECT_EQ(h.mLog.back(), "open 1 1 12 0 " + longName.substr(0, 127));
    rig.SetString(0x2000, "H:AB\x9B" "CD");
    EXPECT_EQ(rig.CIO(2, 3, 0x2000, 0, 12, 0), 1);
    EXPECT_EQ(h.mLog.back(), "open 2 1 12 0 H:AB");

    // Get characters: 5,000 bytes in bursts of at most 1,024 per handler call.
    for (int i = 0; i < 5000; ++i)
        h.mSource.push_back((uint8)(i * 7));
    EXPECT_EQ(rig.CIO(1, 7, 0x3000, 5000), 1);
    EXPECT_EQ(h.mGetRequests, (std::vector<uint32>{1024, 1024, 1024, 1024, 904}));
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(ram[0x3000 + i], h.mSource[i]) << i;
    EXPECT_EQ(ram[0x340 + 16 + 8] | (ram[0x340 + 16 + 9] << 8), 0);  // our OS leaves the count at 0

    // Put characters in bursts: A counts as the first byte.
    for (int i = 0; i < 1500; ++i)
        ram[0x4000 + i] = (uint8)(i ^ 0x5A);
    ram[0x34A + 16] = 4;  // not opened for writing: the fast path leaves it to CIO's loop
    EXPECT_EQ(rig.CIO(1, 11, 0x4000, 1500), 1);
    EXPECT_EQ(h.mPutRequests, (std::vector<uint32>{1024, 476}));
    EXPECT_EQ(std::vector<uint8>(h.mSink.begin(), h.mSink.end()), std::vector<uint8>(ram + 0x4000, ram + 0x4000 + 1500));

    // Status and special reach the device; their bytes come back.
    ram[0x2EA] = 1;
    EXPECT_EQ(rig.CIO(1, 13), 1);
    EXPECT_EQ(ram[0x2EA], 0x11);
    ram[0x34C + 16] = 0x33;
    EXPECT_EQ(rig.CIO(1, 40, 0x5000, 7), 1);
    EXPECT_EQ(h.mLog.back(), "special 1 1 40 $5000 7");
    EXPECT_EQ(ram[0x34C + 16], 0xCC);

    // Close: the device, then the entry is gone and the OS marks the IOCB closed.
    h.mScript = {3};
    EXPECT_EQ(rig.CIO(1, 12), 3);
    EXPECT_EQ(h.mLog.back(), "close 1 1");
    EXPECT_EQ(ram[0x340 + 16], 0xFF);
    // A device error reaches the caller with N set.
    h.mScript = {0x8A};
    EXPECT_EQ(rig.CIO(2, 7, 0x3000, 10), 0x8A);
    EXPECT_TRUE(rig.ResultP() & 0x80);
}

TEST(CIOHook, DirectHandlerCallMovesOneByte) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    rig.SetString(0x2000, "H:F");
    ASSERT_EQ(rig.CIO(1, 3, 0x2000, 0, 4, 0), 1);
    h.mSource = {0x41, 0x42, 0x43};
    uint8* ram = rig.RAM();
    ram[0x22] = 7;
    ram[0x28] = 3;
    ram[0x24] = 0x00;
    ram[0x25] = 0x30;
    // LDX #$10; JSR P:$75 (get byte) from RAM; STA $0602; STY $0600; JMP *.
    rig.Load(0x2100, {0xA2, 0x10, 0x20, 0x75, 0xD6, 0x8D, 0x02, 0x06, 0x8C, 0x00, 0x06, 0x4C, 0x0B, 0x21});
    rig.Run(0x2100, 0x210B);
    EXPECT_EQ(rig.ResultA(), 0x41);
    EXPECT_EQ(ram[0x600], 1);
    EXPECT_EQ(h.mGetRequests, (std::vector<uint32>{1}));
}

TEST(CIOHook, DispatchRefusals) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    uint8* ram = rig.RAM();
    // X not a multiple of 16 below $80: straight to the handler routine.
    rig.Load(0x2100, {0xA2, 0x18, 0x20, 0x71, 0xD6, 0x8C, 0x00, 0x06, 0x4C, 0x08, 0x21});
    rig.Run(0x2100, 0x2108);
    EXPECT_EQ(ram[0x600], 0x82);
    // Get on an IOCB the host never opened, naming H through ICHIDZ: not standard, $82.
    ram[0x20] = 15;
    ram[0x21] = 1;
    rig.Load(0x2100, {0xA2, 0x10, 0x20, 0x75, 0xD6, 0x8C, 0x00, 0x06, 0x4C, 0x08, 0x21});
    rig.Run(0x2100, 0x2108);
    EXPECT_EQ(ram[0x600], 0x82);
    // Status on it still reaches the device named by ICHIDZ and ICDNOZ.
    ram[0x21] = 3;
    rig.Load(0x2100, {0xA2, 0x10, 0x20, 0x79, 0xD6, 0x8C, 0x00, 0x06, 0x4C, 0x08, 0x21});
    rig.Run(0x2100, 0x2108);
    EXPECT_EQ(ram[0x600], 1);
    EXPECT_EQ(h.mLog.back(), "status 1 3");
    EXPECT_TRUE(h.mGetRequests.empty());
}

TEST(CIOHook, WriteFastPath) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    uint8* ram = rig.RAM();
    rig.Hook().SetCIOPatchEnabled('H', true);  // the mask starts with P alone
    rig.SetString(0x2000, "H:OUT");
    ASSERT_EQ(rig.CIO(1, 3, 0x2000, 0, 8, 0), 1);
    rig.SetString(0x2100, "HELLO");
    ram[0x2105] = 'X';
    // Put record of the five letters without EOL: the device gets them and an EOL, in one call.
    EXPECT_EQ(rig.CIO(1, 9, 0x2100, 5), 1);
    EXPECT_EQ(h.mPutRequests, (std::vector<uint32>{6}));
    EXPECT_EQ(h.mSink, (std::vector<uint8>{'H', 'E', 'L', 'L', 'O', 0x9B}));
    EXPECT_EQ(ram[0x343 + 16], 1);
    EXPECT_EQ(ram[0x23], 1);
    EXPECT_EQ(ram[0x2F], 0x9B);
    // Put characters: exactly the length, no 1,024 cap; errors land in ICSTA.
    h.mSink.clear();
    h.mScript = {0x87};
    EXPECT_EQ(rig.CIO(1, 11, 0x4000, 3000), 0x87);
    EXPECT_EQ(h.mSink.size(), 3000u);
    EXPECT_EQ(ram[0x343 + 16], 0x87);
    // A buffer in $0100-$03FF goes the long way, through the handler.
    h.mPutRequests.clear();
    EXPECT_EQ(rig.CIO(1, 11, 0x0300, 4), 1);
    EXPECT_EQ(h.mPutRequests, (std::vector<uint32>{4}));
    // With the patch bit of H off too: CIO's put-record loop, one byte per call.
    rig.Hook().SetCIOPatchEnabled('H', false);
    h.mPutRequests.clear();
    EXPECT_EQ(rig.CIO(1, 9, 0x2100, 5), 1);
    EXPECT_EQ(h.mPutRequests, (std::vector<uint32>{1, 1, 1, 1, 1}));
}

TEST(CIOHook, PendingOperations) {
    RecordingCIODevice h;
    CIOTestRig rig;
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    uint8* ram = rig.RAM();
    rig.SetString(0x2000, "H:F");
    // -1 is polled until done, BREAK or not.
    ram[0x11] = 0;
    h.mScript = {-1, -1, -1, 1};
    EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 4, 0), 1);
    EXPECT_EQ(h.mLog.size(), 4u);
    EXPECT_EQ(h.mAborts, 0);
    // -2 with BREAK held: the device is told to abort and the caller sees $80.
    h.mScript = {-2};
    EXPECT_EQ(rig.CIO(2, 3, 0x2000, 0, 4, 0), 0x80);
    EXPECT_EQ(h.mAborts, 1);
    // A reset closes the IOCB entries.
    h.mLog.clear();
    rig.Reset();
    EXPECT_EQ(h.mLog, (std::vector<std::string>{"close 1 1"}));
    EXPECT_FALSE(rig.Hook().IsCIOReady());
}

TEST(CIOHook, PrinterThroughTheOSRoutine) {
    RecordingCIODevice p;
    CIOTestRig rig;
    rig.AddDevice(p, 'P');
    rig.CIOINV();
    uint8* ram = rig.RAM();
    rig.SetString(0x2000, "P:");
    // The OS opens P: itself (our OS's stub); the host device gets the put and the close, and
    // the OS's close runs as well.
    EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 8, 0), 1);
    EXPECT_TRUE(p.mLog.empty());
    rig.SetString(0x2100, "AB\x9B");
    EXPECT_EQ(rig.CIO(1, 9, 0x2100, 3), 1);
    EXPECT_EQ(p.mSink, (std::vector<uint8>{'A', 'B', 0x9B}));
    EXPECT_EQ(ram[CIOTestRig::kRecord + 3], 0);  // the OS's put never ran
    EXPECT_EQ(rig.CIO(1, 12), 1);
    EXPECT_EQ(p.mLog, (std::vector<std::string>{"close 1 1"}));
    EXPECT_EQ(ram[CIOTestRig::kRecord + 1], 1);

    // The patch bit off: the OS's own routine prints.
    rig.Hook().SetCIOPatchEnabled('P', false);
    EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 8, 0), 1);
    EXPECT_EQ(rig.CIO(1, 9, 0x2100, 3), 1);
    EXPECT_EQ(ram[CIOTestRig::kRecord + 3], 3);
    EXPECT_EQ(p.mSink.size(), 3u);

    // A printer put routine that is a stub of LDY #1 / RTS is not hooked.
    rig.Hook().SetCIOPatchEnabled('P', true);
    const uint16 putVector = (uint16)(ram[0xE436] | (ram[0xE437] << 8));
    ram[putVector + 1] = 0xA0;
    ram[putVector + 2] = 0x01;
    ram[putVector + 3] = 0x60;
    rig.Reset();
    rig.CIOINV();
    EXPECT_EQ(rig.CIO(2, 3, 0x2000, 0, 8, 0), 1);
    EXPECT_EQ(rig.CIO(2, 9, 0x2100, 3), 1);
    EXPECT_EQ(p.mSink.size(), 3u);
}

class CIOTestScreen final : public IQVCIOVirtualScreen {
public:
    void SetGetCharAddresses(uint16 editorGet, uint16 screenGet) override {
        mGetAddresses.push_back(editorGet);
        mGetAddresses.push_back(screenGet);
    }
    uint8 OnEditorCIOVector(QVCPUEmulator* cpu, QVCPUEmulatorMemory*, int offset) override {
        mLog.push_back("E" + std::to_string(offset));
        cpu->Ldy(1);
        return 0x60;
    }
    uint8 OnScreenCIOVector(QVCPUEmulator*, QVCPUEmulatorMemory*, int offset) override {
        mLog.push_back("S" + std::to_string(offset));
        return 0;
    }
    std::vector<uint16> mGetAddresses;
    std::vector<std::string> mLog;
};

// The virtual screen takes the OS's editor routines that are real code, only with a hook page.
TEST(CIOHook, VirtualScreenHooks) {
    CIOTestScreen screen;
    CIOTestRig rig;
    uint8* ram = rig.RAM();
    rig.Hook().SetVirtualScreen(&screen);
    rig.Hook().ReinitHooks(0);
    rig.CIOINV();
    rig.SetString(0x2000, "E:");
    EXPECT_EQ(rig.CIO(0, 3, 0x2000, 0, 12, 0), 1);
    EXPECT_TRUE(screen.mLog.empty());
    EXPECT_EQ(ram[CIOTestRig::kRecord + 0], 1);

    rig.Hook().ReinitHooks(0xD6);
    EXPECT_TRUE(rig.Hook().HasHookPageLayer());
    EXPECT_EQ(screen.mGetAddresses, (std::vector<uint16>{0, 0}));  // both get routines are stubs
    EXPECT_EQ(rig.CIO(0, 3, 0x2000, 0, 12, 0), 1);
    EXPECT_EQ(rig.CIO(0, 11, 0x2000, 2), 1);  // the editor's put is a stub: not hooked
    EXPECT_EQ(screen.mLog, (std::vector<std::string>{"E0"}));
    EXPECT_EQ(ram[CIOTestRig::kRecord + 0], 1);
    rig.Hook().SetVirtualScreen(nullptr);
}

class CIOTestDeck final : public IQVCIOCassetteDeck {
public:
    void Play() override { mLog.push_back("play"); }
    void SkipForward(float seconds) override { mLog.push_back("skip " + std::to_string((int)seconds)); }
    std::vector<std::string> mLog;
};

TEST(CIOHook, CassetteOpenShortcut) {
    CIOTestRig rig;
    CIOTestDeck deck;
    rig.Hook().SetCassetteDeck(&deck);
    rig.Hook().SetCassetteSIOPatchEnabled(true, 0xD6);
    rig.CIOINV();
    uint8* ram = rig.RAM();
    rig.SetString(0x2000, "C:");
    // Open for writing: the OS's own routine.
    EXPECT_EQ(rig.CIO(1, 3, 0x2000, 0, 8, 0x80), 1);
    EXPECT_EQ(ram[CIOTestRig::kRecord + 4], 1);
    EXPECT_TRUE(deck.mLog.empty());
    // Open for reading: the shortcut, FTYPE from ICAX2Z.
    ram[0x289] = 1;
    ram[0x3D] = ram[0x28A] = ram[0x3F] = 0x55;
    EXPECT_EQ(rig.CIO(2, 3, 0x2000, 0, 4, 0x80), 1);
    EXPECT_EQ(ram[CIOTestRig::kRecord + 4], 1);
    EXPECT_EQ(deck.mLog, (std::vector<std::string>{"play", "skip 9"}));
    EXPECT_EQ(ram[0x3E], 0x80);
    EXPECT_EQ((std::vector<uint8>{ram[0x289], ram[0x3D], ram[0x28A], ram[0x3F], ram[0x2FC]}),
              (std::vector<uint8>{0, 0x80, 0x80, 0, 0xFF}));
    // The open-for-input vector is taken whatever the mode.
    rig.Load(0x2100, {0x20, 0x7D, 0xE4, 0x8C, 0x00, 0x06, 0x4C, 0x06, 0x21});
    rig.Run(0x2100, 0x2106);
    EXPECT_EQ(ram[0x600], 1);
    EXPECT_EQ(ram[CIOTestRig::kRecord + 5], 0);
    EXPECT_EQ(deck.mLog.size(), 4u);
    // Without the cassette patch nothing is hooked.
    rig.Hook().SetCassetteSIOPatchEnabled(false, 0xD6);
    rig.Run(0x2100, 0x2106);
    EXPECT_EQ(ram[CIOTestRig::kRecord + 5], 1);
}

TEST(CIOHook, ParallelBusPathFlags) {
    RecordingCIODevice h, e;
    CIOTestRig rig;
    rig.Hook().SetPBIHookEnabled(true);
    rig.AddDevice(h, 'H');
    rig.CIOINV();
    rig.SetString(0x2000, "H:F");
    uint8* ram = rig.RAM();
    ram[0x24] = 0x00;
    ram[0x25] = 0x20;
    rig.mCPU.SetX(0x10);
    struct Row {
        uint8 index;
        sint32 answer;
        uint8 pBefore, pAfter;
    } rows[] = {
        {0, -1, 0x30, 0x70},  // pending: V
        {6, 1, 0x70, 0x31},   // handled: C, no V
        {6, 1, 0x71, 0xB1},   // nothing pending any more: $82 (N from Y), handled
        {1, 1, 0x30, 0x31},   // close of the IOCB the open recorded
    };
    for (const Row& r : rows) {
        h.mScript = {r.answer};
        rig.mCPU.SetP(r.pBefore);
        rig.Hook().TryAccelPBIRequest(r.index);
        EXPECT_EQ(rig.mCPU.GetP(), r.pAfter) << (int)r.index;
    }
    // Not handled (a standard letter on open) leaves C.
    rig.SetString(0x2000, "E:");
    rig.AddDevice(e, 'E');
    rig.mCPU.SetP(0x71);
    rig.Hook().TryAccelPBIRequest(0);
    EXPECT_EQ(rig.mCPU.GetP(), 0x31);
    EXPECT_EQ(QVGetHLECIOHook(&rig.Hook()), &rig.Hook());
    EXPECT_EQ(QVGetHLECIOHook(nullptr), nullptr);
}

}  // namespace ciohook_test
