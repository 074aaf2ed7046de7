// Test support for the pixmap tests: the fixture folder, the Python checks under the
// interpreter the build names (QV_PYTHON3), and pixel access by position.
#pragma once

#include <support/testpaths.h>
#include <pixmap/pixmap.h>

#include "support/testfiles.h"

#include <string>
#include <unistd.h>
#include <vector>

// A file of tests/pixmap/data.
inline std::string QVTestPixmapData(const std::string& name) {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "data/" + name;
}

inline bool QVTestHavePython() { return access(QV_PYTHON3, X_OK) == 0; }

// Runs a script of tests/pixmap/data with arguments (the test's own paths and numbers) and
// returns its exit status; standard output goes to out, standard error with it.
inline int QVTestRunPython(const std::string& script, const std::string& args, std::string* out) {
    return QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestPixmapData(script) + "' " + args + " 2>&1", out);
}

inline uint8* QVTestRow(const KQPixmap& px, int y) { return (uint8*)px.data + px.pitch * y; }

// The bytes of every plane of the top-left w x h pixels, row by row without padding: plane 1 in
// whole blocks, then the chroma planes.
inline std::vector<uint8> QVTestPlaneBytes(const KQPixmap& px, int w, int h) {
    const KQPixmapFormatInfo& info = KQPixmapGetInfo(px.format);
    std::vector<uint8> out;
    const auto add = [&out](const void* data, ptrdiff_t pitch, size_t rowBytes, int rows) {
        for (int y = 0; y < rows; ++y)
            out.insert(out.end(), (const uint8*)data + pitch * y, (const uint8*)data + pitch * y + rowBytes);
    };
    const int blocks = info.blockWidth ? (w + info.blockWidth - 1) / info.blockWidth : 0;
    add(px.data, px.pitch, (size_t)info.bytesPerBlock * (size_t)blocks, -(-h >> info.blockHeightShift));
    if (info.chromaPlanes) {
        const size_t cw = (size_t)-(-w >> info.chromaWidthShift) * (size_t)info.bytesPerChromaSample;
        const int ch = -(-h >> info.chromaHeightShift);
        add(px.data2, px.pitch2, cw, ch);
        if (info.chromaPlanes > 1)
            add(px.data3, px.pitch3, cw, ch);
    }
    return out;
}
