// The Rapidus accelerator on a whole 800XL, driven through the bus as the machine's software
// would: its boot firmware on the parallel bus, the switch to the 65C816, the RapidOS kernel,
// SRAM shadowing by port B and the memory control register, write-through, the hardware trap
// and its mirror, the EEPROM over I2C and the status dump.
#include <core/configvar.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgedevices.h>
#include <devices/cartridge/rapidus.h>
#include <machine/firmware.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/pbimanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern QVConfigVarBool g_QVCVRapidus40MHz;

namespace rapidus_test {

class Lines final : public QVConsoleOutput {
public:
    void WriteLine(const char* line) override { mLines.emplace_back(line); }
    std::vector<std::string> mLines;
};

class RapidusTest : public ::testing::Test {
protected:
    void TearDown() override {
        mpMachine.reset();
        QVBindDeviceFactory("rapidus", nullptr);
        g_QVCVRapidus40MHz = false;
    }

    void Start() {
        QVBindCartridgeDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        mFlash.resize(QVRapidusDevice::kFlashSize);
        for (size_t i = 0; i < mFlash.size(); ++i)
            mFlash[i] = (uint8)(i * 7 + (i >> 12));
        mCore.assign(QVRapidusDevice::kCoreFirmwareSize, 0);
        for (size_t i = 0; i < mCore.size(); ++i)
            mCore[i] = (uint8)(0xC3 ^ i);
        QVMemoryFirmwareStore& fw = mpMachine->Firmware();
        for (const auto& [name, data] : {std::pair<const char*, std::vector<uint8>*>{"rapidus_flash", &mFlash},
                                         {"rapidus_corepbi", &mCore}}) {
            const QVFirmwareType type = QVGetFirmwareTypeFromName(name);
            fw.SetDefaultFirmware(type, fw.AddImage(name, type, data->data(), data->size()));
        }
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        uint8 eeprom[256] = {};
        eeprom[0x42] = 0x99;
        dm.SaveNVRAM(QVRapidusDevice::kEEPROMName, eeprom, sizeof eeprom);
        IQVDevice* dev = dm.AddDevice("rapidus", QVPropertySet(), false);
        ASSERT_NE(dev, nullptr);
        mpBoard = dynamic_cast<QVRapidusDevice*>(dev);
        ASSERT_NE(mpBoard, nullptr);
        Sim().ColdReset();
        ASSERT_TRUE(mpMachine->RunFrames(1));
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    QVMemoryManager& Mem() { return *Sim().GetMemoryManager(); }
    uint8 Read(uint16 a) { return Mem().CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Mem().CPUWriteByte(a, v); }
    uint8 ReadHigh(uint32 a) { return Mem().CPUExtReadByte((uint16)a, (uint8)(a >> 16)); }
    void WriteHigh(uint32 a, uint8 v) { Mem().CPUExtWriteByte((uint16)a, (uint8)(a >> 16), v); }

    // In 6502 mode, switched to the 65C816 through the FPGA register.
    void SwitchTo65C816() {
        Write(0xD1FF, 0x01);
        ASSERT_TRUE(mpBoard->IsSelected());
        Write(0xD191, 0x00);
        ASSERT_FALSE(mpBoard->Is6502Mode());
    }

    // Port B as outputs with the value.
    void SetPortB(uint8 value) {
        Write(0xD303, 0x30);
        Write(0xD301, 0xFF);
        Write(0xD303, 0x34);
        Write(0xD301, value);
    }

    std::vector<uint8> mFlash, mCore;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVRapidusDevice* mpBoard = nullptr;
};

TEST_F(RapidusTest, BootsAsA6502OfferingItsBootFirmware) {
    Start();
    EXPECT_EQ(Sim().GetCPU().GetCPUMode(), QVCPUMode::k6502);
    EXPECT_EQ(mpBoard->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    EXPECT_EQ(mpBoard->GetFPGAConfig(), 0x40);
    const uint8 mathPack = Read(0xD800);
    const uint8 beneathD1A0 = Mem().CPUDebugReadByte(0xD1A0);

    Write(0xD1FF, 0x01);
    EXPECT_TRUE(mpBoard->IsSelected());
    for (uint16 off : {0x000, 0x456, 0x7FF})
        EXPECT_EQ(Read(0xD800 + off), mFlash[0x1D800 + off]);
    EXPECT_NE(Read(0xD800), mathPack);
    EXPECT_EQ(Read(0xD191), 0x40);
    EXPECT_EQ(Mem().CPUDebugReadByte(0xD1A0), beneathD1A0);  // the MCR shows only in 65C816 mode

    // Configuring: $D192 sets bit 7 only once select is on and clear is off.
    Write(0xD191, 0x41);
    Write(0xD192, 0);
    EXPECT_EQ(Read(0xD191), 0xC1);
    Write(0xD191, 0x43);  // clear drops "configured"
    EXPECT_EQ(Read(0xD191), 0x43);

    // The low flash window: bank register bit 4 on, bank 3 → flash $4C000 at $4000.
    Write(0xD190, 0x13);
    EXPECT_EQ(Read(0x4000), mFlash[0x4C000]);
    EXPECT_EQ(Read(0x7FFF), mFlash[0x4FFFF]);

    // Deselected: the firmware and registers go.
    Write(0xD1FF, 0x00);
    EXPECT_EQ(Read(0xD800), mathPack);
    EXPECT_NE(Read(0x4000), mFlash[0x4C000]);
}

TEST_F(RapidusTest, SwitchingTo65C816AndTheRapidOSKernel) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        g_QVCVRapidus40MHz = fast;
        Start();
        const uint8 builtInKernel = Read(0xE000);
        SwitchTo65C816();
        EXPECT_EQ(Sim().GetCPU().GetCPUMode(), QVCPUMode::k65C816);
        EXPECT_EQ(Sim().GetCPU().GetSubCycles(), fast ? 23u : 11u);
        EXPECT_FALSE(mpBoard->IsSelected());
        // Core firmware in place of the boot firmware once selected again.
        Write(0xD1FF, 0x01);
        EXPECT_EQ(Read(0xD800), mCore[0]);
        EXPECT_EQ(Read(0xD1A0), 0xFF);  // MCR
        // BaseOS: the built-in kernel stays until MCR bit 7 is cleared.
        EXPECT_EQ(Read(0xE000), builtInKernel);
        WriteHigh(0xFF0080, 0x7F);
        EXPECT_EQ(Read(0xE000), mFlash[0xE000]);
        EXPECT_EQ(Read(0xFFFC), mFlash[0xFFFC]);
        // The signature and the high registers.
        std::string sig;
        for (uint32 i = 0; i < 8; ++i)
            sig += (char)ReadHigh(0xFF0000 + i);
        EXPECT_EQ(sig, "6S9038E ");
        EXPECT_EQ(ReadHigh(0xFF0080), 0x7F);
        // Back to the 6502 through the 6502 control register: the built-in kernel again.
        WriteHigh(0xFF0084, 0x02);
        EXPECT_TRUE(mpBoard->Is6502Mode());
        EXPECT_EQ(Sim().GetCPU().GetCPUMode(), QVCPUMode::k6502);
        EXPECT_EQ(Read(0xE000), builtInKernel);
        // While that bit is set the board cannot be selected.
        Write(0xD1FF, 0x01);
        EXPECT_FALSE(mpBoard->IsSelected());
        TearDown();
    }
}

TEST_F(RapidusTest, SRAMShadowsByPortBAndTheMemoryControlRegister) {
    Start();
    SwitchTo65C816();
    uint8* sram = mpBoard->GetSRAM();
    sram[0xC123] = 0x5A;
    sram[0xD01F] = 0xA5;
    sram[0x0600] = 0x11;
    sram[0x8000] = 0x22;

    // MCR $FF: every window slow (not shadowed).
    EXPECT_NE(Read(0x0600), 0x11);
    // Port B $FE: OS ROM off. MCR $00: all fast, I/O disabled, write-through off.
    SetPortB(0xFE);
    WriteHigh(0xFF0080, 0x00);
    EXPECT_EQ(Read(0x0600), 0x11);
    EXPECT_EQ(Read(0xC123), 0x5A);
    EXPECT_EQ(Read(0xD01F), 0xA5);
    // BASIC on (port B bit 1 clear) limits window 3 to $8000-$9FFF.
    EXPECT_EQ(Read(0x8000), 0x22);
    // I/O enabled: $D000-$D7FF back to the hardware, $C000-$CFFF and $D800- still SRAM.
    WriteHigh(0xFF0080, 0x40);
    EXPECT_NE(Read(0xD01F), 0xA5);
    EXPECT_EQ(Read(0xC123), 0x5A);
    sram[0xE000] = 0x77;
    EXPECT_EQ(Read(0xE000), 0x77);
    // OS ROM on again: no shadowing of $C000-$FFFF.
    SetPortB(0xFF);
    EXPECT_NE(Read(0xC123), 0x5A);

    // Write-through: the byte reaches SRAM and main memory; reads still come from SRAM.
    WriteHigh(0xFF0080, 0x20);
    Write(0x0700, 0x3C);
    EXPECT_EQ(sram[0x0700], 0x3C);
    WriteHigh(0xFF0080, 0x21);  // window 0 slow: main memory shows
    EXPECT_EQ(Read(0x0700), 0x3C);

    // Extra banks: SRAM $010000 up, SDRAM from $080000, the banked window at $800000.
    WriteHigh(0x023456, 0x61);
    EXPECT_EQ(sram[0x23456], 0x61);
    WriteHigh(0x123456, 0x62);
    EXPECT_EQ(mpBoard->GetSDRAM()[0x123456], 0x62);
    WriteHigh(0xFF0082, 0x05);  // bank 1
    WriteHigh(0x800010, 0x63);
    EXPECT_EQ(mpBoard->GetSDRAM()[0xF00000 + 0x400000 + 0x10], 0x63);
}

TEST_F(RapidusTest, HardwareTrapAndItsMirror) {
    Start();
    SwitchTo65C816();
    const uint8 pactl = Read(0xD302);
    WriteHigh(0xFF0090, 0x03);
    EXPECT_EQ(Read(0xD302), 0xFF);
    EXPECT_EQ(Mem().CPUDebugReadByte(0xD302), 0xFF);
    Write(0xD302, pactl ^ 0x08);  // trapped: consumed
    EXPECT_EQ(ReadHigh(0xFFD302), pactl);
    // The mirror reaches the chip past the trap.
    WriteHigh(0xFFD302, pactl ^ 0x08);
    EXPECT_EQ(ReadHigh(0xFFD302), pactl ^ 0x08);
    WriteHigh(0xFF0090, 0x00);
    EXPECT_EQ(Read(0xD302), pactl ^ 0x08);
}

TEST_F(RapidusTest, EEPROMOverI2CAndStorage) {
    Start();
    SwitchTo65C816();
    EXPECT_EQ(mpBoard->GetEEPROM()[0x42], 0x99);  // from device storage
    // Write $55 at $10: address $A0 with start, word address, data.
    for (auto [reg, value] : {std::pair<uint32, uint8>{0x8C, 0xA0}, {0x8D, 0x14}, {0x8C, 0x10}, {0x8D, 0x10},
                              {0x8C, 0x55}, {0x8D, 0x10}, {0x8C, 0x56}, {0x8D, 0x10}})
        WriteHigh(0xFF0000 + reg, value);
    EXPECT_EQ(mpBoard->GetEEPROM()[0x10], 0x55);
    EXPECT_EQ(mpBoard->GetEEPROM()[0x11], 0x56);
    // Another device address is ignored.
    for (auto [reg, value] : {std::pair<uint32, uint8>{0x8C, 0xB0}, {0x8D, 0x14}, {0x8C, 0x20}, {0x8D, 0x10},
                              {0x8C, 0x77}, {0x8D, 0x10}})
        WriteHigh(0xFF0000 + reg, value);
    EXPECT_EQ(mpBoard->GetEEPROM()[0x20], 0x00);
    // Reads: set the pointer, then read on.
    for (auto [reg, value] : {std::pair<uint32, uint8>{0x8C, 0xA0}, {0x8D, 0x14}, {0x8C, 0x41}, {0x8D, 0x10}})
        WriteHigh(0xFF0000 + reg, value);
    WriteHigh(0xFF008D, 0x00);
    EXPECT_EQ(ReadHigh(0xFF008C), 0x00);
    WriteHigh(0xFF008D, 0x00);
    EXPECT_EQ(ReadHigh(0xFF008C), 0x99);

    Lines out;
    mpBoard->DumpStatus(out);
    ASSERT_EQ(out.mLines.size(), 9u + 16u);
    EXPECT_EQ(out.mLines[0], "$D191 FPGA Config:     $00 (-sel, -clear, 65C816, cleared)");
    EXPECT_EQ(out.mLines[1],
              "$FF0080 Memory CR:     $FF (BaseOS, I/O enabled, write-through on, slow3, slow2, slow1, slow0)");
    EXPECT_EQ(out.mLines[9].substr(0, 12), "00: 00 00 00");
    EXPECT_EQ(out.mLines[10], "10: 55 56 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

}  // namespace rapidus_test
