/*
 * Moves record references through the output or input, either numbered or stored in place; a
 * failed read comes back as null.
 */
#include <core/serializer.h>

void QVSerializer::WriteReference(const char* name, IQVSerializable* obj) {
    if (name)
        mpOutput->CreateMember(name);
    mpOutput->WriteObject(obj);
}

void QVSerializer::WriteInlineReference(const char* name, IQVSerializable* obj) {
    // WriteNullInlineObject takes no name, unlike OpenObject, so this path must create the member
    // itself.
    if (!obj) {
        if (name)
            mpOutput->CreateMember(name);
        mpOutput->WriteNullInlineObject();
        return;
    }

    mpOutput->OpenObject(name);
    // Written before Serialize, so the type precedes the record's members.
    mpOutput->CreateMember("_type");
    mpOutput->WriteStringA(KQStringSpanA(obj->GetSerializationType().mpName));
    obj->Serialize(*this);
    mpOutput->CloseObject();
}

IQVSerializable* QVDeserializer::ReadReference(const char* name, const QVSerializationTypeDef* expected) {
    IQVSerializable* obj = nullptr;
    return mpInput->ReadObject(name, expected, obj) ? obj : nullptr;
}

IQVSerializable* QVDeserializer::ReadInlineReference(const char* name, const QVSerializationTypeDef* expected) {
    // Depth 100 still reads; 101 throws before the input is touched.
    if (mDepth > 100)
        throw QVSerializationTooComplexException();

    IQVSerializable* obj = nullptr;
    return mpInput->ReadInlineObject(name, expected, mDepth, obj) ? obj : nullptr;
}
