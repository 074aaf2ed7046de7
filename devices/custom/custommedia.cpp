// The script methods of images, video outputs, sounds and their parameters, and the serial and
// printer ports, with their class descriptors.
#include <devices/custom/customdevice.h>
#include <devices/custom/vm/vmbinding.h>

#include <chips/audio/audiooutput.h>
#include <core/deviceserial.h>
#include <core/printeroutput.h>
#include <core/scheduler.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32 kOpaque = 0xFF000000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Image

void QVDeviceCustomImage::Init(uint32 width, uint32 height) {
    mBuffer.init((int)width, (int)height, kKQPixmapFormat_XRGB8888);
    for (uint32 y = 0; y < height; ++y)
        std::fill(Row((sint32)y), Row((sint32)y) + width, kInitialPixel);
}

void QVDeviceCustomImage::VMCallClear(sint32 color) {
    const uint32 c = (uint32)color | kOpaque;
    for (sint32 y = 0; y < GetHeight(); ++y)
        std::fill(Row(y), Row(y) + GetWidth(), c);
    mChangeCounter |= 1;
}

sint32 QVDeviceCustomImage::VMCallGetPixel(sint32 x, sint32 y) {
    if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return 0;
    return (sint32)(Row(y)[x] & 0xFFFFFF);
}

void QVDeviceCustomImage::VMCallPutPixel(sint32 x, sint32 y, sint32 color) {
    if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return;
    Row(y)[x] = (uint32)color | kOpaque;
    mChangeCounter |= 1;
}

namespace {

// Clips x, w to 0..limit in 64 bits; false when empty.
bool Clip(sint32 x, sint32 w, sint32 limit, sint32& x1, sint32& x2) {
    x1 = (sint32)std::max<sint64>(x, 0);
    x2 = (sint32)std::min<sint64>((sint64)x + w, limit);
    return x1 < x2;
}

}  // namespace

void QVDeviceCustomImage::VMCallFillRect(sint32 x, sint32 y, sint32 w, sint32 h, sint32 color) {
    sint32 x1, x2, y1, y2;
    if (!Clip(x, w, GetWidth(), x1, x2) || !Clip(y, h, GetHeight(), y1, y2))
        return;
    const uint32 c = (uint32)color | kOpaque;
    for (sint32 row = y1; row < y2; ++row)
        std::fill(Row(row) + x1, Row(row) + x2, c);
    mChangeCounter |= 1;
}

void QVDeviceCustomImage::VMCallInvertRect(sint32 x, sint32 y, sint32 w, sint32 h) {
    sint32 x1, x2, y1, y2;
    if (!Clip(x, w, GetWidth(), x1, x2) || !Clip(y, h, GetHeight(), y1, y2))
        return;
    for (sint32 row = y1; row < y2; ++row) {
        for (uint32 *p = Row(row) + x1, *end = Row(row) + x2; p != end; ++p)
            *p ^= 0x00FFFFFF;
    }
    mChangeCounter |= 1;
}

void QVDeviceCustomImage::VMCallBlt(sint32 dx, sint32 dy, QVDeviceCustomImage* src, sint32 sx, sint32 sy, sint32 w, sint32 h) {
    if (!src || w < 1 || h < 1)
        return;
    // Computed in 64 bits: no argument can wrap past a check.
    const sint64 cx = std::min<sint64>({sx, dx, 0});
    const sint64 cy = std::min<sint64>({sy, dy, 0});
    if (std::min<sint64>(sx, dx) <= -(sint64)w || std::min<sint64>(sy, dy) <= -(sint64)h)
        return;
    if (dx >= GetWidth() || dy >= GetHeight() || sx >= src->GetWidth() || sy >= src->GetHeight())
        return;
    const sint64 w2 = std::min<sint64>({(sint64)w, (sint64)src->GetWidth() - sx, (sint64)GetWidth() - dx}) + cx;
    const sint64 h2 = std::min<sint64>({(sint64)h, (sint64)src->GetHeight() - sy, (sint64)GetHeight() - dy}) + cy;
    if (w2 <= 0 || h2 <= 0)
        return;
    const sint32 srcX = (sint32)(sx - cx), srcY = (sint32)(sy - cy);
    const sint32 dstX = (sint32)(dx - cx), dstY = (sint32)(dy - cy);
    const size_t bytes = (size_t)w2 * 4;
    if (src == this && std::abs((sint64)sx - dx) < w2 && std::abs((sint64)sy - dy) < h2) {
        if (sy < dy) {
            for (sint64 r = h2 - 1; r >= 0; --r)
                memmove(Row(dstY + (sint32)r) + dstX, Row(srcY + (sint32)r) + srcX, bytes);
        } else {
            for (sint64 r = 0; r < h2; ++r)
                memmove(Row(dstY + (sint32)r) + dstX, Row(srcY + (sint32)r) + srcX, bytes);
        }
    } else {
        for (sint64 r = 0; r < h2; ++r)
            memcpy(Row(dstY + (sint32)r) + dstX, src->Row(srcY + (sint32)r) + srcX, bytes);
    }
    mChangeCounter |= 1;
}

void QVDeviceCustomImage::VMCallBltExpand1(sint32 dx, sint32 dy, QVDeviceCustomSegment* segment, sint32 offset,
                                           sint32 stride, sint32 w, sint32 h, sint32 color0, sint32 color1) {
    if (!segment || !segment->mpData || dx < 0 || dy < 0 || w < 1 || h < 1 || dx >= GetWidth() || dy >= GetHeight())
        return;
    if (w > GetWidth() - dx || h > GetHeight() - dy || offset < 0 || (uint32)offset >= segment->mSize)
        return;
    const uint32 rowBytes = ((uint32)w + 7) / 8;
    if (rowBytes > segment->mSize - (uint32)offset)
        return;
    // The last row's start, in 64 bits.
    const sint64 last = (sint64)offset + (sint64)(h - 1) * stride;
    if (stride < 0 && last < 0)
        return;
    if (stride > 0 && last > (sint64)segment->mSize - rowBytes)
        return;
    const uint32 c[2] = {(uint32)color0, (uint32)color1};
    sint64 pos = offset;
    for (sint32 r = 0; r < h; ++r, pos += stride) {
        const uint8* bits = segment->mpData + pos;
        uint32* dst = Row(dy + r) + dx;
        for (sint32 i = 0; i < w; ++i)
            dst[i] = c[(bits[i >> 3] >> (7 - (i & 7))) & 1];
    }
    mChangeCounter |= 1;
}

void QVDeviceCustomImage::VMCallBltTileMap(sint32 dx, sint32 dy, QVDeviceCustomImage* tiles, sint32 tileW, sint32 tileH,
                                           QVDeviceCustomSegment* map, sint32 mapOffset, sint32 mapSkip, sint32 mapW,
                                           sint32 mapH) {
    if (!tiles || !map || !map->mpData || tiles == this)
        return;
    if (tileW < 1 || tileH < 1 || dx < 0 || dy < 0 || mapW < 1 || mapH < 1 || dx >= GetWidth() || dy >= GetHeight())
        return;
    if ((sint64)dx + (sint64)tileW * mapW > GetWidth() || (sint64)dy + (sint64)tileH * mapH > GetHeight())
        return;
    if (tileW > tiles->GetWidth() || (sint64)tileH * 256 > tiles->GetHeight())
        return;
    if (mapOffset < 0 || mapSkip < 0 || (uint32)mapOffset >= map->mSize || (mapH >= 2 && (uint32)mapSkip >= map->mSize))
        return;
    if ((sint64)mapOffset + mapW + (sint64)(mapH - 1) * ((sint64)mapW + mapSkip) - 1 >= (sint64)map->mSize)
        return;
    const size_t bytes = (size_t)tileW * 4;
    for (sint32 r = 0; r < mapH; ++r) {
        const uint8* mapRow = map->mpData + mapOffset + (sint64)r * ((sint64)mapW + mapSkip);
        for (sint32 c = 0; c < mapW; ++c) {
            const sint32 tileY = mapRow[c] * tileH;
            for (sint32 y = 0; y < tileH; ++y)
                memcpy(Row(dy + r * tileH + y) + dx + c * tileW, tiles->Row(tileY + y), bytes);
        }
    }
    mChangeCounter |= 1;
}

// ---------------------------------------------------------------------------------------------
// VideoOutput

namespace {

const uint32 kBlackPixel = 0;

}  // namespace

QVDeviceCustomVideoOutput::QVDeviceCustomVideoOutput(QVDeviceCustom* owner, IQVDeviceVideoManager* manager, const char* name,
                                                     const wchar_t* displayName)
    : mName(name), mDisplayName(displayName), mpOwner(owner), mpManager(manager) {
    mFrameBuffer.data = const_cast<uint32*>(&kBlackPixel);
    mFrameBuffer.width = 1;
    mFrameBuffer.height = 1;
    mFrameBuffer.pitch = 4;
    mFrameBuffer.format = kKQPixmapFormat_XRGB8888;
    mInfo.mHorizScanRate = 15735.0f;
    mInfo.mVertScanRate = 60.0f;
    mInfo.mDisplayArea = KQRect<sint32>{0, 0, 1, 1};
    if (mpManager)
        mpManager->AddVideoOutput(this);
}

QVDeviceCustomVideoOutput::~QVDeviceCustomVideoOutput() {
    if (mpManager)
        mpManager->RemoveVideoOutput(this);
}

void QVDeviceCustomVideoOutput::UpdateFrame() {
    if (mpComposite && mpOwner)
        mpOwner->RunCallback(*mpComposite);
}

const QVDeviceVideoInfo& QVDeviceCustomVideoOutput::GetVideoInfo() {
    if (mpImage) {
        mInfo.mFrameBufferChangeCount = mInfo.mFrameBufferLayoutChangeCount + mpImage->mChangeCounter;
        mpImage->mChangeCounter = (mpImage->mChangeCounter + 1) & ~1u;
    }
    return mInfo;
}

QVVideoPoint QVDeviceCustomVideoOutput::PixelToCaretPos(const QVVideoPoint& pixel) {
    const KQRect<sint32>& a = mInfo.mDisplayArea;
    if (a.right <= a.left || a.bottom <= a.top)
        return {0, 0};
    const sint32 columns = mInfo.mTextColumns, rows = mInfo.mTextRows;
    const sint32 column = (sint32)std::lround((double)columns * (pixel.x + 0.5 - a.left) / (a.right - a.left));
    const sint32 row = (sint32)std::floor((double)rows * (pixel.y + 0.5 - a.top) / (a.bottom - a.top));
    if (row < 0)
        return {0, 0};
    if (row >= rows)
        return {columns, rows - 1};
    return {std::clamp(column, 0, columns), row};
}

KQRect<sint32> QVDeviceCustomVideoOutput::CharToPixelRect(const KQRect<sint32>& rect) {
    const KQRect<sint32>& a = mInfo.mDisplayArea;
    if (a.right <= a.left || a.bottom <= a.top || mInfo.mTextRows <= 0 || mInfo.mTextColumns <= 0)
        return KQRect<sint32>{0, 0, 0, 0};
    const double sx = (double)(a.right - a.left) / mInfo.mTextColumns;
    const double sy = (double)(a.bottom - a.top) / mInfo.mTextRows;
    return KQRect<sint32>{a.left + (sint32)std::lround(rect.left * sx), a.top + (sint32)std::lround(rect.top * sy),
                          a.left + (sint32)std::lround(rect.right * sx), a.top + (sint32)std::lround(rect.bottom * sy)};
}

int QVDeviceCustomVideoOutput::ReadRawText(uint8* dst, int x, int y, int maxLength) {
    const sint32 columns = mInfo.mTextColumns, rows = mInfo.mTextRows;
    if (x < 0 || y < 0 || !mpPreCopy || x >= columns || y >= rows)
        return 0;
    if (mpOwner)
        mpOwner->RunCallback(*mpPreCopy);
    QVDeviceCustomSegment* seg = mpTextSegment;
    if (!seg || !seg->mpData || mTextOffset < 0 || (uint32)mTextOffset >= seg->mSize)
        return 0;
    const uint64 needed = (uint64)rows * columns + (uint64)(rows - 1) * (uint64)mTextRowSkip;
    if (seg->mSize - (uint32)mTextOffset < needed)
        return 0;
    const int n = std::min(columns - x, maxLength);
    if (n <= 0)
        return 0;
    memcpy(dst, seg->mpData + mTextOffset + (uint64)y * ((uint64)columns + mTextRowSkip) + x, (size_t)n);
    return n;
}

uint32 QVDeviceCustomVideoOutput::GetActivityCounter() {
    if (mActivityCounter & 1)
        ++mActivityCounter;
    return mActivityCounter;
}

void QVDeviceCustomVideoOutput::VMCallSetPAR(sint32 numerator, sint32 denominator) {
    if (numerator > 0 && denominator > 0)
        mInfo.mPixelAspectRatio = std::clamp((double)numerator / denominator, 0.01, 100.0);
}

void QVDeviceCustomVideoOutput::VMCallSetImage(QVDeviceCustomImage* image) {
    if (!image)
        return;
    mpImage = image;
    static_cast<KQPixmap&>(mFrameBuffer) = image->mBuffer;
    ++mInfo.mFrameBufferLayoutChangeCount;
    mInfo.mbSignalValid = true;
    mInfo.mDisplayArea = KQRect<sint32>{0, 0, image->GetWidth(), image->GetHeight()};
}

void QVDeviceCustomVideoOutput::VMCallMarkActive() { mActivityCounter |= 1; }

void QVDeviceCustomVideoOutput::VMCallSetPassThrough(sint32 on) { mInfo.mbSignalPassThrough = on != 0; }

void QVDeviceCustomVideoOutput::VMCallSetTextArea(sint32 columns, sint32 rows) {
    if (columns > 0 && rows > 0) {
        mInfo.mTextColumns = std::min(columns, 2048);
        mInfo.mTextRows = std::min(rows, 2048);
    } else {
        mInfo.mTextColumns = 0;
        mInfo.mTextRows = 0;
    }
}

void QVDeviceCustomVideoOutput::VMCallSetCopyTextSource(QVDeviceCustomSegment* segment, sint32 offset, sint32 rowSkip) {
    if (!segment || offset < 0 || rowSkip < 0 || (uint32)offset >= segment->mSize)
        return;
    mpTextSegment = segment;
    mTextOffset = offset;
    mTextRowSkip = rowSkip;
}

// ---------------------------------------------------------------------------------------------
// SoundParams and Sound

void QVDeviceCustomSoundParams::VMCallSetPan(sint32 numerator, sint32 denominator) {
    mPan = denominator ? std::clamp((float)numerator / (float)denominator, -1.0f, 1.0f) : 0.0f;
}

void QVDeviceCustomSoundParams::VMCallSetVolume(sint32 numerator, sint32 denominator) {
    if (denominator > 0 && numerator < denominator)
        mVolume = numerator < 0 ? 0.0f : (float)numerator / (float)denominator;
    else
        mVolume = 1.0f;
}

void QVDeviceCustomSoundParams::VMCallSetRate(sint32 numerator, sint32 denominator) {
    if (numerator >= 0 && denominator >= 1)
        mRate = std::clamp((float)numerator / (float)denominator, 0.1f, 10.0f);
    else
        mRate = 1.0f;
}

void QVDeviceCustomSoundParams::VMCallSetLooping(sint32 on) { mbLooping = on != 0; }

QVDeviceCustomSound::QVDeviceCustomSound(IQVSyncAudioSamplePlayer* player) : mpPlayer(player) {
    if (mpPlayer) {
        QVAudioGroupDesc desc;
        desc.mMix = 4;
        mpGroup = mpPlayer->CreateGroup(desc).release();
    }
}

QVDeviceCustomSound::~QVDeviceCustomSound() {
    if (mpGroup) {
        mpGroup->StopAllSounds();
        mpGroup->Release();
    }
    if (mpSample)
        mpSample->Release();
}

void QVDeviceCustomSound::SetSoundData(std::vector<sint16> samples, uint32 samplingRate) {
    mSamples = std::move(samples);
    mSampleRate = samplingRate;
    if (!mpPlayer)
        return;
    QVAudioSoundSamplingRate rate;
    rate.mValue = (float)samplingRate;
    rate.mKind = 0;
    IQVAudioSampleHandle* handle =
        mpPlayer->RegisterSample(kqvector_view<const sint16>(mSamples.data(), mSamples.size()), rate, 1.0f).release();
    if (mpSample)
        mpSample->Release();
    mpSample = handle;
}

void QVDeviceCustomSound::VMCallPlay(QVDeviceCustomSoundParams* params) {
    if (!params || !mpSample || !mpGroup || !mpPlayer)
        return;
    mpGroup->StopAllSounds();
    QVSoundParams p;
    p.mRateFactor = params->mRate;
    p.mVolume = params->mVolume;
    p.mPan = params->mPan;
    p.mbLooping = params->mbLooping;
    mpPlayer->AddSound(*mpGroup, 0, *mpSample, p);
}

void QVDeviceCustomSound::VMCallStopAll() {
    if (mpGroup)
        mpGroup->StopAllSounds();
}

// ---------------------------------------------------------------------------------------------
// SerialPort

QVDeviceCustomSerialPort::QVDeviceCustomSerialPort(QVDeviceCustom& owner) : QVDeviceCustomPort(owner, false) {
    mBus.SetOnAttach([this] {
        if (IQVDeviceSerial* serial = Attached())
            serial->SetOnReadReady([this] { OnReadReady(); });
    });
    mBus.SetOnDetach([this] {
        if (IQVDeviceSerial* serial = Attached())
            serial->SetOnReadReady(nullptr);
    });
}

QVDeviceCustomSerialPort::~QVDeviceCustomSerialPort() {
    if (IQVDeviceSerial* serial = Attached())
        serial->SetOnReadReady(nullptr);
    mBus.SetOnAttach(nullptr);
    mBus.SetOnDetach(nullptr);
}

IQVDeviceSerial* QVDeviceCustomSerialPort::Attached() const { return mBus.GetChildAsInterface<IQVDeviceSerial>(); }

void QVDeviceCustomSerialPort::RaiseError(uint32 n) {
    if (QVVMThread* waiter = mErrorQueue.GetNext()) {
        (void)waiter;
        mErrorQueue.ResumeInt((sint32)n);
        return;
    }
    mPendingErrors |= 1u << (n - 1);
}

sint32 QVDeviceCustomSerialPort::VMCallRead(sint32 baud) {
    IQVDeviceSerial* serial = Attached();
    if (!serial)
        return -1;
    uint8 c = 0;
    if (baud > 0) {
        bool framingError = false;
        if (!serial->Read((uint32)baud, c, framingError))
            return -1;
        if (framingError)
            RaiseError(1);
        return c;
    }
    uint32 rate = 0;
    if (!serial->Read(rate, c))
        return -1;
    return c;
}

sint32 QVDeviceCustomSerialPort::VMCallReadWait(sint32 baud, QVVMDomain& domain) {
    const sint32 c = VMCallRead(baud);
    if (c >= 0 || !domain.mpCurrentThread)
        return c;
    mReadBaud = baud;
    mReadQueue.Suspend(*domain.mpCurrentThread);
    return -1;
}

void QVDeviceCustomSerialPort::OnReadReady() {
    if (mReadQueue.IsEmpty())
        return;
    const sint32 c = VMCallRead(mReadBaud);
    if (c >= 0)
        mReadQueue.ResumeInt(c);
}

void QVDeviceCustomSerialPort::VMCallWrite(sint32 value, sint32 baud) {
    if (IQVDeviceSerial* serial = Attached())
        serial->Write(baud < 1 ? 0 : (uint32)baud, (uint8)value);
}

sint32 QVDeviceCustomSerialPort::VMCallWaitError(QVVMDomain& domain) {
    if (mPendingErrors) {
        const uint32 bit = (uint32)__builtin_ctz(mPendingErrors);
        mPendingErrors &= ~(1u << bit);
        return (sint32)(bit + 1);
    }
    if (domain.mpCurrentThread)
        mErrorQueue.Suspend(*domain.mpCurrentThread);
    return 0;
}

sint32 QVDeviceCustomSerialPort::VMCallBaudToCyclesPerByte(sint32 baud) {
    const QVScheduler* s = mOwner.GetScheduler();
    const double rate = s && s->GetRateDenominator() ? (double)s->GetRateNumerator() / s->GetRateDenominator() : 1789772.5;
    const double cycles = std::round(rate / ((double)std::max(baud, 10) * 0.1));
    return (sint32)std::max(cycles, 1.0);
}

// ---------------------------------------------------------------------------------------------
// PrinterPort

QVDeviceCustomPrinterPort::QVDeviceCustomPrinterPort(QVDeviceCustom& owner) : QVDeviceCustomPort(owner, true) {
    mBus.SetOnAttach([this] {
        if (IQVPrinterOutput* output = mBus.GetChildAsInterface<IQVPrinterOutput>()) {
            output->AddRef();
            if (mpOutput)
                mpOutput->Release();
            mpOutput = output;
        }
    });
    mBus.SetOnDetach([this] {
        if (mpOutput && mpOutput == mBus.GetChildAsInterface<IQVPrinterOutput>()) {
            mpOutput->Release();
            mpOutput = nullptr;
        }
    });
}

QVDeviceCustomPrinterPort::~QVDeviceCustomPrinterPort() {
    mBus.SetOnAttach(nullptr);
    mBus.SetOnDetach(nullptr);
    if (mpOutput)
        mpOutput->Release();
    mpOutput = nullptr;
}

IQVPrinterOutput* QVDeviceCustomPrinterPort::GetOutput() {
    if (IQVPrinterOutput* attached = mBus.GetChildAsInterface<IQVPrinterOutput>())
        return attached;
    if (!mpOutput) {
        if (auto* manager = static_cast<IQVPrinterOutputManager*>(mOwner.GetService(kQVServiceID_PrinterOutputManager))) {
            const KQStringW& name = mOwner.GetDescriptionName();
            mpOutput = manager->CreatePrinterOutput(name.empty() ? L"Custom device" : name.c_str());
        }
    }
    return mpOutput;
}

void QVDeviceCustomPrinterPort::VMCallWriteRaw(sint32 c) {
    if (IQVPrinterOutput* output = GetOutput()) {
        const uint8 b = (uint8)c;
        output->WriteRaw(&b, 1);
    }
}

void QVDeviceCustomPrinterPort::VMCallWriteUnicode(sint32 c) {
    if ((uint32)c > 0x10FFFF || ((uint32)c >= 0xD800 && (uint32)c <= 0xDFFF))
        return;
    if (IQVPrinterOutput* output = GetOutput()) {
        const wchar_t ch = (wchar_t)c;
        output->WriteUnicode(&ch, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Class descriptors

#define QV_METHODS(type, name, ...)                                                          \
    namespace {                                                                              \
    constexpr QVVMExternalMethod k##type##Methods[] = {__VA_ARGS__};                          \
    }                                                                                        \
    const QVVMObjectClass type::kVMObjectClass{name, k##type##Methods, std::size(k##type##Methods)};

using QVImage_ = QVDeviceCustomImage;
QV_METHODS(QVDeviceCustomImage, "Image",
           QVVMBindMethod<&QVImage_::VMCallClear>("clear"),
           QVVMBindMethod<&QVImage_::VMCallGetPixel>("get_pixel"),
           QVVMBindMethod<&QVImage_::VMCallPutPixel>("put_pixel"),
           QVVMBindMethod<&QVImage_::VMCallFillRect>("fill_rect"),
           QVVMBindMethod<&QVImage_::VMCallInvertRect>("invert_rect"),
           QVVMBindMethod<&QVImage_::VMCallBlt>("blt"),
           QVVMBindMethod<&QVImage_::VMCallBltExpand1>("blt_expand_1"),
           QVVMBindMethod<&QVImage_::VMCallBltTileMap>("blt_tile_map"))

using QVVideo_ = QVDeviceCustomVideoOutput;
QV_METHODS(QVDeviceCustomVideoOutput, "VideoOutput",
           QVVMBindMethod<&QVVideo_::VMCallSetPAR>("set_par"),
           QVVMBindMethod<&QVVideo_::VMCallSetImage>("set_image"),
           QVVMBindMethod<&QVVideo_::VMCallMarkActive>("mark_active"),
           QVVMBindMethod<&QVVideo_::VMCallSetPassThrough>("set_pass_through"),
           QVVMBindMethod<&QVVideo_::VMCallSetTextArea>("set_text_area"),
           QVVMBindMethod<&QVVideo_::VMCallSetCopyTextSource>("set_copy_text_source"))

using QVParams_ = QVDeviceCustomSoundParams;
QV_METHODS(QVDeviceCustomSoundParams, "SoundParams",
           QVVMBindMethod<&QVParams_::VMCallSetPan>("set_pan"),
           QVVMBindMethod<&QVParams_::VMCallSetVolume>("set_volume"),
           QVVMBindMethod<&QVParams_::VMCallSetRate>("set_rate"),
           QVVMBindMethod<&QVParams_::VMCallSetLooping>("set_looping"))

QV_METHODS(QVDeviceCustomSound, "Sound",
           QVVMBindMethod<&QVDeviceCustomSound::VMCallPlay>("play"),
           QVVMBindMethod<&QVDeviceCustomSound::VMCallStopAll>("stop_all"))

using QVSerial_ = QVDeviceCustomSerialPort;
QV_METHODS(QVDeviceCustomSerialPort, "SerialPort",
           QVVMBindMethod<&QVSerial_::VMCallRead>("read"),
           QVVMBindMethod<&QVSerial_::VMCallReadWait>("read_wait", kQVVMMethodSuspendAny),
           QVVMBindMethod<&QVSerial_::VMCallWrite>("write"),
           QVVMBindMethod<&QVSerial_::VMCallWaitError>("wait_error", kQVVMMethodSuspendAny),
           QVVMBindMethod<&QVSerial_::VMCallBaudToCyclesPerByte>("baud_to_cycles_per_byte"))

QV_METHODS(QVDeviceCustomPrinterPort, "PrinterPort",
           QVVMBindMethod<&QVDeviceCustomPrinterPort::VMCallWriteRaw>("write_raw"),
           QVVMBindMethod<&QVDeviceCustomPrinterPort::VMCallWriteUnicode>("write_unicode"))

#undef QV_METHODS
