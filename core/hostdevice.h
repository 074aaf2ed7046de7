// The host folder device (H:) as the command line and the settings pages drive it, and the
// mapping from a host path to the name under which a device's folders show it to the machine.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <core/deviceids.h>

class IQVHostDeviceEmulator : public IKQUnknown {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_HostDevice;

    virtual bool IsReadOnly() const = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    // Host names that do not fit are shortened with a hash suffix.
    virtual bool IsLongNameEncodingEnabled() const = 0;
    virtual void SetLongNameEncodingEnabled(bool enable) = 0;
    // Short names are written to the host in lower case.
    virtual bool IsLowercaseNamingEnabled() const = 0;
    virtual void SetLowercaseNamingEnabled(bool enable) = 0;
    // Units 0-3; others read as empty and are ignored when set. The path is stored absolute
    // and canonical with a trailing separator; empty leaves the unit unconfigured.
    virtual KQStringW GetBasePath(int unit) const = 0;
    virtual void SetBasePath(int unit, const wchar_t* path) = 0;

protected:
    ~IQVHostDeviceEmulator() = default;
};

class IQVDeviceNativePathMapping {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_NativePathMapping;

    virtual bool CanSupportPathMapping() const = 0;
    // The machine's name for a host path ("H1:>DIR>FILE.TXT"); false when no folder holds it.
    virtual bool MapNativePathToCIOPath(KQStringA& out, const wchar_t* hostPath) const = 0;

protected:
    ~IQVDeviceNativePathMapping() = default;
};
