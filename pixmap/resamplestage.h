// The inner loops of a resampling pass. A row stage turns one source row into destination pixels
// along x, stepping a 16.16 source position (phase: bits 8-15); a column stage blends the same
// pixel of W consecutive source rows. Stages hold nothing but their coefficient table, so one
// stage serves every row of a pass.
//
// Integer stages accumulate 8192 + sum(sample * tap) with 14-bit coefficients and write the sum
// >> 14 clamped to 0..255; 32-bit stages do so for blue, green and red and write byte 3 as 0.
// Float stages add the products in tap order and do not clamp.
#pragma once

#include <base/types.h>

class IKQResamplerFilter;
class IKQResamplerSeparableRowStage2;

class IKQResamplerStage {
public:
    virtual ~IKQResamplerStage() = default;
};

class IKQResamplerSeparableRowStage : public IKQResamplerStage {
public:
    virtual IKQResamplerSeparableRowStage2* AsRowStage2() { return nullptr; }
    // w >= 1 pixels; pixel i reads source pixels (u + i * dudx) >> 16 onward, all of which
    // the caller guarantees to exist.
    virtual void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) = 0;
    virtual sint32 GetWindowSize() const = 0;
};

class IKQResamplerSeparableColStage : public IKQResamplerStage {
public:
    virtual sint32 GetWindowSize() const = 0;
    // srcRows: the window's row pointers, top first; table row: bits 8-15 of phase.
    virtual void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) = 0;
};

// A coefficient table of 256 x W entries, 16-byte aligned. Running out of memory throws
// KQAllocationFailedException.
template<class T>
class KQResamplerStageTable {
public:
    explicit KQResamplerStageTable(const IKQResamplerFilter& filter);
    ~KQResamplerStageTable();
    KQResamplerStageTable(const KQResamplerStageTable&) = delete;
    KQResamplerStageTable& operator=(const KQResamplerStageTable&) = delete;

    const T* Phase(uint32 phase) const { return mpTable + (size_t)phase * (size_t)mWidth; }
    sint32 Width() const { return mWidth; }
    const T* data() const { return mpTable; }

private:
    T* mpTable = nullptr;
    sint32 mWidth = 0;
};

class KQResamplerRowStageSeparablePoint8 final : public IKQResamplerSeparableRowStage {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return 1; }
};

class KQResamplerRowStageSeparablePoint16 final : public IKQResamplerSeparableRowStage {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return 1; }
};

class KQResamplerRowStageSeparablePoint32 final : public IKQResamplerSeparableRowStage {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return 1; }
};

// a + floor(((b - a) f + 128) / 256) with f the phase; the second pixel is read even at phase 0.
class KQResamplerRowStageSeparableLinear8 : public IKQResamplerSeparableRowStage {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return 2; }
};

// The Linear8 result for u = 0 and a step of one half, without stepping: even outputs copy
// src[i / 2], odd ones average their two neighbours rounding up.
class KQResamplerRowStageSeparableLinear8_phaseZeroStepHalf final : public KQResamplerRowStageSeparableLinear8 {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
};

// Blue and red blended together in one word, green apart; each channel gets exactly the Linear8
// result of its two bytes.
class KQResamplerRowStageSeparableLinear32 final : public IKQResamplerSeparableRowStage {
public:
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return 2; }
};

class KQResamplerColStageSeparableLinear8 final : public IKQResamplerSeparableColStage {
public:
    sint32 GetWindowSize() const override { return 2; }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;
};

class KQResamplerColStageSeparableLinear32 final : public IKQResamplerSeparableColStage {
public:
    sint32 GetWindowSize() const override { return 2; }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;
};

class KQResamplerRowStageSeparableTable8 final : public IKQResamplerSeparableRowStage {
public:
    explicit KQResamplerRowStageSeparableTable8(const IKQResamplerFilter& filter) : mTable(filter) {}
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return mTable.Width(); }

private:
    KQResamplerStageTable<sint32> mTable;
};

// Taps paired for the vector path as (t[k] & 0xFFFF) | t[k + 1] << 16, when every tap fits in
// 16 bits.
class KQResamplerPairedTaps {
public:
    explicit KQResamplerPairedTaps(const KQResamplerStageTable<sint32>& table);
    ~KQResamplerPairedTaps();
    KQResamplerPairedTaps(const KQResamplerPairedTaps&) = delete;
    KQResamplerPairedTaps& operator=(const KQResamplerPairedTaps&) = delete;

    // Null when a tap does not fit.
    const uint32* Phase(uint32 phase) const { return mpPairs ? mpPairs + (size_t)phase * (size_t)mPairsPerPhase : nullptr; }
    sint32 PairsPerPhase() const { return mPairsPerPhase; }

private:
    uint32* mpPairs = nullptr;
    sint32 mPairsPerPhase = 0;
};

class KQResamplerRowStageSeparableTable32 final : public IKQResamplerSeparableRowStage {
public:
    explicit KQResamplerRowStageSeparableTable32(const IKQResamplerFilter& filter) : mTable(filter), mPairs(mTable) {}
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return mTable.Width(); }

private:
    KQResamplerStageTable<sint32> mTable;
    KQResamplerPairedTaps mPairs;
};

class KQResamplerRowStageSeparableTable32F final : public IKQResamplerSeparableRowStage {
public:
    explicit KQResamplerRowStageSeparableTable32F(const IKQResamplerFilter& filter) : mTable(filter) {}
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return mTable.Width(); }

private:
    KQResamplerStageTable<float> mTable;
};

class KQResamplerRowStageSeparableTable32Fx4 final : public IKQResamplerSeparableRowStage {
public:
    explicit KQResamplerRowStageSeparableTable32Fx4(const IKQResamplerFilter& filter) : mTable(filter) {}
    void Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) override;
    sint32 GetWindowSize() const override { return mTable.Width(); }

private:
    KQResamplerStageTable<float> mTable;
};

class KQResamplerColStageSeparableTable8 final : public IKQResamplerSeparableColStage {
public:
    explicit KQResamplerColStageSeparableTable8(const IKQResamplerFilter& filter) : mTable(filter), mPairs(mTable) {}
    sint32 GetWindowSize() const override { return mTable.Width(); }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;

private:
    KQResamplerStageTable<sint32> mTable;
    KQResamplerPairedTaps mPairs;
};

class KQResamplerColStageSeparableTable32 final : public IKQResamplerSeparableColStage {
public:
    explicit KQResamplerColStageSeparableTable32(const IKQResamplerFilter& filter) : mTable(filter), mPairs(mTable) {}
    sint32 GetWindowSize() const override { return mTable.Width(); }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;

private:
    KQResamplerStageTable<sint32> mTable;
    KQResamplerPairedTaps mPairs;
};

class KQResamplerColStageSeparableTable32F final : public IKQResamplerSeparableColStage {
public:
    explicit KQResamplerColStageSeparableTable32F(const IKQResamplerFilter& filter) : mTable(filter) {}
    sint32 GetWindowSize() const override { return mTable.Width(); }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;

private:
    KQResamplerStageTable<float> mTable;
};

class KQResamplerColStageSeparableTable32Fx4 final : public IKQResamplerSeparableColStage {
public:
    explicit KQResamplerColStageSeparableTable32Fx4(const IKQResamplerFilter& filter) : mTable(filter) {}
    sint32 GetWindowSize() const override { return mTable.Width(); }
    void Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) override;

private:
    KQResamplerStageTable<float> mTable;
};
