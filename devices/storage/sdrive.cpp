/*
 * Serves raw 512-byte sector commands from the serial bus out of a card held by the child bus. One
 * command stores a sector number in mSector, and later reads and writes use it without advancing
 * it. OnSerialBeginCommand settles the speed and starts the exchange; the card is accessed later,
 * from the fence for reads and from the receive callback for writes. Transfer then answers
 * Complete or Error.
 */
#include <devices/storage/sdrive.h>

#include <base/exception.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>

#include <cmath>
#include <cstring>

namespace sdrive_impl {

constexpr uint8 kCommandSetSpeed = 0xC1;
constexpr uint8 kCommandSetSector = 0xDD;
constexpr uint8 kCommandRead = 0xDE;
constexpr uint8 kCommandWrite = 0xDF;
constexpr uint8 kStandardIndex = 40;

}  // namespace sdrive_impl

// The callbacks keep mpCard matched to the attached child, with a reference of its own that is
// dropped on detach.
QVSDriveEmulator::QVSDriveEmulator() {
    mParent.Init(IQVBlockDevice::kTypeID, "harddisk", L"SD Card Bus", "sdbus", this);
    mParent.SetOnAttach([this] { OnAttach(); });
    mParent.SetOnDetach([this] {
        if (mpCard)
            mpCard->Release();
        mpCard = nullptr;
    });
}

QVSDriveEmulator::~QVSDriveEmulator() {
    if (mpCard)
        mpCard->Release();
}

void* QVSDriveEmulator::AsInterface(uint32 id) {
    if (id == IQVDeviceParent::kTypeID)
        return static_cast<IQVDeviceParent*>(&mParent);
    return QVDeviceT::AsInterface(id);
}

void QVSDriveEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("sdrive"); }

void QVSDriveEmulator::OnAttach() {
    IQVBlockDevice* card = mParent.GetChildAsInterface<IQVBlockDevice>();
    // The new reference is taken before the old one is dropped, so attaching the same card again
    // cannot free it in between.
    if (card)
        card->AddRef();
    if (mpCard)
        mpCard->Release();
    mpCard = card;
}

void QVSDriveEmulator::Init() {}

void QVSDriveEmulator::Shutdown() {
    mParent.Shutdown();
    mpIndicators = nullptr;
    mpInterface = nullptr;
    mpManager = nullptr;
}

// The speed window is left alone: it is read while high speed is active, which needs a set-speed
// command that computes it first.
void QVSDriveEmulator::ColdReset() {
    mSector = 0;
    memset(mBuffer, 0, sizeof mBuffer);
    mHighSpeedIndex = sdrive_impl::kStandardIndex;
    mbHighSpeedEnabled = false;
    mbHighSpeedActive = false;
}

void QVSDriveEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVSDriveEmulator::InitSIO(IQVDeviceSIOManager* manager) {
    mpManager = manager;
    mpInterface = manager ? manager->AddDevice(this) : nullptr;
}

// Sets cycles per bit and per ten-bit byte: index 0 gives 14 and 140. At standard speed nothing is
// changed. mpInterface must not be null, which OnSerialBeginCommand checks before its calls.
void QVSDriveEmulator::SetRate() {
    if (mbHighSpeedActive)
        mpInterface->SetTransferRate(2 * (mHighSpeedIndex + 7u), 20 * (mHighSpeedIndex + 7u));
}

QVSIOCommandReply QVSDriveEmulator::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    using namespace sdrive_impl;
    // The computer retries a frame it sent at a speed the device did not listen at; the retry
    // meets the device at the other speed.
    if (mbHighSpeedActive) {
        if (cmd.mCyclesPerBit < mWindowMin || cmd.mCyclesPerBit > mWindowMax) {
            mbHighSpeedActive = false;
            return QVSIOCommandReply::Declined;
        }
    } else if (!cmd.mbStandardRate) {
        if (mbHighSpeedEnabled)
            mbHighSpeedActive = true;
        return QVSIOCommandReply::Declined;
    }
    // The device id is tested after the speed, so frames meant for other devices also switch the
    // listening speed.
    if (cmd.mDevice < 0x71 || cmd.mDevice > 0x74 || !mpInterface)
        return QVSIOCommandReply::Declined;

    IQVDeviceSIOInterface& sio = *mpInterface;
    switch (cmd.mCommand) {
        case kCommandSetSpeed: {
            const uint8 index = cmd.mAUX[0];
            if (index > 249)
                return QVSIOCommandReply::NakAndEnd;
            mHighSpeedIndex = index;
            // The window is about 2.5 percent either side of 2 * (index + 7) cycles per bit,
            // bounds included. Index 10 accepts 33 to 35; index 0 accepts 14 alone.
            mWindowMin = (uint32)std::lround((index + 7) * 1.95);
            mWindowMax = (uint32)std::lround((index + 7) * 2.05);
            mbHighSpeedEnabled = index != kStandardIndex;
            // High speed becomes active when the first frame at a non-standard rate arrives, and
            // that frame is declined.
            mbHighSpeedActive = false;
            return QVSIOCommandReply::Declined;
        }
        case kCommandSetSector:
            sio.BeginCommand();
            SetRate();
            sio.SendACK();
            // The whole exchange is laid out here because the reply does not depend on the number
            // received. A sector beyond the card shows up as an Error from Transfer.
            sio.ReceiveData(kCommandSetSector, 4, true);
            sio.SendComplete();
            sio.EndCommand();
            return QVSIOCommandReply::Accepted;
        case kCommandRead:
            sio.BeginCommand();
            SetRate();
            sio.SendACK();
            // The card is read when the fence is reached, after the ACK, because Complete or Error
            // depends on the result.
            sio.InsertFence(kCommandRead);
            return QVSIOCommandReply::Accepted;
        case kCommandWrite:
            sio.BeginCommand();
            SetRate();
            sio.SendACK();
            sio.ReceiveData(kCommandWrite, 512, true);
            return QVSIOCommandReply::Accepted;
        default:
            return QVSIOCommandReply::Declined;
    }
}

void QVSDriveEmulator::OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool) {
    using namespace sdrive_impl;
    const uint8* p = static_cast<const uint8*>(data);
    if (id == kCommandSetSector && len >= 4) {
        // Little-endian: bytes 00 01 00 00 select sector 256.
        mSector = (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
        return;
    }
    if (id != kCommandWrite || !mpInterface)
        return;
    // A null pointer makes Transfer answer Error, here for a missing card or a short frame.
    Transfer(true, mpCard && len >= 512 ? p : nullptr);
    mpInterface->EndCommand();
}

void QVSDriveEmulator::OnSerialFence(uint32 id) {
    if (id != sdrive_impl::kCommandRead || !mpInterface)
        return;
    // The data argument of a read just has to be non-null, since the card is read into mBuffer.
    // The 512 bytes follow an Error too, with whatever the buffer holds then.
    Transfer(false, mBuffer);
    mpInterface->SendData(mBuffer, 512, true);
    mpInterface->EndCommand();
}

// No card, no data, a sector past the end and a device exception all end in the same Error reply.
// Needs a valid mpInterface.
void QVSDriveEmulator::Transfer(bool write, const uint8* data) {
    bool ok = false;
    if (mpCard && data && mSector < mpCard->GetSectorCount()) {
        if (mpIndicators)
            mpIndicators->SetIDEActivity(write, mSector);
        try {
            if (write)
                mpCard->WriteSectors(data, mSector, 1);
            else
                mpCard->ReadSectors(mBuffer, mSector, 1);
            ok = true;
        } catch (const KQException&) {
        }
    }
    if (ok)
        mpInterface->SendComplete();
    else
        mpInterface->SendError();
}

bool QVCreateDeviceSDrive(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSDriveEmulator;
    (*device)->AddRef();
    return true;
}
