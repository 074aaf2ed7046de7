#include <base/exception.h>
#include <base/filereplace.h>
#include <base/text.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filereplace_test {

namespace fs = std::filesystem;

KQStringW W(const std::string& s) { return KQTextU8ToW(s.c_str(), -1); }

std::string ReadText(const std::string& path) {
    const std::vector<uint8> data = QVTestReadFile(path);
    return std::string(data.begin(), data.end());
}

void WriteText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Names in the folder, sorted.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer that puts out failAt bytes in pieces and then throws.
void WriteThenFail(KQFileStream& file, size_t failAt) {
    const std::string piece(1000, 'n');
    for (size_t done = 0; done < failAt;) {
        const size_t n = std::min(piece.size(), failAt - done);
        file.Write(piece.data(), (sint32)n);
        done += n;
    }
    throw KQException("writer failed");
}

class FileReplace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mOld = std::string(5000, 'o') + "old end";
        WriteText(Path("target.bin"), mOld);
    }

    std::string Path(const std::string& name) const { return mDir / name; }

    QVTestTempDir mDir{"qvreplace"};
    std::string mOld;
};

TEST_F(FileReplace, ReplacesWholeAndKeepsTheModeBits) {
    chmod(Path("target.bin").c_str(), 0640);
    KQSafeReplaceFile(W(Path("target.bin")).c_str(), [](KQFileStream& f) { f.Write("new", 3); });
    EXPECT_EQ(ReadText(Path("target.bin")), "new");
    EXPECT_EQ(ModeOf(Path("target.bin")), 0640u);
    EXPECT_EQ(Files(mDir / ""), std::vector<std::string>{"target.bin"});

    // A new file gets the requested bits less the umask.
    const mode_t mask = umask(022);
    KQSafeReplaceFile(W(Path("fresh.bin")).c_str(), [](KQFileStream& f) { f.Write("a", 1); });
    KQSafeReplaceFile(W(Path("private.bin")).c_str(), [](KQFileStream& f) { f.Write("b", 1); }, 0600);
    umask(mask);
    EXPECT_EQ(ModeOf(Path("fresh.bin")), 0644u);
    EXPECT_EQ(ModeOf(Path("private.bin")), 0600u);

    // Owner and group are kept where the system lets this process set them.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(Path("target.bin").c_str(), 4321, 4322), 0);
        KQSafeReplaceFile(W(Path("target.bin")).c_str(), [](KQFileStream& f) { f.Write("again", 5); });
        struct stat st {};
        ASSERT_EQ(stat(Path("target.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// A failure at any point of the writing leaves the old file byte for byte and nothing else.
TEST_F(FileReplace, AFailingWriterLeavesTheOldFile) {
    for (size_t failAt : {(size_t)0, (size_t)1, (size_t)4096, (size_t)99999}) {
        SCOPED_TRACE(failAt);
        EXPECT_EQ(QVTestMessageOf([&] {
                      KQSafeReplaceFile(W(Path("target.bin")).c_str(),
                                        [&](KQFileStream& f) { WriteThenFail(f, failAt); });
                  }),
                  "writer failed");
        EXPECT_EQ(ReadText(Path("target.bin")), mOld);
        EXPECT_EQ(Files(mDir / ""), std::vector<std::string>{"target.bin"});

        // The same through a replacement abandoned without Commit.
        EXPECT_EQ(QVTestMessageOf([&] {
                      KQFileReplacement r(W(Path("target.bin")).c_str());
                      WriteThenFail(r.GetStream(), failAt);
                  }),
                  "writer failed");
        EXPECT_EQ(ReadText(Path("target.bin")), mOld);
        EXPECT_EQ(Files(mDir / ""), std::vector<std::string>{"target.bin"});
    }

    KQFileReplacement r(W(Path("target.bin")).c_str());
    r.GetStream().Write("xy", 2);
    r.Discard();
    EXPECT_EQ(QVTestMessageOf([&] { r.Commit(); }).rfind("Cannot replace file '", 0), 0u);
    EXPECT_EQ(ReadText(Path("target.bin")), mOld);
    EXPECT_EQ(Files(mDir / ""), std::vector<std::string>{"target.bin"});
}

// A full disk, made by a file-size limit in a child process: the write fails with EFBIG (the
// limit's signal ignored, as a full disk sends none) and everything is cleaned up; killed by
// the signal instead, the process leaves the old file as it was all the same.
TEST_F(FileReplace, FileSizeLimitInAChildProcess) {
    for (const bool ignoreSignal : {true, false}) {
        SCOPED_TRACE(ignoreSignal);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 8192;
            setrlimit(RLIMIT_FSIZE, &limit);
            if (ignoreSignal)
                signal(SIGXFSZ, SIG_IGN);
            try {
                KQSafeReplaceFile(W(Path("target.bin")).c_str(), [](KQFileStream& f) {
                    const std::string block(4096, 'z');
                    for (int i = 0; i < 16; ++i)
                        f.Write(block.data(), (sint32)block.size());
                });
            } catch (const KQException& e) {
                _exit(strstr(e.c_str(), "File too large") ? 3 : 4);
            }
            _exit(0);
        }

        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (ignoreSignal) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
            EXPECT_EQ(Files(mDir / ""), std::vector<std::string>{"target.bin"});
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
        EXPECT_EQ(ReadText(Path("target.bin")), mOld);
    }
}

// A symbolic link at the target stays a link; the file it leads to is replaced, also through
// a chain of relative links and when it does not exist yet.
TEST_F(FileReplace, FollowsSymbolicLinks) {
    fs::create_directories(Path("real"));
    WriteText(Path("real/data.bin"), "old");
    chmod(Path("real/data.bin").c_str(), 0604);
    ASSERT_EQ(symlink("real/data.bin", Path("hop").c_str()), 0);
    ASSERT_EQ(symlink("hop", Path("link").c_str()), 0);

    KQSafeReplaceFile(W(Path("link")).c_str(), [](KQFileStream& f) { f.Write("new", 3); });
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::is_symlink(Path("hop")));
    EXPECT_EQ(ReadText(Path("real/data.bin")), "new");
    EXPECT_EQ(ModeOf(Path("real/data.bin")), 0604u);
    EXPECT_EQ(Files(Path("real")), std::vector<std::string>{"data.bin"});

    ASSERT_EQ(symlink(Path("real/later.bin").c_str(), Path("dangling").c_str()), 0);
    KQSafeReplaceFile(W(Path("dangling")).c_str(), [](KQFileStream& f) { f.Write("made", 4); });
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(ReadText(Path("real/later.bin")), "made");

    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    EXPECT_EQ(QVTestMessageOf([&] { KQSafeReplaceFile(W(Path("loop")).c_str(), [](KQFileStream&) {}); }),
              "Cannot open file '" + Path("loop") + "': Too many levels of symbolic links");
}

TEST_F(FileReplace, TargetsThatCannotBeReplaced) {
    fs::create_directories(Path("folder"));
    EXPECT_EQ(QVTestMessageOf([&] { KQSafeReplaceFile(W(Path("folder")).c_str(), [](KQFileStream&) {}); }),
              "Cannot open file '" + Path("folder") + "': Is a directory");
    EXPECT_EQ(QVTestMessageOf([&] { KQSafeReplaceFile(W(Path("none/x.bin")).c_str(), [](KQFileStream&) {}); }),
              "Cannot open file '" + Path("none/x.bin") + "': No such file or directory");
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(QVTestMessageOf([&] { KQSafeReplaceFile(W(Path("pipe")).c_str(), [](KQFileStream&) {}); }),
              "Cannot open file '" + Path("pipe") + "': Invalid argument");
    EXPECT_EQ(Files(mDir / ""), (std::vector<std::string>{"folder", "pipe", "target.bin"}));

    // Error messages of the temporary file name the target.
    KQFileReplacement r(W(Path("target.bin")).c_str());
    EXPECT_STREQ(r.GetStream().GetNameForError(), W(Path("target.bin")).c_str());
}

}  // namespace filereplace_test
