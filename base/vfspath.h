// Virtual file system paths: a plain host path, or a URL-like path naming a file inside a zip
// archive ("zip://archive!member"), a gzip file ("gz://file"), a disk image's file system
// ("qvfs://image!file") or a file served by an installed handler ("blob://", "special://").
// The outer component of zip, gz and qvfs paths is itself a VFS path, so the forms nest.
//
// Components are percent-encoded UTF-8: the characters !#$%&'()*+,;=?@[] , the control
// characters and everything above 0x7E become %XX (upper-case hex) per byte; other printable
// ASCII stands for itself.
#pragma once

#include <base/string.h>
#include <base/types.h>

enum QVVFSProtocol : uint32 {
    kQVVFSProtocol_Invalid = 0,
    kQVVFSProtocol_File = 1,
    kQVVFSProtocol_Zip = 2,
    kQVVFSProtocol_GZip = 3,
    kQVVFSProtocol_Qvfs = 4,
    kQVVFSProtocol_Blob = 5,
    kQVVFSProtocol_Special = 6,
};

// Containers a path may nest inside one another. Deeper paths are refused as invalid when
// they are opened, resolved or taken apart, so that hostile text cannot recurse without end.
inline constexpr int kQVVFSMaxNesting = 8;

// Splits a path into its components, appending the decoded text to outer and inner (which
// the caller passes empty). Invalid paths return kQVVFSProtocol_Invalid. Blob and special
// paths are valid only while a handler for them is installed; their body is not decoded. A
// text that names an existing host file (not a folder) is that file, whatever it looks like.
QVVFSProtocol QVParseVFSPath(const wchar_t* path, KQStringW& outer, KQStringW& inner);

// Appends the decoded span to out; false when the span is empty or malformed (a bad %XX, a
// broken or truncated UTF-8 sequence, an encoded surrogate) or would hold a NUL (%00, or an
// overlong form of it): a host path ends at its first NUL, so a component holding one would
// name another file than its text shows. What was appended before the fault stays.
bool QVDecodeVFSPath(KQStringW& out, const KQStringSpanW& span);

// Appends the encoded span. A high surrogate followed by a low one is joined into one code
// point first.
void QVEncodeVFSPath(KQStringW& out, const KQStringSpanW& span, bool backslashToSlash);

// Builds a path of the protocol: file gives outer unchanged; zip and qvfs "scheme://outer!inner";
// gz "gz://outer"; the others an empty string. Backslashes in components become '/'.
KQStringW QVMakeVFSPath(QVVFSProtocol protocol, const wchar_t* outer, const wchar_t* inner);

// Resolves name against base: a VFS name is rebuilt around its outer path resolved against
// base; a plain name is appended to a VFS base as an encoded component, or joined to a host
// directory. Empty when name is invalid.
KQStringW QVMakeVFSPath(const wchar_t* base, const wchar_t* name);

KQStringW QVMakeVFSPathForGZipFile(const wchar_t* path);
KQStringW QVMakeVFSPathForZipFile(const wchar_t* archive, const wchar_t* member);

// Where the last component of the path starts: after the last '/' or '\' of a host path,
// after the last '/' or '!' of a URL.
const wchar_t* QVVFSSplitPathFile(const wchar_t* path);

bool QVVFSIsFilePath(const wchar_t* path);

// The host file underneath any nesting; false for invalid paths. out may be null.
bool QVVFSExtractFilePath(const wchar_t* path, KQStringW* out);
