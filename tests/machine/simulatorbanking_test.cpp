// The bank-walk kernel on the extended-memory modes, against the python model of the banking
// (mmu_model.py): every window the program wrote through port B must hold what the model says
// the last write to the same bank left there, in the program's own read-back and in the memory
// block.
#include <support/testpaths.h>
#include "simtesthelpers.h"

#include <map>
#include <sstream>
#include <string>

namespace simulatorbanking_test {

constexpr uint32 kMainWindow = 0x4000;     // the window shows main RAM
constexpr uint32 kMapExtCPU = 0x800;       // mapping word: the CPU sees the bank

// The model's buffer offsets of what the CPU sees in the window for the 256 port B values of a
// 130XE in the memory mode (ANTIC-only windows leave the CPU on main RAM).
std::vector<uint32> ModelCPUOffsets(uint32 memoryMode) {
    const std::string model = QVTestSourceDir(__FILE__) + "/mmu_model.py";
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + model, &out), 0);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        int hw, mode, selfTest, hidden, basicOverride, modeOverride;
        in >> hw >> mode >> selfTest >> hidden >> basicOverride >> modeOverride;
        if (hw != kQVHardwareMode_130XE || mode != (int)memoryMode || !selfTest || modeOverride >= 0)
            continue;
        char colon;
        in >> colon;
        std::vector<uint32> words(256), offsets(256);
        for (uint32& w : words)
            in >> std::hex >> w;
        std::string bar;
        in >> bar;
        for (uint32& o : offsets)
            in >> std::hex >> o;
        EXPECT_FALSE(in.fail());
        for (uint32 pb = 0; pb < 256; ++pb) {
            if (!(words[pb] & kMapExtCPU))
                offsets[pb] = kMainWindow;
        }
        return offsets;
    }
    ADD_FAILURE() << "no model line for mode " << memoryMode;
    return {};
}
TEST(SimulatorBanking, BankWalkMatchesThePythonModel) {
    const std::vector<uint8> rom = SimTestRom("bankwalk");
    for (QVMemoryMode mode : {kQVMemoryMode_128K, kQVMemoryMode_320K, kQVMemoryMode_576K, kQVMemoryMode_1088K,
                              kQVMemoryMode_320K_Compy}) {
        SCOPED_TRACE(mode);
        const std::vector<uint32> offsets = ModelCPUOffsets(mode);
        ASSERT_EQ(offsets.size(), 256u);
        QVHeadlessMachine::Config c = SimTestConfig(rom, kQVHardwareMode_130XE);
        c.mMemoryMode = mode;
        QVHeadlessMachine m(c);
        ASSERT_TRUE(m.RunFrames(3));
        ASSERT_EQ(m.Peek(0x0680), 0xA5);

        // Each bank holds the last value written into it.
        std::map<uint32, uint8> lastWrite;
        for (uint32 i = 0; i < 64; ++i) {
            const uint8 pb = (uint8)(i << 2 | 3);
            lastWrite[offsets[pb]] = pb;
        }
        uint32 windows = 0;
        for (uint32 i = 0; i < 64; ++i) {
            const uint8 pb = (uint8)(i << 2 | 3);
            const uint32 offset = offsets[pb];
            const uint8 expected = lastWrite[offset];
            EXPECT_EQ(m.Peek((uint16)(0x0600 + i)), expected) << "PB " << std::hex << (int)pb;
            EXPECT_EQ(m.Peek((uint16)(0x0640 + i)), expected) << "PB " << std::hex << (int)pb;
            EXPECT_EQ(m.Sim().GetRawMemory()[offset], expected);
            EXPECT_EQ(m.Sim().GetRawMemory()[offset + 0x3FFF], expected);
            if (offset != kMainWindow) {
                ++windows;
                EXPECT_EQ(m.Sim().DebugGlobalReadByte(0x70004000 | (uint32)pb << 16), expected);
            }
        }
        EXPECT_GT(windows, 0u);
    }
}

}  // namespace simulatorbanking_test
