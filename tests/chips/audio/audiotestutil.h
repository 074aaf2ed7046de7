// Test support for the sound path: an audio output that keeps every block POKEY hands it (and
// can pass the edge buffers to a real edge player), a float WAV writer, and the runner of the
// python analyses in audio_models.py.
#pragma once

#include <support/testpaths.h>
#include <chips/audio/audioedgeplayer.h>
#include <chips/audio/audionulloutput.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class CaptureAudioOutput final : public QVNullAudioOutput {
public:
    struct Block {
        bool right;
        uint32 count;
        uint64 timestamp;
    };

    void SetFiltersEnabled(bool enable) override { mFilters.push_back(enable); }
    void WriteAudio(const float* left, const float* right, uint32 count, bool, bool, uint64 timestamp) override {
        mBlocks.push_back({right != nullptr, count, timestamp});
        mLeft.insert(mLeft.end(), left, left + count);
        if (right)
            mRight.insert(mRight.end(), right, right + count);
        if (mbUseEdgePlayer) {
            mEdgeSteps.resize(count + 3);
            std::fill(mEdgeSteps.begin(), mEdgeSteps.end(), 0.0f);
            mEdgePlayer.RenderEdges(mEdgeSteps.data(), nullptr, count, (uint32)timestamp);
            mEdges.insert(mEdges.end(), mEdgeSteps.begin(), mEdgeSteps.begin() + count);
        }
    }

    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return mbUseEdgePlayer ? &mEdgePlayer : nullptr; }

    std::vector<bool> mFilters;
    std::vector<Block> mBlocks;
    std::vector<float> mLeft;
    std::vector<float> mRight;

    // With the edge player on, the rendered edge steps of every block (not integrated).
    bool mbUseEdgePlayer = false;
    QVSyncAudioEdgePlayer mEdgePlayer;
    std::vector<float> mEdgeSteps;
    std::vector<float> mEdges;
};

// Mono IEEE float WAV.
inline void WriteTestFloatWav(const std::string& path, const std::vector<float>& samples, uint32 rate) {
    std::ofstream f(path, std::ios::binary);
    auto put32 = [&](uint32 v) { f.write((const char*)&v, 4); };
    auto put16 = [&](uint16 v) { f.write((const char*)&v, 2); };
    const uint32 bytes = (uint32)(samples.size() * 4);
    f.write("RIFF", 4);
    put32(36 + bytes);
    f.write("WAVEfmt ", 8);
    put32(16);
    put16(3);  // IEEE float
    put16(1);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(32);
    f.write("data", 4);
    put32(bytes);
    f.write((const char*)samples.data(), bytes);
}

// Runs tests/chips/audio/audio_models.py with the arguments; returns its first output line.
inline std::string RunAudioModel(const std::string& args) {
    std::string script = QVTestSourceDir(__FILE__) + "/";
    script += "audio_models.py";
    std::string out;
    QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + args + " 2>&1", &out);
    return out.substr(0, out.find('\n'));
}
