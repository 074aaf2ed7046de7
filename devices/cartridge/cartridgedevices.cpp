/*
 * Ties the kind string of each cartridge-port device to the factory function that builds it, so
 * that a device can later be created from its kind alone; the strings must stay as the device list
 * spells them.
 */
#include <devices/cartridge/cartridgedevices.h>

#include <core/devicedefinitions.h>
#include <devices/cartridge/mio.h>
#include <devices/cartridge/rapidus.h>
#include <devices/cartridge/rtime8.h>
#include <devices/cartridge/side3.h>
#include <devices/cartridge/thepill.h>
#include <devices/cartridge/veronica.h>
#include <devices/cartridge/warpos.h>

void QVBindCartridgeDeviceFactories() {
    QVBindDeviceFactory("mio", QVCreateDeviceMIO);
    QVBindDeviceFactory("rapidus", QVCreateDeviceRapidus);
    QVBindDeviceFactory("rtime8", QVCreateDeviceRTime8);
    QVBindDeviceFactory("thepill", QVCreateDeviceThePill);
    QVBindDeviceFactory("side3", QVCreateDeviceSIDE3);
    QVBindDeviceFactory("veronica", QVCreateDeviceVeronica);
    QVBindDeviceFactory("warpos", QVCreateDeviceWarpOS);
}
