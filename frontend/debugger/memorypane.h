// The memory panes: four windows onto an address space of the current debug target, each a
// dump of rows of hexadecimal or decimal values with an interpretation column (characters, font
// glyphs or a bitmap), marks on the values that changed since the machine last ran, and editing
// from the keyboard. Each pane keeps its view, columns and modes under "Debugger\Memory <n>".
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/panetexture.h>

#include <string>
#include <vector>

enum QVMemoryValueMode : uint8 {
    kQVMemoryValue_HexBytes = 0,
    kQVMemoryValue_HexWords = 1,
    kQVMemoryValue_DecBytes = 2,
    kQVMemoryValue_DecWords = 3,
};

enum QVMemoryInterpretMode : uint8 {
    kQVMemoryInterpret_None = 0,
    kQVMemoryInterpret_Atascii = 1,
    kQVMemoryInterpret_Internal = 2,
    kQVMemoryInterpret_Font1 = 3,
    kQVMemoryInterpret_Font2 = 4,
    kQVMemoryInterpret_Gfx1 = 5,
    kQVMemoryInterpret_Gfx2 = 6,
    kQVMemoryInterpret_Gfx4 = 7,
    kQVMemoryInterpret_Gfx8 = 8,
};

inline constexpr uint32 kQVMemoryAddressSpaceCount = 8;
inline constexpr size_t kQVMemoryHistoryLimit = 20;

inline bool QVMemoryIsWordMode(uint8 valueMode) { return (valueMode & 0xFD) == 1; }
inline bool QVMemoryIsFontMode(uint8 mode) { return mode == kQVMemoryInterpret_Font1 || mode == kQVMemoryInterpret_Font2; }
inline bool QVMemoryIsBitmapMode(uint8 mode) { return mode >= kQVMemoryInterpret_Font1 && mode <= kQVMemoryInterpret_Gfx8; }

// The label and debugger address base of an address space (0-7).
const char* QVMemoryAddressSpaceLabel(uint32 space);
uint32 QVMemoryAddressSpaceBase(uint32 space);

// Columns clamped to 1-256, even in the word modes, multiples of 8 in the font modes.
uint32 QVMemoryNormaliseColumns(uint32 n, uint8 valueMode, uint8 interpretMode);

// The character the character column shows for a byte (ATASCII or screen codes).
char QVMemoryDisplayChar(uint8 byte, bool internal);
// A typed character as the byte the character column stores (screen codes in internal mode).
uint8 QVMemoryTypedByte(uint8 c, bool internal);

// One data row as pixels (0xAARRGGBB) for a bitmap interpretation mode; pitch in pixels.
void QVMemoryGenerateBitmapRow(uint8 mode, uint32* pixels, int pitch, const uint8* data, uint32 len);
// Texture pixels per data row (W) and texture rows per data row (R) of a bitmap mode; false
// when the mode has no bitmap or the columns are too few for it.
bool QVMemoryBitmapGeometry(uint8 mode, uint32 columns, uint32& w, uint32& r);

// How many data rows of a bitmap W pixels wide and R texture rows a data row fit a texture of at
// most maxSize x maxSize: the rows asked for or fewer; none when W is too wide.
uint32 QVMemoryBitmapRowsThatFit(uint32 rows, uint32 w, uint32 r, uint32 maxSize);

// A hexadecimal digit typed into an edit of 2 (bytes) or 4 (words) digits: the nibble at
// position digits (from the most significant) is replaced. True when all digits are typed.
bool QVMemoryTypeHexDigit(int32& value, int32& digits, uint32 digit, bool word);
// A decimal digit: value × 10 + digit from max(value, 0), ignored above 255 or 65,535.
void QVMemoryTypeDecDigit(int32& value, uint32 digit, bool word);
// The text of a value being typed.
std::string QVMemoryEditText(uint8 valueMode, int32 value, int32 digits);

// A value cell as the dump shows it: "%02X", "%04X", "%3u" or "%5u" by value mode (8 bytes).
void QVMemoryFormatCell(char* out, uint8 valueMode, uint32 value);

// The watch window's expression for a byte or word at the low 16 bits of the address.
std::string QVMemoryWatchExpression(uint32 address, bool word);
// The zoom after a Ctrl+wheel of the given amount: x 2^(0.1 wheel), 0.1-10, snapped to 1.
float QVMemoryZoomAfterWheel(float zoom, float wheel);

class QVImGuiMemoryPaneImpl final : public QVImGuiDebuggerPane {
public:
    QVImGuiMemoryPaneImpl(uint32 id, int index);
    ~QVImGuiMemoryPaneImpl() override;

    bool Render() override;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent event) override;

    void LoadSettings();
    void SaveSettings();
    void SetColumns(uint32 n);
    void SetValueMode(uint8 mode);
    void SetInterpretMode(uint8 mode);
    void SetVisibleRows(uint32 rows) { mVisibleRows = rows; }
    void RebuildView();
    void NavigateToAddress(const char* text);
    void CancelEdit();
    void BeginEdit();
    void CommitEdit();
    void EnsureHighlightVisible();
    // Selects a byte as a click would (locked, edit dropped).
    void SelectLocked(uint32 address, bool textColumn);

    uint32 GetViewStart() const { return mViewStart; }
    uint32 GetColumns() const { return mColumns; }
    uint32 GetVisibleRows() const { return mVisibleRows; }
    uint8 GetValueMode() const { return mValueMode; }
    uint8 GetInterpretMode() const { return mInterpretMode; }
    uint32 GetAddressSpace() const { return mAddressSpace; }
    const std::vector<KQStringA>& GetHistory() const { return mHistory; }
    const std::vector<uint8>& GetData() const { return mData; }
    const std::vector<bool>& GetChanged() const { return mChanged; }
    uint32 GetSelection() const { return mSelection; }
    bool IsSelectionOn() const { return mbSelectionOn; }
    bool IsSelectionLocked() const { return mbLocked; }
    bool IsTextColumn() const { return mbTextColumn; }
    int32 GetEditValue() const { return mEditValue; }
    int32 GetDigitsTyped() const { return mDigitsTyped; }
    float GetZoom() const { return mZoom; }
    bool IsDirty() const { return mbDirty; }
    // The rows drawn by the last dump frame, for the clipper's share of the work.
    uint32 GetRowsFormatted() const { return mRowsFormatted; }
    // The last bitmap made for the texture: width x height pixels.
    const std::vector<uint32>& GetBitmap() const { return mBitmap; }
    int32 GetTextureWidth() const { return mTexture.GetWidth(); }
    int32 GetTextureHeight() const { return mTexture.GetHeight(); }

private:
    IQVDebugTarget* Target() const;
    uint32 SpaceSize() const;
    void RenderAddressBar();
    void RenderHexDump();
    void RenderContextMenu();
    void HandleDumpKeys();
    void UpdateBitmapTexture(int rows);
    // The data position of a byte of the view's space, or -1 outside the data.
    long DataPosition(uint32 address) const;

    int32 mIndex;
    uint32 mViewStart = 0;
    uint32 mColumns = 16;
    uint32 mVisibleRows = 16;
    bool mbDirty = true;
    uint8 mValueMode = kQVMemoryValue_HexBytes;
    uint8 mInterpretMode = kQVMemoryInterpret_Atascii;
    char mAddressText[64] = {};
    std::vector<KQStringA> mHistory;
    std::vector<uint8> mData;
    std::vector<uint8> mPrevData;
    uint32 mPrevViewStart = 0;
    std::vector<bool> mChanged;
    uint32 mLastCycle = 0;
    uint32 mSelection = 0;
    bool mbSelectionOn = false;
    bool mbTextColumn = false;
    bool mbLocked = false;
    int32 mEditValue = -1;
    int32 mDigitsTyped = 0;
    bool mbEscapeHandled = false;
    bool mbCommitted = false;
    uint32 mContextAddress = 0;
    bool mbContextRequested = false;
    float mZoom = 1.0f;
    QVPaneTexture mTexture;
    uint32 mAddressSpace = 0;
    uint32 mRowsFormatted = 0;
    std::vector<uint32> mBitmap;
    uint32 mBitmapW = 0;
    uint32 mBitmapRows = 0;  // data rows the texture holds
};

QVImGuiDebuggerPane* QVUIDebuggerCreateMemoryPane(int index);
