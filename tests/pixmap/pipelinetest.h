// Test support for the conversion pipeline: a small assembler that wires nodes by hand into a
// KQPixmapUberBlitter, a node that records which rows it computed, row dumps of a node, and
// the processor-extension levels that the vector paths are compared at.
#pragma once

#include <pixmap/genconv.h>
#include <pixmap/pixmapgen.h>
#include <pixmap/uberblitter.h>

#include <base/cpufeatures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// Restores the enabled processor extensions when a test changes them.
class QVTestExtensionScope {
public:
    QVTestExtensionScope() : mSaved(g_lCPUExtensionsEnabled) {}
    ~QVTestExtensionScope() { CPUEnableExtensions(mSaved); }
    QVTestExtensionScope(const QVTestExtensionScope&) = delete;
    QVTestExtensionScope& operator=(const QVTestExtensionScope&) = delete;

private:
    long mSaved;
};

// None, SSE2, then each further level this processor has, up to everything it has.
inline std::vector<long> QVTestExtensionLevels() {
    const long have = CPUCheckForExtensions();
    std::vector<long> levels{0};
    long acc = 0;
    for (long bit : {(long)kKQCPUExtSSE2, (long)kKQCPUExtSSE3, (long)kKQCPUExtSSSE3, (long)kKQCPUExtSSE41,
                     (long)kKQCPUExtSSE42, (long)(kKQCPUExtAVX | kKQCPUExtAVX2)}) {
        if ((have & bit) != bit)
            break;
        acc |= bit;
        levels.push_back(acc);
    }
    if (levels.back() != have)
        levels.push_back(have);
    return levels;
}

// Output of f() under every extension level; each must equal the one with none.
template<class F>
void QVTestExpectSameAtEveryLevel(F f) {
    QVTestExtensionScope scope;
    CPUEnableExtensions(0);
    const auto scalar = f();
    for (long level : QVTestExtensionLevels()) {
        CPUEnableExtensions(level);
        EXPECT_TRUE(f() == scalar) << "extension mask 0x" << std::hex << level;
    }
}

// Wires nodes by hand: nodes are created through the assembler, which hands them to the
// blitter it builds (or destroys them itself when no blitter is built).
class QVTestPipeline {
public:
    ~QVTestPipeline() {
        for (size_t i = mNodes.size(); i-- > 0;)
            delete mNodes[i];
    }

    template<class T, class... Args>
    T* Add(Args&&... args) {
        T* node = new T(std::forward<Args>(args)...);
        mNodes.push_back(node);
        return node;
    }

    // A source node for plane `plane` of the source pixmap, bound by the blitter.
    KQPixmapGenSrc* Source(uint32 w, uint32 h, uint32 token, uint32 rowBytes, int plane = 0, int xOffset = 0,
                           int yOffset = 0) {
        KQPixmapGenSrc* src = Add<KQPixmapGenSrc>();
        src->Init(w, h, token, rowBytes);
        mSources.push_back({src, 0, plane, xOffset, yOffset});
        return src;
    }

    // A node that reads the source pixmap's palette.
    void BindPalette(IKQPixmapGenSrc* target) { mSources.push_back({target, 0, 0, 0, 0}); }

    // Outputs in slot order; the orders the graph allows.
    kqautoptr<KQPixmapUberBlitter> Build(std::vector<std::pair<IKQPixmapGen*, uint32>> outputs, bool allowSplit = true,
                                         bool allowSeparate = true) {
        auto blitter = kqautoptr<KQPixmapUberBlitter>(new KQPixmapUberBlitter);
        for (size_t i = 0; i < outputs.size(); ++i)
            blitter->SetOutput((int)i, outputs[i].first, outputs[i].second);
        kqfastvector<IKQPixmapGen*> gens;
        for (IKQPixmapGen* g : mNodes)
            gens.push_back(g);
        mNodes.clear();
        blitter->AdoptGenerators(gens);
        kqfastvector<KQPixmapUberBlitter::SourceEntry> sources;
        for (const auto& e : mSources)
            sources.push_back(e);
        mSources.clear();
        blitter->AdoptSources(sources);
        blitter->SetAllowedOrders(allowSplit, allowSeparate);
        return blitter;
    }

private:
    std::vector<IKQPixmapGen*> mNodes;
    std::vector<KQPixmapUberBlitter::SourceEntry> mSources;
};

// A stateful node of one byte a sample whose row y holds (y + column) & 255 and which records
// every row it computes.
class QVTestCountingGen final : public KQPixmapGenWindowBased {
public:
    QVTestCountingGen(uint32 w, uint32 h, uint32 token = 0x1044) : mToken(token) {
        mWidth = w;
        mHeight = h;
    }
    void Start() override { StartWindow(mWidth); }
    uint32 GetType(uint32) const override { return mToken; }
    void Compute(void* dst, sint32 y) override {
        computed.push_back(y);
        for (uint32 x = 0; x < mWidth; ++x)
            ((uint8*)dst)[x] = (uint8)(y + (sint32)x);
    }

    std::vector<sint32> computed;

private:
    uint32 mToken;
};

// Rows 0..rows-1 of output index of a node (window (0, 0) requested and started), bytes each.
inline std::vector<uint8> QVTestRunNode(IKQPixmapGen* gen, uint32 index, size_t bytes, int rows) {
    gen->AddWindowRequest(0, 0);
    gen->Start();
    std::vector<uint8> out(bytes * (size_t)rows);
    for (int y = 0; y < rows; ++y)
        memcpy(out.data() + bytes * (size_t)y, gen->GetRow(y, index), bytes);
    return out;
}

// A source node bound to rows of bytes, pitch bytes apart.
inline KQPixmapGenSrc* QVTestBindSource(QVTestPipeline& p, const void* data, ptrdiff_t pitch, uint32 w, uint32 h,
                                        uint32 token, uint32 rowBytes) {
    KQPixmapGenSrc* src = p.Add<KQPixmapGenSrc>();
    src->Init(w, h, token, rowBytes);
    src->SetSource(data, pitch, nullptr);
    return src;
}
