// Requests that must touch the machine but arise elsewhere (file-dialog callbacks on other
// threads, drag and drop, menus, servers, online play) are queued here and run on the main
// thread once per main-loop turn. The step also owns the ROM-set export and the tool-result
// message that these actions show.
#pragma once

#include <string>
#include <vector>

#include <base/types.h>

enum QVDeferredActionType : sint32 {
    kQVDeferredAction_BootImage = 0,
    kQVDeferredAction_OpenImage = 1,
    kQVDeferredAction_LoadCartridge = 2,
    kQVDeferredAction_LoadSecondCartridge = 3,
    kQVDeferredAction_MountDisk = 4,
    kQVDeferredAction_LoadState = 5,
    kQVDeferredAction_SaveState = 6,
    kQVDeferredAction_SaveTapeCAS = 7,
    kQVDeferredAction_SaveTapeWAV = 8,
    kQVDeferredAction_SaveCartridge = 9,
    kQVDeferredAction_SaveStorage = 10,
    kQVDeferredAction_LoadTapeAndPlay = 11,
    kQVDeferredAction_StartRawAudioRecording = 12,
    kQVDeferredAction_StartWAVAudioRecording = 13,
    kQVDeferredAction_StartSAPRecording = 14,
    kQVDeferredAction_StartVideoRecording = 15,
    kQVDeferredAction_StartVGMRecording = 16,
    kQVDeferredAction_SetCompatDBPath = 17,
    kQVDeferredAction_ConvertSAPToExecutable = 18,
    kQVDeferredAction_ExportROMSet = 19,
    kQVDeferredAction_AnalyzeTape = 20,
    kQVDeferredAction_NetplayHostSubmitGame = 21,
    kQVDeferredAction_NetplayJoinerColdBoot = 22,
    kQVDeferredAction_NetplayHostBoot = 23,
    // Adjust Colors: the current colour settings or palette into the file (value unused).
    kQVDeferredAction_SaveColorSettings = 24,
    kQVDeferredAction_ExportPalette = 25,
};

// Any thread.
void QVUIPushDeferred(QVDeferredActionType type, const char* path, int value);
void QVUIPushDeferred2(QVDeferredActionType type, const char* path, const char* path2);
// Main thread: runs what was queued before the call; what is queued meanwhile waits.
void QVUIPollDeferredActions();
// Writes the ROM set into the folder now.
void QVUIDoExportROMSet(const std::wstring& folder);

// The result message of a tool action and the request to show it (drawn by the frame).
struct QVUIToolResult {
    std::string mMessage;
    bool mbShow = false;
    std::wstring mExportFolder;  // the ROM-set folder waiting for the overwrite question
    bool mbShowOverwrite = false;
    // What the user is told in the "Notice" popup: one line per notice given before it shows.
    std::string mNotice;
    bool mbShowNotice = false;
};
QVUIToolResult& QVUIGetToolResult();
// Shows "Error: " and the text in the result message (a name's bytes that are no UTF-8 shown
// escaped, base/text.h); a message not shown yet stays, and the new one follows it.
void QVUIShowToolError(const wchar_t* text);
// Main thread: a line for the notice that the next frame shows.
void QVUIShowNotice(const std::string& text);
// "<what> is not available yet." as a notice: the answer of an item whose service is not built.
void QVUIShowNotAvailableYet(const char* what);

// The compatibility warning that the next frame opens.
struct QVUICompatWarningState {
    std::string mTitle;
    std::vector<std::string> mTags;
    bool mbTitleMuted = false;
    bool mbAllMuted = false;
    bool mbCheckPending = false;
};
QVUICompatWarningState& QVUIGetCompatWarningState();

// The online-play actions (types 21-23) belong to the online-play UI, which installs a handler.
using QVUINetplayDeferredHandler = void (*)(QVDeferredActionType type, const std::wstring& path,
                                             const std::wstring& path2);
void QVUISetNetplayDeferredHandler(QVUINetplayDeferredHandler handler);
