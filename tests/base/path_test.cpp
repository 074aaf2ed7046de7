/*
 * Tests the path helpers in two groups: those that work on path text alone (splitting, joining,
 * canonical form, wildcards) and those that ask the system about files, links and the running
 * program. Tests that create files use the PathTest fixture, which gives each one its own
 * temporary directory. Results are turned into std strings by W and A before they are compared,
 * and many cases run through both the wide and the narrow form of a function.
 */
#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace path_test {

// W and A copy by pointer and length, so EXPECT_EQ compares contents and can print them, and a
// span needs no terminator.
std::wstring W(const KQStringW& s) { return std::wstring(s.c_str(), s.size()); }
std::wstring W(const KQStringSpanW& s) { return std::wstring(s.data(), s.size()); }
std::string A(const KQStringA& s) { return std::string(s.c_str(), s.size()); }
std::string A(const KQStringSpanA& s) { return std::string(s.data(), s.size()); }

// A fresh directory under /tmp, removed with everything in it afterwards.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this must be a writable array and not a
        // pointer to a literal. mDir is set only once the directory exists.
        char tmpl[] = "/tmp/qvpathXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }

    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    KQStringW Path(const wchar_t* name) const { return KQMakePath(KQTextU8ToW(mDir.c_str(), -1).c_str(), name); }

    std::string mDir;
};

TEST(PathSplitTest, FileNameAndDirectory) {
    EXPECT_STREQ(KQFileSplitPath(L"a/b\\c.atr"), L"c.atr");
    EXPECT_STREQ(KQFileSplitPath("a/b\\c.atr"), "c.atr");
    const wchar_t* plain = L"name.atr";
    // Compares addresses, not text: without a separator the result is the very pointer passed in.
    EXPECT_EQ(KQFileSplitPath(plain), plain);

    EXPECT_STREQ(KQFileSplitFirstDir(L"a\\b/c"), L"b/c");
    const char* noSep = "abc";
    // With no separator there is nothing after the first directory, so the result points at the
    // terminator.
    EXPECT_EQ(KQFileSplitFirstDir(noSep), noSep + 3);

    // The string form drops the separator, so a file directly below the root gives the same empty
    // left part as a bare name.
    EXPECT_EQ(W(KQFileSplitPathLeft(KQStringW(L"/x.atr"))), L"");
    EXPECT_EQ(W(KQFileSplitPathLeft(KQStringW(L"x.atr"))), L"");
    EXPECT_EQ(W(KQFileSplitPathLeft(KQStringW(L"/a/b/c.atr"))), L"/a/b");
    EXPECT_EQ(A(KQFileSplitPathLeft(KQStringA("a\\b\\c"))), "a\\b");
    EXPECT_EQ(W(KQFileSplitPathRight(KQStringW(L"/a/b/c.atr"))), L"c.atr");
    EXPECT_EQ(A(KQFileSplitPathRight(KQStringA("c.atr"))), "c.atr");

    EXPECT_EQ(W(KQFileSplitPathLeftSpan(KQStringSpanW(L"/a/b\\c.atr"))), L"/a/b\\");
    EXPECT_EQ(W(KQFileSplitPathRightSpan(KQStringSpanW(L"/a/b\\c.atr"))), L"c.atr");
    EXPECT_EQ(A(KQFileSplitPathLeftSpan(KQStringSpanA("c.atr"))), "");
    EXPECT_EQ(A(KQFileSplitPathRightSpan(KQStringSpanA("c.atr"))), "c.atr");

    EXPECT_STREQ(KQFileSplitRoot(L"/usr/lib"), L"usr/lib");
    EXPECT_STREQ(KQFileSplitRoot("usr/lib"), "usr/lib");
    // One leading slash is removed, not the whole run.
    EXPECT_EQ(W(KQFileSplitRoot(KQStringW(L"//x"))), L"/x");
    EXPECT_EQ(A(KQFileSplitRoot(KQStringA("/x"))), "x");
}

TEST(PathSplitTest, Extensions) {
    struct Case {
        const wchar_t* path;
        const wchar_t* ext;      // KQFileSplitExt and the string forms
        const wchar_t* spanExt;  // the backward-scanning span forms
    };
    // Dots in directory names do not count, and a name that starts with its only dot is all
    // extension. The forms part at x.y:z: the span forms treat the colon as a boundary and find no
    // extension, while the others take everything from the dot.
    const Case cases[] = {
        {L"a.tar.gz", L".gz", L".gz"},
        {L"/d.x/file", L"", L""},
        {L"d.x\\file", L"", L""},
        {L"x.y:z", L".y:z", L""},
        {L"/home/u/.profile", L".profile", L".profile"},
        {L"game.", L".", L"."},
        {L"noext", L"", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        const std::wstring path = c.path;
        const size_t extLen = wcslen(c.ext);
        const size_t spanExtLen = wcslen(c.spanExt);

        EXPECT_STREQ(KQFileSplitExt(c.path), c.ext) << path;
        EXPECT_EQ(W(KQFileSplitExtRight(KQStringW(c.path))), c.ext) << path;
        // The left part is the path minus the extension, so both parts join up to the input:
        // a.tar.gz gives a.tar and .gz.
        EXPECT_EQ(W(KQFileSplitExtLeft(KQStringW(c.path))), path.substr(0, path.size() - extLen)) << path;
        EXPECT_EQ(W(KQFileSplitExtRightSpan(KQStringSpanW(c.path))), c.spanExt) << path;
        EXPECT_EQ(W(KQFileSplitExtLeftSpan(KQStringSpanW(c.path))), path.substr(0, path.size() - spanExtLen))
            << path;

        // The narrow forms behave the same on ASCII text.
        const KQStringA narrow = KQTextWToA(c.path, -1);
        // Checks the position of the returned pointer: 5 for a.tar.gz, and the terminator, also at
        // 5, for noext.
        EXPECT_EQ(KQFileSplitExt(narrow.c_str()) - narrow.c_str(), (ptrdiff_t)(path.size() - extLen)) << path;
        EXPECT_EQ(A(KQFileSplitExtRight(narrow)), A(KQTextWToA(c.ext, -1))) << path;
        EXPECT_EQ(A(KQFileSplitExtRightSpan(KQStringSpanA(narrow))), A(KQTextWToA(c.spanExt, -1))) << path;
        EXPECT_EQ(A(KQFileSplitExtLeftSpan(KQStringSpanA(narrow))).size(), path.size() - spanExtLen) << path;
    }
    // The right span of a name without extension sits at the end of the text.
    const KQStringSpanW none(L"abc");
    EXPECT_EQ(KQFileSplitExtRightSpan(none).data(), none.end());
}

TEST(PathJoinTest, MakePathAndFriends) {
    EXPECT_EQ(W(KQMakePath(L"", L"n")), L"n");
    // The cast picks the wide overload, which a bare nullptr could not do. A null directory counts
    // as an empty one.
    EXPECT_EQ(W(KQMakePath((const wchar_t*)nullptr, L"n")), L"n");
    EXPECT_EQ(W(KQMakePath(L"/a/", L"n")), L"/a/n");
    EXPECT_EQ(W(KQMakePath(L"/a", L"n")), L"/a/n");
    // A trailing backslash already serves as a separator, so no slash is added.
    EXPECT_EQ(W(KQMakePath(L"a\\", L"n")), L"a\\n");
    // Only the end of the directory decides whether a slash is added; one at the start of the name
    // stays and doubles up.
    EXPECT_EQ(W(KQMakePath(L"/a", L"/n")), L"/a//n");
    EXPECT_EQ(A(KQMakePath("/a", "n")), "/a/n");
    EXPECT_EQ(A(KQMakePath("", "n")), "n");
    EXPECT_EQ(W(KQMakePath(KQStringSpanW(L"/a"), KQStringSpanW(L"n"))), L"/a/n");

    KQStringW d(L"/a");
    EXPECT_EQ(W(KQFileFixDirPath(d)), L"/a/");
    // Repeating the call on the same string must not produce a second slash.
    EXPECT_EQ(W(KQFileFixDirPath(d)), L"/a/");
    KQStringW e;
    // An empty path stays empty; adding a slash would turn it into the root.
    EXPECT_EQ(W(KQFileFixDirPath(e)), L"");

    EXPECT_TRUE(KQFileIsPathEqual(L"/a/B", L"/a/B"));
    EXPECT_FALSE(KQFileIsPathEqual(L"/a/B", L"/a/b"));

    // Null is not relative, but an empty string is.
    EXPECT_FALSE(KQFileIsRelativePath(nullptr));
    EXPECT_FALSE(KQFileIsRelativePath(L"/x"));
    EXPECT_FALSE(KQFileIsRelativePath(L"\\x"));
    EXPECT_TRUE(KQFileIsRelativePath(L"x/y"));
    EXPECT_TRUE(KQFileIsRelativePath(L""));

    EXPECT_EQ(W(KQFileGetRelativePath(L"/a", L"/a/b", true)), L"/a/b");
}

TEST(PathCanonicalTest, Forms) {
    // A .. cancels the component before it and is dropped when none is left: in a/../../b the
    // first removes a, the second finds nothing, and b remains. Backslashes become slashes, yet a
    // leading one does not make the path absolute, as \a gives a.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/a//b/./c/../d", L"/a/b/d"},
        {L"a/../../b", L"b"},
        {L"/..", L"/"},
        {L"/../../x", L"/x"},
        {L"a/b/..", L"a"},
        {L"a\\b", L"a/b"},
        {L"./", L""},
        {L"", L""},
        {L"//a//", L"/a"},
        {L"a/b/../../..", L""},
        {L"\\a", L"a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(W(KQFileGetCanonicalPath(in)), out) << in;

    const KQParsedPath parsed(L"/usr/./lib/x");
    EXPECT_FALSE(parsed.IsRelative());
    EXPECT_EQ(W(parsed.GetRoot()), L"/");
    // The . component is not stored, which leaves usr, lib and x.
    ASSERT_EQ(parsed.GetComponentCount(), 3u);
    EXPECT_EQ(W(parsed.GetComponent(1)), L"lib");
    const KQParsedPath empty;
    EXPECT_TRUE(empty.IsRelative());
    EXPECT_EQ(W(empty.ToString()), L"");

    // The .. removes dir even though the base ends in a slash. An absolute second path replaces
    // the base and comes back untouched, its ./ included.
    EXPECT_EQ(W(KQFileResolvePath(L"/base/dir/", L"../x/./y")), L"/base/x/y");
    EXPECT_EQ(W(KQFileResolvePath(L"/base", L"/abs/./p")), L"/abs/./p");
}

TEST(PathWildTest, Matching) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    // The pattern must cover the whole last component and nothing before it, so *.atr fails on
    // /x.atr/Game.xex. A star may match nothing, a question mark needs one character. The *a*a*b
    // rows need the matcher to retry earlier stars. In the last row the path ends in a separator,
    // so the name to match is empty.
    const Case cases[] = {
        {"*.ATR", "/x/Game.atr", true},
        {"*.atr", "/x.atr/Game.xex", false},
        {"?.atr", "ab.atr", false},
        {"?.atr", "a.atr", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "abcd", false},
        {"a**", "a", true},
        {"*", "", true},
        {"*x", "", false},
        {"?", "", false},
        {"", "", true},
        {"", "a", false},
        {"a?", "a", false},
        {"*a*a*b", "aaaaaaab", true},
        {"*a*a*b", "aaaaaaaa", false},
        {"d*\\", "x\\dir\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KQFileWildMatch(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
        EXPECT_EQ(KQFileWildMatch(KQTextAToW(c.pattern, -1).c_str(), KQTextAToW(c.path, -1).c_str()), c.match)
            << c.pattern << " " << c.path;
    }
    // Only ASCII letters fold: other characters must match exactly.
    EXPECT_TRUE(KQFileWildMatch(L"\u00E9*", L"/d/\u00E9t\u00E9"));
    EXPECT_FALSE(KQFileWildMatch(L"\u00C9*", L"/d/\u00E9t\u00E9"));
}

TEST_F(PathTest, DirectoriesFilesAndAttributes) {
    const KQStringW dir = Path(L"d\u00E9j\u00E0 \u65E5\u672C");
    KQCreateDirectory(dir.c_str());
    KQCreateDirectory(dir.c_str());  // an existing directory is fine

    // The name reaches the disk as UTF-8.
    struct stat st;
    // Spelled out as UTF-8 bytes, so stat checks the name on disk without relying on the library's
    // own conversion.
    const std::string dir8 = mDir + "/d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC";
    ASSERT_EQ(stat(dir8.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(KQDoesPathExist(dir.c_str()));
    EXPECT_EQ(KQFileGetAttributes(dir.c_str()), (uint32)kKQFileAttr_Directory);

    // Creating below a missing parent fails with the path and the system's reason.
    const KQStringW deep = KQMakePath(dir.c_str(), L"missing/\u00FC");
    // ADD_FAILURE records an error without throwing, so a call that wrongly succeeds is reported
    // and the test goes on.
    try {
        KQCreateDirectory(deep.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_EQ(std::wstring(e.wc_str()),
                  L"Cannot create directory '" + W(deep) + L"': " + W(KQTextU8ToW(strerror(ENOENT), -1)));
    }

    // Read-only directory: 17. SetAttributes toggles the write permissions.
    KQFileSetAttributes(dir.c_str(), kKQFileAttr_ReadOnly, kKQFileAttr_ReadOnly);
    ASSERT_EQ(stat(dir8.c_str(), &st), 0);
    // Read-only takes away all three write bits: 0755 becomes 0555.
    EXPECT_EQ(st.st_mode & 0777, 0555u);
    // 17 is the directory bit, 16, plus the read-only bit, 1.
    EXPECT_EQ(KQFileGetAttributes(dir.c_str()), 17u);
    // The second argument selects the bits to change, the third gives their values. Read-only is
    // not selected here, so the zero does not clear it.
    KQFileSetAttributes(dir.c_str(), kKQFileAttr_Directory, 0);  // no read-only bit in the mask
    EXPECT_EQ(KQFileGetAttributes(dir.c_str()), 17u);
    KQFileSetAttributes(dir.c_str(), kKQFileAttr_ReadOnly, 0);
    ASSERT_EQ(stat(dir8.c_str(), &st), 0);
    // Back to 0755, not 0777: group and others gain no write permission.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    const KQStringW missing = Path(L"missing");
    // Queries on a missing path do not throw; each has its own failure value: false, all bits set,
    // 0 or -1.
    EXPECT_FALSE(KQDoesPathExist(missing.c_str()));
    EXPECT_EQ(KQFileGetAttributes(missing.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(KQFileGetLastWriteTime(missing.c_str()), 0);
    EXPECT_EQ(KQGetDiskFreeSpace(missing.c_str()), -1);
    EXPECT_GT(KQGetDiskFreeSpace(dir.c_str()), 0);

    // Files: modification time, moving, removing.
    const KQStringW file = KQMakePath(dir.c_str(), L"f\u00FC.bin");
    const KQStringW moved = KQMakePath(dir.c_str(), L"g.bin");
    const std::string file8 = A(KQTextWToU8(file));
    FILE* f = fopen(file8.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(stat(file8.c_str(), &st), 0);
    EXPECT_EQ(KQFileGetLastWriteTime(file.c_str()), (sint64)st.st_mtime);
    EXPECT_EQ(KQFileGetAttributes(file.c_str()), 0u);

    KQMoveFile(file.c_str(), moved.c_str());
    EXPECT_FALSE(KQDoesPathExist(file.c_str()));
    EXPECT_TRUE(KQDoesPathExist(moved.c_str()));
    try {
        // The first move took the source away, so the same call now fails with ENOENT. Unlike the
        // directory errors, this message names no path.
        KQMoveFile(file.c_str(), moved.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_EQ(std::string(e.c_str()), std::string("Cannot move file: ") + strerror(ENOENT));
    }

    // A non-empty directory cannot be removed.
    try {
        // The moved file g.bin is still inside, hence ENOTEMPTY.
        KQRemoveDirectory(dir.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_EQ(std::wstring(e.wc_str()),
                  L"Cannot remove directory '" + W(dir) + L"': " + W(KQTextU8ToW(strerror(ENOTEMPTY), -1)));
    }

    EXPECT_TRUE(KQRemoveFile(moved.c_str()));
    // KQRemoveFile answers a missing file with false, where KQRemoveFileEx below throws.
    EXPECT_FALSE(KQRemoveFile(moved.c_str()));
    try {
        KQRemoveFileEx(moved.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_EQ(std::wstring(e.wc_str()),
                  L"Cannot remove file '" + W(moved) + L"': " + W(KQTextU8ToW(strerror(ENOENT), -1)));
    }
    // Works now that the directory is empty.
    KQRemoveDirectory(dir.c_str());
    EXPECT_FALSE(KQDoesPathExist(dir.c_str()));
}

TEST_F(PathTest, FullPathResolvesLinksBeyondOneKilobyte) {
    // Nested directories whose resolved path is far longer than 1,024 bytes.
    std::string deep = mDir;
    // Eight levels of 201 bytes add 1,608 to the base path, while each name stays under the usual
    // limit of 255. mkdir does not create parents, so the levels are made one by one.
    for (int i = 0; i < 8; ++i) {
        deep += "/" + std::string(200, (char)('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 1600u);
    const std::string link = mDir + "/link";
    ASSERT_EQ(symlink(deep.c_str(), link.c_str()), 0);

    const KQStringW viaLink = KQTextU8ToW((link + "/./x/..").c_str(), -1);
    // Has to exist before the path is resolved: realpath looks up x even though the .. after it
    // leaves it again.
    ASSERT_EQ(mkdir((deep + "/x").c_str(), 0755), 0);
    // Asks the system for the expected text instead of using deep, since the temporary directory
    // may itself lie behind a link. Given a null buffer, realpath allocates the result, which is
    // freed below.
    char* expected = realpath(deep.c_str(), nullptr);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(A(KQTextWToU8(KQGetFullPath(viaLink.c_str()))), std::string(expected));
    EXPECT_EQ(A(KQTextWToU8(KQGetLongPath(viaLink.c_str()))), std::string(expected));
    free(expected);

    // A path that cannot be resolved comes back unchanged.
    EXPECT_EQ(W(KQGetFullPath(L"/no/such/\u00E9")), L"/no/such/\u00E9");
}

TEST(PathProgramTest, ProgramLocationAndRoots) {
    const KQStringW exe = KQGetProgramFilePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_FALSE(KQFileIsRelativePath(exe.c_str()));
    EXPECT_TRUE(KQDoesPathExist(exe.c_str()));
    // Ties the test to the name of its executable; renaming the binary means changing this line.
    EXPECT_STREQ(KQFileSplitPath(exe.c_str()), L"test_base");
    EXPECT_EQ(W(KQGetProgramPath()), W(KQFileSplitPathLeft(exe)));
    EXPECT_EQ(W(KQGetLocalModulePath()), W(KQGetProgramPath()));

    EXPECT_EQ(W(KQGetSystemPath()), L"/usr/lib");
    kqvector<KQStringW> roots;
    // The old entry must be gone afterwards: KQGetRootPaths replaces the contents of the vector
    // and does not append.
    roots.emplace_back(L"stale");
    KQGetRootPaths(roots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(W(roots[0]), L"/");
    EXPECT_EQ(W(KQFileGetRootPath(L"/x/y")), L"/");
    EXPECT_EQ(W(KQGetRootVolumeLabel(L"/")), L"");
}

}  // namespace path_test
