// GTIA's save states (the record form both ways, the older chunked form read only), the
// scanline renderer's part of them, the register snapshot and the status dump.
#include <chips/video/gtia.h>

#include <chips/video/gtiarenderer.h>
#include <chips/video/gtiavbxe.h>
#include <chips/video/videoconnections.h>
#include <chips/video/videosavestate.h>
#include <core/legacysavestate.h>
#include <cpu/cpuconsole.h>

#include <algorithm>
#include <cstring>

namespace nsGtiaSaveState {

// One id serves both chunks of the older form: BeginLoadState registers it once in the Arch
// section and once in the Private section, and the section decides which handler runs.
constexpr uint32 kChunkGtia = QVSaveStateChunkId("GTIA");

// Values read from the older form until the end of the load.
struct OldLoad {
    kqrefptr<QVSaveStateGtia> mpState{new QVSaveStateGtia};
    kqrefptr<QVSaveStateGtiaRenderer> mpRenderer{new QVSaveStateGtiaRenderer};
    // Each flag is set as the last step of its chunk's handler, so a chunk whose reading threw
    // never counts as present in EndLoadState.
    bool mbArch = false;
    bool mbPrivate = false;
    // Players 0-3, then missiles 0-3, in the packed form of mPlayerCollFlags and
    // mMissileCollFlags, so EndLoadState copies them across without conversion.
    uint8 mCollisions[8] = {};
    bool mbHiresTreatment = false;
    uint8 mActivePRIOR = 0;
    kqfastvector<QVGTIAEmulator::RegisterChange> mChanges;
};

// P0PL-P3PL from the player collision bytes, without the collision mask.
void ComposePlayerCollisions(const uint8 p[4], uint8 out[4]) {
    // A player pair is held once, in the byte of the higher-numbered player: bit 4 + m of p[n]
    // means player n met player m, with m < n. The registers show it from both sides, so each bit
    // is spread to its mirror too. With p[3] = 0x50 (player 3 met players 0 and 2), out[3] is 5,
    // and out[0] and out[2] each get 8.
    out[0] = (uint8)(((p[1] >> 3) & 0x02) | ((p[2] >> 2) & 0x04) | ((p[3] >> 1) & 0x08));
    out[1] = (uint8)(((p[1] >> 4) & 0x01) | ((p[2] >> 3) & 0x04) | ((p[3] >> 2) & 0x08));
    out[2] = (uint8)(((p[2] >> 4) & 0x03) | ((p[3] >> 3) & 0x08));
    out[3] = (uint8)((p[3] >> 4) & 0x07);
}

}  // namespace nsGtiaSaveState

// ---- renderer ---------------------------------------------------------------------------------------

void QVGTIARenderer::SaveState(IQVObjectState** out) const {
    kqrefptr<QVSaveStateGtiaRenderer> state(new QVSaveStateGtiaRenderer);
    // Only changes not yet applied are saved, flattened to three bytes each (position, register,
    // value). LoadState can therefore restart with mChangeIndex at 0.
    for (size_t i = mChangeIndex; i < mChanges.size(); ++i) {
        state->internal_state.push_back(mChanges[i].mX);
        state->internal_state.push_back(mChanges[i].mReg);
        state->internal_state.push_back(mChanges[i].mValue);
    }
    state->active_prior = mPRIOR;
    state->hires_mode = mbHires;
    // A left border left as filled in is a line not rendered yet.
    state->render_x = (uint8)(mbLeftBorderSkipped && mX == 34 ? 0 : mX);
    *out = state.release();
}

// Without a matching record the pending changes are still dropped, so nothing queued before the
// load can reach a line after it.
void QVGTIARenderer::LoadState(const IQVObjectState* state) {
    const QVSaveStateGtiaRenderer* record = QVCastObjectState<QVSaveStateGtiaRenderer>(state);
    mChanges.clear();
    mChangeIndex = 0;
    mbLeftBorderSkipped = false;
    if (record) {
        mbHires = record->hires_mode;
        mPRIOR = record->active_prior;
        mX = record->render_x;
        const kqfastvector<uint8>& v = record->internal_state;
        // The bound i + 2 keeps the reads inside the vector: an incomplete last triple is ignored,
        // so 7 bytes give two changes. QVGTIAEmulator::LoadState refuses such a length before it
        // gets here.
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            mChanges.push_back(RegisterChange{v[i], v[i + 1], v[i + 2]});
    }
    // The table depends on mPRIOR, so it is selected after the record's value is in place.
    SelectPriorityTable();
}

// The order of the reads is the stored layout. The older form keeps the whole change list and the
// index of the next one to apply, where the record form keeps just the pending changes.
void QVGTIARenderer::ReadOldState(QVSaveStateReader& reader, QVSaveStateGtiaRenderer& out) {
    out.render_x = (uint8)reader.ReadUint32();
    const uint32 next = reader.ReadUint32();
    const uint32 count = reader.ReadUint32();
    out.hires_mode = reader.ReadBool();
    out.active_prior = reader.ReadUint8();
    // Checked before any change is read. Dividing the bytes left avoids an overflow: a count of
    // 0x55555556 times 3 would wrap to 2 in 32 bits and pass. next == count is valid and means
    // that nothing is pending.
    if (next > count || count > reader.GetAvailable() / 3)
        throw QVInvalidSaveStateException();
    out.internal_state.clear();
    // Changes already applied are read as well and then dropped, which keeps the reader in step
    // with the data. With next = 2 and count = 5, 15 bytes are consumed and the last 9 kept.
    for (uint32 i = 0; i < count; ++i) {
        uint8 rc[3];
        reader.ReadData(rc, 3);
        if (i >= next)
            out.internal_state.insert(out.internal_state.end(), rc, rc + 3);
    }
}

// ---- saving -----------------------------------------------------------------------------------------

void QVGTIAEmulator::SaveState(IQVObjectState** out) {
    // As for a collision read: the merge catches up with the beam first, so the collisions are
    // current and every change still queued lies ahead of it.
    Sync(0);
    FoldCollisions();

    kqrefptr<QVSaveStateGtia> state(new QVSaveStateGtia);
    QVSaveStateGtia& s = *state;
    memcpy(s.hpospn, mSpritePos, 4);
    memcpy(s.hposmn, mSpritePos + 4, 4);
    // Objects 0-3 are the players, 4-7 the missiles. The missiles share one size and one graphics
    // byte, two bits each, and their latch holds its data in the top two bits: a latch of 0xC0 in
    // missile 2 becomes 3 << 4 = 0x30 in grafm. The |= relies on both bytes being 0 in the new
    // record.
    for (int n = 0; n < 4; ++n) {
        s.sizepn[n] = mSprites[n].mState.mSizeMode;
        s.sizem |= (uint8)((mSprites[4 + n].mState.mSizeMode & 3) << (2 * n));
        s.grafpn[n] = mSprites[n].mState.mLatch;
        s.grafm |= (uint8)((mSprites[4 + n].mState.mLatch >> 6) << (2 * n));
    }
    memcpy(s.colpm, mPMColor, 4);
    memcpy(s.colpf, mPFColor, 4);
    s.colbk = mPFBAK;
    s.prior = mPRIOR;
    s.vdelay = mVDELAY;
    s.gractl = mGRACTL;
    s.consol = mConsoleOutput;
    // In the flag bytes the low nibble holds the playfield collisions and the high nibble those
    // with players.
    for (int n = 0; n < 4; ++n) {
        s.pnpf[n] = mPlayerCollFlags[n] & 15;
        s.mnpf[n] = mMissileCollFlags[n] & 15;
        s.mnpl[n] = mMissileCollFlags[n] >> 4;
    }
    nsGtiaSaveState::ComposePlayerCollisions(mPlayerCollFlags, s.pnpl);

    s.internal_state = new QVSaveStateGtiaInternal;
    QVSaveStateGtiaInternal& in = *s.internal_state;
    for (size_t i = mRCIndex; i < mRCQueue.size(); ++i) {
        // Positions can be negative, and the cast keeps them: -2 is stored as 65534, and the cast
        // to sint16 in LoadState gives -2 again.
        in.register_changes.push_back((uint16)mRCQueue[i].mX);
        in.register_changes.push_back(mRCQueue[i].mReg);
        in.register_changes.push_back(mRCQueue[i].mValue);
    }
    in.hires_latch = mbHiresTreatment;
    in.active_prior = mActivePRIOR;
    // SaveState hands its caller a reference. It is released only after the record's own pointer
    // has taken the object; released earlier, the object could be destroyed before it is stored.
    // The downcast holds because the renderer creates exactly this type.
    IQVObjectState* renderer = nullptr;
    mpRenderer->SaveState(&renderer);
    in.renderer_state = static_cast<QVSaveStateGtiaRenderer*>(renderer);
    renderer->Release();

    *out = state.release();
}

// ---- loading ----------------------------------------------------------------------------------------

void QVGTIAEmulator::ApplySavedRegisters(const QVSaveStateGtia& s) {
    RestartLineColors();
    memcpy(mSpritePos, s.hpospn, 4);
    memcpy(mSpritePos + 4, s.hposmn, 4);
    // mRegisterReadBack keeps the bytes as they stand in the record, while the working members
    // below may hold masked ones: a colour of 0x35 is drawn as 0x34 but stays 0x35 here.
    memcpy(mRegisterReadBack, mSpritePos, 8);
    for (int n = 0; n < 4; ++n) {
        mSprites[n].mState.mSizeMode = s.sizepn[n];
        mSprites[4 + n].mState.mSizeMode = (s.sizem >> (2 * n)) & 3;
        mSprites[n].mState.mLatch = s.grafpn[n];
        // The reverse of the packing in SaveState: 0x30 in grafm gives missile 2 the bits 3,
        // shifted up to a latch of 0xC0. The mask means that sizem and grafm need no range check.
        mSprites[4 + n].mState.mLatch = (uint8)(((s.grafm >> (2 * n)) & 3) << 6);
        mRegisterReadBack[0x08 + n] = s.sizepn[n];
        mRegisterReadBack[0x0D + n] = s.grafpn[n];
        mPMColor[n] = s.colpm[n] & 0xFE;
        mPFColor[n] = s.colpf[n] & 0xFE;
        mRegisterReadBack[0x12 + n] = s.colpm[n];
        mRegisterReadBack[0x16 + n] = s.colpf[n];
    }
    NoteMissileLatches();
    mRegisterReadBack[0x0C] = s.sizem;
    mRegisterReadBack[0x11] = s.grafm;
    mPFBAK = s.colbk & 0xFE;
    mRegisterReadBack[0x1A] = s.colbk;
    // In CTIA mode the top two bits, which select the special colour modes, are dropped: 0xC1
    // becomes 0x01. Everything later that compares mPRIOR with 0x40 then takes the normal path.
    mPRIOR = mbCTIAMode ? s.prior & 0x3F : s.prior;
    mVDELAY = s.vdelay;
    mGRACTL = s.gractl;
    mConsoleOutput = s.consol & 0x0F;
    mRegisterReadBack[0x1B] = mPRIOR;
    mRegisterReadBack[0x1C] = mVDELAY;
    mRegisterReadBack[0x1D] = mGRACTL;
    mRegisterReadBack[0x1F] = mConsoleOutput;
}

void QVGTIAEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateGtia* record = QVCastObjectState<QVSaveStateGtia>(state);
    kqrefptr<QVSaveStateGtia> empty;
    // A missing record or one of another type loads as a default-constructed one. The pointer is
    // declared at function level because s refers to the object until the end.
    if (!record) {
        empty = new QVSaveStateGtia;
        record = empty.get();
    }
    const QVSaveStateGtia& s = *record;
    const QVSaveStateGtiaInternal* in = s.internal_state.get();

    // Size modes select the objects' state machines.
    for (uint8 mode : s.sizepn) {
        if (mode > 3)
            throw QVInvalidSaveStateException();
    }
    // The loop that rebuilds the queue reads i + 1 and i + 2 without a bound of its own, so the
    // length must be a multiple of three.
    if (in && in->register_changes.size() % 3)
        throw QVInvalidSaveStateException();
    // The renderer would accept this length and skip the remainder. Testing it here refuses the
    // state while the emulator is still unchanged.
    if (in && in->renderer_state && in->renderer_state->internal_state.size() % 3)
        throw QVInvalidSaveStateException();

    // The checks above are done, and from here on the running state is overwritten.
    ResetSprites();
    ApplySavedRegisters(s);
    for (int n = 0; n < 4; ++n) {
        mPlayerCollFlags[n] = s.pnpf[n] & 15;
        mMissileCollFlags[n] = (uint8)(((s.mnpl[n] & 15) << 4) | (s.mnpf[n] & 15));
    }
    // Just the bits for lower-numbered players are taken, since the flag bytes hold each pair
    // once. The mirrored bits in pnpl, and all of pnpl[0], are ignored. A 1 in pnpl[3] (player 0)
    // becomes 0x10 in mPlayerCollFlags[3].
    mPlayerCollFlags[1] |= (uint8)((s.pnpl[1] & 1) << 4);
    mPlayerCollFlags[2] |= (uint8)((s.pnpl[2] & 3) << 4);
    mPlayerCollFlags[3] |= (uint8)((s.pnpl[3] & 7) << 4);
    memset(mCollisionWords, 0, sizeof mCollisionWords);

    mRCQueue.clear();
    mRCIndex = 0;
    // Defaults for a record without internal state: PRIOR counts as already in effect, and the
    // hires treatment follows the rule StartLine uses. The block below replaces both when the
    // internal part exists.
    mActivePRIOR = mPRIOR;
    mbHiresTreatment = mPRIOR < 0x40 && mbHiresMode;
    if (in) {
        mbHiresTreatment = in->hires_latch;
        mActivePRIOR = in->active_prior;
        for (size_t i = 0; i < in->register_changes.size(); i += 3)
            mRCQueue.push_back(RegisterChange{(sint16)in->register_changes[i], (uint8)in->register_changes[i + 1],
                                              (uint8)in->register_changes[i + 2]});
    }
    mpRenderer->LoadState(in ? in->renderer_state.get() : nullptr);
    PostLoadState();
}

// The common end of both load forms. It pushes the loaded values to the parts that keep their own
// copy, so it must run after the registers and the renderer's record have been applied.
void QVGTIAEmulator::PostLoadState() {
    mbModeWork = true;
    mpConnections->GTIASetSpeaker((mConsoleOutput & 8) != 0);
    // The renderer's record carries no colours, so without these calls it would go on drawing with
    // those from before the load.
    for (uint8 i = 0; i < 4; ++i) {
        mpRenderer->SetRegisterImmediate((uint8)(0x12 + i), mPMColor[i]);
        mpRenderer->SetRegisterImmediate((uint8)(0x16 + i), mPFColor[i]);
    }
    mpRenderer->SetRegisterImmediate(0x1A, mPFBAK);
    // An attached VBXE core draws with GTIA's colours and PRIOR: it gets the loaded ones.
    if (mpVBXE) {
        for (uint8 reg = 0x12; reg <= 0x1B; ++reg)
            mpVBXE->SetRegisterImmediate(reg, reg == 0x1B ? mPRIOR : mRegisterReadBack[reg]);
    }
    // The row pointer belongs to the line that was being drawn before the load. StartLine picks a
    // new one for the next line.
    mpDst = nullptr;
    mpRenderer->EndScanline();
    // The cautious value: while it is set, UpdatePlayfield320 does not hold a hires line back on
    // the assumption that the line has no object data.
    mbAnySpriteData = true;
    // The merge stands where a save left it: caught up with the beam.
    mX = std::min<sint32>((sint32)mpConnections->GTIAGetXClock(), 226) + 2;
    SortSpritePositions();
    // The loads fill mRCQueue directly, bypassing AddRegisterChange, which would have noted the
    // objects each change touches. All eight are marked instead; SyncTo clears the mask once the
    // queue has run out.
    mQueuedObjects = 0xFF;
}

// ---- the older chunked form -------------------------------------------------------------------------

void QVGTIAEmulator::FreeOldLoad() {
    // A load refused by an exception never reaches EndLoadState and leaves its object behind,
    // which is why BeginLoadState calls this first. Deleting null does nothing, so repeated calls
    // are harmless.
    delete mpOldLoad;
    mpOldLoad = nullptr;
}

// The handlers only collect values in mpOldLoad, and EndLoadState applies them. Apart from the
// object reset below, the emulator keeps its state until then.
void QVGTIAEmulator::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVGTIAEmulator>;
    FreeOldLoad();
    mpOldLoad = new nsGtiaSaveState::OldLoad;
    reader.RegisterHandler(kQVSaveStateSection_Arch, nsGtiaSaveState::kChunkGtia,
                           Handler(this, &QVGTIAEmulator::LoadStateArch));
    reader.RegisterHandler(kQVSaveStateSection_Private, nsGtiaSaveState::kChunkGtia,
                           Handler(this, &QVGTIAEmulator::LoadStatePrivate));
    reader.RegisterHandler(kQVSaveStateSection_ResetPrivate, 0,
                           Handler(this, &QVGTIAEmulator::LoadStateResetPrivate));
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVGTIAEmulator::EndLoadState));
    ResetSprites();
}

void QVGTIAEmulator::LoadStateArch(QVSaveStateReader& reader) {
    QVSaveStateGtia& s = *mpOldLoad->mpState;
    reader.ReadData(s.hpospn, 4);
    reader.ReadData(s.hposmn, 4);
    // Masked here, so an out-of-range size in the older form is reduced to 0-3, where the record
    // form refuses it.
    for (uint8& size : s.sizepn)
        size = reader.ReadUint8() & 3;
    s.sizem = reader.ReadUint8();
    reader.ReadData(s.grafpn, 4);
    s.grafm = reader.ReadUint8();
    reader.ReadData(s.colpm, 4);
    reader.ReadData(s.colpf, 4);
    s.colbk = reader.ReadUint8();
    s.prior = reader.ReadUint8();
    s.vdelay = reader.ReadUint8();
    s.gractl = reader.ReadUint8();
    s.consol = reader.ReadUint8();
    mpOldLoad->mbArch = true;
}

void QVGTIAEmulator::LoadStatePrivate(QVSaveStateReader& reader) {
    nsGtiaSaveState::OldLoad& old = *mpOldLoad;
    reader.ReadData(old.mCollisions, 8);
    old.mbHiresTreatment = reader.ReadBool();
    old.mActivePRIOR = reader.ReadUint8();
    const uint32 count = reader.ReadUint32();
    if (count > reader.GetAvailable() / 3)
        throw QVInvalidSaveStateException();
    // A repeated chunk replaces the changes of the earlier one instead of adding to them.
    old.mChanges.clear();
    for (uint32 i = 0; i < count; ++i) {
        uint8 rc[3];
        reader.ReadData(rc, 3);
        // Positions are single bytes in this form, so they range over 0-255 and are never
        // negative.
        old.mChanges.push_back(RegisterChange{rc[0], rc[1], rc[2]});
    }
    // The renderer's part follows in the same chunk, so the loop above must have consumed exactly
    // three bytes per change.
    QVGTIARenderer::ReadOldState(reader, *old.mpRenderer);
    old.mbPrivate = true;
}

void QVGTIAEmulator::LoadStateResetPrivate(QVSaveStateReader&) {
    // Applied at the end, with the registers: the chunks may still be refused until then.
}

void QVGTIAEmulator::EndLoadState(QVSaveStateReader&) {
    nsGtiaSaveState::OldLoad& old = *mpOldLoad;
    // Comes first because the branch without private data takes PRIOR from the registers applied
    // here. Without an Arch chunk the current registers stay.
    if (old.mbArch)
        ApplySavedRegisters(*old.mpState);

    mRCQueue.clear();
    mRCIndex = 0;
    if (old.mbPrivate) {
        memcpy(mPlayerCollFlags, old.mCollisions, 4);
        memcpy(mMissileCollFlags, old.mCollisions + 4, 4);
        memset(mCollisionWords, 0, sizeof mCollisionWords);
        mbHiresTreatment = old.mbHiresTreatment;
        mActivePRIOR = old.mActivePRIOR;
        for (const RegisterChange& rc : old.mChanges)
            mRCQueue.push_back(rc);
        mpRenderer->LoadState(old.mpRenderer.get());
    } else {
        // Nothing of the implementation's own state: objects start empty (BeginLoadState),
        // the renderer from PRIOR as written.
        mbHiresTreatment = false;
        mActivePRIOR = mPRIOR;
        mpRenderer->ResetState();
        mpRenderer->SetRegisterImmediate(0x1B, mPRIOR);
    }
    // old refers to the object freed here and must not be used beyond this point.
    FreeOldLoad();
    PostLoadState();
}

// ---- diagnostics ------------------------------------------------------------------------------------

void QVGTIAEmulator::GetRegisterState(QVGTIARegisterState& state) const {
    // The read-back bytes are only the base: the live values are laid over them, leaving 0x1E as
    // the one register still taken from here. Nothing is caught up first, so changes still queued
    // do not show.
    memcpy(state.mReg, mRegisterReadBack, 32);
    memcpy(state.mReg, mSpritePos, 8);
    uint8 sizem = 0, grafm = 0;
    for (int n = 0; n < 4; ++n) {
        state.mReg[0x08 + n] = mSprites[n].mState.mSizeMode;
        sizem |= (uint8)((mSprites[4 + n].mState.mSizeMode & 3) << (2 * n));
        state.mReg[0x0D + n] = mSprites[n].mState.mLatch;
        grafm |= (uint8)((mSprites[4 + n].mState.mLatch >> 6) << (2 * n));
        state.mReg[0x12 + n] = mPMColor[n];
        state.mReg[0x16 + n] = mPFColor[n];
    }
    state.mReg[0x0C] = sizem;
    state.mReg[0x11] = grafm;
    state.mReg[0x1A] = mPFBAK;
    state.mReg[0x1B] = mPRIOR;
    state.mReg[0x1C] = mVDELAY;
    state.mReg[0x1D] = mGRACTL;
    state.mReg[0x1F] = mConsoleOutput;
}

void QVGTIAEmulator::DumpStatus() {
    for (int n = 0; n < 4; ++n)
        QVConsolePrintfImpl("Player  %d: color = %02X, pos = %02X, size=%d, data = %02X\n", n, mPMColor[n],
                            mSpritePos[n], mSprites[n].mState.mSizeMode, mSprites[n].mState.mLatch);
    // With PRIOR bit 4 set the missiles take the colour of playfield 3 in place of their player's,
    // and the dump follows that.
    for (int n = 0; n < 4; ++n)
        QVConsolePrintfImpl("Missile %d: color = %02X, pos = %02X, size=%d, data = %02X\n", n,
                            (mPRIOR & 0x10) ? mPFColor[3] : mPMColor[n], mSpritePos[4 + n],
                            mSprites[4 + n].mState.mSizeMode, mSprites[4 + n].mState.mLatch >> 6);
    QVConsolePrintfImpl("Playfield colors: %02X | %02X %02X %02X %02X\n", mPFBAK, mPFColor[0], mPFColor[1],
                        mPFColor[2], mPFColor[3]);
    // Indexed by the top two bits of PRIOR. For 0x51 the line shows priority 1, pl5 and the mode
    // with 1 color / 16 lumas.
    static const char* const kModes[4] = {", normal", ", 1 color / 16 lumas", ", 9 colors", ", 16 colors / 1 luma"};
    QVConsolePrintfImpl("PRIOR:  %02X (pri=%2d%s%s %s)\n", mPRIOR, mPRIOR & 15, (mPRIOR & 0x10) ? ", pl5" : "",
                        (mPRIOR & 0x20) ? ", multicolor" : "", kModes[mPRIOR >> 6]);
    QVConsolePrintfImpl("VDELAY: %02X\n", mVDELAY);
    QVConsolePrintfImpl("GRACTL: %02X%s%s%s\n", mGRACTL, (mGRACTL & 4) ? ", latched" : "",
                        (mGRACTL & 2) ? ", player DMA" : "", (mGRACTL & 1) ? ", missile DMA" : "");
    const uint8 inputs = ReadConsoleSwitchInputs();
    // A switch is listed when its bit is 0 in either input byte or 1 in the console output. Inputs
    // of 0x0F and 0x0E with output 0 give 0xF1, whose bit 0 shows start.
    const uint8 shown = (uint8)(~(mSwitchInput & mForcedSwitchInput) | mConsoleOutput);
    QVConsolePrintfImpl("CONSOL: %02X set <-> %02X input%s%s%s%s\n", mConsoleOutput, inputs,
                        (mConsoleOutput & 8) ? ", speaker" : "", (shown & 4) ? ", option" : "",
                        (shown & 2) ? ", select" : "", (shown & 1) ? ", start" : "");

    static const char* const kPF[4] = {" PF0", " PF1", " PF2", " PF3"};
    static const char* const kPL[4] = {" P0", " P1", " P2", " P3"};
    // Prints one collision register, with a label for each of bits 0-3. When read, registers
    // 0x00-0x0F are the collisions, in four groups of four; when written, 0x00-0x07 are the object
    // positions.
    auto line = [this](const char* format, int n, uint8 reg, const char* const* labels) {
        const uint8 v = ReadByte(reg);
        QVConsolePrintfImpl(format, '0' + n, (v & 1) ? labels[0] : "", (v & 2) ? labels[1] : "",
                            (v & 4) ? labels[2] : "", (v & 8) ? labels[3] : "");
    };
    for (int n = 0; n < 4; ++n)
        line("M%cPF:%s%s%s%s\n", n, (uint8)n, kPF);
    for (int n = 0; n < 4; ++n)
        line("P%cPF:%s%s%s%s\n", n, (uint8)(4 + n), kPF);
    for (int n = 0; n < 4; ++n)
        line("M%cPL:%s%s%s%s\n", n, (uint8)(8 + n), kPL);
    for (int n = 0; n < 4; ++n)
        line("P%cPL:%s%s%s%s\n", n, (uint8)(12 + n), kPL);
}
