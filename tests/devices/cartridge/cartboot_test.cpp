// Whole machines on the built-in operating systems with real cartridge slots: the simulator
// makes the port and the slots through the cartridge service factory, the operating system
// starts the cartridge, whose program switches a bank and copies the tag it then sees to RAM.
#include "cartbench.h"

#include <core/resources.h>
#include <machine/headlessmachine.h>

namespace cartboot_test {

std::vector<uint8> BuiltInKernel(int resource) {
    kqfastvector<uint8> v;
    EXPECT_TRUE(QVLoadKernelResource(resource, v)) << resource;
    return std::vector<uint8>(v.begin(), v.end());
}

struct BootCase {
    QVCartridgeMode mode;
    uint32 codeOffset;   // image offset of the program
    uint16 codeAddress;  // where the CPU sees it
    uint16 switchAddress;
    uint8 switchValue;
    uint16 probe;        // reads the page tag's low bytes here after the switch
    uint16 expected;     // the image page the probe should show
    bool everyBank;      // the program and header in every 8K bank
};

// Writes the program and the cartridge header ending at blockEnd (image offset of $xFFF).
void PutProgram(uint8* image, uint32 codeOffset, const BootCase& c, uint32 headerEnd, bool is5200) {
    const uint16 pc = c.codeAddress;
    const uint16 loop = (uint16)(pc + 17);  // the INC
    const uint8 program[] = {
        0xA9, c.switchValue, 0x8D, (uint8)c.switchAddress, (uint8)(c.switchAddress >> 8),  // switch
        0xAD, (uint8)(c.probe + 2), (uint8)((c.probe + 2) >> 8), 0x8D, 0x80, 0x06,        // tag low
        0xAD, (uint8)(c.probe + 3), (uint8)((c.probe + 3) >> 8), 0x8D, 0x81, 0x06,        // tag high
        0xEE, 0x82, 0x06,                                                                 // INC $0682
        0xEA, 0xEA, 0x4C, (uint8)loop, (uint8)(loop >> 8),                                // loop
        0x60,                                                                             // init
    };
    memcpy(image + codeOffset, program, sizeof program);
    const uint16 init = (uint16)(pc + sizeof program - 1);
    uint8* h = image + headerEnd - 5;  // $xFFA
    if (is5200) {
        h[3] = 0xFF;  // $BFFD: no title
        h[4] = (uint8)pc;
        h[5] = (uint8)(pc >> 8);
    } else {
        const uint8 header[6] = {(uint8)pc, (uint8)(pc >> 8), 0x00, 0x04, (uint8)init, (uint8)(init >> 8)};
        memcpy(h, header, sizeof header);
    }
}

TEST(CartridgeBoot, BuiltInSystemsStartBankedCartridges) {
    const BootCase cases[] = {
        {kQVCartridgeMode_8K, 0x0010, 0xA010, 0x0683, 0, 0xB000, 0x10, false},
        {kQVCartridgeMode_XEGS_128K, 0x1E010, 0xA010, 0xD500, 9, 0x8000, 0x120, false},
        {kQVCartridgeMode_SpartaDosX_64K, 0x0010, 0xA010, 0xD5E2, 0, 0xA000, 0xA0, true},
        {kQVCartridgeMode_OSS_034M, 0x3010, 0xB010, 0xD503, 0, 0xA000, 0x10, false},
        {kQVCartridgeMode_5200_32K, 0x0010, 0x4010, 0x0683, 0, 0x8000, 0x40, false},
        // The writable modes, their program in every 8K bank.
        {kQVCartridgeMode_MaxFlash_1024K_Bank0, 0x0010, 0xA010, 0xD502, 0, 0xA000, 0x40, true},
        {kQVCartridgeMode_SIC_512K, 0x0010, 0xA010, 0xD500, 0x21, 0x8000, 0x40, true},
        {kQVCartridgeMode_TheCart_32M, 0x0010, 0xA010, 0xD5A0, 5, 0xA000, 0xA0, true},
    };
    QVCartridgeServiceFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    for (const BootCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode);
        const bool is5200 = c.mode == kQVCartridgeMode_5200_32K;
        const std::vector<uint8> kernel = BuiltInKernel(is5200 ? 136 : 174);
        QVHeadlessMachine::Config config;
        config.mHardwareMode = is5200 ? kQVHardwareMode_5200 : kQVHardwareMode_800XL;
        config.mMemoryMode = is5200 ? kQVMemoryMode_16K : kQVMemoryMode_64K;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        QVHeadlessMachine m(config);

        kqrefptr<IQVCartridgeImage> image = cartbench::MakeTaggedImage(c.mode);
        const uint32 size = image->GetImageSize();
        if (c.everyBank) {
            for (uint32 bank = 0; bank < size; bank += 0x2000)
                PutProgram(image->GetBuffer(), bank + c.codeOffset, c, bank + 0x1FFF, false);
        } else {
            const uint32 end = c.mode == kQVCartridgeMode_OSS_034M ? 0x3FFF : size - 1;
            PutProgram(image->GetBuffer(), c.codeOffset, c, end, is5200);
        }
        m.Sim().LoadCartridge(0, nullptr, image.get());
        EXPECT_TRUE(m.Sim().IsCartridgeAttached(0));
        m.Sim().ColdReset();
        ASSERT_TRUE(m.RunFrames(is5200 ? 20 : 60));
        EXPECT_EQ(m.Peek(0x0680) | m.Peek(0x0681) << 8, c.expected);
        if (c.mode == kQVCartridgeMode_XEGS_128K) {
            EXPECT_EQ(m.Sim().GetCartBank(0), 9);
        }
        const uint8 count = m.Peek(0x0682);
        ASSERT_TRUE(m.RunFrames(1));
        EXPECT_NE(m.Peek(0x0682), count) << "the cartridge's loop runs";
        m.Sim().UnloadCartridge(0);
    }
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace cartboot_test
