// POKEY's save-state records and the loader that fills them from the POKEY chunks of legacy
// chunked save states. POKEY itself restores from these records through its LoadState.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/serialization.h>

class QVSaveStateReader;

// POKEY's timing state: timer, polynomial-counter, serial, pot and renderer phases.
class QVSaveStatePokeyInternal final
    : public QVSnapExchangeObject<QVSaveStatePokeyInternal, "QVSaveStatePokeyInternal"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint32 clock15_offset = 0;
    uint32 clock64_offset = 0;
    uint32 poly9_offset = 0;
    uint32 poly17_offset = 0;
    uint32 polyoff_offset = 0;
    uint32 timer_counters[4] = {};
    uint32 timer_borrow_counters[4] = {};
    uint32 two_tone_reset_counters[2] = {};
    uint8 serin_counter = 0;
    uint8 serin_shift_register = 0;
    bool serin_deferred_load = false;
    bool serin_waiting_for_start_bit = false;
    uint32 serout_event_time = 0;
    uint8 serout_counter = 0;
    uint8 serout_shift_register = 0;
    bool serout_valid = false;
    bool serout_shift_valid = false;
    uint32 pot_charge_levels[8] = {};
    uint32 pot_master_counter = 0;
    bool pot_scan_active = false;
    uint32 trace_byte_index = 0;
    uint8 renderer_poly4_offset = 0;
    uint8 renderer_poly5_offset = 0;
    uint16 renderer_poly9_offset = 0;
    uint32 renderer_poly17_offset = 0;
    uint8 output_flip_flops = 0x3F;  // bit i: output of channel flip-flop i
};

// POKEY's registers, with its timing state and, for a stereo machine, the second POKEY.
class QVSaveStatePokey final : public QVSnapExchangeObject<QVSaveStatePokey, "QVSaveStatePokey"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 audf[4] = {};
    uint8 audc[4] = {};
    uint8 audctl = 0;
    uint8 irqen = 0;
    uint8 irqst = 0xFF;
    uint8 skctl = 0;
    uint8 skstat = 0;
    uint8 allpot = 0;
    uint8 kbcode = 0;
    uint8 pot[8] = {};
    kqrefptr<QVSaveStatePokeyInternal> internal_state;
    kqrefptr<QVSaveStatePokey> stereo_pair;
};

// What the legacy loader needs of a POKEY emulator.
class IQVPokeyStateTarget {
public:
    // Restores from a QVSaveStatePokey; null restores the defaults.
    virtual void LoadState(const IQVObjectState* state) = 0;
    // Rebuilds the derived timer, renderer and event state after a load.
    virtual void PostLoadState() = 0;

protected:
    ~IQVPokeyStateTarget() = default;
};

// Fills a QVSaveStatePokey from the "POKY" chunks of a legacy save state and loads POKEY from
// it exactly once: from the implementation-specific chunk when the file has usable ones,
// otherwise from the registers alone (also when only the other POKEY of a stereo machine has
// such a chunk); PostLoadState follows in both cases. Lives for one load.
class QVPokeyEmulatorOldStateLoader {
public:
    explicit QVPokeyEmulatorOldStateLoader(IQVPokeyStateTarget& pokey);
    ~QVPokeyEmulatorOldStateLoader();

    QVPokeyEmulatorOldStateLoader(const QVPokeyEmulatorOldStateLoader&) = delete;
    QVPokeyEmulatorOldStateLoader& operator=(const QVPokeyEmulatorOldStateLoader&) = delete;

    void BeginLoadState(QVSaveStateReader& reader);

private:
    void LoadStateArch(QVSaveStateReader& reader);
    void LoadStatePrivate(QVSaveStateReader& reader);
    void LoadStateResetPrivate(QVSaveStateReader& reader);
    void EndLoadState(QVSaveStateReader& reader);

    void Load();

    IQVPokeyStateTarget& mPokey;
    kqrefptr<QVSaveStatePokey> mpState;
    bool mbLoaded = false;
};
