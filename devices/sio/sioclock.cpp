/*
 * Answers date-and-time requests on the serial bus from a single reading of the time. InitSIO
 * registers the device and obtains the interface that replies go through; before that, and after
 * Shutdown, commands are declined. A command is matched by device, command and in one case aux
 * bytes, then a formatter lays the time out in a local buffer for the interface to send.
 */
#include <devices/sio/sioclock.h>

#include <core/devicedefinitions.h>

#include <cstring>

namespace {

// Holds for 0 to 99: 59 becomes 5 * 16 + 9 = $59.
uint8 ToBCD(uint32 v) { return (uint8)((v / 10) * 16 + v % 10); }

}  // namespace

QVDeviceSIOClock::QVDeviceSIOClock() { mbSaveStateAgnostic = true; }

QVDeviceSIOClock::~QVDeviceSIOClock() { Shutdown(); }

void QVDeviceSIOClock::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("sioclock"); }

void QVDeviceSIOClock::Shutdown() {
    mpSIO = nullptr;
    mpSIOManager = nullptr;
}

void QVDeviceSIOClock::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIO = nullptr;
    mpSIOManager = manager;
    if (manager)
        mpSIO = manager->AddDevice(this);
}

KQExpandedDate QVDeviceSIOClock::Now() const {
    if (mTimeSource)
        return mTimeSource();
    return KQGetLocalDate(KQGetCurrentDate());
}

void QVDeviceSIOClock::FormatBinary(const KQExpandedDate& t, uint8 reply[6]) {
    reply[0] = t.mDay;
    reply[1] = t.mMonth;
    // The century is dropped: 2024 is sent as 24.
    reply[2] = (uint8)(t.mYear % 100);
    reply[3] = t.mHour;
    reply[4] = t.mMinute;
    reply[5] = t.mSecond;
}

void QVDeviceSIOClock::FormatBCD(const KQExpandedDate& t, uint8 reply[128]) {
    // Clears the tail too, so bytes 8 to 127 go out as zero and not as stack contents.
    memset(reply, 0, 128);
    reply[0] = 6;
    reply[1] = ToBCD(t.mSecond);
    reply[2] = ToBCD(t.mMinute);
    reply[3] = ToBCD(t.mHour);
    reply[4] = ToBCD(t.mDay);
    reply[5] = ToBCD(t.mMonth);
    reply[6] = ToBCD(t.mYear % 100);
    reply[7] = 0xFF;
}

QVSIOCommandReply QVDeviceSIOClock::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (!mpSIO)
        return QVSIOCommandReply::Declined;
    // Device $45 must also carry aux bytes $EE $A0, while $46 is matched on the command alone.
    const bool binary = cmd.mCommand == 0x93 && ((cmd.mDevice == 0x45 && cmd.mAUX[0] == 0xEE && cmd.mAUX[1] == 0xA0) ||
                                                 cmd.mDevice == 0x46);
    const bool bcd = cmd.mDevice == 0x70 && cmd.mCommand == 0x02;
    if (binary) {
        uint8 reply[6];
        FormatBinary(Now(), reply);
        mpSIO->HandleCommand(reply, sizeof reply, true);
    } else if (bcd) {
        uint8 reply[128];
        FormatBCD(Now(), reply);
        mpSIO->HandleCommand(reply, sizeof reply, true);
    } else {
        return QVSIOCommandReply::Declined;
    }
    return QVSIOCommandReply::Accepted;
}

bool QVCreateDeviceSIOClock(const QVPropertySet&, IQVDevice** device) {
    auto* clock = new QVDeviceSIOClock;
    clock->AddRef();
    *device = clock;
    return true;
}
