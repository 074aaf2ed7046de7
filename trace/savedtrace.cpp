/*
 * Reads and writes the group and root records of a saved trace and builds new groups for it. Each
 * Exchange template serves both directions: saving writes the references and the type's name,
 * loading replaces the list and parses the name back.
 */
#include <trace/savedtrace.h>

#include <type_traits>

namespace {

// These strings are stored rather than the enum's numbers, so renaming one changes the file
// format.
constexpr QVEnumLookupEntry kGroupTypeEntries[] = {
    QVEnumEntry("none", QVSavedTraceGroupType::None),
    QVEnumEntry("log", QVSavedTraceGroupType::Log),
};
constexpr QVEnumLookupTable kGroupTypeTable = QVMakeEnumLookupTable(kGroupTypeEntries, QVSavedTraceGroupType::None);

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSavedTraceGroupType>() {
    return kGroupTypeTable;
}

template<class T>
void QVSavedTraceGroup::Exchange(T& rw) {
    rw.Transfer("name", &mName);
    // Both branches must use the same keys; if constexpr keeps each from being compiled for the
    // other serializer type.
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        QVSavedTraceReadReferences(rw, "channels", mChannels, QVSerializationTypeRef<QVSavedTraceChannel>);
        const KQStringA type = rw.template Read<KQStringA>("type");
        mType = QVParseEnum<QVSavedTraceGroupType>(type.span()).mValue;
    } else {
        QVSavedTraceWriteReferences(rw, "channels", mChannels);
        rw.Write("type", KQStringSpanA(QVEnumToString(kGroupTypeTable, (uint32)mType)));
    }
}

// The template bodies are not in the header, so both directions are instantiated explicitly to
// link.
template void QVSavedTraceGroup::Exchange(QVSerializer&);
template void QVSavedTraceGroup::Exchange(QVDeserializer&);

template<class T>
void QVSavedTraceRoot::Exchange(T& rw) {
    if constexpr (std::is_same_v<T, QVDeserializer>)
        QVSavedTraceReadReferences(rw, "groups", mGroups, QVSerializationTypeRef<QVSavedTraceGroup>);
    else
        QVSavedTraceWriteReferences(rw, "groups", mGroups);
}

template void QVSavedTraceRoot::Exchange(QVSerializer&);
template void QVSavedTraceRoot::Exchange(QVDeserializer&);

void QVSavedTraceAppendGroup(QVSavedTraceRoot& root, const wchar_t* groupName, const wchar_t* channelName,
                             IQVSerializable* detail) {
    // The root gets the group before its channel is added; both pointers share one object, so the
    // channel still appears there.
    kqrefptr<QVSavedTraceGroup> group(new QVSavedTraceGroup);
    group->mName = groupName;
    root.mGroups.push_back(group);
    kqrefptr<QVSavedTraceChannel> channel(new QVSavedTraceChannel);
    channel->mName = channelName;
    channel->mpDetail = detail;
    group->mChannels.push_back(channel);
}

// A const at namespace scope has internal linkage unless declared extern first; this line makes
// the table linkable by name.
extern const QVSerializationTypeDef::FactoryFn kQVSavedTraceRecordFactories[];
const QVSerializationTypeDef::FactoryFn kQVSavedTraceRecordFactories[] = {
    &QVSerializationTypeDef::Factory<QVSavedTraceRoot>,
    &QVSerializationTypeDef::Factory<QVSavedTraceGroup>,
    &QVSerializationTypeDef::Factory<QVSavedTraceChannel>,
};
