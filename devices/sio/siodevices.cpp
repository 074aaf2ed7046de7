/*
 * Maps device kind names to the functions that create them, so that devices can be built from a
 * name.
 */
#include <devices/sio/siodevices.h>

#include <core/devicedefinitions.h>
#include <devices/sio/exeloader.h>
#include <devices/sio/sioclock.h>
#include <devices/sio/supersalt.h>
#include <devices/sio/testsio.h>

void QVBindSIODeviceFactories() {
    QVBindDeviceFactory("sioclock", QVCreateDeviceSIOClock);
    QVBindDeviceFactory("exeloader", QVCreateDeviceExeLoader);
    QVBindDeviceFactory("supersalt", QVCreateDeviceSuperSALT);
    QVBindDeviceFactory("testsiohs", QVCreateDeviceTestSIOHighSpeed);
    // One template serves both poll kinds; the argument picks type 4 or type 3.
    QVBindDeviceFactory("testsiopoll4", QVCreateDeviceTestSIOPoll<true>);
    QVBindDeviceFactory("testsiopoll3", QVCreateDeviceTestSIOPoll<false>);
}
