// Shared by the recording tests: test pictures (still, scrolling, noise) in 8-bit palette and
// 32-bit form with their RGB24 rendering, and the outside readers (ffmpeg, ffprobe and the
// python model avimodel.py beside these tests).
#pragma once

#include <pixmap/pixmap.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace recordingtest {

enum class Motion { kStill, kScroll, kNoise, kPatch };

// A frame of a small moving scene: a fixed background, optionally scrolled by n pixels per
// frame, a noisy patch, or noise everywhere.
struct TestPicture {
    int width;
    int height;
    bool rgb32;
    std::vector<uint8> pixels;  // width x height bytes, or 4 bytes per pixel (B, G, R, X)
    std::vector<uint32> palette = std::vector<uint32>(256);

    TestPicture(int w, int h, bool is32) : width(w), height(h), rgb32(is32), pixels((size_t)w * h * (is32 ? 4 : 1)) {
        for (uint32 i = 0; i < 256; ++i)
            palette[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
        palette[0] = 0;
    }

    void Render(Motion motion, int frame, uint32 seed = 1) {
        std::mt19937 rng(seed * 7919u + (uint32)frame);
        const int shift = motion == Motion::kScroll ? frame * 3 : 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int sx = x + shift;
                uint32 v = (uint32)(((sx / 5) ^ (y / 3)) * 37 + (sx * y) / 11);
                if (motion == Motion::kNoise ||
                    (motion == Motion::kPatch && x >= width / 3 && x < width / 2 && y >= height / 4 && y < height / 2))
                    v = rng();
                Set(x, y, v);
            }
        }
    }

    void Set(int x, int y, uint32 v) {
        if (rgb32) {
            const uint32 c = (v * 0x01010101u ^ (v >> 8) * 0x10203u) & 0xFFFFFF;
            memcpy(&pixels[((size_t)y * width + x) * 4], &c, 4);
        } else {
            pixels[(size_t)y * width + x] = (uint8)v;
        }
    }

    KQPixmap Pixmap() {
        KQPixmap px{};
        px.data = pixels.data();
        px.palette = rgb32 ? nullptr : palette.data();
        px.width = width;
        px.height = height;
        px.pitch = width * (rgb32 ? 4 : 1);
        px.format = rgb32 ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_Pal8;
        return px;
    }

    // Top row first, bytes red, green, blue.
    void AppendRGB24(std::vector<uint8>& out) const {
        for (size_t i = 0; i < (size_t)width * height; ++i) {
            uint32 c;
            if (rgb32)
                memcpy(&c, &pixels[i * 4], 4);
            else
                c = palette[pixels[i]];
            out.push_back((uint8)(c >> 16));
            out.push_back((uint8)(c >> 8));
            out.push_back((uint8)c);
        }
    }
};

inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline bool HaveFfmpeg() {
    return QVTestRunCommand("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0;
}

inline std::string ModelScript() { return QVTestSourceDir(__FILE__) + "/avimodel.py"; }

// Runs the python model; returns its exit status and standard output.
inline std::string ProbeCommand(const std::string& path) {
    return "ffprobe -v error -show_streams -count_frames -count_packets '" + path + "'";
}

inline int RunModel(const std::string& args, std::string* out = nullptr) {
    return QVTestRunCommand(std::string(QV_PYTHON3) + " '" + ModelScript() + "' " + args + " 2>&1", out);
}

// The value of "key=" in ffprobe's flat output of the stream with the given index.
inline std::string ProbeValue(const std::string& probe, int stream, const std::string& key) {
    const std::string marker = "[STREAM]";
    size_t at = 0;
    for (int i = 0; i <= stream; ++i) {
        at = probe.find(marker, at);
        if (at == std::string::npos)
            return "";
        at += marker.size();
    }
    const size_t end = probe.find("[/STREAM]", at);
    const size_t k = probe.find("\n" + key + "=", at);
    if (k == std::string::npos || k > end)
        return "";
    const size_t v = k + key.size() + 2;
    return probe.substr(v, probe.find('\n', v) - v);
}

}  // namespace recordingtest
