// Music files loaded through the simulator's media entry, as the program loads them: a SAP file
// becomes the built-in player executable and plays at its speed; a VGM file gets the VGM player
// device, switches the machine to the file's video standard and plays its writes into POKEY.
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <chips/audio/pokey.h>
#include <core/devicemanager.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <media/blobimage.h>
#include <media/machinemedia.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace musicload_test {

class MusicMachineFactory final : public QVWithLoaderServices<IQVSimulatorServiceFactory> {
public:
    MusicMachineFactory() : mpPrevious(&QVGetSimulatorServiceFactory()) { QVSetSimulatorServiceFactory(this); }
    ~MusicMachineFactory() override { QVSetSimulatorServiceFactory(mpPrevious); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }

private:
    IQVSimulatorServiceFactory* mpPrevious;
};

struct MusicMachine {
    MusicMachine() {
        EXPECT_TRUE(QVLoadKernelResource(174, kernel));
        QVHeadlessMachine::Config config;
        config.mpKernel = kernel.data();
        config.mKernelSize = kernel.size();
        machine = std::make_unique<QVHeadlessMachine>(config);
    }
    bool Load(const std::vector<uint8>& file, QVImageType type, const wchar_t* name) {
        IQVBlobImage* image = nullptr;
        QVCreateBlobImage(type, file.data(), (uint32)file.size(), &image);
        bool loaded = false;
        try {
            loaded = Sim().Load(name, name, image, kQVMediaWriteMode_ReadOnly, nullptr);
        } catch (const KQException& e) {
            ADD_FAILURE() << e.c_str();
        }
        image->Release();
        Sim().ColdReset();
        return loaded;
    }
    QVSimulator& Sim() { return machine->Sim(); }
    QVPokeyRegisterState Registers() {
        QVPokeyRegisterState st;
        Sim().GetPokey().GetRegisterState(st);
        return st;
    }

    MusicMachineFactory factory;
    kqfastvector<uint8> kernel;
    std::unique_ptr<QVHeadlessMachine> machine;
};

// The SAP converter tests' fixtures: a small tune whose player counts its calls at $2080 and
// plays the count as AUDF1.
TEST(MusicLoad, SAPPlaysThroughTheBuiltInPlayer) {
    QVTestTempDir dir("qvmusicload");
    const std::string script = QVTestSourceDir(__FILE__) + "/../chips/audio/music/sapfixtures.py";
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " make " + (dir / "")), 0);
    const std::vector<uint8> sap = QVTestReadFile(dir / "b.sap");
    ASSERT_FALSE(sap.empty());

    MusicMachine m;
    ASSERT_TRUE(m.Load(sap, kQVImageType_SAP, L"b.sap"));
    uint32 frames = 0;
    while (m.machine->PeekWord(0x2080) == 0 && frames++ < 300)
        ASSERT_TRUE(m.machine->RunFrames(1));
    ASSERT_LT(frames, 300u) << "the player never ran";
    const uint16 before = m.machine->PeekWord(0x2080);
    ASSERT_TRUE(m.machine->RunFrames(156));
    // FASTPLAY 156: one call every 156 lines, 262 calls in 156 NTSC frames.
    EXPECT_NEAR(m.machine->PeekWord(0x2080) - before, 262, 1);
    EXPECT_EQ(m.Registers().mReg[0], m.machine->Peek(0x2080));

    // Not a SAP file: the load fails with the converter's reason, and nothing runs.
    MusicMachine bad;
    IQVBlobImage* image = nullptr;
    const std::string text = "SAP\r\nTYPE S\r\n\r\n";
    QVCreateBlobImage(kQVImageType_SAP, text.data(), (uint32)text.size(), &image);
    EXPECT_THROW(bad.Sim().Load(L"bad.sap", L"bad.sap", image, kQVMediaWriteMode_ReadOnly, nullptr), KQException);
    image->Release();
}

void Put32(std::vector<uint8>& v, size_t at, uint32 x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = (uint8)(x >> (8 * i));
}

TEST(MusicLoad, VGMGetsThePlayerDeviceAndTheFilesStandard) {
    // A PAL file (clock 1,773,447 Hz): AUDF1 := $42, AUDC1 := $A5, ten seconds later AUDC1 := $A0.
    std::vector<uint8> vgm(0x100, 0);
    memcpy(vgm.data(), "Vgm ", 4);
    Put32(vgm, 8, 0x171);
    Put32(vgm, 0x34, 0xCC);
    Put32(vgm, 0xB0, 1773447);
    const std::vector<uint8> cmds = {0xBB, 0x00, 0x42, 0xBB, 0x01, 0xA5, 0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF,
                                     0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF, 0x61, 0xFF, 0xFF,
                                     0x61, 0xFF, 0xFF, 0xBB, 0x01, 0xA0, 0x66};
    vgm.insert(vgm.end(), cmds.begin(), cmds.end());
    Put32(vgm, 4, (uint32)vgm.size() - 4);

    MusicMachine m;
    ASSERT_TRUE(m.Load(vgm, kQVImageType_VGM, L"tune.vgm"));
    EXPECT_EQ(m.Sim().GetVideoStandard(), kQVVideoStandard_PAL);
    EXPECT_FALSE(m.Sim().IsDualPokeysEnabled());
    EXPECT_NE(m.Sim().GetDeviceManager()->GetDeviceByTag("vgmplayer", 0, false, false), nullptr);

    // The front end starts playback: the first writes reach POKEY, the last one only later.
    uint32 start = 0;
    while (m.Registers().mReg[1] != 0xA5 && start++ < 300)
        ASSERT_TRUE(m.machine->RunFrames(1));
    ASSERT_LT(start, 300u) << "playback never started";
    EXPECT_EQ(m.Registers().mReg[0], 0x42);
    // The last write comes 458,745 samples (10.4 s, 520 PAL frames) after the first; playback
    // then starts again from the front end's next vertical blank, so it shows for under a frame.
    ASSERT_TRUE(m.machine->RunFrames(505));
    uint32 lines = 0;
    while (m.Registers().mReg[1] != 0xA0 && lines++ < 30 * 312)
        ASSERT_TRUE(m.machine->RunCycles(114));
    EXPECT_LT(lines, 30u * 312u) << "the last write never came";
    EXPECT_GT(lines, 5u * 312u) << "the last write came early";
}

}  // namespace musicload_test
