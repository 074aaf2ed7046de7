/*
 * Offers several kernel images from one firmware file and lets software pick one over a serial
 * link on PIA line PB7. Output changes arrive in OnPortOutput and timed events in
 * OnScheduledEvent; both advance mLinkState, with UpdateInputShifter collecting bits and
 * JudgeFrame acting on whole frames. A command is three frames: a fixed byte, the command, and the
 * command repeated. It either sends back a reply or stores a selection and resets the machine. The
 * selection takes effect in Reset, which copies it to mActiveImage and maps that image.
 */
#include <devices/cartridge/warpos.h>

#include <core/devicedefinitions.h>
#include <machine/firmwaremanager.h>
#include <machine/pia.h>
#include <machine/simulator.h>

#include <cstring>

namespace warpos_impl {

// Link states: 0, 11 and 22 wait for a start bit; 1, 12 and 23 check its middle; 2-10, 13-21
// and 24-32 shift in a frame; 33-64 send the reply; 65 resets the machine.
constexpr uint8 kStateFrame1End = 11;
constexpr uint8 kStateFrame2End = 22;
constexpr uint8 kStateFrame3End = 33;
constexpr uint8 kStateReplyEnd = 64;
constexpr uint8 kStateReset = 65;
// PB7 is bit 15 of the PIA's combined port word.
constexpr uint32 kPB7 = 0x8000;
constexpr uint32 kQueryCommand = 0x20;

bool IsWaitingForStart(uint8 state) {
    return state == 0 || state == kStateFrame1End || state == kStateFrame2End;
}

bool IsCheckingStart(uint8 state) { return state == 1 || state == 12 || state == 23; }

// Leaves out the waiting and checking states that lie between the frames, such as 11 and 12.
bool IsShifting(uint8 state) { return state >= 2 && state < kStateFrame3End && !IsWaitingForStart(state) && !IsCheckingStart(state); }

// Meant for shifting states: 5 gives 11, 13 gives 22 and 24 gives 33.
uint8 FrameEndAfter(uint8 state) {
    return state < kStateFrame1End ? kStateFrame1End : state < kStateFrame2End ? kStateFrame2End : kStateFrame3End;
}

void OnPIAOutput(void* data, uint32 outputState) { static_cast<QVWarpOSDevice*>(data)->OnPortOutput(outputState); }

}  // namespace warpos_impl

// Zeroed so that the first ReloadFirmware compares against defined bytes.
QVWarpOSDevice::QVWarpOSDevice() : mFirmware(new uint8[kFirmwareSize]) { memset(mFirmware.get(), 0, kFirmwareSize); }

QVWarpOSDevice::~QVWarpOSDevice() { Shutdown(); }

void QVWarpOSDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("warpos"); }

void QVWarpOSDevice::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVWarpOSDevice::Init() {
    mpPIA = static_cast<IQVDevicePIA*>(GetService(IQVDevicePIA::kServiceID));
    if (mpPIA) {
        mPIAInput = mpPIA->AllocInput();
        mPIAOutput = mpPIA->AllocOutput(&warpos_impl::OnPIAOutput, this, warpos_impl::kPB7);
        // Takes the present level as the starting point, so the first callback is not mistaken for
        // an edge.
        mbPB7Level = (mpPIA->GetOutputState() & warpos_impl::kPB7) != 0;
    }
    ReloadFirmware();
    mpStorageManager = static_cast<IQVDeviceStorageManager*>(GetService(IQVDeviceStorageManager::kTypeID));
    if (mpStorageManager)
        mStorage.Init(
            *mpStorageManager, [this](IQVDeviceStorageManager&) { LoadNVRAM(); },
            [this](IQVDeviceStorageManager&) { SaveNVRAM(); });
    // Needs the image loaded above. It maps mActiveImage; a selection read from NVRAM waits for
    // the next Reset.
    InstallKernel();
}

void QVWarpOSDevice::Shutdown() {
    // Goes first, while mpStorageManager, which the load and save callbacks use, is still set.
    mStorage.Shutdown();
    mpStorageManager = nullptr;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    if (mpPIA) {
        if (mPIAInput >= 0)
            mpPIA->FreeInput(mPIAInput);
        if (mPIAOutput >= 0)
            mpPIA->FreeOutput(mPIAOutput);
        mpPIA = nullptr;
    }
    // -1 marks a PIA slot as not allocated.
    mPIAInput = mPIAOutput = -1;
    if (mpController) {
        // Withdraws the mapping, which points into mFirmware, memory this object owns.
        mpController->OverrideKernelMapping(this, nullptr, 0, false);
        mpController = nullptr;
    }
    mpScheduler = nullptr;
    mpFirmware = nullptr;
}

bool QVWarpOSDevice::ReloadFirmware() {
    std::unique_ptr<uint8[]> image(new uint8[kFirmwareSize]);
    // Without usable firmware the buffer holds $FF, and those bytes replace the old image below.
    memset(image.get(), 0xFF, kFirmwareSize);
    bool usable = false;
    if (mpFirmware) {
        if (const uint64 id = mpFirmware->GetCompatibleFirmware(QVGetFirmwareTypeFromName("warpos"))) {
            const uint8 fill = 0xFF;
            bool found = false;
            usable = mpFirmware->LoadFirmware(id, image.get(), 0, kFirmwareSize, nullptr, nullptr, nullptr, &fill,
                                              &found) &&
                     found;
        }
    }

    // The last image's reset vector must point into ROM the board maps: the kernel above the
    // math pack, or the low 4 KB of the upper kernel.
    const uint32 resetVector = image[kFirmwareSize - 4] | (uint32)image[kFirmwareSize - 3] << 8;
    // Tested first, because the $FF fill would give a vector of $FFFF and pass the range check.
    // With firmware loaded, $C000 and $D800 are accepted while $D500 is not.
    if (!usable)
        mFirmwareStatus = kQVDeviceFirmwareStatus_Missing;
    else if (resetVector > 0xD7FF || (resetVector >= 0xC000 && resetVector < 0xD000))
        mFirmwareStatus = kQVDeviceFirmwareStatus_OK;
    else
        mFirmwareStatus = kQVDeviceFirmwareStatus_Invalid;

    if (!memcmp(image.get(), mFirmware.get(), kFirmwareSize))
        return false;
    // Copied into the existing buffer, so the address handed out by InstallKernel stays valid. The
    // return value tells whether the contents changed.
    memcpy(mFirmware.get(), image.get(), kFirmwareSize);
    return true;
}

void QVWarpOSDevice::LoadNVRAM() {
    sint32 value = 0;
    // Image 0 stands when nothing is stored or the stored number is out of range.
    mSelectedImage = 0;
    if (mpStorageManager && mpStorageManager->LoadNVRAMInt(kSelectionName, value) && value >= 0 &&
        value < (sint32)kImageCount)
        mSelectedImage = (uint8)value;
}

void QVWarpOSDevice::SaveNVRAM() {
    if (mpStorageManager)
        mpStorageManager->SaveNVRAMInt(kSelectionName, mSelectedImage);
}

void QVWarpOSDevice::InstallKernel() {
    if (mpController)
        mpController->OverrideKernelMapping(this, mFirmware.get() + (uint32)mActiveImage * kImageSize, 0, false);
}

void QVWarpOSDevice::Reset() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    // Lets the line go high and drops any exchange in progress, including its pending event.
    DrivePB7(true);
    mLinkState = 0;
    // SELECT reads 0 while held.
    const bool selectHeld = mpController && !(mpController->ReadConsoleButtons() & 2);
    // Holding SELECT starts the last image for this session only; mSelectedImage keeps its value.
    mActiveImage = selectHeld ? (uint8)(kImageCount - 1) : mSelectedImage;
    InstallKernel();
}

void QVWarpOSDevice::DrivePB7(bool high) {
    // Only PB7 is ever pulled low; the other bits stay 1.
    if (mpPIA && mPIAInput >= 0)
        mpPIA->SetInput(mPIAInput, high ? ~(uint32)0 : ~warpos_impl::kPB7);
}

void QVWarpOSDevice::SetLinkEvent(uint32 cycles) {
    if (mpScheduler)
        mpScheduler->SetEvent(cycles, this, 1, mpEvent);
}

void QVWarpOSDevice::OnPortOutput(uint32 outputState) {
    const bool level = (outputState & warpos_impl::kPB7) != 0;
    if (level == mbPB7Level)
        return;
    // The periods up to now had the old level.
    if (warpos_impl::IsShifting(mLinkState))
        UpdateInputShifter();
    mbPB7Level = level;
    // Tested after the shifter is brought up to date: if that completes a frame, this same falling
    // edge can be the next frame's start bit. Half a bit later the event looks at the middle of
    // it.
    if (!level && warpos_impl::IsWaitingForStart(mLinkState)) {
        ++mLinkState;
        SetLinkEvent(kBitCycles / 2);
    }
}

void QVWarpOSDevice::UpdateInputShifter() {
    if (!mpScheduler || !warpos_impl::IsShifting(mLinkState))
        return;
    // mSampleTime is the middle of the last bit taken, so each whole bit time since then is one
    // sample. If the line changes 2.5 bits later, two samples of the old level go in and half a
    // bit is carried over.
    const uint64 elapsed = mpScheduler->GetTick64() - mSampleTime;
    uint64 n = elapsed / kBitCycles;
    if (!n)
        return;
    const uint8 end = warpos_impl::FrameEndAfter(mLinkState);
    // Never runs past the end of the frame, however late the call.
    if (n > (uint64)(end - mLinkState))
        n = end - mLinkState;
    // Bits enter at position 8 and move down, so after nine shifts the first data bit is bit 0 and
    // the stop bit is bit 8.
    const uint32 bit = mbPB7Level ? 0x100 : 0;
    for (uint64 i = 0; i < n; ++i)
        mShifter = (mShifter >> 1) | bit;
    mSampleTime += n * kBitCycles;
    mLinkState = (uint8)(mLinkState + n);
    if (mLinkState == end)
        JudgeFrame();
}

void QVWarpOSDevice::JudgeFrame() {
    // An edge may have completed the frame before its timer did; left pending, that event would
    // disturb the next start bit.
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    const uint32 frame = mShifter & 0x1FF;
    // A low stop bit abandons the whole exchange.
    if (!(frame & 0x100)) {
        mLinkState = 0;
        return;
    }
    const uint8 byte = (uint8)frame;
    switch (mLinkState) {
        case warpos_impl::kStateFrame1End:
            // The stop bit plus the byte $55.
            if (frame != 0x155)
                mLinkState = 0;
            break;
        case warpos_impl::kStateFrame2End:
            // Commands above $20 are refused. An accepted one leaves the state at 22, waiting for
            // the repeat.
            if (frame > 0x100 + warpos_impl::kQueryCommand)
                mLinkState = 0;
            else
                mCommand = byte;
            break;
        default:
            if (byte != mCommand) {
                mLinkState = 0;
            } else if (mCommand == warpos_impl::kQueryCommand) {
                // The reply goes out from bit 0 upwards, with the selected image's number worked
                // in: image 1 gives $80B01754.
                mShifter = 0x80300754u + (uint32)mSelectedImage * 0x801000u;
                SetLinkEvent(kBitCycles);
            } else {
                // The last image is not stored as a selection, and an unchanged one is not saved
                // again; the machine is reset in either case.
                if (mCommand != kImageCount - 1 && mCommand != mSelectedImage) {
                    mSelectedImage = mCommand;
                    SaveNVRAM();
                }
                mLinkState = warpos_impl::kStateReset;
                // Deferred by one cycle, since this can run inside the PIA's output callback,
                // where a reset would interrupt the write that caused it.
                SetLinkEvent(1);
            }
            break;
    }
}

void QVWarpOSDevice::OnScheduledEvent(uint32) {
    mpEvent = nullptr;
    if (warpos_impl::IsCheckingStart(mLinkState)) {
        // High again at the middle of the start bit means it was only a short pulse, so the
        // exchange starts over.
        if (mbPB7Level) {
            mLinkState = 0;
            return;
        }
        mSampleTime = mpScheduler->GetTick64();
        ++mLinkState;
        // Eight data bits and the stop bit. Edges shift in the earlier samples as they come, and
        // this event takes those after the last edge.
        SetLinkEvent(kBitCycles * 9);
    } else if (warpos_impl::IsShifting(mLinkState)) {
        UpdateInputShifter();
    } else if (mLinkState >= warpos_impl::kStateFrame3End && mLinkState < warpos_impl::kStateReplyEnd) {
        // States 33 to 63 send bits 0 to 30; state 64 then returns the line to high.
        DrivePB7((mShifter & 1) != 0);
        mShifter >>= 1;
        SetLinkEvent(mLinkState == warpos_impl::kStateFrame3End ? kBitCycles / 2 : kBitCycles);
        ++mLinkState;
    } else if (mLinkState == warpos_impl::kStateReplyEnd) {
        DrivePB7(true);
        mLinkState = 0;
    } else if (mLinkState == warpos_impl::kStateReset) {
        // Cleared before the call, so the link is idle by the time the machine resets.
        mLinkState = 0;
        if (mpController)
            mpController->ResetComputer();
    }
}

bool QVCreateDeviceWarpOS(const QVPropertySet&, IQVDevice** device) {
    *device = new QVWarpOSDevice;
    (*device)->AddRef();
    return true;
}
