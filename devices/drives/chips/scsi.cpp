// The SCSI bus: line combination and the target side of the bus phases.
//
// Selection: with BSY free, an initiator asserts SEL and the data line of the target's ID; the
// target answers with BSY (the highest attached ID among the asserted bits) and waits for SEL to
// drop. Each byte then moves by the REQ/ACK handshake: the target sets the phase lines and, once
// ACK is released, asserts REQ (with the byte on the data lines when it sends); the initiator
// takes or places the byte and asserts ACK; the target takes a byte sent to it, releases REQ,
// and goes on when ACK is released. Phases: COMMAND = C/D; DATA IN = I/O; DATA OUT = none;
// STATUS = C/D + I/O; MESSAGE IN = C/D + I/O + MSG. RST aborts everything and frees the bus.
#include <devices/drives/chips/scsi.h>

#include <core/devicesnapshot.h>
#include <core/serializer.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace scsi {


// Command block length by the operation code's group (bits 5-7): group 0 is 6 bytes, groups 1
// and 2 are 10, group 5 is 12; the reserved and vendor groups are taken as 6.
uint32 CommandLength(uint8 opcode) {
    switch (opcode >> 5) {
        case 1:
        case 2:
            return 10;
        case 5:
            return 12;
        default:
            return 6;
    }
}

// The data lines carry the complement of the asserted bits; the same flip turns a bus state
// back into asserted lines.
uint32 AssertedLines(uint32 state) {
    return state ^ kQVSCSICtrl_Data;
}

double TicksPerSecond(const QVScheduler* s) {
    if (s->GetRateNumerator() == 1 && s->GetRateDenominator() == 1)
        return 3579545.0 / 2.0;  // rate not set: the NTSC machine clock
    return (double)s->GetRateNumerator() / (double)s->GetRateDenominator();
}

}  // namespace scsi

template<class T>
void QVSaveStateSCSIBus::Exchange(T& rw) {
    rw.Transfer("participant_lines", mParticipantLines, 8);
}

template void QVSaveStateSCSIBus::Exchange(QVSerializer&);
template void QVSaveStateSCSIBus::Exchange(QVDeserializer&);

QVSCSIBusEmulator::~QVSCSIBusEmulator() {
    Shutdown();
}

void QVSCSIBusEmulator::Init(QVScheduler* scheduler) {
    mpScheduler = scheduler;
}

void QVSCSIBusEmulator::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpDelayEvent);
    for (IQVSCSIDevice*& device : mpDevices) {
        if (device) {
            IQVSCSIDevice* d = device;
            device = nullptr;
            d->Detach();
            d->Release();
        }
    }
    mpActiveDevice = nullptr;
    mPhase = Phase::BusFree;
    mTargetLines = 0;
    mpReceiveBuffer = nullptr;
    mpScheduler = nullptr;
}

void QVSCSIBusEmulator::SetControl(uint32 participant, uint32 value, uint32 mask) {
    if (participant >= kMaxParticipants)
        return;
    uint32& lines = mParticipantLines[participant];
    const uint32 newLines = ((lines & ~mask) | (value & mask)) & kQVSCSICtrl_All;
    if (newLines == lines)
        return;
    lines = newLines;
    Update();
}

void QVSCSIBusEmulator::AttachDevice(uint32 id, IQVSCSIDevice* device) {
    if (id >= 8 || !device || mpDevices[id] == device)
        return;
    if (mpDevices[id])
        DetachDevice(mpDevices[id]);
    device->AddRef();
    mpDevices[id] = device;
    device->Attach(this);
}

void QVSCSIBusEmulator::DetachDevice(IQVSCSIDevice* device) {
    for (IQVSCSIDevice*& slot : mpDevices) {
        if (slot != device || !device)
            continue;
        if (mpActiveDevice == device) {
            AbortTarget();
            Update();
        }
        slot = nullptr;
        device->Detach();
        device->Release();
        return;
    }
}

void QVSCSIBusEmulator::SwapDevices(uint32 id1, uint32 id2) {
    if (id1 < 8 && id2 < 8)
        std::swap(mpDevices[id1], mpDevices[id2]);
}

void QVSCSIBusEmulator::GetSnapshotStatus(QVSnapshotStatus& status) const {
    if (mPhase != Phase::BusFree)
        status.mbInaccurate = true;
}

kqrefptr<QVSaveStateSCSIBus> QVSCSIBusEmulator::SaveState() const {
    kqrefptr<QVSaveStateSCSIBus> state(new QVSaveStateSCSIBus);
    for (uint32 i = 0; i < kMaxParticipants; ++i)
        state->mParticipantLines[i] = mParticipantLines[i];
    return state;
}

void QVSCSIBusEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    const QVSaveStateSCSIBus* record = QVCastObjectState<QVSaveStateSCSIBus>(state);
    AbortTarget();
    for (uint32 i = 0; i < kMaxParticipants; ++i)
        mParticipantLines[i] = record ? record->mParticipantLines[i] & kQVSCSICtrl_All : 0;
    Update();
}

// ---- target services ---------------------------------------------------------------------------

void QVSCSIBusEmulator::CommandDelay(float microseconds) {
    if (!mpActiveDevice || !mpScheduler)
        return;
    const double ticks = std::round((double)microseconds * scsi::TicksPerSecond(mpScheduler) / 1e6);
    mPhase = Phase::Waiting;
    SetTargetLines(mTargetLines & ~(kQVSCSICtrl_REQ | kQVSCSICtrl_Data));
    mpScheduler->SetEvent(ticks < 1 ? 1u : (uint32)std::min(ticks, 1e9), this, 1, mpDelayEvent);
}

void QVSCSIBusEmulator::CommandSendData(QVSCSITransferMode mode, const void* buffer, uint32 length) {
    if (!mpActiveDevice || mode == QVSCSITransferMode::DataOut)
        return;
    const uint8* bytes = static_cast<const uint8*>(buffer);
    mSendBuffer.assign(bytes, bytes + length);
    mpReceiveBuffer = nullptr;
    mTransferIndex = 0;
    mTransferLength = length;
    mPhase = mode == QVSCSITransferMode::Status ? Phase::Status : Phase::DataIn;
    // The lines may be those of the transfer just finished (a second DATA IN block): the bus
    // is evaluated all the same, so that the new transfer starts.
    mTargetLines = kQVSCSICtrl_BSY | PhaseLines();
    Update();
}

void QVSCSIBusEmulator::CommandReceiveData(QVSCSITransferMode mode, void* buffer, uint32 length) {
    if (!mpActiveDevice || mode != QVSCSITransferMode::DataOut)
        return;
    mpReceiveBuffer = static_cast<uint8*>(buffer);
    mTransferIndex = 0;
    mTransferLength = length;
    mPhase = Phase::DataOut;
    mTargetLines = kQVSCSICtrl_BSY | PhaseLines();
    Update();
}

void QVSCSIBusEmulator::CommandEnd() {
    if (!mpActiveDevice)
        return;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpDelayEvent);
    mpActiveDevice = nullptr;
    mpReceiveBuffer = nullptr;
    mbAdvancePending = false;
    mbBeginPending = false;
    mPhase = Phase::BusFree;
    SetTargetLines(0);
}

void QVSCSIBusEmulator::OnScheduledEvent(uint32) {
    mpDelayEvent = nullptr;
    if (mPhase != Phase::Waiting || !mpActiveDevice)
        return;
    mbAdvancePending = true;
    Update();
}

// ---- bus evaluation ----------------------------------------------------------------------------

uint32 QVSCSIBusEmulator::PhaseLines() const {
    switch (mPhase) {
        case Phase::Command:
            return kQVSCSICtrl_CD;
        case Phase::DataIn:
            return kQVSCSICtrl_IO;
        case Phase::Status:
            return kQVSCSICtrl_CD | kQVSCSICtrl_IO | (mTransferIndex > 0 ? (uint32)kQVSCSICtrl_MSG : 0u);
        default:
            return 0;
    }
}

void QVSCSIBusEmulator::SetTargetLines(uint32 lines) {
    if (lines == mTargetLines)
        return;
    mTargetLines = lines;
    Update();
}

// Runs until the lines settle: every new combined state goes to the monitor once, then the
// target reacts; a monitor or target that changes lines meanwhile makes another pass.
void QVSCSIBusEmulator::Update() {
    if (mbInUpdate) {
        mbUpdateAgain = true;
        return;
    }
    mbInUpdate = true;
    do {
        mbUpdateAgain = false;
        uint32 asserted = mTargetLines;
        for (uint32 lines : mParticipantLines)
            asserted |= lines;
        const uint32 state = scsi::AssertedLines(asserted);
        if (state != mBusState) {
            mBusState = state;
            if (mpMonitor)
                mpMonitor->OnSCSIControlStateChanged(state);
            // The monitor drove lines in answer: the target acts on the settled state.
            if (mbUpdateAgain)
                continue;
        }
        RunTarget();
    } while (mbUpdateAgain);
    mbInUpdate = false;
}

void QVSCSIBusEmulator::AbortTarget() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpDelayEvent);
    IQVSCSIDevice* device = mpActiveDevice;
    mpActiveDevice = nullptr;
    mpReceiveBuffer = nullptr;
    mbAdvancePending = false;
    mbBeginPending = false;
    mPhase = Phase::BusFree;
    mTargetLines = 0;
    mbUpdateAgain = true;
    if (device)
        device->AbortCommand();
}

void QVSCSIBusEmulator::RunTarget() {
    const uint32 asserted = scsi::AssertedLines(mBusState);
    if (asserted & kQVSCSICtrl_RST) {
        if (mPhase != Phase::BusFree || mTargetLines)
            AbortTarget();
        return;
    }

    if (mbBeginPending) {
        mbBeginPending = false;
        mbAdvancePending = true;
        mpActiveDevice->BeginCommand(mCommandBlock, mTransferLength);
    }
    if (mbAdvancePending) {
        mbAdvancePending = false;
        if (mpActiveDevice)
            mpActiveDevice->AdvanceCommand();
        return;
    }

    switch (mPhase) {
        case Phase::BusFree:
            if ((asserted & kQVSCSICtrl_SEL) && !(asserted & kQVSCSICtrl_BSY)) {
                for (int id = 7; id >= 0; --id) {
                    if ((asserted & (1u << id)) && mpDevices[id]) {
                        mpActiveDevice = mpDevices[id];
                        mPhase = Phase::Selected;
                        SetTargetLines(kQVSCSICtrl_BSY);
                        break;
                    }
                }
            }
            break;

        case Phase::Selected:
            if (!(asserted & kQVSCSICtrl_SEL)) {
                mPhase = Phase::Command;
                mTransferIndex = 0;
                mTransferLength = 1;  // until the operation code tells
                SetTargetLines(kQVSCSICtrl_BSY | PhaseLines());
            }
            break;

        case Phase::Command:
        case Phase::DataIn:
        case Phase::DataOut:
        case Phase::Status:
            StepTransfer();
            break;

        case Phase::Waiting:
            break;
    }
}

void QVSCSIBusEmulator::StepTransfer() {
    const uint32 asserted = scsi::AssertedLines(mBusState);
    const bool toTarget = mPhase == Phase::Command || mPhase == Phase::DataOut;

    if (mTargetLines & kQVSCSICtrl_REQ) {
        if (!(asserted & kQVSCSICtrl_ACK))
            return;
        if (toTarget) {
            const uint8 byte = (uint8)(asserted & kQVSCSICtrl_Data);
            if (mPhase == Phase::Command) {
                if (mTransferIndex == 0)
                    mTransferLength = scsi::CommandLength(byte);
                mCommandBlock[mTransferIndex] = byte;
            } else if (mpReceiveBuffer) {
                mpReceiveBuffer[mTransferIndex] = byte;
            }
        }
        ++mTransferIndex;
        SetTargetLines(mTargetLines & ~kQVSCSICtrl_REQ);
        return;
    }

    if (asserted & kQVSCSICtrl_ACK)
        return;

    if (mTransferIndex < mTransferLength) {
        uint32 lines = kQVSCSICtrl_BSY | PhaseLines() | kQVSCSICtrl_REQ;
        if (!toTarget)
            lines |= mSendBuffer[mTransferIndex];
        SetTargetLines(lines);
        return;
    }

    // Transfer complete: the target goes on.
    const bool command = mPhase == Phase::Command;
    mPhase = Phase::Waiting;
    mpReceiveBuffer = nullptr;
    SetTargetLines(mTargetLines & ~kQVSCSICtrl_Data);
    if (command)
        mbBeginPending = true;
    else
        mbAdvancePending = true;
    mbUpdateAgain = true;
}
