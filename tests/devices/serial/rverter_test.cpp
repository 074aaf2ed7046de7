// The R-Verter and the SIO serial adapter between the raw serial bus and a peripheral: the
// rates each way, the poll chain, the R-Verter's motor line and its PROCEED/INTERRUPT lines.
#include "serialtest.h"

#include <core/propertyset.h>
#include <devices/serial/rverter.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>


namespace rverter_test {

using serialtest::Peripheral;
using serialtest::RecordingManager;
using serialtest::RunTicks;

class Scheduling final : public IQVDeviceSchedulingService {
public:
    explicit Scheduling(QVScheduler& s) : mScheduler(s) {}
    QVScheduler* GetMachineScheduler() override { return &mScheduler; }
    QVScheduler* GetSlowScheduler() override { return nullptr; }
    QVScheduler& mScheduler;
};

// The device under test with the manager, scheduler and raw serial bus it talks to. The scheduler
// is declared first because the constructor of mScheduling binds a reference to it. Either factory
// gives a QVDeviceRVerter, and the peripheral is plugged in after Init.
struct Bench {
    explicit Bench(bool adapter) : mScheduling(mScheduler) {
        mScheduler.SetRate(3579545, 2);  // NTSC machine clock
        mManager.mServices[kQVServiceID_SchedulingService] = static_cast<IQVDeviceSchedulingService*>(&mScheduling);
        IQVDevice* raw = nullptr;
        EXPECT_TRUE((adapter ? QVCreateDeviceSIOSerialAdapter : QVCreateDeviceRVerter)(QVPropertySet(), &raw));
        mpDevice = static_cast<QVDeviceRVerter*>(raw);
        mpDevice->SetManager(&mManager);
        mpDevice->InitSIO(&mSIO);
        mpDevice->Init();
        mpPeripheral = new Peripheral;
        mpPeripheral->AddRef();
        mpDevice->SetSerialDevice(mpPeripheral);
    }
    ~Bench() {
        mpDevice->Shutdown();
        mpDevice->Release();
        // Shutting the device down must clear the read-ready callback it set on the peripheral,
        // which outlives the device and could otherwise call into it.
        EXPECT_FALSE(mpPeripheral->mOnReadReady);
        mpPeripheral->Release();
    }

    QVScheduler mScheduler;
    Scheduling mScheduling;
    serialtest::DeviceManager mManager;
    RecordingManager mSIO;
    QVDeviceRVerter* mpDevice;
    Peripheral* mpPeripheral;
};

TEST(RVerter, RatesToThePeripheral) {
    struct Case {
        uint32 mCyclesPerBit;
        std::vector<uint32> mRates;  // empty: nothing written
    } const cases[] = {
        {95, {18839}},
        {186, {9622}},
        {0, {}},
        {2000000, {1}},  // over a second per bit: the slowest rate, not none
    };
    for (bool adapter : {false, true}) {
        for (const Case& c : cases) {
            // A fresh bench per case keeps mWriteRates to this one byte. The rate is cycles per
            // second over cycles per bit, cut to a whole number: 1,789,772.5 / 95 = 18,839.7 gives
            // 18,839. With 2,000,000 the quotient is 0.89, raised to 1.
            Bench b(adapter);
            b.mpDevice->OnReceiveByte('A', false, c.mCyclesPerBit);
            EXPECT_EQ(b.mpPeripheral->mWriteRates, c.mRates) << c.mCyclesPerBit;
        }
    }
}

TEST(RVerter, PeripheralBytesReachPOKEYAtTheirRate) {
    Bench b(true);
    EXPECT_EQ(b.mSIO.mpRaw, static_cast<IQVDeviceRawSIO*>(b.mpDevice));
    b.mpPeripheral->mRate = 300;
    b.mpPeripheral->Receive({'x', 'y'});
    RunTicks(b.mScheduler, 1);
    EXPECT_EQ(b.mSIO.mRawSent, std::vector<uint8>{'x'});
    EXPECT_EQ(b.mSIO.mRawBitTimes, std::vector<uint32>{5965});  // 17,897,725 / 300 / 10
    // Ten of the cut bit times would be 59,650 cycles, but the gap between characters is the full
    // 59,659, so nothing is sent one tick early.
    RunTicks(b.mScheduler, 59658);
    EXPECT_EQ(b.mSIO.mRawSent.size(), 1u);
    RunTicks(b.mScheduler, 1);
    EXPECT_EQ(b.mSIO.mRawSent, (std::vector<uint8>{'x', 'y'}));

    // A peripheral that gives no rate is paced at 300 baud.
    b.mpPeripheral->mRate = 0;
    // More than one character time of 59,659 cycles passes, so the pause after y is over and z
    // goes out on the next tick.
    RunTicks(b.mScheduler, 70000);
    b.mpPeripheral->Receive({'z'});
    RunTicks(b.mScheduler, 1);
    EXPECT_EQ(b.mSIO.mRawSent, (std::vector<uint8>{'x', 'y', 'z'}));
    EXPECT_EQ(b.mSIO.mRawBitTimes.back(), 5965u);

    // The adapter drives no lines: RTS stays off, the motor changes nothing.
    b.mpDevice->OnMotorStateChanged(true);
    b.mpDevice->OnMotorStateChanged(false);
    EXPECT_TRUE(b.mpPeripheral->mTerminal.mbDataTerminalReady);
    EXPECT_FALSE(b.mpPeripheral->mTerminal.mbRequestToSend);
    EXPECT_TRUE(b.mpDevice->IsReceiveEnabled());
    EXPECT_EQ(b.mSIO.Steps(), "");
}

TEST(RVerter, MotorLineGatesReceiveAndDrivesRTS) {
    Bench b(false);
    // Set directly, without a call to SetLines, so no change is reported; the line levels logged
    // when the motor goes on come from asking the peripheral.
    b.mpPeripheral->mStatus = {true, true, false, false, false};
    b.mpPeripheral->Receive({'a'});
    RunTicks(b.mScheduler, 1);
    EXPECT_TRUE(b.mSIO.mRawSent.empty());  // dropped with the motor line off
    EXPECT_FALSE(b.mpPeripheral->mTerminal.mbRequestToSend);

    b.mpDevice->OnMotorStateChanged(true);
    EXPECT_TRUE(b.mpPeripheral->mTerminal.mbRequestToSend);
    EXPECT_EQ(b.mSIO.Steps(), "proceed on interrupt off");
    b.mpPeripheral->SetLines(false, true, true);
    // The second argument is true before and after, so the swap of the two lines comes from the
    // first and third.
    EXPECT_EQ(b.mSIO.Steps(), "proceed on interrupt off proceed off interrupt on");

    RunTicks(b.mScheduler, 70000);
    b.mpPeripheral->Receive({'b'});
    RunTicks(b.mScheduler, 1);
    // The byte received before the motor went on must not turn up late.
    EXPECT_EQ(b.mSIO.mRawSent, std::vector<uint8>{'b'});

    b.mSIO.mLog.clear();
    b.mpDevice->OnMotorStateChanged(false);
    EXPECT_EQ(b.mSIO.Steps(), "proceed off interrupt off");
    EXPECT_FALSE(b.mpPeripheral->mTerminal.mbRequestToSend);
    b.mpPeripheral->SetLines(true, true, true);  // not followed while the motor is off
    EXPECT_EQ(b.mSIO.Steps(), "proceed off interrupt off");
}

}  // namespace rverter_test
