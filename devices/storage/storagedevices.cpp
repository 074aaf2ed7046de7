#include <devices/storage/storagedevices.h>

#include <core/devicedefinitions.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/kmkjz.h>
#include <devices/storage/myide.h>
#include <devices/storage/sdrive.h>
#include <devices/storage/side.h>
#include <devices/storage/sio2sd.h>
#include <devices/storage/tempwritefilter.h>
#include <devices/storage/vhdimage.h>
#include <devices/storage/xelcf.h>

void QVBindStorageDeviceFactories() {
    QVBindDeviceFactory("harddisk", QVCreateDeviceHardDisk);
    QVBindDeviceFactory("hdrawimage", QVCreateDeviceHardDiskRawImage);
    QVBindDeviceFactory("hdvhdimage", QVCreateDeviceHardDiskVHDImage);
    QVBindDeviceFactory("hdphysdisk", QVCreateDeviceHardDiskPhysical);
    QVBindDeviceFactory("xelcf", QVCreateDeviceXELCF);
    QVBindDeviceFactory("xelcf3", QVCreateDeviceXELCF3);
    QVBindDeviceFactory("myide-d1xx", QVCreateDeviceMyIDED1xx);
    QVBindDeviceFactory("myide-d5xx", QVCreateDeviceMyIDED5xx);
    QVBindDeviceFactory("myide2", QVCreateDeviceMyIDE2);
    QVBindDeviceFactory("side", QVCreateDeviceSIDE);
    QVBindDeviceFactory("side2", QVCreateDeviceSIDE2);
    QVBindDeviceFactory("kmkjzide", QVCreateDeviceKMKJZIDE);
    QVBindDeviceFactory("kmkjzide2", QVCreateDeviceKMKJZIDE2);
    QVBindDeviceFactory("sdrive", QVCreateDeviceSDrive);
    QVBindDeviceFactory("sio2sd", QVCreateDeviceSIO2SD);
    QVBindDeviceFactory("hdtempwritefilter", QVCreateDeviceBlockDevTemporaryWriteFilter);
}
