// The "sioclock" device: a real-time clock on the serial bus that answers two date-and-time
// commands with the host's local time. Command A ($45 or $46, command $93) gets six binary
// bytes, day first; command B ($70, command $02) a 128-byte block in BCD, seconds first. No
// settings and nothing in save states.
#pragma once

#include <base/date.h>
#include <base/function.h>
#include <base/refcount.h>
#include <base/types.h>
#include <core/device.h>
#include <core/devicesio.h>

// The host's local calendar time; a seam that tests pin.
using QVSIOClockTimeFn = kqfunction<KQExpandedDate()>;

class QVDeviceSIOClock final : public QVDeviceT<QVDeviceSIO> {
public:
    QVDeviceSIOClock();
    ~QVDeviceSIOClock() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void Shutdown() override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

    // Null returns to the host's clock.
    void SetTimeSource(QVSIOClockTimeFn fn) { mTimeSource = std::move(fn); }

    // The replies for a time: 6 bytes, and 128 bytes.
    static void FormatBinary(const KQExpandedDate& t, uint8 reply[6]);
    static void FormatBCD(const KQExpandedDate& t, uint8 reply[128]);

private:
    KQExpandedDate Now() const;

    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    QVSIOClockTimeFn mTimeSource;
};

bool QVCreateDeviceSIOClock(const QVPropertySet& props, IQVDevice** device);
