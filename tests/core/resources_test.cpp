#include <core/hostutil.h>
#include <core/resources.h>

#include <base/exception.h>

#include <support/digesttool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace resources_test {

std::vector<uint8> Unpack(const std::vector<uint8>& stream, bool* ok = nullptr) {
    kqfastvector<uint8> out;
    out.assign((const uint8*)"junk", 4);
    const bool result = QVUnpackLZ(stream.data(), stream.size(), out);
    if (ok)
        *ok = result;
    return std::vector<uint8>(out.begin(), out.end());
}

std::vector<uint8> Bytes(const char* s) {
    return std::vector<uint8>(s, s + strlen(s));
}
// ---------------------------------------------------------------------------------------------
// Resource table

TEST(EmbeddedResources, LookupMatchesIdAndKind) {
    struct Case {
        uint32 id;
        EmbeddedKind kind;
    };
    const Case cases[] = {
        {110, EmbeddedKind::KernelROM}, {174, EmbeddedKind::KernelROM}, {124, EmbeddedKind::KernelROM},
        {136, EmbeddedKind::KernelROM}, {138, EmbeddedKind::KernelROM}, {162, EmbeddedKind::KernelROM},
        {236, EmbeddedKind::KernelROM}, {125, EmbeddedKind::KernelROM},
        {167, EmbeddedKind::Misc},      {166, EmbeddedKind::Misc},      {168, EmbeddedKind::Misc},
        {201, EmbeddedKind::Misc},      {253, EmbeddedKind::Misc},      {261, EmbeddedKind::Misc},
        {264, EmbeddedKind::Misc},      {265, EmbeddedKind::Misc},      {266, EmbeddedKind::Misc},
        {267, EmbeddedKind::Misc},      {268, EmbeddedKind::Misc},      {225, EmbeddedKind::Misc},
        {143, EmbeddedKind::Misc},      {150, EmbeddedKind::Misc},      {183, EmbeddedKind::KernelROM},
        {184, EmbeddedKind::KernelROM},
    };
    static_assert(std::size(cases) == kEmbeddedResourceCount);
    for (const Case& c : cases) {
        const QVEmbeddedResource* res = FindEmbeddedResource(c.id, c.kind);
        ASSERT_NE(res, nullptr) << c.id;
        EXPECT_EQ(res->mId, c.id);
        const EmbeddedKind other = c.kind == EmbeddedKind::Misc ? EmbeddedKind::KernelROM : EmbeddedKind::Misc;
        EXPECT_EQ(FindEmbeddedResource(c.id, other), nullptr) << c.id;
    }
    // The compatibility database is not embedded.
    EXPECT_EQ(FindEmbeddedResource(223, EmbeddedKind::Misc), nullptr);
}

// Blobs that are not built in: every loader reports absence and leaves its output alone. A
// kernel image is not a miscellaneous resource.
TEST(EmbeddedResources, AbsentResourcesReportAbsence) {
    for (uint32 id : {223u, 110u, 225u}) {
        size_t size = 123;
        EXPECT_EQ(QVLockResource(id, size), nullptr) << id;
        EXPECT_EQ(size, 0u) << id;
    }

    uint8 dst[4] = {1, 2, 3, 4};
    kqfastvector<uint8> out;
    out.push_back(9);
    for (int id : {223, 137}) {
        EXPECT_FALSE(QVLoadKernelResource(id, dst, 0, 4, true)) << id;
        EXPECT_FALSE(QVLoadKernelResource(id, out)) << id;
        EXPECT_FALSE(QVLoadKernelResourceLZPacked(id, out)) << id;
        EXPECT_FALSE(QVLoadMiscResource(id, out)) << id;
    }
    EXPECT_FALSE(QVLoadMiscResource(110, out));
    EXPECT_EQ(dst[0], 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 9);
}

// The console's help document is a miscellaneous resource, whole, and no kernel image.
TEST(EmbeddedResources, HelpDocumentIsBuiltIn) {
    size_t size = 0;
    const void* data = QVLockResource(143, size);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(size, 0u);
    kqfastvector<uint8> out;
    ASSERT_TRUE(QVLoadMiscResource(143, out));
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(memcmp(out.data(), data, size), 0);
    EXPECT_FALSE(QVLoadKernelResource(143, out));
}

// The firmware images are built in at their sizes; partial loads follow the copy rule on the
// real data.
TEST(EmbeddedResources, KernelImagesAreBuiltIn) {
    const std::pair<int, uint32> images[] = {{110, 10240}, {174, 16384}, {124, 16384}, {136, 2048},
                                             {138, 4096},  {162, 8192},  {236, 16384}};
    for (const auto& [id, size] : images) {
        kqfastvector<uint8> out;
        ASSERT_TRUE(QVLoadKernelResource(id, out)) << id;
        EXPECT_EQ(out.size(), size) << id;
        const QVEmbeddedResource* res = FindEmbeddedResource((uint32)id, EmbeddedKind::KernelROM);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(memcmp(out.data(), res->mpData, size), 0);
    }

    kqfastvector<uint8> os;
    ASSERT_TRUE(QVLoadKernelResource(110, os));
    std::vector<uint8> dst(512, 0xEE);
    EXPECT_FALSE(QVLoadKernelResource(110, dst.data(), 10000, 512, false));
    EXPECT_TRUE(QVLoadKernelResource(110, dst.data(), 10000, 512, true));
    EXPECT_EQ(memcmp(dst.data(), os.data() + 10000, 240), 0);
    EXPECT_EQ(dst[240], 0xEE);
    EXPECT_FALSE(QVLoadKernelResource(110, dst.data(), 10241, 512, true));
}

TEST(EmbeddedResources, PartialRangeCopies) {
    std::vector<uint8> rom(10240);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = (uint8)(i * 7 + 3);
    const QVEmbeddedResource res{110, EmbeddedKind::KernelROM, rom.data(), (uint32)rom.size()};

    struct Case {
        uint32 offset, length;
        bool allowPartial, ok;
        uint32 copied;
    };
    const Case cases[] = {
        {10000, 512, false, false, 0},  // 240 bytes remain
        {10000, 512, true, true, 240},
        {10241, 512, false, false, 0},  // offset beyond the end
        {10241, 512, true, false, 0},
        {10240, 1, false, false, 0},
        {10240, 1, true, true, 0},  // nothing remains, nothing asked for by a partial load
        {0, 10240, false, true, 10240},
        {100, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8> dst(c.length + 1, 0xEE);
        EXPECT_EQ(QVCopyResourceRange(res, dst.data(), c.offset, c.length, c.allowPartial), c.ok)
            << c.offset << " " << c.length << " " << c.allowPartial;
        for (uint32 i = 0; i < c.copied; ++i)
            ASSERT_EQ(dst[i], rom[c.offset + i]) << c.offset << " +" << i;
        EXPECT_EQ(dst[c.copied], 0xEE) << "wrote past the copied range";
    }
}

// ---------------------------------------------------------------------------------------------
// LZ unpacker

TEST(EmbeddedResources, UnpackLZ) {
    // Literals, a short copy from distance 3, an overlapping copy that repeats one byte.
    EXPECT_EQ(Unpack({6, 0, 0, 0, 0x06, 'A', 'B', 'C', 0x01, 0x02, 0x00}), Bytes("ABCABC"));
    EXPECT_EQ(Unpack({5, 0, 0, 0, 0x02, 'A', 0x21, 0x00, 0x00}), Bytes("AAAAA"));

    // Long copy: 20 literals, then 40 bytes from distance 20.
    std::vector<uint8> lit = QVTestMakeBytes(381, 5);
    std::vector<uint8> s = {60, 0, 0, 0, 40};
    s.insert(s.end(), lit.begin(), lit.begin() + 20);
    s.insert(s.end(), {0x03, 19, 37, 0x00});
    std::vector<uint8> expect(lit.begin(), lit.begin() + 20);
    for (int i = 0; i < 40; ++i)
        expect.push_back(expect[i]);
    EXPECT_EQ(Unpack(s), expect);

    // Distances with high bits: 381 literals, then a short copy from 257 (bits 4-2 = 1) and a
    // long copy of 3 from 301 (bits 7-2 = 1).
    s = {(uint8)(381 + 6), 1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        s.push_back(254);
        s.insert(s.end(), lit.begin() + i * 127, lit.begin() + (i + 1) * 127);
    }
    s.insert(s.end(), {0x05, 0x00, 0x07, 0x2C, 0x00, 0x00});
    expect.assign(lit.begin(), lit.end());
    for (size_t i = 0; i < 3; ++i)
        expect.push_back(expect[381 - 257 + i]);
    for (size_t i = 0; i < 3; ++i)
        expect.push_back(expect[384 - 301 + i]);
    EXPECT_EQ(Unpack(s), expect);

    // Maximum lengths of each form: 7 + 3 and 255 + 3.
    EXPECT_EQ(Unpack({11, 0, 0, 0, 0x02, 'Z', 0xE1, 0x00, 0x00}), std::vector<uint8>(11, 'Z'));
    EXPECT_EQ(Unpack({3, 1, 0, 0, 0x02, 'Q', 0x03, 0x00, 0xFF, 0x00}), std::vector<uint8>(259, 'Q'));

    // Empty output.
    bool ok = false;
    EXPECT_TRUE(Unpack({0, 0, 0, 0, 0x00}, &ok).empty());
    EXPECT_TRUE(ok);
}

// A corrupt stream is refused without reading or writing outside either buffer.
TEST(EmbeddedResources, UnpackLZRejectsCorruptStreams) {
    const std::vector<uint8> cases[] = {
        {},
        {6, 0, 0},
        {3, 0, 0, 0, 0x01, 0x00, 0x00},                    // copy before the start
        {4, 0, 0, 0, 0x02, 'A', 0x03, 0x01, 0x00, 0x00},  // long copy from distance 2 of 1 byte
        {2, 0, 0, 0, 0x06, 'A', 'B', 'C', 0x00},          // literals beyond the stated size
        {4, 0, 0, 0, 0x02, 'A', 0x21, 0x00, 0x00},        // copy beyond the stated size
        {3, 0, 0, 0, 0x06, 'A'},                          // literals beyond the stream
        {1, 0, 0, 0, 0x02, 'A'},                          // no terminator
        {5, 0, 0, 0, 0x02, 'A', 0x00},                    // output left short
        {9, 0, 0, 0, 0x02, 'A', 0x03, 0x00},              // long copy cut off
        {9, 0, 0, 0, 0x02, 'A', 0x01},                    // short copy cut off
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00},                   // size no stream of this length yields
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        bool ok = true;
        const std::vector<uint8> out = Unpack(cases[i], &ok);
        EXPECT_FALSE(ok) << "case " << i;
        EXPECT_TRUE(out.empty() || cases[i].size() < 4) << "case " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Host utilities

TEST(HostUtil, ProcessEfficiencyNames) {
    const QVEnumLookupTable& table = QVGetEnumLookupTable<QVProcessEfficiencyMode>();
    ASSERT_EQ(table.mCount, 3u);
    const uint32 hashes[] = {0x3F1CCB38, 0x2084EA21, 0x3DE144E2};
    const char* names[] = {"default", "performance", "efficiency"};
    for (uint32 i = 0; i < 3; ++i) {
        EXPECT_STREQ(table.mpEntries[i].mpName, names[i]);
        EXPECT_EQ(table.mpEntries[i].mValue, i);
        EXPECT_EQ(table.mpEntries[i].mHash, hashes[i]);
        EXPECT_STREQ(QVEnumToString(table, i), names[i]);
    }
    const auto r = QVParseEnum<QVProcessEfficiencyMode>(KQStringSpanA("Efficiency"));
    EXPECT_TRUE(r.mValid);
    EXPECT_EQ(r.mValue, QVProcessEfficiencyMode::Efficiency);
    EXPECT_FALSE(QVParseEnum<QVProcessEfficiencyMode>(KQStringSpanA("turbo")).mValid);
}

TEST(HostUtil, GuidIsVersion4) {
    std::set<std::string> seen;
    std::string args;
    for (int i = 0; i < 1000; ++i) {
        uint8 g[16];
        QVGenerateGuid(g);
        ASSERT_EQ(g[6] & 0xF0, 0x40);
        ASSERT_EQ(g[8] & 0xC0, 0x80);
        const std::string hex = QVTestHex(g, 16);
        seen.insert(hex);
        if (i < 8)
            args += " " + hex;
    }
    EXPECT_EQ(seen.size(), 1000u);

    // Python's uuid module reads the marks independently.
    const std::string cmd =
        "python3 -c \"import sys,uuid; print(all(uuid.UUID(hex=h).version == 4 and "
        "uuid.UUID(hex=h).variant == uuid.RFC_4122 for h in sys.argv[1:]))\"" + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        GTEST_SKIP() << "python3 not available";
    char buf[64] = {};
    const bool got = fgets(buf, sizeof buf, p) != nullptr;
    const int rc = pclose(p);
    if (!got || rc != 0)
        GTEST_SKIP() << "python3 not available";
    EXPECT_STREQ(buf, "True\n");
}

TEST(HostUtil, ReadOnlyAttribute) {
    // The name has a non-ASCII character: the wide path must reach the file system as UTF-8.
    const std::string dir = testing::TempDir();
    const std::string u8path = dir + "readonly_\xC3\xA9_test.txt";
    const std::wstring wpath = std::wstring(dir.begin(), dir.end()) + L"readonly_\u00E9_test.txt";
    FILE* f = fopen(u8path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);

    struct Case {
        mode_t before;
        bool readOnly;
        mode_t after;
    };
    const Case cases[] = {
        {0644, true, 0444}, {0444, false, 0644}, {0666, true, 0444}, {0755, true, 0555},
        {0400, false, 0600}, {0444, true, 0444}, {0640, false, 0640}, {04755, true, 04555},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(u8path.c_str(), c.before), 0);
        QVFileSetReadOnlyAttribute(wpath.c_str(), c.readOnly);
        struct stat st;
        ASSERT_EQ(stat(u8path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before << " " << c.readOnly;
    }
    unlink(u8path.c_str());

    auto message = [](const wchar_t* path) -> std::string {
        try {
            QVFileSetReadOnlyAttribute(path, true);
        } catch (const KQException& e) {
            return e.c_str();
        }
        return "no exception";
    };
    EXPECT_EQ(message(nullptr), "No path.");
    EXPECT_EQ(message(L""), "No path.");
    EXPECT_EQ(message(wpath.c_str()), "Unable to stat " + u8path + ": No such file or directory");
}

}  // namespace resources_test
