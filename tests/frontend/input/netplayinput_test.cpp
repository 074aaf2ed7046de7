// Online play's input capture on a running machine: controller port 1's joystick, the keys,
// modifiers and console switches go into the frame's input word instead of to the machine, and
// only the words applied reach its ports; outside a session the routing reaches the machine.
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/input/lightpen.h>
#include <frontend/input/netplayinput.h>

#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <cpu/cpu.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>
#include <netplay/inputword.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace netplayinput_test {

using namespace QVNetplay;

class InputFactory final : public IQVSimulatorServiceFactory {
public:
    IQVInputManager* CreateInputManager() override { return QVCreateInputManager(); }
    IQVLightPenPort* CreateLightPenPort() override { return QVCreateLightPenPort(); }
};

// Selects PIA port A's data register, lets go of GTIA's console lines and spins.
std::vector<uint8> SpinKernel() {
    std::vector<uint8> rom(0x4000, 0xEA);
    // LDA #$3C STA PACTL LDA #$08 STA CONSOL JMP *
    const uint8 code[] = {0xA9, 0x3C, 0x8D, 0x02, 0xD3, 0xA9, 0x08, 0x8D, 0x1F, 0xD0, 0x4C, 0x0A, 0xC0};
    std::copy(std::begin(code), std::end(code), rom.begin());
    for (uint16 v : {0x3FFA, 0x3FFC, 0x3FFE}) {
        rom[v] = 0x00;
        rom[v + 1] = 0xC0;
    }
    return rom;
}

int g_hostKeyReleases = 0;

class NetplayCaptureTest : public testing::Test {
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
        mMap = new QVInputMap;
        mMap->AddController(kQVInputControllerType_Joystick, 0);  // controller port 1
        mMap->AddMapping(0x25, 0, kQVInputTrigger_Left);
        mMap->AddMapping(0x26, 0, kQVInputTrigger_Up);
        mMap->AddMapping(0x27, 0, kQVInputTrigger_Right);
        mMap->AddMapping(0xA2, 0, kQVInputTrigger_Button0);
        mpInput->AddInputMap(mMap);
        mpInput->ActivateInputMap(mMap, true);
        g_hostKeyReleases = 0;
        QVNetplayInput::SetHostKeyRelease([] { ++g_hostKeyReleases; });
        QVNetplayInput::Attach(&mMachine->Sim());
    }
    void TearDown() override {
        QVNetplayInput::EndSession();
        QVNetplayInput::Attach(nullptr);
        QVNetplayInput::SetHostKeyRelease(nullptr);
        mpInput->RemoveInputMap(mMap);
        mMachine.reset();
        QVSetSimulatorServiceFactory(nullptr);
    }

    QVSimulator& Sim() { return mMachine->Sim(); }
    uint8 Read(uint16 address) { return Sim().DebugReadByte(address); }
    bool Frame() { return mMachine->RunFrames(1); }

    InputFactory mFactory;
    std::vector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    QVInputManager* mpInput = nullptr;
    kqrefptr<QVInputMap> mMap;
};

TEST_F(NetplayCaptureTest, PortOneIsCapturedAndOnlyAppliedWordsReachTheMachine) {
    QVNetplayInput::BeginSession();
    ASSERT_TRUE(QVNetplayInput::IsActive());
    EXPECT_EQ(g_hostKeyReleases, 1);
    QVNetplayInput::BeginSession();  // already on: nothing again
    EXPECT_EQ(g_hostKeyReleases, 1);

    mpInput->OnButtonDown(0, 0x26);
    mpInput->OnButtonDown(0, 0xA2);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Read(0xD300), 0xFF);  // the machine sees nothing of the stick
    EXPECT_EQ(Read(0xD010) & 1, 1);
    const uint64 word = QVNetplayInput::PollLocal();
    EXPECT_EQ(word, kInputUp | kInputTrigger);

    mpInput->OnButtonDown(0, 0x25);
    mpInput->OnButtonDown(0, 0x27);  // left with right: neither is sent
    EXPECT_EQ(QVNetplayInput::PollLocal(), kInputUp | kInputTrigger);

    // Host up+trigger on port 1, the joiner's right on port 2.
    QVNetplayInput::ApplyFrameInputs(NetInput{(uint32)word, 0}, NetInput{kInputRight, 0});
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Read(0xD300), 0x7E);
    EXPECT_EQ(Read(0xD010) & 1, 0);

    QVNetplayInput::EndSession();
    EXPECT_FALSE(QVNetplayInput::IsActive());
    EXPECT_EQ(QVNetplayInput::PollLocal(), 0u);
    ASSERT_TRUE(Frame());
    // The ports are released and the controllers' buttons let go: the machine reads rest.
    EXPECT_EQ(Read(0xD300), 0xFF);
    EXPECT_EQ(Read(0xD010) & 1, 1);
    mpInput->OnButtonDown(0, 0x26);  // and port 1's controller reaches the machine again
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Read(0xD300) & 15, 0xE);
    mpInput->OnButtonUp(0, 0x26);
}

TEST_F(NetplayCaptureTest, KeysModifiersAndConsoleGoIntoTheWord) {
    QVNetplayInput::BeginSession();
    QVNetplayInput::OnLocalShiftCtrlState(true, true);
    QVNetplayInput::OnLocalConsoleSwitch(1, true);
    QVNetplayInput::OnLocalConsoleSwitch(0xFC, true);  // only Select and Option exist
    QVNetplayInput::OnLocalConsoleSwitch(2, false);
    QVNetplayInput::RouteConsoleSwitch(&Sim().GetGTIA(), 4, false);  // captured, not the GTIA
    QVNetplayInput::RouteRawKeyDown(&Sim().GetPokey(), 0, true);     // code 0: nothing queued
    for (int code = 1; code <= 17; ++code)                           // 17 keys: the first is lost
        QVNetplayInput::OnLocalKeyDown((uint8)code);
    EXPECT_EQ(QVNetplayInput::PollLocal(), kInputStart | kInputShift | kInputControl | 2u << kInputKeyShift);
    QVNetplayInput::OnLocalShiftCtrlState(false, false);
    for (int code = 3; code <= 17; ++code)
        EXPECT_EQ(QVNetplayInput::PollLocal(), kInputStart | (uint32)code << kInputKeyShift);
    EXPECT_EQ(QVNetplayInput::PollLocal(), kInputStart);  // the ring is empty
    EXPECT_TRUE(QVNetplayInput::ShouldSuppressBreak());
    EXPECT_TRUE(QVNetplayInput::ShouldSuppressWarmReset());
    QVNetplayInput::RouteRawKeyDown(&Sim().GetPokey(), 0x21, true);
    EXPECT_EQ(QVNetplayInput::PollLocal(), kInputStart | 0x21u << kInputKeyShift);

    // Capture ends: keys and modifiers are forgotten, and a new session starts clear.
    QVNetplayInput::OnLocalKeyDown(5);
    QVNetplayInput::EndSession();
    QVNetplayInput::BeginSession();
    EXPECT_EQ(QVNetplayInput::PollLocal(), 0u);
}

TEST_F(NetplayCaptureTest, OutsideASessionRoutingReachesTheMachine) {
    ASSERT_TRUE(mMachine->RunFrames(10));
    const int atRest = Read(0xD01F) & 7;
    ASSERT_NE(atRest & 1, 0);
    QVNetplayInput::RouteConsoleSwitch(&Sim().GetGTIA(), 1, true);
    EXPECT_EQ(Read(0xD01F) & 7, atRest & ~1);
    QVNetplayInput::RouteConsoleSwitch(&Sim().GetGTIA(), 1, false);
    EXPECT_EQ(Read(0xD01F) & 7, atRest);
    QVNetplayInput::RouteConsoleSwitch(nullptr, 1, true);  // no GTIA given: nothing
    QVNetplayInput::OnLocalKeyDown(5);                      // not capturing: not queued
    EXPECT_EQ(QVNetplayInput::PollLocal(), 0u);
    EXPECT_FALSE(QVNetplayInput::IsSuppressingLocalInput());
}

TEST_F(NetplayCaptureTest, CpuOptionsAreForcedForTheSessionAndRestored) {
    QVCPUEmulator& cpu = Sim().GetCPU();
    cpu.SetIllegalInsnsEnabled(false);
    cpu.SetStopOnBRK(true);
    QVNetplayInput::BeginSession();
    EXPECT_TRUE(cpu.AreIllegalInsnsEnabled());
    EXPECT_FALSE(cpu.GetStopOnBRK());
    QVNetplayInput::EndSession();
    EXPECT_FALSE(cpu.AreIllegalInsnsEnabled());
    EXPECT_TRUE(cpu.GetStopOnBRK());
    cpu.SetIllegalInsnsEnabled(true);
    cpu.SetStopOnBRK(false);
}

}  // namespace netplayinput_test
