// What the video chips need of the display that shows their frames: the frame record GTIA posts,
// the display's frame queue and capability queries, the screen-effect description a frame may
// carry, and the software screen-effect hook. The display back end implements IKQVideoDisplay;
// the chips call nothing else of it.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vecmath.h>
#include <pixmap/pixmap.h>

// The mask types; the names and the name table come with the machine configuration
// (machine/machineconfig.h), the display code uses these values.
enum KQDScreenMaskType : uint8;
constexpr KQDScreenMaskType kKQDMaskNone = static_cast<KQDScreenMaskType>(0);
constexpr KQDScreenMaskType kKQDMaskApertureGrille = static_cast<KQDScreenMaskType>(1);
constexpr KQDScreenMaskType kKQDMaskDotTriad = static_cast<KQDScreenMaskType>(2);
constexpr KQDScreenMaskType kKQDMaskSlotMask = static_cast<KQDScreenMaskType>(3);

// Screen-mask parameters. GTIA reads only the enable flag; the display draws the mask of the
// given type.
struct KQDScreenMaskParams {
    bool mbEnabled = false;
    KQDScreenMaskType mType = kKQDMaskNone;
    float mDotPitch = 1.0f;  // in source pixels (colour clocks)
    float mOpenness = 0.5f;  // 0..1: the part of the pitch the phosphor openings fill

    // Average transmission of the mask: 1 for none.
    float GetMaskIntensityScale() const;
};

// The seven bloom coefficients, in the order of their configuration variables.
struct KQDBloomV2Settings {
    float mCoeffWidthBase = 0;
    float mCoeffWidthBaseSlope = 0;
    float mCoeffWidthAdjustSlope = 0;
    float mShoulderX = 0;
    float mShoulderY = 0;
    float mLimitX = 0;
    float mLimitSlope = 0;
};

// Stores the bloom coefficients for the display and counts the change, so that the display
// rebuilds its bloom at its next frame.
void KQDSetBloomV2Settings(const KQDBloomV2Settings& settings);
const KQDBloomV2Settings& KQDGetBloomV2Settings();
uint32 KQDGetBloomV2SettingsChangeCount();

// The screen effects the display applies to a frame. Fields left at their defaults are off.
struct KQVideoDisplayScreenFXInfo {
    float mScanlineIntensity = 0;      // 0: no scanline gaps
    float mDistortionViewAngleX = 0;   // 0: no curvature
    float mDistortionYRatio = 0;
    float mVignetteIntensity = 0;
    bool mbBloomEnabled = false;
    // Linear-light brightness of the scanline gaps the bloom makes up for; 0: none.
    float mBloomScanlineCompensation = 0;
    float mBloomRadius = 0;
    float mBloomDirectIntensity = 0;
    float mBloomIndirectIntensity = 0;
    float mHDRIntensity = 1;           // white level relative to 80 nits; -1: the host's
    bool mbColorCorrection = false;
    kqfloat3x3 mColorCorrectionMatrix = {};
    float mColorCorrectionGamma = 0;   // 0: sRGB curve
    bool mbScreenMask = false;
    KQDScreenMaskParams mScreenMask;
    float mGamma = 1.0f;               // 1: no gamma stage
    float mPALBlendingOffset = 0;      // vertical chroma offset in source rows; 0: no PAL blending
    bool mbSignedRGBEncoding = false;  // palette in the signed (extended range) encoding
    bool mbMaskIntensityCompensation = false;  // brighten by the mask's average transmission
};

// Field by field; floats with !=, so a record holding a NaN never equals anything.
bool KQVideoDisplayScreenFXInfoDiffers(const KQVideoDisplayScreenFXInfo& a, const KQVideoDisplayScreenFXInfo& b);

// Software rendering of screen effects, for displays that cannot apply them: the result lives in
// a buffer that the engine owns.
class IKQVideoDisplayScreenFXEngine {
public:
    virtual KQPixmap ApplyScreenFX(const KQPixmap& px) = 0;

protected:
    ~IKQVideoDisplayScreenFXEngine() = default;
};

class KQVideoDisplayFrame : public kqrefcount {
public:
    enum : uint32 {
        kFlagVSync = 1u << 2,
        kFlagAdaptiveVSync = 1u << 3,  // only with kFlagVSync
        kFlagAllowFrameSkip = 1u << 11,
    };

    KQPixmap mPixmap = {};
    const uint32* mpPalette = nullptr;
    uint32 mFlags = 0;
    uint32 mFrameNumber = 0;
    // Nits of standard-range white; -1: the host's setting.
    float mSDRWhiteLevel = 80.0f;
    const KQVideoDisplayScreenFXInfo* mpScreenFX = nullptr;  // null: no screen effects
    IKQVideoDisplayScreenFXEngine* mpScreenFXEngine = nullptr;
};

struct KQVideoDisplayVSyncStatus {
    float mRefreshRate = 0;  // -1: unknown
    float mLag = 0;  // seconds the display runs behind
};

class IKQVideoDisplay {
public:
    // Takes a reference to the frame as the pending frame; a frame already pending becomes the
    // previous frame, releasing the one before.
    virtual void PostBuffer(KQVideoDisplayFrame* frame) = 0;
    // Hands back the previous frame, or with allowPending the pending one when there is no
    // previous frame; the caller receives the display's reference. False when there is none.
    virtual bool RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) = 0;
    // Releases the pending and previous frames.
    virtual void FlushBuffers() = 0;
    // 1 while a frame is pending, else 0.
    virtual int GetQueuedFrames() = 0;
    virtual KQVideoDisplayVSyncStatus GetVSyncStatus() = 0;
    virtual bool IsScreenFXPreferred() = 0;
    // Shows a pixmap that stays valid until the next call (frames shown while the machine is
    // stopped). changed: the pixels differ from the last call.
    virtual void SetSourcePersistent(bool changed, const KQPixmap& px, bool allowConversion,
                                     const KQVideoDisplayScreenFXInfo* screenFX,
                                     IKQVideoDisplayScreenFXEngine* engine) = 0;
    // Status 0: a frame was freed. An empty function removes the callback. A display may never
    // call it.
    virtual void SetFrameStatusCallback(const kqfunction<void(int)>& callback) = 0;
    // High-dynamic-range and wide-colour-gamut capability codes.
    virtual uint8 GetHDRAvailability() = 0;
    virtual uint8 GetWCGAvailability() = 0;

protected:
    ~IKQVideoDisplay() = default;
};
