// The UI step queue: work that waits for the user runs as short steps on the main thread. The
// queue is a stack (the last step pushed runs next); the main loop runs up to 16 steps a turn.
// A future is reference-counted asynchronous work that drives itself through the queue, one
// RunInner per step, and may wait on another future, which it then drives itself.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

class QVUIQueue {
public:
    void PushStep(const kqfunction<void()>& step);

    // Runs the top step; false when the queue was empty. A visible KQException thrown by the
    // step is shown in an error box (whose future's step is pushed); a silent one is dropped;
    // other exceptions propagate.
    bool Run();

    size_t GetStepCount() const { return mSteps.size(); }
    void Clear() { mSteps.clear(); }

private:
    kqvector<kqfunction<void()>> mSteps;
};

QVUIQueue& QVUIGetQueue();
void QVUIPushStep(const kqfunction<void()>& step);

class QVUIFuture : public kqrefcount {
public:
    QVUIFuture() = default;
    ~QVUIFuture() override = default;

    // A step holding a reference to this future that advances it through RunStep.
    kqfunction<void()> GetStep();

    // Advances once (first the waited future, if any); true once finished.
    bool Run();

    // Pushes this future's step, then advances; finished futures do nothing.
    virtual void RunStep();

    void Wait(QVUIFuture* other);

    sint32 GetState() const { return mState; }
    bool IsFinished() const { return mState < 0; }

protected:
    virtual void RunInner() {}

    sint32 mState = 0;  // negative: finished
    kqrefptr<QVUIFuture> mpWaiting;
};

template<class T>
class QVUIFutureWithResult : public QVUIFuture {
public:
    T mResult{};
};
