// The records of a saved trace file: a save-state package whose root member holds a graph of
// groups and channels, each channel with a detail record of its kind, and whose bulk data (CPU
// history blocks, event records, video pictures) are members of their own.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/enumtable.h>
#include <core/serialization.h>
#include <core/serializer.h>

class IQVSaveStateSerializer;
class QVTraceChannelCPUHistory;
class QVSavedTraceCPUChannelDetail;
struct QVTraceContext;
struct QVCPUTimestampDecoder;

enum class QVSavedTraceGroupType : uint8 { None, Log };

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSavedTraceGroupType>();

class QVSavedTraceChannel final : public QVSnapExchangeObject<QVSavedTraceChannel, "QVSavedTraceChannel"> {
public:
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("name", &mName);
        if constexpr (std::is_same_v<T, QVDeserializer>)
            mpDetail = rw.ReadReference("detail", nullptr);
        else
            rw.WriteReference("detail", mpDetail.get());
    }

    KQStringW mName;
    kqrefptr<IQVSerializable> mpDetail;
};

class QVSavedTraceGroup final : public QVSnapExchangeObject<QVSavedTraceGroup, "QVSavedTraceGroup"> {
public:
    template<class T>
    void Exchange(T& rw);

    KQStringW mName;
    kqvector<kqrefptr<QVSavedTraceChannel>> mChannels;
    QVSavedTraceGroupType mType = QVSavedTraceGroupType::None;
};

class QVSavedTraceRoot final : public QVSnapExchangeObject<QVSavedTraceRoot, "QVSavedTraceRoot"> {
public:
    template<class T>
    void Exchange(T& rw);

    kqvector<kqrefptr<QVSavedTraceGroup>> mGroups;
};

// Arrays of references to records of type E (others read as null).
template<class E>
void QVSavedTraceWriteReferences(QVSerializer& w, const char* name, const kqvector<kqrefptr<E>>& refs) {
    IQVSerializationOutput& out = w.GetOutput();
    out.CreateMember(name);
    out.OpenArray(false);
    for (const auto& r : refs)
        w.WriteReference(nullptr, r.get());
    out.CloseArray();
}

// expected null: records of any type.
template<class E>
void QVSavedTraceReadReferences(QVDeserializer& r, const char* name, kqvector<kqrefptr<E>>& refs,
                                const QVSerializationTypeDef* expected) {
    refs.clear();
    const uint32 n = r.OpenArray(name);
    for (uint32 i = 0; i < n; ++i) {
        IQVSerializable* obj = r.ReadReference(nullptr, expected);
        if (obj && expected && &obj->GetSerializationType() != expected)
            obj = nullptr;
        refs.push_back(kqrefptr<E>(static_cast<E*>(obj)));
    }
    r.Close();
}

// Appends a group of type "none" with one channel whose detail is the record.
void QVSavedTraceAppendGroup(QVSavedTraceRoot& root, const wchar_t* groupName, const wchar_t* channelName,
                             IQVSerializable* detail);

// Appends a group "CPU" with the channel "CPU History" holding the channel's entries, one stored
// block per row group written to the package at once. progress(group, groups) before each.
void QVSaveTraceCPUChannel(QVSavedTraceRoot& root, QVTraceChannelCPUHistory& channel, IQVSaveStateSerializer& serializer,
                           const kqfunction<void(int, int)>& progress);

// Rebuilds the CPU groups and channels of the context's collection from a channel record.
// progress(block, blocks) before each block.
void QVLoadTraceCPUChannel(const QVSavedTraceCPUChannelDetail& detail, QVTraceContext& context,
                           const QVCPUTimestampDecoder& timestampDecoder, const kqfunction<void(int, int)>& progress);

class QVTraceCollection;
class QVTraceChannelTickBased;
class IQVTraceChannel;
class IQVTraceChannelVideo;

// A frame time line as runs of equal frames.
struct QVSavedTraceFrameBoundaryInfo {
    uint32 mOffset = 0;  // ticks from the end of the previous run
    uint32 mPeriod = 0;
    uint32 mCount = 0;
};

class QVSavedTraceFrameChannelDetail final
    : public QVSnapExchangeObject<QVSavedTraceFrameChannelDetail, "QVSavedTraceFrameChannelDetail"> {
public:
    template<class T>
    void Exchange(T& rw);

    double mTicksPerSecond = 0;
    kqvector<QVSavedTraceFrameBoundaryInfo> mFrameBoundaries;
};

class QVSavedTraceEventChannelDetail final
    : public QVSnapExchangeObject<QVSavedTraceEventChannelDetail, "QVSavedTraceEventChannelDetail"> {
public:
    static constexpr uint32 kRecordSize = 20;

    template<class T>
    void Exchange(T& rw);

    kqvector<KQStringW> mStringTable;
    kqvector<uint32> mColorTable;
    kqrefptr<QVSaveStateMemoryBuffer> mpEventBuffer;  // null without events
};

class QVSavedTraceVideoChannelDetail final
    : public QVSnapExchangeObject<QVSavedTraceVideoChannelDetail, "QVSavedTraceVideoChannelDetail"> {
public:
    static constexpr uint32 kMaxFrameBuffersPerGroup = 65536;

    // Reading refuses a group size outside 1..kMaxFrameBuffersPerGroup.
    template<class T>
    void Exchange(T& rw);

    KQStringW mFormat;
    uint32 mFrameCount = 0;
    uint32 mFrameBufferCount = 0;
    uint32 mFrameBuffersPerGroup = 0;
    kqrefptr<QVSaveStateMemoryBuffer> mpFrameInfo;
    kqrefptr<QVSaveStateMemoryBuffer> mpFrameBufferInfo;
    kqvector<kqrefptr<QVSaveStateMemoryBuffer>> mFrameBufferGroups;
};

// What a saved trace package may claim: a video group of 64 of the largest pictures fits a
// member, and traces of many minutes the package.
constexpr uint64 kQVSavedTraceMaxMemberSize = 128u << 20;
constexpr uint64 kQVSavedTraceMaxPackageSize = (uint64)2 << 30;

// Writers and readers of saved trace packages (root member "trace.json", members stored with
// level 0, the limits above), owned by the caller.
IQVSaveStateSerializer* QVCreateSavedTraceSerializer();
class IQVSaveStateDeserializer;
IQVSaveStateDeserializer* QVCreateSavedTraceDeserializer();

// The most frames a loaded frame time line may hold (over three days at 60 Hz).
constexpr uint64 kQVSavedTraceMaxFrames = (uint64)1 << 24;

// The collection as records: the frame time line, the CPU history, the video and the event
// channels of the normal and log groups. Bulk members of the CPU and video channels are written
// to the serializer's package while saving. Throws KQException "Cannot save trace: no frame
// channel found." without a frame time line.
kqrefptr<QVSavedTraceRoot> QVSaveTrace(const QVTraceCollection& collection, IQVSaveStateSerializer& serializer,
                                       const kqfunction<void(int, int)>& progress);

// A new collection from the records. Throws QVSerializationCastException when the object is not
// a saved trace root, QVInvalidSaveStateException or QVUnsupportedSaveStateException on bad
// content (nothing of the collection is kept).
kqrefptr<QVTraceCollection> QVLoadTrace(const IQVSerializable& root, const kqfunction<void(int, int)>& progress);

// Returns the ticks per second of the saved time line (0 when the channel's clock has none).
double QVSaveTraceFrameChannel(QVSavedTraceRoot& root, QVTraceChannelTickBased& channel);
void QVSaveTraceEventChannel(QVSavedTraceGroup& group, IQVTraceChannel& channel, double ticksPerSecond);
void QVSaveTraceVideoChannel(QVSavedTraceRoot& root, IQVTraceChannelVideo& channel, double ticksPerSecond,
                             IQVSaveStateSerializer& serializer);

// Sets the context's seconds per tick and the decoder from the time line.
void QVLoadTraceFrameChannel(const QVSavedTraceFrameChannelDetail& detail, QVTraceContext& context,
                             QVCPUTimestampDecoder& decoder);
void QVLoadTraceSimpleChannels(const QVSavedTraceRoot& root, QVTraceContext& context);
void QVLoadTraceVideoChannel(const QVSavedTraceVideoChannelDetail& detail, QVTraceContext& context);
