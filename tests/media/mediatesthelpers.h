// Shared by the media tests: running the python fixture writers and readers of this folder,
// path conversion, file access, and saves run against a full disk.
#pragma once

#include <support/testpaths.h>
#include <base/exception.h>
#include <base/sha256.h>
#include <base/string.h>
#include <base/text.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline KQStringW QVTestW(const std::string& s) {
    return KQTextU8ToW(s.c_str(), -1);
}

// A script of tests/media run with the tests' python; its output, or a failure.
inline std::string QVTestRunMediaScript(const std::string& script, const std::string& args) {
    std::string dir = QVTestSourceDir(__FILE__) + "/";
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + dir + script + " " + args + " 2>&1", &out);
    EXPECT_EQ(status, 0) << script << " " << args << ":\n" << out;
    return out;
}

// The path of a file of tests/media/data.
inline std::string QVTestMediaDataPath(const std::string& name) {
    std::string dir = QVTestSourceDir(__FILE__) + "/";
    return dir + "data/" + name;
}

inline void QVTestWriteFile(const std::string& path, const std::vector<uint8>& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

inline ino_t QVTestInode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The manifest lines of a fixture writer: name → the remaining words.
inline std::map<std::string, std::vector<std::string>> QVTestParseManifest(const std::string& text) {
    std::map<std::string, std::vector<std::string>> manifest;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        while (words >> word)
            manifest[name].push_back(word);
    }
    return manifest;
}

inline std::string QVTestHex(const uint8* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Checksums as the fixture writers print them; "none" when absent.
inline std::string QVTestSha(const std::optional<QVChecksumSHA256>& sha) {
    return sha ? QVTestHex(sha->mDigest, 32) : "none";
}

inline std::string QVTestCrc(const std::optional<uint32>& crc) {
    char text[9] = "none";
    if (crc)
        snprintf(text, sizeof text, "%08x", *crc);
    return text;
}

// A test that works in a fresh folder where a fixture writer of this folder has written its
// files; the writer's printed lines are its manifest.
class QVMediaFixtureTest : public ::testing::Test {
protected:
    QVMediaFixtureTest(const char* prefix, const char* script) : mDir(prefix), mpScript(script) {}

    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        mManifest = QVTestParseManifest(QVTestRunMediaScript(mpScript, mDir / ""));
        ASSERT_FALSE(mManifest.empty());
    }

    std::string Path(const std::string& name) const { return mDir / name; }
    std::vector<uint8> File(const std::string& name) const { return QVTestReadFile(Path(name)); }

    QVTestTempDir mDir;
    const char* mpScript;
    std::map<std::string, std::vector<std::string>> mManifest;
};

// Runs prepare, then save under a file-size limit (a full disk, whose writes fail without a
// signal; 64 KiB unless given), in a child process. The result: "saved", "File too large" when
// the save failed that way, "other failure", or "crashed".
inline std::string QVTestSaveOnAFullDisk(const std::function<void()>& prepare, const std::function<void()>& save,
                                         rlim_t limitBytes = 65536) {
    const pid_t pid = fork();
    if (pid < 0)
        return "no child";
    if (pid == 0) {
        int code = 5;
        try {
            prepare();
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = limitBytes;
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            save();
            code = 0;
        } catch (const KQException& e) {
            code = strstr(e.c_str(), "File too large") ? 3 : 5;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "crashed";
    switch (WEXITSTATUS(status)) {
        case 0: return "saved";
        case 3: return "File too large";
        default: return "other failure";
    }
}
