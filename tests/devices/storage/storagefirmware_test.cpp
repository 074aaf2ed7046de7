// The storage boards' flash firmware: loaded from the firmware catalogue at Init, reported
// present, and a reload that tells whether the flash contents changed (MyIDE-II, SIDE, and the
// KMK/JZ v2 main and SDX regions); and their clocks in the non-volatile store.
#include <devices/cartridge/cartbench.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/kmkjz.h>
#include <devices/storage/myide.h>
#include <devices/storage/side.h>
#include <devices/storage/storagedevices.h>
#include <machine/firmwaremanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace storagefirmware_test {

// Registered images by firmware type, one per type, id = bit 63 | type.
class FakeStore final : public IQVFirmwareStore {
public:
    // Bit 63 keeps an id from being 0, which GetDefaultFirmware returns for no image. The lookups
    // take the type back from the low eight bits, so a type must fit in them.
    static uint64 IdOf(QVFirmwareType type) { return (1ull << 63) | type; }

    // Setting a type again replaces its bytes under the same id, which is how the test changes an
    // image between two reloads.
    void Set(const char* type, std::vector<uint8> bytes) { mImages[QVGetFirmwareTypeFromName(type)] = std::move(bytes); }

    void GetFirmwareIds(kqfastvector<uint64>& ids) const override {
        for (const auto& [type, bytes] : mImages)
            ids.push_back(IdOf(type));
    }
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const override {
        const auto it = mImages.find((QVFirmwareType)(id & 0xFF));
        // An id without bit 63 is refused even if its low byte matches a stored type.
        if (!(id >> 63) || it == mImages.end())
            return false;
        info.mId = id;
        info.mType = it->first;
        info.mName = L"stand-in";
        info.mbVisible = true;
        return true;
    }
    uint64 GetDefaultFirmware(QVFirmwareType type) const override {
        return mImages.count(type) ? IdOf(type) : 0;
    }
    // Copies the requested range, pads it if a fill byte is given, and reports how much was real.
    // The two unnamed output parameters are never written.
    bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool*, uint32* actualLength,
                      kqfastvector<uint8>*, const uint8* fill, bool* usable) const override {
        const auto it = mImages.find((QVFirmwareType)(id & 0xFF));
        if (it == mImages.end())
            return false;
        const std::vector<uint8>& bytes = it->second;
        // The copy is cut to what the image holds: 16 bytes stored and 8192 asked for from offset
        // 0 give n = 16.
        const uint32 n = offset < bytes.size() ? std::min<uint32>(length, (uint32)bytes.size() - offset) : 0;
        memcpy(dst, bytes.data() + offset, n);
        // Without a fill byte the rest of dst keeps what it had.
        if (fill)
            memset((uint8*)dst + n, *fill, length - n);
        // Counts image bytes only, not the padding.
        if (actualLength)
            *actualLength = n;
        // Judged on the whole image, not the requested range: one made up only of $00 and $FF
        // bytes counts as blank.
        if (usable)
            *usable = std::any_of(bytes.begin(), bytes.end(), [](uint8 v) { return v != 0x00 && v != 0xFF; });
        return true;
    }

private:
    std::map<QVFirmwareType, std::vector<uint8>> mImages;
};

// A stand-in image: a JMP to itself at the start, then a marker.
std::vector<uint8> StandIn(uint8 marker, size_t size = 16) {
    // size must be at least 4 to hold the jump and the marker. $EA is the 6502 NOP; 4C 00 A0 is
    // JMP $A000. The marker sits at offset 3, which is why the tests look at byte 3.
    std::vector<uint8> bytes(size, 0xEA);
    bytes[0] = 0x4C;
    bytes[1] = 0x00;
    bytes[2] = 0xA0;
    bytes[3] = marker;
    return bytes;
}

// Creates a device by its tag. The cast is unchecked, so Device must be the class that the tag's
// factory builds; Release leaves the returned pointer holding the reference.
template<class Device>
kqrefptr<Device> Make(const char* kind) {
    QVBindStorageDeviceFactories();
    IQVDevice* device = nullptr;
    EXPECT_TRUE(QVGetBuiltInDeviceDefinition(kind)->mpFactory(QVPropertySet(), &device));
    kqrefptr<Device> result(static_cast<Device*>(device));
    device->Release();
    return result;
}

TEST(StorageFirmware, LoadedAtInitAndReloadReportsChanges) {
    FakeStore store;
    QVFirmwareManager firmware;
    // The store is connected, and filled below, before any Init, because that is when the devices
    // load their flash.
    firmware.SetStore(&store);
    store.Set("myide2", StandIn(0x21));
    store.Set("side", StandIn(0x31));
    store.Set("kmkjzide2", StandIn(0x41));
    store.Set("kmkjzide2_sdx", StandIn(0x51));
    cartbench::Bench b;

    kqrefptr<QVMyIDEEmulator> myide = Make<QVMyIDEEmulator>("myide2");
    myide->InitFirmware(&firmware);
    myide->Init();
    EXPECT_EQ(myide->GetFlash()[3], 0x21);
    EXPECT_EQ(myide->GetFlash()[16], 0xFF) << "the rest of the flash is erased";
    EXPECT_TRUE(myide->IsFirmwarePresent());
    EXPECT_EQ(static_cast<IQVDeviceFirmware*>(myide->AsInterface(IQVDeviceFirmware::kTypeID))->GetFirmwareStatus(),
              kQVDeviceFirmwareStatus_OK);
    // Same image, same flash contents: the reload reports no change.
    EXPECT_FALSE(myide->ReloadFirmware());
    store.Set("myide2", StandIn(0x22));
    EXPECT_TRUE(myide->ReloadFirmware());
    EXPECT_EQ(myide->GetFlash()[3], 0x22);
    myide->Shutdown();

    kqrefptr<QVSIDEEmulator> side = Make<QVSIDEEmulator>("side");
    side->InitFirmware(&firmware);
    side->InitMemMap(&b.mMemory);
    side->Init();
    EXPECT_EQ(side->GetFlash()[3], 0x31);
    EXPECT_FALSE(side->ReloadFirmware());
    // The store is left alone here. The reload still reports a change, so it compares with the
    // flash as it stands, not with the image loaded last.
    side->GetFlash()[100] = 0x00;  // as a program cycle would
    EXPECT_TRUE(side->ReloadFirmware()) << "the reload puts the image back";
    side->Shutdown();
    // Same class as above but another firmware type: the image registered for side must not be
    // picked up.
    kqrefptr<QVSIDEEmulator> side2 = Make<QVSIDEEmulator>("side2");
    side2->InitFirmware(&firmware);
    side2->Init();
    EXPECT_FALSE(side2->IsFirmwarePresent()) << "no image of type side2";
    EXPECT_EQ(static_cast<IQVDeviceFirmware*>(side2->AsInterface(IQVDeviceFirmware::kTypeID))->GetFirmwareStatus(),
              kQVDeviceFirmwareStatus_Missing);
    side2->Shutdown();

    kqrefptr<QVKMKJZIDE> kmk = Make<QVKMKJZIDE>("kmkjzide2");
    kmk->InitFirmware(&firmware);
    kmk->Init();
    EXPECT_EQ(kmk->GetFirmware()[3], 0x41);
    EXPECT_EQ(kmk->GetSDX()[3], 0x51);
    EXPECT_TRUE(kmk->IsFirmwarePresent());
    EXPECT_FALSE(kmk->ReloadFirmware());
    // The main image stays the same, so the true result can only come from the second region.
    store.Set("kmkjzide2_sdx", StandIn(0x52));
    EXPECT_TRUE(kmk->ReloadFirmware()) << "a change in the SDX region alone counts";
    kmk->Shutdown();
}

// The device manager's non-volatile store, in memory.
class FakeNVRAM final : public IQVDeviceManager, public IQVDeviceStorageManager {
public:
    // Only the storage service is offered; a request for another one gets null.
    void* GetService(uint32 id) override {
        return id == IQVDeviceStorageManager::kTypeID ? static_cast<IQVDeviceStorageManager*>(this) : nullptr;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}
    bool LoadNVRAM(const char* name, void* dst, size_t len) override {
        const auto it = mData.find(name);
        // An entry of another length counts as missing, and dst is left untouched.
        if (it == mData.end() || it->second.size() != len)
            return false;
        memcpy(dst, it->second.data(), len);
        return true;
    }
    bool LoadNVRAMInt(const char*, sint32&) override { return false; }
    void SaveNVRAM(const char* name, const void* src, size_t len) override {
        mData[name].assign((const uint8*)src, (const uint8*)src + len);
    }
    void SaveNVRAMInt(const char*, sint32) override {}
    // Holds one registration, the latest, so the test shuts the first device down before it makes
    // the second.
    void RegisterDeviceStorage(IQVDeviceStorage& storage) override { mpStorage = &storage; }
    void UnregisterDeviceStorage(IQVDeviceStorage& storage) override {
        // Cleared only by the storage that is registered now.
        if (mpStorage == &storage)
            mpStorage = nullptr;
    }

    std::map<std::string, std::vector<uint8>> mData;
    IQVDeviceStorage* mpStorage = nullptr;
};

TEST(StorageClocks, KeptUnderTheirNVRAMNames) {
    // Declared before the devices, so it is destroyed after them.
    FakeNVRAM nvram;
    // KMK/JZ: "IDEPlus clock", 10 bytes.
    const std::vector<uint8> v3021 = {0x12, 0x34, 0x56, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // Must be in place before Init, which loads the clock.
    nvram.mData["IDEPlus clock"] = v3021;
    kqrefptr<QVKMKJZIDE> kmk = Make<QVKMKJZIDE>("kmkjzide2");
    kmk->SetManager(&nvram);
    kmk->Init();
    ASSERT_NE(nvram.mpStorage, nullptr);
    uint8 image[QVRTCV3021Emulator::kImageSize];
    kmk->GetClock().Save(image, true);
    EXPECT_TRUE(std::equal(v3021.begin(), v3021.end(), image)) << "loaded at Init";
    // Emptied so that the entry checked next can only come from SaveStorage.
    nvram.mData.clear();
    nvram.mpStorage->SaveStorage(nvram);
    EXPECT_EQ(nvram.mData["IDEPlus clock"], v3021) << "the guarded copy is saved";
    kmk->Shutdown();
    EXPECT_EQ(nvram.mpStorage, nullptr);

    // SIDE: "SIDE clock", 114 bytes.
    kqrefptr<QVSIDEEmulator> side = Make<QVSIDEEmulator>("side");
    side->SetManager(&nvram);
    side->Init();
    ASSERT_NE(nvram.mpStorage, nullptr);
    // The store has no entry for this clock, so only the name and size of what is saved are
    // checked, not its contents.
    nvram.mpStorage->SaveStorage(nvram);
    // Looking up a missing name creates an empty entry, so a save under another name fails here
    // with size 0 against 114.
    ASSERT_EQ(nvram.mData["SIDE clock"].size(), (size_t)QVRTCDS1305Emulator::kImageSize);
    side->Shutdown();
}

}  // namespace storagefirmware_test
