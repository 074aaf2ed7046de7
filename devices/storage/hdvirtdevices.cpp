#include <devices/storage/hdvirtdevices.h>

#include <core/devicedefinitions.h>
#include <devices/storage/hdvirtfat.h>
#include <devices/storage/hdvirtsdfs.h>

void QVBindVirtualHardDiskFactories() {
    QVBindDeviceFactory("hdvirtfat16", QVCreateDeviceBlockDevVFAT16);
    QVBindDeviceFactory("hdvirtfat32", QVCreateDeviceBlockDevVFAT32);
    QVBindDeviceFactory("hdvirtsdfs", QVCreateDeviceBlockDevVirtSDFS);
}
