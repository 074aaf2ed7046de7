// The XEP80's save state: the record's members and the interface's side of saving and loading.
#include "xep80savestate.h"
#include "xep80emulator.h"

#include <core/serializer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// Carries the interface's state between the live object and a record, and the record to and from a
// serializer. One templated member list serves reading and writing, so the two directions use the
// same names. Saving reads the live fields, re-encodes the decoded ones and turns pending
// scheduler events into cycle counts. Loading reverses this in a fixed order: modes before timing,
// old events cancelled before new ones are set, and the link resumed last.
template<class T>
void QVSaveStateXEP80::Exchange(T& rw) {
    rw.Transfer("x", &mX);
    rw.Transfer("y", &mY);
    rw.Transfer("scroll_x", &mScrollX);
    rw.Transfer("left_margin", &mLeftMargin);
    rw.Transfer("right_margin", &mRightMargin);
    rw.Transfer("burst_mode", &mbBurstMode);
    rw.Transfer("escape_mode", &mbEscapeMode);
    rw.Transfer("list_mode", &mbListMode);
    rw.Transfer("printer_mode", &mbPrinterMode);
    rw.Transfer("last_char", &mLastChar);
    rw.Transfer("extra_byte", &mExtraByte);
    rw.Transfer("attr_latch_a", &mAttrLatchA);
    rw.Transfer("attr_latch_b", &mAttrLatchB);
    rw.Transfer("vcr", &mVCR);
    rw.Transfer("begd", &mBegd);
    rw.Transfer("endd", &mEndd);
    rw.Transfer("home", &mHome);
    rw.Transfer("curs", &mCurs);
    rw.Transfer("srow", &mSrow);
    rw.Transfer("baud", &mBaud);
    rw.Transfer("psr", &mPSR);
    rw.Transfer("umx", &mUMX);
    rw.Transfer("tcp", &mTCP);
    rw.Transfer("timing_chain", mTimingChain, std::size(mTimingChain));
    rw.Transfer("row_ptrs", mRowPtrs, std::size(mRowPtrs));
    rw.Transfer("recv_shifter", &mRecvShifter);
    rw.Transfer("recv_bit_index", &mRecvBitIndex);
    rw.Transfer("recv_cycles_to_next_edge", &mRecvCyclesToNextEdge);
    // Only reading needs the array opened by hand: its length must be known and the vector resized
    // before data() is taken as the target. An empty queue skips the transfer but still closes the
    // array.
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        const uint32 n = rw.OpenArray("xmit_queue");
        mXmitQueue.resize(n);
        if (n)
            rw.Transfer(nullptr, mXmitQueue.data(), n);
        rw.Close();
    } else {
        rw.Transfer("xmit_queue", mXmitQueue.data(), mXmitQueue.size());
    }
    rw.Transfer("xmit_shifter", &mXmitShifter);
    rw.Transfer("xmit_bit_index", &mXmitBitIndex);
    rw.Transfer("xmit_cycles_to_next_edge", &mXmitCyclesToNextEdge);
    rw.Transfer("vram", &mpVRAM);
}

// The template body is visible only in this file, so other files link against these two
// instantiations; another serializer type needs its own line here.
template void QVSaveStateXEP80::Exchange(QVSerializer&);
template void QVSaveStateXEP80::Exchange(QVDeserializer&);

void QVXEP80Emulator::SaveState(QVSaveStateXEP80& s) const {
    s.mX = mX;
    s.mY = mY;
    s.mScrollX = mScrollX;
    s.mLeftMargin = mLeftMargin;
    s.mRightMargin = mRightMargin;
    s.mbBurstMode = mbBurstMode;
    s.mbEscapeMode = mbEscapeMode;
    s.mbListMode = mbListMode;
    s.mbPrinterMode = mbPrinterMode;
    s.mLastChar = mLastChar;
    s.mExtraByte = mExtraByte;
    s.mAttrLatchA = mAttrLatchA;
    s.mAttrLatchB = mAttrLatchB;
    // Rebuilds the register from the flags that hold its decoded bits. Bit 1 is inverted: set
    // means no blink. The top bits give the mode: $C0 graphics, $00 internal set, $80 other text.
    // Plain text with a steady cursor, no reverse video and bits 0 and 2 clear saves as $82.
    s.mVCR = (uint8)((mVCR & 0x05) | (mbCursorBlink ? 0 : 0x02) | (mbReverseVideo ? 0x08 : 0) |
                     (mbGraphicsMode ? 0xC0 : mbInternalCharSet ? 0 : 0x80));
    s.mBegd = mBegd;
    s.mEndd = mEndd;
    s.mHome = mHome;
    s.mCurs = mCurs;
    s.mSrow = mSrow;
    s.mBaud = mBaud;
    s.mPSR = mPSR;
    s.mUMX = mUMX;
    s.mTCP = mTCP;
    const auto chain = GetTimingChain();
    std::copy(chain.begin(), chain.end(), s.mTimingChain);
    std::memcpy(s.mRowPtrs, mRowPtrs, sizeof mRowPtrs);
    s.mRecvShifter = (uint16)mRecvShifter;
    s.mRecvBitIndex = (uint8)mRecvBitIndex;
    s.mRecvCyclesToNextEdge = mpRecvEvent && mpScheduler ? (float)mpScheduler->GetTicksToEvent(mpRecvEvent) : 0.0f;
    s.mXmitQueue.clear();
    // Saves just the words still waiting: with position 1 and length 3, two words go out, and
    // loading puts them at position 0.
    for (uint32 i = mXmitQueuePos; i < mXmitQueueLen && i < std::size(mXmitQueue); ++i)
        s.mXmitQueue.push_back((uint16)mXmitQueue[i]);
    s.mXmitShifter = (uint16)mXmitShifter;
    s.mXmitBitIndex = (uint8)mXmitBitIndex;
    // The 1/256-cycle remainder is folded into the count, less a half that loading adds back. 100
    // ticks with fraction 64 are stored as 99.75; loading gets 100.25, which splits into 100 and
    // 64 again.
    s.mXmitCyclesToNextEdge =
        mpXmitEvent && mpScheduler
            ? (float)((double)mpScheduler->GetTicksToEvent(mpXmitEvent) + mXmitFraction / 256.0 - 0.5)
            : 0.0f;
    s.mpVRAM = new QVSaveStateMemoryBuffer;
    s.mpVRAM->mpDirectPackagingPath = L"xep80-vram.bin";
    s.mpVRAM->GetWriteBuffer().assign(mVRAM, kVRAMSize);
}

void QVXEP80Emulator::LoadState(const QVSaveStateXEP80& s) {
    mX = s.mX;
    // The row indexes the 25 row pointers, so anything above 24 falls back to row 0.
    mY = s.mY > 24 ? 0 : s.mY;
    mScrollX = s.mScrollX;
    mLeftMargin = s.mLeftMargin;
    mRightMargin = s.mRightMargin;
    mbBurstMode = s.mbBurstMode;
    mbEscapeMode = s.mbEscapeMode;
    mbListMode = s.mbListMode;
    mbPrinterMode = s.mbPrinterMode;
    mLastChar = s.mLastChar;
    mExtraByte = s.mExtraByte;
    mAttrLatchA = s.mAttrLatchA;
    mAttrLatchB = s.mAttrLatchB;
    // Only the low four bits stay in the field; the mode bits live on in the flags set below.
    mVCR = s.mVCR & 0x0F;
    mbCursorBlink = !(s.mVCR & 0x02);
    mbReverseVideo = (s.mVCR & 0x08) != 0;
    mbGraphicsMode = s.mVCR >= 0xC0;
    mbInternalCharSet = !(s.mVCR & 0x80);
    mCharSet = mbInternalCharSet ? 2 : 0;
    // The character width follows the mode: the timing below is computed with it.
    mCharWidth = mbGraphicsMode ? 8 : 7;
    mBegd = s.mBegd;
    mEndd = s.mEndd;
    mHome = s.mHome;
    mCurs = s.mCurs;
    mSrow = s.mSrow;
    mBaud = s.mBaud;
    mPSR = s.mPSR;
    mUMX = s.mUMX;
    mTCP = s.mTCP & 0x0F;
    for (uint8 i = 0; i < 14; ++i)
        WriteTimingChain(i, s.mTimingChain[i]);
    std::memcpy(mRowPtrs, s.mRowPtrs, sizeof mRowPtrs);

    if (mpScheduler) {
        // Events scheduled before the load must not fire against the loaded bit counters.
        mpScheduler->UnsetEvent(mpRecvEvent);
        mpScheduler->UnsetEvent(mpXmitEvent);
    }
    mRecvShifter = s.mRecvShifter;
    mRecvBitIndex = 0;
    // A counter above 11 leaves the receiver idle at 0, with no event.
    if (s.mRecvBitIndex <= 11) {
        mRecvBitIndex = s.mRecvBitIndex;
        const float c = s.mRecvCyclesToNextEdge;
        // False for a negative count and for NaN too. No event is set then, nor when the count
        // rounds to 0, and a word in progress is picked up at the end of the function.
        if (c >= 0.0f) {
            const uint32 delay = (uint32)(std::min(c, 10000.0f) + 0.5f);
            if (delay && mpScheduler)
                mpScheduler->SetEvent(delay, this, kEventReceive, mpRecvEvent);
        }
    }

    const uint32 n = (uint32)std::min<size_t>(s.mXmitQueue.size(), std::size(mXmitQueue));
    for (uint32 i = 0; i < n; ++i)
        mXmitQueue[i] = s.mXmitQueue[i] & 0x1FFu;
    mXmitQueuePos = 0;
    mXmitQueueLen = n;
    mXmitShifter = s.mXmitShifter;
    mXmitBitIndex = 0;
    mXmitFraction = 0;
    if (s.mXmitBitIndex <= 12) {
        mXmitBitIndex = s.mXmitBitIndex;
        float c = s.mXmitCyclesToNextEdge;
        if (!(c >= 0.0f))
            c = 0.0f;  // negative or not a number
        c = std::min(c, 10000.0f);
        const double e = (double)c + 0.5;
        const double whole = std::trunc(e);
        const uint32 delay = (uint32)whole;
        // Rounding can reach 256, for example from a remainder of 0.999, so the result is held to
        // 255 to stay below one whole cycle.
        mXmitFraction = (uint32)std::clamp<long>(std::lround((e - whole) * 256.0), 0, 255);
        if (delay && mpScheduler)
            mpScheduler->SetEvent(delay, this, kEventTransmit, mpXmitEvent);
    }
    // Derived from the counter rather than stored, so a rejected counter also reads as not
    // transmitting.
    mbTransmitting = mXmitBitIndex != 0;

    // Clearing first leaves zeros wherever the record has no buffer or a short one; bytes past
    // 8192 are ignored.
    std::memset(mVRAM, 0, sizeof mVRAM);
    if (s.mpVRAM) {
        const auto& bytes = s.mpVRAM->GetReadBuffer();
        std::memcpy(mVRAM, bytes.data(), std::min<size_t>(bytes.size(), kVRAMSize));
    }

    // The loaded position counts as the one last reported, replacing the values from before the
    // load.
    mLastReportedX = mX;
    mLastReportedY = mY;
    // The line carries the bit the last transmit event drove: the start of a word (counter 1)
    // follows idle or stop bits.
    SetLine(mXmitBitIndex <= 1 || ((mXmitShifter >> (mXmitBitIndex - 2)) & 1));
    // The record holds no bit periods, so they are worked out again from the restored registers
    // before the link resumes.
    RecomputeBaudRate();
    mbBlockGraphicsDirty = true;
    mbActiveFontDirty = true;
    RecomputeVideoTiming();

    // A link caught between bits with no time left resumes now.
    if (mpScheduler) {
        // This comes last because the handlers run at once and need the shifters, queue, line and
        // periods in place. A counter of 0 means idle and starts nothing.
        if (mRecvBitIndex && !mpRecvEvent)
            OnReceiveEvent();
        if (mXmitBitIndex && !mpXmitEvent)
            OnTransmitEvent();
    }
}
