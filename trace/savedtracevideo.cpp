// The video channel of a saved trace: each picture stored as the rectangle in which it differs
// from the one before, raw or as an exclusive-or with it, packed 64 pictures to a member that is
// written as soon as it is full. The loader also reads the older layout of whole pictures.
#include <base/exception.h>
#include <core/savestatepackage.h>
#include <pixmap/pixmap.h>
#include <trace/savedtrace.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include <algorithm>
#include <cstring>

namespace {

// Converts between a video channel and a saved detail record that holds a frame table, a picture
// table and groups of picture bytes. Frames refer to pictures by index, so repeated frames share
// one picture. The saver compares each picture with its predecessor and appends the changed
// rectangle to the open group. The loader checks table sizes first, then applies each rectangle to
// one working pixmap that carries over from picture to picture. Pictures therefore have to be
// decoded from index 0 upward, across group boundaries too.
constexpr uint32 kPicturesPerGroup = 64;
// An 8-byte tick difference, then a 4-byte picture index difference.
constexpr uint32 kFrameRecordSize = 12;
// Width and height (2 bytes each), a 4-byte offset into the group's data, then x1, y1, x2, y2 (2
// bytes each).
constexpr uint32 kPictureRecordSize = 16;
// Width and height (2 bytes each), then a 4-byte offset and a 4-byte size.
constexpr uint32 kOldPictureRecordSize = 12;
// Enforced only when loading.
constexpr uint32 kMaxPictureSize = 1024;
constexpr const wchar_t* kFormatName = L"yv12_delta";

// Half-open: x2 and y2 lie one past the last column and row. The default value is empty.
struct Rect {
    uint32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Empty() const { return x1 >= x2 || y1 >= y2; }
    void Union(const Rect& r) {
        if (r.Empty())
            return;
        // Without this, the zeros of a default rectangle would pull x1 and y1 to 0 in the minimum
        // below.
        if (Empty()) {
            *this = r;
            return;
        }
        x1 = std::min(x1, r.x1);
        y1 = std::min(y1, r.y1);
        x2 = std::max(x2, r.x2);
        y2 = std::max(y2, r.y2);
    }
};

struct Plane {
    uint8* data;
    ptrdiff_t pitch;
};

// Plane 0 is luma at full size; 1 and 2 are the chroma planes, which the callers treat as half
// width and half height.
Plane PlaneOf(const KQPixmap& px, int i) {
    if (i == 0)
        return {(uint8*)px.data, px.pitch};
    if (i == 1)
        return {(uint8*)px.data2, px.pitch2};
    return {(uint8*)px.data3, px.pitch3};
}

// The rows' spans of differing bytes, united.
Rect DiffRect(const Plane& a, const Plane& b, uint32 w, uint32 h) {
    Rect r;
    for (uint32 y = 0; y < h; ++y) {
        const uint8* p = a.data + a.pitch * (ptrdiff_t)y;
        const uint8* q = b.data + b.pitch * (ptrdiff_t)y;
        uint32 x1 = 0;
        while (x1 < w && p[x1] == q[x1])
            ++x1;
        if (x1 == w)
            continue;
        // The backward scan needs no bound: the row is known to differ at x1, so it stops at x1 +
        // 1 at the latest. With w = 8 and differences at bytes 2 and 5, the span is [2, 6).
        uint32 x2 = w;
        while (p[x2 - 1] == q[x2 - 1])
            --x2;
        r.Union({x1, y, x2, y + 1});
    }
    return r;
}

// The rectangle's bytes of each plane (chroma at half the coordinates), optionally xored with
// the previous picture's.
void AppendRect(kqfastvector<uint8>& out, const KQPixmap& px, const KQPixmap* prev, const Rect& r) {
    for (int i = 0; i < 3; ++i) {
        const uint32 s = i ? 1 : 0;
        const uint32 x1 = r.x1 >> s, y1 = r.y1 >> s, x2 = r.x2 >> s, y2 = r.y2 >> s;
        // The loader skips chroma under the same condition, and the two must agree or the byte
        // counts diverge. A non-empty rectangle on even coordinates is at least 2 by 2 and never
        // meets it.
        if (prev && i && (r.x2 - r.x1 <= 1 || r.y2 - r.y1 <= 1))
            continue;
        const Plane p = PlaneOf(px, i);
        const Plane q = prev ? PlaneOf(*prev, i) : Plane{};
        for (uint32 y = y1; y < y2; ++y) {
            const uint8* src = p.data + p.pitch * (ptrdiff_t)y;
            // An index rather than a pointer, because the insert may reallocate the buffer.
            const size_t at = out.size();
            out.insert(out.end(), src + x1, src + x2);
            if (prev) {
                const uint8* old = q.data + q.pitch * (ptrdiff_t)y;
                for (uint32 x = x1; x < x2; ++x)
                    out[at + x - x1] ^= old[x];
            }
        }
    }
}

kqrefptr<QVSaveStateMemoryBuffer> NewBuffer(const wchar_t* path) {
    kqrefptr<QVSaveStateMemoryBuffer> b(new QVSaveStateMemoryBuffer);
    b->mpDirectPackagingPath = path;
    return b;
}

[[noreturn]] void Invalid() {
    throw QVInvalidSaveStateException();
}

}  // namespace

void QVSaveTraceVideoChannel(QVSavedTraceRoot& root, IQVTraceChannelVideo& channel, double ticksPerSecond,
                             IQVSaveStateSerializer& serializer) {
    kqrefptr<QVSavedTraceVideoChannelDetail> detail(new QVSavedTraceVideoChannelDetail);
    QVSavedTraceAppendGroup(root, L"Video", L"Video", detail.get());

    const uint32 frames = channel.AsTraceChannel()->GetEventCount();
    const uint32 pictures = channel.GetFrameBufferCount();
    detail->mFormat = kFormatName;
    detail->mFrameCount = frames;
    detail->mFrameBufferCount = pictures;
    detail->mFrameBuffersPerGroup = kPicturesPerGroup;

    detail->mpFrameInfo = NewBuffer(L"frameinfo.bin");
    kqfastvector<uint8>& frameInfo = detail->mpFrameInfo->GetWriteBuffer();
    frameInfo.resize((size_t)frames * kFrameRecordSize);
    sint64 prevTick = 0;
    sint32 prevIndex = 0;
    for (uint32 i = 0; i < frames; ++i) {
        // Adding 0.5 before truncation rounds to the nearest tick: 500.5 becomes 501. Differences
        // are taken between rounded ticks, so rounding errors do not add up over the frames.
        const sint64 tick = (sint64)(channel.GetTimeForFrame(i) * ticksPerSecond + 0.5);
        const sint32 index = (sint32)channel.GetFrameBufferIndexForFrame((int)i);
        uint8* rec = frameInfo.data() + (size_t)i * kFrameRecordSize;
        // A negative difference is stored in two's complement and undone by the loader's wrapping
        // unsigned sums. Indices 0, 1, 1, 0 are stored as 0, 1, 0, and 0xffffffff.
        qvtracefmt::Store<uint64>(rec, (uint64)(tick - prevTick));
        qvtracefmt::Store<uint32>(rec + 8, (uint32)(index - prevIndex));
        prevTick = tick;
        prevIndex = index;
    }

    detail->mpFrameBufferInfo = NewBuffer(L"framebufferinfo.bin");
    kqfastvector<uint8>& pictureInfo = detail->mpFrameBufferInfo->GetWriteBuffer();
    pictureInfo.resize((size_t)pictures * kPictureRecordSize);

    QVSaveStateMemoryBuffer* open = nullptr;
    // Points at the channel's own picture, so that reference must stay valid while the next
    // picture is processed. It is not cleared at a group boundary: picture 64 may be a difference
    // against picture 63.
    const KQPixmap* prev = nullptr;
    for (uint32 i = 0; i < pictures; ++i) {
        // A full group is handed over when the next picture needs a new one; nothing may be
        // appended to it afterwards.
        if (i % kPicturesPerGroup == 0 && open) {
            serializer.PreSerializeDirect(*open);
            open = nullptr;
        }
        if (!open) {
            detail->mFrameBufferGroups.push_back(NewBuffer(L"framedata.bin"));
            open = detail->mFrameBufferGroups.back().get();
        }
        kqfastvector<uint8>& data = open->GetWriteBuffer();
        const KQPixmap& px = channel.GetFrameBufferByIndex(i);
        const uint32 w = (uint32)px.width;
        const uint32 h = (uint32)px.height;

        Rect r;
        uint8 mode;
        if (prev && (uint32)prev->width == w && (uint32)prev->height == h) {
            mode = 1;
            const Rect luma = DiffRect(PlaneOf(px, 0), PlaneOf(*prev, 0), w, h);
            // Rounds outward to even coordinates, since one chroma sample covers 2 by 2 luma
            // pixels. Columns [3, 6) and rows [5, 6) become [2, 6) and [4, 6).
            if (!luma.Empty())
                r = {luma.x1 & ~1u, luma.y1 & ~1u, (luma.x2 + 1) & ~1u, (luma.y2 + 1) & ~1u};
            for (int c = 1; c < 3; ++c) {
                // Chroma can change where luma does not, so its differences are doubled to luma
                // coordinates and widen the rectangle.
                const Rect cr = DiffRect(PlaneOf(px, c), PlaneOf(*prev, c), w / 2, h / 2);
                if (!cr.Empty())
                    r.Union({cr.x1 * 2, cr.y1 * 2, cr.x2 * 2, cr.y2 * 2});
            }
            if (r.Empty())
                r = Rect{};
        } else {
            // With no predecessor of the same size there is nothing to xor with, so the whole
            // picture is stored raw.
            mode = 0;
            r = {0, 0, w, h};
        }

        uint8* rec = pictureInfo.data() + (size_t)i * kPictureRecordSize;
        qvtracefmt::Store<uint16>(rec, (uint16)w);
        qvtracefmt::Store<uint16>(rec + 2, (uint16)h);
        // Taken before the mode byte is appended, so the offset points at that byte.
        qvtracefmt::Store<uint32>(rec + 4, (uint32)data.size());
        qvtracefmt::Store<uint16>(rec + 8, (uint16)r.x1);
        qvtracefmt::Store<uint16>(rec + 10, (uint16)r.y1);
        qvtracefmt::Store<uint16>(rec + 12, (uint16)r.x2);
        qvtracefmt::Store<uint16>(rec + 14, (uint16)r.y2);
        data.push_back(mode);
        // An unchanged picture has an empty rectangle and adds only its mode byte to the group.
        if (!r.Empty())
            AppendRect(data, px, mode ? prev : nullptr, r);
        prev = &px;
    }
    // The last group is still open here even when it is exactly full, because the loop hands a
    // group over only on reaching a further picture.
    if (open)
        serializer.PreSerializeDirect(*open);
}

// Rebuilds the channel from the record and throws on inconsistent data. The channel joins the
// collection only at the very end, so a throw during decoding adds no group to it.
void QVLoadTraceVideoChannel(const QVSavedTraceVideoChannelDetail& detail, QVTraceContext& context) {
    if (!detail.mpFrameInfo || !detail.mpFrameBufferInfo)
        Invalid();
    // An empty format name selects the older layout; any other unknown name is rejected.
    const bool delta = detail.mFormat == KQStringW(kFormatName);
    if (!delta && !detail.mFormat.empty())
        Invalid();
    const uint32 perGroup = detail.mFrameBuffersPerGroup;
    if (perGroup < 1 || perGroup > QVSavedTraceVideoChannelDetail::kMaxFrameBuffersPerGroup)
        Invalid();
    const uint32 pictures = detail.mFrameBufferCount;
    // Rounds up: 130 pictures at 64 per group need (130 + 63) / 64 = 3 groups. The 64-bit sum
    // cannot wrap.
    if (detail.mFrameBufferGroups.size() != ((uint64)pictures + perGroup - 1) / perGroup)
        Invalid();
    const kqfastvector<uint8>& frameInfo = detail.mpFrameInfo->GetReadBuffer();
    const kqfastvector<uint8>& pictureInfo = detail.mpFrameBufferInfo->GetReadBuffer();
    const uint32 recordSize = delta ? kPictureRecordSize : kOldPictureRecordSize;
    // The exact size match is what lets the loops below index records without further bounds
    // checks.
    if (frameInfo.size() != (uint64)detail.mFrameCount * kFrameRecordSize ||
        pictureInfo.size() != (uint64)pictures * recordSize)
        Invalid();

    kqrefptr<IQVTraceChannelVideo> channel(QVCreateTraceChannelVideo(L"Video", context.mpMemTracker));
    channel->Release();

    // Holds the last decoded picture, which the next xor rectangle builds on.
    KQPixmapBuffer work;
    bool haveWork = false;
    for (size_t g = 0; g < detail.mFrameBufferGroups.size(); ++g) {
        const QVSaveStateMemoryBuffer* group = detail.mFrameBufferGroups[g].get();
        if (!group)
            Invalid();
        const kqfastvector<uint8>& data = group->GetReadBuffer();
        const uint32 first = (uint32)g * perGroup;
        // The last group may be short: with 130 pictures, group 2 starts at 128 and holds 2.
        const uint32 count = std::min(perGroup, pictures - first);
        for (uint32 i = first; i < first + count; ++i) {
            const uint8* rec = pictureInfo.data() + (size_t)i * recordSize;
            const uint32 w = qvtracefmt::Load<uint16>(rec);
            const uint32 h = qvtracefmt::Load<uint16>(rec + 2);
            const uint32 offset = qvtracefmt::Load<uint32>(rec + 4);
            if (!w || !h || (w & 1) || (h & 1))
                Invalid();
            // This limit also keeps the 32-bit size arithmetic below from overflowing.
            if (w > kMaxPictureSize || h > kMaxPictureSize)
                throw QVUnsupportedSaveStateException();
            if (offset >= data.size())
                Invalid();
            const uint8* src = data.data() + offset;
            const size_t avail = data.size() - offset;

            if (!delta) {
                const uint32 size = qvtracefmt::Load<uint32>(rec + 8);
                // Planes are packed without row padding: 256 by 240 takes 61440 + 30720 = 92160
                // bytes.
                if (size > avail || size != w * h + w * (h / 2))
                    Invalid();
                KQPixmapBuffer px;
                px.init((int)w, (int)h, kKQPixmapFormat_YUV420C);
                for (int p = 0; p < 3; ++p) {
                    const uint32 pw = p ? w / 2 : w, ph = p ? h / 2 : h;
                    const Plane dst = PlaneOf(px, p);
                    for (uint32 y = 0; y < ph; ++y, src += pw)
                        memcpy(dst.data + dst.pitch * (ptrdiff_t)y, src, pw);
                }
                channel->AddRawFrameBuffer(px);
                continue;
            }

            const Rect r{qvtracefmt::Load<uint16>(rec + 8), qvtracefmt::Load<uint16>(rec + 10),
                         qvtracefmt::Load<uint16>(rec + 12), qvtracefmt::Load<uint16>(rec + 14)};
            if (r.x1 > r.x2 || r.x2 > w || r.y1 > r.y2 || r.y2 > h || ((r.x1 | r.y1 | r.x2 | r.y2) & 1))
                Invalid();
            const uint32 rw = r.x2 - r.x1, rh = r.y2 - r.y1;
            // Each 2 by 2 block takes 4 luma and 2 chroma bytes, plus one mode byte for the
            // picture: a 4 by 2 rectangle needs 13. The copy loops advance src unchecked and rely
            // on this test.
            if (avail < 1 + 6 * (uint64)(rw / 2) * (rh / 2))
                Invalid();
            const uint8 mode = *src++;
            if (mode > 1)
                Invalid();
            // A first picture or a change of size has no earlier pixels to build on, so it must be
            // raw and cover everything.
            if (!haveWork || (uint32)work.width != w || (uint32)work.height != h) {
                if (mode != 0 || r.x1 || r.y1 || r.x2 != w || r.y2 != h)
                    Invalid();
                work.init((int)w, (int)h, kKQPixmapFormat_YUV420C);
                haveWork = true;
            }
            if (!r.Empty()) {
                for (int p = 0; p < 3; ++p) {
                    const uint32 s = p ? 1 : 0;
                    if (mode && p && (rw <= 1 || rh <= 1))
                        continue;
                    const uint32 x1 = r.x1 >> s, y1 = r.y1 >> s, pw = rw >> s, ph = rh >> s;
                    const Plane dst = PlaneOf(work, p);
                    for (uint32 y = 0; y < ph; ++y, src += pw) {
                        uint8* d = dst.data + dst.pitch * (ptrdiff_t)(y1 + y) + x1;
                        // Exclusive-or is its own inverse, so applying the stored bytes to the old
                        // pixels yields the new ones.
                        if (mode) {
                            for (uint32 x = 0; x < pw; ++x)
                                d[x] ^= src[x];
                        } else {
                            memcpy(d, src, pw);
                        }
                    }
                }
            }
            // Added even when the rectangle is empty, so picture indices stay in step with the
            // frame table.
            channel->AddRawFrameBuffer(work);
        }
        group->ReleaseReadBuffer();
    }

    uint64 tick = 0;
    uint32 index = 0;
    for (uint32 i = 0; i < detail.mFrameCount; ++i) {
        const uint8* rec = frameInfo.data() + (size_t)i * kFrameRecordSize;
        tick += qvtracefmt::Load<uint64>(rec);
        index += qvtracefmt::Load<uint32>(rec + 8);
        // Checked after the wrapping sum, so a difference that leads below zero shows up as a huge
        // index and is rejected.
        if (index >= pictures)
            Invalid();
        channel->AddFrame((double)tick * context.mSecondsPerTick, index);
    }
    detail.mpFrameInfo->ReleaseReadBuffer();
    detail.mpFrameBufferInfo->ReleaseReadBuffer();

    QVTraceGroup* group = context.mpCollection->AddGroup(L"Video", kQVTraceGroupType_Video);
    group->AddChannel(channel->AsTraceChannel());
}
