// Running xep80_model.py on scripts of words and putting an interface's state in the model's
// output form, for the link and machine tests.
#pragma once

#include "support/testfiles.h"
#include "support/testpaths.h"

#include <devices/pbi/xep80emulator.h>
#include <pixmap/pngencoder.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The model's output for the scripts (three lines each), or "" when it fails.
inline std::string QVTestRunXEP80Model(const std::vector<std::vector<uint32>>& scripts) {
    QVTestTempDir dir("qvxep80");
    if (!dir.ok())
        return {};
    {
        std::ofstream f(dir / "scripts.txt");
        for (const auto& sc : scripts) {
            for (uint32 w : sc)
                f << std::hex << w << " ";
            f << "\n";
        }
    }
    std::string out;
    if (QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/xep80_model.py " +
                             (dir / "scripts.txt") + " 2>&1",
                         &out))
        return {};
    return out;
}

// "R w w ...", as the model writes the replies ("R " when there are none).
inline std::string QVTestXEP80Replies(const std::vector<uint32>& words) {
    std::string s = "R ";
    char buf[8];
    for (size_t i = 0; i < words.size(); ++i) {
        snprintf(buf, sizeof buf, i ? " %03x" : "%03x", words[i]);
        s += buf;
    }
    return s;
}

// "S x y left right rowptrs" and "V vram" lines.
inline std::string QVTestXEP80State(const QVXEP80Emulator& xep) {
    std::string s = "S " + std::to_string(xep.GetX()) + " " + std::to_string(xep.GetY()) + " " +
                    std::to_string(xep.GetLeftMargin()) + " " + std::to_string(xep.GetRightMargin()) + " ";
    char buf[4];
    for (int i = 0; i < 25; ++i) {
        snprintf(buf, sizeof buf, "%02x", xep.GetRowPointers()[i]);
        s += buf;
    }
    return s;
}

inline std::string QVTestXEP80VRAM(const QVXEP80Emulator& xep) {
    std::string s = "V ";
    char buf[4];
    for (uint32 i = 0; i < QVXEP80Emulator::kVRAMSize; ++i) {
        snprintf(buf, sizeof buf, "%02x", xep.GetVRAM()[i]);
        s += buf;
    }
    return s;
}

// Writes a frame as tests/xep80frames/name.png in the build tree, to be looked at, and returns
// its hash (FNV-1a over the size and the picture's bytes, row by row).
inline std::string QVTestXEP80Snapshot(const KQPixmap& f, const char* name) {
    std::unique_ptr<IKQImageEncoderPNG> png(KQCreateImageEncoderPNG());
    const void* data = nullptr;
    uint32 size = 0;
    png->Encode(f, data, size, true);
    const std::string dir = QVTestBuildPath("tests/xep80frames");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name + ".png", std::ios::binary).write((const char*)data, size);
    uint64 h = 14695981039346656037ull;
    auto mix = [&](uint8 b) { h = (h ^ b) * 1099511628211ull; };
    for (sint32 v : {f.width, f.height})
        for (int i = 0; i < 4; ++i)
            mix((uint8)(v >> (8 * i)));
    for (sint32 y = 0; y < f.height; ++y)
        for (sint32 x = 0; x < (f.width + 7) / 8; ++x)
            mix(((const uint8*)f.data)[(ptrdiff_t)y * f.pitch + x]);
    char buf[20];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}
