// Save-state records of the video chips: ANTIC's registers and timing state, GTIA's registers,
// collisions and queued writes, and the scanline renderer's pending line state. The chips fill
// them in SaveState and restore from them in LoadState; the records only carry the values.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/serialization.h>

class QVSaveStateAnticInternal final
    : public QVSnapExchangeObject<QVSaveStateAnticInternal, "QVSaveStateAnticInternal"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 pf_data_read = 0;
    uint8 pf_data_write = 0;
    uint8 pf_char_read = 0;
    // Three values per queued register update: due time minus the current time, register,
    // value.
    kqfastvector<uint32> register_updates;
    bool dl_extra_loads_pending = false;
    bool dl_active = false;
    bool dl_dma_enabled_in_time = false;
    sint32 pf_display_counter = 0;
    sint32 pf_decode_counter = 0;
    sint32 pf_decode_offset = 0;
    sint32 pf_decode_char_offset = 0;
    sint32 pf_dma_last_check_x = 0;
    uint8 pf_dma_abnormal_char_inv = 0;
    bool pf_dma_enabled = false;
    bool pf_dma_active = false;
    bool wsync_active = false;
    bool wsync_release = false;
    bool rnmi_pending = false;
    bool hscroll_enabled = false;
    bool hscroll_delay = false;
    bool row_stop_use_vscroll = false;
    bool row_advance = false;
    uint8 pending_nmis = 0;
    uint8 early_nmien = 0;
    uint8 early_nmien2 = 0;
    uint32 row_counter = 0;
    uint32 row_count = 0;
    uint8 latched_vscroll = 0;
    uint8 latched_vscroll2 = 0;
    uint16 pf_row_dma_ptr_base = 0;
    uint16 pf_row_dma_ptr_offset = 0;

    uint32 pf_push_cycle_mask = 0;
    uint8 pf_abnormal_dma_pattern = 0;
    uint8 pf_ending_dma_pattern = 0;
    uint8 pf_abnormal_decode_pattern = 0;
    uint8 pf_abnormal_decode_shifter = 0;
    uint32 pf_char_fetch_ptr = 0;
    sint32 pf_width_shift = 0;
    sint32 pf_hscroll_dma_offset = 0;
    uint8 pf_push_mode = 0;
    bool pf_hires_mode = false;
    uint8 pf_width = 0;
    uint8 pf_fetch_width = 0;
    uint32 pf_display_start = 0;
    uint32 pf_display_end = 0;
    uint32 pf_dma_start = 0;
    uint32 pf_dma_vend = 0;
    uint32 pf_dma_end = 0;
    uint32 pf_dma_latched_start = 0;
    uint32 pf_dma_latched_vend = 0;
    uint32 pf_dma_latched_end = 0;
    uint8 dl_control_prev = 0;
    uint8 dl_control = 0;
    uint8 dl_next = 0;
    uint8 pf_data_buffer[114] = {};
    uint8 pf_char_buffer[114] = {};
    uint8 pf_decode_buffer[228] = {};
    uint16 dlist_latch = 0;
    sint32 wsync_pending = 0;
    bool phantom_player_dma = false;
    bool missile_dma_disabled_late = false;
};

class QVSaveStateAntic final : public QVSnapExchangeObject<QVSaveStateAntic, "QVSaveStateAntic"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 x = 0;
    uint16 y = 0;
    uint8 dmactl = 0;
    uint8 chactl = 0;
    uint16 dlist = 0;
    uint8 hscrol = 0;
    uint8 vscrol = 0;
    uint8 pmbase = 0;
    uint8 chbase = 0;
    uint8 nmien = 0;
    uint8 nmist = 0;
    kqrefptr<QVSaveStateAnticInternal> internal_state;
};

class QVSaveStateGtiaRenderer final
    : public QVSnapExchangeObject<QVSaveStateGtiaRenderer, "QVSaveStateGtiaRenderer"> {
public:
    template<class T>
    void Exchange(T& rw);

    // Three bytes per pending register change: colour clock, register, value.
    kqfastvector<uint8> internal_state;
    uint8 active_prior = 0;
    bool hires_mode = false;
    uint8 render_x = 0;
};

class QVSaveStateGtiaInternal final
    : public QVSnapExchangeObject<QVSaveStateGtiaInternal, "QVSaveStateGtiaInternal"> {
public:
    // Reading refuses a change array that is not whole triples, a position outside -16..244
    // or a register or value above 255 (QVInvalidSaveStateException).
    template<class T>
    void Exchange(T& rw);

    // Three values per pending register change: position (signed), register, value.
    kqfastvector<uint16> register_changes;
    bool hires_latch = false;
    uint8 active_prior = 0;
    kqrefptr<QVSaveStateGtiaRenderer> renderer_state;
};

class QVSaveStateGtia final : public QVSnapExchangeObject<QVSaveStateGtia, "QVSaveStateGtia"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 hpospn[4] = {};
    uint8 hposmn[4] = {};
    uint8 sizepn[4] = {};
    uint8 sizem = 0;      // missile n's size mode in bits 2n..2n+1
    uint8 grafpn[4] = {};
    uint8 grafm = 0;      // missile n's two latch bits in bits 2n..2n+1
    uint8 colpm[4] = {};
    uint8 colpf[4] = {};
    uint8 colbk = 0;
    uint8 prior = 0;
    uint8 vdelay = 0;
    uint8 gractl = 0;
    uint8 consol = 0;
    uint8 pnpf[4] = {};
    uint8 mnpf[4] = {};
    uint8 pnpl[4] = {};   // as P0PL-P3PL read, without the collision mask
    uint8 mnpl[4] = {};
    kqrefptr<QVSaveStateGtiaInternal> internal_state;
};
