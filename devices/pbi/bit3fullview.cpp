/*
 * Emulates an 80-column video card whose ROM, character set and video RAM share one buffer,
 * mMemory. Init maps a ROM page and a register page over the computer's memory; register accesses
 * drive the CRTC emulation and the video RAM. Writes that alter the picture merely mark it stale,
 * and UpdateFrame later redraws the 1-bit frame from video RAM and the expanded character set.
 * Tick moves the CRTC's time on, while the busy and blanking status follow the scheduler's clock.
 */
#include <devices/pbi/bit3fullview.h>

#include <core/devicedefinitions.h>
#include <devices/pbi/crtccard.h>
#include <core/scheduler.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

#include <algorithm>
#include <cstring>

namespace bit3fullview_impl {

constexpr int kLayerPriority = 48;
constexpr float kCharacterClockHz = 1789772.5f;
constexpr uint32 kControlAddress = 0xD508;
constexpr uint32 kIndexAddress = 0xD580;    // write: index; read: status
constexpr uint32 kDataAddress = 0xD581;
constexpr uint32 kReadDataAddress = 0xD583;
constexpr uint32 kWriteDataAddress = 0xD585;
// Selecting this index starts a video RAM access by itself. It is the highest value that the
// five-bit index latch can hold.
constexpr uint8 kTransparentRegister = 31;

constexpr uint8 kStatusIdle = 0x80;
constexpr uint8 kStatusAlways = 0x40;
constexpr uint8 kStatusVBlank = 0x20;

constexpr uint8 kControlDisplay = 0x08;
constexpr uint8 kControlCardPicture = 0x10;

// Swaps nibbles, then pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8 ReverseBits(uint8 v) {
    v = (uint8)((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = (uint8)((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return (uint8)((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

}  // namespace bit3fullview_impl

namespace bit3 = bit3fullview_impl;

QVDeviceBit3FullView::QVDeviceBit3FullView() {
    // With no ROM loaded the character set reads 0xFF, so RebuildCharset makes codes 0-127 solid
    // and codes 128-255 empty. Video RAM full of 0xFF therefore shows nothing.
    std::memset(mMemory, 0xFF, sizeof mMemory);
    RebuildCharset();
    // Until the computer writes the control register: no display, the card's (black) picture.
    mControl = bit3::kControlCardPicture;
    mCRTC.Init(1, bit3::kCharacterClockHz);
    mVideoInfo.mFrameBufferLayoutChangeCount = 1;
    mVideoInfo.mPixelAspectRatio = (double)(3.0f / 7.0f);
    mVideoInfo.mDisplayArea = {0, 0, 640, 192};
}

QVDeviceBit3FullView::~QVDeviceBit3FullView() = default;

void QVDeviceBit3FullView::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("bit3"); }

// Both ends are inclusive, so the control register is a range of one byte. A false result marks
// the end of the list.
bool QVDeviceBit3FullView::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    static constexpr uint32 kRanges[3][2] = {{0xD508, 0xD508}, {0xD580, 0xD58F}, {0xD600, 0xD6FF}};
    if (index >= 3)
        return false;
    start = kRanges[index][0];
    end = kRanges[index][1];
    return true;
}

void QVDeviceBit3FullView::Init() {
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        // One page at $D600 shows one bank of the ROM. SetFirmwareBank later moves the layer's
        // pointer instead of copying data.
        mpFirmwareLayer = mm.CreateLayer(bit3::kLayerPriority, mMemory + kFirmwareOffset, 0xD6, 0x01, true);
        mm.SetLayerName(mpFirmwareLayer, "Bit 3 Full-View 80 firmware");
        mm.EnableLayer(mpFirmwareLayer, kQVMemoryAccessMode_AR, true);

        QVMemoryHandlerTable regs;
        // Lets accesses that the handlers decline, with -1 for a read or false for a write, reach
        // whatever lies below in the same page.
        regs.mbPassReads = regs.mbPassAnticReads = regs.mbPassWrites = true;
        regs.mpThis = this;
        regs.BindDebugReadHandler<&QVDeviceBit3FullView::OnRegisterDebugRead>();
        regs.BindReadHandler<&QVDeviceBit3FullView::OnRegisterRead>();
        regs.BindWriteHandler<&QVDeviceBit3FullView::OnRegisterWrite>();
        mpRegisterLayer = mm.CreateLayer(bit3::kLayerPriority, regs, 0xD5, 0x01);
        mm.SetLayerName(mpRegisterLayer, "Bit 3 Full-View 80 registers");
        mm.EnableLayer(mpRegisterLayer, true);
    }

    ReloadFirmware();
    mFrame.init(640, 192, kKQPixmapFormat_Pal1);
    std::memcpy(const_cast<uint32*>(mFrame.palette), mPalette, sizeof mPalette);
    for (sint32 y = 0; y < mFrame.height; ++y)
        std::memset((uint8*)mFrame.data + y * mFrame.pitch, 0, 80);
    mVideoInfo.mDisplayArea = {0, 0, 640, 192};
    mCRTC.Init(1, bit3::kCharacterClockHz);
    ColdReset();

    // Comes last, so that the frame, palette and timing are set up before the video manager learns
    // of this output.
    mpVideoManager = static_cast<IQVDeviceVideoManager*>(GetService(kQVServiceID_VideoOutputManager));
    if (mpVideoManager)
        mpVideoManager->AddVideoOutput(this);
}

void QVDeviceBit3FullView::Shutdown() {
    // The output is withdrawn before the layers go. Once mpMemory is null, SetFirmwareBank still
    // records the bank but no longer touches a layer.
    if (mpVideoManager) {
        mpVideoManager->RemoveVideoOutput(this);
        mpVideoManager = nullptr;
    }
    if (mpMemory)
        for (QVMemoryLayer** layer : {&mpFirmwareLayer, &mpRegisterLayer})
            mpMemory->DeleteLayerPtr(layer);
    mpMemory = nullptr;
    mpFirmware = nullptr;
    mpScheduler = nullptr;
}

void QVDeviceBit3FullView::ColdReset() {
    std::memset(mMemory + kVRAMOffset, 0xFF, 2 * kVRAMSize);
    mAddressLatch = 0;
    mCRTC.Reset();
    // The result is dropped on purpose: UpdateTiming runs next in any case, and this call takes up
    // the pending change.
    mCRTC.CheckTimingChanged();
    UpdateTiming();
    SetFirmwareBank(0);
    // Equal start and end make an empty interval, so the status reads idle from the start.
    mAccessStart = 0;
    mAccessEnd = 0;
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVDeviceBit3FullView::ReloadFirmware() {
    QVDeviceFirmwareStatus firmware;
    QVDeviceFirmwareStatus charset;
    const bool changed =
        QVCRTCCardLoadImage(mpFirmware, "bit3firmware", mMemory + kFirmwareOffset, kFirmwareSize, firmware);
    // Loaded whatever the outcome of the first image, since both statuses feed the combined one.
    // New firmware needs no remapping because it replaces the bytes the layer already points to; a
    // new character set has to be expanded again and the picture redrawn.
    const bool charsetChanged =
        QVCRTCCardLoadImage(mpFirmware, "bit3charset", mMemory + kCharsetOffset, kCharsetSize, charset);
    mFirmwareStatus = QVCRTCCardStatus(firmware, charset);
    if (charsetChanged) {
        RebuildCharset();
        mCRTC.InvalidateImage();
    }
    return changed || charsetChanged;
}

// The ROM holds 128 characters of 16 lines with the leftmost pixel in bit 0; codes 128-255 show
// them inverted.
void QVDeviceBit3FullView::RebuildCharset() {
    const uint8* rom = mMemory + kCharsetOffset;
    uint8* active = mMemory + kActiveCharsetOffset;
    for (uint32 i = 0; i < kCharsetSize; ++i) {
        // Puts the leftmost pixel in bit 7, as the frame needs it, so drawing is a plain byte
        // copy. ROM byte 0x01 becomes 0x80 for the normal character and 0x7F for its inverse.
        const uint8 glyph = bit3::ReverseBits(rom[i]);
        active[i] = glyph;
        active[i + kCharsetSize] = (uint8)~glyph;
    }
}

void QVDeviceBit3FullView::SetFirmwareBank(uint32 bank) {
    mFirmwareBank = bank & 15;
    if (mpMemory && mpFirmwareLayer)
        mpMemory->SetLayerMemory(mpFirmwareLayer, mMemory + kFirmwareOffset + mFirmwareBank * kBankSize);
}

// ---- registers ---------------------------------------------------------------------------------

uint64 QVDeviceBit3FullView::Now() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

uint8 QVDeviceBit3FullView::ReadStatus() const {
    const uint64 now = Now();
    uint8 status = bit3::kStatusAlways;
    // The end is exclusive: an access from 100 to 103 reads busy at 102 and idle at 103. Nothing
    // is changed here, so the debugger can use the same function.
    if (!(mAccessStart <= now && now < mAccessEnd))
        status |= bit3::kStatusIdle;
    if (mCRTC.IsInVBLANK(now))
        status |= bit3::kStatusVBlank;
    return status;
}

// Fills the read latch at once and models only the time taken. Each slot starts where the one
// before it ended, so two slots keep the card busy until the second is over.
void QVDeviceBit3FullView::StartTransparentAccess(uint64 now, uint32 slots) {
    mReadLatch = mMemory[kVRAMOffset + (mCRTC.GetTranspAccessAddr() & (kVRAMSize - 1))];
    mAccessStart = now;
    mAccessEnd = now;
    for (uint32 i = 0; i < slots; ++i)
        mAccessEnd = mCRTC.AccessTranspLatch(mAccessEnd);
}

// The data register reads back the register the index latch selects, as the controller does.
sint32 QVDeviceBit3FullView::OnRegisterRead(uint32 address) {
    switch (address) {
        case bit3::kIndexAddress:
            return ReadStatus();
        case bit3::kDataAddress:
            return mCRTC.ReadByte(mAddressLatch);
        case bit3::kReadDataAddress: {
            // Taken before the reload, so a read returns what an earlier access fetched.
            const uint8 value = mReadLatch;
            const uint64 now = Now();
            // The latch reloads from the current address before it moves on.
            mReadLatch = mMemory[kVRAMOffset + (mCRTC.GetTranspAccessAddr() & (kVRAMSize - 1))];
            mCRTC.IncrementTranspAccessAddr();
            mAccessStart = now;
            mAccessEnd = mCRTC.AccessTranspLatch(now);
            return value;
        }
        default:
            return -1;
    }
}

// Gives the debugger the same view without side effects: the latch is not reloaded, the address
// does not advance and no busy time begins.
sint32 QVDeviceBit3FullView::OnRegisterDebugRead(uint32 address) {
    switch (address) {
        case bit3::kIndexAddress:
            return ReadStatus();
        case bit3::kDataAddress:
            return mCRTC.DebugReadByte(mAddressLatch);
        case bit3::kReadDataAddress:
            return mReadLatch;
        default:
            return -1;
    }
}

bool QVDeviceBit3FullView::OnRegisterWrite(uint32 address, uint8 value) {
    switch (address) {
        case bit3::kControlAddress:
            SetControl(value);
            break;
        case bit3::kIndexAddress:
            // Bits above the fifth are dropped, so writing 0x3F also selects register 31 and
            // starts an access.
            mAddressLatch = value & 0x1F;
            if (mAddressLatch == bit3::kTransparentRegister)
                StartTransparentAccess(Now(), 1);
            break;
        case bit3::kDataAddress:
            mCRTC.WriteByte(mAddressLatch, value);
            if (value)
                ++mActivityCounter;
            break;
        case bit3::kWriteDataAddress: {
            const uint32 offset = mCRTC.GetTranspAccessAddr() & (kVRAMSize - 1);
            // Rewriting the same byte does not cause a redraw. The mirror has to change together
            // with video RAM, or the two copies would drift apart.
            if (mMemory[kVRAMOffset + offset] != value) {
                mMemory[kVRAMOffset + offset] = value;
                mMemory[kMirrorOffset + offset] = value;
                mCRTC.InvalidateImage();
            }
            // Advances after the store and before the latch is filled, so the latch holds the byte
            // after the one written. The two slots give the busy time of the write and of that
            // fetch.
            mCRTC.IncrementTranspAccessAddr();
            StartTransparentAccess(Now(), 2);
            break;
        }
        default:
            break;
    }
    return false;  // the cartridge area below sees every write
}

void QVDeviceBit3FullView::SetControl(uint8 value) {
    // Worked out before mControl is overwritten, so that the steps below act only on bits that
    // really changed.
    const uint8 changed = value ^ mControl;
    mControl = value;
    // Bit 5 supplies the fourth bank bit: a value of 0x25 gives 5 | 8, bank 13.
    SetFirmwareBank((value & 0x07) | (value & 0x20) >> 2);
    mbDisplayEnabled = (value & bit3::kControlDisplay) != 0;
    if (changed & bit3::kControlDisplay)
        mCRTC.InvalidateImage();
    // Switching between the card's picture and the computer's leaves the card's pixels alone, so
    // the frame is reported as changed without being redrawn.
    if (changed & bit3::kControlCardPicture) {
        mVideoInfo.mbSignalPassThrough = !(value & bit3::kControlCardPicture);
        ++mVideoInfo.mFrameBufferChangeCount;
    }
}

// ---- picture -----------------------------------------------------------------------------------

void QVDeviceBit3FullView::UpdateTiming() {
    QVCRTCEmulator::ScanRates rates = mCRTC.GetScanRates();
    // Half-programmed CRTC registers can give absurd rates. Vertical rates outside 10-240 Hz are
    // replaced by the defaults before they are published or judged for validity.
    if (rates.mVerticalHz > 240.0f || rates.mVerticalHz < 10.0f)
        rates = {};
    mVideoInfo.mHorizScanRate = rates.mHorizontalHz;
    mVideoInfo.mVertScanRate = rates.mVerticalHz;
    const QVCRTCEmulator::DisplayInfo display = mCRTC.GetDisplayInfo();
    mVideoInfo.mTextRows = (sint32)display.mRows;
    mVideoInfo.mTextColumns = (sint32)display.mColumns;
    mVideoInfo.mbSignalValid = QVCRTCCardSignalValid(rates.mHorizontalHz, rates.mVerticalHz);
}

void QVDeviceBit3FullView::Tick(uint32 ticks) {
    mCRTC.Advance((float)ticks / 300.0f);
    // UpdateFrame makes the same check, so whichever comes first must refresh the timing. Here the
    // image must also be invalidated, because new timing can mean a new layout; UpdateFrame is
    // already about to redraw.
    if (mCRTC.CheckTimingChanged()) {
        UpdateTiming();
        mCRTC.InvalidateImage();
    }
}

void QVDeviceBit3FullView::UpdateFrame() {
    if (!mCRTC.CheckImageInvalidated())
        return;
    if (mCRTC.CheckTimingChanged())
        UpdateTiming();

    // With the display off the frame is blacked out at its present size; a new layout waits for a
    // redraw with the display on.
    if (!mbDisplayEnabled) {
        for (sint32 y = 0; y < mFrame.height; ++y)
            std::memset((uint8*)mFrame.data + y * mFrame.pitch, 0, (size_t)mFrame.pitch);
        ++mVideoInfo.mFrameBufferChangeCount;
        return;
    }

    const QVCRTCEmulator::DisplayInfo display = mCRTC.GetDisplayInfo();
    const uint32 columns = display.mColumns;
    const uint32 rows = display.mRows;
    const uint32 lines = display.mLinesPerRow;
    const sint32 width = (sint32)(8 * columns);
    const sint32 height = (sint32)(rows * lines);
    if (width != mFrame.width || height != mFrame.height) {
        KQPixmapLayout layout = {};
        layout.palette = mPalette;
        layout.width = width;
        layout.height = height;
        // Rounds the line up to a multiple of 16 bytes: 640 pixels give 80 bytes, and 648 pixels,
        // which need 81, give 96.
        layout.pitch = (ptrdiff_t)(((uint32)width + 127) / 8 & ~15u);
        layout.format = kKQPixmapFormat_Pal1;
        mFrame.init(layout, 0);
        std::memset(mFrame.data, 0, (size_t)layout.pitch * (size_t)height);
        ++mVideoInfo.mFrameBufferLayoutChangeCount;
        mVideoInfo.mDisplayArea = {0, 0, width, height};
    }

    const uint8* vram = mMemory + kVRAMOffset;
    const uint8* glyphs = mMemory + kActiveCharsetOffset;
    uint8* frame = (uint8*)mFrame.data;
    const ptrdiff_t pitch = mFrame.pitch;
    const uint32 glyphLines = std::min(lines, kGlyphLines);
    for (uint32 row = 0; row < rows; ++row) {
        const uint32 base = display.mStartAddr + row * columns;
        for (uint32 line = 0; line < lines; ++line) {
            uint8* dst = frame + (ptrdiff_t)(row * lines + line) * pitch;
            if (line >= glyphLines) {
                // The character set has 16 lines to a glyph: what lies below them is blank.
                std::memset(dst, 0, columns);
                continue;
            }
            for (uint32 col = 0; col < columns; ++col)
                dst[col] = glyphs[vram[(base + col) & (kVRAMSize - 1)] * kGlyphLines + line];
        }
    }

    const QVCRTCEmulator::CursorInfo cursor = mCRTC.GetCursorInfo();
    // The CRTC may place the cursor outside the visible cells, and the checks keep the write below
    // inside the frame. The text has just been redrawn, so the XOR inverts a fresh cell and does
    // not undo an earlier cursor.
    if (cursor.mLineMask && cursor.mRow < rows && cursor.mColumn < columns && lines > 0) {
        for (uint32 line = 0; line < lines; ++line)
            if (cursor.mLineMask & (1u << line))
                frame[(ptrdiff_t)(cursor.mRow * lines + line) * pitch + cursor.mColumn] ^= 0xFF;
    }
    ++mVideoInfo.mFrameBufferChangeCount;
}

QVVideoPoint QVDeviceBit3FullView::PixelToCaretPos(const QVVideoPoint& pixel) {
    if (pixel.y < 0)
        return {0, 0};
    const QVCRTCEmulator::DisplayInfo display = mCRTC.GetDisplayInfo();
    // At least 1, so that the division below works even if the CRTC reports no lines.
    const sint32 lines = (sint32)std::max<uint32>(display.mLinesPerRow, 1);
    const sint32 row = pixel.y / lines;
    if (row >= (sint32)display.mRows)
        return {(sint32)display.mColumns, (sint32)display.mRows};
    // Rounds to the nearest gap between characters: x = 11 gives column 1 and x = 12 gives column
    // 2. Positions far to the left are caught first, as they would give a negative column.
    const sint32 column = pixel.x < -4 ? 0 : std::min<sint32>((pixel.x + 4) / 8, 80);
    return {column, row};
}

KQRect<sint32> QVDeviceBit3FullView::CharToPixelRect(const KQRect<sint32>& cells) {
    const sint32 lines = (sint32)mCRTC.GetDisplayInfo().mLinesPerRow;
    // Right and bottom are exclusive edges and scale like the others: with 8 lines to a row, cells
    // {2, 1, 5, 2} become pixels {16, 8, 40, 16}.
    return {cells.left * 8, cells.top * lines, cells.right * 8, cells.bottom * lines};
}

int QVDeviceBit3FullView::ReadRawText(uint8* dst, int x, int y, int maxLength) {
    const QVCRTCEmulator::DisplayInfo display = mCRTC.GetDisplayInfo();
    const int rows = (int)display.mRows;
    const int columns = (int)display.mColumns;
    if (x < 0 || y < 0 || x >= columns || y >= rows || maxLength <= 0)
        return 0;
    // Stops at the end of the row: with 80 columns, x = 75 and room for 20, 5 bytes are copied.
    // They are raw screen codes, so inverted characters keep bit 7 set.
    const int count = std::min(columns - x, maxLength);
    const uint32 offset = (uint32)(x + (int)display.mStartAddr + y * columns) & (kVRAMSize - 1);
    std::memcpy(dst, mMemory + kVRAMOffset + offset, (size_t)count);
    return count;
}

bool QVCreateDeviceBit3FullView(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVDeviceBit3FullView;
    // The reference taken here passes to the caller, who has to release it.
    p->AddRef();
    *device = p;
    return true;
}
