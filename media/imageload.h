// Loading any media file without naming its kind: the kind is decided from the file name's
// extension and the first 16 bytes, a gzip stream or zip archive is unpacked (level by
// level), and the stream goes to the loader of its kind. Also the zip-packaged save-state
// image, and the slot through which tape images are loaded.
#pragma once

#include <base/exception.h>
#include <base/function.h>
#include <base/string.h>
#include <media/image.h>

class IKQRandomAccessStream;
class IQVSerializable;
class KQZipArchive;
class QVVFSFileView;

QVImageType QVGetImageTypeForFileExtension(const wchar_t* ext);
// From the extension of the name (null: none) and the stream's first 16 bytes; leaves the
// stream at position 0.
QVImageType QVDetectImageType(const wchar_t* name, IKQRandomAccessStream& stream);
// 1 for "*.data.cas", 2 for "*.audio.ogg" (the halves of a paired tape image), else 0.
int QVDetectPairedImageType(const wchar_t* name);

// Thrown when a file's contents match no kind of image the program loads.
class QVUnknownImageTypeException : public KQException {
public:
    using KQException::KQException;
};

// Loads the view's contents. The path is the one the image will be known by (may be null),
// the name the file name that steers detection and is given to the disk loader (may be null).
// True with *image set; false only when cartridge loading declined (the cartridge context then
// says why). Every other failure throws. context, outPath and canUpdate may be null.
bool QVImageLoadAuto(const wchar_t* path, const wchar_t* name, QVVFSFileView& view, QVImageLoadContext* context,
                     KQStringW* outPath, bool* canUpdate, IQVImage** image);
bool QVImageLoadAuto(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream,
                     QVImageLoadContext* context, KQStringW* outPath, bool* canUpdate, IQVImage** image);
// Loads a host file, known by its path; returns the image with one reference, or null when
// cartridge loading declined.
IQVImage* QVImageLoadFromFile(const wchar_t* path, QVImageLoadContext* context);

// Zip-packaged save states.
class IQVSaveStateImage2 : public IQVImage {
public:
    static constexpr uint32 kTypeID = kQVImageIID_SaveState2;

    // The save state's root object; no reference is added.
    virtual IQVSerializable* GetRoot() const = 0;

protected:
    ~IQVSaveStateImage2() override = default;
};

// Reads the member through the save-state reader the core framework installed and wraps its
// root object; throws "Save states are not supported." without a reader.
void QVReadSaveState2(KQZipArchive& zip, const wchar_t* memberName, IQVSaveStateImage2** out);

// Tape images are loaded through this slot, which the cassette code fills; options may be
// null (all-zero options). Without a loader, loading a tape throws.
using QVCassetteImageLoaderFn = kqfunction<void(QVVFSFileView& view, const wchar_t* path,
                                                const QVCassetteLoadContext* options, IQVImage** image)>;
void QVSetCassetteImageLoader(QVCassetteImageLoaderFn loader);
