// A debug target for fuzz targets: memory of the whole 24-bit space derived from the address,
// registers as the target sets them, writes dropped.
#pragma once

#include <cpu/debugtarget.h>

class HashTarget final : public IQVDebugTarget {
public:
    void* AsInterface(uint32) override { return nullptr; }
    const char* GetName() override { return "fuzz"; }
    QVDebugDisasmMode GetDisasmMode() override { return mMode; }
    float GetDisplayCPUClock() const override { return 1.0f; }
    void GetExecState(QVCPUExecState& state) override { state = mState; }
    void SetExecState(const QVCPUExecState& state) override { mState = state; }
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32 address) override { return DebugReadByte(address); }
    void ReadMemory(uint32 address, void* dst, uint32 n) override { DebugReadMemory(address, dst, n); }
    uint8 DebugReadByte(uint32 address) const override { return (uint8)((address * 2654435761u) >> 13); }
    void DebugReadMemory(uint32 address, void* dst, uint32 n) const override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = DebugReadByte(address + i);
    }
    void WriteByte(uint32, uint8) override {}
    void WriteMemory(uint32, const void*, uint32) override {}

    QVDebugDisasmMode mMode = QVDebugDisasmMode::k6502;
    QVCPUExecState mState{};
};
