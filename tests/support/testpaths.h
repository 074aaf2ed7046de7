// Where the tests find what lies outside the build: the checkout (fixtures and model scripts
// live beside the tests), the shared public test programs and the build's own tools. CMake
// writes the paths into one generated source file when it configures the build, so that no
// absolute path reaches any other compile command: the compiler cache may then compile a file
// under a path relative to the build folder, or take its object from another clone. So never
// locate a file through __FILE__ alone: pass it to QVTestSourceDir().
#pragma once

#include <string>

const char* QVTestSourceRoot();
const char* QVTestDataDirPath();
const char* QVTestBinaryRoot();

// The shared test programs: std::string(QV_TEST_DATA_DIR) + "/cpu/...".
#define QV_TEST_DATA_DIR (QVTestDataDirPath())

// The checkout's folder of a test source, from its __FILE__ however the compiler was handed the
// path: QVTestSourceDir(__FILE__) + "/data/x.bin" for tests/base/data/x.bin from tests/base/.
inline std::string QVTestSourceDir(const char* file) {
    std::string dir = file;
    const size_t slash = dir.rfind('/');
    dir.resize(slash == std::string::npos ? 0 : slash + 1);  // with its slash: ".../tests/base/"
    const size_t at = dir.rfind("/tests/");
    if (at != std::string::npos)
        dir.erase(0, at + 1);
    else if (dir.compare(0, 6, "tests/") != 0)
        return dir.empty() ? dir : dir.substr(0, dir.size() - 1);  // not under tests/: as it is
    dir.pop_back();
    return std::string(QVTestSourceRoot()) + "/" + dir;
}

// A file the build made: QVTestBuildPath("tests/roms").
inline std::string QVTestBuildPath(const std::string& relative) {
    return std::string(QVTestBinaryRoot()) + "/" + relative;
}
