// The main CPU's save-state records. A state can be taken at any bus cycle: besides the
// registers it names the program that is running (opcode or interrupt entry) and how many of its
// bus cycles have completed, so that loading re-enters the program at the same cycle.
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/serialization.h>

// The 65C816's registers beyond the 6502's.
class QVSaveStateCPU816 final : public QVSnapExchangeObject<QVSaveStateCPU816, "QVSaveStateCPU816"> {
public:
    template<class T>
    void Exchange(T& rw);

    uint8 ah = 0;
    uint8 xh = 0;
    uint8 yh = 0;
    uint8 sh = 0;
    uint16 d = 0;
    uint8 b = 0;
    uint8 k = 0;
    bool e = false;
};

class QVSaveStateCPU final : public QVSnapExchangeObject<QVSaveStateCPU, "QVSaveStateCPU"> {
public:
    // Reading throws QVInvalidSaveStateException for an extended opcode of 260 or more.
    template<class T>
    void Exchange(T& rw);

    uint8 a = 0;
    uint8 x = 0;
    uint8 y = 0;
    uint8 p = 0;
    uint8 s = 0;
    uint16 pc = 0;
    uint16 insn_pc = 0;  // equals pc when saved at an instruction boundary
    kqrefptr<QVSaveStateCPU816> ext816;  // 65C816 only
    bool unused_cycle = false;  // the CPU had stopped before completing its bus cycle
    uint8 int_flags = 0;        // pending interrupts and the I-flag delays
    bool nmi_hijack = false;    // a BRK or IRQ sequence in flight takes the NMI vector
    // Interrupt and branch stamps relative to the time of saving (stamp - now).
    uint32 irq_assert_time = 0;
    uint32 irq_acknowledge_time = 0;
    uint32 nmi_assert_time = 0;
    uint32 branch_stamp = 0;
    // Accelerated 65C816: the CPU cycles of the current machine cycle already run (sub-cycles
    // less the countdown), and whether the machine cycle after this one holds a single CPU cycle.
    uint32 sub_cycles_done = 0;
    bool resynchronise = false;
    // 0..255 an opcode, 256 IRQ, 257 NMI, 258 reset, 259 ABORT; 0 at a boundary.
    uint16 current_ext_opcode = 0;
    // 1 + the bus cycles of that program already run; 0 at an instruction boundary.
    uint8 current_ext_opcode_phase = 0;
    // Registers of the micro-operations.
    uint16 int_addr = 0;
    uint16 int_addr2 = 0;
    uint8 int_addr_bank = 0;
    uint8 int_rel_offset = 0;
    uint8 int_data = 0;
    uint16 int_data16 = 0;
};
