// Host CIO devices: devices that live on the host and appear to the emulated OS as entries of
// its handler table (H:, P:, B: ...). The CIO hook offers them IQVDeviceCIOManager; a device
// answers the letters and units it serves through IQVDeviceCIODeviceList and then receives the
// OS's open, close, get, put, status and special calls through IQVDeviceCIO.
#pragma once

#include <base/types.h>
#include <core/deviceids.h>

class IQVDeviceCIOManager;

// Filled by a device's GetCIODevices: once per letter it serves. Unit mask bit n (1-9) serves
// unit n, bit 31 every unit.
class IQVDeviceCIODeviceList {
public:
    virtual void AddDevice(uint8 letter, uint32 unitMask) = 0;

protected:
    ~IQVDeviceCIODeviceList() = default;
};

inline constexpr uint32 kQVCIOUnitMaskAll = 0x80000000u;

// A result of 0 or more ends the operation, its low byte being the OS status (1 success, $80 and
// up an error). A negative result means "not finished, ask again": -2 lets BREAK abandon the
// operation (OnCIOAbortAsync follows), any other negative value does not.
class IQVDeviceCIO {
public:
    static constexpr uint32 kTypeID = kQVDeviceIID_CIO;

    // At attach; the device registers itself with AddCIODevice.
    virtual void InitCIO(IQVDeviceCIOManager* manager) = 0;
    virtual void GetCIODevices(IQVDeviceCIODeviceList& list) const = 0;
    // name: the zero-terminated file name, from the device letter and unit digit with the colon on.
    virtual sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) = 0;
    virtual sint32 OnCIOClose(int iocb, uint8 unit) = 0;
    virtual sint32 OnCIOGetBytes(int iocb, uint8 unit, void* buf, uint32 len, uint32& actual) = 0;
    virtual sint32 OnCIOPutBytes(int iocb, uint8 unit, const void* buf, uint32 len, uint32& actual) = 0;
    // status holds DVSTAT on entry and goes back to DVSTAT on success.
    virtual sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) = 0;
    // aux holds ICAX1Z, ICAX2Z, ICAX3-ICAX6 on entry and goes back there on success.
    virtual sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                                uint8 aux[6]) = 0;
    virtual void OnCIOAbortAsync() = 0;

protected:
    ~IQVDeviceCIO() = default;
};

// The service "qdcm" of the device manager. Memory services go through the CPU's view of memory:
// hardware registers see the accesses, ROM is not written; addresses wrap at 64 KB.
class IQVDeviceCIOManager {
public:
    static constexpr uint32 kServiceID = 0x7164636D;  // 'qdcm'

    virtual void AddCIODevice(IQVDeviceCIO* device) = 0;
    virtual void RemoveCIODevice(IQVDeviceCIO* device) = 0;
    // The device's letters or units changed.
    virtual void NotifyCIODevicesChanged(IQVDeviceCIO* device) = 0;
    // Copies a file name (bytes $20-$7F, at most len - 1) and a zero byte; returns the count.
    virtual uint32 ReadFilename(uint8* buf, size_t len, uint16 address) = 0;
    virtual void ReadMemory(void* dst, uint16 address, uint16 len) = 0;
    virtual void WriteMemory(uint16 address, const void* src, uint16 len) = 0;
    virtual uint8 ReadByte(uint16 address) = 0;
    virtual void WriteByte(uint16 address, uint8 value) = 0;
    // The OS's BREAK flag (BRKKEY) reads 0.
    virtual bool IsBreakActive() = 0;

protected:
    ~IQVDeviceCIOManager() = default;
};
