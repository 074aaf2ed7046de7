// The instruction history of the main CPU and the other switches of its debugging aids: history
// users, the heat map, the console trace and the per-address hook bits. Each switch that changes
// what instructions do recompiles the programs; the opcode fetch takes its slow path only while
// history is on or some address is hooked.
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>

void QVCPUEmulator::UpdateSlowFetch() {
    if (mbHistoryOn || mHookCount)
        SetDebugFlags(kDebugFlagSlowFetch);
    else
        mDebugFlags &= ~kDebugFlagSlowFetch;
}

void QVCPUEmulator::SetHistoryUsers(uint8 users) {
    mHistoryUsers = users;
    mbHistoryOn = users != 0;
    UpdateSlowFetch();
}

void QVCPUEmulator::SetHistoryEnabled(bool enable) {
    if (mbHistoryRequested == enable)
        return;
    mbHistoryRequested = enable;
    SetHistoryUsers(enable ? mHistoryUsers | kHistoryUserRequested : mHistoryUsers & ~kHistoryUserRequested);
    RebuildDecodeTables();
    mHistoryMarks = 0;
}

void QVCPUEmulator::SetTracingEnabled(bool enable) {
    const bool wasOn = mbHistoryOn;
    SetHistoryUsers(enable ? mHistoryUsers | kHistoryUserTracer : mHistoryUsers & ~kHistoryUserTracer);
    if (mbHistoryOn != wasOn) {
        RebuildDecodeTables();
        mHistoryMarks = 0;
    }
}

void QVCPUEmulator::SetProfiler(QVCPUProfiler* profiler) {
    if (mpProfiler == profiler)
        return;
    mpProfiler = profiler;
    SetHistoryUsers(profiler ? mHistoryUsers | kHistoryUserProfiler : mHistoryUsers & ~kHistoryUserProfiler);
    RebuildDecodeTables();
}

void QVCPUEmulator::SetHeatMap(QVCPUHeatMap* heatMap) {
    if (mpHeatMap != heatMap) {
        mpHeatMap = heatMap;
        RebuildDecodeTables();
    }
}

void QVCPUEmulator::SetConsoleTraceEnabled(bool enable) {
    mbTraceToConsole = enable;
    if (enable)
        SetDebugFlags(kDebugFlagConsoleTrace);
    else
        mDebugFlags &= ~kDebugFlagConsoleTrace;
}

void QVCPUEmulator::SetHook(uint16 addr, bool enable) {
    uint8& flags = mAddrFlags[addr];
    if (((flags & kAddrFlagHook) != 0) == enable)
        return;
    flags ^= kAddrFlagHook;
    if (enable)
        ++mHookCount;
    else
        --mHookCount;
    UpdateSlowFetch();
}

// Called where an interrupt check selects an interrupt sequence: the first instruction of the
// handler carries the mark in its history record.
void QVCPUEmulator::NoteInterruptTaken(uint8 mark) {
    mHistoryMarks |= mark;
    if (mbTraceToConsole)
        QVConsoleWrite(mark == kHistoryMarkNMI ? "CPU: Jumping to NMI vector\n" : "CPU: Jumping to IRQ vector\n");
}
