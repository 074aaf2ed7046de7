#include <debugger/breakpointmanager.h>

#include <cpu/cpu.h>
#include <cpu/debugtarget.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <algorithm>

// A check copies the indices it will report before the first listener runs: a listener may clear
// breakpoints, which changes or removes the lists being walked.
class QVBreakpointManager::HitList {
public:
    void Add(uint32 index) { mIndices.push_back(index); }
    bool Empty() const { return mIndices.empty(); }
    const uint32* begin() const { return mIndices.begin(); }
    const uint32* end() const { return mIndices.end(); }

private:
    kqfastvector<uint32> mIndices;
};

namespace {

constexpr uint32 kAddressLimit = 0x1000000;
constexpr uint8 kAttrRead = 0x01;
constexpr uint8 kAttrWrite = 0x02;
constexpr uint8 kAttrRangeRead = 0x04;
constexpr uint8 kAttrRangeWrite = 0x08;

void EraseFirst(kqfastvector<uint32>& list, uint32 index) {
    const uint32* it = std::find(list.begin(), list.end(), index);
    if (it != list.end())
        list.erase(it);
}

}  // namespace

QVBreakpointManager::~QVBreakpointManager() {
    for (TargetInfo& info : mTargets)
        delete info.mpHandler;
}

void QVBreakpointManager::Init(QVCPUEmulator* cpu, QVMemoryManager* memoryManager, QVSimulator* sim) {
    mpCPU = cpu;
    mpMemoryManager = memoryManager;
    mpSimulator = sim;
    if (mpCPU)
        mpCPU->SetBreakpointManager(this);
}

void QVBreakpointManager::Shutdown() {
    // Every breakpoint goes with the machine it was set on: kept entries would make a later Init's
    // breakpoint at the same address look already set, and leave its CPU flag unset.
    ClearAll();
    for (TargetInfo& info : mTargets) {
        if (info.mpBreakpoints)
            info.mpBreakpoints->SetBreakpointHandler(nullptr);
        delete info.mpHandler;
        info = TargetInfo{};
    }

    if (mpMemoryManager) {
        for (auto& entry : mAccessLayers)
            mpMemoryManager->DeleteLayer(entry.second.mpLayer);
        mpMemoryManager = nullptr;
    }
    mAccessLayers.clear();

    if (mpCPU) {
        mpCPU->SetMemoryReadTraps(false);
        mpCPU->SetBreakpointManager(nullptr);
        mpCPU = nullptr;
    }
}

void QVBreakpointManager::AttachTarget(uint32 targetIndex, IQVDebugTarget* target) {
    if (targetIndex >= mTargets.size()) {
        mTargets.resize(targetIndex + 1, TargetInfo{});
        mInsnBreakpoints.resize(targetIndex + 1);
        mPCBreakpoints.resize(targetIndex + 1);
    }

    IQVDebugTargetBreakpoints* bps =
        target ? static_cast<IQVDebugTargetBreakpoints*>(target->AsInterface(kQVDebugTargetIID_Breakpoints)) : nullptr;

    TargetBPHandler* handler = new TargetBPHandler(*this, targetIndex);
    mTargets[targetIndex] = TargetInfo{target, bps, handler};
    if (bps)
        bps->SetBreakpointHandler(handler);
}

void QVBreakpointManager::DetachTarget(uint32 targetIndex) {
    if (targetIndex >= mTargets.size())
        return;

    TargetInfo& info = mTargets[targetIndex];
    if (info.mpBreakpoints)
        info.mpBreakpoints->SetBreakpointHandler(nullptr);
    delete info.mpHandler;
    info = TargetInfo{};
}

bool QVBreakpointManager::HasTargetBreakpointInterface(uint32 targetIndex) const {
    return TargetBreakpoints(targetIndex) != nullptr;
}

void QVBreakpointManager::GetAll(kqfastvector<uint32>& indices) const {
    for (size_t i = 0; i < mBreakpoints.size(); ++i) {
        if (mBreakpoints[i].mFlags)
            indices.push_back((uint32)i + 1);
    }
}

void QVBreakpointManager::GetAtPC(uint32 targetIndex, uint32 address, kqfastvector<uint32>& indices) const {
    indices.clear();
    if (targetIndex >= mPCBreakpoints.size())
        return;

    const PCMap& map = mPCBreakpoints[targetIndex];
    const auto it = map.find(address & 0xFFFF);
    if (it == map.end())
        return;

    for (uint32 index : it->second) {
        if (mBreakpoints[index - 1].mAddress == address)
            indices.push_back(index);
    }
}

void QVBreakpointManager::GetAtAccessAddress(uint32 address, kqfastvector<uint32>& indices) const {
    indices.clear();
    const auto it = mAccessBreakpoints.find(address & 0xFFFFFF);
    if (it != mAccessBreakpoints.end())
        indices = it->second;
}

bool QVBreakpointManager::GetInfo(uint32 index, QVBreakpointInfo& info) const {
    if (!index || index > mBreakpoints.size())
        return false;

    const BreakpointEntry& entry = mBreakpoints[index - 1];
    if (!entry.mFlags)
        return false;

    info.mTargetIndex = entry.mTargetIndex;
    info.mAddress = entry.mAddress;
    info.mLength = 1;
    if (entry.mFlags & kFlagRange) {
        for (const BreakpointRangeEntry& range : mRangeBreakpoints) {
            if (range.mIndex == index) {
                info.mLength = range.mLength;
                break;
            }
        }
    }
    info.mbBreakOnPC = (entry.mFlags & kFlagPC) != 0;
    info.mbBreakOnInsn = (entry.mFlags & kFlagInsn) != 0;
    info.mbBreakOnRead = (entry.mFlags & kFlagRead) != 0;
    info.mbBreakOnWrite = (entry.mFlags & kFlagWrite) != 0;
    return true;
}

uint32 QVBreakpointManager::AllocBreakpoint() {
    for (size_t i = 0; i < mBreakpoints.size(); ++i) {
        if (!mBreakpoints[i].mFlags)
            return (uint32)i + 1;
    }
    mBreakpoints.push_back(BreakpointEntry{0, 0, 0});
    return (uint32)mBreakpoints.size();
}

uint32 QVBreakpointManager::NewEntry(uint32 targetIndex, uint32 address, uint8 flags) {
    const uint32 index = AllocBreakpoint();
    mBreakpoints[index - 1] = BreakpointEntry{targetIndex, address, flags};
    return index;
}

uint32 QVBreakpointManager::SetAtPC(uint32 targetIndex, uint32 address) {
    if (targetIndex)
        address &= 0xFFFFFF;

    const uint32 index = NewEntry(targetIndex, address, kFlagPC);
    auto [it, inserted] = mPCBreakpoints[targetIndex].insert(address & 0xFFFF);
    if (inserted)
        SetTargetFlag(targetIndex, (uint16)address);
    it->second.push_back(index);
    return index;
}

uint32 QVBreakpointManager::SetInsnBP(uint32 targetIndex) {
    const uint32 index = NewEntry(targetIndex, 0, kFlagInsn);
    kqfastvector<uint32>& list = mInsnBreakpoints[targetIndex];
    if (list.empty())
        SetAllTargetFlags(targetIndex);
    list.insert(std::lower_bound(list.begin(), list.end(), index), index);
    return index;
}

uint32 QVBreakpointManager::SetAccessBP(uint32 address, bool read, bool write) {
    address &= 0xFFFFFF;

    const uint32 index = NewEntry(0, address, (uint8)((write ? kFlagWrite : 0) | (read ? kFlagRead : 0)));
    mAccessBreakpoints.insert(address).first->second.push_back(index);
    RegisterAccessPage(address & 0xFFFF00, read, write);
    mAttribute[address & 0xFFFF] |= (uint8)((write ? kAttrWrite : 0) | (read ? kAttrRead : 0));
    return index;
}

uint32 QVBreakpointManager::SetAccessRangeBP(uint32 address, uint32 length, bool read, bool write) {
    const uint32 start = address & 0xFFFFFF;
    if (!length)
        length = 1;
    if (length > kAddressLimit - start)
        length = kAddressLimit - start;

    const uint8 accessFlags = (uint8)((write ? kFlagWrite : 0) | (read ? kFlagRead : 0));
    const uint32 index = NewEntry(0, start, (uint8)(kFlagRange | accessFlags));

    const BreakpointRangeEntry range{start, length, index, 0, accessFlags};
    const BreakpointRangeEntry* pos =
        std::lower_bound(mRangeBreakpoints.begin(), mRangeBreakpoints.end(), start,
                         [](const BreakpointRangeEntry& e, uint32 s) { return e.mStart < s; });
    mRangeBreakpoints.insert(pos, range);
    RecomputeRangePriorLimits();

    for (uint32 page = start & 0xFFFF00; page <= ((start + length - 1) & 0xFFFF00); page += 0x100)
        RegisterAccessPage(page, read, write);

    OrRangeAttributes(start, length, accessFlags);
    return index;
}

bool QVBreakpointManager::Clear(uint32 index) {
    if (!index || index > mBreakpoints.size())
        return false;

    const BreakpointEntry entry = mBreakpoints[index - 1];
    if (!entry.mFlags)
        return false;

    if (entry.mFlags & (kFlagRead | kFlagWrite)) {
        if (entry.mFlags & kFlagRange)
            ClearRange(entry, index);
        else
            ClearAccessAddress(entry, index);
    }

    if (entry.mFlags & kFlagPC) {
        PCMap& map = mPCBreakpoints[entry.mTargetIndex];
        const uint32 key = entry.mAddress & 0xFFFF;
        const auto it = map.find(key);
        if (it != map.end()) {
            EraseFirst(it->second, index);
            if (it->second.empty()) {
                map.erase(it);
                if (mInsnBreakpoints[entry.mTargetIndex].empty())
                    ClearTargetFlag(entry.mTargetIndex, (uint16)key);
            }
        }
    }

    if (entry.mFlags & kFlagInsn) {
        kqfastvector<uint32>& list = mInsnBreakpoints[entry.mTargetIndex];
        const uint32* it = std::lower_bound(list.begin(), list.end(), index);
        if (it != list.end() && *it == index) {
            list.erase(it);
            if (list.empty()) {
                ClearAllTargetFlags(entry.mTargetIndex);
                for (const auto& pcEntry : mPCBreakpoints[entry.mTargetIndex])
                    SetTargetFlag(entry.mTargetIndex, (uint16)pcEntry.first);
            }
        }
    }

    mBreakpoints[index - 1].mFlags = 0;
    return true;
}

void QVBreakpointManager::ClearAll() {
    for (size_t i = 0; i < mBreakpoints.size(); ++i) {
        if (mBreakpoints[i].mFlags)
            Clear((uint32)i + 1);
    }
}

void QVBreakpointManager::ClearRange(const BreakpointEntry& entry, uint32 index) {
    auto lessStart = [](const BreakpointRangeEntry& e, uint32 s) { return e.mStart < s; };
    const BreakpointRangeEntry* it =
        std::lower_bound(mRangeBreakpoints.begin(), mRangeBreakpoints.end(), entry.mAddress, lessStart);
    while (it != mRangeBreakpoints.end() && it->mStart == entry.mAddress && it->mIndex != index)
        ++it;
    if (it == mRangeBreakpoints.end() || it->mStart != entry.mAddress)
        return;

    const uint32 start = it->mStart;
    const uint32 length = it->mLength;
    const bool read = (entry.mFlags & kFlagRead) != 0;
    const bool write = (entry.mFlags & kFlagWrite) != 0;

    for (uint32 page = start & 0xFFFF00; page <= ((start + length - 1) & 0xFFFF00); page += 0x100)
        UnregisterAccessPage(page, read, write);

    mRangeBreakpoints.erase(it);
    RecomputeRangePriorLimits();
    ReapplyRangeAttributes(start, length);
}

void QVBreakpointManager::ReapplyRangeAttributes(uint32 start, uint32 length) {
    const uint32 span = std::min<uint32>(length, 0x10000);
    for (uint32 i = 0; i < span; ++i)
        mAttribute[(start + i) & 0xFFFF] &= (uint8)~(kAttrRangeRead | kAttrRangeWrite);

    // The entries that may overlap the removed range start before its end; the walk back stops
    // after the first one that no earlier entry reaches past.
    const uint32 end = start + length;
    const BreakpointRangeEntry* upper =
        std::upper_bound(mRangeBreakpoints.begin(), mRangeBreakpoints.end(), end - 1,
                         [](uint32 s, const BreakpointRangeEntry& e) { return s < e.mStart; });
    for (const BreakpointRangeEntry* it = upper; it != mRangeBreakpoints.begin();) {
        --it;
        const uint32 lo = std::max(it->mStart, start);
        const uint32 hi = std::min(it->mStart + it->mLength, end);
        if (lo < hi)
            OrRangeAttributes(lo, hi - lo, it->mAccessFlags);
        if (it->mPriorLimit <= start)
            break;
    }
}

void QVBreakpointManager::ClearAccessAddress(const BreakpointEntry& entry, uint32 index) {
    UnregisterAccessPage(entry.mAddress & 0xFFFF00, (entry.mFlags & kFlagRead) != 0, (entry.mFlags & kFlagWrite) != 0);

    const auto it = mAccessBreakpoints.find(entry.mAddress);
    if (it != mAccessBreakpoints.end())
        EraseFirst(it->second, index);

    const uint32 low = entry.mAddress & 0xFFFF;
    uint8 flags = 0;
    for (uint32 bank = 0; bank < 256; ++bank) {
        const auto bankIt = mAccessBreakpoints.find((bank << 16) + low);
        if (bankIt == mAccessBreakpoints.end())
            continue;
        for (uint32 other : bankIt->second)
            flags |= mBreakpoints[other - 1].mFlags;
    }

    uint8& attr = mAttribute[low];
    attr = (uint8)((attr & ~(kAttrRead | kAttrWrite)) | ((flags & kFlagRead) ? kAttrRead : 0) |
                   ((flags & kFlagWrite) ? kAttrWrite : 0));
}

void QVBreakpointManager::OrRangeAttributes(uint32 start, uint32 length, uint8 flags) {
    // kFlagRead and kFlagWrite are the attribute byte's range bits.
    const uint32 span = std::min<uint32>(length, 0x10000);
    for (uint32 i = 0; i < span; ++i)
        mAttribute[(start + i) & 0xFFFF] |= flags;
}

void QVBreakpointManager::RecomputeRangePriorLimits() {
    uint32 limit = 0;
    for (BreakpointRangeEntry& range : mRangeBreakpoints) {
        range.mPriorLimit = limit;
        limit = std::max(limit, range.mStart + range.mLength);
    }
}

void QVBreakpointManager::RegisterAccessPage(uint32 page, bool read, bool write) {
    auto [it, inserted] = mAccessLayers.insert(page);
    AccessBPLayer& layer = it->second;
    if (inserted && mpMemoryManager) {
        QVMemoryHandlerTable handlers;
        handlers.mbPassReads = true;
        handlers.mbPassAnticReads = true;
        handlers.mbPassWrites = true;
        handlers.mpThis = this;
        handlers.mpDebugReadHandler = nullptr;
        handlers.mpReadHandler = OnAccessTrapRead;
        handlers.mpWriteHandler = OnAccessTrapWrite;
        // Reads of addresses without a read breakpoint pass untouched: the CPU may skip the call.
        handlers.mpReadFilter = mAttribute;
        handlers.mReadFilterMask = kAttrRead | kAttrRangeRead;
        layer.mpLayer = mpMemoryManager->CreateLayer(64, handlers, page >> 8, 1);
        mpMemoryManager->SetLayerName(layer.mpLayer, "Memory access breakpoint");
    }

    if (read && !layer.mReadCount++ && layer.mpLayer)
        mpMemoryManager->EnableLayer(layer.mpLayer, kQVMemoryAccessMode_R, true);
    if (write && !layer.mWriteCount++ && layer.mpLayer)
        mpMemoryManager->EnableLayer(layer.mpLayer, kQVMemoryAccessMode_W, true);
    UpdateCPUReadTraps();
}

// The CPU reads through the read layers' traps while any exists.
void QVBreakpointManager::UpdateCPUReadTraps() {
    if (!mpCPU)
        return;
    bool any = false;
    for (const auto& entry : mAccessLayers)
        any |= entry.second.mReadCount && entry.second.mpLayer;
    mpCPU->SetMemoryReadTraps(any);
}

void QVBreakpointManager::UnregisterAccessPage(uint32 page, bool read, bool write) {
    const auto it = mAccessLayers.find(page);
    if (it == mAccessLayers.end())
        return;

    AccessBPLayer& layer = it->second;
    if (read && !--layer.mReadCount && layer.mpLayer && mpMemoryManager)
        mpMemoryManager->EnableLayer(layer.mpLayer, kQVMemoryAccessMode_R, false);
    if (write && !--layer.mWriteCount && layer.mpLayer && mpMemoryManager)
        mpMemoryManager->EnableLayer(layer.mpLayer, kQVMemoryAccessMode_W, false);

    if (!layer.mReadCount && !layer.mWriteCount) {
        if (layer.mpLayer && mpMemoryManager)
            mpMemoryManager->DeleteLayer(layer.mpLayer);
        mAccessLayers.erase(it);
    }
    UpdateCPUReadTraps();
}

const kqfastvector<uint32>* QVBreakpointManager::FindPCBreakpoints(uint32 targetIndex, uint16 pc) const {
    if (targetIndex >= mPCBreakpoints.size())
        return nullptr;
    const PCMap& map = mPCBreakpoints[targetIndex];
    const auto it = map.find(pc);
    return it != map.end() ? &it->second : nullptr;
}

bool QVBreakpointManager::HasInsnStepBreakpoints(uint32 targetIndex) const {
    return targetIndex < mInsnBreakpoints.size() && !mInsnBreakpoints[targetIndex].empty();
}

void QVBreakpointManager::CollectPCHits(uint32 targetIndex, uint32 pc, const kqfastvector<uint32>* list,
                                        HitList& hits) const {
    if (list) {
        bool xpcKnown = false;
        uint32 xpc = 0;
        for (uint32 index : *list) {
            const uint32 address = mBreakpoints[index - 1].mAddress;
            if (address < kAddressLimit) {
                if (address != pc)
                    continue;
            } else {
                if (!xpcKnown) {
                    xpc = mpCPU ? mpCPU->GetXPC() : 0;
                    xpcKnown = true;
                }
                if (address != xpc)
                    continue;
            }
            hits.Add(index);
        }
    }

    if (targetIndex < mInsnBreakpoints.size()) {
        for (uint32 index : mInsnBreakpoints[targetIndex])
            hits.Add(index);
    }
}

bool QVBreakpointManager::RaiseHits(const HitList& hits, uint32 targetIndex, uint32 address, uint8 value, bool write,
                                    bool& loud) {
    bool any = false;
    loud = false;
    for (uint32 index : hits) {
        // A listener may have cleared a breakpoint that was still to be reported.
        if (!mBreakpoints[index - 1].mFlags)
            continue;

        QVBreakpointEvent event{index, targetIndex, address, value, write, false, false};
        mHitEvent.Raise(this, &event);
        if (event.mbBreak) {
            any = true;
            if (!event.mbSilentBreak)
                loud = true;
        }
    }
    return any;
}

uint32 QVBreakpointManager::CheckPCBreakpoints(uint32 targetIndex, uint32 pc, const kqfastvector<uint32>* list) {
    HitList hits;
    CollectPCHits(targetIndex, pc, list, hits);
    if (hits.Empty())
        return kStopNone;

    bool loud = false;
    if (!RaiseHits(hits, targetIndex, pc, 0, false, loud))
        return kStopNone;
    return loud ? kStopPC : kStopSilent;
}

bool QVBreakpointManager::TargetBPHandler::CheckBreakpoint(uint32 pc) {
    QVBreakpointManager& m = mManager;
    const kqfastvector<uint32>* list = m.FindPCBreakpoints(mTargetIndex, (uint16)pc);
    uint32 code = kStopNone;
    if (list)
        code = m.CheckPCBreakpoints(mTargetIndex, pc, list);
    else if (m.HasInsnStepBreakpoints(mTargetIndex))
        code = m.CheckPCBreakpoints(mTargetIndex, pc, nullptr);

    if (!code)
        return false;
    m.OnTargetPCBreakpoint((int)code);
    return true;
}

void QVBreakpointManager::OnTargetPCBreakpoint(int event) {
    if (mpSimulator)
        mpSimulator->PostInterruptingEvent((QVSimulatorEvent)event);
}

void QVBreakpointManager::CollectAccessHits(uint32 address, bool write, HitList& hits) const {
    const uint8 attr = mAttribute[address & 0xFFFF];
    const uint8 kind = write ? kFlagWrite : kFlagRead;

    if (attr & (write ? kAttrWrite : kAttrRead)) {
        const auto it = mAccessBreakpoints.find(address);
        if (it != mAccessBreakpoints.end()) {
            for (uint32 index : it->second) {
                if (mBreakpoints[index - 1].mFlags & kind)
                    hits.Add(index);
            }
        }
    }

    if (attr & (write ? kAttrRangeWrite : kAttrRangeRead)) {
        const BreakpointRangeEntry* it =
            std::upper_bound(mRangeBreakpoints.begin(), mRangeBreakpoints.end(), address,
                             [](uint32 a, const BreakpointRangeEntry& e) { return a < e.mStart; });
        while (it != mRangeBreakpoints.begin()) {
            --it;
            if ((it->mAccessFlags & kind) && address - it->mStart < it->mLength)
                hits.Add(it->mIndex);
            if (address >= it->mPriorLimit)
                break;
        }
    }
}

uint32 QVBreakpointManager::CheckAccess(uint32 address, uint8 value, bool write) {
    HitList hits;
    CollectAccessHits(address, write, hits);
    if (hits.Empty())
        return kStopNone;

    bool loud = false;
    if (!RaiseHits(hits, 0, address, value, write, loud))
        return kStopNone;

    const uint32 code = loud ? (write ? kStopWrite : kStopRead) : kStopSilent;
    OnTargetPCBreakpoint((int)code);
    return code;
}

sint32 QVBreakpointManager::OnAccessTrapRead(void* context, uint32 address) {
    QVBreakpointManager& m = *static_cast<QVBreakpointManager*>(context);
    if (m.mAttribute[address & 0xFFFF] & (kAttrRead | kAttrRangeRead))
        m.CheckAccess(address, 0, false);
    return -1;
}

bool QVBreakpointManager::OnAccessTrapWrite(void* context, uint32 address, uint8 value) {
    QVBreakpointManager& m = *static_cast<QVBreakpointManager*>(context);
    if (m.mAttribute[address & 0xFFFF] & (kAttrWrite | kAttrRangeWrite))
        m.CheckAccess(address, value, true);
    return false;
}

void QVBreakpointManager::SetTargetFlag(uint32 targetIndex, uint16 address) {
    if (!targetIndex) {
        if (mpCPU)
            mpCPU->SetBreakpoint(address);
    } else if (IQVDebugTargetBreakpoints* bps = TargetBreakpoints(targetIndex)) {
        bps->SetBreakpoint(address);
    }
}

void QVBreakpointManager::ClearTargetFlag(uint32 targetIndex, uint16 address) {
    if (!targetIndex) {
        if (mpCPU)
            mpCPU->ClearBreakpoint(address);
    } else if (IQVDebugTargetBreakpoints* bps = TargetBreakpoints(targetIndex)) {
        bps->ClearBreakpoint(address);
    }
}

void QVBreakpointManager::SetAllTargetFlags(uint32 targetIndex) {
    if (!targetIndex) {
        if (mpCPU)
            mpCPU->SetAllBreakpoints();
    } else if (IQVDebugTargetBreakpoints* bps = TargetBreakpoints(targetIndex)) {
        bps->SetAllBreakpoints();
    }
}

void QVBreakpointManager::ClearAllTargetFlags(uint32 targetIndex) {
    if (!targetIndex) {
        if (mpCPU)
            mpCPU->ClearAllBreakpoints();
    } else if (IQVDebugTargetBreakpoints* bps = TargetBreakpoints(targetIndex)) {
        bps->ClearAllBreakpoints();
    }
}

IQVDebugTargetBreakpoints* QVBreakpointManager::TargetBreakpoints(uint32 targetIndex) const {
    return targetIndex < mTargets.size() ? mTargets[targetIndex].mpBreakpoints : nullptr;
}
