// Gzip reader (RFC 1952): checks and skips the header of a gzip file, keeps the file name
// stored in it, and inflates the Deflate data that follows. At the end of each member's data
// it checks the trailer's CRC-32 and length against what the member delivered. A file may hold
// several members one after another (as `cat a.gz b.gz` makes): their contents are delivered
// in order as one. Zero bytes after the last member are ignored; anything else there is
// invalid.
#pragma once

#include <base/inflate.h>
#include <base/string.h>

class IKQRandomAccessStream;

// The content's length as the trailer of the file's last member gives it (modulo 2^32): a hint
// for sizing a buffer before anything is inflated, to be trusted for nothing else. 0 for a file
// too short to hold a member. Leaves the stream where it was.
uint32 KQGUnzipSizeHint(IKQRandomAccessStream& source);

class KQGUnzipStream : public KQInflateStream<false> {
public:
    // The source is positioned at the first byte of the gzip data; `length` counts the whole
    // file, header and trailer included. Header errors escape the constructor.
    KQGUnzipStream(IKQStream* source, uint64 length);
    ~KQGUnzipStream() override;

    void Init(IKQStream* source, uint64 length);

    // When a member's data ends, its trailer is checked and the next member, if any, is
    // begun. A trailer that does not match, and bytes after a member that are neither another
    // member nor zeros, throw "The gzip compressed data is invalid."; a following member's
    // header and data fail as the first one's would.
    sint32 ReadData(void* buffer, sint32 n) override;

    // The name stored in the first member's header, without its terminating zero; empty
    // without one.
    const KQStringA& GetName() const { return mName; }

private:
    void CheckTrailer();
    // Reads the header of the member that follows a trailer; false at the end of the file.
    bool BeginNextMember();

    KQStringA mName;
    bool mbEnded = false;
};
