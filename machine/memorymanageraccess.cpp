// Bus accesses through the page tables, the handlers the tables link to, redirected accesses
// and the layer dump.
#include <machine/memorymanager.h>

#include <base/string.h>
#include <base/vector.h>
#include <cpu/cpuconsole.h>

#include <algorithm>

namespace {
using Layer = QVMemoryManager::MemoryLayer;

const Layer& AsLayer(void* p) {
    return *static_cast<const Layer*>(p);
}

uint8* LayerBytes(const Layer& layer) {
    // Writable layers are created over writable memory; the manager keeps one pointer type.
    return const_cast<uint8*>(layer.mpMemory);
}
}  // namespace

// ---- chains ----------------------------------------------------------------------------------

// Accesses to a bank that mirrors bank 0 (high memory off, or page $0100 while wrapping) reach
// bank 0's layers, which expect bank-0 addresses.
uintptr QVMemoryManager::ExtEntry(const QVCPUPageEntry* const* banks, uint16 address, uint8 bank,
                                  uint32& handlerAddress) const {
    const QVCPUPageEntry* table = banks[bank];
    handlerAddress = ((uint32)bank << 16) | address;
    if (bank && (table == mCPUReadPageMap || table == mCPUWritePageMap ||
                 (bank == 1 && address < 0x100 && mbWrapBankZero && mbHighMemoryEnabled)))
        handlerAddress = address;
    return table[address >> 8];
}

// An accelerated CPU reaches a layer that is not on the fast bus through the chip bus: it must
// wait for the chip bus (-256) before such a layer may be asked at all, and counts a chip-bus
// cycle for its answer (bit 31 set).
template<bool kAccel>
sint32 QVMemoryManager::ReadChain(uintptr entry, uint32 handlerAddress, uint16 address, bool chipBusAvailable) {
    while (entry & 1) {
        if (entry == kEndMarker)
            return ReadFloatingDataBus();
        const MemoryNode* node = (const MemoryNode*)(entry - 1);
        const bool fast = node->mpLayer->mbFastBus;
        if (kAccel && !fast && !chipBusAvailable)
            return -256;
        const uintptr next = node->mNext;
        ++mWalkDepth;
        const sint32 v = node->mpReadHandler(node->mpThis, handlerAddress);
        --mWalkDepth;
        if (v >= 0)
            return kAccel && !fast ? (sint32)(0x80000000u | (uint32)v) : v;
        entry = next;
    }
    return *(const uint8*)(entry + address);
}

uint8 QVMemoryManager::DebugReadChain(uintptr entry, uint32 handlerAddress, uint16 address) const {
    while (entry & 1) {
        if (entry == kEndMarker)
            return ReadFloatingDataBus();
        const MemoryNode* node = (const MemoryNode*)(entry - 1);
        const QVMemoryHandlerTable& t = node->mpLayer->mHandlers;
        if (t.mpDebugReadHandler) {
            const sint32 v = t.mpDebugReadHandler(t.mpThis, handlerAddress);
            if (v >= 0)
                return (uint8)v;
        }
        entry = node->mNext;
    }
    return *(const uint8*)(entry + address);
}

// 0 when the byte was stored or dropped or a fast-bus layer took it, -1 when a chip-bus layer
// took it, -256 (accelerated only) when a chip-bus layer is reached before the chip bus is free.
template<bool kAccel>
sint32 QVMemoryManager::WriteChain(uintptr entry, uint32 handlerAddress, uint16 address, uint8 value,
                                   bool chipBusAvailable) {
    while (entry & 1) {
        if (entry == kEndMarker)
            return 0;
        const MemoryNode* node = (const MemoryNode*)(entry - 1);
        const bool fast = node->mpLayer->mbFastBus;
        if (kAccel && !fast && !chipBusAvailable)
            return -256;
        const uintptr next = node->mNext;
        if (node->mpWriteHandler) {
            ++mWalkDepth;
            const bool taken = node->mpWriteHandler(node->mpThis, handlerAddress, value);
            --mWalkDepth;
            if (taken)
                return fast ? 0 : -1;
        }
        entry = next;
    }
    *(uint8*)(entry + address) = value;
    return 0;
}

uint8 QVMemoryManager::CPUReadByte(uint32 address) {
    const uint16 a = (uint16)address;
    return (uint8)ReadChain<false>(mCPUReadPageMap[a >> 8], a, a, true);
}

uint8 QVMemoryManager::CPUExtReadByte(uint16 address, uint8 bank) {
    uint32 handlerAddress;
    const uintptr entry = ExtEntry(mCPUReadBankMap, address, bank, handlerAddress);
    return (uint8)ReadChain<false>(entry, handlerAddress, address, true);
}

sint32 QVMemoryManager::CPUExtReadByteAccel(uint16 address, uint8 bank, bool chipBusAvailable) {
    uint32 handlerAddress;
    const uintptr entry = ExtEntry(mCPUReadBankMap, address, bank, handlerAddress);
    return ReadChain<true>(entry, handlerAddress, address, chipBusAvailable);
}

uint8 QVMemoryManager::CPUDebugReadByte(uint16 address) const {
    return DebugReadChain(mCPUReadPageMap[address >> 8], address, address);
}

uint8 QVMemoryManager::CPUDebugExtReadByte(uint16 address, uint8 bank) const {
    uint32 handlerAddress;
    const uintptr entry = ExtEntry(mCPUReadBankMap, address, bank, handlerAddress);
    return DebugReadChain(entry, handlerAddress, address);
}

void QVMemoryManager::CPUWriteByte(uint16 address, uint8 value) {
    WriteChain<false>(mCPUWritePageMap[address >> 8], address, address, value, true);
}

void QVMemoryManager::CPUExtWriteByte(uint16 address, uint8 bank, uint8 value) {
    uint32 handlerAddress;
    const uintptr entry = ExtEntry(mCPUWriteBankMap, address, bank, handlerAddress);
    WriteChain<false>(entry, handlerAddress, address, value, true);
}

sint32 QVMemoryManager::CPUExtWriteByteAccel(uint16 address, uint8 bank, uint8 value, bool chipBusAvailable) {
    uint32 handlerAddress;
    const uintptr entry = ExtEntry(mCPUWriteBankMap, address, bank, handlerAddress);
    return WriteChain<true>(entry, handlerAddress, address, value, chipBusAvailable);
}

uint8 QVMemoryManager::AnticReadByte(uint32 address) {
    // Plain pages first: ANTIC's own fetches (display list, players and missiles) mostly read
    // RAM or ROM pages.
    const uint16 a = (uint16)address;
    const uintptr entry = mAnticTable[a >> 8];
    if (!(entry & QVCPUEmulatorMemory::kPageTagged)) [[likely]]
        return *(const uint8*)(entry + a);
    return (uint8)ReadChain<false>(entry, a, a, true);
}

uint8 QVMemoryManager::DebugAnticReadByte(uint16 address) const {
    return DebugReadChain(mAnticTable[address >> 8], address, address);
}

void QVMemoryManager::DebugAnticReadMemory(void* dst, uint16 address, uint32 length) const {
    uint8* p = (uint8*)dst;
    for (uint32 i = 0; i < length; ++i)
        p[i] = DebugAnticReadByte((uint16)(address + i));
}

// ---- handlers --------------------------------------------------------------------------------

sint32 QVMemoryManager::DummyReadHandler(void* thisPtr, uint32) {
    return static_cast<const QVMemoryManager*>(thisPtr)->ReadFloatingDataBus();
}

bool QVMemoryManager::DummyWriteHandler(void*, uint32, uint8) {
    return true;
}

sint32 QVMemoryManager::ChipReadHandler(void* pagePointer, uint32 address) {
    return *((const uint8*)pagePointer + (address & 0xFFFF));
}

bool QVMemoryManager::ChipWriteHandler(void* pagePointer, uint32 address, uint8 value) {
    *((uint8*)pagePointer + (address & 0xFFFF)) = value;
    return true;
}

sint32 QVMemoryManager::ChipDebugReadHandler(void* layer, uint32 address) {
    const Layer& l = AsLayer(layer);
    return l.mpMemory[l.MemoryOffset(address)];
}

sint32 QVMemoryManager::IoMemoryDebugReadWrapperHandler(void* layer, uint32 address) {
    return ChipDebugReadHandler(layer, address);
}

sint32 QVMemoryManager::IoMemoryFastReadWrapperHandler(void* layer, uint32 address) {
    const Layer& l = AsLayer(layer);
    const uint8 v = l.mpMemory[address - l.mFirstPage * 256];
    l.mpOwner->mIoBusValue = v;
    return v;
}

sint32 QVMemoryManager::IoMemoryReadWrapperHandler(void* layer, uint32 address) {
    const Layer& l = AsLayer(layer);
    const uint8 v = l.mpMemory[l.MemoryOffset(address)];
    l.mpOwner->mIoBusValue = v;
    return v;
}

sint32 QVMemoryManager::IoHandlerReadWrapperHandler(void* layer, uint32 address) {
    const Layer& l = AsLayer(layer);
    const sint32 v = l.mHandlers.mpReadHandler(l.mHandlers.mpThis, address);
    if (v >= 0)
        l.mpOwner->mIoBusValue = (uint8)v;
    return v;
}

bool QVMemoryManager::IoNullWriteWrapperHandler(void* layer, uint32, uint8 value) {
    const Layer& l = AsLayer(layer);
    l.mpOwner->mIoBusValue = value;
    return l.mHandlers.mbPassWrites;
}

bool QVMemoryManager::IoMemoryWriteWrapperHandler(void* layer, uint32 address, uint8 value) {
    const Layer& l = AsLayer(layer);
    LayerBytes(l)[l.MemoryOffset(address)] = value;
    l.mpOwner->mIoBusValue = value;
    return true;
}

bool QVMemoryManager::IoHandlerWriteWrapperHandler(void* layer, uint32 address, uint8 value) {
    const Layer& l = AsLayer(layer);
    const bool taken = l.mHandlers.mpWriteHandler && l.mHandlers.mpWriteHandler(l.mHandlers.mpThis, address, value);
    l.mpOwner->mIoBusValue = value;
    return taken;
}

// ---- redirected access -----------------------------------------------------------------------

uint8 QVMemoryManager::RedirectDebugReadByte(uint32 address, const void* tag) const {
    const uint32 page = address >> 8;
    for (const MemoryLayer* layer : mLayers) {
        if (!(layer->mAccessModes & kQVMemoryAccessMode_R) || !layer->HoldsPage(page) || layer->mpTag == tag)
            continue;
        if (layer->mpMemory)
            return layer->mpMemory[layer->MemoryOffset(address)];
        if (layer->mHandlers.mpDebugReadHandler) {
            const sint32 v = layer->mHandlers.mpDebugReadHandler(layer->mHandlers.mpThis, address);
            if (v >= 0)
                return (uint8)v;
        }
    }
    return ReadFloatingDataBus();
}

uint8 QVMemoryManager::RedirectReadByte(uint32 address, const void* tag) {
    const uint32 page = address >> 8;
    for (const MemoryLayer* layer : mLayers) {
        if (!(layer->mAccessModes & kQVMemoryAccessMode_R) || !layer->HoldsPage(page) || layer->mpTag == tag)
            continue;
        if (layer->mpMemory)
            return layer->mpMemory[layer->MemoryOffset(address)];
        const sint32 v = layer->mHandlers.mpReadHandler(layer->mHandlers.mpThis, address);
        if (v >= 0)
            return (uint8)v;
    }
    return ReadFloatingDataBus();
}

// A direct layer takes the byte even when it is read-only to the CPU.
void QVMemoryManager::RedirectWriteByte(uint32 address, uint8 value, const void* tag) {
    const uint32 page = address >> 8;
    for (const MemoryLayer* layer : mLayers) {
        if (!(layer->mAccessModes & kQVMemoryAccessMode_W) || !layer->HoldsPage(page) || layer->mpTag == tag)
            continue;
        if (layer->mpMemory) {
            LayerBytes(*layer)[layer->MemoryOffset(address)] = value;
            return;
        }
        if (layer->mHandlers.mpWriteHandler && layer->mHandlers.mpWriteHandler(layer->mHandlers.mpThis, address, value))
            return;
    }
}

// ---- dump ------------------------------------------------------------------------------------

// Layers by end page, then priority, both descending; a later layer of higher priority that
// overlaps the current one moves in front of it, so overlapping layers read top down.
void QVMemoryManager::DumpStatus() const {
    kqfastvector<const MemoryLayer*> sorted;
    sorted.resize(mLayers.size());
    std::copy(mLayers.begin(), mLayers.end(), sorted.begin());
    std::stable_sort(sorted.begin(), sorted.end(), [](const MemoryLayer* a, const MemoryLayer* b) {
        const uint32 endA = a->mFirstPage + a->mPageCount;
        const uint32 endB = b->mFirstPage + b->mPageCount;
        if (endA != endB)
            return endA > endB;
        return a->mPriority > b->mPriority;
    });

    const size_t n = sorted.size();
    for (size_t i = 0; i < n; ++i) {
        for (;;) {
            const MemoryLayer* cur = sorted[i];
            size_t j = i + 1;
            for (; j < n; ++j) {
                const MemoryLayer* later = sorted[j];
                if (later->mPriority > cur->mPriority && later->mFirstPage < cur->mFirstPage + cur->mPageCount &&
                    cur->mFirstPage < later->mFirstPage + later->mPageCount)
                    break;
            }
            if (j == n)
                break;
            const MemoryLayer* moved = sorted[j];
            std::copy_backward(sorted.begin() + i, sorted.begin() + j, sorted.begin() + j + 1);
            sorted[i] = moved;
        }
    }

    if (mbFastBusEnabled)
        QVConsoleWrite("Address      Pri Bus Mode  Type            Description    \n");
    else
        QVConsoleWrite("Address      Pri Mode Type                 Description\n");
    QVConsoleWrite("----------------------------------------------------------\n");

    KQStringA line;
    for (const MemoryLayer* layer : sorted) {
        if (layer->mEffectiveFirstPage < layer->mEffectiveEndPage)
            line.sprintf("%06X-%06X", layer->mEffectiveFirstPage * 256, layer->mEffectiveEndPage * 256 - 1);
        else
            line = "<masked>     ";

        const uint8 modes = layer->mAccessModes;
        line.append_sprintf(" %2u%s %c%c%c  ", (unsigned)(sint32)layer->mPriority,
                            !mbFastBusEnabled ? "" : layer->mbFastBus ? " fast" : " chip", modes & 4 ? 'A' : '-',
                            modes & 2 ? 'R' : '-', !(modes & 1) ? '-' : layer->mbReadOnly ? 'O' : 'W');
        if (!layer->mpMemory)
            line += "hardware";
        else if (layer->HasPageMask())
            line.append_sprintf("direct memory (mask %x)", layer->mPageAddressMask);
        else
            line += "direct memory";

        if (layer->mpName) {
            if (line.size() < 42)
                line.append(42 - line.size(), ' ');
            line.append_sprintf(" [%s]", layer->mpName);
        }
        line += "\n";
        QVConsoleWrite(line.c_str());
    }
}
