// The co-processor page tables: every edit of the view, handler binding, and the block
// transfers with their end-of-address-space rule.
#include <cpu/coproc/coprocmemorymap.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace coproc_memorymap_test {

// A core's tables and marks, with the access a core makes through them.
struct Tables {
    // Entry a >> 8 covers address a. An even entry is the page's memory less the page's own
    // address, so the full address can be added to it: with page $10 on mMem the entry is mMem -
    // $1000, and $1234 gives mMem + $234. An odd entry is a node's address plus 1.
    uintptr mRead[256] = {};
    uintptr mWrite[256] = {};
    // One mark per page, changed along with read mappings: 1 for a traceable page, 0 for a plain
    // one.
    uint32 mMarks[256] = {};

    QVCoProcMemoryMapView View() { return {mRead, mWrite, mMarks}; }

    uint8 Read(uint16 a) const {
        const uintptr e = mRead[a >> 8];
        // Bit 0 can serve as the handler flag only while page memory and nodes sit at even
        // addresses.
        if (e & 1) {
            const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(e - 1);
            return n.mpRead(a, n.mpContext);
        }
        // The base may lie numerically below the buffer or wrap under zero; unsigned addition of
        // the address brings it back.
        return *(const uint8*)(e + a);
    }

    void Write(uint16 a, uint8 v) {
        const uintptr e = mWrite[a >> 8];
        if (e & 1) {
            const QVCoProcWriteMemNode& n = *(const QVCoProcWriteMemNode*)(e - 1);
            n.mpWrite(a, v, n.mpContext);
        } else {
            *(uint8*)(e + a) = v;
        }
    }
};

// A device whose registers log every access.
struct Device {
    // Ordinary and debug reads are logged apart, so a test can tell which of the node's two
    // functions was called.
    std::vector<uint32> mReads;
    std::vector<uint32> mDebugReads;
    std::vector<std::pair<uint32, uint8>> mWrites;

    uint8 Read(uint32 a) {
        mReads.push_back(a);
        return (uint8)(a ^ 0x5A);
    }
    uint8 DebugRead(uint32 a) {
        mDebugReads.push_back(a);
        return (uint8)(a ^ 0x5A);
    }
    void Write(uint32 a, uint8 v) { mWrites.push_back({a, v}); }
};

// The tables and nodes hold addresses of this object's own members, so a copied Fixture would
// still point into the first one.
struct Fixture {
    Fixture() {
        for (uint32 i = 0; i < sizeof mMem; ++i)
            mMem[i] = (uint8)(i * 7 + 1);
        // Never equals the initial mMem byte at the same offset: 7i + 1 = 255 - i would need 8i =
        // 254 modulo 256, which has no solution. A dummy read therefore can't pass for mapped
        // memory.
        for (uint32 i = 0; i < 256; ++i)
            mDummy[i] = (uint8)~i;
        mReadNode.BindMethods<&Device::Read, &Device::DebugRead>(&mDevice);
        mWriteNode.BindMethod<&Device::Write>(&mDevice);
        // Reads and writes get different pages, so a write to an unmapped address can't change
        // what is read there.
        mTables.View().Clear(mDummy, mDiscard);
    }

    Tables mTables;
    Device mDevice;
    QVCoProcReadMemNode mReadNode;
    QVCoProcWriteMemNode mWriteNode;
    // The alignment keeps bit 0 of every direct entry clear; a plain byte array could start at an
    // odd address and look like a handler.
    alignas(16) uint8 mMem[16 * 256];
    alignas(16) uint8 mDummy[256];
    alignas(16) uint8 mDiscard[256] = {};
};

TEST(CoProcMemoryMap, ClearMapsDummyAndDiscardPages) {
    Fixture f;
    for (uint32 a : {0x0000u, 0x12ABu, 0xFFFFu, 0x8001u})
        EXPECT_EQ(f.mTables.Read((uint16)a), (uint8)~(a & 0xFF)) << a;
    f.mTables.Write(0x3456, 0x99);
    EXPECT_EQ(f.mDiscard[0x56], 0x99);
    for (uint32 m : f.mTables.mMarks)
        ASSERT_EQ(m, 0u);
}

TEST(CoProcMemoryMap, DirectPagesAndRepeats) {
    Fixture f;
    QVCoProcMemoryMapView v = f.mTables.View();

    v.SetMemory(0x10, 4, f.mMem);
    EXPECT_EQ(f.mTables.Read(0x1000), f.mMem[0]);
    EXPECT_EQ(f.mTables.Read(0x13FF), f.mMem[0x3FF]);
    // Page $12 is the third of the run: 2 * 256 + $34 = $234.
    f.mTables.Write(0x1234, 0xAB);
    EXPECT_EQ(f.mMem[0x234], 0xAB);
    EXPECT_EQ(f.mTables.Read(0x1400), (uint8)~0x00);  // past the run: still the dummy page

    // Separate read and write memory.
    v.SetReadMem(0x20, 2, f.mMem + 0x400);
    v.SetWriteMem(0x20, 2, f.mMem + 0x800);
    // The same address goes to two places: written at $800 + $101, read from $400 + $101.
    f.mTables.Write(0x2101, 0x42);
    EXPECT_EQ(f.mMem[0x901], 0x42);
    EXPECT_EQ(f.mTables.Read(0x2101), f.mMem[0x501]);

    // Repeats: every page of the run is the same 256 bytes.
    v.RepeatPage(0x40, 8, f.mMem + 0xC00);
    for (uint32 page = 0x40; page < 0x48; ++page)
        EXPECT_EQ(f.mTables.Read((uint16)(page * 256 + 0x17)), f.mMem[0xC17]) << page;
    // Written through the last page of the run, which proves the write table repeats as well.
    f.mTables.Write(0x4717, 0x66);
    EXPECT_EQ(f.mMem[0xC17], 0x66);

    v.RepeatReadPage(0x50, 3, f.mMem + 0xD00);
    v.RepeatWritePage(0x50, 3, f.mMem + 0xE00);
    EXPECT_EQ(f.mTables.Read(0x5280), f.mMem[0xD80]);
    f.mTables.Write(0x5180, 0x77);
    EXPECT_EQ(f.mMem[0xE80], 0x77);

    // A count of 0 changes nothing.
    const uintptr before = f.mTables.mRead[0x60];
    v.SetMemory(0x60, 0, f.mMem);
    v.RepeatPage(0x60, 0, f.mMem);
    EXPECT_EQ(f.mTables.mRead[0x60], before);
}

TEST(CoProcMemoryMap, HandlerPages) {
    Fixture f;
    QVCoProcMemoryMapView v = f.mTables.View();
    v.SetHandlers(0xD0, 2, f.mReadNode, f.mWriteNode);

    EXPECT_EQ(f.mTables.Read(0xD123), (uint8)(0xD123 ^ 0x5A));
    f.mTables.Write(0xD0FF, 0x31);
    // The handler receives the full address, not the offset in its page.
    EXPECT_EQ(f.mDevice.mReads, (std::vector<uint32>{0xD123}));
    EXPECT_EQ(f.mDevice.mWrites, (std::vector<std::pair<uint32, uint8>>{{0xD0FF, 0x31}}));

    // Read-only and write-only handlers leave the other table alone.
    v.SetMemory(0xE0, 2, f.mMem);
    // Page $E0 now reads the device and writes memory; page $E1 does the reverse.
    v.SetReadHandler(0xE0, 1, f.mReadNode);
    v.SetWriteHandler(0xE1, 1, f.mWriteNode);
    f.mTables.Write(0xE010, 0x12);
    EXPECT_EQ(f.mMem[0x10], 0x12);
    EXPECT_EQ(f.mTables.Read(0xE110), f.mMem[0x110]);
    f.mTables.Write(0xE110, 0x34);
    EXPECT_EQ(f.mDevice.mWrites.back(), (std::pair<uint32, uint8>{0xE110, 0x34}));
}

TEST(CoProcMemoryMap, BindingForms) {
    struct Regs {
        uint8 mValue = 0x10;
        uint8 Get(uint32 a) { return (uint8)(mValue + a); }
        void Put(uint32, uint8 v) { mValue = v; }
    } regs;

    QVCoProcReadMemNode one;
    // The single-method form serves debug reads too: $10 + 2 and $10 + 3 both come from Get.
    one.BindMethod<&Regs::Get>(&regs);
    EXPECT_EQ(one.mpRead(2, one.mpContext), 0x12);
    EXPECT_EQ(one.mpDebugRead(3, one.mpContext), 0x13);

    QVCoProcReadMemNode two;
    // The lambdas capture nothing; the object reaches them through the node's context.
    two.BindLambdas(
        &regs, [](Regs& r, uint32 a) -> uint8 { return (uint8)(r.mValue ^ a); },
        [](Regs& r, uint32) -> uint8 { return r.mValue; });
    EXPECT_EQ(two.mpRead(1, two.mpContext), 0x11);
    EXPECT_EQ(two.mpDebugRead(1, two.mpContext), 0x10);

    QVCoProcWriteMemNode w;
    w.BindLambda(&regs, [](Regs& r, uint32 a, uint8 v) { r.mValue = (uint8)(v + a); });
    w.mpWrite(1, 0x40, w.mpContext);
    EXPECT_EQ(regs.mValue, 0x41);
    QVCoProcWriteMemNode m;
    m.BindMethod<&Regs::Put>(&regs);
    m.mpWrite(0, 0x22, m.mpContext);
    EXPECT_EQ(regs.mValue, 0x22);
}

TEST(CoProcMemoryMap, TraceableMarks) {
    Fixture f;
    QVCoProcMemoryMapView v = f.mTables.View();

    v.SetReadMemTraceable(0xC0, 4, f.mMem);
    EXPECT_EQ(f.mTables.Read(0xC305), f.mMem[0x305]);
    for (uint32 page = 0xC0; page < 0xC4; ++page)
        EXPECT_EQ(f.mTables.mMarks[page], 1u);

    // Handlers and write memory leave marks alone; read memory clears them; a traceable read
    // mapping sets 1 even over a segment number.
    v.SetHandlers(0xC0, 1, f.mReadNode, f.mWriteNode);
    v.SetWriteMem(0xC1, 1, f.mMem);
    EXPECT_EQ(f.mTables.mMarks[0xC0], 1u);
    EXPECT_EQ(f.mTables.mMarks[0xC1], 1u);
    v.SetReadMem(0xC2, 1, f.mMem);
    EXPECT_EQ(f.mTables.mMarks[0xC2], 0u);
    // Stands for a segment number, set by hand to show that the next mapping overwrites it.
    f.mTables.mMarks[0xC3] = 7;
    v.SetReadMemTraceable(0xC3, 1, f.mMem);
    EXPECT_EQ(f.mTables.mMarks[0xC3], 1u);
    v.SetMemory(0xC3, 1, f.mMem);
    EXPECT_EQ(f.mTables.mMarks[0xC3], 0u);

    // Cores without a trace cache have no marks.
    QVCoProcMemoryMapView noMarks{f.mTables.mRead, f.mTables.mWrite, nullptr};
    noMarks.SetReadMemTraceable(0x10, 1, f.mMem);
    // Also unmaps page $10, so the mirror below copies dummy pages and $2001 reads ~$01.
    noMarks.Clear(f.mDummy, f.mDiscard);
    noMarks.MirrorFwd(0x20, 4, 0x10);
    EXPECT_EQ(f.mTables.Read(0x2001), (uint8)~0x01);
}

TEST(CoProcMemoryMap, MirrorForward) {
    Fixture f;
    QVCoProcMemoryMapView v = f.mTables.View();
    v.SetMemory(0, 8, f.mMem);
    v.SetHandlers(3, 1, f.mReadNode, f.mWriteNode);
    // Set after SetMemory, which would have cleared it.
    f.mTables.mMarks[5] = 1;

    v.MirrorFwd(16, 8, 0);
    EXPECT_EQ(f.mTables.Read(0x1005), f.mMem[0x05]);
    EXPECT_EQ(f.mTables.Read(0x17FF), f.mMem[0x7FF]);
    f.mTables.Write(0x1602, 0xEE);
    EXPECT_EQ(f.mMem[0x602], 0xEE);
    // A handler entry is mirrored unchanged, while a direct one has to be shifted by the page
    // distance. The device therefore sees the mirror address $1344, not $0344.
    EXPECT_EQ(f.mTables.mRead[0x13], f.mTables.mRead[3]);
    EXPECT_EQ(f.mTables.mWrite[0x13], f.mTables.mWrite[3]);
    EXPECT_EQ(f.mTables.Read(0x1344), (uint8)(0x1344 ^ 0x5A));
    EXPECT_EQ(f.mTables.mMarks[0x15], 1u);
    EXPECT_EQ(f.mTables.mMarks[0x14], 0u);

    // Overlapping from above repeats the source: 4 pages onto the next 60.
    v.SetMemory(0, 4, f.mMem);
    // The copy must run upwards: page 8 takes page 4, itself just copied from page 0. Reading all
    // sources first would spread the old entries instead. Page 3 is memory again by now, so all
    // four source pages are direct.
    v.MirrorFwd(4, 60, 0);
    for (uint32 page = 4; page < 64; ++page)
        ASSERT_EQ(f.mTables.Read((uint16)(page * 256 + 0x21)), f.mMem[(page & 3) * 256 + 0x21]) << page;
    EXPECT_EQ(f.mTables.Read(0x4021), (uint8)~0x21);
}

TEST(CoProcMemoryMap, BlockTransfers) {
    Fixture f;
    QVCoProcMemoryMapView v = f.mTables.View();
    v.SetMemory(0xFE, 1, f.mMem);
    v.SetHandlers(0xFF, 1, f.mReadNode, f.mWriteNode);

    // A block over the end of the address space: mapped bytes, then zeros without calls.
    uint8 buf[0x20];
    // The filler shows that the zeros were really written.
    memset(buf, 0xCC, sizeof buf);
    QVCoProcReadMemory(f.mTables.mRead, buf, 0xFFF0, 0x20);
    std::vector<uint32> expectedReads;
    for (uint32 a = 0xFFF0; a <= 0xFFFF; ++a) {
        EXPECT_EQ(buf[a - 0xFFF0], (uint8)(a ^ 0x5A));
        expectedReads.push_back(a);
    }
    for (uint32 i = 0x10; i < 0x20; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    // Exactly one call per byte, in ascending order, and none for the 16 addresses past $FFFF.
    EXPECT_EQ(f.mDevice.mReads, expectedReads);

    // A block across a direct page and a handler page: copied, then one call per byte.
    f.mDevice.mReads.clear();
    // Three bytes come from page $FE and three from the handler, through its debug function only.
    QVCoProcDebugReadMemory(f.mTables.mRead, buf, 0xFEFD, 6);
    EXPECT_EQ(buf[0], f.mMem[0xFD]);
    EXPECT_EQ(buf[2], f.mMem[0xFF]);
    EXPECT_EQ(buf[3], (uint8)(0xFF00 ^ 0x5A));
    EXPECT_EQ(f.mDevice.mDebugReads, (std::vector<uint32>{0xFF00, 0xFF01, 0xFF02}));
    EXPECT_TRUE(f.mDevice.mReads.empty());

    // Writes from $FFFE: two bytes reach the handler, two are dropped.
    const uint8 src[4] = {1, 2, 3, 4};
    QVCoProcWriteMemory(f.mTables.mWrite, src, 0xFFFE, 4);
    EXPECT_EQ(f.mDevice.mWrites, (std::vector<std::pair<uint32, uint8>>{{0xFFFE, 1}, {0xFFFF, 2}}));
    // Crosses from memory to handler: the first byte lands at $FEFF, the second is a call at
    // $FF00.
    QVCoProcWriteMemory(f.mTables.mWrite, src, 0xFEFF, 2);
    EXPECT_EQ(f.mMem[0xFF], 1);
    EXPECT_EQ(f.mDevice.mWrites.back(), (std::pair<uint32, uint8>{0xFF00, 2}));

    // An address far beyond the space reads zeros and does not wrap round to page 0.
    memset(buf, 0xCC, sizeof buf);
    f.mDevice.mReads.clear();
    // Start plus length overflows 32 bits to 8, so an end computed that way would look small.
    // Cutting the address to 16 bits would call the handler at $FFF8, and wrapping would bring
    // dummy bytes from page 0.
    QVCoProcReadMemory(f.mTables.mRead, buf, 0xFFFFFFF8, 0x10);
    for (uint32 i = 0; i < 0x10; ++i)
        EXPECT_EQ(buf[i], 0) << i;
    EXPECT_TRUE(f.mDevice.mReads.empty());
}

}  // namespace coproc_memorymap_test
