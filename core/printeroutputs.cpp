#include <core/printeroutputs.h>

#include <algorithm>
#include <cmath>

QVPrinterOutputBase::QVPrinterOutputBase(QVPrinterOutputManager& manager, const wchar_t* name)
    : mpManager(&manager), mName(name ? name : L"") {}

// ---- text print-outs ------------------------------------------------------------------------

QVPrinterOutput::QVPrinterOutput(QVPrinterOutputManager& manager, const wchar_t* name)
    : QVPrinterOutputBase(manager, name) {
    mText.push_back(0);
    mText.pop_back();
}

QVPrinterOutput::~QVPrinterOutput() {
    if (mpManager)
        mpManager->Removing(*this);
}

void* QVPrinterOutput::AsInterface(uint32 id) {
    return id == IQVPrinterOutput::kTypeID ? static_cast<IQVPrinterOutput*>(this) : nullptr;
}

const wchar_t* QVPrinterOutput::GetTextPointer(size_t offset) const {
    // The storage always holds a zero after the last character.
    return mText.data() + std::min(offset, mText.size());
}

void QVPrinterOutput::Append(uint32 c) {
    const bool lastWasCR = mbLastWasCR;
    mbLastWasCR = c == 0x0D;
    if (c == 0x0D || (c == 0x0A && !lastWasCR))
        mText.push_back(L'\n');
    else if (c == 0x09 || (c >= 0x20 && c < 0x7F) || c >= 0xA0)
        mText.push_back((wchar_t)c);
}

void QVPrinterOutput::Appended(size_t oldLength) {
    mText.push_back(0);
    mText.pop_back();
    if (mText.size() != oldLength && !mbInvalidated) {
        mbInvalidated = true;
        if (mOnInvalidation)
            mOnInvalidation();
    }
}

void QVPrinterOutput::WriteRaw(const uint8* data, size_t length) {
    const size_t oldLength = mText.size();
    for (size_t i = 0; i < length; ++i)
        Append(data[i]);
    Appended(oldLength);
}

void QVPrinterOutput::WriteUnicode(const wchar_t* chars, size_t length) {
    const size_t oldLength = mText.size();
    for (size_t i = 0; i < length; ++i)
        Append((uint32)chars[i]);
    Appended(oldLength);
}

void QVPrinterOutput::Clear() {
    mText.clear();
    mText.push_back(0);
    mText.pop_back();
    mbLastWasCR = false;
}

// ---- graphical print-outs -------------------------------------------------------------------

namespace {

// Strokes are filed by the bands of the page they cross.
constexpr float kTileHeight = 16.0f;

bool Touches(const KQRect<float>& a, const KQRect<float>& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

KQRect<float> Grow(const KQRect<float>& r, float d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// Whether the segment meets the rectangle (edges included): the segment clipped by each slab.
bool SegmentTouches(float x1, float y1, float x2, float y2, const KQRect<float>& r) {
    float t0 = 0, t1 = 1;
    const float d[2] = {x2 - x1, y2 - y1};
    const float p0[2] = {x1, y1};
    const float lo[2] = {r.left, r.top};
    const float hi[2] = {r.right, r.bottom};
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0) {
            if (p0[axis] < lo[axis] || p0[axis] > hi[axis])
                return false;
            continue;
        }
        float ta = (lo[axis] - p0[axis]) / d[axis];
        float tb = (hi[axis] - p0[axis]) / d[axis];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

}  // namespace

const QVPrinterGraphicsSpec QVPrinterGraphicsSpec::k820 = {98.425f, 8.0f, 0.22f, 0.44704f, true, 7};
const QVPrinterGraphicsSpec QVPrinterGraphicsSpec::k1025 = {215.9f, 8.0f, 0.28f, 0.44704f, true, 7};
const QVPrinterGraphicsSpec QVPrinterGraphicsSpec::k1029 = {215.9f, 8.0f, 0.28f, 0.403175f, true, 7};
const QVPrinterGraphicsSpec QVPrinterGraphicsSpec::k1020 = {114.5f, 8.0f, 0.09f, 0.403175f, true, 9};

QVPrinterGraphicalOutput::QVPrinterGraphicalOutput(QVPrinterOutputManager& manager, const wchar_t* name,
                                                   const QVPrinterGraphicsSpec& spec)
    : QVPrinterOutputBase(manager, name), mSpec(spec), mHeadY(spec.mVerticalMargin) {}

QVPrinterGraphicalOutput::~QVPrinterGraphicalOutput() {
    if (mpManager)
        mpManager->Removing(*this);
}

float QVPrinterGraphicalOutput::PinOffset(uint32 pin) const {
    const uint32 fromTop = mSpec.mbPin0Top ? pin : mSpec.mPinCount - 1 - pin;
    return (float)fromTop * mSpec.mPinPitch;
}

KQRect<float> QVPrinterGraphicalOutput::GetDocumentBounds() const {
    if (!mbPrinted)
        return {};
    return {0, 0, mSpec.mPageWidth, mLowest + mSpec.mDotRadius + mSpec.mVerticalMargin};
}

void QVPrinterGraphicalOutput::Notify() {
    if (!mbPending) {
        mbPending = true;
        if (mOnInvalidation)
            mOnInvalidation();
    }
}

void QVPrinterGraphicalOutput::Invalidate(const KQRect<float>& rect) {
    if (!mbPending)
        mPending = rect;
    else if (!mbPendingAll)
        mPending = {std::min(mPending.left, rect.left), std::min(mPending.top, rect.top),
                    std::max(mPending.right, rect.right), std::max(mPending.bottom, rect.bottom)};
    Notify();
}

void QVPrinterGraphicalOutput::InvalidateAll() {
    mbPendingAll = true;
    mPending = {};
    Notify();
}

bool QVPrinterGraphicalOutput::ExtractInvalidationRect(bool& all, KQRect<float>& rect) {
    all = mbPendingAll;
    rect = mPending;
    const bool pending = mbPending;
    mbPending = false;
    mbPendingAll = false;
    mPending = {};
    return pending;
}

void QVPrinterGraphicalOutput::Clear() {
    mLines.clear();
    mVectors.clear();
    mVectorTiles.clear();
    mLowest = 0;
    mbPrinted = false;
    SetVerticalPos(mSpec.mVerticalMargin);
    InvalidateAll();
}

void QVPrinterGraphicalOutput::SetVerticalPos(double y) {
    mHeadY = y;
    if (mOnVerticalMove)
        mOnVerticalMove((float)y);
}

void QVPrinterGraphicalOutput::AddColumn(float x, uint32 pinMask) {
    const uint32 pins = mSpec.mPinCount < 32 ? mSpec.mPinCount : 32;
    pinMask &= pins < 32 ? (1u << pins) - 1 : ~0u;
    if (!pinMask)
        return;

    const float y = (float)mHeadY;
    auto it = std::lower_bound(mLines.begin(), mLines.end(), y, [](const Line& l, float v) { return l.mY < v; });
    if (it == mLines.end() || it->mY != y)
        it = mLines.insert(it, Line{y, {}});
    it->mColumns.push_back({x, pinMask});

    float top = 0, bottom = 0;
    bool first = true;
    for (uint32 k = 0; k < pins; ++k) {
        if (pinMask & (1u << k)) {
            const float cy = y + PinOffset(k);
            top = first ? cy : std::min(top, cy);
            bottom = first ? cy : std::max(bottom, cy);
            first = false;
        }
    }
    mLowest = mbPrinted ? std::max(mLowest, bottom) : bottom;
    mbPrinted = true;
    const float r = mSpec.mDotRadius;
    Invalidate({x - r, top - r, x + r, bottom + r});
}

uint32 QVPrinterGraphicalOutput::TileOf(float y) const {
    if (!(y > 0))
        return 0;
    return (uint32)std::min(y / kTileHeight, 65535.0f);
}

void QVPrinterGraphicalOutput::AddVector(uint32 colour, float x1, float y1, float x2, float y2) {
    const uint32 index = (uint32)mVectors.size();
    mVectors.push_back({colour, x1, y1, x2, y2});
    const float r = mSpec.mDotRadius;
    const float top = std::min(y1, y2) - r;
    const float bottom = std::max(y1, y2) + r;
    const uint32 t0 = TileOf(top), t1 = TileOf(bottom);
    if (mVectorTiles.size() <= t1)
        mVectorTiles.resize(t1 + 1);
    for (uint32 t = t0; t <= t1; ++t)
        mVectorTiles[t].push_back(index);

    const float lowest = std::max(y1, y2);
    mLowest = mbPrinted ? std::max(mLowest, lowest) : lowest;
    mbPrinted = true;
    Invalidate({std::min(x1, x2) - r, top, std::max(x1, x2) + r, bottom});
}

bool QVPrinterGraphicalOutput::PreCull(CullInfo& cull, const KQRect<float>& rect) const {
    // A line's dots reach from its position less the dot radius to its lowest pin plus it.
    const float r = mSpec.mDotRadius;
    const float span = mSpec.mPinCount ? (float)(mSpec.mPinCount - 1) * mSpec.mPinPitch : 0.0f;
    const float from = rect.top - r - span;
    const float to = rect.bottom + r;
    const auto first =
        std::lower_bound(mLines.begin(), mLines.end(), from, [](const Line& l, float v) { return l.mY < v; });
    const auto last = std::upper_bound(first, mLines.end(), to, [](float v, const Line& l) { return v < l.mY; });
    cull.mLine = (size_t)(first - mLines.begin());
    cull.mLineEnd = (size_t)(last - mLines.begin());
    return cull.mLine < cull.mLineEnd;
}

void QVPrinterGraphicalOutput::ExtractNextLineDots(kqfastvector<RenderDot>& dots, const CullInfo& cull,
                                                   const KQRect<float>& rect) const {
    const KQRect<float> reach = Grow(rect, mSpec.mDotRadius);
    const uint32 pins = std::min<uint32>(mSpec.mPinCount, 32);
    const size_t end = std::min(cull.mLineEnd, mLines.size());
    for (size_t i = cull.mLine; i < end; ++i) {
        const Line& line = mLines[i];
        for (const RenderColumn& c : line.mColumns) {
            if (c.x < reach.left || c.x > reach.right)
                continue;
            for (uint32 k = 0; k < pins; ++k) {
                if (!(c.pinMask & (1u << k)))
                    continue;
                const float y = line.mY + PinOffset(k);
                if (y >= reach.top && y <= reach.bottom)
                    dots.push_back({c.x, y, 0});
            }
        }
    }
}

bool QVPrinterGraphicalOutput::ExtractNextLine(kqfastvector<RenderColumn>& columns, float& y, CullInfo& cull,
                                               const KQRect<float>& rect) const {
    if (cull.mLine >= std::min(cull.mLineEnd, mLines.size()))
        return false;
    const Line& line = mLines[cull.mLine++];
    y = line.mY;
    const float r = mSpec.mDotRadius;
    for (const RenderColumn& c : line.mColumns) {
        if (c.x >= rect.left - r && c.x <= rect.right + r)
            columns.push_back(c);
    }
    return true;
}

void QVPrinterGraphicalOutput::ExtractVectors(kqfastvector<RenderVector>& vectors, const KQRect<float>& rect) const {
    if (mVectorTiles.empty())
        return;
    const float r = mSpec.mDotRadius;
    const KQRect<float> reach = Grow(rect, r);
    const uint32 first = TileOf(reach.top);
    const uint32 last = std::min(TileOf(reach.bottom), (uint32)mVectorTiles.size() - 1);
    for (uint32 t = first; t <= last; ++t) {
        for (uint32 index : mVectorTiles[t]) {
            const RenderVector& v = mVectors[index];
            // Each stroke is given by the first of its bands that the rectangle covers.
            if (t != std::max(first, TileOf(std::min(v.y1, v.y2) - r)))
                continue;
            const KQRect<float> box{std::min(v.x1, v.x2), std::min(v.y1, v.y2), std::max(v.x1, v.x2),
                                    std::max(v.y1, v.y2)};
            if (Touches(box, reach) && SegmentTouches(v.x1, v.y1, v.x2, v.y2, reach))
                vectors.push_back(v);
        }
    }
}

uint32 QVPrinterGraphicalOutput::ConvertColor(uint32 rgb) {
    uint32 out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double t = (double)((rgb >> shift) & 0xFF) / 255.0;
        const double linear = t < 0.04045 ? t / 12.92 : std::pow((t + 0.055) / 1.055, 2.4);
        out |= (uint32)std::lround(linear * 64.0) << shift;
    }
    return out;
}

// ---- manager --------------------------------------------------------------------------------

QVPrinterOutputManager::~QVPrinterOutputManager() {
    for (QVPrinterOutput* p : mOutputs)
        p->mpManager = nullptr;
    for (QVPrinterGraphicalOutput* p : mGraphicalOutputs)
        p->mpManager = nullptr;
}

IQVPrinterOutput* QVPrinterOutputManager::CreatePrinterOutput(const wchar_t* name) {
    auto* output = new QVPrinterOutput(*this, name);
    output->AddRef();
    mOutputs.push_back(output);
    mOnAddedOutput.InvokeAll(*output);
    return output;
}

QVPrinterGraphicalOutput* QVPrinterOutputManager::CreateGraphicalOutput(const wchar_t* name,
                                                                         const QVPrinterGraphicsSpec& spec) {
    auto* output = new QVPrinterGraphicalOutput(*this, name, spec);
    output->AddRef();
    mGraphicalOutputs.push_back(output);
    mOnAddedGraphicalOutput.InvokeAll(*output);
    return output;
}

void QVPrinterOutputManager::Removing(QVPrinterOutput& output) {
    auto it = std::find(mOutputs.begin(), mOutputs.end(), &output);
    if (it != mOutputs.end())
        mOutputs.erase(it);
    mOnRemovingOutput.InvokeAll(output);
}

void QVPrinterOutputManager::Removing(QVPrinterGraphicalOutput& output) {
    auto it = std::find(mGraphicalOutputs.begin(), mGraphicalOutputs.end(), &output);
    if (it != mGraphicalOutputs.end())
        mGraphicalOutputs.erase(it);
    mOnRemovingGraphicalOutput.InvokeAll(output);
}

QVPrinterOutputManager* QVCreatePrinterOutputManager() {
    auto* manager = new QVPrinterOutputManager;
    manager->AddRef();
    return manager;
}
