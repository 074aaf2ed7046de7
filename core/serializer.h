// The two front ends through which a record's Exchange writes or reads its named members:
// QVSerializer over an IQVSerializationOutput and QVDeserializer over an IQVSerializationInput.
// The save-state package implements both: it stores records as a JSON object graph.
//
// Both front ends offer Transfer(name, &field) for one value, Transfer(name, array, count)
// for arrays and Transfer(name, &refptr) for references to other records, so one Exchange
// template serves both directions. Reading is forgiving: a missing member or one of another
// kind reads as 0, false or empty; records that must refuse bad values throw
// QVInvalidSaveStateException themselves.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/serialization.h>

#include <cstddef>
#include <type_traits>

class IQVSerializationOutput {
public:
    virtual void CreateMember(const char* name) = 0;
    // compact selects the writer's compact array layout.
    virtual void OpenArray(bool compact) = 0;
    virtual void CloseArray() = 0;
    // name may be null (an array element).
    virtual void OpenObject(const char* name) = 0;
    virtual void CloseObject() = 0;
    virtual void WriteStringA(KQStringSpanA s) = 0;
    virtual void WriteStringW(KQStringSpanW s) = 0;
    virtual void WriteBool(bool v) = 0;
    virtual void WriteInt64(sint64 v) = 0;
    virtual void WriteUint64(uint64 v) = 0;
    virtual void WriteDouble(double v) = 0;
    // A reference to a record, null allowed; the output numbers the record and writes it once.
    virtual void WriteObject(IQVSerializable* obj) = 0;
    virtual void WriteNullInlineObject() = 0;
    virtual void WriteBulkData(const void* p, uint32 n) = 0;
    virtual ~IQVSerializationOutput() = default;
};

// Every read returns false when the member is absent or of another kind. A null name means
// the next element of the array that is open.
class IQVSerializationInput {
public:
    virtual bool OpenObject(const char* name) = 0;
    // Returns the element count.
    virtual uint32 OpenArray(const char* name) = 0;
    virtual void Close() = 0;
    virtual bool ReadStringA(const char* name, KQStringA& s) = 0;
    virtual bool ReadStringW(const char* name, KQStringW& s) = 0;
    virtual bool ReadBool(const char* name, bool& v) = 0;
    virtual bool ReadInt64(const char* name, sint64& v) = 0;
    virtual bool ReadUint64(const char* name, uint64& v) = 0;
    virtual bool ReadDouble(const char* name, double& v) = 0;
    // out carries no new reference: the input keeps every record alive until it is destroyed.
    virtual bool ReadObject(const char* name, const QVSerializationTypeDef* expected, IQVSerializable*& out) = 0;
    // out holds the one reference of a newly created record.
    virtual bool ReadInlineObject(const char* name, const QVSerializationTypeDef* expected, int depth,
                                  IQVSerializable*& out) = 0;
    virtual bool ReadFixedBulkData(void* p, uint32 n) = 0;
    virtual bool ReadVariableBulkData(kqfastvector<uint8>& data) = 0;
    virtual ~IQVSerializationInput() = default;
};

namespace qvserializer_detail {

template<class T>
inline constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template<class T>
inline constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

}  // namespace qvserializer_detail

class QVSerializer {
public:
    explicit QVSerializer(IQVSerializationOutput& output) : mpOutput(&output) {}

    IQVSerializationOutput& GetOutput() const { return *mpOutput; }

    // bool, integers (not characters), float and double.
    template<class T>
        requires std::is_arithmetic_v<T>
    void Write(const char* name, T v) {
        static_assert(!qvserializer_detail::kIsCharacter<T>, "single characters are not written");
        mpOutput->CreateMember(name);
        if constexpr (std::is_same_v<T, bool>)
            mpOutput->WriteBool(v);
        else
            WriteElement(v);
    }

    void Write(const char* name, const KQStringSpanA& s) {
        mpOutput->CreateMember(name);
        mpOutput->WriteStringA(s);
    }

    void Write(const char* name, const KQStringSpanW& s) {
        mpOutput->CreateMember(name);
        mpOutput->WriteStringW(s);
    }

    // A compact array of count elements.
    template<class T>
    void Transfer(const char* name, const T* values, size_t count) {
        mpOutput->CreateMember(name);
        mpOutput->OpenArray(true);
        for (size_t i = 0; i < count; ++i)
            WriteElement(values[i]);
        mpOutput->CloseArray();
    }

    // One value: the same as Write.
    template<class T>
    void Transfer(const char* name, const T* value) {
        if constexpr (std::is_same_v<T, KQStringA>)
            Write(name, value->span());
        else if constexpr (std::is_same_v<T, KQStringW>)
            Write(name, value->span());
        else
            Write(name, *value);
    }

    template<class T>
    void Transfer(const char* name, const kqrefptr<T>* ref) {
        WriteReference(name, ref->get());
    }

    // A numbered reference; the output writes the record itself once. A null name writes an
    // array element.
    void WriteReference(const char* name, IQVSerializable* obj);

    // The record written in place as an object with its "_type", or null.
    void WriteInlineReference(const char* name, IQVSerializable* obj);

private:
    template<class T>
    void WriteElement(const T& v) {
        using namespace qvserializer_detail;
        if constexpr (std::is_same_v<T, KQStringA> || std::is_same_v<T, KQStringSpanA>)
            mpOutput->WriteStringA(v);
        else if constexpr (std::is_same_v<T, KQStringW> || std::is_same_v<T, KQStringSpanW>)
            mpOutput->WriteStringW(v);
        else if constexpr (std::is_floating_point_v<T>)
            mpOutput->WriteDouble((double)v);
        else if constexpr (std::is_same_v<T, wchar_t>)
            mpOutput->WriteUint64((uint64)(sint64)v);
        else if constexpr (kIsNumber<T> && std::is_unsigned_v<T> && !std::is_same_v<T, char>)
            mpOutput->WriteUint64((uint64)v);
        else if constexpr (kIsNumber<T> && std::is_signed_v<T>)
            mpOutput->WriteInt64((sint64)v);
        else
            static_assert(sizeof(T) == 0, "no array element form for this type");
    }

    IQVSerializationOutput* mpOutput;
};

class QVDeserializer {
public:
    // depth: 0 for the records of a package, one more for each inline object inside another.
    QVDeserializer(IQVSerializationInput& input, sint32 depth) : mpInput(&input), mDepth(depth) {}

    IQVSerializationInput& GetInput() const { return *mpInput; }
    sint32 GetDepth() const { return mDepth; }

    // The member's value, or 0, false or empty when it is absent or of another kind. Integers
    // keep their low bits; float is rounded from the stored double.
    template<class T>
    T Read(const char* name) {
        using namespace qvserializer_detail;
        if constexpr (std::is_same_v<T, bool>) {
            bool v = false;
            return mpInput->ReadBool(name, v) && v;
        } else if constexpr (std::is_floating_point_v<T>) {
            double v = 0;
            return mpInput->ReadDouble(name, v) ? (T)v : (T)0;
        } else if constexpr (std::is_same_v<T, KQStringA>) {
            KQStringA s;
            if (!mpInput->ReadStringA(name, s))
                s.clear();
            return s;
        } else if constexpr (std::is_same_v<T, KQStringW>) {
            KQStringW s;
            if (!mpInput->ReadStringW(name, s))
                s.clear();
            return s;
        } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !kIsCharacter<T>) {
            uint64 v = 0;
            return mpInput->ReadUint64(name, v) ? (T)v : (T)0;
        } else if constexpr (std::is_integral_v<T>) {
            sint64 v = 0;
            return mpInput->ReadInt64(name, v) ? (T)v : (T)0;
        } else {
            static_assert(sizeof(T) == 0, "no member form for this type");
        }
    }

    // Reads count elements of the array member name, or with a null name of the array already
    // opened. Elements missing from a shorter array read as 0; a missing string element leaves
    // the caller's string as it was.
    template<class T>
    void Transfer(const char* name, T* values, size_t count) {
        if (name)
            mpInput->OpenArray(name);
        for (size_t i = 0; i < count; ++i)
            ReadElement(values[i]);
        if (name)
            mpInput->Close();
    }

    template<class T>
    void Transfer(const char* name, T* value) {
        *value = Read<T>(name);
    }

    // A reference to a T; null when absent, of another type, or not a record of this input.
    template<class T>
    void Transfer(const char* name, kqrefptr<T>* ref) {
        IQVSerializable* obj = ReadReference(name, QVSerializationTypeRef<T>);
        if (obj && &obj->GetSerializationType() != QVSerializationTypeRef<T>)
            obj = nullptr;
        *ref = static_cast<T*>(obj);
    }

    // The referenced record without a new reference (the input keeps it alive), or null.
    IQVSerializable* ReadReference(const char* name, const QVSerializationTypeDef* expected);

    // A record written in place; the caller receives its one reference. Throws
    // QVSerializationTooComplexException when nested deeper than 100.
    IQVSerializable* ReadInlineReference(const char* name, const QVSerializationTypeDef* expected);

    // Opens an array member for element-wise reads with a null name; returns its element count.
    uint32 OpenArray(const char* name) { return mpInput->OpenArray(name); }
    void Close() { mpInput->Close(); }

private:
    template<class T>
    void ReadElement(T& v) {
        if constexpr (std::is_same_v<T, KQStringA>) {
            KQStringA s;
            if (mpInput->ReadStringA(nullptr, s))
                v = std::move(s);
        } else if constexpr (std::is_same_v<T, KQStringW>) {
            KQStringW s;
            if (mpInput->ReadStringW(nullptr, s))
                v = std::move(s);
        } else if constexpr (std::is_floating_point_v<T>) {
            double d = 0;
            v = mpInput->ReadDouble(nullptr, d) ? (T)d : (T)0;
        } else if constexpr (qvserializer_detail::kIsNumber<T> && std::is_integral_v<T>) {
            sint64 n = 0;
            v = mpInput->ReadInt64(nullptr, n) ? (T)n : (T)0;
        } else {
            static_assert(sizeof(T) == 0, "no array element form for this type");
        }
    }

    IQVSerializationInput* mpInput;
    sint32 mDepth;
};
