#include <core/pokeystate.h>

#include <core/legacysavestate.h>
#include <core/serializer.h>

template<class T>
void QVSaveStatePokeyInternal::Exchange(T& rw) {
    rw.Transfer("clock15_offset", &clock15_offset);
    rw.Transfer("clock64_offset", &clock64_offset);
    rw.Transfer("poly9_offset", &poly9_offset);
    rw.Transfer("poly17_offset", &poly17_offset);
    rw.Transfer("polyoff_offset", &polyoff_offset);
    rw.Transfer("timer_counters", timer_counters, 4);
    rw.Transfer("timer_borrow_counters", timer_borrow_counters, 4);
    rw.Transfer("two_tone_reset_counters", two_tone_reset_counters, 2);
    rw.Transfer("serin_counter", &serin_counter);
    rw.Transfer("serin_shift_register", &serin_shift_register);
    rw.Transfer("serin_deferred_load", &serin_deferred_load);
    rw.Transfer("serin_waiting_for_start_bit", &serin_waiting_for_start_bit);
    rw.Transfer("serout_event_time", &serout_event_time);
    rw.Transfer("serout_counter", &serout_counter);
    rw.Transfer("serout_shift_register", &serout_shift_register);
    rw.Transfer("serout_valid", &serout_valid);
    rw.Transfer("serout_shift_valid", &serout_shift_valid);
    rw.Transfer("pot_charge_levels", pot_charge_levels, 8);
    rw.Transfer("pot_master_counter", &pot_master_counter);
    rw.Transfer("pot_scan_active", &pot_scan_active);
    rw.Transfer("trace_byte_index", &trace_byte_index);
    rw.Transfer("renderer_poly4_offset", &renderer_poly4_offset);
    rw.Transfer("renderer_poly5_offset", &renderer_poly5_offset);
    rw.Transfer("renderer_poly9_offset", &renderer_poly9_offset);
    rw.Transfer("renderer_poly17_offset", &renderer_poly17_offset);
    rw.Transfer("output_flip_flops", &output_flip_flops);
}

template void QVSaveStatePokeyInternal::Exchange(QVSerializer&);
template void QVSaveStatePokeyInternal::Exchange(QVDeserializer&);

template<class T>
void QVSaveStatePokey::Exchange(T& rw) {
    rw.Transfer("audf", audf, 4);
    rw.Transfer("audc", audc, 4);
    rw.Transfer("audctl", &audctl);
    rw.Transfer("irqen", &irqen);
    rw.Transfer("irqst", &irqst);
    rw.Transfer("skctl", &skctl);
    rw.Transfer("skstat", &skstat);
    rw.Transfer("allpot", &allpot);
    rw.Transfer("kbcode", &kbcode);
    rw.Transfer("pot", pot, 8);
    rw.Transfer("internal_state", &internal_state);
    rw.Transfer("stereo_pair", &stereo_pair);
}

template void QVSaveStatePokey::Exchange(QVSerializer&);
template void QVSaveStatePokey::Exchange(QVDeserializer&);

// ---------------------------------------------------------------------------------------------
// QVPokeyEmulatorOldStateLoader

namespace {

constexpr uint32 kChunkPokey = QVSaveStateChunkId("POKY");

}  // namespace

QVPokeyEmulatorOldStateLoader::QVPokeyEmulatorOldStateLoader(IQVPokeyStateTarget& pokey)
    : mPokey(pokey), mpState(new QVSaveStatePokey) {}

QVPokeyEmulatorOldStateLoader::~QVPokeyEmulatorOldStateLoader() = default;

void QVPokeyEmulatorOldStateLoader::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVPokeyEmulatorOldStateLoader>;
    reader.RegisterHandler(kQVSaveStateSection_Arch, kChunkPokey,
                           Handler(this, &QVPokeyEmulatorOldStateLoader::LoadStateArch));
    reader.RegisterHandler(kQVSaveStateSection_Private, kChunkPokey,
                           Handler(this, &QVPokeyEmulatorOldStateLoader::LoadStatePrivate));
    reader.RegisterHandler(kQVSaveStateSection_ResetPrivate, 0,
                           Handler(this, &QVPokeyEmulatorOldStateLoader::LoadStateResetPrivate));
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVPokeyEmulatorOldStateLoader::EndLoadState));
}

void QVPokeyEmulatorOldStateLoader::LoadStateArch(QVSaveStateReader& reader) {
    QVSaveStatePokey& state = *mpState;
    for (int i = 0; i < 4; ++i) {
        state.audf[i] = reader.ReadUint8();
        state.audc[i] = reader.ReadUint8();
    }
    state.audctl = reader.ReadUint8();
    state.irqen = reader.ReadUint8();
    state.irqst = reader.ReadUint8();
    state.skctl = reader.ReadUint8();
}

// Out-of-range values are brought into the range of the counters they describe rather than
// refused: the timers count 1-256, the polynomial counters cycle with periods 2^n - 1.
void QVPokeyEmulatorOldStateLoader::LoadStatePrivate(QVSaveStateReader& reader) {
    QVSaveStatePokey& state = *mpState;
    if (!state.internal_state)
        state.internal_state = new QVSaveStatePokeyInternal;
    QVSaveStatePokeyInternal& internal = *state.internal_state;

    state.allpot = reader.ReadUint8();
    state.kbcode = reader.ReadUint8();

    for (uint32& counter : internal.timer_counters) {
        const uint32 v = reader.ReadUint32();
        counter = v == 0 ? 1 : v > 256 ? 256 : v;
    }
    for (uint32& counter : internal.timer_borrow_counters)
        counter = reader.ReadUint32() & 3;

    internal.clock15_offset = reader.ReadUint8();
    internal.clock64_offset = reader.ReadUint8();
    internal.poly9_offset = reader.ReadUint16() % 511;
    internal.poly17_offset = reader.ReadUint32() % 131071;
    internal.polyoff_offset = (uint32)reader.ReadUint64();
    internal.renderer_poly4_offset = reader.ReadUint8() % 15;
    internal.renderer_poly5_offset = reader.ReadUint8() % 31;
    internal.renderer_poly9_offset = reader.ReadUint16() % 511;
    internal.renderer_poly17_offset = reader.ReadUint32() % 131071;

    uint8 flipFlops = 0;
    for (int i = 0; i < 6; ++i)
        flipFlops |= (reader.ReadUint8() & 1) << i;
    internal.output_flip_flops = flipFlops;

    for (int i = 0; i < 4; ++i)
        reader.ReadUint8();

    Load();
}

void QVPokeyEmulatorOldStateLoader::LoadStateResetPrivate(QVSaveStateReader&) { Load(); }

// The reset section only runs when no implementation-specific list was loaded at all; a list
// without a chunk for this POKEY (the second of a stereo pair) still leaves it to load here.
void QVPokeyEmulatorOldStateLoader::EndLoadState(QVSaveStateReader&) {
    if (!mbLoaded)
        Load();
    mPokey.PostLoadState();
}

void QVPokeyEmulatorOldStateLoader::Load() {
    mbLoaded = true;
    mPokey.LoadState(mpState);
}
