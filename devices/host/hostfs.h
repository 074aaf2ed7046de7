// The H: device: up to four host folders served to the machine through the CIO hook as
// H1:-H4: (H: is H1:), and as H6:-H9: with line ends translated between the host's CR/LF and
// the machine's EOL. Files read, write, append and update; DOS 2 style listings; rename,
// delete, lock, unlock, NOTE, POINT, and the directory and length commands of the later DOSes.
// With the fake-disk setting it answers for D: as well. Names go through the host name codec.
//
// Nothing runs on the emulated CPU. Every host path is kept inside its unit's folder.
#pragma once

#include <base/file.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicecio.h>
#include <core/hostdevice.h>
#include <machine/machinedevices.h>

class IQVDeviceIndicatorManager;

// One IOCB's file or listing.
class QVHostDeviceChannel {
public:
    static constexpr uint32 kBufferedLimit = 0xFFFFFF;
    static constexpr uint32 kDirectLimit = 0xFFFFFFFF;

    // Statuses: 1, 3 (the read that reached the end), 136 (nothing left), 163 (host error).
    sint32 Read(void* dst, uint32 len, uint32& actual);
    // 1, 162 (past the limit) or 163.
    sint32 Write(const void* src, uint32 len);
    // Writes a translated file back (each EOL as CR LF) when set to, then frees everything.
    void Close();

    KQFile mFile;
    kqfastvector<uint8> mBuffer;
    uint32 mPosition = 0;
    uint32 mLength = 0;
    uint32 mLimit = kBufferedLimit;
    bool mbWriteBack = false;
    bool mbBuffered = false;
    bool mbNoEndWarning = false;
    bool mbTranslated = false;
    bool mbOpen = false;
    bool mbReadable = false;
    bool mbWritable = false;
};

class QVHostDeviceEmulator final : public QVDeviceT<IQVDeviceCIO, IQVDeviceIndicators>,
                                   public IQVHostDeviceEmulator,
                                   public IQVDeviceNativePathMapping {
public:
    QVHostDeviceEmulator();
    ~QVHostDeviceEmulator() override;

    void* AsInterface(uint32 id) override;

    bool IsReadOnly() const override { return mbReadOnly; }
    void SetReadOnly(bool readOnly) override { mbReadOnly = readOnly; }
    bool IsLongNameEncodingEnabled() const override { return mbHashMarks; }
    void SetLongNameEncodingEnabled(bool enable) override { mbHashMarks = enable; }
    bool IsLowercaseNamingEnabled() const override { return mbLowerCase; }
    void SetLowercaseNamingEnabled(bool enable) override { mbLowerCase = enable; }
    KQStringW GetBasePath(int unit) const override;
    void SetBasePath(int unit, const wchar_t* path) override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Shutdown() override;
    void WarmReset() override;
    void ColdReset() override;

    void InitCIO(IQVDeviceCIOManager* manager) override;
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override;
    sint32 OnCIOOpen(int iocb, uint8 unit, uint8 aux1, uint8 aux2, const uint8* name) override;
    sint32 OnCIOClose(int iocb, uint8 unit) override;
    sint32 OnCIOGetBytes(int iocb, uint8 unit, void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOPutBytes(int iocb, uint8 unit, const void* buf, uint32 len, uint32& actual) override;
    sint32 OnCIOGetStatus(int iocb, uint8 unit, uint8 status[4]) override;
    sint32 OnCIOSpecial(int iocb, uint8 unit, uint8 command, uint16 bufferAddress, uint16 bufferLength,
                        uint8 aux[6]) override;
    void OnCIOAbortAsync() override {}

    void InitIndicators(void* indicatorManager) override;

    bool CanSupportPathMapping() const override;
    bool MapNativePathToCIOPath(KQStringA& out, const wchar_t* hostPath) const override;

private:
    struct Entry {
        KQStringW mName;  // host name
        KQStringA mEncoded;
        bool mbFolder = false;
        bool mbReadOnly = false;
        uint64 mSize = 0;
    };

    sint32 ReadFilename(const uint8* rawName, bool allowEmpty, bool allowWildcards);
    void RemapPathDirectories();
    // The entries of the search folder whose encoded names match the name pattern, in
    // byte order of their host names; links leading outside the folder are left out.
    void FindMatches(bool includeFolders, bool firstOnly, kqvector<Entry>& out) const;
    // The unit's base path joined with a relative path.
    KQStringW HostPath(const KQStringW& relative) const;
    bool Resolve(const wchar_t* path, bool mayCreate, KQStringW& resolved) const;
    sint32 OpenFile(QVHostDeviceChannel& ch, uint8 mode);
    void OpenListing(QVHostDeviceChannel& ch);
    sint32 DoSpecial(int iocb, uint8 command, uint16 bufferAddress, uint16 bufferLength, uint8 aux[6]);
    sint32 Rename(uint16 bufferAddress);
    void CloseAll();
    void SetActivity(bool write);

    QVHostDeviceChannel mChannels[8];
    KQStringW mBasePaths[4];
    KQStringW mCurrentDirs[4];
    KQStringW mSearchFolder;
    KQStringA mNamePattern;
    KQStringW mRelativePath;
    KQStringW mDirectoryPrefix;
    int mUnit = 0;
    bool mbTranslate = false;
    bool mbReadOnly = true;
    bool mbHashMarks = true;
    bool mbLowerCase = true;
    bool mbFakeDisk = false;
    bool mbLongFileNames = false;
    IQVDeviceCIOManager* mpCIOManager = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    char mRawName[128] = {};
    uint32 mRawNameLength = 0;
};

bool QVCreateDeviceHostFS(const QVPropertySet& settings, IQVDevice** device);

// Gives the "hostfs", "pclink" and "browser" kinds their factories; called at start-up before devices are
// created.
void QVBindHostDeviceFactories();
