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

// The unit of device memory.
struct QVDeviceCustomSegment final : QVVMObject {
    QV_CUSTOM_VM_CLASS;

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
    QVVMThread mThread;
    const char* mpName = nullptr;
};

class QVDeviceCustomCondition final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;
    QVVMThreadWaitQueue mQueue;
};

class QVDeviceCustomControllerPort final : public QVVMObject {
public:
    QV_CUSTOM_VM_CLASS;
    IQVDeviceControllerPort* mpPort = nullptr;  // one reference
    int mIndex = 0;
};

struct QVDeviceCustomPBIDevice final : QVVMObject {
    QV_CUSTOM_VM_CLASS;
};

class QVDeviceCustomImage final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;
    static constexpr uint32 kInitialPixel = 0xFFFF00FF;

    // XRGB8888, every pixel kInitialPixel.
    void Init(uint32 width, uint32 height);

    KQPixmapBuffer mBuffer;
};

class QVDeviceCustomVideoOutput final : public QVDeviceCustomObject, public IQVDeviceVideoOutput {
public:
    QV_CUSTOM_VM_CLASS;

    QVDeviceCustomVideoOutput(IQVDeviceVideoManager* manager, const char* name, const wchar_t* displayName);
    ~QVDeviceCustomVideoOutput() override;

    const char* GetName() const override { return mName.c_str(); }
    const wchar_t* GetDisplayName() const override { return mDisplayName.c_str(); }
    void Tick(uint32) override {}
    void UpdateFrame() override {}
    const KQPixmap& GetFrameBuffer() override { return mFrameBuffer; }
    const QVDeviceVideoInfo& GetVideoInfo() override { return mInfo; }
    QVVideoPoint PixelToCaretPos(const QVVideoPoint&) override { return {}; }
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>&) override { return {}; }
    int ReadRawText(uint8*, int, int, int) override { return 0; }
    uint32 GetActivityCounter() override { return 0; }

    const QVVMFunction* mpComposite = nullptr;
    const QVVMFunction* mpPreCopy = nullptr;

private:
    IQVDeviceVideoManager* mpManager;
    KQStringA mName;
    KQStringW mDisplayName;
    KQPixmapBuffer mFrameBuffer;
    QVDeviceVideoInfo mInfo;
};

class QVDeviceCustomSound final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;
    std::vector<sint16> mSamples;  // mono
    uint32 mSampleRate = 0;
};

class QVDeviceCustomSoundParams final : public QVDeviceCustomObject {
public:
    QV_CUSTOM_VM_CLASS;
    float mPan = 0.0f;
    float mVolume = 1.0f;
    float mRate = 1.0f;
    bool mbLooping = false;
};

// A serial or printer port: one bus of the custom device with at most one child.
class QVDeviceCustomPort final : public QVDeviceCustomObject {
public:
    static const QVVMObjectClass kSerialClass;
    static const QVVMObjectClass kPrinterClass;

    QVDeviceCustomPort(QVDeviceCustom& owner, bool printer);
    ~QVDeviceCustomPort() override;

    QVDeviceBusSingleChild mBus;

private:
    QVDeviceCustom& mOwner;
};

// Classes that exist only as special objects or are not declarable.
struct QVDeviceCustomSpecialObject final : QVVMObject {
    static const QVVMObjectClass kConsoleClass;
    static const QVVMObjectClass kNetworkClass;
    static const QVVMObjectClass kSIOClass;
    static const QVVMObjectClass kClockClass;
    static const QVVMObjectClass kDebugClass;
    static const QVVMObjectClass kEmulatorClass;
};

// The sio special object's state.
struct QVDeviceCustomSIOState final : QVVMObject {
    uint32 mSendChecksum = 0;
    uint32 mReceiveChecksum = 0;
    uint8 mLastReceivedByte = 0;
    bool mbInCommand = false;
    bool mbReceivePending = false;
};
