/*
 * Packs the machine into an in-memory zip and loads it back, and reduces its state to a 32-bit
 * hash. Capture and apply share the member name savestate.json and turn exceptions into a logged
 * false. The hash is one running value passed by reference from call to call, so two peers agree
 * only when both feed the same bytes in the same order.
 */
#include <netplay/netplaystate.h>

#include <netplay/netplaylog.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <core/savestatepackage.h>
#include <core/serializer.h>
#include <cpu/cpu.h>
#include <machine/simulator.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>

#include <memory>

namespace QVNetplay {

namespace {

constexpr uint32 kFnvBasis = 0x811C9DC5u;
constexpr uint32 kFnvPrime = 0x01000193u;
constexpr int kDiskDrives = 15;

// Four bytes a pass: the hash runs over 64 KB every frame.
void Fnv(uint32& h, const uint8* p, size_t n) {
    // The running value stays in a local because p is a byte pointer that may alias h, which could
    // force a store after every byte.
    uint32 v = h;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        v = (v ^ p[i]) * kFnvPrime;
        v = (v ^ p[i + 1]) * kFnvPrime;
        v = (v ^ p[i + 2]) * kFnvPrime;
        v = (v ^ p[i + 3]) * kFnvPrime;
    }
    // Takes the 0 to 3 bytes left over: the 9 CPU bytes make two passes above and one here.
    for (; i < n; ++i)
        v = (v ^ p[i]) * kFnvPrime;
    h = v;
}

// Shifts put the low byte first, so the result does not depend on the computer's byte order.
void Fnv32(uint32& h, uint32 v) {
    const uint8 b[4] = {(uint8)v, (uint8)(v >> 8), (uint8)(v >> 16), (uint8)(v >> 24)};
    Fnv(h, b, 4);
}

void CpuBytes(QVSimulator& sim, uint8 (&b)[9]) {
    const QVCPUEmulator& cpu = sim.GetCPU();
    const uint16 pc = cpu.GetPC();
    const uint16 insn = cpu.GetInsnPC();
    b[0] = (uint8)pc;
    b[1] = (uint8)(pc >> 8);
    b[2] = (uint8)insn;
    b[3] = (uint8)(insn >> 8);
    b[4] = cpu.GetA();
    b[5] = cpu.GetX();
    b[6] = cpu.GetY();
    b[7] = cpu.GetS();
    b[8] = cpu.GetP();
}

}  // namespace

bool CaptureSavestate(QVSimulator& sim, std::vector<uint8>& out) {
    out.clear();
    try {
        IQVSerializable* state = nullptr;
        IQVSerializable* info = nullptr;
        sim.CreateSnapshot(&state, &info);
        kqrefptr<IQVSerializable> snapshot(state);
        // The smart pointer holds its own reference by now, so the one CreateSnapshot handed out
        // is dropped.
        if (state)
            state->Release();
        if (info)
            info->Release();
        if (!snapshot)
            return false;

        KQMemoryBufferStream memory;
        {
            KQBufferedWriteStream buffered(&memory, 65536);
            std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(buffered));
            std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
            writer->Serialize(*zip, *snapshot);
            // Finalize writes the zip's directory into the buffer and Flush pushes the buffer on
            // to memory; both must precede the read below, or the package would lack its end.
            zip->Finalize();
            buffered.Flush();
        }
        out.assign(memory.GetData(), memory.GetData() + memory.Length());
        g_QVLCNetplay("resync: captured savestate (%zu bytes)\n", out.size());
        return !out.empty();
    } catch (const KQException& e) {
        out.clear();
        g_QVLCNetplay("resync: capture failed: %s\n", e.c_str());
    } catch (...) {
        out.clear();
        g_QVLCNetplay <<= "resync: capture failed (unknown exception)\n";
    }
    return false;
}

bool ApplySavestate(QVSimulator& sim, const uint8* bytes, size_t size) {
    // The stream takes a 32-bit size, so a larger one is refused rather than cut: 0x100000001
    // would become 1.
    if (!bytes || size == 0 || size > 0xFFFFFFFFu)
        return false;
    try {
        KQMemoryStream stream(bytes, (uint32)size);
        KQZipArchive zip;
        zip.Init(&stream);
        std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
        IQVSerializable* root = nullptr;
        reader->Deserialize(zip, &root, nullptr);
        kqrefptr<IQVSerializable> snapshot(root);
        if (root)
            root->Release();
        if (!snapshot) {
            g_QVLCNetplay <<= "resync: deserialize returned null snapshot\n";
            return false;
        }
        if (!sim.ApplySnapshot(*snapshot, nullptr)) {
            g_QVLCNetplay <<= "resync: ApplySnapshot refused the payload\n";
            return false;
        }
        sim.ReseedNetplayRandomState(kNetplayMasterSeed);
        g_QVLCNetplay("resync: applied savestate (%zu bytes, RNG reseeded)\n", size);
        return true;
    } catch (const KQException& e) {
        g_QVLCNetplay("resync: apply failed: %s\n", e.c_str());
    } catch (...) {
        g_QVLCNetplay <<= "resync: apply failed (unknown exception)\n";
    }
    return false;
}

uint32 ComputeSimStateHash(QVSimulator& sim) {
    uint32 h = kFnvBasis;
    uint8 cpu[9];
    CpuBytes(sim, cpu);
    Fnv(h, cpu, sizeof cpu);
    if (const uint8* ram = sim.GetRawMemory())
        Fnv(h, ram, 0x10000);
    Fnv32(h, (uint32)sim.GetScheduler().GetTick64());
    Fnv32(h, sim.GetPokey().GetNetplayDeterminismFingerprint());
    Fnv32(h, sim.GetAntic().GetNetplayDeterminismFingerprint());
    for (int i = 0; i < kDiskDrives; ++i) {
        const QVDiskEmulator* disk = QVGetDiskDrive(sim.GetDiskEmulator(i));
        // An empty drive still feeds four zero bytes, so each drive keeps its place in the hash.
        Fnv32(h, disk ? disk->GetNetplayDeterminismFingerprint() : 0);
    }
    // A result of 0 becomes 1, since 0 on the wire means no hash.
    return h ? h : 1;
}

void ComputeSimStateHashBreakdown(QVSimulator& sim, SimHashBreakdown& out) {
    out = SimHashBreakdown{};
    uint8 cpu[9];
    CpuBytes(sim, cpu);
    out.cpu = kFnvBasis;
    Fnv(out.cpu, cpu, sizeof cpu);
    if (const uint8* ram = sim.GetRawMemory()) {
        uint32* const banks[4] = {&out.ram0, &out.ram1, &out.ram2, &out.ram3};
        // Every bank starts afresh from the basis, so a difference in one does not spread to the
        // next; bank 2 covers 0x8000 to 0xBFFF.
        for (int i = 0; i < 4; ++i) {
            *banks[i] = kFnvBasis;
            Fnv(*banks[i], ram + 0x4000 * i, 0x4000);
        }
    }
    out.antic = sim.GetAntic().GetNetplayDeterminismFingerprint();
    out.pokey = sim.GetPokey().GetNetplayDeterminismFingerprint();
    out.schedTick = (uint32)sim.GetScheduler().GetTick64();
    // The total is a full second pass, not a mix of the fields above. It alone includes the disk
    // drives, so totals that differ while all other fields match point to a drive.
    out.total = ComputeSimStateHash(sim);
}

}  // namespace QVNetplay
