/*
 * Turns the root save state record into named members and back, and holds the tables and rules for
 * packing memory. The writing and reading overloads of Exchange go through the same member names,
 * so a member added to one needs its counterpart in the other. Child records are read through
 * ReadState, and once all members are in, the layout flags are checked, where a bad combination
 * throws. The layout functions work from the same three values, a port B mask and two banking
 * flags: one maps a mode to a layout, one maps flags back to a mode, and one lists bank offsets by
 * counting through the mask.
 */
#include <machine/savestate.h>

#include <core/enumtable.h>
#include <machine/mmu.h>

#include <type_traits>

namespace {

template<class E>
void SaveStateWriteEnum(QVSerializer& writer, const char* name, E value) {
    // The state holds the enum's table name, not its number, so renumbering an enum leaves stored
    // states readable, while renaming an entry makes old ones read as the fallback.
    writer.Write(name, KQStringSpanA(QVEnumToString(QVGetEnumLookupTable<E>(), (uint32)value)));
}

// A name that is not in the table reads as the table's fallback.
template<class E>
E SaveStateReadEnum(QVDeserializer& reader, const char* name) {
    // Kept in a local because the span passed to the parser points into this string.
    const KQStringA text = reader.Read<KQStringA>(name);
    return (E)QVParseEnum(QVGetEnumLookupTable<E>(), text.span()).mValue;
}

// Optional records are left out while absent.
void SaveStateWriteOptional(QVSerializer& writer, const char* name, IQVSerializable* obj) {
    if (obj)
        writer.WriteReference(name, obj);
}

// Plain upcast that maps null to null, so the optional writer can still test its result.
IQVSerializable* SaveStateAsSerializable(IQVObjectState* state) { return state; }

constexpr uint32 kSaveStateDiskDriveLimit = 15;

}  // namespace

kqrefptr<IQVObjectState> QVSaveState::ReadState(QVDeserializer& reader, const char* name) {
    IQVSerializable* obj = reader.ReadReference(name, nullptr);
    if (!obj)
        return nullptr;
    // Types are compared by the address of their descriptor. The exception ends the whole load,
    // with the members read so far already overwritten.
    if (&obj->GetSerializationType() == QVSerializationTypeRef<QVSaveState>)
        throw QVInvalidSaveStateException();
    return static_cast<IQVObjectState*>(obj->AsInterface(IQVObjectState::kTypeID));
}

void QVSaveState::Exchange(QVSerializer& writer) {
    writer.Transfer("version", &mVersion);
    writer.Transfer("program_info", &mProgramInfo);
    writer.Transfer("sim_run_time_seconds", &mSimRunTimeSeconds);
    writer.Transfer("real_run_time_seconds", &mRealRunTimeSeconds);
    writer.Transfer("cold_start_id", &mColdStartId);
    SaveStateWriteEnum(writer, "hardware_mode", mHardwareMode);
    SaveStateWriteEnum(writer, "memory_mode", mMemoryMode);
    SaveStateWriteEnum(writer, "video_standard", mVideoStandard);
    writer.Transfer("internal_basic", &mbInternalBasic);
    writer.Transfer("memory", &mpMemory);
    writer.Transfer("xmem_portb_mask", &mXMemPortBMask);
    writer.Transfer("xmem_antic_banking", &mbXMemAnticBanking);
    writer.Transfer("xmem_aliasing", &mbXMemAliasing);
    SaveStateWriteEnum(writer, "cpu_type", mCPUType);
    writer.Transfer("cpu_multiplier", &mCPUMultiplier);
    // The chip records are written even when null, unlike the optional ones below; a null
    // reference comes back from ReadState as a null pointer.
    writer.WriteReference("cpu", SaveStateAsSerializable(mpCPU));
    writer.WriteReference("antic", SaveStateAsSerializable(mpAntic));
    writer.WriteReference("pokey", SaveStateAsSerializable(mpPokey));
    writer.WriteReference("gtia", SaveStateAsSerializable(mpGTIA));
    writer.WriteReference("pia", SaveStateAsSerializable(mpPIA));
    writer.Transfer("stereo", &mbStereo);
    writer.Transfer("mapram", &mbMapRAM);
    SaveStateWriteOptional(writer, "os_rom", mpKernelROM);
    SaveStateWriteOptional(writer, "internal_basic_rom", mpBasicROM);
    SaveStateWriteOptional(writer, "cart", SaveStateAsSerializable(mpCartridge[0]));
    SaveStateWriteOptional(writer, "cart2", SaveStateAsSerializable(mpCartridge[1]));

    // Drive n at index n; the array ends with the last drive that has a record.
    size_t driveCount = mDiskDrives.size();
    // Only trailing gaps are cut. With records in drives 0 and 2 of five, the count falls from 5
    // to 3 and drive 1 is written as a null reference, which keeps drive 2 at index 2.
    while (driveCount && !mDiskDrives[driveCount - 1])
        --driveCount;
    IQVSerializationOutput& out = writer.GetOutput();
    out.CreateMember("disk_drives");
    out.OpenArray(false);
    for (size_t i = 0; i < driveCount; ++i)
        writer.WriteReference(nullptr, SaveStateAsSerializable(mDiskDrives[i]));
    out.CloseArray();

    writer.WriteReference("sio_manager", SaveStateAsSerializable(mpSIOManager));
    SaveStateWriteOptional(writer, "u1mb", SaveStateAsSerializable(mpU1MB));
    writer.WriteReference("device_states", SaveStateAsSerializable(mpDeviceStates));
    SaveStateWriteOptional(writer, "high_memory", mpHighMemory);
    writer.Transfer("high_addressing_enabled", &mbHighAddressingEnabled);
    SaveStateWriteOptional(writer, "axlon_memory", mpAxlonMemory);
    writer.Transfer("axlon_aliasing_enabled", &mbAxlonAliasingEnabled);
    SaveStateWriteOptional(writer, "front_end", SaveStateAsSerializable(mpFrontEnd));
}

void QVSaveState::Exchange(QVDeserializer& reader) {
    reader.Transfer("version", &mVersion);
    reader.Transfer("program_info", &mProgramInfo);
    reader.Transfer("sim_run_time_seconds", &mSimRunTimeSeconds);
    reader.Transfer("real_run_time_seconds", &mRealRunTimeSeconds);
    reader.Transfer("cold_start_id", &mColdStartId);
    mHardwareMode = SaveStateReadEnum<QVHardwareMode>(reader, "hardware_mode");
    mMemoryMode = SaveStateReadEnum<QVMemoryMode>(reader, "memory_mode");
    mVideoStandard = SaveStateReadEnum<QVVideoStandard>(reader, "video_standard");
    reader.Transfer("internal_basic", &mbInternalBasic);
    reader.Transfer("memory", &mpMemory);
    reader.Transfer("xmem_portb_mask", &mXMemPortBMask);
    reader.Transfer("xmem_antic_banking", &mbXMemAnticBanking);
    reader.Transfer("xmem_aliasing", &mbXMemAliasing);
    mCPUType = SaveStateReadEnum<QVCPUMode>(reader, "cpu_type");
    reader.Transfer("cpu_multiplier", &mCPUMultiplier);
    mpCPU = ReadState(reader, "cpu");
    mpAntic = ReadState(reader, "antic");
    mpPokey = ReadState(reader, "pokey");
    mpGTIA = ReadState(reader, "gtia");
    mpPIA = ReadState(reader, "pia");
    reader.Transfer("stereo", &mbStereo);
    reader.Transfer("mapram", &mbMapRAM);
    reader.Transfer("os_rom", &mpKernelROM);
    reader.Transfer("internal_basic_rom", &mpBasicROM);
    mpCartridge[0] = ReadState(reader, "cart");
    mpCartridge[1] = ReadState(reader, "cart2");

    mDiskDrives.clear();
    const uint32 n = reader.OpenArray("disk_drives");
    for (uint32 i = 0; i < n; ++i) {
        // Array elements have no name. Empty entries are pushed as null too, since the position in
        // the vector is the drive number.
        kqrefptr<IQVObjectState> drive = ReadState(reader, nullptr);
        // Entries from index 15 on are still read, and so still checked by ReadState, but are not
        // kept.
        if (i < kSaveStateDiskDriveLimit)
            mDiskDrives.push_back(std::move(drive));
    }
    reader.Close();

    mpSIOManager = ReadState(reader, "sio_manager");
    mpU1MB = ReadState(reader, "u1mb");
    mpDeviceStates = ReadState(reader, "device_states");
    reader.Transfer("high_memory", &mpHighMemory);
    reader.Transfer("high_addressing_enabled", &mbHighAddressingEnabled);
    reader.Transfer("axlon_memory", &mpAxlonMemory);
    reader.Transfer("axlon_aliasing_enabled", &mbAxlonAliasingEnabled);
    mpFrontEnd = ReadState(reader, "front_end");

    // Runs last because it needs all three xmem members. It does not compare them with the saved
    // memory mode.
    QVCheckSaveStateMemoryLayout(mXMemPortBMask, mbXMemAnticBanking, mbXMemAliasing);
}

// ---- memory layouts ---------------------------------------------------------------------------

namespace {

// In each layout the size is the sum of the range lengths. With 16K banks, the mask gives the
// extended part: 0x0C has two bits, so 4 banks or 0x10000 bytes, which with 64K of main RAM makes
// the 0x20000 of the 128K layout.
constexpr QVSaveStateMemoryLayout kSaveStateLayoutBase{0x10000, {{0, 0x10000}, {0, 0}}, 0x00, false, false};
constexpr QVSaveStateMemoryLayout kSaveStateLayout128K{0x20000, {{0, 0x10000}, {0x40000, 0x10000}}, 0x0C, true, false};
// The four mask bits select 16 banks, 0x40000 bytes in all. Main RAM is among them here, so no
// extra 64K is added as in the 320K layout, which has the same mask.
constexpr QVSaveStateMemoryLayout kSaveStateLayout256K{0x40000, {{0, 0x40000}, {0, 0}}, 0x6C, false, true};
constexpr QVSaveStateMemoryLayout kSaveStateLayout320K{0x50000, {{0, 0x10000}, {0x40000, 0x40000}}, 0x6C, false, false};
constexpr QVSaveStateMemoryLayout kSaveStateLayout320KCompy{0x50000, {{0, 0x10000}, {0x40000, 0x40000}}, 0xCC, true,
                                                            false};
constexpr QVSaveStateMemoryLayout kSaveStateLayout576K{0x90000, {{0, 0x90000}, {0, 0}}, 0x6E, false, false};
constexpr QVSaveStateMemoryLayout kSaveStateLayout576KCompy{0x90000, {{0, 0x90000}, {0, 0}}, 0xCE, true, false};
constexpr QVSaveStateMemoryLayout kSaveStateLayout1088K{0x110000, {{0, 0x110000}, {0, 0}}, 0xEE, false, false};

// Bits may be missing but not added: 0x2C is within 0x6C, 0x0E is not because of bit 1.
bool SaveStateMaskWithin(uint8 mask, uint8 allowed) { return (mask & ~allowed) == 0; }

}  // namespace

// The returned reference is to a constant table and stays valid for the whole run.
const QVSaveStateMemoryLayout& QVGetSaveStateMemoryLayout(QVMemoryMode mode, bool ultimate1MB) {
    if (ultimate1MB)
        return kSaveStateLayout1088K;
    switch (mode) {
        case kQVMemoryMode_128K:
            return kSaveStateLayout128K;
        case kQVMemoryMode_256K:
            return kSaveStateLayout256K;
        case kQVMemoryMode_320K:
            return kSaveStateLayout320K;
        case kQVMemoryMode_320K_Compy:
            return kSaveStateLayout320KCompy;
        case kQVMemoryMode_576K:
            return kSaveStateLayout576K;
        case kQVMemoryMode_576K_Compy:
            return kSaveStateLayout576KCompy;
        case kQVMemoryMode_1088K:
            return kSaveStateLayout1088K;
        // Modes without a case pack the first 64K and have mask 0, for which the bank list is
        // empty.
        default:
            return kSaveStateLayoutBase;
    }
}

// The two flags pick a group, and within it the masks are tried from narrowest to widest. Each
// contains the one before, so testing the widest first would turn every match into the largest
// mode. With both flags set nothing matches and the saved mode is returned.
QVMemoryMode QVInferSaveStateMemoryMode(QVMemoryMode saved, uint8 mask, bool anticBanking, bool aliasing) {
    if (!aliasing && !anticBanking) {
        if (SaveStateMaskWithin(mask, 0x6C))
            return kQVMemoryMode_320K;
        // For example, 0x0E fails 0x6C because of bit 1 but fits here, giving 576K.
        if (SaveStateMaskWithin(mask, 0x6E))
            return kQVMemoryMode_576K;
        if (SaveStateMaskWithin(mask, 0xEE))
            return kQVMemoryMode_1088K;
    } else if (!aliasing) {
        if (SaveStateMaskWithin(mask, 0x0C))
            return kQVMemoryMode_128K;
        if (SaveStateMaskWithin(mask, 0xCC))
            return kQVMemoryMode_320K_Compy;
        if (SaveStateMaskWithin(mask, 0xCE))
            return kQVMemoryMode_576K_Compy;
    } else if (!anticBanking) {
        if (SaveStateMaskWithin(mask, 0x6C))
            return kQVMemoryMode_256K;
    }
    return saved;
}

void QVCheckSaveStateMemoryLayout(uint8 mask, bool anticBanking, bool aliasing) {
    if (aliasing && __builtin_popcount(mask) < 3)
        throw QVInvalidSaveStateException();
    // The bank list forces bit 4 low, so a mask containing it would list every bank twice.
    if (mask & 0x10)
        throw QVInvalidSaveStateException();
    // With separate ANTIC banking, bit 5 of port B switches ANTIC's own access and cannot also be
    // a bank bit.
    if ((mask & 0x20) && anticBanking)
        throw QVInvalidSaveStateException();
}

void QVGetSaveStateBankOffsets(const QVMMUEmulator& mmu, uint8 mask, kqfastvector<uint32>& offsets) {
    offsets.clear();
    // Without this return the loop body would run once and list one bank for a machine that has
    // none.
    if (!mask)
        return;
    uint8 bank = 0;
    do {
        // For mask 0x0C, bank runs through 0x00, 0x04, 0x08 and 0x0C, giving port B values 0xE3,
        // 0xE7, 0xEB and 0xEF. The next step carries out of the byte, bank returns to 0 and the
        // loop ends with four offsets.
        offsets.push_back(mmu.ExtBankToMemoryOffset((uint8)((bank | ~mask) & ~0x10)));
        // Counts within the mask bits: the bits outside are set so the carry runs through them.
        bank = (uint8)(((bank | (uint8)~mask) + 1) & mask);
    } while (bank);
}
