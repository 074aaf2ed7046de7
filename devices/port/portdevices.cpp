/*
 * Ties device tags to creation functions in one run of calls, so that a device can be made from
 * its tag.
 */
#include <devices/port/portdevices.h>

#include <core/devicedefinitions.h>
#include <devices/custom/customdevice.h>
#include <devices/pbi/1400xl.h>
#include <devices/pbi/1450xld.h>
#include <devices/pbi/bit3fullview.h>
#include <devices/pbi/blackbox.h>
#include <devices/pbi/blackboxfloppy.h>
#include <devices/pbi/card1090.h>
#include <devices/pbi/vbxedevice.h>
#include <devices/pbi/videostillimage.h>
#include <devices/pbi/xep80device.h>
#include <devices/port/computereyes.h>
#include <devices/port/corvus.h>
#include <devices/port/videogenerator.h>

// A tag has to match the one its device looks its definition up by, as "corvus" and
// "videogenerator" do in their GetDeviceInfo. A creation function takes the settings and hands
// back a new device through the pointer; the Corvus and video generator ones return it with one
// reference already taken.
void QVBindPortDeviceFactories() {
    QVBindDeviceFactory("videogenerator", QVCreateDeviceVideoGenerator);
    QVBindDeviceFactory("videostillimage", QVCreateDeviceVideoStillImage);
    QVBindDeviceFactory("computereyes", QVCreateDeviceComputerEyes);
    QVBindDeviceFactory("corvus", QVCreateDeviceCorvus);
    QVBindDeviceFactory("1090", QVCreateDevice1090);
    QVBindDeviceFactory("bit3", QVCreateDeviceBit3FullView);
    QVBindDeviceFactory("xep80", QVCreateDeviceXEP80);
    QVBindDeviceFactory("1400xl", QVCreateDevice1400XL);
    QVBindDeviceFactory("1450xldisk", QVCreateDevice1450XLDisk);
    QVBindDeviceFactory("1450xldiskfull", QVCreateDevice1450XLDiskFull);
    QVBindDeviceFactory("1450xltongdiskfull", QVCreateDevice1450XLTongDiskFull);
    QVBindDeviceFactory("blackbox", QVCreateDeviceBlackBoxEmulator);
    QVBindDeviceFactory("blackboxfloppy", QVCreateDeviceBlackBoxFloppyEmulator);
    QVBindDeviceFactory("vbxe", QVCreateDeviceVBXE);
    QVBindDeviceFactory("custom", QVCreateDeviceCustom);
}
