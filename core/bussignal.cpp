/*
 * Keeps a signal's two counts in step with the levels of its connected outputs. Connecting adds an
 * output's level to one count, a level change moves it from one count to the other, and
 * disconnecting takes it off; after each of these the owner's callback runs.
 */
#include <core/bussignal.h>

void QVBusSignal::Adjust(int dTrue, int dFalse) {
    mTrueCount += dTrue;
    mFalseCount += dFalse;
    NotifyUpdated();
}

void QVBusSignal::AddOutput(QVBusSignalOutput& output) {
    mOutputs.push_back(&output);
}

void QVBusSignal::RemoveOutput(QVBusSignalOutput& output) {
    for (QVBusSignalOutput*& entry : mOutputs) {
        if (entry == &output) {
            // The last entry fills the gap, so list order is not kept. The return is needed
            // because pop_back invalidates the running loop.
            entry = mOutputs.back();
            mOutputs.pop_back();
            return;
        }
    }
}

void QVBusSignal::Shutdown() {
    for (QVBusSignalOutput* output : mOutputs)
        output->Forget();

    mOutputs.clear();
    mOnUpdated.clear();
}

///////////////////////////////////////////////////////////////////////////////

void QVBusSignalOutput::Connect(QVBusSignal& signal) {
    Disconnect();

    signal.AddOutput(*this);
    if (GetLevel())
        ++signal.mTrueCount;
    else
        ++signal.mFalseCount;

    // The callback runs before this output names the signal.
    signal.NotifyUpdated();
    mWord = (uintptr)&signal | (mWord & 1);
}

void QVBusSignalOutput::Disconnect() {
    QVBusSignal* signal = GetSignal();
    if (!signal)
        return;

    if (GetLevel())
        --signal->mTrueCount;
    else
        --signal->mFalseCount;

    signal->NotifyUpdated();
    signal->RemoveOutput(*this);
    Forget();
}

void QVBusSignalOutput::SetValue(bool value) {
    if (value == GetLevel())
        return;

    // The level flips even while unconnected, so a later Connect counts the current one.
    mWord ^= 1;

    QVBusSignal* signal = GetSignal();
    if (!signal)
        return;

    if (value) {
        ++signal->mTrueCount;
        --signal->mFalseCount;
    } else {
        --signal->mTrueCount;
        ++signal->mFalseCount;
    }

    signal->NotifyUpdated();
}
