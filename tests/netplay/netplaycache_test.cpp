// The online-play game cache in a settings directory of its own: file names, the CRC-32
// checks in both directions against python's zlib.crc32, and extensions that could leave the
// folder; and the checks of a game file a joiner receives before it is stored there.

#include <netplay/netplaycache.h>
#include <netplay/receivedgame.h>

#include <base/settingsfile.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace QVNetplay;

namespace {

// The fixture points XDG_CONFIG_HOME at a temporary directory, so a test starts with no cache
// folder and leaves the user's own settings alone. Model asks a python script for an independent
// answer, Forged uses it to make game bytes with a chosen CRC, and Listing shows what a store
// really left on disk.
class NetplayCacheTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_CONFIG_HOME");
        // An unset variable and one set to an empty string are different states to restore, so the
        // flag is kept beside the copied text. The text is copied because setenv may invalidate
        // the pointer from getenv.
        mHadOld = old != nullptr;
        if (old)
            mOld = old;
        // Joining an empty name leaves a trailing slash, which is taken off before the path is
        // exported.
        std::string home = mDir / "";
        home.pop_back();
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        // The settings folder is looked up once and remembered, so it has to be forgotten after
        // the variable changes. Otherwise a path from an earlier test would be used.
        QVResetConfigDirCache();
    }
    void TearDown() override {
        if (mHadOld)
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }

    // The arguments go into the command line as they are, so callers put their own quotes round
    // paths. A non-zero exit is reported but does not stop the test, which goes on with whatever
    // was printed.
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
        // The file lies beside the settings folder, not in the cache folder, so Listing does not
        // count it.
        const std::string path = mDir / "forged.bin";
        char hex[16];
        // Eight digits with leading zeros and capitals: 0x0BADF00D is passed as 0BADF00D.
        snprintf(hex, sizeof hex, "%08X", crc);
        Model("forge '" + path + "' " + std::to_string(size) + " 7 " + hex);
        return QVTestReadFile(path);
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // The names in the cache folder, sorted.
    static std::vector<std::string> Listing() {
        std::vector<std::string> names;
        // With an error code the iterator of a missing folder is simply at its end, so a cache
        // that was never created lists as empty instead of throwing.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(CacheDir(), ec))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare whole vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    QVTestTempDir mDir;
    std::string mOld;
    bool mHadOld = false;
};

TEST_F(NetplayCacheTest, StoresAndLoadsUnderTheCrcAndLoweredExtension) {
    // 92176 is 16 + 720 * 128, the size of a disk image with its header.
    const std::vector<uint8> game = Forged(92176, 0x1234ABCD);
    ASSERT_EQ(game.size(), 92176u);
    // Python forged the bytes and the program computes the CRC; further down the program stores
    // the file and python computes it. The two must agree in both directions.
    EXPECT_EQ(NetplayCRC32(game.data(), game.size()), 0x1234ABCDu);

    ASSERT_TRUE(NetplayCacheStore(0x1234ABCD, ".ATR", game.data(), game.size()));
    const std::string path = CacheDir() + "/1234ABCD.atr";
    EXPECT_EQ(CacheFilePath(0x1234ABCD, ".ATR"), path);
    EXPECT_EQ(CacheDir(), mDir / "quelvan/netplay_cache");
    EXPECT_EQ(QVTestReadFile(path), game);
    EXPECT_EQ(Model("crc '" + path + "'"), "1234ABCD");
    EXPECT_EQ(Listing(), std::vector<std::string>{"1234ABCD.atr"});  // no temporary file left

    // The old contents show that a load replaces the buffer and does not append to it.
    std::vector<uint8> out = {1, 2, 3};
    ASSERT_TRUE(NetplayCacheLoad(0x1234ABCD, "atr", out));
    EXPECT_EQ(out, game);
    EXPECT_FALSE(NetplayCacheLoad(0x1234ABCD, "xex", out));  // another name
    // The buffer held the whole game from the load before, so a failed load must clear it.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(NetplayCacheLoad(0, "atr", out));

    // Nine characters: cut to eight, then the dot goes.
    EXPECT_EQ(CacheFilePath(0x1234ABCD, ".abcdefgh"), CacheDir() + "/1234ABCD.abcdefg");
    // Without an extension the name has no dot either.
    EXPECT_EQ(CacheFilePath(0xABCDEF01, ""), CacheDir() + "/ABCDEF01");
}

TEST_F(NetplayCacheTest, AFileAlteredOnDiskIsNotReturned) {
    const std::vector<uint8> game = Forged(4096, 0x0BADF00D);
    ASSERT_TRUE(NetplayCacheStore(0x0BADF00D, "xex", game.data(), game.size()));
    const std::string path = CacheFilePath(0x0BADF00D, "xex");
    {
        // Opening for both reading and writing keeps the rest of the file. The size stays 4096, so
        // only a check of the contents can notice the change. The block closes the stream, which
        // flushes the byte before python and the loader read it.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        // XOR with 0x40 flips one bit, so the byte differs whatever it was, and CRC-32 detects
        // every single-bit change.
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
    // The claimed CRC differs from the real one in its lowest bit only.
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABF, "car", game.data(), game.size()));
    EXPECT_FALSE(Exists(CacheFilePath(0xCAFEBABF, "car")));
    EXPECT_EQ(Listing(), std::vector<std::string>{});
    EXPECT_FALSE(NetplayCacheStore(0, "car", game.data(), game.size()));
    // A null pointer with a size of 10 must be refused before the bytes are read.
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABE, "car", nullptr, 10));
    EXPECT_FALSE(NetplayCacheStore(0xCAFEBABE, "car", game.data(), 0));

    std::vector<uint8> big(kMaxGameFileSize + 1, 0x55);
    // The CRC passed is the right one for these bytes, so the size is the only ground for refusal.
    EXPECT_FALSE(NetplayCacheStore(NetplayCRC32(big.data(), big.size()), "atr", big.data(), big.size()));
    big.pop_back();
    // The limit itself is allowed. The buffer is now one byte shorter, so its CRC has to be
    // computed again.
    const uint32 crc = NetplayCRC32(big.data(), big.size());
    EXPECT_TRUE(NetplayCacheStore(crc, "atr", big.data(), big.size()));
    std::vector<uint8> out;
    EXPECT_TRUE(NetplayCacheLoad(crc, "atr", out));
    EXPECT_EQ(out.size(), kMaxGameFileSize);
}

// Two instances on one machine can receive the same game at once: each must store it whole.
TEST_F(NetplayCacheTest, TwoWritersOfOneGameAtOnceBothStoreIt) {
    const std::vector<uint8> game = Forged(65536, 0x5EED5EED);
    // (The settings folder is found once, here: the cache is the main thread's, and only its
    // files are shared.)
    ASSERT_FALSE(CacheDir().empty());
    // Both threads count into this. Failures are only counted in the loop and checked after the
    // join.
    std::atomic<int> failed{0};
    auto writer = [&] {
        for (int i = 0; i < 200; ++i)
            if (!NetplayCacheStore(0x5EED5EED, "atr", game.data(), game.size()))
                ++failed;
    };
    std::thread other(writer);
    // The main thread runs the same loop while the other one does, which makes 400 stores to one
    // file name.
    writer();
    // The folder may be listed only after the join, when no store can still have a temporary file
    // open.
    other.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"5EED5EED.atr"});
    std::vector<uint8> out;
    EXPECT_TRUE(NetplayCacheLoad(0x5EED5EED, "atr", out));
    EXPECT_EQ(out, game);
}

TEST_F(NetplayCacheTest, ExtensionsThatCouldLeaveTheFolderAreRefused) {
    const std::vector<uint8> game = Forged(512, 0x11223344);
    // "abcdefgh" has eight characters and no dot, one more than is allowed. The others hold a
    // separator, a dot, a space, a control character or bytes outside ASCII.
    const char* refused[] = {"/../x", "../../e", "abcdefgh", "a/b", "a.b", "a b", "..", "x\\y",
                             "\xC3\xA9", "a\n"};
    for (const char* ext : refused) {
        std::string e;
        EXPECT_FALSE(NetplayCacheExtension(ext, e)) << ext;
        EXPECT_EQ(CacheFilePath(0x11223344, ext), "") << ext;
        // The bytes do match the CRC, so the extension alone makes the store fail.
        EXPECT_FALSE(NetplayCacheStore(0x11223344, ext, game.data(), game.size())) << ext;
        std::vector<uint8> out;
        EXPECT_FALSE(NetplayCacheLoad(0x11223344, ext, out)) << ext;
    }
    // These look one and two folders above the cache folder.
    EXPECT_FALSE(Exists(mDir / "quelvan/x"));
    EXPECT_FALSE(Exists(mDir / "x"));
    // The text is cut to eight characters before it is checked: ".abcdefg/" has nine, so the slash
    // falls away, then the dot, and "abcdefg" is left. A lone dot counts as no extension.
    const char* accepted[][2] = {{".ATR", "atr"}, {"atr", "atr"}, {"", ""}, {".CAS", "cas"}, {"a1b2c3d", "a1b2c3d"},
                                 {".abcdefgh", "abcdefg"}, {".abcdefg/", "abcdefg"}, {".", ""}};
    for (const auto& c : accepted) {
        std::string e;
        EXPECT_TRUE(NetplayCacheExtension(c[0], e)) << c[0];
        EXPECT_EQ(e, c[1]);
    }
}

// The comparison is exact and in lower case, so the "ATR" case below passes only because the
// extension is lowered before this function is asked.
bool LibraryExtension(const std::string& e) {
    for (const char* known : {"atr", "atx", "xfd", "dcm", "pro", "xex", "obx", "com", "exe", "bas", "car", "rom", "bin",
                              "a52", "cas", "wav", "flac", "ogg"})
        if (e == known)
            return true;
    return false;
}

NetBootConfig Boot(uint32 crc, const char* ext, size_t extLen) {
    NetBootConfig b;
    b.gameFileCrc32 = crc;
    // Exactly extLen bytes are copied and no terminator is added, so a case can fill the field or
    // put a zero inside it. extLen must not exceed the size of the field.
    memcpy(b.fileExtension, ext, extLen);
    return b;
}

TEST_F(NetplayCacheTest, AReceivedGameIsCheckedBeforeItIsStored) {
    const std::vector<uint8> game = Forged(5000, 0x600DCAFE);
    const uint32 crc = 0x600DCAFE;
    std::vector<uint8> big(kMaxGameFileSize + 1, 0);
    const uint32 bigCrc = NetplayCRC32(big.data(), big.size());
    struct Case {
        const uint8* bytes;
        size_t size;
        // The CRC announced in the welcome, apart from the one in the boot config. The bytes must
        // agree with both, and each mismatch has a result of its own.
        uint32 welcome;
        NetBootConfig boot;
        ReceivedGameResult result;
        const char* what;
    };
    // An empty extension and a lone dot are refused here although the cache itself accepts them.
    // "atr", a zero and "x" reads as "atr", because the field ends at its first zero. crc ^ 1
    // changes 600DCAFE to 600DCAFF.
    const Case cases[] = {
        {game.data(), game.size(), crc, Boot(crc, "ATR", 3), ReceivedGameResult::Ok, "upper-case extension"},
        {game.data(), game.size(), crc, Boot(crc, ".xex", 4), ReceivedGameResult::Ok, "leading dot"},
        {game.data(), game.size(), crc, Boot(crc, "/../x", 5), ReceivedGameResult::BadExtension, "path trick"},
        {game.data(), game.size(), crc, Boot(crc, "../../a", 7), ReceivedGameResult::BadExtension, "parent folder"},
        {game.data(), game.size(), crc, Boot(crc, "abcdefgh", 8), ReceivedGameResult::BadExtension, "8 characters"},
        {game.data(), game.size(), crc, Boot(crc, "", 0), ReceivedGameResult::BadExtension, "empty"},
        {game.data(), game.size(), crc, Boot(crc, ".", 1), ReceivedGameResult::BadExtension, "only a dot"},
        {game.data(), game.size(), crc, Boot(crc, "a\b", 3), ReceivedGameResult::BadExtension, "backslash"},
        {game.data(), game.size(), crc, Boot(crc, "sav", 3), ReceivedGameResult::UnknownExtension, "not a game's"},
        {game.data(), game.size(), crc, Boot(crc, "atr\0" "x", 5), ReceivedGameResult::Ok, "zero inside the field"},
        {game.data(), game.size(), crc ^ 1, Boot(crc, "atr", 3), ReceivedGameResult::WelcomeCrcMismatch, "welcome"},
        {game.data(), game.size(), crc, Boot(crc ^ 1, "atr", 3), ReceivedGameResult::BootCrcMismatch, "boot config"},
        {game.data(), 0, crc, Boot(crc, "atr", 3), ReceivedGameResult::Empty, "empty file"},
        {big.data(), big.size(), bigCrc, Boot(bigCrc, "atr", 3), ReceivedGameResult::TooLarge, "one byte over"},
    };
    for (const Case& c : cases) {
        // The marker shows that a refusal empties the path and does not merely leave it alone.
        std::string path = "unchanged";
        EXPECT_EQ(StoreReceivedGame(c.bytes, c.size, c.welcome, c.boot, LibraryExtension, path), c.result) << c.what;
        if (c.result == ReceivedGameResult::Ok) {
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(path.rfind(CacheDir() + "/600DCAFE.", 0), 0u) << path;
            EXPECT_EQ(QVTestReadFile(path), game);
        } else {
            EXPECT_EQ(path, "") << c.what;
        }
    }
    // Nothing but the two good names was written.
    EXPECT_TRUE(Exists(CacheDir() + "/600DCAFE.atr"));
    EXPECT_TRUE(Exists(CacheDir() + "/600DCAFE.xex"));
    EXPECT_FALSE(Exists(CacheDir() + "/600DCAFE.sav"));
    EXPECT_FALSE(Exists(mDir / "quelvan/x"));
    // One byte under the limit is taken.
    big.pop_back();
    // The buffer now holds exactly kMaxGameFileSize bytes, the largest size that passes.
    const uint32 under = NetplayCRC32(big.data(), big.size());
    EXPECT_EQ(CheckReceivedGame(big.data(), big.size(), under, Boot(under, "bin", 3), LibraryExtension),
              ReceivedGameResult::Ok);
    // Without a function to ask, no extension is known, so even "atr" is refused.
    EXPECT_EQ(CheckReceivedGame(game.data(), game.size(), crc, Boot(crc, "atr", 3), nullptr),
              ReceivedGameResult::UnknownExtension);
}

}  // namespace
