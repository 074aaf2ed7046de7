// Member lists of the video chips' save-state records.
#include <chips/video/videosavestate.h>

#include <core/serializer.h>

#include <type_traits>

namespace nsVideoSaveState {

// A growable array member: written as it stands, read at the length stored.
template<class T, class E>
void TransferVector(T& rw, const char* name, kqfastvector<E>& v) {
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        const uint32 n = rw.OpenArray(name);
        v.resize(n);
        if (n)
            rw.Transfer(nullptr, v.data(), n);
        rw.Close();
    } else {
        rw.Transfer(name, v.data(), v.size());
    }
}

}  // namespace nsVideoSaveState

template<class T>
void QVSaveStateAnticInternal::Exchange(T& rw) {
    rw.Transfer("pf_data_read", &pf_data_read);
    rw.Transfer("pf_data_write", &pf_data_write);
    rw.Transfer("pf_char_read", &pf_char_read);
    nsVideoSaveState::TransferVector(rw, "register_updates", register_updates);
    rw.Transfer("dl_extra_loads_pending", &dl_extra_loads_pending);
    rw.Transfer("dl_active", &dl_active);
    rw.Transfer("dl_dma_enabled_in_time", &dl_dma_enabled_in_time);
    rw.Transfer("pf_display_counter", &pf_display_counter);
    rw.Transfer("pf_decode_counter", &pf_decode_counter);
    rw.Transfer("pf_decode_offset", &pf_decode_offset);
    rw.Transfer("pf_decode_char_offset", &pf_decode_char_offset);
    rw.Transfer("pf_dma_last_check_x", &pf_dma_last_check_x);
    rw.Transfer("pf_dma_abnormal_char_inv", &pf_dma_abnormal_char_inv);
    rw.Transfer("pf_dma_enabled", &pf_dma_enabled);
    rw.Transfer("pf_dma_active", &pf_dma_active);
    rw.Transfer("wsync_active", &wsync_active);
    rw.Transfer("wsync_release", &wsync_release);
    rw.Transfer("rnmi_pending", &rnmi_pending);
    rw.Transfer("hscroll_enabled", &hscroll_enabled);
    rw.Transfer("hscroll_delay", &hscroll_delay);
    rw.Transfer("row_stop_use_vscroll", &row_stop_use_vscroll);
    rw.Transfer("row_advance", &row_advance);
    rw.Transfer("pending_nmis", &pending_nmis);
    rw.Transfer("early_nmien", &early_nmien);
    rw.Transfer("early_nmien2", &early_nmien2);
    rw.Transfer("row_counter", &row_counter);
    rw.Transfer("row_count", &row_count);
    rw.Transfer("latched_vscroll", &latched_vscroll);
    rw.Transfer("latched_vscroll2", &latched_vscroll2);
    rw.Transfer("pf_row_dma_ptr_base", &pf_row_dma_ptr_base);
    rw.Transfer("pf_row_dma_ptr_offset", &pf_row_dma_ptr_offset);
    rw.Transfer("pf_push_cycle_mask", &pf_push_cycle_mask);
    rw.Transfer("pf_abnormal_dma_pattern", &pf_abnormal_dma_pattern);
    rw.Transfer("pf_ending_dma_pattern", &pf_ending_dma_pattern);
    rw.Transfer("pf_abnormal_decode_pattern", &pf_abnormal_decode_pattern);
    rw.Transfer("pf_abnormal_decode_shifter", &pf_abnormal_decode_shifter);
    rw.Transfer("pf_char_fetch_ptr", &pf_char_fetch_ptr);
    rw.Transfer("pf_width_shift", &pf_width_shift);
    rw.Transfer("pf_hscroll_dma_offset", &pf_hscroll_dma_offset);
    rw.Transfer("pf_push_mode", &pf_push_mode);
    rw.Transfer("pf_hires_mode", &pf_hires_mode);
    rw.Transfer("pf_width", &pf_width);
    rw.Transfer("pf_fetch_width", &pf_fetch_width);
    rw.Transfer("pf_display_start", &pf_display_start);
    rw.Transfer("pf_display_end", &pf_display_end);
    rw.Transfer("pf_dma_start", &pf_dma_start);
    rw.Transfer("pf_dma_vend", &pf_dma_vend);
    rw.Transfer("pf_dma_end", &pf_dma_end);
    rw.Transfer("pf_dma_latched_start", &pf_dma_latched_start);
    rw.Transfer("pf_dma_latched_vend", &pf_dma_latched_vend);
    rw.Transfer("pf_dma_latched_end", &pf_dma_latched_end);
    rw.Transfer("dl_control_prev", &dl_control_prev);
    rw.Transfer("dl_control", &dl_control);
    rw.Transfer("dl_next", &dl_next);
    rw.Transfer("pf_data_buffer", pf_data_buffer, sizeof pf_data_buffer);
    rw.Transfer("pf_char_buffer", pf_char_buffer, sizeof pf_char_buffer);
    rw.Transfer("pf_decode_buffer", pf_decode_buffer, sizeof pf_decode_buffer);
    rw.Transfer("dlist_latch", &dlist_latch);
    rw.Transfer("wsync_pending", &wsync_pending);
    rw.Transfer("phantom_player_dma", &phantom_player_dma);
    rw.Transfer("missile_dma_disabled_late", &missile_dma_disabled_late);

    if constexpr (std::is_same_v<T, QVDeserializer>) {
        if (register_updates.size() % 3)
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateAnticInternal::Exchange(QVSerializer&);
template void QVSaveStateAnticInternal::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateAntic::Exchange(T& rw) {
    rw.Transfer("x", &x);
    rw.Transfer("y", &y);
    rw.Transfer("dmactl", &dmactl);
    rw.Transfer("chactl", &chactl);
    rw.Transfer("dlist", &dlist);
    rw.Transfer("hscrol", &hscrol);
    rw.Transfer("vscrol", &vscrol);
    rw.Transfer("pmbase", &pmbase);
    rw.Transfer("chbase", &chbase);
    rw.Transfer("nmien", &nmien);
    rw.Transfer("nmist", &nmist);
    rw.Transfer("internal_state", &internal_state);
}

template void QVSaveStateAntic::Exchange(QVSerializer&);
template void QVSaveStateAntic::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateGtiaRenderer::Exchange(T& rw) {
    nsVideoSaveState::TransferVector(rw, "internal_state", internal_state);
    rw.Transfer("active_prior", &active_prior);
    rw.Transfer("hires_mode", &hires_mode);
    rw.Transfer("render_x", &render_x);

    if constexpr (std::is_same_v<T, QVDeserializer>) {
        if (internal_state.size() % 3)
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateGtiaRenderer::Exchange(QVSerializer&);
template void QVSaveStateGtiaRenderer::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateGtiaInternal::Exchange(T& rw) {
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        // Read wide, so that values beyond 16 bits are seen and refused.
        const uint32 n = rw.OpenArray("register_changes");
        kqfastvector<sint64> raw(n);
        if (n)
            rw.Transfer(nullptr, raw.data(), n);
        rw.Close();
        if (n % 3)
            throw QVInvalidSaveStateException();
        register_changes.resize(n);
        for (uint32 i = 0; i < n; i += 3) {
            // A position may come signed or as its 16-bit pattern.
            if (raw[i] < -32768 || raw[i] > 65535)
                throw QVInvalidSaveStateException();
            const sint16 pos = (sint16)(uint16)raw[i];
            if (pos < -16 || pos > 244 || raw[i + 1] < 0 || raw[i + 1] > 255 || raw[i + 2] < 0 || raw[i + 2] > 255)
                throw QVInvalidSaveStateException();
            register_changes[i] = (uint16)pos;
            register_changes[i + 1] = (uint16)raw[i + 1];
            register_changes[i + 2] = (uint16)raw[i + 2];
        }
    } else {
        // Positions are signed.
        kqfastvector<sint32> out(register_changes.size());
        for (size_t i = 0; i < register_changes.size(); ++i)
            out[i] = i % 3 ? (sint32)register_changes[i] : (sint32)(sint16)register_changes[i];
        rw.Transfer("register_changes", out.data(), out.size());
    }
    rw.Transfer("hires_latch", &hires_latch);
    rw.Transfer("active_prior", &active_prior);
    rw.Transfer("renderer_state", &renderer_state);
}

template void QVSaveStateGtiaInternal::Exchange(QVSerializer&);
template void QVSaveStateGtiaInternal::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateGtia::Exchange(T& rw) {
    rw.Transfer("hpospn", hpospn, 4);
    rw.Transfer("hposmn", hposmn, 4);
    rw.Transfer("sizepn", sizepn, 4);
    rw.Transfer("sizem", &sizem);
    rw.Transfer("grafpn", grafpn, 4);
    rw.Transfer("grafm", &grafm);
    rw.Transfer("colpm", colpm, 4);
    rw.Transfer("colpf", colpf, 4);
    rw.Transfer("colbk", &colbk);
    rw.Transfer("prior", &prior);
    rw.Transfer("vdelay", &vdelay);
    rw.Transfer("gractl", &gractl);
    rw.Transfer("consol", &consol);
    rw.Transfer("pnpf", pnpf, 4);
    rw.Transfer("mnpf", mnpf, 4);
    rw.Transfer("pnpl", pnpl, 4);
    rw.Transfer("mnpl", mnpl, 4);
    rw.Transfer("internal_state", &internal_state);
}

template void QVSaveStateGtia::Exchange(QVSerializer&);
template void QVSaveStateGtia::Exchange(QVDeserializer&);
