#include <chips/audio/pokeyrenderer.h>

#include <base/cpufeatures.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/pokeytables.h>
#include <core/configvar.h>
#include <core/logchannel.h>
#include <core/scheduler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_POKEY_WIDE_CLAMP 1
#endif

// "POKEYTEV": every span the renderer processes and every output event in it.
QVLogChannel g_QVLCPokeyTEV(false, 0, "POKEYTEV", "POKEY timer events");
static const bool sPokeyTEVRegistered = (QVLogRegisterChannel(&g_QVLCPokeyTEV), true);

// Amplitude of the console speaker's click through its filter (squared).
QVConfigVarFloat g_QVCVConsoleSpeakerVolume("audio.console_speaker_volume", 0.15f);

namespace {

// The band-limited step: 29 phases (half-cycles 0-28 after a sample boundary) of eight taps;
// phases 29-55 are the rows 56 - phase reversed.
constexpr float kPokeyHiFilterTable[29][8] = {
    {0.004955f, -0.053608f, 0.173232f, 0.750841f, 0.173232f, -0.053608f, 0.004955f, 0.000000f},
    {0.004922f, -0.051972f, 0.161298f, 0.750553f, 0.185414f, -0.055186f, 0.004967f, 0.000006f},
    {0.004871f, -0.050287f, 0.149618f, 0.749702f, 0.197827f, -0.056704f, 0.004961f, 0.000011f},
    {0.004804f, -0.048562f, 0.138207f, 0.748291f, 0.210465f, -0.058148f, 0.004927f, 0.000017f},
    {0.004726f, -0.046804f, 0.127070f, 0.746314f, 0.223310f, -0.059515f, 0.004871f, 0.000028f},
    {0.004631f, -0.045024f, 0.116218f, 0.743783f, 0.236350f, -0.060791f, 0.004793f, 0.000039f},
    {0.004524f, -0.043216f, 0.105659f, 0.740701f, 0.249573f, -0.061973f, 0.004681f, 0.000050f},
    {0.004407f, -0.041396f, 0.095396f, 0.737067f, 0.262967f, -0.063048f, 0.004541f, 0.000067f},
    {0.004278f, -0.039571f, 0.085441f, 0.732892f, 0.276509f, -0.064007f, 0.004368f, 0.000090f},
    {0.004144f, -0.037740f, 0.075799f, 0.728182f, 0.290190f, -0.064847f, 0.004160f, 0.000112f},
    {0.004004f, -0.035915f, 0.066477f, 0.722945f, 0.303988f, -0.065553f, 0.003920f, 0.000134f},
    {0.003858f, -0.034101f, 0.057473f, 0.717187f, 0.317888f, -0.066119f, 0.003645f, 0.000168f},
    {0.003707f, -0.032292f, 0.048794f, 0.710920f, 0.331877f, -0.066533f, 0.003326f, 0.000202f},
    {0.003556f, -0.030506f, 0.040445f, 0.704148f, 0.345934f, -0.066786f, 0.002973f, 0.000235f},
    {0.003399f, -0.028743f, 0.032427f, 0.696895f, 0.360041f, -0.066870f, 0.002576f, 0.000274f},
    {0.003242f, -0.027007f, 0.024745f, 0.689166f, 0.374177f, -0.066781f, 0.002133f, 0.000325f},
    {0.003085f, -0.025299f, 0.017393f, 0.680976f, 0.388331f, -0.066502f, 0.001646f, 0.000370f},
    {0.002929f, -0.023619f, 0.010371f, 0.672330f, 0.402476f, -0.066026f, 0.001114f, 0.000426f},
    {0.002772f, -0.021985f, 0.003685f, 0.663255f, 0.416598f, -0.065343f, 0.000532f, 0.000487f},
    {0.002615f, -0.020383f, -0.002665f, 0.653746f, 0.430675f, -0.064442f, -0.000095f, 0.000549f},
    {0.002464f, -0.018826f, -0.008691f, 0.643844f, 0.444683f, -0.063322f, -0.000773f, 0.000622f},
    {0.002313f, -0.017315f, -0.014380f, 0.633553f, 0.458614f, -0.061973f, -0.001506f, 0.000694f},
    {0.002167f, -0.015847f, -0.019750f, 0.622882f, 0.472432f, -0.060377f, -0.002285f, 0.000778f},
    {0.002022f, -0.014431f, -0.024791f, 0.611863f, 0.486135f, -0.058535f, -0.003125f, 0.000862f},
    {0.001882f, -0.013059f, -0.029517f, 0.600501f, 0.499686f, -0.056435f, -0.004009f, 0.000952f},
    {0.001747f, -0.011743f, -0.033924f, 0.588819f, 0.513070f, -0.054072f, -0.004950f, 0.001053f},
    {0.001618f, -0.010477f, -0.038029f, 0.576839f, 0.526278f, -0.051435f, -0.005947f, 0.001154f},
    {0.001495f, -0.009262f, -0.041820f, 0.564572f, 0.539272f, -0.048517f, -0.007000f, 0.001260f},
    {0.001378f, -0.008103f, -0.045314f, 0.552039f, 0.552039f, -0.045314f, -0.008103f, 0.001378f},
};

constexpr uint32 kPokeyPolyPeriods[4] = {15, 31, 511, 131071};

// Counter positions that read position 0 six cycles after init mode ends (seven for the
// 5-bit counter).
constexpr uint32 kPokeyPolyRestart[4] = {9, 24, 505, 131065};

// Volume bit 0 weighs 1, bit 1 weighs 5, bit 2 weighs 25, bit 3 weighs 50 in the mix index.
constexpr sint32 kPokeyVolMixLookup[16] = {0, 1, 5, 6, 25, 26, 30, 31, 50, 51, 55, 56, 75, 76, 80, 81};

// Output event kinds 0-3 toggle a channel's flip-flop, 4 and 5 latch channel 1's or 2's
// flip-flop into its high-pass flip-flop, 6 only marks a re-evaluation. They act on the
// working state: bits 0-3 channel outputs, 4-5 the flip-flops of channels 1 and 2.
constexpr uint8 kChannelOutputAndMask[8] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3E, 0x3D, 0x3F, 0x3F};
constexpr uint8 kChannelOutputXorMask[8] = {0x11, 0x22, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00};

constexpr uint32 kPokeyEventEnd = 0xFFFFFFFF;
constexpr uint32 kPokeyMaxSpan = 49152;
constexpr uint32 kPokeyMaxQueuedChanges = 40000;
constexpr uint32 kPokeyMaxNoisePulses = 65536;
constexpr uint32 kPokeyReservedFires = 1280;
// Blocks longer than this many cycles keep 1,520 samples and restart at now.
constexpr uint32 kPokeyMaxBlockCycles = 42588;
constexpr uint32 kPokeyMaxBlockSamples = 1520;
// Last half-cycle offset whose impulse still fits the output buffer.
constexpr uint32 kPokeyMaxImpulseOffset = kPokeyMaxBlockSamples * 56 - 1;
// The console speaker's impulse response among the stock samples.
constexpr QVAudioSampleId kPokeySpeakerSample = 6;

// The step's 56 half-cycle phases expanded from the 29 stored ones, made at compile time (a
// table made on first use costs every step its guard's test and a stack frame).
struct PokeyStepTable {
    alignas(16) float mTaps[56][8];

    constexpr PokeyStepTable() : mTaps() {
        for (int phase = 0; phase < 56; ++phase) {
            for (int j = 0; j < 8; ++j)
                mTaps[phase][j] = phase < 29 ? kPokeyHiFilterTable[phase][j] : kPokeyHiFilterTable[56 - phase][7 - j];
        }
    }
};

constexpr PokeyStepTable kPokeyStepTable;

// Output state (bits 0-3 channel flip-flops, 4-5 high-pass flip-flops) to working state.
inline uint8 PokeyWorkingState(uint8 os) {
    return (uint8)((os & 0x0C) | ((os ^ (os >> 4)) & 3) | ((os & 3) << 4));
}

inline uint8 PokeyOutputStateFromWorking(uint8 w) {
    return (uint8)((w & 0x0C) | ((w >> 4) & 3) | (((w >> 4) ^ w) & 3) << 4);
}

// Merges two lists sorted by word value and ended by kPokeyEventEnd.
void MergePokeyEvents(uint32* dst, const uint32* a, const uint32* b) {
    for (;;) {
        const uint32 x = *a;
        const uint32 y = *b;
        if (x <= y) {
            *dst++ = x;
            if (x == kPokeyEventEnd)
                return;
            ++a;
        } else {
            *dst++ = y;
            ++b;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fire routines

template<int Channel, uint8 Distortion, bool Audible, bool NineBit>
const uint32* QVPokeyRenderer::FireTimer(uint32*& dstRef, const uint32* src, uint32 base, uint32 length) {
    // Channel n samples the counters at (t - S) + 6 - n = (t - base) + 3 - (n - 1).
    const uint8* const poly4 = mpPolyRead[0] + 3 - Channel;
    const uint8* const poly5 = mpPolyRead[1] + 3 - Channel;
    const uint8* const polyN = NineBit ? mpPolyRead[2] + 3 - Channel : mpPolyRead[3] + 3 - Channel;
    constexpr int kNoiseShift = NineBit ? 1 : 0;

    uint32* dst = dstRef;
    uint32 ff = (mTimerFlipFlops >> Channel) & 1;
    for (;;) {
        const uint32 d = *src - base;
        if (d >= length)
            break;
        ++src;

        uint32 next;
        if constexpr (Distortion == 0x00) {  // 5-bit gate on the 17/9-bit counter
            const uint32 gate = (poly5[d] >> 2) & 1;
            const uint32 noise = (polyN[d] >> kNoiseShift) & 1;
            next = ff ^ ((ff ^ noise) & gate);
        } else if constexpr (Distortion == 0x20) {  // 5-bit gate on a toggle
            next = ff ^ ((poly5[d] >> 2) & 1);
        } else if constexpr (Distortion == 0x40) {  // 5-bit gate on the 4-bit counter
            const uint32 gate = (poly5[d] >> 2) & 1;
            next = ff ^ ((ff ^ ((poly4[d] >> 3) & 1)) & gate);
        } else if constexpr (Distortion == 0x80) {  // 17/9-bit counter
            next = (polyN[d] >> kNoiseShift) & 1;
        } else if constexpr (Distortion == 0xA0) {  // pure tone
            next = ff ^ 1;
        } else {  // 4-bit counter
            next = (poly4[d] >> 3) & 1;
        }

        if constexpr (Audible) {
            // The output follows two cycles after the underflow: (t - S + 2) = d.
            *dst = (d << 15) + Channel;
            dst += next ^ ff;
        }
        ff = next;
    }

    mTimerFlipFlops = (uint8)((mTimerFlipFlops & ~(1u << Channel)) | (ff << Channel));
    dstRef = dst;
    return src;
}

namespace {

// AUDC bits 7-5 to the six distortions A-F (0x00, 0x20, 0x40, 0x80, 0xA0, 0xC0).
constexpr uint8 PokeyDistortionOf(size_t audcHigh) {
    constexpr uint8 kDistortions[8] = {0x00, 0x20, 0x40, 0x20, 0x80, 0xA0, 0xC0, 0xA0};
    return kDistortions[(audcHigh >> 1) & 7];
}

// Only the distortions that read the 17-bit counter have a nine-bit form.
constexpr bool PokeyUsesNoise(size_t audcHigh) {
    return PokeyDistortionOf(audcHigh) == 0x00 || PokeyDistortionOf(audcHigh) == 0x80;
}

}  // namespace

template<int Channel, bool NineBit, bool Audible, size_t... I>
constexpr QVPokeyRenderer::FireRoutineRow QVPokeyRenderer::MakeFireRoutineRow(
    std::index_sequence<I...>) {
    // Odd AUDC >> 4 values are volume-only: their flip-flop only advances.
    return {{&QVPokeyRenderer::FireTimer<Channel, PokeyDistortionOf(I), Audible && !(I & 1),
                                         NineBit && PokeyUsesNoise(I)>...}};
}

template<int Channel, bool NineBit>
constexpr QVPokeyRenderer::FireRoutineTable QVPokeyRenderer::MakeFireRoutineTable() {
    return {{MakeFireRoutineRow<Channel, NineBit, false>(std::make_index_sequence<16>()),
             MakeFireRoutineRow<Channel, NineBit, true>(std::make_index_sequence<16>())}};
}

const QVPokeyRenderer::FireRoutineTable QVPokeyRenderer::kFireRoutines[8] = {
    MakeFireRoutineTable<0, false>(), MakeFireRoutineTable<0, true>(), MakeFireRoutineTable<1, false>(),
    MakeFireRoutineTable<1, true>(),  MakeFireRoutineTable<2, false>(), MakeFireRoutineTable<2, true>(),
    MakeFireRoutineTable<3, false>(), MakeFireRoutineTable<3, true>(),
};

// ---------------------------------------------------------------------------------------------
// Set-up

QVPokeyRenderer::QVPokeyRenderer() : mpEdgeBuffer(new QVSyncAudioEdgeBuffer(1.0f, 1.0f, "PokeyRenderer")) {
    // Room for a frame's fires of a channel on the 64 kHz clock (up to 1,271 in a PAL frame, and
    // the span's stop entry), so that a span of a frame with a tone at that rate does not grow the
    // lists.
    for (int ch = 0; ch < 4; ++ch) {
        mFires[ch].reserve(kPokeyReservedFires);
        mEvents[ch].reserve(kPokeyReservedFires);
    }
}

QVPokeyRenderer::~QVPokeyRenderer() = default;

uint32 QVPokeyRenderer::Now() const {
    return mpScheduler->GetTick();
}

void QVPokeyRenderer::RecordCall(QVPokeyRendererCall call, int channel, uint32 value, uint32 value2) {
    mCalls.push_back({Now(), call, (uint8)channel, value, value2});
}

void QVPokeyRenderer::Init(QVScheduler* scheduler, QVPokeyTables* tables, IQVSyncAudioSamplePlayer* samplePlayer) {
    mpScheduler = scheduler;
    mpTables = tables;
    mpSamplePlayer = samplePlayer;
    if (samplePlayer) {
        QVAudioGroupDesc desc;
        desc.mMix = kQVAudioMix_Other;
        desc.mbSupersede = false;
        mpSoundGroup = samplePlayer->CreateGroup(desc);
        mpConvolutionPlayer = samplePlayer->CreateConvolutionPlayer(kPokeySpeakerSample);
    }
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
    mIntegrator = 0;
    mLastLevel = 0;
    memset(mOutput, 0, sizeof mOutput);
    memset(mSamples, 0, sizeof mSamples);
    mImpulseEnd = 0;
    mZeroSamples = 0;
    mpEdgeBuffer->mEdges.clear();
    mBlockStart = now;
    mBlockStartHalf = now * 2;
    mRenderedUpTo = now;
    for (PolyState& poly : mPoly)
        poly = {now, 0};
    for (int ch = 0; ch < 4; ++ch) {
        mFires[ch].clear();
        mFiresConsumed[ch] = 0;
        mVolumeIndex[ch] = 0;
        mMixContribution[ch] = 0;
    }
    mChanges.clear();
    memset(mAUDC, 0, sizeof mAUDC);
    memset(mAppliedAUDC, 0, sizeof mAppliedAUDC);
    mAUDCTL = 0;
    mAppliedAUDCTL = 0;
    mVolumeOnlyMask = 0;
    mNonZeroVolumeMask = 0;
    mLevelsVersion = 0;
    mSilentRules = kSilentRulesStale;
    EvaluateOutput(now * 2);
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
    const uint32 now = Now();
    FlushTo(now);
    LogReevaluation(now * 2);
    mbChannelEnabled[channel] = enabled;
    UpdateChannelVolume(channel);
    EvaluateOutput(now * 2);
    Record(QVPokeyRendererCall::kChannelEnabled, channel, enabled);
}

void QVPokeyRenderer::SetFiltersEnabled(bool enable) {
    if (!enable)
        mIntegrator = 0;
}

// ---------------------------------------------------------------------------------------------
// Reports from the chip

void QVPokeyRenderer::QueueChange(uint8 type, uint8 value) {
    const uint32 now = Now();
    mChanges.push_back({now, type, value});
    if (mChanges.size() >= kPokeyMaxQueuedChanges)
        FlushTo(now);
}

void QVPokeyRenderer::SetInitMode(bool initMode) {
    if (mbInitMode == initMode)
        return;
    mbInitMode = initMode;
    Record(QVPokeyRendererCall::kInitMode, 0, initMode);
    QueueChange(kChangeInitMode, initMode ? 1 : 0);
}

bool QVPokeyRenderer::SetSpeaker(bool on) {
    if (mbSpeaker == on)
        return false;
    mbSpeaker = on;
    Record(QVPokeyRendererCall::kSpeaker, 0, on);

    const uint32 now = Now();
    if (mbSpeakerFilterEnabled) {
        const float v = g_QVCVConsoleSpeakerVolume;
        const float amplitude = on ? -v * v : v * v;
        if (mpConvolutionPlayer)
            mpConvolutionPlayer->Play(now, amplitude);
        else if (mpSamplePlayer && mpSoundGroup)
            mpSamplePlayer->AddSound(*mpSoundGroup, 0, kPokeySpeakerSample, amplitude);
    } else {
        const float level = mpTables ? mpTables->mSpeakerLevel : 0.0f;
        mpEdgeBuffer->mEdges.push_back({now, on ? -level : level});
    }
    return true;
}

void QVPokeyRenderer::SetAudioLine2(int level) {
    if (mAudioLine2 == level)
        return;
    mpEdgeBuffer->mEdges.push_back({Now(), (float)(level - mAudioLine2) / 60.0f});
    mAudioLine2 = level;
    Record(QVPokeyRendererCall::kAudioLine2, 0, (uint32)level);
}

void QVPokeyRenderer::ResetTimers() {
    Record(QVPokeyRendererCall::kResetTimers, 0, 0);
    QueueChange(kChangeResetTimers, 0);
}

void QVPokeyRenderer::SetAUDCx(int channel, uint8 value) {
    if (mAUDC[channel] == value)
        return;
    mAUDC[channel] = value;
    Record(QVPokeyRendererCall::kAUDC, channel, value);
    QueueChange((uint8)(kChangeAUDC1 + channel), value);
}

void QVPokeyRenderer::SetAUDCTL(uint8 value) {
    if (mAUDCTL == value)
        return;
    mAUDCTL = value;
    Record(QVPokeyRendererCall::kAUDCTL, 0, value);
    QueueChange(kChangeAUDCTL, value);
}

void QVPokeyRenderer::AppendFire(int channel, uint32 t) {
    mFires[channel].push_back(t);
    if (mbRecordFires)
        mRecordedFires[channel].push_back(t);
}

void QVPokeyRenderer::AddChannelEvent(int channel) {
    AppendFire(channel, Now());
}

void QVPokeyRenderer::SetChannelDeferredEvents(int channel, uint32 first, uint32 period) {
    mRules[channel] = {true, false, first, period, 0, 0, 0};
    mSilentRules = kSilentRulesStale;
    Record(QVPokeyRendererCall::kDeferred, channel, first, period);
}

void QVPokeyRenderer::SetChannelDeferredEventsLinked(int channel, uint32 first, uint32 period, uint32 reload,
                                                     uint32 reloadPeriod, uint32 reloadOffset) {
    mRules[channel] = {true, true, first, period, reload, reloadPeriod, reloadOffset};
    mSilentRules = kSilentRulesStale;
    Record(QVPokeyRendererCall::kDeferredLinked, channel, first, period);
}

void QVPokeyRenderer::ClearChannelDeferredEvents(int channel, uint32 time) {
    DeferredRule& rule = mRules[channel];
    if (!rule.mbActive)
        return;
    ExpandRule(channel, time);
    rule.mbActive = false;
    mSilentRules = kSilentRulesStale;
    Record(QVPokeyRendererCall::kClearDeferred, channel, time);
}

void QVPokeyRenderer::RetimeChannelDeferredEvents(int channel, uint32 time, uint32 first, uint32 period) {
    DeferredRule& rule = mRules[channel];
    if (rule.mbActive) {
        ExpandRule(channel, time);
        Record(QVPokeyRendererCall::kClearDeferred, channel, time);
    }
    // A plain rule that follows a plain rule leaves the silent mask as it is.
    if (!rule.mbActive || rule.mbLinked)
        mSilentRules = kSilentRulesStale;
    rule = {true, false, first, period, 0, 0, 0};
    Record(QVPokeyRendererCall::kDeferred, channel, first, period);
}

namespace {

// Appends count fires at first, first + period, ...
void PokeyAppendFires(kqfastvector<uint32>& fires, uint32 first, uint32 period, uint32 count) {
    const size_t size = fires.size();
    fires.resize(size + count);
    uint32* p = fires.data() + size;
    uint32 t = first;
    for (uint32 k = 0; k < count; ++k, t += period)
        p[k] = t;
}

}  // namespace

void QVPokeyRenderer::ExpandRule(int channel, uint32 limit) {
    DeferredRule& rule = mRules[channel];
    if (!rule.mbActive)
        return;
    if (rule.mbLinked) [[unlikely]] {
        ExpandLinkedRule(channel, limit);
        return;
    }

    // Every fire before the limit at once.
    const uint32 t = rule.mNext;
    if ((sint32)(t - limit) >= 0)
        return;
    const uint32 count = (limit - t - 1) / rule.mPeriod + 1;
    PokeyAppendFires(mFires[channel], t, rule.mPeriod, count);
    if (mbRecordFires) [[unlikely]]
        PokeyAppendFires(mRecordedFires[channel], t, rule.mPeriod, count);
    rule.mNext = t + count * rule.mPeriod;
}

void QVPokeyRenderer::ExpandLinkedRule(int channel, uint32 limit) {
    DeferredRule& rule = mRules[channel];
    uint32 t = rule.mNext;
    while ((sint32)(t - limit) < 0) {
        AppendFire(channel, t);
        if ((sint32)(t + rule.mPeriod - rule.mReload) < 0) {
            t += rule.mPeriod;
        } else {
            t = rule.mReload + rule.mReloadOffset;
            rule.mReload += rule.mReloadPeriod;
        }
    }
    rule.mNext = t;
}

// Channels whose rule fires only move their own flip-flop: silent (no volume, or volume-only)
// and not clocking a high-pass flip-flop. Linked rules and recorded fires are always listed.
uint8 QVPokeyRenderer::SilentRuleMask() const {
    if (mbRecordFires)
        return 0;
    // By channel bits: AUDCTL bit 2 counts for channels 1 and 3, bit 1 for 2 and 4; of them
    // channels 3 and 4 clock the high-pass flip-flops.
    const uint32 audctl = mAppliedAUDCTL;
    const uint32 highPass = (((audctl >> 2) & 1) | (audctl & 2)) * 5;
    uint32 plain = 0, volume = 0, volumeOnly = 0;
#pragma GCC unroll 4
    for (int ch = 0; ch < 4; ++ch) {
        plain |= (uint32)(mRules[ch].mbActive & !mRules[ch].mbLinked) << ch;
        volume |= (uint32)(mVolumeIndex[ch] != 0) << ch;
        volumeOnly |= (uint32)((mAppliedAUDC[ch] >> 4) & 1) << ch;
    }
    return (uint8)(plain & (~(volume | highPass) | volumeOnly) & ~(highPass & 12));
}

// The fires of a silent channel's rule with base <= t < base + length, as the silent fire
// routine would process them, from the rule alone: only the flip-flop's last value counts. The
// 5-bit counter's read window starts within its first period, so the gate seen by fires k and
// k + 31 is the same.
void QVPokeyRenderer::WalkSilentRule(int ch, uint32 base, uint32 length) {
    DeferredRule& rule = mRules[ch];
    const uint32 period = rule.mPeriod;
    uint32 d = rule.mNext - base;
    if ((sint32)d < 0) {
        // Fires older than the span (none is expected) are dropped.
        const uint32 late = (uint32)-(sint32)d;
        const uint32 skip = (late + period - 1) / period;
        d += skip * period;
        rule.mNext += skip * period;
    }
    if (d >= length)
        return;

    const uint32 n = (length - 1 - d) / period + 1;
    const uint32 last = d + (n - 1) * period;
    rule.mNext += n * period;

    const uint8 audcHigh = mAppliedAUDC[ch] >> 4;
    const uint8 distortion = PokeyDistortionOf(audcHigh);
    const bool nineBit = (mAppliedAUDCTL & 0x80) && PokeyUsesNoise(audcHigh);
    const uint8* const poly4 = mpPolyRead[0] + 3 - ch;
    const uint8* const poly5 = mpPolyRead[1] + 3 - ch;
    const uint8* const polyN = nineBit ? mpPolyRead[2] + 3 - ch : mpPolyRead[3] + 3 - ch;
    const int noiseShift = nineBit ? 1 : 0;
    const uint32 cycle = std::min(n, 31u);

    uint32 ff = (mTimerFlipFlops >> ch) & 1;
    switch (distortion) {
        case 0x00:    // 5-bit gate on the 17/9-bit counter: the last fire with the gate open
        case 0x40: {  // 5-bit gate on the 4-bit counter
            uint32 e = last;
            for (uint32 k = 0; k < cycle; ++k, e -= period) {
                if ((poly5[e] >> 2) & 1) {
                    ff = distortion == 0x00 ? (polyN[e] >> noiseShift) & 1 : (poly4[e] >> 3) & 1;
                    break;
                }
            }
            break;
        }
        case 0x20: {  // 5-bit gate on a toggle: the parity of the open gates
            const uint32 partial = n % 31;
            uint32 whole = 0, part = 0;
            uint32 e = d;
            for (uint32 k = 0; k < cycle; ++k, e += period) {
                const uint32 gate = (poly5[e] >> 2) & 1;
                whole ^= gate;
                if (k < partial)
                    part ^= gate;
            }
            ff ^= ((n / 31) & 1 ? whole : 0) ^ part;
            break;
        }
        case 0x80:
            ff = (polyN[last] >> noiseShift) & 1;
            break;
        case 0xA0:
            ff ^= n & 1;
            break;
        default:
            ff = (poly4[last] >> 3) & 1;
            break;
    }
    mTimerFlipFlops = (uint8)((mTimerFlipFlops & ~(1u << ch)) | (ff << ch));
}

void QVPokeyRenderer::AddSerialNoisePulse(uint32 time) {
    Record(QVPokeyRendererCall::kSerialNoise, 0, time);
    if (mNoisePulses.size() > kPokeyMaxNoisePulses)
        return;
    if (!mNoisePulses.empty() && (sint32)(time - mNoisePulses.back()) <= 0)
        return;
    mNoisePulses.push_back(time);
}

kqfastvector<uint32> QVPokeyRenderer::TakeFires(int channel) {
    // Fires due in the current cycle have happened.
    ExpandRule(channel, Now() + 1);
    kqfastvector<uint32> fires;
    fires.swap(mRecordedFires[channel]);
    return fires;
}

// ---------------------------------------------------------------------------------------------
// Replaying the reports

void QVPokeyRenderer::RenderTo(uint32 e) {
    while (mRenderedUpTo != e) {
        const uint32 left = e - mRenderedUpTo;
        RenderSpan(mRenderedUpTo + std::min(left, kPokeyMaxSpan));
    }
}

void QVPokeyRenderer::FlushTo(uint32 t) {
    if (!mChanges.empty()) [[unlikely]] {
        FlushChanges(t);
        return;
    }
    // Nothing queued: only the spans up to t.
    const uint32 e = (sint32)(t - mRenderedUpTo) < 0 ? mRenderedUpTo : t;
    RenderTo(e);
    LogReevaluation(e * 2);
}

// The queued changes in time order, each applied after the spans up to its time.
void QVPokeyRenderer::FlushChanges(uint32 t) {
    mChanges.push_back({t, kChangeFlush, 0});

    size_t next = 0;
    while (next < mChanges.size()) {
        uint32 e = mChanges[next].mTime;
        if ((sint32)(e - mRenderedUpTo) < 0)
            e = mRenderedUpTo;
        RenderTo(e);
        LogReevaluation(e * 2);

        // Every event not after e, in queue order.
        bool reevaluate = false;
        for (; next < mChanges.size() && (sint32)(mChanges[next].mTime - e) <= 0; ++next) {
            const ChangeEvent& ev = mChanges[next];
            switch (ev.mType) {
                case kChangeAUDC1:
                case kChangeAUDC1 + 1:
                case kChangeAUDC1 + 2:
                case kChangeAUDC1 + 3:
                    mAppliedAUDC[ev.mType] = ev.mValue;
                    UpdateChannelVolume(ev.mType);
                    reevaluate = true;
                    break;
                case kChangeAUDCTL: {
                    const uint8 cleared = mAppliedAUDCTL & ~ev.mValue;
                    mAppliedAUDCTL = ev.mValue;
                    mSilentRules = kSilentRulesStale;
                    // Without its clock the high-pass flip-flop is held at 1.
                    const uint8 before = mOutputState;
                    if (cleared & 4)
                        mOutputState |= 0x10;
                    if (cleared & 2)
                        mOutputState |= 0x20;
                    reevaluate |= mOutputState != before;
                    break;
                }
                case kChangeInitMode:
                    mPolyRunMask = ev.mValue ? 0 : ~0u;
                    for (int i = 0; i < 4; ++i)
                        mPoly[i] = {e, kPokeyPolyRestart[i]};
                    break;
                case kChangeResetTimers:
                    mTimerFlipFlops = 0x0F;
                    mOutputState |= 0x0F;
                    reevaluate = true;
                    break;
                default:
                    break;
            }
        }

        if (reevaluate) {
            EvaluateOutput(e * 2);
            LogReevaluation(e * 2);
        }
    }
    mChanges.clear();
}

void QVPokeyRenderer::UpdateChannelVolume(int channel) {
    const uint8 audc = mAppliedAUDC[channel];
    const uint8 bit = (uint8)(1 << channel);
    mVolumeIndex[channel] = mbChannelEnabled[channel] ? (uint8)(audc & 15) : 0;
    mMixContribution[channel] = kPokeyVolMixLookup[mVolumeIndex[channel]];
    mVolumeOnlyMask = (uint8)((mVolumeOnlyMask & ~bit) | ((audc & 0x10) ? bit : 0));
    mNonZeroVolumeMask = (uint8)((mNonZeroVolumeMask & ~bit) | ((audc & 15) ? bit : 0));
    mLevelsVersion = 0;
    mSilentRules = kSilentRulesStale;
}

uint8 QVPokeyRenderer::OutputMask() const {
    return (uint8)((PokeyWorkingState(mOutputState) | mVolumeOnlyMask) & 15);
}

void QVPokeyRenderer::EvaluateOutput(uint32 halfCycleTime) {
    const uint8 mask = OutputMask();
    sint32 index = 0;
#pragma GCC unroll 4
    for (int ch = 0; ch < 4; ++ch)
        index += mMixContribution[ch] & -(sint32)((mask >> ch) & 1);
    InsertLevel(halfCycleTime, mpTables->mMix[index]);
}

namespace {

// Adds a step of delta at half-cycle offset p (at most kPokeyMaxImpulseOffset) from the block
// start to the impulses; returns the index past its last tap.
inline uint32 PokeyAddStep(float* impulses, uint32 p, float delta) {
    const float* taps = kPokeyStepTable.mTaps[p % 56];
    float* out = impulses + p / 56;
#if defined(__SSE2__)
    const __m128 d = _mm_set1_ps(delta);
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(_mm_load_ps(taps), d), _mm_loadu_ps(out)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_mul_ps(_mm_load_ps(taps + 4), d), _mm_loadu_ps(out + 4)));
#else
    for (int j = 0; j < 8; ++j)
        out[j] += delta * taps[j];
#endif
    return p / 56 + 8;
}

}  // namespace

void QVPokeyRenderer::InsertLevel(uint32 halfCycleTime, float level) {
    const float delta = level - mLastLevel;
    mLastLevel = level;

    const uint32 p = halfCycleTime - mBlockStartHalf;
    if (p > kPokeyMaxImpulseOffset)
        return;
    const uint32 end = PokeyAddStep(mOutput, p, delta);
    // A step of 0 adds nothing (the impulses hold no negative zero).
    if (delta != 0.0f)
        mImpulseEnd = std::max(mImpulseEnd, end);
}

// Each mask's index is that of the mask without its lowest channel plus that channel's
// contribution (a volume-only channel counts in every mask): no branch on the bits.
void QVPokeyRenderer::RebuildLevels() {
    sint32 contribution[4];
    sint32 index[16];
    index[0] = 0;
#pragma GCC unroll 4
    for (int ch = 0; ch < 4; ++ch) {
        contribution[ch] = mMixContribution[ch] & -(sint32)((~mVolumeOnlyMask >> ch) & 1);
        index[0] += mMixContribution[ch] & -(sint32)((mVolumeOnlyMask >> ch) & 1);
    }
#pragma GCC unroll 15
    for (uint32 mask = 1; mask < 16; ++mask)
        index[mask] = index[mask & (mask - 1)] + contribution[__builtin_ctz(mask)];
#pragma GCC unroll 16
    for (uint32 mask = 0; mask < 16; ++mask)
        mLevels[mask] = mpTables->mMix[index[mask]];
    mLevelsVersion = mpTables->mMixVersion;
}

// The latches of channel 3's or 4's high-pass flip-flop (ch 2 or 3), half a cycle after the
// channel's fires of the span, merged into the list of the channel it filters.
void QVPokeyRenderer::MergeHighPassLatches(int ch, uint32 consumed, size_t pending, uint32 start, uint32 length,
                                           size_t* counts) {
    const kqfastvector<uint32>& fires = mFires[ch];
    kqfastvector<uint32>& target = mEvents[ch - 2];
    const uint32 kind = (uint32)ch + 2;
    // Latch events, in the merge buffer, then merged into the low channel's list.
    mMerge34.resize(pending + 1);
    uint32* hp = mMerge34.data();
    for (size_t i = consumed; i < consumed + pending; ++i) {
        const uint32 d = fires[i] - start;
        if ((sint32)d < 0)
            continue;
        if (d >= length)
            break;
        *hp++ = (d << 15) + 0x4000 + kind;
    }
    *hp = kPokeyEventEnd;
    const size_t lowCount = counts[ch - 2];
    mMerge12.resize(lowCount + pending + 1);
    MergePokeyEvents(mMerge12.data(), target.data(), mMerge34.data());
    target.swap(mMerge12);
    counts[ch - 2] = lowCount + (size_t)(hp - mMerge34.data());
}

void QVPokeyRenderer::DropConsumedFires(int ch) {
    kqfastvector<uint32>& fires = mFires[ch];
    fires.erase(fires.begin(), fires.begin() + mFiresConsumed[ch]);
    mFiresConsumed[ch] = 0;
}

const uint32* QVPokeyRenderer::MergeChannelEvents(const size_t* counts) {
    mMerge12.resize(counts[0] + counts[1] + 1);
    mMerge34.resize(counts[2] + counts[3] + 1);
    mMergeAll.resize(counts[0] + counts[1] + counts[2] + counts[3] + 1);
    MergePokeyEvents(mMerge12.data(), mEvents[0].data(), mEvents[1].data());
    MergePokeyEvents(mMerge34.data(), mEvents[2].data(), mEvents[3].data());
    MergePokeyEvents(mMergeAll.data(), mMerge12.data(), mMerge34.data());
    return mMergeAll.data();
}

// The outputs of channels that became audible (resync) take their timer flip-flops.
void QVPokeyRenderer::ResyncOutputs(uint32 start, uint8 resync) {
    mOutputState ^= resync;
    EvaluateOutput(start * 2);
    LogReevaluation(start * 2);
}

void QVPokeyRenderer::RenderSpan(uint32 end) {
    const uint32 start = mRenderedUpTo;
    const uint32 length = end - start;

    // 1. Rules up to the end of the span. The rules of silent channels are walked in step 6
    //    without listing their fires.
    uint8 silentRules = mSilentRules;
    if (silentRules == kSilentRulesStale) [[unlikely]]
        silentRules = mSilentRules = SilentRuleMask();
    for (int ch = 0; ch < 4; ++ch) {
        if (!(silentRules & (1 << ch)))
            ExpandRule(ch, end);
    }

    // 2. Channels that became audible show their timer flip-flop from the start of the span.
    const uint8 resync = (uint8)((mTimerFlipFlops ^ mOutputState) & ~mVolumeOnlyMask & mNonZeroVolumeMask & 15);
    if (resync) [[unlikely]]
        ResyncOutputs(start, resync);

    // 3.
    mRenderedUpTo = end;
    g_QVLCPokeyTEV("=== processing %08X:%08X ===\n", start, end);

    // The counters' positions at the span start, also while no channel fires, so that their
    // reference times never fall more than a span behind.
    for (int i = 0; i < 4; ++i) {
        PolyState& poly = mPoly[i];
        const sint64 delta = (sint32)((start - poly.mRefTime) & mPolyRunMask);
        const sint64 period = kPokeyPolyPeriods[i];
        poly.mPosition = (uint32)((((sint64)poly.mPosition + delta) % period + period) % period);
        poly.mRefTime = start;
    }

    // 4.
    const uint32 base = start - 2;
    bool anyFires = false;
    for (int ch = 0; ch < 4; ++ch) {
        anyFires |= mFiresConsumed[ch] < mFires[ch].size();
        if (silentRules & (1 << ch))
            anyFires |= mRules[ch].mNext - base < length;
    }
    if (!anyFires)
        return;

    // 5. While init mode holds the counters (as applied so far) they read as ones.
    for (int i = 0; i < 4; ++i)
        mpPolyRead[i] = !mPolyRunMask ? mpTables->mAllOnes : mpTables->mPoly + mPoly[i].mPosition;

    // 6. Fire routines; the number of output events of each channel.
    const uint8 audctl = mAppliedAUDCTL;
    size_t counts[4];
    for (int ch = 0; ch < 4; ++ch) {
        kqfastvector<uint32>& fires = mFires[ch];
        const uint32 consumed = mFiresConsumed[ch];
        const size_t pending = fires.size() - consumed;

        kqfastvector<uint32>& events = mEvents[ch];
        events.resize(pending + 2);
        uint32* dst = events.data();

        if (pending) {
            const bool audible = mVolumeIndex[ch] != 0 || (audctl & ((ch & 1) ? 2 : 4)) != 0;
            const FireRoutine routine = kFireRoutines[ch * 2 + ((audctl & 0x80) ? 1 : 0)][audible][mAppliedAUDC[ch] >> 4];

            fires.push_back(start - 0x80000000);  // stop entry
            const uint32* first = fires.data() + consumed;
            const uint32* stop = (this->*routine)(dst, first, base, length);
            fires.pop_back();

            // An entry older than the span (none is expected) is skipped rather than blocking
            // the list.
            uint32 processed = (uint32)(stop - first);
            while (consumed + processed < fires.size() && (sint32)(fires[consumed + processed] - base) < 0)
                ++processed;
            mFiresConsumed[ch] = consumed + processed;
        }
        *dst = kPokeyEventEnd;
        counts[ch] = (size_t)(dst - events.data());
        if (silentRules & (1 << ch))
            WalkSilentRule(ch, base, length);

        // High-pass latches from channels 3 and 4 land half a cycle after their fires.
        if (pending && ch >= 2 && (audctl & (ch == 2 ? 4 : 2))) [[unlikely]]
            MergeHighPassLatches(ch, consumed, pending, start, length, counts);

        // A list whose fires are all done starts again; one with fires left drops its done
        // entries once they are many and a good part of it.
        if (mFiresConsumed[ch] == fires.size()) {
            fires.clear();
            mFiresConsumed[ch] = 0;
        } else if (mFiresConsumed[ch] >= 16 && mFiresConsumed[ch] * 4 >= fires.size()) [[unlikely]] {
            DropConsumedFires(ch);
        }
    }

    // 7. Merge by word value: time, then half-cycle, then kind. A single channel's list (or
    //    none) is the merged list as it is.
    const uint32 listed = (counts[0] != 0) | (counts[1] != 0) << 1 | (counts[2] != 0) << 2 | (counts[3] != 0) << 3;
    const uint32* events =
        !(listed & (listed - 1)) ? mEvents[listed ? __builtin_ctz(listed) : 0].data() : MergeChannelEvents(counts);

    // 8., 9.
    if (g_QVLCPokeyTEV.mbEnabled) [[unlikely]]
        TraceSpanEvents(g_QVLCPokeyTEV, start, events);
    if (mpAudioLog)
        LogSpanEvents(start, events);

    // 10. Synthesis: one step per level change, from the level of every output mask (made
    //     again only after a volume or the mix changed).
    if (mLevelsVersion != mpTables->mMixVersion) [[unlikely]]
        RebuildLevels();
    const float* const levels = mLevels;

    // InsertLevel inline, with the last level and the impulses' end in locals.
    uint8 w = PokeyWorkingState(mOutputState);
    const uint32 startOffset = start * 2 - mBlockStartHalf;
    float lastLevel = mLastLevel;
    uint32 impulseEnd = mImpulseEnd;
    for (; *events != kPokeyEventEnd; ++events) {
        const uint32 word = *events;
        const uint32 kind = word & 7;
        w = (uint8)((w & kChannelOutputAndMask[kind]) ^ kChannelOutputXorMask[kind]);
        const float level = levels[w & 15];
        if (level != lastLevel) {
            const float delta = level - lastLevel;
            lastLevel = level;
            const uint32 p = startOffset + (word >> 14);
            if (p <= kPokeyMaxImpulseOffset) {
                const uint32 end = PokeyAddStep(mOutput, p, delta);
                if (delta != 0.0f)
                    impulseEnd = std::max(impulseEnd, end);
            }
        }
    }
    mLastLevel = lastLevel;
    mImpulseEnd = impulseEnd;
    mOutputState = PokeyOutputStateFromWorking(w);
}

// ---------------------------------------------------------------------------------------------
// Logs

void QVPokeyRenderer::TraceSpanEvents(QVLogChannel& channel, uint32 start, const uint32* events) {
    uint32 last[8];
    for (uint32& t : last)
        t = ~0u;
    for (; *events != kPokeyEventEnd; ++events) {
        const uint32 word = *events;
        const uint32 kind = word & 7;
        const uint32 half = word >> 14;
        const uint32 distance = last[kind] == ~0u ? 0 : half - last[kind];
        last[kind] = half;
        channel("%08X.%c:%u (%+6u.%c)\n", start + (word >> 15), (word & 0x4000) ? '5' : '0', kind, distance >> 1,
                (distance & 1) ? '5' : '0');
    }
}

void QVPokeyRenderer::SetAudioLog(QVPokeyAudioLog* log) {
    // What happened before the log starts is rendered without it: the log's records start at
    // now and never see an earlier event.
    FlushTo(Now());
    mpAudioLog = log;
    if (!log)
        return;
    const uint32 now2 = Now() * 2;
    log->mHalfCyclesPerRecord = 2 * log->mCyclesPerRecord;
    log->mFrameLength = 30 * log->mCyclesPerRecord;
    log->mLastMask = 0;
    log->mMixedSamplePos = 0;
    log->mLastFrameRecordIndex = 0;
    log->mFrameStartTime = now2;
    log->mLastEventTime = now2;
    log->mAccumulated = 0;
    log->mRecordIndex = 0;
}

void QVPokeyRenderer::RestartLog(bool skipFinalEntry) {
    const uint32 now2 = Now() * 2;
    if (!skipFinalEntry)
        LogReevaluation(now2);
    QVPokeyAudioLog& log = *mpAudioLog;
    log.mLastFrameRecordIndex = log.mRecordIndex;
    log.mFrameStartTime = now2;
    log.mLastEventTime = now2;
    log.mAccumulated = 0;
    log.mRecordIndex = 0;
}

void QVPokeyRenderer::LogReevaluation(uint32 halfCycleTime) {
    if (mpAudioLog)
        LogEvent(halfCycleTime, OutputMask());
}

// Spreads the half-cycles since the last event over the records: each channel whose output
// was high adds its volume for each half-cycle.
void QVPokeyRenderer::LogEvent(uint32 halfCycleTime, uint8 mask) {
    QVPokeyAudioLog& log = *mpAudioLog;
    if (log.mRecordIndex >= log.mMaxRecords)
        return;

    if ((sint32)(halfCycleTime - log.mLastEventTime) < 0) {
        log.mLastMask = mask;
        return;
    }
    uint32 left = halfCycleTime - log.mLastEventTime;
    while (left && log.mRecordIndex < log.mMaxRecords && log.mHalfCyclesPerRecord) {
        uint32* sums = log.mpChannelSums[log.mRecordIndex];
        if (!log.mAccumulated)
            memset(sums, 0, sizeof(uint32) * 4);
        const uint32 portion = std::min(left, log.mHalfCyclesPerRecord - log.mAccumulated);
        for (int ch = 0; ch < 4; ++ch) {
            if (log.mLastMask & (1 << ch))
                sums[ch] += mVolumeIndex[ch] * portion;
        }
        left -= portion;
        log.mAccumulated += portion;
        if (log.mAccumulated >= log.mHalfCyclesPerRecord) {
            log.mAccumulated = 0;
            ++log.mRecordIndex;
        }
    }
    log.mLastMask = mask;
    log.mLastEventTime = halfCycleTime;
}

void QVPokeyRenderer::LogSpanEvents(uint32 start, const uint32* events) {
    uint8 w = PokeyWorkingState(mOutputState);
    for (; *events != kPokeyEventEnd; ++events) {
        const uint32 word = *events;
        const uint32 kind = word & 7;
        w = (uint8)((w & kChannelOutputAndMask[kind]) ^ kChannelOutputXorMask[kind]);
        LogEvent(start * 2 + (word >> 14), (uint8)((w | mVolumeOnlyMask) & 15));
    }
}

// ---------------------------------------------------------------------------------------------
// Blocks

void QVPokeyRenderer::StartBlock() {
    // The block end has moved the tails of the last block's impulses to the block start.
    const uint32 now = Now();
    if (now - mBlockStart >= 28)
        mBlockStart = now;
    mBlockStartHalf = mBlockStart * 2;
}

namespace {

// The samples from i on, one at a time: the clamp in the operand order of the SSE min and max
// (a non-number y clears the block afterwards anyway).
[[gnu::always_inline]] inline float PokeyIntegrateTail(float* out, float* in, size_t i, size_t n, float y, float keep,
                                                       float lo, float hi) {
    for (; i < n; ++i) {
        y = y * keep + in[i];
        in[i] = 0;
        const float above = y > lo ? y : lo;
        out[i] = above < hi ? above : hi;
    }
    return y;
}

// The block's integration, 16 samples a pass, each pass clamped and cleared 4 samples a vector
// (SSE2) or one at a time; returns the integrator's new state.
[[gnu::noinline]] float QVPokeyIntegrateNarrow(float* out, float* in, size_t n, float y, float keep, float lo, float hi) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(lo);
    const __m128 high = _mm_set1_ps(hi);
    const __m128 zero = _mm_setzero_ps();
    for (; i + 16 <= n; i += 16) {
#pragma GCC unroll 16
        for (size_t k = i; k < i + 16; ++k) {
            y = y * keep + in[k];
            out[k] = y;
        }
#pragma GCC unroll 4
        for (size_t k = i; k < i + 16; k += 4) {
            _mm_store_ps(out + k, _mm_min_ps(_mm_max_ps(_mm_load_ps(out + k), low), high));
            _mm_store_ps(in + k, zero);
        }
    }
#endif
    return PokeyIntegrateTail(out, in, i, n, y, keep, lo, hi);
}

#if defined(QV_POKEY_WIDE_CLAMP)
bool QVPokeyWideClampEnabled() {
    constexpr long kSet = kKQCPUExtAVX | kKQCPUExtAVX2;
    return (g_lCPUExtensionsEnabled & kSet) == kSet;
}

// The same with the clamp and clear 8 samples a vector (min and max as in SSE).
__attribute__((target("avx2"))) float QVPokeyIntegrateWide(float* out, float* in, size_t n, float y, float keep,
                                                           float lo, float hi) {
    const __m256 low = _mm256_set1_ps(lo);
    const __m256 high = _mm256_set1_ps(hi);
    const __m256 zero = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
#pragma GCC unroll 16
        for (size_t k = i; k < i + 16; ++k) {
            y = y * keep + in[k];
            out[k] = y;
        }
        _mm256_storeu_ps(out + i, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(out + i), low), high));
        _mm256_storeu_ps(out + i + 8, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(out + i + 8), low), high));
        _mm256_storeu_ps(in + i, zero);
        _mm256_storeu_ps(in + i + 8, zero);
    }
    return PokeyIntegrateTail(out, in, i, n, y, keep, lo, hi);
}
#endif

}  // namespace

float QVPokeyRenderer::IntegrateBlock(uint32 samples, float keep, float lo, float hi) {
    float* const in = mOutput;
    float* const out = mSamples;
    const size_t n = samples;

    // Silence: with the integrator at 0 and no impulse, every step gives 0 (which the clamp
    // keeps) and clears nothing.
    if (!mImpulseEnd && mIntegrator == 0.0f && lo < 0.0f && hi > 0.0f && mbSilenceShortcut) {
        if (mZeroSamples < samples) {
            memset(out + mZeroSamples, 0, sizeof(float) * (samples - mZeroSamples));
            mZeroSamples = samples;
        }
        return 0.0f;
    }
    mZeroSamples = 0;

    // Each step depends on the one before, so the steps run in order, sixteen to a pass; the
    // clamp applies to the output only, and each pass clamps its samples and clears the
    // impulses it read.
    float y;
#if defined(QV_POKEY_WIDE_CLAMP)
    if (QVPokeyWideClampEnabled())
        y = QVPokeyIntegrateWide(out, in, n, mIntegrator, keep, lo, hi);
    else
#endif
        y = QVPokeyIntegrateNarrow(out, in, n, mIntegrator, keep, lo, hi);

    if (mImpulseEnd <= samples)
        mImpulseEnd = 0;

    if (fabsf(y) < 1e-20f)
        y = 0;
    if (!std::isfinite(y)) {
        // The level the integrator stands for restarts from 0 too, or a non-number last level
        // would poison every later step.
        y = 0;
        if (!std::isfinite(mLastLevel))
            mLastLevel = 0;
        memset(mOutput, 0, sizeof mOutput);
        memset(mSamples, 0, sizeof mSamples);
        mImpulseEnd = 0;
    }
    return y;
}

uint64 QVPokeyRenderer::EndBlock(IQVSyncAudioEdgePlayer* edgePlayer) {
    const uint32 now = Now();
    FlushTo(now);

    const uint32 elapsed = now - mBlockStart;
    uint32 samples;
    uint32 newStart;
    if (elapsed < kPokeyMaxBlockCycles) {
        samples = elapsed / 28;
        newStart = mBlockStart + 28 * samples;
    } else {
        samples = kPokeyMaxBlockSamples;
        newStart = now;
    }

    // Integrate the impulses into levels.
    const float keep = 1.0f - mpTables->mHighPassCoefficient;
    const float lo = mpTables->mMinLevel;
    const float hi = mpTables->mMaxLevel;
    mIntegrator = IntegrateBlock(samples, keep, lo, hi);

    if (mpAudioLog) [[unlikely]]
        LogMixedSamples(samples);
    if (!mNoisePulses.empty()) [[unlikely]]
        AddNoisePulses(samples, now);

    if (edgePlayer)
        edgePlayer->AddEdgeBuffer(mpEdgeBuffer);
    else
        mpEdgeBuffer->mEdges.clear();

    // The next block: the tails of impulses that reach past this one move to its start. The
    // integration has cleared every impulse before them, so only what the tails leave behind
    // is cleared.
    if (samples >= 8) [[likely]] {
        float tails[8];
        memcpy(tails, mOutput + samples, sizeof tails);
        memcpy(mOutput, tails, sizeof tails);
        memset(mOutput + samples, 0, sizeof tails);
    } else {
        memmove(mOutput, mOutput + samples, sizeof(float) * 8);
        memset(mOutput + 8, 0, sizeof(float) * samples);
    }
    if (mImpulseEnd <= samples + 8)
        mImpulseEnd = mImpulseEnd > samples ? mImpulseEnd - samples : 0;

    mLastBlockSamples = samples;
    mBlockStart = newStart;
    mBlockStartHalf = newStart * 2;
    return ((uint64)samples << 32) | (uint32)(newStart - 28 * samples);
}

void QVPokeyRenderer::LogMixedSamples(uint32 samples) {
    QVPokeyAudioLog* const log = mpAudioLog;
    if (!log->mpMixedSamples)
        return;
    const uint32 room = log->mMaxMixedSamples > log->mMixedSamplePos ? log->mMaxMixedSamples - log->mMixedSamplePos : 0;
    const uint32 n = std::min(samples, room);
    memcpy(log->mpMixedSamples + log->mMixedSamplePos, mSamples, sizeof(float) * n);
    log->mMixedSamplePos += n;
}

// Serial noise clicks of alternating sign.
void QVPokeyRenderer::AddNoisePulses(uint32 samples, uint32 now) {
    size_t used = 0;
    for (; used < mNoisePulses.size(); ++used) {
        const sint32 l = (sint32)(28 * samples + mNoisePulses[used] - now);
        if (l < 0)
            continue;
        const uint32 i = (uint32)l / 28;
        if (i >= samples)
            break;
        mSamples[i] += mNoiseAmplitude;
        mZeroSamples = 0;
        mNoiseAmplitude = -mNoiseAmplitude;
    }
    mNoisePulses.erase(mNoisePulses.begin(), mNoisePulses.begin() + used);
}

// ---------------------------------------------------------------------------------------------
// Save states

uint32 QVPokeyRenderer::PolyPositionAt(int counter, uint32 t) const {
    const PolyState& poly = mPoly[counter];
    const sint64 period = kPokeyPolyPeriods[counter];
    const sint64 delta = (sint32)((t - poly.mRefTime) & mPolyRunMask);
    return (uint32)((((sint64)poly.mPosition + delta) % period + period) % period);
}

QVSaveStatePokeyRenderer QVPokeyRenderer::SaveState() {
    const uint32 now = Now();
    FlushTo(now);

    QVSaveStatePokeyRenderer state;
    state.mPoly4Offset = (uint8)((PolyPositionAt(0, now) + 12) % 15);
    state.mPoly5Offset = (uint8)((PolyPositionAt(1, now) + 27) % 31);
    state.mPoly9Offset = (uint16)PolyPositionAt(2, now);
    state.mPoly17Offset = PolyPositionAt(3, now);
    state.mOutputFlipFlops = (uint8)((mOutputState & 0x30) + mTimerFlipFlops);
    return state;
}

void QVPokeyRenderer::LoadState(const QVSaveStatePokeyRenderer& state) {
    // What was reported before the load still sounds up to now.
    const uint32 now = Now();
    FlushTo(now);

    mPoly[0] = {now, (state.mPoly4Offset + 3u) % 15};
    mPoly[1] = {now, (state.mPoly5Offset + 4u) % 31};
    mPoly[2] = {now, state.mPoly9Offset % 511u};
    mPoly[3] = {now, state.mPoly17Offset % 131071u};
    mTimerFlipFlops = state.mOutputFlipFlops & 0x0F;
    mOutputState = state.mOutputFlipFlops & 0x3F;
    EvaluateOutput(now * 2);
}
