// The bus's faces onto the simulator: POKEY's serial port, the PIA lines and the machine's
// settings and drives.
#include <sio/siomanager.h>

#include <chips/audio/pokey.h>
#include <core/uirenderer.h>
#include <machine/simulator.h>

struct QVSIOManager::SimulatorLinks final : public IQVPokeySerialPort, public IQVSIOPIALines, public IQVSIOMachine {
    explicit SimulatorLinks(QVSimulator& sim) : mSim(sim), mPokey(sim.GetPokey()), mPIA(sim.GetPIA()) {}

    void AddSIODevice(IQVPokeySIODevice* device) override { mPokey.AddSIODevice(device); }
    void RemoveSIODevice(IQVPokeySIODevice* device) override { mPokey.RemoveSIODevice(device); }
    void ReceiveSIOByte(uint8 value, uint32 cyclesPerBit, bool simulateInput, bool burst, bool synchronous,
                        bool framingError) override {
        mPokey.ReceiveSIOByte(value, cyclesPerBit, simulateInput, burst, synchronous, framingError);
    }
    void SetDataLine(bool level, uint64 changeTick) override { mPokey.SetDataLine(level, changeTick); }
    void SetExternalSerialClock(uint32 baseTick, uint32 period) override {
        mPokey.SetExternalSerialClock(baseTick, period);
    }
    uint32 GetSerialCyclesPerBitRecv() const override { return mPokey.GetSerialCyclesPerBitRecv(); }
    uint32 GetSerialCyclesPerBitSend() const override { return mPokey.GetSerialCyclesPerBitSend(); }
    uint32 GetSerialBidirectionalClockPeriod() const override { return mPokey.GetSerialBidirectionalClockPeriod(); }
    // POKEY keeps no count of serial input resets.
    uint32 GetSerialRecvResetCounter() const override { return 0; }
    void SetNotifyOnBiClockChange(kqfunction<void()> fn) override { mPokey.SetNotifyOnBiClockChange(std::move(fn)); }
    bool IsSerialForceBreakEnabled() const override { return mPokey.IsSerialForceBreakEnabled(); }

    int AllocOutput(QVPIAOutputFn fn, void* data, uint32 changeMask) override {
        return mPIA.AllocOutput(fn, data, changeMask);
    }
    void FreeOutput(int index) override { mPIA.FreeOutput(index); }
    void SetCA1(bool level) override { mPIA.SetCA1(level); }
    void SetCB1(bool level) override { mPIA.SetCB1(level); }

    bool IsFastBootEnabled() const override { return mSim.IsFastBootEnabled(); }
    bool IsDiskSIOOverrideDetectEnabled() const override { return mSim.IsDiskSIOOverrideDetectEnabled(); }
    bool IsCassetteSIOPatchEnabled() const override { return mSim.IsCassetteSIOPatchEnabled(); }
    bool IsDiskDriveEnabled(uint32 index) const override { return mSim.IsDiskDriveEnabled((int)index); }
    uint32 GetDiskClientCount(uint32 index) const override {
        IQVDiskInterface* disk = mSim.GetDiskInterface((int)index);
        return disk ? disk->GetClientCount() : 0;
    }
    // Null while the simulator's deck is one without record transfers.
    IQVSIOCassetteBlocks* GetCassetteBlocks() override {
        return dynamic_cast<IQVSIOCassetteBlocks*>(mSim.GetCassette());
    }
    void PulseStatusFlags(uint32 flags) override {
        if (IQVUIRenderer* ui = mSim.GetUIRenderer())
            ui->PulseStatusFlags(flags);
    }

    QVSimulator& mSim;
    QVPokeyEmulator& mPokey;
    QVPIAEmulator& mPIA;
};

QVSIOManager::QVSIOManager() = default;

QVSIOManager::~QVSIOManager() { Shutdown(); }

void QVSIOManager::Init(QVCPUEmulator* cpu, QVSimulator* sim) {
    mpSimulatorLinks = new SimulatorLinks(*sim);
    SimulatorLinks& links = *mpSimulatorLinks;
    Init(cpu, sim->GetCPUHookManager(), &sim->GetScheduler(), &links, &links, &links);
}

void QVSIOManager::ReleaseSimulatorLinks() { mpSimulatorLinks.reset(); }

IQVSIOManager* QVCreateSIOManager() { return new QVSIOManager; }
