// Test support for the pixmap tests: the fixture folder, the Python checks under the
// interpreter the build names (QV_PYTHON3), and pixel access by position.
#pragma once

#include <pixmap/pixmap.h>

#include "support/testfiles.h"

#include <string>
#include <unistd.h>

// A file of tests/pixmap/data.
inline std::string QVTestPixmapData(const std::string& name) {
    std::string path = __FILE__;
    path.resize(path.rfind('/') + 1);
    return path + "data/" + name;
}

inline bool QVTestHavePython() { return access(QV_PYTHON3, X_OK) == 0; }

// Runs a script of tests/pixmap/data with arguments (the test's own paths and numbers) and
// returns its exit status; standard output goes to out, standard error with it.
inline int QVTestRunPython(const std::string& script, const std::string& args, std::string* out) {
    return QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestPixmapData(script) + "' " + args + " 2>&1", out);
}

inline uint8* QVTestRow(const KQPixmap& px, int y) { return (uint8*)px.data + px.pitch * y; }
