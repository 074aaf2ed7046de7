// Accelerated SIO: the OS's serial routine served inside one CPU hook. The request is read
// from the device control block and offered to the devices, whose reply steps then run at once;
// the data moves straight between the device and memory, and the hook leaves the results the
// OS routine would have left before returning to the caller.
#include <sio/siointerface.h>
#include <sio/siomanager.h>

#include <core/checksum.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>
#include <cpu/cpumemory.h>

#include <algorithm>
#include <cstring>

namespace {

// OS locations.
constexpr uint16 kSIOAccelPOKMSK = 0x0010;
constexpr uint16 kSIOAccelBRKKEY = 0x0011;
constexpr uint16 kSIOAccelSTATUS = 0x0030;
constexpr uint16 kSIOAccelCHKSUM = 0x0031;
constexpr uint16 kSIOAccelBUFRLO = 0x0032;
constexpr uint16 kSIOAccelBUFRHI = 0x0033;
constexpr uint16 kSIOAccelCHKSNT = 0x003B;
constexpr uint16 kSIOAccelCRITIC = 0x0042;
constexpr uint16 kSIOAccelCDTMA1 = 0x0226;
constexpr uint16 kSIOAccelSSKCTL = 0x0232;
constexpr uint16 kSIOAccelDCB = 0x0300;
constexpr uint16 kSIOAccelDSTATS = 0x0303;
constexpr uint16 kSIOAccelTIMFLG = 0x0317;

constexpr uint8 kSIOAccelTimeout = 0x8A;
constexpr uint8 kSIOAccelMaxFastBootPolls = 27;

}  // namespace

void QVClearPokeyTimersOnDiskIo(QVCPUEmulatorMemory& memory) {
    for (uint16 audc : {0xD201, 0xD203, 0xD205, 0xD207})
        memory.CPUWriteByte(audc, 0);
    // Serial output complete, output needed and input ready off.
    const uint8 pokmsk = memory.CPUReadByte(kSIOAccelPOKMSK) & 0xC7;
    memory.CPUWriteByte(kSIOAccelPOKMSK, pokmsk);
    memory.CPUWriteByte(0xD20E, pokmsk);
    memory.CPUWriteByte(0xD208, 0x28);
}

// ---------------------------------------------------------------------------------------------
// Settings and the hook

void QVSIOManager::SetSIOPatchEnabled(bool enable) {
    if (mbSIOPatchEnabled != enable) {
        mbSIOPatchEnabled = enable;
        ReinitHooks();
    }
}

void QVSIOManager::SetDiskSIOAccelEnabled(bool enable) {
    if (mbDiskSIOAccelEnabled != enable) {
        mbDiskSIOAccelEnabled = enable;
        ReinitHooks();
    }
}

void QVSIOManager::SetOtherSIOAccelEnabled(bool enable) {
    if (mbOtherSIOAccelEnabled != enable) {
        mbOtherSIOAccelEnabled = enable;
        ReinitHooks();
    }
}

void QVSIOManager::SetDebuggerDeviceId(uint8 id) {
    if (mDebuggerDeviceId != id) {
        mDebuggerDeviceId = id;
        ReinitHooks();
    }
}

void QVSIOManager::ReinitHooks() {
    UninitHooks();
    if (!mpHookManager)
        return;

    const bool debugger = mDebuggerDeviceId != 0;
    const bool cassette = mpMachine && mpMachine->IsCassetteSIOPatchEnabled();
    const bool fastBoot = mpMachine && mpMachine->IsFastBootEnabled();
    if ((mbSIOPatchEnabled || debugger) &&
        (mbOtherSIOAccelEnabled || mbDiskSIOAccelEnabled || cassette || fastBoot || debugger))
        mpSIOVHook =
            mpHookManager->AddHookMethod(kQVCPUHookMode_KernelROM, kQVSIOVector, 0, this, &QVSIOManager::OnHookSIOV);
}

void QVSIOManager::UninitHooks() {
    if (mpSIOVHook) {
        mpHookManager->RemoveHook(mpSIOVHook);
        mpSIOVHook = nullptr;
    }
}

uint8 QVSIOManager::OnHookSIOV(uint16 pc) {
    QVCPUEmulatorMemory& mem = *mpMemory;
    uint8 dcb[12];
    for (uint16 i = 0; i < 12; ++i)
        dcb[i] = mem.CPUDebugReadByte(kSIOAccelDCB + i);

    QVSIORequest request{};
    request.mDevice = (uint8)(dcb[0] + dcb[1] - 1);
    request.mCommand = dcb[2];
    request.mMode = dcb[3];
    request.mAddress = (uint16)(dcb[4] | (dcb[5] << 8));
    request.mTimeout = dcb[6];
    request.mLength = (uint16)(dcb[8] | (dcb[9] << 8));
    request.mSector = (uint16)(dcb[10] | (dcb[11] << 8));
    request.mAUX[0] = dcb[10];
    request.mAUX[1] = dcb[11];
    return TryAccelRequest(request, pc == 0) ? 0x60 : 0;
}

void QVSIOManager::TryAccelPBIRequest(bool enabled) {
    const bool served = enabled && OnHookSIOV(0) != 0;
    const uint8 p = mpCPU->GetP();
    mpCPU->SetP(served ? (uint8)(p | 0x01) : (uint8)(p & 0xFE));
}

// ---------------------------------------------------------------------------------------------
// Serving a request

bool QVSIOManager::TryAccelRequest(const QVSIORequest& request, bool parallelBus) {
    if (g_QVLCHookSIOReqs.mbEnabled)
        g_QVLCHookSIOReqs(
            "Checking SIOV request: Device $%02X | Command $%02X | Mode $%02X | Address $%04X | Length $%04X | AUX "
            "$%02X%02X\n",
            request.mDevice, request.mCommand, request.mMode, request.mAddress, request.mLength, request.mAUX[1],
            request.mAUX[0]);

    QVCPUEmulatorMemory& mem = *mpMemory;
    // The buffer must not reach the control block and the OS's own variables below $0318.
    if (!mActive.Empty() || mbCommandAsserted)
        return false;
    if (request.mAddress <= 0x0317 && request.mLength > 0x0317 - request.mAddress)
        return false;
    if (!mem.CPUDebugReadByte(kSIOAccelBRKKEY) || (mpCPU->GetP() & 0x04) || request.mMode > 0xBF)
        return false;

    uint8 status = 1;
    const uint8 device = request.mDevice;
    SetPendingDeviceId(device);

    const bool fastBoot = mpMachine && mpMachine->IsFastBootEnabled();
    const bool disk = IsDiskDevice(device);
    bool ask;
    if (disk) {
        ask = mbDiskSIOAccelEnabled;
        if (ask && mpMachine && mpMachine->IsDiskSIOOverrideDetectEnabled() &&
            !(mSeenDiskMask & (1u << (device - 0x31))))
            return false;
    } else {
        ask = mbOtherSIOAccelEnabled || (mDebuggerDeviceId && device == mDebuggerDeviceId);
    }

    bool served = false;
    while (ask) {
        QVDeviceSIORequest dr{};
        dr.mDevice = device;
        dr.mCommand = request.mCommand;
        dr.mAUX[0] = request.mAUX[0];
        dr.mAUX[1] = request.mAUX[1];
        dr.mCyclesPerBit = 93;
        dr.mbStandardRate = true;
        dr.mbDeassertedEarly = false;
        dr.mPollCount = mPollCount;
        dr.mMode = request.mMode;
        dr.mTimeout = request.mTimeout;
        dr.mLength = request.mLength;
        dr.mSector = request.mSector;
        mCommandFrameEndTime = mCommandDeassertTime = Now64();

        mpAccelRequest = &request;
        mpAccelStatus = &status;
        mAccelBufferAddress = request.mAddress;
        int result = 0;
        mAttached.Walk([&](SIOInterface* p) {
            mpCurrentInterface = p;
            result = p->TryAccelCommand(dr);
            mpCurrentInterface = nullptr;
            return result != 0;
        });
        mpAccelRequest = nullptr;
        mpAccelStatus = nullptr;

        if (result == 2) {
            served = true;
            break;
        }
        if (result == 1)
            return false;
        // Fast boot repeats an unanswered poll with a growing count, as the OS's retries would.
        if (fastBoot && request.mCommand == 0x40 && !request.mAUX[0] && !request.mAUX[1]) {
            ++mPollCount;
            if (mPollCount < kSIOAccelMaxFastBootPolls)
                continue;
        }
        break;
    }

    if (!served) {
        if (disk) {
            const uint32 index = device - 0x31u;
            if (!mpMachine || mpMachine->IsDiskDriveEnabled(index) || mpMachine->GetDiskClientCount(index) > 1 ||
                !fastBoot)
                return false;
            status = kSIOAccelTimeout;
        } else if (device == 0x4F) {
            if (!fastBoot)
                return false;
            status = kSIOAccelTimeout;
        } else if (device == 0x5F && mpMachine && mpMachine->IsCassetteSIOPatchEnabled() &&
                   mpMachine->GetCassetteBlocks()) {
            IQVSIOCassetteBlocks& deck = *mpMachine->GetCassetteBlocks();
            const bool write = (request.mMode & 0x80) != 0;
            if (write) {
                status = deck.WriteBlock(request.mAddress, request.mLength, mem);
            } else {
                float timeout = -1.0f;
                if (request.mTimeout) {
                    const double secondsPerCycle =
                        (double)mpScheduler->GetRateDenominator() / (double)mpScheduler->GetRateNumerator();
                    timeout = (float)(secondsPerCycle * mFrameTime * (request.mTimeout * 64.0));
                }
                status = deck.ReadBlock(request.mAddress, request.mLength, mem, timeout);
            }
            mpMachine->PulseStatusFlags(0x10000);
            g_QVLCHookSIO(write ? "Intercepted cassette SIO write: buf=%04X, len=%04X, status=%02X\n"
                                : "Intercepted cassette SIO read: buf=%04X, len=%04X, status=%02X\n",
                          request.mAddress, request.mLength, status);
        } else {
            return false;
        }
    }

    FinishAccelRequest(request, status, parallelBus);
    return true;
}

void QVSIOManager::FinishAccelRequest(const QVSIORequest& request, uint8 status, bool parallelBus) {
    QVCPUEmulatorMemory& mem = *mpMemory;
    UpdatePollState(request.mCommand, request.mAUX[0], request.mAUX[1]);

    // The serial port at 19,200 baud as the OS leaves it; the cassette keeps its own rate.
    if (request.mDevice != 0x5F) {
        mem.CPUWriteByte(0xD204, 0x28);
        mem.CPUWriteByte(0xD206, 0x00);
        mem.CPUWriteByte(0xD20F, 0x13);
        mem.CPUWriteByte(kSIOAccelSSKCTL, 0x13);
    }
    QVClearPokeyTimersOnDiskIo(mem);

    if (!mem.CPUDebugReadByte(kSIOAccelCDTMA1) && !mem.CPUDebugReadByte(kSIOAccelCDTMA1 + 1)) {
        mem.CPUWriteByte(kSIOAccelCDTMA1, 0xC0);
        mem.CPUWriteByte(kSIOAccelCDTMA1 + 1, 0xE4);
    }

    mem.CPUWriteByte(kSIOAccelCHKSNT, 0xFF);
    if (!parallelBus)
        mem.CPUWriteByte(kSIOAccelCRITIC, 0);
    mem.CPUWriteByte(kSIOAccelSTATUS, status);
    mem.CPUWriteByte(kSIOAccelDSTATS, status);
    mem.CPUWriteByte(kSIOAccelTIMFLG, status == kSIOAccelTimeout ? 0 : 1);

    const bool carry = status == 1 || status >= kSIOAccelTimeout;
    mpCPU->SetP((uint8)((mpCPU->GetP() & 0xFE) | (carry ? 1 : 0)));
    mpCPU->SetA(0x00);
    mpCPU->SetX(0xFE);
    mpCPU->Ldy(status);
}

// ---------------------------------------------------------------------------------------------
// The interface's side

int QVSIOManager::SIOInterface::TryAccelCommand(const QVDeviceSIORequest& request) {
    switch (mDevice.OnSerialAccelCommand(request)) {
        case QVSIOCommandReply::Accepted:
            ExecuteNextStep();
            return 2;
        case QVSIOCommandReply::AckAndComplete:
            BeginCommand();
            if (mbCommandActive)
                SendACK();
            SendComplete(true);
            if (mbCommandActive)
                EndCommand();
            ExecuteNextStep();
            return 2;
        case QVSIOCommandReply::NakAndEnd:
            BeginCommand();
            if (mbCommandActive) {
                SendNAK();
                EndCommand();
            }
            ExecuteNextStep();
            return 2;
        case QVSIOCommandReply::UseSerialPath:
            return 1;
        default:
            return 0;
    }
}

void QVSIOManager::SIOInterface::RunAccelSend(const Step& step) {
    const QVSIORequest& r = *mManager.mpAccelRequest;
    const uint32 count = step.mArg1 - (step.mType == kStepSendAuto ? 1 : 0);
    const uint8* src = mTransferBuffer.data() + mTransferIndex;

    if (r.mMode & 0x40) {
        QVCPUEmulatorMemory& mem = *mManager.mpMemory;
        const uint32 n = std::min<uint32>(count, r.mLength);
        for (uint32 i = 0; i < n; ++i)
            mem.CPUWriteByte((uint16)(r.mAddress + i), src[i]);
        AddSkew((uint64)(n + 1) * mCyclesPerByte);

        const uint8 c = QVComputeSIOChecksum(src, n);
        if (count < r.mLength)
            *mManager.mpAccelStatus = kSIOAccelTimeout;
        else if (count > r.mLength && src[r.mLength] != c)
            *mManager.mpAccelStatus = 0x8F;
        mem.CPUWriteByte(kSIOAccelCHKSUM, c);
        const uint16 end = (uint16)(r.mAddress + n);
        mem.CPUWriteByte(kSIOAccelBUFRLO, (uint8)end);
        mem.CPUWriteByte(kSIOAccelBUFRHI, (uint8)(end >> 8));
    }

    mTransferIndex += step.mArg1;
    mTransferStart = mTransferEnd = mTransferIndex;
}

void QVSIOManager::SIOInterface::RunAccelReceive(const Step& step) {
    const QVSIORequest& r = *mManager.mpAccelRequest;
    QVCPUEmulatorMemory& mem = *mManager.mpMemory;
    const uint32 count = step.mArg1 - (step.mType == kStepReceiveAuto ? 1 : 0);
    const uint32 len = (r.mMode & 0x80) ? r.mLength : 0;
    const uint32 n = std::min(len, count);
    uint8* dst = mTransferBuffer.data() + mTransferIndex;

    for (uint32 i = 0; i < n; ++i)
        dst[i] = mem.CPUReadByte((uint16)(r.mAddress + i));
    AddSkew((uint64)(10 * n + 10) * mCyclesPerBit);

    bool checksumOK = true;
    if (len < count) {
        memset(dst + n, 0, count - n);
        checksumOK = false;
    } else if (count < len) {
        checksumOK = mem.CPUReadByte((uint16)(r.mAddress + count)) == QVComputeSIOChecksum(dst, n);
    }

    mTransferIndex += step.mArg1;
    mTransferStart = mTransferEnd = mTransferIndex;
    mDevice.OnSerialReceiveComplete(step.mArg2, dst, count, checksumOK);
}
