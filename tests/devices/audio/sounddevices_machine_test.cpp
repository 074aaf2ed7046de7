// The sound add-ons on a whole machine: created by tag through the device manager, handed the
// simulator's services, decoding against the real POKEY, PIA and interrupt controller; and the
// Covox record through the save-state writer and reader.
#include <base/stream.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <core/savestatepackage.h>
#include <devices/audio/covox.h>
#include <devices/audio/slightsid.h>
#include <devices/audio/sounddevices.h>
#include <devices/audio/soundboard.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sounddevices_machine_test {

class PokeyWriteLog final : public IQVRegisterWriteLogger {
public:
    void LogRegisterWrites(const QVMemoryWriteLogEntry* first, const QVMemoryWriteLogEntry* last) override {
        for (; first != last; ++first)
            mAddresses.push_back(first->mAddress);
    }
    std::vector<uint16> mAddresses;
};

struct SoundMachine {
    SoundMachine() {
        QVBindSoundDeviceFactories();
        mpMachine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVRegisterDevices(*Sim().GetDeviceManager());
    }
    ~SoundMachine() {
        mpMachine.reset();
        for (const char* tag : {"covox", "simcovox", "soundboard", "slightsid"})
            QVBindDeviceFactory(tag, nullptr);
    }

    QVSimulator& Sim() { return mpMachine->Sim(); }
    IQVDevice* Add(const char* tag, const QVPropertySet& settings) {
        return Sim().GetDeviceManager()->AddDevice(tag, settings, false);
    }
    void Write(uint16 address, uint8 value) { Sim().GetMemoryManager()->CPUWriteByte(address, value); }
    uint8 Read(uint16 address) { return Sim().GetMemoryManager()->CPUReadByte(address); }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
};

// At $D280 the Covox swallows its writes; POKEY sees only the ones below the range. At $D600
// decoded writes go on.
TEST(SoundDevicesOnTheMachine, CovoxInPokeysPage) {
    SoundMachine m;
    QVPropertySet settings;
    settings.SetUint32("base", 0xD280);
    IQVDevice* dev = m.Add("covox", settings);
    ASSERT_NE(dev, nullptr);
    auto* covox = static_cast<QVDeviceCovox*>(dev);
    QVDeviceInfo info;
    dev->GetDeviceInfo(info);
    EXPECT_STREQ(info.mpDef->mpTag, "covox");

    PokeyWriteLog log;
    m.Sim().SetPokeyWriteLogger(&log);
    m.Write(0xD281, 0x42);
    m.Write(0xD2FF, 0x24);
    m.Write(0xD27F, 0x11);
    m.Sim().SetPokeyWriteLogger(nullptr);
    EXPECT_EQ(log.mAddresses, std::vector<uint16>{0xD27F});
    EXPECT_EQ(covox->GetEngine().GetLevel(1), 0x42);
    EXPECT_EQ(covox->GetEngine().GetLevel(3), 0x24);

    QVPropertySet moved;
    moved.SetUint32("base", 0xD600);
    moved.SetUint32("channels", 1);
    m.Sim().GetDeviceManager()->ReconfigureDevice(*dev, moved);
    const uint8 level = covox->GetEngine().GetLevel(0);
    m.Write(0xD280, 0x99);
    EXPECT_EQ(covox->GetEngine().GetLevel(0), level);
    m.Write(0xD610, 0x10);
    EXPECT_EQ(covox->GetEngine().GetLevel(2), 0x10);
    m.Sim().GetDeviceManager()->RemoveDevice(dev);
}

// The simulated Covox follows port A as the program drives it through the PIA.
TEST(SoundDevicesOnTheMachine, SimCovoxFollowsThePIA) {
    SoundMachine m;
    IQVDevice* dev = m.Add("simcovox", QVPropertySet());
    ASSERT_NE(dev, nullptr);
    auto* covox = static_cast<QVDeviceSimCovox*>(dev);
    m.Write(0xD302, 0x00);  // PACTL: the direction register
    m.Write(0xD300, 0xFF);
    m.Write(0xD302, 0x04);  // PACTL: the port
    m.Write(0xD300, 0x5A);
    EXPECT_EQ(covox->GetEngine().GetLevel(0), 0x5A);
    EXPECT_EQ(covox->GetEngine().GetLevel(3), 0x5A);
    m.Sim().GetDeviceManager()->RemoveDevice(dev);
}

// A 2.0 board's one-shot channel raises the machine's IRQ when it stops; writing its control
// takes the request back.
TEST(SoundDevicesOnTheMachine, SoundBoardInterruptReachesTheMachine) {
    SoundMachine m;
    QVPropertySet settings;
    settings.SetUint32("version", 200);
    settings.SetUint32("base", 0xD500);
    IQVDevice* dev = m.Add("soundboard", settings);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(m.Read(0xD51D), 'S');

    m.Write(0xD514, 2);
    m.Write(0xD503, 10);    // end: 10 bytes
    m.Write(0xD507, 0x00);
    m.Write(0xD508, 0x40);  // a quarter byte a step: 40 steps of 6 cycles
    m.Write(0xD515, 0x40);
    m.Write(0xD50F, 0x41);
    QVIRQController& irq = *m.Sim().GetIRQController();
    const uint32 before = irq.GetAssertedMask();
    ASSERT_TRUE(m.mpMachine->RunCycles(6 * 40 - 2));
    EXPECT_EQ(irq.GetAssertedMask(), before);
    ASSERT_TRUE(m.mpMachine->RunCycles(4));
    EXPECT_NE(irq.GetAssertedMask() & 0xFFFF0000, 0u);
    EXPECT_EQ(m.Read(0xD50F) & 0x80, 0x80);
    m.Write(0xD50F, 0x40);
    EXPECT_EQ(irq.GetAssertedMask() & 0xFFFF0000, 0u);
    m.Sim().GetDeviceManager()->RemoveDevice(dev);
}

TEST(SoundDevicesOnTheMachine, SlightSIDAnswersAtD500) {
    SoundMachine m;
    IQVDevice* dev = m.Add("slightsid", QVPropertySet());
    ASSERT_NE(dev, nullptr);
    EXPECT_NE(dev->AsInterface(kQVDeviceIID_SlightSID), nullptr);
    EXPECT_EQ(m.Read(0xD50F), 0x33);
    m.Sim().GetDeviceManager()->RemoveDevice(dev);
    EXPECT_NE(m.Read(0xD50F), 0x33);
}

// The Covox record keeps its levels through the save-state writer and reader.
TEST(SoundDevicesOnTheMachine, CovoxRecordThroughTheSaveStateDocument) {
    kqrefptr<QVSaveStateCovox> state(new QVSaveStateCovox);
    const uint8 levels[4] = {1, 0x80, 0xFE, 0x33};
    state->volumes.assign(levels, 4);

    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    writer->Serialize(out, *state, L"QVSaveStateCovox");
    const std::string json((const char*)out.GetData(), (size_t)out.Length());
    EXPECT_NE(json.find("\"volumes\""), std::string::npos);

    KQMemoryStream in(json.data(), (uint32)json.size());
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    reader->Deserialize(in, &root);
    ASSERT_NE(root, nullptr);
    kqrefptr<IQVSerializable> held(root);
    root->Release();
    const auto* back = static_cast<const QVSaveStateCovox*>(root);
    ASSERT_EQ(back->volumes.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back->volumes[i], levels[i]);
}

}  // namespace sounddevices_machine_test
