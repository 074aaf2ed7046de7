// Scanning a folder for firmware: images python forges onto the known table (CRC-32 forced
// through the last four bytes), loose and inside zip archives made by Debian's zip (stored and
// Deflate) and 7z (Deflate64), read back through the firmware manager; the listing's rules, the
// progress steps, a cancel, and member names that try to leave the extraction folder.
#include <support/testpaths.h>
#include <frontend/tools/firmwarescan.h>

#include <support/testfiles.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <core/progress.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace firmwarescan_test {

namespace fs = std::filesystem;

// Records the progress steps; throws the user's cancel at the chosen update.
class RecordingProgress final : public IQVProgressHandler {
public:
    void Begin(uint32 total, const wchar_t*, const wchar_t*) override { mTotal = total; ++mBegins; }
    void BeginF(uint32 total, const wchar_t*, const wchar_t* format, va_list) override {
        mTotal = total;
        mTitle = format;
        ++mBegins;
    }
    void Update(uint32 current) override {
        mValues.push_back(current);
        if (mCancelAt && mValues.size() == mCancelAt)
            throw KQUserCancelException();
    }
    bool CheckForCancellationOrStatus() override { return false; }
    void UpdateStatus(const wchar_t*) override {}
    void End() override { ++mEnds; }
    bool RunTask(const wchar_t*, const kqfunction<void(IQVTaskProgressContext&)>&) override { return false; }

    uint32 mTotal = 0;
    std::wstring mTitle;
    int mBegins = 0;
    int mEnds = 0;
    size_t mCancelAt = 0;
    std::vector<uint32> mValues;
};

// The generated images, made once for all tests.
class Images {
public:
    static Images& Get() {
        static Images images;
        return images;
    }
    bool ok() const { return mOk; }
    std::string Path(size_t knownIndex) const { return mDir / ("known_" + std::to_string(knownIndex) + ".rom"); }
    std::string Generated(const char* name) const { return mDir / name; }

    // A copy of the known dump's image that packs well: zeros but for the four bytes that
    // force its CRC-32, so that zip and 7z really compress it.
    bool ForgeCompressible(size_t knownIndex, const std::string& path) const {
        const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(knownIndex);
        char crc[16];
        snprintf(crc, sizeof crc, "0x%08X", known->mCRC32);
        const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import firmware_images as f; "
                                   "d = bytearray(int(sys.argv[2])); f.force_crc(d, int(sys.argv[3], 16)); "
                                   "open(sys.argv[4], 'wb').write(bytes(d))";
        return QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"" + script + "\" " + QVTestSourceDir(__FILE__) +
                                "/../../machine " + std::to_string(known->mSize) + " " + crc + " '" + path + "'") == 0;
    }

    // The first known record of the size with or without a role, not sharing an earlier CRC.
    size_t Find(uint32 size, bool withRole) const {
        for (size_t i = 0; const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(i); ++i)
            if (known->mSize == size && (known->mRole != kQVSpecificFirmwareType_None) == withRole && IsFirst(i))
                return i;
        return (size_t)-1;
    }

private:
    Images() {
        if (!mDir.ok())
            return;
        {
            std::ofstream table(mDir / "table.txt");
            for (size_t i = 0; const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(i); ++i)
                table << known->mSize << ' ' << std::hex << known->mCRC32 << std::dec << '\n';
        }
        mOk = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                               "/../../machine/firmware_images.py " + (mDir / "") + " " + (mDir / "table.txt")) == 0;
    }
    // Records sharing size and CRC with an earlier one identify as that one.
    static bool IsFirst(size_t index) {
        const QVKnownFirmware* k = QVFirmwareGetKnownByIndex(index);
        for (size_t j = 0; j < index; ++j) {
            const QVKnownFirmware* o = QVFirmwareGetKnownByIndex(j);
            if (o->mSize == k->mSize && o->mCRC32 == k->mCRC32)
                return false;
        }
        return true;
    }

    QVTestTempDir mDir{"qvfwimages"};
    bool mOk = false;
};

class FirmwareScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Images::Get().ok());
        ASSERT_TRUE(mDir.ok());
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        const char* old = getenv("XDG_CONFIG_HOME");
        if (old)
            mOldConfig = old;
        setenv("XDG_CONFIG_HOME", (mDir / "config").c_str(), 1);
        QVResetConfigDirCache();
        fs::create_directories(mDir / "scan");
        mpManager = std::make_unique<QVFirmwareManager>();
        QVSetProgressHandler(&mProgress);
        g_fwMgr = FwManagerState();
    }

    void TearDown() override {
        QVSetProgressHandler(nullptr);
        mpManager.reset();
        KQSetRegistryProvider(nullptr);
        if (mOldConfig)
            setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    std::string Scan(const std::string& name) const { return mDir / ("scan/" + name); }
    std::string Extracted(const std::string& name) const { return mDir / ("config/quelvan/firmware/" + name); }

    void Copy(const std::string& from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }

    void Write(const std::string& path, const std::vector<uint8>& data) {
        std::ofstream(path, std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
    }

    // Runs a zip-making command inside a staging folder holding the members.
    void MakeZip(const std::string& command, const std::string& stage) {
        ASSERT_EQ(QVTestRunCommand("cd '" + stage + "' && " + command + " >/dev/null 2>&1"), 0) << command;
    }

    FwScanCounts RunScan(const std::string& folder) {
        return ExecuteFirmwareScan(mpManager.get(), KQTextU8ToW(folder.c_str(), -1));
    }

    bool Registered(const std::string& path, QVFirmwareInfo* out = nullptr) const {
        QVFirmwareInfo info;
        const bool found = mpManager->GetFirmwareInfo(QVGetFirmwareIdFromPath(KQTextU8ToW(path.c_str(), -1).c_str()), info);
        if (out)
            *out = info;
        return found;
    }

    std::optional<KQRegistryProviderMemory> mStore;
    QVTestTempDir mDir{"qvfwscan"};
    std::optional<std::string> mOldConfig;
    std::unique_ptr<QVFirmwareManager> mpManager;
    RecordingProgress mProgress;
};

TEST_F(FirmwareScanTest, LooseFilesFollowTheListingRules) {
    Images& img = Images::Get();
    const size_t basicA = 2;  // BASIC rev. A, 8 KB
    ASSERT_EQ(QVFirmwareGetKnownByIndex(basicA)->mRole, kQVSpecificFirmwareType_BasicRevA);
    const size_t os10k = img.Find(10240, true);
    const size_t plain16k = img.Find(16384, false);
    ASSERT_NE(os10k, (size_t)-1);
    ASSERT_NE(plain16k, (size_t)-1);

    Copy(img.Path(basicA), Scan("basic.bin"));
    Copy(img.Path(os10k), Scan("OS.ROM"));           // 10,240 bytes, capital extension
    Copy(img.Path(plain16k), Scan("nodot"));         // no dot: never listed
    Copy(img.Path(plain16k), Scan("plain.zip.bak"));  // not an archive: a plain file
    Copy(img.Generated("osxl.rom"), Scan("osxl.rom"));  // type only: neither registered nor counted
    {
        std::vector<uint8> padded = QVTestReadFile(img.Path(basicA));
        padded.push_back(0);
        Write(Scan("padded.rom"), padded);  // a size the detection does not take
    }
    fs::create_directories(Scan("sub.dir"));
    Copy(img.Path(os10k), Scan("sub.dir/inner.rom"));  // subfolders are not entered

    // The folder ending in '/' gets no second separator.
    const FwScanCounts counts = RunScan(mDir / "scan/");
    EXPECT_EQ(counts.mAdded, 3);
    EXPECT_EQ(counts.mAlreadyPresent, 0);
    EXPECT_TRUE(g_fwMgr.mbScanResultPending);
    EXPECT_EQ(g_fwMgr.mScanAdded, 3);
    EXPECT_EQ(g_fwMgr.mScanAlreadyPresent, 0);

    QVFirmwareInfo info;
    ASSERT_TRUE(Registered(Scan("basic.bin"), &info));
    EXPECT_EQ(info.mType, QVFirmwareGetKnownByIndex(basicA)->mType);
    EXPECT_EQ(info.mName, QVFirmwareGetKnownByIndex(basicA)->mpName);
    EXPECT_TRUE(info.mbVisible);
    EXPECT_EQ(info.mFlags, 0u);
    EXPECT_TRUE(Registered(Scan("OS.ROM")));
    EXPECT_TRUE(Registered(Scan("plain.zip.bak")));
    EXPECT_FALSE(Registered(Scan("nodot")));
    EXPECT_FALSE(Registered(Scan("osxl.rom")));
    EXPECT_FALSE(Registered(Scan("padded.rom")));
    EXPECT_FALSE(Registered(Scan("sub.dir/inner.rom")));

    // The roles go to the first image found for them.
    const uint64 basicId = QVGetFirmwareIdFromPath(KQTextU8ToW(Scan("basic.bin").c_str(), -1).c_str());
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA), basicId);
    EXPECT_EQ(mpManager->GetSpecificFirmware(QVFirmwareGetKnownByIndex(os10k)->mRole),
              QVGetFirmwareIdFromPath(KQTextU8ToW(Scan("OS.ROM").c_str(), -1).c_str()));

    // No archive: no extraction folder.
    EXPECT_FALSE(fs::exists(mDir / "config/quelvan/firmware"));

    // Progress: 0 per entry while listing, 5, then 5 + k * 90 / 4 before each of the 4 files.
    EXPECT_EQ(mProgress.mTotal, 100u);
    EXPECT_EQ(mProgress.mTitle, L"Scanning for firmware");
    EXPECT_EQ(mProgress.mBegins, 1);
    EXPECT_EQ(mProgress.mEnds, 1);
    const std::vector<uint32> tail = {5, 5, 27, 50, 72};
    ASSERT_GE(mProgress.mValues.size(), tail.size());
    EXPECT_EQ(std::vector<uint32>(mProgress.mValues.end() - (long)tail.size(), mProgress.mValues.end()), tail);
    for (size_t i = 0; i + tail.size() < mProgress.mValues.size(); ++i)
        EXPECT_EQ(mProgress.mValues[i], 0u);

    // A second scan only counts; a role already taken is not moved to a second image of it.
    Copy(img.Path(basicA), Scan("basic2.rom"));
    const FwScanCounts again = RunScan(mDir / "scan");
    EXPECT_EQ(again.mAdded, 1);
    EXPECT_EQ(again.mAlreadyPresent, 3);
    EXPECT_EQ(mpManager->GetSpecificFirmware(kQVSpecificFirmwareType_BasicRevA), basicId);
}

TEST_F(FirmwareScanTest, ArchivesAreExtractedFlat) {
    Images& img = Images::Get();
    const size_t basicA = 2;
    const size_t os10k = img.Find(10240, true);
    const size_t plain16k = img.Find(16384, false);
    ASSERT_NE(os10k, (size_t)-1);
    ASSERT_NE(plain16k, (size_t)-1);

    const std::string stage = mDir / "stage";
    fs::create_directories(stage + "/deep/er");
    ASSERT_TRUE(img.ForgeCompressible(os10k, stage + "/deep/er/os.rom"));
    ASSERT_TRUE(img.ForgeCompressible(basicA, stage + "/basic.rom"));
    ASSERT_TRUE(img.ForgeCompressible(plain16k, stage + "/disk.rom"));
    Copy(img.Generated("osxl.rom"), stage + "/osxl.rom");
    MakeZip("zip -q -0 -r '" + Scan("STORED.ZIP") + "' deep basic.rom", stage);
    MakeZip("zip -q -9 '" + Scan("deflate.zip") + "' osxl.rom basic.rom", stage);
    MakeZip("7z a -tzip -mm=Deflate64 '" + Scan("d64.Zip") + "' disk.rom", stage);
    // The three archives hold what they should: stored, Deflate and Deflate64 members.
    const auto member = [](const std::string& zipPath, const wchar_t* name) {
        KQFileStream stream(KQTextU8ToW(zipPath.c_str(), -1).c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
        KQZipArchive zip;
        zip.Init(&stream);
        const int index = zip.FindFile(name, true);
        EXPECT_GE(index, 0) << zipPath;
        return index < 0 ? KQZipArchive::FileInfoInternal() : zip.GetFileInfo(index);
    };
    EXPECT_FALSE(member(Scan("STORED.ZIP"), L"deep/er/os.rom").mbPacked);
    EXPECT_TRUE(member(Scan("deflate.zip"), L"basic.rom").mbPacked);
    EXPECT_FALSE(member(Scan("deflate.zip"), L"basic.rom").mbEnhancedDeflate);
    EXPECT_TRUE(member(Scan("d64.Zip"), L"disk.rom").mbEnhancedDeflate);
    // A damaged archive and one that is no archive at all.
    {
        std::vector<uint8> damaged = QVTestReadFile(Scan("deflate.zip"));
        damaged.resize(damaged.size() - 30);
        Write(Scan("damaged.zip"), damaged);
        Write(Scan("text.zip"), std::vector<uint8>(100, 'x'));
    }

    const FwScanCounts counts = RunScan(mDir / "scan");
    // os.rom and basic.rom from STORED.ZIP, disk.rom from d64.Zip; deflate.zip's basic.rom has
    // the name already registered in the extraction folder, whichever archive came first.
    EXPECT_EQ(counts.mAdded, 3);
    EXPECT_EQ(counts.mAlreadyPresent, 1);

    for (const auto& [name, index] : {std::pair<const char*, size_t>{"os.rom", os10k}, {"basic.rom", basicA},
                                      {"disk.rom", plain16k}}) {
        QVFirmwareInfo info;
        ASSERT_TRUE(Registered(Extracted(name), &info)) << name;
        EXPECT_EQ(QVTestReadFile(Extracted(name)), QVTestReadFile(stage + (index == os10k ? "/deep/er/" : "/") + name))
            << name;
        EXPECT_EQ(info.mType, QVFirmwareGetKnownByIndex(index)->mType) << name;
    }
    EXPECT_FALSE(fs::exists(Extracted("osxl.rom")));
    EXPECT_FALSE(fs::exists(Extracted("deep")));

    // The registration is in the settings store, as the next manager reads it.
    QVFirmwareManager fresh;
    QVFirmwareInfo info;
    EXPECT_TRUE(fresh.GetFirmwareInfo(QVGetFirmwareIdFromPath(KQTextU8ToW(Extracted("disk.rom").c_str(), -1).c_str()), info));

    // Again: everything is only counted, and the extracted copies are left as they are.
    const fs::file_time_type stamp = fs::last_write_time(Extracted("os.rom")) - std::chrono::hours(24);
    fs::last_write_time(Extracted("os.rom"), stamp);
    const FwScanCounts again = RunScan(mDir / "scan");
    EXPECT_EQ(again.mAdded, 0);
    EXPECT_EQ(again.mAlreadyPresent, 4);
    EXPECT_EQ(fs::last_write_time(Extracted("os.rom")), stamp);
}

TEST_F(FirmwareScanTest, MemberNamesStayInsideTheExtractionFolder) {
    Images& img = Images::Get();
    // python's zipfile writes the names as given, climbing ones included.
    const std::string script = mDir / "make.py";
    {
        std::ofstream py(script);
        py << "import sys, zipfile\n"
              "data = open(sys.argv[2], 'rb').read()\n"
              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
              "    for name in ['../../../escape.rom', '..', '.', 'dir\\\\', 'dir/..', 'blocked.rom', 'a\\\\b\\\\win.rom']:\n"
              "        z.writestr(name, data)\n";
    }
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + Scan("names.zip") + " " + img.Path(2)), 0);
    fs::create_directories(Extracted("blocked.rom"));

    const FwScanCounts counts = RunScan(mDir / "scan");
    EXPECT_EQ(counts.mAdded, 2);
    EXPECT_EQ(counts.mAlreadyPresent, 0);
    EXPECT_TRUE(Registered(Extracted("escape.rom")));
    EXPECT_TRUE(Registered(Extracted("win.rom")));
    EXPECT_FALSE(fs::exists(mDir / "escape.rom"));
    EXPECT_FALSE(fs::exists(mDir / "config/escape.rom"));
    EXPECT_TRUE(fs::is_directory(Extracted("blocked.rom")));
    EXPECT_FALSE(Registered(Extracted("blocked.rom")));
}

TEST_F(FirmwareScanTest, CancelStillPostsTheCounts) {
    Images& img = Images::Get();
    Copy(img.Path(2), Scan("a.rom"));
    Copy(img.Path(img.Find(10240, true)), Scan("b.rom"));
    // Updates: 0, 0, 5, then one before each file; cancel before the second file.
    mProgress.mCancelAt = 5;
    const FwScanCounts counts = RunScan(mDir / "scan");
    EXPECT_EQ(counts.mAdded, 1);
    EXPECT_TRUE(g_fwMgr.mbScanResultPending);
    EXPECT_EQ(g_fwMgr.mScanAdded, 1);
    EXPECT_EQ(mProgress.mEnds, 1);
}

TEST_F(FirmwareScanTest, UnreadableFolderReportsNothing) {
    const FwScanCounts counts = RunScan(mDir / "missing");
    EXPECT_EQ(counts.mAdded, 0);
    EXPECT_EQ(counts.mAlreadyPresent, 0);
    EXPECT_TRUE(g_fwMgr.mbScanResultPending);
    EXPECT_EQ(mProgress.mEnds, 1);
}

TEST_F(FirmwareScanTest, PendingFolderFromTheDialog) {
    Copy(Images::Get().Path(2), Scan("a.rom"));
    EXPECT_FALSE(RunPendingFirmwareScan(mpManager.get()));
    FirmwareScanFolderCallback(nullptr, nullptr, 0);
    const char* none[] = {nullptr};
    FirmwareScanFolderCallback(nullptr, none, 0);
    EXPECT_FALSE(RunPendingFirmwareScan(mpManager.get()));

    // The last folder chosen replaces one still waiting; the callback may come from any thread.
    const std::string wrong = mDir / "missing";
    const std::string right = mDir / "scan";
    const char* first[] = {wrong.c_str(), nullptr};
    const char* second[] = {right.c_str(), nullptr};
    std::thread([&] {
        FirmwareScanFolderCallback(nullptr, first, 0);
        FirmwareScanFolderCallback(nullptr, second, 0);
    }).join();
    EXPECT_TRUE(RunPendingFirmwareScan(mpManager.get()));
    EXPECT_EQ(g_fwMgr.mScanAdded, 1);
    EXPECT_FALSE(RunPendingFirmwareScan(mpManager.get()));
}

TEST(FirmwareProgress, ScopeEndsTheReportAlsoOnAnException) {
    RecordingProgress progress;
    QVSetProgressHandler(&progress);
    {
        QVProgress unused;
    }
    EXPECT_EQ(progress.mEnds, 0);
    try {
        QVProgress p;
        p.InitF(7, nullptr, L"Title %d", 3);
        throw KQException("x");
    } catch (const KQException&) {
    }
    QVSetProgressHandler(nullptr);
    EXPECT_EQ(progress.mBegins, 1);
    EXPECT_EQ(progress.mTotal, 7u);
    EXPECT_EQ(progress.mEnds, 1);
}

}  // namespace firmwarescan_test
