// The heat map: which register bits and memory bytes hold initialised data, followed through real
// 6502 code run by the CPU with the map attached, and its traps.
#include "cputestsystem.h"

#include <cpu/cpuconsole.h>
#include <cpu/cpuheatmap.h>
#include <cpu/cpustates.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cpu_heatmap_test {

using namespace QV6502States;

const char kLoadTrap[] = "\nVERIFIER: Load from uninitialized memory.\n";

class EventLog final : public IQVSimulatorEventManager {
public:
    void NotifyEvent(uint32 event) override {
        mEvents.push_back(event);
        if (mpOnEvent)
            mpOnEvent();
    }

    std::vector<uint32> mEvents;
    void (*mpOnEvent)() = nullptr;
};

// A CPU with the heat map attached, its reports captured; programs are placed at $0200 and run
// one instruction per Step.
class HeatRig {
public:
    HeatRig() : mpMap(std::make_unique<QVCPUHeatMap>()), mMap(*mpMap) {
        QVConsoleSetOutput([this](const char* text) { mOut += text; });
        mMap.Init(&mEvents);
        mSys.mCPU.SetHeatMap(&mMap);
        mSys.mCPU.SetS(0xFF);
    }
    ~HeatRig() {
        mSys.mCPU.SetHeatMap(nullptr);
        QVConsoleSetOutput({});
    }

    void TrapOn(QVCPUHeatMapTrapFlags flags) { mMap.SetNormalTrapFlags(flags); }

    // Runs the program's instructions one by one.
    void Run(std::initializer_list<uint8> program, uint32 insns) {
        mSys.Load(0x0200, program);
        mSys.mCPU.SetPC(0x0200);
        for (uint32 i = 0; i < insns; ++i)
            ASSERT_NE(mSys.Step(), 0u) << "instruction " << i;
    }

    CPUTestSystem mSys{false};
    std::unique_ptr<QVCPUHeatMap> mpMap;
    QVCPUHeatMap& mMap;
    EventLog mEvents;
    std::string mOut;
};

const QVCPUHeatMapTrapFlags kAllTraps = kQVCPUHeatMapTrapFlags_Load | kQVCPUHeatMapTrapFlags_Compute |
                                        kQVCPUHeatMapTrapFlags_Branch | kQVCPUHeatMapTrapFlags_EA |
                                        kQVCPUHeatMapTrapFlags_HwStore;
// The step ends every opcode program while the map is attached, and no interrupt or reset
// sequence.
TEST(CPUHeatMap, AttachingAddsTheStep) {
    QVCPUEmulator cpu;
    QVCPUHeatMap map;
    const auto lastState = [&cpu](uint32 ext) {
        const uint8* p = cpu.GetInsnProgram(ext);
        while (p[1] != kStateReadOpcode)
            ++p;
        return *p;
    };
    cpu.SetHeatMap(&map);
    for (uint32 op : {0x00u, 0x02u, 0x20u, 0xA9u, 0xD0u})
        EXPECT_EQ(lastState(op), kStateHeatMap) << op;
    for (uint32 ext : {QVCPUEmulator::kExtOpcodeIRQ, QVCPUEmulator::kExtOpcodeNMI, QVCPUEmulator::kExtOpcodeReset})
        EXPECT_NE(lastState(ext), kStateHeatMap) << ext;
    cpu.SetHeatMap(nullptr);
    EXPECT_NE(lastState(0xA9), kStateHeatMap);
}

// After Reset every byte counts as preset but holds no valid bits: a load raises no load trap
// and leaves A invalid, which the compare and the branch then trip over.
TEST(CPUHeatMap, InvalidValuesFlowIntoComputationsAndBranches) {
    HeatRig r;
    r.TrapOn(kAllTraps);
    r.Run({0xAD, 0x34, 0x12,  // LDA $1234
           0x69, 0x01,        // ADC #1
           0xC9, 0x05,        // CMP #5
           0xD0, 0x00},       // BNE *+2
          4);
    EXPECT_EQ(r.mMap.mAValid, 0);
    EXPECT_EQ(r.mMap.mATag, QVCPUHeatMap::kTypePreset + 0x1234);
    EXPECT_EQ(r.mMap.mMemAccess[0x1234], QVCPUHeatMap::kAccessRead);
    EXPECT_EQ(r.mOut,
              "\nVERIFIER: Using uninitialized data in computation.\n"
              "  Register validity: A~00 X~00 Y~00 P~(---I--)\n"
              "\nVERIFIER: Using uninitialized data in branch.\n"
              "  Register validity: A~00 X~00 Y~00 P~(---I--)\n");
    EXPECT_EQ(r.mEvents.mEvents, (std::vector<uint32>{14, 14}));
}

TEST(CPUHeatMap, LoadFromUninitialisedMemory) {
    HeatRig r;
    r.mMap.ResetMemoryRange(0, 0x10000);
    r.TrapOn(kQVCPUHeatMapTrapFlags_Load);
    r.Run({0xAD, 0x34, 0x12}, 1);  // LDA $1234
    EXPECT_EQ(r.mOut, kLoadTrap);
    EXPECT_EQ(r.mEvents.mEvents, std::vector<uint32>{14});
}

// Stores to hardware check only the data; the register keeps its tag and full validity.
TEST(CPUHeatMap, HardwareStores) {
    HeatRig r;
    r.mMap.ResetMemoryRange(0x0080, 1);
    r.mMap.MarkMemoryRangeHardware(0xD400, 0x100);
    r.TrapOn(kQVCPUHeatMapTrapFlags_HwStore);
    r.Run({0xA9, 0x00,        // LDA #0
           0x8D, 0x0E, 0xD4,  // STA $D40E
           0xA5, 0x80,        // LDA $80
           0x8D, 0x0E, 0xD4,  // STA $D40E
           0x85, 0x81},       // STA $81
          5);
    EXPECT_EQ(r.mOut,
              "\nVERIFIER: Writing to hardware register with uninitialized data.\n"
              "  Register validity: A~00 X~00 Y~00 P~(---I--)\n");
    EXPECT_EQ(r.mMap.mMemTags[0xD40E], QVCPUHeatMap::kTypeHardware + 0xD40E);
    EXPECT_EQ(r.mMap.mMemValid[0xD40E], 0xFF);
    EXPECT_EQ(r.mMap.mMemAccess[0xD40E], QVCPUHeatMap::kAccessWrite);
    EXPECT_EQ(r.mMap.mMemTags[0x0081], QVCPUHeatMap::kTypeUnknown) << "an ordinary byte takes the register's tag";
}

// An index from an immediate is valid; one pulled from an uninitialised stack byte is not.
TEST(CPUHeatMap, IndexRegistersInEffectiveAddresses) {
    HeatRig r;
    r.TrapOn(kQVCPUHeatMapTrapFlags_EA);
    r.Run({0xA2, 0x05,        // LDX #5
           0xBD, 0x00, 0x20,  // LDA $2000,X
           0x68,              // PLA
           0xAA,              // TAX
           0xBD, 0x00, 0x20}, // LDA $2000,X
          5);
    EXPECT_EQ(r.mOut,
              "\nVERIFIER: Using uninitialized data in effective address.\n"
              "  Register validity: A~00 X~00 Y~00 P~(---I--)\n");
}

// Which index each opcode uses, over the NMOS matrix: X-indexed modes trip on an invalid X,
// Y-indexed ones on an invalid Y, and LAS abs,Y on neither.
TEST(CPUHeatMap, IndexUsageOfOpcodes) {
    struct Case {
        uint8 opcode;
        int usage;  // 0 none, 1 X, 2 Y
    };
    const Case cases[] = {
        {0xA1, 1}, {0xB5, 1}, {0x9C, 1}, {0xDF, 1}, {0x03, 1}, {0xB4, 1},  // (zp,X) zp,X abs,X
        {0xB1, 2}, {0xB6, 2}, {0x97, 2}, {0xBE, 2}, {0x9F, 2}, {0x9B, 2},  // (zp),Y zp,Y abs,Y
        {0xBB, 0}, {0xAD, 0}, {0x6C, 0}, {0x10, 0}, {0xA9, 0},
    };
    QVCPUEmulator cpu;
    for (const Case& c : cases) {
        for (int invalid = 1; invalid <= 2; ++invalid) {
            QVCPUHeatMap map;
            EventLog events;
            map.Init(&events);
            map.SetNormalTrapFlags(kQVCPUHeatMapTrapFlags_EA);
            map.mXValid = invalid == 1 ? 0x7F : 0xFF;
            map.mYValid = invalid == 2 ? 0xFE : 0xFF;
            map.ProcessInsn(cpu, c.opcode, 0x2000, 0x0200);
            EXPECT_EQ(events.mEvents.size(), c.usage == invalid ? 1u : 0u) << (int)c.opcode << " " << invalid;
        }
    }
}

// PHA and PLA carry A's origin and validity through the stack byte.
TEST(CPUHeatMap, StackCarriesTags) {
    HeatRig r;
    r.Run({0xA9, 0x33,        // LDA #$33
           0x48,              // PHA
           0xAD, 0x34, 0x12,  // LDA $1234
           0x68},             // PLA
          4);
    EXPECT_EQ(r.mMap.mATag, QVCPUHeatMap::kTypeImm + 0x0200);
    EXPECT_EQ(r.mMap.mAValid, 0xFF);
    EXPECT_EQ(r.mMap.mMemTags[0x01FF], QVCPUHeatMap::kTypeImm + 0x0200);
    EXPECT_EQ(r.mMap.mMemAccess[0x01FF], QVCPUHeatMap::kAccessRead | QVCPUHeatMap::kAccessWrite);
}

// RTI takes P's validity from the stacked status byte, wherever S left it.
TEST(CPUHeatMap, RTIRestoresTheStackedStatusValidity) {
    HeatRig r;
    r.Run({0xA9, 0x02,  // LDA #>$0210
           0x48,        // PHA
           0xA9, 0x10,  // LDA #<$0210
           0x48,        // PHA
           0xB8,        // CLV: N V Z I valid
           0x08,        // PHP: the byte RTI pulls
           0x08,        // PHP
           0x28,        // PLP: P fully valid
           0x40},       // RTI
          9);
    EXPECT_EQ(r.mSys.mCPU.GetPC(), 0x0210);
    EXPECT_EQ(r.mMap.mPValid, 0xF6) << "the byte the first PHP stored";
}

// JMP (abs) checks both pointer bytes; a listener that turns the load trap off after the first
// report suppresses the second.
TEST(CPUHeatMap, IndirectJumpChecksThePointer) {
    static QVCPUHeatMap* s_map;
    for (bool listener : {false, true}) {
        HeatRig r;
        s_map = &r.mMap;
        if (listener)
            r.mEvents.mpOnEvent = [] { s_map->SetNormalTrapFlags(kQVCPUHeatMapTrapFlags_None); };
        r.mMap.ResetMemoryRange(0x3000, 2);
        r.mSys.Load(0x3000, {0x00, 0x04});
        r.TrapOn(kQVCPUHeatMapTrapFlags_Load);
        r.Run({0x6C, 0x00, 0x30}, 1);  // JMP ($3000)
        EXPECT_EQ(r.mSys.mCPU.GetPC(), 0x0400);
        EXPECT_EQ(r.mEvents.mEvents.size(), listener ? 1u : 2u);
    }
}

// Shifts move validity with the bits: the bit shifted in is known for ASL and LSR, and takes the
// carry's validity for ROL and ROR; C takes the bit shifted out.
TEST(CPUHeatMap, ShiftsMoveValidity) {
    struct Case {
        uint8 opcode;
        uint8 m;       // memory (or A) validity before
        uint8 p;       // P validity before
        uint8 mAfter;
        uint8 pAfter;
    };
    const Case cases[] = {
        {0x06, 0x80, 0x34, 0x01, 0x35},  // ASL zp: bit 7 was valid -> C valid
        {0x46, 0x00, 0x34, 0x80, 0xB4},  // LSR zp: N is always known
        {0x66, 0xFE, 0x35, 0xFF, 0xB6},  // ROR zp with a valid carry: all valid
        {0x66, 0x01, 0x34, 0x00, 0x35},  // ROR zp: N not claimed valid when not all valid
        {0x26, 0x7F, 0x35, 0xFF, 0xB6},  // ROL zp
        {0x0A, 0x40, 0x34, 0x81, 0xB4},  // ASL A: N from bit 6
        {0x6A, 0xFF, 0x34, 0x7F, 0x35},  // ROR A without a valid carry
    };
    QVCPUEmulator cpu;
    for (const Case& c : cases) {
        QVCPUHeatMap map;
        map.mMemValid[0x0080] = c.m;
        map.mAValid = c.m;
        map.mPValid = c.p;
        map.ProcessInsn(cpu, c.opcode, 0x0080, 0x0200);
        const uint8 after = (c.opcode & 0x0F) == 0x0A ? map.mAValid : map.mMemValid[0x0080];
        EXPECT_EQ(after, c.mAfter) << (int)c.opcode;
        EXPECT_EQ(map.mPValid, c.pAfter) << (int)c.opcode;
    }
}

// The early set is in force only in the early state; switching state reloads the enables.
TEST(CPUHeatMap, EarlyAndNormalTrapSets) {
    QVCPUHeatMap map;
    map.SetEarlyTrapFlags(kQVCPUHeatMapTrapFlags_Load | kQVCPUHeatMapTrapFlags_Branch);
    EXPECT_FALSE(map.mbTrapOnUninitLoad);
    map.SetNormalTrapFlags(kQVCPUHeatMapTrapFlags_Compute);
    EXPECT_TRUE(map.mbTrapOnUninitCompute);
    map.SetEarlyState(true);
    EXPECT_TRUE(map.mbTrapOnUninitLoad);
    EXPECT_TRUE(map.mbTrapOnUninitBranch);
    EXPECT_FALSE(map.mbTrapOnUninitCompute);
    map.SetNormalTrapFlags(kQVCPUHeatMapTrapFlags_HwStore);
    EXPECT_FALSE(map.mbTrapOnUninitHwStore);
    map.SetEarlyState(false);
    EXPECT_TRUE(map.mbTrapOnUninitHwStore);
    EXPECT_FALSE(map.mbTrapOnUninitLoad);
}

// Range operations are clipped at $FFFF; Reset keeps the trap sets.
TEST(CPUHeatMap, RangesAndReset) {
    QVCPUHeatMap map;
    map.ResetMemoryRange(0, 0x10000);
    map.PresetMemoryRange(0xFFF0, 0x100);
    EXPECT_EQ(map.mMemTags[0xFFF0], QVCPUHeatMap::kTypePreset + 0xFFF0);
    EXPECT_EQ(map.mMemValid[0xFFFF], 0xFF);
    EXPECT_EQ(map.mMemTags[0x0000], QVCPUHeatMap::kTypeUnknown) << "no wrap to $0000";
    map.MarkMemoryRangeHardware(0x10000, 5);
    map.PresetMemoryRange(0x12345, 1);
    EXPECT_EQ(map.mMemTags[0x0000], QVCPUHeatMap::kTypeUnknown);

    map.SetNormalTrapFlags(kQVCPUHeatMapTrapFlags_EA);
    map.mAValid = 0xFF;
    map.mPValid = 0xFF;
    map.mMemAccess[0x1000] = QVCPUHeatMap::kAccessRead;
    map.Reset();
    EXPECT_EQ(map.mAValid, 0);
    EXPECT_EQ(map.mPValid, 0x34);
    EXPECT_EQ(map.mMemAccess[0x1000], 0);
    EXPECT_EQ(map.mMemTags[0x0000], QVCPUHeatMap::kTypePreset);
    EXPECT_TRUE(map.mbTrapOnUninitEA);
}

}  // namespace cpu_heatmap_test
