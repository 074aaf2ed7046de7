// The machine's save state: the root record that holds the configuration, the memory and the
// chips' and devices' own records, the reference to a firmware image it was saved with, and the
// memory layouts by which the RAM and the extended banks are packed into "memory.bin".
//
// QVSimulator::CreateSnapshot builds the records, QVSimulator::ApplySnapshot restores a machine
// from them (machine/simulatorsavestate.cpp); QVSimulator::LoadState reads the older chunked
// files (machine/simulatorlegacystate.cpp).
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/serialization.h>
#include <core/serializer.h>
#include <machine/machineconfig.h>

class QVMMUEmulator;

// What the caller of a load asks and learns.
struct QVStateLoadContext {
    bool mbAllowKernelMismatch = false;  // in: go on when the kernel differs
    bool mbKernelMismatchDetected = false;  // out
    bool mbPrivateStateLoaded = false;  // out: the older format's implementation-specific lists
};

class QVSaveStateFirmwareReference final
    : public QVSnapExchangeObject<QVSaveStateFirmwareReference, "QVSaveStateFirmwareReference"> {
public:
    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("ref_string", &mRefString);
        rw.Transfer("crc32", &mCRC32);
    }

    KQStringW mRefString;
    uint32 mCRC32 = 0;
};

class QVSaveState final : public QVSnapExchangeObject<QVSaveState, "QVSaveState"> {
public:
    void Exchange(QVSerializer& writer);
    void Exchange(QVDeserializer& reader);

    uint32 mVersion = 1;
    KQStringW mProgramInfo;
    double mSimRunTimeSeconds = 0;
    double mRealRunTimeSeconds = 0;
    uint32 mColdStartId = 0;
    QVHardwareMode mHardwareMode = kQVHardwareMode_800XL;
    QVMemoryMode mMemoryMode = kQVMemoryMode_320K;
    QVVideoStandard mVideoStandard = kQVVideoStandard_NTSC;
    bool mbInternalBasic = false;
    kqrefptr<QVSaveStateMemoryBuffer> mpMemory;
    uint8 mXMemPortBMask = 0;
    bool mbXMemAnticBanking = false;
    bool mbXMemAliasing = false;
    QVCPUMode mCPUType = QVCPUMode::k6502;
    uint8 mCPUMultiplier = 1;
    kqrefptr<IQVObjectState> mpCPU;
    kqrefptr<IQVObjectState> mpAntic;
    kqrefptr<IQVObjectState> mpPokey;
    kqrefptr<IQVObjectState> mpGTIA;
    kqrefptr<IQVObjectState> mpPIA;
    bool mbStereo = false;
    bool mbMapRAM = false;
    kqrefptr<QVSaveStateFirmwareReference> mpKernelROM;
    kqrefptr<QVSaveStateFirmwareReference> mpBasicROM;
    kqrefptr<IQVObjectState> mpCartridge[2];
    kqvector<kqrefptr<IQVObjectState>> mDiskDrives;
    kqrefptr<IQVObjectState> mpSIOManager;
    kqrefptr<IQVObjectState> mpU1MB;
    kqrefptr<IQVObjectState> mpDeviceStates;
    kqrefptr<QVSaveStateMemoryBuffer> mpHighMemory;
    bool mbHighAddressingEnabled = false;
    kqrefptr<QVSaveStateMemoryBuffer> mpAxlonMemory;
    bool mbAxlonAliasingEnabled = false;
    kqrefptr<IQVObjectState> mpFrontEnd;

private:
    // A member that may hold any record except another root (which would hold itself).
    static kqrefptr<IQVObjectState> ReadState(QVDeserializer& reader, const char* name);
};

// How the RAM and the extended banks of a memory mode are packed.
struct QVSaveStateMemoryLayout {
    uint32 mSize;  // bytes of "memory.bin"
    struct Range {
        uint32 mOffset;
        uint32 mLength;
    } mRanges[2];  // in the memory block; a zero length ends the list
    uint8 mPortBMask;  // port B bits that select an extended bank
    bool mbAnticBanking;
    bool mbAliasing;  // main RAM is one of the banks
};

// The layout of the mode; any mode with the Ultimate1MB fitted packs as 1088K.
const QVSaveStateMemoryLayout& QVGetSaveStateMemoryLayout(QVMemoryMode mode, bool ultimate1MB);

// The memory mode that an extended-memory layout of a save state stands for, or the saved mode
// when the layout is not one of the known ones (or has no extended banks).
QVMemoryMode QVInferSaveStateMemoryMode(QVMemoryMode saved, uint8 portBMask, bool anticBanking, bool aliasing);

// Throws QVInvalidSaveStateException unless the layout flags can be restored: aliasing needs
// at least three bank bits, bit 4 never selects a bank, and bit 5 does only without separate
// ANTIC banking.
void QVCheckSaveStateMemoryLayout(uint8 portBMask, bool anticBanking, bool aliasing);

// The memory-block offsets of the extended banks of the mask, in counting order: the bank bits
// run through all their combinations from all clear, the lowest mask bit counting fastest; each
// bank shows with every other port B bit set except bit 4 (the CPU's bank access).
void QVGetSaveStateBankOffsets(const QVMMUEmulator& mmu, uint8 portBMask, kqfastvector<uint32>& offsets);
