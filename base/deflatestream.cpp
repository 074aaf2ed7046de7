/*
 * Feeds written bytes to a Deflate encoder that holds two callbacks into this object, one for the
 * chosen checksum and one that sends compressed bytes to the output stream. The constructor runs
 * Reset, which creates the encoder once and initialises that same one on later calls, so the other
 * methods use it without a null check.
 */
#include <base/deflatestream.h>

#include <base/exception.h>
#include <base/memory.h>

#include <new>

KQDeflateStream::KQDeflateStream(IKQStream& output, KQDeflateChecksumMode mode, KQDeflateCompressionLevel level)
    : mOutput(output), mLevel(level), mChecksumMode(mode), mCRC(KQCRCTable::CRC32) {
    Reset(level);
}

KQDeflateStream::~KQDeflateStream() {
    if (mpEncoder) {
        // Placement new built the encoder in aligned memory, so it is destroyed by hand and its
        // memory returned through the aligned free.
        mpEncoder->~KQDeflateEncoder();
        KQAlignedFree(mpEncoder);
    }
}

void KQDeflateStream::Reset(KQDeflateCompressionLevel level) {
    mTotal = 0;
    mLevel = level;
    mCRC.Init();
    mAdler32 = KQAdler32Checker();

    if (!mpEncoder)
        mpEncoder = new (KQAlignedMallocThrow(sizeof(KQDeflateEncoder), 16)) KQDeflateEncoder;

    KQDeflateEncoder::DataFunction input;
    // With kKQDeflateChecksum_None neither branch runs, and the encoder gets an empty function.
    if (mChecksumMode == kKQDeflateChecksum_Adler32)
        input = [this](const void* p, uint32 n) { PreProcessInputAdler32(p, n); };
    else if (mChecksumMode == kKQDeflateChecksum_CRC32)
        input = [this](const void* p, uint32 n) { PreProcessInputCRC32(p, n); };

    mpEncoder->Init(level, std::move(input), [this](const void* p, uint32 n) { WriteOutput(p, n); });
}

const wchar_t* KQDeflateStream::GetNameForError() {
    return mOutput.GetNameForError();
}

void KQDeflateStream::Read(void*, sint32) {
    throw KQException("Deflate streams are write-only.");
}

sint32 KQDeflateStream::ReadData(void*, sint32) {
    throw KQException("Deflate streams are write-only.");
}

void KQDeflateStream::Write(const void* buffer, sint32 n) {
    // A negative count would become a huge size in the casts below.
    if (n <= 0)
        return;

    mTotal += (uint32)n;
    mpEncoder->Write(buffer, (size_t)n);
}

void KQDeflateStream::FlushToByteBoundary() {
    mpEncoder->FlushToByteBoundary();
}

void KQDeflateStream::Finalize() {
    mpEncoder->Finish();
}

void KQDeflateStream::PreProcessInputAdler32(const void* data, uint32 len) {
    mAdler32.Process(data, len);
}

void KQDeflateStream::PreProcessInputCRC32(const void* data, uint32 len) {
    mCRC.Process(data, (int)len);
}

void KQDeflateStream::WriteOutput(const void* data, uint32 len) {
    mOutput.Write(data, (sint32)len);
}
