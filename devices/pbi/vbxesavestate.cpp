// The board's save state: the record's members in the order they are exchanged, and the core's
// side of saving and loading (the blitter's part is in vbxeblitter.cpp).
#include <devices/pbi/vbxe.h>
#include <devices/pbi/vbxesavestate.h>

#include <core/serializer.h>
#include <machine/irqcontroller.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

// One body serves reading and writing, so key names and their order can't drift apart between the
// two. It touches only the record, so a throw on a bad change list leaves the board's own state as
// it was. Only the queued GTIA changes, whose length varies, need separate code for the two
// directions.
template<class T>
void QVSaveStateVbxe::Exchange(T& rw) {
    rw.Transfer("memory", &mpMemory);
    rw.Transfer("arch_video_control", &mVideoControl);
    rw.Transfer("arch_xdl_adr_x", &mXDLBaseAddr);
    rw.Transfer("arch_csel", &mCSEL);
    rw.Transfer("arch_psel", &mPSEL);
    rw.Transfer("arch_colmask", &mColMask);
    rw.Transfer("arch_bl_adr_x", &mBlitListAddr);
    rw.Transfer("arch_p_x", mPriority, std::size(mPriority));
    rw.Transfer("arch_irq_control", &mIRQControl);
    rw.Transfer("arch_memac_b_control", &mMemacBControl);
    rw.Transfer("arch_memac_control", &mMemacControl);
    rw.Transfer("arch_memac_bank_sel", &mMemacBankSel);
    rw.Transfer("arch_pal", mPalettes, std::size(mPalettes));
    rw.Transfer("arch_coldetect", &mColDetect);
    rw.Transfer("arch_blt_collision_code", &mBlitCollisionCode);
    rw.Transfer("arch_blitter_busy", &mBlitterBusy);
    rw.Transfer("arch_irq_status", &mIRQStatus);
    rw.Transfer("int_xdl_addr", &mXDLAddr);
    rw.Transfer("int_xdl_repeat", &mXDLRepeat);
    rw.Transfer("int_pf_palette", &mPlayfieldPalette);
    rw.Transfer("int_ov_palette", &mOverlayPalette);
    rw.Transfer("int_ov_mode", &mOverlayMode);
    rw.Transfer("int_ov_width", &mOverlayWidth);
    rw.Transfer("int_ov_addr", &mOverlayAddr);
    rw.Transfer("int_ov_step", &mOverlayStep);
    rw.Transfer("int_ov_hscroll", &mOverlayHScroll);
    rw.Transfer("int_ov_vscroll", &mOverlayVScroll);
    rw.Transfer("int_ov_chbase", &mCharBase);
    rw.Transfer("int_ov_priority", &mOverlayPriority);
    rw.Transfer("int_ov_text_row", &mTextRow);
    rw.Transfer("int_map_enabled", &mbMapEnabled);
    rw.Transfer("int_map_addr", &mMapAddr);
    rw.Transfer("int_map_step", &mMapStep);
    rw.Transfer("int_map_hscroll", &mMapHScroll);
    rw.Transfer("int_map_vscroll", &mMapVScroll);
    rw.Transfer("int_map_width", &mMapWidth);
    rw.Transfer("int_map_height", &mMapHeight);
    rw.Transfer("int_map_row", &mMapRow);
    rw.Transfer("int_blit_list_addr", &mBlitListFetchAddr);
    rw.Transfer("int_blit_state", mBlitControlBlock, std::size(mBlitControlBlock));
    rw.Transfer("int_blit_cycles_pending", &mBlitCyclesPending);
    rw.Transfer("int_blit_height_left", &mBlitRowsLeft);
    rw.Transfer("int_blit_yzoom_counter", &mBlitZoomCounter);
    rw.Transfer("int_blit_stop_delay", &mBlitStopDelay);
    rw.Transfer("int_gtia_pal", mGTIAColors, std::size(mGTIAColors));
    rw.Transfer("int_gtia_prior", &mGTIAPRIOR);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        const uint32 n = rw.OpenArray("int_gtia_changes");
        // The vector has to be sized before the read because Transfer fills existing storage.
        // Writing already has its size, so it can pass data and length directly.
        mGTIAChanges.assign(n, 0);
        if (n)
            rw.Transfer(nullptr, mGTIAChanges.data(), n);
        rw.Close();
        if (n % 3)
            throw QVInvalidSaveStateException();
        // Positions sit at every third byte, so each is compared with the one three back. Equal
        // positions pass: 10, 10, 40 is accepted, while 10, 40, 39 throws.
        for (uint32 i = 3; i < n; i += 3)
            if (mGTIAChanges[i] < mGTIAChanges[i - 3])
                throw QVInvalidSaveStateException();
    } else {
        rw.Transfer("int_gtia_changes", mGTIAChanges.data(), mGTIAChanges.size());
    }
}

// The template's body is in this file, so other source files can link only to the instantiations
// named here.
template void QVSaveStateVbxe::Exchange(QVSerializer&);
template void QVSaveStateVbxe::Exchange(QVDeserializer&);

namespace {

// Swapping is its own inverse ($2D gives $D2 and back), so saving and loading share this helper.
uint8 SaveStateSwapNibbles(uint8 v) {
    return (uint8)((v << 4) | (v >> 4));
}

}  // namespace

kqrefptr<QVSaveStateVbxe> QVVBXEEmulator::SaveState() const {
    kqrefptr<QVSaveStateVbxe> p(new QVSaveStateVbxe);
    QVSaveStateVbxe& s = *p;
    // With shared or no memory the buffer pointer stays null, and LoadState tests for that before
    // copying.
    if (mpMemory && !mbSharedMemory) {
        s.mpMemory = new QVSaveStateMemoryBuffer;
        s.mpMemory->mpDirectPackagingPath = L"vbxe-mem.bin";
        s.mpMemory->GetWriteBuffer().assign(mpMemory, kLocalMemorySize);
    }
    // The transparency bit is inverted: XDL on with transparency off gives 1 | 4 = 5. LoadState
    // has to invert it again.
    s.mVideoControl = (uint8)((mbXDLEnabled ? 1 : 0) | (mbXColor ? 2 : 0) | (mbTransparency ? 0 : 4) |
                              (mbTrans15 ? 8 : 0));
    s.mXDLBaseAddr = mXDLBaseAddr;
    s.mCSEL = mCSEL;
    s.mPSEL = mPSEL;
    s.mColMask = mColMask;
    s.mBlitListAddr = mBlitListAddr;
    // The core keeps these complemented with the nibbles exchanged. A core value of $1F becomes
    // $E0, then $0E in the record; LoadState swaps first and complements second to get $1F back.
    for (uint32 i = 0; i < 4; ++i)
        s.mPriority[i] = SaveStateSwapNibbles((uint8)~mPriority[i]);
    s.mIRQControl = mbIRQEnabled ? 1 : 0;
    s.mMemacBControl = mMemacBControl;
    s.mMemacControl = mMemacControl;
    s.mMemacBankSel = mMemacBankSel;
    // The four palettes of 256 are flattened, so entry $203 is palette 2, colour 3.
    for (uint32 i = 0; i < 1024; ++i)
        s.mPalettes[i] = mPalettes[i >> 8][i & 255] & 0xFEFEFE;
    s.mColDetect = SaveStateSwapNibbles(mColDetect);
    s.mBlitCollisionCode = mBlitCollisionCode;
    s.mIRQStatus = mbIRQStatus ? 1 : 0;

    s.mXDLAddr = mXDLAddr;
    // Stored less one, so a counter of 1 is saved as 0; LoadState adds the one back.
    s.mXDLRepeat = (uint8)(mXDLRepeat - 1);
    s.mPlayfieldPalette = mPlayfieldPalette;
    s.mOverlayPalette = mOverlayPalette;
    // Indexed by the core's mode value, so the table has to follow the order of the kOvMode
    // values. LoadState decodes these codes bit by bit.
    static constexpr uint8 kModeCodes[5] = {0x00, 0x22, 0x02, 0x12, 0x01};
    s.mOverlayMode = kModeCodes[mOverlayMode];
    s.mOverlayWidth = mOverlayWidth;
    s.mOverlayAddr = mOverlayAddr;
    s.mOverlayStep = mOverlayStep;
    s.mOverlayHScroll = mOverlayHScroll;
    s.mOverlayVScroll = mOverlayVScroll;
    s.mCharBase = (uint8)(mCharBase >> 11);
    s.mOverlayPriority = mOverlayPriorityByte;
    s.mTextRow = (uint8)mTextRow;
    s.mbMapEnabled = mbMapEnabled;
    s.mMapAddr = mMapAddr;
    s.mMapStep = mMapStep;
    s.mMapHScroll = mMapHScroll;
    s.mMapVScroll = mMapVScroll;
    s.mMapWidth = (uint8)(mMapCellWidth - 1);
    s.mMapHeight = (uint8)(mMapCellHeight - 1);
    s.mMapRow = (uint8)mMapRow;

    SaveBlitterState(s);

    std::copy(mColorTableX, mColorTableX + 9, s.mGTIAColors);
    s.mGTIAPRIOR = mPRIOR;
    // Changes before mRegisterChangeNext are left out. With next at 2 and count at 5, three
    // changes go out as nine bytes, and LoadState restarts with next 0 and count 3.
    for (uint32 i = mRegisterChangeNext; i < mRegisterChangeCount; ++i) {
        const RegisterChange& c = mRegisterChanges[i];
        s.mGTIAChanges.insert(s.mGTIAChanges.end(), {c.mPosition, c.mRegister, c.mValue});
    }
    return p;
}

void QVVBXEEmulator::LoadState(const QVSaveStateVbxe* state) {
    // A null state loads through the same path as a real one, using a record of defaults. Zero
    // there does not always mean zero in the core: transparency comes on, priorities become $FF
    // and map cells become 1 by 1.
    const QVSaveStateVbxe zeros;
    const QVSaveStateVbxe& s = state ? *state : zeros;

    if (mpMemory && !mbSharedMemory) {
        // Clearing first means a missing or short buffer leaves zeros, not old contents, in the
        // rest. A longer buffer is cut at kLocalMemorySize.
        std::memset(mpMemory, 0, kLocalMemorySize);
        if (s.mpMemory) {
            const auto& bytes = s.mpMemory->GetReadBuffer();
            std::memcpy(mpMemory, bytes.data(), std::min<size_t>(bytes.size(), kLocalMemorySize));
        }
    }

    mbXDLEnabled = (s.mVideoControl & 1) != 0;
    mbXColor = (s.mVideoControl & 2) != 0;
    mbTransparency = (s.mVideoControl & 4) == 0;
    mbTrans15 = (s.mVideoControl & 8) != 0;
    mXDLBaseAddr = s.mXDLBaseAddr & kLocalAddressMask;
    mXDLAddr = s.mXDLAddr & kLocalAddressMask;
    mCSEL = s.mCSEL;
    mPSEL = s.mPSEL & 3;
    mColMask = s.mColMask;
    mbIRQEnabled = (s.mIRQControl & 1) != 0;
    for (uint32 i = 0; i < 4; ++i)
        mPriority[i] = (uint8)~SaveStateSwapNibbles(s.mPriority[i]);
    const uint8 memac[3] = {s.mMemacBControl, s.mMemacControl, s.mMemacBankSel};
    uint8* const memacRegs[3] = {&mMemacBControl, &mMemacControl, &mMemacBankSel};
    // The maps are rebuilt after each register that differs, and not at all when the three already
    // match.
    for (uint32 i = 0; i < 3; ++i) {
        if (*memacRegs[i] != memac[i]) {
            *memacRegs[i] = memac[i];
            UpdateMemoryMaps();
        }
    }
    mBlitListAddr = s.mBlitListAddr & kLocalAddressMask;
    mColDetect = SaveStateSwapNibbles(s.mColDetect);
    mBlitCollisionCode = s.mBlitCollisionCode;
    mbIRQStatus = (s.mIRQStatus & 1) != 0;
    UpdateColorTable();

    // Bit 0 of each component repeats its bit 7, as a palette write makes it; an entry of
    // palette 0 that is GTIA's colour in its seven bits stays GTIA's colour, so that a palette
    // no program wrote draws as it did.
    for (uint32 i = 0; i < 1024; ++i) {
        // Masking again makes the comparison hold even if the record carries low bits. For an
        // entry that is not GTIA's, $80FE02 becomes $81FF02.
        const uint32 v = s.mPalettes[i] & 0xFEFEFE;
        const bool gtia = i < 256 && v == (mDefaultPalette[i] & 0xFEFEFE);
        mPalettes[i >> 8][i & 255] = gtia ? mDefaultPalette[i] : v | ((v >> 7) & 0x010101);
    }
    mbPaletteWritten = true;
    RecorrectPalettes();

    mXDLRepeat = s.mXDLRepeat + 1;
    mPlayfieldPalette = s.mPlayfieldPalette & 3;
    mOverlayPalette = s.mOverlayPalette & 3;
    // Bit 0 wins over the rest, then bit 1 selects a graphics mode: $12 is HR, $22 is LR and $02
    // is SR. A code with neither bit set turns the overlay off.
    if (s.mOverlayMode & 1)
        mOverlayMode = kOvMode_Text;
    else if (s.mOverlayMode & 2)
        mOverlayMode = (s.mOverlayMode & 0x10) ? kOvMode_HR : (s.mOverlayMode & 0x20) ? kOvMode_LR : kOvMode_SR;
    else
        mOverlayMode = kOvMode_Off;
    // A width other than 1 or 2 falls back to narrow, so an odd value in the record can't reach
    // the core.
    mOverlayWidth = s.mOverlayWidth == 1 ? kOvWidth_Normal : s.mOverlayWidth == 2 ? kOvWidth_Wide : kOvWidth_Narrow;
    mOverlayAddr = s.mOverlayAddr & kLocalAddressMask;
    mOverlayStep = s.mOverlayStep & 0xFFF;
    mOverlayHScroll = s.mOverlayHScroll & 7;
    mOverlayVScroll = s.mOverlayVScroll & 7;
    mTextRow = s.mTextRow & 7u;
    mCharBase = s.mCharBase * 2048u;
    mOverlayPriorityByte = s.mOverlayPriority;
    mOverlayPriority = (uint8)~SaveStateSwapNibbles(s.mOverlayPriority);
    // The attribute byte as an entry would have written it, for the history.
    mOverlayAttrByte = (uint8)(mPlayfieldPalette << 6 | mOverlayPalette << 4 | mOverlayWidth);
    mbMapEnabled = s.mbMapEnabled;
    mMapAddr = s.mMapAddr & kLocalAddressMask;
    mMapStep = s.mMapStep & 0xFFF;
    mMapHScroll = s.mMapHScroll & 0x1F;
    mMapVScroll = s.mMapVScroll & 0x1F;
    // The mask before the addition keeps cell sizes within 1 to 32: a stored 7 gives 8, and a
    // stored $FF gives 32.
    mMapCellWidth = (uint8)((s.mMapWidth & 0x1F) + 1);
    mMapCellHeight = (uint8)((s.mMapHeight & 0x1F) + 1);
    mMapRow = s.mMapRow & 0x1Fu;

    LoadBlitterState(s);

    // The nine colours go to consecutive registers, $12 to $1A, in the order SaveState copied
    // them; PRIOR follows at $1B.
    for (uint8 i = 0; i < 9; ++i)
        SetRegisterImmediate((uint8)(0x12 + i), s.mGTIAColors[i]);
    SetRegisterImmediate(0x1B, s.mGTIAPRIOR);
    mRegisterChanges.clear();
    // The bound drops an incomplete trailing triple, which matters for a record that did not come
    // through Exchange's check.
    for (size_t i = 0; i + 3 <= s.mGTIAChanges.size(); i += 3)
        mRegisterChanges.push_back(RegisterChange{s.mGTIAChanges[i], s.mGTIAChanges[i + 1], s.mGTIAChanges[i + 2]});
    mRegisterChangeCount = (uint32)mRegisterChanges.size();
    mRegisterChangeNext = 0;

    // Done last, from the restored enable and status flags. The negate matters as much as the
    // assert: without it, an interrupt raised before the load could stay asserted.
    if (mpIRQ) {
        if (mbIRQEnabled && mbIRQStatus)
            mpIRQ->Assert(kIRQMask, false);
        else
            mpIRQ->Negate(kIRQMask, false);
    }
}
