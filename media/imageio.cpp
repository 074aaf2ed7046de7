/*
 * Opens virtual file system paths as counted views and computes a file's checksums from two
 * buffers without joining them first.
 */
#include <media/imageio.h>

#include <base/crc.h>
#include <base/vfs.h>

kqrefptr<QVVFSFileView> QVOpenImageFileView(const wchar_t* path, bool write, bool update) {
    QVVFSFileView* view = nullptr;
    QVVFSOpenFileView(path, write, update, &view);
    kqrefptr<QVVFSFileView> held(view);
    // `held` has its own reference by now, so the one received from the open call is given back.
    view->Release();
    return held;
}


QVImageFileChecksums QVComputeImageFileChecksums(const uint8* header, uint32 headerLength, const uint8* data,
                                                 uint32 dataLength, uint64 shaLimit) {
    QVImageFileChecksums sums;

    KQCRCChecker crc(KQCRCTable::CRC32);
    crc.Init();
    crc.Process(header, (int)headerLength);
    crc.Process(data, (int)dataLength);
    sums.mCRC = crc.CRC();

    // Widened to 64 bits before adding, so two large 32-bit lengths cannot wrap around to a small
    // sum.
    if ((uint64)headerLength + dataLength <= shaLimit) {
        QVChecksumEngineSHA256 sha;
        sha.Process(header, headerLength);
        sha.Process(data, dataLength);
        sums.mSHA256 = sha.Finalize();
    }
    return sums;
}
