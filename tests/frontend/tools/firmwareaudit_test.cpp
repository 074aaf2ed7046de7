// The known-firmware audit over registered images that python forges onto the known table, with
// the matches checked against a python model of (size, CRC-32) matching; the row order, the
// hand-over's first-name rule, stopping and restarting the worker.
#include <support/testpaths.h>
#include <frontend/tools/firmwareaudit.h>

#include <support/testfiles.h>

#include <frontend/tools/firmwarecatalog.h>
#include <frontend/tools/firmwarescan.h>

#include <base/registry.h>
#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace firmwareaudit_test {

class FirmwareAuditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        KQSetRegistryProvider(nullptr);
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        mpManager = std::make_unique<QVFirmwareManager>();
        g_fwMgr = FwManagerState();
        {
            std::ofstream table(mDir / "table.txt");
            for (size_t i = 0; const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(i); ++i, ++mKnownCount)
                table << known->mSize << ' ' << std::hex << known->mCRC32 << std::dec << '\n';
        }
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/../../machine/firmware_images.py " + (mDir / "") + " " + (mDir / "table.txt")),
                  0);
    }

    void TearDown() override {
        StopAudit();
        mpManager.reset();
        KQSetRegistryProvider(nullptr);
    }

    void Register(const std::string& file, const std::string& name) {
        QVFirmwareInfo info;
        info.mPath = KQTextU8ToW((mDir / file).c_str(), -1);
        info.mName = KQTextU8ToW(name.c_str(), -1);
        info.mType = kQVFirmwareType_Basic;
        mpManager->AddFirmware(info);
        mFiles.push_back(mDir / file);
        mNames.push_back(name);
    }

    // Polls the worker for at most ten seconds.
    bool WaitFinished() {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> lock(g_audit.mMutex);
                if (g_audit.mbFinished)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::optional<KQRegistryProviderMemory> mStore;
    QVTestTempDir mDir{"qvfwaudit"};
    std::unique_ptr<QVFirmwareManager> mpManager;
    size_t mKnownCount = 0;
    std::vector<std::string> mFiles;
    std::vector<std::string> mNames;
};

TEST_F(FirmwareAuditTest, MatchesFiftyImagesAsThePythonModel) {
    // 44 forged dumps, a second image of dump 4, and images that match no row: an operating
    // system known only by its layout, a Happy 810 image, an odd size and a file that is gone.
    for (int i = 0; i < 44; ++i)
        Register("known_" + std::to_string(i * 2) + ".rom", "image " + std::to_string(i));
    std::filesystem::copy_file(mDir / "known_4.rom", mDir / "again_4.rom");
    Register("again_4.rom", "image again 4");
    for (const char* file : {"osxl.rom", "happy_3k.rom", "odd_size.rom", "happy_4k_original.rom", "gone.rom"})
        Register(file, file);
    ASSERT_EQ(mFiles.size(), 50u);

    {
        std::ofstream list(mDir / "files.txt");
        for (const std::string& f : mFiles)
            list << f << '\n';
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) +
                                   "/firmware_audit_model.py " + (mDir / "table.txt") + " " + (mDir / "files.txt"),
                               &out),
              0);
    std::map<size_t, std::set<std::string>> expected;
    {
        std::istringstream lines(out);
        for (size_t i = 0; i < mFiles.size(); ++i) {
            long index = -2;
            ASSERT_TRUE(lines >> index) << i;
            if (index >= 0)
                expected[(size_t)index].insert(mNames[i]);
        }
    }
    ASSERT_GE(expected.size(), 40u);

    StartAudit(mpManager.get());
    EXPECT_TRUE(g_fwMgr.mbAuditOpen);
    ASSERT_TRUE(WaitFinished());
    AuditTakeResults();

    ASSERT_EQ(g_audit.mEntries.size(), mKnownCount);
    EXPECT_EQ(g_audit.mScanned, 50u);
    EXPECT_EQ(g_audit.mScanItems.size(), 50u);
    size_t matched = 0;
    for (size_t known = 0; known < mKnownCount; ++known) {
        const AuditEntry& row = g_audit.mEntries[g_audit.mEntryIndex.at(known)];
        const QVKnownFirmware& record = *QVFirmwareGetKnownByIndex(known);
        EXPECT_EQ(row.mSize, record.mSize);
        EXPECT_EQ(row.mCRC, record.mCRC32);
        EXPECT_STREQ(row.mTypeName.c_str(), GetFirmwareTypeName(record.mType));
        const auto it = expected.find(known);
        if (it == expected.end()) {
            EXPECT_EQ(row.mImage, "") << known;
        } else {
            EXPECT_EQ(it->second.count(row.mImage), 1u) << known << " " << row.mImage;
            ++matched;
        }
    }
    EXPECT_EQ(matched, expected.size());

    // Rows in type name order, then known name, both ignoring case.
    for (size_t i = 1; i < g_audit.mEntries.size(); ++i) {
        const AuditEntry& a = g_audit.mEntries[i - 1];
        const AuditEntry& b = g_audit.mEntries[i];
        EXPECT_FALSE(FwAuditRowLess(b.mTypeName.c_str(), b.mKnownName.c_str(), a.mTypeName.c_str(),
                                    a.mKnownName.c_str()))
            << i;
    }

    // The first name the window took for a row stays when the worker's result changes.
    const size_t known = expected.begin()->first;
    const std::string first = g_audit.mEntries[g_audit.mEntryIndex.at(known)].mImage;
    g_audit.mResults[known] = "another image";
    AuditTakeResults();
    EXPECT_EQ(g_audit.mEntries[g_audit.mEntryIndex.at(known)].mImage, first);

    StopAudit();
    EXPECT_FALSE(g_fwMgr.mbAuditOpen);
    EXPECT_TRUE(g_audit.mEntries.empty());
    EXPECT_FALSE(g_audit.mWorker.joinable());
}

TEST_F(FirmwareAuditTest, StopJoinsARunningWorkerAndRestartBeginsAfresh) {
    for (int i = 0; i < 50; ++i)
        Register("known_" + std::to_string(i) + ".rom", "image " + std::to_string(i));

    StartAudit(mpManager.get());
    StopAudit();
    EXPECT_FALSE(g_audit.mWorker.joinable());
    EXPECT_TRUE(g_audit.mbFinished);
    EXPECT_LE(g_audit.mScanned, 50u);
    EXPECT_TRUE(g_audit.mEntries.empty());
    EXPECT_FALSE(g_fwMgr.mbAuditOpen);

    // A restart while the worker runs joins it and starts over with empty results.
    StartAudit(mpManager.get());
    StartAudit(mpManager.get());
    ASSERT_TRUE(WaitFinished());
    AuditTakeResults();
    EXPECT_EQ(g_audit.mScanned, 50u);
    EXPECT_EQ(g_audit.mEntries.size(), mKnownCount);
}

TEST_F(FirmwareAuditTest, NoRegisteredImagesFinishesAtOnce) {
    StartAudit(mpManager.get());
    ASSERT_TRUE(WaitFinished());
    AuditTakeResults();
    EXPECT_EQ(g_audit.mScanItems.size(), 0u);
    for (const AuditEntry& row : g_audit.mEntries)
        EXPECT_EQ(row.mImage, "");
    EXPECT_EQ(g_audit.mEntries.size(), mKnownCount);
}

}  // namespace firmwareaudit_test
