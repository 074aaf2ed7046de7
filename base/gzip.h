// Gzip reader (RFC 1952): checks and skips the header of a gzip file, keeps the file name
// stored in it, and inflates the Deflate data that follows. At the end of the data it checks
// the trailer's CRC-32 and length against what was delivered.
#pragma once

#include <base/inflate.h>
#include <base/string.h>

class KQGUnzipStream : public KQInflateStream<false> {
public:
    // The source is positioned at the first byte of the gzip data; `length` counts the whole
    // file, header and trailer included. Header errors escape the constructor.
    KQGUnzipStream(IKQStream* source, uint64 length);
    ~KQGUnzipStream() override;

    void Init(IKQStream* source, uint64 length);

    // Once the data has ended, the trailer is checked: a mismatch throws "The gzip compressed
    // data is invalid.".
    sint32 ReadData(void* buffer, sint32 n) override;

    // The name stored in the header, without its terminating zero; empty without one.
    const KQStringA& GetName() const { return mName; }

private:
    void CheckTrailer();

    KQStringA mName;
    bool mbTrailerChecked = false;
};
