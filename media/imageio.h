// Helpers of the image loaders and savers: opening a virtual file system path as a held view,
// and the file checksums that loaded images report (the standard CRC-32 of the file and, for
// files up to a size limit, its SHA-256).
#pragma once

#include <base/refcount.h>
#include <base/sha256.h>
#include <base/types.h>

#include <optional>

class QVVFSFileView;

// QVVFSOpenFileView with its reference held.
kqrefptr<QVVFSFileView> QVOpenImageFileView(const wchar_t* path, bool write, bool update = false);

struct QVImageFileChecksums {
    std::optional<uint32> mCRC;
    std::optional<QVChecksumSHA256> mSHA256;
};

// Over the header bytes followed by the data bytes; the SHA-256 only when the two together
// are at most shaLimit bytes.
QVImageFileChecksums QVComputeImageFileChecksums(const uint8* header, uint32 headerLength, const uint8* data,
                                                 uint32 dataLength, uint64 shaLimit);
