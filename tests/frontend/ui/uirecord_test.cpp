// Recording from the UI on a running machine (built-in OS, the program's sound output): the
// Record Video window driven through whole frames starts a recording through the file dialog
// and the deferred queue, and the file is read back by ffprobe; WAV recordings read by
// Python's wave module; one recording at a time; errors found by the check and when stopping;
// the stored options; the Audio Options window against the sound output.
#include <frontend/ui/uirecord.h>
#include "uiwindowtest.h"

#include "../recording/recordingtest.h"

#include <chips/audio/audiooutput.h>
#include <chips/video/gtia.h>
#include <frontend/ui/uideferred.h>

#include <cmath>

namespace uirecord_test {

using recordingtest::Widen;

TEST(UIRecord, TimingFollowsTheStandardAndTheFrameRateChoice) {
    struct Case {
        int standard;
        int mode;
        uint32 num, den;
        double sampling;
    };
    // About 59.9227 and 49.8607 frames per second, the machine's own rates rather than 60 and 50.
    const double ntscFps = 3579545.0 / 59736.0;
    const double palFps = 1773447.0 / 35568.0;
    // Mode 0 keeps the machine's own rate, mode 1 takes the rate over 1001 and mode 2 the whole
    // number. The sampling rate is stretched by the same factor as the frame rate, so the samples
    // per frame stay equal: 63920.45 / 59.9227 and, for 60 frames per second, 64002.9 / 60 are
    // both about 1066.7. Without that, sound and picture would drift apart.
    const Case cases[] = {
        {kQVVideoStandard_NTSC, 0, 3579545, 59736, 63920.44642857143},
        {kQVVideoStandard_NTSC, 2, 60, 1, 63920.44642857143 * 60 / ntscFps},
        {kQVVideoStandard_PAL60, 1, 60000, 1001, 63920.44642857143 * (60000.0 / 1001) / ntscFps},
        {kQVVideoStandard_PAL, 0, 1773447, 35568, 63337.392857142855},
        {kQVVideoStandard_SECAM, 1, 50000, 1001, 63337.392857142855 * (50000.0 / 1001) / palFps},
        {kQVVideoStandard_NTSC50, 2, 50, 1, 63337.392857142855 * 50 / palFps},
    };
    for (const Case& c : cases) {
        const QVUIVideoRecordingTiming t = QVUIGetVideoRecordingTiming(c.standard, c.mode);
        EXPECT_EQ(t.mFrameRate.mNumerator, c.num) << c.standard << "/" << c.mode;
        EXPECT_EQ(t.mFrameRate.mDenominator, c.den) << c.standard << "/" << c.mode;
        EXPECT_NEAR(t.mSamplingRate, c.sampling, 1e-6) << c.standard << "/" << c.mode;
        // PAL60 belongs with the 60 Hz group and NTSC50 with the 50 Hz group: the frame rate
        // decides, not the colour system in the name.
        const bool hz50 = c.standard == kQVVideoStandard_PAL || c.standard == kQVVideoStandard_SECAM ||
                          c.standard == kQVVideoStandard_NTSC50;
        // Depends on the standard alone, not on the frame rate choice. The sampling rate of mode 0
        // is 1/28 of it: 1789772.5 / 28 = 63920.446.
        EXPECT_EQ(t.mTimestampRate, hz50 ? 1773447.0 : 1789772.5);
    }
}

TEST(UIRecord, AudioLevelSliderIsLogarithmic) {
    // The position is 200 + 100 * log10(level), rounded and held to 0..200. Level 0.5 gives 200 -
    // 30.1, so 170. Levels under 0.01, and 0, whose logarithm is minus infinity, end at position
    // 0.
    const std::pair<float, int> levels[] = {{1.0f, 200}, {0.01f, 0}, {0.001f, 0}, {0.0f, 0},
                                            {0.1f, 100}, {0.5f, 170}, {2.0f, 200}};
    for (const auto& [level, position] : levels)
        EXPECT_EQ(QVUIAudioLevelToSlider(level), position) << level;
    EXPECT_FLOAT_EQ(QVUIAudioSliderToLevel(200), 1.0f);
    EXPECT_FLOAT_EQ(QVUIAudioSliderToLevel(100), 0.1f);
    EXPECT_FLOAT_EQ(QVUIAudioSliderToLevel(0), 0.01f);
    // A position turned into a level and back must not move, or the slider would jump by itself
    // when it is drawn from the stored level.
    for (int s = 0; s <= 200; s += 7)
        EXPECT_EQ(QVUIAudioLevelToSlider(QVUIAudioSliderToLevel(s)), s);
}

// Tests address these names by index, so the order matters: 0 is the codec, 1 the frame rate, 4
// the aspect ratio, 5 the resampling and 6 the frame size.
const char* const kVideoKeys[] = {"Video Recording: Compression Mode", "Video Recording: Frame Rate",
                                  "Video Recording: Half Rate",        "Video Recording: Encode All Frames",
                                  "Video Recording: Aspect Ratio Mode", "Video Recording: Resampling Mode",
                                  "Video Recording: Frame Size Mode"};

// A missing value makes the loader take its default, so removing the names is a full reset of the
// store. The settings already in memory stay as they are until the next load.
void ClearVideoKeys() {
    KQRegistryAppKey key("Settings", true, false);
    for (const char* name : kVideoKeys)
        key.removeValue(name);
}

TEST(UIRecord, StoredOptionsOutOfRangeTakeTheirDefaults) {
    ClearVideoKeys();
    {
        KQRegistryAppKey key("Settings", true, false);
        // 5, 3, -1 and 7 are out of range, mixed with valid values to show that one bad entry does
        // not discard the others.
        key.setInt(kVideoKeys[0], 5);
        key.setInt(kVideoKeys[1], 3);
        key.setBool(kVideoKeys[2], true);
        key.setInt(kVideoKeys[4], 0);
        key.setInt(kVideoKeys[5], -1);
        key.setInt(kVideoKeys[6], 7);
    }
    QVUILoadVideoRecordingSettings();
    // A reference to the live settings, so the checks after the second load below see the new
    // values through it.
    const QVUIVideoRecordingSettings& s = QVUIGetVideoRecordingSettings();
    EXPECT_EQ(s.mEncoding, kQVVideoEncoding_ZMBV);
    EXPECT_EQ(s.mFrameRate, 0);
    EXPECT_TRUE(s.mbHalfRate);
    EXPECT_FALSE(s.mbEncodeAll);
    // Here 0 is a valid stored value and must survive. The default is 1, as the recording test
    // below finds in the store when the choice is left alone.
    EXPECT_EQ(s.mAspectRatioMode, 0);
    EXPECT_EQ(s.mResamplingMode, 0);
    EXPECT_EQ(s.mScalingMode, 0);
    {
        KQRegistryAppKey key("Settings", true, false);
        key.setInt(kVideoKeys[0], 1);
        key.setInt(kVideoKeys[6], 4);
        key.setInt(kVideoKeys[5], 2);
    }
    QVUILoadVideoRecordingSettings();
    EXPECT_EQ(s.mEncoding, kQVVideoEncoding_RLE);
    EXPECT_EQ(s.mScalingMode, 4);
    EXPECT_EQ(s.mResamplingMode, 2);
    ClearVideoKeys();
    // The load comes after the keys are gone, so the settings in memory return to their defaults
    // for the tests that follow.
    QVUILoadVideoRecordingSettings();
}

// The program's own sound output, which feeds a recorder its mix without a host device.
class SoundFactory final : public IQVSimulatorServiceFactory {
public:
    IQVAudioOutput* CreateAudioOutput() override { return QVCreateAudioOutput(); }
};

// A window test whose machine gets a sound output from SoundFactory, and whose stored video
// options are cleared before and after, so that no test sees another's choices.
class RecordingUI : public uiwindowtest::WindowTest {
protected:
    SoundFactory mFactory;
    IQVSimulatorServiceFactory& Factory() override { return mFactory; }

    void SetUp() override {
        ClearVideoKeys();
        WindowTest::SetUp();
    }
    void TearDown() override {
        // A failed ASSERT leaves a test in the middle of a recording. Stopping comes first, while
        // the machine that feeds the recorder still exists; with nothing running it does nothing.
        QVUIStopRecording();
        WindowTest::TearDown();
        ClearVideoKeys();
    }
    void OpenRecordVideo() {
        QVUIShowVideoRecordingDialog();
        // Lets frames run until the window is there, as clicks look up its items by label.
        Settle();
    }
};

TEST_F(RecordingUI, RecordVideoWindowStartsARecordingThatFfprobeReads) {
    if (!recordingtest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    OpenRecordVideo();
    for (const char* label : {"Video Codec", "Accurate", "Broadcast", "Integral", "Scaling", "Aspect Ratio",
                              "Resampling", "Record", "Cancel"})
        EXPECT_TRUE(uiwindowtest::Items().count(label)) << label;
    Click("Integral");
    Click("Encode duplicate frames as full frames");
    Choose({"Scaling", "Scale to 640x480 (4:3)"});
    // Choices reach the settings in memory as they are made, before Record is pressed. The store
    // is written by Record.
    EXPECT_EQ(QVUIGetVideoRecordingSettings().mFrameRate, 2);
    EXPECT_EQ(QVUIGetVideoRecordingSettings().mScalingMode, 1);
    Click("Record");
    EXPECT_FALSE(QVUIIsVideoRecordingDialogOpen());
    // Record closes the window and asks for a file name through one save request. Nothing is
    // recorded until that request is answered.
    ASSERT_EQ(mRequests.size(), 1u);
    EXPECT_TRUE(mRequests[0].mbSave);
    ASSERT_EQ(mRequests[0].mNames.size(), 1u);
    EXPECT_EQ(mRequests[0].mNames[0], "AVI Video");
    {
        KQRegistryAppKey key("Settings", false, false);
        // The default of -1 tells a missing value from a stored one. The codec was never touched,
        // so 2 shows that Record writes the untouched options as well.
        EXPECT_EQ(key.getInt(kVideoKeys[0], -1), 2);
        EXPECT_EQ(key.getInt(kVideoKeys[1], -1), 2);
        EXPECT_TRUE(key.getBool(kVideoKeys[3], false));
        EXPECT_EQ(key.getInt(kVideoKeys[4], -1), 1);
        EXPECT_EQ(key.getInt(kVideoKeys[6], -1), 1);
    }
    // The dialog's answer only queues the start; the main loop's deferred step runs it.
    const std::string path = mDir / "clip.avi";
    mCompletions[0](true, {path}, 0);
    EXPECT_FALSE(QVUIIsRecording());
    QVUIPollDeferredActions();
    ASSERT_TRUE(QVUIIsVideoRecording());

    // One recording at a time: the other kinds do nothing meanwhile.
    QVUIStartSAPRecording(Widen(mDir / "music.sap").c_str());
    QVUIStartAudioRecording(Widen(mDir / "sound.wav").c_str(), false);
    EXPECT_FALSE(std::filesystem::exists(mDir / "music.sap"));
    EXPECT_FALSE(std::filesystem::exists(mDir / "sound.wav"));

    // 40 frames are run and at least 30 video packets expected further down, which leaves room for
    // frames lost at the start and the end.
    ASSERT_TRUE(mMachine->RunFrames(40));
    QVUIToggleRecordingPause();
    EXPECT_TRUE(QVUIIsRecordingPaused());
    QVUIToggleRecordingPause();
    EXPECT_FALSE(QVUIIsRecordingPaused());
    // With no error pending, the check must leave the recording alone.
    QVUICheckRecordingExceptions();
    EXPECT_TRUE(QVUIIsVideoRecording());
    testing::internal::CaptureStderr();
    QVUIStopRecording();
    // The whole text is compared, so an error line beside the normal message would fail the test
    // too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[UI] Recording stopped\n");
    EXPECT_FALSE(QVUIIsRecording());
    EXPECT_TRUE(mBoxes.mBoxes.empty());

    std::string probe;
    // Runs after the stop, when the recorder has finished its file. In the checks below, stream 0
    // is the picture and stream 1 the sound.
    ASSERT_EQ(QVTestRunCommand(recordingtest::ProbeCommand(path), &probe), 0) << probe;
    EXPECT_EQ(recordingtest::ProbeValue(probe, 0, "codec_name"), "zmbv") << probe;
    EXPECT_EQ(recordingtest::ProbeValue(probe, 0, "r_frame_rate"), "60/1") << probe;
    EXPECT_EQ(recordingtest::ProbeValue(probe, 0, "width"), "640") << probe;
    EXPECT_EQ(recordingtest::ProbeValue(probe, 0, "height"), "480") << probe;
    EXPECT_GE(std::stoi(recordingtest::ProbeValue(probe, 0, "nb_read_packets")), 30) << probe;
    EXPECT_EQ(recordingtest::ProbeValue(probe, 1, "codec_type"), "audio") << probe;
    // The sound track of a video runs at 48000 Hz, while the WAV recording tested below has 44100.
    EXPECT_EQ(recordingtest::ProbeValue(probe, 1, "sample_rate"), "48000") << probe;
}

TEST_F(RecordingUI, CancelAndEscapeCloseWithoutStoring) {
    OpenRecordVideo();
    Click("Broadcast");
    Choose({"Video Codec", "Run-Length Encoding (AVI)"});
    EXPECT_EQ(QVUIGetVideoRecordingSettings().mEncoding, kQVVideoEncoding_RLE);
    Click("Cancel");
    EXPECT_FALSE(QVUIIsVideoRecordingDialogOpen());
    EXPECT_TRUE(mRequests.empty());
    {
        KQRegistryAppKey key("Settings", false, false);
        // Still -1, so Cancel wrote nothing to the store, although the choice of frame rate 1
        // lives on in memory.
        EXPECT_EQ(key.getInt(kVideoKeys[1], -1), -1);
    }
    // The choice stays for the next time the window opens.
    EXPECT_EQ(QVUIGetVideoRecordingSettings().mFrameRate, 1);
    OpenRecordVideo();
    Click("Record at half frame rate");
    PressEscape();
    EXPECT_FALSE(QVUIIsVideoRecordingDialogOpen());
    EXPECT_TRUE(mRequests.empty());
    // The settings object outlives the test, and TearDown clears just the stored keys, so the
    // memory copy is reset here.
    QVUIGetVideoRecordingSettings() = QVUIVideoRecordingSettings();
}

// A WAV recording queued as the Record menu queues it; Python's wave module reads the file.
TEST_F(RecordingUI, WavRecordingThroughTheDeferredQueue) {
    for (bool stereo : {false, true}) {
        // The queued action carries no channel count: the recording takes two channels when the
        // machine has dual POKEYs and one otherwise.
        Sim().SetDualPokeysEnabled(stereo);
        const std::string path = mDir / (stereo ? "stereo.wav" : "mono.wav");
        QVUIPushDeferred(kQVDeferredAction_StartWAVAudioRecording, path.c_str(), 0);
        // Capturing spans start and stop, so the two messages are compared as one text, in order
        // and with nothing between them.
        testing::internal::CaptureStderr();
        QVUIPollDeferredActions();
        ASSERT_TRUE(mMachine->RunFrames(30));
        QVUIStopRecording();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("[UI] Audio recording started (WAV, ") + (stereo ? "stereo" : "mono") +
                      ")\n[UI] Recording stopped\n");
        std::string out;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " -c \"import wave; w = wave.open('" + path +
                                       "'); print(w.getnchannels(), w.getframerate(), w.getsampwidth(), "
                                       "w.getnframes())\"",
                                   &out),
                  0)
            << out;
        int channels = 0, rate = 0, width = 0, frames = 0;
        ASSERT_EQ(sscanf(out.c_str(), "%d %d %d %d", &channels, &rate, &width, &frames), 4) << out;
        EXPECT_EQ(channels, stereo ? 2 : 1);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(width, 2);
        // 30 frames of about 1/60 s.
        EXPECT_NEAR(frames, 44100 / 2, 44100 / 10);
    }
    Sim().SetDualPokeysEnabled(false);
}

TEST_F(RecordingUI, FailuresAreReportedAndLeaveNoRecorder) {
    // A start that fails leaves the slot empty and tells only the log.
    testing::internal::CaptureStderr();
    // The folder "missing" does not exist, so the file cannot be created.
    QVUIStartVideoRecording(Widen(mDir / "missing/clip.avi").c_str(), kQVVideoEncoding_Raw);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 looks at the start of the text alone, so this is a "starts with" test.
    // The reason after the prefix comes from below and is not fixed here.
    EXPECT_EQ(err.rfind("[UI] ERROR: Failed to start video recording: ", 0), 0u) << err;
    EXPECT_FALSE(QVUIIsRecording());
    // RLE needs 8-bit frames: with artifacting GTIA delivers 32-bit ones and the writer refuses.
    Sim().GetGTIA().SetArtifactingMode(QVArtifactMode::kNTSC);
    testing::internal::CaptureStderr();
    QVUIStartVideoRecording(Widen(mDir / "rle.avi").c_str(), kQVVideoEncoding_RLE);
    err = testing::internal::GetCapturedStderr();
    // Put back before any check can end the test, so the later recordings run without artifacting.
    Sim().GetGTIA().SetArtifactingMode(QVArtifactMode::kNone);
    EXPECT_EQ(err, "[UI] ERROR: Failed to start video recording: RLE encoding is not available as the current "
                   "emulation video and recording settings require 24-bit video.\n");
    EXPECT_FALSE(QVUIIsRecording());
    EXPECT_TRUE(mBoxes.mBoxes.empty());

    // A write error while recording: the check stops the recorder and shows a box.
    QVUIStartAudioRecording(L"/dev/full", true);
    // On Linux /dev/full can be opened but every write to it fails for lack of space, so the start
    // succeeds and the error comes later.
    ASSERT_TRUE(QVUIIsRecording());
    // About two seconds of sound, enough for data to reach the file and fail before the check
    // looks.
    ASSERT_TRUE(mMachine->RunFrames(120));
    testing::internal::CaptureStderr();
    QVUICheckRecordingExceptions();
    err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QVUIIsRecording());
    EXPECT_EQ(err.rfind("[UI] ERROR: Audio recording stopped: ", 0), 0u) << err;
    ASSERT_EQ(mBoxes.mBoxes.size(), 1u);
    EXPECT_EQ(mBoxes.mBoxes[0].mTitle, "Audio recording stopped with an error");
    EXPECT_EQ(mBoxes.mBoxes[0].mIcon, kQVUIMessageBoxIcon_Error);
    EXPECT_FALSE(mBoxes.mBoxes[0].mMessage.empty());

    // An error only found when stopping is reported the same way, never as a good stop.
    QVUIStartVideoRecording(L"/dev/full", kQVVideoEncoding_Raw);
    // No frames run and no check is made here, so the stop itself is the first to meet the error.
    ASSERT_TRUE(QVUIIsVideoRecording());
    testing::internal::CaptureStderr();
    QVUIStopRecording();
    err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QVUIIsRecording());
    EXPECT_EQ(err.find("[UI] Recording stopped"), std::string::npos) << err;
    EXPECT_EQ(err.rfind("[UI] ERROR: Video recording stopped: ", 0), 0u) << err;
    // The boxes add up over the test: the one from the audio recording is still at index 0.
    ASSERT_EQ(mBoxes.mBoxes.size(), 2u);
    EXPECT_EQ(mBoxes.mBoxes[1].mTitle, "Video recording stopped with an error");

    // Stopping with nothing running says nothing.
    testing::internal::CaptureStderr();
    QVUIStopRecording();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RecordingUI, SapAndVgmRecordingsWriteTheirFiles) {
    const std::string sap = mDir / "music.sap";
    const std::string vgm = mDir / "music.vgm";
    QVUIPushDeferred(kQVDeferredAction_StartSAPRecording, sap.c_str(), 0);
    QVUIPollDeferredActions();
    ASSERT_TRUE(QVUIIsRecording());
    ASSERT_TRUE(mMachine->RunFrames(10));
    QVUIStopRecording();
    const std::vector<uint8> sapBytes = QVTestReadFile(sap);
    // An ASSERT, because taking the first four bytes of a shorter file would read past its end.
    ASSERT_GE(sapBytes.size(), 4u);
    EXPECT_EQ(std::string(sapBytes.begin(), sapBytes.begin() + 4), "SAP\r");

    QVUIPushDeferred(kQVDeferredAction_StartVGMRecording, vgm.c_str(), 0);
    QVUIPollDeferredActions();
    ASSERT_TRUE(QVUIIsRecording());
    ASSERT_TRUE(mMachine->RunFrames(10));
    QVUIStopRecording();
    const std::vector<uint8> vgmBytes = QVTestReadFile(vgm);
    ASSERT_GE(vgmBytes.size(), 4u);
    // The fourth byte of this mark is a space, so it is part of the comparison.
    EXPECT_EQ(std::string(vgmBytes.begin(), vgmBytes.begin() + 4), "Vgm ");
}

TEST_F(RecordingUI, AudioOptionsWindowSetsTheSoundOutput) {
    IQVAudioOutput* out = Sim().GetAudioOutput();
    ASSERT_TRUE(out);
    out->SetVolume(1.0f);
    mState.showAudioOptions = true;
    Settle();
    for (const char* label : {"Volume", "Drive volume", "Covox volume", "Latency", "Extra buffer"})
        ASSERT_TRUE(uiwindowtest::Items().count(label)) << label;
    // Slider positions run 0..200 across the track: near its left end the level is near 0.01.
    Click("Volume", 0.02f);
    // A click at 0.02 of the track aims at position 4 of 200. The limit of 20 allows for the
    // slider's borders and grab.
    const int position = QVUIAudioLevelToSlider(out->GetVolume());
    EXPECT_LT(position, 20);
    // The slider has whole positions, so the volume must be exactly the level of one of them.
    EXPECT_FLOAT_EQ(out->GetVolume(), QVUIAudioSliderToLevel(position));
    Click("Latency", 0.98f);
    // 0.98 is close enough to the right end to give the highest latency, 500.
    EXPECT_EQ(out->GetLatency(), 500);
    // Read first, as the checkbox flips whatever was set before. The old value is put back after
    // the check.
    const bool debug = Sim().IsAudioStatusEnabled();
    Click("Show debug info");
    EXPECT_EQ(Sim().IsAudioStatusEnabled(), !debug);
    Sim().SetAudioStatusEnabled(debug);
    Click("OK");
    EXPECT_FALSE(mState.showAudioOptions);
    out->SetVolume(1.0f);
}

}  // namespace uirecord_test
