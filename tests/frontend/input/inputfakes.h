// Recording fakes of the machine side of the input library: controller ports that write every
// change as a line of text (with the scheduler time when one is given), POKEY's keyboard
// inputs, ANTIC's beam and GTIA's light sensors. Ports of one machine port share a trigger
// count and report trigger edges to a light pen port, as the real port manager does.
#pragma once

#include <frontend/input/input5200.h>
#include <frontend/input/lightpen.h>

#include <chips/video/gtia.h>

#include <core/scheduler.h>
#include <machine/portmanager.h>

#include <cstdio>
#include <string>
#include <vector>

namespace inputfakes {

class Log {
public:
    void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!mbEnabled)
            return;
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        std::string line = buf;
        if (mpScheduler)
            line = "@" + std::to_string(mpScheduler->GetTick() - mTickBase) + " " + line;
        mLines.push_back(line);
    }
    std::vector<std::string> Take() { return std::exchange(mLines, {}); }

    // Lines carry the scheduler's ticks since this call.
    void SetScheduler(QVScheduler* s) {
        mpScheduler = s;
        mTickBase = s->GetTick();
    }

    bool mbEnabled = true;
    QVScheduler* mpScheduler = nullptr;
    uint32 mTickBase = 0;
    std::vector<std::string> mLines;
};

class FakePortManager;

class FakePort final : public IQVDeviceControllerPort {
public:
    FakePort(FakePortManager& manager, int index) : mManager(manager), mIndex(index) {}

    int AddRef() override { return ++mRefs; }
    int Release() override;
    bool IsPotNoiseEnabled() const override;
    void SetEnabled(bool enabled) override;
    void SetDirOutputMask(uint8 mask) override { mOutputMask = mask; }
    void SetDirInput(uint8 bits) override;
    void SetDirInputBits(uint8 value, uint8 mask) override { SetDirInput((uint8)((mDirInput & ~mask) | (value & mask))); }
    void SetOnDirOutputChanged(uint8 mask, const kqfunction<void()>& fn, bool callNow) override {
        mOutputMask = mask;
        mOnOutput = fn;
        if (callNow && fn)
            fn();
    }
    uint8 GetCurrentDirOutput() const override { return mDirOutput; }
    void SetTriggerDown(bool down) override;
    void ResetPotPosition(bool second) override;
    void SetPotPosition(bool second, int lines) override;
    void SetPotHiresPosition(bool second, int position, bool grounded) override;
    uint32 GetCyclesToBeamPosition(int, int) const override { return 0; }

    // The machine drives the direction lines it has as outputs.
    void DriveOutput(uint8 lines) {
        mDirOutput = lines;
        if (mOnOutput)
            mOnOutput();
    }

    FakePortManager& mManager;
    int mIndex;
    int mRefs = 1;
    bool mbEnabled = true;
    uint8 mOutputMask = 0;
    uint8 mDirInput = 15;
    uint8 mDirOutput = 15;
    bool mbTrigger = false;
    int mPot[2] = {-1, -1};  // hires, -1 reset
    bool mbPotNoCount[2] = {};
    kqfunction<void()> mOnOutput;
};

class FakePortManager final : public IQVDevicePortManager {
public:
    ~FakePortManager() {
        for (FakePort* p : mAll)
            delete p;
    }
    void AllocControllerPort(int index, IQVDeviceControllerPort** port) override {
        FakePort* p = new FakePort(*this, index);
        mAll.push_back(p);
        *port = p;
    }
    int AllocInput() override { return 0; }
    void FreeInput(int) override {}
    void SetInput(int, uint32) override {}
    uint32 GetOutputState() const override { return 0xFF; }
    int AllocOutput(QVPIAOutputFn, void*, uint32) override { return 0; }
    void ModifyOutputMask(int, uint32) override {}
    void FreeOutput(int) override {}

    // The live (unreleased) port of a controller on a machine port, the last one allocated.
    FakePort* Live(int index) const {
        for (size_t i = mAll.size(); i-- > 0;)
            if (mAll[i]->mIndex == index && mAll[i]->mRefs > 0)
                return mAll[i];
        return nullptr;
    }
    int LiveCount() const {
        int n = 0;
        for (FakePort* p : mAll)
            n += p->mRefs > 0;
        return n;
    }
    // Direction lines of a machine port: the AND of its enabled ports.
    uint8 Lines(int index) const {
        uint8 v = 15;
        for (FakePort* p : mAll)
            if (p->mIndex == index && p->mRefs > 0 && p->mbEnabled)
                v &= p->mDirInput;
        return v;
    }

    Log mLog;
    bool mbPotNoise = false;
    uint32 mTriggerCounts[4] = {};
    IQVPortLightPen* mpLightPen = nullptr;
    std::vector<FakePort*> mAll;
};

inline int FakePort::Release() {
    if (--mRefs == 0) {
        if (mbTrigger)
            SetTriggerDown(false);
        mManager.mLog.Add("port%d release", mIndex);
    }
    return mRefs;
}

inline bool FakePort::IsPotNoiseEnabled() const { return mManager.mbPotNoise; }

inline void FakePort::SetEnabled(bool enabled) {
    if (mbEnabled != enabled)
        mManager.mLog.Add("port%d %s", mIndex, enabled ? "enabled" : "disabled");
    mbEnabled = enabled;
}

inline void FakePort::SetDirInput(uint8 bits) {
    bits &= 15;
    if (bits != mDirInput)
        mManager.mLog.Add("port%d lines %X", mIndex, bits);
    mDirInput = bits;
}

inline void FakePort::SetTriggerDown(bool down) {
    if (down == mbTrigger)
        return;
    mbTrigger = down;
    mManager.mLog.Add("port%d trigger %d", mIndex, down ? 1 : 0);
    uint32& count = mManager.mTriggerCounts[mIndex];
    const bool before = count != 0;
    count += down ? 1 : (uint32)-1;
    if (before != (count != 0) && mManager.mpLightPen)
        mManager.mpLightPen->SetPortTriggerState((uint32)mIndex, count != 0);
}

inline void FakePort::ResetPotPosition(bool second) {
    mPot[second] = -1;
    mManager.mLog.Add("port%d pot%d reset", mIndex, second ? 1 : 0);
}

inline void FakePort::SetPotPosition(bool second, int lines) {
    mPot[second] = std::min(lines, 228) << 16;
    mManager.mLog.Add("port%d pot%d %d", mIndex, second ? 1 : 0, lines);
}

inline void FakePort::SetPotHiresPosition(bool second, int position, bool grounded) {
    mPot[second] = position;
    mbPotNoCount[second] = grounded;
    mManager.mLog.Add("port%d pot%d hires %X%s", mIndex, second ? 1 : 0, position, grounded ? " nocount" : "");
}

class FakePokey final : public IQVInputPokey {
public:
    void SetKeyMatrix(const bool* matrix) override {
        mbHasMatrix = matrix != nullptr;
        if (matrix)
            std::copy(matrix, matrix + 64, mMatrix);
    }
    void SetShiftKeyState(bool down, bool) override { mbShift = down; }
    void SetControlKeyState(bool down) override { mbControl = down; }
    void SetBreakKeyState(bool down, bool) override { mbBreak = down; }

    bool mbHasMatrix = false;
    bool mMatrix[64] = {};
    bool mbShift = false, mbControl = false, mbBreak = false;
};

class FakeChips final : public IQVLightPenBeam, public IQVLightPenSensors {
public:
    void GetBeamPosition(uint32& cycle, uint32& scanline, uint32& scanlinesPerFrame) const override {
        cycle = mCycle;
        scanline = mScanline;
        scanlinesPerFrame = mScanlines;
    }
    void SetLightPenPosition(sint32 horizontal, sint32 vertical) override { mLatches.push_back({horizontal, vertical}); }
    QVGTIALightSensor* RegisterLightSensor(int width, int height, const uint8* weights, float sensitivity,
                                           kqfunction<void(int)> callback) override {
        mWidth = width, mHeight = height, mSensitivity = sensitivity;
        mWeights.assign(weights, weights + width * height);
        mCallback = std::move(callback);
        ++mRegistrations;
        return &mSensor;
    }
    void SetLightSensorPosition(QVGTIALightSensor*, int x, int y) override { mSensorX = x, mSensorY = y; }
    void UnregisterLightSensor(QVGTIALightSensor* s) override {
        if (s) {
            --mRegistrations;
            mCallback = {};
        }
    }

    uint32 mCycle = 0, mScanline = 0, mScanlines = 262;
    std::vector<std::pair<int, int>> mLatches;
    QVGTIALightSensor mSensor;
    int mRegistrations = 0;
    int mWidth = 0, mHeight = 0, mSensorX = -999, mSensorY = -999;
    float mSensitivity = 0;
    std::vector<uint8> mWeights;
    kqfunction<void(int)> mCallback;
};

// Runs a scheduler for a number of ticks.
inline void RunTicks(QVScheduler& s, uint32 ticks) {
    while (ticks--)
        if (++s.mCountdown == 0)
            s.ProcessNextEvent();
}

}  // namespace inputfakes
