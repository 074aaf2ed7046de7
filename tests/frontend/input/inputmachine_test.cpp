// The input manager and light pen port inside a running machine: made by the service
// factory, driving the real port manager (PIA port A and GTIA's triggers) and polled at
// every vertical blank.
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/lightpen.h>

#include <base/registry.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace inputmachine_test {

class InputFactory final : public IQVSimulatorServiceFactory {
public:
    IQVInputManager* CreateInputManager() override { return QVCreateInputManager(); }
    IQVLightPenPort* CreateLightPenPort() override { return QVCreateLightPenPort(); }
};

// A 16 KB kernel that selects PIA port A's data register, makes the background white (with
// display DMA off, the whole visible frame) and spins.
static std::vector<uint8> SpinKernel() {
    std::vector<uint8> rom(0x4000, 0xEA);
    // LDA #$0F STA COLBK; LDA #$3C STA PACTL; JMP *
    const uint8 code[] = {0xA9, 0x0F, 0x8D, 0x1A, 0xD0, 0xA9, 0x3C, 0x8D, 0x02, 0xD3, 0x4C, 0x0A, 0xC0};
    std::copy(std::begin(code), std::end(code), rom.begin());
    for (uint16 v : {0x3FFA, 0x3FFC, 0x3FFE}) {
        rom[v] = 0x00;
        rom[v + 1] = 0xC0;
    }
    return rom;
}

class InputMachineTest : public testing::Test {
protected:
    void SetUp() override {
        QVSetSimulatorServiceFactory(&mFactory);
        mKernel = SpinKernel();
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mMachine = std::make_unique<QVHeadlessMachine>(c);
        mpInput = dynamic_cast<QVInputManager*>(mMachine->Sim().GetInputManager());
        ASSERT_NE(mpInput, nullptr);
        ASSERT_NE(dynamic_cast<QVLightPenPort*>(mMachine->Sim().GetLightPenPort()), nullptr);
    }
    void TearDown() override {
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
    }

    uint8 Read(uint16 address) { return mMachine->Sim().DebugReadByte(address); }

    InputFactory mFactory;
    std::vector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    QVInputManager* mpInput = nullptr;
};

TEST_F(InputMachineTest, JoystickReachesPortAAndTrigger) {
    kqrefptr<QVInputMap> map(new QVInputMap);
    map->AddController(kQVInputControllerType_Joystick, 1);
    map->AddMapping(0x26, 0, kQVInputTrigger_Up);
    map->AddMapping(0x27, 0, kQVInputTrigger_Right);
    map->AddMapping(0xA2, 0, kQVInputTrigger_Button0);
    mpInput->AddInputMap(map);
    mpInput->ActivateInputMap(map, true);
    ASSERT_TRUE(mMachine->RunFrames(1));
    EXPECT_EQ(Read(0xD300), 0xFF);
    EXPECT_EQ(Read(0xD011), 1);

    mpInput->OnButtonDown(0, 0x26);
    mpInput->OnButtonDown(0, 0x27);
    mpInput->OnButtonDown(0, 0xA2);
    ASSERT_TRUE(mMachine->RunFrames(1));
    EXPECT_EQ(Read(0xD300), 0x6F);  // stick 2: up (bit 4) and right (bit 7) low
    EXPECT_EQ(Read(0xD011), 0);

    mpInput->OnButtonUp(0, 0x26);
    mpInput->OnButtonUp(0, 0x27);
    mpInput->OnButtonUp(0, 0xA2);
    ASSERT_TRUE(mMachine->RunFrames(1));
    EXPECT_EQ(Read(0xD300), 0xFF);
    EXPECT_EQ(Read(0xD011), 1);
    mpInput->RemoveInputMap(map);
}

TEST_F(InputMachineTest, AutoFireRunsFromTheVerticalBlank) {
    kqrefptr<QVInputMap> map(new QVInputMap);
    map->AddController(kQVInputControllerType_Joystick, 0);
    map->AddMapping(0x20, 0, 0x00010000);
    mpInput->AddInputMap(map);
    mpInput->ActivateInputMap(map, true);
    mpInput->OnButtonDown(0, 0x20);
    std::string seen;
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_TRUE(mMachine->RunFrames(1));
        seen += Read(0xD010) ? '0' : '1';
    }
    // Three frames on, three off, wherever the first vertical blank falls.
    EXPECT_NE(seen.find("111000111"), std::string::npos) << seen;
    mpInput->RemoveInputMap(map);
}

TEST_F(InputMachineTest, LightGunSeesTheBeamThroughGTIA) {
    kqrefptr<QVInputMap> map(new QVInputMap);
    map->AddController(kQVInputControllerType_LightGun, 0);
    map->AddMapping(0x20, 0, 2);  // on-screen
    map->AddMapping(0x21, 0, 0);  // trigger
    mpInput->AddInputMap(map);
    mpInput->ActivateInputMap(map, true);
    ASSERT_TRUE(mMachine->RunFrames(1));
    EXPECT_EQ(Read(0xD300) & 15, 0xE);  // trigger released: line 0 low
    mpInput->OnButtonDown(0, 0x21);
    ASSERT_TRUE(mMachine->RunFrames(1));
    EXPECT_EQ(Read(0xD300) & 15, 0xF);

    mpInput->OnButtonDown(0, 0x20);
    ASSERT_TRUE(mMachine->RunFrames(3));
    // Aimed at the centre: beam (128, 128), the gun's sensor two lines lower; the latch holds
    // the gun's horizontal point and the line on which the white frame lit the sensor.
    EXPECT_EQ(Read(0xD40C), 128 + 19 + 24);
    const int penv = Read(0xD40D);
    EXPECT_GE(penv, 130 / 2);
    EXPECT_LE(penv, 133 / 2);
    mpInput->RemoveInputMap(map);
}

// The 5200 entered from the computer's settings, as the command line's --hardware and the System
// menu enter it: the computer's default maps are loaded, none for the 5200. The console tests'
// cartridge (tests/machine/roms/cart5200.s) reads the pot shadows after 60 of its frames:
// controller 1's stick rests in the centre, the ports without a controller read 228.
TEST(InputMachine5200, ControllerOneRestsInTheCentre) {
    InputFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    kqfastvector<uint8> os;
    ASSERT_TRUE(QVLoadKernelResource(136, os));
    std::vector<uint8> cart = QVTestReadFile(QVTestBuildPath("tests/roms/cart5200.rom"));
    ASSERT_EQ(cart.size(), 4096u);
    cart[0xFFD] = 0xFF;  // no title screen
    QVHeadlessMachine::Config c;
    c.mHardwareMode = kQVHardwareMode_5200;
    c.mMemoryMode = kQVMemoryMode_16K;
    c.mpKernel = os.data();
    c.mKernelSize = os.size();
    {
        QVHeadlessMachine machine(c);
        QVSimulator& sim = machine.Sim();
        auto* input = dynamic_cast<QVInputManager*>(sim.GetInputManager());
        ASSERT_NE(input, nullptr);
        sim.SetHardwareMode(kQVHardwareMode_800XL);
        KQRegistryKey maps("Input maps", false, true), selections("Input", false, true);
        input->LoadMaps(maps);
        input->LoadSelections(selections, kQVInputControllerType_None);
        sim.SetHardwareMode(kQVHardwareMode_5200);
        QVMemoryManager& mm = *sim.GetMemoryManager();
        QVMemoryLayer* layer = mm.CreateLayer(8, cart.data(), 0xB0, 0x10, true);
        mm.EnableLayer(layer, true);
        sim.ColdReset();
        ASSERT_TRUE(machine.RunFrames(80));
        ASSERT_GE(machine.Peek(0x3002), 60);
        for (uint16 pot = 0; pot < 8; ++pot)
            EXPECT_EQ(machine.Peek((uint16)(0x3008 + pot)), pot < 2 ? 114 : 228) << pot;
        mm.DeleteLayer(layer);
    }
    KQSetRegistryProvider(nullptr);
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace inputmachine_test
