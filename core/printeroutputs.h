// Print-outs: the text and graphical pages that emulated printers fill and the printer output
// pane shows, and the manager that lists them. A print-out lives while its creators hold a
// reference; the manager's lists hold none. Emulation thread only.
#pragma once

#include <base/function.h>
#include <base/rect.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/notifylist.h>
#include <core/printeroutput.h>

#include <cstddef>
#include <vector>

class QVPrinterOutputManager;

class QVPrinterOutputBase {
public:
    const wchar_t* GetName() const { return mName.c_str(); }

protected:
    QVPrinterOutputBase(QVPrinterOutputManager& manager, const wchar_t* name);
    ~QVPrinterOutputBase() = default;

    friend class QVPrinterOutputManager;

    QVPrinterOutputManager* mpManager;  // null once the manager is gone
    KQStringW mName;
};

// A text print-out. Printed bytes become characters: CR, LF and CR LF each give one line end
// (L'\n'), TAB stays, the other control codes (below $20 and $7F-$9F) are dropped and every other
// byte is the character of the same value.
class QVPrinterOutput final : public kqrefcounted<IQVPrinterOutput>, public QVPrinterOutputBase {
public:
    QVPrinterOutput(QVPrinterOutputManager& manager, const wchar_t* name);
    ~QVPrinterOutput() override;

    void* AsInterface(uint32 id) override;

    bool WantUnicode() const override { return false; }
    void WriteRaw(const uint8* data, size_t length) override;
    void WriteUnicode(const wchar_t* chars, size_t length) override;

    size_t GetLength() const { return mText.size(); }
    // The characters from the offset on, zero-terminated.
    const wchar_t* GetTextPointer(size_t offset) const;
    void Clear();

    // Called when text is appended while the print-out is not invalidated; the call marks it
    // invalidated until Revalidate.
    void SetOnInvalidation(kqfunction<void()> fn) { mOnInvalidation = std::move(fn); }
    void Revalidate() { mbInvalidated = false; }

private:
    void Append(uint32 c);
    void Appended(size_t oldLength);

    kqfastvector<wchar_t> mText;
    bool mbLastWasCR = false;
    bool mbInvalidated = false;
    kqfunction<void()> mOnInvalidation;
};

// The page geometry of a graphical printer, in millimetres.
struct QVPrinterGraphicsSpec {
    float mPageWidth;
    // The head starts this far below the top of the paper, and the document extends the same
    // distance below the lowest mark.
    float mVerticalMargin;
    float mDotRadius;
    float mPinPitch;
    bool mbPin0Top;
    uint32 mPinCount;

    static const QVPrinterGraphicsSpec k820;
    static const QVPrinterGraphicsSpec k1025;
    static const QVPrinterGraphicsSpec k1029;
    static const QVPrinterGraphicsSpec k1020;
};

// A graphical print-out: lines of pin columns printed by a dot-matrix head and pen strokes drawn
// by a plotter, in millimetres from the top left of the paper. Colours are linear-light levels
// 0..64 in bits 16-23 (red), 8-15 (green) and 0-7 (blue).
class QVPrinterGraphicalOutput final : public kqrefcount, public QVPrinterOutputBase {
public:
    struct RenderDot {
        float x;
        float y;
        uint32 colour;
    };

    struct RenderVector {
        uint32 colour;
        float x1;
        float y1;
        float x2;
        float y2;
    };

    struct RenderColumn {
        float x;
        uint32 pinMask;
    };

    // A cursor over the printed lines that may touch a rectangle.
    struct CullInfo {
        size_t mLine = 0;
        size_t mLineEnd = 0;
    };

    QVPrinterGraphicalOutput(QVPrinterOutputManager& manager, const wchar_t* name, const QVPrinterGraphicsSpec& spec);
    ~QVPrinterGraphicalOutput() override;

    const QVPrinterGraphicsSpec& GetGraphicsSpec() const { return mSpec; }
    bool HasVectors() const { return !mVectors.empty(); }

    // Left, top, right, bottom in mm; all zero when nothing is printed.
    KQRect<float> GetDocumentBounds() const;

    // Empties the page and puts the head back to the top margin.
    void Clear();

    void SetOnInvalidation(kqfunction<void()> fn) { mOnInvalidation = std::move(fn); }
    // The area changed since the last call (all: the whole page); false when nothing changed.
    bool ExtractInvalidationRect(bool& all, KQRect<float>& rect);

    double GetVerticalPos() const { return mHeadY; }
    void SetVerticalPos(double y);
    void SetOnVerticalMove(kqfunction<void(float)> fn) { mOnVerticalMove = std::move(fn); }

    // One head column at x on the line at the head position; bit k of the mask fires pin k.
    void AddColumn(float x, uint32 pinMask);
    // One pen stroke in a colour made by ConvertColor.
    void AddVector(uint32 colour, float x1, float y1, float x2, float y2);

    bool PreCull(CullInfo& cull, const KQRect<float>& rect) const;
    // The dots of the lines in the cull range that may touch the rectangle; the cursor stays.
    void ExtractNextLineDots(kqfastvector<RenderDot>& dots, const CullInfo& cull, const KQRect<float>& rect) const;
    // The next line in the cull range: its position and the columns that may touch the
    // rectangle's width; false after the last.
    bool ExtractNextLine(kqfastvector<RenderColumn>& columns, float& y, CullInfo& cull, const KQRect<float>& rect) const;
    void ExtractVectors(kqfastvector<RenderVector>& vectors, const KQRect<float>& rect) const;
    // How far below its line's position pin k prints, in mm.
    float PinOffset(uint32 pin) const;

    static uint32 ConvertColor(uint32 rgb);

private:
    struct Line {
        float mY;
        std::vector<RenderColumn> mColumns;
    };

    void Invalidate(const KQRect<float>& rect);
    void InvalidateAll();
    void Notify();
    uint32 TileOf(float y) const;

    QVPrinterGraphicsSpec mSpec;
    double mHeadY;
    std::vector<Line> mLines;  // sorted by mY
    kqfastvector<RenderVector> mVectors;
    std::vector<kqfastvector<uint32>> mVectorTiles;  // vector indices by band of the page
    float mLowest = 0;  // the lowest point printed, before the dot radius
    bool mbPrinted = false;

    bool mbPending = false;
    bool mbPendingAll = false;
    KQRect<float> mPending;
    kqfunction<void()> mOnInvalidation;
    kqfunction<void(float)> mOnVerticalMove;
};

// The one list of print-outs of a machine, a device-manager service.
class QVPrinterOutputManager final : public kqrefcount, public IQVPrinterOutputManager {
public:
    static constexpr uint32 kServiceID = 0xFA6CD7B5;

    QVPrinterOutputManager() = default;
    ~QVPrinterOutputManager() override;
    QVPrinterOutputManager(const QVPrinterOutputManager&) = delete;
    QVPrinterOutputManager& operator=(const QVPrinterOutputManager&) = delete;

    IQVPrinterOutput* CreatePrinterOutput(const wchar_t* name) override;
    // A new graphical print-out with one reference for the caller.
    QVPrinterGraphicalOutput* CreateGraphicalOutput(const wchar_t* name, const QVPrinterGraphicsSpec& spec);

    uint32 GetOutputCount() const { return (uint32)mOutputs.size(); }
    uint32 GetGraphicalOutputCount() const { return (uint32)mGraphicalOutputs.size(); }
    QVPrinterOutput* GetOutput(uint32 i) const { return i < mOutputs.size() ? mOutputs[i] : nullptr; }
    QVPrinterGraphicalOutput* GetGraphicalOutput(uint32 i) const {
        return i < mGraphicalOutputs.size() ? mGraphicalOutputs[i] : nullptr;
    }

    QVNotifyList<const kqfunction<void(QVPrinterOutput&)>*> mOnAddedOutput;
    QVNotifyList<const kqfunction<void(QVPrinterOutput&)>*> mOnRemovingOutput;
    QVNotifyList<const kqfunction<void(QVPrinterGraphicalOutput&)>*> mOnAddedGraphicalOutput;
    QVNotifyList<const kqfunction<void(QVPrinterGraphicalOutput&)>*> mOnRemovingGraphicalOutput;

private:
    friend class QVPrinterOutput;
    friend class QVPrinterGraphicalOutput;

    void Removing(QVPrinterOutput& output);
    void Removing(QVPrinterGraphicalOutput& output);

    kqfastvector<QVPrinterOutput*> mOutputs;
    kqfastvector<QVPrinterGraphicalOutput*> mGraphicalOutputs;
};

// A new manager with one reference for the caller.
QVPrinterOutputManager* QVCreatePrinterOutputManager();
