// Shared logic lines that several independent drivers pull. The signal counts how many
// connected outputs hold it true and how many hold it false and tells its owner on every
// change; the owner's callback decides from the two counts which level wins.
#pragma once

#include <base/function.h>
#include <base/types.h>
#include <base/vector.h>
#include <utility>

class QVBusSignalOutput;

class QVBusSignal {
public:
    QVBusSignal() = default;
    ~QVBusSignal() { Shutdown(); }

    QVBusSignal(const QVBusSignal&) = delete;
    QVBusSignal& operator=(const QVBusSignal&) = delete;

    sint32 GetTrueCount() const { return mTrueCount; }
    sint32 GetFalseCount() const { return mFalseCount; }

    // Called once per change, after the counts show the new state.
    void SetOnUpdated(kqfunction<void()> fn) { mOnUpdated = std::move(fn); }

    // Adds to the counts outside any output, then calls the change callback.
    void Adjust(int dTrue, int dFalse);

    // List maintenance only: the counts and the callback are left alone.
    void AddOutput(QVBusSignalOutput& output);
    void RemoveOutput(QVBusSignalOutput& output);

    // Detaches every output without taking its level off the counts, and drops the callback.
    // For tearing the machine down.
    void Shutdown();

private:
    friend class QVBusSignalOutput;

    void NotifyUpdated() {
        if (mOnUpdated)
            mOnUpdated();
    }

    sint32 mTrueCount = 0;
    sint32 mFalseCount = 0;
    kqfastvector<QVBusSignalOutput*> mOutputs;
    kqfunction<void()> mOnUpdated;
};

// One driver of a signal, one machine word: the connected signal's address with the level
// (1 = true) in bit 0. A word below 2 means unconnected; the level stays valid either way.
class QVBusSignalOutput {
public:
    QVBusSignalOutput() = default;
    ~QVBusSignalOutput() { Disconnect(); }

    QVBusSignalOutput(const QVBusSignalOutput&) = delete;
    QVBusSignalOutput& operator=(const QVBusSignalOutput&) = delete;

    // Reconnecting to the same signal disconnects and connects again.
    void Connect(QVBusSignal& signal);
    void Disconnect();
    void SetValue(bool value);

private:
    friend class QVBusSignal;

    static_assert(alignof(QVBusSignal) >= 2, "bit 0 of the signal address carries the level");

    QVBusSignal* GetSignal() const { return (QVBusSignal*)(mWord & ~(uintptr)1); }
    bool GetLevel() const { return (mWord & 1) != 0; }
    void Forget() { mWord &= 1; }

    uintptr mWord = 0;
};
