// The records a custom-device description creates: segments, memory layers, the SIO device
// table's records, and the script-visible objects of the other declarable classes (threads,
// conditions, controller ports, the PBI device, images, video outputs, sounds, sound parameter
// sets, serial and printer ports) and of the special objects. Segments, layers and SIO records
// live in the device's description allocator; objects that own resources are kept in the
// device's lists and destroyed at teardown. Emulation thread only.
#pragma once

#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicesio.h>
#include <machine/machinedevices.h>
#include <devices/custom/vm/vmdomain.h>
#include <pixmap/pixmap.h>

#include <vector>

class QVDeviceCustom;
class QVMemoryLayer;
class IQVDeviceControllerPort;
class IQVDeviceVideoManager;

// A script-visible class without methods of its own yet.
#define QV_CUSTOM_VM_CLASS static const QVVMObjectClass kVMObjectClass

// The unit of device memory. Every method checks its range (lengths and differences compared
// unsigned) and does nothing, or yields 0, when it is out of range.
struct QVDeviceCustomSegment final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    sint32 VMCallGetLength();
    void VMCallClear(sint32 value);
    void VMCallFill(sint32 offset, sint32 value, sint32 count);
    void VMCallXorConst(sint32 offset, sint32 value, sint32 count);
    void VMCallReverseBits(sint32 offset, sint32 count);
    void VMCallTranslate(sint32 dstOffset, QVDeviceCustomSegment* src, sint32 srcOffset, sint32 count,
                         QVDeviceCustomSegment* table, sint32 tableOffset);
    void VMCallCopy(sint32 dstOffset, QVDeviceCustomSegment* src, sint32 srcOffset, sint32 count);
    void VMCallCopyRect(sint32 dstOffset, sint32 dstSkip, QVDeviceCustomSegment* src, sint32 srcOffset, sint32 srcSkip,
                        sint32 width, sint32 height);
    sint32 VMCallReadByte(sint32 offset);
    void VMCallWriteByte(sint32 offset, sint32 value);
    sint32 VMCallReadWord(sint32 offset);
    void VMCallWriteWord(sint32 offset, sint32 value);
    sint32 VMCallReadRevWord(sint32 offset);
    void VMCallWriteRevWord(sint32 offset, sint32 value);

    const char* mpName;
    uint8* mpData;
    const uint8* mpInitData;  // null: zero fill
    uint32 mSize;
    uint32 mInitLength;
    bool mbNonVolatile;
    bool mbReadOnly;
};

// One entry of a control layer's read or write table.
struct QVDeviceCustomBinding {
    enum Kind : uint8 {
        kUnbound = 0,
        kConstant = 1,  // reads: the argument's low byte
        kBlock = 2,     // writes: swallowed
        kNetwork = 3,   // the device server
        kScript = 4,    // low half: binding function, high half: debug-read function
        kVariable = 5,  // the global slot
    };

    uint8 mKind;
    uint32 mArg;
};

struct QVDeviceCustomMemoryLayer final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    QVDeviceCustom* mpOwner;
    const char* mpName;
    QVMemoryLayer* mpLayer;
    uint32 mAddress;
    uint32 mSize;
    QVDeviceCustomBinding* mpReadTable;   // control layers only
    QVDeviceCustomBinding* mpWriteTable;  // control layers only
    QVDeviceCustomSegment* mpSegment;     // segment layers only
    uint32 mSegmentOffset;
    uint32 mMaxSegmentOffset;
    bool mbRightWindow;
    bool mbLeftWindow;
    bool mbCCTL;
    bool mbAutoPBI;
    bool mbAutoOSROM;
    bool mbAutoBASICROM;
    bool mbAutoSelfTestROM;
    bool mbLeftActive;
    bool mbWriteThrough;
    uint8 mEnableModes;

    bool IsCartridgeLayer() const { return mbRightWindow || mbLeftWindow || mbCCTL; }

    void VMCallSetOffset(sint32 offset);
    void VMCallSetSegmentAndOffset(QVDeviceCustomSegment* segment, sint32 offset);
    void VMCallSetModes(sint32 read, sint32 write);
    void VMCallSetReadOnly(sint32 readOnly);
    void VMCallSetBaseAddress(sint32 address);
    bool FollowsROM() const { return mbAutoOSROM || mbAutoBASICROM || mbAutoSelfTestROM; }
};

// The answer to one SIO command.
struct QVDeviceCustomSIOCommand {
    QVDeviceCustomSegment* mpSegment;
    const uint8* mpData;
    uint32 mOffset;
    uint32 mLength;
    bool mbReceive;
    bool mbAllowAccel;
    const QVVMFunction* mpScript;
};

struct QVDeviceCustomSIODevice final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    bool mbAllowAccel;
    QVDeviceCustomSIOCommand* mpCommands[256];
};

// Objects that own something beyond the description allocator; destroyed at teardown.
class QVDeviceCustomObject : public QVVMObject {
public:
    virtual ~QVDeviceCustomObject() = default;
};

class QVDeviceCustomThreadObject final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;

    sint32 VMCallIsRunning();
    void VMCallRun(const QVVMFunction* function);
    void VMCallInterrupt();
    static void VMCallSleep(sint32 cycles, QVVMDomain& domain);
    void VMCallJoin(QVVMDomain& domain);

    QVDeviceCustom* mpOwner = nullptr;
    QVVMThread mThread;
    const char* mpName = nullptr;
};

class QVDeviceCustomCondition final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;

    void VMCallWait(QVVMDomain& domain);
    void VMCallSignal();
    void VMCallBroadcast();

    QVDeviceCustom* mpOwner = nullptr;
    QVVMThreadWaitQueue mQueue;
};

class QVDeviceCustomControllerPort final : public QVVMObject {
public:
    QV_CUSTOM_VM_CLASS;

    void VMCallSetPaddleA(sint32 position);
    void VMCallSetPaddleB(sint32 position);
    void VMCallSetTrigger(sint32 pressed);
    void VMCallSetDirs(sint32 bits);

    IQVDeviceControllerPort* mpPort = nullptr;  // one reference
    int mIndex = 0;
};

struct QVDeviceCustomPBIDevice final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    void VMCallAssertIRQ();
    void VMCallNegateIRQ();

    QVDeviceCustom* mpOwner;
};

class QVDeviceCustomImage final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;
    static constexpr uint32 kInitialPixel = 0xFFFF00FF;

    // XRGB8888, every pixel kInitialPixel.
    void Init(uint32 width, uint32 height);

    sint32 GetWidth() const { return mBuffer.width; }
    sint32 GetHeight() const { return mBuffer.height; }
    uint32* Row(sint32 y) { return (uint32*)((uint8*)mBuffer.data + mBuffer.pitch * (ptrdiff_t)y); }

    void VMCallClear(sint32 color);
    sint32 VMCallGetPixel(sint32 x, sint32 y);
    void VMCallPutPixel(sint32 x, sint32 y, sint32 color);
    void VMCallFillRect(sint32 x, sint32 y, sint32 w, sint32 h, sint32 color);
    void VMCallInvertRect(sint32 x, sint32 y, sint32 w, sint32 h);
    void VMCallBlt(sint32 dx, sint32 dy, QVDeviceCustomImage* src, sint32 sx, sint32 sy, sint32 w, sint32 h);
    void VMCallBltExpand1(sint32 dx, sint32 dy, QVDeviceCustomSegment* segment, sint32 offset, sint32 stride, sint32 w,
                          sint32 h, sint32 color0, sint32 color1);
    void VMCallBltTileMap(sint32 dx, sint32 dy, QVDeviceCustomImage* tiles, sint32 tileW, sint32 tileH,
                          QVDeviceCustomSegment* map, sint32 mapOffset, sint32 mapSkip, sint32 mapW, sint32 mapH);

    KQPixmapBuffer mBuffer;
    uint32 mChangeCounter = 0;  // odd: changed since the video output last looked
};

class QVDeviceCustomVideoOutput final : public QVDeviceCustomObject, public IQVDeviceVideoOutput {
public:
    QV_CUSTOM_VM_CLASS;

    QVDeviceCustomVideoOutput(QVDeviceCustom* owner, IQVDeviceVideoManager* manager, const char* name,
                              const wchar_t* displayName);
    ~QVDeviceCustomVideoOutput() override;

    const char* GetName() const override { return mName.c_str(); }
    const wchar_t* GetDisplayName() const override { return mDisplayName.c_str(); }
    void Tick(uint32) override {}
    void UpdateFrame() override;
    const KQPixmap& GetFrameBuffer() override { return mFrameBuffer; }
    const QVDeviceVideoInfo& GetVideoInfo() override;
    QVVideoPoint PixelToCaretPos(const QVVideoPoint& pixel) override;
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>& rect) override;
    int ReadRawText(uint8* dst, int x, int y, int maxLength) override;
    uint32 GetActivityCounter() override;

    void VMCallSetPAR(sint32 numerator, sint32 denominator);
    void VMCallSetImage(QVDeviceCustomImage* image);
    void VMCallMarkActive();
    void VMCallSetPassThrough(sint32 on);
    void VMCallSetTextArea(sint32 columns, sint32 rows);
    void VMCallSetCopyTextSource(QVDeviceCustomSegment* segment, sint32 offset, sint32 rowSkip);

    const QVVMFunction* mpComposite = nullptr;  // the frame update
    const QVVMFunction* mpPreCopy = nullptr;    // refreshes the text before it is read

private:
    KQStringA mName;
    KQStringW mDisplayName;
    KQPixmap mFrameBuffer{};
    QVDeviceVideoInfo mInfo;
    QVDeviceCustom* mpOwner;
    IQVDeviceVideoManager* mpManager;
    QVDeviceCustomImage* mpImage = nullptr;
    QVDeviceCustomSegment* mpTextSegment = nullptr;
    sint32 mTextOffset = 0;
    sint32 mTextRowSkip = 0;
    uint32 mActivityCounter = 0;
};

class IQVAudioSoundGroup;
class IQVAudioSampleHandle;
class IQVSyncAudioSamplePlayer;

class QVDeviceCustomSoundParams final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;

    void VMCallSetPan(sint32 numerator, sint32 denominator);
    void VMCallSetVolume(sint32 numerator, sint32 denominator);
    void VMCallSetRate(sint32 numerator, sint32 denominator);
    void VMCallSetLooping(sint32 on);

    float mPan = 0.0f;
    float mVolume = 1.0f;
    float mRate = 1.0f;
    bool mbLooping = false;
};

class QVDeviceCustomSound final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;

    explicit QVDeviceCustomSound(IQVSyncAudioSamplePlayer* player);
    ~QVDeviceCustomSound() override;

    // The decoded mono samples; registered with the player.
    void SetSoundData(std::vector<sint16> samples, uint32 samplingRate);

    void VMCallPlay(QVDeviceCustomSoundParams* params);
    void VMCallStopAll();

    std::vector<sint16> mSamples;  // mono
    uint32 mSampleRate = 0;

private:
    IQVSyncAudioSamplePlayer* mpPlayer;
    IQVAudioSoundGroup* mpGroup = nullptr;        // one reference
    IQVAudioSampleHandle* mpSample = nullptr;     // one reference
};

// A serial or printer port: one bus of the custom device with at most one child.
class QVDeviceCustomPort : public QVDeviceCustomObject {
public:
    QVDeviceCustomPort(QVDeviceCustom& owner, bool printer);
    ~QVDeviceCustomPort() override;

    QVDeviceBusSingleChild mBus;

protected:
    QVDeviceCustom& mOwner;
};

class IQVDeviceSerial;
class IQVPrinterOutput;

class QVDeviceCustomSerialPort final : public QVDeviceCustomPort {
public:
    QV_CUSTOM_VM_CLASS;

    explicit QVDeviceCustomSerialPort(QVDeviceCustom& owner);
    ~QVDeviceCustomSerialPort() override;

    sint32 VMCallRead(sint32 baud);
    sint32 VMCallReadWait(sint32 baud, QVVMDomain& domain);
    void VMCallWrite(sint32 value, sint32 baud);
    sint32 VMCallWaitError(QVVMDomain& domain);
    sint32 VMCallBaudToCyclesPerByte(sint32 baud);

private:
    IQVDeviceSerial* Attached() const;
    void OnReadReady();
    void RaiseError(uint32 n);

    QVVMThreadWaitQueue mReadQueue;
    QVVMThreadWaitQueue mErrorQueue;
    uint32 mPendingErrors = 0;
    sint32 mReadBaud = 0;
};

class QVDeviceCustomPrinterPort final : public QVDeviceCustomPort {
public:
    QV_CUSTOM_VM_CLASS;

    explicit QVDeviceCustomPrinterPort(QVDeviceCustom& owner);
    ~QVDeviceCustomPrinterPort() override;

    void VMCallWriteRaw(sint32 c);
    void VMCallWriteUnicode(sint32 c);

    IQVPrinterOutput* GetOutput();

private:
    IQVPrinterOutput* mpOutput = nullptr;  // one reference
};

// The objects behind "network", "sio", "clock", "debug" and "emulator", and the static-only
// Console class.
struct QVDeviceCustomNetwork final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    sint32 VMCallSendMessage(sint32 p1, sint32 p2);
    sint32 VMCallPostMessage(sint32 p1, sint32 p2);

    QVDeviceCustom* mpOwner = nullptr;
};

struct QVDeviceCustomSIO final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    // The SIO checksum (8-bit sum with end-around carry) of bytes whose plain sum is given.
    static uint32 Checksum(uint32 sum) { return sum ? (sum - 1) % 255 + 1 : 0; }

    void VMCallAck();
    void VMCallNak();
    void VMCallError();
    void VMCallComplete();
    void VMCallSendFrame(QVDeviceCustomSegment* segment, sint32 offset, sint32 length, QVVMDomain& domain);
    void VMCallRecvFrame(sint32 length, QVVMDomain& domain);
    void VMCallDelay(sint32 cycles, QVVMDomain& domain);
    void VMCallEnableRaw(sint32 on);
    void VMCallSetProceed(sint32 state);
    void VMCallSetInterrupt(sint32 state);
    sint32 VMCallCommandAsserted();
    sint32 VMCallMotorAsserted();
    void VMCallSendRawByte(sint32 value, sint32 cyclesPerBit, QVVMDomain& domain);
    sint32 VMCallRecvRawByte(QVVMDomain& domain);
    sint32 VMCallWaitCommand(QVVMDomain& domain);
    sint32 VMCallWaitCommandOff(QVVMDomain& domain);
    sint32 VMCallWaitMotorChanged(QVVMDomain& domain);
    void VMCallResetRecvChecksum();
    void VMCallResetSendChecksum();
    sint32 VMCallGetRecvChecksum();
    sint32 VMCallCheckRecvChecksum();
    sint32 VMCallGetSendChecksum();
    void VMCallSetExternalClock(sint32 offset, sint32 period);

    void Reset() {
        mSendChecksum = 0;
        mReceiveChecksum = 0;
        mLastReceivedByte = 0;
    }

    QVDeviceCustom* mpOwner = nullptr;
    uint32 mSendChecksum = 0;
    uint32 mReceiveChecksum = 0;
    uint8 mLastReceivedByte = 0;
    bool mbInCommand = false;
    bool mbReceivePending = false;
};

struct QVDeviceCustomClock final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    void VMCallCaptureLocalTime();
    sint32 VMCallLocalYear() { return (sint32)mYear; }
    sint32 VMCallLocalMonth() { return mMonth; }
    sint32 VMCallLocalDay() { return mDay; }
    sint32 VMCallLocalDayOfWeek() { return mDayOfWeek; }
    sint32 VMCallLocalHour() { return mHour; }
    sint32 VMCallLocalMinute() { return mMinute; }
    sint32 VMCallLocalSecond() { return mSecond; }

    void Reset() {
        mCaptureTick = 0;
        mYear = 0;
        mMonth = mDayOfWeek = mDay = mHour = mMinute = mSecond = 0;
    }

    QVDeviceCustom* mpOwner = nullptr;
    uint64 mCaptureTick = 0;
    uint32 mYear = 0;
    uint8 mMonth = 0;
    uint8 mDayOfWeek = 0;
    uint8 mDay = 0;
    uint8 mHour = 0;
    uint8 mMinute = 0;
    uint8 mSecond = 0;
};

struct QVDeviceCustomConsole final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    static void VMCallSetConsoleButtonState(sint32 button, sint32 pressed, QVVMDomain& domain);
    static void VMCallSetKeyState(sint32 scanCode, sint32 pressed, QVVMDomain& domain);
    static void VMCallPushBreak(QVVMDomain& domain);
};

struct QVDeviceCustomDebug final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

    static void VMCallLog(const char* text);
    static void VMCallLogInt(const char* text, sint32 value);
};

// Reference counted: the device holds one reference and every pending UI step another.
class QVDeviceCustomEmulatorObj final : public kqrefcounted<QVVMObject> {
public:
    QV_CUSTOM_VM_CLASS;

    QVDeviceCustomEmulatorObj();
    void VMCallRunCommand(const char* command, QVVMDomain& domain);

    // The step the UI queue runs: the pending command, unless it was cancelled.
    void RunPendingCommand();

    QVDeviceCustom* mpOwner = nullptr;
    KQStringA mPendingCommand;

private:
    struct CancelCallback : QVVMThreadAbortCallback {
        QVDeviceCustomEmulatorObj* mpObject;
    };
    CancelCallback mCancel;
};
