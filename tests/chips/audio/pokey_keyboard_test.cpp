// POKEY keyboard: the matrix scan with its debounce, phantom keys, typed keys and their
// pacing, the modifiers and the 5200 keypad.
#include "pokeybench.h"

#include <gtest/gtest.h>

namespace pokey_keyboard_test {

constexpr uint8 KBCODE = 9, IRQEN = 14, IRQST = 14, SKCTL = 15, SKSTAT = 15;
constexpr uint32 kScanPass = 64 * 114;  // one pass over the 64 positions

// The keyboard codes of the public key-code table (Atari OS manual, De Re Atari appendix).
struct KeyCode {
    const char* name;
    uint8 code;
};
const KeyCode kKeyCodes[] = {{"L", 0x00},  {"J", 0x01},      {"RETURN", 0x0C}, {"ESC", 0x1C},
                             {"1", 0x1F},  {"SPACE", 0x21},  {"TAB", 0x2C},    {"Q", 0x2F},
                             {"BACK S", 0x34}, {"A", 0x3F}};

PokeyBench* ScanningBench(PokeyBench& bench, uint8 skctl = 3) {
    bench.Write(SKCTL, skctl);
    bench.Write(IRQEN, 0x40);
    return &bench;
}

void AcknowledgeKeyIRQ(PokeyBench& bench) {
    bench.Write(IRQEN, 0x00);
    bench.Write(IRQEN, 0x40);
}

TEST(PokeyKeyboard, ScanFindsEachKeyOfTheKeyCodeTableWithItsModifiers) {
    for (const KeyCode& k : kKeyCodes) {
        for (const auto& [shift, control] : {std::pair{false, false}, {true, false}, {false, true}}) {
            SCOPED_TRACE(k.name);
            PokeyBench bench;
            ScanningBench(bench);
            bench.mPokey->SetShiftKeyState(shift, false);
            bench.mPokey->SetControlKeyState(control);
            bench.mPokey->PushRawKey(k.code, false);
            bench.Run(2 * kScanPass);
            const uint8 expected = (uint8)(k.code | (shift ? 0x40 : 0) | (control ? 0x80 : 0));
            EXPECT_EQ(bench.Read(KBCODE), expected);
            EXPECT_EQ(bench.Read(SKSTAT) & 0x0C, shift ? 0x00 : 0x08) << "key down, Shift";
            EXPECT_EQ(bench.Read(IRQST) & 0x40, 0);
            EXPECT_EQ(bench.mMachine.Asserts().size(), 1u);

            // Released: the key-up status needs two passes without it (states 2, 3, 0).
            bench.mPokey->ReleaseRawKey(k.code, false);
            bench.Run(2 * kScanPass);
            EXPECT_EQ(bench.Read(SKSTAT) & 0x04, 0x04);
            EXPECT_EQ(bench.mMachine.Asserts().size(), 1u);
        }
    }
}

// A second key press while the first keyboard IRQ is still pending is a keyboard overrun.
TEST(PokeyKeyboard, UnacknowledgedKeyIsAnOverrun) {
    PokeyBench bench;
    ScanningBench(bench);
    bench.mPokey->PushRawKey(0x3F, false);
    bench.Run(2 * kScanPass);
    bench.mPokey->ReleaseRawKey(0x3F, false);
    bench.Run(2 * kScanPass);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x40, 0x40);
    bench.mPokey->PushRawKey(0x3E, false);
    bench.Run(2 * kScanPass);
    EXPECT_EQ(bench.Read(KBCODE), 0x3E);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x44, 0x00);
    bench.Write(10, 0);  // SKRES
    EXPECT_EQ(bench.Read(SKSTAT) & 0x40, 0x40);
}

// Three corners of a rectangle short the fourth into the matrix. Without debounce a code is
// latched when two pressed positions follow each other in the scan: the diagonal (0,0), (1,1)
// alone never latches; adding (1,0) makes (0,1) appear right after (0,0).
TEST(PokeyKeyboard, ThreeCornersOfARectangleShowTheFourthKey) {
    for (bool corner : {false, true}) {
        SCOPED_TRACE(corner);
        PokeyBench bench;
        ScanningBench(bench, 2);
        bench.mPokey->PushRawKey(0x00, false);
        bench.mPokey->PushRawKey(0x09, false);
        if (corner)
            bench.mPokey->PushRawKey(0x08, false);
        bench.RunAcknowledging(1, 2 * kScanPass);
        EXPECT_EQ(bench.mMachine.Asserts().size(), corner ? 1u : 0u);
        if (corner) {
            EXPECT_EQ(bench.Read(KBCODE), 0x01);
            EXPECT_EQ(bench.mPokey->GetRawKeyMask(), 0x0301u) << "the phantom is not a raw key";
        }
    }
}

// Typed keys: delivered at once when the program can take them, else queued; each queued key
// waits until the previous keyboard IRQ was taken and the program says it is ready.
TEST(PokeyKeyboard, TypedKeysArePacedByTheProgram) {
    PokeyBench bench;
    ScanningBench(bench);
    bench.mPokey->PushKey(0x3F, false, true, false, false);
    bench.mPokey->PushKey(0x3E, false, true, false, false);
    bench.mPokey->PushKey(0x3D, false, true, false, false);
    EXPECT_EQ(bench.Read(KBCODE), 0x3F);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x04, 0);
    bench.Run(114);
    EXPECT_EQ(bench.mMachine.Asserts().size(), 1u) << "IRQ at the next 15 kHz tick";

    // Not acknowledged: the queue waits over several frames.
    bench.Run(3 * 262 * 114);
    EXPECT_EQ(bench.Read(KBCODE), 0x3F);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x04, 0x04) << "released after one frame boundary";

    AcknowledgeKeyIRQ(bench);
    bench.mMachine.mbKeyPushOK = false;
    bench.Run(3 * 262 * 114);
    EXPECT_EQ(bench.Read(KBCODE), 0x3F) << "the program is not ready";
    bench.mMachine.mbKeyPushOK = true;
    bench.Run(262 * 114);
    EXPECT_EQ(bench.Read(KBCODE), 0x3E);
    bench.Run(3 * 262 * 114);
    EXPECT_EQ(bench.Read(KBCODE), 0x3E);
    AcknowledgeKeyIRQ(bench);
    bench.Run(262 * 114);
    EXPECT_EQ(bench.Read(KBCODE), 0x3D);
    EXPECT_EQ(bench.mMachine.Asserts().size(), 3u);
    EXPECT_FALSE(bench.mPokey->CanPushKey(0x3F)) << "keyboard IRQ not yet taken";
    AcknowledgeKeyIRQ(bench);
    EXPECT_TRUE(bench.mPokey->CanPushKey(0x3F));
}

// A raw key's press and its release are key activity, as a typed key is: for 60 frames after
// either the next typed key asks the program whether it is ready rather than going in regardless.
TEST(PokeyKeyboard, RawKeysAreKeyActivity) {
    PokeyBench bench;
    ScanningBench(bench);
    const auto forced = [&] {
        bench.mMachine.mKeyAsks.clear();
        EXPECT_TRUE(bench.mPokey->CanPushKey(0x3E));
        return !bench.mMachine.mKeyAsks.empty() && bench.mMachine.mKeyAsks.back().second;
    };
    EXPECT_TRUE(forced()) << "no key activity yet";
    bench.mPokey->PushRawKey(0x3F, true);
    bench.Run(114);
    AcknowledgeKeyIRQ(bench);
    EXPECT_FALSE(forced()) << "held";
    bench.Run(61 * 262 * 114);
    EXPECT_TRUE(forced()) << "held for more than 60 frames";
    bench.mPokey->ReleaseRawKey(0x3F, true);
    EXPECT_FALSE(forced());
    bench.Run(59 * 262 * 114);
    EXPECT_FALSE(forced());
    bench.Run(2 * 262 * 114);
    EXPECT_TRUE(forced());
}

TEST(PokeyKeyboard, TypedKeyDetails) {
    PokeyBench bench;
    ScanningBench(bench);
    // A repeat while the key is still held changes the code without a new IRQ.
    bench.mPokey->PushKey(0x3F, false, false, false, false);
    bench.Run(114);
    AcknowledgeKeyIRQ(bench);
    bench.mPokey->PushKey(0x3E, true, false, false, false);
    bench.Run(228);
    EXPECT_EQ(bench.Read(KBCODE), 0x3E);
    EXPECT_EQ(bench.mMachine.Asserts().size(), 1u);

    // Control+Shift with key positions 0-7 and 16-23 does not reach the keyboard code.
    bench.Run(2 * 262 * 114);
    bench.mPokey->PushKey(0xC0, false, false, false, false);
    EXPECT_EQ(bench.Read(KBCODE), 0x3E);
    bench.mPokey->PushKey(0xC8, false, false, false, false);
    EXPECT_EQ(bench.Read(KBCODE), 0xC8);

    // Outside SKCTL = 3 typed keys go nowhere.
    bench.Write(SKCTL, 1);
    bench.mPokey->PushKey(0x21, false, false, false, false);
    EXPECT_EQ(bench.Read(KBCODE), 0xC8);
}

TEST(PokeyKeyboard, BreakAndShift) {
    PokeyBench bench;
    bench.Write(SKCTL, 3);
    bench.Write(IRQEN, 0x80);
    bench.mPokey->SetBreakKeyState(true, true);
    EXPECT_EQ(bench.Read(IRQST) & 0x80, 0);
    EXPECT_EQ(bench.mMachine.Asserts().size(), 1u);
    bench.mPokey->SetBreakKeyState(true, true);
    bench.Write(IRQEN, 0);
    bench.Write(IRQEN, 0x80);
    EXPECT_EQ(bench.Read(IRQST) & 0x80, 0x80) << "no new press, no IRQ";

    bench.mPokey->SetShiftKeyState(true, true);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x08, 0);
    bench.mPokey->SetShiftKeyState(false, true);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x08, 0x08);

    // The scan latches Break from the matrix too (raw mode).
    PokeyBench scan;
    ScanningBench(scan);
    scan.Write(IRQEN, 0x80);
    scan.mPokey->ReleaseAllRawKeys(false);
    scan.mPokey->SetBreakKeyState(true, false);
    scan.Run(kScanPass);
    EXPECT_EQ(scan.Read(IRQST) & 0x80, 0);
}

TEST(PokeyKeyboard, Keypad5200) {
    PokeyBench bench;
    bench.mPokey->Set5200Mode(true);
    ScanningBench(bench);
    bool keys[64] = {};
    keys[0x15] = true;
    bench.mPokey->SetKeyMatrix(keys);
    bench.Run(2 * kScanPass);
    EXPECT_EQ(bench.Read(KBCODE), 0x15);
    EXPECT_EQ(bench.mMachine.Asserts().size(), 1u);
    // Raw keys of the computer keyboard do nothing on the 5200.
    bench.mPokey->PushRawKey(0x3F, true);
    EXPECT_EQ(bench.mPokey->GetRawKeyMask(), 1ull << 0x15);
    bench.mPokey->SetKeyMatrix(nullptr);
    bench.Run(2 * kScanPass);
    EXPECT_EQ(bench.Read(SKSTAT) & 0x04, 0x04);
}

}  // namespace pokey_keyboard_test
