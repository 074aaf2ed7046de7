// Narrow stand-ins for the sound add-on tests: a machine-cycle clock, an edge player that keeps
// every buffer it is handed, a mixer around it, a memory bus with a recording layer below the
// devices, a device manager that serves a fixed set of services, and a console that keeps lines.
#pragma once

#include <support/testpaths.h>
#include <chips/audio/audionulloutput.h>
#include <core/consoleoutput.h>
#include <core/device.h>
#include <core/scheduler.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct SoundTestEdge {
    uint32 mTime;
    float mValue;
    bool operator==(const SoundTestEdge&) const = default;
};

// One buffer as the edge player received it.
struct SoundTestBuffer {
    std::string mName;
    float mLeftVolume;
    float mRightVolume;
    std::vector<SoundTestEdge> mEdges;
};

class SoundTestEdgePlayer final : public IQVSyncAudioEdgePlayer {
public:
    void AddEdges(const QVSyncAudioEdge*, size_t, float) override {}
    // Keeps a copy and empties the buffer, as the real player does once it has rendered it.
    void AddEdgeBuffer(QVSyncAudioEdgeBuffer* buffer) override {
        if (!buffer)
            return;
        SoundTestBuffer b{buffer->mpDebugName, buffer->mLeftVolume, buffer->mRightVolume, {}};
        for (const QVSyncAudioEdge& e : buffer->mEdges)
            b.mEdges.push_back({e.mTime, e.mValue});
        buffer->mEdges.clear();
        mBuffers.push_back(std::move(b));
    }

    std::vector<SoundTestBuffer> mBuffers;
};

class SoundTestMixer final : public QVNullAudioOutput {
public:
    void AddSyncAudioSource(IQVSyncAudioSource* source) override { mSources.push_back(source); }
    void RemoveSyncAudioSource(IQVSyncAudioSource* source) override { std::erase(mSources, source); }
    IQVSyncAudioEdgePlayer* GetEdgePlayer() override { return &mEdgePlayer; }

    // One mixing block of count samples through every source; returns the mono samples.
    std::vector<float> Mix(uint64 start, uint32 count) {
        std::vector<float> left(count, 0.0f);
        float dcl = 0, dcr = 0;
        const QVSyncAudioMixInfo info{start, count, 28 * count, 63920.0f, left.data(), nullptr, mLevels, &dcl, &dcr};
        for (IQVSyncAudioSource* source : std::vector<IQVSyncAudioSource*>(mSources))
            source->WriteAudio(info);
        return left;
    }

    std::vector<IQVSyncAudioSource*> mSources;
    SoundTestEdgePlayer mEdgePlayer;
    float mLevels[kQVAudioMixCount] = {1, 1, 1, 1, 1};
};

inline void SoundTestRun(QVScheduler& scheduler, uint64 cycles) {
    for (uint64 i = 0; i < cycles; ++i) {
        if (++scheduler.mCountdown == 0)
            scheduler.ProcessNextEvent();
    }
}

// The memory bus with a layer at priority 10 over pages $D2-$D7 that stands for the chips below
// the devices: it answers reads with $EE and keeps every write it receives.
class SoundTestBus {
public:
    SoundTestBus() : mpMemory(new QVMemoryManager) {
        mpMemory->Init();
        QVMemoryHandlerTable handlers;
        handlers.mpThis = this;
        handlers.BindReadHandler<&SoundTestBus::OnRead>();
        handlers.BindDebugReadHandler<&SoundTestBus::OnRead>();
        handlers.BindWriteHandler<&SoundTestBus::OnWrite>();
        mpLayer = mpMemory->CreateLayer(10, handlers, 0xD2, 6);
        mpMemory->EnableLayer(mpLayer, true);
    }

    ~SoundTestBus() { mpMemory->DeleteLayerPtr(&mpLayer); }

    QVMemoryManager* Memory() { return mpMemory.get(); }
    void Write(uint16 address, uint8 value) { mpMemory->CPUWriteByte(address, value); }
    uint8 Read(uint16 address) { return mpMemory->CPUReadByte(address); }

    std::vector<std::pair<uint16, uint8>> mWritesBelow;

private:
    sint32 OnRead(uint32) const { return 0xEE; }
    bool OnWrite(uint32 address, uint8 value) {
        mWritesBelow.push_back({(uint16)address, value});
        return true;
    }

    std::unique_ptr<QVMemoryManager> mpMemory;
    QVMemoryLayer* mpLayer = nullptr;
};

class SoundTestDeviceManager final : public IQVDeviceManager {
public:
    void* GetService(uint32 id) override {
        auto it = mServices.find(id);
        return it == mServices.end() ? nullptr : it->second;
    }
    void NotifyDeviceStatusChanged(IQVDevice&) override {}

    std::map<uint32, void*> mServices;
};

class SoundTestConsole final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.push_back(line); }
    std::vector<std::string> mLines;
};

// Runs tests/devices/audio/sound_models.py with the arguments; returns its first output line.
inline std::string RunSoundModel(const std::string& args) {
    std::string script = QVTestSourceDir(__FILE__) + "/";
    script += "sound_models.py";
    std::string out;
    QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + args + " 2>&1", &out);
    return out.substr(0, out.find('\n'));
}
