// Firmware vocabulary and identification: type names and roles, the table of known dumps (found
// again through images whose CRC-32 python forces to each record's), the operating-system and
// Happy 810 content checks on images python builds from the published layouts, and our own
// built-in systems.
#include <support/testpaths.h>
#include <machine/firmware.h>

#include <support/testfiles.h>

#include <base/text.h>
#include <core/resources.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace firmware_test {

std::string FirmwareTestScript() {
    return QVTestSourceDir(__FILE__) + "/firmware_images.py";
}

struct IdentifyResult {
    int mResult;
    QVFirmwareInfo mInfo;
    QVSpecificFirmwareType mRole;
    int mKnownIndex;
};

IdentifyResult Identify(const std::vector<uint8>& data) {
    IdentifyResult r{};
    r.mInfo.mName = L"unchanged";
    r.mRole = kQVSpecificFirmwareType_XLOSr4;
    r.mKnownIndex = 99;
    r.mResult = QVFirmwareAutodetect(data.data(), (uint32)data.size(), r.mInfo, r.mRole, r.mKnownIndex);
    return r;
}
TEST(FirmwareTypes, NamesRoundTripAndMatchExactly) {
    EXPECT_STREQ(QVGetFirmwareTypeName(kQVFirmwareType_None), "");
    for (uint32 i = 1; i < kQVFirmwareTypeCount; ++i) {
        const char* name = QVGetFirmwareTypeName((QVFirmwareType)i);
        ASSERT_TRUE(name && *name) << i;
        EXPECT_EQ(QVGetFirmwareTypeFromName(name), (QVFirmwareType)i) << name;
    }
    EXPECT_STREQ(QVGetFirmwareTypeName((QVFirmwareType)67), "karinmaxidrive");
    EXPECT_EQ(QVGetFirmwareTypeFromName("KernelXL"), kQVFirmwareType_None);
    EXPECT_EQ(QVGetFirmwareTypeFromName(""), kQVFirmwareType_None);
    EXPECT_EQ(QVGetFirmwareTypeFromName("kernelxl "), kQVFirmwareType_None);
    for (uint32 i = 0; i < kQVFirmwareTypeCount; ++i)
        EXPECT_EQ(QVIsKernelFirmwareType((QVFirmwareType)i), i >= 1 && i <= 6) << i;
}

TEST(FirmwareTypes, SpecificRoles) {
    static const char* const kKeys[] = {nullptr,  "BASIC rev A", "BASIC rev B", "BASIC rev C",
                                        "OS-A",   "OS-B",        "XLOS rev 2",  "XLOS rev 4"};
    for (uint32 role = 0; role < 8; ++role) {
        const char* key = QVGetSpecificFirmwareTypeKey((QVSpecificFirmwareType)role);
        if (kKeys[role])
            EXPECT_STREQ(key, kKeys[role]);
        else
            EXPECT_EQ(key, nullptr);
    }
    EXPECT_EQ(QVGetSpecificFirmwareTypeKey((QVSpecificFirmwareType)8), nullptr);

    // Each role accepts exactly its types.
    const auto accepted = [](uint32 role) {
        std::string list;
        for (uint32 t = 0; t < kQVFirmwareTypeCount; ++t) {
            if (QVIsSpecificFirmwareTypeCompatible((QVFirmwareType)t, (QVSpecificFirmwareType)role))
                list += std::string(QVGetFirmwareTypeName((QVFirmwareType)t)) + " ";
        }
        return list;
    };
    EXPECT_EQ(accepted(0), "");
    EXPECT_EQ(accepted(1), "basic ");
    EXPECT_EQ(accepted(3), "basic ");
    EXPECT_EQ(accepted(4), "kernel800_osa kernel800_osb ");
    EXPECT_EQ(accepted(5), "kernel800_osa kernel800_osb ");
    EXPECT_EQ(accepted(6), "kernelxl kernelxegs kernel1200xl ");
    EXPECT_EQ(accepted(7), "kernelxl kernelxegs kernel1200xl ");
    EXPECT_EQ(accepted(8), "");
}

TEST(FirmwareIdentify, SizesWorthChecking) {
    for (uint64 size : {1024, 2048, 4096, 6144, 8192, 10240, 16384, 32768, 65536})
        EXPECT_TRUE(QVFirmwareAutodetectCheckSize(size)) << size;
    for (uint64 size : {0ull, 1ull, 1023ull, 3000ull, 12288ull, 16383ull, 16385ull, 131072ull, 0x100002800ull})
        EXPECT_FALSE(QVFirmwareAutodetectCheckSize(size)) << size;
}

// Every record of the table is found again by an image of its size and CRC-32, as the first
// record with that size and CRC-32.
TEST(FirmwareIdentify, KnownDumpsByForgedCRC) {
    QVTestTempDir dir("qvfirmware");
    ASSERT_TRUE(dir.ok());
    size_t count = 0;
    {
        std::ofstream table(dir / "table.txt");
        while (const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(count)) {
            char line[32];
            snprintf(line, sizeof line, "%u %08X\n", known->mSize, known->mCRC32);
            table << line;
            ++count;
        }
    }
    EXPECT_EQ(count, 93u);
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + FirmwareTestScript() + " " + (dir / "") + " " +
                                   (dir / "table.txt"),
                               &out),
              0)
        << out;

    for (size_t i = 0; i < count; ++i) {
        const QVKnownFirmware& known = *QVFirmwareGetKnownByIndex(i);
        const std::vector<uint8> image = QVTestReadFile(dir / ("known_" + std::to_string(i) + ".rom"));
        ASSERT_EQ(image.size(), known.mSize) << i;
        size_t first = 0;
        while (QVFirmwareGetKnownByIndex(first)->mSize != known.mSize ||
               QVFirmwareGetKnownByIndex(first)->mCRC32 != known.mCRC32)
            ++first;
        const IdentifyResult r = Identify(image);
        const QVKnownFirmware& expected = *QVFirmwareGetKnownByIndex(first);
        EXPECT_EQ(r.mResult, 2) << i;
        EXPECT_EQ(r.mKnownIndex, (int)first) << i;
        EXPECT_EQ(r.mRole, expected.mRole) << i;
        EXPECT_EQ(r.mInfo.mType, expected.mType) << i;
        EXPECT_EQ(r.mInfo.mName, KQStringW(expected.mpName)) << i;
        EXPECT_TRUE(r.mInfo.mbVisible) << i;
    }

    // The BASIC revisions carry their roles.
    EXPECT_EQ(QVFirmwareGetKnownByIndex(2)->mRole, kQVSpecificFirmwareType_BasicRevA);
    EXPECT_EQ(QVFirmwareGetKnownByIndex(4)->mRole, kQVSpecificFirmwareType_BasicRevC);
    EXPECT_EQ(QVFirmwareGetKnownByIndex(93), nullptr);
}

// The content checks on the images of the python script: expected result, type and name.
TEST(FirmwareIdentify, ContentChecks) {
    QVTestTempDir dir("qvfirmware");
    ASSERT_TRUE(dir.ok());
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + FirmwareTestScript() + " " + (dir / ""), &out), 0)
        << out;

    std::ifstream manifest(dir / "manifest.txt");
    std::string line;
    int cases = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, result, type, name;
        std::getline(fields, file, '\t');
        std::getline(fields, result, '\t');
        std::getline(fields, type, '\t');
        std::getline(fields, name, '\t');
        const IdentifyResult r = Identify(QVTestReadFile(dir / file));
        ++cases;
        EXPECT_EQ(r.mResult, std::stoi(result)) << file;
        EXPECT_EQ(r.mKnownIndex, -1) << file;
        EXPECT_EQ(r.mRole, kQVSpecificFirmwareType_None) << file;
        if (type != "-") {
            EXPECT_STREQ(QVGetFirmwareTypeName(r.mInfo.mType), type.c_str()) << file;
        }
        // The operating-system check leaves the name alone.
        const KQStringW expectedName = name != "-" ? KQStringW(KQTextU8ToW(name.c_str(), -1)) : KQStringW(L"unchanged");
        EXPECT_EQ(r.mInfo.mName, expectedName) << file;
    }
    EXPECT_GT(cases, 20);
}

// Our own systems pass the operating-system check and are no known dump.
TEST(FirmwareIdentify, BuiltInSystemsAreRecognisedButUnknown) {
    for (auto [id, size, type] : {std::tuple{2, 10240u, kQVFirmwareType_Kernel800_OSB},
                                  std::tuple{3, 16384u, kQVFirmwareType_KernelXL}}) {
        kqfastvector<uint8> image;
        ASSERT_TRUE(QVLoadInternalFirmware(id, nullptr, 0, 0, nullptr, nullptr, &image, nullptr));
        ASSERT_EQ(image.size(), size);
        const IdentifyResult r = Identify(std::vector<uint8>(image.begin(), image.end()));
        EXPECT_EQ(r.mResult, 1) << id;
        EXPECT_EQ(r.mInfo.mType, type) << id;
        EXPECT_EQ(r.mKnownIndex, -1) << id;
    }
}

}  // namespace firmware_test
