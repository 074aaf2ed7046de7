// The online-play game cache in a settings directory of its own: file names, the CRC-32
// checks in both directions against python's zlib.crc32, and extensions that could leave the
// folder.

#include <netplay/netplaycache.h>

#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace QVNetplay;

namespace {

class NetplayCacheTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_CONFIG_HOME");
        mHadOld = old != nullptr;
        if (old)
            mOld = old;
        std::string home = mDir / "";
        home.pop_back();
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        QVResetConfigDirCache();
    }
    void TearDown() override {
        if (mHadOld)
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    std::string Model(const std::string& args) {
        std::string out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/cache_model.py' " + args,
                                   &out),
                  0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // Seeded bytes that python made to have this CRC-32.
    std::vector<uint8> Forged(size_t size, uint32 crc) {
        const std::string path = mDir / "forged.bin";
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", crc);
        Model("forge '" + path + "' " + std::to_string(size) + " 7 " + hex);
        return QVTestReadFile(path);
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    QVTestTempDir mDir;
    std::string mOld;
    bool mHadOld = false;
};

TEST_F(NetplayCacheTest, StoresAndLoadsUnderTheCrcAndLoweredExtension) {
    const std::vector<uint8> game = Forged(92176, 0x1234ABCD);
    ASSERT_EQ(game.size(), 92176u);
    EXPECT_EQ(NetplayCRC32(game.data(), game.size()), 0x1234ABCDu);

    ASSERT_TRUE(NetplayCacheStore(0x1234ABCD, ".ATR", game.data(), game.size()));
    const std::string path = CacheDir() + "/1234ABCD.atr";
    EXPECT_EQ(CacheFilePath(0x1234ABCD, ".ATR"), path);
    EXPECT_EQ(CacheDir(), mDir / "quelvan/netplay_cache");
    EXPECT_EQ(QVTestReadFile(path), game);
    EXPECT_EQ(Model("crc '" + path + "'"), "1234ABCD");
    EXPECT_FALSE(Exists(path + ".tmp"));

    std::vector<uint8> out = {1, 2, 3};
    ASSERT_TRUE(NetplayCacheLoad(0x1234ABCD, "atr", out));
    EXPECT_EQ(out, game);
    EXPECT_FALSE(NetplayCacheLoad(0x1234ABCD, "xex", out));  // another name
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(NetplayCacheLoad(0, "atr", out));

    // Nine characters: cut to eight, then the dot goes.
    EXPECT_EQ(CacheFilePath(0x1234ABCD, ".abcdefgh"), CacheDir() + "/1234ABCD.abcdefg");
    EXPECT_EQ(CacheFilePath(0xABCDEF01, ""), CacheDir() + "/ABCDEF01");
}

TEST_F(NetplayCacheTest, AFileAlteredOnDiskIsNotReturned) {
    const std::vector<uint8> game = Forged(4096, 0x0BADF00D);
    ASSERT_TRUE(NetplayCacheStore(0x0BADF00D, "xex", game.data(), game.size()));
    const std::string path = CacheFilePath(0x0BADF00D, "xex");
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put((char)(game[100] ^ 0x40));
    }
    EXPECT_NE(Model("crc '" + path + "'"), "0BADF00D");
    std::vector<uint8> out;
    EXPECT_FALSE(NetplayCacheLoad(0x0BADF00D, "xex", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(Exists(path));  // left in place
}

TEST_F(NetplayCacheTest, RefusesMismatchedOversizedAndEmptyGames) {
    const std::vector<uint8> game = Forged(1000, 0xCAFEBABE);
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABF, "car", game.data(), game.size()));
    EXPECT_FALSE(Exists(CacheFilePath(0xCAFEBABF, "car")));
    EXPECT_FALSE(Exists(CacheFilePath(0xCAFEBABF, "car") + ".tmp"));
    EXPECT_FALSE(NetplayCacheStore(0, "car", game.data(), game.size()));
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABE, "car", nullptr, 10));
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABE, "car", game.data(), 0));

    std::vector<uint8> big(kMaxGameFileSize + 1, 0x55);
    EXPECT_FALSE(NetplayCacheStore(NetplayCRC32(big.data(), big.size()), "atr", big.data(), big.size()));
    big.pop_back();
    const uint32 crc = NetplayCRC32(big.data(), big.size());
    EXPECT_TRUE(NetplayCacheStore(crc, "atr", big.data(), big.size()));
    std::vector<uint8> out;
    EXPECT_TRUE(NetplayCacheLoad(crc, "atr", out));
    EXPECT_EQ(out.size(), kMaxGameFileSize);
}

TEST_F(NetplayCacheTest, ExtensionsThatCouldLeaveTheFolderAreRefused) {
    const std::vector<uint8> game = Forged(512, 0x11223344);
    const char* refused[] = {"/../x", "../../e", "abcdefgh", "a/b", "a.b", "a b", "..", "x\\y",
                             "\xC3\xA9", "a\n"};
    for (const char* ext : refused) {
        std::string e;
        EXPECT_FALSE(NetplayCacheExtension(ext, e)) << ext;
        EXPECT_EQ(CacheFilePath(0x11223344, ext), "") << ext;
        EXPECT_FALSE(NetplayCacheStore(0x11223344, ext, game.data(), game.size())) << ext;
        std::vector<uint8> out;
        EXPECT_FALSE(NetplayCacheLoad(0x11223344, ext, out)) << ext;
    }
    EXPECT_FALSE(Exists(mDir / "quelvan/x"));
    EXPECT_FALSE(Exists(mDir / "x"));
    const char* accepted[][2] = {{".ATR", "atr"}, {"atr", "atr"}, {"", ""}, {".CAS", "cas"}, {"a1b2c3d", "a1b2c3d"},
                                 {".abcdefgh", "abcdefg"}, {".abcdefg/", "abcdefg"}, {".", ""}};
    for (const auto& c : accepted) {
        std::string e;
        EXPECT_TRUE(NetplayCacheExtension(c[0], e)) << c[0];
        EXPECT_EQ(e, c[1]);
    }
}

}  // namespace
