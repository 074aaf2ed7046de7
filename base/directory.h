// Lists the entries of a host directory whose names match a wildcard, with each entry's size,
// type, attribute bits and times. Symbolic links are reported as links, never followed.
#pragma once

#include <base/date.h>
#include <base/string.h>
#include <base/types.h>

class KQDirectoryIterator {
public:
    // A directory optionally followed by a wildcard name ("/d/*.atr"); the wildcard applies
    // only when the last component holds '*' or '?'. A directory that cannot be opened gives
    // an iterator already at its end.
    explicit KQDirectoryIterator(const wchar_t* searchText);
    ~KQDirectoryIterator();

    KQDirectoryIterator(const KQDirectoryIterator&) = delete;
    KQDirectoryIterator& operator=(const KQDirectoryIterator&) = delete;

    // Moves to the next matching entry, skipping "." and ".."; false at the end and ever after.
    bool Next();

    // For a link, replaces the size with its target's; false when the target cannot be
    // examined. Other entries keep their size and give true.
    bool ResolveLinkSize();

    const KQStringW& GetSearchText() const { return mSearchText; }
    // The listed directory with a trailing '/' (empty for a bare wildcard such as "*").
    const KQStringW& GetBasePath() const { return mBasePath; }
    const KQStringW& GetName() const { return mName; }
    KQStringW GetFullPath() const;

    sint64 GetSize() const { return mSize; }
    bool IsDirectory() const { return mbDirectory; }
    bool IsLink() const;
    // 1 read-only, 16 directory, 32 symbolic link (as the path functions' attribute bits).
    uint32 GetAttributes() const { return mAttributes; }
    // From the inode change time and the modification time, in whole seconds.
    KQDate GetCreationDate() const { return mCreationDate; }
    KQDate GetLastWriteDate() const { return mLastWriteDate; }
    // The part of the modification time below the second, in nanoseconds: a file rewritten
    // within one second differs only here.
    uint32 GetLastWriteNanoseconds() const { return mLastWriteNanoseconds; }

private:
    struct Listing;

    Listing* mpListing = nullptr;  // null when the directory could not be opened
    bool mbAtEnd = false;
    KQStringW mSearchText;
    KQStringW mBasePath;

    KQStringW mName;
    sint64 mSize = 0;
    bool mbDirectory = false;
    uint32 mAttributes = 0;
    KQDate mCreationDate;
    KQDate mLastWriteDate;
    uint32 mLastWriteNanoseconds = 0;
};
