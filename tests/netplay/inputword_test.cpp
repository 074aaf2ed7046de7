// The online-play input word: packing a player's controls, and applying both players' words to
// a machine (ports on a real headless machine, console switches and keys on a recording target).

#include <netplay/inputword.h>

#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/simtesthelpers.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QVNetplay;

namespace {

// Checks how one player's controls are packed into a 32-bit word, and how InputApplier turns two
// players' words into calls on an input target and into joystick port lines. Packing is tested
// from a table. The applier first drives a recording target, whose text lines show which calls
// came and in what order, and then a headless machine whose registers are read back after a frame.
// The applier remembers what was held between Apply calls, so the steps inside a test build on the
// ones before and cannot be reordered.
struct PackCase {
    uint8 lines;
    bool trigger;
    uint8 console;
    uint8 key;
    bool shift, control;
    uint32 word;
};

TEST(NetplayInputWord, PacksSticksButtonsKeysAndModifiers) {
    const PackCase cases[] = {
        {15, false, 0, 0, false, false, 0},
        {0b1110, false, 0, 0, false, false, kInputUp},                 // line 0 low: up
        {0b1010, false, 0, 0, false, false, kInputUp | kInputLeft},    // up with left: both
        {0b0011, false, 0, 0, false, false, 0},                        // left with right: neither
        {0b1100, false, 0, 0, false, false, 0},                        // up with down: neither
        {0b0000, false, 0, 0, false, false, 0},                        // all four cancel
        {0b0100, false, 0, 0, false, false, kInputRight},              // up+down cancel, right stays
        {15, true, 0, 0, false, false, kInputTrigger},
        {15, false, 1, 0, false, false, kInputStart},
        {15, false, 7, 0, false, false, kInputStart | kInputSelect | kInputOption},
        {15, false, 0xFF, 0, false, false, kInputStart | kInputSelect | kInputOption},  // only 3 switches
        {15, false, 0, 0x3F, false, false, 0x3Fu << 16},
        {15, false, 0, 0xFF, true, true, 0xFFu << 16 | kInputShift | kInputControl},
        {15, false, 0, 0, false, true, kInputControl},
        {0b0110, true, 4, 0x21, true, false,
         kInputUp | kInputRight | kInputTrigger | kInputOption | 0x21u << 16 | kInputShift},
    };
    for (const PackCase& c : cases)
        EXPECT_EQ(PackInputWord(c.lines, c.trigger, c.console, c.key, c.shift, c.control), c.word)
            << "lines=" << (int)c.lines << " key=" << (int)c.key;
}

// Turns every call into one line of text, so a test can compare the calls and their order with a
// plain list.
class RecordingTarget final : public IInputTarget {
public:
    void SetConsoleSwitch(uint8 bits, bool down) override {
        Add("console " + std::to_string(bits) + (down ? " down" : " up"));
    }
    // The second argument is left out of the recorded text, so these tests do not check it.
    void SetShiftKeyState(bool down, bool) override { Add(std::string("shift ") + (down ? "1" : "0")); }
    void SetControlKeyState(bool down) override { Add(std::string("ctrl ") + (down ? "1" : "0")); }
    void PushKey(uint8 code) override { Add("key " + std::to_string(code)); }
    // The exchange leaves the list empty, so the result holds just the calls since the last Take,
    // and a step without calls gives an empty list.
    std::vector<std::string> Take() { return std::exchange(mLines, {}); }

private:
    void Add(std::string s) { mLines.push_back(std::move(s)); }
    std::vector<std::string> mLines;
};

NetInput Word(uint32 bits) { return NetInput{bits, 0}; }
uint32 Key(uint8 code) { return (uint32)code << kInputKeyShift; }

using Lines = std::vector<std::string>;

TEST(NetplayInputApply, KeysArePressedOncePerChangeWithBothPlayersModifiers) {
    InputApplier a;
    // Without a CPU and a port manager the applier still drives the target, so keys and switches
    // can be tested with no machine.
    a.Begin(nullptr, nullptr);
    RecordingTarget t;
    struct Step {
        uint32 p1, p2;
        Lines expected;
    };
    // One applier runs through all rows, so each is judged against the row before. A different key
    // counts as a new press even with no empty frame between (0x3F, then 0x15). The modifiers of
    // both players are combined and set before the key.
    const Step steps[] = {
        {Key(0x3F), 0, {"shift 0", "ctrl 0", "key 63"}},
        {Key(0x3F), 0, {}},                                   // held over: not again
        {0, 0, {}},
        {Key(0x3F), 0, {"shift 0", "ctrl 0", "key 63"}},      // after a frame without: again
        {Key(0x15), kInputShift, {"shift 1", "ctrl 0", "key 21"}},  // player 2's Shift
        {kInputControl, Key(0x15) | kInputShift, {"shift 1", "ctrl 1", "key 21"}},  // each player's own memory
        {Key(0x12), Key(0x13), {"shift 0", "ctrl 0", "key 18", "shift 0", "ctrl 0", "key 19"}},  // player 1 first
        {Key(0x12), Key(0x13), {}},
    };
    int n = 0;
    for (const Step& s : steps) {
        a.Apply(Word(s.p1), Word(s.p2), t);
        EXPECT_EQ(t.Take(), s.expected) << "step " << n;
        ++n;
    }
}

TEST(NetplayInputApply, ConsoleSwitchesHeldByEitherPlayer) {
    InputApplier a;
    a.Begin(nullptr, nullptr);
    RecordingTarget t;
    a.Apply(Word(kInputStart), Word(0), t);
    EXPECT_EQ(t.Take(), (Lines{"console 1 down"}));
    // Start is already down, so the second player joining in adds nothing, and just Option (4) is
    // reported.
    a.Apply(Word(kInputStart), Word(kInputStart | kInputOption), t);
    EXPECT_EQ(t.Take(), (Lines{"console 4 down"}));
    a.Apply(Word(0), Word(kInputStart | kInputOption), t);  // player 2 still holds Start
    EXPECT_EQ(t.Take(), Lines{});
    // The held set goes from 5 (Start and Option) to 2 (Select): the new bit is pressed first,
    // then both dropped bits are released in one call.
    a.Apply(Word(kInputSelect), Word(0), t);
    EXPECT_EQ(t.Take(), (Lines{"console 2 down", "console 5 up"}));
    // End releases the whole switch mask, 7, although just Select was held.
    a.End(nullptr, &t);
    EXPECT_EQ(t.Take(), (Lines{"console 7 up"}));
}

// Bits of the PIA's port A as the machine reads them: stick 1 in the low half, stick 2 high.
uint8 PortA(QVSimulator& sim) { return sim.DebugReadByte(0xD300); }

TEST(NetplayInputApply, DrivesTheMachinesPortsAndRestoresTheCpuOptions) {
    kqfastvector<uint8> image;
    ASSERT_TRUE(QVLoadKernelResource(174, image));
    const std::vector<uint8> kernel(image.begin(), image.end());
    QVHeadlessMachine m(SimTestConfig(kernel));
    ASSERT_TRUE(m.RunFrames(30));
    QVSimulator& sim = m.Sim();
    const int consoleAtRest = m.Peek(0xD01F) & 7;
    // Select must read as released (1) at rest, or the later check that holding it clears the bit
    // would prove nothing.
    ASSERT_NE(consoleAtRest & 2, 0);
    QVCPUEmulator& cpu = sim.GetCPU();
    // The three options are set to the opposite of what Begin must force, so both the change and
    // its undoing by End can be seen.
    cpu.SetIllegalInsnsEnabled(false);
    cpu.SetStopOnBRK(true);
    cpu.SetPathBreakEnabled(true);

    InputApplier a;
    a.Begin(&cpu, sim.GetPortManager());
    ASSERT_TRUE(a.HasPort(0));
    ASSERT_TRUE(a.HasPort(1));
    EXPECT_TRUE(cpu.AreIllegalInsnsEnabled());
    EXPECT_FALSE(cpu.GetStopOnBRK());
    EXPECT_FALSE(cpu.IsPathBreakEnabled());

    SimInputTarget target(sim);
    // Up clears bit 0 of the low half (1110, E), down and left clear bits 1 and 2 of the high half
    // (1001, 9), which gives 0x9E.
    a.Apply(Word(kInputUp | kInputTrigger), Word(kInputLeft | kInputDown), target);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(PortA(sim), 0x9E);  // port 1: line 0 low; port 2: lines 1 and 2 low
    EXPECT_EQ(m.Peek(0xD010) & 1, 0);  // trigger 1 pressed
    EXPECT_EQ(m.Peek(0xD011) & 1, 1);

    // A word is the full state and not a change, so up and trigger 1 are let go by being absent.
    // Right clears bit 3, hence 7 in the low half.
    a.Apply(Word(kInputRight), Word(kInputTrigger), target);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(PortA(sim), 0xF7);
    EXPECT_EQ(m.Peek(0xD010) & 1, 1);
    EXPECT_EQ(m.Peek(0xD011) & 1, 0);

    a.Apply(Word(kInputSelect), Word(0), target);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(m.Peek(0xD01F) & 7, consoleAtRest & ~2);  // Select held (0 = pressed)

    // Select is still held here, so End has to release it as well as centre the sticks and put the
    // three CPU options back.
    a.End(&cpu, &target);
    ASSERT_TRUE(m.RunFrames(1));
    EXPECT_EQ(PortA(sim), 0xFF);
    EXPECT_EQ(m.Peek(0xD010) & 1, 1);
    EXPECT_EQ(m.Peek(0xD011) & 1, 1);
    EXPECT_EQ(m.Peek(0xD01F) & 7, consoleAtRest);
    EXPECT_FALSE(cpu.AreIllegalInsnsEnabled());
    EXPECT_TRUE(cpu.GetStopOnBRK());
    EXPECT_TRUE(cpu.IsPathBreakEnabled());
}

}  // namespace
