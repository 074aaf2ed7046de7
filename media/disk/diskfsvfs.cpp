// The qvfs handler: walks an inner path through the file system of a disk image.
#include <media/disk/diskfs.h>
#include <media/disk/diskfsvfs.h>
#include <media/disk/diskimage.h>
#include <media/imageload.h>

#include <base/stream.h>
#include <base/vfs.h>

namespace diskfsvfs {

// Opens one file inside a disk image as a read-only view held in memory. The outer view is loaded
// as a disk image, its file system is mounted, and the inner path is resolved one component at a
// time from the root. The file's bytes are then read into a buffer that the new view owns, so it
// needs neither the mount nor the image afterwards. Failures are reported by exceptions, before
// the output pointer is set.
class QVVFSQvfsFileView final : public QVVFSFileView {
public:
    // mData must stay declared before mStream: members are initialised in declaration order, and
    // the stream takes its pointer and length from the moved-in buffer.
    QVVFSQvfsFileView(const wchar_t* name, kqfastvector<uint8>&& data)
        : mData(std::move(data)), mStream(mData.data(), (uint32)mData.size()) {
        mFileName = name;
        mpStream = &mStream;
    }

    bool IsSourceReadOnly() const override { return true; }

private:
    kqfastvector<uint8> mData;
    KQMemoryStream mStream;
};

}  // namespace diskfsvfs

void QVVFSOpenQvfsFileView(QVVFSFileView& outer, const wchar_t* innerPath, QVVFSFileView** out) {
    const KQStringSpanW inner(innerPath);
    if (inner.empty() || inner[inner.size() - 1] == L'/')
        throw KQException(L"Invalid subpath for inner filesystem: %ls", innerPath);

    QVImageLoadContext context;
    context.mLoadType = kQVImageType_Disk;
    IQVImage* loaded = nullptr;
    QVImageLoadAuto(outer.GetFileName(), outer.GetFileName(), outer, &context, nullptr, nullptr, &loaded);
    kqrefptr<IQVImage> image(loaded);
    if (loaded)
        loaded->Release();

    IQVDiskImage* disk = image ? (IQVDiskImage*)image->AsInterface(IQVDiskImage::kTypeID) : nullptr;
    if (!disk)
        throw KQException(L"Unable to mount as disk image: %ls", outer.GetFileName());

    kqautoptr<IQVDiskFS> fs(QVDiskMountImage(disk, true));
    if (!fs)
        throw KQException(L"Unrecognized filesystem in image: %ls", outer.GetFileName());

    // Every component before the last must name a directory: a file's sectors read as a
    // directory would turn its data into entries.
    QVDiskFSKey key = 0;
    bool keyIsDirectory = true;
    const wchar_t* p = innerPath;
    while (*p) {
        const wchar_t* start = p;
        while (*p && *p != L'/')
            ++p;
        const wchar_t* end = p;
        if (*p)
            ++p;
        // Leading and doubled slashes give empty components, which are skipped, so a//b resolves
        // like a/b.
        if (start == end)
            continue;

        KQStringA component;
        for (const wchar_t* q = start; q < end; ++q) {
            // Only printable ASCII passes, which makes the narrowing cast below lossless.
            if (*q < 0x20 || *q > 0x7E)
                throw KQException(L"Invalid nested filesystem path: %ls", innerPath);
            component += (char)*q;
        }
        if (!keyIsDirectory)
            throw KQException(L"File not found in inner filesystem: %ls", innerPath);
        key = fs->LookupFile(key, component.c_str());
        if (!key)
            throw KQException(L"File not found in inner filesystem: %ls", innerPath);
        QVDiskFSEntryInfo info;
        fs->GetFileInfo(key, info);
        keyIsDirectory = info.mbIsDirectory;
    }
    if (!key)
        throw KQException(L"Invalid subpath for inner filesystem: %ls", innerPath);

    kqfastvector<uint8> data;
    fs->ReadFile(key, data);
    // The file system was mounted on disk, an interface pointer obtained from image, so it is
    // destroyed before the image is released.
    fs.reset();
    image.reset();

    *out = new diskfsvfs::QVVFSQvfsFileView(innerPath, std::move(data));
    (*out)->AddRef();
}

void QVVFSInstallQvfsHandler() {
    QVVFSSetQvfsProtocolHandler([](QVVFSFileView* outer, const wchar_t* innerPath, QVVFSFileView** result) {
        QVVFSOpenQvfsFileView(*outer, innerPath, result);
    });
}
