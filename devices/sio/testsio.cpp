/*
 * Implements two test devices with different control paths. The high-speed drive checks a command,
 * queues an ACK and a fence, then leaves the normal queue: OnSerialFence registers it as a raw
 * device and OnSendReady sends one byte per call, with scheduled events driving the next step,
 * until it unregisters and ends the command. The poll device replies through its interface at once
 * and keeps just the armed flag between commands.
 */
#include <devices/sio/testsio.h>

#include <core/devicedefinitions.h>

namespace {

constexpr uint8 kPollReply[4] = {0x42, 0x00, 0xFE, 0x00};  // handler length $0042, device $FE, version 0

}  // namespace

// ---- high speed -------------------------------------------------------------------------------

QVDeviceTestSIOHighSpeed::QVDeviceTestSIOHighSpeed() = default;

QVDeviceTestSIOHighSpeed::~QVDeviceTestSIOHighSpeed() { Shutdown(); }

void QVDeviceTestSIOHighSpeed::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("testsiohs");
}

// The manager pointer is cleared last because DropRaw still needs it to unregister.
void QVDeviceTestSIOHighSpeed::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mpSIO = nullptr;
    DropRaw();
    mpSIOManager = nullptr;
}

void QVDeviceTestSIOHighSpeed::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVDeviceTestSIOHighSpeed::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIO = nullptr;
    mpSIOManager = manager;
    if (manager)
        mpSIO = manager->AddDevice(this);
}

// Harmless to repeat: the flag records whether this object is registered, and is cleared before
// the manager is called.
void QVDeviceTestSIOHighSpeed::DropRaw() {
    if (mbRawRegistered) {
        mbRawRegistered = false;
        if (mpSIOManager)
            mpSIOManager->RemoveRawDevice(this);
    }
}

QVSIOCommandReply QVDeviceTestSIOHighSpeed::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (cmd.mDevice != 0x31 || !cmd.mbStandardRate || !mpSIO)
        return QVSIOCommandReply::Declined;
    // Ends a raw transfer left over from an earlier command; OnSerialFence would otherwise return
    // early and the new one would not start there.
    DropRaw();

    const uint32 aux = cmd.mAUX[0] + 256u * cmd.mAUX[1];
    switch (cmd.mCommand) {
        case 0x47:  // 'G': n bytes counting from 1
            if (!aux)
                return QVSIOCommandReply::Declined;
            mDataLength = aux;
            mFirstValue = 1;
            break;
        case 0x53:  // 'S': four bytes from the last first value
            mDataLength = 4;
            break;
        case 0x52:  // 'R': a sector counting from its number
            if (aux < 1 || aux > 720)
                return QVSIOCommandReply::Declined;
            mDataLength = 128;
            // Sector 300 starts at 44, since the byte sent keeps only the low eight bits.
            mFirstValue = aux;
            break;
        default:
            return QVSIOCommandReply::Declined;
    }

    mSendIndex = 0;
    IQVDeviceSIOInterface& sio = *mpSIO;
    sio.BeginCommand();
    sio.SendACK();
    sio.Delay(2000);
    // The fence leads to OnSerialFence, which starts the raw part; EndCommand is left to the last
    // step of OnSendReady.
    sio.InsertFence(0);
    return QVSIOCommandReply::Accepted;
}

void QVDeviceTestSIOHighSpeed::OnSerialAbortCommand() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    DropRaw();
}

void QVDeviceTestSIOHighSpeed::OnSerialFence(uint32) {
    if (mbRawRegistered || !mpSIOManager)
        return;
    mbRawRegistered = true;
    mpSIOManager->AddRawDevice(this);
    mpSIOManager->SetExternalClock(this, 0, mCyclesPerBit);
    OnSendReady();
}

void QVDeviceTestSIOHighSpeed::OnSendReady() {
    if (!mbRawRegistered || !mpSIOManager || !mpScheduler)
        return;
    // mSendIndex selects the step: 0 is 'C', 1 to n the data, n + 1 the checksum, and beyond that
    // the end. The step after 'C' waits 1,060 cycles rather than 60.
    if (mSendIndex == 0) {
        mpScheduler->SetEvent(1000 + mByteGap, this, 1, mpEvent);
        mpSIOManager->SendRawByte(0x43, mCyclesPerBit, false, false, true);
        mChecksum = 0;
        ++mSendIndex;
    } else if (mSendIndex <= mDataLength) {
        // 60 cycles is ten bits of 6 cycles, one serial frame, so the bytes follow without a
        // pause.
        mpScheduler->SetEvent(mByteGap, this, 1, mpEvent);
        const uint8 c = (uint8)(mFirstValue + mSendIndex - 1);
        mChecksum += c;
        // End-around carry keeps the sum within a byte: $FF + $02 = $101 becomes $01 + 1 = $02.
        mChecksum = (mChecksum & 0xFF) + (mChecksum >> 8);
        mpSIOManager->SendRawByte(c, mCyclesPerBit, false, false, true);
        ++mSendIndex;
    } else if (mSendIndex == mDataLength + 1) {
        mpScheduler->SetEvent(mByteGap, this, 1, mpEvent);
        mpSIOManager->SendRawByte((uint8)mChecksum, mCyclesPerBit, false, false, true);
        ++mSendIndex;
    } else {
        // Timed one gap after the checksum, which gives that byte its frame before the raw device
        // goes away.
        mpScheduler->UnsetEvent(mpEvent);
        DropRaw();
        // The queue is idle since the fence: a step of its own runs the end.
        if (mpSIO) {
            mpSIO->Delay(1);
            mpSIO->EndCommand();
        }
    }
}

void QVDeviceTestSIOHighSpeed::OnScheduledEvent(uint32) {
    // The fired event is spent, so the pointer is cleared before OnSendReady schedules another.
    mpEvent = nullptr;
    OnSendReady();
}

bool QVCreateDeviceTestSIOHighSpeed(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVDeviceTestSIOHighSpeed;
    p->AddRef();
    *device = p;
    return true;
}

// ---- handler polls ----------------------------------------------------------------------------

const uint8 QVDeviceTestSIOPoll::kHandlerBlock[128] = {
    0x00, 0x2C, 0x00, 0x00, 0x26, 0x00, 0x26, 0x00, 0x24, 0x00, 0x26, 0x00, 0x26, 0x00, 0x28, 0x00,
    0x4C, 0x16, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x54, 0xA9, 0x00, 0xA0, 0x00,
    0x20, 0x86, 0xE4, 0x30, 0x02, 0x18, 0x60, 0x38, 0x60, 0xA9, 0x00, 0xA0, 0x01, 0x60, 0x06, 0x07,
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0D, 0x02, 0x01, 0x1B, 0x08, 0x02, 0x19, 0x00, 0x0B, 0x00,
};

QVDeviceTestSIOPoll::QVDeviceTestSIOPoll(bool type4) : mbType4(type4) {}

QVDeviceTestSIOPoll::~QVDeviceTestSIOPoll() { Shutdown(); }

void QVDeviceTestSIOPoll::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbType4 ? "testsiopoll4" : "testsiopoll3");
}

void QVDeviceTestSIOPoll::Shutdown() {
    mpSIO = nullptr;
    mpSIOManager = nullptr;
}

void QVDeviceTestSIOPoll::ColdReset() { mbPollArmed = true; }

void QVDeviceTestSIOPoll::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIO = nullptr;
    mpSIOManager = manager;
    if (manager)
        mpSIO = manager->AddDevice(this);
}

// Needs mpSIO set, which OnSerialBeginCommand checks on entry.
QVSIOCommandReply QVDeviceTestSIOPoll::Reply(const uint8* data, uint32 len) {
    mpSIO->HandleCommand(data, len, true);
    return QVSIOCommandReply::Accepted;
}

QVSIOCommandReply QVDeviceTestSIOPoll::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (!mpSIO)
        return QVSIOCommandReply::Declined;
    if (cmd.mDevice == 0xFE) {
        if (cmd.mCommand == 0x26 && cmd.mAUX[0] == 0)
            return Reply(kHandlerBlock, sizeof kHandlerBlock);
        // The device claims this address as its own, so an unsupported request gets a NAK instead
        // of being declined.
        return QVSIOCommandReply::NakAndEnd;
    }
    if (cmd.mDevice != 0x4F || cmd.mCommand != 0x40)
        return QVSIOCommandReply::Declined;

    // Type 4 polls are recognised by $54 in the first aux byte and do not use the armed flag.
    if (mbType4)
        return cmd.mAUX[0] == 0x54 ? Reply(kPollReply, sizeof kPollReply) : QVSIOCommandReply::Declined;

    if (cmd.mAUX[0] != cmd.mAUX[1])
        return QVSIOCommandReply::Declined;
    if (cmd.mAUX[0] == 0x4F) {
        mbPollArmed = true;  // poll reset
        return QVSIOCommandReply::Declined;
    }
    // Answers the type 3 poll a single time, when the count is exactly 10, then stays silent until
    // a poll reset or cold reset arms it again.
    if (cmd.mAUX[0] == 0 && cmd.mPollCount == 10 && mbPollArmed) {
        mbPollArmed = false;
        return Reply(kPollReply, sizeof kPollReply);
    }
    return QVSIOCommandReply::Declined;
}

template<bool T4>
bool QVCreateDeviceTestSIOPoll(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVDeviceTestSIOPoll(T4);
    p->AddRef();
    *device = p;
    return true;
}

// The template body is visible only here, so these instantiations are what the factory bindings
// link against.
template bool QVCreateDeviceTestSIOPoll<true>(const QVPropertySet&, IQVDevice**);
template bool QVCreateDeviceTestSIOPoll<false>(const QVPropertySet&, IQVDevice**);
