// The static trace: 6502 code paths followed through the current target's memory without running
// anything, every branch, jump and call target inside a range named "L<hex>" in the user's own
// symbols unless a module already names it. It is an active command that reports itself busy, so
// the debugger pumps it once a tick while the machine is stopped: each pump walks one queued entry.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

#include <deque>
#include <initializer_list>
#include <vector>

class QVDebuggerCmdStaticTrace final : public kqrefcounted<IQVDebuggerActiveCommand> {
public:
    // Entries are 16-bit addresses: higher bits are dropped. Targets are labelled and followed
    // only within minimum..maximum; BRK ends a path unless continuePastBRK, which skips its
    // signature byte.
    QVDebuggerCmdStaticTrace(const uint32* entries, size_t count, uint32 minimum, uint32 maximum,
                             bool continuePastBRK);
    QVDebuggerCmdStaticTrace(std::initializer_list<uint32> entries, uint32 minimum, uint32 maximum,
                             bool continuePastBRK)
        : QVDebuggerCmdStaticTrace(entries.begin(), entries.size(), minimum, maximum, continuePastBRK) {}

    bool IsBusy() const override { return true; }
    const char* GetPrompt() override { return nullptr; }
    void BeginCommand(IQVDebugger*) override {}
    void EndCommand() override {}
    // Walks the next queued entry; false once the queue is empty. The line is ignored.
    bool ProcessSubCommand(const char* line) override;

private:
    enum : uint8 { kVisited = 1, kLabelled = 2 };

    void Target(uint32 address);

    uint32 mMinimum;
    uint32 mMaximum;
    bool mbContinuePastBRK;
    std::deque<uint32> mPending;
    KQStringA mLabel;
    std::vector<uint8> mMap;  // one byte per 16-bit address
};

// st [-m] [-b] entry [start length]: -m labels the entry itself, -b walks on past BRK.
void QVConsoleCmdStaticTrace(QVDebuggerCmdParser& parser);
// stp: the entry points of a parallel-bus device ROM at $D800-$DFFF.
void QVConsoleCmdStaticTracePBI(QVDebuggerCmdParser& parser);
