// The two services the main CPU calls: the memory bus (implemented by the memory manager) and
// the machine's cycle counters (implemented by the simulator). The CPU owns neither memory nor
// time; it reads the page tables below inline and calls a virtual operation only for a page
// whose entry is tagged.
#pragma once

#include <base/types.h>

struct QVCPUHistoryEntry;

// A page-table entry is either untagged, a pointer p such that p + address is the byte for every
// address of that page (the page's base minus page * 256), or has bit 0 set, in which case the
// CPU calls the matching virtual operation for every access to the page.
using QVCPUPageEntry = uintptr;

class QVCPUEmulatorMemory {
public:
    static constexpr QVCPUPageEntry kPageTagged = 1;

    // Bank 0 (and the only bank of the 6502 and 65C02).
    virtual uint8 CPUReadByte(uint32 address) = 0;
    // 65C816 accesses through the per-bank tables.
    virtual uint8 CPUExtReadByte(uint16 address, uint8 bank) = 0;
    // Accelerated 65C816: >= 0 a fast access; -256 refused (retry at the start of the next
    // machine cycle, only when firstSubCycle is false); other negative values a completed slow
    // access with the byte in the low 8 bits.
    virtual sint32 CPUExtReadByteAccel(uint16 address, uint8 bank, bool firstSubCycle) = 0;
    // Reads without side effects, for the debugger and history records.
    virtual uint8 CPUDebugReadByte(uint16 address) const = 0;
    virtual uint8 CPUDebugExtReadByte(uint16 address, uint8 bank) const = 0;
    virtual void CPUWriteByte(uint16 address, uint8 value) = 0;
    virtual void CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) = 0;
    virtual sint32 CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool firstSubCycle) = 0;

    // The byte last driven on the data bus: stored by the CPU after every read and before every
    // write (floating-bus reads of unmapped addresses return it).
    uint8 mBusValue = 0;
    const uint32* mpCPUReadAddressPageMap = nullptr;    // per page: offset to the global address
    // Bank 0 (and the only bank of the 6502 and 65C02), kept inside the object so that an access
    // reads its entry straight off the memory object. A memory that maps bank 0 through the bank
    // tables points their entry 0 at these.
    QVCPUPageEntry mCPUReadPageMap[256] = {};
    QVCPUPageEntry mCPUWritePageMap[256] = {};
    // 65C816: the read and write page tables of each of the 256 banks (usually entry 0 points at
    // the bank-0 tables above), also inside the object, so that a banked access loads its bank's
    // table straight off it.
    const QVCPUPageEntry* mCPUReadBankMap[256] = {};
    const QVCPUPageEntry* mCPUWriteBankMap[256] = {};
    // Bank-0 pages whose CPU reads first meet a trap that wants some of their addresses only and
    // otherwise passes them to one block of memory (a debugger's watch on RAM): the page's entry
    // is tagged, and mCPUReadTrapPageMap holds the untagged entry beneath the trap (0 where no
    // such trap is). A read at an address whose byte in mpCPUReadTrapFilter[page] (indexed by the
    // address) has no bit of mCPUReadTrapMask[page] set may read through that entry without
    // calling CPUReadByte (GetUntrappedReadEntry). Kept by the memory with its page tables.
    QVCPUPageEntry mCPUReadTrapPageMap[256] = {};
    const uint8* mpCPUReadTrapFilter[256] = {};
    uint8 mCPUReadTrapMask[256] = {};

    // The entry a CPU read of address may go through without the call its tagged page asks for,
    // or 0.
    QVCPUPageEntry GetUntrappedReadEntry(uint16 address) const {
        const uint32 page = address >> 8;
        const QVCPUPageEntry entry = mCPUReadTrapPageMap[page];
        return entry && !(mpCPUReadTrapFilter[page][address] & mCPUReadTrapMask[page]) ? entry : 0;
    }

protected:
    ~QVCPUEmulatorMemory() = default;
};

class QVCPUEmulatorCallbacks {
public:
    // The machine-cycle counter. The CPU only needs each of the three to advance by one per
    // machine cycle in which it runs; all wrap modulo 2^32.
    virtual uint32 CPUGetCycle() = 0;
    // The same less the cycles in which the CPU was halted.
    virtual uint32 CPUGetUnhaltedCycle() = 0;
    // The base of every interrupt stamp of the CPU ("now" of the interrupt logic).
    virtual uint32 CPUGetUnhaltedAndRDYCycle() = 0;
    // Fills the two cycle stamps of a new history record.
    virtual void CPUGetHistoryTimes(QVCPUHistoryEntry* entry) const = 0;

protected:
    ~QVCPUEmulatorCallbacks() = default;
};
