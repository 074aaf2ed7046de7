// libFuzzer target for the save-state package reader.
//
// Not part of the CMake build: fuzz/build.sh links it against the clang-built core and base
// libraries into build-fuzz/savestate_fuzz and writes a seed corpus of packages made by the
// package writer into build-fuzz/savestate_corpus. Run:
//   build-fuzz/savestate_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/savestate_corpus
// With SAVESTATE_FUZZ_SEEDS=<dir> set, the target writes its seeds there and exits.
//
// The first input byte picks the path, the rest is a zip archive (or a plain JSON document):
//   bit 0: read with an owner, so that direct members are deferred
//   bit 1: prefetch deferred members before asking for their bytes
//   bit 2: the rest is a plain document read without an archive
// The graph is read into FuzzNode records, which use every kind of member the reader offers:
// integers of every width, strings, arrays of numbers and strings, nested objects, inline
// records, references singly and in arrays, and a buffer packaged as its own member. The
// serial bus's records (the partial command frame, a device's active command and its steps)
// and the temporary write filter's record (whose size check runs after reading) are registered
// too and seeded as roots, and so is the XEP80's record: a root of that type is loaded into an
// interface on a scheduler (queues of any length, timing bytes giving any rate, bit counters
// and times to the next bit out of range), which then runs, takes a few words and draws its
// frame. The video board's record is loaded into a core over exactly its 512 KB, and the Black
// Box's ("QVSaveStateBlackBox") into the interface on a headless machine (made once), its RAM
// size setting taken from bits 3-4 of the first byte (8, 32, 64, 64 KB): RAM buffers of any
// size, PIA and SCSI members of another type or missing, any bank; the interface then runs and
// its registers and windows are read, nothing outside its 64 KB of RAM may be written, the RAM
// past the record's bytes must read zero, and it must still page its RAM and switch banks.
// Any input must load or throw KQException without a fault, a leak or a huge allocation.
#include <core/savestatepackage.h>
#include <core/serialization.h>
#include <core/serializer.h>
#include <core/scheduler.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/devicesnapshot.h>
#include <core/propertyset.h>
#include <devices/pbi/blackbox.h>
#include <devices/pbi/xep80emulator.h>
#include <devices/pbi/xep80savestate.h>
#include <devices/pbi/vbxe.h>
#include <devices/pbi/vbxesavestate.h>
#include <machine/headlessmachine.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <devices/storage/tempwritefilter.h>
#include <sio/diskdrive/disksavestate.h>
#include <sio/siosavestate.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/stream.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class FuzzNode;

// Every live node, so that reference cycles can be cut after each input.
std::set<FuzzNode*>& LiveNodes() {
    static std::set<FuzzNode*> nodes;
    return nodes;
}

class FuzzNode final : public QVSnapObject<FuzzNode, "FuzzNode"> {
public:
    FuzzNode() { LiveNodes().insert(this); }
    ~FuzzNode() override { LiveNodes().erase(this); }

    void Serialize(QVSerializer& w) const override {
        w.Transfer("name", &name);
        w.Transfer("wide", &wide);
        w.Transfer("flag", &flag);
        w.Transfer("byte", &byte);
        w.Transfer("small", &small);
        w.Transfer("big", &big);
        w.Transfer("ubig", &ubig);
        w.Transfer("ratio", &ratio);
        w.Transfer("scale", &scale);
        w.Transfer("values", values, 3);
        w.Transfer("shorts", shorts, 2);
        w.Transfer("words", words, 2);
        w.Transfer("next", &next);
        w.Transfer("other", &other);
        w.Transfer("memory", &memory);
        w.WriteInlineReference("child", child);

        IQVSerializationOutput& out = w.GetOutput();
        out.OpenObject("box");
        w.Write("inner", inner);
        out.CloseObject();

        out.CreateMember("items");
        out.OpenArray(false);
        for (const kqrefptr<FuzzNode>& item : items)
            w.WriteReference(nullptr, item);
        out.CloseArray();
    }

    void Deserialize(QVDeserializer& r) override {
        r.Transfer("name", &name);
        r.Transfer("wide", &wide);
        r.Transfer("flag", &flag);
        r.Transfer("byte", &byte);
        r.Transfer("small", &small);
        r.Transfer("big", &big);
        r.Transfer("ubig", &ubig);
        r.Transfer("ratio", &ratio);
        r.Transfer("scale", &scale);
        r.Transfer("values", values, 3);
        r.Transfer("shorts", shorts, 2);
        r.Transfer("words", words, 2);
        r.Transfer("next", &next);
        r.Transfer("other", &other);
        r.Transfer("memory", &memory);

        // The caller receives the one reference of an inline record, of whatever type.
        if (IQVSerializable* obj = r.ReadInlineReference("child", QVSerializationTypeRef<FuzzNode>)) {
            if (&obj->GetSerializationType() == QVSerializationTypeRef<FuzzNode>)
                child = static_cast<FuzzNode*>(obj);
            obj->Release();
        }

        if (r.GetInput().OpenObject("box"))
            inner = r.Read<uint32>("inner");
        r.Close();

        const uint32 n = r.OpenArray("items");
        for (uint32 i = 0; i < n; ++i) {
            IQVSerializable* obj = r.ReadReference(nullptr, QVSerializationTypeRef<FuzzNode>);
            if (obj && &obj->GetSerializationType() == QVSerializationTypeRef<FuzzNode>)
                items.emplace_back(static_cast<FuzzNode*>(obj));
        }
        r.Close();
    }

    void Unlink() {
        next.reset();
        other.reset();
        child.reset();
        memory.reset();
        items.clear();
    }

    KQStringA name;
    KQStringW wide;
    bool flag = false;
    uint8 byte = 0;
    sint32 small = 0;
    sint64 big = 0;
    uint64 ubig = 0;
    double ratio = 0;
    float scale = 0;
    sint64 values[3] = {};
    uint16 shorts[2] = {};
    KQStringW words[2];
    uint32 inner = 0;
    kqrefptr<FuzzNode> next;
    kqrefptr<FuzzNode> other;
    kqrefptr<FuzzNode> child;
    kqrefptr<QVSaveStateMemoryBuffer> memory;
    std::vector<kqrefptr<FuzzNode>> items;
};

// Keeps the archive and its stream open while deferred members remain.
class FuzzOwner final : public kqrefcounted<IKQRefCount> {
public:
    FuzzOwner(const uint8* data, size_t size) : mStream(data, (uint32)size) {}

    KQMemoryStream mStream;
    KQZipArchive mZip;
};

// Reads every buffer that hangs off a live node, prefetched first when asked.
void Touch(bool prefetch) {
    std::vector<kqrefptr<QVSaveStateMemoryBuffer>> buffers;
    for (FuzzNode* n : LiveNodes())
        if (n->memory)
            buffers.emplace_back(n->memory);
    if (prefetch) {
        for (const auto& b : buffers) {
            try {
                b->PrefetchReadBuffer();
            } catch (const KQException&) {
            }
        }
    }
    for (const auto& b : buffers) {
        try {
            volatile size_t size = b->GetReadBuffer().size();
            (void)size;
        } catch (const KQException&) {
        }
    }
}

}  // namespace

// The interface runs here without a port manager: its line is a bare level (the slots of
// devices/pbi/xep80port.cpp need the machine).
void QVXEP80Emulator::AllocPortSlots() {}
void QVXEP80Emulator::FreePortSlots() {}
void QVXEP80Emulator::UpdatePortSlots() {}
void QVXEP80Emulator::SetLine(bool high) { mbLineHigh = high; }
void QVXEP80Emulator::OnPortOutput(void*, uint32) {}

namespace {

// The record in an interface with no port manager, its link running for a while with words
// arriving, and a frame drawn.
void LoadXEP80(const QVSaveStateXEP80& state) {
    QVScheduler scheduler;
    scheduler.SetRate(3579545, 2);
    auto xep = std::make_unique<QVXEP80Emulator>();
    xep->Init(&scheduler, nullptr);
    try {
        xep->LoadState(state);
    } catch (const KQException&) {
        xep->Shutdown();
        return;
    }
    for (uint32 word : {0x41u, 0x1C0u, 0x9Bu, 0x1C7u}) {
        xep->OnReceiveByte(word);
        for (uint32 n = 0; n < 5000; ++n)
            if (++scheduler.mCountdown == 0)
                scheduler.ProcessNextEvent();
        if (xep->GetY() > 24)
            abort();
    }
    xep->Tick(7);
    xep->UpdateFrame();
    xep->Shutdown();
}

// The video board's record in a core over exactly 512 KB of local memory (nothing past it may
// be touched), its blitter and display program run for two frames of scanlines with the stop
// events; then the board must still work: a stop write leaves it idle, and a one-block list it
// is given completes within a few lines.
void LoadVbxe(const QVSaveStateVbxe& state) {
    std::vector<uint8> local(QVVBXEEmulator::kLocalMemorySize);
    QVScheduler scheduler;
    QVIRQController irq;
    QVVBXEEmulator vbxe;
    vbxe.SetMemory(local.data());
    vbxe.Init(&irq, nullptr, &scheduler);
    std::vector<uint32> row(912);
    std::vector<uint8> layers(228), hires(230);
    uint32 line = 0;
    const auto run = [&](uint32 lines) {
        for (uint32 n = 0; n < lines; ++n) {
            if (line == 8)
                vbxe.BeginFrame(0, false);
            vbxe.BeginScanline(line, row.data(), layers.data() + 2, hires.data() + 4, false);
            vbxe.RenderScanline(222, true);
            vbxe.EndScanline();
            for (uint32 t = 0; t < 114; ++t)
                if (++scheduler.mCountdown == 0)
                    scheduler.ProcessNextEvent();
            if (line == 248)
                vbxe.EndFrame();
            line = (line + 1) % 262;
        }
    };
    run(3);
    // A buffer read late (a deferred member) may fail to decompress: the load throws, having
    // cleared local memory, and the board must work on all the same.
    try {
        vbxe.LoadState(&state);
    } catch (const KQException&) {
    }
    run(524);
    vbxe.WriteControl(0x53, 0);
    if (vbxe.ReadControl(0x53) != 0)
        abort();
    // AND 0, XOR $55, 4 x 2 at $100, from a list at $7FFF0 that wraps.
    const uint8 fill[21] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 3, 0, 1, 0, 0x55, 0, 0, 0, 0};
    for (uint32 i = 0; i < 21; ++i)
        local[(0x7FFF0 + i) & QVVBXEEmulator::kLocalAddressMask] = fill[i];
    vbxe.WriteControl(0x50, 0xF0);
    vbxe.WriteControl(0x51, 0xFF);
    vbxe.WriteControl(0x52, 0x07);
    vbxe.WriteControl(0x53, 1);
    run(20);
    if (vbxe.ReadControl(0x53) != 0 || local[0x100] != 0x55 || local[0x203] != 0x55 || !vbxe.ReadControl(0x54))
        abort();
    vbxe.Shutdown();
}

// The Black Box on a headless machine, made on first use and kept for every input.
struct BlackBoxMachine {
    std::unique_ptr<QVHeadlessMachine> machine;
    QVBlackBoxEmulator* board = nullptr;
};

BlackBoxMachine& GetBlackBoxMachine() {
    static BlackBoxMachine m;
    if (!m.machine) {
        QVBindDeviceFactory("blackbox", QVCreateDeviceBlackBoxEmulator);
        m.machine = std::make_unique<QVHeadlessMachine>(QVHeadlessMachine::Config());
        QVDeviceManager& devices = *m.machine->Sim().GetDeviceManager();
        QVRegisterDevices(devices);
        m.board = dynamic_cast<QVBlackBoxEmulator*>(devices.AddDevice("blackbox", QVPropertySet(), false));
        if (!m.board)
            abort();
        m.machine->Sim().ColdReset();
    }
    return m;
}

// The record in the interface with the RAM size setting of `ramSizeKB`; then it runs, every
// register and both windows are read, and it must still page its RAM and switch ROM banks.
void LoadBlackBox(const QVSaveStateBlackBox& state, uint32 ramSizeKB) {
    BlackBoxMachine& m = GetBlackBoxMachine();
    QVBlackBoxEmulator& bb = *m.board;
    QVPropertySet settings;
    settings.SetUint32("ramsize", ramSizeKB);
    bb.SetSettings(settings);
    QVSnapshotContext context;
    // A late buffer that fails to decompress throws after the RAM is cleared; the interface
    // must work on all the same.
    try {
        bb.LoadState(&state, context);
    } catch (const KQException&) {
    }
    // The RAM holds the record's bytes, zeros after them.
    size_t loaded = 0;
    const uint8* bytes = nullptr;
    if (state.mpRAM) {
        try {
            const kqfastvector<uint8>& buffer = state.mpRAM->GetReadBuffer();
            loaded = std::min<size_t>(buffer.size(), QVBlackBoxEmulator::kRAMSize);
            bytes = buffer.data();
        } catch (const KQException&) {
        }
    }
    const uint8* ram = bb.GetRAM();
    if (loaded && memcmp(ram, bytes, loaded))
        abort();
    if (std::any_of(ram + loaded, ram + QVBlackBoxEmulator::kRAMSize, [](uint8 b) { return b != 0; }))
        abort();

    if (!m.machine->RunCycles(2000))
        abort();
    QVMemoryManager& mem = *m.machine->Sim().GetMemoryManager();
    QVSimulator& sim = m.machine->Sim();
    for (uint32 a = 0xD100; a < 0xD200; ++a) {
        (void)sim.DebugReadByte((uint16)a);
        (void)mem.CPUReadByte((uint16)a);
    }
    for (uint32 a = 0xD600; a < 0xE000; ++a)
        (void)mem.CPUReadByte((uint16)a);

    // Page 5 (under every RAM size, below the 64 KB option's upper half) through the PIA's
    // port A, port B bits 0-2 outputs at 0, a byte through the window, then ROM bank 3.
    mem.CPUWriteByte(0xD181, 0x00);
    mem.CPUWriteByte(0xD180, 0xFF);
    mem.CPUWriteByte(0xD181, 0x04);
    mem.CPUWriteByte(0xD180, 0x05);
    mem.CPUWriteByte(0xD183, 0x00);
    mem.CPUWriteByte(0xD182, 0x07);
    mem.CPUWriteByte(0xD183, 0x04);
    mem.CPUWriteByte(0xD182, 0x00);
    mem.CPUWriteByte(0xD600, 0xA5);
    if (bb.GetRAMPage() != 5 || bb.GetRAM()[5 * 256] != 0xA5 || mem.CPUReadByte(0xD600) != 0xA5)
        abort();
    mem.CPUWriteByte(0xD1C0, 0x03);
    if ((bb.GetROMBank() & 0x0F) != 3)
        abort();
    if (!m.machine->RunCycles(500))
        abort();
}

// Cuts every reference between nodes so that the whole graph is freed.
void UnlinkAll() {
    std::vector<kqrefptr<FuzzNode>> all(LiveNodes().begin(), LiveNodes().end());
    for (const auto& n : all)
        n->Unlink();
}

void Run(uint8 mode, const uint8* data, size_t size) {
    const bool deferred = mode & 1;
    const bool prefetch = mode & 2;
    const bool plain = mode & 4;
    static constexpr uint32 kRAMSizes[4] = {8, 32, 64, 64};
    const uint32 ramSizeKB = kRAMSizes[(mode >> 3) & 3];

    KQMemoryStream stream(data, (uint32)size);
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    int lastProgress = -1;
    reader->SetProgressFn([&](int j, int n) {
        if (j <= lastProgress || j >= n)
            abort();
        lastProgress = j;
    });

    kqrefptr<IQVSerializable> root;
    try {
        IQVSerializable* obj = nullptr;
        if (plain) {
            reader->Deserialize(stream, &obj);
            root = obj;
            if (obj)
                obj->Release();
        } else if (deferred) {
            kqrefptr<FuzzOwner> owner(new FuzzOwner(data, size));
            owner->mZip.Init(&owner->mStream);
            reader->Deserialize(owner->mZip, &obj, owner.get());
            root = obj;
            if (obj)
                obj->Release();
            reader.reset();
            owner.reset();
            Touch(prefetch);
        } else {
            KQZipArchive zip;
            zip.Init(&stream);
            reader->Deserialize(zip, &obj, nullptr);
            root = obj;
            if (obj)
                obj->Release();
        }
    } catch (const KQException&) {
    }
    reader.reset();
    if (root && &root->GetSerializationType() == QVSerializationTypeRef<QVSaveStateXEP80>)
        LoadXEP80(*static_cast<const QVSaveStateXEP80*>(root.get()));
    if (root && &root->GetSerializationType() == QVSerializationTypeRef<QVSaveStateVbxe>)
        LoadVbxe(*static_cast<const QVSaveStateVbxe*>(root.get()));
    if (root && &root->GetSerializationType() == QVSerializationTypeRef<QVSaveStateBlackBox>)
        LoadBlackBox(*static_cast<const QVSaveStateBlackBox*>(root.get()), ramSizeKB);
    root.reset();
    UnlinkAll();
    if (!LiveNodes().empty())
        abort();
}

// ---------------------------------------------------------------------------------------------
// Seeds

kqrefptr<QVSaveStateMemoryBuffer> MakeBuffer(size_t n, uint32 seed) {
    kqrefptr<QVSaveStateMemoryBuffer> b(new QVSaveStateMemoryBuffer);
    b->mpDirectPackagingPath = L"memory.bin";
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        b->GetWriteBuffer().push_back((uint8)(i < n / 2 ? i % 7 : seed >> 16));
    }
    return b;
}

std::vector<uint8> SavePackage(IQVSerializable& root, KQDeflateCompressionLevel level) {
    KQMemoryBufferStream out;
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    writer->SetCompressionLevel(level);
    writer->Serialize(*zip, root);
    zip->Finalize();
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

std::vector<uint8> SaveDocument(IQVSerializable& root) {
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L"savestate.json"));
    writer->Serialize(out, root, L"FuzzNode");
    return std::vector<uint8>(out.GetData(), out.GetData() + out.Length());
}

void WriteSeed(const std::string& dir, const std::string& name, uint8 mode, const std::vector<uint8>& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    fputc(mode, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void WriteSeeds(const std::string& dir) {
    kqrefptr<FuzzNode> a(new FuzzNode), b(new FuzzNode), c(new FuzzNode);
    a->name = "root";
    a->wide = L"w\u00e9\u4e2d\U0001F600";
    a->flag = true;
    a->byte = 200;
    a->small = -16777215;
    a->big = 1ll << 40;
    a->ubig = ~0ull;
    a->ratio = 0.1;
    a->scale = 2.5f;
    a->values[0] = -1;
    a->values[2] = 16777216;
    a->shorts[1] = 65535;
    a->words[0] = L"one";
    a->words[1] = L"two";
    a->inner = 7;
    a->next = b;
    a->other = c;
    a->memory = MakeBuffer(3000, 1);
    a->child = new FuzzNode;
    a->child->name = "inline";
    a->child->child = new FuzzNode;
    a->child->child->small = 3;
    a->items = {b, c, a};
    b->next = a;
    b->memory = MakeBuffer(200, 2);
    c->next = c;
    c->memory = a->memory;
    c->items = {b};

    for (uint8 mode = 0; mode < 4; ++mode) {
        WriteSeed(dir, "graph-" + std::to_string(mode), mode, SavePackage(*a, kKQDeflateLevel_Best));
        WriteSeed(dir, "stored-" + std::to_string(mode), mode, SavePackage(*a, kKQDeflateLevel_Store));
    }
    WriteSeed(dir, "single", 1, SavePackage(*b->memory, kKQDeflateLevel_Quick));
    WriteSeed(dir, "leaf", 0, SavePackage(*a->child->child, kKQDeflateLevel_Store));

    a->memory.reset();
    b->memory.reset();
    c->memory.reset();
    WriteSeed(dir, "document", 4, SaveDocument(*a));
    WriteSeed(dir, "document-leaf", 4, SaveDocument(*a->child->child));

    a.reset();
    b.reset();
    c.reset();
    UnlinkAll();

    // The serial bus: a frame of three bytes, and a sector frame half sent with a receive,
    // a rate step and a fence queued behind it.
    kqrefptr<QVSaveStateSioManager> frame(new QVSaveStateSioManager);
    frame->mCommandCyclesPerBit = 93;
    frame->mCommandBufferIndex = 3;
    frame->mCommandBuffer[0] = 0x31;
    frame->mCommandBuffer[1] = 0x52;
    kqrefptr<QVSaveStateSioActiveCommand> command(new QVSaveStateSioActiveCommand);
    command->mDeviceId = 0x31;
    command->mTransferIndex = 40;
    command->mTransferCyclesPerBit = 93;
    command->mTransferCyclesPerByte = 932;
    command->mStepDelay = 632;
    command->mQueueTime = 90000;
    command->mCommandFrameEndTime = -5000;
    command->mpCurrentStep = new QVSaveStateSioCommandStep;
    command->mpCurrentStep->mStepType = kQVSIOStep_SendAuto;
    command->mpCurrentStep->mArg1 = 129;
    command->mpCurrentStep->mTransferData.resize(129);
    const QVSIOStepType queued[] = {kQVSIOStep_Receive, kQVSIOStep_SetTransferRate, kQVSIOStep_Fence,
                                    kQVSIOStep_End};
    for (QVSIOStepType type : queued) {
        kqrefptr<QVSaveStateSioCommandStep> step(new QVSaveStateSioCommandStep);
        step->mStepType = type;
        step->mArg1 = type == kQVSIOStep_SetTransferRate ? 400 : 5;
        step->mArg2 = type == kQVSIOStep_SetTransferRate ? 40 : 2;
        command->mSteps.push_back(step);
    }
    WriteSeed(dir, "sio-frame", 4, SaveDocument(*frame));
    WriteSeed(dir, "sio-command", 4, SaveDocument(*command));
    WriteSeed(dir, "sio-command-package", 0, SavePackage(*command, kKQDeflateLevel_Store));

    // A disk drive in the middle of a read, holding that command.
    kqrefptr<QVSaveStateDisk> drive(new QVSaveStateDisk);
    drive->mIdleTimer = 1000000;
    drive->mActiveCommandId = 'R';
    drive->mActiveCommandState = 20;
    drive->mActiveCommandSector = 703;
    drive->mActiveCommandPhysSector = 703;
    drive->mActiveCommandTimer = 40000;
    drive->mRotationalPos = 0.375f;
    drive->mCurrentTrack = 39;
    drive->mFDCStatus = 0x1FF;
    drive->mpActiveCommand = command;
    WriteSeed(dir, "disk-drive", 4, SaveDocument(*drive));
    WriteSeed(dir, "disk-drive-package", 0, SavePackage(*drive, kKQDeflateLevel_Store));

    // The temporary write filter's three modified sectors, the bytes as their own member.
    kqrefptr<QVSaveStateTempWriteFilter> filter(new QVSaveStateTempWriteFilter);
    filter->mpModifiedBlockStore = new QVSaveStateMemoryBuffer;
    filter->mpModifiedBlockStore->mpDirectPackagingPath = L"modifiedblocks.bin";
    filter->mpModifiedBlockStore->GetWriteBuffer().resize(3 * 512, 0xA5);
    filter->mModifiedBlockLBAs = {10, 0, 70000};
    WriteSeed(dir, "write-filter-package", 0, SavePackage(*filter, kKQDeflateLevel_Store));
    WriteSeed(dir, "write-filter-deferred", 1, SavePackage(*filter, kKQDeflateLevel_Quick));

    // The XEP80 in the middle of a reply, in graphics mode, and with every field at an
    // extreme: a queue of five words, bit counters past their ends, no time or too much time
    // to the next bit, timing bytes of $FF.
    {
        QVScheduler scheduler;
        scheduler.SetRate(3579545, 2);
        QVXEP80Emulator xep;
        xep.Init(&scheduler, nullptr);
        auto run = [&scheduler](uint32 cycles) {
            for (uint32 n = 0; n < cycles; ++n)
                if (++scheduler.mCountdown == 0)
                    scheduler.ProcessNextEvent();
        };
        xep.OnReceiveByte(0x14F);
        xep.OnReceiveByte('Z');
        run(1800);
        kqrefptr<QVSaveStateXEP80> reply(new QVSaveStateXEP80);
        xep.SaveState(*reply);
        WriteSeed(dir, "xep80-reply", 0, SavePackage(*reply, kKQDeflateLevel_Store));
        xep.OnReceiveByte(0x199);
        run(5000);
        kqrefptr<QVSaveStateXEP80> graphics(new QVSaveStateXEP80);
        xep.SaveState(*graphics);
        WriteSeed(dir, "xep80-graphics", 1, SavePackage(*graphics, kKQDeflateLevel_Quick));
        reply->mXmitQueue = {0x1FF, 0x100, 0x0FF, 0x1E0, 0x155};
        reply->mXmitBitIndex = 200;
        reply->mRecvBitIndex = 12;
        reply->mRecvCyclesToNextEdge = -3.0f;
        reply->mXmitCyclesToNextEdge = 1e9f;
        for (uint8& b : reply->mTimingChain)
            b = 0xFF;
        reply->mY = 200;
        reply->mVCR = 0xFF;
        reply->mpVRAM.reset();
        WriteSeed(dir, "xep80-extremes", 4, SaveDocument(*reply));
        xep.Shutdown();
    }

    // The video board in the middle of a zoomed block, waiting for its stop time, and with
    // every field at an extreme: a block of 512 x 256 zoomed 8 x 8 with a deep debt, a stop
    // delay of 65535, a memory image longer than 512 KB, a change list at the end of the line.
    {
        kqrefptr<QVSaveStateVbxe> board(new QVSaveStateVbxe);
        board->mpMemory = new QVSaveStateMemoryBuffer;
        board->mpMemory->mpDirectPackagingPath = L"vbxe-mem.bin";
        board->mpMemory->GetWriteBuffer().resize(QVVBXEEmulator::kLocalMemorySize, 0x11);
        board->mVideoControl = 0x01;
        board->mBlitterBusy = 2;
        board->mBlitListFetchAddr = 0x7FFF0;
        const uint8 block[21] = {0xF0, 0xFF, 0x07, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F,
                                 0x80, 0xFF, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0x77, 0xBF, 0x0E};
        std::copy(block, block + 21, board->mBlitControlBlock);
        board->mBlitRowsLeft = 200;
        board->mBlitZoomCounter = 3;
        board->mBlitCyclesPending = 0xFFFFE000;
        board->mGTIAChanges = {0, 0x1B, 0x41, 100, 0x12, 0x34, 255, 0x1A, 0xFE};
        WriteSeed(dir, "vbxe-running", 0, SavePackage(*board, kKQDeflateLevel_Store));
        board->mBlitStopDelay = 65535;
        board->mIRQControl = 1;
        WriteSeed(dir, "vbxe-stopping", 1, SavePackage(*board, kKQDeflateLevel_Quick));
        board->mpMemory->GetWriteBuffer().resize(QVVBXEEmulator::kLocalMemorySize + 4096, 0xEE);
        board->mBlitCyclesPending = 0x7FFFFFFF;
        board->mBlitStopDelay = 0;
        board->mBlitRowsLeft = 0xFFFF;
        board->mXDLRepeat = 0xFF;
        board->mOverlayMode = 0xFF;
        board->mOverlayWidth = 0xFF;
        board->mMapWidth = 0xFF;
        board->mMapHeight = 0xFF;
        for (uint32& c : board->mPalettes)
            c = 0xFFFFFFFF;
        WriteSeed(dir, "vbxe-extremes", 0, SavePackage(*board, kKQDeflateLevel_Store));
        board->mpMemory.reset();
        WriteSeed(dir, "vbxe-document", 4, SaveDocument(*board));
    }

    // The Black Box: a record it saves (8 KB of RAM, page 9, bank 6), its 8 KB record read with
    // a 64 KB setting, a 64 KB record under an 8 KB setting, a RAM buffer of 100 KB, no members
    // and bank $FF, and the PIA's and the SCSI bus's records swapped (each of the other type).
    {
        BlackBoxMachine& m = GetBlackBoxMachine();
        QVBlackBoxEmulator& bb = *m.board;
        QVMemoryManager& mem = *m.machine->Sim().GetMemoryManager();
        for (uint32 i = 0; i < QVBlackBoxEmulator::kRAMSize; ++i)
            bb.GetRAM()[i] = (uint8)(i * 13 + 1);
        mem.CPUWriteByte(0xD181, 0x00);
        mem.CPUWriteByte(0xD180, 0xFF);
        mem.CPUWriteByte(0xD181, 0x04);
        mem.CPUWriteByte(0xD180, 0x09);
        mem.CPUWriteByte(0xD1C0, 0x06);
        QVSnapshotContext context;
        const kqrefptr<IQVObjectState> saved = bb.SaveState(context);
        kqrefptr<QVSaveStateBlackBox> box(static_cast<QVSaveStateBlackBox*>(saved.get()));
        WriteSeed(dir, "blackbox", 0, SavePackage(*box, kKQDeflateLevel_Store));
        WriteSeed(dir, "blackbox-64k-setting", 0x11, SavePackage(*box, kKQDeflateLevel_Quick));
        box->mpRAM->GetWriteBuffer().resize(QVBlackBoxEmulator::kRAMSize, 0x5A);
        WriteSeed(dir, "blackbox-64k-record", 0, SavePackage(*box, kKQDeflateLevel_Store));
        box->mpRAM->GetWriteBuffer().resize(100 * 1024, 0xEE);
        WriteSeed(dir, "blackbox-oversized", 0x13, SavePackage(*box, kKQDeflateLevel_Quick));
        // A document carries no buffers: the foreign records go without the RAM.
        box->mpRAM.reset();
        std::string document;
        {
            const std::vector<uint8> text = SaveDocument(*box);
            document.assign(text.begin(), text.end());
        }
        const std::string pia = "QVSaveStatePia", bus = "QVSaveStateSCSIBus", mark = "\x01";
        for (const auto& [from, to] : {std::pair{pia, mark}, std::pair{bus, pia}, std::pair{mark, bus}}) {
            for (size_t at = document.find(from); at != std::string::npos; at = document.find(from, at + to.size()))
                document.replace(at, from.size(), to);
        }
        WriteSeed(dir, "blackbox-foreign", 4, std::vector<uint8>(document.begin(), document.end()));
        box->mROMLowBank = 0xFF;
        box->mpPIA.reset();
        box->mpSCSIBus.reset();
        WriteSeed(dir, "blackbox-empty", 0x0C, SaveDocument(*box));
        bb.LoadState(nullptr, context);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = getenv("SAVESTATE_FUZZ_SEEDS")) {
        WriteSeeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x100000)
        return 0;
    Run(data[0], data + 1, size - 1);
    return 0;
}
