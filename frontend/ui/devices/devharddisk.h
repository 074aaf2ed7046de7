// The hard-disk page's pieces that tests reach: the Create VHD dialog's state and geometry rule,
// the path completion and the page's geometry arithmetic.
#pragma once

#include <base/types.h>

struct CreateVHDState {
    bool mbOpen = false;
    char mPath[1024] = {};
    char mParentPath[1024] = {};
    int mType = 1;  // 0 fixed, 1 dynamic, 2 differencing
    int mSizeMB = 8;
    int mSizeSectors = 16384;
    int mGeometryMode = 0;  // 0 auto, 1 manual
    int mHeads = 4;
    int mSectorsPerTrack = 17;
    uint32 mCreatedSize = 0;
    char mCreatedPath[1024] = {};
    char mMessage[512] = {};
    bool mbShowError = false;
    bool mbShowSuccess = false;
};

CreateVHDState& QVUIGetCreateVHDState();
// Heads and sectors per track from the size in sectors, by the VHD format's CHS rule.
void CreateVHDUpdateGeometry(CreateVHDState& state);
// Appends ".vhd" when the path's last component has no '.' and the result fits in 1023 bytes.
void CreateVHDCompletePath(char (&path)[1024]);
// Runs the OK of the dialog: checks, creates the image (outside any UI frame when called from
// the UI step queue), and sets the message or success popup.
void CreateVHDRun(CreateVHDState& state);
