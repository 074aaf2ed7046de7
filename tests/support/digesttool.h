// Test support shared by the digest tests: deterministic input bytes, hex text, and the digest
// a system tool (sha256sum, md5sum) prints for the same bytes.
#pragma once

#include <base/types.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<uint8> QVTestMakeBytes(size_t len, uint32 seed) {
    std::vector<uint8> v(len);
    uint32 x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8(x >> 11);
    }
    return v;
}

inline std::string QVTestHex(const uint8* p, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// The digest that `tool` (a fixed command name) prints for these bytes, or an empty text when
// the tool could not be run.
inline std::string QVTestToolDigest(const char* tool, const std::vector<uint8>& data) {
    std::string path = testing::TempDir() + "digest_test_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return "mkstemp failed";
    const bool written = data.empty() || write(fd, data.data(), data.size()) == ssize_t(data.size());
    close(fd);

    std::string out;
    if (written) {
        if (FILE* pipe = popen((std::string(tool) + " '" + path + "'").c_str(), "r")) {
            char line[256] = {};
            if (fgets(line, sizeof line, pipe))
                out.assign(line, strcspn(line, " \n"));
            pclose(pipe);
        }
    }
    unlink(path.c_str());
    return out;
}
