// A scriptable stand-in for the display that GTIA posts frames to: it keeps the frames it is
// given like the real one (a pending and a previous frame) or, when told to hold them, keeps
// every frame until the test frees one; its queue length, lag and capabilities are set by the
// test, and it records what it was shown.
#pragma once

#include <chips/video/videodisplay.h>

#include <deque>
#include <functional>
#include <vector>

namespace videotest {

class FakeDisplay final : public IKQVideoDisplay {
public:
    ~FakeDisplay() { mFrames.clear(); }

    // Oldest first; the last one is the pending frame.
    std::deque<kqrefptr<KQVideoDisplayFrame>> mFrames;
    bool mbHold = false;          // keep every posted frame and hand none back
    int mQueuedOverride = -1;     // GetQueuedFrames answer, -1: from the frames held
    float mLag = 0;
    bool mbScreenFXPreferred = false;
    uint8 mHDR = 0;
    uint8 mWCG = 0;
    kqfunction<void(int)> mStatusCallback;
    // Frames are recycled: what a test wants of a posted frame it takes here, as it is posted.
    std::vector<KQVideoDisplayFrame*> mPosted;
    std::function<void(KQVideoDisplayFrame*)> mOnPost;
    std::vector<uint32> mRevokeCalls;  // 1: allow pending
    uint32 mFlushes = 0;
    uint32 mPersistentShows = 0;
    KQPixmap mPersistent = {};

    // The display lets go of its oldest frame and says so.
    void FreeOldest() {
        if (!mFrames.empty())
            mFrames.pop_front();
        if (mStatusCallback)
            mStatusCallback(0);
    }

    void PostBuffer(KQVideoDisplayFrame* frame) override {
        mPosted.push_back(frame);
        if (mOnPost)
            mOnPost(frame);
        mFrames.push_back(frame);
        if (!mbHold && mFrames.size() > 2)
            mFrames.pop_front();
    }

    bool RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) override {
        mRevokeCalls.push_back(allowPending ? 1 : 0);
        if (mbHold || mFrames.empty() || (mFrames.size() == 1 && !allowPending))
            return false;
        *frame = mFrames.front().release();
        mFrames.pop_front();
        return true;
    }

    void FlushBuffers() override {
        ++mFlushes;
        mFrames.clear();
    }

    int GetQueuedFrames() override {
        if (mQueuedOverride >= 0)
            return mQueuedOverride;
        return mFrames.empty() ? 0 : 1;
    }

    KQVideoDisplayVSyncStatus GetVSyncStatus() override { return {60.0f, mLag}; }
    bool IsScreenFXPreferred() override { return mbScreenFXPreferred; }

    void SetSourcePersistent(bool, const KQPixmap& px, bool, const KQVideoDisplayScreenFXInfo*,
                             IKQVideoDisplayScreenFXEngine*) override {
        ++mPersistentShows;
        mPersistent = px;
    }

    void SetFrameStatusCallback(const kqfunction<void(int)>& callback) override { mStatusCallback = callback; }
    uint8 GetHDRAvailability() override { return mHDR; }
    uint8 GetWCGAvailability() override { return mWCG; }
};

}  // namespace videotest
