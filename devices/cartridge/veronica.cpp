/*
 * Runs a 65802 core in bursts against the machine's clock and keeps both sides' views of the
 * shared RAM in step. Machine writes to $D5C0 reach WriteCTL, co-processor writes to $0200-$020F
 * reach WriteVCTL, and the Update methods derive the mappings from mCTL, mVCTL and the port's
 * enables. Sync turns elapsed machine cycles into a sub-cycle budget, so it has to run before a
 * register change that affects the core. Debugger steps swap the core's breakpoint map;
 * CheckBreakpoint decides where to stop and RunSubCycles reports the end. InitCartridge must
 * precede Init for the device to join the port.
 */
#include <devices/cartridge/veronica.h>

#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>
#include <machine/memorymanager.h>

#include <cstring>

QVLogChannel g_QVLCVeronicaError(false, 0, "VRERROR", "Veronica errors");
// The comma expression registers the channel while statics are initialised and leaves the bool
// true.
static const bool sVeronicaChannelsRegistered = (QVLogRegisterChannel(&g_QVLCVeronicaError), true);

namespace veronica_impl {

constexpr int kLayerPriority = 24;
constexpr QVCartridgePriority kPortPriority = 1;
constexpr uint32 kEventSync = 1;

// CTL bits.
constexpr uint8 kCTLRun = 0x01;
// The two sides read this bit with opposite sense, so they look at different 32 KB halves: clear
// gives the machine $10000-$17FFF and the co-processor $18000-$1FFFF.
constexpr uint8 kCTLHalfSwap = 0x02;
constexpr uint8 kCTLWindowOffset = 0x08;
constexpr uint8 kCTLRightWindow = 0x10;
constexpr uint8 kCTLLeftWindow = 0x20;
// A change here puts the inverse in VCTL bit 7, and a VCTL change does the same to this bit, so
// the two stay opposite.
constexpr uint8 kCTLMailbox = 0x80;

// VCTL bits.
constexpr uint8 kVCTLWindowOffset = 0x20;
constexpr uint8 kVCTLWindowLow = 0x40;
constexpr uint8 kVCTLMailbox = 0x80;

}  // namespace veronica_impl

QVVeronicaEmulator::QVVeronicaEmulator(bool version1)
    : mbVersion1(version1), mRAM(new uint8[kRAMSize]), mBreakpoints(new bool[0x10000]),
      mStepFlags(new bool[0x10000]) {
    memset(mRAM.get(), 0, kRAMSize);
    memset(mBreakpoints.get(), 0, 0x10000);
    // With this map installed the core asks CheckBreakpoint at every address, which is how a step
    // regains control after one instruction.
    memset(mStepFlags.get(), 1, 0x10000);
}

QVVeronicaEmulator::~QVVeronicaEmulator() { Shutdown(); }

void QVVeronicaEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("veronica"); }

// The key is written only when true; its absence means false, the default QVCreateDeviceVeronica
// uses.
void QVVeronicaEmulator::GetSettings(QVPropertySet& settings) {
    if (mbVersion1)
        settings.SetBool("version1", true);
}

bool QVVeronicaEmulator::SetSettings(const QVPropertySet& settings) {
    // The setting is read when the device is made; a change never asks for re-creation.
    (void)settings;
    return true;
}

void QVVeronicaEmulator::Init() {
    QVCoProcMemoryMapView map = mCore.GetMemoryMapView();
    map.SetMemory(0, 256, mRAM.get());
    mVCTLWriteNode.mpWrite = &QVVeronicaEmulator::OnVCTLPageWrite;
    mVCTLWriteNode.mpContext = this;
    // Only writes to page $02 are intercepted. Reads come straight from RAM, which is why
    // RefreshVCTLCopies keeps the register's value stored at $0200-$020F.
    map.SetWriteHandler(0x02, 1, mVCTLWriteNode);
    mGlitchReadNode.mpRead = &QVVeronicaEmulator::OnGlitchRead;
    mGlitchReadNode.mpDebugRead = &QVVeronicaEmulator::OnGlitchDebugRead;
    mGlitchReadNode.mpContext = this;
    mGlitchWriteNode.mpWrite = &QVVeronicaEmulator::OnGlitchWrite;
    mGlitchWriteNode.mpContext = this;
    UpdateCoprocWindow();
    if (mpPort && !mbOnPort) {
        mpPort->AddCartridge(this, veronica_impl::kPortPriority, mPortSlot);
        mbOnPort = true;
    }
}

// Pointers are cleared once their cleanup is done, so the destructor can call this again after an
// explicit Shutdown.
void QVVeronicaEmulator::Shutdown() {
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    mpPort = nullptr;
    if (mpMemory) {
        for (QVMemoryLayer** layer : {&mpControlLayer, &mpLeftLayer, &mpRightLayer})
            mpMemory->DeleteLayerPtr(layer);
        mpMemory = nullptr;
    }
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpSyncEvent);
    mpScheduler = mpSlowScheduler = nullptr;
    // The core holds raw pointers to the history ring and the breakpoint flags, so both are taken
    // back here.
    mCore.SetHistoryBuffer(nullptr);
    mCore.SetBreakpointMap(nullptr, nullptr);
}

void QVVeronicaEmulator::ColdReset() {
    memset(mRAM.get(), 0, kRAMSize);
    mCore.ColdReset();
    // Run is clear, so the co-processor starts stopped. $CC puts the machine's base at $14000 with
    // both windows off, and $3F shows $1C000 at the co-processor's $8000. Bit 7 is 1 here and 0 in
    // VCTL, keeping the mailbox bits opposite.
    mCTL = 0xCC;
    mVCTL = 0x3F;
    // Has to follow the clearing of RAM, which wipes the copies.
    RefreshVCTLCopies();
    if (mpPort && mbOnPort)
        mpPort->OnLeftWindowChanged(mPortSlot, false);
    const uint32 seed = mpScheduler ? (uint32)mpScheduler->GetTick64() & 0x7FFFFFFF : 0;
    // StepRandom maps 0 to 0, so the generator must never start there.
    mRandom = seed ? seed : 1;
    mbGlitchPending = false;
    if (mpSlowScheduler)
        mpSlowScheduler->UnsetEvent(mpSyncEvent);
    UpdateMachineWindows();
    UpdateCoprocWindow();
    mLastSync = mpScheduler ? mpScheduler->GetTick64() : 0;
    mAccumSubCycles = 0;
}

void QVVeronicaEmulator::WarmReset() {
    // The time since the last catch-up is not run.
    mLastSync = mpScheduler ? mpScheduler->GetTick64() : 0;
}

// ---- services -------------------------------------------------------------------------------

void QVVeronicaEmulator::InitMemMap(QVMemoryManager* memory) {
    mpMemory = memory;
    QVMemoryManager& mm = *memory;
    QVMemoryHandlerTable t;
    // The handlers claim only $D5C0; for the rest of page $D5 they decline with -1 or false, and
    // the access passes on.
    t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
    t.mpThis = this;
    t.BindDebugReadHandler<&QVVeronicaEmulator::OnControlDebugRead>();
    t.BindReadHandler<&QVVeronicaEmulator::OnControlRead>();
    t.BindWriteHandler<&QVVeronicaEmulator::OnControlWrite>();
    mpControlLayer = mm.CreateLayer(veronica_impl::kLayerPriority, t, 0xD5, 1);
    mm.SetLayerName(mpControlLayer, "Veronica control");
    mpLeftLayer = mm.CreateLayer(veronica_impl::kLayerPriority, mRAM.get(), 0xA0, 0x20, false);
    mm.SetLayerName(mpLeftLayer, "Veronica left window");
    mpRightLayer = mm.CreateLayer(veronica_impl::kLayerPriority, mRAM.get(), 0x80, 0x20, false);
    mm.SetLayerName(mpRightLayer, "Veronica right window");
    // The two window layers were created on the start of RAM merely to have an address; this
    // points them at the banks CTL selects.
    UpdateMachineWindows();
}

bool QVVeronicaEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD5C0;
    end = 0xD5C2;
    return true;
}

void QVVeronicaEmulator::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpScheduler = fast;
    mpSlowScheduler = slow;
    mLastSync = fast ? fast->GetTick64() : 0;
}

void QVVeronicaEmulator::InitCartridge(IQVDeviceCartridgePort* port) { mpPort = port; }

void QVVeronicaEmulator::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    mbLeftEnable = leftEnable;
    mbRightEnable = rightEnable;
    mbControlEnable = cctlEnable;
    UpdateLayerEnables();
}

// ---- the machine's side ----------------------------------------------------------------------

uint32 QVVeronicaEmulator::GetMachineWindowBase() const {
    // Example: CTL = $CC has half swap clear and the offset bit set, giving $10000 + $4000 =
    // $14000. The machine then sees $14000 at $8000 and $16000 at $A000.
    return 0x10000 + ((mCTL & veronica_impl::kCTLHalfSwap) ? 0x8000 : 0) +
           ((mCTL & veronica_impl::kCTLWindowOffset) ? 0x4000 : 0);
}

// Does nothing until InitMemMap has made the layers, so a reset may come earlier.
void QVVeronicaEmulator::UpdateMachineWindows() {
    if (!mpMemory || !mpLeftLayer)
        return;
    const uint32 a = GetMachineWindowBase();
    mpMemory->SetLayerMemory(mpRightLayer, mRAM.get() + a);
    mpMemory->SetLayerMemory(mpLeftLayer, mRAM.get() + a + 0x2000);
    UpdateLayerEnables();
}

void QVVeronicaEmulator::UpdateLayerEnables() {
    if (!mpMemory || !mpLeftLayer)
        return;
    // A window shows only if both CTL and the cartridge port allow it; the control page depends on
    // the port alone.
    mpMemory->EnableLayer(mpRightLayer, (mCTL & veronica_impl::kCTLRightWindow) && mbRightEnable);
    mpMemory->EnableLayer(mpLeftLayer, (mCTL & veronica_impl::kCTLLeftWindow) && mbLeftEnable);
    mpMemory->EnableLayer(mpControlLayer, mbControlEnable);
}

sint32 QVVeronicaEmulator::OnControlRead(uint32 address) {
    if (address != 0xD5C0)
        return -1;
    // The co-processor may have flipped the mailbox bit in the time not yet run, so it catches up
    // before the value is returned.
    Sync();
    return mCTL;
}

sint32 QVVeronicaEmulator::OnControlDebugRead(uint32 address) { return OnControlRead(address); }

bool QVVeronicaEmulator::OnControlWrite(uint32 address, uint8 value) {
    if (address != 0xD5C0)
        return false;
    WriteCTL(value);
    return true;
}

void QVVeronicaEmulator::WriteCTL(uint8 value) {
    using namespace veronica_impl;
    // Time already passed belongs to the old register value. This run can itself change the
    // mailbox bit in mCTL, so the comparison below has to come after it.
    if (mCTL & kCTLRun)
        Sync();
    // Bits 6 and 2 are stuck at 1: writing $21 stores $65.
    const uint8 newCTL = value | 0x44;
    if (newCTL == mCTL)
        return;
    const uint8 changed = mCTL ^ newCTL;

    if (changed & (kCTLRun | kCTLHalfSwap | kCTLMailbox)) {
        if (mpSlowScheduler) {
            if (newCTL & kCTLRun)
                mpSlowScheduler->SetEvent(kSyncScanLines, this, kEventSync, mpSyncEvent);
            else
                mpSlowScheduler->UnsetEvent(mpSyncEvent);
        }
        // mCTL still holds the old value. If the co-processor was stopped, this only moves
        // mLastSync forward, so a start does not make it run through the time it stood still.
        Sync();
        if (changed & kCTLMailbox) {
            // The inverse of the written bit goes to the other side: writing CTL bit 7 as 1 makes
            // VCTL bit 7 read 0.
            mVCTL = (uint8)((mVCTL & ~kVCTLMailbox) | (~value & kVCTLMailbox));
            RefreshVCTLCopies();
        }
    }

    const uint8 oldCTL = mCTL;
    mCTL = newCTL;

    if (changed & (kCTLHalfSwap | kCTLWindowOffset))
        UpdateMachineWindows();
    if (changed & kCTLRun) {
        // Starting and stopping both put VCTL back to its reset window settings; only the mailbox
        // bit survives.
        mVCTL = (uint8)((mVCTL & kVCTLMailbox) | 0x3F);
        RefreshVCTLCopies();
    }
    // Follows the VCTL change above, because the window depends on both registers.
    if (changed & (kCTLRun | kCTLHalfSwap))
        UpdateCoprocWindow();
    if (changed & kCTLRightWindow)
        UpdateLayerEnables();
    if (changed & kCTLLeftWindow) {
        if (mpPort && mbOnPort)
            mpPort->OnLeftWindowChanged(mPortSlot, (newCTL & kCTLLeftWindow) != 0);
        UpdateLayerEnables();
    }
    if ((changed & kCTLRun) && (newCTL & kCTLRun)) {
        // The core is reset last, when VCTL and its memory map already have their starting values.
        mCore.WarmReset();
    } else if (!(changed & kCTLRun) && (oldCTL & kCTLRun) && (changed & kCTLHalfSwap) && mbVersion1) {
        // Set only when the co-processor keeps running across the swap; RunSubCycles uses it up at
        // the next sub-cycle.
        mbGlitchPending = true;
    }
}

// ---- the co-processor's side ------------------------------------------------------------------

void QVVeronicaEmulator::RefreshVCTLCopies() { memset(mRAM.get() + 0x200, mVCTL, 16); }

// The handler takes over the whole page, so writes from $0210 up have to be stored in RAM by hand.
void QVVeronicaEmulator::OnVCTLPageWrite(uint32 address, uint8 value, void* context) {
    auto* self = static_cast<QVVeronicaEmulator*>(context);
    address &= 0xFFFF;
    if (address < 0x0210)
        self->WriteVCTL(value);
    else
        self->mRAM[address] = value;
}

// Called from inside the core's run, so the new window applies to the accesses that follow in the
// same burst.
void QVVeronicaEmulator::WriteVCTL(uint8 value) {
    using namespace veronica_impl;
    // The low five bits are stuck at 1: writing $40 stores $5F.
    const uint8 newVCTL = value | 0x1F;
    if (newVCTL == mVCTL)
        return;
    const uint8 changed = mVCTL ^ newVCTL;
    mVCTL = newVCTL;
    RefreshVCTLCopies();
    if (changed & kVCTLMailbox)
        mCTL = (uint8)((mCTL & ~kCTLMailbox) | (~value & kCTLMailbox));
    if (changed & (kVCTLWindowOffset | kVCTLWindowLow))
        UpdateCoprocWindow();
}

void QVVeronicaEmulator::UpdateCoprocWindow() {
    using namespace veronica_impl;
    // Example: VCTL = $5F and CTL half swap clear give $10000 + 0 + $8000 = $18000, shown at
    // $4000-$7FFF because the window-low bit is set.
    mCoprocWindowBase = 0x10000 + ((mVCTL & kVCTLWindowOffset) ? 0x4000 : 0) + ((mCTL & kCTLHalfSwap) ? 0 : 0x8000);
    // The window shows W + (address AND $3FFF) in either position; the range it leaves is plain
    // bank-0 RAM again.
    QVCoProcMemoryMapView map = mCore.GetMemoryMapView();
    // Both 16 KB ranges are set on each call, which also removes the glitch handlers RunSubCycles
    // may have put there.
    uint8* window = mRAM.get() + mCoprocWindowBase;
    if (mVCTL & kVCTLWindowLow) {
        map.SetMemory(0x40, 0x40, window);
        map.SetMemory(0x80, 0x40, mRAM.get() + 0x8000);
    } else {
        map.SetMemory(0x40, 0x40, mRAM.get() + 0x4000);
        map.SetMemory(0x80, 0x40, window);
    }
}

// ---- synchronisation ------------------------------------------------------------------------

void QVVeronicaEmulator::OnScheduledEvent(uint32) {
    // The event has fired, so the stale pointer is cleared before SetEvent is given it again.
    mpSyncEvent = nullptr;
    if (mpSlowScheduler && (mCTL & veronica_impl::kCTLRun))
        mpSlowScheduler->SetEvent(kSyncScanLines, this, veronica_impl::kEventSync, mpSyncEvent);
    Sync();
}

// Ten machine cycles since the last call give a budget of 80 sub-cycles. Without a scheduler the
// elapsed time is 0.
void QVVeronicaEmulator::Sync() {
    const uint64 now = mpScheduler ? mpScheduler->GetTick64() : mLastSync;
    const uint64 elapsed = now - mLastSync;
    // Advanced even while the co-processor is stopped, so that time is dropped rather than owed.
    mLastSync = now;
    uint64 budget = mAccumSubCycles + elapsed * kSubCyclesPerCycle;
    mAccumSubCycles = 0;
    if (!(mCTL & veronica_impl::kCTLRun))
        return;
    // Bounds the budget after a very long gap, so the cast to 32 bits below cannot lose high bits.
    if (budget > 0x40000000)
        budget = 0x40000000;
    RunSubCycles((uint32)budget);
}

void QVVeronicaEmulator::RunSubCycles(uint32 n) {
    // The handlers cover the window for a single sub-cycle, so only an access made in it can be
    // corrupted. With n = 0 the glitch stays pending.
    if (mbGlitchPending && n) {
        mbGlitchPending = false;
        QVCoProcMemoryMapView map = mCore.GetMemoryMapView();
        const uint32 first = (mVCTL & veronica_impl::kVCTLWindowLow) ? 0x40 : 0x80;
        map.SetHandlers(first, 0x40, mGlitchReadNode, mGlitchWriteNode);
        RunCore(1);
        UpdateCoprocWindow();
        --n;
    }
    RunCore(n);
    if (mbStepFinished) {
        mbStepFinished = false;
        // Completion is reported after the core has returned. The callback is moved out first,
        // because it may begin another step, and BeginStep would otherwise cancel and call this
        // one again.
        kqfunction<void(bool)> done = std::move(mStepDone);
        mStepDone = nullptr;
        if (done)
            done(!mbStepByBreakpoint);
    }
}

void QVVeronicaEmulator::RunCore(uint32 subCycles) {
    if (!subCycles)
        return;
    mCore.GrantCycles(subCycles);
    mCore.Run();
}

// Advances a 31-bit shift register by 16 places and returns the state before the move: from 1 the
// next state is $8000 ^ $1000 = $9000.
uint32 QVVeronicaEmulator::StepRandom() {
    const uint32 old = mRandom;
    mRandom = ((old & 0xFFFF) << 15) ^ (old >> 16) ^ ((old & 0xFFFF) << 12);
    return old;
}

uint8 QVVeronicaEmulator::OnGlitchRead(uint32 address, void* context) {
    auto* self = static_cast<QVVeronicaEmulator*>(context);
    const uint32 old = self->StepRandom();
    const uint8 byte = self->mRAM[self->mCoprocWindowBase + (address & 0x3FFF)];
    // Corruption needs the low five bits to be all zero, about one access in 32.
    if (old & 0x1F)
        return byte;
    g_QVLCVeronicaError("Corrupting read from '816 banking window at $%04X due to in-progress bank switch.\n",
                        address & 0xFFFF);
    return (uint8)(byte ^ (old >> 8));
}

// Shows what the next real read would return: it tests the current state but does not advance it,
// so looking does not alter the run.
uint8 QVVeronicaEmulator::OnGlitchDebugRead(uint32 address, void* context) {
    auto* self = static_cast<QVVeronicaEmulator*>(context);
    const uint8 byte = self->mRAM[self->mCoprocWindowBase + (address & 0x3FFF)];
    return (self->mRandom & 0x1F) ? byte : (uint8)(byte ^ (self->mRandom >> 8));
}

// Where a read gets altered bits, a corrupted write is lost and RAM keeps its old byte.
void QVVeronicaEmulator::OnGlitchWrite(uint32 address, uint8 value, void* context) {
    auto* self = static_cast<QVVeronicaEmulator*>(context);
    const uint32 old = self->StepRandom();
    if (old & 0x1F) {
        self->mRAM[self->mCoprocWindowBase + (address & 0x3FFF)] = value;
        return;
    }
    g_QVLCVeronicaError("Corrupting write to '816 banking window at $%04X due to in-progress bank switch.\n",
                        address & 0xFFFF);
}

// ---- debugger -------------------------------------------------------------------------------

sint32 QVVeronicaEmulator::GetTimeSkew() const {
    if (!(mCTL & veronica_impl::kCTLRun) || !mpScheduler)
        return 0;
    // The result is zero or negative, with unspent sub-cycles rounded up to whole cycles. Ten
    // cycles since the last sync and 9 sub-cycles left give -10 - (9 + 7) / 8 = -12.
    const sint32 left = mCore.GetCyclesLeft() > 0 ? mCore.GetCyclesLeft() : 0;
    const uint32 unspent = (uint32)left + mAccumSubCycles;
    return (sint32)(mLastSync - mpScheduler->GetTick64()) - (sint32)((unspent + 7) / kSubCyclesPerCycle);
}

uint8 QVVeronicaEmulator::DebugReadByte(uint32 address) const {
    uint8 b = 0;
    QVCoProcDebugReadMemory(mCore.GetReadMap(), &b, address, 1);
    return b;
}

uint8 QVVeronicaEmulator::ReadByte(uint32 address) {
    uint8 b = 0;
    QVCoProcReadMemory(mCore.GetReadMap(), &b, address, 1);
    return b;
}

// Goes through the core's write map, so a write to $0200-$020F changes VCTL just as one by the
// co-processor does.
void QVVeronicaEmulator::WriteByte(uint32 address, uint8 value) {
    QVCoProcWriteMemory(mCore.GetWriteMap(), &value, address, 1);
}

void QVVeronicaEmulator::SetHistoryEnabled(bool enabled) {
    if (enabled == (mHistory != nullptr))
        return;
    if (enabled) {
        mHistory.reset(new QVCPUHistoryEntry[kHistoryLength]);
        memset((void*)mHistory.get(), 0, sizeof(QVCPUHistoryEntry) * kHistoryLength);
        mCore.SetHistoryBuffer(mHistory.get());
    } else {
        // The core lets go of the ring before it is freed.
        mCore.SetHistoryBuffer(nullptr);
        mHistory.reset();
    }
}

void QVVeronicaEmulator::GetHistoryRange(uint32& first, uint32& end) const {
    end = mCore.GetHistoryCounter();
    first = end - kHistoryLength;
}

uint32 QVVeronicaEmulator::ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 count) const {
    if (!mHistory)
        return 0;
    // Record numbers count on past the ring's size and are reduced here. The pointers lead into
    // the live ring, so they hold only until the records are overwritten or history is turned off.
    for (uint32 i = 0; i < count; ++i)
        out[i] = &mHistory[(start + i) % kHistoryLength];
    return count;
}

uint32 QVVeronicaEmulator::ConvertRawTimestamp(uint32 t) const {
    // Counts back from the last sync, rounding up: a stamp 20 sub-cycles old lies (20 + 7) / 8 = 3
    // machine cycles before it.
    return (uint32)mLastSync - ((mCore.GetTime() - t + 7) / kSubCyclesPerCycle);
}

void QVVeronicaEmulator::SetBreakpoint(uint16 address, bool set) {
    mBreakpoints[address] = set;
    // During a step the all-set map has to stay installed; the end of the step brings this one
    // back.
    if (!mbStepping)
        mCore.SetBreakpointMap(mBreakpoints.get(), this);
}

void QVVeronicaEmulator::ClearAllBreakpoints() { memset(mBreakpoints.get(), 0, 0x10000); }

bool QVVeronicaEmulator::CheckBreakpoint(uint32 pc) {
    const uint16 address = (uint16)pc;
    // User breakpoints are tested before the step conditions, so a hit during a step ends it as a
    // breakpoint.
    if (mBreakpoints[address] && (!mBreakpointHandler || mBreakpointHandler(address))) {
        if (mbStepping) {
            mbStepping = false;
            mCore.SetBreakpointMap(mBreakpoints.get(), this);
            mbStepFinished = true;
            mbStepByBreakpoint = true;
        }
        return true;
    }
    if (!mbStepping)
        return false;
    // No time has passed since BeginStep, so this is still the instruction the step starts from.
    if (mCore.GetTime() == mStepStartTime)
        return false;
    if (mbStepOver) {
        QVCPUExecState state;
        mCore.GetExecState(state);
        // The stack grows down, so a negative 8-bit difference means a call deeper than the wanted
        // level is still running.
        if ((uint8)(state.mS - mStepLevel) & 0x80)
            return false;
    }
    mbStepping = false;
    mCore.SetBreakpointMap(mBreakpoints.get(), this);
    // Only flagged here, inside the core's run; RunSubCycles makes the callback.
    mbStepFinished = true;
    mbStepByBreakpoint = false;
    return true;
}

void QVVeronicaEmulator::CancelStep(bool notify) {
    if (!mbStepping && !mStepDone)
        return;
    mbStepping = false;
    mbStepFinished = false;
    mCore.SetBreakpointMap(mBreakpoints.get(), this);
    // Moved out before the call, so that a callback which starts a new step finds this one already
    // gone.
    kqfunction<void(bool)> done = std::move(mStepDone);
    mStepDone = nullptr;
    if (notify && done)
        done(false);
}

void QVVeronicaEmulator::BeginStep(kqfunction<void(bool)> done, bool over, sint32 levelDelta) {
    CancelStep(true);
    if (!(mCTL & veronica_impl::kCTLRun))
        return;
    mStepDone = std::move(done);
    mbStepOver = over;
    mStepStartTime = mCore.GetTime();
    QVCPUExecState state;
    mCore.GetExecState(state);
    // Step out with S = $F0 sets the level to $F1. At $F0 the difference is $FF and the run goes
    // on; a return that leaves S = $F2 gives 1 and stops.
    mStepLevel = (uint8)(state.mS + levelDelta);
    mbStepping = true;
    mbStepByBreakpoint = false;
    mCore.SetBreakpointMap(mStepFlags.get(), this);
    // Runs only the time that has already passed; if the step needs more, later Syncs carry it on.
    Sync();
}

void QVVeronicaEmulator::StepInto(kqfunction<void(bool)> done) { BeginStep(std::move(done), false, 0); }
void QVVeronicaEmulator::StepOver(kqfunction<void(bool)> done) { BeginStep(std::move(done), true, 0); }
void QVVeronicaEmulator::StepOut(kqfunction<void(bool)> done) { BeginStep(std::move(done), true, 1); }

void QVVeronicaEmulator::Break() { CancelStep(true); }

// The step is cancelled first, or it would halt the catch-up after an instruction.
void QVVeronicaEmulator::RunUntilSynced() {
    CancelStep(true);
    Sync();
}

bool QVCreateDeviceVeronica(const QVPropertySet& settings, IQVDevice** device) {
    *device = new QVVeronicaEmulator(settings.GetBool("version1", false));
    (*device)->AddRef();
    return true;
}
