/*
 * Turns a stream of unknown kind into a loaded image. LoadAuto detects the kind and passes the
 * stream to the loader of that kind or, for a gzip stream or zip archive, to LoadGZip or LoadZip,
 * which unpack one level and call LoadAuto again on the content. The nesting depth and the bytes
 * unpacked so far travel down this recursion and bound it. The load type in the caller's context
 * goes in as the wanted kind and comes out as the kind found. Tapes need a loader installed
 * beforehand through QVSetCassetteImageLoader.
 */
#include <media/imageload.h>

#include <base/exception.h>
#include <base/gzip.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <base/ziparchive.h>
#include <core/legacysavestate.h>
#include <core/savestatereader.h>
#include <core/serialization.h>
#include <media/blobimage.h>
#include <media/cart/cartridgeimage.h>
#include <media/disk/diskimage.h>

#include <algorithm>
#include <cstring>

namespace {

// At most 64 MiB - 1 are unpacked from a gzip stream.
constexpr size_t kMaxGZipContent = 67108864;
// Containers inside containers: each level holds a decoded copy while the levels inside it
// load, so the levels of one file may unpack kQVVFSMaxUnpackedSize bytes in all (zip members
// are checked against what is left before they are unpacked, gzip streams as they grow), and
// no real file needs more than three (a gzipped disk in a zip in a zip).
constexpr int kMaxContainerDepth = 3;

struct ExtensionType {
    const wchar_t* mpExt;
    QVImageType mType;
};

// The compressed forms .atz and .vgz stand here under the kind they contain, so LoadZip picks such
// a member as an image in its first pass; LoadAuto then still unpacks it as gzip.
constexpr ExtensionType kExtensionTypes[] = {
    {L".bin", kQVImageType_Cartridge}, {L".rom", kQVImageType_Cartridge}, {L".car", kQVImageType_Cartridge},
    {L".a52", kQVImageType_Cartridge}, {L".xfd", kQVImageType_Disk},      {L".atr", kQVImageType_Disk},
    {L".atx", kQVImageType_Disk},      {L".atz", kQVImageType_Disk},      {L".dcm", kQVImageType_Disk},
    {L".cas", kQVImageType_Tape},      {L".wav", kQVImageType_Tape},      {L".xex", kQVImageType_Program},
    {L".exe", kQVImageType_Program},   {L".obx", kQVImageType_Program},   {L".com", kQVImageType_Program},
    {L".bas", kQVImageType_BasicProgram}, {L".sap", kQVImageType_SAP},    {L".vgm", kQVImageType_VGM},
    {L".vgz", kQVImageType_VGM},
};

// Ignores case, so ".ATR" matches ".atr"; both strings include the dot.
bool IsExt(const wchar_t* ext, const wchar_t* wanted) {
    return KQStringSpanW(ext).comparei(wanted) == 0;
}

bool IsAnyExt(const wchar_t* ext, std::initializer_list<const wchar_t*> wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [ext](const wchar_t* w) { return IsExt(ext, w); });
}

// A static inside the function is built on first use, so a loader can be installed even from
// another file's static initializer, whatever order those run in.
QVCassetteImageLoaderFn& CassetteLoader() {
    static QVCassetteImageLoaderFn sLoader;
    return sLoader;
}

// Wraps the root object of a zip-packaged save state, keeping its own reference to it for as long
// as the image lives.
class QVSaveStateImage2 final : public kqrefcounted<IQVSaveStateImage2> {
public:
    explicit QVSaveStateImage2(IQVSerializable* root) : mpRoot(root) {}

    void* AsInterface(uint32 id) override {
        // Callers cast the void pointer straight back to IQVSaveStateImage2, so it must be made
        // from exactly that type.
        return id == IQVSaveStateImage2::kTypeID ? static_cast<IQVSaveStateImage2*>(this) : nullptr;
    }
    QVImageType GetImageType() const override { return kQVImageType_SaveState2; }
    std::optional<uint32> GetImageFileCRC() const override { return std::nullopt; }
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const override { return std::nullopt; }
    IQVSerializable* GetRoot() const override { return mpRoot; }

private:
    kqrefptr<IQVSerializable> mpRoot;
};

// Fills the outputs at the end of a successful load. The caller's reference to `loaded` moves into
// *image without being counted again, and a null path is reported as an empty string.
void SetLoaded(const wchar_t* path, KQStringW* outPath, bool* canUpdate, IQVImage** image, IQVImage* loaded) {
    *image = loaded;
    if (outPath)
        *outPath = path ? path : L"";
    if (canUpdate)
        *canUpdate = true;
}

// `unpacked`: what the containers around the view have unpacked.
bool LoadAuto(const wchar_t* path, const wchar_t* name, QVVFSFileView& view, QVImageLoadContext* context,
              KQStringW* outPath, bool* canUpdate, IQVImage** image, int depth, uint64 unpacked);

bool LoadGZip(const wchar_t* path, const wchar_t* name, QVVFSFileView& view, QVImageLoadContext* context,
              KQStringW* outPath, bool* canUpdate, IQVImage** image, int depth, uint64 unpacked) {
    IKQRandomAccessStream& source = view.GetStream();
    // Sized from the trailer (up to the limits), so that the buffer does not move as it fills.
    kqfastvector<uint8> data;
    // The inner minimum keeps the subtraction from wrapping when the containers around this one
    // have already used up the whole allowance.
    const uint64 room = std::min<uint64>(kMaxGZipContent, kQVVFSMaxUnpackedSize - std::min(unpacked, kQVVFSMaxUnpackedSize));
    // The extra 1024 bytes leave space for the read that finds the end of the stream. With a
    // correct hint of 5000, the first read returns 5000 bytes and the second returns none, without
    // the buffer growing.
    data.reserve((size_t)std::min<uint64>(KQGUnzipSizeHint(source), room) + 1024);
    KQGUnzipStream gz(&source, (uint64)source.Length());

    size_t held = 0;
    for (;;) {
        // Applies once the reserved space is full, as when the trailer understates the size: the
        // buffer then about doubles, 6024 held bytes asking for 6024 more. `held` is below the
        // limit at this point, so `want` is never 0, which would look like the end of the stream.
        size_t want = std::min(std::max<size_t>(held, 1024), kMaxGZipContent - held);
        if (data.capacity() > held)
            want = std::min(data.capacity() - held, kMaxGZipContent - held);
        data.resize(held + want);
        const sint32 got = gz.ReadData(data.data() + held, (sint32)want);
        if (got <= 0)
            break;
        held += (size_t)got;
        if (held >= kMaxGZipContent)
            throw KQException("Gzip stream is too large (exceeds 64MB in size).");
        if (unpacked + held > kQVVFSMaxUnpackedSize)
            throw KQException("Gzip stream is too large: the zip and gzip files around it would unpack more than "
                              "the 256 MiB that nested archives may unpack in all.");
    }
    data.resize(held);

    // The name inside steers the next detection. A name stored in the gzip header wins; otherwise
    // the outer one is adapted: "disk.atr.gz" becomes "disk.atr", "game.atz" becomes "game.atr",
    // and a gzip stream called "game.xex" becomes "game.dat", an extension that decides nothing,
    // so the contents must.
    KQStringW innerName;
    const KQStringA& stored = gz.GetName();
    if (!stored.empty()) {
        innerName = KQTextAToW(stored);
    } else if (name) {
        const wchar_t* ext = KQFileSplitExt(name);
        innerName = KQStringW(name, (size_t)(ext - name));
        if (IsExt(ext, L".atz"))
            innerName += L".atr";
        else if (IsExt(ext, L".vgz"))
            innerName += L".vgm";
        else if (!IsExt(ext, L".gz"))
            innerName += L".dat";
    }

    // The wanted kind is not carried into a gzip stream: the content is detected afresh, and the
    // inner LoadAuto writes the kind it finds here.
    if (context)
        context->mLoadType = kQVImageType_None;
    // Packed content cannot be updated in place. The inner call gets a null canUpdate, since
    // SetLoaded would otherwise turn this back to true.
    if (canUpdate)
        *canUpdate = false;

    const wchar_t* inner = (!stored.empty() || name) ? innerName.c_str() : nullptr;
    KQMemoryStream innerStream(data.data(), (uint32)data.size());
    const kqrefptr<QVVFSFileView> innerView = QVVFSWrapStream(innerStream, innerName.c_str());
    const KQStringW innerPath = path ? QVMakeVFSPathForGZipFile(path) : KQStringW();
    return LoadAuto(path ? innerPath.c_str() : nullptr, inner, *innerView, context, outPath, nullptr, image,
                    depth + 1, unpacked + held);
}

bool IsArchiveName(const wchar_t* name) {
    return IsAnyExt(KQFileSplitExt(name), {L".zip", L".gz"});
}

bool LoadZip(const wchar_t* path, QVVFSFileView& view, QVImageLoadContext* context, QVImageType requested,
             KQStringW* outPath, bool* canUpdate, IQVImage** image, int depth, uint64 unpacked) {
    const kqrefptr<IQVVFSZipArchive> archive = QVVFSOpenZipArchiveFromView(&view);
    KQZipArchive& zip = archive->GetZipArchive();
    const int count = zip.GetFileCount();

    // A save state wins wherever it stands, but only at the root of the archive.
    for (int i = 0; i < count; ++i) {
        if (zip.GetFileInfo(i).mRawFileName.span().equals(KQStringSpanA("savestate.json"))) {
            IQVSaveStateImage2* state = nullptr;
            QVReadSaveState2(zip, L"savestate.json", &state);
            if (context)
                context->mLoadType = kQVImageType_SaveState2;
            SetLoaded(path, outPath, canUpdate, image, state);
            return true;
        }
    }

    if (requested == kQVImageType_SaveState2)
        throw KQException("The selected file does not contain a save state.");

    // The first member of the wanted kind, or of any known kind when none is wanted. With
    // "readme.txt", "game.xex" and "game.atr", a wanted disk gives index 2 and no wish gives index
    // 1. Only names are compared; no member is opened yet.
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
        const QVImageType type = QVGetImageTypeForFileExtension(KQFileSplitExt(zip.GetFileInfo(i).mFileName.c_str()));
        if (type != kQVImageType_None && (requested == kQVImageType_None || type == requested))
            chosen = i;
    }
    // Without an image of its own, an archive may hold archives: the first is searched in turn.
    for (int i = 0; i < count && chosen < 0; ++i) {
        if (IsArchiveName(zip.GetFileInfo(i).mFileName.c_str()))
            chosen = i;
    }
    if (chosen < 0) {
        if (path)
            throw KQException(L"The zip file \"%ls\" does not contain a recognized file type.", path);
        throw KQException("The zip file does not contain a recognized file type.");
    }

    const KQZipArchive::FileInfoInternal& member = zip.GetFileInfo(chosen);
    QVVFSCheckZipMemberSize(member.mFileName.c_str(), member.mUncompressedSize, kQVVFSMaxUnpackedSize - unpacked);

    const kqrefptr<QVVFSFileView> memberView = archive->OpenStream(chosen);
    if (canUpdate)
        *canUpdate = false;
    // The member gets a virtual path made from the archive's path and its own name, which is what
    // outPath reports after loading.
    const KQStringW memberPath = path ? QVMakeVFSPathForZipFile(path, member.mFileName.c_str()) : KQStringW();
    return LoadAuto(path ? memberPath.c_str() : nullptr, member.mFileName.c_str(), *memberView, context, outPath,
                    nullptr, image, depth + 1, unpacked + member.mUncompressedSize);
}

bool LoadAuto(const wchar_t* path, const wchar_t* name, QVVFSFileView& view, QVImageLoadContext* context,
              KQStringW* outPath, bool* canUpdate, IQVImage** image, int depth, uint64 unpacked) {
    IKQRandomAccessStream& stream = view.GetStream();
    const QVImageType detected = QVDetectImageType(name, stream);
    const QVImageType requested = context ? context->mLoadType : kQVImageType_None;
    // A wanted kind overrides detection, so a .bin file, detected as a cartridge, can be loaded as
    // a program. Containers are tested by the detected kind instead, because a wanted disk may lie
    // inside a zip.
    const QVImageType effective = requested != kQVImageType_None ? requested : detected;

    if (detected == kQVImageType_GZip || detected == kQVImageType_Zip) {
        // Only containers are counted: with a zip at depth 0, a zip at 1 and a gzip stream at 2,
        // the disk at depth 3 still loads, while another container there is refused.
        if (depth >= kMaxContainerDepth)
            throw KQException("The file is nested too deeply inside zip or gzip files (more than 3 levels).");
        if (detected == kQVImageType_GZip)
            return LoadGZip(path, name, view, context, outPath, canUpdate, image, depth, unpacked);
        return LoadZip(path, view, context, requested, outPath, canUpdate, image, depth, unpacked);
    }

    // Save states of this kind come only from LoadZip, so plain contents cannot satisfy the
    // request.
    if (requested == kQVImageType_SaveState2)
        throw KQException("The selected file does not contain a save state.");

    // Set before the loader runs, so the caller learns the kind even when loading throws or a
    // cartridge is declined.
    if (context)
        context->mLoadType = effective;

    IQVImage* loaded = nullptr;
    switch (effective) {
        case kQVImageType_Cartridge: {
            IQVCartridgeImage* cart = nullptr;
            // Declining is not an error: *image and outPath stay as they were, and the false
            // passes up through any containers.
            if (!QVLoadCartridgeImage(path, stream, context ? context->mpCartLoadContext : nullptr, &cart))
                return false;
            loaded = cart;
            break;
        }

        case kQVImageType_Disk: {
            IQVDiskImage* disk = nullptr;
            QVLoadDiskImage(path, name, stream, &disk);
            loaded = disk;
            break;
        }

        case kQVImageType_Tape: {
            // Called through a copy, so installing another loader during the call does not destroy
            // the function being run.
            const QVCassetteImageLoaderFn loader = CassetteLoader();
            if (!loader)
                throw KQException("Tape images are not supported.");
            loader(view, path, context ? context->mpCassetteLoadContext : nullptr, &loaded);
            break;
        }

        case kQVImageType_Program:
        case kQVImageType_BasicProgram:
        case kQVImageType_SaveState:
        case kQVImageType_SAP:
        case kQVImageType_VGM: {
            // One loader serves all five kinds, so it is told which one to load.
            IQVBlobImage* blob = nullptr;
            QVLoadBlobImage(effective, stream, &blob);
            loaded = blob;
            break;
        }

        default:
            if (path)
                throw QVUnknownImageTypeException(L"Unable to identify type of file: %ls.", path);
            throw QVUnknownImageTypeException("Unable to identify type of file.");
    }

    SetLoaded(path, outPath, canUpdate, image, loaded);
    return true;
}

}  // namespace

// Judges by the extension alone, which lets LoadZip choose a member before opening it.
// QVDetectImageType can differ: ".atz" is a disk here but a gzip stream there.
QVImageType QVGetImageTypeForFileExtension(const wchar_t* ext) {
    for (const ExtensionType& e : kExtensionTypes) {
        if (IsExt(ext, e.mpExt))
            return e.mType;
    }
    return kQVImageType_None;
}

QVImageType QVDetectImageType(const wchar_t* name, IKQRandomAccessStream& stream) {
    const wchar_t* ext = name ? KQFileSplitExt(name) : L"";

    // Decided by the name alone.
    if (IsExt(ext, L".zip"))
        return kQVImageType_Zip;
    if (IsAnyExt(ext, {L".gz", L".atz"}))
        return kQVImageType_GZip;
    // Raw disk and cartridge dumps may start with any bytes, so their names must decide before the
    // signatures are tried: a .rom beginning with $FF $FF would otherwise pass for a program.
    if (IsAnyExt(ext, {L".xfd", L".arc"}))
        return kQVImageType_Disk;
    if (IsAnyExt(ext, {L".bin", L".rom", L".a52"}))
        return kQVImageType_Cartridge;

    // Zeroed so that, in a file shorter than 16 bytes, the comparisons below meet zeros past its
    // end and not undefined bytes.
    uint8 h[16] = {};
    stream.Seek(0);
    sint32 got = 0;
    // One read may deliver fewer bytes than asked for, so reading goes on until 16 are held or the
    // stream ends.
    while (got < 16) {
        const sint32 n = stream.ReadData(h + got, 16 - got);
        if (n <= 0)
            break;
        got += n;
    }
    stream.Seek(0);

    // Too short for any signature here to be trusted to mean something; even a 5-byte .xex gets no
    // kind, since the extension rules come later.
    if (got < 6)
        return kQVImageType_None;
    if (h[0] == 0x1F && h[1] == 0x8B)
        return kQVImageType_GZip;
    if (!memcmp(h, "PK\x03\x04", 4))
        return kQVImageType_Zip;
    if (h[0] == 0xFF && h[1] == 0xFF)
        return kQVImageType_Program;
    if (!memcmp(h, "AT8X", 4) || (h[2] == 'P' && (h[3] == '2' || h[3] == '3')) || (h[0] == 0x96 && h[1] == 0x02))
        return kQVImageType_Disk;
    // RIFF is a general container, so the form type at byte 8 must also say WAVE.
    if (got >= 12 && !memcmp(h, "RIFF", 4) && !memcmp(h + 8, "WAVE", 4))
        return kQVImageType_Tape;
    if (!memcmp(h, "fLaC", 4) || !memcmp(h, "OggS", 4) || !memcmp(h, "FUJI", 4))
        return kQVImageType_Tape;
    if (!memcmp(h, "CART", 4))
        return kQVImageType_Cartridge;
    if (!memcmp(h, kQVSaveStateHeader, 12))
        return kQVImageType_SaveState;
    // The five header bytes are not enough: the extension or an AUTHOR tag right after them must
    // agree. Otherwise the extension rules below decide, and such a file named .xex becomes a
    // program.
    if (!memcmp(h, "SAP\r\n", 5)) {
        if (IsExt(ext, L".sap") || !memcmp(h + 5, "AUTHOR ", 7))
            return kQVImageType_SAP;
    } else if (!memcmp(h, "Vgm ", 4)) {
        return kQVImageType_VGM;
    }

    // Reached only when no signature matched, so contents outrank these extensions: a "game.atr"
    // starting with $FF $FF has already been returned as a program.
    if (IsAnyExt(ext, {L".xex", L".obx", L".exe", L".com"}))
        return kQVImageType_Program;
    if (IsExt(ext, L".bas"))
        return kQVImageType_BasicProgram;
    if (IsAnyExt(ext, {L".atr", L".dcm"}))
        return kQVImageType_Disk;
    if (IsAnyExt(ext, {L".cas", L".wav"}))
        return kQVImageType_Tape;
    if (IsExt(ext, L".car"))
        return kQVImageType_Cartridge;
    return kQVImageType_None;
}

// Something must stand before the suffix: "a.data.cas" gives 1, but the bare 9-character
// ".data.cas" gives 0. Case is ignored, and a null name gives 0.
int QVDetectPairedImageType(const wchar_t* name) {
    const KQStringSpanW s(name ? name : L"");
    if (s.size() > 9 && s.subspan(s.size() - 9).comparei(L".data.cas") == 0)
        return 1;
    if (s.size() > 10 && s.subspan(s.size() - 10).comparei(L".audio.ogg") == 0)
        return 2;
    return 0;
}

bool QVImageLoadAuto(const wchar_t* path, const wchar_t* name, QVVFSFileView& view, QVImageLoadContext* context,
                     KQStringW* outPath, bool* canUpdate, IQVImage** image) {
    // Starts from what was already unpacked to produce the view, so a member opened out of an
    // archive does not get a fresh allowance. The depth does start again at 0.
    return LoadAuto(path, name, view, context, outPath, canUpdate, image, 0, view.GetUnpackedSize());
}

bool QVImageLoadAuto(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream,
                     QVImageLoadContext* context, KQStringW* outPath, bool* canUpdate, IQVImage** image) {
    // A bare stream carries no record of earlier unpacking, so its count starts at 0.
    const kqrefptr<QVVFSFileView> view = QVVFSWrapStream(stream, name ? name : L"");
    return LoadAuto(path, name, *view, context, outPath, canUpdate, image, 0, 0);
}

IQVImage* QVImageLoadFromFile(const wchar_t* path, QVImageLoadContext* context) {
    // The file is closed on return, so an image must not go on reading from the stream. It is
    // declared before the view so that the view, which uses it, is released first.
    KQFileStream file;
    KQOpenRegularFile(file, path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    const kqrefptr<QVVFSFileView> view = QVVFSWrapStream(file, path);
    IQVImage* image = nullptr;
    if (!LoadAuto(path, path, *view, context, nullptr, nullptr, &image, 0, 0))
        return nullptr;
    return image;
}

void QVReadSaveState2(KQZipArchive& zip, const wchar_t* memberName, IQVSaveStateImage2** out) {
    IQVSerializable* root = nullptr;
    QVCallSaveState2Reader(zip, memberName, &root);
    if (!root)
        throw KQException("The selected file does not contain a save state.");

    kqrefptr<QVSaveStateImage2> image(new QVSaveStateImage2(root));
    // The wrapper holds the root by now, so the reader's reference can go; released any earlier,
    // the root could be destroyed before it was wrapped.
    root->Release();
    *out = image.release();
}

// Replaces the loader in place; an empty function removes it, and loading a tape then throws.
void QVSetCassetteImageLoader(QVCassetteImageLoaderFn loader) {
    CassetteLoader() = std::move(loader);
}
