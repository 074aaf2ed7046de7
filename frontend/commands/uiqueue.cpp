/*
 * Keeps pending UI work on one shared stack of steps and lets futures advance by pushing
 * themselves back until their state turns negative.
 */
#include <frontend/commands/uiqueue.h>

#include <frontend/platform/uiplatform.h>

#include <base/exception.h>

#include <utility>

void QVUIQueue::PushStep(const kqfunction<void()>& step) {
    mSteps.push_back(step);
}

bool QVUIQueue::Run() {
    if (mSteps.empty())
        return false;
    // Taken off before it runs, because the step may push others onto the same vector.
    kqfunction<void()> step = std::move(mSteps.back());
    mSteps.pop_back();
    try {
        step();
    } catch (const KQException& e) {
        if (e.visible()) {
            kqrefptr<QVUIFutureWithResult<bool>> alert = QVUIShowAlertError(e.wc_str(), nullptr);
            PushStep(alert->GetStep());
        }
    }
    return true;
}

QVUIQueue& QVUIGetQueue() {
    static QVUIQueue s_queue;
    return s_queue;
}

void QVUIPushStep(const kqfunction<void()>& step) {
    QVUIGetQueue().PushStep(step);
}

kqfunction<void()> QVUIFuture::GetStep() {
    kqrefptr<QVUIFuture> self(this);
    return [self] { self->RunStep(); };
}

bool QVUIFuture::Run() {
    if (mpWaiting) {
        if (!mpWaiting->Run())
            return false;
        mpWaiting.reset();
    }
    try {
        RunInner();
    } catch (...) {
        mState = -1;
        throw;
    }
    return mState < 0;
}

void QVUIFuture::RunStep() {
    if (mState < 0)
        return;
    // Pushed before running, so steps that RunInner pushes land on top and go first; once
    // finished, the leftover step returns at the check above.
    QVUIPushStep(GetStep());
    if (Run())
        mState = -1;
}

void QVUIFuture::Wait(QVUIFuture* other) {
    mpWaiting = other;
}
