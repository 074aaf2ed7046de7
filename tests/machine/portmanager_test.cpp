/*
 * Runs the port manager between a real PIA and fakes for triggers, pots, beam position and light
 * pen. Controllers act through reference-counted port objects, several of which may share one
 * port; the manager combines what they ask for. Directions are checked by reading the PIA ports,
 * the rest by looking into the fakes. Ports are numbered from 0, with two pots for each, and ports
 * 2 and 3 take effect only after they are enabled, except for trigger overrides.
 */
#include <core/scheduler.h>
#include <machine/pia.h>
#include <machine/portmanager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portmanager_test {

// GTIA's trigger pins and latches as the port manager sees them, with a log of calls.
struct FakeTriggers final : IQVPortTriggerInputs {
    bool IsSECAMMode() const override { return mbSECAM; }
    void UpdateSECAMTriggerLatch(uint32 port) override { mLog.push_back("latch" + std::to_string(port)); }
    void SetSECAMTriggerInput(uint32 port, bool level) override {
        mLog.push_back("secam" + std::to_string(port) + "=" + std::to_string(level));
    }
    void SetTriggerInput(uint32 port, bool level) override { mInput[port] = level; }
    // ANDing can only pull the register low, so a press stays visible here after the pin is
    // released.
    void AndTriggerRegister(uint32 port, bool level) override { mRegister[port] &= level; }

    bool mbSECAM = false;
    bool mInput[4] = {true, true, true, true};
    bool mRegister[4] = {true, true, true, true};
    std::vector<std::string> mLog;
};

struct FakePots final : IQVPortPotInputs {
    void SetPotPosHires(uint32 pot, int position) override {
        // Positions are 16.16 fixed point; the call count lets a test see whether a redundant
        // update was suppressed.
        mPos[pot] = position;
        ++mCalls;
    }
    int mPos[8] = {};
    int mCalls = 0;
};

struct FakeBeam final : IQVPortBeamPosition {
    void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& lines) const override {
        cycle = mCycle;
        scanline = mScanline;
        lines = mLines;
    }
    uint32 mCycle = 0, mScanline = 0, mLines = 262;
};

struct FakeLightPen final : IQVPortLightPen {
    void SetPortTriggerState(uint32 port, bool pressed) override {
        mLog.push_back(std::to_string(port) + (pressed ? "+" : "-"));
    }
    std::vector<std::string> mLog;
};

// Holds controller port references and releases them at the end.
struct PortRef {
    // Leaves p null if the index is refused, which the destructor allows for.
    explicit PortRef(QVPortManager& pm, int index) { pm.AllocControllerPort(index, &p); }
    ~PortRef() {
        if (p)
            p->Release();
    }
    IQVDeviceControllerPort* operator->() const { return p; }
    IQVDeviceControllerPort* p = nullptr;
};

constexpr int kNoPaddle = QVPortManager::kPotNoPaddle;
constexpr int kGrounded = QVPortManager::kPotGrounded;

class PortManagerTest : public ::testing::Test {
protected:
    PortManagerTest() {
        pia.Init(&sch);
        pia.ColdReset();
        // Bit 2 in both control registers makes reads of addresses 0 and 1 return the port lines
        // instead of the directions.
        pia.WriteByte(2, 0x04);
        pia.WriteByte(3, 0x04);
        pm.Init(pia, triggers, pots, beam, pen);
    }

    QVScheduler sch;
    QVPIAEmulator pia;
    FakeTriggers triggers;
    FakePots pots;
    FakeBeam beam;
    FakeLightPen pen;
    // Declared last and so destroyed first, while the PIA and the fakes it was given still exist.
    QVPortManager pm;
};

TEST_F(PortManagerTest, InitClearsEveryPot) {
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(pots.mPos[p], kNoPaddle);
    EXPECT_EQ(pots.mCalls, 8);
    // A non-null junk value, never dereferenced, shows that a bad index writes null instead of
    // leaving the pointer alone.
    IQVDeviceControllerPort* bad = reinterpret_cast<IQVDeviceControllerPort*>(1);
    pm.AllocControllerPort(4, &bad);
    EXPECT_EQ(bad, nullptr);
}

TEST_F(PortManagerTest, SharedDirectionLinesAreANDed) {
    PortRef a(pm, 1), b(pm, 1);
    a->SetDirInput(0x0E);  // up
    b->SetDirInputBits(0x00, 0x01);
    EXPECT_EQ(pia.ReadByte(0), 0xEF);
    a->SetDirInput(0x0F);
    EXPECT_EQ(pia.ReadByte(0), 0xEF);
    b->SetDirInput(0x0F);
    EXPECT_EQ(pia.ReadByte(0), 0xFF);

    // Ports 3 and 4 sit on port B, once they exist.
    PortRef c(pm, 3);
    // Remembered while the port does not exist, and applied as soon as it is enabled below.
    c->SetDirInput(0x07);
    EXPECT_EQ(pia.ReadByte(1), 0xFF);
    pm.SetPorts34Enabled(true);
    EXPECT_EQ(pia.ReadByte(1), 0x7F);
    c->SetEnabled(false);
    EXPECT_EQ(pia.ReadByte(1), 0xFF);
}

TEST_F(PortManagerTest, DirectionOutputsReachTheWatchers) {
    PortRef a(pm, 0);
    int calls = 0;
    // The last argument asks for one call right away, hence the count of 1.
    a->SetOnDirOutputChanged(0x03, [&] { ++calls; }, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(a->GetCurrentDirOutput(), 15);
    // Clears bit 2 so that the next write reaches the direction register; the zero latch then
    // pulls the lines low.
    pia.WriteByte(2, 0x00);
    pia.WriteByte(0, 0x0F);  // DDRA: port 1 lines are outputs driven low
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(a->GetCurrentDirOutput(), 0);
    pia.WriteByte(2, 0x04);
    // The output is current even though no callback ran for the unwatched lines.
    pia.WriteByte(0, 0x0C);  // lines 2 and 3 go high: not watched
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(a->GetCurrentDirOutput(), 0x0C);
    // Watching line 2 from now on reports its change at once.
    a->SetDirOutputMask(0x07);
    EXPECT_EQ(calls, 3);
    pia.WriteByte(0, 0x0D);
    EXPECT_EQ(calls, 4);
    a->SetDirOutputMask(0);
    pia.WriteByte(0, 0x00);
    EXPECT_EQ(calls, 4);
    a->SetEnabled(false);
    // A disabled port reports idle lines, although the PIA still drives them low.
    EXPECT_EQ(a->GetCurrentDirOutput(), 15);
}

TEST_F(PortManagerTest, TriggersCountPressesAndActOnTransitions) {
    PortRef a(pm, 0), b(pm, 0);
    a->SetTriggerDown(true);
    b->SetTriggerDown(true);
    EXPECT_FALSE(triggers.mInput[0]);
    EXPECT_FALSE(triggers.mRegister[0]);
    a->SetTriggerDown(false);
    EXPECT_FALSE(triggers.mInput[0]);
    b->SetTriggerDown(false);
    EXPECT_TRUE(triggers.mInput[0]);
    EXPECT_FALSE(triggers.mRegister[0]);  // a latched press stays
    // Two overlapping presses reach the light pen as one press and one release.
    EXPECT_EQ(pen.mLog, (std::vector<std::string>{"0+", "0-"}));

    // The last release of a port that holds its trigger lets go of it.
    b->SetTriggerDown(true);
    // Released by hand while pressed; clearing the pointer keeps the destructor from releasing it
    // twice.
    b.p->Release();
    b.p = nullptr;
    EXPECT_TRUE(triggers.mInput[0]);
}

TEST_F(PortManagerTest, PortsThreeAndFourOnlyWithTheTrait) {
    PortRef c(pm, 2);
    c->SetTriggerDown(true);
    EXPECT_TRUE(triggers.mInput[2]);
    EXPECT_TRUE(pen.mLog.empty());
    // False selects the first pot of the port: port 2 times two gives pot 4.
    c->SetPotPosition(false, 50);
    EXPECT_EQ(pots.mPos[4], kNoPaddle);
    pm.SetPorts34Enabled(true);
    EXPECT_FALSE(triggers.mInput[2]);
    EXPECT_EQ(pots.mPos[4], 50 * 65536);
    EXPECT_EQ(pen.mLog, (std::vector<std::string>{"2+"}));
    // The machine reapplies the triggers whenever it changes the hardware.
    pm.SetPorts34Enabled(false);
    pm.ReapplyTriggers();
    EXPECT_TRUE(triggers.mInput[2]);
    EXPECT_EQ(pots.mPos[4], kNoPaddle);
}

TEST_F(PortManagerTest, PotsCombinePerLine) {
    PortRef a(pm, 0), b(pm, 0);
    a->SetPotPosition(false, 100);
    b->SetPotPosition(false, 40);
    // The lowest position on a line wins, here 40 over 100.
    EXPECT_EQ(pots.mPos[0], 40 * 65536);
    b->SetPotHiresPosition(false, 5, true);
    // Grounded beats any position, even the lower one that a sets next.
    EXPECT_EQ(pots.mPos[0], kGrounded);
    a->SetPotPosition(false, 10);
    EXPECT_EQ(pots.mPos[0], kGrounded);
    b->ResetPotPosition(false);
    EXPECT_EQ(pots.mPos[0], 10 * 65536);
    // An override replaces what the controllers ask for, and the no-paddle value lifts it again.
    pm.SetPotOverride(0, 3 * 65536);
    EXPECT_EQ(pots.mPos[0], 3 * 65536);
    pm.SetPotOverride(0, kNoPaddle);
    EXPECT_EQ(pots.mPos[0], 10 * 65536);
    a->SetEnabled(false);
    // Disabling withdraws the position without forgetting it, so enabling brings 10 back.
    EXPECT_EQ(pots.mPos[0], kNoPaddle);
    a->SetEnabled(true);
    EXPECT_EQ(pots.mPos[0], 10 * 65536);

    // Clamping: lines are capped at 228 and never below 1/65536.
    a->SetPotPosition(true, 300);
    EXPECT_EQ(pots.mPos[1], 228 * 65536);
    a->SetPotPosition(true, 0);
    EXPECT_EQ(pots.mPos[1], 1);
    a->SetPotPosition(true, -4);
    EXPECT_EQ(pots.mPos[1], 1);
    a->SetPotPosition(true, 0x10000);  // 2^32: wraps to 0 in 32 bits
    EXPECT_EQ(pots.mPos[1], 1);
    // Close to the largest int: the value must be capped, not overflow.
    a->SetPotHiresPosition(true, 0x7FFFFFF0, false);
    EXPECT_EQ(pots.mPos[1], 228 * 65536);
    a->SetPotHiresPosition(true, 1, false);
    EXPECT_EQ(pots.mPos[1], 1);

    // Withdrawn slots are reused and the lists shrink back.
    const int calls = pots.mCalls;
    a->ResetPotPosition(true);
    // The second reset finds nothing to withdraw and makes no further call.
    a->ResetPotPosition(true);
    EXPECT_EQ(pots.mCalls, calls + 1);
    EXPECT_EQ(pots.mPos[1], kNoPaddle);
}

TEST_F(PortManagerTest, OverridesAndReapply) {
    PortRef a(pm, 1);
    pm.SetTriggerOverride(1, true);
    EXPECT_FALSE(triggers.mInput[1]);
    EXPECT_FALSE(triggers.mRegister[1]);
    // A controller's press and release do not undo the override.
    a->SetTriggerDown(true);
    a->SetTriggerDown(false);
    EXPECT_FALSE(triggers.mInput[1]);
    // The pen still hears the press and release that the override hides from the pin.
    EXPECT_TRUE(pen.mLog.size() == 2);
    a->SetTriggerDown(true);
    pm.SetTriggerOverride(1, false);
    // The controller is still pressing, so lifting the override leaves the pin low.
    EXPECT_FALSE(triggers.mInput[1]);
    a->SetTriggerDown(false);
    EXPECT_TRUE(triggers.mInput[1]);

    // The XL cartridge line: an override on port 3 acts though the port does not exist.
    pm.SetTriggerOverride(3, true);
    EXPECT_FALSE(triggers.mInput[3]);
    // Puts the fake back to idle, as if the hardware had been replaced, so that the reapply has
    // something to restore.
    triggers.mInput[3] = true;
    triggers.mRegister[3] = true;
    pen.mLog.clear();
    pm.ReapplyTriggers();
    EXPECT_FALSE(triggers.mInput[3]);
    EXPECT_FALSE(triggers.mRegister[3]);
    EXPECT_TRUE(triggers.mInput[0]);
    // A reapply tells the pen the state of all four ports, not only of those that changed.
    EXPECT_EQ(pen.mLog, (std::vector<std::string>{"0-", "1-", "2-", "3+"}));

    triggers.mbSECAM = true;
    a->SetTriggerDown(true);
    // The latch is updated before the new level is set; a pressed trigger is level 0.
    EXPECT_EQ(triggers.mLog, (std::vector<std::string>{"latch1", "secam1=0"}));
}

TEST_F(PortManagerTest, BeamDistance) {
    PortRef a(pm, 0);
    beam.mCycle = 20;
    beam.mScanline = 100;
    // The current position counts as a full frame ahead, 262 * 114 = 29868 cycles, and never as
    // zero.
    EXPECT_EQ(a->GetCyclesToBeamPosition(20, 100), 262u * 114);
    EXPECT_EQ(a->GetCyclesToBeamPosition(21, 100), 1u);
    EXPECT_EQ(a->GetCyclesToBeamPosition(19, 100), 262u * 114 - 1);
    EXPECT_EQ(a->GetCyclesToBeamPosition(20, 101), 114u);
    // One line and ten cycles back wraps into the next frame: 29868 - 124 = 29744.
    EXPECT_EQ(a->GetCyclesToBeamPosition(10, 99), 262u * 114 - 114 - 10);
    beam.mLines = 312;
    EXPECT_EQ(pm.GetCyclesToBeamPosition(0, 0), (312u - 100) * 114 - 20);
}

TEST_F(PortManagerTest, ShutdownLeavesPortsDetached) {
    PortRef a(pm, 0);
    a->SetDirInput(0x0E);
    a->SetPotPosition(false, 10);
    a->SetTriggerDown(true);
    EXPECT_EQ(pia.ReadByte(0), 0xFE);
    // The port object outlives the manager's shutdown through the reference held here. Its inputs
    // are withdrawn at once, later calls change nothing, and its queries return fixed answers.
    pm.Shutdown();
    EXPECT_EQ(pia.ReadByte(0), 0xFF);
    a->SetDirInput(0x0D);
    a->SetTriggerDown(false);
    a->SetPotPosition(false, 20);
    EXPECT_EQ(pia.ReadByte(0), 0xFF);
    EXPECT_EQ(a->GetCyclesToBeamPosition(0, 0), 1u);
    EXPECT_FALSE(a->IsPotNoiseEnabled());
}

}  // namespace portmanager_test
