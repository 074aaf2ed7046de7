// Replacing a file whole, so that no failure leaves it damaged. The new contents go to a
// temporary file beside the target; Commit flushes it to disk, renames it over the target and
// flushes the folder so that the rename itself is durable. Until then the target is not
// touched: a write that fails or is abandoned (an exception, a full disk, a killed process)
// leaves the previous file byte for byte, and every failure the process survives removes the
// temporary file.
//
// A symbolic link at the target is followed, so the file it leads to is replaced and the link
// stays a link. A replaced file keeps its permission bits (and its owner and group where the
// system allows); a new file gets newFileMode less the umask.
#pragma once

#include <base/function.h>
#include <base/stream.h>
#include <base/string.h>
#include <base/types.h>

class KQFileReplacement {
public:
    // Creates the temporary file. Throws KQException "Cannot open file '%ls': %s" (the path as
    // given) when the target exists but this process may not write it, is a folder or no
    // regular file, or when no file can be created beside it.
    explicit KQFileReplacement(const wchar_t* path, uint32 newFileMode = 0644);
    // Discards the temporary file unless Commit succeeded.
    ~KQFileReplacement();

    KQFileReplacement(const KQFileReplacement&) = delete;
    KQFileReplacement& operator=(const KQFileReplacement&) = delete;

    // The temporary file, open for reading and writing; error messages name the target.
    KQFileStream& GetStream() { return mFile; }

    // Puts what was written in place of the target. On failure the temporary file is removed,
    // the target stays as it was, and the exception propagates. Nothing more may be written
    // afterwards.
    void Commit();

    // Closes and removes the temporary file; the target stays as it was. Never throws.
    void Discard() noexcept;

    bool IsCommitted() const { return mbCommitted; }

private:
    KQStringW mPath;  // as given, for messages
    KQStringA mTarget;  // links resolved
    KQStringA mTemp;
    KQFileStream mFile;
    bool mbExisted = false;
    uint32 mOldMode = 0;
    uint32 mOldOwner = 0;
    uint32 mOldGroup = 0;
    bool mbCommitted = false;
};

// The one way a user's file is saved whole: write fills the temporary file (from its start),
// then the replacement is committed. Any exception, from write or from committing, removes the
// temporary file, leaves the target as it was and propagates.
void KQSafeReplaceFile(const wchar_t* path, const kqfunction<void(KQFileStream&)>& write, uint32 newFileMode = 0644);
