// Loading the older chunked save-state files: the machine description, the RAM, the references
// to the firmware, and the walk over the top-level chunks that hands every other chunk to the
// handlers the chips registered.
#include <machine/simulator.h>

#include <core/legacysavestate.h>
#include <core/pokeystate.h>
#include <machine/firmwaremanager.h>
#include <machine/savestate.h>
#include <machine/simulatorprivate.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Reads one file and lives for a single load. Load walks the top-level chunks: the machine
// description sets up the simulator and lets the chips register handlers, and the lists that
// follow are then dispatched to them. The order matters, since RAM size and kernel checksum both
// depend on the described machine. It is nested in QVSimulator to reach its private members.
class QVSimulator::LegacyStateLoader {
public:
    LegacyStateLoader(QVSimulator& sim, QVStateLoadContext* context) : mSim(sim), mpContext(context) {}

    bool Load(QVSaveStateReader& reader);

private:
    void LoadMachineDescription(QVSaveStateReader& reader);
    void LoadMemory(QVSaveStateReader& reader);
    void LoadReferences(QVSaveStateReader& reader);
    void DispatchList(QVSaveStateReader& reader, QVSaveStateSection section);

    QVSimulator& mSim;
    // May be null; each use tests it. It carries the caller's permission in and the findings out.
    QVStateLoadContext* mpContext;
    std::unique_ptr<QVPokeyEmulatorOldStateLoader> mpPokeyLoaders[2];
    // Kept as a member because LoadReferences finds the mismatch while Load decides whether to go
    // on.
    bool mbKernelMismatch = false;
};

namespace {

constexpr uint32 kLegacyChunkMachine = QVSaveStateChunkId("MACH");
constexpr uint32 kLegacyChunkVersion = QVSaveStateChunkId("ISVR");
constexpr uint32 kLegacyChunkList = QVSaveStateChunkId("LIST");
constexpr uint32 kLegacyListArch = QVSaveStateChunkId("ARCH");
constexpr uint32 kLegacyListPrivate = QVSaveStateChunkId("QVPR");
constexpr uint32 kLegacyListReferences = QVSaveStateChunkId("REFS");
constexpr uint32 kLegacyChunkRAM = QVSaveStateChunkId("RAM ");
constexpr uint32 kLegacyChunkKernelRef = QVSaveStateChunkId("KRN2");
constexpr uint32 kLegacyChunkBasicRef = QVSaveStateChunkId("BASC");
constexpr uint32 kLegacyChunkSoundBoard = QVSaveStateChunkId("SNBD");
constexpr uint32 kLegacyChunkVBXE = QVSaveStateChunkId("VBXE");
constexpr uint32 kLegacyChunkKernel = QVSaveStateChunkId("KRNL");
constexpr uint32 kLegacyChunkMapRAM = QVSaveStateChunkId("MPRM");
constexpr uint32 kLegacyChunkVideo = QVSaveStateChunkId("VIDO");
constexpr uint32 kLegacyChunkStereo = QVSaveStateChunkId("STRO");
constexpr uint32 kLegacyChunkHardware = QVSaveStateChunkId("HDWR");

// The implementation-specific lists are only understood when written by this program.
constexpr char kLegacyVersionText[] = "Quelvan save state V1";
// Without the terminating zero, as the file stores the bare text.
constexpr uint32 kLegacyVersionLength = sizeof(kLegacyVersionText) - 1;

// RAM the older files describe per memory mode (both Compy modes kept their 48 KB here).
constexpr uint32 kLegacyMemorySizes[kQVMemoryModeCount] = {
    0xC000, 0xD000, 0x10000, 0x20000, 0x50000, 0x90000, 0x110000, 0x4000,
    0x2000, 0x6000, 0x8000,  0xA000,  0xC000,  0xC000,  0x40000,
};

// For values that are well formed but name a setup this program can't provide. Broken structure
// throws QVInvalidSaveStateException instead, so callers can tell the two apart.
void LegacyRequire(bool ok) {
    if (!ok)
        throw QVUnsupportedSaveStateException();
}

}  // namespace

void QVSimulator::LegacyStateLoader::DispatchList(QVSaveStateReader& reader, QVSaveStateSection section) {
    // A chunk header is eight bytes, id and length. Opening the chunk confines a handler to its
    // own data, and closing it puts the reader at the next header whether or not a handler took
    // everything.
    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);
        reader.DispatchChunk(section, id);
        reader.CloseChunk();
    }
}

// Collects all entries first and touches the simulator only after the loop, so entries may come in
// any order and a rejected value leaves the configuration unchanged. Missing entries fall back to
// the defaults below: a 64K 800XL with NTSC video and a single POKEY.
void QVSimulator::LegacyStateLoader::LoadMachineDescription(QVSaveStateReader& reader) {
    QVSimulator& sim = mSim;
    QVMemoryMode memoryMode = kQVMemoryMode_64K;
    QVHardwareMode hardwareMode = kQVHardwareMode_800XL;
    QVVideoStandard videoStandard = kQVVideoStandard_NTSC;
    KQStringW kernelRef;
    KQStringW basicRef;
    // Tells an entry that was absent from one with an empty string; only a reference actually in
    // the file replaces the current firmware choice.
    bool kernelRefSeen = false;
    bool basicRefSeen = false;
    bool mapRAM = false;
    bool stereo = false;
    // Every saved machine described itself: a record without one known entry is no save state.
    bool described = false;

    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);
        bool known = true;
        switch (id) {
            case kLegacyChunkRAM: {
                // In the machine record this id holds one byte, the memory mode. In the ARCH list
                // the same id holds the RAM contents, which LoadMemory reads.
                const uint8 v = reader.ReadUint8();
                LegacyRequire(v < kQVMemoryModeCount);
                memoryMode = (QVMemoryMode)v;
                break;
            }
            case kLegacyChunkKernelRef:
                reader.ReadString(kernelRef);
                kernelRefSeen = true;
                break;
            case kLegacyChunkBasicRef:
                reader.ReadString(basicRef);
                basicRefSeen = true;
                break;
            case kLegacyChunkSoundBoard: {
                const uint16 base = reader.ReadUint16();
                // The board's base address is checked but not used further; an address outside
                // these three fails the load.
                LegacyRequire(base == 0xD2C0 || base == 0xD500 || base == 0xD600);
                break;
            }
            case kLegacyChunkVBXE: {
                const uint16 base = reader.ReadUint16();
                LegacyRequire(base == 0xD600 || base == 0xD700);
                (void)reader.ReadBool();
                break;
            }
            case kLegacyChunkKernel:
                LegacyRequire(reader.ReadUint8() < 5);
                break;
            case kLegacyChunkMapRAM:
                // The presence of the chunk is the whole message; it has no value to read.
                mapRAM = true;
                break;
            case kLegacyChunkVideo: {
                const uint8 v = reader.ReadUint8();
                LegacyRequire(v < kQVVideoStandardCount);
                videoStandard = (QVVideoStandard)v;
                break;
            }
            case kLegacyChunkStereo:
                stereo = true;
                break;
            case kLegacyChunkHardware: {
                const uint8 v = reader.ReadUint8();
                LegacyRequire(v < kQVHardwareModeCount);
                hardwareMode = (QVHardwareMode)v;
                break;
            }
            default:
                known = false;
                break;
        }
        described |= known;
        reader.CloseChunk();
    }
    // Entries with unknown ids are skipped for tolerance, but a record made only of them, or an
    // empty one, is refused.
    if (!described)
        throw QVInvalidSaveStateException();

    sim.SetMemoryMode(memoryMode);
    if (kernelRefSeen) {
        const uint64 id = sim.mpFirmwareManager->GetFirmwareByRefString(kernelRef.c_str(), nullptr);
        sim.mKernelId = id == 4 ? 2 : id;
    }
    if (basicRefSeen)
        sim.mBasicId = sim.mpFirmwareManager->GetFirmwareByRefString(basicRef.c_str(), nullptr);
    sim.SetHardwareMode(hardwareMode);
    sim.SetVideoStandard(videoStandard);
    sim.SetDualPokeysEnabled(stereo);
    sim.SetMapRAMEnabled(mapRAM);
    // Runs after the firmware ids and modes are set, since it picks the kernel from them. The map
    // is then built on that kernel, and the cold reset starts from a consistent machine for the
    // chunks to overwrite.
    sim.UpdateKernel(false, false);
    sim.InitMemoryMap();
    sim.ColdReset();

    // The file holds a running machine: no power-up delay and no buttons held for a boot.
    sim.mPowerOnCountdown = 0;
    sim.mbPowered = true;
    // Must follow ColdReset, which can set up a new hold. With the held count at zero, the
    // UpdateBanking call at the end of Load also leaves the console switches alone.
    sim.ReleaseHeldButtons();
}

void QVSimulator::LegacyStateLoader::LoadMemory(QVSaveStateReader& reader) {
    const uint32 offset = reader.ReadUint32();
    // Taken after the offset has been read, so it counts only the RAM bytes left in the chunk.
    const uint32 count = reader.GetAvailable();
    const uint32 size = kLegacyMemorySizes[mSim.mMemoryMode];
    // Written as a subtraction so that a huge offset can't wrap round. For 48 KB, size 0xC000, a
    // count of 0x5000 allows offsets up to 0x7000; 0x8000 is refused. The count is tested first,
    // or size - count would underflow.
    if (count > size || offset > size - count)
        throw QVInvalidSaveStateException();

    uint8* memory = mSim.GetRawMemory();
    // Extended banks of the mid-sized layouts sit above the 256 KB the banking skips.
    const bool relocate = size > 0x10000 && size < 0x90000;
    uint32 pos = offset;
    uint32 left = count;
    // For 320 KB, size 0x50000, a full image takes two passes: 0x10000 bytes go to 0, then 0x40000
    // bytes from file position 0x10000 go to 0x50000. Other layouts are copied in a single pass,
    // and an empty chunk copies nothing.
    while (left) {
        uint32 n = left;
        uint32 dst = pos;
        if (relocate) {
            // The piece is cut at 64 KB because the destination jumps there; a single read across
            // that point would put the banks in the wrong place.
            if (pos < 0x10000)
                n = std::min(n, 0x10000 - pos);
            else
                dst = pos + 0x40000;
        }
        reader.ReadData(memory + dst, n);
        pos += n;
        left -= n;
    }
}

void QVSimulator::LegacyStateLoader::LoadReferences(QVSaveStateReader& reader) {
    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);
        // Here the chunk holds a 32-bit checksum, not the one-byte value it has in the machine
        // record. It is compared with the kernel the description selected, so that record must
        // already have been applied.
        if (id == kLegacyChunkKernel && reader.ReadUint32() != mSim.ComputeKernelChecksum())
            mbKernelMismatch = true;
        reader.CloseChunk();
    }
    // Reported whether or not the caller allows the mismatch, so it can warn the user.
    if (mbKernelMismatch && mpContext)
        mpContext->mbKernelMismatchDetected = true;
}

bool QVSimulator::LegacyStateLoader::Load(QVSaveStateReader& reader) {
    QVSimulator& sim = mSim;
    uint8 header[sizeof kQVSaveStateHeader];
    if (!reader.CheckAvailable(sizeof header))
        throw QVInvalidSaveStateException();
    reader.ReadData(header, sizeof header);
    if (memcmp(header, kQVSaveStateHeader, sizeof header))
        throw QVInvalidSaveStateException();

    mpPokeyLoaders[0] = std::make_unique<QVPokeyEmulatorOldStateLoader>(sim.mPokey);
    if (sim.mbDualPokeys)
        mpPokeyLoaders[1] = std::make_unique<QVPokeyEmulatorOldStateLoader>(sim.mPokey2);

    bool machineSeen = false;
    bool archSeen = false;
    bool privateAllowed = false;
    bool privateLoaded = false;
    // Nested chunks are consumed by the functions called from here, so each turn of this loop sees
    // one top-level chunk.
    while (reader.CheckAvailable(8)) {
        const uint32 id = reader.ReadUint32();
        const uint32 length = reader.ReadUint32();
        reader.OpenChunk(length);
        if (id == kLegacyChunkMachine) {
            // Every component registers its handlers once per load: a second description
            // would have them handed the same chunks twice.
            if (machineSeen)
                throw QVInvalidSaveStateException();
            LoadMachineDescription(reader);
            machineSeen = true;
            // Registration has to come before the first list is dispatched, as a chunk without a
            // handler would find nobody to restore it.
            sim.mCPU.BeginLoadState(reader);
            sim.mAntic.BeginLoadState(reader);
            for (const auto& loader : mpPokeyLoaders) {
                if (loader)
                    loader->BeginLoadState(reader);
            }
            sim.mGTIA.BeginLoadState(reader);
            sim.mPIA.BeginLoadState(reader);
            // The handler keeps a pointer to this loader, so the reader must not dispatch RAM
            // chunks after the loader is gone.
            reader.RegisterHandler(kQVSaveStateSection_Arch, kLegacyChunkRAM,
                                   QVSaveStateMethodReadHandler<LegacyStateLoader>(this, &LegacyStateLoader::LoadMemory));
        } else if (id == kLegacyChunkVersion) {
            // Reset first, so that a second version chunk with other text withdraws the
            // permission. The length is compared before the text is read, which keeps the read
            // within the 21-byte buffer.
            privateAllowed = false;
            if (length == kLegacyVersionLength) {
                char text[kLegacyVersionLength];
                reader.ReadData(text, kLegacyVersionLength);
                privateAllowed = !memcmp(text, kLegacyVersionText, kLegacyVersionLength);
            }
        } else if (id == kLegacyChunkList) {
            // Lists make sense only against a configured machine with its handlers registered.
            if (!machineSeen)
                throw QVInvalidSaveStateException();
            const uint32 listType = reader.ReadUint32();
            if (listType == kLegacyListArch) {
                DispatchList(reader, kQVSaveStateSection_Arch);
                archSeen = true;
            } else if (listType == kLegacyListPrivate) {
                // Private state refines the architectural state, so it can't come first. When the
                // version text doesn't match, the list is passed over and privateLoaded stays
                // false.
                if (!archSeen)
                    throw QVInvalidSaveStateException();
                if (privateAllowed) {
                    DispatchList(reader, kQVSaveStateSection_Private);
                    privateLoaded = true;
                }
            } else if (listType == kLegacyListReferences) {
                LoadReferences(reader);
                if (mbKernelMismatch && !(mpContext && mpContext->mbAllowKernelMismatch))
                    return false;
            }
        }
        reader.CloseChunk();
    }

    // A file that ends early, without the description or the architectural list, has not restored
    // a machine.
    if (!machineSeen || !archSeen)
        throw QVInvalidSaveStateException();
    if (!privateLoaded)
        reader.DispatchChunk(kQVSaveStateSection_ResetPrivate, 0);
    reader.DispatchChunk(kQVSaveStateSection_End, 0);
    if (mpContext)
        mpContext->mbPrivateStateLoaded = privateLoaded;
    // The trigger that senses the cartridge follows from the current machine, so it is worked out
    // again after the chips are restored.
    if (kQVHardwareModeTraits[sim.mHardwareMode] & kQVHardwareTrait_XLOS)
        sim.UpdateCartridgeTrigger();
    // Restoring the PIA brings back its registers but not the mapping they imply; passing port B
    // through UpdateBanking selects the banks the saved program was using.
    sim.UpdateBanking((uint8)(sim.mPIA.GetOutputState() >> 8));
    // Sent last, so that listeners see the finished state.
    sim.NotifyEvent(kQVSimEvent_StateLoaded);
    return true;
}

bool QVSimulator::LoadState(QVSaveStateReader& reader, QVStateLoadContext* context) {
    // A half-restored machine must never run on: whatever failed, the machine starts afresh.
    try {
        LegacyStateLoader loader(*this, context);
        return loader.Load(reader);
    } catch (...) {
        // The reset comes before the rethrow, so the caller gets the original exception with the
        // machine already restarted.
        ColdReset();
        throw;
    }
}
