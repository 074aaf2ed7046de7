// The PCLink file server: one host folder served over the serial bus as device $6F. The
// machine's driver sends a parameter block naming a function (open, read, write, seek,
// directory search, rename ...), asks for the status, then reads the result or sends the data
// to write. Names are 8.3 with SpartaDOS-style paths; up to 15 files or directory streams are
// open at once. Every host path is kept inside the served folder.
#pragma once

#include <base/date.h>
#include <base/file.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesio.h>
#include <devices/host/pclinknames.h>
#include <machine/machinedevices.h>

class IQVDeviceIndicatorManager;
class QVLogChannel;

// "PCLINK": the protocol trace, off by default.
extern QVLogChannel g_QVLCPCLink;

class QVPCLinkDevice final : public QVDeviceT<QVDeviceSIO, IQVDeviceIndicators, IQVDeviceDiagnostics> {
public:
    QVPCLinkDevice();
    ~QVPCLinkDevice() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Shutdown() override;
    void ColdReset() override;

    void InitIndicators(void* indicatorManager) override;
    void InitSIO(IQVDeviceSIOManager* manager) override;
    QVSIOCommandReply OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) override;
    void OnSerialAbortCommand() override;
    void OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool checksumOK) override;
    void OnSerialFence(uint32 id) override;
    QVSIOCommandReply OnSerialAccelCommand(const QVDeviceSIORequest& request) override {
        return OnSerialBeginCommand(request);
    }
    void DumpStatus(QVConsoleOutput& out) override;

    void SetBasePath(const wchar_t* path);
    void SetReadOnly(bool readOnly) { mbReadOnly = readOnly; }
    // Runs the function of a parameter block as a put frame would, without the bus; the error.
    uint8 RunFunction(const uint8* block, uint32 len);

private:
    struct Handle {
        bool mbOpen = false;
        bool mbReadable = false;
        bool mbWritable = false;
        bool mbDirectory = false;
        bool mbCreated = false;
        uint32 mPosition = 0;
        uint32 mLength = 0;
        kqvector<QVPCLinkDirEnt> mEntries;
        QVPCLinkDirEnt mEntry;
        QVPCLinkFileName mPattern;
        uint8 mAttrFilter = 0;
        KQFile mFile;
        KQDate mPendingDate;

        void Close();
        uint8 Read(uint8* dst, uint32 len, uint32& actual);
        uint8 Write(const uint8* src, uint32 len, uint32& actual);
        uint8 Seek(uint32 pos);
    };
    struct HostEntry {
        KQStringW mHostName;
        QVPCLinkDirEnt mEnt;
    };

    void EndCommand();
    void OnPut();
    void OnRead();
    void SendReply(const void* data, uint32 len);
    uint8 ResolvePath(KQStringA& resolved);
    // The host folder of the block's path, with a trailing '/': each component mapped to the
    // host entry of that 8.3 name; false (and the error set) when it fails or leads outside.
    bool ResolveNativePath(KQStringW& folder, KQStringA* resolved = nullptr);
    KQStringW MapComponent(const KQStringW& folder, const QVPCLinkFileName& name) const;
    // The folder's entries with valid 8.3 names; links leading outside are left out.
    void Enumerate(const KQStringW& folder, kqvector<HostEntry>& out) const;
    bool Contains(const KQStringW& path, bool mayCreate, KQStringW& resolved) const;
    Handle* CheckHandle(uint8 index, uint8& error);
    void OpenFunction(bool ffirst);
    void SetError(uint8 error) { mStatus[1] = error; }
    void ReadActivity();
    void WriteActivity();
    KQDate BlockDate() const;

    IQVDeviceSIOManager* mpSIOManager = nullptr;
    kqrefptr<IQVDeviceSIOInterface> mpSIO;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    KQStringW mBasePath;
    bool mbReadOnly = true;
    bool mbSetTimestamps = false;
    uint8 mStatus[4] = {};
    int mActiveCommand = 0;
    uint8 mAux1 = 0;
    uint8 mAux2 = 0;
    KQStringA mCurrentDir;
    uint8 mBlock[100] = {};
    Handle mHandles[15];
    kqfastvector<uint8> mTransfer;
};

bool QVCreateDevicePCLink(const QVPropertySet& settings, IQVDevice** device);
