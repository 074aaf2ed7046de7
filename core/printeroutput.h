// Printed output: what a printer port hands its bytes to, and the manager that makes a named
// print-out for a port with no printer device plugged in. Emulation thread only.
#pragma once

#include <base/refcount.h>
#include <base/types.h>

#include <cstddef>

class IQVPrinterOutput : public IKQRefUnknown {
public:
    // The device interface id of printer devices that plug into printer ports.
    static constexpr uint32 kTypeID = 0xFA2316F6;

    virtual bool WantUnicode() const = 0;
    // Bytes as printed.
    virtual void WriteRaw(const uint8* data, size_t length) = 0;
    // Unicode characters as printed.
    virtual void WriteUnicode(const wchar_t* chars, size_t length) = 0;

protected:
    ~IQVPrinterOutput() = default;
};

class IQVPrinterOutputManager {
public:
    // A new print-out listed under the name, with one reference for the caller.
    virtual IQVPrinterOutput* CreatePrinterOutput(const wchar_t* name) = 0;

protected:
    ~IQVPrinterOutputManager() = default;
};
