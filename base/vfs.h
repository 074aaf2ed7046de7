// Opening virtual file system paths (base/vfspath.h) as file views: a reference-counted
// object with a seekable stream over the file's bytes, a display name, whether the source is
// read-only, and a way to open files beside it. Plain files stream from disk (only regular
// files: a named pipe, a device or a folder is refused, base/file.h); zip members and
// gzip files are decompressed whole into memory and are read-only; disk-image file systems
// (qvfs) and the blob and special schemes are served by handlers that other subsystems
// install.
#pragma once

#include <base/exception.h>
#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/vfspath.h>

class IKQRandomAccessStream;
class KQZipArchive;

class QVVFSFileView : public kqrefcount {
public:
    using SiblingOpener = kqfunction<kqrefptr<QVVFSFileView>(const wchar_t*)>;

    virtual bool IsSourceReadOnly() const = 0;

    // Finishes what was written through a view opened for writing: a plain file opened for
    // writing without update is written to a temporary file, which only this puts in place of
    // the file (base/filereplace.h); a view released without it leaves the old file as it
    // was. A file opened for update is flushed to disk. Other views have nothing to finish.
    // Throws when the file cannot be put in place; the old file then stays.
    virtual void Commit() {}

    IKQRandomAccessStream& GetStream() const { return *mpStream; }
    const wchar_t* GetFileName() const { return mFileName.c_str(); }
    // What the zip and gzip levels of the path unpacked to make the view (0 for a plain file):
    // archives found inside it may unpack only what is left of kQVVFSMaxUnpackedSize.
    uint64 GetUnpackedSize() const { return mUnpackedSize; }

    void SetTryOpenSibling(SiblingOpener fn) { mTryOpenSibling = std::move(fn); }
    // Another file of the same container, or null (also when the view has no opener).
    kqrefptr<QVVFSFileView> TryOpenSibling(const wchar_t* name) const;

protected:
    QVVFSFileView() = default;
    QVVFSFileView(const QVVFSFileView&) = delete;
    QVVFSFileView& operator=(const QVVFSFileView&) = delete;

    IKQRandomAccessStream* mpStream = nullptr;
    KQStringW mFileName;
    SiblingOpener mTryOpenSibling;

private:
    friend QVVFSFileView* QVVFSOpenFileView(const wchar_t* path, bool write, bool update, QVVFSFileView** out);
    uint64 mUnpackedSize = 0;
};

// Zip members and gzip files are unpacked whole into memory: a member may hold at most
// kQVVFSMaxZipMemberSize bytes, and the levels of one path together (a zip inside a gzip
// inside a zip, and so on) may unpack at most kQVVFSMaxUnpackedSize, so that a small file of
// nested archives cannot claim gigabytes. Both are checked before anything is unpacked.
inline constexpr uint32 kQVVFSMaxZipMemberSize = 256u << 20;
inline constexpr uint64 kQVVFSMaxUnpackedSize = 256u << 20;

// Throws unless a zip member that declares `declared` bytes may be unpacked with `left` bytes
// left of kQVVFSMaxUnpackedSize: "The file "<name>" in the zip file declares <n> bytes, more
// than the 256 MiB a zip member may hold." or "..., more than the <m> bytes left of the 256 MiB
// that nested zip and gzip files may unpack in all."
void QVVFSCheckZipMemberSize(const wchar_t* name, uint64 declared, uint64 left);

// A zip archive shared by the views of its members.
class IQVVFSZipArchive : public IKQRefCount {
public:
    virtual KQZipArchive& GetZipArchive() = 0;
    // Decompresses the member and checks its CRC; a member larger than
    // kQVVFSMaxZipMemberSize is refused first (QVVFSCheckZipMemberSize).
    virtual kqrefptr<QVVFSFileView> OpenStream(int index) = 0;
    // The member with exactly this name (case-sensitive, first in directory order), or null.
    virtual kqrefptr<QVVFSFileView> TryOpenStream(const wchar_t* name) = 0;

protected:
    virtual ~IQVVFSZipArchive() = default;
};

// "Invalid VFS path: <path>."
class QVInvalidVFSPathException : public KQException {
public:
    explicit QVInvalidVFSPathException(const wchar_t* path);
};

// "Unsupported VFS path: <path>."
class QVUnsupportedVFSPathException : public KQException {
public:
    explicit QVUnsupportedVFSPathException(const wchar_t* path);
};

// Failures a handler may throw without knowing the VFS path; the opener completes them with
// the path of the level that first sees them.
class QVVFSException : public KQException {
public:
    bool HasPath() const { return mbHasPath; }
    [[noreturn]] virtual void RethrowWithPath(const wchar_t* path) const = 0;

protected:
    explicit QVVFSException(const char* message) : KQException(message) {}
    QVVFSException(const wchar_t* format, const wchar_t* path) : KQException(format, path), mbHasPath(true) {}

private:
    bool mbHasPath = false;
};

template<class T>
class QVVFSExceptionT : public QVVFSException {
public:
    [[noreturn]] void RethrowWithPath(const wchar_t* path) const override { throw T(path); }

protected:
    using QVVFSException::QVVFSException;
};

class QVVFSNotFoundException : public QVVFSExceptionT<QVVFSNotFoundException> {
public:
    QVVFSNotFoundException();
    explicit QVVFSNotFoundException(const wchar_t* path);
};

class QVVFSReadOnlyException : public QVVFSExceptionT<QVVFSReadOnlyException> {
public:
    QVVFSReadOnlyException();
    explicit QVVFSReadOnlyException(const wchar_t* path);
};

class QVVFSNotAvailableException : public QVVFSExceptionT<QVVFSNotAvailableException> {
public:
    QVVFSNotAvailableException();
    explicit QVVFSNotAvailableException(const wchar_t* path);
};

// Opens the path and stores a new reference in *out, which is also returned. Writing is
// possible for plain files only: `update` opens an existing file in place, otherwise the view
// writes a new file that replaces the old one at Commit. Every failure throws.
QVVFSFileView* QVVFSOpenFileView(const wchar_t* path, bool write, bool update, QVVFSFileView** out);
QVVFSFileView* QVVFSOpenFileView(const wchar_t* path, bool write, QVVFSFileView** out);

// A shared archive object over an open view; it keeps the view alive.
kqrefptr<IQVVFSZipArchive> QVVFSOpenZipArchiveFromView(QVVFSFileView* view);

// A read-only view over a stream the caller keeps alive for the view's lifetime.
kqrefptr<QVVFSFileView> QVVFSWrapStream(IKQRandomAccessStream& stream, const wchar_t* name);

// Protocol handlers. Each stores a new reference in *result or throws. Handlers are installed
// during start-up, before any thread opens paths, and are not locked.
using QVVFSQvfsProtocolHandler = kqfunction<void(QVVFSFileView* outer, const wchar_t* innerPath, QVVFSFileView** result)>;
using QVVFSTextProtocolHandler =
    kqfunction<void(const wchar_t* text, bool write, bool update, QVVFSFileView** result)>;

void QVVFSSetQvfsProtocolHandler(QVVFSQvfsProtocolHandler handler);
void QVVFSSetBlobProtocolHandler(QVVFSTextProtocolHandler handler);
void QVVFSSetSpecialProtocolHandler(QVVFSTextProtocolHandler handler);

// Whether the slot of a qvfs, blob or special protocol holds a handler.
bool QVVFSIsProtocolHandlerInstalled(QVVFSProtocol protocol);
