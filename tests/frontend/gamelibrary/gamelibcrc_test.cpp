// Finding game files by CRC-32, size and extension, on files and zip members python writes and
// CRCs python's zlib computes: which variants are candidates, which files are opened, the CRCs
// kept and saved once, changed, missing and unreadable files, and the size limit.
#include <frontend/gamelibrary/gamelibrary.h>

#include <base/text.h>
#include <base/vfspath.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace gamelibcrc_test {

KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

class GameLibraryCRCTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    QVGameLibrary mLib;
    // The CRC-32 of each file python wrote, by name.
    std::map<std::string, uint32> mCRC;

    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mLib.SetConfigDir((mDir / "").c_str());
        // Files of 1000 bytes each, all different; a zip holding one of them; the CRCs.
        const std::string code =
            "import random, zlib, zipfile, os; d = '" + mDir / "" +
            "'; r = random.Random(143)\n"
            "names = ['a.atr', 'B.ATR', 'c.Atr', 'noext', 'd.atr', 'e.atr', 'f.abcdefgh', 'same.xex', 'm.atr']\n"
            "for n in names:\n"
            "    data = bytes(r.randrange(256) for _ in range(1000))\n"
            "    open(d + n, 'wb').write(data)\n"
            "    print(n, zlib.crc32(data))\n"
            "z = zipfile.ZipFile(d + 'pack.zip', 'w', zipfile.ZIP_DEFLATED)\n"
            "z.write(d + 'm.atr', 'sub/m.atr')\n"
            "z.close(); os.remove(d + 'm.atr')\n"
            "big = (32 << 20) + 1\n"
            "open(d + 'big.atr', 'wb').truncate(big)\n"
            "print('big.atr', zlib.crc32(bytes(big)))\n";
        {
            std::ofstream(mDir / "make.py") << code;
        }
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + mDir / "make.py" + "'", &out), 0) << out;
        std::istringstream lines(out);
        std::string name;
        uint32 crc;
        while (lines >> name >> crc)
            mCRC[name] = crc;
        ASSERT_EQ(mCRC.size(), 10u) << out;
    }

    GameVariant Variant(const std::string& name, uint64 size = 1000, uint32 crc = 0) {
        GameVariant v;
        v.path = W(mDir / name);
        v.fileSize = size;
        v.gameFileCRC32 = crc;
        return v;
    }
    void SetGames(std::vector<std::vector<GameVariant>> games) {
        mLib.GetGames().clear();
        for (auto& variants : games) {
            GameEntry g;
            g.displayName = L"G";
            g.variants = std::move(variants);
            mLib.GetGames().push_back(std::move(g));
        }
    }
    GameVariant& V(size_t game, size_t variant) { return mLib.GetGames()[game].variants[variant]; }
    std::string Cache() { return mDir / "gamelibrary.json"; }
    bool Find(uint32 crc, const char* ext, std::vector<uint8>& out, uint64 size = 1000) {
        return mLib.FindVariantBytesForCRC32(crc, size, ext, out);
    }
    std::vector<uint8> File(const std::string& name) { return QVTestReadFile(mDir / name); }
};

// The extension with or without its '.', case folded on both sides, from the first 8
// characters of the text (7 after a '.'); a path without '.' never matches; the size must be the
// variant's and the file's; a zip member read through its archive.
TEST_F(GameLibraryCRCTest, Candidates) {
    SetGames({{Variant("a.atr"), Variant("B.ATR")}, {Variant("c.Atr"), Variant("noext")}, {Variant("f.abcdefgh")}});
    mLib.GetGames().push_back(GameEntry());
    GameVariant member;
    member.path = QVMakeVFSPathForZipFile(W(mDir / "pack.zip").c_str(), L"sub/m.atr");
    member.archivePath = W(mDir / "pack.zip");
    member.fileSize = 1000;
    mLib.GetGames().back().variants.push_back(member);

    const struct {
        const char* file;
        const char* ext;
        bool found;
    } cases[] = {
        {"a.atr", ".ATR", true},         {"a.atr", "atr", true},           {"B.ATR", "Atr", true},
        {"c.Atr", ".atr", true},         {"a.atr", "xex", false},          {"a.atr", "at", false},
        {"a.atr", "atr ", false},        {"a.atr", "", false},             {"a.atr", ".", false},
        {"noext", "", false},            {"noext", "noext", false},        {"f.abcdefgh", "ABCDEFGHIJ", true},
        {"f.abcdefgh", ".abcdefgh", false}, {"f.abcdefgh", "abcdefg", false}, {"m.atr", "atr", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.ext);
        std::vector<uint8> out(3, 1);
        EXPECT_EQ(Find(mCRC[c.file], c.ext, out), c.found);
        if (c.found) {
            ASSERT_EQ(out.size(), 1000u);
            if (std::string(c.file) != "m.atr") {
                EXPECT_EQ(out, File(c.file));
            }
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
    EXPECT_EQ(mLib.GetGames()[3].variants[0].gameFileCRC32, mCRC["m.atr"]) << "the member's CRC kept";
    EXPECT_EQ(V(1, 1).gameFileCRC32, 0u) << "a path without '.' is never read";

    // Sizes that are not the variant's, and a variant whose file is shorter than recorded.
    std::vector<uint8> out;
    EXPECT_FALSE(Find(mCRC["a.atr"], "atr", out, 999));
    for (uint64 recorded : {999, 1001}) {
        SetGames({{Variant("d.atr", recorded)}});
        EXPECT_FALSE(Find(mCRC["d.atr"], "atr", out, recorded));
        EXPECT_EQ(V(0, 0).gameFileCRC32, 0u) << "a length other than the size is not recorded: " << recorded;
    }
}

// Nothing asked for: false at once, out emptied, no file read.
TEST_F(GameLibraryCRCTest, EmptyAsks) {
    SetGames({{Variant("a.atr")}});
    const struct {
        uint32 crc;
        uint64 size;
        const char* ext;
    } asks[] = {{0, 1000, "atr"}, {mCRC["a.atr"], 0, "atr"}, {mCRC["a.atr"], 1000, nullptr}};
    for (const auto& a : asks) {
        std::vector<uint8> out(5);
        EXPECT_FALSE(mLib.FindVariantBytesForCRC32(a.crc, a.size, a.ext, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(V(0, 0).gameFileCRC32, 0u);
    EXPECT_FALSE(std::ifstream(Cache()).good());
}

// A known different CRC rules a file out unread, even one that would match; a recorded CRC
// that equals the one asked for is checked against the file, and a changed file gets its new
// CRC and the search goes on.
TEST_F(GameLibraryCRCTest, KnownCRCs) {
    // The first holds the wanted bytes but is recorded as different: only the second is read.
    SetGames({{Variant("same.xex", 1000, 12345)}, {Variant("a.atr", 1000, 0)}});
    std::ofstream(mDir / "copy.xex", std::ios::binary).write((const char*)File("same.xex").data(), 1000);
    V(1, 0).path = W(mDir / "copy.xex");
    std::vector<uint8> out;
    ASSERT_TRUE(Find(mCRC["same.xex"], "xex", out));
    EXPECT_EQ(V(0, 0).gameFileCRC32, 12345u);
    EXPECT_EQ(V(1, 0).gameFileCRC32, mCRC["same.xex"]);
    EXPECT_EQ(out, File("same.xex"));

    // Recorded as the wanted CRC, but the file has changed since: its real CRC stored, the next
    // candidate found.
    SetGames({{Variant("d.atr", 1000, mCRC["e.atr"])}, {Variant("e.atr")}});
    ASSERT_TRUE(Find(mCRC["e.atr"], "atr", out));
    EXPECT_EQ(out, File("e.atr"));
    EXPECT_EQ(V(0, 0).gameFileCRC32, mCRC["d.atr"]);
    EXPECT_EQ(V(1, 0).gameFileCRC32, mCRC["e.atr"]);
    QVGameLibrary back;
    back.SetConfigDir((mDir / "").c_str());
    ASSERT_TRUE(back.LoadCache());
    EXPECT_EQ(back.GetGames()[0].variants[0].gameFileCRC32, mCRC["d.atr"]) << "saved";
}

// Three CRCs computed without a find: kept and saved once (the backup still holds the list from
// before the search); asked again, none of those files is read, and with nothing new nothing is
// saved. A missing file, a folder and a file over 32 MiB among the candidates are passed over
// and the CRCs of the others still kept.
TEST_F(GameLibraryCRCTest, ComputedCRCsAreKept) {
    SetGames({{Variant("a.atr"), Variant("d.atr")}, {Variant("e.atr")}});
    ASSERT_TRUE(mLib.SaveCache());
    ASSERT_TRUE(mLib.LoadCache()) << "known good, so the next save backs it up";
    std::vector<uint8> out;
    EXPECT_FALSE(Find(0xDEADBEEF, "atr", out));
    EXPECT_EQ(V(0, 0).gameFileCRC32, mCRC["a.atr"]);
    EXPECT_EQ(V(0, 1).gameFileCRC32, mCRC["d.atr"]);
    EXPECT_EQ(V(1, 0).gameFileCRC32, mCRC["e.atr"]);
    std::string out2;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import json; f = lambda p: [v['gameFileCRC32'] for g in json.load(open(p))['games'] for v in g['variants']]; print(f('" +
                                   Cache() + "'), f('" + Cache() + ".bak'))\"",
                               &out2),
              0);
    EXPECT_EQ(out2, "[" + std::to_string(mCRC["a.atr"]) + ", " + std::to_string(mCRC["d.atr"]) + ", " +
                        std::to_string(mCRC["e.atr"]) + "] [0, 0, 0]\n");

    for (const char* name : {"a.atr", "d.atr", "e.atr"})
        ASSERT_EQ(unlink((mDir / name).c_str()), 0);
    std::remove(Cache().c_str());
    EXPECT_FALSE(Find(0xDEADBEEF, "atr", out));
    EXPECT_FALSE(std::ifstream(Cache()).good()) << "nothing new, nothing saved";
    EXPECT_EQ(V(0, 0).gameFileCRC32, mCRC["a.atr"]);

    // Gone, a folder, over the size limit, then two readable files; the last one wanted.
    ASSERT_EQ(mkdir((mDir / "dir.atr").c_str(), 0700), 0);
    SetGames({{Variant("gone.atr"), Variant("dir.atr")}, {Variant("B.ATR"), Variant("c.Atr")}});
    ASSERT_TRUE(Find(mCRC["c.Atr"], "atr", out));
    EXPECT_EQ(out, File("c.Atr"));
    EXPECT_EQ(V(0, 0).gameFileCRC32, 0u);
    EXPECT_EQ(V(0, 1).gameFileCRC32, 0u);
    EXPECT_EQ(V(1, 0).gameFileCRC32, mCRC["B.ATR"]);
    QVGameLibrary back;
    back.SetConfigDir((mDir / "").c_str());
    ASSERT_TRUE(back.LoadCache());
    EXPECT_EQ(back.GetGames()[1].variants[0].gameFileCRC32, mCRC["B.ATR"]);

    const uint64 big = (32u << 20) + 1;
    SetGames({{Variant("big.atr", big)}});
    EXPECT_FALSE(Find(mCRC["big.atr"], "atr", out, big));
    EXPECT_EQ(V(0, 0).gameFileCRC32, 0u) << "not read";
}

}  // namespace gamelibcrc_test
