// libFuzzer target for the tape editor's decoders.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built sio, media, chips,
// core and base libraries into build-fuzz/tapedecode_fuzz, seeded with the tape tests' CAS files.
// Run:
//   build-fuzz/tapedecode_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/tapedecode_corpus
//
// The first byte picks the tape: even, the rest is a CAS file; odd, the rest is a list of pulse
// lengths (two bytes each, FSK or turbo line by the first byte's bit 1) written one after another
// at alternating levels. The three decoders then run over the whole tape and over a range the
// first pulses name, with a C: file extraction and the decoded bytes fed to the SIO capture.
// Checked: no crash or sanitizer report; every block lies inside the range decoded, holds its
// bytes followed by one end record, and names a checksum byte inside itself.
#include <frontend/tools/tapeeditorcapture.h>
#include <frontend/tools/tapeeditordecode.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <base/cpufeatures.h>
#include <base/exception.h>
#include <base/refcount.h>
#include <base/stream.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void CheckBlocks(const TapeDecodedBlocks& r, uint32 start, uint32 end) {
    size_t next = 0;
    for (const TapeDecodedBlock& b : r.mBlocks) {
        Check(b.mSampleStart >= start && b.mSampleStart <= b.mSampleEnd && b.mSampleEnd <= end);
        Check(b.mStartByte == next);
        Check((size_t)b.mStartByte + b.mByteCount < r.mBytes.size());
        Check(r.mBytes[b.mStartByte + b.mByteCount].mStartSample == b.mSampleEnd);
        Check(!b.mbValid || b.mChecksumPos < b.mByteCount);
        Check(b.mSuspiciousBit <= 8);
        if (b.mSuspiciousBit)
            Check(b.mChecksumPos < b.mByteCount);
        next = (size_t)b.mStartByte + b.mByteCount + 1;
    }
    Check(next == r.mBytes.size());
}

void DecodeAll(const QVCassetteEmulator& deck, const IQVCassetteImage& image, uint32 start, uint32 end) {
    for (bool turbo : {false, true}) {
        const QVTapeDecoder decoder(deck, image, turbo);
        TapeDecodedBlocks a, b, c, d;
        decoder.DecodeFSK(start, end, false, a);
        CheckBlocks(a, start, end);
        decoder.DecodeFSK(start, end, true, b);
        CheckBlocks(b, start, end);
        decoder.DecodeFSK2(start, end, false, c);
        CheckBlocks(c, start, end);
        decoder.DecodeT2000(start, end, d);
        CheckBlocks(d, start, end);
        (void)TapeFormatDecodedData(a, start, end);

        // A C: file from the records: at most 128 bytes for each block decoded.
        std::vector<uint8> file;
        try {
            TapeExtractCFile(decoder, start, end, file);
        } catch (const KQException&) {
        }
        Check(file.size() <= 128 * b.mBlocks.size());

        // The decoded bytes as the deck would deliver them, rates from their values.
        QVTapeCapture capture;
        for (const TapeDecodedBlock& blk : c.mBlocks) {
            for (uint32 i = 0; i < blk.mByteCount; ++i) {
                const TapeDecodedByte& y = c.mBytes[blk.mStartByte + i];
                const uint32 next = c.mBytes[blk.mStartByte + i + 1].mStartSample;
                capture.OnByteDecoded(y.mStartSample, next, y.mData, (y.mFlags & 1) != 0, y.mData * 8u);
            }
        }
        const TapeDecodedBlocks& cap = capture.GetResults();
        for (const TapeDecodedBlock& blk : cap.mBlocks) {
            Check((size_t)blk.mStartByte + blk.mByteCount < cap.mBytes.size());
            Check(!blk.mbValid || blk.mChecksumPos < blk.mByteCount);
            Check(blk.mSampleStart <= blk.mSampleEnd);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sInit = [] {
        CPUEnableExtensions(CPUCheckForExtensions());
        return true;
    }();
    (void)sInit;

    if (size < 1 || size > 0x100000)
        return 0;

    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    if (!(data[0] & 1)) {
        KQMemoryStream stream(data + 1, (uint32)(size - 1));
        try {
            image->ParseCAS(stream);
        } catch (const KQException&) {
            return 0;
        }
    } else {
        image->InitNew();
        QVCassetteWriteCursor cursor;
        bool level = true;
        for (size_t i = 1; i + 1 < size; i += 2) {
            image->WritePulse(cursor, level, 1 + data[i] + (data[i + 1] & 3) * 256u, false, (data[0] & 2) == 0);
            level = !level;
        }
    }

    static QVCassetteEmulator deck;
    const uint32 length = image->GetDataLength();
    DecodeAll(deck, *image, 0, length);
    if (size >= 5 && length) {
        const uint32 a = (data[1] | data[2] << 8 | (uint32)data[3] << 16) % length;
        const uint32 b = a + (data[4] | (uint32)data[3] << 8) % (length - a + 1);
        DecodeAll(deck, *image, a, b);
    }
    return 0;
}
