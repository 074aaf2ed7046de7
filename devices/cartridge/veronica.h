// The Veronica cartridge: a 65802 with 128 KB of RAM of its own, running beside the machine at
// eight sub-cycles per machine cycle and sharing the upper 64 KB of its RAM with the machine
// through the cartridge windows ($8000-$9FFF and $A000-$BFFF). The machine drives it through
// CTL at $D5C0, the co-processor through VCTL in its page $02; bit 7 of each is a mailbox to the
// other side. The co-processor catches up lazily: on every $D5C0 access, every 100 scan lines
// while it runs, and when the debugger asks. Version 1 boards may corrupt one access of the
// co-processor's banking window right after the machine swaps the halves. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/scheduler.h>
#include <cpu/coproc/coproc65802.h>
#include <cpu/cpubreakpointhandler.h>
#include <machine/machinedevices.h>

#include <memory>

class QVMemoryLayer;
class QVMemoryManager;
struct QVCPUHistoryEntry;

class QVVeronicaEmulator final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceScheduling, IQVDeviceCartridge>,
      public IQVSchedulerCallback,
      public IQVCPUBreakpointHandler {
public:
    static constexpr uint32 kRAMSize = 0x20000;
    static constexpr uint32 kSubCyclesPerCycle = 8;
    static constexpr uint32 kSyncScanLines = 100;
    static constexpr uint32 kHistoryLength = QVCoProc65802::kHistoryLength;

    explicit QVVeronicaEmulator(bool version1);
    ~QVVeronicaEmulator() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;
    void WarmReset() override;

    void InitMemMap(QVMemoryManager* memory) override;
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override;
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;

    void InitCartridge(IQVDeviceCartridgePort* port) override;
    bool IsLeftCartActive() const override { return (mCTL & 0x20) != 0; }
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    void OnScheduledEvent(uint32 id) override;
    bool CheckBreakpoint(uint32 pc) override;

    // ---- the co-processor as a debugger target -------------------------------------------------
    const char* GetName() const { return "Veronica CPU"; }
    // Machine cycles the co-processor is behind the machine (0 while stopped).
    sint32 GetTimeSkew() const;
    uint8 DebugReadByte(uint32 address) const;
    uint8 ReadByte(uint32 address);
    void WriteByte(uint32 address, uint8 value);
    void SetHistoryEnabled(bool enabled);
    bool GetHistoryEnabled() const { return mHistory != nullptr; }
    // (first, end) of the records in the ring.
    void GetHistoryRange(uint32& first, uint32& end) const;
    uint32 ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 count) const;
    // A core time stamp as a machine cycle.
    uint32 ConvertRawTimestamp(uint32 t) const;
    // Breakpoints by co-processor address; a handler, when set, confirms each hit.
    void SetBreakpoint(uint16 address, bool set);
    void ClearAllBreakpoints();
    void SetBreakpointHandler(kqfunction<bool(uint32)> handler) { mBreakpointHandler = std::move(handler); }
    // The step callbacks get true for a finished step, false for one a breakpoint or Break ended.
    void Break();
    void StepInto(kqfunction<void(bool)> done);
    void StepOver(kqfunction<void(bool)> done);
    void StepOut(kqfunction<void(bool)> done);
    void StepUpdate() { Sync(); }
    void RunUntilSynced();

    // Runs the co-processor up to the machine's time.
    void Sync();

    uint8 GetCTL() const { return mCTL; }
    uint8 GetVCTL() const { return mVCTL; }
    uint8* GetRAM() { return mRAM.get(); }
    QVCoProc65802& GetCore() { return mCore; }
    uint32 GetRandomState() const { return mRandom; }
    void SetRandomState(uint32 state) { mRandom = state ? state : 1; }
    bool IsGlitchPending() const { return mbGlitchPending; }

private:
    sint32 OnControlRead(uint32 address);
    sint32 OnControlDebugRead(uint32 address);
    bool OnControlWrite(uint32 address, uint8 value);
    void WriteCTL(uint8 value);
    void WriteVCTL(uint8 value);
    void RefreshVCTLCopies();
    void UpdateMachineWindows();
    void UpdateLayerEnables();
    void UpdateCoprocWindow();
    void RunSubCycles(uint32 n);
    void RunCore(uint32 subCycles);
    void BeginStep(kqfunction<void(bool)> done, bool over, sint32 levelDelta);
    void CancelStep(bool notify);
    uint32 GetMachineWindowBase() const;
    uint32 StepRandom();

    static uint8 OnVCTLPageRead(uint32 address, void* context);
    static void OnVCTLPageWrite(uint32 address, uint8 value, void* context);
    static uint8 OnGlitchRead(uint32 address, void* context);
    static uint8 OnGlitchDebugRead(uint32 address, void* context);
    static void OnGlitchWrite(uint32 address, uint8 value, void* context);

    const bool mbVersion1;
    std::unique_ptr<uint8[]> mRAM;
    uint8 mCTL = 0xCC;
    uint8 mVCTL = 0x3F;
    uint32 mCoprocWindowBase = 0x1C000;  // W
    bool mbGlitchPending = false;
    uint32 mRandom = 1;
    uint64 mLastSync = 0;
    uint32 mAccumSubCycles = 0;

    QVCoProc65802 mCore;
    QVCoProcWriteMemNode mVCTLWriteNode;
    QVCoProcReadMemNode mGlitchReadNode;
    QVCoProcWriteMemNode mGlitchWriteNode;
    std::unique_ptr<QVCPUHistoryEntry[]> mHistory;
    std::unique_ptr<bool[]> mBreakpoints;  // 65,536 flags
    std::unique_ptr<bool[]> mStepFlags;    // every address flagged while stepping
    kqfunction<bool(uint32)> mBreakpointHandler;
    kqfunction<void(bool)> mStepDone;
    bool mbStepping = false;
    bool mbStepOver = false;
    uint32 mStepStartTime = 0;
    uint8 mStepLevel = 0;
    bool mbStepFinished = false;
    bool mbStepByBreakpoint = false;

    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    bool mbOnPort = false;
    bool mbLeftEnable = false;
    bool mbRightEnable = false;
    bool mbControlEnable = false;

    QVScheduler* mpScheduler = nullptr;
    QVScheduler* mpSlowScheduler = nullptr;
    QVEvent* mpSyncEvent = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVMemoryLayer* mpControlLayer = nullptr;
    QVMemoryLayer* mpLeftLayer = nullptr;
    QVMemoryLayer* mpRightLayer = nullptr;
};

bool QVCreateDeviceVeronica(const QVPropertySet& settings, IQVDevice** device);
