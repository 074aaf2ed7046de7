// The R-Time 8 on a pinned clock and The!Pill's write protection on the cartridge port.
#include "cartbench.h"

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/serialization.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/rtime8.h>
#include <devices/cartridge/thepill.h>
#include <machine/simulator.h>

namespace cartdevices_test {

using cartbench::Bench;

// Serves only the memory manager and answers null for every other id. It keeps a reference, so the
// bench that owns the memory must outlive it.
class Services final : public IQVDeviceManager {
public:
    explicit Services(QVMemoryManager& memory) : mMemory(memory) {}
    void* GetService(uint32 id) override { return id == kQVServiceID_MemoryManager ? &mMemory : nullptr; }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    QVMemoryManager& mMemory;
};

// 2026-03-05, a Thursday, 14:27:09.
std::tm PinnedTime() {
    // std::tm counts years from 1900 and months and days of the year from 0, so 126 is 2026, 2 is
    // March, and 5 March is 31 + 28 + 4 = 63. Weekdays count from Sunday as 0.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 27;
    t.tm_sec = 9;
    t.tm_wday = 4;
    t.tm_yday = 63;
    return t;
}

// The bench is declared before the device pointer, so the memory manager is still there when the
// destructor shuts the device down and drops its reference.
struct RTime8Bench {
    RTime8Bench() {
        QVBindCartridgeDeviceFactories();
        IQVDevice* device = nullptr;
        EXPECT_TRUE(QVGetBuiltInDeviceDefinition("rtime8")->mpFactory(QVPropertySet(), &device));
        mpDevice = static_cast<QVDeviceRTime8*>(device);
        // The factory's own reference is given up here; mpDevice already holds another.
        device->Release();
        mpDevice->GetEngine().SetClock(PinnedTime);
        static_cast<IQVDeviceMemMap*>(mpDevice->AsInterface(IQVDeviceMemMap::kTypeID))->InitMemMap(&b.mMemory);
    }
    ~RTime8Bench() { mpDevice->Shutdown(); }

    // The low nibble of a read; the upper one is checked to float.
    uint8 Read(uint32 a = 0xD5B8) {
        // Bench::Read puts the address's high byte, $D5, on the bus first, so bits the device
        // leaves undriven read as $D0.
        const uint8 v = b.Read(a);
        EXPECT_EQ(v & 0xF0, 0xD0) << "the upper nibble is the floating bus";
        return v & 0x0F;
    }

    Bench b;
    kqrefptr<QVDeviceRTime8> mpDevice;
};

TEST(RTime8, ReadsTheClockAsBCDDigits) {
    RTime8Bench r;
    const QVDeviceDefinition* def = QVGetBuiltInDeviceDefinition("rtime8");
    EXPECT_STREQ(def->mpName, L"R-Time 8");
    uint32 start = 0, end = 0;
    EXPECT_TRUE(r.mpDevice->GetMappedRange(0, start, end));
    EXPECT_EQ(start, 0xD5B8u);
    EXPECT_EQ(end, 0xD5C0u);
    EXPECT_FALSE(r.mpDevice->GetMappedRange(1, start, end));

    // {register, tens, units}: seconds, minutes, hours, day, month, year, weekday.
    const int expected[7][3] = {{0, 0, 9}, {1, 2, 7}, {2, 1, 4}, {3, 0, 5}, {4, 0, 3}, {5, 2, 6}, {6, 0, 5}};
    // The write selects a register and moves to phase 1; the two reads then fetch tens and units
    // and bring the phase back to 0. Weekday 4 in std::tm is expected as 5.
    for (const auto& e : expected) {
        r.b.Write(0xD5B8 + (e[0] & 7), (uint8)e[0]);  // every address of the eight aliases
        EXPECT_EQ(r.Read(0xD5BF), e[1]) << e[0];
        EXPECT_EQ(r.Read(0xD5BB), e[2]) << e[0];
        EXPECT_EQ(r.Read(), 0) << "phase 0 reads 0 and stays";
        EXPECT_EQ(r.mpDevice->GetEngine().GetPhase(), 0);
    }
    // Outside the eight addresses nothing is claimed.
    EXPECT_EQ(r.b.Read(0xD5B7), r.b.mRAM[0xD5B7]);
    // The mapped range's end is exclusive, so $D5C0 is the first address that reaches RAM again.
    r.b.Write(0xD5C0, 0x12);
    EXPECT_EQ(r.b.mRAM[0xD5C0], 0x12);
}

TEST(RTime8, StorageRegistersDebugReadsAndSaveStates) {
    RTime8Bench r;
    QVRTime8Emulator& e = r.mpDevice->GetEngine();
    EXPECT_EQ(e.GetRegister(15), 1);
    const QVRTime8Emulator pinned(PinnedTime);
    EXPECT_EQ(pinned.GetRegister(7), 0x10);  // week 10 of the year in BCD

    // Writes to the clock registers only advance the phase.
    r.b.Write(0xD5B8, 2);
    // The 2 selects the hours and the two 9s use up both digit phases, so the next 2 is taken as a
    // register number again. The reads still give 1 and 4 for 14 hours.
    r.b.Write(0xD5B8, 9);
    r.b.Write(0xD5B8, 9);
    EXPECT_EQ(e.GetPhase(), 0);
    r.b.Write(0xD5B8, 2);
    EXPECT_EQ(r.Read(), 1);
    EXPECT_EQ(r.Read(), 4);

    r.b.Write(0xD5B8, 12);
    r.b.Write(0xD5B8, 0xA5);  // high nibble <- 5
    r.b.Write(0xD5B8, 0x3C);  // low nibble <- C
    EXPECT_EQ(e.GetRegister(12), 0x5C);
    // Two data writes ended the transfer, so the register has to be selected again before it can
    // be read back.
    r.b.Write(0xD5B8, 12);
    EXPECT_EQ(r.b.mMemory.CPUDebugReadByte(0xD5B8) & 0x0F, 0x5);
    EXPECT_EQ(e.GetPhase(), 1) << "debug reads keep the phase";
    EXPECT_EQ(r.Read(), 0x5);

    // The state is taken between the two digits: register 12 is selected and its high nibble
    // already read. After the reset and the load, the next read therefore continues with the low
    // nibble, C.
    QVSnapshotContext context{};
    kqrefptr<IQVObjectState> state = r.mpDevice->SaveState(context);
    const auto* s = QVCastObjectState<QVSaveStateRTime8>(state.get());
    EXPECT_EQ(s->address, 12);
    EXPECT_EQ(s->phase, 2);
    r.mpDevice->ColdReset();
    EXPECT_EQ(e.GetPhase(), 0);
    EXPECT_EQ(e.GetRegister(12), 0x5C) << "storage survives resets";
    r.mpDevice->LoadState(state.get(), context);
    EXPECT_EQ(r.Read(), 0xC);
    r.mpDevice->LoadState(nullptr, context);
    EXPECT_EQ(e.GetAddress(), 0);
    kqrefptr<QVSaveStateCartridge> other(new QVSaveStateCartridge);
    EXPECT_THROW(r.mpDevice->LoadState(other.get(), context), QVSerializationCastException);
}

TEST(ThePill, ProtectsTheEnabledWindowsWhileOn) {
    Bench b;
    Services services(b.mMemory);
    QVBindCartridgeDeviceFactories();
    IQVDevice* device = nullptr;
    ASSERT_TRUE(QVGetBuiltInDeviceDefinition("thepill")->mpFactory(QVPropertySet(), &device));
    kqrefptr<QVDeviceThePill> pill(static_cast<QVDeviceThePill*>(device));
    device->Release();
    // The pill gets its manager and port before Init. Both outlive its reference, being declared
    // earlier.
    pill->SetManager(&services);
    pill->InitCartridge(&b.mPort);
    pill->Init();
    EXPECT_EQ(pill->GetSupportedButtons(), 1u << 3);

    // These writes set a known 1, so a later blocked write shows as an unchanged byte.
    b.Write(0x9000, 1);
    b.Write(0xB000, 1);
    EXPECT_EQ(b.mRAM[0x9000], 1);  // off: writes reach RAM
    pill->ActivateButton(3, true);
    EXPECT_TRUE(pill->IsButtonDepressed(3));
    b.Write(0x9000, 2);
    b.Write(0xB000, 2);
    // $7FFF and $C000 lie just outside $8000-$BFFF and must still take writes.
    b.Write(0x7FFF, 2);
    b.Write(0xC000, 2);
    EXPECT_EQ(b.mRAM[0x9000], 1);
    EXPECT_EQ(b.mRAM[0xB000], 1);
    EXPECT_EQ(b.mRAM[0x7FFF], 2);
    EXPECT_EQ(b.mRAM[0xC000], 2);
    EXPECT_EQ(b.Read(0x9000), 1);  // reads are unaffected

    // A device above that stops passing the left window: only $8000-$9FFF stays protected.
    b.mPort.EnableCarts(false, true, true);
    b.Write(0x9000, 3);
    b.Write(0xB000, 3);
    EXPECT_EQ(b.mRAM[0x9000], 1);
    EXPECT_EQ(b.mRAM[0xB000], 3);
    b.mPort.EnableCarts(true, true, true);

    pill->ActivateButton(3, false);
    b.Write(0x9000, 4);
    EXPECT_EQ(b.mRAM[0x9000], 4);
    pill->Shutdown();
}

}  // namespace cartdevices_test
