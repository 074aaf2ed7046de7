// The hard-disk devices: the kind the "harddisk" factory picks from the path, raw image files
// (size, zeros past the end, growth, geometry, settings) and host disk nodes (read-only, the
// size from the block-device requests, the error messages), with a loop device where the
// machine allows one.
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/storagedevices.h>
#include <devices/storage/vhdimage.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace harddisk_test {

// Widens one char at a time, which is right for ASCII paths only.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Builds a device through its registered factory. The factory's own reference is released once the
// smart pointer holds one, leaving the result as sole owner. An exception from the factory passes
// through to the caller, which the error tests rely on.
kqrefptr<IQVDevice> Create(const char* tag, const QVPropertySet& settings) {
    QVBindStorageDeviceFactories();
    IQVDevice* device = nullptr;
    QVGetBuiltInDeviceDefinition(tag)->mpFactory(settings, &device);
    kqrefptr<IQVDevice> result(device);
    if (device)
        device->Release();
    return result;
}

std::string Tag(IQVDevice* device) {
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    return info.mpDef ? info.mpDef->mpTag : "";
}

// Returns the text of a KQException thrown by fn, or an empty string if nothing was thrown. Other
// exception types are not caught.
std::string Message(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "";
}

TEST(HardDisk, FactoryPicksTheKindByPath) {
    EXPECT_TRUE(QVIDEIsPhysicalDiskPath(L"/dev/disk4"));
    EXPECT_TRUE(QVIDEIsPhysicalDiskPath(L"/dev/"));
    // The prefix includes the closing slash, so neither "/dev" nor "/devx/sda" matches. A null
    // path is simply not a disk path.
    EXPECT_FALSE(QVIDEIsPhysicalDiskPath(L"/dev"));
    EXPECT_FALSE(QVIDEIsPhysicalDiskPath(L"/devx/sda"));
    EXPECT_FALSE(QVIDEIsPhysicalDiskPath(nullptr));

    QVTestTempDir dir;
    {
        kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
        image->InitNew(W(dir / "disk.VHD").c_str(), 16, 63, 4096, true, nullptr);
        // The image is shut down before it is copied, so the copies come from a finished file.
        image->Shutdown();
    }
    std::filesystem::copy_file(dir / "disk.VHD", dir / "a.vhd");
    std::filesystem::copy_file(dir / "disk.VHD", dir / ".vhd");
    const struct {
        std::string path;
        const char* tag;
    } cases[] = {{dir / "disk.VHD", "hdvhdimage"}, {dir / "a.vhd", "hdvhdimage"}, {"/dev/null", "hdphysdisk"}};
    // "disk.VHD" and "a.vhd" must both give the VHD device, which shows that the extension is
    // compared without regard to case.
    for (const auto& c : cases) {
        QVPropertySet s;
        s.SetString("path", W(c.path).c_str());
        // /dev/null cannot be measured: the host-disk factory was chosen and refused it.
        if (c.path == "/dev/null") {
            EXPECT_NE(Message([&] { Create("harddisk", s); }).find("Cannot get size of physical disk /dev/null"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(Tag(Create("harddisk", s).get()), c.tag) << c.path;
    }
    // Four characters alone are not a ".vhd" name: the path is taken as a raw image.
    const std::string cwd = std::filesystem::current_path();
    // The name must be exactly four characters, which a directory in front would spoil, so the
    // test moves into the directory. The file is a real VHD copy, so a raw result shows that the
    // name decides, not the contents.
    std::filesystem::current_path(dir / "");
    QVPropertySet s;
    s.SetString("path", L".vhd");
    const std::string tag = Tag(Create("harddisk", s).get());
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(tag, "hdrawimage");
}

TEST(HardDisk, RawImage) {
    QVTestTempDir dir;
    const std::string path = dir / "disk.img";
    {
        std::vector<uint8> data(1000 * 512);
        // Each sector is filled with its number plus one, modulo 256: sector 998 holds 231 and
        // sector 999 holds 232.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (uint8)(i / 512 + 1);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    QVPropertySet s;
    s.SetString("path", W(path).c_str());
    s.SetBool("write_enabled", true);
    // A nonzero setting overrides the file's own length of 1,000 sectors. Cylinders are left unset
    // on purpose, to show that heads and sectors per track alone give no geometry.
    s.SetUint32("sectors", 2048);
    s.SetUint32("heads", 16);
    s.SetUint32("sectors_per_track", 63);
    kqrefptr<IQVDevice> dev = Create("hdrawimage", s);
    IQVBlockDevice* block = static_cast<IQVBlockDevice*>(dev->AsInterface(IQVBlockDevice::kTypeID));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetSectorCount(), 2048u);
    EXPECT_FALSE(block->IsReadOnly());
    const QVBlockDeviceGeometry g = block->GetGeometry();
    EXPECT_EQ(g.mCylinders + g.mHeads + g.mSectorsPerTrack, 0u) << "cylinders 0: no geometry at all";

    uint8 buf[3 * 512];
    block->ReadSectors(buf, 998, 3);  // two sectors of the file, then zeros
    EXPECT_EQ(buf[0], (uint8)999);
    EXPECT_EQ(buf[512], (uint8)1000);
    EXPECT_TRUE(std::all_of(buf + 1024, buf + 1536, [](uint8 b) { return b == 0; }));
    // This read lies wholly past the end of the file and must still succeed with zeros.
    block->ReadSectors(buf, 1500, 1);
    EXPECT_TRUE(std::all_of(buf, buf + 512, [](uint8 b) { return b == 0; }));
    memset(buf, 0x77, sizeof buf);
    block->WriteSectors(buf, 1500, 1);
    // Writing sector 1500 extends the file just far enough to hold it, to 768,512 bytes, and not
    // to the configured 2,048 sectors.
    EXPECT_EQ(std::filesystem::file_size(path), 1501u * 512);
    // With zero sectors the count comes from the file, now 1,501. Heads and sectors per track keep
    // their earlier values, and with cylinders set the geometry is reported as given: 2 x 16 x 63
    // is 2,016, which need not match the count.
    s.SetUint32("sectors", 0);
    s.SetUint32("cylinders", 2);
    s.SetBool("write_enabled", false);
    s.SetBool("solid_state", true);
    kqrefptr<IQVDevice> again = Create("hdrawimage", s);
    block = static_cast<IQVBlockDevice*>(again->AsInterface(IQVBlockDevice::kTypeID));
    EXPECT_EQ(block->GetSectorCount(), 1501u);
    EXPECT_TRUE(block->IsReadOnly());
    const QVBlockDeviceGeometry g2 = block->GetGeometry();
    EXPECT_EQ(g2.mCylinders, 2u);
    EXPECT_EQ(g2.mHeads, 16u);
    EXPECT_EQ(g2.mSectorsPerTrack, 63u);
    EXPECT_TRUE(g2.mbSolidState);

    QVPropertySet back;
    again->GetSettings(back);
    // The fallback in each of these calls differs from the expected value, so a setting missing
    // from the returned set fails the check.
    EXPECT_FALSE(back.GetBool("write_enabled", true));
    EXPECT_EQ(back.GetUint32("cylinders", 0), 2u);
    EXPECT_EQ(back.GetUint32("sectors", 9), 0u);
    // Settings are not accepted on a live device, even when they are its own unchanged ones.
    EXPECT_FALSE(again->SetSettings(back));
    KQStringW blurb;
    again->GetSettingsBlurb(blurb);
    EXPECT_EQ(std::wstring(blurb.c_str()), L"disk.img");
    // The serial number is the 32-bit FNV-1 hash of the path with letters folded to lower case.
    uint32 fnv = 0x811C9DC5;
    for (char ch : path)
        fnv = (fnv * 16777619u) ^ (uint8)tolower(ch);
    EXPECT_EQ(block->GetSerialNumber(), fnv);

    // A missing file is created when writable, refused otherwise.
    QVPropertySet m;
    m.SetString("path", W(dir / "new.img").c_str());
    // Without "write_enabled" the device is read-only, so the missing file is an error.
    EXPECT_NE(Message([&] { Create("hdrawimage", m); }), "");
    m.SetBool("write_enabled", true);
    kqrefptr<IQVDevice> created = Create("hdrawimage", m);
    EXPECT_TRUE(std::filesystem::exists(dir / "new.img"));
    // The new file is empty and no sector count was set, so the device has no sectors.
    EXPECT_EQ(static_cast<IQVBlockDevice*>(created->AsInterface(IQVBlockDevice::kTypeID))->GetSectorCount(), 0u);
}

TEST(HardDisk, HostDiskNodes) {
    QVPropertySet s;
    s.SetString("path", L"/dev/zero");
    // The node opens but has no disk size. Only the start of the message is compared, since the
    // system's reason follows it.
    EXPECT_EQ(Message([&] { Create("hdphysdisk", s); }).rfind("Cannot get size of physical disk /dev/zero: ", 0), 0u);
    // Anything below one sector counts as no usable size; a node that cannot be opened gives
    // exactly -1, as checked below.
    EXPECT_LT(QVIDEGetPhysicalDiskSize(L"/dev/zero"), 512);
    s.SetString("path", L"/dev/no-such-disk");
    EXPECT_EQ(Message([&] { Create("hdphysdisk", s); }),
              "Cannot open physical disk /dev/no-such-disk: No such file or directory");
    EXPECT_EQ(QVIDEGetPhysicalDiskSize(L"/dev/no-such-disk"), -1);

    // A loop device over a file of 1,000 sectors, where the machine lets the test make one.
    QVTestTempDir dir;
    const std::string backing = dir / "loop.img";
    {
        std::vector<uint8> data(1000 * 512);
        // The i * 3 part repeats in every sector, so the sector number is added to tell
        // neighbouring sectors apart.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (uint8)(i * 3 + i / 512);
        FILE* f = fopen(backing.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    std::string node;
    // The checks above have already run by now, so a skip gives up only the loop device part.
    if (QVTestRunCommand("losetup -f --show " + backing + " 2>/dev/null", &node) != 0 || node.empty())
        GTEST_SKIP() << "no loop device can be set up here (needs root and /dev/loop-control)";
    // The command's output ends in a newline, which must not become part of the path.
    while (!node.empty() && (node.back() == '\n' || node.back() == ' '))
        node.pop_back();
    // Detaches the loop device on each way out of the test. It is declared after the directory and
    // before the device, so the device is released first, then the node is detached, then the
    // backing file goes.
    struct Detach {
        std::string node;
        ~Detach() { QVTestRunCommand("losetup -d " + node); }
    } detach{node};
    EXPECT_EQ(QVIDEGetPhysicalDiskSize(W(node).c_str()), 512000);
    s.SetString("path", W(node).c_str());
    kqrefptr<IQVDevice> dev = Create("harddisk", s);
    IQVBlockDevice* block = static_cast<IQVBlockDevice*>(dev->AsInterface(IQVBlockDevice::kTypeID));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetSectorCount(), 1000u);
    EXPECT_TRUE(block->IsReadOnly());
    std::vector<uint8> got(40 * 512);  // more than one 16 KB bounce piece
    block->ReadSectors(got.data(), 950, 40);
    const std::vector<uint8> file = QVTestReadFile(backing);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + 950 * 512));
    // The buffer holds sector 950, whose bytes are offset by 182 from those of sector 0, so a
    // write that got through would change the data.
    block->WriteSectors(got.data(), 0, 1);  // ignored
    EXPECT_TRUE(QVTestReadFile(backing) == file);
    QVPropertySet back;
    dev->GetSettings(back);
    EXPECT_EQ(std::wstring(back.GetString("path", L"")), W(node));
}

TEST(HardDisk, SectorCountsSaturate) {
    EXPECT_EQ(QVIDESectorsFromBytes(512), 1u);
    // The largest size that fits: this many bytes is exactly 0xFFFFFFFF sectors.
    EXPECT_EQ(QVIDESectorsFromBytes(0x1FFFFFFFE00ull), 0xFFFFFFFFu);
    EXPECT_EQ(QVIDESectorsFromBytes(0x20000000000ull), 0xFFFFFFFFu);  // 2 TiB, not 0
    // Cutting the quotient 0x180000000 to 32 bits would give 0x80000000, a believable but wrong
    // count, so larger sizes must stick at the maximum.
    EXPECT_EQ(QVIDESectorsFromBytes(0x30000000000ull), 0xFFFFFFFFu);
}

}  // namespace harddisk_test
