// A raw hard-disk image device for the storage adapters' tests: the image at path, made when
// missing, sectors long (0: as long as the file).
#pragma once

#include <base/refcount.h>
#include <core/device.h>
#include <core/propertyset.h>
#include <devices/storage/harddisk.h>

#include <gtest/gtest.h>

#include <string>

inline kqrefptr<IQVDevice> QVTestMakeHardDisk(const std::string& path, uint32 sectors = 0, bool writable = true) {
    QVPropertySet settings;
    settings.SetString("path", std::wstring(path.begin(), path.end()).c_str());
    settings.SetBool("write_enabled", writable);
    settings.SetUint32("sectors", sectors);
    IQVDevice* device = nullptr;
    EXPECT_TRUE(QVCreateDeviceHardDisk(settings, &device));
    kqrefptr<IQVDevice> result(device);
    if (device)
        device->Release();
    return result;
}
