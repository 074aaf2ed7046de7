/*
 * Starts, pauses, stops and watches four kinds of recording: video, plain audio, SAP and VGM. Each
 * kind has a global slot, and a filled slot is what counts as running, so the start functions
 * refuse to begin while one is filled and empty their slot again on failure. Stopping and the
 * error check walk one table of recorder kinds, finishing a writer before dropping it. The video
 * settings are a shared global that is loaded, edited and saved separately and read when a video
 * recording starts.
 */
#include <frontend/ui/uirecord.h>

#include <base/exception.h>
#include <base/registry.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/music/audiowriter.h>
#include <chips/video/gtia.h>
#include <frontend/platform/uiplatform.h>
#include <machine/music/sapwriter.h>
#include <machine/music/vgmwriter.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <cstdio>
#include <memory>

namespace uirecord {

// The four recorder slots; a filled slot is a running recording.
std::unique_ptr<QVAudioWriter> g_pAudioWriter;
std::unique_ptr<IQVSAPWriter> g_pSAPWriter;
std::unique_ptr<IQVVideoWriter> g_pVideoWriter;
// Reference counted, unlike the other three slots: assigning null gives up this reference instead
// of deleting the writer outright.
kqrefptr<IQVVgmWriter> g_pVGMWriter;

QVUIVideoRecordingSettings g_videoSettings;

const char kRecordSettingsKey[] = "Settings";

// NTSC50 counts as 50 Hz here, so the test follows the frame rate and not the colour system.
bool Is50Hz(int standard) {
    return standard == kQVVideoStandard_PAL || standard == kQVVideoStandard_SECAM ||
           standard == kQVVideoStandard_NTSC50;
}

void ReportRecordingError(const char* kind, const KQException& e) {
    fprintf(stderr, "[UI] ERROR: %s recording stopped: %s\n", kind, e.c_str());
    char title[64];
    snprintf(title, sizeof title, "%s recording stopped with an error", kind);
    QVUIShowErrorBox(title, e.c_str());
}

// Detaches the video writer from the chip and the sound output and finishes its file.
void FinishVideoWriter(QVSimulator* sim) {
    // Both taps are detached before Shutdown, so that neither the chip nor the sound output still
    // points to the writer while its file is being closed. Without a simulator only the file is
    // finished.
    if (sim) {
        sim->GetGTIA().RemoveVideoTap(g_pVideoWriter->AsVideoTap());
        if (IQVAudioOutput* out = sim->GetAudioOutput())
            out->SetAudioTap(nullptr);
    }
    g_pVideoWriter->Shutdown();
}

// Clears the output's audio tap without checking whose it is. That holds because video and audio
// recordings, which both use this tap, cannot run together.
void FinishAudioWriter(QVSimulator* sim) {
    if (sim) {
        if (IQVAudioOutput* out = sim->GetAudioOutput())
            out->SetAudioTap(nullptr);
    }
    g_pAudioWriter->Finalize();
}

// One kind of recorder as stopping and checking treat it.
struct RecorderKind {
    const char* mpName;
    const char* mpFinishName;  // as the finishing error names it
    // Must be asked first: mpFinish and mpCheck dereference the slot and need it filled. mpDrop
    // empties it, after which the kind no longer counts as running.
    bool (*mpRunning)();
    void (*mpFinish)(QVSimulator* sim);
    void (*mpCheck)();
    void (*mpDrop)();
};

// The lambdas capture nothing, so they convert to the plain function pointers of RecorderKind. A
// new recorder needs a row here to be stopped and checked, and also a term in QVUIIsRecording to
// block other starts.
const RecorderKind kRecorderKinds[] = {
    {"Video", "video", [] { return (bool)g_pVideoWriter; }, FinishVideoWriter, [] { g_pVideoWriter->CheckExceptions(); },
     [] { g_pVideoWriter.reset(); }},
    {"Audio", "audio", [] { return (bool)g_pAudioWriter; }, FinishAudioWriter, [] { g_pAudioWriter->CheckExceptions(); },
     [] { g_pAudioWriter.reset(); }},
    {"SAP", "SAP", [] { return (bool)g_pSAPWriter; }, [](QVSimulator*) { g_pSAPWriter->Shutdown(); },
     [] { g_pSAPWriter->CheckExceptions(); }, [] { g_pSAPWriter.reset(); }},
    {"VGM", "VGM", [] { return (bool)g_pVGMWriter; }, [](QVSimulator*) { g_pVGMWriter->Shutdown(); },
     [] { g_pVGMWriter->CheckExceptions(); }, [] { g_pVGMWriter = nullptr; }},
};

}  // namespace uirecord

// Every start function tests this first, which keeps at most one slot filled.
bool QVUIIsRecording() {
    using namespace uirecord;
    return g_pAudioWriter || g_pSAPWriter || g_pVideoWriter || g_pVGMWriter;
}

bool QVUIIsVideoRecording() { return (bool)uirecord::g_pVideoWriter; }

bool QVUIIsRecordingPaused() { return uirecord::g_pVideoWriter && uirecord::g_pVideoWriter->IsPaused(); }

// Acts on video only; the other recorders have no pause here, and without a video recording the
// call does nothing.
void QVUIToggleRecordingPause() {
    IQVVideoWriter* writer = uirecord::g_pVideoWriter.get();
    if (!writer)
        return;
    if (writer->IsPaused())
        writer->Resume();
    else
        writer->Pause();
}

// Mode 0 keeps the machine's exact frame rate, about 49.861 or 59.923 frames per second. Mode 1
// selects the 1001-based rates, about 49.95 or 59.94, and mode 2 selects exactly 50 or 60. Another
// value behaves like mode 0.
QVUIVideoRecordingTiming QVUIGetVideoRecordingTiming(int videoStandard, int frameRateMode) {
    const bool hz50 = uirecord::Is50Hz(videoStandard);
    QVUIVideoRecordingTiming t;
    t.mSamplingRate = hz50 ? 63337.392857142855 : 63920.44642857143;
    t.mFrameRate = hz50 ? KQFraction(1773447, 35568) : KQFraction(3579545, 59736);
    t.mTimestampRate = hz50 ? 1773447.0 : 1789772.5;
    if (frameRateMode == 1 || frameRateMode == 2) {
        const double accurate = (double)t.mFrameRate.mNumerator / (double)t.mFrameRate.mDenominator;
        if (frameRateMode == 1)
            t.mFrameRate = hz50 ? KQFraction(50000, 1001) : KQFraction(60000, 1001);
        else
            t.mFrameRate = hz50 ? KQFraction(50, 1) : KQFraction(60, 1);
        const double rate = (double)t.mFrameRate.mNumerator / (double)t.mFrameRate.mDenominator;
        // Scales the audio rate by the same ratio as the frame rate, so the number of samples per
        // frame stays the same and sound keeps step with the picture. At 50 Hz in mode 2, 63337.39
        // * 50 / 49.861 is about 63514.3, still about 1270.29 samples per frame. The timestamp
        // rate is left unscaled.
        t.mSamplingRate = t.mSamplingRate * rate / accurate;
    }
    return t;
}

// Failures are written to stderr and not returned; a caller can see the outcome from
// QVUIIsVideoRecording.
void QVUIStartVideoRecording(const wchar_t* path, QVVideoEncoding encoding) {
    using namespace uirecord;
    QVSimulator* sim = QVSettingsGetSimulator();
    if (QVUIIsRecording() || !sim)
        return;
    IQVAudioOutput* out = sim->GetAudioOutput();
    QVGTIAEmulator& gtia = sim->GetGTIA();
    // Undoes a start that failed at whatever step. An empty slot means the writer was never
    // created, so there is nothing to detach.
    const auto cleanUp = [&] {
        if (!g_pVideoWriter)
            return;
        gtia.RemoveVideoTap(g_pVideoWriter->AsVideoTap());
        if (out)
            out->SetAudioTap(nullptr);
        g_pVideoWriter->Shutdown();
        g_pVideoWriter.reset();
    };
    try {
        IQVVideoWriter* created = nullptr;
        QVCreateVideoWriter(&created);
        // The slot takes ownership at once, so that an exception from the steps below still finds
        // the writer in cleanUp.
        g_pVideoWriter.reset(created);

        int width = 0;
        int height = 0;
        bool rgb32 = false;
        gtia.GetRawFrameFormat(width, height, rgb32);
        uint32 palette[256] = {};
        // Only frames that are not rgb32 need a palette; for rgb32 frames Init gets null instead.
        if (!rgb32)
            gtia.GetPalette(palette);

        const QVUIVideoRecordingSettings& s = g_videoSettings;
        const QVUIVideoRecordingTiming timing = QVUIGetVideoRecordingTiming(sim->GetVideoStandard(), s.mFrameRate);
        // Mode 0 gives square pixels and mode 2 the chip's own ratio. Otherwise the ratio comes
        // from the pixel multiples: 1 across and 2 down give 2.0.
        double par;
        if (s.mAspectRatioMode == 0) {
            par = 1.0;
        } else if (s.mAspectRatioMode == 2) {
            par = gtia.GetPixelAspectRatio();
        } else {
            int px = 2;
            int py = 2;
            gtia.GetPixelAspectMultiple(px, py);
            par = (double)py / (double)px;
        }
        g_pVideoWriter->Init(path, encoding, 0, 0, (uint32)width, (uint32)height, timing.mFrameRate, par,
                             (QVVideoRecordingResamplingMode)s.mResamplingMode,
                             (QVVideoRecordingScalingMode)s.mScalingMode, rgb32 ? nullptr : palette,
                             timing.mSamplingRate, sim->IsDualPokeysEnabled(), timing.mTimestampRate, s.mbHalfRate,
                             s.mbEncodeAll, nullptr);
        // The taps are attached only after Init has succeeded, so no samples or frames reach a
        // writer that is not yet set up.
        if (out)
            out->SetAudioTap(g_pVideoWriter->AsAudioTap());
        gtia.AddVideoTap(g_pVideoWriter->AsVideoTap());
        fprintf(stderr, "[UI] Video recording started\n");
    } catch (const KQException& e) {
        cleanUp();
        fprintf(stderr, "[UI] ERROR: Failed to start video recording: %s\n", e.c_str());
    } catch (...) {
        cleanUp();
        fprintf(stderr, "[UI] ERROR: Failed to start video recording\n");
    }
}

void QVUIStartAudioRecording(const wchar_t* path, bool raw) {
    using namespace uirecord;
    QVSimulator* sim = QVSettingsGetSimulator();
    if (QVUIIsRecording() || !sim)
        return;
    try {
        const bool stereo = sim->IsDualPokeysEnabled();
        g_pAudioWriter = std::make_unique<QVAudioWriter>(path, raw, stereo,
                                                         sim->GetVideoStandard() == kQVVideoStandard_PAL, nullptr);
        if (IQVAudioOutput* out = sim->GetAudioOutput())
            out->SetAudioTap(g_pAudioWriter.get());
        fprintf(stderr, "[UI] Audio recording started (%s, %s)\n", raw ? "raw" : "WAV", stereo ? "stereo" : "mono");
    } catch (...) {
        // Emptying the slot matters because a filled one would count as a running recording and
        // block later starts.
        g_pAudioWriter.reset();
        fprintf(stderr, "[UI] ERROR: Failed to start audio recording\n");
    }
}

void QVUIStartSAPRecording(const wchar_t* path) {
    using namespace uirecord;
    QVSimulator* sim = QVSettingsGetSimulator();
    if (QVUIIsRecording() || !sim)
        return;
    try {
        // The slot is filled before Init, so a failing Init leaves a writer behind that the
        // handler must drop.
        g_pSAPWriter.reset(QVCreateSAPWriter());
        g_pSAPWriter->Init(sim->GetEventManager(), &sim->GetPokey(), nullptr, path,
                           sim->GetVideoStandard() == kQVVideoStandard_PAL);
        fprintf(stderr, "[UI] SAP recording started\n");
    } catch (...) {
        g_pSAPWriter.reset();
        fprintf(stderr, "[UI] ERROR: Failed to start SAP recording\n");
    }
}

void QVUIStartVGMRecording(const wchar_t* path) {
    using namespace uirecord;
    QVSimulator* sim = QVSettingsGetSimulator();
    if (QVUIIsRecording() || !sim)
        return;
    try {
        g_pVGMWriter = QVCreateVgmWriter();
        g_pVGMWriter->Init(path, *sim);
        fprintf(stderr, "[UI] VGM recording started\n");
    } catch (...) {
        g_pVGMWriter = nullptr;
        fprintf(stderr, "[UI] ERROR: Failed to start VGM recording\n");
    }
}

// Each running kind is finished, checked and dropped in that order. The slot is emptied even when
// finishing fails, so a new recording can start afterwards. The closing message appears only if
// something ran and nothing failed.
void QVUIStopRecording() {
    using namespace uirecord;
    QVSimulator* sim = QVSettingsGetSimulator();
    bool stopped = false;
    bool anyFailed = false;
    for (const RecorderKind& kind : kRecorderKinds) {
        if (!kind.mpRunning())
            continue;
        stopped = true;
        bool failed = false;
        try {
            kind.mpFinish(sim);
        } catch (...) {
            fprintf(stderr, "[UI] ERROR: Error finalizing %s recording\n", kind.mpFinishName);
            failed = true;
        }
        // A finishing error the recorder kept (the video writer keeps its own) is reported as
        // the per-pass check reports it, so a broken file is never announced as a good one.
        if (!failed) {
            try {
                kind.mpCheck();
            } catch (const KQException& e) {
                ReportRecordingError(kind.mpName, e);
                failed = true;
            }
        }
        kind.mpDrop();
        anyFailed = anyFailed || failed;
    }
    if (stopped && !anyFailed)
        fprintf(stderr, "[UI] Recording stopped\n");
}

// Looks for an error that a running recorder has kept. Recorders without one carry on untouched.
void QVUICheckRecordingExceptions() {
    using namespace uirecord;
    for (const RecorderKind& kind : kRecorderKinds) {
        if (!kind.mpRunning())
            continue;
        try {
            kind.mpCheck();
        } catch (const KQException& e) {
            // The recording has already failed, so a second error from finishing it is swallowed
            // and the first one is reported.
            try {
                kind.mpFinish(QVSettingsGetSimulator());
            } catch (...) {
            }
            // Dropped before the report, so the slot is already empty when the error box is shown
            // and the same error cannot be reported again on a later pass. The caught exception
            // outlives the writer.
            kind.mpDrop();
            ReportRecordingError(kind.mpName, e);
        }
    }
}

// Hands out the live settings: edits apply to the next video recording, but last beyond this run
// only if QVUISaveVideoRecordingSettings is called.
QVUIVideoRecordingSettings& QVUIGetVideoRecordingSettings() { return uirecord::g_videoSettings; }

void QVUILoadVideoRecordingSettings() {
    KQRegistryAppKey key(uirecord::kRecordSettingsKey, false, false);
    QVUIVideoRecordingSettings& s = uirecord::g_videoSettings;
    // An out-of-range value becomes the default, not the nearest limit: a frame rate of 7 loads as
    // 0. The test runs on the int, before the cast to uint8 could wrap it.
    const auto ranged = [&](const char* name, int lo, int hi, int def) {
        const int v = key.getInt(name, def);
        return (uint8)(v < lo || v > hi ? def : v);
    };
    s.mEncoding = ranged("Video Recording: Compression Mode", 0, 6, 2);
    // Stored values 3 to 6 pass the range test but are reduced to 2 here, so a stored 5 loads as
    // 2.
    if (s.mEncoding > 2)
        s.mEncoding = 2;
    s.mFrameRate = ranged("Video Recording: Frame Rate", 0, 2, 0);
    s.mbHalfRate = key.getBool("Video Recording: Half Rate", false);
    s.mbEncodeAll = key.getBool("Video Recording: Encode All Frames", false);
    s.mAspectRatioMode = ranged("Video Recording: Aspect Ratio Mode", 0, 2, 1);
    s.mResamplingMode = ranged("Video Recording: Resampling Mode", 0, 2, 0);
    s.mScalingMode = ranged("Video Recording: Frame Size Mode", 0, 4, 0);
}

// The value names must match those in QVUILoadVideoRecordingSettings exactly, or a setting falls
// back to its default on the next load.
void QVUISaveVideoRecordingSettings() {
    KQRegistryAppKey key(uirecord::kRecordSettingsKey, true, false);
    const QVUIVideoRecordingSettings& s = uirecord::g_videoSettings;
    key.setInt("Video Recording: Compression Mode", s.mEncoding);
    key.setInt("Video Recording: Frame Rate", s.mFrameRate);
    key.setBool("Video Recording: Half Rate", s.mbHalfRate);
    key.setBool("Video Recording: Encode All Frames", s.mbEncodeAll);
    key.setInt("Video Recording: Aspect Ratio Mode", s.mAspectRatioMode);
    key.setInt("Video Recording: Resampling Mode", s.mResamplingMode);
    key.setInt("Video Recording: Frame Size Mode", s.mScalingMode);
}
