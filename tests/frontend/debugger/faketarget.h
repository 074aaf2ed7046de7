// A debug target of a chosen processor family, name and clock with no memory, for the panes'
// tests.
#pragma once

#include <cpu/debugtarget.h>

#include <cstring>

// Reads give zeros at every address and writes are dropped, while the execution state is kept
// whole, so GetExecState returns what SetExecState or a test writing mState last stored.
class FakeDebugTarget final : public IQVDebugTarget {
public:
    FakeDebugTarget(const char* name, QVDebugDisasmMode mode, float clock = 1789773.0f)
        : mpName(name), mMode(mode), mClock(clock) {}
    // Null for every interface ID, so code under test sees a target with no optional interfaces.
    void* AsInterface(uint32) override { return nullptr; }
    const char* GetName() override { return mpName; }
    QVDebugDisasmMode GetDisasmMode() override { return mMode; }
    float GetDisplayCPUClock() const override { return mClock; }
    void GetExecState(QVCPUExecState& state) override { state = mState; }
    void SetExecState(const QVCPUExecState& state) override { mState = state; }
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32) override { return 0; }
    void ReadMemory(uint32, void* dst, uint32 n) override { memset(dst, 0, n); }
    uint8 DebugReadByte(uint32) const override { return 0; }
    void DebugReadMemory(uint32, void* dst, uint32 n) const override { memset(dst, 0, n); }
    void WriteByte(uint32, uint8) override {}
    void WriteMemory(uint32, const void*, uint32) override {}

    // Not copied: the caller's string must outlive the target, as a literal does.
    const char* mpName;
    QVDebugDisasmMode mMode;
    float mClock;
    // Value-initialized, so GetExecState is well defined before the first SetExecState.
    QVCPUExecState mState{};
};
