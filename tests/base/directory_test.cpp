/*
 * Exercises directory listing against real files in a temporary folder that is created before and
 * removed after each test. Paths are built as narrow strings and widened for the iterator, and the
 * names it returns are converted back for comparison. Results go into maps keyed by name, because
 * the file system promises no order of entries. The tests cover the matching of search texts, the
 * fields of an entry, and links, which show their own size until the target's is asked for.
 */
#include <base/directory.h>
#include <base/path.h>
#include <base/text.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace directory_test {

// The converted text is copied into a std::string before the temporary that owns it is destroyed.
std::string U8(const KQStringW& s) {
    return std::string(KQTextWToU8(s.c_str(), -1).c_str());
}

KQStringW W(const std::string& s) {
    return KQTextU8ToW(s.c_str(), -1);
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvdirXXXXXX";
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array. A fatal failure here keeps the test body from running without a folder.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }

    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failure through ec instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    std::string Path(const std::string& name) const { return mDir + "/" + name; }

    void Write(const std::string& name, size_t bytes) const {
        // The temporary stream closes at the end of the statement, so the whole size is on disk
        // before a listing looks at it.
        std::ofstream(Path(name), std::ios::binary) << std::string(bytes, 'x');
    }

    // Name -> full path of every entry the search text lists.
    static std::map<std::string, std::string> List(const std::string& searchText) {
        std::map<std::string, std::string> names;
        // The widened search text lives only until the end of this statement, so the iterator
        // cannot rely on that pointer in later calls to Next.
        KQDirectoryIterator it(W(searchText).c_str());
        while (it.Next())
            names[U8(it.GetName())] = U8(it.GetFullPath());
        EXPECT_FALSE(it.Next()) << "an ended listing stays ended";
        return names;
    }

    std::string mDir;
};

TEST_F(DirectoryTest, WildcardAndPlainSearchTexts) {
    Write("game.atr", 1);
    Write("Other.ATR", 1);
    Write("notes.txt", 1);
    Write(".hidden", 1);
    ASSERT_EQ(mkdir(Path("disks.atr").c_str(), 0755), 0);

    using Names = std::map<std::string, std::string>;
    const std::string d = mDir + "/";
    const struct {
        std::string search;
        Names expected;
    } cases[] = {
        // Case-insensitive match; directories match like files.
        {mDir + "/*.ATR",
         {{"game.atr", d + "game.atr"}, {"Other.ATR", d + "Other.ATR"}, {"disks.atr", d + "disks.atr"}}},
        {mDir + "/?ame.*", {{"game.atr", d + "game.atr"}}},
        {mDir + "/*.*",
         {{"game.atr", d + "game.atr"},
          {"Other.ATR", d + "Other.ATR"},
          {"notes.txt", d + "notes.txt"},
          {".hidden", d + ".hidden"},
          {"disks.atr", d + "disks.atr"}}},
        // Without a wildcard the whole text is the directory: every entry but "." and "..".
        {mDir,
         {{"game.atr", d + "game.atr"},
          {"Other.ATR", d + "Other.ATR"},
          {"notes.txt", d + "notes.txt"},
          {".hidden", d + ".hidden"},
          {"disks.atr", d + "disks.atr"}}},
        {mDir + "/*.xyz", {}},
        {mDir + "/missing", {}},
        {mDir + "/missing/*", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(List(c.search), c.expected) << c.search;

    // A trailing separator is not doubled.
    EXPECT_EQ(List(d).size(), 5u);
    EXPECT_EQ(List(d).at("notes.txt"), d + "notes.txt");
    KQDirectoryIterator it(W(mDir + "/*.txt").c_str());
    EXPECT_EQ(U8(it.GetBasePath()), d);
}

// A wildcard directly below the root lists the root itself.
TEST_F(DirectoryTest, WildcardBelowTheRootListsTheRoot) {
    // Cutting the text at its last separator leaves nothing before it, which must still mean the
    // root. The full path is then "/tmp", without a doubled separator.
    const auto names = List("/*");
    ASSERT_TRUE(names.count("tmp"));
    EXPECT_EQ(names.at("tmp"), "/tmp");
}

TEST_F(DirectoryTest, EntryFieldsMatchTheFileSystem) {
    Write("data.bin", 1234);
    Write("locked.bin", 3);
    // Mode 0444 removes write permission for everyone, which is expected below as attribute value
    // 1.
    ASSERT_EQ(chmod(Path("locked.bin").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    Write("\xff-raw.bin", 7);  // not UTF-8: still examined through its own bytes

    // The first element is the access time and the second the modification time. The 999999999
    // nanoseconds would show up in the ticks if the fraction were kept or rounded up.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("data.bin").c_str(), times, 0), 0);

    struct Seen {
        sint64 size;
        bool directory;
        uint32 attributes;
    };
    std::map<std::string, Seen> seen;
    KQDirectoryIterator it(W(mDir + "/*").c_str());
    while (it.Next()) {
        const std::string name = U8(it.GetName());
        seen[name] = {it.GetSize(), it.IsDirectory(), it.GetAttributes()};
        EXPECT_FALSE(it.IsLink()) << name;
        EXPECT_TRUE(it.ResolveLinkSize()) << name;
        // For an entry that is no link, resolving succeeds and leaves the size as it was.
        EXPECT_EQ(it.GetSize(), seen[name].size) << "only links change size";

        if (name == "data.bin") {
            // Whole seconds from the modification time; creation from the change time.
            EXPECT_EQ(it.GetLastWriteDate().mTicks, 1234567890ull * 10000000 + 116444736000000000ull);
            struct stat st;
            // utimensat cannot set the change time, so the expected value is read back from the
            // file itself.
            ASSERT_EQ(lstat(Path(name).c_str(), &st), 0);
            EXPECT_EQ(it.GetCreationDate().mTicks,
                      (uint64)st.st_ctim.tv_sec * 10000000 + 116444736000000000ull);
        }
    }

    // The sizes of the four entries are compared except that of "sub", since a directory's size
    // depends on the file system.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen["data.bin"].size, 1234);
    EXPECT_EQ(seen["data.bin"].attributes, 0u);
    EXPECT_FALSE(seen["data.bin"].directory);
    EXPECT_EQ(seen["locked.bin"].attributes, 1u);
    EXPECT_TRUE(seen["sub"].directory);
    EXPECT_EQ(seen["sub"].attributes, 16u);
    // The name keeps the byte that is no UTF-8: as host text it is the file's own name again.
    const KQStringW raw = KQTextHostToW("\xff-raw.bin", -1);
    EXPECT_EQ(seen[U8(raw)].size, 7);
    EXPECT_EQ(std::string(KQTextWToHost(raw).c_str()), "\xff-raw.bin");
    EXPECT_TRUE(KQDoesPathExist(KQMakePath(W(mDir).c_str(), raw.c_str()).c_str()));
}

TEST_F(DirectoryTest, LinksAreReportedNotFollowed) {
    ASSERT_EQ(mkdir(Path("target").c_str(), 0755), 0);
    Write("target/inside.bin", 1);
    Write("file.bin", 5000);
    // A relative target is resolved from the folder that holds the link, so these links work
    // whatever the current directory is.
    ASSERT_EQ(symlink("target", Path("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("file.bin", Path("filelink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);

    struct stat targetStat;
    ASSERT_EQ(stat(Path("target").c_str(), &targetStat), 0);

    int links = 0;
    // The pattern matches "dirlink" and "filelink" but not "dangling", whose resolving fails and
    // is checked separately below.
    KQDirectoryIterator it(W(mDir + "/*link*").c_str());
    while (it.Next()) {
        const std::string name = U8(it.GetName());
        ++links;
        EXPECT_EQ(it.GetAttributes(), 32u) << name;
        EXPECT_FALSE(it.IsDirectory()) << name;
        EXPECT_TRUE(it.IsLink()) << name;

        // lstat's size of a link is the length of its target text.
        const std::string targetText = name == "dirlink" ? "target" : "file.bin";
        // For "filelink" this is 8, the length of "file.bin", and it becomes 5000 once the link is
        // resolved.
        EXPECT_EQ(it.GetSize(), (sint64)targetText.size()) << name;

        ASSERT_TRUE(it.ResolveLinkSize()) << name;
        EXPECT_EQ(it.GetSize(), name == "dirlink" ? (sint64)targetStat.st_size : 5000) << name;
    }
    EXPECT_EQ(links, 2);

    KQDirectoryIterator dangling(W(mDir + "/dangling").c_str());
    ASSERT_FALSE(dangling.Next()) << "not a directory: nothing to list";

    KQDirectoryIterator all(W(mDir + "/dang*").c_str());
    ASSERT_TRUE(all.Next());
    // The target text "nowhere" has 7 characters. A failed resolve must keep this size instead of
    // clearing it.
    EXPECT_EQ(all.GetSize(), 7);
    EXPECT_FALSE(all.ResolveLinkSize());
    EXPECT_EQ(all.GetSize(), 7);
}

}  // namespace directory_test
