// libFuzzer target for ARC archives: the member scan and a read of every member from a memory
// stream, and each decompressor alone with a chosen output length.
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built libraries into build-fuzz/arc_fuzz, seeded in build-fuzz/arc_corpus. Run:
//   build-fuzz/arc_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/arc_corpus
//
// Input: byte 0 picks the mode (0: the bytes after it are an archive; 1-3: packed, squeezed or
// crunched data whose output length is bytes 1-2, little-endian, and whose input follows).
// Any input must end without a fault, a leak or a hang; a decompressor must never write past
// the output it was given.
#include <media/disk/diskfsarc.h>

#include <base/refcount.h>
#include <base/stream.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8 mode = data[0] & 3;
    if (mode == 0) {
        KQMemoryStream stream(data + 1, (uint32)(size - 1));
        kqautoptr<QVDiskFSARC> fs(QVDiskMountImageARC(stream, nullptr));
        kqfastvector<uint8> member;
        for (QVDiskFSKey key = 1; key <= fs->GetMemberCount(); ++key) {
            QVDiskFSEntryInfo info;
            fs->GetFileInfo(key, info);
            try {
                fs->ReadFile(key, member);
                if (member.size() != info.mBytes)
                    abort();
            } catch (const QVDiskFSException&) {
            }
        }
        QVDiskFSEntryInfo info;
        if (QVDiskFSFindHandle h = fs->FindFirst(0, info)) {
            while (fs->FindNext(h, info)) {
            }
            fs->FindEnd(h);
        }
        return 0;
    }
    if (size < 3)
        return 0;
    const uint32 outLength = data[1] | (data[2] << 8);
    // The exact size lets the address sanitizer see a write one byte past the end.
    std::vector<uint8> out(outLength);
    const uint8* in = data + 3;
    const uint32 inLength = (uint32)(size - 3);
    switch (mode) {
        case 1:
            QVDiskFSARC::DecompressMode3(out.data(), outLength, in, inLength);
            break;
        case 2:
            QVDiskFSARC::DecompressMode4(out.data(), outLength, in, inLength);
            break;
        case 3:
            QVDiskFSARC::DecompressMode8(out.data(), outLength, in, inLength);
            break;
    }
    return 0;
}
