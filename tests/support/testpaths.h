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
    const std::string path = file;
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    size_t at = dir.rfind("/tests/");
    if (at != std::string::npos)
        dir = dir.substr(at + 1);
    else if (dir.rfind("/tests") == dir.size() - 6 && dir.size() >= 6)
        dir = "tests";
    else if (dir.compare(0, 6, "tests/") != 0 && dir != "tests")
        return dir;  // not under tests/: leave it as it is
    return std::string(QVTestSourceRoot()) + "/" + dir;
}

// A file the build made: QVTestBuildPath("tests/roms").
inline std::string QVTestBuildPath(const std::string& relative) {
    return std::string(QVTestBinaryRoot()) + "/" + relative;
}
