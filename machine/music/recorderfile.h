// The output file of the music recorders: appends through a 4 KiB buffer; a write that does
// not fit fills the buffer, flushes it and writes whole blocks straight to the file.
#pragma once

#include <base/file.h>
#include <base/types.h>

class QVRecorderFile {
public:
    static constexpr uint32 kBufferSize = 4096;

    void Open(const wchar_t* path) { mFile.open(path, nsKQFile::kWrite | nsKQFile::kCreateAlways); }
    bool IsOpen() const { return mFile.isOpen(); }
    KQFile& File() { return mFile; }

    void Append(const void* data, uint32 n);
    void Flush();
    // Drops the buffered bytes without writing them.
    void Discard() { mBuffered = 0; }

    uint32 Buffered() const { return mBuffered; }
    uint64 Written() const { return mWritten; }

private:
    KQFile mFile;
    uint64 mWritten = 0;
    uint32 mBuffered = 0;
    uint8 mBuffer[kBufferSize];
};
