// Host paths: taking them apart, joining and normalising them, matching file names against
// wildcards, and the simple file-system operations (existence, attributes, directories,
// removing and moving files, free space, the program's own location).
//
// Paths are wide text; every system call receives the UTF-8 form, a null path counting as
// empty. Both '/' and '\' separate components when a path is taken apart; paths built here
// use '/'.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>

struct KQDate;

// Attribute bits of KQFileGetAttributes/KQFileSetAttributes and of directory listings.
enum : uint32 {
    kKQFileAttr_ReadOnly = 1,  // the owner-write permission is clear
    kKQFileAttr_Directory = 16,
    kKQFileAttr_Symlink = 32,
    kKQFileAttr_Invalid = 0xFFFFFFFFu  // the path could not be examined
};

// --- Taking paths apart

// Just after the last separator (the file name); the start when there is none.
const wchar_t* KQFileSplitPath(const wchar_t* path);
const char* KQFileSplitPath(const char* path);

// Just after the first separator; the terminating NUL when there is none.
const wchar_t* KQFileSplitFirstDir(const wchar_t* path);
const char* KQFileSplitFirstDir(const char* path);

// Everything before the last separator, without it; empty when there is no separator and
// also when the only separator is the first character ("/x.atr").
KQStringW KQFileSplitPathLeft(const KQStringW& path);
KQStringA KQFileSplitPathLeft(const KQStringA& path);
// Everything after the last separator.
KQStringW KQFileSplitPathRight(const KQStringW& path);
KQStringA KQFileSplitPathRight(const KQStringA& path);

// The left span runs from the start up to and including the last separator (empty when there
// is none), so that left and right spans together are the whole path.
KQStringSpanW KQFileSplitPathLeftSpan(const KQStringSpanW& path);
KQStringSpanA KQFileSplitPathLeftSpan(const KQStringSpanA& path);
KQStringSpanW KQFileSplitPathRightSpan(const KQStringSpanW& path);
KQStringSpanA KQFileSplitPathRightSpan(const KQStringSpanA& path);

// The path after one leading '/'.
const wchar_t* KQFileSplitRoot(const wchar_t* path);
const char* KQFileSplitRoot(const char* path);
KQStringW KQFileSplitRoot(const KQStringW& path);
KQStringA KQFileSplitRoot(const KQStringA& path);

// The last '.' of the file name; the terminating NUL when the name has none. A name whose
// only '.' is its first character (".profile") is all extension.
const wchar_t* KQFileSplitExt(const wchar_t* path);
const char* KQFileSplitExt(const char* path);
KQStringW KQFileSplitExtLeft(const KQStringW& path);   // the path without the extension
KQStringA KQFileSplitExtLeft(const KQStringA& path);
KQStringW KQFileSplitExtRight(const KQStringW& path);  // the extension with its '.'
KQStringA KQFileSplitExtRight(const KQStringA& path);

// Span forms: scan backwards from the end for '.', giving up at '/', '\' or ':'. The right
// span is empty (at the end of the path) when there is no extension.
KQStringSpanW KQFileSplitExtLeftSpan(const KQStringSpanW& path);
KQStringSpanA KQFileSplitExtLeftSpan(const KQStringSpanA& path);
KQStringSpanW KQFileSplitExtRightSpan(const KQStringSpanW& path);
KQStringSpanA KQFileSplitExtRightSpan(const KQStringSpanA& path);

// --- Joining and comparing

// The name alone when the directory is null or empty; otherwise directory, '/' unless it
// already ends in '/' or '\', and name (an absolute name is appended all the same).
KQStringW KQMakePath(const wchar_t* dir, const wchar_t* name);
KQStringA KQMakePath(const char* dir, const char* name);
KQStringW KQMakePath(const KQStringSpanW& dir, const KQStringSpanW& name);

// Appends '/' to a non-empty path that does not end in '/'.
KQStringW& KQFileFixDirPath(KQStringW& path);

// Exact, case-sensitive comparison; null reads as empty.
bool KQFileIsPathEqual(const wchar_t* a, const wchar_t* b);

// False for null and for paths beginning with '/' or '\'.
bool KQFileIsRelativePath(const wchar_t* path);

// --- Normalising

// A path split into root and components with "." and empty components dropped and ".."
// applied; ".." never climbs above the start of the path.
class KQParsedPath {
public:
    KQParsedPath() = default;
    explicit KQParsedPath(const wchar_t* path);

    bool IsRelative() const { return mbIsRelative; }
    const KQStringW& GetRoot() const { return mRoot; }
    size_t GetComponentCount() const { return mComponents.size(); }
    const KQStringW& GetComponent(size_t i) const { return mComponents[i]; }

    // The root, then the components joined by '/'.
    KQStringW ToString() const;

private:
    void AddComponent(const wchar_t* begin, const wchar_t* end);

    bool mbIsRelative = true;
    KQStringW mRoot;
    kqvector<KQStringW> mComponents;
};

KQStringW KQFileGetCanonicalPath(const wchar_t* path);

// A relative path joined to base and made canonical; an absolute path unchanged.
KQStringW KQFileResolvePath(const wchar_t* base, const wchar_t* path);

// No relative form is computed: the path comes back unchanged.
KQStringW KQFileGetRelativePath(const wchar_t* base, const wchar_t* path, bool allowAscent);

// The absolute path with links resolved; the path unchanged when that fails.
KQStringW KQGetFullPath(const wchar_t* path);
KQStringW KQGetLongPath(const wchar_t* path);

// --- File-system operations

bool KQDoesPathExist(const wchar_t* path);

// Links are followed, so kKQFileAttr_Symlink never appears here; kKQFileAttr_Invalid when the
// path cannot be examined.
uint32 KQFileGetAttributes(const wchar_t* path);

// Only the read-only bit is acted on: set removes every write permission, clear adds the
// owner's. Failures are silent.
void KQFileSetAttributes(const wchar_t* path, uint32 mask, uint32 value);

// Modification time in whole seconds since 1970; 0 when the path cannot be examined.
sint64 KQFileGetLastWriteTime(const wchar_t* path);

// Bytes available to the user on the path's file system; -1 on failure.
sint64 KQGetDiskFreeSpace(const wchar_t* path);

// Creates the last component (mode 0755); an existing path counts as success. Throws
// KQException "Cannot create directory '%ls': %s" otherwise.
void KQCreateDirectory(const wchar_t* path);
// Throws "Cannot remove directory '%ls': %s".
void KQRemoveDirectory(const wchar_t* path);
// Returns success.
bool KQRemoveFile(const wchar_t* path);
// Throws "Cannot remove file '%ls': %s".
void KQRemoveFileEx(const wchar_t* path);
// Throws "Cannot move file: %s".
void KQMoveFile(const wchar_t* from, const wchar_t* to);
// Does nothing: directory creation times are not settable here.
void KQSetDirectoryCreationTime(const wchar_t* path, const KQDate& date);

// --- The program's location and the host's roots

// Target of /proc/self/exe; empty when it cannot be read.
KQStringW KQGetProgramFilePath();
// The program's directory, without the trailing separator.
KQStringW KQGetProgramPath();
KQStringW KQGetLocalModulePath();
KQStringW KQGetSystemPath();

void KQGetRootPaths(kqvector<KQStringW>& roots);
KQStringW KQFileGetRootPath(const wchar_t* path);
KQStringW KQGetRootVolumeLabel(const wchar_t* root);

// --- Wildcards

// Matches the file-name part of path against pattern: '?' is any one character, '*' any run;
// ASCII letters match either case.
bool KQFileWildMatch(const wchar_t* pattern, const wchar_t* path);
bool KQFileWildMatch(const char* pattern, const char* path);
