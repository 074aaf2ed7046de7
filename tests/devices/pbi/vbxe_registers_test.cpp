// The VBXE core's register file, MEMAC windows and GTIA-page hook on a bare memory manager:
// RAM below everything, a chip layer under the register and GTIA pages that records what
// reaches it.
#include <devices/pbi/vbxe.h>

#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Answers reads of its pages with $EE and records every write that reaches it.
struct ChipBelow {
    std::vector<std::pair<uint32, uint8>> writes;

    static sint32 Read(void*, uint32) { return 0xEE; }
    static bool Write(void* p, uint32 address, uint8 value) {
        static_cast<ChipBelow*>(p)->writes.emplace_back(address, value);
        return true;
    }
};

class VBXERegisters : public testing::Test {
protected:
    void SetUp() override {
        mm = std::make_unique<QVMemoryManager>();
        mm->Init();
        for (uint32 i = 0; i < 0x10000; ++i)
            ram[i] = (uint8)(i ^ (i >> 8));
        ramLayer = mm->CreateLayer(0, ram.data(), 0, 256, false);
        mm->EnableLayer(ramLayer, true);

        QVMemoryHandlerTable t;
        t.mpThis = &chip;
        t.mpReadHandler = &ChipBelow::Read;
        t.mpDebugReadHandler = &ChipBelow::Read;
        t.mpWriteHandler = &ChipBelow::Write;
        chipLayer = mm->CreateLayer(1, t, 0xD0, 8);
        mm->EnableLayer(chipLayer, true);

        for (uint32 i = 0; i < QVVBXEEmulator::kLocalMemorySize; ++i)
            local[i] = (uint8)((i >> 12) * 3 + i);
        vbxe.SetMemory(local.data());
        vbxe.SetRegisterBase(0xD6);
        vbxe.Init(&irq, mm.get(), nullptr);
    }

    void TearDown() override {
        vbxe.Shutdown();
        mm->DeleteLayerPtr(&chipLayer);
        mm->DeleteLayerPtr(&ramLayer);
    }

    void Reg(uint8 offset, uint8 value) { mm->CPUWriteByte(0xD600 + offset, value); }

    std::vector<uint8> ram = std::vector<uint8>(0x10000);
    std::vector<uint8> local = std::vector<uint8>(QVVBXEEmulator::kLocalMemorySize);
    std::unique_ptr<QVMemoryManager> mm;
    QVMemoryLayer* ramLayer = nullptr;
    QVMemoryLayer* chipLayer = nullptr;
    ChipBelow chip;
    QVIRQController irq;
    QVVBXEEmulator vbxe;
};

TEST_F(VBXERegisters, ReadsAnswerOnlyTheReadableOffsets) {
    struct Case {
        uint8 offset;
        sint32 expected;  // -1: falls through to the chip below ($EE)
    };
    Reg(0x5E, 0x41);  // window A at $4000, neither CPU nor ANTIC
    Reg(0x5F, 0x23);
    Reg(0xC7, 0xFD);
    const Case cases[] = {
        {0x40, 0x10}, {0x41, 0x26}, {0x42, -1}, {0x43, -1}, {0x44, -1}, {0x48, -1},
        {0x4A, 0x00}, {0x4B, -1},   {0x50, 0x00}, {0x51, -1}, {0x53, 0x00}, {0x54, 0x00},
        {0x55, -1},   {0x5D, -1},   {0x5E, 0x41}, {0x5F, 0x23}, {0x60, -1}, {0xBF, -1},
        {0xC0, 0x05}, {0xFF, 0x05}, {0x00, -1},   {0x3F, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset $" << std::hex << (int)c.offset);
        EXPECT_EQ(vbxe.ReadControl(c.offset), c.expected);
        EXPECT_EQ(mm->CPUReadByte(0xD600 + c.offset), c.expected < 0 ? 0xEE : c.expected);
        EXPECT_EQ(mm->CPUDebugReadByte(0xD600 + c.offset), c.expected < 0 ? 0xEE : c.expected);
    }
    // Every register write goes on to the layer below as well.
    EXPECT_EQ(chip.writes.size(), 3u);
}

TEST_F(VBXERegisters, MinorRevisionFollowsVersionAndSharedMemory) {
    struct Case {
        uint32 version;
        bool shared;
        uint8 expected;
        uint32 reported;
    };
    const Case cases[] = {
        {126, false, 0x26, 126}, {126, true, 0xA6, 126}, {124, true, 0xA4, 124},
        {125, false, 0x24, 124}, {120, true, 0x20, 120}, {90, false, 0x20, 120},
    };
    for (const Case& c : cases) {
        vbxe.SetVersion(c.version);
        vbxe.SetSharedMemoryMode(c.shared);
        EXPECT_EQ(mm->CPUReadByte(0xD641), c.expected) << c.version << " " << c.shared;
        EXPECT_EQ(vbxe.GetVersion(), c.reported);
    }
}

TEST_F(VBXERegisters, RegisterPageMovesAndZeroRemovesRegisters) {
    vbxe.SetRegisterBase(0xD7);
    EXPECT_EQ(mm->CPUReadByte(0xD740), 0x10);
    EXPECT_EQ(mm->CPUReadByte(0xD640), 0xEE);

    mm->CPUWriteByte(0xD75E, 0x48);
    mm->CPUWriteByte(0xD75F, 0x81);
    vbxe.SetRegisterBase(0);
    EXPECT_EQ(mm->CPUReadByte(0xD740), 0xEE);
    for (uint32 page = 0; page < 256; ++page) {
        // No layer of the board answers reads anywhere but window A.
        if (page >= 0x40 && page < 0x50)
            continue;
        EXPECT_EQ(mm->CPUReadByte(page * 256 + 0x40), page >= 0xD0 && page < 0xD8 ? 0xEE : ram[page * 256 + 0x40]);
    }
    // The windows keep their last mapping.
    EXPECT_EQ(mm->CPUReadByte(0x4000), local[0x1000]);
}

TEST_F(VBXERegisters, PaletteWritesExpandAndBlueAdvances) {
    Reg(0x45, 0x06);  // PSEL 2
    Reg(0x44, 0xFF);
    Reg(0x46, 0x81);  // red $81 -> $81
    Reg(0x47, 0x7E);  // green $7E -> $7E
    Reg(0x48, 0xFE);  // blue $FE -> $FF, CSEL wraps to 0
    Reg(0x48, 0x02);  // entry 0: blue $02, CSEL 1
    std::vector<uint32> pal(1024);
    EXPECT_EQ(vbxe.GetRawPaletteAndSEL(pal.data()), 0x201u);
    EXPECT_EQ(pal[0x2FF], 0x817EFFu);
    EXPECT_EQ(pal[0x200], 0x000002u);
    EXPECT_EQ(pal[0x201], 0u);

    Reg(0x44, 0x10);
    EXPECT_EQ(vbxe.GetRawPaletteAndSEL(pal.data()), 0x210u);

    // Any palette write keeps palette 0 from following GTIA's palette until a cold reset.
    std::vector<uint32> gtia(256, 0x123456);
    vbxe.SetDefaultPalette(gtia.data(), nullptr);
    vbxe.GetRawPaletteAndSEL(pal.data());
    EXPECT_EQ(pal[5], 0u);
    vbxe.ColdReset();
    vbxe.GetRawPaletteAndSEL(pal.data());
    EXPECT_EQ(pal[5], 0x123456u);
    EXPECT_EQ(pal[0x2FF], 0u);
    vbxe.SetDefaultPalette(std::vector<uint32>(256, 0x654321).data(), nullptr);
    vbxe.GetRawPaletteAndSEL(pal.data());
    EXPECT_EQ(pal[5], 0x654321u);
}

TEST_F(VBXERegisters, StateRegisters) {
    Reg(0x40, 0x0B);
    EXPECT_TRUE(vbxe.IsXDLEnabled());
    EXPECT_TRUE(vbxe.IsXColorEnabled());
    EXPECT_TRUE(vbxe.IsTransparencyEnabled());
    EXPECT_TRUE(vbxe.IsTrans15Enabled());
    Reg(0x40, 0x04);
    EXPECT_FALSE(vbxe.IsXDLEnabled());
    EXPECT_FALSE(vbxe.IsTransparencyEnabled());

    Reg(0x41, 0x34);
    Reg(0x42, 0x12);
    Reg(0x43, 0xFF);
    EXPECT_EQ(vbxe.GetXDLBaseAddress(), 0x71234u);
    Reg(0x50, 0x78);
    Reg(0x51, 0x56);
    Reg(0x52, 0x0B);
    EXPECT_EQ(vbxe.GetBlitListAddress(), 0x35678u);

    Reg(0x55, 0x00);
    Reg(0x56, 0xFF);
    Reg(0x57, 0x12);
    Reg(0x58, 0x0F);
    EXPECT_EQ(vbxe.GetPriorityRegister(0), 0xFF);
    EXPECT_EQ(vbxe.GetPriorityRegister(1), 0x00);
    EXPECT_EQ(vbxe.GetPriorityRegister(2), 0xDE);
    EXPECT_EQ(vbxe.GetPriorityRegister(3), 0x0F);

    Reg(0x49, 0x5A);
    EXPECT_EQ(vbxe.GetColMask(), 0x5A);
    vbxe.AddCollisions(0x21);
    EXPECT_EQ(mm->CPUReadByte(0xD64A), 0x12);
    Reg(0x4A, 0xFF);
    EXPECT_EQ(mm->CPUReadByte(0xD64A), 0x00);
}

TEST_F(VBXERegisters, MemacWindows) {
    struct Access {
        uint16 address;
        sint32 cpu;    // local offset seen by the CPU, or -1 for RAM
        sint32 antic;  // local offset seen by ANTIC, or -1 for RAM
    };
    struct Case {
        const char* name;
        uint8 control, bank, bControl;
        std::vector<Access> accesses;
    };
    const Case cases[] = {
        {"A 4K CPU only", 0x48, 0x81, 0x00, {{0x4000, 0x1000, -1}, {0x4FFF, 0x1FFF, -1}, {0x5000, -1, -1}, {0x3FFF, -1, -1}}},
        {"A 4K CPU and ANTIC", 0x4C, 0x81, 0x00, {{0x4000, 0x1000, 0x1000}, {0x4ABC, 0x1ABC, 0x1ABC}}},
        {"A ANTIC only", 0x44, 0x82, 0x00, {{0x4010, -1, 0x2010}}},
        {"A off without bank bit 7", 0x4C, 0x01, 0x00, {{0x4000, -1, -1}}},
        {"A off without bits 2-3", 0x43, 0x81, 0x00, {{0x4000, -1, -1}}},
        {"A 32K at $F000 cut", 0xFF, 0xFF, 0x00, {{0xF000, 0x78000, 0x78000}, {0xFFFF, 0x78FFF, 0x78FFF}, {0xEFFF, -1, -1}}},
        {"A 16K bank aligned", 0x2E, 0x87, 0x00, {{0x2000, 0x4000, 0x4000}, {0x5FFF, 0x7FFF, 0x7FFF}}},
        {"B CPU", 0x00, 0x00, 0x9F, {{0x4000, 0x7C000, -1}, {0x7FFF, 0x7FFFF, -1}, {0x8000, -1, -1}}},
        {"B ANTIC", 0x00, 0x00, 0x43, {{0x5000, -1, 0xD000}}},
        {"B off below $40", 0x00, 0x00, 0x3F, {{0x4000, -1, -1}}},
        {"A above B", 0x48, 0x85, 0xC1, {{0x4000, 0x5000, 0x4000}, {0x5000, 0x5000, 0x5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vbxe.ColdReset();
        Reg(0x5D, c.bControl);
        Reg(0x5E, c.control);
        Reg(0x5F, c.bank);
        for (const Access& a : c.accesses) {
            SCOPED_TRACE(testing::Message() << "$" << std::hex << a.address);
            EXPECT_EQ(mm->CPUReadByte(a.address), a.cpu < 0 ? ram[a.address] : local[a.cpu]);
            EXPECT_EQ(mm->AnticReadByte(a.address), a.antic < 0 ? ram[a.address] : local[a.antic]);
            EXPECT_EQ(vbxe.TryMapCPUAddressToLocal(a.address), a.cpu);
            if (a.cpu >= 0) {
                mm->CPUWriteByte(a.address, 0xA5);
                EXPECT_EQ(local[a.cpu], 0xA5);
            }
        }
    }
}

TEST_F(VBXERegisters, GTIAPageWriteRunsWarmReset) {
    Reg(0x40, 0x07);
    Reg(0x5E, 0x4C);
    Reg(0x5F, 0x81);
    Reg(0x5D, 0xC2);
    Reg(0x41, 0x55);

    // The lower half of the GTIA page leaves the board alone.
    for (uint32 a = 0xD000; a < 0xD080; a += 0x1F)
        mm->CPUWriteByte(a, 0x00);
    EXPECT_TRUE(vbxe.IsXDLEnabled());
    EXPECT_EQ(mm->CPUReadByte(0x4000), local[0x1000]);

    const size_t before = chip.writes.size();
    mm->CPUWriteByte(0xD080, 0x00);
    EXPECT_EQ(chip.writes.size(), before + 1);  // GTIA still receives the write
    EXPECT_FALSE(vbxe.IsXDLEnabled());
    EXPECT_FALSE(vbxe.IsXColorEnabled());
    EXPECT_TRUE(vbxe.IsTransparencyEnabled());
    EXPECT_EQ(vbxe.GetMemacControl(), 0x40);
    EXPECT_EQ(vbxe.GetMemacBankSel(), 0x01);
    EXPECT_EQ(vbxe.GetMemacBControl(), 0x02);
    EXPECT_EQ(vbxe.GetXDLBaseAddress(), 0x55u);
    EXPECT_EQ(mm->CPUReadByte(0x4000), ram[0x4000]);
    EXPECT_EQ(mm->AnticReadByte(0x6000), ram[0x6000]);
    EXPECT_EQ(mm->CPUReadByte(0xD640), 0x10);  // registers stay
}

TEST_F(VBXERegisters, Mode5200Window) {
    vbxe.Set5200Mode(true);
    struct Case {
        uint8 bank;
        uint16 address;
        sint32 local;
    };
    const Case cases[] = {
        {0x03, 0xD800, 0x3000}, {0x03, 0xE7FF, 0x3FFF}, {0x83, 0xD900, 0x3100},
        {0x7F, 0xE000, 0x7F800}, {0x03, 0xE800, -1},    {0x03, 0xD7FF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)c.bank << " $" << c.address);
        vbxe.WriteControl(0x5F, c.bank);
        EXPECT_EQ(vbxe.TryMapCPUAddressToLocal(c.address), c.local);
        if (c.local >= 0) {
            EXPECT_EQ(mm->CPUReadByte(c.address), local[c.local]);
            EXPECT_EQ(mm->AnticReadByte(c.address), local[c.local]);
        }
    }
    // Window B never opens in a 5200.
    vbxe.WriteControl(0x5D, 0xC0);
    EXPECT_EQ(mm->CPUReadByte(0x4000), ram[0x4000]);
    EXPECT_EQ(vbxe.TryMapCPUAddressToLocal(0x4000), -1);

    // The GTIA hook covers $C000-$CFFF instead of $D000.
    vbxe.WriteControl(0x40, 0x01);
    mm->CPUWriteByte(0xD080, 0);
    EXPECT_TRUE(vbxe.IsXDLEnabled());
    mm->CPUWriteByte(0xC47F, 0);
    EXPECT_TRUE(vbxe.IsXDLEnabled());
    mm->CPUWriteByte(0xC4C0, 0);
    EXPECT_FALSE(vbxe.IsXDLEnabled());
    EXPECT_EQ(mm->CPUReadByte(0xD800), local[0x3000]);  // the window stays open
}

TEST_F(VBXERegisters, IRQControlSetsTheEnable) {
    Reg(0x54, 0x01);
    EXPECT_TRUE(vbxe.IsIRQEnabled());
    Reg(0x54, 0x00);
    EXPECT_FALSE(vbxe.IsIRQEnabled());
    EXPECT_EQ(mm->CPUReadByte(0xD654), 0x00);
}

TEST_F(VBXERegisters, LayersAsTabled) {
    struct Expect {
        const char* name;
        int priority;
        uint32 first, count;
        uint8 modes;
    };
    auto check = [&](const std::vector<Expect>& expected) {
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.name);
            bool found = false;
            for (uint32 page : {e.first, e.first + e.count - 1}) {
                for (uint32 kind : {1u, 2u, 4u}) {
                    uintptr entry = mm->GetPageEntry((QVMemoryAccessMode)kind, page);
                    while ((entry & 1) && entry != QVMemoryManager::kEndMarker) {
                        const auto* node = (const QVMemoryManager::MemoryNode*)(entry - 1);
                        if (std::string(node->mpLayer->mpName ? node->mpLayer->mpName : "") == e.name) {
                            const auto& l = *node->mpLayer;
                            EXPECT_EQ(l.mPriority, e.priority);
                            EXPECT_EQ(l.mFirstPage, e.first);
                            EXPECT_EQ(l.mPageCount, e.count);
                            EXPECT_EQ(l.mAccessModes, e.modes);
                            found = true;
                            break;
                        }
                        entry = node->mNext;
                    }
                }
            }
            EXPECT_TRUE(found);
        }
    };
    check({{"VBXE GTIA Overlay", 57, 0xD0, 1, kQVMemoryAccessMode_W},
           {"VBXE Control Registers", 57, 0xD6, 1, kQVMemoryAccessMode_ARW}});
    vbxe.Set5200Mode(true);
    check({{"VBXE GTIA Overlay", 57, 0xC0, 16, kQVMemoryAccessMode_W}});
}

}  // namespace
