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

// Appends a group "CPU" with the channel "CPU History" holding the channel's entries, one stored
// block per row group written to the package at once. progress(group, groups) before each.
void QVSaveTraceCPUChannel(QVSavedTraceRoot& root, QVTraceChannelCPUHistory& channel, IQVSaveStateSerializer& serializer,
                           const kqfunction<void(int, int)>& progress);

// Rebuilds the CPU groups and channels of the context's collection from a channel record.
// progress(block, blocks) before each block.
void QVLoadTraceCPUChannel(const QVSavedTraceCPUChannelDetail& detail, QVTraceContext& context,
                           const QVCPUTimestampDecoder& timestampDecoder, const kqfunction<void(int, int)>& progress);
