// Random layer operations against a naive resolver: after every operation each bank-0 page of
// the three tables and the pages of 256 sampled addresses must hold exactly the chain that
// walking the sorted layer list gives, and reads of the sampled addresses must return what
// the model's walk returns. Every 1,000 operations, and right after forced compactions, all
// 3 x 65,536 bank-0 addresses and every page of all 256 banks are compared.
//
// The global fast-bus and floating-I/O switches rebuild bank 0 only, by design; when one
// changes while high memory is on, the test switches high memory off and on again so that the
// high banks are resolved under the new setting as well.
//
// QV_MEMORY_PROPERTY_OPERATIONS sets the number of operations (default 100,000); the long
// test runs a million. QV_MEMORY_PROPERTY_SEED picks another random sequence (default 0x5EED1234).
#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <vector>

namespace memorymanager_property_test {

using Manager = QVMemoryManager;
using Node = QVMemoryManager::MemoryNode;

// Step creates no layer at or above this count. ForceCompaction ignores the limit, so the list can
// grow somewhat past it; the hard bound is the 64 bits of a holding mask.
constexpr uint32 kMaxLayers = 20;
// The largest page count RandomPlacement gives. The highest page offset, 0x1FF, plus a start page
// of 3 is 0x202, still inside the 0x203 pages of a buffer.
constexpr uint32 kMaxPages = 0x200;
// A memory layer's memory starts up to this many pages into its buffer, which therefore holds
// kMaxPages pages more than that.
constexpr uint32 kMaxStartPage = 3;
constexpr uint8 kBusValue = 0x6B;

// A handler whose answers depend only on its id and the address.
struct PropHandler {
    uint32 mId;
    bool mDeclines;

    // Modulo 256 the product with 13 depends on the low address byte only, so the bank term is
    // what exposes a lost or wrong bank, and the id term tells handlers apart. Id 5 at address
    // 0x1234 gives (60580 + 355) & 0xFF = 7. When declining is on, id 5 returns -1 for addresses
    // whose low three bits are 5.
    sint32 Value(uint32 address) const {
        if (mDeclines && ((address ^ mId) & 7) == 0)
            return -1;
        return (sint32)((address * 13 + mId * 71 + (address >> 16) * 5) & 0xFF);
    }
    sint32 Read(uint32 address) { return Value(address); }
    sint32 DebugRead(uint32 address) const { return Value(address); }
    bool Write(uint32 address, uint8) { return !(mDeclines && ((address ^ mId) & 7) == 1); }
};

// The model's own record of one layer. Each operation changes the manager and these fields
// together, and the expected chains and bytes are worked out from the fields, so a field that
// falls behind shows up as a false mismatch. Delete frees the buffer; the handler goes with the
// record.
struct ModelLayer {
    QVMemoryLayer* mpHandle = nullptr;
    uint64 mSerial = 0;
    int mPriority = 0;
    // Enabled access kinds: 4 for ANTIC reads, 2 for CPU reads, 1 for CPU writes. A new layer
    // starts with none.
    uint8 mModes = 0;
    bool mbReadOnly = false;
    bool mbFastBus = false;
    bool mbIoBus = false;
    std::vector<uint8>* mpBuffer = nullptr;  // null for a handler layer
    const uint8* mpMemory = nullptr;
    // Applied to the page number relative to mFirst, which makes the memory repeat; all ones means
    // no repetition.
    uint32 mMask = ~0u;
    uint32 mFirst = 0;
    uint32 mCount = 1;
    // Window set by the mask range calls, as first page and one past the last. The default covers
    // all 0x10000 pages.
    uint32 mWinFirst = 0;
    uint32 mWinEnd = 0x10000;
    // Zero means that the layer has no address space of its own and the next layer down may supply
    // the offset.
    uint32 mAddressSpace = 0;
    std::unique_ptr<PropHandler> mpHandler;
    QVMemoryHandlerTable mTable;

    uint32 EffFirst() const { return std::max(mFirst, mWinFirst); }
    // Never below EffFirst, so a window that misses the layer gives an empty range. Pages 0x20 to
    // 0x2F with a window from 0x40 to 0x50 yield 0x40 for both ends.
    uint32 EffEnd() const { return std::max(std::min(mFirst + mCount, mWinEnd), EffFirst()); }
    bool Passes(uint8 kindBit) const {
        return kindBit == 4 ? mTable.mbPassAnticReads : kindBit == 2 ? mTable.mbPassReads : mTable.mbPassWrites;
    }
    // With mFirst 0x20 and mask 3, page 0x26 and low byte 0x10 give (6 & 3) * 256 + 0x10 = 0x210.
    uint32 Offset(uint32 page, uint32 low) const { return ((page - mFirst) & mMask) * 256 + low; }
};

// Never and Off differ: until high memory is first enabled banks 1 to 255 are unconnected, but
// once it has been switched off again they mirror bank 0.
enum class HighState { Never, On, Off };

// Drives a real manager and a plain list of layer records through the same random operations, then
// compares the two. After any change to the layers RefreshActive must run before a check, because
// the resolver reads the active lists and not mLayers, and those lists point to records that
// Delete frees.
class MemoryModel {
public:
    // The seed reaches only the low 32 bits of the constant, so the generator never starts at
    // zero, a state xorshift could not leave.
    explicit MemoryModel(uint32 seed) : mm(std::make_unique<Manager>()), mRng(0x9E3779B97F4A7C15ull ^ seed) {
        // With a floating bus of fixed value, a read that nobody answers has one known result,
        // which ModelRead returns as kBusValue.
        mm->mbFloatingDataBus = true;
        mm->mBusValue = kBusValue;
        // Nothing is mapped yet: every entry is the unconnected node of its kind.
        mUnconnectedRead = mm->GetPageEntry(kQVMemoryAccessMode_R, 0);
        mUnconnectedWrite = mm->GetPageEntry(kQVMemoryAccessMode_W, 0);
        // An odd table entry is a node address plus one; subtracting one gives the node. An even
        // entry is a pointer to memory.
        const Node* r = (const Node*)(mUnconnectedRead - 1);
        const Node* w = (const Node*)(mUnconnectedWrite - 1);
        EXPECT_EQ(r->mpReadHandler, &Manager::DummyReadHandler);
        EXPECT_EQ(w->mpWriteHandler, &Manager::DummyWriteHandler);
        EXPECT_EQ(r->mNext, Manager::kEndMarker);
        EXPECT_EQ(w->mNext, Manager::kEndMarker);
        EXPECT_EQ(mm->GetPageEntry(kQVMemoryAccessMode_A, 0x12), mUnconnectedRead);
        EXPECT_EQ(mm->GetPageEntry(kQVMemoryAccessMode_R, 0x5678), mUnconnectedRead);
    }

    ~MemoryModel() {
        // The manager is a member and so outlives this body, which lets each layer be removed from
        // it properly.
        while (!mLayers.empty())
            Delete(mLayers.back());
    }

    // xorshift64*: the checks draw millions of numbers.
    uint32 Rand(uint32 n) {
        mRng ^= mRng >> 12;
        mRng ^= mRng << 25;
        mRng ^= mRng >> 27;
        // Scales the upper 32 bits of the product to 0..n-1 by multiply and shift, without a
        // division. Upper bits of 0x80000000 with n = 20 give 10.
        return (uint32)((((mRng * 0x2545F4914F6CDD1Dull) >> 32) * n) >> 32);
    }
    bool Coin() { return Rand(2) != 0; }

    // ---- operations ------------------------------------------------------------------------

    void RandomPlacement(uint32& first, uint32& count) {
        // Of the start pages, 65% lie in bank 0 and 30% between 0x80 and 0x3FF, where ranges often
        // cross a bank boundary; the rest fall anywhere in the 24-bit space. The final clamp keeps
        // the end at or below page 0x10000, and the count stays at least 1.
        const uint32 r = Rand(100);
        count = 1 + (Rand(4) ? Rand(0x30) : Rand(kMaxPages));
        if (r < 65)
            first = Rand(0x100);
        else if (r < 95)
            first = 0x80 + Rand(0x380);
        else
            first = Rand(0x10000);
        count = std::min(count, 0x10000 - first);
    }

    uint32 RandomMask() {
        // All ones is listed three times to keep unrepeated memory common. The 5 leaves a gap in
        // its bits: relative pages 0 to 7 map to 0, 1, 0, 1, 4, 5, 4, 5.
        static const uint32 kMasks[] = {~0u, ~0u, ~0u, 0, 1, 3, 0x0F, 5, 0x1F};
        return kMasks[Rand(sizeof kMasks / sizeof kMasks[0])];
    }

    // A random priority is 0 to 6, which leaves 7 free for a layer that must lie on top. A layer
    // is created with no kind enabled.
    ModelLayer* Create(bool direct, int priority = -1) {
        auto* l = new ModelLayer;
        l->mSerial = mSerial++;
        l->mPriority = priority < 0 ? (int)Rand(7) : priority;
        RandomPlacement(l->mFirst, l->mCount);
        if (direct) {
            l->mpBuffer = new std::vector<uint8>((kMaxPages + kMaxStartPage) * 256);
            // Random contents make a read from the wrong page or buffer likely to differ from the
            // expected byte.
            for (uint8& b : *l->mpBuffer)
                b = (uint8)Rand(256);
            l->mpMemory = l->mpBuffer->data();
            l->mbReadOnly = Rand(4) == 0;
            l->mpHandle = mm->CreateLayer(l->mPriority, l->mpMemory, l->mFirst, l->mCount, l->mbReadOnly);
            l->mTable.mpThis = const_cast<QVMemoryManager::MemoryLayer*>(&QVMemoryManager::GetLayerInfo(l->mpHandle));
        } else {
            // mSerial has already been advanced, so each handler gets an id of its own.
            l->mpHandler = std::make_unique<PropHandler>(PropHandler{(uint32)mSerial, false});
            QVMemoryHandlerTable& t = l->mTable;
            t.mbPassReads = Coin();
            t.mbPassAnticReads = Coin();
            t.mbPassWrites = Coin();
            // A read function may decline only where every read kind it serves passes.
            l->mpHandler->mDeclines = t.mbPassReads && t.mbPassAnticReads;
            t.mpThis = l->mpHandler.get();
            // One handler in four gets no debug function, and ModelRead then treats it as
            // declining debug reads. One in five gets no write function, and the chain check
            // compares with whatever the table holds in that case.
            if (Rand(4))
                t.BindDebugReadHandler<&PropHandler::DebugRead>();
            t.BindReadHandler<&PropHandler::Read>();
            if (Rand(5))
                t.BindWriteHandler<&PropHandler::Write>();
            l->mpHandle = mm->CreateLayer(l->mPriority, t, l->mFirst, l->mCount);
        }
        // Newest first among equal priorities.
        auto pos = std::find_if(mLayers.begin(), mLayers.end(),
                                [&](const ModelLayer* o) { return o->mPriority <= l->mPriority; });
        mLayers.insert(pos, l);
        return l;
    }

    void Delete(ModelLayer* l) {
        // The manager must drop the layer first, since its chains may still refer to the buffer
        // and the handler freed below.
        mm->DeleteLayer(l->mpHandle);
        mLayers.erase(std::find(mLayers.begin(), mLayers.end(), l));
        delete l->mpBuffer;
        delete l;
    }

    ModelLayer* Pick() { return mLayers.empty() ? nullptr : mLayers[Rand((uint32)mLayers.size())]; }

    void CycleHighMemory() {
        // In the other two states nothing is resolved separately for the high banks: they are
        // unconnected or follow bank 0.
        if (mHigh == HighState::On) {
            mm->SetHighMemoryEnabled(false);
            mm->SetHighMemoryEnabled(true);
        }
    }

    // Does one random operation on the manager and repeats its effect on the model. Some draws
    // change nothing, for instance when no layer exists or the layer is of the wrong sort.
    // Creation comes up in 2 of 20 steps and deletion in 1 of 60, so the list tends to fill up to
    // its limit.
    void Step() {
        const uint32 op = Rand(20);
        ModelLayer* l = Pick();
        switch (op) {
            case 0:
            case 1:
                if (mLayers.size() < kMaxLayers)
                    Create(op == 0);
                break;
            case 2:
            case 3:
            case 4:
                if (l) {
                    const uint8 bits = (uint8)(1 + Rand(7));
                    const bool on = Rand(3) != 0;
                    // Three calls with different effects: the first sets all kinds or none, the
                    // second replaces the set, the third adds or removes just the given bits. From
                    // modes 6 with bits 3, the third gives 7 when enabling and 4 when disabling.
                    if (Rand(4) == 0) {
                        mm->EnableLayer(l->mpHandle, on);
                        l->mModes = on ? 7 : 0;
                    } else if (Rand(3) == 0) {
                        mm->SetLayerModes(l->mpHandle, (QVMemoryAccessMode)bits);
                        l->mModes = bits;
                    } else {
                        mm->EnableLayer(l->mpHandle, (QVMemoryAccessMode)bits, on);
                        l->mModes = on ? (l->mModes | bits) : (l->mModes & ~bits);
                    }
                }
                break;
            case 5:
                if (l) {
                    if (Rand(3) == 0) {
                        mm->ClearLayerMaskRange(l->mpHandle);
                        l->mWinFirst = 0;
                        l->mWinEnd = 0x10000;
                    } else {
                        // The near choice runs from one page before the layer to one page after
                        // it, to hit the edges. For a layer at page 0 the subtraction can wrap to
                        // 0xFFFFFFFF, which the clamp below turns into an empty window at 0x10000.
                        const uint32 first = Coin() ? l->mFirst + Rand(l->mCount + 2) - 1 : Rand(0x10400);
                        const uint32 count = Rand(4) ? Rand(l->mCount + 2) : Rand(0x20000);
                        mm->SetLayerMaskRange(l->mpHandle, first, count);
                        l->mWinFirst = std::min(first, 0x10000u);
                        l->mWinEnd = (uint32)std::min<uint64>((uint64)l->mWinFirst + count, 0x10000);
                    }
                }
                break;
            case 6:
                if (l) {
                    l->mbReadOnly = !l->mbReadOnly;
                    mm->SetLayerReadOnly(l->mpHandle, l->mbReadOnly);
                }
                break;
            case 7:
                if (l) {
                    l->mbFastBus = !l->mbFastBus;
                    mm->SetLayerFastBus(l->mpHandle, l->mbFastBus);
                }
                break;
            case 8:
                if (l) {
                    l->mbIoBus = !l->mbIoBus;
                    mm->SetLayerIoBus(l->mpHandle, l->mbIoBus);
                }
                break;
            case 9:
                if (l) {
                    RandomPlacement(l->mFirst, l->mCount);
                    mm->SetLayerAddressRange(l->mpHandle, l->mFirst, l->mCount);
                }
                break;
            case 10:
                if (l && l->mpBuffer) {
                    RandomPlacement(l->mFirst, l->mCount);
                    l->mMask = RandomMask();
                    l->mpMemory = l->mpBuffer->data() + 256 * Rand(kMaxStartPage + 1);
                    // The values are -1, 0 and 1, and -1 leaves the read-only flag as it was.
                    const int ro = (int)Rand(3) - 1;
                    if (ro >= 0)
                        l->mbReadOnly = ro != 0;
                    mm->SetLayerMemory(l->mpHandle, l->mpMemory, l->mFirst, l->mCount, l->mMask, ro);
                }
                break;
            case 11:
                if (l && l->mpBuffer) {
                    l->mpMemory = l->mpBuffer->data() + 256 * Rand(kMaxStartPage + 1);
                    // Either none or a nonzero multiple of 256, so that the offset derived from it
                    // is page aligned.
                    l->mAddressSpace = Coin() ? 0 : 0x40000000 + Rand(0x10000) * 256;
                    mm->SetLayerMemoryAndAddressSpace(l->mpHandle, l->mpMemory, l->mAddressSpace);
                }
                break;
            case 12:
                if (l) {
                    l->mAddressSpace = Coin() ? 0 : 0x50000000 + Rand(0x10000) * 256;
                    mm->SetLayerAddressSpace(l->mpHandle, l->mAddressSpace);
                }
                break;
            case 13:
                if (l && Rand(3) == 0)
                    Delete(l);
                break;
            case 14:
                if (Rand(3) == 0) {
                    // The first switch leaves Never for good; from then on the state alternates
                    // between On and Off.
                    const bool on = mHigh != HighState::On;
                    mm->SetHighMemoryEnabled(on);
                    mHigh = on ? HighState::On : HighState::Off;
                }
                break;
            case 15:
                if (Rand(2) == 0) {
                    mWrap = !mWrap;
                    mm->SetWrapBankZeroEnabled(mWrap);
                }
                break;
            case 16:
                if (Rand(3) == 0) {
                    mFastBus = !mFastBus;
                    mm->SetFastBusEnabled(mFastBus);
                    CycleHighMemory();
                }
                break;
            case 17:
                if (Rand(3) == 0) {
                    mFloatingIo = !mFloatingIo;
                    mm->SetFloatingIoBus(mFloatingIo);
                    CycleHighMemory();
                }
                break;
            default:
                // Moves the memory pointer alone; range, mask, read-only flag and address space
                // must survive the call.
                if (l && l->mpMemory && Rand(2) == 0) {
                    const uint8* memory = l->mpBuffer->data() + 256 * Rand(kMaxStartPage + 1);
                    l->mpMemory = memory;
                    mm->SetLayerMemory(l->mpHandle, memory);
                }
                break;
        }
    }

    // Rebuilds one range over and over until the allocator set compacts; the layer stays.
    void ForceCompaction(bool high) {
        if (high && mHigh != HighState::On)
            return;
        // On top of every other layer, so that each rebuild builds chains.
        ModelLayer* l = Create(false, 7);
        // Away from page 0, so that nothing but the compaction itself renews the wrapped page.
        l->mFirst = high ? 0x180 : 0x20;
        l->mCount = high ? 0x100 : 0xE0;
        mm->SetLayerAddressRange(l->mpHandle, l->mFirst, l->mCount);
        // A falling node count is the sign of a compaction. The limit turns a manager that never
        // compacts into a failure, not an endless loop.
        for (int i = 0; i < 10000; ++i) {
            const uint32 before = mm->GetNodeCountSinceCompaction(high);
            // Flipping the CPU read bit makes each call a real change, and keeps the model in step
            // with it.
            l->mModes ^= 2;
            mm->EnableLayer(l->mpHandle, kQVMemoryAccessMode_R, (l->mModes & 2) != 0);
            if (mm->GetNodeCountSinceCompaction(high) < before) {
                RefreshActive();
                return;
            }
        }
        ADD_FAILURE() << "no compaction of " << (high ? "banks 1-255" : "bank 0") << ", count "
                      << mm->GetNodeCountSinceCompaction(high);
    }

    // ---- the naive resolver -----------------------------------------------------------------

    uintptr PagePointer(const ModelLayer& l, uint32 page) const {
        // The entry is biased by the page's position in its bank, so that adding the 16-bit
        // address lands on the right byte. With mFirst 0x20 and no mask, page 0x25 gives mpMemory
        // - 0x2000, and adding 0x2510 reaches mpMemory + 0x510. The difference can be negative,
        // hence the signed arithmetic.
        return (uintptr)l.mpMemory + (uintptr)(((sintptr)((page - l.mFirst) & l.mMask) - (sintptr)(page & 255)) * 256);
    }

    bool IsUnconnected(uintptr entry, uint8 kindBit) const {
        return entry == (kindBit == 1 ? mUnconnectedWrite : mUnconnectedRead);
    }

    // Consumes one expected node from the chain.
    static bool TakeNode(uintptr& entry, const ModelLayer& l, const void* fn, const void* thisPtr) {
        // The end marker has to be ruled out before the entry is followed, as it is not the
        // address of a node.
        if (!(entry & 1) || entry == Manager::kEndMarker)
            return false;
        const Node* n = (const Node*)(entry - 1);
        // Write chains are compared through mpReadHandler too, which relies on the node's two
        // function pointers sharing storage. The entry moves on only after a full match.
        if ((const void*)n->mpLayer != (const void*)&Manager::GetLayerInfo(l.mpHandle) ||
            (const void*)n->mpReadHandler != fn || n->mpThis != thisPtr)
            return false;
        entry = n->mNext;
        return true;
    }

    // The page of the layer list that a CPU access of this 24-bit page resolves to, or ~0 when
    // the bank reads as unconnected.
    uint32 ResolvedPage(uint32 page) const {
        // Page 0x345 gives ~0 for Never, 0x45 for Off and itself for On. Wrapping affects one page
        // only, the first of bank 1, and only while high memory is on.
        if (page < 0x100)
            return page;
        if (mHigh == HighState::Never)
            return ~0u;
        if (mHigh == HighState::Off)
            return page & 0xFF;
        if (mWrap && page == 0x100)
            return 0;
        return page;
    }

    // Whether the table entry of a page equals the chain of the sorted layer list.
    bool CheckPage(uint8 kindBit, uint32 page, const char** why) const {
        uint32 offset = 0;
        const char* what = ChainMismatch(kindBit, page, offset);
        // The address offset map is compared for CPU reads in bank 0 alone, and only when the
        // chain itself matched, because a mismatch can return before the offset is known.
        if (!what && kindBit == 2 && page < 0x100 && mm->mpCPUReadAddressPageMap[page] != offset)
            what = "offset";
        *why = what;
        return !what;
    }

    // Null when the page's entry is the chain of the sorted layer list, else what differs;
    // offset receives the expected address offset of the page.
    const char* ChainMismatch(uint8 kindBit, uint32 page, uint32& offset) const {
        uintptr entry = mm->GetPageEntry((QVMemoryAccessMode)kindBit, page);
        // ANTIC pages are taken as they are; the rules for high banks apply to CPU accesses only.
        const uint32 p = kindBit == 4 ? page : ResolvedPage(page);
        if (p == ~0u)
            return IsUnconnected(entry, kindBit) ? nullptr : "unconnected bank";

        bool haveOffset = false;
        const int k = KindIndex(kindBit);
        // Bit 0 is the topmost layer, so taking the lowest set bit and then clearing it walks the
        // layers from top to bottom.
        for (uint64 holding = Holding(k, p); holding; holding &= holding - 1) {
            const ModelLayer& l = *mActive[k][std::countr_zero(holding)].mpLayer;
            // The topmost layer with an address space decides, provided the chain reaches it. For
            // 0x40012300 and mFirst 0x20 the offset is 0x40010300, and adding address 0x2010 gives
            // 0x40012310.
            if (!haveOffset && l.mAddressSpace) {
                offset = l.mAddressSpace - l.mFirst * 256;
                haveOffset = true;
            }
            const void* layerInfo = &Manager::GetLayerInfo(l.mpHandle);
            // This test comes first because a wrapper replaces the usual entry altogether. Even a
            // read-only layer then gets a node in the write chain, and a handler layer that passes
            // writes lets the chain go on below it.
            if (mFloatingIo && l.mbIoBus) {
                const void* fn;
                if (kindBit == 1)
                    fn = l.mbReadOnly ? (const void*)&Manager::IoNullWriteWrapperHandler
                         : l.mpMemory ? (const void*)&Manager::IoMemoryWriteWrapperHandler
                                      : (const void*)&Manager::IoHandlerWriteWrapperHandler;
                else
                    fn = !l.mpMemory         ? (const void*)&Manager::IoHandlerReadWrapperHandler
                         : l.mMask != ~0u ? (const void*)&Manager::IoMemoryReadWrapperHandler
                                          : (const void*)&Manager::IoMemoryFastReadWrapperHandler;
                if (!TakeNode(entry, l, fn, layerInfo))
                    return "I/O wrapper";
                if (l.mpMemory || !l.Passes(kindBit))
                    return entry == Manager::kEndMarker ? nullptr : "end after I/O wrapper";
                continue;
            }
            // Without a wrapper, read-only ends the write chain here, whatever the layer's pass
            // flag says.
            if (kindBit == 1 && l.mbReadOnly)
                return IsUnconnected(entry, 1) ? nullptr : "read-only";
            if (l.mpMemory) {
                const uintptr pointer = PagePointer(l, p);
                // ANTIC reads use the bare pointer in every case. CPU accesses do so if the fast
                // bus is off or the layer is itself on the fast bus; otherwise a chip node carries
                // the pointer as its mpThis.
                if (kindBit == 4 || !mFastBus || l.mbFastBus)
                    return entry == pointer ? nullptr : "page pointer";
                const void* fn = kindBit == 1 ? (const void*)&Manager::ChipWriteHandler : (const void*)&Manager::ChipReadHandler;
                if (!TakeNode(entry, l, fn, (const void*)pointer))
                    return "chip node";
                return entry == Manager::kEndMarker ? nullptr : "end after chip node";
            }
            const void* fn = kindBit == 1 ? (const void*)l.mTable.mpWriteHandler : (const void*)l.mTable.mpReadHandler;
            if (!TakeNode(entry, l, fn, l.mTable.mpThis))
                return "handler node";
            if (!l.Passes(kindBit))
                return entry == Manager::kEndMarker ? nullptr : "end after handler";
        }
        return IsUnconnected(entry, kindBit) ? nullptr : "unconnected end";
    }

    // What a read of the address returns (and what it leaves on the I/O bus).
    uint8 ModelRead(uint8 kindBit, uint32 page, uint32 handlerAddress, uint32 low, bool debug, uint8& io) const {
        const uint8 floating = kBusValue;
        if (page == ~0u)
            return floating;
        const int k = KindIndex(kindBit);
        for (uint64 holding = Holding(k, page); holding; holding &= holding - 1) {
            const ModelLayer& l = *mActive[k][std::countr_zero(holding)].mpLayer;
            const bool wrapped = mFloatingIo && l.mbIoBus;
            if (l.mpMemory) {
                const uint8 v = l.mpMemory[l.Offset(page, low)];
                if (wrapped && !debug)
                    io = v;
                return v;
            }
            // A missing debug function counts as a refusal: the search goes on if the layer passes
            // this kind, else the bus floats.
            if (debug && !l.mTable.mpDebugReadHandler) {
                if (!l.Passes(kindBit))
                    return floating;
                continue;
            }
            const sint32 v = l.mpHandler->Value(handlerAddress);
            if (v >= 0) {
                if (wrapped && !debug)
                    io = (uint8)v;
                return (uint8)v;
            }
            if (!l.Passes(kindBit))
                return floating;
        }
        return floating;
    }

    // ---- checks -------------------------------------------------------------------------------

    void CheckBankZeroPages(const char* when) {
        const char* why = "";
        // Stops at the first mismatch, so that one fault does not produce hundreds of messages.
        for (uint8 kindBit : {(uint8)4, (uint8)2, (uint8)1})
            for (uint32 page = 0; page < 0x100; ++page)
                if (!CheckPage(kindBit, page, &why)) {
                    ADD_FAILURE() << when << ": kind " << (int)kindBit << " page " << page << ": " << why;
                    mFailed = true;
                    return;
                }
    }

    void CheckAllPages(const char* when) {
        const char* why = "";
        // No ANTIC kind here, as its table is compared for bank 0 only.
        for (uint8 kindBit : {(uint8)2, (uint8)1})
            for (uint32 page = 0x100; page < 0x10000; ++page)
                if (!CheckPage(kindBit, page, &why)) {
                    ADD_FAILURE() << when << ": kind " << (int)kindBit << " page " << std::hex << page << ": " << why;
                    mFailed = true;
                    return;
                }
    }

    void CheckAddress(uint32 address, const char* when) {
        const uint8 bank = (uint8)(address >> 16);
        const uint16 a = (uint16)address;
        const uint32 page = ResolvedPage(address >> 8);
        // A handler reached through bank 0's chain sees a 16-bit address. Address 0x012345 arrives
        // as 0x2345 with high memory off but whole with it on; under wrapping 0x010010 arrives as
        // 0x0010.
        const bool bankZeroAddress = bank == 0 || mHigh == HighState::Off || (mWrap && mHigh == HighState::On && (address >> 8) == 0x100);
        const uint32 handlerAddress = bankZeroAddress ? a : address;
        const char* why = "";
        // Bank-0 pages were all checked already.
        if ((address >> 8) >= 0x100 && (!CheckPage(2, address >> 8, &why) || !CheckPage(1, address >> 8, &why))) {
            ADD_FAILURE() << when << ": page of " << std::hex << address << ": " << why;
            mFailed = true;
            return;
        }

        uint8 io = 0x11;
        const uint8 want = ModelRead(2, page, handlerAddress, a & 0xFF, false, io);
        // Both sides start from the same value, so a missing or stray update of the I/O bus shows.
        // The comparison comes after the debug read and therefore also catches a debug read that
        // disturbs the bus.
        mm->mIoBusValue = 0x11;
        const uint8 got = bank ? mm->CPUExtReadByte(a, bank) : mm->CPUReadByte(a);
        uint8 dummy = 0;
        const uint8 wantDebug = ModelRead(2, page, handlerAddress, a & 0xFF, true, dummy);
        const uint8 gotDebug = mm->CPUDebugExtReadByte(a, bank);
        if (got != want || mm->mIoBusValue != io || gotDebug != wantDebug) {
            ADD_FAILURE() << when << ": read of " << std::hex << address << " got " << (int)got << " want " << (int)want
                          << ", I/O bus " << (int)mm->mIoBusValue << " want " << (int)io << ", debug " << (int)gotDebug
                          << " want " << (int)wantDebug;
            mFailed = true;
        }
        if (bank == 0) {
            io = 0x11;
            mm->mIoBusValue = 0x11;
            const uint8 wantAntic = ModelRead(4, a >> 8, a, a & 0xFF, false, io);
            if (mm->AnticReadByte(a) != wantAntic || mm->mIoBusValue != io) {
                ADD_FAILURE() << when << ": ANTIC read of " << std::hex << address;
                mFailed = true;
            }
        }
    }

    void CheckEveryBankZeroAddress(const char* when) {
        for (uint32 a = 0; a < 0x10000 && !mFailed; ++a) {
            uint8 io = 0x11, dummy = 0;
            mm->mIoBusValue = 0x11;
            // The order of the || operands matters: the first comparison performs both normal
            // reads, and only then do mIoBusValue and io hold the results compared next.
            if (mm->CPUReadByte(a) != ModelRead(2, a >> 8, a, a & 0xFF, false, io) || mm->mIoBusValue != io ||
                mm->CPUDebugReadByte((uint16)a) != ModelRead(2, a >> 8, a, a & 0xFF, true, dummy)) {
                ADD_FAILURE() << when << ": CPU read of " << std::hex << a;
                mFailed = true;
            }
            io = 0x11;
            mm->mIoBusValue = 0x11;
            if (mm->AnticReadByte(a) != ModelRead(4, a >> 8, a, a & 0xFF, false, io) || mm->mIoBusValue != io) {
                ADD_FAILURE() << when << ": ANTIC read of " << std::hex << a;
                mFailed = true;
            }
        }
    }

    uint32 SampleAddress() {
        // Half the samples lie in bank 0, three in eight in banks 0 to 3 and one in eight anywhere
        // in the 24-bit space.
        const uint32 r = Rand(8);
        if (r < 4)
            return Rand(0x10000);
        if (r < 7)
            return Rand(0x40000);
        return Rand(0x1000000);
    }

    // The layers enabled for each kind with their effective ranges, in list order; refreshed
    // after every operation.
    struct Active {
        const ModelLayer* mpLayer;
        uint32 mFirst;
        uint32 mEnd;
    };

    // The inverse of the 4 >> k used in RefreshActive: 4, 2 and 1 become 0, 1 and 2.
    static int KindIndex(uint8 kindBit) { return kindBit == 4 ? 0 : kindBit == 2 ? 1 : 2; }

    // Also notes, for each bank-0 page, which of them hold it.
    void RefreshActive() {
        for (int k = 0; k < 3; ++k) {
            const uint8 bit = (uint8)(4 >> k);
            mActive[k].clear();
            for (const ModelLayer* l : mLayers)
                if ((l->mModes & bit) && l->EffFirst() < l->EffEnd())
                    mActive[k].push_back({l, l->EffFirst(), l->EffEnd()});
            // A layer's position in the list is its bit number in a 64-bit mask, so a 65th layer
            // could not be represented.
            ASSERT_LE(mActive[k].size(), 64u);
            std::fill(std::begin(mBankZeroHolding[k]), std::end(mBankZeroHolding[k]), 0);
            for (size_t i = 0; i < mActive[k].size(); ++i)
                for (uint32 p = mActive[k][i].mFirst; p < std::min(mActive[k][i].mEnd, 0x100u); ++p)
                    mBankZeroHolding[k][p] |= (uint64)1 << i;
        }
    }

    // Bit i set: the i-th active layer of the kind holds the page.
    uint64 Holding(int k, uint32 page) const {
        // Bank 0 is looked up far more often than the other banks, so its masks are prepared in
        // advance; higher pages scan the list on demand.
        if (page < 0x100)
            return mBankZeroHolding[k][page];
        uint64 mask = 0;
        for (size_t i = 0; i < mActive[k].size(); ++i)
            if (page >= mActive[k][i].mFirst && page < mActive[k][i].mEnd)
                mask |= (uint64)1 << i;
        return mask;
    }

    std::unique_ptr<Manager> mm;
    std::vector<Active> mActive[3];
    uint64 mBankZeroHolding[3][256] = {};
    uint64 mRng;
    // Owns its records through raw pointers; Delete is what frees them.
    std::vector<ModelLayer*> mLayers;  // priority order, newest first among equals
    uint64 mSerial = 1;
    HighState mHigh = HighState::Never;
    bool mWrap = false;
    bool mFastBus = false;
    bool mFloatingIo = false;
    bool mFailed = false;
    uintptr mUnconnectedRead = 0;
    uintptr mUnconnectedWrite = 0;
};

uint32 OperationCount() {
    const char* s = std::getenv("QV_MEMORY_PROPERTY_OPERATIONS");
    // Text that is not a number reads as 0, which runs no operations at all.
    return s ? (uint32)std::strtoul(s, nullptr, 10) : 100000;
}

uint32 Seed() {
    const char* s = std::getenv("QV_MEMORY_PROPERTY_SEED");
    // Base 0 accepts hexadecimal with a 0x prefix as well as decimal; a plain leading zero means
    // octal.
    return s ? (uint32)std::strtoul(s, nullptr, 0) : 0x5EED1234;
}

TEST(MemoryManagerProperty, RandomOperationsMatchTheNaiveResolver) {
    const uint32 operations = OperationCount();
    MemoryModel model(Seed());
    uint32 compactionsBank0 = 0, compactionsHigh = 0;
    for (uint32 i = 1; i <= operations && !model.mFailed; ++i) {
        // Taken before the step and compared straight after it, so compactions provoked by
        // ForceCompaction are not counted.
        const uint32 count0 = model.mm->GetNodeCountSinceCompaction(false);
        const uint32 countHigh = model.mm->GetNodeCountSinceCompaction(true);
        model.Step();
        model.RefreshActive();
        compactionsBank0 += model.mm->GetNodeCountSinceCompaction(false) < count0;
        compactionsHigh += model.mm->GetNodeCountSinceCompaction(true) < countHigh;

        model.CheckBankZeroPages("after operation");
        for (int s = 0; s < 256 && !model.mFailed; ++s)
            model.CheckAddress(model.SampleAddress(), "sample");

        // Half-way between two full checks, so a run of 100,000 operations has 100 rounds of each.
        // The high-bank part does nothing unless high memory is on at that moment.
        if (i % 1000 == 500) {
            model.ForceCompaction(false);
            model.ForceCompaction(true);
            model.CheckBankZeroPages("after compaction");
            model.CheckEveryBankZeroAddress("after compaction");
            if (model.mHigh == HighState::On)
                model.CheckAllPages("after compaction");
        }
        if (i % 1000 == 0) {
            model.CheckEveryBankZeroAddress("full check");
            model.CheckAllPages("full check");
        }
        if (model.mFailed)
            ADD_FAILURE() << "at operation " << i;
    }
    // The run must have exercised compaction of both sets through ordinary operations too.
    if (operations >= 100000) {
        EXPECT_GT(compactionsBank0, 0u);
        EXPECT_GT(compactionsHigh, 0u);
    }
}

}  // namespace memorymanager_property_test
