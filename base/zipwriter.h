// Zip archive writer: every member is Deflate-compressed through one reused compressing
// stream and followed by a data descriptor, so the output is written strictly forward and
// needs no seeking. All members carry the DOS date and time of the writer's creation.
//
// No ZIP64 records are written: a member size, offset, directory size or member count beyond
// what the classic format holds makes the write fail with a KQException rather than produce
// an archive with truncated fields.
#pragma once

#include <base/deflate.h>
#include <base/types.h>

class IKQStream;
struct KQExpandedDate;

class IKQZipArchiveWriter {
public:
    virtual ~IKQZipArchiveWriter() = default;

    // Starts a member and returns the stream its content is written to. The stream belongs to
    // the writer and is valid until the next BeginFile. Backslashes in the name become
    // slashes; leading and repeated slashes are dropped.
    virtual IKQStream& BeginFile(const wchar_t* name, KQDeflateCompressionLevel level) = 0;
    virtual void EndFile() = 0;
    // Writes the central directory and the end record. The output is neither flushed nor
    // closed.
    virtual void Finalize() = 0;
};

// Largest values the classic format stores; 0xFFFFFFFF and 0xFFFF are the markers that send
// readers to ZIP64 records.
struct KQZipWriterLimits {
    uint64 mMaxSize = 0xFFFFFFFE;  // member sizes, header offsets, directory size and offset
    uint32 mMaxEntries = 0xFFFE;
};

// The output must report positions through Pos() and outlive the writer; the caller deletes
// the writer. The limits can be lowered, which is how tests reach them.
IKQZipArchiveWriter* KQCreateZipArchiveWriter(IKQStream& output);
IKQZipArchiveWriter* KQCreateZipArchiveWriter(IKQStream& output, const KQZipWriterLimits& limits);

// DOS date and time fields of zip headers for local calendar fields; dates before 1980 become
// 1 January 1980 00:00:00 and dates after 2107 become 31 December 2107 23:59:58, the range the
// fields can hold.
void KQGetZipDosDateTime(const KQExpandedDate& date, uint16& dosDate, uint16& dosTime);
