#include <core/serialization.h>
#include <core/serializer.h>

#include <base/stream.h>

#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

// Created on first use, so that registrations from any static initialiser find it.
kqfastvector<const QVSerializationTypeDef*>& Registry() {
    static kqfastvector<const QVSerializationTypeDef*> sRegistry;
    return sRegistry;
}

}  // namespace

const kqfastvector<const QVSerializationTypeDef*>& QVGetSerializationRegistry() { return Registry(); }

void QVSerializationRegisterType(const QVSerializationTypeDef*& ref, const QVSerializationTypeDef& def) {
    if (ref)
        return;
    Registry().push_back(&def);
    ref = &def;
}

const QVSerializationTypeDef* QVSerializationFindType(const char* name) {
    const uint32 hash = QVSerializationHashName(name);
    for (const QVSerializationTypeDef* def : QVGetSerializationRegistry()) {
        if (def->mHash == hash && !strcmp(def->mpName, name))
            return def;
    }
    return nullptr;
}

kqrefptr<IQVSerializable> QVSerializationCreateObject(const QVSerializationTypeDef& def) {
    return kqrefptr<IQVSerializable>(def.mpFactory());
}

// ---------------------------------------------------------------------------------------------
// Exceptions

QVSerializationException::QVSerializationException() : KQException("A serialization error has occurred.") {}

QVInvalidSaveStateException::QVInvalidSaveStateException() : KQException("The saved state data is invalid.") {}

QVUnsupportedSaveStateException::QVUnsupportedSaveStateException()
    : KQException("The saved state uses features unsupported by this version of Quelvan and cannot be loaded.") {}

// ---------------------------------------------------------------------------------------------
// QVSnapObjectBase

void* QVSnapObjectBase::AsInterface(uint32 id) {
    return id == IQVObjectState::kTypeID ? static_cast<IQVObjectState*>(this) : nullptr;
}

void QVSnapObjectBase::Deserialize(QVDeserializer&) { throw QVSerializationException(); }
void QVSnapObjectBase::DeserializeDirect(IKQStream&, uint32) { throw QVSerializationException(); }
void QVSnapObjectBase::DeserializeDirectDeferred(IQVDeferredDirectDeserializer&) { throw QVSerializationException(); }
void QVSnapObjectBase::Serialize(QVSerializer&) const { throw QVSerializationException(); }
void QVSnapObjectBase::SerializeDirect(IKQStream&) const { throw QVSerializationException(); }
void QVSnapObjectBase::SerializeDirectAndRelease(IKQStream&) { throw QVSerializationException(); }
bool QVSnapObjectBase::Difference(const IQVObjectState&, IQVDeltaObject**) { return false; }

// ---------------------------------------------------------------------------------------------
// QVSaveStateMemoryBuffer

namespace {

// Streams move at most sint32 bytes per call.
constexpr uint32 kMaxSerialChunk = 0x40000000;

}  // namespace

QVSaveStateMemoryBuffer::~QVSaveStateMemoryBuffer() {
    if (mpDeferredReader)
        mpDeferredReader->Release();
}

const kqfastvector<uint8>& QVSaveStateMemoryBuffer::GetReadBuffer() const {
    if (IQVDeferredDirectDeserializer* reader = std::exchange(mpDeferredReader, nullptr)) {
        try {
            reader->DeserializeDirect(*const_cast<QVSaveStateMemoryBuffer*>(this));
        } catch (...) {
            reader->Release();
            throw;
        }
        reader->Release();
    }
    return mBuffer;
}

void QVSaveStateMemoryBuffer::PrefetchReadBuffer() const {
    if (mpDeferredReader)
        mpDeferredReader->Prefetch();
}

void QVSaveStateMemoryBuffer::ReleaseReadBuffer() const { kqfastvector<uint8>().swap(mBuffer); }

void QVSaveStateMemoryBuffer::Deserialize(QVDeserializer& reader) {
    const uint32 n = reader.OpenArray("data");
    mBuffer.resize(n);
    if (n)
        reader.Transfer(nullptr, mBuffer.data(), n);
    reader.Close();
}

void QVSaveStateMemoryBuffer::DeserializeDirect(IKQStream& stream, uint32 size) {
    mBuffer.resize(size);
    for (uint32 pos = 0; pos < size;) {
        const uint32 n = size - pos < kMaxSerialChunk ? size - pos : kMaxSerialChunk;
        stream.Read(mBuffer.data() + pos, (sint32)n);
        pos += n;
    }
}

void QVSaveStateMemoryBuffer::DeserializeDirectDeferred(IQVDeferredDirectDeserializer& reader) {
    reader.AddRef();
    if (IQVDeferredDirectDeserializer* old = std::exchange(mpDeferredReader, &reader))
        old->Release();
}

void QVSaveStateMemoryBuffer::Serialize(QVSerializer& writer) const {
    writer.Transfer("data", mBuffer.data(), mBuffer.size());
}

void QVSaveStateMemoryBuffer::SerializeDirect(IKQStream& stream) const {
    const size_t size = mBuffer.size();
    for (size_t pos = 0; pos < size;) {
        const size_t n = size - pos < kMaxSerialChunk ? size - pos : kMaxSerialChunk;
        stream.Write(mBuffer.data() + pos, (sint32)n);
        pos += n;
    }
}

void QVSaveStateMemoryBuffer::SerializeDirectAndRelease(IKQStream& stream) {
    SerializeDirect(stream);
    ReleaseReadBuffer();
}
