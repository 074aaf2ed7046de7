// The video display object of the desktop front end: it keeps the newest frame the video chip
// posted, hands older frames back for reuse, and once per main-loop pass converts the newest
// frame into its own 32-bit XRGB buffer, from which the active display back end draws. It draws
// nothing itself.
#pragma once

#include <core/videodisplay.h>

#include <base/rect.h>

#include <vector>

struct SDL_Renderer;

class KQVideoDisplaySDL3 final : public IKQVideoDisplay {
public:
    KQVideoDisplaySDL3(SDL_Renderer* renderer, int width, int height);
    ~KQVideoDisplaySDL3();

    KQVideoDisplaySDL3(const KQVideoDisplaySDL3&) = delete;
    KQVideoDisplaySDL3& operator=(const KQVideoDisplaySDL3&) = delete;

    // Releases both frames and deletes the object.
    void Destroy();
    // Releases the pending and previous frames; the picture stays.
    void Reset();
    bool SetSource(bool, const KQPixmap&, bool) { return false; }

    void PostBuffer(KQVideoDisplayFrame* frame) override;
    bool RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) override;
    void FlushBuffers() override;
    int GetQueuedFrames() override { return mpPending ? 1 : 0; }
    KQVideoDisplayVSyncStatus GetVSyncStatus() override;
    bool IsScreenFXPreferred() override { return mbOpenGLMode; }
    void SetSourcePersistent(bool changed, const KQPixmap& px, bool allowConversion,
                             const KQVideoDisplayScreenFXInfo* screenFX, IKQVideoDisplayScreenFXEngine* engine) override;
    void SetFrameStatusCallback(const kqfunction<void(int)>&) override {}
    uint8 GetHDRAvailability() override { return 0; }
    uint8 GetWCGAvailability() override { return 0; }

    int GetFilterMode() const { return 2; }
    double GetSyncDelta() const { return 0.0; }
    bool IsFramePending() const { return mpPending != nullptr; }
    KQRect<sint32> GetMonitorRect() const { return {0, 0, mInitialWidth, mInitialHeight}; }
    bool MapNormSourcePtToDest(kqfloat2&) const { return false; }
    bool MapNormDestPtToSource(kqfloat2&) const { return false; }

    // Converts the pending frame into the pixel buffer; true once any frame has been prepared.
    bool PrepareFrame();

    void SetOpenGLMode(bool enabled) { mbOpenGLMode = enabled; }
    const uint32* GetPixels() const { return mPixels.data(); }
    int GetFrameWidth() const { return mFrameWidth; }
    int GetFrameHeight() const { return mFrameHeight; }
    bool HasScreenFX() const { return mbHasScreenFX; }
    const KQVideoDisplayScreenFXInfo& GetScreenFX() const { return mScreenFX; }
    KQVideoDisplayFrame* GetPendingFrame() const { return mpPending; }
    KQVideoDisplayFrame* GetPreviousFrame() const { return mpPrevious; }

private:
    void RetirePending();
    void ReleaseFrames();

    SDL_Renderer* mpRenderer;
    KQVideoDisplayFrame* mpPending = nullptr;
    KQVideoDisplayFrame* mpPrevious = nullptr;
    int mInitialWidth;
    int mInitialHeight;
    int mFrameWidth = 0;
    int mFrameHeight = 0;
    bool mbOpenGLMode = false;
    bool mbHasScreenFX = false;
    bool mbFrameReady = false;
    KQVideoDisplayScreenFXInfo mScreenFX;
    std::vector<uint32> mPixels;
};
