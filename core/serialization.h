// Save-state records: the reference-counted objects that hold a component's state for save
// states, online-play snapshots and saved traces, the registry that creates them by type name,
// and the exceptions of save states.
//
// A record class derives from QVSnapExchangeObject of itself and its name, and declares one
// member template Exchange over the front end (core/serializer.h); that single list of named
// members both writes and reads the record:
//
//     class QVSaveStateThing final : public QVSnapExchangeObject<QVSaveStateThing, "QVSaveStateThing"> {
//     public:
//         template<class T> void Exchange(T& rw) { rw.Transfer("counter", &counter); }
//         uint32 counter = 0;
//     };
//
// Each record type registers itself under its class name by a static initialiser that runs
// once, instantiated wherever the record is constructed.
#pragma once

#include <base/exception.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>

#include <cstddef>

class IKQStream;
class IQVSerializable;
class QVSerializer;
class QVDeserializer;

// ---------------------------------------------------------------------------------------------
// Type definitions and the registry

// FNV-1 over the bytes of a NUL-terminated name.
constexpr uint32 QVSerializationHashName(const char* name) {
    uint32 h = 0x811C9DC5;
    for (; *name; ++name)
        h = (h * 16777619u) ^ (uint8)*name;
    return h;
}

struct QVSerializationTypeDef {
    using FactoryFn = IQVSerializable* (*)();

    constexpr QVSerializationTypeDef(const char* name, FactoryFn factory)
        : mpName(name), mHash(QVSerializationHashName(name)), mpFactory(factory) {}

    // A new T with every member at its default and a reference count of 0.
    template<class T>
    static IQVSerializable* Factory() {
        return new T;
    }

    const char* const mpName;
    const uint32 mHash;
    const FactoryFn mpFactory;
};

// The name of a record type as a template argument: its characters and the terminator.
template<size_t N>
struct QVSerializationStaticName {
    constexpr QVSerializationStaticName(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i)
            mName[i] = s[i];
    }

    char mName[N];
};

// Per record type: its definition once registered, null before.
template<class T>
inline constinit const QVSerializationTypeDef* QVSerializationTypeRef = nullptr;

// Registers def under ref unless ref is already set.
void QVSerializationRegisterType(const QVSerializationTypeDef*& ref, const QVSerializationTypeDef& def);

// The first registered type of exactly this name (case-sensitive), or null.
const QVSerializationTypeDef* QVSerializationFindType(const char* name);

kqrefptr<IQVSerializable> QVSerializationCreateObject(const QVSerializationTypeDef& def);

// Every registered type in registration order.
const kqfastvector<const QVSerializationTypeDef*>& QVGetSerializationRegistry();

template<class T, QVSerializationStaticName Name>
struct QVSerializationAutoRegister {
    static constexpr QVSerializationTypeDef sTypeDef{Name.mName, &QVSerializationTypeDef::Factory<T>};

    // Its initialiser runs once per type during static initialisation of the first
    // translation unit that names it.
    static inline const bool sRegistered =
        (QVSerializationRegisterType(QVSerializationTypeRef<T>, sTypeDef), true);
};

// ---------------------------------------------------------------------------------------------
// Interfaces

// Holds the bytes of a separately packaged record until the record asks for them.
class IQVDeferredDirectDeserializer : public IKQRefCount {
public:
    // Reads the pending bytes into obj through its DeserializeDirect.
    virtual void DeserializeDirect(IQVSerializable& obj) const = 0;
    // Starts fetching the bytes ahead of need.
    virtual void Prefetch() = 0;

protected:
    virtual ~IQVDeferredDirectDeserializer() = default;
};

class IQVSerializable : public IKQRefUnknown {
public:
    virtual const QVSerializationTypeDef& GetSerializationType() const = 0;
    // Name of the separate package member holding the record's bytes, or null when the record
    // is stored as members.
    virtual const wchar_t* GetDirectPackagingPath() const = 0;
    virtual bool SupportsDirectDeserialization() const = 0;
    virtual void Deserialize(QVDeserializer& reader) = 0;
    virtual void DeserializeDirect(IKQStream& stream, uint32 size) = 0;
    virtual void DeserializeDirectDeferred(IQVDeferredDirectDeserializer& reader) = 0;
    // Called once every record of a package has been read.
    virtual void PostDeserialize() = 0;
    virtual void Serialize(QVSerializer& writer) const = 0;
    virtual void SerializeDirect(IKQStream& stream) const = 0;
    // Writes the separately packaged bytes and frees them.
    virtual void SerializeDirectAndRelease(IKQStream& stream) = 0;

protected:
    ~IQVSerializable() = default;
};

// Never implemented: Difference produces none.
class IQVDeltaObject;

class IQVObjectState : public IQVSerializable {
public:
    static constexpr uint32 kTypeID = 0xD3F2A4FE;

    virtual bool Difference(const IQVObjectState& other, IQVDeltaObject** out) = 0;
    virtual void Accumulate(const IQVDeltaObject& delta) = 0;

protected:
    ~IQVObjectState() = default;
};

// ---------------------------------------------------------------------------------------------
// Exceptions

class QVSerializationException : public KQException {
public:
    QVSerializationException();
};

// Inline objects nested deeper than 100.
class QVSerializationTooComplexException : public QVSerializationException {};

// A loader was handed a record of another type.
class QVSerializationCastException : public QVSerializationException {};

// A loader found a required reference null.
class QVSerializationNullReferenceException : public QVSerializationException {};

class QVInvalidSaveStateException : public KQException {
public:
    QVInvalidSaveStateException();
};

class QVUnsupportedSaveStateException : public KQException {
public:
    QVUnsupportedSaveStateException();
};

// ---------------------------------------------------------------------------------------------
// Record base classes

// Defaults for every record: the serialization operations throw QVSerializationException
// until a record overrides them.
class QVSnapObjectBase : public kqrefcounted<IQVObjectState> {
public:
    void* AsInterface(uint32 id) override;
    const wchar_t* GetDirectPackagingPath() const override { return nullptr; }
    bool SupportsDirectDeserialization() const override { return false; }
    void Deserialize(QVDeserializer& reader) override;
    void DeserializeDirect(IKQStream& stream, uint32 size) override;
    void DeserializeDirectDeferred(IQVDeferredDirectDeserializer& reader) override;
    void PostDeserialize() override {}
    void Serialize(QVSerializer& writer) const override;
    void SerializeDirect(IKQStream& stream) const override;
    void SerializeDirectAndRelease(IKQStream& stream) override;
    bool Difference(const IQVObjectState& other, IQVDeltaObject** out) override;
    void Accumulate(const IQVDeltaObject&) override {}
};

template<class T, QVSerializationStaticName Name>
class QVSnapObject : public QVSnapObjectBase {
public:
    QVSnapObject() { (void)QVSerializationAutoRegister<T, Name>::sRegistered; }

    const QVSerializationTypeDef& GetSerializationType() const override {
        return QVSerializationAutoRegister<T, Name>::sTypeDef;
    }
};

// Serialize and Deserialize both run T::Exchange, with the writer or with the reader.
template<class T, QVSerializationStaticName Name>
class QVSnapExchangeObject : public QVSnapObject<T, Name> {
public:
    void Deserialize(QVDeserializer& reader) override { static_cast<T*>(this)->Exchange(reader); }

    // The writer only reads the members it is handed, so the record is left as it was.
    void Serialize(QVSerializer& writer) const override {
        const_cast<T*>(static_cast<const T*>(this))->Exchange(writer);
    }
};

// What a component's LoadState does with the record it is handed: null stays null (reset to
// defaults), a record of type T comes back typed, any other record throws
// QVSerializationCastException.
template<class T>
const T* QVCastObjectState(const IQVObjectState* state) {
    if (!state)
        return nullptr;
    const QVSerializationTypeDef* type = QVSerializationTypeRef<T>;
    if (!type || &state->GetSerializationType() != type)
        throw QVSerializationCastException();
    return static_cast<const T*>(state);
}

// ---------------------------------------------------------------------------------------------
// QVSaveStateMemoryBuffer

// A block of bytes (memory image, cartridge RAM, trace block, thumbnail). With a direct
// packaging path it is stored as its own package member and may be read lazily; without one
// it is stored as the array member "data". Holds bytes, a deferred reader, or nothing.
class QVSaveStateMemoryBuffer final : public QVSnapObject<QVSaveStateMemoryBuffer, "QVSaveStateMemoryBuffer"> {
public:
    QVSaveStateMemoryBuffer() = default;
    ~QVSaveStateMemoryBuffer() override;

    // The bytes to fill before the buffer is written.
    kqfastvector<uint8>& GetWriteBuffer() { return mBuffer; }

    // The bytes; a pending deferred read is completed first (and its reader dropped, also when
    // it fails).
    const kqfastvector<uint8>& GetReadBuffer() const;
    void PrefetchReadBuffer() const;
    // Frees the bytes and their storage.
    void ReleaseReadBuffer() const;

    const wchar_t* GetDirectPackagingPath() const override { return mpDirectPackagingPath; }
    bool SupportsDirectDeserialization() const override { return true; }
    void Deserialize(QVDeserializer& reader) override;
    void DeserializeDirect(IKQStream& stream, uint32 size) override;
    void DeserializeDirectDeferred(IQVDeferredDirectDeserializer& reader) override;
    void Serialize(QVSerializer& writer) const override;
    void SerializeDirect(IKQStream& stream) const override;
    void SerializeDirectAndRelease(IKQStream& stream) override;

    // Package member name the creator wants (for example L"memory.bin"); not owned.
    const wchar_t* mpDirectPackagingPath = nullptr;

private:
    mutable kqfastvector<uint8> mBuffer;
    mutable IQVDeferredDirectDeserializer* mpDeferredReader = nullptr;
};
