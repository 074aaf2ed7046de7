// The machine's memory bus. Everything that answers to addresses (RAM, ROM, the custom chips,
// cartridges, boards, devices) registers layers over 256-byte pages; the manager resolves, for
// every page and every kind of access, which layers answer and keeps the result in page tables
// that the CPU and ANTIC read with one load. A page that one block of memory answers is a plain
// pointer; only pages with handlers cost a call.
//
// The address space is 24 bits (65,536 pages): bank 0 is what the 6502 and ANTIC see, banks
// 1-255 only the 65C816 reaches. CPU reads, CPU writes and ANTIC reads have tables of their
// own; ANTIC sees bank 0 only.
#pragma once

#include <base/aligned.h>
#include <base/allocator.h>
#include <base/types.h>
#include <base/vector.h>
#include <cpu/cpumemory.h>

// Access kinds, as bits.
enum QVMemoryAccessMode : uint8 {
    kQVMemoryAccessMode_0 = 0,
    kQVMemoryAccessMode_W = 1,    // CPU write
    kQVMemoryAccessMode_R = 2,    // CPU read
    kQVMemoryAccessMode_RW = 3,
    kQVMemoryAccessMode_A = 4,    // ANTIC read
    kQVMemoryAccessMode_AW = 5,
    kQVMemoryAccessMode_AR = 6,
    kQVMemoryAccessMode_ARW = 7,
};

namespace qvmemory_detail {
template<class M>
struct MemberClass;
template<class C, class R, class... A>
struct MemberClass<R (C::*)(A...)> {
    using Type = C;
};
template<class C, class R, class... A>
struct MemberClass<R (C::*)(A...) const> {
    using Type = const C;
};
}  // namespace qvmemory_detail

// The functions of a handler layer, copied when the layer is created. Addresses are 16-bit for
// bank-0 accesses and ANTIC reads, bank * 65536 + address for accesses to banks 1-255. A read
// function returns the byte (0-255) or a negative value to decline; a write function returns
// true when it took the byte. A declined access goes to the next layer below only when the
// matching pass flag is set.
struct QVMemoryHandlerTable {
    using ReadHandler = sint32 (*)(void* thisPtr, uint32 address);
    using WriteHandler = bool (*)(void* thisPtr, uint32 address, uint8 value);

    bool mbPassReads = false;
    bool mbPassAnticReads = false;
    bool mbPassWrites = false;
    void* mpThis = nullptr;
    ReadHandler mpDebugReadHandler = nullptr;  // without side effects; may be null
    ReadHandler mpReadHandler = nullptr;
    WriteHandler mpWriteHandler = nullptr;     // may be null
    // A trap over memory: the read handler declines, without side effects, every CPU read whose
    // byte in this filter (indexed by the bank-0 address) has no bit of the mask set, and the
    // layer passes reads. Where the layer lies right over one block of memory, the CPU reads
    // those addresses from it without calling (QVCPUEmulatorMemory::mCPUReadTrapPageMap).
    const uint8* mpReadFilter = nullptr;
    uint8 mReadFilterMask = 0;

    // Each binds a member function of the context's class, for example
    // table.BindReadHandler<&QVPIAEmulator::OnRead>().
    template<auto Fn>
    void BindDebugReadHandler() {
        mpDebugReadHandler = &ReadThunk<Fn>;
    }
    template<auto Fn>
    void BindReadHandler() {
        mpReadHandler = &ReadThunk<Fn>;
    }
    template<auto Fn>
    void BindWriteHandler() {
        mpWriteHandler = &WriteThunk<Fn>;
    }

private:
    template<auto Fn>
    static sint32 ReadThunk(void* thisPtr, uint32 address) {
        using C = typename qvmemory_detail::MemberClass<decltype(Fn)>::Type;
        return (static_cast<C*>(thisPtr)->*Fn)(address);
    }
    template<auto Fn>
    static bool WriteThunk(void* thisPtr, uint32 address, uint8 value) {
        using C = typename qvmemory_detail::MemberClass<decltype(Fn)>::Type;
        return (static_cast<C*>(thisPtr)->*Fn)(address, value);
    }
};

// Opaque handle of a layer.
class QVMemoryLayer {
protected:
    QVMemoryLayer() = default;
    ~QVMemoryLayer() = default;
};

class QVMemoryManager final : public KQAlignedObject<32>, public QVCPUEmulatorMemory {
public:
    static constexpr uint32 kPageCount = 0x10000;
    // Nodes allocated in one allocator set since its last compaction that start a compaction.
    static constexpr uint32 kCompactionThreshold = 4095;
    // Link value that ends a chain.
    static constexpr uintptr kEndMarker = 1;

    struct MemoryLayer final : QVMemoryLayer {
        sint8 mPriority;
        uint8 mAccessModes;  // QVMemoryAccessMode bits
        bool mbReadOnly;
        bool mbFastBus;
        bool mbIoBus;
        const uint8* mpMemory;       // null for a handler layer
        uint32 mPageAddressMask;     // page p maps to ((p - first) & mask) * 256; ~0 = no mirrors
        uint32 mFirstPage;
        uint32 mPageCount;
        QVMemoryHandlerTable mHandlers;
        const char* mpName;
        uint32 mMaskFirstPage;
        uint32 mMaskEndPage;         // exclusive
        uint32 mEffectiveFirstPage;
        uint32 mEffectiveEndPage;    // exclusive; empty when not above the first
        uint32 mAddressSpace;        // global debug address of the first byte; 0 = none
        const void* mpTag;
        QVMemoryManager* mpOwner;

        void UpdateEffectiveRange();
        bool HoldsPage(uint32 page) const { return page >= mEffectiveFirstPage && page < mEffectiveEndPage; }
        bool HasPageMask() const { return mPageAddressMask != ~(uint32)0; }
        // The table entry of a page of this direct-memory layer, in any bank.
        uintptr PagePointer(uint32 page) const {
            const sintptr pages = (sintptr)((page - mFirstPage) & mPageAddressMask) - (sintptr)(page & 255);
            return (uintptr)mpMemory + (uintptr)(pages * 256);
        }
        // Offset of an address's byte in the layer's memory.
        uint32 MemoryOffset(uint32 address) const {
            return (address - mFirstPage * 256) & (mPageAddressMask * 256 + 255);
        }
    };

    // A link of a page's chain. A table entry with bit 0 set is the address of a node plus 1.
    // mpHandler is the read function in read tables and the write function in write tables.
    struct MemoryNode {
        const MemoryLayer* mpLayer;
        union {
            QVMemoryHandlerTable::ReadHandler mpReadHandler;
            QVMemoryHandlerTable::WriteHandler mpWriteHandler;
        };
        void* mpThis;
        uintptr mNext;  // page pointer, node reference, or kEndMarker
    };

    QVMemoryManager();
    ~QVMemoryManager();

    QVMemoryManager(const QVMemoryManager&) = delete;
    QVMemoryManager& operator=(const QVMemoryManager&) = delete;

    // Fills every table with the unconnected node: banks 1-255 read as unconnected until high
    // memory is switched on.
    void Init();

    // ---- global switches (each does nothing when the value is unchanged) -------------------
    void SetHighMemoryEnabled(bool enabled);
    bool IsHighMemoryEnabled() const { return mbHighMemoryEnabled; }
    // While high memory is on, CPU accesses to page $0100 reach what page $0000 holds.
    void SetWrapBankZeroEnabled(bool enabled);
    bool IsWrapBankZeroEnabled() const { return mbWrapBankZero; }
    void SetFloatingIoBus(bool enabled);
    bool IsFloatingIoBusEnabled() const { return mbFloatingIoBus; }
    void SetFastBusEnabled(bool enabled);
    bool IsFastBusEnabled() const { return mbFastBusEnabled; }

    // ---- layers ----------------------------------------------------------------------------
    // Both create the layer with every access kind off; it changes nothing until enabled.
    QVMemoryLayer* CreateLayer(int priority, const uint8* memory, uint32 firstPage, uint32 pageCount, bool readOnly);
    QVMemoryLayer* CreateLayer(int priority, const QVMemoryHandlerTable& handlers, uint32 firstPage, uint32 pageCount);
    void DeleteLayer(QVMemoryLayer* layer);
    void DeleteLayerPtr(QVMemoryLayer** layer);

    void EnableLayer(QVMemoryLayer* layer, bool enabled);
    void EnableLayer(QVMemoryLayer* layer, QVMemoryAccessMode modes, bool enabled);
    void SetLayerModes(QVMemoryLayer* layer, QVMemoryAccessMode modes);
    void SetLayerMemory(QVMemoryLayer* layer, const uint8* memory);
    // readOnly < 0 keeps the current state.
    void SetLayerMemory(QVMemoryLayer* layer, const uint8* memory, uint32 firstPage, uint32 pageCount,
                        uint32 pageAddressMask = ~(uint32)0, int readOnly = -1);
    void SetLayerMemoryAndAddressSpace(QVMemoryLayer* layer, const uint8* memory, uint32 addressSpace);
    void SetLayerMemoryAndAddressSpace(QVMemoryLayer* layer, const uint8* memory, uint32 firstPage, uint32 pageCount,
                                       uint32 addressSpace, uint32 pageAddressMask = ~(uint32)0, int readOnly = -1);
    void SetLayerReadOnly(QVMemoryLayer* layer, bool readOnly);
    void SetLayerAddressRange(QVMemoryLayer* layer, uint32 firstPage, uint32 pageCount);
    // Limits the layer to a window of pages; ClearLayerMaskRange removes the limit.
    void SetLayerMaskRange(QVMemoryLayer* layer, uint32 firstPage, uint32 pageCount);
    void ClearLayerMaskRange(QVMemoryLayer* layer) { SetLayerMaskRange(layer, 0, kPageCount); }
    void SetLayerAddressSpace(QVMemoryLayer* layer, uint32 addressSpace);
    void SetLayerFastBus(QVMemoryLayer* layer, bool fast);
    void SetLayerIoBus(QVMemoryLayer* layer, bool ioBus);
    // The name is not copied.
    void SetLayerName(QVMemoryLayer* layer, const char* name);
    void SetLayerTag(QVMemoryLayer* layer, const void* tag);

    static const MemoryLayer& GetLayerInfo(const QVMemoryLayer* layer) { return *static_cast<const MemoryLayer*>(layer); }

    // ---- bus access --------------------------------------------------------------------------
    uint8 CPUReadByte(uint32 address) override;
    uint8 CPUExtReadByte(uint16 address, uint8 bank) override;
    sint32 CPUExtReadByteAccel(uint16 address, uint8 bank, bool chipBusAvailable) override;
    uint8 CPUDebugReadByte(uint16 address) const override;
    uint8 CPUDebugExtReadByte(uint16 address, uint8 bank) const override;
    void CPUWriteByte(uint16 address, uint8 value) override;
    void CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) override;
    sint32 CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool chipBusAvailable) override;

    uint8 AnticReadByte(uint32 address);
    uint8 DebugAnticReadByte(uint16 address) const;
    // Wraps within 64 KB.
    void DebugAnticReadMemory(void* dst, uint16 address, uint32 length) const;

    uint8 ReadFloatingDataBus() const { return mbFloatingDataBus ? mBusValue : 0xFF; }

    // ANTIC's bank-0 read table (page pointers and tagged node references), for a DMA loop
    // that reads plain pages inline and calls AnticReadByte for the others.
    const QVCPUPageEntry* GetAnticPageTable() const { return mAnticTable; }
    // Moves on whenever a page table may have changed, so that a copy made from the tables can
    // tell when it is stale.
    uint32 GetPageTableGeneration() const { return mPageTableGeneration; }

    // Accesses through the layer list, skipping layers tagged with tag: for a device that must
    // reach what lies beneath itself.
    uint8 RedirectDebugReadByte(uint32 address, const void* tag) const;
    uint8 RedirectReadByte(uint32 address, const void* tag);
    void RedirectWriteByte(uint32 address, uint8 value, const void* tag);

    // Prints the layer list to the debugger console.
    void DumpStatus() const;

    // Resolution of one page for the debugger and the tests: the table entry (page pointer or
    // node reference) for CPU reads (kind 2), CPU writes (kind 1) or ANTIC reads (kind 4).
    uintptr GetPageEntry(QVMemoryAccessMode kind, uint32 page) const;
    // Nodes allocated in bank 0's set (false) or the set of banks 1-255 since its last compaction.
    uint32 GetNodeCountSinceCompaction(bool highBanks) const { return mAllocatorSets[highBanks].mAllocCount; }

    // ---- handlers used in the tables --------------------------------------------------------
    static sint32 DummyReadHandler(void* thisPtr, uint32 address);
    static bool DummyWriteHandler(void* thisPtr, uint32 address, uint8 value);
    static sint32 ChipReadHandler(void* pagePointer, uint32 address);
    static bool ChipWriteHandler(void* pagePointer, uint32 address, uint8 value);
    static sint32 ChipDebugReadHandler(void* layer, uint32 address);
    static sint32 IoMemoryDebugReadWrapperHandler(void* layer, uint32 address);
    static sint32 IoMemoryFastReadWrapperHandler(void* layer, uint32 address);
    static sint32 IoMemoryReadWrapperHandler(void* layer, uint32 address);
    static sint32 IoHandlerReadWrapperHandler(void* layer, uint32 address);
    static bool IoNullWriteWrapperHandler(void* layer, uint32 address, uint8 value);
    static bool IoMemoryWriteWrapperHandler(void* layer, uint32 address, uint8 value);
    static bool IoHandlerWriteWrapperHandler(void* layer, uint32 address, uint8 value);

    // Set directly by the owner from the hardware mode: unanswered reads return the bus value.
    bool mbFloatingDataBus = false;
    // The value left on the I/O bus by the last access to an I/O-bus layer.
    uint8 mIoBusValue = 0xFF;

private:
    enum Kind : uint8 { kKindAntic, kKindRead, kKindWrite };

    // Three arenas: nodes are allocated from the current one; a compaction copies the live
    // nodes into the copy target, which becomes current, and keeps the old arena as the spare
    // until the next compaction, so that nothing a walk may still hold is freed early.
    struct AllocatorSet {
        uint32 mAllocCount = 0;
        KQLinearAllocator mArenas[3] = {KQLinearAllocator(4096), KQLinearAllocator(4096), KQLinearAllocator(4096)};
        uint8 mCurrent = 0;
        uint8 mTarget = 1;
        uint8 mSpare = 2;
    };

    static uint8 KindMode(Kind kind) { return kind == kKindAntic ? 4 : kind == kKindRead ? 2 : 1; }
    static bool PassesKind(const MemoryLayer& layer, Kind kind);
    MemoryLayer* AllocLayer(int priority, uint32 firstPage, uint32 pageCount);
    void InsertLayer(MemoryLayer* layer);
    void UpdateDebugReadHandler(MemoryLayer& layer) const;

    // Rebuilds for every kind enabled in modes, in the order ANTIC read, CPU read, CPU write.
    void RebuildModes(uint8 modes, uint32 firstPage, uint32 endPage);
    void RebuildRanges(uint8 modes, uint32 oldFirst, uint32 oldEnd, uint32 newFirst, uint32 newEnd);
    void RebuildNodes(Kind kind, uint32 firstPage, uint32 endPage);
    void RebuildNodesFast(Kind kind, uint32 firstPage, uint32 endPage, const MemoryLayer& layer);
    void RebuildNodesSlow(Kind kind, uint32 firstPage, uint32 endPage);
    void RebuildBank(Kind kind, uint32 firstPage, uint32 endPage);
    uintptr BuildChain(Kind kind, uint32 page, uint32* offset);
    MemoryNode* AllocNode(bool high);
    // Makes a bank of banks 1-255 use its dedicated table, filling it with the unconnected node
    // when it did not use it; returns the table.
    QVCPUPageEntry* AdoptBankTable(Kind kind, uint32 bank);
    QVCPUPageEntry* BankZeroTable(Kind kind);
    QVCPUPageEntry* DedicatedTable(Kind kind, uint32 bank);
    const QVCPUPageEntry** BankPointers(Kind kind) { return kind == kKindRead ? mCPUReadBankMap : mCPUWriteBankMap; }
    uintptr UnconnectedEntry(Kind kind) const;
    void ApplyBankZeroWrap(Kind kind);
    // Sets the read-trap entries of bank-0 pages from their read chains (mCPUReadTrapPageMap).
    void UpdateReadTraps(uint32 firstPage, uint32 endPage);
    void CompactIfNeeded(bool high);
    void GarbageCollect(bool high);
    uintptr CopyChain(uintptr entry, KQLinearAllocator& target);

    // The entry and the address that handlers receive for an access to bank:address.
    uintptr ExtEntry(const QVCPUPageEntry* const* banks, uint16 address, uint8 bank, uint32& handlerAddress) const;
    template<bool kAccel>
    sint32 ReadChain(uintptr entry, uint32 handlerAddress, uint16 address, bool chipBusAvailable);
    uint8 DebugReadChain(uintptr entry, uint32 handlerAddress, uint16 address) const;
    template<bool kAccel>
    sint32 WriteChain(uintptr entry, uint32 handlerAddress, uint16 address, uint8 value, bool chipBusAvailable);

    bool mbFloatingIoBus = false;
    bool mbFastBusEnabled = false;
    bool mbHighMemoryEnabled = false;
    bool mbWrapBankZero = false;
    // Handler calls in progress; compaction waits until none is, since a walk that continues
    // after a declined call may still hold nodes of the current arena.
    uint32 mWalkDepth = 0;

    kqfastvector<MemoryLayer*> mLayers;       // highest priority first
    kqfastvector<MemoryLayer*> mScratchLayers;  // the layers collected by the current rebuild
    AllocatorSet mAllocatorSets[2];           // bank 0, banks 1-255

    uint32 mPageTableGeneration = 0;
    QVCPUPageEntry mAnticTable[256];
    uint32 mReadAddressOffsets[256];
    QVCPUPageEntry mUnconnectedReadTable[256];
    QVCPUPageEntry mUnconnectedWriteTable[256];
    MemoryNode mUnconnectedReadNode;
    MemoryNode mUnconnectedWriteNode;
    MemoryLayer mUnconnectedLayer;
    QVCPUPageEntry mHighReadTables[255][256];
    QVCPUPageEntry mHighWriteTables[255][256];
};
