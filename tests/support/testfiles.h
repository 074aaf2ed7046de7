// Test support for tests that read fixtures, work in a temporary folder or run a system tool:
// whole-file reads, the shared compression fixtures, a self-removing temporary folder and a
// command runner that collects standard output.
#pragma once

#include <support/testpaths.h>
#include <base/types.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

// The whole file, or nothing when it cannot be opened.
inline std::vector<uint8> QVTestReadFile(const std::string& path) {
    std::vector<uint8> data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8 buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    }
    return data;
}

// The path of a file of tests/base/data/compress.
inline std::string QVTestCompressFixturePath(const char* name) {
    return std::string(QVTestSourceRoot()) + "/tests/base/data/compress/" + name;
}

// A file of tests/base/data/compress; a missing or empty fixture fails the test.
inline std::vector<uint8> QVTestCompressFixture(const char* name) {
    const std::string path = QVTestCompressFixturePath(name);
    std::vector<uint8> data = QVTestReadFile(path);
    EXPECT_FALSE(data.empty()) << path;
    return data;
}

// A fresh folder under /tmp, removed with everything in it when the object goes.
class QVTestTempDir {
public:
    explicit QVTestTempDir(const char* prefix = "qvtest") {
        std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data()))
            mPath = tmpl;
    }
    ~QVTestTempDir() {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    QVTestTempDir(const QVTestTempDir&) = delete;
    QVTestTempDir& operator=(const QVTestTempDir&) = delete;

    bool ok() const { return !mPath.empty(); }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Runs a command line built from the test's own temporary paths; returns the exit status and
// collects standard output.
inline int QVTestRunCommand(const std::string& cmd, std::string* out = nullptr) {
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        if (out)
            out->append(buf, n);
    }
    return pclose(pipe);
}
