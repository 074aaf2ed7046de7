// The eight watch slots and their refresh on the status display.
#include <debugger/control/watches.h>

#include <core/uirenderer.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/expression.h>
#include <machine/simulator.h>

// Takes the first slot whose mode is None and returns its index, or -1 when all are in use. A
// length of 0 or 1 gives a byte watch, and 2 or more gives a word. The slot keeps the target
// current now, so a later SetTarget does not redirect it.
sint32 QVDebugger::AddWatch(uint32 address, int length) {
    for (int i = 0; i < kWatchCount; ++i) {
        Watch& w = mWatches[i];
        if (w.mMode != QVDebuggerWatchMode::None)
            continue;
        w.mAddress = address;
        w.mMode = length < 2 ? QVDebuggerWatchMode::Byte : QVDebuggerWatchMode::Word;
        w.mTargetIndex = mCurrentTargetIndex;
        delete w.mpExpr;
        w.mpExpr = nullptr;
        return i;
    }
    return -1;
}

// On success the slot owns expr and deletes it when cleared; on -1 nothing has been stored and
// expr is still the caller's. The mode must not be None, because that value marks a slot as free.
sint32 QVDebugger::AddWatchExpr(QVDebugExpNode* expr, QVDebuggerWatchMode mode) {
    for (int i = 0; i < kWatchCount; ++i) {
        Watch& w = mWatches[i];
        if (w.mMode != QVDebuggerWatchMode::None)
            continue;
        w.mAddress = 0;
        w.mMode = mode;
        w.mTargetIndex = mCurrentTargetIndex;
        delete w.mpExpr;
        w.mpExpr = expr;
        return i;
    }
    return -1;
}

// The mode alone frees the slot. The old address stays behind, which is why FindWatch tests the
// mode first.
bool QVDebugger::ClearWatch(int index) {
    if (index < 0 || index >= kWatchCount)
        return false;
    Watch& w = mWatches[index];
    w.mMode = QVDebuggerWatchMode::None;
    w.mTargetIndex = 0;
    delete w.mpExpr;
    w.mpExpr = nullptr;
    return true;
}

void QVDebugger::ClearAllWatches() {
    for (int i = 0; i < kWatchCount; ++i)
        ClearWatch(i);
}

sint32 QVDebugger::FindWatch(uint32 address) const {
    for (int i = 0; i < kWatchCount; ++i) {
        if (mWatches[i].mMode != QVDebuggerWatchMode::None && mWatches[i].mAddress == address)
            return i;
    }
    return -1;
}

// Leaves info untouched when the index is out of range or the slot is free.
bool QVDebugger::GetWatchInfo(int index, QVDebuggerWatchInfo& info) const {
    if (index < 0 || index >= kWatchCount || mWatches[index].mMode == QVDebuggerWatchMode::None)
        return false;
    const Watch& w = mWatches[index];
    info.mAddress = w.mAddress;
    info.mMode = w.mMode;
    info.mTargetIndex = w.mTargetIndex;
    info.mpExpr = w.mpExpr;
    return true;
}

void QVDebugger::UpdateWatches() {
    IQVUIRenderer* ui = mpSim ? mpSim->GetUIRenderer() : nullptr;
    if (!ui)
        return;

    for (int i = 0; i < kWatchCount; ++i) {
        const Watch& w = mWatches[i];
        // An index past the table, or an entry emptied when its device went, gives a null target,
        // and a memory watch then shows 0.
        IQVDebugTarget* target = w.mTargetIndex < mTargets.size() ? mTargets[w.mTargetIndex] : nullptr;
        uint32 value = 0;
        IQVUIRenderer::WatchFormat format = IQVUIRenderer::kWatchFormat_None;
        switch (w.mMode) {
            case QVDebuggerWatchMode::Byte:
                value = target ? target->DebugReadByte(w.mAddress) : 0;
                format = IQVUIRenderer::kWatchFormat_Hex8;
                break;
            case QVDebuggerWatchMode::Word: {
                uint8 bytes[2] = {};
                if (target)
                    target->DebugReadMemory(w.mAddress, bytes, 2);
                // Low byte first: bytes $34 $12 give $34 + 256 * $12 = $1234.
                value = bytes[0] + 256u * bytes[1];
                format = IQVUIRenderer::kWatchFormat_Hex16;
                break;
            }
            case QVDebuggerWatchMode::Expr:
            case QVDebuggerWatchMode::ExprByte:
            case QVDebuggerWatchMode::ExprWord:
            case QVDebuggerWatchMode::ExprDword: {
                sint32 v = 0;
                // A missing expression or a failed evaluation is shown as 0.
                if (!w.mpExpr || !w.mpExpr->Evaluate(v, GetEvalContextForTarget(w.mTargetIndex)))
                    v = 0;
                value = (uint32)v;
                // Modes 3 to 6 become format values 1 to 4, so the order of the two enums must
                // stay in step.
                format = (IQVUIRenderer::WatchFormat)((uint32)w.mMode - 2);
                break;
            }
            default: break;
        }
        // Free slots reach this with no format, which wipes what the display held for them.
        if (format == IQVUIRenderer::kWatchFormat_None)
            ui->ClearWatchedValue(i);
        else
            ui->SetWatchedValue(i, value, format);
    }
}
