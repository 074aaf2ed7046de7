/*
 * Writes a text header followed by one block of POKEY registers per vertical blank, and fills in
 * the playing time at the end. Init registers the callback and opens the file, OnVBlank appends
 * frames once a channel has volume, and Shutdown finalizes the file before it lets go of the
 * callback and the renderer. A failure while finalizing is stored in mpDeferred rather than
 * thrown, and CheckExceptions raises it later.
 */
#include <machine/music/recorderfile.h>
#include <machine/music/sapwriter.h>

#include <base/exception.h>
#include <chips/audio/pokey.h>
#include <core/uirenderer.h>
#include <machine/simeventmanager.h>

#include <cstdio>
#include <memory>

namespace sapwriter {

constexpr double kPALFrameRate = 49.8607;
constexpr double kNTSCFrameRate = 59.9227;

// TIME value, CR LF, and the blank line.
constexpr uint32 kTimeFromHeaderEnd = 13;

class QVSAPWriter final : public IQVSAPWriter {
public:
    ~QVSAPWriter() override { Shutdown(); }

    void Init(QVSimulatorEventManager* eventManager, QVPokeyEmulator* pokey, IQVUIRenderer* uiRenderer,
              const wchar_t* path, bool pal, double frameRate) override;
    void Shutdown() override;
    void CheckExceptions() override;

private:
    void OnVBlank();
    void Finalize();
    double FrameRate() const { return mFrameRate; }

    QVSimulatorEventManager* mpEventManager = nullptr;
    uint32 mEventId = 0;
    QVPokeyEmulator* mpPokey = nullptr;
    IQVUIRenderer* mpUIRenderer = nullptr;
    uint64 mTimePos = 0;
    std::unique_ptr<KQException> mpDeferred;
    bool mbPAL = false;
    bool mbStereo = false;
    bool mbStarted = false;
    uint32 mFrames = 0;
    double mFrameRate = kNTSCFrameRate;
    QVRecorderFile mFile;
};

void QVSAPWriter::Init(QVSimulatorEventManager* eventManager, QVPokeyEmulator* pokey, IQVUIRenderer* uiRenderer,
                       const wchar_t* path, bool pal, double frameRate) {
    // An error that CheckExceptions has not yet collected blocks a new recording.
    if (mpDeferred)
        throw KQException(*mpDeferred);

    mpEventManager = eventManager;
    mEventId = eventManager->AddEventCallback(kQVSimEvent_VBLANK, [this] { OnVBlank(); });
    mpPokey = pokey;
    // Fixed for the whole recording, since the header announces it and the frame size, 9 or 18
    // bytes, must not change midway.
    mbStereo = pokey->IsStereoEnabled();
    mpUIRenderer = uiRenderer;
    mbPAL = pal;
    mFrameRate = frameRate > 0 ? frameRate : pal ? kPALFrameRate : kNTSCFrameRate;

    try {
        mFile.Open(path);
        static constexpr char kStart[] = "SAP\r\nAUTHOR \"<?>\"\r\nNAME \"<?>\"\r\n";
        static constexpr char kEnd[] = "TYPE R\r\nTIME 00:00.000\r\n\r\n";
        mFile.Append(kStart, sizeof kStart - 1);
        if (!pal)
            mFile.Append("NTSC\r\n", 6);
        if (mbStereo)
            mFile.Append("STEREO\r\n", 8);
        mFile.Append(kEnd, sizeof kEnd - 1);
        mTimePos = mFile.Written() + mFile.Buffered() - kTimeFromHeaderEnd;
    } catch (...) {
        Shutdown();
        throw;
    }
}

void QVSAPWriter::OnVBlank() {
    if (mpDeferred || !mFile.IsOpen())
        return;

    QVPokeyRegisterState st;
    mpPokey->GetRegisterState(st);
    if (!mbStarted) {
        for (int ch = 0; ch < 4 && !mbStarted; ++ch) {
            // The low four bits of an AUDC register are the channel's volume; the second chip's
            // registers start at index 16.
            if ((st.mReg[1 + ch * 2] & 15) || (mbStereo && (st.mReg[17 + ch * 2] & 15)))
                mbStarted = true;
        }
        if (!mbStarted)
            return;
    }

    mFile.Append(st.mReg, 9);
    if (mbStereo)
        mFile.Append(st.mReg + 16, 9);
    ++mFrames;
    if (mpUIRenderer)
        mpUIRenderer->SetRecordingPosition((float)(mFrames / FrameRate()),
                                           (sint64)(mFile.Written() + mFile.Buffered()), false);
}

void QVSAPWriter::Finalize() {
    try {
        // The flush must come before the seek, or buffered frames would land on top of the header.
        mFile.Flush();
        mFile.File().seek((sint64)mTimePos);
        const double seconds = mFrames / FrameRate();
        // The limit is tested before the conversion, as a huge value would not fit in 32 bits.
        // 83456 ms prints as 01:23.456 and the cap as 99:59.999, so the text stays at 9
        // characters.
        uint32 ms = seconds > 6000 ? 6000000 : (uint32)(seconds * 1000.0);
        if (ms > 5999999)
            ms = 5999999;
        char text[16];
        snprintf(text, sizeof text, "%u%u:%02u.%03u", ms / 600000, (ms / 60000) % 10, (ms / 1000) % 60, ms % 1000);
        mFile.File().write(text, 9);
        mFile.File().close();
    } catch (const KQException& e) {
        // The first error is kept. It is stored, not thrown, because the destructor also gets here
        // through Shutdown.
        if (!mpDeferred)
            mpDeferred = std::make_unique<KQException>(e);
        mFile.Discard();
        mFile.File().closeNT();
    }
}

// Can be called again: the closed file and the null pointers leave a second call nothing to do.
void QVSAPWriter::Shutdown() {
    if (mFile.IsOpen())
        Finalize();
    if (mpEventManager) {
        mpEventManager->RemoveEventCallback(mEventId);
        mpEventManager = nullptr;
        mEventId = 0;
    }
    if (mpUIRenderer) {
        mpUIRenderer->SetRecordingPosition();
        mpUIRenderer = nullptr;
    }
}

void QVSAPWriter::CheckExceptions() {
    if (mpDeferred) {
        // Copied because reset destroys the stored one; the error is reported once.
        const KQException e(*mpDeferred);
        mpDeferred.reset();
        throw e;
    }
}

}  // namespace sapwriter

IQVSAPWriter* QVCreateSAPWriter() {
    return new sapwriter::QVSAPWriter;
}
