// Save states and mounted images with the disk drives and cartridge slots the simulator makes
// through its service factory, here small fakes that keep a record of their own.
#include "simtesthelpers.h"

#include <base/registry.h>
#include <core/savestatepackage.h>
#include <machine/savestate.h>
#include <machine/settings.h>
#include <machine/settingscategories.h>

#include <optional>
#include <string>

namespace savestatedevices_test {

// Checks which record reaches which disk drive or cartridge slot, using fakes that the simulator
// gets from a service factory. A fake saves a number made from its index or mode, and on loading
// keeps the number it receives, so the tests can trace each record to its unit. The fixture has to
// install the factory before a machine is built, because the casts to the fake types depend on it.
// The last test leaves snapshots aside and drives the mounted image settings through a registry
// held in memory.
class FakeUnitState final : public QVSnapExchangeObject<FakeUnitState, "FakeUnitState"> {
public:
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("value", &mValue);
    }
    uint32 mValue = 0;
};

// The added reference belongs to whoever receives the record through SaveState's out parameter.
IQVObjectState* NewUnitState(uint32 value) {
    FakeUnitState* s = new FakeUnitState;
    s->mValue = value;
    s->AddRef();
    return s;
}

// A record that is not a FakeUnitState gives 0xFFFFFFFF, which differs both from the saved numbers
// and from the 0 of a unit that has loaded nothing.
uint32 UnitValue(const IQVObjectState* state) {
    const FakeUnitState* s = QVCastObjectState<FakeUnitState>(state);
    return s ? s->mValue : ~0u;
}

class FakeDiskEmulator final : public IQVDiskEmulator {
public:
    void InitSIO(IQVDeviceSIOManager*) override {}
    void Init(uint32 index, IQVDiskInterface*, QVScheduler*, QVScheduler*, IQVSyncAudioSamplePlayer*) override {
        mIndex = index;
    }
    void Reset() override {}
    void SetEnabled(bool enable) override { mbEnabled = enable; }
    bool IsEnabled() const override { return mbEnabled; }
    // The index is part of the number, so drive 1 saves 101 and drive 4 saves 104, and a record
    // delivered to the wrong drive is noticed.
    void SaveState(IQVObjectState** out) const override { *out = NewUnitState(100 + mIndex); }
    void LoadState(const IQVObjectState* state) override { mLoaded = UnitValue(state); }

    uint32 mIndex = 0;
    bool mbEnabled = false;
    // Stays 0 until LoadState is called, which lets a test see that a drive was passed over.
    uint32 mLoaded = 0;
};

class FakeDiskInterface final : public IQVDiskInterface {
public:
    void Init(uint32, IQVUIRenderer*) override {}
    void Flush() override {}
    void Shutdown() override {}
    uint32 GetClientCount() const override { return 1; }
    // The path alone decides whether a disk counts as loaded, so a test can mount one by setting
    // mPath.
    bool IsDiskLoaded() const override { return !mPath.empty(); }
    // Opens no file, so the paths used in the tests need not exist.
    void LoadDisk(const wchar_t* path, const wchar_t*, IQVImage*) override { mPath = path; }
    void UnloadDisk() override { mPath.clear(); }
    bool IsDirty() const override { return false; }
    bool IsImageSupported(IQVImage&) const override { return true; }
    void SetWriteMode(QVMediaWriteMode mode) override { mWriteMode = mode; }
    void SwapSettings(IQVDiskInterface&) override {}
    void SetAccurateSectorTimingEnabled(bool enable) override { mbAccurate = enable; }
    bool IsAccurateSectorTimingEnabled() const override { return mbAccurate; }
    void SetSectorCounterEnabled(bool) override {}
    QVMediaWriteMode GetWriteMode() const override { return mWriteMode; }
    const wchar_t* GetPath() const override { return mPath.c_str(); }

    KQStringW mPath;
    QVMediaWriteMode mWriteMode = kQVMediaWriteMode_ReadOnly;
    bool mbAccurate = false;
};

class FakeCartridgeSlot final : public IQVCartridgeSlot {
public:
    IQVDevice* GetDevice() override { return nullptr; }
    void Load(IQVImage*) override {}
    void Load(const wchar_t* path, IKQRandomAccessStream&, QVCartLoadContext*) override { mPath = path; }
    void LoadNewCartridge(uint32 mode) override { mMode = mode; }
    void Load5200Default() override {}
    void Unload() override {}
    const wchar_t* GetPath() const override { return mPath.c_str(); }
    bool IsDirty() const override { return false; }
    void SetFastBus(bool) override {}
    int GetBank() const override { return -1; }
    // The base of 7000 keeps these numbers apart from those of the drives: mode 23 is saved as
    // 7023.
    void SaveState(IQVObjectState** out) const override { *out = NewUnitState(7000 + mMode); }
    void LoadState(const IQVObjectState* state) override { mLoaded = UnitValue(state); }
    uint32 GetMode() const override { return mMode; }

    KQStringW mPath;
    uint32 mMode = 0;
    uint32 mLoaded = 0;
};

class FakeUnitsFactory final : public IQVSimulatorServiceFactory {
public:
    IQVDiskInterface* CreateDiskInterface() override { return new FakeDiskInterface; }
    IQVDiskEmulator* CreateDiskEmulator() override { return new FakeDiskEmulator; }
    IQVCartridgeSlot* CreateCartridgeSlot(int, int, bool) override { return new FakeCartridgeSlot; }
};

class SaveStateUnits : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the first NewMachine call, since the units are to come from this
        // factory.
        QVSetSimulatorServiceFactory(&mFactory);
        mRom = SimTestRom("display");
    }
    // The factory is a member of the fixture, so the global pointer to it has to be cleared before
    // the fixture is destroyed.
    void TearDown() override { QVSetSimulatorServiceFactory(nullptr); }

    std::unique_ptr<QVHeadlessMachine> NewMachine() {
        auto m = std::make_unique<QVHeadlessMachine>(SimTestConfig(mRom));
        EXPECT_TRUE(m->RunFrames(2));
        return m;
    }

    // The unchecked cast is valid only for a machine built while the fake factory was installed.
    static FakeDiskEmulator& Drive(QVSimulator& sim, int i) { return *static_cast<FakeDiskEmulator*>(sim.GetDiskEmulator(i)); }
    static FakeDiskInterface& Disk(QVSimulator& sim, int i) {
        return *static_cast<FakeDiskInterface*>(sim.GetDiskInterface(i));
    }

    FakeUnitsFactory mFactory;
    std::vector<uint8> mRom;
};

TEST_F(SaveStateUnits, DriveRecordsSitAtTheirIndexWithNullHoles) {
    auto source = NewMachine();
    Drive(source->Sim(), 1).SetEnabled(true);
    Drive(source->Sim(), 4).SetEnabled(true);
    IQVSerializable* state = nullptr;
    IQVSerializable* info = nullptr;
    source->Sim().CreateSnapshot(&state, &info);
    kqrefptr<QVSaveState> s(static_cast<QVSaveState*>(state));
    state->Release();
    info->Release();

    // The document lists drive n at index n and nulls elsewhere, up to the last drive.
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    // Only the JSON is of interest here, so the memory image is left out. The record is incomplete
    // from now on, which is why another snapshot is taken before the load below.
    s->mpMemory = nullptr;
    writer->Serialize(out, *s, L"test");
    const std::string json((const char*)out.GetData(), (size_t)out.Length());
    const size_t at = json.find("\"disk_drives\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the array including both brackets; the closing one ends the last entry in the loop
    // below.
    std::string drives = json.substr(json.find('[', at), json.find(']', at) - json.find('[', at) + 1);
    // With the white space gone, each entry starts directly after a bracket or comma, where the
    // loop expects it.
    std::erase_if(drives, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    std::vector<int> refs;
    // Steps from entry to entry. atoi turns null into 0 and a reference into its number, so
    // [null,3,null,null,7] would give 0, 3, 0, 0, 7. After the closing bracket i equals the
    // string's size and the loop ends.
    for (size_t i = 1; i < drives.size(); i = drives.find_first_of(",]", i) + 1)
        refs.push_back(atoi(drives.c_str() + i));
    // Five entries cover indices 0 to 4, so the list ends at the highest enabled drive.
    ASSERT_EQ(refs.size(), 5u) << drives;
    EXPECT_EQ(refs[0], 0);
    EXPECT_GT(refs[1], 0);
    EXPECT_EQ(refs[2], 0);
    EXPECT_EQ(refs[3], 0);
    EXPECT_GT(refs[4], 0);

    // Together with the source this covers three cases: drive 1 is enabled on both sides, drive 2
    // only in the target and drive 4 only in the source.
    auto target = NewMachine();
    Drive(target->Sim(), 1).SetEnabled(true);
    Drive(target->Sim(), 2).SetEnabled(true);
    s = nullptr;
    source->Sim().CreateSnapshot(&state, &info);
    s = static_cast<QVSaveState*>(state);
    state->Release();
    info->Release();
    ASSERT_TRUE(target->Sim().ApplySnapshot(*s, nullptr));
    EXPECT_EQ(Drive(target->Sim(), 1).mLoaded, 101u);
    EXPECT_EQ(Drive(target->Sim(), 2).mLoaded, 0u);  // no record at its index
    EXPECT_EQ(Drive(target->Sim(), 4).mLoaded, 0u);  // not enabled here
}

TEST_F(SaveStateUnits, CartridgeRecordsFollowTheSlots) {
    auto withCart = NewMachine();
    withCart->Sim().LoadNewCartridge(23);
    ASSERT_TRUE(withCart->Sim().IsCartridgeAttached(0));
    auto without = NewMachine();

    IQVSerializable* state = nullptr;
    IQVSerializable* info = nullptr;
    without->Sim().CreateSnapshot(&state, &info);
    // The raw pointers are reused for the second snapshot, so the first root needs an owner of its
    // own before its reference is released.
    kqrefptr<IQVSerializable> empty(state);
    state->Release();
    info->Release();
    withCart->Sim().CreateSnapshot(&state, &info);
    kqrefptr<IQVSerializable> full(state);
    state->Release();
    info->Release();
    EXPECT_FALSE(static_cast<QVSaveState&>(*empty).mpCartridge[0]);
    ASSERT_TRUE(static_cast<QVSaveState&>(*full).mpCartridge[0]);

    // A record but no cartridge: the slot stays empty.
    ASSERT_TRUE(without->Sim().ApplySnapshot(*full, nullptr));
    EXPECT_FALSE(without->Sim().IsCartridgeAttached(0));
    // A cartridge loads its record; no record unloads the slot.
    auto again = NewMachine();
    // Mode 5 differs from the saved 23, so the 7023 checked below can only come from the snapshot;
    // this slot's own record would hold 7005.
    again->Sim().LoadNewCartridge(5);
    ASSERT_TRUE(again->Sim().ApplySnapshot(*full, nullptr));
    EXPECT_EQ(static_cast<FakeCartridgeSlot*>(again->Sim().GetCartridgeSlot(0))->mLoaded, 7023u);
    // Applied to the machine that has just loaded a cartridge record, so the slot is occupied and
    // the unloading can be seen.
    ASSERT_TRUE(again->Sim().ApplySnapshot(*empty, nullptr));
    EXPECT_FALSE(again->Sim().IsCartridgeAttached(0));
}

TEST_F(SaveStateUnits, MountedImageLetters) {
    // Declared before the machine and therefore destroyed after it. The registry provider points
    // at this object until it is reset at the end of the test.
    std::optional<KQRegistryProviderMemory> store;
    KQSetRegistryProvider(nullptr);
    store.emplace();
    KQSetRegistryProvider(&*store);
    auto m = NewMachine();
    QVSimulator& sim = m->Sim();
    QVSettingsSetSimulator(&sim);
    {
        KQRegistryAppKey profile("Profiles\\00000042", true, false);
        KQRegistryKey images(profile, "Mounted Images", true);
        // A letter without a path: the drive is switched on and gets the write mode, but no disk
        // is mounted.
        images.setString("Disk 3", L"S");
        // X is not a known mode letter, so the write mode set just below has to survive the load.
        images.setString("Disk 5", L"Xsomething");
        Disk(sim, 5).mWriteMode = kQVMediaWriteMode_ReadWrite;
        Drive(sim, 0).SetEnabled(true);
        // Drive 0 is on and holds a disk but has no value in the profile, so the load has
        // something to undo.
        Disk(sim, 0).mPath = L"/old.atr";
        LoadMountedImages(profile);
    }
    EXPECT_EQ(Disk(sim, 3).mWriteMode, (QVMediaWriteMode)1);
    EXPECT_TRUE(Drive(sim, 3).IsEnabled());
    EXPECT_TRUE(Disk(sim, 3).mPath.empty());
    EXPECT_EQ(Disk(sim, 5).mWriteMode, kQVMediaWriteMode_ReadWrite);
    // A drive without a value is unloaded and switched off.
    EXPECT_TRUE(Disk(sim, 0).mPath.empty());
    EXPECT_FALSE(Drive(sim, 0).IsEnabled());

    // Write mode 1 is saved as "V", which reads back as 5; a path follows the letter.
    Disk(sim, 7).mPath = L"/disks/a.atr";
    Disk(sim, 7).mWriteMode = kQVMediaWriteMode_ReadWrite;
    Drive(sim, 7).SetEnabled(true);
    {
        KQRegistryAppKey profile("Profiles\\00000042", true, false);
        SaveMountedImages(profile);
        KQRegistryKey images(profile, "Mounted Images", false);
        KQStringW text;
        EXPECT_TRUE(images.getString("Disk 3", text));
        EXPECT_EQ(text, KQStringW(L"V"));
        EXPECT_TRUE(images.getString("Disk 7", text));
        EXPECT_EQ(text, KQStringW(L"W/disks/a.atr"));
        // Disk 5 had a string in this key before the save, so type 0 shows that saving took the
        // value away.
        EXPECT_EQ(images.getValueType("Disk 5"), 0);
        // Without its value drive 7 is unloaded by the next load instead of being mounted again.
        images.removeValue("Disk 7");
        LoadMountedImages(profile);
    }
    EXPECT_EQ(Disk(sim, 3).mWriteMode, (QVMediaWriteMode)5);
    // The globals are cleared in order: the simulator pointer before the machine is destroyed, the
    // registry provider before the store is. The checks in this test are all EXPECTs, because a
    // failed ASSERT would return early and leave these pointers set to dead objects.
    QVSettingsSetSimulator(nullptr);
    m.reset();
    KQSetRegistryProvider(nullptr);
}

}  // namespace savestatedevices_test
