// The add flow's file callback: the size checks and their messages before anything is read,
// a file already pending keeping its place, the blank test, and the prepared record from the
// detection (a known dump forged by CRC onto the known table, and a file nothing identifies).
#include <support/testpaths.h>
#include <frontend/tools/firmwareadd.h>

#include <support/testfiles.h>

#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace firmwareadd_test {

namespace fs = std::filesystem;

class FirmwareAddTest : public ::testing::Test {
protected:
    QVTestTempDir mDir{"qvfwadd"};

    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        Reset();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        g_fwPendingAdd = FwPendingAdd();
    }
    std::string Write(const char* name, const std::vector<uint8>& bytes) {
        const std::string path = mDir / name;
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    static void Add(const std::string& path) {
        const char* const list[] = {path.c_str(), nullptr};
        FirmwareAddCallback(nullptr, list, 0);
    }
    static FwPendingAdd Pending() {
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        return g_fwPendingAdd;
    }
};

TEST_F(FirmwareAddTest, SizeAndReadErrorsLeaveTheirMessage) {
    const std::string empty = Write("empty.rom", {});
    const std::string large = mDir / "large.bin";
    const std::string limit = mDir / "limit.bin";
    { std::ofstream(large, std::ios::binary); }
    { std::ofstream(limit, std::ios::binary); }
    fs::resize_file(large, (uintmax_t)kFwAddMaxSize + 1);
    fs::resize_file(limit, (uintmax_t)kFwAddMaxSize);
    struct Case {
        std::string mPath;
        const char* mpMessage;  // null: read and pending
    };
    const Case cases[] = {
        {empty, "Firmware file \"empty.rom\" is empty."},
        {large, "Firmware file \"large.bin\" is too large (67108865 bytes).  Maximum supported size is 64 MB."},
        {limit, nullptr},
        {mDir / "missing.rom", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        Reset();
        Add(c.mPath);
        const FwPendingAdd pending = Pending();
        EXPECT_EQ(pending.mbPending, c.mpMessage == nullptr);
        EXPECT_EQ(pending.mbErrorPending, c.mpMessage != nullptr);
        if (c.mpMessage && *c.mpMessage)
            EXPECT_EQ(pending.mErrorMessage, c.mpMessage);
        else if (c.mpMessage)  // the file layer's own message
            EXPECT_FALSE(pending.mErrorMessage.empty());
        else
            EXPECT_EQ(pending.mData.size(), (size_t)kFwAddMaxSize);
    }
    // Nothing chosen: nothing happens.
    Reset();
    FirmwareAddCallback(nullptr, nullptr, 0);
    const char* const none[] = {nullptr};
    FirmwareAddCallback(nullptr, none, 0);
    EXPECT_FALSE(Pending().mbPending || Pending().mbErrorPending);
}

TEST_F(FirmwareAddTest, BlankFilesAreMarkedAndAPendingFileKeepsItsPlace) {
    struct Case {
        const char* mpName;
        std::vector<uint8> mBytes;
        bool mbBlank;
    };
    std::vector<uint8> varied(4096);
    for (size_t i = 0; i < varied.size(); ++i)
        varied[i] = (uint8)(i * 13 + 1);
    std::vector<uint8> almost(8192, 0xFF);
    almost[8191] = 0xFE;
    const Case cases[] = {
        {"ff.rom", std::vector<uint8>(8192, 0xFF), true},
        {"one.rom", {0x42}, true},
        {"almost.rom", almost, false},
        {"varied.rom", varied, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Reset();
        Add(Write(c.mpName, c.mBytes));
        const FwPendingAdd pending = Pending();
        ASSERT_TRUE(pending.mbPending);
        EXPECT_EQ(pending.mbBlank, c.mbBlank);
        EXPECT_EQ(pending.mData, c.mBytes);
    }
    // varied.rom is pending: a second file is ignored.
    Add(Write("second.rom", std::vector<uint8>(8192, 0x11)));
    EXPECT_EQ(Pending().mPath, KQTextU8ToW((mDir / "varied.rom").c_str(), -1));
    EXPECT_FALSE(Pending().mbBlank);
}

TEST_F(FirmwareAddTest, TheRecordComesFromTheDetection) {
    // A known OS-B dump with a role, forged onto its size and CRC.
    const QVKnownFirmware* known = nullptr;
    for (size_t i = 0; const QVKnownFirmware* k = QVFirmwareGetKnownByIndex(i); ++i)
        if (k->mRole == kQVSpecificFirmwareType_OSB) {
            known = k;
            break;
        }
    ASSERT_NE(known, nullptr);
    const std::string dump = mDir / "dump.v1.rom";
    char crc[16];
    snprintf(crc, sizeof crc, "0x%08X", known->mCRC32);
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import firmware_images as f; "
                               "d = bytearray(int(sys.argv[2])); d[0] = 1; f.force_crc(d, int(sys.argv[3], 16)); "
                               "open(sys.argv[4], 'wb').write(bytes(d))";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"" + script + "\" " + QVTestSourceDir(__FILE__) +
                               "/../../machine " + std::to_string(known->mSize) + " " + crc + " '" + dump + "'"),
              0);
    Add(dump);
    FwPendingAdd pending = Pending();
    ASSERT_TRUE(pending.mbPending);
    const KQStringW wdump = KQTextU8ToW(dump.c_str(), -1);
    EXPECT_EQ(pending.mRecord.mId, QVGetFirmwareIdFromPath(wdump.c_str()));
    EXPECT_EQ(pending.mRecord.mPath, wdump);
    EXPECT_EQ(pending.mRecord.mType, known->mType);
    EXPECT_EQ(pending.mRecord.mName, KQStringW(known->mpName));
    EXPECT_EQ(pending.mRecord.mFlags, 0u);
    EXPECT_TRUE(pending.mRecord.mbVisible);
    EXPECT_EQ(pending.mSpecificRole, (int)kQVSpecificFirmwareType_OSB);

    // Nothing identifies these bytes: type 0, the file name without its extension, no role.
    Reset();
    std::vector<uint8> odd(1000);
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = (uint8)(i * 31 + 7);
    Add(Write("my.odd.bin", odd));
    pending = Pending();
    ASSERT_TRUE(pending.mbPending);
    EXPECT_EQ(pending.mRecord.mType, kQVFirmwareType_None);
    EXPECT_EQ(pending.mRecord.mName, KQStringW(L"my.odd"));
    EXPECT_EQ(pending.mSpecificRole, 0);
}

}  // namespace firmwareadd_test
