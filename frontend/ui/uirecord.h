// Recording from the desktop UI: starts and stops the four recorders (sound as WAV or raw
// samples, POKEY music as SAP, chip writes as VGM, video as AVI) with at most one running,
// polls the running one for errors, pauses video, and draws the Record Video and Audio Options
// windows. Main thread only; the recorders work on the machine of QVSettingsGetSimulator().
#pragma once

#include <base/types.h>
#include <frontend/recording/videowriter.h>

struct SDL_Window;
struct QVUIState;

bool QVUIIsRecording();
bool QVUIIsVideoRecording();
bool QVUIIsRecordingPaused();
void QVUIToggleRecordingPause();

// Each does nothing while any recording runs; failures are logged on standard error.
void QVUIStartAudioRecording(const wchar_t* path, bool raw);
void QVUIStartSAPRecording(const wchar_t* path);
void QVUIStartVGMRecording(const wchar_t* path);
void QVUIStartVideoRecording(const wchar_t* path, QVVideoEncoding encoding);

// Finishes every running recording in the order video, audio, SAP, VGM.
void QVUIStopRecording();
// Stops a recording whose recorder reports an error and tells the user.
void QVUICheckRecordingExceptions();

// The video recording's options as the Record Video window keeps them.
struct QVUIVideoRecordingSettings {
    uint8 mEncoding = kQVVideoEncoding_ZMBV;
    uint8 mFrameRate = 0;  // 0 accurate, 1 broadcast, 2 integral
    bool mbHalfRate = false;
    bool mbEncodeAll = false;
    uint8 mAspectRatioMode = 1;  // 0 raw pixels, 1 pixel replication, 2 the chip's pixel aspect
    uint8 mResamplingMode = 0;
    uint8 mScalingMode = 0;
};
QVUIVideoRecordingSettings& QVUIGetVideoRecordingSettings();
// Reads the stored options (values out of range take their default); Record writes them.
void QVUILoadVideoRecordingSettings();
void QVUISaveVideoRecordingSettings();

// Timing of a recording on a machine of the given video standard (machineconfig.h numbering).
struct QVUIVideoRecordingTiming {
    KQFraction mFrameRate;
    double mSamplingRate;
    double mTimestampRate;
};
QVUIVideoRecordingTiming QVUIGetVideoRecordingTiming(int videoStandard, int frameRateMode);

void QVUIShowVideoRecordingDialog();
bool QVUIIsVideoRecordingDialogOpen();
void QVUIRenderVideoRecordingDialog(SDL_Window* window);
void QVUIRenderAudioOptionsDialog(QVUIState& state);

// Audio Options: a level's slider position 0..200 (0.01 x per step of 100) and back.
int QVUIAudioLevelToSlider(float level);
float QVUIAudioSliderToLevel(int position);

// The widgets of the recording and picture windows report their label and rectangle to the
// recorder set here (tests click them by label).
using QVUIRecordItemRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUISetRecordItemRecorder(QVUIRecordItemRecorder recorder);
// Reports the last item; frameWidth > 0 reports only the widget's frame, without its label.
void QVUIRecordItemRect(const char* label, float frameWidth = 0);
// Reports a rectangle of a part of a widget.
void QVUIRecordRect(const char* label, float x0, float y0, float x1, float y1);
// A combo whose entries report their rectangles too; true when the choice changed.
bool QVUIRecordedCombo(const char* label, int& index, const char* const* items, int count);
