// The built-in 5200 system and the placeholder images on whole headless machines: the title
// screen, the start of a cartridge through ($BFFE), the interrupt vectors a cartridge hooks,
// the RESET key, and the placeholders' messages.

#include "simtesthelpers.h"

#include <base/crc.h>
#include <core/resources.h>
#include <machine/firmware.h>
#include <machine/memorymanager.h>
#include <machine/portmanager.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace firmware5200_test {

// What the test cartridge (roms/cart5200.s) records.
constexpr uint16 kStartFrame = 0x3000, kStarted = 0x3001, kVBICount = 0x3002, kKey = 0x3003, kKeyCount = 0x3004,
                 kPots = 0x3008;
// Variables of the system.
constexpr uint16 kPOKMSK = 0x00, kRTCLOK = 0x01, kCRITIC = 0x03, kSDLSTL = 0x05, kSDMCTL = 0x07, kCOLOR0 = 0x0C;
constexpr uint16 kVIMIRQ = 0x0200;
constexpr uint32 kTitleFrames = 128;

std::vector<uint8> BuiltIn(int resource) {
    kqfastvector<uint8> v;
    EXPECT_TRUE(QVLoadKernelResource(resource, v)) << resource;
    return std::vector<uint8>(v.begin(), v.end());
}

uint32 CRC32(const std::vector<uint8>& data) {
    KQCRCChecker c(KQCRCTable::CRC32);
    c.Init();
    c.Process(data.data(), (int)data.size());
    return c.CRC();
}

QVHeadlessMachine::Config ConsoleConfig(const std::vector<uint8>& os) {
    QVHeadlessMachine::Config c = SimTestConfig(os, kQVHardwareMode_5200);
    c.mMemoryMode = kQVMemoryMode_16K;
    return c;
}

// A 5200 on the built-in system with a 4 KB cartridge at $B000-$BFFF, cold-started.
class Console5200 {
public:
    explicit Console5200(const std::vector<uint8>& cart)
        : mOS(BuiltIn(136)), mCart(cart), mMachine(ConsoleConfig(mOS)) {
        mCart.resize(4096, 0xFF);
        QVMemoryManager& mm = *mMachine.Sim().GetMemoryManager();
        mpLayer = mm.CreateLayer(8, mCart.data(), 0xB0, 0x10, true);
        mm.EnableLayer(mpLayer, true);
        mMachine.Sim().ColdReset();
    }
    ~Console5200() { mMachine.Sim().GetMemoryManager()->DeleteLayer(mpLayer); }

    QVHeadlessMachine& M() { return mMachine; }
    void PressKey(int line) {
        bool keys[64] = {};
        for (int k : {2 * line, 2 * line + 1, 2 * line + 32, 2 * line + 33})
            keys[k] = true;
        mMachine.Sim().GetPokey().SetKeyMatrix(keys);
    }
    void ReleaseKeys() { mMachine.Sim().GetPokey().SetKeyMatrix(nullptr); }

private:
    std::vector<uint8> mOS;
    std::vector<uint8> mCart;
    QVHeadlessMachine mMachine;
    QVMemoryLayer* mpLayer = nullptr;
};

// The text of `rows` mode-2 lines from the address of the display list's first LMS instruction.
std::string ScreenText(QVHeadlessMachine& m, uint16 list, int rows) {
    uint16 a = list;
    while ((m.Peek(a) & 0x4F) != 0x42 && a < list + 64)
        ++a;
    const uint16 screen = m.PeekWord((uint16)(a + 1));
    std::string text;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < 40; ++c)
            line += (char)((m.Peek((uint16)(screen + r * 40 + c)) & 0x3F) + 0x20);
        const size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
        text += (first == std::string::npos ? "" : line.substr(first, last - first + 1)) + "|";
    }
    return text;
}

void MaybeWritePNG(QVHeadlessMachine& m, const char* name) {
    if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
        EXPECT_TRUE(m.WriteLastFramePNG((std::string(dir) + "/" + name + ".png").c_str()));
    }
}
// The title screen shows for its frames, then the cartridge starts through ($BFFE) with the
// system's variables and vectors set up; a header with $FF at $BFFD starts at once.
TEST(Firmware5200, TitleScreenThenCartridge) {
    Console5200 console(SimTestRom("cart5200"));
    QVHeadlessMachine& m = console.M();
    ASSERT_TRUE(m.RunFrames(kTitleFrames - 8));
    EXPECT_NE(m.Peek(kStarted), 0xA5);
    const uint16 list = m.PeekWord(kSDLSTL);
    EXPECT_GE(list, 0xF800);
    EXPECT_EQ(m.Peek(kSDMCTL), 0x22);
    // The title straight from the cartridge, the year line in RAM.
    EXPECT_EQ(m.Peek((uint16)(list + 9)), 0x47);
    EXPECT_EQ(m.PeekWord((uint16)(list + 10)), 0xBFE8);
    const uint16 yearLine = m.PeekWord((uint16)(list + 15));
    EXPECT_LT(yearLine, 0x4000);
    EXPECT_EQ(m.Peek((uint16)(yearLine + 14)), m.Peek(0xBFFC));
    EXPECT_EQ(m.Peek((uint16)(yearLine + 15)), m.Peek(0xBFFD));

    ASSERT_TRUE(m.RunFrames(24));  // the cold start's memory clear comes first
    EXPECT_EQ(m.Peek(kStarted), 0xA5);
    EXPECT_EQ(m.Peek(kStartFrame), kTitleFrames);
    EXPECT_EQ(m.Peek(kSDMCTL), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m.Peek((uint16)(yearLine + i)), 0) << i;  // the title's line cleared again
    EXPECT_EQ(m.Peek(kPOKMSK), 0x40);
    EXPECT_EQ(m.Peek(kCRITIC), 0);
    // Every vector leads into the system's ROM.
    for (uint16 v = kVIMIRQ; v < kVIMIRQ + 28; v += 2) {
        if (v != 0x0204 && v != 0x020A) {
            EXPECT_GE(m.PeekWord(v), 0xF800) << std::hex << v;
        }
    }

    std::vector<uint8> quick = SimTestRom("cart5200");
    quick.at(0xFFD) = 0xFF;
    Console5200 noTitle(quick);
    ASSERT_TRUE(noTitle.M().RunFrames(10));
    EXPECT_EQ(noTitle.M().Peek(kStarted), 0xA5);
    EXPECT_LE(noTitle.M().Peek(kStartFrame), 1);
}

// The cartridge's deferred vertical blank runs once a frame through VVBLKD; keypad presses
// scanned by POKEY reach VKYBDF through the system's VKYBDI as key numbers.
TEST(Firmware5200, VerticalBlankAndKeypadVectors) {
    std::vector<uint8> cart = SimTestRom("cart5200");
    cart.at(0xFFD) = 0xFF;
    Console5200 console(cart);
    QVHeadlessMachine& m = console.M();
    ASSERT_TRUE(m.RunFrames(10));
    const uint8 vbis = m.Peek(kVBICount);
    const uint8 clock = m.Peek(kRTCLOK + 1);
    ASSERT_TRUE(m.RunFrames(10));
    EXPECT_EQ((uint8)(m.Peek(kVBICount) - vbis), 10);
    EXPECT_EQ((uint8)(m.Peek(kRTCLOK + 1) - clock), 10);

    // Keypad lines by key: 0-9, '*', '#', START, PAUSE, RESET.
    const int lines[] = {2, 15, 14, 13, 11, 10, 9, 7, 6, 5, 3, 1, 12, 8, 4};
    for (int key = 0; key < 15; ++key) {
        SCOPED_TRACE(key);
        console.PressKey(lines[key]);
        ASSERT_TRUE(m.RunFrames(2));
        console.ReleaseKeys();
        ASSERT_TRUE(m.RunFrames(2));
        EXPECT_EQ(m.Peek(kKey), key);
        EXPECT_EQ(m.Peek(kKeyCount), key + 1);
    }
    // A key held for many frames counts once; pressed again after a pause it counts again.
    console.PressKey(lines[7]);
    ASSERT_TRUE(m.RunFrames(20));
    console.ReleaseKeys();
    ASSERT_TRUE(m.RunFrames(4));
    EXPECT_EQ(m.Peek(kKeyCount), 16);
    console.PressKey(lines[7]);
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(m.Peek(kKeyCount), 17);
    EXPECT_EQ(m.Peek(kKey), 7);
}

// The shadows reach the chips only while CRITIC is 0; attract mode dims the colours.
TEST(Firmware5200, ShadowsFollowCritic) {
    std::vector<uint8> cart = SimTestRom("cart5200");
    cart.at(0xFFD) = 0xFF;
    Console5200 console(cart);
    QVHeadlessMachine& m = console.M();
    QVSimulator& sim = m.Sim();
    ASSERT_TRUE(m.RunFrames(10));
    sim.DebugGlobalWriteByte(kCOLOR0 + 4, 0x36);
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(sim.GetGTIA().ReadBackWriteRegister(0x1A), 0x36);
    sim.DebugGlobalWriteByte(kCRITIC, 1);
    sim.DebugGlobalWriteByte(kCOLOR0 + 4, 0x58);
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(sim.GetGTIA().ReadBackWriteRegister(0x1A), 0x36);
    sim.DebugGlobalWriteByte(kCRITIC, 0);
    ASSERT_TRUE(m.RunFrames(2));
    EXPECT_EQ(sim.GetGTIA().ReadBackWriteRegister(0x1A), 0x58);
}

// The vertical blank copies the pots into their shadows PADDL0-7, as the cartridge reads them
// after 60 of its frames: each pot line where it was put, a line without a controller at 228.
TEST(Firmware5200, VerticalBlankCopiesThePots) {
    std::vector<uint8> cart = SimTestRom("cart5200");
    cart.at(0xFFD) = 0xFF;
    Console5200 console(cart);
    QVHeadlessMachine& m = console.M();
    QVPortManager& ports = *m.Sim().GetPortManager();
    const int lines[8] = {1, 114, 227, 40, -1, 77, -1, 200};
    for (uint32 pot = 0; pot < 8; ++pot) {
        if (lines[pot] >= 0)
            ports.SetPotOverride(pot, lines[pot] << 16);
    }
    ASSERT_TRUE(m.RunFrames(70));
    ASSERT_GE(m.Peek(kVBICount), 60);
    for (uint16 pot = 0; pot < 8; ++pot)
        EXPECT_EQ(m.Peek((uint16)(kPots + pot)), lines[pot] >= 0 ? lines[pot] : 228) << pot;
}

// The RESET key's NMI starts the console again: memory cleared, the title shown anew.
TEST(Firmware5200, ResetRestarts) {
    Console5200 console(SimTestRom("cart5200"));
    QVHeadlessMachine& m = console.M();
    ASSERT_TRUE(m.RunFrames(kTitleFrames + 16));
    ASSERT_EQ(m.Peek(kStarted), 0xA5);
    m.Sim().WarmReset();
    ASSERT_TRUE(m.RunFrames(10));
    EXPECT_EQ(m.Peek(kStarted), 0);
    EXPECT_EQ(m.Peek(kSDMCTL), 0x22);
    ASSERT_TRUE(m.RunFrames(kTitleFrames + 16));
    EXPECT_EQ(m.Peek(kStarted), 0xA5);
}

// The title screen's frame, judged by eye as a PNG (QV_TEST_PNG_DIR).
TEST(Firmware5200, TitleScreenFrame) {
    Console5200 console(SimTestRom("cart5200"));
    QVHeadlessMachine& m = console.M();
    ASSERT_TRUE(m.RunFrames(60));
    MaybeWritePNG(m, "title5200");
    EXPECT_EQ(m.GetLastFrameHash(), 0xdd595c5f5f08c94eull) << std::hex << m.GetLastFrameHash();
}

// No5200, the console's default cartridge, skips the title and says what is missing.
TEST(Firmware5200, No5200ShowsItsMessage) {
    Console5200 console(BuiltIn(138));
    QVHeadlessMachine& m = console.M();
    ASSERT_TRUE(m.RunFrames(10));
    const uint16 list = m.PeekWord(kSDLSTL);
    EXPECT_GE(list, 0xB000);
    EXPECT_EQ(m.Peek(kSDMCTL), 0x22);
    EXPECT_EQ(ScreenText(m, list, 3), "NO CARTRIDGE||ATTACH A 5200 CARTRIDGE IMAGE|");
    MaybeWritePNG(m, "no5200");
}

// NoGame is started by the XL/XE system on an XEGS without its keyboard, as the game ROM.
TEST(Firmware5200, NoGameShowsItsMessageOnTheXEGS) {
    const std::vector<uint8> os = BuiltIn(174), game = BuiltIn(162);
    QVHeadlessMachine::Config c = SimTestConfig(os, kQVHardwareMode_XEGS);
    QVHeadlessMachine m(c);
    m.Firmware().SetDefaultFirmware(kQVFirmwareType_Game,
                                    m.Firmware().AddImage("game", kQVFirmwareType_Game, game.data(), game.size()));
    m.Sim().SetKeyboardPresent(false);
    m.Sim().LoadROMs();
    m.Sim().ColdReset();
    ASSERT_TRUE(m.RunFrames(200));
    const uint16 list = m.PeekWord(0x0230);
    EXPECT_GE(list, 0xA000);
    EXPECT_LT(list, 0xC000);
    EXPECT_EQ(ScreenText(m, list, 4), "NO GAME ROM IMAGE||ADD A GAME ROM IMAGE TO THE FIRMWARE|OR ATTACH THE KEYBOARD|");
    MaybeWritePNG(m, "nogame");
}

// The built-in rows load these images at their sizes, the placeholders as not usable, and none
// of them is a known dump of its type.
TEST(Firmware5200, BuiltInImagesLoad) {
    const struct {
        uint64 id;
        uint32 size;
        bool usable;
        std::vector<uint32> knownCRCs;
    } cases[] = {
        {6, 2048, true, {0x4248D3E3, 0xC2BA2613}},
        {7, 4096, false, {}},
        {15, 8192, false, {0xBDCA01FB}},
        {18, 16384, true, {0x643BCC98, 0x1F9CD270, 0x29F133F7, 0x1EAF4002}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        kqfastvector<uint8> image;
        bool usable = !c.usable;
        ASSERT_TRUE(QVLoadInternalFirmware(c.id, nullptr, 0, 0, nullptr, nullptr, &image, &usable));
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(usable, c.usable);
        const uint32 crc = CRC32(std::vector<uint8>(image.begin(), image.end()));
        for (uint32 known : c.knownCRCs)
            EXPECT_NE(crc, known);
    }
    // The 65C816 system is for now the XL/XE one.
    EXPECT_EQ(BuiltIn(236), BuiltIn(174));
}

}  // namespace firmware5200_test
