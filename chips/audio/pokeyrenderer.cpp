#include <chips/audio/pokeyrenderer.h>

#include <core/scheduler.h>

#include <cstring>

namespace {

constexpr uint32 kPolyPeriods[4] = {15, 31, 511, 131071};

// Blocks longer than this many cycles keep 1,520 samples and restart at now.
constexpr uint32 kMaxBlockCycles = 42588;
constexpr uint32 kMaxBlockSamples = 1520;

}  // namespace

QVPokeyRenderer::QVPokeyRenderer() = default;
QVPokeyRenderer::~QVPokeyRenderer() = default;

uint32 QVPokeyRenderer::Now() const {
    return mpScheduler->GetTick();
}

void QVPokeyRenderer::Record(QVPokeyRendererCall call, int channel, uint32 value, uint32 value2) {
    if (mbRecordCalls)
        mCalls.push_back({Now(), call, (uint8)channel, value, value2});
}

void QVPokeyRenderer::Init(QVScheduler* scheduler, QVPokeyTables* tables, IQVSyncAudioSamplePlayer* samplePlayer) {
    mpScheduler = scheduler;
    mpTables = tables;
    mpSamplePlayer = samplePlayer;
    ColdReset();
}

void QVPokeyRenderer::ColdReset() {
    const uint32 now = Now();
    mbInitMode = true;
    mPolyRunMask = 0;
    mTimerFlipFlops = 0x0F;
    mOutputState = 0x30;
    for (DeferredRule& rule : mRules)
        rule.mbActive = false;
    memset(mOutput, 0, sizeof mOutput);
    mBlockStart = now;
    mBlockStartHalf = now * 2;
    mRenderedUpTo = now;
    for (PolyState& poly : mPoly)
        poly = {now, 0};
    for (auto& fires : mFires)
        fires.clear();
    memset(mAUDC, 0, sizeof mAUDC);
    mAUDCTL = 0;
}

void QVPokeyRenderer::SyncTo(const QVPokeyRenderer& other) {
    mRenderedUpTo = other.mRenderedUpTo;
    mBlockStart = other.mBlockStart;
    mBlockStartHalf = other.mBlockStartHalf;
    mLastBlockSamples = other.mLastBlockSamples;
    memset(mOutput, 0, sizeof(float) * mLastBlockSamples);
}

void QVPokeyRenderer::SetChannelEnabled(int channel, bool enabled) {
    if (mbChannelEnabled[channel] == enabled)
        return;
    FlushTo(Now());
    mbChannelEnabled[channel] = enabled;
    Record(QVPokeyRendererCall::kChannelEnabled, channel, enabled);
}

void QVPokeyRenderer::RestartAudioLog(bool) {}

void QVPokeyRenderer::SetFiltersEnabled(bool) {}

void QVPokeyRenderer::SetInitMode(bool initMode) {
    if (mbInitMode == initMode)
        return;
    mbInitMode = initMode;
    Record(QVPokeyRendererCall::kInitMode, 0, initMode);

    // The counters restart so that they read position 0 six cycles later (seven for the
    // 5-bit counter), and stand still while the init mode holds them.
    const uint32 now = Now();
    mPolyRunMask = initMode ? 0 : ~0u;
    static constexpr uint32 kRestartPositions[4] = {9, 24, 505, 131065};
    for (int i = 0; i < 4; ++i)
        mPoly[i] = {now, kRestartPositions[i]};
}

bool QVPokeyRenderer::SetSpeaker(bool on) {
    if (mbSpeaker == on)
        return false;
    mbSpeaker = on;
    Record(QVPokeyRendererCall::kSpeaker, 0, on);
    return true;
}

void QVPokeyRenderer::SetAudioLine2(int level) {
    if (mAudioLine2 == level)
        return;
    mAudioLine2 = level;
    Record(QVPokeyRendererCall::kAudioLine2, 0, (uint32)level);
}

void QVPokeyRenderer::ResetTimers() {
    mTimerFlipFlops = 0x0F;
    mOutputState |= 0x0F;
    Record(QVPokeyRendererCall::kResetTimers, 0, 0);
}

void QVPokeyRenderer::SetAUDCx(int channel, uint8 value) {
    if (mAUDC[channel] == value)
        return;
    mAUDC[channel] = value;
    Record(QVPokeyRendererCall::kAUDC, channel, value);
}

void QVPokeyRenderer::SetAUDCTL(uint8 value) {
    if (mAUDCTL == value)
        return;
    mAUDCTL = value;
    Record(QVPokeyRendererCall::kAUDCTL, 0, value);
}

void QVPokeyRenderer::SetChannelDeferredEvents(int channel, uint32 first, uint32 period) {
    DeferredRule& rule = mRules[channel];
    rule = {true, false, first, period, 0, 0, 0};
    Record(QVPokeyRendererCall::kDeferred, channel, first, period);
}

void QVPokeyRenderer::SetChannelDeferredEventsLinked(int channel, uint32 first, uint32 period, uint32 reload,
                                                     uint32 reloadPeriod, uint32 reloadOffset) {
    DeferredRule& rule = mRules[channel];
    rule = {true, true, first, period, reload, reloadPeriod, reloadOffset};
    Record(QVPokeyRendererCall::kDeferredLinked, channel, first, period);
}

void QVPokeyRenderer::ClearChannelDeferredEvents(int channel, uint32 time) {
    DeferredRule& rule = mRules[channel];
    if (!rule.mbActive)
        return;
    ExpandRule(channel, time);
    rule.mbActive = false;
    Record(QVPokeyRendererCall::kClearDeferred, channel, time);
}

void QVPokeyRenderer::ExpandRule(int channel, uint32 limit) {
    DeferredRule& rule = mRules[channel];
    if (!rule.mbActive)
        return;

    kqfastvector<uint32>& fires = mFires[channel];
    uint32 t = rule.mNext;
    while ((sint32)(t - limit) < 0) {
        fires.push_back(t);
        if (!rule.mbLinked || (sint32)(t + rule.mPeriod - rule.mReload) < 0) {
            t += rule.mPeriod;
        } else {
            t = rule.mReload + rule.mReloadOffset;
            rule.mReload += rule.mReloadPeriod;
        }
    }
    rule.mNext = t;
}

void QVPokeyRenderer::AddSerialNoisePulse(uint32 time) {
    Record(QVPokeyRendererCall::kSerialNoise, 0, time);
}

void QVPokeyRenderer::FlushTo(uint32 t) {
    for (int ch = 0; ch < 4; ++ch)
        ExpandRule(ch, t);
    mRenderedUpTo = t;
}

kqfastvector<uint32> QVPokeyRenderer::TakeFires(int channel) {
    // Fires due in the current cycle have happened.
    ExpandRule(channel, Now() + 1);
    kqfastvector<uint32> fires;
    fires.swap(mFires[channel]);
    return fires;
}

void QVPokeyRenderer::StartBlock() {
    const uint32 now = Now();
    if (now - mBlockStart >= 28)
        mBlockStart = now;
    mBlockStartHalf = mBlockStart * 2;
}

uint64 QVPokeyRenderer::EndBlock(IQVSyncAudioEdgePlayer*) {
    const uint32 now = Now();
    FlushTo(now);
    if (!mbRecordFires) {
        for (auto& fires : mFires)
            fires.clear();
    }

    const uint32 elapsed = now - mBlockStart;
    uint32 samples;
    uint32 newStart;
    if (elapsed < kMaxBlockCycles) {
        samples = elapsed / 28;
        newStart = mBlockStart + 28 * samples;
    } else {
        samples = kMaxBlockSamples;
        newStart = now;
    }

    memset(mOutput, 0, sizeof(float) * samples);
    mLastBlockSamples = samples;
    mBlockStart = newStart;
    return ((uint64)samples << 32) | (uint32)(newStart - 28 * samples);
}

uint32 QVPokeyRenderer::PolyPositionAt(int counter, uint32 t) const {
    const PolyState& poly = mPoly[counter];
    const uint32 period = kPolyPeriods[counter];
    return (uint32)(((uint64)poly.mPosition + ((t - poly.mRefTime) & mPolyRunMask)) % period);
}

QVSaveStatePokeyRenderer QVPokeyRenderer::SaveState() const {
    const uint32 now = Now();
    QVSaveStatePokeyRenderer state;
    state.mPoly4Offset = (uint8)((PolyPositionAt(0, now) + 12) % 15);
    state.mPoly5Offset = (uint8)((PolyPositionAt(1, now) + 27) % 31);
    state.mPoly9Offset = (uint16)PolyPositionAt(2, now);
    state.mPoly17Offset = PolyPositionAt(3, now);
    state.mOutputFlipFlops = (uint8)((mOutputState & 0x30) + mTimerFlipFlops);
    return state;
}

void QVPokeyRenderer::LoadState(const QVSaveStatePokeyRenderer& state) {
    const uint32 now = Now();
    mPoly[0] = {now, (state.mPoly4Offset + 3u) % 15};
    mPoly[1] = {now, (state.mPoly5Offset + 4u) % 31};
    mPoly[2] = {now, state.mPoly9Offset % 511u};
    mPoly[3] = {now, state.mPoly17Offset % 131071u};
    mTimerFlipFlops = state.mOutputFlipFlops & 0x0F;
    mOutputState = state.mOutputFlipFlops & 0x3F;
}
