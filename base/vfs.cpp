/*
 * Turns the text of a virtual path into a file view by recursion. QVVFSOpenFileView starts
 * OpenLevel on the whole text; OpenLevel splits off one scheme and hands it to OpenProtocol, which
 * for a container calls OpenLevel again on the outer path and then unpacks or looks inside the
 * view it gets back. The innermost path is therefore opened first. One byte counter runs by
 * reference through the levels and bounds what a path may unpack. Schemes served by handlers go
 * through slots in one static object, which must be filled before such paths are opened.
 */
#include <base/vfs.h>

#include <base/filereplace.h>
#include <base/gzip.h>
#include <base/inflate.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/vector.h>
#include <base/ziparchive.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// KQFile open flags of the views.
constexpr uint32 kOpenRead = nsKQFile::kRead | nsKQFile::kOpenExisting;  // 0x101
constexpr uint32 kOpenUpdate = nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kOpenExisting;  // 0x132
constexpr uint32 kOpenSibling = nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting;  // 0x121

// Gzip files are inflated whole into memory; this bounds what a hostile file can claim.
constexpr size_t kMaxGZipSize = 0x10000000;

// An empty slot means that the scheme is not supported, so a slot is tested before it is called.
struct ProtocolHandlers {
    QVVFSQvfsProtocolHandler mQvfs;
    QVVFSTextProtocolHandler mBlob;
    QVVFSTextProtocolHandler mSpecial;
};

ProtocolHandlers& Handlers() {
    // A function-local static is built on first use, so a setter that runs during static
    // initialisation of another file still finds the slots constructed.
    static ProtocolHandlers handlers;
    return handlers;
}

// Takes over the reference a handler stored.
kqrefptr<QVVFSFileView> Adopt(QVVFSFileView* view) {
    kqrefptr<QVVFSFileView> r(view);
    // The smart pointer has added a reference of its own, so the handler's is dropped and exactly
    // one remains. Null passes through and becomes a not-found error in OpenLevel.
    if (view)
        view->Release();
    return r;
}

// Works in one of two modes: mStream is the open file, read or updated in place, or mpReplacement
// holds the new file being written and mStream stays unopened. mpStream points at the stream of
// the mode in use.
class QVVFSFileViewDirect final : public QVVFSFileView {
public:
    // Throws the file's open error, also for anything but a regular file.
    QVVFSFileViewDirect(const wchar_t* hostPath, const wchar_t* name, uint32 flags)
        : mbUpdate((flags & nsKQFile::kWrite) != 0) {
        KQOpenRegularFile(mStream, hostPath, flags);
        Init(hostPath, name);
    }

    // A view that writes a whole new file, put in place by Commit.
    QVVFSFileViewDirect(const wchar_t* hostPath, const wchar_t* name)
        : mpReplacement(std::make_unique<KQFileReplacement>(hostPath)) {
        Init(hostPath, name);
        // Must follow Init, which points mpStream at mStream; the other way round, callers would
        // write to a stream that was never opened.
        mpStream = &mpReplacement->GetStream();
    }

    // Null when the file cannot be opened.
    static kqrefptr<QVVFSFileView> TryOpen(const wchar_t* hostPath, const wchar_t* name, uint32 flags) {
        // Built with the private default constructor, so that a failed open can be reported as
        // null instead of an exception; the smart pointer then frees the half-built view.
        kqrefptr<QVVFSFileViewDirect> view(new QVVFSFileViewDirect);
        if (!KQOpenRegularFileNT(view->mStream, hostPath, flags))
            return nullptr;
        view->Init(hostPath, name);
        return view;
    }

    bool IsSourceReadOnly() const override {
        KQFileStream& file = mpReplacement ? mpReplacement->GetStream() : mStream;
        return (file.getAttributes() & kKQFileAttr_ReadOnly) != 0;
    }

    void Commit() override {
        // A replacement is put in place, an update is flushed, and a view opened for reading falls
        // through both tests and does nothing.
        if (mpReplacement)
            mpReplacement->Commit();
        else if (mbUpdate)
            mStream.flush();
    }

private:
    QVVFSFileViewDirect() = default;

    void Init(const wchar_t* hostPath, const wchar_t* name) {
        mpStream = &mStream;
        mFileName = name;
        // The lambda captures the folder text by value and not the view, so it does not depend on
        // the view's lifetime. For "/d/a.avi" a sibling "a.idx" is looked for in "/d". The view it
        // returns went through Init too and can open siblings in turn.
        SetTryOpenSibling([dir = KQFileSplitPathLeft(KQStringW(hostPath))](const wchar_t* sibling) {
            const KQStringW path = KQMakePath(dir.c_str(), sibling);
            return TryOpen(path.c_str(), sibling, kOpenSibling);
        });
    }

    // Mutable because IsSourceReadOnly is const but needs a non-const stream to ask for the
    // attributes.
    mutable KQFileStream mStream;
    std::unique_ptr<KQFileReplacement> mpReplacement;  // for a whole new file
    bool mbUpdate = false;  // mStream is written in place
};

class QVVFSZipArchive;

class QVVFSFileViewZip final : public QVVFSFileView {
public:
    // The memory stream is built from the pointer and size of mData, so mData has to be declared
    // before it and must not be resized later. The cast to 32 bits loses nothing, because
    // OpenStream refuses members above 256 MiB.
    QVVFSFileViewZip(kqfastvector<uint8>&& data, const wchar_t* name, IQVVFSZipArchive* archive)
        : mData(std::move(data)), mMemoryStream(mData.data(), (uint32)mData.size()), mpArchive(archive) {
        mpStream = &mMemoryStream;
        mFileName = name;
        // Holds a counted reference to the archive, not to this view, so no reference cycle
        // arises. The name is looked up as it is, without adding this member's folder: beside
        // "sub/a.avi" the caller must ask for "sub/a.idx".
        SetTryOpenSibling([archive = kqrefptr<IQVVFSZipArchive>(archive)](const wchar_t* sibling) {
            return archive->TryOpenStream(sibling);
        });
    }

    bool IsSourceReadOnly() const override { return true; }

private:
    kqfastvector<uint8> mData;
    KQMemoryStream mMemoryStream;
    kqrefptr<IQVVFSZipArchive> mpArchive;
};

// Sets no sibling opener, as a gzip file is not searched for other files; TryOpenSibling therefore
// returns null. As in the zip view, mData must stay declared before the stream built on it.
class QVVFSFileViewGZip final : public QVVFSFileView {
public:
    QVVFSFileViewGZip(kqfastvector<uint8>&& data, KQStringW&& name)
        : mData(std::move(data)), mMemoryStream(mData.data(), (uint32)mData.size()) {
        mpStream = &mMemoryStream;
        mFileName = std::move(name);
    }

    bool IsSourceReadOnly() const override { return true; }

private:
    kqfastvector<uint8> mData;
    KQMemoryStream mMemoryStream;
};

class QVVFSWrappedStreamView final : public QVVFSFileView {
public:
    // Keeps only the address of the stream, so it must not outlive the caller's object.
    QVVFSWrappedStreamView(IKQRandomAccessStream& stream, const wchar_t* name) {
        mpStream = &stream;
        mFileName = name;
    }

    bool IsSourceReadOnly() const override { return true; }
};

class QVVFSZipArchive final : public kqrefcounted<IQVVFSZipArchive> {
public:
    explicit QVVFSZipArchive(QVVFSFileView* view) : mpView(view) { mArchive.Init(&view->GetStream()); }

    KQZipArchive& GetZipArchive() override { return mArchive; }

    kqrefptr<QVVFSFileView> OpenStream(int index) override {
        const KQZipArchive::FileInfoInternal& fi = mArchive.GetFileInfo(index);
        // The full allowance is passed as what is left, so only the limit for one member can fire
        // here. The running total of a path is checked by OpenProtocol before it calls this
        // method.
        QVVFSCheckZipMemberSize(fi.mFileName.c_str(), fi.mUncompressedSize, kQVVFSMaxUnpackedSize);
        kqautoptr<IKQInflateStream> decoded(mArchive.OpenDecodedStream(index, false));

        // OpenDecodedStream has refused members too large for a signed 32-bit read.
        kqfastvector<uint8> data(fi.mUncompressedSize);
        // An empty member has no buffer to read into, so the read is skipped, but it still passes
        // the checksum call below.
        if (!data.empty())
            decoded->Read(data.data(), (sint32)data.size());
        // Has to come after the read, since the checksum covers the decoded bytes.
        decoded->VerifyCRC();

        return kqrefptr<QVVFSFileView>(new QVVFSFileViewZip(std::move(data), fi.mFileName.c_str(), this));
    }

    kqrefptr<QVVFSFileView> TryOpenStream(const wchar_t* name) override {
        const int index = mArchive.FindFile(name, true);
        // Null means only that the name is absent; a member that exists but cannot be unpacked
        // still throws from OpenStream.
        return index < 0 ? nullptr : OpenStream(index);
    }

private:
    // Declared before mArchive so that it is destroyed after it: the archive was given a pointer
    // to this view's stream.
    kqrefptr<QVVFSFileView> mpView;
    KQZipArchive mArchive;
};

KQStringW GZipViewName(const wchar_t* outerName) {
    KQStringW name(outerName);
    // Turns "a.avi.gz" into "a.avi", ignoring case. The length test keeps a file named just ".gz"
    // from ending up with an empty name.
    if (name.size() >= 4 && name.subspan(name.size() - 3).comparei(L".gz") == 0)
        name.resize(name.size() - 3);
    return name;
}

// `unpacked` counts what the levels of the path have unpacked so far, this one included.
kqrefptr<QVVFSFileView> OpenGZipView(QVVFSFileView& outer, uint64& unpacked) {
    IKQRandomAccessStream& source = outer.GetStream();
    KQStringW name = GZipViewName(outer.GetFileName());

    // Sized from the trailer (up to the limits, with some room to see the end), so that the
    // buffer does not move as it fills: moving it would hold it twice over.
    kqfastvector<uint8> data;
    // The inner min keeps the unsigned subtraction from wrapping. With 200 MiB already unpacked,
    // 56 MiB of room is left.
    const uint64 room = std::min<uint64>(kMaxGZipSize, kQVVFSMaxUnpackedSize - std::min(unpacked, kQVVFSMaxUnpackedSize));
    data.reserve((size_t)std::min<uint64>(KQGUnzipSizeHint(source), room) + 1024);

    // Inflating has to start at the first byte, wherever taking the size hint left the position.
    source.Seek(0);
    kqautoptr<KQGUnzipStream> gz(new KQGUnzipStream(&source, (uint64)source.Length()));

    size_t held = 0;
    for (;;) {
        if (held >= kMaxGZipSize)
            throw KQException("Gzip stream is too large (exceeds 256MB in size).");
        // Tested before each read, so the total is also checked after the last read that delivered
        // data. If outer levels used 200 MiB, this throws once more than 56 MiB is held.
        if (unpacked + held > kQVVFSMaxUnpackedSize)
            throw KQException("Gzip stream is too large: the zip and gzip files around it would unpack more than "
                              "the 256 MiB that nested archives may unpack in all.");

        // Used when the reserved space is full: grow by half of what is held, rounded down to 16
        // bytes and at least 1024 near the start. Holding 4096 bytes asks for 2048 more. The cap
        // keeps the count within the signed 32-bit argument of ReadData.
        size_t want = held < 1024 ? 1024 : std::min<size_t>((held >> 1) & ~(size_t)15, 0x7FFFFF0);
        // Spare capacity is used up first, so a right hint needs no growth. With a hint of 10000
        // and a capacity of 11024, the 1024 bytes left after the data take the final read that
        // returns nothing.
        if (data.capacity() > held)
            want = std::min<size_t>(data.capacity() - held, 0x7FFFFF0);
        data.resize(held + want);
        const sint32 got = gz->ReadData(data.data() + held, (sint32)want);
        if (got <= 0)
            break;
        held += (size_t)got;
    }
    // Cuts off the part of the last request that was not filled; only bytes really decoded are
    // then added to the path's total, not the hint.
    data.resize(held);
    unpacked += held;

    return kqrefptr<QVVFSFileView>(new QVVFSFileViewGZip(std::move(data), std::move(name)));
}

kqrefptr<QVVFSFileView> CallTextHandler(const QVVFSTextProtocolHandler& handler, const wchar_t* text, bool write,
                                        bool update) {
    QVVFSFileView* result = nullptr;
    handler(text, write, update, &result);
    return Adopt(result);
}

// `unpacked` counts the bytes that zip members and gzip files of the path have unpacked so far.
kqrefptr<QVVFSFileView> OpenLevel(const wchar_t* path, bool write, bool update, const wchar_t* wholePath, int depth,
                                  uint64& unpacked);

kqrefptr<QVVFSFileView> OpenProtocol(QVVFSProtocol protocol, const KQStringW& outer, const KQStringW& inner,
                                     const wchar_t* path, bool write, bool update, const wchar_t* wholePath,
                                     int depth, uint64& unpacked) {
    ProtocolHandlers& handlers = Handlers();

    switch (protocol) {
        case kQVVFSProtocol_File:
            // `update` counts only together with `write`: a read request with `update` set still
            // opens the file for reading.
            if (write && !update)
                return kqrefptr<QVVFSFileView>(new QVVFSFileViewDirect(outer.c_str(), KQFileSplitPath(outer.c_str())));
            return kqrefptr<QVVFSFileView>(
                new QVVFSFileViewDirect(outer.c_str(), KQFileSplitPath(outer.c_str()), write ? kOpenUpdate : kOpenRead));

        case kQVVFSProtocol_Zip: {
            // Refused before the outer path is opened, so a write request leaves the container
            // untouched.
            if (write)
                throw KQException(L"Cannot open .zip file for write access: %ls", outer.c_str());
            const kqrefptr<QVVFSFileView> archiveView =
                OpenLevel(outer.c_str(), false, false, wholePath, depth + 1, unpacked);
            const kqrefptr<IQVVFSZipArchive> archive = QVVFSOpenZipArchiveFromView(archiveView);
            const int index = archive->GetZipArchive().FindFile(inner.c_str(), true);
            if (index < 0)
                throw KQException(L"Cannot find within zip file: %ls", inner.c_str());
            const uint32 size = archive->GetZipArchive().GetFileInfo(index).mUncompressedSize;
            // The subtraction cannot wrap, because both the zip and gzip levels throw before
            // `unpacked` would pass the limit. In a zip that a gzip level unpacked to 200 MiB, a
            // member may declare up to 56 MiB.
            QVVFSCheckZipMemberSize(inner.c_str(), size, kQVVFSMaxUnpackedSize - unpacked);
            unpacked += size;
            return archive->OpenStream(index);
        }

        case kQVVFSProtocol_GZip: {
            if (write)
                throw KQException(L"Cannot open .gz file for write access: %ls", outer.c_str());
            const kqrefptr<QVVFSFileView> compressed =
                OpenLevel(outer.c_str(), false, false, wholePath, depth + 1, unpacked);
            // The inflated bytes are held by the new view, so the compressed one can be released
            // on return.
            return OpenGZipView(*compressed, unpacked);
        }

        case kQVVFSProtocol_Qvfs: {
            if (!handlers.mQvfs)
                throw KQException("Inner filesystems are not supported.");
            if (write)
                throw KQException(L"Cannot open inner filesystem for write access: %ls", outer.c_str());
            kqrefptr<QVVFSFileView> image = OpenLevel(outer.c_str(), false, false, wholePath, depth + 1, unpacked);
            QVVFSFileView* result = nullptr;
            handlers.mQvfs(image.get(), inner.c_str(), &result);
            // Drops this function's reference once the handler is done. A result that goes on
            // reading the image must therefore hold its own reference to it.
            image.reset();
            return Adopt(result);
        }

        case kQVVFSProtocol_Blob:
            if (!handlers.mBlob)
                throw KQException("Blob URLs are not supported.");
            return CallTextHandler(handlers.mBlob, outer.c_str(), write, update);

        case kQVVFSProtocol_Special:
            if (!handlers.mSpecial)
                throw QVUnsupportedVFSPathException(path);
            return CallTextHandler(handlers.mSpecial, outer.c_str(), write, update);

        default:
            throw QVInvalidVFSPathException(path);
    }
}

// Opens one level of a path; containers open their outer path one level deeper.
kqrefptr<QVVFSFileView> OpenLevel(const wchar_t* path, bool write, bool update, const wchar_t* wholePath, int depth,
                                  uint64& unpacked) {
    // Each level is a stack frame and a decoded copy of the rest: refuse nesting deeper than
    // any real container stack instead of recursing as far as the text goes.
    if (depth > kQVVFSMaxNesting)
        throw QVInvalidVFSPathException(wholePath);

    // Must start empty, because QVParseVFSPath appends to both.
    KQStringW outer, inner;
    const QVVFSProtocol protocol = QVParseVFSPath(path, outer, inner);
    if (!protocol)
        throw QVInvalidVFSPathException(path);

    kqrefptr<QVVFSFileView> view;
    try {
        view = OpenProtocol(protocol, outer, inner, path, write, update, wholePath, depth, unpacked);
    } catch (const QVVFSException& e) {
        // The first level to see the exception adds its own path, which is the most precise one.
        // The rethrown exception has a path, so the levels around it pass it on unchanged, and its
        // type is kept.
        if (!e.HasPath())
            e.RethrowWithPath(path);
        throw;
    }

    // A handler that stored nothing has not produced the file.
    if (!view)
        throw QVVFSNotFoundException(path);
    return view;
}

}  // namespace

kqrefptr<QVVFSFileView> QVVFSFileView::TryOpenSibling(const wchar_t* name) const {
    return mTryOpenSibling ? mTryOpenSibling(name) : nullptr;
}

QVInvalidVFSPathException::QVInvalidVFSPathException(const wchar_t* path)
    : KQException(L"Invalid VFS path: %ls.", path) {}

QVUnsupportedVFSPathException::QVUnsupportedVFSPathException(const wchar_t* path)
    : KQException(L"Unsupported VFS path: %ls.", path) {}

// The narrow-text constructor leaves HasPath() false, which makes OpenLevel fill in the path; the
// constructor taking a path sets it to true.
QVVFSNotFoundException::QVVFSNotFoundException() : QVVFSExceptionT("VFS path not found.") {}
QVVFSNotFoundException::QVVFSNotFoundException(const wchar_t* path)
    : QVVFSExceptionT(L"VFS path not found: %ls.", path) {}

QVVFSReadOnlyException::QVVFSReadOnlyException() : QVVFSExceptionT("VFS path is read only.") {}
QVVFSReadOnlyException::QVVFSReadOnlyException(const wchar_t* path)
    : QVVFSExceptionT(L"VFS path is read only: %ls.", path) {}

QVVFSNotAvailableException::QVVFSNotAvailableException() : QVVFSExceptionT("VFS path is not available.") {}
QVVFSNotAvailableException::QVVFSNotAvailableException(const wchar_t* path)
    : QVVFSExceptionT(L"VFS path is not available: %ls.", path) {}

QVVFSFileView* QVVFSOpenFileView(const wchar_t* path, bool write, bool update, QVVFSFileView** out) {
    uint64 unpacked = 0;
    kqrefptr<QVVFSFileView> view = OpenLevel(path, write, update, path, 0, unpacked);
    // Set on the finished outermost view only, when the counter holds the sum of all levels. A
    // failure throws earlier, so *out is then left unwritten.
    view->mUnpackedSize = unpacked;
    *out = view.release();
    return *out;
}

QVVFSFileView* QVVFSOpenFileView(const wchar_t* path, bool write, QVVFSFileView** out) {
    // With `write` set this asks for a whole new file, which replaces the old one only at Commit.
    return QVVFSOpenFileView(path, write, false, out);
}

void QVVFSCheckZipMemberSize(const wchar_t* name, uint64 declared, uint64 left) {
    // Tested before the shared allowance, so a member of 300 MiB is reported as too large in
    // itself even if less is left. A size equal to either limit passes.
    if (declared > kQVVFSMaxZipMemberSize)
        throw KQException(L"The file \"%ls\" in the zip file declares %llu bytes, more than the 256 MiB a zip member "
                          L"may hold.",
                          name, (unsigned long long)declared);
    if (declared > left)
        throw KQException(L"The file \"%ls\" in the zip file declares %llu bytes, more than the %llu bytes left of the "
                          L"256 MiB that nested zip and gzip files may unpack in all.",
                          name, (unsigned long long)declared, (unsigned long long)left);
}

kqrefptr<IQVVFSZipArchive> QVVFSOpenZipArchiveFromView(QVVFSFileView* view) {
    return kqrefptr<IQVVFSZipArchive>(new QVVFSZipArchive(view));
}

kqrefptr<QVVFSFileView> QVVFSWrapStream(IKQRandomAccessStream& stream, const wchar_t* name) {
    return kqrefptr<QVVFSFileView>(new QVVFSWrappedStreamView(stream, name));
}

// Passing an empty function clears a slot. QVParseVFSPath then rejects blob and special paths as
// invalid, while a qvfs path still parses and fails when it is opened.
void QVVFSSetQvfsProtocolHandler(QVVFSQvfsProtocolHandler handler) { Handlers().mQvfs = std::move(handler); }
void QVVFSSetBlobProtocolHandler(QVVFSTextProtocolHandler handler) { Handlers().mBlob = std::move(handler); }
void QVVFSSetSpecialProtocolHandler(QVVFSTextProtocolHandler handler) { Handlers().mSpecial = std::move(handler); }

bool QVVFSIsProtocolHandlerInstalled(QVVFSProtocol protocol) {
    const ProtocolHandlers& handlers = Handlers();
    switch (protocol) {
        case kQVVFSProtocol_Qvfs:
            return (bool)handlers.mQvfs;
        case kQVVFSProtocol_Blob:
            return (bool)handlers.mBlob;
        case kQVVFSProtocol_Special:
            return (bool)handlers.mSpecial;
        // File, zip and gzip have no slot because they are built in, so false does not mean that
        // they are unsupported.
        default:
            return false;
    }
}
