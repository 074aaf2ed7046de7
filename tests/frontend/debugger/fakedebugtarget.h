// A debug target over 64 KB of memory for the pane tests, of a chosen processor family, name
// and clock, with an execution state the test sets and, optionally, an instruction history the
// test appends to.
#pragma once

#include <cpu/debugtarget.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Answers the debug target interface out of plain public fields, so a test sets the state directly
// and the pane reads it back through the virtual calls. Memory accesses mask the address to 16
// bits, and the Debug reads return the same bytes as the ordinary ones. History is a ring filled
// by Record and read through GetHistoryRange and ExtractHistory, which share Start for its oldest
// index. AsInterface offers it only while mbHasHistory is set.
class FakeDebugTarget final : public IQVDebugTarget, public IQVDebugTargetHistory {
public:
    explicit FakeDebugTarget(QVDebugDisasmMode mode) : mMode(mode) {}
    FakeDebugTarget(const char* name, QVDebugDisasmMode mode, float clock = 1789772.5f)
        : mpName(name), mClock(clock), mMode(mode) {}

    const char* mpName = "fake";
    float mClock = 1789772.5f;
    QVDebugDisasmMode mMode;
    QVCPUExecState mState{};
    uint8 mMemory[0x10000] = {};
    bool mbHasHistory = false;
    bool mbHistoryEnabled = true;
    // The ring: the newest mCapacity records; index mEnd - 1 is the newest.
    std::vector<QVCPUHistoryEntry> mRecords;
    uint32 mEnd = 0;
    // Set this before the first Record: slots are found as index % mCapacity, so a later change
    // would misplace the records already held.
    uint32 mCapacity = 0x10000;
    // Independent of mClock; the constructor's clock argument does not change it.
    double mFrequency = 1789772.5;

    void Write(uint32 address, const std::vector<uint8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            mMemory[(address + i) & 0xFFFF] = bytes[i];
    }
    void Record(const QVCPUHistoryEntry& e) {
        // While the ring fills, push_back lands on slot mEnd because both start at 0; once full,
        // the oldest record is overwritten. With capacity 4, the record of index 5 replaces slot
        // 1.
        if (mRecords.size() < mCapacity)
            mRecords.push_back(e);
        else
            mRecords[mEnd % mCapacity] = e;
        ++mEnd;
    }
    uint32 Start() const { return mEnd - (uint32)std::min<size_t>(mRecords.size(), mCapacity); }

    void* AsInterface(uint32 id) override {
        // The cast comes before the conversion to void*, since the history base lies at its own
        // offset within the object.
        return id == kQVDebugTargetIID_History && mbHasHistory ? static_cast<IQVDebugTargetHistory*>(this) : nullptr;
    }
    const char* GetName() override { return mpName; }
    QVDebugDisasmMode GetDisasmMode() override { return mMode; }
    float GetDisplayCPUClock() const override { return mClock; }
    void GetExecState(QVCPUExecState& state) override { state = mState; }
    void SetExecState(const QVCPUExecState& state) override { mState = state; }
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32 address) override { return mMemory[address & 0xFFFF]; }
    void ReadMemory(uint32 address, void* dst, uint32 n) override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = mMemory[(address + i) & 0xFFFF];
    }
    uint8 DebugReadByte(uint32 address) const override { return mMemory[address & 0xFFFF]; }
    void DebugReadMemory(uint32 address, void* dst, uint32 n) const override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = mMemory[(address + i) & 0xFFFF];
    }
    void WriteByte(uint32 address, uint8 value) override { mMemory[address & 0xFFFF] = value; }
    void WriteMemory(uint32 address, const void* src, uint32 n) override {
        for (uint32 i = 0; i < n; ++i)
            mMemory[(address + i) & 0xFFFF] = ((const uint8*)src)[i];
    }

    bool GetHistoryEnabled() const override { return mbHistoryEnabled; }
    void SetHistoryEnabled(bool enable) override { mbHistoryEnabled = enable; }
    std::pair<uint32, uint32> GetHistoryRange() const override { return {Start(), mEnd}; }
    uint32 ExtractHistory(const QVCPUHistoryEntry** out, uint32 start, uint32 n) const override {
        uint32 got = 0;
        for (; got < n; ++got) {
            const uint32 index = start + got;
            // One unsigned comparison rejects both ends: with Start() 2 and mEnd 6, index 1 wraps
            // to 0xFFFFFFFF and index 6 gives 4, neither below 4.
            if (index - Start() >= mEnd - Start())
                break;
            // Points into mRecords, so a later Record may overwrite the entry or move the storage.
            out[got] = &mRecords[index % mCapacity];
        }
        return got;
    }
    uint32 ConvertRawTimestamp(uint32 raw) const override { return raw; }
    double GetTimestampFrequency() const override { return mFrequency; }
};
