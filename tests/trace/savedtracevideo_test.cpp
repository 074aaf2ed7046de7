// The video channel of a saved trace: pictures coded as the rectangle that changed, grouped 64
// to a member, the older layout of whole pictures, and the loader's refusals.
#include <pixmap/pixmap.h>
#include <trace/savedtrace.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include "savedtracetesthelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace savedtracevideo_test {

constexpr double kTPS = 1789772.5;

// Luma is seed + x + 7 * y modulo 256, so seed 1 gives 1 + 3 + 14 = 18 at (3, 2). Width and height
// have to be even for the half-size chroma planes to cover the picture.
KQPixmapBuffer MakePicture(uint32 w, uint32 h, uint8 seed) {
    KQPixmapBuffer px;
    px.init((int)w, (int)h, kKQPixmapFormat_YUV420C);
    for (uint32 y = 0; y < h; ++y)
        for (uint32 x = 0; x < w; ++x)
            ((uint8*)px.data)[px.pitch * (ptrdiff_t)y + x] = (uint8)(seed + x + 7 * y);
    for (uint32 y = 0; y < h / 2; ++y)
        for (uint32 x = 0; x < w / 2; ++x) {
            ((uint8*)px.data2)[px.pitch2 * (ptrdiff_t)y + x] = (uint8)(seed * 3 + x);
            ((uint8*)px.data3)[px.pitch3 * (ptrdiff_t)y + x] = (uint8)(seed * 5 + y);
        }
    return px;
}

uint8& At(KQPixmap& px, int plane, uint32 x, uint32 y) {
    uint8* base = (uint8*)(plane == 0 ? px.data : plane == 1 ? px.data2 : px.data3);
    const ptrdiff_t pitch = plane == 0 ? px.pitch : plane == 1 ? px.pitch2 : px.pitch3;
    return base[pitch * (ptrdiff_t)y + x];
}

// Packs the three planes row by row without the pitch padding, so equal pictures in buffers of
// different pitch compare equal. A 16 x 8 picture gives 128 + 32 + 32 = 192 bytes. The const_cast
// is only for At; nothing is written.
std::string PlaneBytes(const KQPixmap& px) {
    std::string s;
    for (int p = 0; p < 3; ++p)
        for (uint32 y = 0; y < (uint32)(p ? px.height / 2 : px.height); ++y)
            for (uint32 x = 0; x < (uint32)(p ? px.width / 2 : px.width); ++x)
                s += (char)At(const_cast<KQPixmap&>(px), p, x, y);
    return s;
}

// A channel of the pictures, frame i showing picture i at i / 60 s.
kqrefptr<IQVTraceChannelVideo> MakeChannel(const std::vector<KQPixmapBuffer*>& pictures) {
    kqrefptr<IQVTraceChannelVideo> ch(QVCreateTraceChannelVideo(L"Video", nullptr));
    ch->Release();
    for (size_t i = 0; i < pictures.size(); ++i) {
        ch->AddRawFrameBuffer(*pictures[i]);
        ch->AddFrame((double)i / 60, (uint32)i);
    }
    return ch;
}

// The check for groupsHandedOver runs after the channel is saved but before EndSerialize. By then
// each group's write buffer must be empty while the frame info still holds its bytes, so the
// groups went out early and not with everything else.
std::vector<uint8> SaveVideo(IQVTraceChannelVideo& ch, bool* groupsHandedOver = nullptr) {
    return SaveRoot([&](QVSavedTraceRoot& root, IQVSaveStateSerializer& s) {
        QVSaveTraceVideoChannel(root, ch, kTPS, s);
        const auto* d = static_cast<QVSavedTraceVideoChannelDetail*>(root.mGroups[0]->mChannels[0]->mpDetail.get());
        bool released = true;
        for (const auto& g : d->mFrameBufferGroups)
            released &= g->GetWriteBuffer().empty();
        if (groupsHandedOver)
            *groupsHandedOver = released && !d->mpFrameInfo->GetWriteBuffer().empty();
    });
}

QVSavedTraceVideoChannelDetail& DetailOf(QVSavedTraceRoot& root) {
    return *static_cast<QVSavedTraceVideoChannelDetail*>(root.mGroups[0]->mChannels[0]->mpDetail.get());
}

kqfastvector<uint8>& Bytes(const kqrefptr<QVSaveStateMemoryBuffer>& b) {
    return const_cast<kqfastvector<uint8>&>(b->GetReadBuffer());
}

// mSecondsPerTick is the inverse of the rate used for saving. The returned channel is reached
// through coll, which has to outlive it. Null means that the load made no video group; the
// loader's exceptions pass to the caller.
IQVTraceChannelVideo* LoadVideo(const QVSavedTraceVideoChannelDetail& d, QVTraceCollection& coll) {
    QVTraceContext ctx;
    ctx.mpCollection = &coll;
    ctx.mSecondsPerTick = 1.0 / kTPS;
    QVLoadTraceVideoChannel(d, ctx);
    QVTraceGroup* g = coll.GetGroupByType(kQVTraceGroupType_Video);
    return g ? static_cast<IQVTraceChannelVideo*>(g->GetChannel(0)->AsInterface(kQVTraceChannelIID_Video)) : nullptr;
}

void ExpectSamePictures(IQVTraceChannelVideo& got, const std::vector<KQPixmapBuffer*>& want) {
    ASSERT_EQ(got.GetFrameBufferCount(), want.size());
    for (uint32 i = 0; i < want.size(); ++i)
        ASSERT_EQ(PlaneBytes(got.GetFrameBufferByIndex(i)), PlaneBytes(*want[i])) << "picture " << i;
    ASSERT_EQ(got.AsTraceChannel()->GetEventCount(), want.size());
    for (uint32 i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.GetFrameBufferIndexForFrame((int)i), i);
        EXPECT_NEAR(got.GetTimeForFrame(i), (double)i / 60, 1e-6);
    }
}

// x2 and y2 lie just past the rectangle, and four zeros mean that nothing changed. offset counts
// from the start of the picture's own group.
struct PictureRecord {
    uint32 w, h, offset, x1, y1, x2, y2;
};

// A record takes 16 bytes, with the 32-bit offset at byte 4 and 16-bit fields around it. i counts
// over all groups, so record 64 starts at byte 1,024.
PictureRecord Record(const QVSavedTraceVideoChannelDetail& d, uint32 i) {
    const uint8* r = d.mpFrameBufferInfo->GetReadBuffer().data() + i * 16;
    return {qvtracefmt::Load<uint16>(r),      qvtracefmt::Load<uint16>(r + 2),  qvtracefmt::Load<uint32>(r + 4),
            qvtracefmt::Load<uint16>(r + 8),  qvtracefmt::Load<uint16>(r + 10), qvtracefmt::Load<uint16>(r + 12),
            qvtracefmt::Load<uint16>(r + 14)};
}

TEST(SavedTraceVideo, RectanglesOfChange) {
    KQPixmapBuffer a = MakePicture(32, 16, 1);
    KQPixmapBuffer same(a);
    KQPixmapBuffer cb(a);
    At(cb, 1, 3, 2) ^= 0x40;  // chroma column 3: luma columns 6 and 7
    KQPixmapBuffer luma(cb);
    At(luma, 0, 11, 9) += 1;
    At(luma, 0, 2, 12) += 1;  // the union of the two rows: (2, 9)-(12, 13), to even (2, 8)-(12, 14)
    KQPixmapBuffer wider = MakePicture(40, 16, 2);
    const std::vector<KQPixmapBuffer*> pics{&a, &same, &cb, &luma, &wider, &wider};
    kqrefptr<IQVTraceChannelVideo> ch = MakeChannel(pics);
    const std::vector<uint8> file = SaveVideo(*ch);
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    const QVSavedTraceVideoChannelDetail& d = DetailOf(*root);
    const kqfastvector<uint8>& data = d.mFrameBufferGroups[0]->GetReadBuffer();

    // bytes is the mode byte plus 3/2 of the rectangle's area. The third picture changes one
    // chroma sample, which covers 2 x 2 luma samples: 4 luma bytes and one for each chroma plane,
    // 7 in all with the mode.
    const struct {
        uint32 x1, y1, x2, y2, mode, bytes;
    } want[] = {
        {0, 0, 32, 16, 0, 1 + 32 * 16 * 3 / 2},
        {0, 0, 0, 0, 1, 1},  // identical: the mode byte alone
        {6, 4, 8, 6, 1, 1 + 6},
        {2, 8, 12, 14, 1, 1 + 10 * 6 * 3 / 2},
        {0, 0, 40, 16, 0, 1 + 40 * 16 * 3 / 2},  // another size: whole and raw
        {0, 0, 0, 0, 1, 1},
    };
    uint32 offset = 0;
    // Pictures follow one another without gaps, at offsets 0, 769, 770, 777, 868 and 1,829, and
    // the data ends at 1,830.
    for (uint32 i = 0; i < 6; ++i) {
        const PictureRecord r = Record(d, i);
        EXPECT_EQ(std::vector<uint32>({r.offset, r.x1, r.y1, r.x2, r.y2, data[r.offset]}),
                  std::vector<uint32>({offset, want[i].x1, want[i].y1, want[i].x2, want[i].y2, want[i].mode}))
            << "picture " << i;
        offset += want[i].bytes;
    }
    EXPECT_EQ(data.size(), offset);
    // The chroma byte that changed is coded as the exclusive-or: Cb of (6, 4)-(8, 6) is one byte.
    EXPECT_EQ(data[Record(d, 2).offset + 1 + 4], 0x40);

    // Loading comes last because the loader lets the buffers' bytes go, and data refers to one of
    // those buffers.
    QVTraceCollection coll;
    IQVTraceChannelVideo* back = LoadVideo(d, coll);
    ASSERT_NE(back, nullptr);
    ExpectSamePictures(*back, pics);
}

// 129 pictures make two full groups and a third with one picture. Each content comes three times
// in a row, so picture 128 equals 127 and costs only a mode byte. The loader therefore has to
// carry the previous picture over from one group to the next.
TEST(SavedTraceVideo, SixtyFourPicturesAGroupHandedOverWhenFull) {
    std::vector<KQPixmapBuffer> store;
    store.reserve(129);
    for (uint32 i = 0; i < 129; ++i)
        store.push_back(MakePicture(16, 8, (uint8)(i / 3)));
    std::vector<KQPixmapBuffer*> pics;
    for (auto& p : store)
        pics.push_back(&p);
    kqrefptr<IQVTraceChannelVideo> ch = MakeChannel(pics);
    bool handedOver = false;
    const std::vector<uint8> file = SaveVideo(*ch, &handedOver);
    EXPECT_TRUE(handedOver);
    kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
    const QVSavedTraceVideoChannelDetail& d = DetailOf(*root);
    ASSERT_EQ(d.mFrameBufferGroups.size(), 3u);
    EXPECT_EQ(Record(d, 64).offset, 0u);
    EXPECT_EQ(Record(d, 128).offset, 0u);
    EXPECT_EQ(d.mFrameBufferGroups[2]->GetReadBuffer().size(), 1u);  // one identical picture
    QVTraceCollection coll;
    ExpectSamePictures(*LoadVideo(d, coll), pics);
}

TEST(SavedTraceVideo, OlderLayoutOfWholePictures) {
    KQPixmapBuffer a = MakePicture(16, 8, 3);
    KQPixmapBuffer b = MakePicture(24, 10, 4);
    // The loader lets each buffer's bytes go: a new record for every load.
    auto make = [&](uint32 sizeError) {
        // mFormat stays unset, which marks the older layout: 12-byte picture records and whole
        // pictures without a mode byte, here one to a group.
        kqrefptr<QVSavedTraceVideoChannelDetail> d(new QVSavedTraceVideoChannelDetail);
        d->mFrameCount = 2;
        d->mFrameBufferCount = 2;
        d->mFrameBuffersPerGroup = 1;
        d->mpFrameInfo = new QVSaveStateMemoryBuffer;
        d->mpFrameBufferInfo = new QVSaveStateMemoryBuffer;
        for (KQPixmapBuffer* p : {&a, &b}) {
            kqrefptr<QVSaveStateMemoryBuffer> g(new QVSaveStateMemoryBuffer);
            const std::string bytes = PlaneBytes(*p);
            g->GetWriteBuffer().resize(bytes.size());
            memcpy(g->GetWriteBuffer().data(), bytes.data(), bytes.size());
            d->mFrameBufferGroups.push_back(g);
            // Holds width, height, offset and byte count. The counts are 16 * 8 * 3 / 2 = 192 and
            // 24 * 10 * 3 / 2 = 360; a sizeError of 0xFFFFFFFF wraps around and makes them 191 and
            // 359.
            uint8 rec[12];
            qvtracefmt::Store<uint16>(rec, (uint16)p->width);
            qvtracefmt::Store<uint16>(rec + 2, (uint16)p->height);
            qvtracefmt::Store<uint32>(rec + 4, 0);
            qvtracefmt::Store<uint32>(rec + 8, (uint32)bytes.size() + sizeError);
            d->mpFrameBufferInfo->GetWriteBuffer().insert(d->mpFrameBufferInfo->GetWriteBuffer().end(), rec, rec + 12);
        }
        // Frame 0 at 1/60 s shows picture 1, frame 1 at 2/60 s picture 0.
        uint8 frames[24];
        // A frame record is a 64-bit step in ticks and a 32-bit step in the picture index. The
        // index goes from 0 to 1, and adding 0xFFFFFFFF wraps it back to 0. The second frame is at
        // 29,830 + 29,830 = 59,660 ticks.
        qvtracefmt::Store<uint64>(frames, 29830);
        qvtracefmt::Store<uint32>(frames + 8, 1);
        qvtracefmt::Store<uint64>(frames + 12, 29830);
        qvtracefmt::Store<uint32>(frames + 20, 0xFFFFFFFF);
        d->mpFrameInfo->GetWriteBuffer().resize(24);
        memcpy(d->mpFrameInfo->GetWriteBuffer().data(), frames, 24);
        return d;
    };
    QVTraceCollection coll;
    IQVTraceChannelVideo* v = LoadVideo(*make(0), coll);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->GetFrameBufferCount(), 2u);
    EXPECT_EQ(PlaneBytes(v->GetFrameBufferByIndex(0)), PlaneBytes(a));
    EXPECT_EQ(PlaneBytes(v->GetFrameBufferByIndex(1)), PlaneBytes(b));
    EXPECT_EQ(v->GetFrameBufferIndexForFrame(0), 1u);
    EXPECT_EQ(v->GetFrameBufferIndexForFrame(1), 0u);
    EXPECT_NEAR(v->GetTimeForFrame(1), 59660 / kTPS, 1e-12);

    // A size that does not match the picture.
    for (uint32 error : {1u, 0xFFFFFFFFu}) {
        QVTraceCollection coll2;
        EXPECT_THROW(LoadVideo(*make(error), coll2), QVInvalidSaveStateException) << error;
    }
}

TEST(SavedTraceVideo, LoaderRefusesBadRecords) {
    KQPixmapBuffer a = MakePicture(16, 8, 1);
    KQPixmapBuffer b = MakePicture(16, 8, 9);
    // Picture 0 is stored whole, picture 1 as a change to it and picture 2 as unchanged, so the
    // edits below find one record of each kind, at bytes 0, 16 and 32.
    kqrefptr<IQVTraceChannelVideo> ch = MakeChannel({&a, &b, &b});
    const std::vector<uint8> file = SaveVideo(*ch);
    using Edit = std::function<void(QVSavedTraceVideoChannelDetail&)>;
    // Reaches one byte of the picture records: 16 + 8 is the left edge of picture 1 and 16 + 12
    // its right edge.
    auto info = [](QVSavedTraceVideoChannelDetail& d, uint32 at) -> uint8& { return Bytes(d.mpFrameBufferInfo)[at]; };
    enum Want { kLoads, kInvalid, kUnsupported };
    const struct {
        const char* what;
        // The last two edits write the index step of a 12-byte frame record. At 24 + 8, frame 2
        // steps by 2 from picture 1 to picture 3, past the last one; at 8, frame 0 steps from 0 to
        // -1.
        Edit edit;
        Want want;
    } cases[] = {
        {"as saved", [](auto&) {}, kLoads},
        {"no frame info", [](auto& d) { d.mpFrameInfo = nullptr; }, kInvalid},
        {"no picture info", [](auto& d) { d.mpFrameBufferInfo = nullptr; }, kInvalid},
        {"another format", [](auto& d) { d.mFormat = L"yv12"; }, kInvalid},
        {"no format: 12-byte records", [](auto& d) { d.mFormat.clear(); }, kInvalid},
        {"one group for 65 pictures",
         [](auto& d) {
             // The picture records grow along with the count, so only the number of groups is
             // wrong: at 64 to a group, 65 pictures need two.
             d.mFrameBufferCount = 65;
             Bytes(d.mpFrameBufferInfo).resize(65 * 16);
         },
         kInvalid},
        {"two groups", [](auto& d) { d.mFrameBufferGroups.push_back(d.mFrameBufferGroups[0]); }, kInvalid},
        {"a null group", [](auto& d) { d.mFrameBufferGroups[0] = nullptr; }, kInvalid},
        {"frame info short", [](auto& d) { Bytes(d.mpFrameInfo).pop_back(); }, kInvalid},
        {"1,026 wide", [&](auto& d) { qvtracefmt::Store<uint16>(&info(d, 0), 1026); }, kUnsupported},
        {"1,026 high", [&](auto& d) { qvtracefmt::Store<uint16>(&info(d, 2), 1026); }, kUnsupported},
        {"321 wide", [&](auto& d) { qvtracefmt::Store<uint16>(&info(d, 0), 321); }, kInvalid},
        {"0 high", [&](auto& d) { qvtracefmt::Store<uint16>(&info(d, 2), 0); }, kInvalid},
        {"offset past the data", [&](auto& d) { qvtracefmt::Store<uint32>(&info(d, 32 + 4), 100000); }, kInvalid},
        {"odd rectangle", [&](auto& d) { info(d, 16 + 8) = 1; }, kInvalid},
        {"rectangle past the picture", [&](auto& d) { info(d, 16 + 12) = 18; }, kInvalid},
        {"rectangle turned over", [&](auto& d) {
             // Both edges are even and within the 16-wide picture, so only their order is wrong.
             info(d, 16 + 8) = 14;
             info(d, 16 + 12) = 2;
         }, kInvalid},
        {"bytes missing",
         [&](auto& d) { Bytes(d.mFrameBufferGroups[0]).resize(Bytes(d.mFrameBufferGroups[0]).size() - 2); }, kInvalid},
        {"mode 2", [&](auto& d) { Bytes(d.mFrameBufferGroups[0])[0] = 2; }, kInvalid},
        {"mode 1 first", [&](auto& d) { Bytes(d.mFrameBufferGroups[0])[0] = 1; }, kInvalid},
        {"mode 1 after another size",
         [&](auto& d) {
             // Picture 0 stays valid, since 8 x 8 needs 97 bytes of the 193 stored. Picture 1 is
             // then a change to a picture of another size.
             qvtracefmt::Store<uint16>(&info(d, 0), 8);
             qvtracefmt::Store<uint16>(&info(d, 12), 8);  // picture 0 whole at 8 x 8
         },
         kInvalid},
        {"a frame past the last picture",
         [&](auto& d) { qvtracefmt::Store<uint32>(Bytes(d.mpFrameInfo).data() + 24 + 8, 2); }, kInvalid},
        {"a frame before the first picture",
         [&](auto& d) { qvtracefmt::Store<uint32>(Bytes(d.mpFrameInfo).data() + 8, 0xFFFFFFFF); }, kInvalid},
    };
    for (const auto& c : cases) {
        // Loaded anew for each case, as both the edit and the loader change the buffers.
        kqrefptr<QVSavedTraceRoot> root = LoadRoot(file);
        c.edit(DetailOf(*root));
        QVTraceCollection coll;
        switch (c.want) {
            case kLoads:
                EXPECT_NO_THROW(LoadVideo(DetailOf(*root), coll)) << c.what;
                break;
            case kInvalid:
                EXPECT_THROW(LoadVideo(DetailOf(*root), coll), QVInvalidSaveStateException) << c.what;
                break;
            case kUnsupported:
                EXPECT_THROW(LoadVideo(DetailOf(*root), coll), QVUnsupportedSaveStateException) << c.what;
                break;
        }
    }

    // Groups of 0 or more than 65,536 pictures are refused as the record is read.
    for (uint32 perGroup : {0u, 65537u}) {
        // The count is changed after the channel is saved and before the root is written, so the
        // package itself carries the bad value and LoadRoot throws before any video loading.
        // 65,537 is the first count over the limit.
        const std::vector<uint8> bad = SaveRoot([&](QVSavedTraceRoot& root, IQVSaveStateSerializer& s) {
            QVSaveTraceVideoChannel(root, *ch, kTPS, s);
            DetailOf(root).mFrameBuffersPerGroup = perGroup;
        });
        EXPECT_THROW(LoadRoot(bad), QVInvalidSaveStateException) << perGroup;
    }
}

}  // namespace savedtracevideo_test
