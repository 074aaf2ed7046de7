// A trace collection as a saved trace: the frame time line as runs of equal frames, the event
// channels as 20-byte delta records with their string and colour tables, and the load that
// rebuilds a collection from the records (the CPU history and video through their own
// channel codings).
#include <base/exception.h>
#include <core/savestatepackage.h>
#include <machine/cputimestamp.h>
#include <trace/cpuhistorychannel.h>
#include <trace/savedtrace.h>
#include <trace/savedtracecpu.h>
#include <trace/savedtracepredictors.h>
#include <trace/tracecollection.h>
#include <trace/videotrace.h>

#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace {

constexpr double kMinTicksPerSecond = 1770000.0;
constexpr double kMaxTicksPerSecond = 1790000.0;
// Applies until a frame channel is loaded, so a trace without one is still read with this rate.
constexpr double kDefaultTicksPerSecond = 1789772.5;
constexpr uint32 kDefaultCyclesPerFrame = 29868;

// Interleaves negative and positive values so that small deltas of either sign give small numbers:
// 0, -1, 1, -2 become 0, 1, 2, 3. The shift is done unsigned, so the full range round-trips.
uint64 ZigZag64(sint64 v) {
    return v < 0 ? ~((uint64)v << 1) : (uint64)v << 1;
}

sint64 UnZigZag64(uint64 v) {
    return (v & 1) ? (sint64) ~(v >> 1) : (sint64)(v >> 1);
}

// The low bits of the zigzag of a delta, and back to a delta of that many bits.
uint32 ZigZagN(sint64 v, uint32 bits) {
    // A delta survives just if its zigzag fits: -128 to 127 for 8 bits, -8388608 to 8388607 for
    // 24. Higher bits are cut off. The shift needs bits below 32.
    return (uint32)ZigZag64(v) & ((1u << bits) - 1);
}

sint32 UnZigZagN(uint32 v) {
    // Needs no width, since a zigzag value carries its sign in bit 0: 5 gives -(2) - 1 = -3, and 4
    // gives 2.
    return (v & 1) ? -(sint32)(v >> 1) - 1 : (sint32)(v >> 1);
}

// Arrays of numbers or strings in both directions.
template<class T, class E>
void TransferVector(T& rw, const char* name, kqvector<E>& v) {
    // When reading, the length is known once the array is open, so the vector is sized first and
    // filled in one transfer. That transfer has no name because the member has already been
    // opened.
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        const uint32 n = rw.OpenArray(name);
        v.clear();
        v.resize(n);
        rw.Transfer(nullptr, v.data(), n);
        rw.Close();
    } else {
        rw.Transfer(name, v.data(), v.size());
    }
}

bool IsDetail(const IQVSerializable* obj, const QVSerializationTypeDef* type) {
    // Compares the addresses of the type definitions, which makes this an exact type test; a
    // missing object is simply no match.
    return obj && &obj->GetSerializationType() == type;
}

template<class D>
const D* DetailOf(const QVSavedTraceChannel* channel) {
    // Null for a missing channel, a missing detail or another kind of detail. The loaders rely on
    // this to sort channels by kind, and the exact type test is what makes the cast below valid.
    if (!channel || !IsDetail(channel->mpDetail.get(), QVSerializationTypeRef<D>))
        return nullptr;
    return static_cast<const D*>(channel->mpDetail.get());
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

template<class T>
void QVSavedTraceFrameChannelDetail::Exchange(T& rw) {
    rw.Transfer("ticks_per_second", &mTicksPerSecond);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        mFrameBoundaries.clear();
        const uint32 n = rw.OpenArray("frame_boundaries");
        IQVSerializationInput& in = rw.GetInput();
        for (uint32 i = 0; i < n; ++i) {
            QVSavedTraceFrameBoundaryInfo b;
            // A null element keeps its place in the list with the struct's default values, so the
            // number of runs stays that of the array.
            if (in.OpenObject(nullptr)) {
                b.mOffset = rw.template Read<uint32>("offset");
                b.mPeriod = rw.template Read<uint32>("period");
                b.mCount = rw.template Read<uint32>("count");
                in.Close();
            }
            mFrameBoundaries.push_back(b);
        }
        rw.Close();
    } else {
        IQVSerializationOutput& out = rw.GetOutput();
        out.CreateMember("frame_boundaries");
        out.OpenArray(false);
        for (const QVSavedTraceFrameBoundaryInfo& b : mFrameBoundaries) {
            out.OpenObject(nullptr);
            rw.Write("offset", b.mOffset);
            rw.Write("period", b.mPeriod);
            rw.Write("count", b.mCount);
            out.CloseObject();
        }
        out.CloseArray();
    }
}

// The template bodies are in this source file, so both directions are instantiated here for
// callers elsewhere. The same holds for the other two details.
template void QVSavedTraceFrameChannelDetail::Exchange(QVSerializer&);
template void QVSavedTraceFrameChannelDetail::Exchange(QVDeserializer&);

template<class T>
void QVSavedTraceEventChannelDetail::Exchange(T& rw) {
    TransferVector(rw, "string_table", mStringTable);
    TransferVector(rw, "color_table", mColorTable);
    rw.Transfer("event_buffer", &mpEventBuffer);
}

template void QVSavedTraceEventChannelDetail::Exchange(QVSerializer&);
template void QVSavedTraceEventChannelDetail::Exchange(QVDeserializer&);

template<class T>
void QVSavedTraceVideoChannelDetail::Exchange(T& rw) {
    rw.Transfer("format", &mFormat);
    rw.Transfer("frame_count", &mFrameCount);
    rw.Transfer("frame_buffer_count", &mFrameBufferCount);
    rw.Transfer("frame_buffers_per_group", &mFrameBuffersPerGroup);
    rw.Transfer("frame_info", &mpFrameInfo);
    rw.Transfer("frame_buffer_info", &mpFrameBufferInfo);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        QVSavedTraceReadReferences(rw, "frame_buffer_groups", mFrameBufferGroups,
                                   QVSerializationTypeRef<QVSaveStateMemoryBuffer>);
        // Checked while reading, so code that later works with the group size can count on a value
        // from 1 to the maximum.
        if (mFrameBuffersPerGroup < 1 || mFrameBuffersPerGroup > kMaxFrameBuffersPerGroup)
            throw QVInvalidSaveStateException();
    } else {
        QVSavedTraceWriteReferences(rw, "frame_buffer_groups", mFrameBufferGroups);
    }
}

template void QVSavedTraceVideoChannelDetail::Exchange(QVSerializer&);
template void QVSavedTraceVideoChannelDetail::Exchange(QVDeserializer&);

// A const array at namespace scope has internal linkage by default. This declaration ahead of the
// definition makes it visible to other source files.
extern const QVSerializationTypeDef::FactoryFn kQVSavedTraceChannelFactories[];
const QVSerializationTypeDef::FactoryFn kQVSavedTraceChannelFactories[] = {
    &QVSerializationTypeDef::Factory<QVSavedTraceFrameChannelDetail>,
    &QVSerializationTypeDef::Factory<QVSavedTraceEventChannelDetail>,
    &QVSerializationTypeDef::Factory<QVSavedTraceVideoChannelDetail>,
};

IQVSaveStateSerializer* QVCreateSavedTraceSerializer() {
    IQVSaveStateSerializer* s = QVCreateSaveStateSerializer(L"trace.json");
    s->SetCompressionLevel(kKQDeflateLevel_Quick);
    return s;
}

IQVSaveStateDeserializer* QVCreateSavedTraceDeserializer() {
    IQVSaveStateDeserializer* d = QVCreateSaveStateDeserializer(L"trace.json");
    // Bounds both a single member and the whole package, so unpacking cannot grow without limit.
    d->SetSizeLimits(kQVSavedTraceMaxMemberSize, kQVSavedTraceMaxPackageSize);
    return d;
}

// ---- saving ----------------------------------------------------------------------------------

double QVSaveTraceFrameChannel(QVSavedTraceRoot& root, QVTraceChannelTickBased& channel) {
    // Turns the frames into runs of touching, equally long frames and returns the tick rate, which
    // the caller needs to convert the times of all other channels.
    kqrefptr<QVSavedTraceFrameChannelDetail> detail(new QVSavedTraceFrameChannelDetail);
    QVSavedTraceAppendGroup(root, L"Frames", L"Frames", detail.get());

    const double tps = 1.0 / channel.GetSecondsPerTick();
    detail->mTicksPerSecond = tps;

    channel.StartIteration(-1e10, channel.GetDuration(), 0);
    QVTraceEvent ev;
    uint64 prevEnd = 0;
    bool haveRun = false;
    while (channel.GetNextEvent(ev)) {
        // Times come as seconds in floating point. Adding 0.5 before the cast rounds to the
        // nearest tick, so frames that touch in time also touch in ticks and can join a run.
        const uint64 start = (uint64)(ev.mStart * tps + 0.5);
        const uint64 end = (uint64)(ev.mEnd * tps + 0.5);
        // A frame that ends before the previous one is dropped and leaves prevEnd as it was.
        if (end < prevEnd)
            continue;
        const uint32 length = (uint32)(end - start);
        // A frame joins the run if it starts where the last one ended and has the same length.
        // Frames 0-100, 100-200 and 250-350 give {0, 100, 2} and {50, 100, 1}: the offset is the
        // gap since the previous end. haveRun guards back() on the empty list.
        if (haveRun && start == prevEnd && length == detail->mFrameBoundaries.back().mPeriod) {
            ++detail->mFrameBoundaries.back().mCount;
        } else {
            detail->mFrameBoundaries.push_back({(uint32)(start - prevEnd), length, 1});
            haveRun = true;
        }
        prevEnd = end;
    }
    return tps;
}

// Codes each event against the one before it, as start, length, colour and label.
// QVLoadTraceSimpleChannels reverses this with the same starting values of zero, so the two have
// to change together.
void QVSaveTraceEventChannel(QVSavedTraceGroup& group, IQVTraceChannel& channel, double ticksPerSecond) {
    kqrefptr<QVSavedTraceChannel> saved(new QVSavedTraceChannel);
    saved->mName = channel.GetName();
    group.mChannels.push_back(saved);
    kqrefptr<QVSavedTraceEventChannelDetail> detail(new QVSavedTraceEventChannelDetail);
    saved->mpDetail = detail.get();

    std::unordered_map<uint32, uint32> colours;
    std::unordered_map<std::wstring, uint32> strings;
    kqfastvector<uint8> records;
    sint64 prevEnd = 0;
    uint32 prevColour = 0;
    uint32 prevString = 0;

    channel.StartIteration(-1e10, 1e10, 0);
    QVTraceEvent ev;
    while (channel.GetNextEvent(ev)) {
        const sint64 start = (sint64)(ev.mStart * ticksPerSecond + 0.5);
        const sint64 end = (sint64)(ev.mEnd * ticksPerSecond + 0.5);

        auto c = colours.find(ev.mEventColor);
        // Indices are given out in order of first use. The map is keyed by the full colour while
        // the table keeps 24 bits, so two colours that differ just in the top byte take two
        // entries.
        if (c == colours.end()) {
            c = colours.emplace(ev.mEventColor, (uint32)detail->mColorTable.size()).first;
            detail->mColorTable.push_back(ev.mEventColor & 0xFFFFFF);
        }
        // An event without a label shares the table entry of the empty string.
        const std::wstring label = ev.mpLabel ? ev.mpLabel : L"";
        auto s = strings.find(label);
        if (s == strings.end()) {
            s = strings.emplace(label, (uint32)detail->mStringTable.size()).first;
            detail->mStringTable.push_back(KQStringW(label.c_str()));
        }
        const uint32 colour = c->second & 0xFF;
        const uint32 string = s->second;

        uint8 rec[QVSavedTraceEventChannelDetail::kRecordSize];
        // Signed, because an event may start before the previous one ended: after an end at 500, a
        // start at 480 is -20 and is stored as 39.
        qvtracefmt::Store<uint64>(rec, ZigZag64(start - prevEnd));
        qvtracefmt::Store<uint64>(rec + 8, (uint64)(end - start));
        // The colour delta goes into the top 8 bits and the string delta into the low 24. One
        // colour up and one string down give 0x02000001. The colour difference is taken modulo
        // 256, so going from index 255 to 0 counts as +1.
        qvtracefmt::Store<uint32>(rec + 16, (ZigZagN((sint8)(uint8)(colour - prevColour), 8) << 24) |
                                                ZigZagN((sint64)string - (sint64)prevString, 24));
        records.insert(records.end(), rec, rec + sizeof rec);
        prevEnd = end;
        prevColour = colour;
        prevString = string;
    }

    // A channel without events gets no buffer, and load then still creates the channel, just
    // empty.
    if (!records.empty()) {
        detail->mpEventBuffer = new QVSaveStateMemoryBuffer;
        detail->mpEventBuffer->mpDirectPackagingPath = L"eventdata.bin";
        detail->mpEventBuffer->GetWriteBuffer() = std::move(records);
    }
}

// CPU blocks are handed to the serializer during this call, while the tables stay in the returned
// root, which the caller still has to write out. The frame channel comes first because its tick
// rate is needed for the video and event channels.
kqrefptr<QVSavedTraceRoot> QVSaveTrace(const QVTraceCollection& collection, IQVSaveStateSerializer& serializer,
                                       const kqfunction<void(int, int)>& progress) {
    kqrefptr<QVSavedTraceRoot> root(new QVSavedTraceRoot);

    double tps = 0;
    if (QVTraceGroup* frames = collection.GetGroupByType(kQVTraceGroupType_Frames);
        frames && frames->GetChannelCount()) {
        if (auto* ch = static_cast<QVTraceChannelTickBased*>(
                frames->GetChannel(0)->AsInterface(QVTraceChannelTickBased::GetInterfaceID())))
            tps = QVSaveTraceFrameChannel(*root, *ch);
    }
    // Zero still stands for no frame channel at this point, as the rate is the reciprocal of a
    // tick length and does not come out as zero.
    if (tps == 0)
        throw KQException("Cannot save trace: no frame channel found.");

    if (QVTraceGroup* cpu = collection.GetGroupByType(kQVTraceGroupType_CPUHistory); cpu && cpu->GetChannelCount()) {
        if (auto* ch = static_cast<QVTraceChannelCPUHistory*>(
                cpu->GetChannel(0)->AsInterface(QVTraceChannelCPUHistory::kInterfaceID)))
            QVSaveTraceCPUChannel(*root, *ch, serializer, progress);
    }

    if (QVTraceGroup* video = collection.GetGroupByType(kQVTraceGroupType_Video);
        video && video->GetChannelCount()) {
        if (auto* ch = static_cast<IQVTraceChannelVideo*>(video->GetChannel(0)->AsInterface(kQVTraceChannelIID_Video)))
            QVSaveTraceVideoChannel(*root, *ch, tps, serializer);
    }

    for (size_t i = 0; i < collection.GetGroupCount(); ++i) {
        const QVTraceGroup* group = collection.GetGroup(i);
        const QVTraceGroupType type = group->GetType();
        // Frames, CPU history and video were handled above by their own code. Groups of any
        // further type are not saved.
        if (type != kQVTraceGroupType_Normal && type != kQVTraceGroupType_Log)
            continue;
        // Rebuilt from the CPU history on load.
        if (!wcscmp(group->GetName(), L"CPU"))
            continue;
        kqrefptr<QVSavedTraceGroup> saved(new QVSavedTraceGroup);
        saved->mName = group->GetName();
        saved->mType = type == kQVTraceGroupType_Log ? QVSavedTraceGroupType::Log : QVSavedTraceGroupType::None;
        root->mGroups.push_back(saved);
        for (size_t c = 0; c < group->GetChannelCount(); ++c)
            QVSaveTraceEventChannel(*saved, *group->GetChannel(c), tps);
    }
    return root;
}

// ---- loading ---------------------------------------------------------------------------------

void QVLoadTraceFrameChannel(const QVSavedTraceFrameChannelDetail& detail, QVTraceContext& context,
                             QVCPUTimestampDecoder& decoder) {
    const double tps = detail.mTicksPerSecond;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(tps >= kMinTicksPerSecond && tps <= kMaxTicksPerSecond))
        throw QVUnsupportedSaveStateException();
    // Checked whole before any frame is made, so that a small file cannot ask for days of frames.
    uint64 frames = 0;
    for (const QVSavedTraceFrameBoundaryInfo& b : detail.mFrameBoundaries) {
        // The period is a divisor further down, and a run of no frames has no meaning, so both
        // must be at least 1.
        if (!b.mCount || !b.mPeriod)
            throw QVInvalidSaveStateException();
        // Tested after every addition of a 32-bit count, so the 64-bit sum cannot overflow before
        // the limit stops it.
        frames += b.mCount;
        if (frames > kQVSavedTraceMaxFrames)
            throw QVInvalidSaveStateException();
    }

    // Replaces the default rate in the shared context. The other channel loaders read it from
    // there, which is why frame channels have to be loaded before them.
    context.mSecondsPerTick = 1.0 / tps;
    QVTraceGroup* group = context.mpCollection->AddGroup(L"Frames", kQVTraceGroupType_Frames);
    QVTraceChannelSimple* channel = group->AddSimpleChannel(context.mBaseTick, context.mSecondsPerTick, L"Frames");
    uint64 tick = 0;
    for (const QVSavedTraceFrameBoundaryInfo& b : detail.mFrameBoundaries) {
        // Mirrors the saver: the offset is the gap before the run, after which the frames follow
        // without gaps.
        tick += b.mOffset;
        for (uint32 i = 0; i < b.mCount; ++i) {
            channel->AddRawTickEvent(context.mBaseTick + tick, context.mBaseTick + tick + b.mPeriod, L"Frame",
                                     0xFFFFFF);
            tick += b.mPeriod;
        }
    }
    if (!detail.mFrameBoundaries.empty()) {
        const uint32 period = detail.mFrameBoundaries.back().mPeriod;
        // After the loops tick is the end of the last frame, and the decoder is anchored at that
        // point. Its period is that of the last run, even if earlier runs differed.
        decoder.mFrameTimestampBase = (uint32)tick;
        // The tick divided by the period, rounded up. Ten frames of 29868 ticks from 0 end at
        // 298680 and give 10; with a gap of 50 ticks in front the result is 11. Every period is at
        // least 1, so tick - 1 cannot wrap.
        decoder.mFrameCounter = (uint32)((tick - 1) / period + 1);
        decoder.mCyclesPerFrame = period;
    }
}

void QVLoadTraceSimpleChannels(const QVSavedTraceRoot& root, QVTraceContext& context) {
    for (const auto& savedGroup : root.mGroups) {
        if (!savedGroup)
            continue;
        // Created on the first event channel, so a saved group that holds just frames, CPU history
        // or video adds no empty group here.
        QVTraceGroup* group = nullptr;
        for (const auto& savedChannel : savedGroup->mChannels) {
            const QVSavedTraceEventChannelDetail* detail = DetailOf<QVSavedTraceEventChannelDetail>(savedChannel.get());
            if (!detail)
                continue;
            if (!group)
                group = context.mpCollection->AddGroup(
                    savedGroup->mName.c_str(),
                    savedGroup->mType == QVSavedTraceGroupType::Log ? kQVTraceGroupType_Log : kQVTraceGroupType_Normal);
            kqrefptr<QVTraceChannelStringTable> channel(
                new QVTraceChannelStringTable(0, context.mSecondsPerTick, savedChannel->mName.c_str()));
            group->AddChannel(channel.get());
            // Events refer to strings by their place in the saved table, so the strings go in
            // first and in table order.
            for (const KQStringW& s : detail->mStringTable)
                channel->AddString(s.c_str());
            if (!detail->mpEventBuffer)
                continue;

            const kqfastvector<uint8>& bytes = detail->mpEventBuffer->GetReadBuffer();
            // A remainder means a cut-off record. With this check the loop below can read 20 bytes
            // at each step without testing the end.
            if (bytes.size() % QVSavedTraceEventChannelDetail::kRecordSize)
                throw QVInvalidSaveStateException();
            const size_t n = bytes.size() / QVSavedTraceEventChannelDetail::kRecordSize;
            const size_t colourCount = detail->mColorTable.size();
            const size_t stringCount = detail->mStringTable.size();
            uint64 prevEnd = 0;
            uint32 colour = 0;
            sint64 string = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint8* rec = bytes.data() + i * QVSavedTraceEventChannelDetail::kRecordSize;
                // Unsigned addition gives the right result for negative deltas too: 500 plus the
                // decoded -20 wraps around to 480.
                const uint64 start = prevEnd + (uint64)UnZigZag64(qvtracefmt::Load<uint64>(rec));
                const uint64 end = start + qvtracefmt::Load<uint64>(rec + 8);
                const uint32 indices = qvtracefmt::Load<uint32>(rec + 16);
                // The cast keeps the running index modulo 256, the same way the saver took the
                // difference.
                colour = (uint8)(colour + (uint32)UnZigZagN(indices >> 24));
                // Summed as a signed 64-bit value, so a delta that leads below zero shows up as
                // negative in the check below and does not wrap into a large index.
                string += UnZigZagN(indices & 0xFFFFFF);
                if (colour >= colourCount || string < 0 || (uint64)string >= stringCount)
                    throw QVInvalidSaveStateException();
                // The colour is looked up just after both indices were checked against the tables.
                channel->AddStringEvent(start, end, (uint32)string, detail->mColorTable[colour] & 0xFFFFFF);
                prevEnd = end;
            }
            // bytes refers to this buffer, so the release has to come after the last record was
            // read.
            detail->mpEventBuffer->ReleaseReadBuffer();
        }
    }
}

kqrefptr<QVTraceCollection> QVLoadTrace(const IQVSerializable& root, const kqfunction<void(int, int)>& progress) {
    // Has to be exactly the root type, as the cast below does not check anything itself.
    if (&root.GetSerializationType() != QVSerializationTypeRef<QVSavedTraceRoot>)
        throw QVSerializationCastException();
    const QVSavedTraceRoot& saved = static_cast<const QVSavedTraceRoot&>(root);
    if (saved.mGroups.empty())
        throw QVInvalidSaveStateException();

    kqrefptr<QVTraceCollection> collection(new QVTraceCollection);
    // No tracker: the history channel's packing tasks may count bytes after the load returns.
    QVTraceContext context;
    context.mpCollection = collection.get();
    context.mBaseTick = 0;
    context.mSecondsPerTick = 1.0 / kDefaultTicksPerSecond;
    context.mpMemTracker = nullptr;
    QVCPUTimestampDecoder decoder{0, 0, kDefaultCyclesPerFrame};

    // A pass of its own for the frames: wherever they stand in the file, the tick rate and the
    // timestamp decoder are set before another channel uses them.
    for (const auto& group : saved.mGroups) {
        if (!group)
            continue;
        for (const auto& channel : group->mChannels) {
            if (const auto* d = DetailOf<QVSavedTraceFrameChannelDetail>(channel.get()))
                QVLoadTraceFrameChannel(*d, context, decoder);
        }
    }
    for (const auto& group : saved.mGroups) {
        if (!group)
            continue;
        for (const auto& channel : group->mChannels) {
            // Channels of another kind fall through here. Event channels follow in
            // QVLoadTraceSimpleChannels, which skips the kinds handled in these two passes.
            if (const auto* d = DetailOf<QVSavedTraceCPUChannelDetail>(channel.get()))
                QVLoadTraceCPUChannel(*d, context, decoder, progress);
            else if (const auto* v = DetailOf<QVSavedTraceVideoChannelDetail>(channel.get()))
                QVLoadTraceVideoChannel(*v, context);
        }
    }
    QVLoadTraceSimpleChannels(saved, context);
    return collection;
}
