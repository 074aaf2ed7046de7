// libFuzzer target for the CAS tape reader and writer.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built media, core and
// base libraries into build-fuzz/cas_fuzz, seeded with the tape tests' CAS files
// (tests/media/tape/cas_files.py) in build-fuzz/cas_corpus. Run:
//   build-fuzz/cas_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=20 build-fuzz/cas_corpus
//
// The input is the file. Checked: no crash or sanitizer report; a failure is a KQException with
// a message; a file that loads has a tape of at least the 2-second end mark and within the
// limit, the file's CRC-32 as its signature, and saves to a file that loads again.
#include <media/cassetteimage.h>

#include <base/cpufeatures.h>
#include <base/crc.h>
#include <base/refcount.h>
#include <base/stream.h>

#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

kqrefptr<QVCassetteImage> Parse(const uint8_t* data, size_t size) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    KQMemoryStream stream(data, (uint32)size);
    try {
        image->ParseCAS(stream);
    } catch (const KQException& e) {
        Check(*e.c_str() != 0);
        return nullptr;
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sInit = [] {
        CPUEnableExtensions(CPUCheckForExtensions());
        return true;
    }();
    (void)sInit;

    if (size > 0x7FFFFFFF)
        return 0;

    kqrefptr<QVCassetteImage> image = Parse(data, size);
    if (!image)
        return 0;
    Check(image->GetDataLength() >= 63920 && image->GetDataLength() <= kQVTapeLimit);
    Check(image->GetImageFileCRC() == ~KQCRCTable::CRC32.Process(0xFFFFFFFF, data, size));

    KQMemoryBufferStream saved;
    image->SaveCAS(saved);
    kqrefptr<QVCassetteImage> again(new QVCassetteImage);
    KQMemoryStream stream(saved.GetData(), (uint32)saved.Length());
    try {
        again->ParseCAS(stream);
    } catch (const QVCassetteTooLongException&) {
        // Rounding may carry a tape at the limit over it.
        Check(image->GetDataLength() > kQVTapeLimit - 32000);
    }
    return 0;
}
