// ANTIC's save states: the record form (QVSaveStateAntic with its internal record) both ways,
// and the older chunked form (two "ANTC" chunks), read only. Both forms end in the same apply
// step, which checks every value that indexes a table or a buffer before anything changes, so
// a bad state leaves the chip as it was.
#include <chips/video/antic.h>

#include <chips/video/videosavestate.h>
#include <core/legacysavestate.h>

#include <cstring>

namespace nsAnticSaveState {

// Moves the chip's state between its members and two saved forms. SaveState fills a record, and
// LoadState validates one and hands it to ApplyState. The older form arrives through callbacks:
// BeginLoadState allocates mpOldLoad and registers the handlers, the two chunk readers fill it,
// and EndLoadState applies and frees it. Both loads finish in EndLoadStateInternal, which
// recomputes what follows from the registers and the beam position and so has to run after those
// are set. Queued updates are stored relative to the current tick, since the scheduler's count at
// load need not match that at save.
constexpr uint32 kChunkAntic = QVSaveStateChunkId("ANTC");

// Values read from the older form until the end of the load; its buffers are longer than the
// record's.
struct OldLoad {
    kqrefptr<QVSaveStateAntic> mpState{new QVSaveStateAntic};
    // Set once the private chunk has been read and validated in full; EndLoadState uses it to
    // choose between a complete restore and one of the registers alone.
    bool mbPrivate = false;
    uint32 mLines = 0;
    uint8 mData[128] = {};
    uint8 mChars[128] = {};
    uint8 mDecode[240] = {};
};

// Window edges and counters never leave the pattern's 128 entries and the decode buffer.
void Validate(const QVSaveStateAnticInternal& in) {
    // The casts to uint32 turn a negative field into a huge number, so a single comparison covers
    // both ends of the range: a pf_decode_offset of -1 becomes 4294967295 and fails. The buffer
    // read and write positions are not tested here, as ApplyState reduces them modulo the line
    // length.
    bool ok = (uint32)in.pf_decode_offset < 128 && in.pf_display_start <= 120 && in.pf_display_end <= 120 &&
              in.pf_dma_start <= 121 && in.pf_dma_vend <= 121 && in.pf_dma_end <= 121 &&
              in.pf_dma_latched_start <= 121 && in.pf_dma_latched_vend <= 121 && in.pf_dma_latched_end <= 121 &&
              in.pf_fetch_width <= 3 && (uint32)in.pf_hscroll_dma_offset <= 7 && (uint32)in.pf_width_shift <= 3 &&
              in.pf_push_mode <= 3 && (uint32)in.wsync_pending <= 2 && !(in.pf_row_dma_ptr_base & 0xFFF) &&
              in.register_updates.size() % 3 == 0;
    // A size that is not a multiple of 3 has already cleared ok, so the loop does not start and i
    // + 1 and i + 2 stay inside the list. Each triple is delay, register and value; the last two
    // must fit a byte because ApplyState narrows them.
    for (size_t i = 0; ok && i < in.register_updates.size(); i += 3)
        ok = in.register_updates[i + 1] <= 255 && in.register_updates[i + 2] <= 255;
    if (!ok)
        throw QVInvalidSaveStateException();
}

}  // namespace nsAnticSaveState

// Called at the end of a load and also at the start of the next, which drops what an interrupted
// load left behind. Clearing the pointer makes repeated calls harmless.
void QVAnticEmulator::FreeOldLoad() {
    delete mpOldLoad;
    mpOldLoad = nullptr;
}

// Shared by SaveState and BeginLoadState, which uses it to fill in defaults from the running chip.
void QVAnticEmulator::SaveRegisters(QVSaveStateAntic& s) const {
    s.x = (uint8)mX;
    s.y = (uint16)mY;
    s.dmactl = mDMACTL;
    s.chactl = mCHACTL;
    s.dlist = mDLIST;
    s.hscrol = mHSCROL;
    s.vscrol = mVSCROL;
    s.pmbase = mPMBASE;
    s.chbase = mCHBASE;
    s.nmien = mNMIEN;
    s.nmist = mNMIST;
}

void QVAnticEmulator::SaveState(IQVObjectState** out) {
    // Line work that is due must be done before the snapshot. EndLoadStateInternal relies on it:
    // from cycle 10 on, it marks the line start as finished and will not do it again.
    CatchUpLineWork();
    const uint32 now = mpScheduler->GetTick();
    kqrefptr<QVSaveStateAntic> state(new QVSaveStateAntic);
    QVSaveStateAntic& s = *state;
    SaveRegisters(s);

    s.internal_state = new QVSaveStateAnticInternal;
    QVSaveStateAnticInternal& in = *s.internal_state;
    in.pf_data_read = (uint8)mPFDataRead;
    in.pf_data_write = (uint8)mPFDataWrite;
    // The record's field is named for reading but carries the character write position; ApplyState
    // puts it back into the same member.
    in.pf_char_read = (uint8)mPFCharWrite;
    // Starts at the head, because earlier entries have been applied. Each time is written as a
    // distance from now, so an update due in 2 ticks is still due in 2 ticks after loading.
    for (size_t i = mRegisterUpdateHead; i < mRegisterUpdates.size(); ++i) {
        const QueuedRegisterUpdate& u = mRegisterUpdates[i];
        in.register_updates.push_back(u.mTime - now);
        in.register_updates.push_back(u.mReg);
        in.register_updates.push_back(u.mValue);
    }
    in.dl_extra_loads_pending = mbDLExtraLoadsPending;
    in.dl_active = mbDLActive;
    in.dl_dma_enabled_in_time = mbDLDMAEnabledInTime;
    in.pf_display_counter = (sint32)mPFDisplayCounter;
    in.pf_decode_counter = (sint32)mPFDecodeCounter;
    in.pf_decode_offset = (sint32)mPFDecodeOffset;
    in.pf_decode_char_offset = (sint32)mPFDecodeCharOffset;
    in.pf_dma_last_check_x = mPFDMALastCheckX;
    in.pf_dma_abnormal_char_inv = mPFDMAAbnormalCharInv;
    in.pf_dma_enabled = mbPFDMAEnabled;
    in.pf_dma_active = mbPFDMAActive;
    in.wsync_active = mWSyncActive != 0;
    in.wsync_release = false;
    // Only whether the event exists is saved, not its remaining time; LoadState issues a new
    // request in its place.
    in.rnmi_pending = mpEventResetNMI != nullptr;
    in.hscroll_enabled = mbHScrollEnabled;
    in.hscroll_delay = mbHScrollDelay;
    in.row_stop_use_vscroll = mbRowStopUseVScroll;
    in.row_advance = mbRowAdvance;
    in.pending_nmis = mPendingNMIs;
    in.early_nmien = mEarlyNMIEN;
    in.early_nmien2 = mEarlyNMIEN2;
    in.row_counter = mRowCounter;
    in.row_count = mRowCount;
    in.latched_vscroll = mLatchedVScroll;
    // In cycle 6 without a write of VSCROL, cycle 7 is still to latch it.
    in.latched_vscroll2 = mX == 6 && !mbVScroll2Latched ? mVSCROL : mLatchedVScroll2;
    in.pf_row_dma_ptr_base = (uint16)mPFRowDMAPtrBase;
    in.pf_row_dma_ptr_offset = mPFRowDMAPtrOffset;
    in.pf_push_cycle_mask = mPFPushCycleMask;
    in.pf_abnormal_dma_pattern = mPFAbnormalDMAPattern;
    in.pf_ending_dma_pattern = mPFEndingDMAPattern;
    in.pf_abnormal_decode_pattern = mPFAbnormalDecodePattern;
    in.pf_abnormal_decode_shifter = mPFAbnormalDecodeShifter;
    in.pf_char_fetch_ptr = mPFCharFetchPtr;
    in.pf_width_shift = mPFWidthShift;
    in.pf_hscroll_dma_offset = (sint32)mPFHScrollDMAOffset;
    in.pf_push_mode = mPFPushMode;
    in.pf_hires_mode = mbPFHiresMode;
    in.pf_width = mPFWidth;
    in.pf_fetch_width = mPFFetchWidth;
    in.pf_display_start = mPFDisplayStart;
    in.pf_display_end = mPFDisplayEnd;
    in.pf_dma_start = mPFDMAStart;
    in.pf_dma_vend = mPFDMAVEnd;
    in.pf_dma_end = mPFDMAEnd;
    in.pf_dma_latched_start = mPFDMALatchedStart;
    in.pf_dma_latched_vend = mPFDMALatchedVEnd;
    in.pf_dma_latched_end = mPFDMALatchedEnd;
    in.dl_control_prev = mDLControlPrev;
    in.dl_control = mDLControl;
    in.dl_next = mDLNext;
    // The line's fetched and decoded bytes, so that a state saved in mid-line goes on with
    // the same pixels.
    memcpy(in.pf_data_buffer, mPFDataBuffer, sizeof in.pf_data_buffer);
    memcpy(in.pf_char_buffer, mPFCharBuffer, sizeof in.pf_char_buffer);
    memcpy(in.pf_decode_buffer, mPFDecodeBuffer, sizeof in.pf_decode_buffer);
    in.dlist_latch = mDLISTLatch;
    in.wsync_pending = mWSyncPending;
    in.phantom_player_dma = mbPhantomPlayerDMA;
    in.missile_dma_disabled_late = mbMissileDMADisabledLate;

    *out = state.release();
}

void QVAnticEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateAntic* record = QVCastObjectState<QVSaveStateAntic>(state);
    // Declared outside the if so that the default record outlives it; record points into it until
    // the method returns. The same holds for emptyInternal below.
    kqrefptr<QVSaveStateAntic> empty;
    if (!record) {
        // Without a usable record, a default-constructed one goes through the same validation and
        // apply steps, so old state does not linger in the members they set.
        empty = new QVSaveStateAntic;
        record = empty.get();
    }
    kqrefptr<QVSaveStateAnticInternal> emptyInternal;
    const QVSaveStateAnticInternal* in = record->internal_state.get();
    if (!in) {
        emptyInternal = new QVSaveStateAnticInternal;
        in = emptyInternal.get();
    }
    // Has to come before ApplyState, which overwrites members as it goes and has no way back.
    nsAnticSaveState::Validate(*in);

    ApplyState(*record, *in, in->pf_data_buffer, in->pf_char_buffer, in->pf_decode_buffer);
    // The record form carries the reset NMI; nothing else may stay pending from before.
    if (in->rnmi_pending)
        RequestNMI();
    else
        mpScheduler->UnsetEvent(mpEventResetNMI);
}

// The three buffers are passed separately because the older form keeps its own, longer ones in
// OldLoad. Each must hold at least as many bytes as the matching record buffer, since those sizes
// drive the copies.
void QVAnticEmulator::ApplyState(const QVSaveStateAntic& s, const QVSaveStateAnticInternal& in, const uint8* data,
                                 const uint8* chars, const uint8* decode) {
    const uint32 now = mpScheduler->GetTick();
    // The beam position is stored as it comes; EndLoadStateInternal reduces it to the line and
    // frame length.
    mX = s.x;
    mY = s.y;
    // The masks match those in WriteByte, so a record cannot set register bits that a CPU write
    // could not.
    mDMACTL = s.dmactl & 0x3F;
    mCHACTL = s.chactl & 0x07;
    mDLIST = s.dlist;
    mHSCROL = s.hscrol & 0x0F;
    mVSCROL = s.vscrol & 0x0F;
    mPMBASE = s.pmbase & 0xFC;
    mCHBASE = s.chbase;
    mNMIEN = s.nmien & 0xC0;
    mNMIST = s.nmist | 0x1F;

    mRegisterUpdates.clear();
    mRegisterUpdateHead = 0;
    // Entries are appended in the record's order, which SaveState wrote by due time.
    for (size_t i = 0; i < in.register_updates.size(); i += 3)
        mRegisterUpdates.push_back(QueuedRegisterUpdate{now + in.register_updates[i], (uint8)in.register_updates[i + 1],
                                                        (uint8)in.register_updates[i + 2]});
    // The event still belongs to the discarded queue. ExecuteQueuedUpdates, called from
    // EndLoadStateInternal, sets it again for the first entry that is not yet due.
    mpScheduler->UnsetEvent(mpEventUpdate);

    // The modulo keeps these positions inside one line: a stored 200 becomes 86 with 114 cycles
    // per line.
    mPFDataRead = in.pf_data_read % kCyclesPerLine;
    mPFDataWrite = in.pf_data_write % kCyclesPerLine;
    mPFCharWrite = in.pf_char_read % kCyclesPerLine;
    mbDLExtraLoadsPending = in.dl_extra_loads_pending;
    mbDLActive = in.dl_active;
    mbDLDMAEnabledInTime = in.dl_dma_enabled_in_time;
    mPFDisplayCounter = (uint32)in.pf_display_counter;
    mPFDecodeCounter = (uint32)in.pf_decode_counter;
    mPFDecodeOffset = (uint32)in.pf_decode_offset;
    mPFDecodeCharOffset = (uint32)in.pf_decode_char_offset;
    mPFDMALastCheckX = in.pf_dma_last_check_x;
    mPFDMAAbnormalCharInv = in.pf_dma_abnormal_char_inv;
    mbPFDMAEnabled = in.pf_dma_enabled;
    mbPFDMAActive = in.pf_dma_active;
    mWSyncActive = in.wsync_active ? 1 : 0;
    mbHScrollEnabled = in.hscroll_enabled;
    mbHScrollDelay = in.hscroll_delay;
    mbRowStopUseVScroll = in.row_stop_use_vscroll;
    mbRowAdvance = in.row_advance;
    mPendingNMIs = in.pending_nmis;
    mEarlyNMIEN = in.early_nmien;
    mEarlyNMIEN2 = in.early_nmien2;
    mRowCounter = in.row_counter;
    mRowCount = in.row_count;
    mLatchedVScroll = in.latched_vscroll;
    mLatchedVScroll2 = in.latched_vscroll2;
    mPFRowDMAPtrBase = in.pf_row_dma_ptr_base;
    mPFRowDMAPtrOffset = in.pf_row_dma_ptr_offset;
    mPFPushCycleMask = in.pf_push_cycle_mask;
    mPFAbnormalDMAPattern = in.pf_abnormal_dma_pattern;
    mPFEndingDMAPattern = in.pf_ending_dma_pattern;
    mPFAbnormalDecodePattern = in.pf_abnormal_decode_pattern;
    mPFAbnormalDecodeShifter = in.pf_abnormal_decode_shifter;
    mPFCharFetchPtr = in.pf_char_fetch_ptr;
    mPFWidthShift = in.pf_width_shift;
    mPFHScrollDMAOffset = (uint32)in.pf_hscroll_dma_offset;
    mPFPushMode = in.pf_push_mode;
    mbPFHiresMode = in.pf_hires_mode;
    mPFFetchWidth = in.pf_fetch_width;
    mPFDisplayStart = in.pf_display_start;
    mPFDisplayEnd = in.pf_display_end;
    mPFDMAStart = in.pf_dma_start;
    mPFDMAVEnd = in.pf_dma_vend;
    mPFDMAEnd = in.pf_dma_end;
    mPFDMALatchedStart = in.pf_dma_latched_start;
    mPFDMALatchedVEnd = in.pf_dma_latched_vend;
    mPFDMALatchedEnd = in.pf_dma_latched_end;
    mDLControlPrev = in.dl_control_prev;
    mDLControl = in.dl_control;
    mDLNext = in.dl_next;
    memcpy(mPFDataBuffer, data, sizeof in.pf_data_buffer);
    memcpy(mPFCharBuffer, chars, sizeof in.pf_char_buffer);
    memcpy(mPFDecodeBuffer, decode, sizeof in.pf_decode_buffer);
    // The whole decode buffer counts as written, since its contents have just been restored.
    mPFDecodeWrittenTo = sizeof mPFDecodeBuffer;
    mDLISTLatch = in.dlist_latch;
    mbPhantomPlayerDMA = in.phantom_player_dma;
    mbMissileDMADisabledLate = in.missile_dma_disabled_late;

    // A WSYNC write in progress goes on; a halt in progress counts from here.
    mWSyncPending = in.wsync_pending;
    if (mWSyncPending)
        mpScheduler->SetEvent(1, this, kEventIdWSync, mpEventWSync);
    else
        mpScheduler->UnsetEvent(mpEventWSync);
    if (mWSyncActive)
        mWSyncBase = mWSyncHaltedTotal + mHaltedCycles - mX;

    EndLoadStateInternal();
}

// Shared end of every load. It expects the registers and mScanlinesPerFrame to be set, and
// rebuilds derived state from them in an order where later steps use earlier results.
void QVAnticEmulator::EndLoadStateInternal() {
    // Comes before the reduction of mY, which depends on the frame length in force.
    SetPALMode(mScanlinesPerFrame >= 263);
    mX %= kCyclesPerLine;
    mY %= mScanlinesPerFrame;
    // SaveState has already put the value due for cycle 7 into the latch when it saves in cycle 6.
    // Marking it as latched keeps a VSCROL write later in that cycle from replacing it.
    mbVScroll2Latched = mX == 6;
    // A state is saved with cycle 10's work done once it is due.
    mLineStartDue = mX < 10 ? 10 : kLineStartDone;
    ++mFrame;
    mFrameStartTime = mpScheduler->GetTick() - kCyclesPerLine * mY - mX;

    mPFWidth = mDMACTL & 3;
    UpdatePFWindowCarry();
    mInverseMask = (mCHACTL & 2) ? 0xFF : 0x00;
    mBlankMask = (mCHACTL & 1) ? 0x00 : 0xFF;
    UpdateFont();
    // Discards the cached key, so that a pattern built before the load is not taken for the
    // current one.
    mPatternCacheKey = ~0u;
    UpdateCurrentCharRow();
    UpdateLineDMAFlags();
    mbDLByteToGTIAArmed = mbDLByteToGTIAArmedLine;
    UpdateDMAPattern();
    // Applies updates that are already due and arms the event for the next. It also changes
    // mCHBASE, so it has to follow the setup of the font and beam above.
    ExecuteQueuedUpdates();
    UpdateLateSpecialWord();
}

// ---- the older chunked form -----------------------------------------------------------------------

void QVAnticEmulator::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVAnticEmulator>;
    // The order matters: the old object goes first, then a new one must exist before SaveRegisters
    // fills it and before any handler can run.
    FreeOldLoad();
    mpOldLoad = new nsAnticSaveState::OldLoad;
    // Chunks that are missing leave these values as they are.
    SaveRegisters(*mpOldLoad->mpState);
    ResetBufferPositions();
    mpScheduler->UnsetEvent(mpEventResetNMI);
    reader.RegisterHandler(kQVSaveStateSection_Arch, nsAnticSaveState::kChunkAntic,
                           Handler(this, &QVAnticEmulator::LoadStateArch));
    reader.RegisterHandler(kQVSaveStateSection_Private, nsAnticSaveState::kChunkAntic,
                           Handler(this, &QVAnticEmulator::LoadStatePrivate));
    // The end handler is what applies the load; the two chunk handlers only collect values in
    // mpOldLoad.
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVAnticEmulator::EndLoadState));
}

void QVAnticEmulator::LoadStateArch(QVSaveStateReader& reader) {
    QVSaveStateAntic& s = *mpOldLoad->mpState;
    // The masks are needed here because a load without the private chunk copies these values
    // straight into the members. The reads follow the chunk's layout, so their order is fixed.
    s.dmactl = reader.ReadUint8() & 0x3F;
    s.chactl = reader.ReadUint8() & 0x07;
    s.dlist = reader.ReadUint16();
    s.hscrol = reader.ReadUint8() & 0x0F;
    s.vscrol = reader.ReadUint8() & 0x0F;
    s.pmbase = reader.ReadUint8() & 0xFC;
    s.chbase = reader.ReadUint8() & 0xFE;
    s.nmien = reader.ReadUint8() & 0xC0;
    s.nmist = reader.ReadUint8() | 0x1F;
}

void QVAnticEmulator::LoadStatePrivate(QVSaveStateReader& reader) {
    nsAnticSaveState::OldLoad& old = *mpOldLoad;
    QVSaveStateAntic& s = *old.mpState;
    // Replaces any internal record from an earlier chunk, so the fields start from their defaults.
    s.internal_state = new QVSaveStateAnticInternal;
    QVSaveStateAnticInternal& in = *s.internal_state;

    // x and y are kept at full width and reduced before narrowing. With 262 lines, a y of 300
    // becomes 38. The unreduced x serves again below as the bound for the buffer positions.
    const uint32 x = reader.ReadUint32();
    const uint32 y = reader.ReadUint32();
    s.x = (uint8)(x % kCyclesPerLine);
    old.mLines = reader.ReadUint32();
    s.y = (uint16)(y % (old.mLines >= 263 ? 312 : 262));
    // Read and dropped; skipping the read would shift every later field by four bytes.
    reader.ReadUint32();  // last line: follows from the line count
    in.dl_extra_loads_pending = reader.ReadBool();
    in.dl_active = reader.ReadBool();
    in.dl_dma_enabled_in_time = reader.ReadBool();
    in.pf_display_counter = reader.ReadSint32();
    in.pf_decode_counter = reader.ReadSint32();
    in.pf_decode_offset = reader.ReadSint32();
    in.pf_decode_char_offset = reader.ReadSint32();
    in.pf_dma_last_check_x = reader.ReadSint32();
    in.pf_dma_abnormal_char_inv = reader.ReadUint8();
    in.pf_dma_enabled = reader.ReadBool();
    in.pf_dma_active = reader.ReadBool();
    in.wsync_active = reader.ReadBool();
    in.wsync_release = reader.ReadBool();
    in.hscroll_enabled = reader.ReadBool();
    in.hscroll_delay = reader.ReadBool();
    in.row_stop_use_vscroll = reader.ReadBool();
    in.row_advance = reader.ReadBool();
    in.pending_nmis = reader.ReadUint8();
    in.early_nmien = reader.ReadUint8();
    in.early_nmien2 = reader.ReadUint8();
    in.row_counter = reader.ReadUint32();
    in.row_count = reader.ReadUint32();
    in.latched_vscroll = reader.ReadUint8();
    in.latched_vscroll2 = reader.ReadUint8();
    in.pf_row_dma_ptr_base = reader.ReadUint16();
    in.pf_row_dma_ptr_offset = reader.ReadUint16();
    in.pf_push_cycle_mask = reader.ReadUint32();
    in.pf_abnormal_dma_pattern = reader.ReadUint8();
    in.pf_ending_dma_pattern = reader.ReadUint8();
    in.pf_abnormal_decode_pattern = reader.ReadUint8();
    in.pf_abnormal_decode_shifter = reader.ReadUint8();
    in.pf_char_fetch_ptr = reader.ReadUint32();
    in.pf_width_shift = reader.ReadSint32();
    in.pf_hscroll_dma_offset = reader.ReadSint32();
    // Held in 32 bits until the range check below. Narrowed at once, a value of 256 would turn
    // into 0 and pass.
    const uint32 pushMode = reader.ReadUint32();
    in.pf_hires_mode = reader.ReadBool();
    reader.ReadUint32();  // the playfield width: follows from DMACTL
    const uint32 fetchWidth = reader.ReadUint32();
    in.pf_display_start = reader.ReadUint32();
    in.pf_display_end = reader.ReadUint32();
    in.pf_dma_start = reader.ReadUint32();
    in.pf_dma_vend = reader.ReadUint32();
    in.pf_dma_end = reader.ReadUint32();
    in.pf_dma_latched_start = reader.ReadUint32();
    in.pf_dma_latched_vend = reader.ReadUint32();
    in.pf_dma_latched_end = reader.ReadUint32();
    in.dl_control_prev = reader.ReadUint8();
    in.dl_control = reader.ReadUint8();
    in.dl_next = reader.ReadUint8();
    reader.ReadData(old.mData, sizeof old.mData);
    reader.ReadData(old.mChars, sizeof old.mChars);
    reader.ReadData(old.mDecode, sizeof old.mDecode);
    in.dlist_latch = reader.ReadUint16();
    in.wsync_pending = reader.ReadSint32();
    in.phantom_player_dma = reader.ReadBool();
    in.missile_dma_disabled_late = reader.ReadBool();

    // The old register queue is not carried over.
    for (uint32 n = reader.ReadUint32(); n; --n) {
        reader.ReadUint32();
        reader.ReadUint8();
        reader.ReadUint8();
    }
    in.pf_data_read = reader.ReadUint8();
    in.pf_data_write = reader.ReadUint8();
    in.pf_char_read = reader.ReadUint8();
    // A fetch or read position beyond the current cycle cannot belong to this line, so the state
    // is rejected.
    if (in.pf_data_read > x || in.pf_data_write > x || in.pf_char_read > x || pushMode > 3 || fetchWidth > 3)
        throw QVInvalidSaveStateException();
    in.pf_push_mode = (uint8)pushMode;
    in.pf_fetch_width = (uint8)fetchWidth;
    nsAnticSaveState::Validate(in);
    // Set last, so an exception on the way leaves it false.
    old.mbPrivate = true;
}

void QVAnticEmulator::EndLoadState(QVSaveStateReader&) {
    nsAnticSaveState::OldLoad& old = *mpOldLoad;
    const QVSaveStateAntic& s = *old.mpState;
    if (old.mbPrivate) {
        // Must be set before ApplyState, whose last step takes the video standard and the range of
        // mY from it.
        mScanlinesPerFrame = old.mLines;
        ApplyState(s, *s.internal_state, old.mData, old.mChars, old.mDecode);
        // The longer buffers of this form.
        memcpy(mPFDataBuffer, old.mData, sizeof old.mData);
        memcpy(mPFCharBuffer, old.mChars, sizeof old.mChars);
        memcpy(mPFDecodeBuffer, old.mDecode, sizeof old.mDecode);
        mPFDecodeWrittenTo = sizeof mPFDecodeBuffer;
    } else {
        // Registers only: the beam and the timing state stay as they are.
        mDMACTL = s.dmactl;
        mCHACTL = s.chactl;
        mDLIST = s.dlist;
        mHSCROL = s.hscrol;
        mVSCROL = s.vscrol;
        mPMBASE = s.pmbase;
        mCHBASE = s.chbase;
        mNMIEN = s.nmien;
        mNMIST = s.nmist;
        ResetBufferPositions();
        // Still needed with registers alone, as the masks, font, playfield width and DMA pattern
        // all have to follow the new values.
        EndLoadStateInternal();
    }
    FreeOldLoad();
}
