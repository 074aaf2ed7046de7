/*
 * Emulates an 80-column card whose picture is redrawn from video memory on demand. Register writes
 * go to the CRT controller, while writes through the movable window are copied into mMemory and
 * invalidate the controller's image when they change a byte; UpdateFrame draws only after an
 * invalidation. mMemory holds the firmware, video memory, a mirror of it and the character sets
 * back to back. The memory, firmware and bus pointers must be set before Init, which uses them.
 */
#include <devices/pbi/card1090.h>

#include <core/devicedefinitions.h>
#include <devices/pbi/crtccard.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

#include <algorithm>
#include <cstring>

namespace card1090_impl {

constexpr int kLayerPriority = 48;
constexpr float kCharacterClockHz = 1789772.5f;
constexpr uint32 kLatchAddress = 0xD1FA;
constexpr uint32 kDataAddress = 0xD1FB;
constexpr uint32 kApertureAddress = 0xD1FC;

// XOR that turns the card's internal character codes back into ATASCII, by the top three bits.
constexpr uint8 kConvTab[8] = {0x20, 0x60, 0x40, 0x00, 0x20, 0x60, 0x40, 0x00};

}  // namespace card1090_impl

namespace c1090 = card1090_impl;

QVDevice1090::QVDevice1090() {
    // The array has no initializer, and QVCRTCCardLoadImage compares the old bytes with $FF when
    // an image is missing; filled first, a missing image counts as no change.
    std::memset(mMemory, 0xFF, sizeof mMemory);
    mCRTC.Init(0, c1090::kCharacterClockHz);
    mVideoInfo.mFrameBufferLayoutChangeCount = 1;
    mVideoInfo.mTextRows = (sint32)kRows;
    mVideoInfo.mTextColumns = (sint32)kColumns;
    mVideoInfo.mPixelAspectRatio = (double)(3.0f / 7.0f);
    mVideoInfo.mDisplayArea = {0, 0, kWidth, kHeight};
}

QVDevice1090::~QVDevice1090() = default;

void QVDevice1090::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("1090"); }

bool QVDevice1090::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = c1090::kLatchAddress;
    end = 0xD1FF;
    return true;
}

void QVDevice1090::Init() {
    if (mpMemory) {
        QVMemoryManager& mm = *mpMemory;
        // The layer points straight into mMemory, so a firmware reload shows through it without
        // remapping. SelectPBIDevice switches it on and off.
        mpFirmwareLayer = mm.CreateLayer(c1090::kLayerPriority, mMemory + kFirmwareOffset, 0xD8, 0x08, true);
        mm.SetLayerName(mpFirmwareLayer, "1090 firmware");

        QVMemoryHandlerTable regs;
        // The layer covers the whole page $D1 though only three addresses matter, so accesses the
        // handlers decline must pass to whatever lies below.
        regs.mbPassReads = regs.mbPassAnticReads = regs.mbPassWrites = true;
        regs.mpThis = this;
        regs.BindDebugReadHandler<&QVDevice1090::OnRegisterDebugRead>();
        regs.BindReadHandler<&QVDevice1090::OnRegisterRead>();
        regs.BindWriteHandler<&QVDevice1090::OnRegisterWrite>();
        mpRegisterLayer = mm.CreateLayer(c1090::kLayerPriority, regs, 0xD1, 0x01);
        mm.SetLayerName(mpRegisterLayer, "1090 registers");
        mm.EnableLayer(mpRegisterLayer, true);

        QVMemoryHandlerTable aperture;
        aperture.mbPassReads = aperture.mbPassAnticReads = aperture.mbPassWrites = true;
        aperture.mpThis = this;
        aperture.BindWriteHandler<&QVDevice1090::OnApertureWrite>();
        mpApertureLayer = mm.CreateLayer(c1090::kLayerPriority, aperture, 0x00, 0x08);
        mm.SetLayerName(mpApertureLayer, "1090 VRAM write-through aperture");
        mm.EnableLayer(mpApertureLayer, kQVMemoryAccessMode_W, true);
    }

    ReloadFirmware();
    mFrame.init(kWidth, kHeight, kKQPixmapFormat_Pal1);
    std::memcpy(const_cast<uint32*>(mFrame.palette), mPalette, sizeof mPalette);
    for (sint32 y = 0; y < kHeight; ++y)
        std::memset((uint8*)mFrame.data + y * mFrame.pitch, 0, kColumns);
    mCRTC.Init(0, c1090::kCharacterClockHz);
    ColdReset();

    if (mpPBI && !mbOnPBI) {
        mpPBI->AddDevice(this);
        mbOnPBI = true;
    }
    mpVideoManager = static_cast<IQVDeviceVideoManager*>(GetService(kQVServiceID_VideoOutputManager));
    if (mpVideoManager)
        mpVideoManager->AddVideoOutput(this);
}

// The video manager and the bus let go of the device before its layers are deleted. mpMemory is
// cleared after that, and from then on SelectPBIDevice and SetApertureBase skip their layer calls.
void QVDevice1090::Shutdown() {
    if (mpVideoManager) {
        mpVideoManager->RemoveVideoOutput(this);
        mpVideoManager = nullptr;
    }
    if (mpPBI && mbOnPBI) {
        mpPBI->RemoveDevice(this);
        mbOnPBI = false;
    }
    mpPBI = nullptr;
    if (mpMemory)
        for (QVMemoryLayer** layer : {&mpFirmwareLayer, &mpRegisterLayer, &mpApertureLayer})
            mpMemory->DeleteLayerPtr(layer);
    mpMemory = nullptr;
    mpFirmware = nullptr;
}

void QVDevice1090::ColdReset() {
    // The mirror directly follows video memory, so one fill of double length resets both and keeps
    // them equal.
    std::memset(mMemory + kVRAMOffset, 0xFF, 2 * kVRAMSize);
    mAddressLatch = 0;
    mCRTC.Reset();
    mCRTC.CheckTimingChanged();
    UpdateScanRates();
    SetApertureBase(0);
}

// ---- firmware ----------------------------------------------------------------------------------

bool QVDevice1090::ReloadFirmware() {
    QVDeviceFirmwareStatus firmware;
    QVDeviceFirmwareStatus charset;
    const bool changed =
        QVCRTCCardLoadImage(mpFirmware, "1090firmware", mMemory + kFirmwareOffset, kFirmwareSize, firmware);
    const bool charsetChanged =
        QVCRTCCardLoadImage(mpFirmware, "1090charset", mMemory + kCharsetOffset, kCharsetSize, charset);
    mFirmwareStatus = QVCRTCCardStatus(firmware, charset);
    // Only sets the flag: UpdateFrame clears it when it rebuilds the drawing copy, so a later
    // reload without a change cannot cancel a pending rebuild.
    if (charsetChanged)
        mbCharsetChanged = true;
    return changed || charsetChanged;
}

// ---- parallel bus ------------------------------------------------------------------------------

void QVDevice1090::GetPBIDeviceInfo(QVPBIDeviceInfo& info) const {
    info.mDeviceId = 0x02;
    info.mbHasIrq = false;
}

void QVDevice1090::SelectPBIDevice(bool enable) {
    if (mbSelected == enable)
        return;
    mbSelected = enable;
    if (mpMemory && mpFirmwareLayer)
        mpMemory->EnableLayer(mpFirmwareLayer, enable);
}

// ---- registers and video memory ----------------------------------------------------------------

// The data register reads back the register the index latch selects, as the controller does.
sint32 QVDevice1090::OnRegisterRead(uint32 address) {
    if (address == c1090::kDataAddress)
        return mCRTC.ReadByte(mAddressLatch);
    // Only the data address answers; -1 leaves every other address in the page, the index
    // included, to the layers below.
    return -1;
}

sint32 QVDevice1090::OnRegisterDebugRead(uint32 address) {
    if (address == c1090::kDataAddress)
        return mCRTC.DebugReadByte(mAddressLatch);
    return -1;
}

bool QVDevice1090::OnRegisterWrite(uint32 address, uint8 value) {
    switch (address) {
        case c1090::kLatchAddress:
            mAddressLatch = value & 0x1F;
            break;
        case c1090::kDataAddress:
            mCRTC.WriteByte(mAddressLatch, value);
            if (value)
                ++mActivityCounter;
            break;
        case c1090::kApertureAddress:
            // Rounds down to a 2 KB boundary: $9D becomes page $98, a window at $9800-$9FFF.
            // OnApertureWrite relies on this alignment when it takes the low 11 address bits as
            // the offset.
            SetApertureBase(value & 0xF8);
            break;
        default:
            break;
    }
    return false;  // the select register and the memory below see every write
}

bool QVDevice1090::OnApertureWrite(uint32 address, uint8 value) {
    const uint32 offset = address & (kVRAMSize - 1);
    uint8& byte = mMemory[kVRAMOffset + offset];
    if (byte != value) {
        byte = value;
        // Kept identical to video memory so that UpdateFrame and ReadRawText can read past its end
        // instead of wrapping at every byte.
        mMemory[kMirrorOffset + offset] = value;
        mCRTC.InvalidateImage();
    }
    return false;
}

void QVDevice1090::SetApertureBase(uint32 page) {
    mApertureBase = page << 8;
    if (mpMemory && mpApertureLayer)
        mpMemory->SetLayerAddressRange(mpApertureLayer, page, kVRAMSize >> 8);
}

// ---- picture -----------------------------------------------------------------------------------

void QVDevice1090::UpdateScanRates() {
    const QVCRTCEmulator::ScanRates rates = mCRTC.GetScanRates();
    mVideoInfo.mHorizScanRate = rates.mHorizontalHz;
    mVideoInfo.mVertScanRate = rates.mVerticalHz;
    mVideoInfo.mbSignalValid = QVCRTCCardSignalValid(rates.mHorizontalHz, rates.mVerticalHz);
}

void QVDevice1090::Tick(uint32 ticks) {
    mCRTC.Advance((float)ticks / 300.0f);
    // Register writes do not touch mVideoInfo themselves; new timing reaches it here, at the next
    // tick.
    if (mCRTC.CheckTimingChanged())
        UpdateScanRates();
}

void QVDevice1090::UpdateFrame() {
    if (!mCRTC.CheckImageInvalidated() || !mFrame.data)
        return;

    uint8* active = mMemory + kActiveCharsetOffset;
    if (mbCharsetChanged) {
        mbCharsetChanged = false;
        const uint8* rom = mMemory + kCharsetOffset;
        // 128 glyphs of 8 bytes fill the first half; the second holds their complement, so codes
        // $80-$FF draw as inverse video without a test in the drawing loop.
        for (uint32 i = 0; i < 0x400; ++i) {
            active[i] = rom[i];
            active[i + 0x400] = (uint8)~rom[i];
        }
    }

    // Masking only the start is enough: from $7C0 the 1920 characters end at $F3F, inside the
    // mirror that follows the 2 KB of video memory.
    const uint32 start = mCRTC.GetDisplayInfo().mStartAddr & (kVRAMSize - 1);
    const uint8* vram = mMemory + kVRAMOffset + start;
    uint8* frame = (uint8*)mFrame.data;
    const ptrdiff_t pitch = mFrame.pitch;
    for (uint32 row = 0; row < kRows; ++row) {
        const uint8* chars = vram + row * kColumns;
        for (uint32 line = 0; line < 8; ++line) {
            uint8* dst = frame + (ptrdiff_t)(row * 8 + line) * pitch;
            for (uint32 col = 0; col < kColumns; ++col)
                dst[col] = active[chars[col] * 8 + line];
        }
    }

    const QVCRTCEmulator::CursorInfo cursor = mCRTC.GetCursorInfo();
    // The frame has a fixed 80 x 24 cells whatever the controller is programmed to, so a cursor
    // outside it must be dropped. All cells were just rewritten, so the XOR cannot toggle an old
    // cursor.
    if (cursor.mLineMask && cursor.mRow < kRows && cursor.mColumn < kColumns) {
        for (uint32 line = 0; line < 8; ++line)
            if (cursor.mLineMask & (1u << line))
                frame[(ptrdiff_t)(cursor.mRow * 8 + line) * pitch + cursor.mColumn] ^= 0xFF;
    }
    ++mVideoInfo.mFrameBufferChangeCount;
}

QVVideoPoint QVDevice1090::PixelToCaretPos(const QVVideoPoint& pixel) {
    if (pixel.y < 0)
        return {0, 0};
    if (pixel.y >= kHeight)
        return {(sint32)kColumns, (sint32)kRows};
    // Rounds to the nearer cell edge: x 11 gives column 1, x 12 gives column 2. Column 80, after
    // the last character, is a valid result.
    const sint32 column = pixel.x < -4 ? 0 : std::min<sint32>((pixel.x + 4) / 8, (sint32)kColumns);
    return {column, pixel.y / 8};
}

KQRect<sint32> QVDevice1090::CharToPixelRect(const KQRect<sint32>& cells) {
    return {cells.left * 8, cells.top * 8, cells.right * 8, cells.bottom * 8};
}

int QVDevice1090::ReadRawText(uint8* dst, int x, int y, int maxLength) {
    const QVCRTCEmulator::DisplayInfo display = mCRTC.GetDisplayInfo();
    const int rows = (int)display.mRows;
    const int columns = (int)display.mColumns;
    // The limits are the controller's programmed size, not the fixed 80 x 24 of the picture. Text
    // does not continue on the next row: count ends at the right edge or at maxLength.
    if (x < 0 || y < 0 || x >= columns || y >= rows || maxLength <= 0)
        return 0;
    const int count = std::min(columns - x, maxLength);
    const uint8* src = mMemory + kVRAMOffset + ((uint32)(x + (int)display.mStartAddr + y * columns) & (kVRAMSize - 1));
    // The top three bits pick the XOR: $21 uses $60 and gives $41, 'A'; $A1 gives $C1, so the
    // inverse bit survives.
    for (int i = 0; i < count; ++i)
        dst[i] = src[i] ^ c1090::kConvTab[src[i] >> 5];
    return count;
}

bool QVCreateDevice1090(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVDevice1090;
    p->AddRef();
    *device = p;
    return true;
}
