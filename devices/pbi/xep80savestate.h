// The XEP80's save-state record: screen, modes, display addresses, baud and timing-chain
// registers, row pointers, both halves of the link with the time to their next bit, and the
// video memory as a package member of its own.
#pragma once

#include <base/types.h>
#include <core/serialization.h>

#include <vector>

class QVSaveStateXEP80 final : public QVSnapExchangeObject<QVSaveStateXEP80, "QVSaveStateXEP80"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 mX = 0;
    uint8 mY = 0;
    uint8 mScrollX = 0;
    uint8 mLeftMargin = 0;
    uint8 mRightMargin = 0;
    bool mbBurstMode = false;
    bool mbEscapeMode = false;
    bool mbListMode = false;
    bool mbPrinterMode = false;
    uint8 mLastChar = 0;
    uint8 mExtraByte = 0;
    uint8 mAttrLatchA = 0;
    uint8 mAttrLatchB = 0;
    // Bit 0 the video-control bit 0, bit 1 set when the cursor does not blink, bit 2 the
    // cursor-invert bit, bit 3 reverse video; bits 7-6 = 11 in graphics mode, otherwise bit 7
    // set when the internal character set is off.
    uint8 mVCR = 0;
    uint16 mBegd = 0;
    uint16 mEndd = 0;
    uint16 mHome = 0;
    uint16 mCurs = 0;
    uint16 mSrow = 0;
    uint8 mBaud = 0;
    uint8 mPSR = 0;
    uint8 mUMX = 0;
    uint8 mTCP = 0;
    uint8 mTimingChain[14] = {};
    uint8 mRowPtrs[25] = {};
    uint16 mRecvShifter = 0;
    uint8 mRecvBitIndex = 0;
    float mRecvCyclesToNextEdge = 0;  // 0 when no sample is pending
    std::vector<uint16> mXmitQueue;   // the words not started yet
    uint16 mXmitShifter = 0;
    uint8 mXmitBitIndex = 0;
    float mXmitCyclesToNextEdge = 0;  // with the fraction carried; 0 when no bit is pending
    kqrefptr<QVSaveStateMemoryBuffer> mpVRAM;
};
