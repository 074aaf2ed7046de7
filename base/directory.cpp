/*
 * Walks a directory with opendir and readdir, filling the entry fields from lstat. The constructor
 * splits the search text into directory and pattern and opens the handle; Next then moves through
 * it, skipping entries that do not match or cannot be examined. The fields describe the entry Next
 * last accepted, and ResolveLinkSize works on that entry's stored path.
 */
#include <base/directory.h>

#include <base/path.h>
#include <base/text.h>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <sys/stat.h>

namespace {

KQDate DateFromUnixSeconds(sint64 seconds) {
    // The sum is signed so that times before 1970 work: -1 gives kUnixEpochTicks less one second
    // of ticks.
    return KQDate{(uint64)(seconds * (sint64)KQDate::kTicksPerSecond + (sint64)KQDate::kUnixEpochTicks)};
}

}  // namespace

// The system's handle with what reading it needs. Names are kept in their raw bytes for the
// system calls, so a name that is not valid UTF-8 can still be examined.
struct KQDirectoryIterator::Listing {
    DIR* mpDir = nullptr;
    KQStringW mPattern;       // empty: every entry
    KQStringA mBasePath8;     // the base path in UTF-8
    KQStringA mEntryPath8;    // full path of the current entry, raw bytes
};

KQDirectoryIterator::KQDirectoryIterator(const wchar_t* searchText) : mSearchText(searchText ? searchText : L"") {
    const wchar_t* const text = mSearchText.c_str();
    const wchar_t* const last = KQFileSplitPath(text);

    KQStringW dir;
    KQStringW pattern;
    if (wcspbrk(last, L"*?")) {
        pattern = last;
        if (last == text)
            dir = L".";
        else if (last == text + 1)
            dir.assign(text, 1);  // "/*": the root itself, not an empty directory name
        else
            dir.assign(text, (size_t)(last - 1 - text));
    } else {
        dir = mSearchText;
    }

    mBasePath = dir;
    if (!mBasePath.empty() && mBasePath.back() != L'/')
        mBasePath += L'/';

    DIR* const d = opendir(KQTextWToHost(dir.c_str(), -1).c_str());
    if (!d) {
        mbAtEnd = true;
        return;
    }

    mpListing = new Listing;
    mpListing->mpDir = d;
    mpListing->mPattern = pattern;
    mpListing->mBasePath8 = KQTextWToHost(mBasePath.c_str(), -1);
}

KQDirectoryIterator::~KQDirectoryIterator() {
    if (mpListing) {
        // Listing does not close its handle itself, so this has to come before the delete.
        closedir(mpListing->mpDir);
        delete mpListing;
    }
}

bool KQDirectoryIterator::Next() {
    // Also guards the dereference below, since mpListing is null only when the constructor has set
    // mbAtEnd.
    if (mbAtEnd)
        return false;

    for (;;) {
        const dirent* const ent = readdir(mpListing->mpDir);
        if (!ent) {
            mbAtEnd = true;
            return false;
        }

        const char* const name8 = ent->d_name;
        if (!strcmp(name8, ".") || !strcmp(name8, ".."))
            continue;

        KQStringW name = KQTextHostToW(name8, -1);
        if (!mpListing->mPattern.empty() && !KQFileWildMatch(mpListing->mPattern.c_str(), name.c_str()))
            continue;

        KQStringA& path8 = mpListing->mEntryPath8;
        path8 = mpListing->mBasePath8;
        path8 += name8;

        struct stat st;
        // An entry deleted since readdir returned it fails here and is passed over. Using lstat
        // means a link to a directory is described as a link, with mbDirectory false.
        if (lstat(path8.c_str(), &st) != 0)
            continue;

        mName = std::move(name);
        mSize = (sint64)st.st_size;
        mbDirectory = S_ISDIR(st.st_mode);
        // Only the owner's write bit counts, whoever is running the program.
        mAttributes = (st.st_mode & S_IWUSR) ? 0 : (uint32)kKQFileAttr_ReadOnly;
        if (S_ISLNK(st.st_mode))
            mAttributes |= kKQFileAttr_Symlink;
        else if (mbDirectory)
            mAttributes |= kKQFileAttr_Directory;
        mCreationDate = DateFromUnixSeconds((sint64)st.st_ctim.tv_sec);
        mLastWriteDate = DateFromUnixSeconds((sint64)st.st_mtim.tv_sec);
        mLastWriteNanoseconds = (uint32)st.st_mtim.tv_nsec;
        return true;
    }
}

bool KQDirectoryIterator::ResolveLinkSize() {
    if (!IsLink())
        return true;

    struct stat st;
    // Unlike lstat in Next, stat follows the link, so a dangling one fails here and keeps its old
    // size.
    if (stat(mpListing->mEntryPath8.c_str(), &st) != 0)
        return false;

    mSize = (sint64)st.st_size;
    return true;
}

bool KQDirectoryIterator::IsLink() const {
    return (mAttributes & kKQFileAttr_Symlink) != 0;
}

KQStringW KQDirectoryIterator::GetFullPath() const {
    KQStringW path(mBasePath);
    path += mName;
    return path;
}
