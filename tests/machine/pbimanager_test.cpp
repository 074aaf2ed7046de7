/*
 * Drives a PBI manager over the bus of a small test machine, by writes and reads at 0xD1FF. Fake
 * devices append to one shared log, so a test can compare the order of calls across devices as
 * well as their number. The interrupt controller is initialized before the manager, which is
 * handed a pointer to it. Devices live on the stack of a test and are registered by address.
 */
#include "machinetestsystem.h"

#include <machine/irqcontroller.h>
#include <machine/pbimanager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pbimanager_test {

// Logs "+" and "-" for select and deselect, "!" for a real status read and "?" for a debug one.
struct FakePBIDevice final : IQVPBIDevice {
    FakePBIDevice(std::vector<std::string>& log, const char* name, uint8 id, bool irq, uint8 statusBit)
        : mLog(log), mName(name), mId(id), mbIRQ(irq), mStatusBit(statusBit) {}

    void GetPBIDeviceInfo(QVPBIDeviceInfo& info) const override { info = {mId, mbIRQ}; }
    void SelectPBIDevice(bool enable) override {
        mLog.push_back(mName + (enable ? "+" : "-"));
        mbSelected = enable;
    }
    bool IsPBIOverlayActive() const override { return mbSelected; }
    uint8 ReadPBIStatus(uint8 busValue, bool debugOnly) override {
        mLog.push_back(mName + (debugOnly ? "?" : "!"));
        // Only the device's own bit changes, so the answers of several devices can be chained.
        return mbAsserted ? (uint8)(busValue | mStatusBit) : (uint8)(busValue & ~mStatusBit);
    }

    std::vector<std::string>& mLog;
    std::string mName;
    uint8 mId;
    bool mbIRQ;
    uint8 mStatusBit;
    bool mbSelected = false;
    bool mbAsserted = false;
};

class PBIManagerTest : public ::testing::Test {
protected:
    PBIManagerTest() {
        // Marker beneath the register: it survives a claimed write and shows up when a read is not
        // decoded.
        sys.mRAM[0xD1FF] = 0x5C;
        sys.mpMem->mbFloatingDataBus = true;
        sys.mpMem->mBusValue = 0x80;
        irq.Init(sys.mpCPU.get());
        pbi.Init(sys.mpMem.get(), &irq);
    }

    MachineTestSystem sys;
    QVIRQController irq;
    QVPBIManager pbi;
    std::vector<std::string> log;
};

TEST_F(PBIManagerTest, NoDeviceLeavesTheRegisterToTheLayersBelow) {
    sys.mpMem->CPUWriteByte(0xD1FF, 0x12);
    EXPECT_EQ(sys.mRAM[0xD1FF], 0x12);
    EXPECT_EQ(sys.mpMem->CPUReadByte(0xD1FF), 0x12);
    EXPECT_EQ(pbi.GetSelectValue(), 0);
}

TEST_F(PBIManagerTest, SelectsTheDeviceOfTheHighestBit) {
    FakePBIDevice a(log, "a", 0x01, false, 0x01), b(log, "b", 0x02, false, 0x02);
    pbi.AddDevice(&a);
    pbi.AddDevice(&b);
    sys.mpMem->CPUWriteByte(0xD1FF, 0x03);
    // Repeating the same value must not select b a second time.
    sys.mpMem->CPUWriteByte(0xD1FF, 0x03);
    EXPECT_EQ(sys.mRAM[0xD1FF], 0x5C);  // claimed
    EXPECT_EQ(log, (std::vector<std::string>{"b+"}));
    EXPECT_TRUE(pbi.IsROMOverlayActive());
    sys.mpMem->CPUWriteByte(0xD1FE, 0x01);  // not the register
    EXPECT_EQ(sys.mRAM[0xD1FE], 0x01);
    sys.mpMem->CPUWriteByte(0xD1FF, 0x00);
    EXPECT_EQ(log, (std::vector<std::string>{"b+", "b-"}));
    EXPECT_FALSE(pbi.IsROMOverlayActive());
    pbi.Select(0x01);
    pbi.WarmReset();
    EXPECT_EQ(log, (std::vector<std::string>{"b+", "b-", "a+", "a-"}));
    EXPECT_EQ(pbi.GetSelectValue(), 0);
}

TEST_F(PBIManagerTest, LaterDeviceOnTheSameBitWinsAndRemovalDeselectsFirst) {
    // Both devices share bit 2, so only the order of adding decides between them.
    FakePBIDevice a(log, "a", 0x04, false, 0), b(log, "b", 0x04, false, 0);
    pbi.AddDevice(&a);
    pbi.AddDevice(&b);
    pbi.Select(0x04);
    EXPECT_EQ(log, (std::vector<std::string>{"b+"}));
    pbi.RemoveDevice(&b);
    // b goes first; a then matches the select value, which stays as written.
    EXPECT_EQ(log, (std::vector<std::string>{"b+", "b-", "a+"}));
    EXPECT_EQ(pbi.GetSelectValue(), 0x04);
    pbi.DeselectSelf(&b);
    pbi.DeselectSelf(&a);
    EXPECT_EQ(log.back(), "a-");
    EXPECT_EQ(pbi.GetSelectValue(), 0);
    pbi.RemoveDevice(&a);
    // With no device left the write is no longer claimed and reaches RAM.
    sys.mpMem->CPUWriteByte(0xD1FF, 0x04);
    EXPECT_EQ(sys.mRAM[0xD1FF], 0x04);
}

TEST_F(PBIManagerTest, StatusReadPassesTheFloatingBusThroughEveryDevice) {
    FakePBIDevice a(log, "a", 0x01, true, 0x01), b(log, "b", 0x02, false, 0x02);
    pbi.AddDevice(&a);
    pbi.AddDevice(&b);
    a.mbAsserted = true;
    // The floating 0x80 gains bit 0 from a, giving 0x81; b then clears bit 1, which was already
    // clear.
    EXPECT_EQ(sys.mpMem->CPUReadByte(0xD1FF), 0x81);
    EXPECT_EQ(sys.mpMem->AnticReadByte(0xD1FF), 0x81);
    EXPECT_EQ(sys.mpMem->CPUDebugReadByte(0xD1FF), 0x81);
    EXPECT_EQ(log, (std::vector<std::string>{"a!", "b!", "a!", "b!", "a?", "b?"}));
    EXPECT_EQ(sys.mpMem->CPUReadByte(0xD1FE), sys.mRAM[0xD1FE]);
    // Without a device that has an interrupt the register is not decoded.
    pbi.RemoveDevice(&a);
    EXPECT_EQ(sys.mpMem->CPUReadByte(0xD1FF), 0x5C);
    pbi.RemoveDevice(&b);
}

TEST_F(PBIManagerTest, InterruptsDriveOneLine) {
    const uint32 line = 0x10000;  // the first allocatable bit
    pbi.AssertIRQ(0x01);
    // Requests are bits, not counts: the single NegateIRQ(0x01) below undoes both asserts.
    pbi.AssertIRQ(0x01);
    EXPECT_EQ(irq.GetAssertedMask(), line);
    pbi.AssertIRQ(0x04);
    pbi.NegateIRQ(0x01);
    EXPECT_EQ(irq.GetAssertedMask(), line);
    pbi.NegateIRQ(0x02);
    pbi.NegateIRQ(0x04);
    EXPECT_EQ(irq.GetAssertedMask(), 0u);
    pbi.AssertIRQ(0x02);
    // Shutdown with bit 1 still pending drops the line and gives it back, so the next allocation
    // gets the same bit.
    pbi.Shutdown();
    EXPECT_EQ(irq.GetAssertedMask(), 0u);
    EXPECT_EQ(irq.AllocateIRQ(), line);
}

}  // namespace pbimanager_test
