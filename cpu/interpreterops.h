// The frame of the main CPU's interpreters (interpreter6502.cpp, interpreter65816.cpp): dispatch
// by a table of label addresses, one label per micro-operation, and the bank-0 bus accesses.
// For the CPU's own sources only.
//
// Each interpreter is a template with a fast and a full instance. The fast one serves untagged
// pages while no interrupt flag and no debug flag is set; it makes no calls, so it keeps its
// state in scratch registers and saves none. Anything else (a tagged page, an interrupt flag at
// an opcode fetch, a debugging aid, an operation that needs a call) leaves it at `bail`, which
// hands the current micro-operation to the full instance within the same call: the operation
// runs again from its start there. So every operation makes its bus access, and anything else
// that needs a call, before it changes anything that running it again would change twice.
//
// The includer defines kFast (a template parameter), p (the program position), the
// dispatch table kDispatch (and kOwnTable, QV_OWN_TABLE), the label bail, QV_END_CYCLE() and the
// memory access macros QV_FAST_MEM(), QV_FAST_READ_MAP() and QV_FAST_WRITE_MAP().
#pragma once

#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpustates.h>

#include <cstddef>
#include <cstring>

// The label of a micro-operation.
#define QV_OP(name) op_##name

// The dispatch table: the labels of the micro-operations in value order. Each group of
// cpustates.h is listed through QV_LABEL, or through QV_INVALID where the interpreter never
// meets it (the label op_invalid); so are the values above the last operation.
#define QV_LABEL(name) &&QV_OP(name),
#define QV_INVALID(name) &&op_invalid,
#define QV_DISPATCH_LABELS(common, only65816, dummy6502)                                 \
    {                                                                                    \
        QV_CPU_STATES_COMMON(common) QV_CPU_STATES_65816(only65816)                      \
        QV_CPU_STATES_6502_DUMMY(dummy6502) QV_CPU_STATES_FUSED(QV_LABEL)                \
        &&op_invalid,                                                                    \
    }
#define QV_DISPATCH_TABLE(common, only65816, dummy6502)                                  \
    static const void* const kDispatch[256] = QV_DISPATCH_LABELS(common, only65816, dummy6502); \
    static_assert(QV6502States::kStateCount == 255, "the table fills the values above kStateCount")

// The one-call-per-cycle fast instances (kOwnTable) dispatch through a copy of their table in the
// CPU object, QV_OWN_TABLE: indexing off `this` saves loading the table's address at every call.
// They keep the table as kExportedDispatch, which the constructor copies from by its symbol name
// (QVCPUEmulator::FillInterpreterTables).
#define QV_EXPORTED_DISPATCH_TABLE(common, only65816, dummy6502)                         \
    static const void* const kExportedDispatch[256] __attribute__((used)) =              \
        QV_DISPATCH_LABELS(common, only65816, dummy6502)

// Runs the next micro-operation in the same bus cycle. The includer defines kOwnTable and
// QV_OWN_TABLE. p steps before the load (p[-1], not *p++): GCC 12 otherwise copies p to load
// through the copy, four instructions per dispatch instead of three.
#define QV_NEXT() do { ++p; goto*(kOwnTable ? QV_OWN_TABLE[p[-1]] : kDispatch[p[-1]]); } while (0)

// The micro-operation running, for operations that serve several.
#define QV_STATE() p[-1]

// Operations that need calls run in the full interpreter only.
#define QV_FULL_ONLY()            \
    do {                          \
        if constexpr (kFast)      \
            goto bail;            \
    } while (0)

// The memory object and its bank-0 page tables (arrays inside it) as the fast instance reaches
// them: the includer defines QV_FAST_MEM(), QV_FAST_READ_MAP() and QV_FAST_WRITE_MAP(). A byte
// store may alias anything, so members are loaded again after each store; an instance that runs
// many cycles per call keeps the memory object in a scalar local instead (a struct holding it was
// left on the stack by GCC), which is safe because the fast instance calls nothing and so nothing
// changes it while it runs. The one-cycle instances load it where used, which keeps their entry
// short.
// The fast instance's bus accesses through `table`, a page table (QV_FAST_READ_MAP(),
// QV_FAST_MEM().mCPUReadBankMap[bank], ...): an untagged page is read or written in place
// (`access`, with the byte as fastByte), a tagged one leaves for the full instance. Every read
// stores the byte read, and every write the byte written, as the last bus value.
#define QV_FAST_ACCESS(table, addr, access) QV_FAST_ACCESS_PAGE(table, addr, fastAddr >> 8, access)
#define QV_FAST_ACCESS_PAGE(table, addr, pageIndex, access) \
    QV_FAST_ACCESS_PAGE_OR(table, addr, pageIndex, bail, access)
// The same, going to `tagged` at a tagged page.
#define QV_FAST_ACCESS_PAGE_OR(table, addr, pageIndex, tagged, access)                   \
    do {                                                                                 \
        const uintptr fastAddr = (uint16)(addr);                                         \
        const QVCPUPageEntry fastPage = (table)[pageIndex];                              \
        if (fastPage & QVCPUEmulatorMemory::kPageTagged) [[unlikely]]                    \
            goto tagged;                                                                 \
        uint8& fastByte = *(uint8*)(fastPage + fastAddr);                                \
        access;                                                                          \
    } while (0)

#define QV_FAST_READ(var, table, addr) QV_FAST_ACCESS(table, addr, QV_FAST_MEM().mBusValue = var = fastByte)
// A read at the address a 16-bit member holds, indexing the page table by the member's high byte
// loaded on its own (one load instead of a copy and a shift of the address).
#define QV_FAST_READ_AT(var, table, member) \
    QV_FAST_ACCESS_PAGE(table, member, QVInterpreterHighByte(member), QV_FAST_MEM().mBusValue = var = fastByte)

inline uintptr QVInterpreterHighByte(const uint16& v) {
#if defined(__x86_64__)
    uintptr hi;
    asm("movzbl %1, %k0" : "=r"(hi) : "m"(reinterpret_cast<const uint8*>(&v)[1]));
    return hi;
#else
    return v >> 8;
#endif
}
#define QV_FAST_WRITE(table, addr, value) QV_FAST_ACCESS(table, addr, fastByte = QV_FAST_MEM().mBusValue = (uint8)(value))

// A bank-0 read into a new variable `var`. The full interpreter stores the program position
// first, so that a device behind a tagged page sees where the CPU stands.
#define QV_READ0(var, addr)                                                              \
    uint8 var;                                                                           \
    if constexpr (kFast) {                                                               \
        QV_FAST_READ(var, QV_FAST_READ_MAP(), addr);                                       \
    } else {                                                                             \
        mpNextState = p;                                                                 \
        var = ReadByte((uint16)(addr));                                                  \
    }

// QV_READ0 at the address in a 16-bit member.
#define QV_READ0_AT(var, member)                                                         \
    uint8 var;                                                                           \
    if constexpr (kFast) {                                                               \
        QV_FAST_READ_AT(var, QV_FAST_READ_MAP(), member);                                  \
    } else {                                                                             \
        mpNextState = p;                                                                 \
        var = ReadByte(member);                                                          \
    }

// The opcode fetch of the fast instance. While an interrupt flag or a debug flag is set it leaves
// the fetch to the full instance, unless all the interrupt check would do is end the grace of one
// instruction after CLI, SEI or PLP and all the debugging check would do is find no PC breakpoint
// and no step condition met at PC (IsFetchLeftToFastPath; checkPC: the fetch is one that checks
// them). An instance
// whose fetch reads through mpFetchMemory (kFetchBlockable, the includer's) finds the flags by
// that memory's tagged pages instead.
#define QV_FAST_FETCH_FLAGS(checkPC)                            \
    do {                                                        \
        if (!kFetchBlockable && GetFetchFlags()) [[unlikely]] { \
            if (!IsFetchLeftToFastPath(checkPC))                \
                goto bail;                                      \
            mIntFlags = 0;                                      \
        }                                                       \
    } while (0)

// Reads the opcode at PC (QV_FETCH_READ, the includer's) and ends the cycle (QV_END_FETCH_CYCLE,
// the includer's) with its program (QV_DECODE_PROGRAM, the includer's) next.
#define QV_FETCH_OPCODE()                                       \
    do {                                                        \
        QV_FETCH_READ(opcode);                                  \
        ++mPC;                                                  \
        mOpcode = opcode;                                       \
        p = QV_DECODE_PROGRAM(opcode);                          \
        QV_END_FETCH_CYCLE();                                   \
    } while (0)

// QV_WRITE0_AT for a write that ends the cycle, the cycle's end included. On a tagged page the
// fast instance does what the includer's QV_TAGGED_WRITE_END(member, value) does (goes to `bail`,
// or ends the cycle with the write through the memory in a tail call, as the full instance would).
#define QV_WRITE0_AT_END(member, value)                                                  \
    do {                                                                                 \
        if constexpr (kFast) {                                                           \
            const QVCPUPageEntry writePage = QV_FAST_WRITE_MAP()[QVInterpreterHighByte(member)]; \
            if (writePage & QVCPUEmulatorMemory::kPageTagged) [[unlikely]]               \
                QV_TAGGED_WRITE_END(member, value);                                      \
            *(uint8*)(writePage + (uint16)(member)) = QV_FAST_MEM().mBusValue = (uint8)(value); \
        } else {                                                                         \
            mpNextState = p;                                                             \
            WriteByte(member, (uint8)(value));                                           \
        }                                                                                \
        QV_END_CYCLE();                                                                  \
    } while (0)

// A bank-0 write.
#define QV_WRITE0(addr, value)                                                           \
    if constexpr (kFast) {                                                               \
        QV_FAST_WRITE(QV_FAST_WRITE_MAP(), addr, value);                                   \
    } else {                                                                             \
        mpNextState = p;                                                                 \
        WriteByte((uint16)(addr), (uint8)(value));                                       \
    }

// QV_WRITE0 at the address in a 16-bit member.
#define QV_WRITE0_AT(member, value)                                                      \
    if constexpr (kFast) {                                                               \
        QV_FAST_ACCESS_PAGE(QV_FAST_WRITE_MAP(), member, QVInterpreterHighByte(member),    \
                            fastByte = QV_FAST_MEM().mBusValue = (uint8)(value));        \
    } else {                                                                             \
        mpNextState = p;                                                                 \
        WriteByte(member, (uint8)(value));                                               \
    }

// Both flag bytes an opcode fetch tests, as one value: zero when neither an interrupt nor a
// debugging aid needs the full fetch.
inline uint16 QVCPUEmulator::GetFetchFlags() const {
    static_assert(offsetof(QVCPUEmulator, mDebugFlags) == offsetof(QVCPUEmulator, mIntFlags) + 1);
    uint16 v;
    memcpy(&v, reinterpret_cast<const char*>(this) + offsetof(QVCPUEmulator, mIntFlags), sizeof v);
    return v;
}

// Whether all an opcode fetch has to do about interrupts is to end the grace of one instruction
// that CLI, SEI or PLP started: no debugging aid, no IRQ and no NMI. The interrupt check would
// then only clear those two bits.
inline bool QVCPUEmulator::IsOnlyInterruptGracePending() const {
    return !mDebugFlags && !(mIntFlags & ~(kIntFlagIJustCleared | kIntFlagIJustSet));
}

// The same, where PC breakpoints or step conditions may be set: the full instance's fetch would
// do nothing more than the fast one's when they are the only debugging aids and, at a fetch that
// checks them (checkPC: not the one after a stop or a SetPC), no breakpoint is set at PC and PC
// or S lies in the step filter, where no condition can be met. Always inlined: one call left in
// an interpreter that makes none would cost it a frame (a saved register) on every cycle.
inline __attribute__((always_inline)) bool QVCPUEmulator::IsFetchLeftToFastPath(bool checkPC) const {
    if (mIntFlags & ~(kIntFlagIJustCleared | kIntFlagIJustSet))
        return false;
    const uint8 debug = mDebugFlags;
    if (!debug)
        return true;
    if (debug & ~(kDebugFlagPCBreakpoints | kDebugFlagStepConditions))
        return false;
    if (!checkPC)
        return true;
    if ((debug & kDebugFlagPCBreakpoints) && (mAddrFlags[mPC] & kAddrFlagBreakpoint))
        return false;
    return !(debug & kDebugFlagStepConditions) || IsInStepFilter(mPC, mS);
}
