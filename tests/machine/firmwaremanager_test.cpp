// The firmware catalogue on a fresh settings store: ids of registered files (checked by python
// against a dump of the registry), the registry's keys and values, which image serves a type,
// reference strings, loading files, and the special paths of the BASIC images.
#include <support/testpaths.h>
#include <machine/firmwaremanager.h>

#include <support/testfiles.h>

#include <base/crc.h>
#include <base/registry.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace firmwaremanager_test {

// Gives each test an empty in-memory registry, a temporary directory for image files and a manager
// working on both. Register() writes a file and adds it to the catalogue; the tests then query the
// manager, or open the registry keys directly to see what it stored. The registry provider is a
// global pointer to mStore, so the store has to be installed before the manager exists and
// uninstalled before the store dies.
class FirmwareManagerTest : public ::testing::Test {
protected:
    // Runs before each test. If the temporary directory could not be made, the assertion returns
    // early and mpManager stays null, which TearDown() copes with.
    void SetUp() override {
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        // The provider is a plain pointer into the optional; ownership stays with the fixture. The
        // manager is created after this, so whatever it reads comes from the empty store.
        KQSetRegistryProvider(&*mStore);
        ASSERT_TRUE(mDir.ok());
        mpManager = std::make_unique<QVFirmwareManager>();
    }

    // The manager goes first, while its registry is still installed; then the global pointer is
    // cleared, because mStore is destroyed with the fixture right after.
    void TearDown() override {
        mpManager.reset();
        KQSetRegistryProvider(nullptr);
    }

    // Writes the bytes under mDir and returns the wide path. An existing file is truncated, so
    // calling it again with the same name and data leaves the same file behind; some tests do that
    // just to get the path of a registered image. The temporary stream closes at the end of its
    // statement, so the file is complete on return.
    KQStringW WritePath(const std::string& name, const std::vector<uint8>& data) {
        const std::string path = mDir / name;
        std::ofstream(path, std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
        return KQTextU8ToW(path.c_str(), -1);
    }

    // Writes the file, adds it to the catalogue and returns the id computed from its path. The id
    // does not depend on the contents, so registering the same file name twice in one test gives
    // the same id.
    uint64 Register(const std::string& file, const std::vector<uint8>& data, QVFirmwareType type,
                    const wchar_t* name, uint32 flags = 0) {
        QVFirmwareInfo info;
        info.mPath = WritePath(file, data);
        info.mName = name;
        info.mType = type;
        info.mFlags = flags;
        info.mId = 12345;  // not used: the id comes from the path
        mpManager->AddFirmware(info);
        return QVGetFirmwareIdFromPath(info.mPath.c_str());
    }

    // Members are destroyed in reverse order, so the manager would still go before the store if
    // TearDown() did not get to reset it.
    std::optional<KQRegistryProviderMemory> mStore;
    QVTestTempDir mDir{"qvfwman"};
    std::unique_ptr<QVFirmwareManager> mpManager;
};

// Byte i is seed + 7i + i/256, modulo 256. With seed 8, byte 0 is 8, byte 1 is 15 and byte 256 is
// 9. Without the last term the data would repeat every 256 bytes, and a load from a wrong page
// offset would go unnoticed.
std::vector<uint8> Pattern(size_t size, uint8 seed) {
    std::vector<uint8> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = (uint8)(seed + i * 7 + (i >> 8));
    return data;
}

std::string TestScript(const char* name) {
    return QVTestSourceDir(__FILE__) + "/" + name;
}

TEST_F(FirmwareManagerTest, IdsFromPathsMatchThePythonModel) {
    // Paths that differ only in case are the same firmware.
    EXPECT_EQ(QVGetFirmwareIdFromPath(L"/roms/ATARIXL.ROM"), QVGetFirmwareIdFromPath(L"/roms/atarixl.rom"));
    EXPECT_NE(QVGetFirmwareIdFromPath(L"/roms/a.rom"), QVGetFirmwareIdFromPath(L"/roms/b.rom"));
    // Ids made from paths have bit 63 set, which keeps them apart from the small numbers of the
    // built-in images.
    EXPECT_EQ(QVGetFirmwareIdFromPath(L"roms/x.rom") >> 63, 1u);

    const std::vector<uint8> data = Pattern(16, 1);
    Register("XL OS.rom", data, kQVFirmwareType_KernelXL, L"one");
    Register("basic rev c.ROM", data, kQVFirmwareType_Basic, L"two");
    // A letter outside ASCII, so that the script also checks how such characters enter the id.
    Register("\u00C4rger.bin", data, QVFirmwareType(24), L"three");
    // Added directly, because Register() would turn the name into a path under mDir. No file
    // exists there: adding an entry does not need one.
    QVFirmwareInfo relative;
    relative.mPath = L"roms/Relative.ROM";
    relative.mName = L"four";
    relative.mType = kQVFirmwareType_Kernel5200;
    mpManager->AddFirmware(relative);

    const std::string dumpPath = mDir / "ids.txt";
    {
        std::ofstream dump(dumpPath);
        KQRegistryAppKey available("Firmware\\Available", false, false);
        KQRegistryKeyIterator it(available);
        // Each subkey is named by its id; the script gets that name and the stored path, separated
        // by a tab, and works out the ids anew.
        while (const char* name = it.Next()) {
            KQRegistryKey entry(available, name, false);
            KQStringW path;
            ASSERT_TRUE(entry.getString("Path", path)) << name;
            dump << name << '\t' << KQTextWToU8(path).c_str() << '\n';
        }
    }
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + TestScript("firmware_ids.py") + " " + dumpPath, &out), 0)
        << out;
    // The exit code alone would also accept an empty dump; the count shows that all four entries
    // were written and compared.
    EXPECT_NE(out.find("4 ids checked"), std::string::npos) << out;
}

TEST_F(FirmwareManagerTest, RegistryLayout) {
    const uint64 id = Register("os.rom", Pattern(16384, 2), kQVFirmwareType_KernelXL, L"My XL OS", 5);
    char keyPath[64];
    // Entry keys use 16 upper-case digits, while the values under Specific, further down, are in
    // lower case.
    snprintf(keyPath, sizeof keyPath, "Firmware\\Available\\%016llX", (unsigned long long)id);
    KQRegistryAppKey key(keyPath, false, false);
    KQStringW name, path;
    KQStringA type;
    EXPECT_TRUE(key.getString("Name", name));
    EXPECT_TRUE(key.getString("Path", path));
    EXPECT_EQ(key.getValueType("Type"), 2);
    EXPECT_TRUE(key.getString("Type", type));
    EXPECT_EQ(name, KQStringW(L"My XL OS"));
    // Writes the same file again, only to get its path for the comparison.
    EXPECT_EQ(path, WritePath("os.rom", Pattern(16384, 2)));
    EXPECT_STREQ(type.c_str(), "kernelxl");
    // The fallback of -1 makes a missing value fail here.
    EXPECT_EQ(key.getInt("Flags", -1), 5);

    QVFirmwareInfo info;
    ASSERT_TRUE(mpManager->GetFirmwareInfo(id, info));
    EXPECT_EQ(info.mId, id);
    EXPECT_EQ(info.mType, kQVFirmwareType_KernelXL);
    EXPECT_EQ(info.mFlags, 5u);
    EXPECT_TRUE(info.mbVisible && info.mbAutoselect);

    // Defaults are reference strings; specific roles lower-case hexadecimal ids.
    mpManager->SetDefaultFirmware(kQVFirmwareType_KernelXL, id);
    // A built-in id is stored as "internal:" and eight hexadecimal digits, a registered file as
    // its path, so the default outlives a change in how ids are computed.
    mpManager->SetDefaultFirmware(kQVFirmwareType_Basic, 5);
    mpManager->SetSpecificFirmware(kQVSpecificFirmwareType_XLOSr2, id);
    KQRegistryAppKey defaults("Firmware\\Default", false, false);
    KQStringW ref;
    EXPECT_TRUE(defaults.getString("kernelxl", ref));
    EXPECT_EQ(ref, path);
    EXPECT_TRUE(defaults.getString("basic", ref));
    EXPECT_EQ(ref, KQStringW(L"internal:00000005"));
    KQRegistryAppKey specific("Firmware\\Specific", false, false);
    KQStringA text;
    EXPECT_TRUE(specific.getString("XLOS rev 2", text));
    char expected[32];
    snprintf(expected, sizeof expected, "%016llx", (unsigned long long)id);
    EXPECT_STREQ(text.c_str(), expected);

    // Built-ins and missing entries.
    EXPECT_FALSE(mpManager->GetFirmwareInfo(0, info));
    EXPECT_FALSE(mpManager->GetFirmwareInfo(4, info));
    EXPECT_FALSE(mpManager->GetFirmwareInfo(21, info));
    // Flipping the lowest bit leaves bit 63 set, so this looks like the id of a registered file
    // but has no key.
    EXPECT_FALSE(mpManager->GetFirmwareInfo(id ^ 1, info));
    // Id 7 is a placeholder: it has a name and can be looked up, but it is not visible and has no
    // path.
    ASSERT_TRUE(mpManager->GetFirmwareInfo(7, info));
    EXPECT_EQ(info.mName, KQStringW(L"No5200"));
    EXPECT_TRUE(info.mPath.empty());
    EXPECT_FALSE(info.mbVisible);
    ASSERT_TRUE(mpManager->GetFirmwareInfo(3, info));
    EXPECT_EQ(info.mName, KQStringW(L"QuelvanOS 1.0 for XL/XE/XEGS"));
    ASSERT_TRUE(mpManager->GetFirmwareInfo(18, info));
    EXPECT_EQ(info.mName, KQStringW(L"QuelvanOS 1.0 for 65C816"));
    ASSERT_TRUE(mpManager->GetFirmwareInfo(2, info));
    EXPECT_EQ(info.mName, KQStringW(L"QuelvanOS 1.0 for 400/800"));
    ASSERT_TRUE(mpManager->GetFirmwareInfo(5, info));
    EXPECT_EQ(info.mName, KQStringW(L"Quelvan BASIC 0.1"));  // the version from the image

    // Removing a built-in does nothing: id 5 can still be looked up below, while the registered
    // file is gone.
    mpManager->RemoveFirmware(5);
    mpManager->RemoveFirmware(id);
    EXPECT_FALSE(mpManager->GetFirmwareInfo(id, info));
    EXPECT_TRUE(mpManager->GetFirmwareInfo(5, info));
}

TEST_F(FirmwareManagerTest, ListOrderAndUnknownTypes) {
    const uint64 a = Register("a.rom", Pattern(16, 3), kQVFirmwareType_Basic, L"A");
    const uint64 b = Register("b.rom", Pattern(16, 4), kQVFirmwareType_Basic, L"B");
    const uint64 odd = Register("odd.rom", Pattern(16, 5), kQVFirmwareType_Basic, L"odd");
    // Overwrites the type text of an entry that AddFirmware() has written, so the key name must
    // have the same 16 upper-case digits. The temporary string lives until the end of the
    // statement, which keeps c_str() valid for the call.
    KQRegistryAppKey(("Firmware\\Available\\" + [&] {
                         char s[20];
                         snprintf(s, sizeof s, "%016llX", (unsigned long long)odd);
                         return std::string(s);
                     }())
                         .c_str(),
                     true, false)
        .setString("Type", "nosuchtype");
    // Subkeys that are not one hexadecimal id with bit 63 set are not entries.
    KQRegistryAppKey("Firmware\\Available\\0000000000001234", true, false).setString("Path", L"/x");
    KQRegistryAppKey("Firmware\\Available\\notanid", true, false).setString("Path", L"/x");

    kqvector<QVFirmwareInfo> list;
    mpManager->GetFirmwareList(list);
    // 20 built-in slots and three registered files; the two stray subkeys are not counted.
    ASSERT_EQ(list.size(), 23u);
    EXPECT_EQ(list[0].mId, 0u);  // the empty slot of id 4
    EXPECT_FALSE(list[0].mbVisible);
    // Slots 1 to 3 hold ids 1 to 3, and slots 4 to 19 hold ids 5 to 20, since id 4 has no slot of
    // its own.
    for (uint64 i = 1; i < 20; ++i)
        EXPECT_EQ(list[i].mId, i < 4 ? i : i + 1);
    std::vector<uint64> registered{a, b, odd};
    // Registered files follow in ascending order of id, not in the order they were added. The ids
    // depend on the temporary directory's path, so the expected order has to be sorted at run
    // time.
    std::sort(registered.begin(), registered.end());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list[20 + i].mId, registered[i]);

    QVFirmwareInfo info;
    ASSERT_TRUE(mpManager->GetFirmwareInfo(odd, info));
    // An unknown type text keeps the entry in the catalogue but without a type, so the loop below
    // must not get it for any type from 1 up.
    EXPECT_EQ(info.mType, kQVFirmwareType_None);
    for (uint32 t = 1; t < kQVFirmwareTypeCount; ++t)
        EXPECT_NE(mpManager->GetFirmwareOfType((QVFirmwareType)t, true), odd) << t;
}

TEST_F(FirmwareManagerTest, FirmwareOfType) {
    // Built-ins only: the first that may be chosen automatically, and only when allowed.
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), 3u);
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, false), 0u);
    // The exact type has no image to choose automatically, yet GetCompatibleFirmware() below
    // accepts the related built-in 2. In the same way XEGS and 1200XL fall back to the XL image 3.
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_Kernel800_OSA, true), 0u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(kQVFirmwareType_Kernel800_OSA), 2u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(kQVFirmwareType_KernelXEGS), 3u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(kQVFirmwareType_Kernel1200XL), 3u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(kQVFirmwareType_U1MB), 8u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(kQVFirmwareType_Kernel5200), 6u);
    EXPECT_EQ(mpManager->GetCompatibleFirmware(QVFirmwareType(10)), 0u);  // myide

    // A registered file beats the built-in, unless a default says otherwise.
    const uint64 xl = Register("z.rom", Pattern(16384, 6), kQVFirmwareType_KernelXL, L"XL");
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), xl);
    // The second argument only governs built-ins; a registered file is returned either way.
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, false), xl);
    mpManager->SetDefaultFirmware(kQVFirmwareType_KernelXL, 3);
    EXPECT_EQ(mpManager->GetDefaultFirmware(kQVFirmwareType_KernelXL), 3u);
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), 3u);
    // A default outside the list (the high-level OS) comes only after registered files.
    mpManager->SetDefaultFirmware(kQVFirmwareType_KernelXL, 4);
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), xl);
    mpManager->RemoveFirmware(xl);
    // With the file gone the default of 4 is used, although GetFirmwareInfo() reports nothing for
    // that id.
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), 4u);
    // Setting 0 clears the default, so the choice returns to the first automatic built-in.
    mpManager->SetDefaultFirmware(kQVFirmwareType_KernelXL, 0);
    EXPECT_EQ(mpManager->GetDefaultFirmware(kQVFirmwareType_KernelXL), 0u);
    EXPECT_EQ(mpManager->GetFirmwareOfType(kQVFirmwareType_KernelXL, true), 3u);
}

TEST_F(FirmwareManagerTest, ReferenceStrings) {
    const std::vector<uint8> basic = Pattern(8192, 7);
    const uint64 id = Register("MyBasic.ROM", basic, kQVFirmwareType_Basic, L"Nice BASIC");
    const KQStringW path = WritePath("MyBasic.ROM", basic);
    // An empty function means no filter. This differs from a filter that accepts everything: the
    // CRC search below is done only when there is a filter.
    const auto any = kqfunction<bool(QVFirmwareType)>();
    const auto kernels = kqfunction<bool(QVFirmwareType)>([](QVFirmwareType t) { return QVIsKernelFirmwareType(t); });
    const auto basics = kqfunction<bool(QVFirmwareType)>([](QVFirmwareType t) { return t == kQVFirmwareType_Basic; });

    EXPECT_EQ(mpManager->GetFirmwareRefString(0), KQStringW());
    // Small ids are formatted without a lookup: 0x1A is 26, past the last built-in id of 20, and
    // still gives a string.
    EXPECT_EQ(mpManager->GetFirmwareRefString(0x1A), KQStringW(L"internal:0000001a"));
    EXPECT_EQ(mpManager->GetFirmwareRefString(id), path);
    EXPECT_EQ(mpManager->GetFirmwareRefString(id ^ 2), KQStringW());

    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"", any), 0u);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"internal:00000003", any), 3u);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"internal:00000063", kernels), 0x63u);  // not checked
    EXPECT_EQ(mpManager->GetFirmwareByRefString(path.c_str(), any), id);
    // The path is found, but the filter refuses its type, so the result is 0.
    EXPECT_EQ(mpManager->GetFirmwareByRefString(path.c_str(), kernels), 0u);
    // A file matches by its name without the extension, in any case. The name with its extension,
    // or only the beginning of it, does not match.
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"mybasic", any), id);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"MYBASIC", basics), id);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"MyBasic.ROM", any), 0u);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"mybasi", any), 0u);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"nice basic", any), id);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(L"quelvanos 1.0 for xl/xe/xegs", any), 3u);

    // "[crc]" finds an image by content, only with a filter.
    wchar_t crcRef[16];
    // The CRC starts from all ones and is inverted at the end. The text is ten characters plus the
    // terminator. The digits are upper case here and lower case for the second image, and both are
    // found.
    swprintf(crcRef, 16, L"[%08X]", ~KQCRC32UpdateFast(0xFFFFFFFF, basic.data(), basic.size()));
    EXPECT_EQ(mpManager->GetFirmwareByRefString(crcRef, basics), id);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(crcRef, any), 0u);
    EXPECT_EQ(mpManager->GetFirmwareByRefString(crcRef, kernels), 0u);
    kqfastvector<uint8> xl;
    ASSERT_TRUE(QVLoadInternalFirmware(3, nullptr, 0, 0, nullptr, nullptr, &xl, nullptr));
    swprintf(crcRef, 16, L"[%08x]", ~KQCRC32UpdateFast(0xFFFFFFFF, xl.data(), xl.size()));
    // The first accepted entry with the CRC: NoKernel differs, the XL OS matches before the
    // 65C816 OS, which has the same image for now.
    EXPECT_EQ(mpManager->GetFirmwareByRefString(crcRef, kernels), 3u);

    // Specific roles: unset roles read 0 until set, and setting caches.
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC), 0u);
    mpManager->SetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC, id);
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC), id);
    // Written past the manager, to a role that it has not been asked for yet. Text that is not a
    // hexadecimal number reads as 0.
    KQRegistryAppKey("Firmware\\Specific", true, false).setString("BASIC rev A", "not hex");
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA), 0u);
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_None), 0u);
    // A second manager has nothing cached, so the id it returns must come from the registry.
    QVFirmwareManager fresh;
    EXPECT_EQ(fresh.GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevC), id);
}

TEST_F(FirmwareManagerTest, LoadFiles) {
    std::vector<uint8> os = Pattern(10240, 8);
    const uint64 id = Register("os.rom", os, kQVFirmwareType_Kernel800_OSB, L"OS");

    // A 10 KB file into a 16 KB buffer with fill $FF.
    std::vector<uint8> buffer(16384, 0x11);
    const uint8 fill = 0xFF;
    bool changed = false, usable = false;
    uint32 actual = 0;
    ASSERT_TRUE(mpManager->LoadFirmware(id, buffer.data(), 0, 16384, &changed, &actual, nullptr, &fill, &usable));
    EXPECT_EQ(actual, 10240u);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(usable);
    EXPECT_TRUE(std::equal(os.begin(), os.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 10240, buffer.end(), [](uint8 b) { return b == 0xFF; }));
    // The buffer already holds the same bytes and the same fill, so nothing counts as changed.
    ASSERT_TRUE(mpManager->LoadFirmware(id, buffer.data(), 0, 16384, &changed, &actual, nullptr, &fill, &usable));
    EXPECT_FALSE(changed);

    // From an offset, without fill: the rest of the buffer is left alone.
    std::vector<uint8> part(4096, 0x22);
    // Only 10240 - 8192 = 2048 bytes are left in the file, fewer than the 4096 asked for. That is
    // a success with a short count, not a failure.
    ASSERT_TRUE(mpManager->LoadFirmware(id, part.data(), 8192, 4096, &changed, &actual, nullptr, nullptr, nullptr));
    EXPECT_EQ(actual, 2048u);
    EXPECT_TRUE(std::equal(os.begin() + 8192, os.end(), part.begin()));
    EXPECT_EQ(part[2048], 0x22);

    // Vector mode: the whole file; a change of size counts as a change.
    kqfastvector<uint8> vec(os.data(), os.size());
    ASSERT_TRUE(mpManager->LoadFirmware(id, nullptr, 0, 0, &changed, &actual, &vec, nullptr, nullptr));
    EXPECT_FALSE(changed);
    EXPECT_EQ(actual, 10240u);
    // The 100 bytes left still equal the start of the file; only the size differs.
    vec.resize(100);
    ASSERT_TRUE(mpManager->LoadFirmware(id, nullptr, 0, 0, &changed, nullptr, &vec, nullptr, nullptr));
    EXPECT_TRUE(changed);
    ASSERT_EQ(vec.size(), 10240u);
    EXPECT_TRUE(std::equal(os.begin(), os.end(), vec.begin()));
    // From an offset the vector keeps the file's size; the tail is the fill byte.
    const uint8 zeroFill = 0xA5;
    // 240 bytes remain after offset 10000. They move to the front, and the other 10000 bytes of
    // the vector become the fill byte.
    ASSERT_TRUE(mpManager->LoadFirmware(id, nullptr, 10000, 0, nullptr, &actual, &vec, &zeroFill, nullptr));
    EXPECT_EQ(actual, 240u);
    ASSERT_EQ(vec.size(), 10240u);
    EXPECT_TRUE(std::equal(os.begin() + 10000, os.end(), vec.begin()));
    EXPECT_EQ(vec[240], 0xA5);

    // A file of nothing but $FF (or $00) is not usable.
    const uint64 blank = Register("blank.rom", std::vector<uint8>(2048, 0xFF), QVFirmwareType(23), L"blank");
    ASSERT_TRUE(mpManager->LoadFirmware(blank, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, &usable));
    EXPECT_FALSE(usable);
    // A single byte other than $00 and $FF is enough to make an image usable.
    const std::vector<uint8> mixed{0x00, 0xFF, 0x00, 0x01};
    const uint64 oneByte = Register("mixed.rom", mixed, QVFirmwareType(23), L"mixed");
    ASSERT_TRUE(mpManager->LoadFirmware(oneByte, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, &usable));
    EXPECT_TRUE(usable);

    // Built-in placeholders are not usable.
    ASSERT_TRUE(mpManager->LoadFirmware(7, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, &usable));
    EXPECT_FALSE(usable);
    EXPECT_FALSE(mpManager->LoadFirmware(4, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, &usable));
}

TEST_F(FirmwareManagerTest, LoadRefusesMissingAndOversizedFiles) {
    const uint64 id = Register("gone.rom", Pattern(100, 9), kQVFirmwareType_Basic, L"gone");
    // The registry entry stays, so the id is still known and the load fails at opening the file.
    std::filesystem::remove(mDir / "gone.rom");
    // Starts as true, so the failing load has to clear it. The vector, by contrast, must keep its
    // three old bytes.
    bool usable = true;
    kqfastvector<uint8> vec{1, 2, 3};
    EXPECT_FALSE(mpManager->LoadFirmware(id, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, &usable));
    EXPECT_FALSE(usable);
    EXPECT_EQ(vec.size(), 3u);
    EXPECT_FALSE(mpManager->LoadFirmware(id ^ 8, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, nullptr));

    // Vector loads stop below 16 MiB; the file is never read whole. Buffer loads read only
    // what they ask for.
    const uint64 big = Register("big.rom", {}, kQVFirmwareType_Basic, L"big");
    // Makes the file exactly 16 MiB long without writing data. That size is refused and one byte
    // less, tested below, is accepted.
    std::filesystem::resize_file(mDir / "big.rom", 16 * 1024 * 1024);
    EXPECT_FALSE(mpManager->LoadFirmware(big, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, nullptr));
    EXPECT_EQ(vec.size(), 3u);
    uint8 head[16];
    uint32 actual = 0;
    EXPECT_TRUE(mpManager->LoadFirmware(big, head, 0, sizeof head, nullptr, &actual, nullptr, nullptr, nullptr));
    EXPECT_EQ(actual, 16u);
    std::filesystem::resize_file(mDir / "big.rom", 16 * 1024 * 1024 - 1);
    EXPECT_TRUE(mpManager->LoadFirmware(big, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, nullptr));
    EXPECT_EQ(vec.size(), 16u * 1024 * 1024 - 1);

    // A path with shell characters is a file name and nothing else.
    const uint64 odd = Register("a;$(touch pwned)`x`.rom", Pattern(64, 1), kQVFirmwareType_Basic, L"odd");
    EXPECT_TRUE(mpManager->LoadFirmware(odd, nullptr, 0, 0, nullptr, nullptr, &vec, nullptr, nullptr));
    EXPECT_EQ(vec.size(), 64u);
    // A relative name, so this looks in the working directory, where the command inside the file
    // name would have created it.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Returns the whole contents of a path. The open hands over one reference and the smart pointer
// takes its own, so the first is released at once and the view is freed even if reading throws.
// When the open itself throws, nothing is held and the exception reaches the caller.
std::vector<uint8> ReadSpecial(const wchar_t* path) {
    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path, false, &raw);
    kqrefptr<QVVFSFileView> view(raw);
    raw->Release();
    std::vector<uint8> data((size_t)view->GetStream().Length());
    view->GetStream().Read(data.data(), (sint32)data.size());
    return data;
}
TEST_F(FirmwareManagerTest, SpecialPaths) {
    // Only the built-in BASIC: it serves as the default too.
    const std::vector<uint8> builtIn = ReadSpecial(L"special://qvbasic.bin");
    ASSERT_EQ(builtIn.size(), 8192u);
    EXPECT_EQ(std::string(builtIn.begin(), builtIn.begin() + 17), "Quelvan 8K BASIC ");
    EXPECT_EQ(ReadSpecial(L"special://basic.bin"), builtIn);
    // A known name whose role is not set is "not available"; a name that is not served at all,
    // such as basic.rom with its wrong extension, is "not found".
    EXPECT_THROW(ReadSpecial(L"special://ataribas-b.car"), QVVFSNotAvailableException);
    EXPECT_THROW(ReadSpecial(L"special://basic.rom"), QVVFSNotFoundException);
    EXPECT_THROW(ReadSpecial(L"special://kernel.bin"), QVVFSNotFoundException);

    const std::vector<uint8> basic = Pattern(8192, 10);
    const uint64 id = Register("basic.rom", basic, kQVFirmwareType_Basic, L"BASIC");
    EXPECT_EQ(ReadSpecial(L"special://basic.bin"), basic);
    EXPECT_EQ(ReadSpecial(L"special://BASIC.BIN"), basic);

    // ".car": "CART", type 1, the byte sum, four zero bytes, both big-endian.
    const std::vector<uint8> car = ReadSpecial(L"special://basic.car");
    // 16 bytes of header and the 8192 bytes of the image.
    ASSERT_EQ(car.size(), 8208u);
    // Every 256-byte page of the pattern holds each byte value once and sums to 32640, so 32 pages
    // give 1044480, or $000FF000, stored as 00 0F F0 00.
    uint32 sum = 0;
    for (uint8 b : basic)
        sum += b;
    const std::vector<uint8> header{'C', 'A', 'R', 'T', 0, 0, 0, 1, (uint8)(sum >> 24), (uint8)(sum >> 16),
                                    (uint8)(sum >> 8), (uint8)sum, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8>(car.begin(), car.begin() + 16), header);
    EXPECT_TRUE(std::equal(basic.begin(), basic.end(), car.begin() + 16));

    // Only revision B gets an image; revision A stays unavailable even though a BASIC is
    // registered.
    mpManager->SetSpecificFirmware(kQVSpecificFirmwareType_BasicRevB, id);
    EXPECT_EQ(ReadSpecial(L"special://ataribas-b.bin"), basic);
    EXPECT_THROW(ReadSpecial(L"special://ataribas-a.bin"), QVVFSNotAvailableException);

    QVVFSFileView* view = nullptr;
    // The second argument asks for writing, which these paths refuse for an image that can be
    // read.
    EXPECT_THROW(QVVFSOpenFileView(L"special://basic.bin", true, &view), QVVFSReadOnlyException);
    QVVFSOpenFileView(L"special://basic.car", false, &view);
    EXPECT_TRUE(view->IsSourceReadOnly());
    EXPECT_STREQ(view->GetFileName(), L"basic.car");
    view->Release();

    // The named default wins over the first registered BASIC.
    const std::vector<uint8> other = Pattern(8192, 11);
    const uint64 second = Register("a_other.rom", other, kQVFirmwareType_Basic, L"Other");
    mpManager->SetDefaultFirmware(kQVFirmwareType_Basic, second);
    EXPECT_EQ(ReadSpecial(L"special://basic.bin"), other);

    // An empty file is not found.
    const uint64 empty = Register("empty.rom", {}, kQVFirmwareType_Basic, L"Empty");
    // The empty file is the default and there are two good BASIC images besides, but the open does
    // not fall back to them.
    mpManager->SetDefaultFirmware(kQVFirmwareType_Basic, empty);
    EXPECT_THROW(ReadSpecial(L"special://basic.bin"), QVVFSNotFoundException);
}

}  // namespace firmwaremanager_test
