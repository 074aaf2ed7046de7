// VHD images against qemu-img, an independent implementation, and against a Python model of
// Microsoft's published format: images qemu-img makes are read by ours, ours convert back to
// the same raw contents, damaged copies are refused with the right error, and the layout of
// new and growing images (table, footer, 4 KB block starts, zero sectors, differencing chains).
#include <base/exception.h>
#include <core/progress.h>
#include <devices/storage/vhdimage.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vhdimage_test {

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Model() { return std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/vhd_model.py"; }

bool HaveQemuImg() { return QVTestRunCommand("qemu-img --version >/dev/null 2>&1") == 0; }

uint32 U32BE(const std::vector<uint8>& d, size_t at) {
    return (uint32)d[at] << 24 | (uint32)d[at + 1] << 16 | (uint32)d[at + 2] << 8 | d[at + 3];
}

// A disk's contents: patterned sectors with runs of zero sectors between them.
std::vector<uint8> Pattern(uint32 sectors, uint32 seed) {
    std::vector<uint8> data((size_t)sectors * 512, 0);
    std::mt19937 rng(seed);
    for (uint32 s = 0; s < sectors; ++s) {
        if ((s / 7) % 3 == 1)
            continue;
        for (uint32 i = 0; i < 512; ++i)
            data[(size_t)s * 512 + i] = (uint8)(rng() | 1);
    }
    return data;
}

void WriteFile(const std::string& path, const std::vector<uint8>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

std::vector<uint8> ReadAll(QVIDEVHDImage& image) {
    std::vector<uint8> data((size_t)image.GetSectorCount() * 512);
    // Uneven pieces cross block boundaries.
    for (uint32 s = 0; s < image.GetSectorCount();) {
        const uint32 n = std::min<uint32>(image.GetSectorCount() - s, 37);
        image.ReadSectors(&data[(size_t)s * 512], s, n);
        s += n;
    }
    return data;
}

kqrefptr<QVIDEVHDImage> Open(const std::string& path, bool writable = false) {
    kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
    image->Init(W(path).c_str(), writable, false);
    return image;
}

kqrefptr<QVIDEVHDImage> Create(const std::string& path, uint32 sectors, bool dynamic, QVIDEVHDImage* parent = nullptr) {
    kqrefptr<QVIDEVHDImage> image(new QVIDEVHDImage);
    image->InitNew(W(path).c_str(), 16, 63, sectors, dynamic, parent);
    image->Flush();
    return image;
}

TEST(VHDImage, ImagesOfQemuImgReadAsTheirRawSource) {
    if (!HaveQemuImg())
        GTEST_SKIP() << "qemu-img is not installed (scripts/setup.sh adds qemu-utils)";
    QVTestTempDir dir;
    const std::vector<uint8> raw = Pattern(12000, 1);  // 6 MB: three 2 MB blocks, the last partly
    WriteFile(dir / "src.raw", raw);
    for (const char* sub : {"dynamic", "fixed"}) {
        SCOPED_TRACE(sub);
        const std::string vhd = dir / (std::string(sub) + ".vhd");
        ASSERT_EQ(QVTestRunCommand("qemu-img convert -f raw -O vpc -o subformat=" + std::string(sub) + " " +
                                   (dir / "src.raw") + " " + vhd),
                  0);
        kqrefptr<QVIDEVHDImage> image = Open(vhd);
        // qemu-img rounds the size up to whole cylinders; the extra sectors read as zeros.
        ASSERT_GE(image->GetSectorCount(), 12000u);
        std::vector<uint8> got = ReadAll(*image);
        EXPECT_TRUE(std::all_of(got.begin() + (ptrdiff_t)raw.size(), got.end(), [](uint8 b) { return b == 0; }));
        got.resize(raw.size());
        EXPECT_TRUE(got == raw);
    }
}

TEST(VHDImage, NewImagesConvertBackThroughQemuImgAndTheModel) {
    if (!HaveQemuImg())
        GTEST_SKIP() << "qemu-img is not installed (scripts/setup.sh adds qemu-utils)";
    QVTestTempDir dir;
    const uint32 sectors = 10080;  // 10 cylinders of 16 heads and 63 sectors
    for (bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "fixed");
        const std::string vhd = dir / (dynamic ? "d.vhd" : "f.vhd");
        std::vector<uint8> expect = Pattern(sectors, 2);
        {
            kqrefptr<QVIDEVHDImage> image = Create(vhd, sectors, dynamic);
            image->WriteSectors(expect.data(), 0, sectors);
            // Overwriting stored sectors with zeros and zero sectors with data.
            std::vector<uint8> piece = Pattern(40, 3);
            std::fill(piece.begin(), piece.begin() + 5 * 512, 0);
            image->WriteSectors(piece.data(), 4090, 40);
            std::copy(piece.begin(), piece.end(), expect.begin() + 4090 * 512);
            image->Shutdown();
        }
        ASSERT_EQ(QVTestRunCommand("qemu-img convert -f vpc -O raw " + vhd + " " + (dir / "q.raw")), 0);
        std::vector<uint8> viaQemu = QVTestReadFile(dir / "q.raw");
        ASSERT_GE(viaQemu.size(), expect.size());
        viaQemu.resize(expect.size());
        EXPECT_TRUE(viaQemu == expect);
        ASSERT_EQ(QVTestRunCommand(Model() + " toraw " + vhd + " " + (dir / "m.raw")), 0);
        EXPECT_TRUE(QVTestReadFile(dir / "m.raw") == expect);
        // qemu-img has no consistency check for this format (exit status 63); any other
        // failure of the check counts.
        const int check = QVTestRunCommand("qemu-img check -f vpc " + vhd + " >/dev/null 2>&1");
        EXPECT_TRUE(check == 0 || WEXITSTATUS(check) == 63) << check;
        EXPECT_EQ(Open(vhd)->GetSectorCount(), sectors);
    }
}

TEST(VHDImage, QemuImgGeometryIsTheVHDFormatRuleRoundedUp) {
    if (!HaveQemuImg())
        GTEST_SKIP() << "qemu-img is not installed";
    QVTestTempDir dir;
    // qemu-img rounds the cylinder count up and grows the disk to whole cylinders, where the
    // rule of Microsoft's VHD format document rounds down; heads and sectors per track agree.
    for (uint32 sectors : {20480u, 204800u, 2097152u, 16777216u, 20160u}) {
        SCOPED_TRACE(sectors);
        const std::string vhd = dir / "g.vhd";
        ASSERT_EQ(QVTestRunCommand("qemu-img create -q -f vpc -o subformat=fixed " + vhd + " " +
                                   std::to_string((uint64)sectors * 512)),
                  0);
        const QVVHDFooter f = Open(vhd)->GetFooter();
        std::string out;
        ASSERT_EQ(QVTestRunCommand(Model() + " chs " + std::to_string(sectors), &out), 0);
        unsigned c = 0, h = 0, s = 0;
        ASSERT_EQ(sscanf(out.c_str(), "%u %u %u", &c, &h, &s), 3);
        EXPECT_EQ(f.mHeads, h);
        EXPECT_EQ(f.mSectorsPerTrack, s);
        const bool exact = sectors % (h * s) == 0;
        EXPECT_EQ(f.mCylinders, c + (exact ? 0 : 1));
        EXPECT_EQ(f.mCurrentSize, (uint64)f.mCylinders * h * s * 512);
    }
}

TEST(VHDImage, DamagedImagesAreRefused) {
    QVTestTempDir dir;
    const std::string good = dir / "good.vhd";
    {
        kqrefptr<QVIDEVHDImage> image = Create(good, 8192, true);
        std::vector<uint8> data = Pattern(8, 4);
        image->WriteSectors(data.data(), 100, 8);
        image->Shutdown();
    }
    struct Case {
        const char* kind;
        const char* message;  // null: opens
    };
    const Case cases[] = {
        {"footer511", nullptr},
        {"badchecksum", "is not a valid VHD image."},
        {"badcookie", "is not a valid VHD image."},
        {"features0", "is not a valid VHD image."},
        {"version2", "is a valid but unsupported VHD image."},
        {"batpasteof", "is not a valid VHD image."},
        {"maxentries1", "is not a valid VHD image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string bad = dir / (std::string(c.kind) + ".vhd");
        ASSERT_EQ(QVTestRunCommand(Model() + " mutate " + good + " " + bad + " " + c.kind), 0);
        if (!c.message) {
            EXPECT_NO_THROW(Open(bad));
            continue;
        }
        try {
            Open(bad);
            ADD_FAILURE() << "opened";
        } catch (const KQException& e) {
            EXPECT_EQ(std::string(e.c_str()), bad + " " + c.message);
        }
    }
    // The table entry check is done in 64 bits: an entry whose offset lies past 4 GB is
    // refused, not wrapped into the file.
    std::vector<uint8> data = QVTestReadFile(good);
    const uint32 table = U32BE(data, 512 + 20);
    data[table] = 0x00;
    data[table + 1] = 0x80;
    data[table + 2] = 0x00;
    data[table + 3] = 0x04;
    WriteFile(dir / "far.vhd", data);
    EXPECT_THROW(Open(dir / "far.vhd"), QVInvalidVHDImageException);
    // Too short to hold a footer.
    WriteFile(dir / "short.vhd", std::vector<uint8>(511, 0));
    EXPECT_THROW(Open(dir / "short.vhd"), QVInvalidVHDImageException);
}

TEST(VHDImage, FooterOf511BytesPlacesNewBlocksFromItsStart) {
    QVTestTempDir dir;
    const std::string good = dir / "good.vhd", old = dir / "old.vhd";
    Create(good, 8192, true)->Shutdown();
    ASSERT_EQ(QVTestRunCommand(Model() + " mutate " + good + " " + old + " footer511"), 0);
    kqrefptr<QVIDEVHDImage> image = Open(old, true);
    EXPECT_EQ(image->GetFooterPosition(), 2559 - 511);  // the file lost its last byte
    std::vector<uint8> data = Pattern(1, 5);
    image->WriteSectors(data.data(), 3, 1);
    // Bitmap right before the first 4 KB boundary after the old footer's start + bitmap.
    EXPECT_EQ(image->GetFooterPosition(), 4096 + 2 * 1024 * 1024);
    image->Shutdown();
    const std::vector<uint8> file = QVTestReadFile(old);
    EXPECT_EQ(file.size(), 4096u + 2 * 1024 * 1024 + 512);
    EXPECT_EQ(U32BE(file, 1536), (4096u - 512) / 512);
    ASSERT_EQ(QVTestRunCommand(Model() + " toraw " + old + " " + (dir / "m.raw")), 0);
    const std::vector<uint8> raw = QVTestReadFile(dir / "m.raw");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin() + 3 * 512));
}

TEST(VHDImage, NewDynamicLayoutAndZeroSectors) {
    QVTestTempDir dir;
    const std::string path = dir / "d.vhd";
    kqrefptr<QVIDEVHDImage> image = Create(path, 8192, true);
    EXPECT_EQ(image->GetFooterPosition(), 2048);
    std::vector<uint8> file = QVTestReadFile(path);
    ASSERT_EQ(file.size(), 2560u);
    EXPECT_EQ(U32BE(file, 512 + 16 + 4), 1536u);   // table offset (low half)
    EXPECT_EQ(U32BE(file, 512 + 28), 2u);          // max table entries
    EXPECT_EQ(U32BE(file, 512 + 32), 2097152u);    // block size
    EXPECT_EQ(U32BE(file, 1536), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(file.begin() + 28, file.begin() + 32), "Qlvn");
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "Wi2k");
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 512, file.begin() + 2048));

    // Zero sectors allocate nothing.
    std::vector<uint8> zeros(4 * 512, 0);
    image->WriteSectors(zeros.data(), 5000, 4);
    image->Flush();
    file = QVTestReadFile(path);
    EXPECT_EQ(file.size(), 2560u);
    EXPECT_EQ(U32BE(file, 1540), 0xFFFFFFFFu);

    // A data sector allocates its block on the next 4 KB boundary, footer behind it.
    std::vector<uint8> data = Pattern(1, 6);
    image->WriteSectors(data.data(), 5000, 1);
    image->Flush();
    file = QVTestReadFile(path);
    ASSERT_EQ(file.size(), 4096u + 2097152 + 512);
    EXPECT_EQ(U32BE(file, 1540), (4096u - 512) / 512);
    EXPECT_EQ(file[4096 - 512 + (5000 - 4096) / 8], 0x80);  // bitmap bit of sector 904
    // A zero sector over it clears the bit and the data.
    image->WriteSectors(zeros.data(), 5000, 1);
    image->Flush();
    file = QVTestReadFile(path);
    EXPECT_EQ(file[4096 - 512 + (5000 - 4096) / 8], 0x00);
    EXPECT_TRUE(std::all_of(file.begin() + 4096 + 904 * 512, file.begin() + 4096 + 905 * 512,
                            [](uint8 b) { return b == 0; }));
    image->Shutdown();
}

TEST(VHDImage, DifferencingChain) {
    QVTestTempDir dir;
    std::filesystem::create_directories(dir / "sub");
    const std::string parentPath = dir / "sub/p.vhd", childPath = dir / "c.vhd";
    const std::vector<uint8> base = Pattern(8192, 7);
    {
        kqrefptr<QVIDEVHDImage> parent = Create(parentPath, 8192, true);
        parent->WriteSectors(base.data(), 0, 8192);
        parent->Shutdown();
    }
    std::vector<uint8> expect = base;
    {
        kqrefptr<QVIDEVHDImage> parent = Open(parentPath);
        kqrefptr<QVIDEVHDImage> child = Create(childPath, 0, true, parent.get());
        EXPECT_EQ(child->GetFooter().mDiskType, QVVHDFooter::kTypeDifferencing);
        EXPECT_EQ(child->GetSectorCount(), 8192u);
        // A zero sector is stored in a differencing image: it hides the parent's data.
        std::vector<uint8> piece = Pattern(3, 8);
        std::fill(piece.begin(), piece.begin() + 512, 0);
        child->WriteSectors(piece.data(), 10, 3);
        std::copy(piece.begin(), piece.end(), expect.begin() + 10 * 512);
        EXPECT_TRUE(ReadAll(*child) == expect);
        child->Shutdown();
    }
    EXPECT_TRUE(ReadAll(*Open(childPath)) == expect);
    ASSERT_EQ(QVTestRunCommand(Model() + " toraw " + childPath + " " + (dir / "m.raw")), 0);
    EXPECT_TRUE(QVTestReadFile(dir / "m.raw") == expect);

    // The relative locator alone, written with backslashes as other writers do: the pair moves
    // to another folder, so the absolute path no longer leads to the parent.
    std::vector<uint8> file = QVTestReadFile(childPath);
    const uint32 relOffset = U32BE(file, 512 + 576 + 20), relLength = U32BE(file, 512 + 576 + 8);
    ASSERT_EQ(std::string(file.begin() + 512 + 576, file.begin() + 512 + 580), "W2ru");
    for (uint32 i = 0; i < relLength; i += 2)
        if (file[relOffset + i] == '/')
            file[relOffset + i] = '\\';
    std::filesystem::create_directories(dir / "moved");
    WriteFile(dir / "moved/c.vhd", file);
    std::filesystem::rename(dir / "sub", dir / "moved/sub");
    EXPECT_TRUE(ReadAll(*Open(dir / "moved/c.vhd")) == expect);

    // The parent gone: both paths are named.
    try {
        Open(childPath);
        ADD_FAILURE() << "opened without its parent";
    } catch (const QVMissingParentVHDImageException& e) {
        const std::string msg = e.c_str();
        EXPECT_NE(msg.find("Absolute path: " + parentPath), std::string::npos) << msg;
        EXPECT_NE(msg.find("Relative path: sub/p.vhd"), std::string::npos) << msg;
    }
    // Another image in the parent's place.
    std::filesystem::create_directories(dir / "sub");
    Create(parentPath, 8192, true)->Shutdown();
    try {
        Open(childPath);
        ADD_FAILURE() << "opened with another parent";
    } catch (const QVMissingParentVHDImageException&) {
        ADD_FAILURE() << "the parent was there";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "The parent disk image has a different UID than expected by the differencing disk.");
    }
}

class ProgressRecorder final : public IQVProgressHandler {
public:
    void Begin(uint32 total, const wchar_t* status, const wchar_t* description) override {
        mTotal = total;
        mStatus = status;
        mDescription = description;
    }
    void BeginF(uint32 total, const wchar_t* status, const wchar_t* description, va_list) override {
        Begin(total, status, description);
    }
    void Update(uint32 current) override { mUpdates.push_back(current); }
    bool CheckForCancellationOrStatus() override { return false; }
    void UpdateStatus(const wchar_t*) override {}
    void End() override { ++mEnds; }
    bool RunTask(const wchar_t*, const kqfunction<void(IQVTaskProgressContext&)>&) override { return false; }

    uint32 mTotal = 0;
    std::wstring mStatus, mDescription;
    std::vector<uint32> mUpdates;
    int mEnds = 0;
};

TEST(VHDImage, FixedImageCreationReportsMegabytes) {
    QVTestTempDir dir;
    ProgressRecorder progress;
    QVSetProgressHandler(&progress);
    kqrefptr<QVIDEVHDImage> image = Create(dir / "f.vhd", 204800, false);
    QVSetProgressHandler(nullptr);
    EXPECT_EQ(progress.mTotal, 100u);
    EXPECT_EQ(progress.mStatus, L"Initialized %uMB / %uMB");
    EXPECT_EQ(progress.mDescription, L"Clearing fixed disk image");
    ASSERT_FALSE(progress.mUpdates.empty());
    EXPECT_EQ(progress.mUpdates.back(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.mUpdates.begin(), progress.mUpdates.end()));
    EXPECT_EQ(progress.mEnds, 1);
    EXPECT_EQ(image->GetFooterPosition(), 104857600);
    EXPECT_EQ(std::filesystem::file_size(dir / "f.vhd"), 104857600u + 512);
    std::vector<uint8> sector(512, 0xFF);
    image->ReadSectors(sector.data(), 204799, 1);
    EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](uint8 b) { return b == 0; }));
}

}  // namespace vhdimage_test
