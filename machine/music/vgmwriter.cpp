#include <machine/music/recorderfile.h>
#include <machine/music/vgmwriter.h>

#include <base/exception.h>
#include <chips/audio/pokey.h>
#include <core/deviceindicators.h>
#include <core/devicemanager.h>
#include <machine/machineconfig.h>
#include <machine/simulator.h>

#include <cmath>
#include <cstring>
#include <exception>

namespace vgmwriter {

constexpr uint32 kSampleRate = 44100;
constexpr uint32 kHeaderSize = 0x100;

void PutLE32(uint8* dst, uint32 v) {
    for (int i = 0; i < 4; ++i)
        dst[i] = (uint8)(v >> (8 * i));
}

// AUDF1-AUDCTL and SKCTL are recorded; STIMER to IRQEN are not.
bool IsRecordedRegister(uint32 reg) {
    return (reg & 15) <= 8 || (reg & 15) == 15;
}

class QVVgmWriter final : public IQVRegisterWriteLogger, public kqrefcounted<IQVVgmWriter> {
public:
    ~QVVgmWriter() override { Shutdown(); }

    void Init(const wchar_t* path, QVSimulator& sim) override;
    void Shutdown() override;
    void CheckExceptions() override {
        if (mDeferred)
            std::rethrow_exception(mDeferred);
    }

    void LogRegisterWrites(const QVMemoryWriteLogEntry* first, const QVMemoryWriteLogEntry* last) override;

private:
    void Advance(uint32 time);
    void EmitChanges();
    void EmitWait(uint32 n);
    void Append(const void* data, uint32 n);
    void Flush();
    void Defer() {
        if (!mDeferred)
            mDeferred = std::current_exception();
    }

    uint32 mLastWriteTime = 0;
    uint64 mSampleStep = 0;  // samples per cycle, 32.32
    uint32 mFraction = 0;
    uint32 mTotalSamples = 0;
    bool mbStereo = false;
    bool mbStarted = false;
    bool mbForceFullDump = true;
    QVSimulator* mpSim = nullptr;
    IQVDeviceIndicatorManager* mpUIRenderer = nullptr;
    uint32 mLastSecond = 0;
    uint8 mKnown[32] = {};
    uint8 mCurrent[32] = {};
    std::exception_ptr mDeferred;
    uint8 mHeader[kHeaderSize] = {};
    QVRecorderFile mFile;
};

void QVVgmWriter::Init(const wchar_t* path, QVSimulator& sim) {
    mpSim = &sim;
    mpUIRenderer = (IQVDeviceIndicatorManager*)sim.GetDeviceManager()->GetService(kQVServiceID_IndicatorManager);
    sim.SetPokeyWriteLogger(this);
    mFile.Open(path);

    QVPokeyEmulator& pokey = sim.GetPokey();
    mbStereo = pokey.IsStereoEnabled();
    const double cyclesPerSecond = QVGetVideoStandardInfo(sim.GetVideoStandard()).GetCyclesPerSecond();
    memcpy(mHeader, "Vgm ", 4);
    PutLE32(mHeader + 0x08, 0x172);
    PutLE32(mHeader + 0x34, kHeaderSize - 0x34);
    PutLE32(mHeader + 0xB0, (uint32)llround(cyclesPerSecond) + (mbStereo ? 0x40000000 : 0));
    mSampleStep = (uint64)llround((double)kSampleRate * 4294967296.0 / cyclesPerSecond);
    Append(mHeader, kHeaderSize);

    QVPokeyRegisterState st;
    pokey.GetRegisterState(st);
    memcpy(mKnown, st.mReg, 32);
    memcpy(mCurrent, st.mReg, 32);

    mLastWriteTime = sim.GetTimestamp();
    if (mpUIRenderer)
        mpUIRenderer->SetRecordingPosition(0.0f, 0, false);
    for (int ch = 0; ch < 4; ++ch) {
        if ((st.mReg[1 + ch * 2] & 15) || (mbStereo && (st.mReg[17 + ch * 2] & 15)))
            mbStarted = true;
    }
}

void QVVgmWriter::Append(const void* data, uint32 n) {
    if (mDeferred)
        return;
    if (mFile.Buffered() + n > QVRecorderFile::kBufferSize)
        Flush();
    if (!mDeferred)
        mFile.Append(data, n);
}

void QVVgmWriter::Flush() {
    if (mDeferred)
        return;
    try {
        mFile.Flush();
    } catch (const KQException&) {
        Defer();
        mFile.Discard();
    }
}

void QVVgmWriter::EmitChanges() {
    const bool force = mbForceFullDump;
    mbForceFullDump = false;
    for (uint32 i = 0; i < 32; ++i) {
        const bool recorded = IsRecordedRegister(i) && (i < 16 || mbStereo);
        if (mKnown[i] != mCurrent[i] || (force && recorded)) {
            const uint8 cmd[3] = {0xBB, (uint8)(i < 16 ? i : 0x80 + (i - 16)), mCurrent[i]};
            Append(cmd, 3);
            mKnown[i] = mCurrent[i];
        }
    }
}

void QVVgmWriter::EmitWait(uint32 n) {
    mTotalSamples += n;
    while (n > 65534) {
        static constexpr uint8 kLongest[3] = {0x61, 0xFF, 0xFF};
        Append(kLongest, 3);
        n -= 65535;
    }
    if (n == 882) {
        Append("\x63", 1);
    } else if (n == 735) {
        Append("\x62", 1);
    } else if (n && n <= 16) {
        const uint8 cmd = (uint8)(0x70 + n - 1);
        Append(&cmd, 1);
    } else if (n) {
        const uint8 cmd[3] = {0x61, (uint8)n, (uint8)(n >> 8)};
        Append(cmd, 3);
    }

    const uint32 second = mTotalSamples / kSampleRate;
    if (second != mLastSecond) {
        mLastSecond = second;
        if (mpUIRenderer)
            mpUIRenderer->SetRecordingPosition((float)second, (sint64)(mFile.Written() + mFile.Buffered()), false);
    }
}

// Moves the clock to time: the writes of the samples passed go out, then the wait.
void QVVgmWriter::Advance(uint32 time) {
    const uint32 d = time - mLastWriteTime;
    if (!d)
        return;
    mLastWriteTime = time;
    const uint64 acc = mSampleStep * d + mFraction;
    mFraction = (uint32)acc;
    const uint32 n = (uint32)(acc >> 32);
    if (n && mbStarted) {
        EmitChanges();
        EmitWait(n);
    }
}

void QVVgmWriter::LogRegisterWrites(const QVMemoryWriteLogEntry* first, const QVMemoryWriteLogEntry* last) {
    if (mDeferred)
        return;
    for (const QVMemoryWriteLogEntry* e = first; e != last; ++e) {
        const uint32 reg = e->mAddress & 15;
        if (!IsRecordedRegister(reg))
            continue;
        Advance(e->mTime);
        if (!mbStarted && (reg & 1) && reg < 8 && (e->mValue & 15)) {
            mbStarted = true;
            mLastWriteTime = e->mTime;
            mFraction = 0;
        }
        mCurrent[e->mAddress & (mbStereo ? 0x1F : 0x0F)] = e->mValue;
    }
}

void QVVgmWriter::Shutdown() {
    if (mpSim) {
        mpSim->SetPokeyWriteLogger(nullptr);
        if (mpUIRenderer)
            mpUIRenderer->SetRecordingPosition();
    }
    if (!mFile.IsOpen()) {
        mpSim = nullptr;
        return;
    }

    try {
        // The writes since the last sample boundary and the time they were held.
        if (mpSim && mbStarted && !mDeferred) {
            const uint32 before = mTotalSamples;
            Advance(mpSim->GetTimestamp());
            if (mTotalSamples == before)
                EmitChanges();
        }
        mpSim = nullptr;
        Append("\x66", 1);

        PutLE32(mHeader + 0x18, mTotalSamples);
        PutLE32(mHeader + 0x14, (uint32)(mFile.Written() + mFile.Buffered() - 0x14));

        // Gd3: eleven NUL-terminated UTF-16LE strings, the fifth naming the system.
        static constexpr char kSystem[] = "Atari 400/800";
        uint8 gd3[12 + 2 * 11 + 2 * (sizeof kSystem - 1)] = {};
        memcpy(gd3, "Gd3 ", 4);
        PutLE32(gd3 + 4, 0x100);
        PutLE32(gd3 + 8, (uint32)sizeof gd3 - 12);
        uint8* s = gd3 + 12 + 4 * 2;
        for (const char* c = kSystem; *c; ++c, s += 2)
            s[0] = (uint8)*c;
        Append(gd3, sizeof gd3);
        Flush();

        if (!mDeferred) {
            PutLE32(mHeader + 0x04, (uint32)(mFile.Written() - 4));
            mFile.File().seek(0);
            mFile.Append(mHeader, kHeaderSize);
            mFile.Flush();
            mFile.File().close();
        }
    } catch (const KQException&) {
        Defer();
    }
    mFile.Discard();
    mFile.File().closeNT();
}

}  // namespace vgmwriter

kqrefptr<IQVVgmWriter> QVCreateVgmWriter() {
    return kqrefptr<IQVVgmWriter>(new vgmwriter::QVVgmWriter);
}
