// The fast boot hook on a bare CPU: test kernels holding the OS's three slow loops at their
// addresses, run with and without the hook from the same state, must leave the same RAM,
// registers and page-0 flags, in far fewer cycles; a page whose RAM is missing fails the check.
#include <support/cpumemorywiring.h>

#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>
#include <sio/fastboot.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

namespace fastboot_test {

// 64 KiB of RAM; one page may be missing (reads $5A, writes lost). Page 6 is the end marker: a
// store there ends a run.
class FastBootMachine final : public QVCPUEmulatorMemory,
                              public QVCPUEmulatorCallbacks,
                              public IQVKernelROMMapping,
                              public IQVPBIROMOverlay {
public:
    explicit FastBootMachine(int missingPage = -1) : mpCPU(std::make_unique<QVCPUEmulator>()) {
        for (int p = 0; p < 256; ++p)
            mCPUReadPageMap[p] = mCPUWritePageMap[p] = p == missingPage || p == 6 ? kPageTagged : (QVCPUPageEntry)mRAM;
        QVTestWireFlatMemory(*this, mOffsets);
        mHooks.Init(mpCPU.get(), this, this);
        mHooks.mbKernelHooksEnabled = true;
        mpCPU->Init(this, &mHooks, this);
    }
    ~FastBootMachine() { mHooks.Shutdown(); }

    uint8 CPUReadByte(uint32) override { return 0x5A; }
    uint8 CPUExtReadByte(uint16, uint8) override { return 0x5A; }
    sint32 CPUExtReadByteAccel(uint16, uint8, bool) override { return 0x5A; }
    uint8 CPUDebugReadByte(uint16) const override { return 0x5A; }
    uint8 CPUDebugExtReadByte(uint16, uint8) const override { return 0x5A; }
    void CPUWriteByte(uint16 address, uint8) override { mbDone |= address >> 8 == 6; }
    void CPUExtWriteByte(uint16, uint8, uint8) override {}
    sint32 CPUExtWriteByteAccel(uint16, uint8, uint8, bool) override { return 0; }
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}
    bool IsKernelROMMapped() const override { return true; }
    bool IsROMOverlayActive() const override { return false; }

    // Runs from pc until the code stores to page 6; returns the cycles.
    uint64 Run(uint16 pc) {
        mpCPU->SetPC(pc);
        mbDone = false;
        const uint32 start = mCycle;
        for (uint32 n = 0; n < 20000000; ++n) {
            mpCPU->Advance6502();
            ++mCycle;
            if (mbDone)
                return mCycle - start;
        }
        ADD_FAILURE() << "did not reach the end";
        return 0;
    }

    uint8 mRAM[65536] = {};
    uint32 mOffsets[256] = {};
    QVCPUHookManager mHooks;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    uint32 mCycle = 0;
    bool mbDone = false;
};

constexpr uint8 kMemCheck[23] = {0xA9, 0xFF, 0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xA9, 0x00,
                                 0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xC8, 0xD0, 0xE9};
constexpr uint8 kMemClear[10] = {0x91, 0x66, 0xC8, 0xD0, 0xFB, 0xE6, 0x67, 0xCA, 0xD0, 0xF6};
constexpr uint8 kChecksum[31] = {0xA0, 0x00, 0x18, 0xB1, 0x9E, 0x65, 0x8B, 0x85, 0x8B, 0x90, 0x02,
                                 0xE6, 0x8C, 0xE6, 0x9E, 0xD0, 0x02, 0xE6, 0x9F, 0xA5, 0x9E, 0xC5,
                                 0xA0, 0xD0, 0xE9, 0xA5, 0x9F, 0xC5, 0xA1, 0xD0, 0xE3};
constexpr uint8 kEnd[3] = {0x8D, 0x00, 0x06};  // STA $0600: the end marker

// A test kernel: the three loops at their addresses (the clear at clearAt), each followed by the
// end marker; the images are also what the hook is shown.
struct FastBootKernel {
    explicit FastBootKernel(uint16 clearAt = 0xE4A0, uint16 checkAt = 0xC2E4) : mClearAt(clearAt) {
        Put(checkAt, kMemCheck, sizeof kMemCheck);
        Put(clearAt, kMemClear, sizeof kMemClear);
        Put(0xFFB7, kChecksum, sizeof kChecksum);
    }
    void Put(uint16 at, const uint8* code, size_t n) {
        memcpy(mImage + at, code, n);
        memcpy(mImage + at + n, kEnd, sizeof kEnd);
    }
    void Install(FastBootMachine& m) const {
        memcpy(m.mRAM + 0xC000, mImage + 0xC000, 0x4000);
        m.mHooks.CallInitHooks(mImage + 0xC000, mImage + 0xD800);
    }
    uint8 mImage[65536] = {};
    uint16 mClearAt;
};

struct FastBootResult {
    std::vector<uint8> ram;
    uint8 a, x, y, p;
    uint64 cycles;
};

FastBootResult FastBootRun(const FastBootKernel& kernel, bool hooked, uint16 entry, uint8 a, uint8 x, uint8 y,
                           const std::vector<std::pair<uint16, uint8>>& pokes, int missingPage = -1) {
    FastBootMachine m(missingPage);
    std::unique_ptr<QVHLEFastBootHook> hook(hooked ? QVCreateHLEFastBootHook(m.mpCPU.get()) : nullptr);
    kernel.Install(m);
    for (uint32 i = 0x1000; i < 0xC000; ++i)
        m.mRAM[i] = (uint8)(i * 7 + (i >> 8));
    for (auto [at, v] : pokes)
        m.mRAM[at] = v;
    m.mpCPU->SetA(a);
    m.mpCPU->SetX(x);
    m.mpCPU->SetY(y);
    m.mpCPU->SetP(0x30 | 0x81);
    FastBootResult r;
    r.cycles = m.Run(entry);
    r.ram.assign(m.mRAM, m.mRAM + 0xC000);
    r.a = m.mpCPU->GetA();
    r.x = m.mpCPU->GetX();
    r.y = m.mpCPU->GetY();
    r.p = m.mpCPU->GetP();
    return r;
}

void FastBootCompare(const FastBootResult& slow, const FastBootResult& fast, uint8 regs, uint8 pMask) {
    EXPECT_TRUE(slow.ram == fast.ram);
    if (regs & 1) {
        EXPECT_EQ(slow.a, fast.a);
    }
    if (regs & 2) {
        EXPECT_EQ(slow.x, fast.x);
    }
    if (regs & 4) {
        EXPECT_EQ(slow.y, fast.y);
    }
    EXPECT_EQ(slow.p & pMask, fast.p & pMask);
    EXPECT_LT(fast.cycles * 20, slow.cycles) << fast.cycles << " vs " << slow.cycles;
}

TEST(FastBoot, LoopsMatchTheirHookedVersions) {
    const FastBootKernel kernel;
    // Memory check of the page at $2000 from Y = $10, $01 = $FF; also with the page missing.
    for (int missing : {-1, 0x20}) {
        SCOPED_TRACE(missing);
        const std::vector<std::pair<uint16, uint8>> pokes = {{0x04, 0x00}, {0x05, 0x20}, {0x01, 0xFF}};
        const FastBootResult slow = FastBootRun(kernel, false, 0xC2E4, 0x33, 0x44, 0x10, pokes, missing);
        const FastBootResult fast = FastBootRun(kernel, true, 0xC2E4, 0x33, 0x44, 0x10, pokes, missing);
        // The loop shifts $01 at every failing byte, the hook once per failing page.
        FastBootResult slowOnce = slow;
        slowOnce.ram[0x01] = fast.ram[0x01];
        FastBootCompare(slowOnce, fast, 1 | 2 | 4, 0x82);
        EXPECT_EQ(fast.ram[0x01], missing < 0 ? 0xFF : 0x7F);
        EXPECT_EQ(slow.ram[0x01], missing < 0 ? 0xFF : 0x00);
        printf("[ figures  ] memory check: %llu cycles, hooked %llu\n", (unsigned long long)slow.cycles,
               (unsigned long long)fast.cycles);
    }
    // Memory clear: Y = $80, X = 2 from $3000 (128 + 256 bytes), and X = 3 from $4000.
    for (auto [x, y, base] : {std::tuple{2, 0x80, 0x3000}, std::tuple{3, 0x00, 0x4000}}) {
        SCOPED_TRACE(x);
        const std::vector<std::pair<uint16, uint8>> pokes = {{0x66, (uint8)base}, {0x67, (uint8)(base >> 8)}};
        const FastBootResult slow = FastBootRun(kernel, false, kernel.mClearAt, 0x00, (uint8)x, (uint8)y, pokes);
        const FastBootResult fast = FastBootRun(kernel, true, kernel.mClearAt, 0x00, (uint8)x, (uint8)y, pokes);
        FastBootCompare(slow, fast, 1 | 2 | 4, 0x82);
        printf("[ figures  ] memory clear of %d pages: %llu cycles, hooked %llu\n", x ? x : 256,
               (unsigned long long)slow.cycles, (unsigned long long)fast.cycles);
    }
    // Checksum of $1000-$BFFF from a running sum, and pointer = end (all 65,536 bytes).
    for (uint16 end : {(uint16)0xC000, (uint16)0x1000}) {
        SCOPED_TRACE(end);
        const std::vector<std::pair<uint16, uint8>> pokes = {{0x9E, 0x00}, {0x9F, 0x10}, {0x8B, 0x34},
                                                             {0x8C, 0x12}, {0xA0, (uint8)end}, {0xA1, (uint8)(end >> 8)}};
        const FastBootResult slow = FastBootRun(kernel, false, 0xFFB7, 0, 0, 0x55, pokes);
        const FastBootResult fast = FastBootRun(kernel, true, 0xFFB7, 0, 0, 0x55, pokes);
        FastBootCompare(slow, fast, 4, 0x00);
    }
}

// Loops elsewhere: the memory check moved from $C2E4 gets no hook; a moved clear is found.
TEST(FastBoot, RecognisesLoopsByTheirBytes) {
    const FastBootKernel kernel(0xF123, 0xC300);
    const std::vector<std::pair<uint16, uint8>> check = {{0x04, 0x00}, {0x05, 0x20}, {0x01, 0xFF}};
    const FastBootResult a = FastBootRun(kernel, false, 0xC300, 0, 0, 0, check);
    const FastBootResult b = FastBootRun(kernel, true, 0xC300, 0, 0, 0, check);
    EXPECT_EQ(a.cycles, b.cycles) << "no hook: the loop ran";
    const std::vector<std::pair<uint16, uint8>> clear = {{0x66, 0x00}, {0x67, 0x30}};
    const FastBootResult c = FastBootRun(kernel, false, 0xF123, 0xAA, 1, 0, clear);
    const FastBootResult d = FastBootRun(kernel, true, 0xF123, 0xAA, 1, 0, clear);
    EXPECT_TRUE(c.ram == d.ram);
    EXPECT_LT(d.cycles * 20, c.cycles);
    EXPECT_EQ(d.ram[0x30FF], 0xAA);
    EXPECT_EQ(d.ram[0x67], 0x31);
}

}  // namespace fastboot_test
