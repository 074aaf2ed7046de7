/*
 * Connects one POKEY's audio log to the UI renderer for display. Init registers pointers into this
 * object with both, Update takes a fresh register snapshot beside the live log, and Shutdown
 * withdraws the pointers. The object must therefore stay in place while attached, and Update needs
 * an attached POKEY.
 */
#include <chips/audio/music/audiomonitor.h>

#include <chips/audio/pokey.h>
#include <core/uirenderer.h>

#include <cstring>

QVAudioMonitor::~QVAudioMonitor() {
    Shutdown();
}

void QVAudioMonitor::Init(QVPokeyEmulator* pokey, IQVUIRenderer* renderer, bool secondary) {
    mpPokey = pokey;
    mpUIRenderer = renderer;
    mbSecondary = secondary;
    memset(mRecords, 0, sizeof mRecords);
    // Starting from a new log drops any mixed-sample buffer, so SetMixedSampleCount has to follow
    // Init.
    mLog = QVPokeyAudioLog();
    mLog.mpChannelSums = mRecords;
    mLog.mMaxRecords = kRecords;
    mLog.mCyclesPerRecord = kCyclesPerRecord;
    pokey->SetAudioLog(&mLog);
    if (renderer)
        renderer->SetAudioMonitor(secondary, this);
}

void QVAudioMonitor::Shutdown() {
    if (mpPokey) {
        mpPokey->SetAudioLog(nullptr);
        mpPokey = nullptr;
    }
    if (mpUIRenderer) {
        mpUIRenderer->SetAudioMonitor(mbSecondary, nullptr);
        mpUIRenderer = nullptr;
    }
}

void QVAudioMonitor::SetMixedSampleCount(uint32 n) {
    // The buffer only grows, and growth can move it, so the log's pointer is set again each time.
    // A smaller n just lowers the limit and pulls the write position back within it.
    if (mMixedSamples.size() < n)
        mMixedSamples.resize(n, 0.0f);
    mLog.mpMixedSamples = mMixedSamples.data();
    mLog.mMaxMixedSamples = n;
    if (mLog.mMixedSamplePos > n)
        mLog.mMixedSamplePos = n;
}

uint8 QVAudioMonitor::Update(QVPokeyAudioLog** log, QVPokeyRegisterState** state) {
    mpPokey->GetRegisterState(mRegisterState);
    *log = &mLog;
    *state = &mRegisterState;
    uint8 mask = 0;
    for (int k = 0; k < 4; ++k) {
        if (mpPokey->IsChannelEnabled(k))
            mask |= (uint8)(1 << k);
    }
    return mask;
}
