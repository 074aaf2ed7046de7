// The VBXE board's save-state record: the register file, the display list's and overlay's
// state, the blitter in the middle of a list, GTIA's colour registers as the board keeps them
// with the changes still queued for the scanline, and local memory as a package member of its
// own ("vbxe-mem.bin", absent when the memory is the machine's shared block).
#pragma once

#include <base/types.h>
#include <core/serialization.h>

#include <vector>

class QVSaveStateVbxe final : public QVSnapExchangeObject<QVSaveStateVbxe, "QVSaveStateVbxe"> {
public:
    // Reading throws QVInvalidSaveStateException for a change list that is not whole triples
    // in non-decreasing positions.
    template<class T>
    void Exchange(T& rw);

    kqrefptr<QVSaveStateMemoryBuffer> mpMemory;
    uint8 mVideoControl = 0;  // XDL on, xcolor x 2, no transparency x 4, trans15 x 8
    uint32 mXDLBaseAddr = 0;
    uint8 mCSEL = 0;
    uint8 mPSEL = 0;
    uint8 mColMask = 0;
    uint32 mBlitListAddr = 0;
    uint8 mPriority[4] = {};  // P0-P3 as written
    uint8 mIRQControl = 0;
    uint8 mMemacBControl = 0;
    uint8 mMemacControl = 0;
    uint8 mMemacBankSel = 0;
    uint32 mPalettes[1024] = {};  // seven bits a component: each AND $FEFEFE
    uint8 mColDetect = 0;         // as read
    uint8 mBlitCollisionCode = 0;
    uint8 mBlitterBusy = 0;  // 0 idle, 1 loading, 2 running or stopping
    uint8 mIRQStatus = 0;

    uint32 mXDLAddr = 0;
    uint8 mXDLRepeat = 0;  // the repeat counter - 1
    uint8 mPlayfieldPalette = 0;
    uint8 mOverlayPalette = 0;
    uint8 mOverlayMode = 0;  // $00 off, $22 LR, $02 SR, $12 HR, $01 text
    uint8 mOverlayWidth = 0;  // 0 narrow, 1 normal, 2 wide
    uint32 mOverlayAddr = 0;
    uint32 mOverlayStep = 0;
    uint8 mOverlayHScroll = 0;
    uint8 mOverlayVScroll = 0;
    uint8 mCharBase = 0;  // / 2048
    uint8 mOverlayPriority = 0;  // as written
    uint8 mTextRow = 0;
    bool mbMapEnabled = false;
    uint32 mMapAddr = 0;
    uint32 mMapStep = 0;
    uint8 mMapHScroll = 0;
    uint8 mMapVScroll = 0;
    uint8 mMapWidth = 0;   // cell width - 1
    uint8 mMapHeight = 0;  // cell height - 1
    uint8 mMapRow = 0;

    // The blitter, while it is not idle.
    uint32 mBlitListFetchAddr = 0;
    uint8 mBlitControlBlock[21] = {};  // the current block in the list's form, current row
    uint32 mBlitCyclesPending = 0;     // the budget, two's complement
    uint16 mBlitRowsLeft = 0;          // while running
    uint8 mBlitZoomCounter = 0;
    uint16 mBlitStopDelay = 0;  // machine cycles to the stop time while stopping
    // The block's collision has been recorded already (its mask is spent). Kept by snapshots
    // in memory; not written to files.
    bool mbBlitCollisionRecorded = false;

    uint8 mGTIAColors[9] = {};  // COLPM0-3, COLPF0-3, COLBK as last written
    uint8 mGTIAPRIOR = 0;
    std::vector<uint8> mGTIAChanges;  // (position, register, value) still queued on the line
};
