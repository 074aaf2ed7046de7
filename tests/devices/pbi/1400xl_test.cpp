// The 1400XL's speech and modem hardware on a 1400XL running the built-in OS. Handler ROMs of
// our own (roms/1400xlvoice.s, roms/1400xlmodem.s) run in the bus scan: the speech half speaks
// phonemes polled and by interrupt, and the times of its strobes and of the interrupt
// routine's marks are taken from the bus and held against the phoneme table; the modem half
// dials an echo server on 127.0.0.1 through the 6551 and the modem engine. Then the register
// decoding, the control register and the attention line, driven from the bus directly.
#include "support/busfactory.h"
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "../serial/loopbackpeers.h"
#include "logcapture.h"

#include <base/text.h>
#include <chips/audio/audionulloutput.h>
#include <machine/irqcontroller.h>
#include <machine/pbimanager.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <devices/pbi/1400xl.h>
#include <devices/port/portdevices.h>
#include <devices/serial/modem.h>
#include <machine/firmware.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace qv1400xl_test {

// Counts the modem's blocking of the machine's own sound.
class CountingMixer final : public QVNullAudioOutput {
public:
    void BlockInternalAudio() override { ++mBlocks; }
    void UnblockInternalAudio() override { --mBlocks; }
    int mBlocks = 0;
};

struct BusWrite {
    uint32 mAddress;
    uint8 mValue;
    uint64 mTick;
};

class Machine1400XLTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpMachine = QVTestMakeBuiltInOSMachine(mFactory);
        ASSERT_TRUE(mpMachine && mFactory.mpBus);
        QVBindPortDeviceFactories();
        QVDeviceManager& dm = *Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        dm.RegisterService(kQVServiceID_AudioMixer, static_cast<IQVAudioMixer*>(&mMixer));

        // Every write to page $D1, with the machine's time, below the devices' layers.
        QVMemoryHandlerTable spy;
        spy.mbPassReads = spy.mbPassAnticReads = spy.mbPassWrites = true;
        spy.mpThis = this;
        spy.BindWriteHandler<&Machine1400XLTest::OnSpyWrite>();
        QVMemoryManager& mm = *Sim().GetMemoryManager();
        mpSpyLayer = mm.CreateLayer(47, spy, 0xD1, 0x01);
        mm.EnableLayer(mpSpyLayer, kQVMemoryAccessMode_W, true);
    }

    void TearDown() override {
        g_QVLCVotrax.mbEnabled = false;
        if (mpMachine) {
            Sim().SetHardwareMode(kQVHardwareMode_800XL);
            Sim().GetMemoryManager()->DeleteLayerPtr(&mpSpyLayer);
        }
        mpMachine.reset();
        QVBindDeviceFactory("1400xl", nullptr);
    }

    bool OnSpyWrite(uint32 address, uint8 value) {
        mWrites.push_back({address, value, Sim().GetScheduler().GetTick64()});
        return false;
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }

    // The handler ROM from the build, then the 1400XL hardware mode and a cold start.
    void Start(const char* rom, const QVPropertySet* settings = nullptr) {
        mRom = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + rom + ".rom"));
        ASSERT_EQ(mRom.size(), QVDevice1400XL::kFirmwareSize);
        const QVFirmwareType type = QVGetFirmwareTypeFromName("1400xlhandler");
        mRomId = mpMachine->Firmware().AddImage(rom, type, mRom.data(), mRom.size());
        mpMachine->Firmware().SetDefaultFirmware(type, mRomId);
        Sim().SetHardwareMode(kQVHardwareMode_1400XL);
        IQVDevice* dev = Sim().GetDeviceManager()->GetDeviceByTag("1400xl", 0, false, false);
        ASSERT_NE(dev, nullptr);
        mpDevice = dynamic_cast<QVDevice1400XL*>(dev);
        ASSERT_NE(mpDevice, nullptr);
        if (settings)
            mpDevice->SetSettings(*settings);
        mWrites.clear();
        Sim().ColdReset();
    }

    uint8 Read(uint16 a) { return Sim().GetMemoryManager()->CPUReadByte(a); }
    void Write(uint16 a, uint8 v) { Sim().GetMemoryManager()->CPUWriteByte(a, v); }
    uint64 Now() { return Sim().GetScheduler().GetTick64(); }
    // The line the devices' interrupts share (bits 16-31; POKEY and the PIA are below).
    bool BusIRQ() { return Sim().GetIRQController()->IsAsserted(0xFFFF0000); }

    QVTestBusFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    CountingMixer mMixer;
    QVMemoryLayer* mpSpyLayer = nullptr;
    std::vector<BusWrite> mWrites;
    std::vector<uint8> mRom;
    uint64 mRomId = 0;
    QVDevice1400XL* mpDevice = nullptr;
};

TEST_F(Machine1400XLTest, SpeechROMTimesPhonemesPolledAndByInterrupt) {
    QVTestLogCapture capture;
    g_QVLCVotrax.mbEnabled = true;
    ASSERT_NO_FATAL_FAILURE(Start("1400xlvoice"));
    EXPECT_EQ(mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_OK);
    for (int frame = 0; frame < 600 && mpMachine->Peek(0x601) != 0x42; ++frame)
        mpMachine->RunFrames(1);
    ASSERT_EQ(mpMachine->Peek(0x601), 0x42) << "count " << (int)mpMachine->Peek(0x600) << " log " << capture.Text();
    EXPECT_EQ(mpMachine->Peek(0x600), 5);

    // The strobes, the ends seen by polling and the interrupt routine's marks, in order.
    const uint8 polled[] = {0x03, 0x24, 0x0D, 0x3F};
    const uint8 byInterrupt[] = {0x1A, 0x3D, 0x09, 0x2B};
    std::vector<const BusWrite*> strobes, polledEnds, irqMarks, enables;
    for (const BusWrite& w : mWrites) {
        if (w.mAddress == 0xD104)
            strobes.push_back(&w);
        else if (w.mAddress == 0xD1F0)
            polledEnds.push_back(&w);
        else if (w.mAddress == 0xD1F1)
            irqMarks.push_back(&w);
        else if (w.mAddress == 0xD100 && (w.mValue & 0x80))
            enables.push_back(&w);
    }
    ASSERT_EQ(strobes.size(), 9u);
    ASSERT_EQ(polledEnds.size(), 4u);
    ASSERT_EQ(irqMarks.size(), 5u);
    ASSERT_EQ(enables.size(), 5u);

    // Polled: the end is seen within one turn of the polling loop after the table's time.
    for (size_t i = 0; i < 4; ++i) {
        const uint64 expected = strobes[i]->mTick + kQVVotraxPhonemes[polled[i]].mCycles;
        EXPECT_GE(polledEnds[i]->mTick, expected) << i;
        EXPECT_LE(polledEnds[i]->mTick, expected + 24) << i;
        EXPECT_EQ(strobes[i]->mValue, polled[i]);
    }
    // The last: enabled after the phoneme ended, the interrupt comes at once; its latency to the
    // routine's mark is the yardstick for the others, which come at strobe + table.
    const uint64 latency = irqMarks[4]->mTick - enables[4]->mTick;
    EXPECT_LT(latency, 300u);
    EXPECT_GE(enables[4]->mTick, strobes[8]->mTick + kQVVotraxPhonemes[0x04].mCycles);
    for (size_t i = 0; i < 4; ++i) {
        const uint64 finish = strobes[4 + i]->mTick + kQVVotraxPhonemes[byInterrupt[i]].mCycles;
        ASSERT_GT(irqMarks[i]->mTick, finish) << i;
        const uint64 l = irqMarks[i]->mTick - finish;
        // Through the system's dispatch (POKEY's and the PIA's sources tested first): the rest is
        // where the CPU is in its wait loop (7 cycles a pass) and the screen's DMA.
        EXPECT_LE(l > latency ? l - latency : latency - l, 16u) << i << " latency " << l << " at once " << latency;
    }
    EXPECT_EQ(mpDevice->GetVoice().GetFinishTick(), strobes[8]->mTick + kQVVotraxPhonemes[4].mCycles);

    std::string expectLog;
    for (uint8 code : {0x03, 0x24, 0x0D, 0x3F, 0x1A, 0x3D, 0x09, 0x2B, 0x04}) {
        char line[64];
        snprintf(line, sizeof line, "Phoneme: $%02X (%s)\n", code, kQVVotraxPhonemes[code].mpName);
        expectLog += line;
    }
    EXPECT_EQ(capture.Text(), expectLog);
}

// Phoneme table figures: each length is milliseconds x 1,789.7725 for a whole or half number of
// milliseconds, between 47 and 250 ms.
TEST(Votrax, PhonemeTableLengths) {
    EXPECT_STREQ(kQVVotraxPhonemes[0x00].mpName, "EH3");
    EXPECT_STREQ(kQVVotraxPhonemes[0x3F].mpName, "STOP");
    EXPECT_STREQ(kQVVotraxPhonemes[0x24].mpName, "AH");
    EXPECT_EQ(kQVVotraxPhonemes[0x24].mCycles, 447443u);
    EXPECT_EQ(kQVVotraxPhonemes[0x03].mCycles, 84119u);
    for (const QVVotraxPhoneme& p : kQVVotraxPhonemes) {
        const double ms = p.mCycles / 1789.7725;
        EXPECT_NEAR(ms * 2, std::round(ms * 2), 0.01) << p.mpName;
        EXPECT_GE(ms, 46.9) << p.mpName;
        EXPECT_LE(ms, 250.1) << p.mpName;
    }
}

TEST_F(Machine1400XLTest, ModemROMDialsAnEchoServer) {
    loopbackpeers::PythonPeer peer("echoserver.py");
    ASSERT_FALSE(peer.mPort.empty());
    QVPropertySet props;
    props.SetString("netmode", L"none");
    props.SetBool("telnet", false);
    props.SetString("dialaddr", L"127.0.0.1");
    props.SetString("dialsvc", KQTextAToW(peer.mPort.c_str(), (int)peer.mPort.size()).c_str());
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem", &props));
    // The call goes through a real socket and the driver's worker: the machine runs on, giving
    // the worker a moment each frame once the dial is under way, until the ROM is done or 20
    // seconds have passed. The ROM itself waits without a time limit, so a slow host only makes
    // the call take longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int frame = 0; mpMachine->Peek(0x600) != 0x42 && std::chrono::steady_clock::now() < deadline; ++frame) {
        mpMachine->RunFrames(1);
        if (frame > 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(mpMachine->Peek(0x600), 0x42);
    std::string got;
    for (uint16 i = 0; i < 5; ++i)
        got += (char)mpMachine->Peek((uint16)(0x700 + i));
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(mpMachine->Peek(0x601) & 0x20, 0);  // carrier present
    EXPECT_EQ(mpDevice->GetModemDevice().GetControl(), 0);
    // On hook again: the carrier drops.
    for (int frame = 0; frame < 60 && mpDevice->GetModem().GetStatus().mbCarrierDetect; ++frame)
        mpMachine->RunFrames(1);
    EXPECT_FALSE(mpDevice->GetModem().GetStatus().mbCarrierDetect);
}

// Which addresses reach which half, by what is selected.
TEST_F(Machine1400XLTest, RegisterDecoding) {
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem"));
    mpMachine->RunFrames(2);
    QV1400XLVDevice& voice = mpDevice->GetVoice();
    QVACIA6551Emulator& acia = mpDevice->GetModemDevice().GetACIA();

    // Power-on: the finish tick is 0, so the chip reads ready.
    EXPECT_EQ(voice.GetFinishTick(), 0u);
    EXPECT_EQ(Read(0xD1FF) & 0x80, 0x80);

    // Nothing selected: the writes reach neither half.
    Write(0xD1FF, 0);
    Write(0xD100, 0x15);
    EXPECT_EQ(voice.GetLatch(), 0);

    Write(0xD1FF, 0x80);
    EXPECT_EQ(Read(0xD803), 0x80);
    EXPECT_EQ(Read(0xD819), mRom[0x19]);
    const struct {
        uint16 address;
        bool reaches;
    } voiceWrites[] = {
        {0xD100, true},  {0xD103, true},  {0xD120, true}, {0xD1E0, true}, {0xD1E3, true},
        {0xD110, false}, {0xD130, false}, {0xD108, false}, {0xD1F0, false}, {0xD1F3, false},
    };
    uint8 v = 1;
    for (const auto& w : voiceWrites) {
        Write(0xD100, 0);
        Write(w.address, v);
        EXPECT_EQ(voice.GetLatch(), w.reaches ? v : 0) << std::hex << w.address;
        v = (uint8)((v + 7) & 0x3F);
    }
    // A strobe at a mirror uses the latch; during the phoneme status bit 7 is 0 whatever the
    // enable says.
    Write(0xD100, 0x24);
    const uint64 before = Now();
    Write(0xD1E4, 0x00);
    EXPECT_GE(voice.GetFinishTick(), before + kQVVotraxPhonemes[0x24].mCycles);
    EXPECT_LE(voice.GetFinishTick(), before + kQVVotraxPhonemes[0x24].mCycles + 8);
    EXPECT_FALSE(voice.IsInterruptEnabled());
    EXPECT_EQ(Read(0xD1FF) & 0x80, 0);

    // The voice selected: reads of the 6551's addresses fall through.
    Write(0xD1FF, 0);
    const uint8 below = Read(0xD10D);
    Write(0xD1FF, 0x80);
    EXPECT_EQ(Read(0xD10D), below);

    // The modem selected: $D10C-$D10F are the 6551, everything else falls through.
    Write(0xD1FF, 0x02);
    EXPECT_EQ(Read(0xD803), mRom[0x803]);
    EXPECT_EQ(Read(0xD819), mRom[0x819]);
    Write(0xD10F, 0x1E);
    EXPECT_EQ(acia.DebugReadByte(3), 0x1E);
    EXPECT_EQ(Sim().DebugReadByte(0xD10F), 0x1E);
    EXPECT_EQ(Read(0xD10F), 0x1E);
    Write(0xD12E, 0x0B);  // a mirror of $D10E
    EXPECT_EQ(Read(0xD10E), 0x0B);
    for (uint16 a : {0xD108, 0xD10B, 0xD11C, 0xD12F, 0xD100})
        EXPECT_EQ(Read(a), Sim().GetMemoryManager()->ReadFloatingDataBus()) << std::hex << a;
    // And the voice's latch is out of reach.
    Write(0xD100, 0x11);
    EXPECT_EQ(voice.GetLatch(), 0x24);

    // A warm reset disables the interrupt and clears the latch; the finish tick stays.
    Write(0xD1FF, 0x80);
    Write(0xD100, 0x80 | 0x07);
    EXPECT_TRUE(voice.IsInterruptEnabled());
    const uint64 finish = voice.GetFinishTick();
    Sim().WarmReset();
    EXPECT_FALSE(voice.IsInterruptEnabled());
    EXPECT_EQ(voice.GetLatch(), 0);
    EXPECT_EQ(voice.GetFinishTick(), finish);
}

// The interrupt comes at exactly the finish tick when enabled during the phoneme, at once when
// enabled after it; a strobe with the interrupt on drops it until the next end.
TEST_F(Machine1400XLTest, SpeechInterruptTiming) {
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem"));
    mpMachine->RunFrames(2);
    QVPBIManager& pbi = *Sim().GetPBIManager();
    QV1400XLVDevice& voice = mpDevice->GetVoice();
    Write(0xD1FF, 0x80);
    Write(0xD100, 0x1E);  // D
    Write(0xD104, 0);
    const uint64 finish = voice.GetFinishTick();
    mpMachine->RunCycles(1000);
    Write(0xD100, 0x80 | 0x1E);
    const uint32 left = (uint32)(finish - Now());
    ASSERT_TRUE(mpMachine->RunCycles(left - 1));
    EXPECT_EQ(pbi.DebugReadStatus() & 0x80, 0);
    EXPECT_EQ(Now() + 1, finish);
    ASSERT_TRUE(mpMachine->RunCycles(1));
    EXPECT_EQ(pbi.DebugReadStatus() & 0x80, 0x80);
    EXPECT_TRUE(BusIRQ());

    // A strobe with the interrupt on: dropped, and raised again at the new end.
    Write(0xD104, 0);
    EXPECT_FALSE(BusIRQ());
    const uint64 next = voice.GetFinishTick();
    ASSERT_TRUE(mpMachine->RunCycles((uint32)(next - Now())));
    EXPECT_TRUE(BusIRQ());

    // Disabled and enabled again after the end: at once.
    Write(0xD100, 0x00);
    EXPECT_FALSE(BusIRQ());
    Write(0xD100, 0x80);
    EXPECT_TRUE(BusIRQ());
    Write(0xD100, 0x00);
}

// The modem's control register: the hook, the audio block and the attention line.
TEST_F(Machine1400XLTest, ModemControlRegister) {
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem"));
    mpMachine->RunFrames(2);
    QV1400XLTDevice& modem = mpDevice->GetModemDevice();
    std::vector<int> attn;
    mpDevice->SetOnDiskAttn([&](bool on) { attn.push_back(on); });
    ASSERT_EQ(attn, std::vector<int>{0});
    attn.clear();

    Write(0xD1FF, 0x02);
    const struct {
        uint8 value;
        int blocks;
        std::vector<int> attn;
    } steps[] = {
        {0x04, 1, {}},          // bit 2 alone blocks
        {0x2C, 0, {}},          // with 3 and 5: unblocked
        {0x24, 1, {}},          // bit 3 cleared: blocked again
        {0xA4, 1, {1}},         // attention
        {0xA4, 1, {}},          // the same value: nothing
        {0x80, 0, {}},          // unblocked, attention kept
        {0x00, 0, {0}},
        {0x2C, 0, {}},          // set together: never blocked
        {0x84, 1, {1}},
    };
    for (const auto& s : steps) {
        attn.clear();
        Write(0xD108, s.value);
        EXPECT_EQ(modem.GetControl(), s.value) << (int)s.value;
        EXPECT_EQ(mMixer.mBlocks, s.blocks) << (int)s.value;
        EXPECT_EQ(modem.IsInternalAudioBlocked(), s.blocks != 0) << (int)s.value;
        EXPECT_EQ(attn, s.attn) << (int)s.value;
    }
    EXPECT_TRUE(mpDevice->GetDiskAttnState());

    // A callback set while attention is held hears true at once.
    std::vector<int> late;
    mpDevice->SetOnDiskAttn([&](bool on) { late.push_back(on); });
    EXPECT_EQ(late, std::vector<int>{1});

    // The voice selected, $D108 is not the modem's.
    Write(0xD1FF, 0x80);
    Write(0xD108, 0x00);
    EXPECT_EQ(modem.GetControl(), 0x84);

    // A reset unwinds each: attention dropped (reported), audio unblocked.
    Sim().WarmReset();
    EXPECT_EQ(modem.GetControl(), 0);
    EXPECT_EQ(late, (std::vector<int>{1, 0}));
    EXPECT_EQ(mMixer.mBlocks, 0);
    EXPECT_FALSE(mpDevice->GetDiskAttnState());
}

// The simulator hands the attention line to the disk controllers; the 6551's interrupt is
// status bit 1 and interrupt $02.
TEST_F(Machine1400XLTest, ACIAInterruptIsBusBitOne) {
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem"));
    mpMachine->RunFrames(2);
    Write(0xD1FF, 0x02);
    Write(0xD10F, 0x1E);
    Write(0xD10E, 0x05);  // DTR on, transmit interrupt on
    EXPECT_EQ(Sim().GetPBIManager()->DebugReadStatus() & 0x02, 0x02);
    EXPECT_TRUE(BusIRQ());
    Write(0xD10E, 0x0B);
    EXPECT_TRUE(BusIRQ());
    EXPECT_EQ(Read(0xD10D) & 0x80, 0x80);  // reading the status drops the request
    EXPECT_EQ(Sim().GetPBIManager()->DebugReadStatus() & 0x02, 0);
    EXPECT_FALSE(BusIRQ());
}

// A handler ROM taken away stops running: the window reads zeros and the status is missing.
TEST_F(Machine1400XLTest, ReloadWithoutFirmwareClearsTheImage) {
    ASSERT_NO_FATAL_FAILURE(Start("1400xlmodem"));
    Write(0xD1FF, 0x80);
    EXPECT_EQ(Read(0xD803), 0x80);
    mpMachine->Firmware().RemoveImage(mRomId);
    EXPECT_TRUE(mpDevice->ReloadFirmware());
    EXPECT_EQ(mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Missing);
    for (uint16 a = 0xD800; a < 0xD820; ++a)
        EXPECT_EQ(Read(a), 0) << std::hex << a;
    EXPECT_FALSE(mpDevice->ReloadFirmware());

    // A firmware with the wrong signature is loaded but invalid.
    std::vector<uint8> bad = mRom;
    bad[11] = 0x90;
    const QVFirmwareType type = QVGetFirmwareTypeFromName("1400xlhandler");
    mpMachine->Firmware().SetDefaultFirmware(type, mpMachine->Firmware().AddImage("bad", type, bad.data(), bad.size()));
    EXPECT_TRUE(mpDevice->ReloadFirmware());
    EXPECT_EQ(mpDevice->GetFirmwareStatus(), kQVDeviceFirmwareStatus_Invalid);
    EXPECT_EQ(Read(0xD803), 0x80);
}

}  // namespace qv1400xl_test
