// Starting the built-in operating systems: cold and warm starts, memory sizing, cartridges,
// BASIC and game selection on the XL, the disk boot.

#include "firmwaretest.h"

#include <core/resources.h>

#include <algorithm>
#include <string>

namespace firmware_boot_test {

using namespace fwtest;
using Model = FirmwareMachine::Model;

uint16 FindMemoryClear(const FirmwareMachine& m) {
    static const uint8 kLoop[] = {0x91, 0x66, 0xC8, 0xD0, 0xFB, 0xE6, 0x67, 0xCA, 0xD0, 0xF6};
    for (uint32 a = 0xE400; a <= 0xFFF5; ++a) {
        if (std::equal(std::begin(kLoop), std::end(kLoop), m.mOS.end() - (0x10000 - a)))
            return (uint16)a;
    }
    return 0;
}

// A boot disk: three sectors loaded at $3000, the continuation at $3006 (given code, else
// "mark and accept"), initialisation at $3080 counting its calls in $0611 and setting DOSVEC to
// a loop at $3090.
TestDisk MakeBootDisk(const std::vector<uint8>& continuation = {0xEE, 0x10, 0x06, 0x18, 0x60}) {
    TestDisk d;
    const std::vector<uint8> header = {0x00, 0x03, 0x00, 0x30, 0x80, 0x30};
    std::copy(header.begin(), header.end(), d.sectors.begin());
    std::copy(continuation.begin(), continuation.end(), d.sectors.begin() + 6);
    const std::vector<uint8> init = {0xEE, 0x11, 0x06,              // INC $0611
                                     0xA9, 0x90, 0x85, 0x0A,        // DOSVEC := $3090
                                     0xA9, 0x30, 0x85, 0x0B, 0x60,  // RTS
                                     0, 0, 0, 0,
                                     0x4C, 0x90, 0x30};             // $3090: JMP $3090
    std::copy(init.begin(), init.end(), d.sectors.begin() + 0x80);
    for (uint32 i = 0x100; i < 0x180; ++i)
        d.sectors[i] = (uint8)(i * 7);
    return d;
}
// Power-up of the 400/800 to its first disk call: the memory clear with the loop the emulator
// recognises, the system set up, the first DSKINV within 30 frames; then with no drive the
// status request times out and the idle screen shows the system's name.
TEST(FirmwareBoot, ColdStart800) {
    FirmwareMachine m(Model::k800, 0xC000);
    const uint16 clear = FindMemoryClear(m);
    ASSERT_NE(clear, 0);
    bool cleared = false;
    ASSERT_TRUE(m.RunUntil(
        [&] {
            if (m.PC() == clear && !cleared) {
                cleared = true;
                EXPECT_EQ(m.PeekWord(0x66), 0x0100);
                EXPECT_EQ(m.CPU().GetA(), 0);
                EXPECT_EQ(m.CPU().GetX(), 0xBF);
                EXPECT_EQ(m.CPU().GetY(), 0);
            }
            return m.PC() == kDSKINV;
        },
        30 * kFrame));
    EXPECT_TRUE(cleared);
    printf("[ figures  ] 400/800: first DSKINV after %.2f frames\n", m.Cycle() / (double)kFrame);

    EXPECT_EQ(m.Peek(kRAMTOP), 0xC0);
    EXPECT_EQ(m.Peek(0x2E4), 0xC0);  // RAMSIZ
    EXPECT_EQ(m.PeekWord(kMEMTOP), 0xBC1F);
    EXPECT_EQ(m.PeekWord(kMEMLO), 0x0700);
    EXPECT_EQ(m.PeekWord(0x0E), 0);  // APPMHI
    for (uint32 a = 0x0480; a < 0xBC00; ++a)
        ASSERT_EQ(m.Peek((uint16)a), 0) << std::hex << a;
    EXPECT_EQ(m.Peek(kWARMST), 0);
    EXPECT_NE(m.Peek(kCOLDST), 0);  // the start is not finished
    EXPECT_EQ(m.Peek(kPOKMSK), 0xC0);
    EXPECT_EQ(m.mIRQEN, 0xC0);
    EXPECT_EQ(m.mNMIEN, 0x40);
    EXPECT_EQ(m.PeekWord(0x222), 0xE45F);  // VVBLKI = SYSVBV
    EXPECT_EQ(m.PeekWord(0x224), 0xE462);  // VVBLKD = XITVBV
    EXPECT_NE(m.Peek(kBRKKEY), 0);
    EXPECT_EQ(m.Peek(kCH), 0xFF);
    EXPECT_EQ(m.PeekWord(kDOSVEC), kBLKBDV);
    const uint8 handlers[] = {'P', 0x30, 0xE4, 'C', 0x40, 0xE4, 'E', 0x00, 0xE4, 'S', 0x10, 0xE4, 'K', 0x20, 0xE4};
    for (uint32 i = 0; i < sizeof handlers; ++i)
        EXPECT_EQ(m.Peek((uint16)(kHATABS + i)), handlers[i]) << i;
    for (uint32 i = 15; i < 36; ++i)
        EXPECT_EQ(m.Peek((uint16)(kHATABS + i)), 0) << i;
    EXPECT_EQ(m.Peek(0x340), 6);  // IOCB 0 open on the screen editor, the others closed
    for (uint32 iocb = 1; iocb < 8; ++iocb)
        EXPECT_EQ(m.Peek((uint16)(0x340 + 16 * iocb)), 0xFF) << iocb;
    // The display list of the 40 x 24 screen below RAMTOP; the switches were read before the
    // display came on.
    EXPECT_EQ(m.PeekWord(0x230), 0xBC20);
    EXPECT_EQ(m.PeekWord(0x58), 0xBC40);
    EXPECT_EQ(m.Peek(0x22F), 0x22);
    const uint8 dl[] = {0x70, 0x70, 0x70, 0x42, 0x40, 0xBC, 0x02};
    for (uint32 i = 0; i < sizeof dl; ++i)
        EXPECT_EQ(m.Peek((uint16)(0xBC20 + i)), dl[i]) << i;
    EXPECT_EQ(m.Peek(0xBC20 + 29), 0x41);
    EXPECT_EQ(m.PeekWord(0xBC20 + 30), 0xBC20);
    EXPECT_GT(m.mConsolReadsBeforeDMA, 0u);
    EXPECT_EQ(m.Peek(kDCOMND), 'S');
    EXPECT_EQ(m.Peek(kDUNIT), 1);

    ASSERT_TRUE(m.RunToPC(kBLKBDV, 60 * kFrame));
    EXPECT_EQ(m.Peek(kCOLDST), 0);
    EXPECT_EQ(m.mFrames.size(), 26u);
    for (const auto& f : m.mFrames)
        EXPECT_TRUE(f[0] == 0x31 && f[1] == 'S') << std::hex << (int)f[0] << " " << (int)f[1];
    m.RunCycles(3 * kFrame);
    EXPECT_EQ(ScreenRow(m, 0), "QuelvanOS 1.0 for 400/800");
    EXPECT_EQ(m.mDList, 0xBC20);
    EXPECT_EQ(m.mDMACTL, 0x22);
    EXPECT_GT(m.mFirstDMACycle, 0u);
}

// The XL reaches its first serial call (the handler poll) as fast; the poll reset and the
// unanswered poll each take one pass of 13 command frames with a short wait for the
// acknowledge, so that the disk boot still begins within 30 frames.
TEST(FirmwareBoot, ColdStartXL) {
    FirmwareMachine m(Model::kXL, 0x10000);
    ASSERT_TRUE(m.RunToPC(kSIOV, 30 * kFrame));
    const double firstSerial = m.Cycle() / (double)kFrame;
    ASSERT_TRUE(m.RunToPC(kDSKINV, 30 * kFrame));
    printf("[ figures  ] XL: first SIOV after %.2f frames, first DSKINV after %.2f frames\n", firstSerial,
           m.Cycle() / (double)kFrame);
    EXPECT_LE(m.Cycle(), 30 * kFrame);
    ASSERT_EQ(m.mFrames.size(), 26u);
    for (size_t i = 0; i < m.mFrames.size(); ++i) {
        const uint8 aux = i < 13 ? 0x4F : 0x00;
        EXPECT_EQ(m.mFrames[i], (std::array<uint8, 4>{0x4F, 0x40, aux, aux})) << i;
    }
    EXPECT_EQ(m.Peek(kRAMTOP), 0xC0);
    EXPECT_EQ(m.PortB() & 0x83, 0x81) << "OS on, self-test off, BASIC bit low";
    EXPECT_EQ(m.PortB() & 0x7C, 0x7C) << "no bank, no game";
    EXPECT_EQ(m.Peek(kBASICF), 0);
    EXPECT_EQ(m.Peek(0x3FA), 0);  // GINTLK: no cartridge
    EXPECT_EQ(m.PeekWord(0x2D5), 128);  // DSCTLN
}

// Memory is sized in 4 KB steps up to the first block that does not keep what is written, where
// unconnected addresses return the last bus value; a cartridge ends it.
TEST(FirmwareBoot, MemorySizing) {
    struct Case {
        Model model;
        uint32 ramTop;
        bool left, right, basic;
        uint8 expect;
    };
    const Case cases[] = {
        {Model::k800, 0x2000, false, false, false, 0x20}, {Model::k800, 0x4000, false, false, false, 0x40},
        {Model::k800, 0xA000, false, false, false, 0xA0}, {Model::k800, 0xC000, false, false, false, 0xC0},
        {Model::k800, 0xC000, true, false, false, 0xA0},  {Model::k800, 0xC000, false, true, false, 0x80},
        {Model::k800, 0x8000, true, false, false, 0x80},  {Model::kXL, 0x10000, false, false, true, 0xA0},
        {Model::kXL, 0x4000, false, false, false, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == Model::kXL ? "XL " : "800 ") << std::hex << c.ramTop
                                        << (c.left ? " left" : "") << (c.right ? " right" : ""));
        FirmwareMachine m(c.model, c.ramTop);
        if (c.left)
            m.mLeftCart = MakeCartridge(0x01);
        if (c.right)
            m.mRightCart = MakeCartridge(0x01, 0x8000);
        if (c.basic)
            m.mBasic = MakeCartridge(0x01);
        m.PowerOn();
        ASSERT_TRUE(m.RunToPC(kSIOV, 30 * kFrame));
        EXPECT_EQ(m.Peek(kRAMTOP), c.expect);
        for (uint32 a = 0x1000; a < c.expect * 256u - 0x400; a += 0x1000)
            EXPECT_EQ(m.Peek((uint16)a), 0) << std::hex << a;
    }
}

// The disk boot: status, sector 1 with the header, the other sectors at the load address, the
// continuation at load + 6, DOSINI called and BOOT? set, then DOSVEC. A warm start (the RESET
// key's NMI on the 400/800) keeps memory and calls DOSINI again without booting.
TEST(FirmwareBoot, DiskBootAndWarmStart800) {
    FirmwareMachine m(Model::k800, 0xC000);
    TestDisk disk = MakeBootDisk();
    disk.Attach(m);
    ASSERT_TRUE(m.RunToPC(0x3090, 60 * kFrame));
    EXPECT_TRUE(std::equal(disk.sectors.begin(), disk.sectors.begin() + 384, m.mRAM + 0x3000));
    EXPECT_EQ(m.Peek(0x0610), 1);  // the continuation ran
    EXPECT_EQ(m.Peek(0x0611), 1);  // DOSINI ran
    EXPECT_EQ(m.PeekWord(kDOSINI), 0x3080);
    EXPECT_EQ(m.Peek(kBOOTQ) & 1, 1);
    EXPECT_EQ(m.Peek(0x240), 0);         // DFLAGS
    EXPECT_EQ(m.Peek(0x241), 3);         // DBSECT
    EXPECT_EQ(m.PeekWord(0x242), 0x3000);  // BOOTAD
    EXPECT_EQ(m.Peek(kCOLDST), 0);
    EXPECT_EQ(m.Peek(0x246), 0xE0);  // DSKTIM from the status reply
    const std::vector<std::array<uint8, 4>> expect = {
        {0x31, 'S', 0, 0}, {0x31, 'R', 1, 0}, {0x31, 'R', 2, 0}, {0x31, 'R', 3, 0}};
    EXPECT_EQ(disk.commands, expect);

    m.Poke(0x5000, 0x5A);
    m.PressReset();
    ASSERT_TRUE(m.RunUntil([&] { return m.PC() == 0x3090 && m.Peek(0x0611) == 2; }, 60 * kFrame));
    EXPECT_EQ(m.Peek(kWARMST), 0xFF);
    EXPECT_EQ(m.Peek(0x5000), 0x5A);
    EXPECT_EQ(disk.commands.size(), 4u);
    EXPECT_EQ(m.Peek(kCOLDST), 0);
}

// A continuation that refuses the boot (carry set), or a sector that cannot be read, shows
// "BOOT ERROR" and starts over from sector 1.
TEST(FirmwareBoot, BootError) {
    {
        FirmwareMachine m(Model::k800, 0xC000);
        // INC $0612; LDA $0612; CMP #2; BCS +2; SEC; RTS; CLC; RTS: refuses the first time.
        TestDisk disk = MakeBootDisk({0xEE, 0x12, 0x06, 0xAD, 0x12, 0x06, 0xC9, 0x02, 0xB0, 0x02, 0x38, 0x60, 0x18, 0x60});
        disk.Attach(m);
        ASSERT_TRUE(m.RunToPC(0x3090, 90 * kFrame));
        EXPECT_EQ(m.Peek(0x0612), 2);
        EXPECT_EQ(ScreenRow(m, 0), "BOOT ERROR");
        EXPECT_EQ(ScreenRow(m, 1), "");
        EXPECT_EQ(disk.commands.size(), 7u);
        EXPECT_EQ(disk.commands[4], (std::array<uint8, 4>{0x31, 'R', 1, 0}));
    }
    {
        FirmwareMachine m(Model::k800, 0xC000);
        TestDisk disk = MakeBootDisk();
        int refusals = 0;
        m.mOnCommand = [&](const std::array<uint8, 4>& f) {
            if (f[1] == 'R' && f[2] == 2 && refusals < 26) {
                ++refusals;
                disk.commands.push_back(f);
                return FirmwareMachine::SioReply{FirmwareMachine::Nak()};
            }
            return disk.Answer(f);
        };
        ASSERT_TRUE(m.RunToPC(0x3090, 200 * kFrame));
        EXPECT_EQ(refusals, 26);  // 13 command frames, twice
        EXPECT_EQ(ScreenRow(m, 0), "BOOT ERROR");
        ASSERT_EQ(disk.commands.size(), 2u + 26 + 3);
        EXPECT_EQ(disk.commands[28], (std::array<uint8, 4>{0x31, 'R', 1, 0}));
    }
}

// Cartridges: initialised through $xFFE; the disk is booted when no cartridge is present or one
// asks for it (flag bit 0); a cartridge with flag bit 2 is started through $xFFA, the left one
// first; flag bit 7 gets the machine before anything is set up.
TEST(FirmwareBoot, CartridgeRules) {
    struct Case {
        Model model;
        int leftFlags, rightFlags;  // -1: no cartridge
        uint16 expectRun;           // where the machine ends up
        bool expectDiskBoot;
    };
    const Case cases[] = {
        {Model::k800, 0x04, -1, 0xA010, false}, {Model::k800, 0x05, -1, 0xA010, true},
        {Model::k800, 0x00, -1, kBLKBDV, false}, {Model::k800, -1, 0x04, 0x8010, false},
        {Model::k800, 0x04, 0x04, 0xA010, false}, {Model::k800, 0x00, 0x05, 0x8010, true},
        {Model::kXL, 0x04, -1, 0xA010, false},    {Model::kXL, 0x01, -1, kBLKBDV, true},
    };
    const std::vector<uint8> initL = {0xEE, 0x20, 0x06, 0x60}, initR = {0xEE, 0x21, 0x06, 0x60};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == Model::kXL ? "XL" : "800") << " left " << c.leftFlags
                                        << " right " << c.rightFlags);
        FirmwareMachine m(c.model, c.model == Model::kXL ? 0x10000 : 0xC000);
        if (c.leftFlags >= 0)
            m.mLeftCart = MakeCartridge((uint8)c.leftFlags, 0xA000, initL);
        if (c.rightFlags >= 0)
            m.mRightCart = MakeCartridge((uint8)c.rightFlags, 0x8000, initR);
        m.PowerOn();
        ASSERT_TRUE(m.RunToPC(c.expectRun, 150 * kFrame));
        EXPECT_EQ(m.Peek(0x0620), c.leftFlags >= 0 ? 1 : 0);
        EXPECT_EQ(m.Peek(0x0621), c.rightFlags >= 0 ? 1 : 0);
        const bool diskBoot = std::any_of(m.mFrames.begin(), m.mFrames.end(),
                                          [](const auto& f) { return f[0] == 0x31 && f[1] == 'S'; });
        EXPECT_EQ(diskBoot, c.expectDiskBoot);
        EXPECT_EQ(m.Peek(kCOLDST), 0);
        if (c.model == Model::kXL) {
            EXPECT_EQ(m.PortB() & 0x02, 0x02) << "BASIC off with a cartridge";
        }
    }

    // Flag bit 7: the init address is jumped to before memory is cleared or interrupts are on.
    FirmwareMachine m(Model::k800, 0xC000);
    m.mLeftCart = MakeCartridge(0x80, 0xA000, {0x4C, 0x00, 0xA0});
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0xA000, 2 * kFrame));
    EXPECT_EQ(m.mNMIEN, 0);
    EXPECT_NE(m.Peek(0x3000), 0) << "memory not cleared";
}

// What the XL maps at $A000: BASIC unless OPTION is held or a cartridge is present (or a warm
// start finds it off); the XEGS game with no keyboard or SELECT held when it has a header.
TEST(FirmwareBoot, XLBasicAndGame) {
    struct Case {
        uint8 held;
        bool noKeyboard, game;
        uint8 expectPortB;  // bits 1 (BASIC, low = on) and 6 (game, low = on)
        uint16 expectRun;
    };
    const Case cases[] = {
        {0x00, false, false, 0x40, 0xA010},  // BASIC starts
        {0x04, false, false, 0x42, 0x5000},  // OPTION: BASIC off, nothing to start: the self-test
        {0x00, true, true, 0x02, 0xA010},    // XEGS without keyboard: the game
        {0x02, false, true, 0x02, 0xA010},   // SELECT: the game
        {0x02, false, false, 0x40, 0xA010},  // SELECT without a game ROM: BASIC
        {0x04, true, true, 0x02, 0xA010},    // the game wins over OPTION
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << (int)c.held << " no keyboard " << c.noKeyboard << " game " << c.game);
        FirmwareMachine m(Model::kXL, 0x10000);
        m.mBasic = MakeCartridge(0x04);
        if (c.game)
            m.mGame = MakeCartridge(0x04);
        m.mConsoleHeld = c.held;
        m.mTrig[2] = c.noKeyboard ? 0 : 1;
        m.PowerOn();
        ASSERT_TRUE(m.RunToPC(c.expectRun, 150 * kFrame));
        EXPECT_EQ(m.PortB() & 0x42, c.expectPortB);
        EXPECT_EQ(m.Peek(kBASICF) == 0, (c.expectPortB & 0x02) == 0);
        EXPECT_EQ(m.Peek(kRAMTOP), c.expectRun == 0xA010 ? 0xA0 : 0xC0);
    }

    // A warm start keeps BASIC off once OPTION turned it off, even with OPTION released.
    FirmwareMachine m(Model::kXL, 0x10000);
    m.mBasic = MakeCartridge(0x04);
    m.mConsoleHeld = 0x04;
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0x5000, 150 * kFrame));
    m.mConsoleHeld = 0;
    m.Poke(kCOLDST, 0);  // as after a finished start
    m.PressReset();
    ASSERT_TRUE(m.RunToPC(0x5000, 150 * kFrame));
    EXPECT_EQ(m.Peek(kWARMST), 0xFF);
    EXPECT_EQ(m.PortB() & 0x02, 0x02);
}

// The XL warm-starts on RESET only when the last start finished, the power-up signature is
// intact and the cartridge line has not changed; otherwise it starts cold.
TEST(FirmwareBoot, XLWarmOrCold) {
    FirmwareMachine m(Model::kXL, 0x10000);
    BootToCartridge(m);
    EXPECT_EQ(m.Peek(kWARMST), 0);
    EXPECT_EQ(m.Peek(0x3FA), 1);  // GINTLK
    m.Poke(0x4000, 0x77);
    m.PressReset();
    ASSERT_TRUE(m.RunToPC(0xA010, 120 * kFrame));
    EXPECT_EQ(m.Peek(kWARMST), 0xFF);
    EXPECT_EQ(m.Peek(0x4000), 0x77);

    struct Spoil {
        const char* what;
        uint16 addr;
        uint8 value;
    };
    for (const Spoil s : {Spoil{"signature", 0x33D, 0x00}, Spoil{"unfinished start", kCOLDST, 0xFF},
                          Spoil{"cartridge line", 0x3FA, 0x00}}) {
        SCOPED_TRACE(s.what);
        m.Poke(0x4000, 0x77);
        m.Poke(s.addr, s.value);
        m.PressReset();
        ASSERT_TRUE(m.RunToPC(0xA010, 120 * kFrame));
        EXPECT_EQ(m.Peek(kWARMST), 0);
        EXPECT_EQ(m.Peek(0x4000), 0);
    }
}

// The placeholder for a missing operating system shows its one line and stays there.
TEST(FirmwareBoot, NoKernelPlaceholder) {
    FirmwareMachine m(Model::kXL, 0x10000);
    kqfastvector<uint8> image;
    ASSERT_TRUE(QVLoadKernelResource(124, image));
    m.mOS.assign(image.begin(), image.end());
    m.PowerOn();
    m.RunCycles(2 * kFrame);
    EXPECT_EQ(m.mDList, 0x0400);
    EXPECT_EQ(m.mDMACTL, 0x22);
    EXPECT_EQ(m.mCHBASE, 0xE0);
    std::string text;
    for (uint16 a = 0x0440; a < 0x0468; ++a)
        text += (char)(m.Peek(a) + 0x20);
    EXPECT_EQ(text, "          NO KERNEL ROM IMAGE           ");
}

}  // namespace firmware_boot_test
