// The "exeloader" device boots an Atari executable (a binary-load file) from the host over
// the serial bus. As drive 1 it hands out a built-in boot loader (one sector, or four that run
// the port at the bus's high-speed divisor); as device $FE it streams the executable's
// segments to that loader, each as a header block (the DCB from DBUF to DAUX for the bytes)
// and a data block, with an optional BASIC-off program and the low-memory pointer first.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicesio.h>
#include <devices/sio/exeparse.h>

// The built-in images (resources/exeloader): the one-sector loader at $0700, the four-sector
// high-speed loader at $0700-$08FF with its divisor at $08FF, and the BASIC-off binary-load
// file ($0680-$06E7, init $0680).
extern const uint8 g_QVFirmwareExeLoader0700[128];
extern const uint8 g_QVFirmwareExeLoaderHiSpeed0700[512];
extern const uint8 g_QVFirmwareExeLoaderNoBasic[116];

class QVDeviceExeLoader final : public QVDeviceT<QVDeviceSIO> {
public:
    static constexpr size_t kMaxFileSize = 4194304;

    QVDeviceExeLoader();
    ~QVDeviceExeLoader() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    // Loads a new "path" at once; a load failure throws and leaves no executable.
    bool SetSettings(const QVPropertySet& settings) override;
    void Shutdown() override;

    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;

    // Null or empty: no executable.
    void Load(const wchar_t* path);

    const kqfastvector<QVExeSegment>& GetFileSegments() const { return mFileSegments; }
    const kqfastvector<QVExeSegment>& GetPreloadSegments() const { return mPreloadSegments; }

private:
    void RecreatePreloadSegments();
    void QueuePreload(const uint8* data, size_t len);
    QVSIOCommandReply OnCmdReadSegment(const QVDeviceSIOCommand& cmd);
    QVSIOCommandReply Reply(const QVDeviceSIOCommand& cmd, const uint8* data, uint32 len);
    sint32 HighSpeedIndex() const;

    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    KQStringW mPath;
    bool mbNoBasic = false;
    kqfastvector<uint8> mFileData;
    uint32 mBlockCounter = 0;
    kqfastvector<QVExeSegment> mFileSegments;
    kqfastvector<uint8> mPreloadData;
    kqfastvector<QVExeSegment> mPreloadSegments;
};

bool QVCreateDeviceExeLoader(const QVPropertySet& props, IQVDevice** device);
