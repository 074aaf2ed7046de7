// The "Select Cartridge Mapper" window: a raw cartridge image (no ".CAR" header) whose banking
// mode the loader cannot decide is listed against the modes that fit it, the recommended ones
// first, and OK loads it again with the mode chosen.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <frontend/ui/uideferred.h>

struct QVUIState;

struct QVCartridgeMapperDialogState {
    bool mbListBuilt = false;
    KQStringW mPath;
    QVDeferredActionType mActionType = kQVDeferredAction_LoadCartridge;
    sint32 mCallerValue = 0;  // kept with the request, not used by the window
    bool mbCallerFlag = true;
    kqfastvector<uint8> mImage;
    uint32 mImageSize = 0;
    kqfastvector<sint32> mDetectedModes;  // best first
    kqfastvector<sint32> mDisplayList;
    uint32 mRecommendedCount = 0;
    sint32 mSelection = 0;  // -1 when the list is empty
    bool mbShowAll = false;
    bool mbShowDetails = false;
    bool mb2600Warning = false;
};

extern QVCartridgeMapperDialogState g_cartMapperState;

// Takes the pending load request and the image, runs the detection and asks for the window on
// the next frame. A new request replaces the one before.
void QVUIOpenCartridgeMapperDialog(QVDeferredActionType action, const KQStringW& path, int value, bool flag,
                                   const kqfastvector<uint8>& image, uint32 size);
void QVUIBuildCartridgeMapperList();
void QVUIRenderCartridgeMapper(QVUIState& state);

// "Unknown" outside 1..106.
const char* QVUIGetCartridgeModeName(int mode);
// Empty outside 1..106.
const char* QVUIGetCartridgeModeDescription(int mode);
