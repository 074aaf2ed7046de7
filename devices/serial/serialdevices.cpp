#include <devices/serial/serialdevices.h>

#include <core/devicedefinitions.h>
#include <devices/serial/filewriter.h>
#include <devices/serial/pipeserial.h>
#include <devices/serial/serialroutes.h>

void QVBindSerialDeviceFactories() {
    QVBindDeviceFactory("loopback", QVCreateDeviceLoopback);
    QVBindDeviceFactory("serialsplitter", QVCreateDeviceSerialSplitter);
    QVBindDeviceFactory("par2ser", QVCreateDeviceParallelToSerial);
    QVBindDeviceFactory("parfilewriter", QVCreateDeviceFileWriter);
    QVBindDeviceFactory("pipeserial", QVCreateDevicePipeSerial);
}
