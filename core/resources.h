// Data blobs built into the program (operating-system ROM images, drive and printer sound
// samples, the debugger's help text, the page written beside an exported ROM set), found by a
// numeric id. A blob whose data is not built in reports itself absent: every function then
// fails as for an unknown id.
#pragma once

#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

enum class EmbeddedKind : uint8 {
    KernelROM = 0,
    Misc = 1,
};

struct QVEmbeddedResource {
    uint32 mId;
    EmbeddedKind mKind;
    const uint8* mpData;  // null while the blob is not built in
    uint32 mSize;         // 0 while the blob is not built in
};

inline constexpr size_t kEmbeddedResourceCount = 24;
extern const QVEmbeddedResource kEmbeddedResources[kEmbeddedResourceCount];

// The entry whose id and kind both match, or null. Its data is null while not built in.
const QVEmbeddedResource* FindEmbeddedResource(uint32 id, EmbeddedKind kind);

// A miscellaneous resource in place; null and size 0 when absent.
const void* QVLockResource(uint32 id, size_t& size);

// Copies min(length, remaining) bytes of a kernel resource from offset. False when absent, when
// offset lies beyond the end, or when fewer than length bytes remain and allowPartial is false.
bool QVLoadKernelResource(int id, void* dst, uint32 offset, uint32 length, bool allowPartial);

// The whole kernel resource; out's size becomes the resource's size.
bool QVLoadKernelResource(int id, kqfastvector<uint8>& out);

// A kernel resource stored LZ-packed (see QVUnpackLZ).
bool QVLoadKernelResourceLZPacked(int id, kqfastvector<uint8>& out);

bool QVLoadMiscResource(int id, kqfastvector<uint8>& out);

// The copy rule of QVLoadKernelResource over one entry.
bool QVCopyResourceRange(const QVEmbeddedResource& res, void* dst, uint32 offset, uint32 length,
                         bool allowPartial);

// Unpacks an LZ stream: 4 bytes output size (little-endian), then commands until a command
// byte 0. Command byte d:
//   bit 0 = 0: d/2 literal bytes follow;
//   bits 1-0 = 01, one byte o: copy (d >> 5) + 3 bytes from distance ((d >> 2 & 7) << 8 | o) + 1;
//   bits 1-0 = 11, bytes o, n: copy n + 3 bytes from distance ((d >> 2) << 8 | o) + 1.
// Copies run byte by byte, so a copy longer than its distance repeats bytes. False for a
// stream shorter than 4 bytes (out untouched) and, with out emptied, for a corrupt one: a copy
// reaching before the start, output beyond the stated size or short of it, commands running
// past the end, or a stated size no stream of this length can produce.
bool QVUnpackLZ(const uint8* src, size_t len, kqfastvector<uint8>& out);
