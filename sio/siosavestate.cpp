// Save and load of the bus manager's partial frame and of an interface's active command.
#include <sio/siointerface.h>
#include <sio/siosavestate.h>

#include <core/serializer.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint32 kSIOSaveMaxCyclesPerBit = 100000;
constexpr uint32 kSIOSaveMaxCyclesPerByte = 1000000;

bool SIOSaveIsSend(QVSIOManager::StepType t) { return t == QVSIOManager::kStepSend || t == QVSIOManager::kStepSendAuto; }

bool SIOSaveIsReceive(QVSIOManager::StepType t) {
    return t == QVSIOManager::kStepReceive || t == QVSIOManager::kStepReceiveAuto;
}

// The step as stored: setxferrate swaps its arguments.
kqrefptr<QVSaveStateSioCommandStep> SIOSaveMakeStep(const QVSIOManager::Step& step, const uint8* data, uint32 n) {
    kqrefptr<QVSaveStateSioCommandStep> rec(new QVSaveStateSioCommandStep);
    rec->mStepType = step.mType;
    if (step.mType == QVSIOManager::kStepSetTransferRate) {
        rec->mArg1 = step.mArg2;
        rec->mArg2 = step.mArg1;
    } else if (step.mType == QVSIOManager::kStepReceive || step.mType == QVSIOManager::kStepReceiveAuto) {
        rec->mArg1 = step.mArg1;
        rec->mArg2 = step.mArg2;
    } else if (step.mType == QVSIOManager::kStepSetSyncTransfer) {
        rec->mArg1 = (uint8)step.mArg1 ? 1 : 0;
    } else if (step.mType == QVSIOManager::kStepDelay || SIOSaveIsSend(step.mType) ||
               step.mType == QVSIOManager::kStepFence) {
        rec->mArg1 = step.mArg1;
    }
    if (n)
        rec->mTransferData.assign(data, n);
    return rec;
}

QVSIOManager::Step SIOSaveLoadStep(const QVSaveStateSioCommandStep& rec) {
    if (rec.mStepType == QVSIOManager::kStepSetTransferRate)
        return {rec.mStepType, rec.mArg2, rec.mArg1};
    return {rec.mStepType, rec.mArg1, rec.mArg2};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Manager

void QVSIOManager::SaveState(IQVObjectState** out) const {
    *out = nullptr;
    if (!mbCommandAsserted && !(mCommandBufferIndex >= 1 && mCommandBufferIndex <= 4))
        return;
    kqrefptr<QVSaveStateSioManager> state(new QVSaveStateSioManager);
    state->mCommandCyclesPerBit = mCommandCyclesPerBit;
    state->mCommandBufferIndex = mCommandBufferIndex;
    memcpy(state->mCommandBuffer, mCommandBuffer, 5);
    *out = state.release();
}

void QVSIOManager::PreLoadState() {
    CancelAllCommands();
    mCommandBufferIndex = 0;
    mbLoadingState = true;
}

void QVSIOManager::LoadState(const IQVObjectState* state) {
    const QVSaveStateSioManager* st = QVCastObjectState<QVSaveStateSioManager>(state);
    if (!st)
        return;
    mCommandBufferIndex = std::min<uint8>(st->mCommandBufferIndex, 5);
    mCommandCyclesPerBit = st->mCommandCyclesPerBit;
    memcpy(mCommandBuffer, st->mCommandBuffer, 5);
}

void QVSIOManager::PostLoadState() { mbLoadingState = false; }

// ---------------------------------------------------------------------------------------------
// Interface

void QVSIOManager::SIOInterface::SaveActiveCommandState(IQVObjectState** out) const {
    *out = nullptr;
    if (!mbCommandActive)
        return;

    QVScheduler& s = *mManager.mpScheduler;
    const uint64 now = mManager.Now64();
    kqrefptr<QVSaveStateSioActiveCommand> rec(new QVSaveStateSioActiveCommand);
    rec->mDeviceId = mDeviceId;
    rec->mTransferStartTime = mpSendEvent ? (sint32)(mTransferStartTime - (uint32)now) : 0;
    rec->mTransferIndex = mTransferIndex - mTransferStart;
    rec->mbTransferError = mbTransferError;
    rec->mTransferCyclesPerBit = mCyclesPerBit;
    rec->mTransferCyclesPerByte = mCyclesPerByte;
    rec->mbTransmitSynchronous = mbSynchronousTransmit;

    const uint8* buf = mTransferBuffer.data();
    if (mCurrentStep.mType != kStepNone) {
        uint32 n = 0;
        if (SIOSaveIsSend(mCurrentStep.mType))
            n = mCurrentStep.mArg1;
        else if (SIOSaveIsReceive(mCurrentStep.mType))
            n = mTransferIndex - mTransferStart;
        rec->mpCurrentStep = SIOSaveMakeStep(mCurrentStep, buf + mTransferStart, n);
    }

    rec->mStepDelay = mpSendEvent ? s.GetTicksToEvent(mpSendEvent) : mpDelayEvent ? s.GetTicksToEvent(mpDelayEvent) : 0;

    // Queued sends and receives occupy the buffer in queue order behind the running step.
    size_t offset = mTransferEnd;
    for (size_t i = 0; i < mSteps.size(); ++i) {
        const Step& step = mSteps[i];
        uint32 n = 0;
        if (SIOSaveIsSend(step.mType))
            n = std::min<uint32>(step.mArg1, (uint32)(mTransferBuffer.size() - std::min(offset, mTransferBuffer.size())));
        rec->mSteps.push_back(SIOSaveMakeStep(step, buf + offset, n));
        if (SIOSaveIsSend(step.mType) || SIOSaveIsReceive(step.mType))
            offset += step.mArg1;
    }

    rec->mQueueTime = (sint64)(mCommandQueueTime - now);
    rec->mQueueCyclesPerByte = mQueueCyclesPerByte;
    rec->mCommandFrameEndTime = (sint64)(mCommandFrameEndTime - now);
    rec->mCommandDeassertTime = (sint64)(mCommandDeassertTime - now);
    *out = rec.release();
}

void QVSIOManager::SIOInterface::LoadActiveCommandState(const IQVObjectState* state) {
    const QVSaveStateSioActiveCommand* rec = QVCastObjectState<QVSaveStateSioActiveCommand>(state);
    if (!rec)
        return;

    // Everything is checked before anything changes.
    const uint32 cyclesPerBit = rec->mTransferCyclesPerBit ? rec->mTransferCyclesPerBit : 93;
    const uint32 cyclesPerByte = rec->mTransferCyclesPerByte ? rec->mTransferCyclesPerByte : 932;
    if (cyclesPerBit > kSIOSaveMaxCyclesPerBit || cyclesPerByte > kSIOSaveMaxCyclesPerByte ||
        cyclesPerByte < 8 * cyclesPerBit)
        throw QVInvalidSaveStateException();

    const QVSaveStateSioCommandStep* current = rec->mpCurrentStep.get();
    const Step currentStep = current ? SIOSaveLoadStep(*current) : Step{kStepNone, 0, 0};
    const bool currentData = SIOSaveIsSend(currentStep.mType) || SIOSaveIsReceive(currentStep.mType);
    const uint32 transferEnd = currentData ? currentStep.mArg1 : 0;
    if (rec->mTransferIndex > transferEnd)
        throw QVInvalidSaveStateException();

    // A receive reserves its whole count: the total must fit the buffer.
    uint64 total = transferEnd;
    for (const kqrefptr<QVSaveStateSioCommandStep>& step : rec->mSteps)
        if (step && (SIOSaveIsSend(step->mStepType) || SIOSaveIsReceive(step->mStepType)))
            total += step->mArg1;
    if (total > kMaxTransferBuffer)
        throw QVInvalidSaveStateException();

    CancelCommand();

    QVSIOManager& m = mManager;
    QVScheduler& s = *m.mpScheduler;
    const uint64 now = m.Now64();

    mCyclesPerBit = cyclesPerBit;
    mCyclesPerByte = cyclesPerByte;
    mbSynchronousTransmit = rec->mbTransmitSynchronous;
    mQueueCyclesPerByte = rec->mQueueCyclesPerByte ? rec->mQueueCyclesPerByte : 932;

    mbCommandActive = true;
    ++mCommandSerial;
    mDeviceId = rec->mDeviceId;
    mbTransferError = rec->mbTransferError;
    mTransferStart = 0;
    mTransferEnd = 0;
    mbSending = false;
    mTransferStartTime = (uint32)rec->mTransferStartTime + (uint32)now;
    mCommandQueueTime = now + (uint64)rec->mQueueTime;
    mCommandFrameEndTime = now + (uint64)rec->mCommandFrameEndTime;
    mCommandDeassertTime = now + (uint64)rec->mCommandDeassertTime;
    mTransferBuffer.swap(m.mSpareBuffer);
    mTransferBuffer.clear();
    mSteps.swap(m.mSpareSteps);
    mSteps.clear();

    mCurrentStep = currentStep;
    if (SIOSaveIsSend(currentStep.mType)) {
        mTransferEnd = currentStep.mArg1;
        mbSending = true;
        mTransferBuffer.assign(current->mTransferData.data(), current->mTransferData.size());
        // A byte due at the moment of saving goes out at once.
        s.SetEvent(rec->mStepDelay, this, kEventSend, mpSendEvent);
        JoinList(m.mSending, mbInSendingList);
    } else if (SIOSaveIsReceive(currentStep.mType)) {
        const size_t n = std::min<size_t>(current->mTransferData.size(), currentStep.mArg1);
        mTransferBuffer.assign(current->mTransferData.data(), n);
        mTransferBuffer.resize(currentStep.mArg1);
        memset(mTransferBuffer.data() + n, 0, currentStep.mArg1 - n);
        mTransferEnd = currentStep.mArg1;
        mLastByteTime = now;
        JoinList(m.mReceiving, mbInReceivingList);
    } else if (currentStep.mType == kStepDelay) {
        s.SetEvent(rec->mStepDelay, this, kEventDelay, mpDelayEvent);
    }

    mTransferIndex = rec->mTransferIndex;

    for (const kqrefptr<QVSaveStateSioCommandStep>& step : rec->mSteps) {
        if (!step)
            continue;
        const Step queued = SIOSaveLoadStep(*step);
        mSteps.push_back(queued);
        if (SIOSaveIsSend(queued.mType)) {
            mTransferBuffer.insert(mTransferBuffer.end(), step->mTransferData.begin(), step->mTransferData.end());
        } else if (SIOSaveIsReceive(queued.mType)) {
            const size_t size = mTransferBuffer.size();
            mTransferBuffer.resize(size + queued.mArg1);
            memset(mTransferBuffer.data() + size, 0, queued.mArg1);
        }
    }

    mbDiskCommand = IsDiskDevice(mDeviceId);
    UpdateReceiveWindow();
    JoinList(m.mActive, mbInActiveList);
}
