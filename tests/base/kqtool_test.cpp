// kqtool against the fixtures: members whose directory entries lie about their size, and
// gzip files of several members, compared with what gzip itself delivers.
#include <support/testpaths.h>
#include <gtest/gtest.h>
#include <support/testfiles.h>

#include <string>
#include <sys/wait.h>

namespace kqtool_test {

// Exit status and standard output (standard error with it when asked).
int RunTool(const std::string& args, std::string* out, bool withErrors = false) {
    const int status = QVTestRunCommand(QVTestBuildPath("tools/kqtool") + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null"), out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KQTool, ZipCatDeliversExactlyTheDeclaredSize) {
    const std::string zip = "'" + QVTestCompressFixturePath("sizes.zip") + "' ";
    const std::vector<uint8> text = QVTestCompressFixture("text.txt");

    std::string out;
    EXPECT_EQ(RunTool("zipcat " + zip + "intact.txt", &out), 0);
    EXPECT_EQ(out, std::string(text.begin(), text.begin() + 1000));

    for (const char* member : {"short.txt", "short-stored.txt", "long.txt"}) {
        out.clear();
        EXPECT_EQ(RunTool("zipcat " + zip + member + " /dev/null", &out, true), 1) << member;
        EXPECT_EQ(out, "kqtool: Decompression error while reading Deflate-compressed data.\n") << member;
    }
}

TEST(KQTool, GunzipDeliversEveryMemberAsGzipDoes) {
    for (const char* file : {"concat.gz", "text.txt.gz"}) {
        std::string ours, theirs;
        EXPECT_EQ(RunTool(std::string("gunzip '") + QVTestCompressFixturePath(file) + "'", &ours), 0) << file;
        ASSERT_EQ(QVTestRunCommand(std::string("gzip -dc '") + QVTestCompressFixturePath(file) + "'", &theirs), 0) << file;
        EXPECT_EQ(ours, theirs) << file;
    }
    std::string out;
    EXPECT_EQ(RunTool(std::string("gunzip '") + QVTestCompressFixturePath("crossref.gz") + "' /dev/null", &out, true), 1);
    EXPECT_EQ(out, "kqtool: Decompression error while reading Deflate-compressed data.\n");
}

}  // namespace kqtool_test
