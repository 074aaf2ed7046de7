// The 850 in the whole machine on our built-in XL OS, added by its tag with a peer on its serial
// bus that echoes what it is sent: with no drive the OS boots the module's relocator from D1:,
// which installs R:; a boot program talks to R1: through the OS's CIO, once through the
// downloaded handler (Full) and once through the host-side R: (None), with the same results.
#include "serialtest.h"

#include "support/ciomachine.h"
#include "support/testfiles.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/printeroutputs.h>
#include <core/propertyset.h>
#include <core/resources.h>
#include <devices/serial/interface850.h>
#include <machine/headlessmachine.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace interface850_machine_test {

using serialtest::Peripheral;

class EchoPlug final : public QVDevice {
public:
    EchoPlug() : mpPeripheral(new Peripheral) { mpPeripheral->mbEcho = true; }
    void* AsInterface(uint32 id) override {
        if (id == IQVDeviceSerial::kTypeID)
            return static_cast<IQVDeviceSerial*>(mpPeripheral.get());
        return QVDevice::AsInterface(id);
    }
    void GetDeviceInfo(QVDeviceInfo&) override {}
    kqrefptr<Peripheral> mpPeripheral;
};

struct Machine {
    explicit Machine(uint32 level) {
        EXPECT_TRUE(QVLoadKernelResource(174, mKernel));
        QVSetSimulatorServiceFactory(&mFactory);
        QVHeadlessMachine::Config config;
        config.mpKernel = mKernel.data();
        config.mKernelSize = mKernel.size();
        mpMachine = std::make_unique<QVHeadlessMachine>(config);
        QVSetSimulatorServiceFactory(nullptr);

        QVBindSerialInterfaceFactories();
        QVDeviceManager& dm = *mpMachine->Sim().GetDeviceManager();
        QVRegisterDevices(dm);
        QVPropertySet props;
        props.SetUint32("emulevel", level);
        mpDevice = dm.AddDevice("850", props, false);
        EXPECT_TRUE(mpDevice);
        mpPlug = new EchoPlug;
        auto* parent = static_cast<IQVDeviceParent*>(mpDevice->AsInterface(IQVDeviceParent::kTypeID));
        parent->GetDeviceBusById(0)->AddChildDevice(mpPlug.get());
    }
    ~Machine() {
        mpMachine->Sim().GetDeviceManager()->RemoveDevice(mpDevice);
        for (const char* tag : {"850", "rverter", "sioserial"})
            QVBindDeviceFactory(tag, nullptr);
    }
    // Runs until the byte at the address holds the value, for at most the frames.
    bool RunUntil(uint16 address, uint8 value, int frames) {
        for (int i = 0; i < frames && mpMachine->Peek(address) != value; ++i)
            mpMachine->RunFrames(1);
        return mpMachine->Peek(address) == value;
    }
    // The handler table address of the R: entry, 0 when there is none.
    uint16 RTable() const {
        for (uint16 e = 0x31A; e < 0x33E; e += 3) {
            if (mpMachine->Peek(e) == 'R')
                return mpMachine->PeekWord((uint16)(e + 1));
        }
        return 0;
    }

    kqfastvector<uint8> mKernel;
    QVTestBusFactory mFactory;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    IQVDevice* mpDevice = nullptr;
    kqrefptr<EchoPlug> mpPlug;
};

TEST(Interface850Machine, DiskBootInstallsTheHandler) {
    Machine m(2);
    m.mpMachine->Sim().SetBASICEnabled(true);  // something to start after the boot
    m.mpMachine->Sim().ColdReset();
    for (int i = 0; i < 900 && !m.RTable(); ++i)
        m.mpMachine->RunFrames(1);
    const uint16 memlo = m.mpMachine->PeekWord(0x02E7);
    const uint16 table = m.RTable();
    ASSERT_NE(table, 0) << "no R: in the handler table";
    // The table lies in the handler, which lies below the raised MEMLO.
    EXPECT_GE(table, 0x0700);
    EXPECT_LT(table, memlo);
    EXPECT_GT(memlo, 0x0700 + 0x400);
    // Its open entry points into the handler too.
    const uint16 open = (uint16)(m.mpMachine->PeekWord(table) + 1);
    EXPECT_GT(open, 0x0700);
    EXPECT_LT(open, memlo);

    // A warm start rebuilds the handler table and MEMLO; the handler's reset entry, chained
    // into DOSINI, enters R: again. (The OS takes a reset before BASIC has started as a cold
    // start, so let it start first.)
    m.mpMachine->RunFrames(60);
    ASSERT_EQ(m.mpMachine->Peek(0x0244), 0) << "COLDST: the start did not finish";
    m.mpMachine->Sim().WarmReset();
    m.mpMachine->RunFrames(120);
    EXPECT_EQ(m.RTable(), table);
    EXPECT_EQ(m.mpMachine->PeekWord(0x02E7), memlo);
}

struct ProgramRun {
    std::vector<uint8> mLoad;    // poll, load, relocator
    std::vector<uint8> mStatus;  // the CIO calls
    std::vector<uint8> mInput;
    std::vector<uint8> mPeerSaw;
};

ProgramRun RunProgram(uint32 level) {
    ProgramRun r;
    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/r850boot.rom"));
    EXPECT_EQ(sectors.size(), 384u);
    Machine m(level);
    const auto drive = QVTestBootDrive(*m.mFactory.mpBus, sectors);
    m.mpMachine->Sim().ColdReset();
    EXPECT_TRUE(m.RunUntil(0x0690, 0x42, 1500)) << "the program did not finish at level " << level;
    for (uint16 a = 0x0691; a < 0x0694; ++a)
        r.mLoad.push_back(m.mpMachine->Peek(a));
    for (uint16 a = 0x0694; a < 0x069B; ++a)
        r.mStatus.push_back(m.mpMachine->Peek(a));
    for (uint16 a = 0x06A0; a < 0x06A6; ++a)
        r.mInput.push_back(m.mpMachine->Peek(a));
    r.mPeerSaw = m.mpPlug->mpPeripheral->mWritten;
    return r;
}

TEST(Interface850Machine, ProgramTalksThroughRAtFullAndNone) {
    const ProgramRun full = RunProgram(2);
    EXPECT_EQ(full.mLoad, (std::vector<uint8>{1, 1, 0}));  // poll, load and relocation succeeded
    EXPECT_EQ(full.mStatus, (std::vector<uint8>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(full.mInput, (std::vector<uint8>{'H', 'E', 'L', 'L', 'O', 0x9B}));
    EXPECT_EQ(full.mPeerSaw, (std::vector<uint8>{'H', 'E', 'L', 'L', 'O', 0x0D}));

    const ProgramRun none = RunProgram(0);
    EXPECT_NE(none.mLoad[0], 1);  // the module does not answer the poll
    EXPECT_EQ(none.mStatus, full.mStatus);
    EXPECT_EQ(none.mInput, full.mInput);
    EXPECT_EQ(none.mPeerSaw, full.mPeerSaw);
}

// The OS's own P: handler (no host-side P:) sends the lines to printer $40 in 40-byte records.
TEST(Interface850Machine, OsPrinterLinesReachThePrintout) {
    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/r850print.rom"));
    ASSERT_EQ(sectors.size(), 256u);
    Machine m(0);
    QVSimulator& sim = m.mpMachine->Sim();
    sim.SetCIOPatchEnabled('P', false);
    const auto drive = QVTestBootDrive(*m.mFactory.mpBus, sectors);
    sim.ColdReset();
    ASSERT_TRUE(m.RunUntil(0x0690, 0x42, 900));
    std::vector<uint8> status;
    for (uint16 a = 0x0691; a < 0x0696; ++a)
        status.push_back(m.mpMachine->Peek(a));
    EXPECT_EQ(status, (std::vector<uint8>{1, 1, 1, 1, 1}));

    QVPrinterOutputManager* outputs = sim.GetPrinterOutputManager();
    ASSERT_TRUE(outputs);
    const QVPrinterOutput* printout = nullptr;
    for (uint32 i = 0; i < outputs->GetOutputCount(); ++i) {
        if (!wcscmp(outputs->GetOutput(i)->GetName(), L"850 Interface Module"))
            printout = outputs->GetOutput(i);
    }
    ASSERT_TRUE(printout);
    const std::wstring text(printout->GetTextPointer(0), printout->GetLength());
    EXPECT_EQ(text, L"HELLO 850\n0123456789ABCDEFGHIJ0123456789ABCDEFGHIJxyzuv\n \n");
}

}  // namespace interface850_machine_test
