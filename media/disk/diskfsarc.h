// ARC archives (consecutive compressed members, common for 8-bit software collections) seen
// as a flat, read-only file system: members are listed in archive order and read by
// decompressing them (stored, run-length packed, Huffman squeezed, or LZW crunched with 9-12
// bit codes) and checking their CRC-16.
#pragma once

#include <media/disk/diskfs.h>

#include <base/stream.h>

#include <vector>

// CRC-16/ARC: reflected polynomial $A001, initial value 0, no final inversion.
class QVARCCRC {
public:
    QVARCCRC();

    uint16 Compute(const void* data, size_t length) const;

private:
    uint8 mTableLo[256];
    uint8 mTableHi[256];
};

class QVDiskFSARC final : public IQVDiskFS {
public:
    // ReadFile refuses a member that declares more (kQVDiskFSError_FileTooLarge): no 8-bit
    // file comes near it, and a SpartaDOS disk of 65,535 sectors holds 8 MiB.
    static constexpr uint32 kMaxMemberSize = 16777216;

    struct DirEnt {
        uint64 mDataOffset;
        uint32 mCompressedSize;
        uint32 mUncompressedSize;
        uint16 mDOSDate;
        uint16 mDOSTime;
        uint16 mCRC;
        uint8 mMethod;
        char mName[13];
    };

    // Members are read from the object's own file, or from a stream the caller keeps alive.
    void Init(const wchar_t* path);
    void Init(IKQRandomAccessStream& stream);

    uint32 GetMemberCount() const { return (uint32)mDirectory.size(); }

    void GetInfo(QVDiskFSInfo& info) override;
    bool IsReadOnly() const override { return true; }
    void SetReadOnly(bool) override {}
    void SetAllowExtend(bool) override {}
    void SetStrictNameChecking(bool) override {}
    bool Validate(QVDiskFSValidationReport& report) override;
    void Flush() override {}

    QVDiskFSFindHandle FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) override;
    bool FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) override;
    void FindEnd(QVDiskFSFindHandle handle) override;

    void GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) override;
    QVDiskFSKey GetParentDirectory(QVDiskFSKey) override { return 0; }
    QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) override;

    void DeleteFile(QVDiskFSKey key) override;
    void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) override;
    QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) override;
    void RenameFile(QVDiskFSKey key, const char* newName) override;
    void SetFileTimestamp(QVDiskFSKey key, const KQExpandedDate& date) override;
    QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) override;

    // Each fills exactly outLength bytes, or returns false.
    static bool DecompressMode3(uint8* out, uint32 outLength, const uint8* in, uint32 inLength);
    static bool DecompressMode4(uint8* out, uint32 outLength, const uint8* in, uint32 inLength);
    static bool DecompressMode8(uint8* out, uint32 outLength, const uint8* in, uint32 inLength);

private:
    void Scan();
    const DirEnt& GetMember(QVDiskFSKey key) const;

    KQFileStream mFile;
    IKQRandomAccessStream* mpStream = nullptr;
    std::vector<DirEnt> mDirectory;
    QVARCCRC mCRC;
};

QVDiskFSARC* QVDiskMountImageARC(const wchar_t* path);
// The stream must outlive the file system; the path is not used.
QVDiskFSARC* QVDiskMountImageARC(IKQRandomAccessStream& stream, const wchar_t* path);
