// Block codecs of the saved CPU trace: one row group, after its predictors, becomes the bytes of
// one stored block and back. The null codec stores the rows as they are; the sparse codec stores
// per row a mask of its non-zero bytes (ceil(width / 8) bytes, bit k for row byte k) followed by
// those bytes, for rows of 1 to 32 bytes.
//
// Decoding checks the block against the rows asked for before writing past them: a row that
// starts at or after the block's end, input left over, or a mask bit at or above the row width
// throws QVInvalidSaveStateException, the same in every variant. Output row buffers need 8 bytes
// of slack after the last row (the vector variants write whole 8-byte units).
#pragma once

#include <base/refcount.h>
#include <base/types.h>
#include <core/serialization.h>
#include <core/serializer.h>

#include <cstddef>

class IQVTraceFmtCodec : public IKQRefUnknown {
public:
    static constexpr uint32 kTypeID = 0xadd24c15;

    // Throws QVInvalidSaveStateException for a row width the codec cannot handle.
    virtual void Validate(uint32 rowWidth) const = 0;
    virtual void Encode(QVSaveStateMemoryBuffer& block, const uint8* rows, uint32 rowWidth, size_t rowCount) const = 0;
    virtual void Decode(const QVSaveStateMemoryBuffer& block, uint8* rows, uint32 rowWidth, size_t rowCount) const = 0;

protected:
    ~IQVTraceFmtCodec() = default;
};

template<class T, QVSerializationStaticName Name>
class QVSavedTraceCodecT : public QVSnapExchangeObject<T, Name>, public IQVTraceFmtCodec {
public:
    int AddRef() override { return QVSnapObjectBase::AddRef(); }
    int Release() override { return QVSnapObjectBase::Release(); }

    void* AsInterface(uint32 id) override {
        if (id == IQVTraceFmtCodec::kTypeID)
            return static_cast<IQVTraceFmtCodec*>(this);
        return QVSnapObjectBase::AsInterface(id);
    }

    template<class S>
    void Exchange(S&) {}
};

class QVSavedTraceCodecNull final : public QVSavedTraceCodecT<QVSavedTraceCodecNull, "QVSavedTraceCodecNull"> {
public:
    void Validate(uint32) const override {}
    void Encode(QVSaveStateMemoryBuffer& block, const uint8* rows, uint32 rowWidth, size_t rowCount) const override;
    void Decode(const QVSaveStateMemoryBuffer& block, uint8* rows, uint32 rowWidth, size_t rowCount) const override;
};

class QVSavedTraceCodecSparse final
    : public QVSavedTraceCodecT<QVSavedTraceCodecSparse, "QVSavedTraceCodecSparse"> {
public:
    static constexpr uint32 kMaxWidth = 32;

    QVSavedTraceCodecSparse();

    void Validate(uint32 rowWidth) const override;
    void Encode(QVSaveStateMemoryBuffer& block, const uint8* rows, uint32 rowWidth, size_t rowCount) const override;
    void Decode(const QVSaveStateMemoryBuffer& block, uint8* rows, uint32 rowWidth, size_t rowCount) const override;

    // The most rows a block of n bytes can hold at this width (each row takes at least its
    // mask bytes).
    static size_t MaxRows(size_t n, uint32 rowWidth) { return n / ((rowWidth + 7) / 8); }

    // The variants, chosen per call from the enabled processor extensions; the same result for
    // every block.
    void DecodeScalar(const uint8* src, size_t n, uint8* rows, uint32 rowWidth, size_t rowCount) const;
    void DecodeSSSE3(const uint8* src, size_t n, uint8* rows, uint32 rowWidth, size_t rowCount) const;
    void DecodeSSE41_24(const uint8* src, size_t n, uint8* rows, size_t rowCount) const;
    size_t EncodeScalar(uint8* dst, const uint8* rows, uint32 rowWidth, size_t rowCount) const;
    size_t EncodeSSSE3_24(uint8* dst, const uint8* rows, size_t rowCount) const;

private:
    alignas(16) uint8 mExpand[256][8];
    alignas(16) uint8 mCompact[256][8];
    uint8 mBitCount[256];
};
