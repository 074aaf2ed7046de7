/*
 * Encodes host memory and handler nodes into the 256-entry page tables and decodes them again for
 * block transfers. The view's setters differ in which table they edit and whether the entries of a
 * run are equal (consecutive memory, handlers) or fall by 256 per page (one page repeated). The
 * block functions share one walker, which cuts the range at page boundaries and passes each piece
 * to a direct copy or to the page's handler. The tables hold bare addresses, so mapped memory and
 * nodes must stay where they are while an entry refers to them.
 */
#include <cpu/coproc/coprocmemorymap.h>

#include <cstring>
#include <initializer_list>

namespace {

// Bit 0 is free in both kinds of entry: nodes are at least 2-byte aligned, and subtracting page *
// 256 from an even memory address leaves it even. Memory at an odd address would be taken for a
// handler node.
constexpr uintptr kHandlerTag = 1;

// Entries for consecutive pages of mem starting at page first all hold mem - first * 256.
uintptr RunBase(const void* mem, uint32 first) {
    // With mem at 0x500000 and first = $40 the entry is 0x4FC000; address $4123 then reaches
    // 0x500123, byte $123 of mem. The result may wrap below zero for low host addresses, which
    // unsigned arithmetic undoes when the address is added.
    return (uintptr)mem - (uintptr)first * 256;
}

// A page repeated over a run: page p's entry is page - p * 256.
uintptr RepeatStart(const void* page, uint32 first) {
    return (uintptr)page - (uintptr)first * 256;
}

// Adding this value subtracts 256 modulo the pointer width, cancelling the 256 by which the
// address grows from one page to the next.
constexpr uintptr kRepeatStep = (uintptr)0 - 256;

void FillMarks(uint32* marks, uint32 first, uint32 count, uint32 value) {
    // Cores without a trace cache pass null marks, so the setters can call this unconditionally.
    if (marks) {
        for (uint32 i = 0; i < count; ++i)
            marks[first + i] = value;
    }
}

}  // namespace

void QVCoProcMemoryMapView::Fill(uintptr* entries, uint32 count, uintptr value) {
    for (uint32 i = 0; i < count; ++i)
        entries[i] = value;
}

// The step is added after the store, so entry i holds start + i * step, with unsigned wrap.
void QVCoProcMemoryMapView::FillInc(uintptr* entries, uint32 count, uintptr start, uintptr step) {
    for (uint32 i = 0; i < count; ++i) {
        entries[i] = start;
        start += step;
    }
}

// Reads and writes get separate pages, so with two distinct buffers a stray write cannot change
// what unmapped addresses read.
void QVCoProcMemoryMapView::Clear(const void* readPage, void* writePage) {
    FillInc(mpReadMap, 256, RepeatStart(readPage, 0), kRepeatStep);
    FillInc(mpWriteMap, 256, RepeatStart(writePage, 0), kRepeatStep);
    FillMarks(mpTraceMap, 0, 256, 0);
}

void QVCoProcMemoryMapView::SetMemory(uint32 first, uint32 count, void* mem) {
    Fill(mpReadMap + first, count, RunBase(mem, first));
    Fill(mpWriteMap + first, count, RunBase(mem, first));
    FillMarks(mpTraceMap, first, count, 0);
}

// The write entries stay as they were, so ROM can be laid over RAM for reads while writes still go
// to the earlier target.
void QVCoProcMemoryMapView::SetReadMem(uint32 first, uint32 count, const void* mem) {
    Fill(mpReadMap + first, count, RunBase(mem, first));
    FillMarks(mpTraceMap, first, count, 0);
}

// The table entry is the same as SetReadMem's; just the mark differs, so remapping the pages
// through SetReadMem or SetMemory withdraws it.
void QVCoProcMemoryMapView::SetReadMemTraceable(uint32 first, uint32 count, const void* mem) {
    Fill(mpReadMap + first, count, RunBase(mem, first));
    FillMarks(mpTraceMap, first, count, 1);
}

void QVCoProcMemoryMapView::SetWriteMem(uint32 first, uint32 count, void* mem) {
    Fill(mpWriteMap + first, count, RunBase(mem, first));
}

// The entry refers to the node itself and not to a copy: rebinding the node later takes effect
// without another table edit.
void QVCoProcMemoryMapView::SetHandlers(uint32 first, uint32 count, const QVCoProcReadMemNode& readNode,
                                        const QVCoProcWriteMemNode& writeNode) {
    Fill(mpReadMap + first, count, (uintptr)&readNode + kHandlerTag);
    Fill(mpWriteMap + first, count, (uintptr)&writeNode + kHandlerTag);
}

void QVCoProcMemoryMapView::SetReadHandler(uint32 first, uint32 count, const QVCoProcReadMemNode& node) {
    Fill(mpReadMap + first, count, (uintptr)&node + kHandlerTag);
}

void QVCoProcMemoryMapView::SetWriteHandler(uint32 first, uint32 count, const QVCoProcWriteMemNode& node) {
    Fill(mpWriteMap + first, count, (uintptr)&node + kHandlerTag);
}

// For a page at P repeated from page $10, the entries are P - $1000, P - $1100 and so on, so $1005
// and $1105 both reach P + 5.
void QVCoProcMemoryMapView::RepeatPage(uint32 first, uint32 count, void* page) {
    FillInc(mpReadMap + first, count, RepeatStart(page, first), kRepeatStep);
    FillInc(mpWriteMap + first, count, RepeatStart(page, first), kRepeatStep);
}

void QVCoProcMemoryMapView::RepeatReadPage(uint32 first, uint32 count, const void* page) {
    FillInc(mpReadMap + first, count, RepeatStart(page, first), kRepeatStep);
}

void QVCoProcMemoryMapView::RepeatWritePage(uint32 first, uint32 count, void* page) {
    FillInc(mpWriteMap + first, count, RepeatStart(page, first), kRepeatStep);
}

void QVCoProcMemoryMapView::MirrorFwd(uint32 dstFirst, uint32 count, uint32 srcFirst) {
    if (mpTraceMap) {
        for (uint32 i = 0; i < count; ++i)
            mpTraceMap[dstFirst + i] = mpTraceMap[srcFirst + i];
    }

    // A direct entry is rebased so that address a in the mirror reaches the byte that
    // a - (dst - src) * 256 reaches in the source.
    const uintptr delta = ((uintptr)srcFirst - (uintptr)dstFirst) * 256;
    // Handler entries are copied unchanged, so a handler reached through the mirror receives the
    // mirror's address, not the source's. For an overlap such as dst 1, src 0, count 3, pages 1 to
    // 3 each copy the page just written below them and all end up as page 0.
    for (uintptr* table : {mpReadMap, mpWriteMap}) {
        for (uint32 i = 0; i < count; ++i) {
            const uintptr e = table[srcFirst + i];
            table[dstFirst + i] = (e & kHandlerTag) ? e : e + delta;
        }
    }
}

namespace {

// Walks [address, address + length) page by page. Bytes at $10000 and above are handed to
// beyond(offset, count) without touching the table.
template<class Direct, class Handler, class Beyond>
void ForEachPageRun(const uintptr* table, uint32 address, uint32 length, Direct direct, Handler handler,
                    Beyond beyond) {
    // The sum is formed in 64 bits because address + length can exceed 32 bits, and a wrapped end
    // would cut the walk short.
    uint64 a = address;
    const uint64 end = a + length;
    uint32 offset = 0;
    while (a < end) {
        // Addresses ascend, so everything from here on is outside the table and a single call
        // disposes of the rest.
        if (a >= 0x10000) {
            beyond(offset, (uint32)(end - a));
            return;
        }
        // For address $12F0 and length $20 the first piece ends at $1300 and has $10 bytes; the
        // second covers $1300 to $130F through the next entry.
        const uint64 pageEnd = (a | 0xFF) + 1;
        const uint32 n = (uint32)((end < pageEnd ? end : pageEnd) - a);
        // The entry is fetched when the walk arrives at the page, so a handler that switches banks
        // affects the later pages of the same transfer.
        const uintptr e = table[a >> 8];
        if (e & kHandlerTag)
            handler(e - kHandlerTag, (uint32)a, offset, n);
        else
            direct((uint8*)(e + (uintptr)a), offset, n);
        a += n;
        offset += n;
    }
}

void ReadMemory(const uintptr* readTable, void* dst, uint32 address, uint32 length, bool debug) {
    uint8* out = (uint8*)dst;
    ForEachPageRun(
        readTable, address, length, [&](const uint8* src, uint32 offset, uint32 n) { memcpy(out + offset, src, n); },
        [&](uintptr nodeAddr, uint32 a, uint32 offset, uint32 n) {
            const QVCoProcReadMemNode& node = *(const QVCoProcReadMemNode*)nodeAddr;
            // The choice matters on handler pages alone; a direct page is copied the same way for
            // both kinds of read.
            const QVCoProcReadMemNode::ReadFn fn = debug ? node.mpDebugRead : node.mpRead;
            for (uint32 i = 0; i < n; ++i)
                out[offset + i] = fn(a + i, node.mpContext);
        },
        [&](uint32 offset, uint32 n) { memset(out + offset, 0, n); });
}

}  // namespace

void QVCoProcReadMemory(const uintptr* readTable, void* dst, uint32 address, uint32 length) {
    ReadMemory(readTable, dst, address, length, false);
}

void QVCoProcDebugReadMemory(const uintptr* readTable, void* dst, uint32 address, uint32 length) {
    ReadMemory(readTable, dst, address, length, true);
}

// The walk uses write entries, so data sent to a page whose read and write sides differ lands
// where the processor's own writes would.
void QVCoProcWriteMemory(const uintptr* writeTable, const void* src, uint32 address, uint32 length) {
    const uint8* in = (const uint8*)src;
    ForEachPageRun(
        writeTable, address, length, [&](uint8* dst, uint32 offset, uint32 n) { memcpy(dst, in + offset, n); },
        [&](uintptr nodeAddr, uint32 a, uint32 offset, uint32 n) {
            const QVCoProcWriteMemNode& node = *(const QVCoProcWriteMemNode*)nodeAddr;
            for (uint32 i = 0; i < n; ++i)
                node.mpWrite(a + i, in[offset + i], node.mpContext);
        },
        [](uint32, uint32) {});
}
