// The CIO hook's object, its hook page and the hooks it places on the OS ROM: the handler table
// routines, the printer routines, CIOV/CIOINV, the cassette open shortcut and the screen hooks.
#include <sio/cio/ciohook.h>

#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

namespace {

constexpr uint16 kCIOHookCIOV = 0xE456;
constexpr uint16 kCIOHookCIOINV = 0xE46E;
constexpr uint16 kCIOHookCassetteOpenVector = 0xE47D;
constexpr uint16 kCIOHookReturnDetour = 0xE4BF;  // the OS's RTS at $E4C0, minus one
constexpr uint8 kCIOHookRTS = 0x60;

// OS handler table vectors (routine address minus one) in the order of the routine indexes,
// 0 for the two printer entries never taken from the ROM.
constexpr uint16 kCIOHookOSVectors[] = {0xE440, 0xE400, 0xE404, 0xE406, 0xE410, 0xE414, 0xE416,
                                        0,      0xE432, 0xE434, 0xE436, 0xE438, 0};

// The first byte must not be RTS, and the first three not a stub of LDY #n / RTS. The stub test
// reads two bytes ahead, so it applies only where those stay inside the image.
}  // namespace

bool QVHLECIOHook::IsValidOSCIORoutine(uint16 address, const uint8* lower, const uint8* upper) {
    const uint8* image;
    uint16 lastStubAddress;
    if (address >= 0xC000 && address < 0xD000) {
        image = lower ? lower + (address - 0xC000) : nullptr;
        lastStubAddress = 0xCFFD;
    } else if (address >= 0xD800) {
        image = upper ? upper + (address - 0xD800) : nullptr;
        lastStubAddress = 0xFFFD;
    } else {
        return false;
    }
    if (!image || image[0] == 0x60)
        return false;
    return !(address <= lastStubAddress && image[0] == 0xA0 && image[2] == 0x60);
}

namespace {

// The simulator's tape deck.
class CIOHookSimulatorDeck final : public IQVCIOCassetteDeck {
public:
    explicit CIOHookSimulatorDeck(QVSimulator* sim) : mpSim(sim) {}
    void Play() override {
        if (IQVCassette* deck = Deck())
            deck->Play();
    }
    void SkipForward(float seconds) override {
        if (IQVCassette* deck = Deck())
            deck->SkipForward(seconds);
    }

private:
    IQVCassette* Deck() const { return mpSim ? mpSim->GetCassette() : nullptr; }
    QVSimulator* mpSim;
};

}  // namespace

QVHLECIOHook::QVHLECIOHook() = default;

QVHLECIOHook::~QVHLECIOHook() { Shutdown(); }

void QVHLECIOHook::Init(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) {
    mpCPU = cpu;
    mpSim = sim;
    mpMemory = memory;
    QVCPUHookManager& hooks = *cpu->GetHookManager();
    mpInitHook = hooks.AddInitHook([this](const uint8* lower, const uint8* upper) { InitHooks(lower, upper); });
    mpResetHook = hooks.AddResetHook([this] { OnReset(); });
    ReinitHooks(0);
}

void QVHLECIOHook::Shutdown() {
    if (!mpCPU)
        return;
    OnReset();
    QVCPUHookManager& hooks = *mpCPU->GetHookManager();
    hooks.RemoveInitHook(mpInitHook);
    hooks.RemoveResetHook(mpResetHook);
    mpInitHook = nullptr;
    mpResetHook = nullptr;
    mpCPU = nullptr;
    mpMemory = nullptr;
}

void* QVHLECIOHook::AsInterface(uint32 id) {
    return id == IQVDeviceCIOManager::kServiceID ? static_cast<IQVDeviceCIOManager*>(this) : nullptr;
}

bool QVHLECIOHook::HasCIODevice(char letter) const { return mChainHeads[(uint8)letter] != 0; }

bool QVHLECIOHook::GetCIOPatchEnabled(char letter) const {
    if (letter < 'A' || letter > 'Z')
        return false;
    return (mPatchMask >> (letter - 'A')) & 1;
}

void QVHLECIOHook::SetCIOPatchEnabled(char letter, bool enable) {
    if (letter < 'A' || letter > 'Z')
        return;
    const uint32 bit = 1u << (letter - 'A');
    const uint32 mask = enable ? mPatchMask | bit : mPatchMask & ~bit;
    if (mask == mPatchMask)
        return;
    mPatchMask = mask;
    if (letter == 'P')
        ReinitHooks(mHookPage);
}

void QVHLECIOHook::SetCassetteSIOPatchEnabled(bool enable, uint8 hookPage) {
    mbCassettePatchEnabled = enable;
    ReinitHooks(hookPage);
}

// At every reset, before the init hooks: the OS rebuilds HATABS, so nothing entered survives.
void QVHLECIOHook::OnReset() {
    for (uint32 i = kRoutineCassetteOpen; i <= kRoutineScreenPut; ++i)
        mRoutines[i] = 0;
    CloseAllIOCBs();
    mbCIOReady = false;
    RemovePCHooks();
}

void QVHLECIOHook::CloseAllIOCBs() {
    for (int i = 0; i < 8; ++i) {
        if (IQVDeviceCIO* device = mIOCBs[i].mpDevice) {
            device->OnCIOClose(i, mIOCBs[i].mUnit);
            mIOCBs[i] = {};
        }
    }
}

void QVHLECIOHook::InitHooks(const uint8* lower, const uint8* upper) {
    for (uint16& routine : mRoutines)
        routine = 0;
    if (upper) {
        for (uint32 i = 0; i < kRoutineCount; ++i) {
            const uint16 vector = kCIOHookOSVectors[i];
            if (!vector)
                continue;
            const uint8* p = upper + (vector - 0xD800);
            const uint16 address = (uint16)((p[0] | (p[1] << 8)) + 1);
            if (IsValidOSCIORoutine(address, lower, upper))
                mRoutines[i] = address;
        }
    }
    ReinitHooks(mHookPage);
}

void QVHLECIOHook::RemovePCHooks() {
    if (mpCPU) {
        QVCPUHookManager& hooks = *mpCPU->GetHookManager();
        for (QVCPUHookNode* node : mPCHooks)
            hooks.RemoveHook(node);
        hooks.RemoveHook(mpOneShotHook);
    }
    mPCHooks.clear();
    mpOneShotHook = nullptr;
    if (mpMemory && mpHookLayer)
        mpMemory->DeleteLayerPtr(&mpHookLayer);
    mpHookLayer = nullptr;
}

void QVHLECIOHook::AddPCHook(uint8 mode, uint16 address, sint8 priority, uint8 (QVHLECIOHook::*method)(uint16)) {
    mPCHooks.push_back(mpCPU->GetHookManager()->AddHookMethod((QVCPUHookMode)mode, address, priority, this, method));
}

void QVHLECIOHook::ReinitHooks(uint8 page) {
    if (!mpCPU)
        return;
    RemovePCHooks();
    mHookPage = page;
    const uint16 base = (uint16)(page << 8);
    const bool haveDevices = !mDevices.empty();

    if (page) {
        if (haveDevices) {
            for (uint16 offset = 0x71; offset <= 0x7B; offset += 2)
                AddPCHook(kQVCPUHookMode_Always, (uint16)(base + offset), 0, &QVHLECIOHook::OnHookHandler);
        }
        AddPCHook(kQVCPUHookMode_Always, (uint16)(base + 0x7F), 0, &QVHLECIOHook::OnHookContinue);
    }

    if (mChainHeads['P'] && GetCIOPatchEnabled('P')) {
        for (uint32 i = kRoutinePrinterOpen; i <= kRoutinePrinterSpecial; ++i) {
            if (mRoutines[i])
                AddPCHook(kQVCPUHookMode_KernelROM, mRoutines[i], 0, &QVHLECIOHook::OnHookPrinter);
        }
    }

    if (haveDevices || mpVirtualScreen)
        AddPCHook(kQVCPUHookMode_KernelROM, kCIOHookCIOV, 0, &QVHLECIOHook::OnHookCIOV);

    if (haveDevices) {
        mpOneShotHook = mpCPU->GetHookManager()->AddHookMethod(kQVCPUHookMode_KernelROM, kCIOHookCIOV, 1, this,
                                                               &QVHLECIOHook::OnHookCIOVOneShot);
        AddPCHook(kQVCPUHookMode_KernelROM, kCIOHookCIOINV, 0, &QVHLECIOHook::OnHookCIOINV);
    }

    if (mbCassettePatchEnabled) {
        AddPCHook(kQVCPUHookMode_KernelROM, kCIOHookCassetteOpenVector, 0, &QVHLECIOHook::OnHookCassetteOpen);
        if (mRoutines[kRoutineCassetteOpen])
            AddPCHook(kQVCPUHookMode_KernelROM, mRoutines[kRoutineCassetteOpen], 0, &QVHLECIOHook::OnHookCassetteOpen);
    }

    if (mpVirtualScreen) {
        if (!page)
            return;
        mpVirtualScreen->SetGetCharAddresses(mRoutines[kRoutineEditorGet], mRoutines[kRoutineScreenGet]);
        for (uint32 i = kRoutineEditorOpen; i <= kRoutineScreenPut; ++i) {
            if (mRoutines[i]) {
                AddPCHook(kQVCPUHookMode_KernelROM, mRoutines[i], 0,
                          i <= kRoutineEditorPut ? &QVHLECIOHook::OnHookEditor : &QVHLECIOHook::OnHookScreen);
            }
        }
    }

    if (page && (mpVirtualScreen || (!mEnteredLetters.empty() && !mbPBIHookEnabled)))
        UpdateHookPage();
}

// Two NOPs and a JMP to the next page, then seven blocks of six handler words each followed by
// JMP to its own next byte and RTS; the block at $70 is the table HATABS entries point at.
void QVHLECIOHook::UpdateHookPage() {
    const uint8 p = mHookPage;
    uint8* image = mHookPageImage;
    const uint8 head[16] = {0xEA, 0xEA, 0x4C, 0x00, (uint8)(p + 1), p, 0x06, p, 0x08, p, 0x0A, p, 0x4C, 0x0D, p, 0x60};
    for (int i = 0; i < 16; ++i)
        image[i] = head[i];
    for (int block = 1; block < 8; ++block) {
        uint8* b = image + block * 16;
        for (int w = 0; w < 6; ++w) {
            b[w * 2] = (uint8)(block * 16 + w * 2);
            b[w * 2 + 1] = p;
        }
        b[12] = 0x4C;
        b[13] = (uint8)(block * 16 + 13);
        b[14] = p;
        b[15] = 0x60;
    }
    for (int i = 0x80; i < 0x100; ++i)
        image[i] = 0xFF;

    if (!mpMemory)
        return;
    if (p == 0xD3) {
        // Over the PIA: only the table part, the rest of the page still reaches the chip.
        QVMemoryHandlerTable table;
        table.mbPassReads = true;
        table.mbPassAnticReads = true;
        table.mbPassWrites = true;
        table.mpThis = this;
        table.BindReadHandler<&QVHLECIOHook::OnHookPageD3Read>();
        table.BindDebugReadHandler<&QVHLECIOHook::OnHookPageD3Read>();
        mpHookLayer = mpMemory->CreateLayer(57, table, p, 1);
        mpMemory->SetLayerName(mpHookLayer, "CIO device hook ROM (PIA overlay)");
    } else {
        mpHookLayer = mpMemory->CreateLayer(8, image, p, 1, true);
        mpMemory->SetLayerName(mpHookLayer, "CIO device hook ROM");
    }
    mpMemory->SetLayerModes(mpHookLayer, kQVMemoryAccessMode_R);
}

sint32 QVHLECIOHook::OnHookPageD3Read(uint32 address) {
    const uint32 offset = address & 0xFF;
    return (address & 0xFF00) == 0xD300 && offset >= 0x40 && offset < 0x80 ? mHookPageImage[offset] : -1;
}

// Pending: the RTS goes to $E4C0, whose RTS in the OS ROM returns to P:$7F, where the
// continuation hook asks the operation again.
uint8 QVHLECIOHook::TranslateHookResult(Outcome outcome) {
    switch (outcome) {
        case Outcome::NotHandled:
            return 0;
        case Outcome::Handled:
            return kCIOHookRTS;
        case Outcome::Pending:
            break;
    }
    mpCPU->PushWord((uint16)((mHookPage << 8) + 0x7E));
    mpCPU->PushWord(kCIOHookReturnDetour);
    return kCIOHookRTS;
}

uint8 QVHLECIOHook::OnHookHandler(uint16 pc) { return TranslateHookResult(HandleGenericDevice(pc & 0x0E, 0)); }

uint8 QVHLECIOHook::OnHookPrinter(uint16 pc) {
    for (uint32 i = kRoutinePrinterOpen; i <= kRoutinePrinterSpecial; ++i) {
        if (mRoutines[i] == pc)
            return TranslateHookResult(HandleGenericDevice((uint8)((i - kRoutinePrinterOpen) * 2), 'P'));
    }
    return 0;
}

uint8 QVHLECIOHook::OnHookContinue(uint16) { return TranslateHookResult(HandleContinuation()); }

void QVHLECIOHook::BecomeReady() {
    mbCIOReady = true;
    mWantedLetters = mEnteredLetters;
    mEnteredLetters.clear();
    RegisterCIODevices();
}

uint8 QVHLECIOHook::OnHookCIOVOneShot(uint16) {
    mpCPU->GetHookManager()->RemoveHook(mpOneShotHook);
    mpOneShotHook = nullptr;
    if (ReadByte(0x031A))
        BecomeReady();
    return 0;
}

uint8 QVHLECIOHook::OnHookCIOINV(uint16 pc) { return OnHookCIOVOneShot(pc); }

uint8 QVHLECIOHook::OnHookCIOV(uint16) {
    if (!mbCIOReady)
        BecomeReady();
    return TranslateHookResult(TryWriteFastPath());
}

// Opens the tape for reading without the OS's prompt and key wait: the deck plays, the motor
// line goes on, the leader is skipped and the handler's buffer state is set so that the next
// get reads a block.
uint8 QVHLECIOHook::OnHookCassetteOpen(uint16 pc) {
    if (pc != kCIOHookCassetteOpenVector) {
        if ((ReadByte(0x2A) & 0x0C) != 4)
            return 0;
        WriteByte(0x3E, ReadByte(0x2B));  // FTYPE := ICAX2Z
    }
    CIOHookSimulatorDeck simDeck(mpSim);
    IQVCIOCassetteDeck& deck = mpCassetteDeck ? *mpCassetteDeck : simDeck;
    deck.Play();
    WriteByte(0xD302, ReadByte(0xD302) & ~0x08);  // PACTL: motor on
    deck.SkipForward(9.0f);
    WriteByte(0x0289, 0);     // WMODE: reading
    WriteByte(0x3D, 0x80);    // BPTR
    WriteByte(0x028A, 0x80);  // BLIM
    WriteByte(0x3F, 0);       // FEOF
    WriteByte(0x02FC, 0xFF);  // CH
    mpCPU->Ldy(1);
    return kCIOHookRTS;
}

uint8 QVHLECIOHook::OnHookEditor(uint16 pc) {
    if (!mpVirtualScreen)
        return 0;
    const int n = pc == mRoutines[kRoutineEditorOpen] ? 0 : pc == mRoutines[kRoutineEditorPut] ? 6 : 4;
    return mpVirtualScreen->OnEditorCIOVector(mpCPU, mpCPU->GetMemory(), n);
}

uint8 QVHLECIOHook::OnHookScreen(uint16 pc) {
    if (!mpVirtualScreen)
        return 0;
    const int n = pc == mRoutines[kRoutineScreenOpen] ? 0 : pc == mRoutines[kRoutineScreenPut] ? 6 : 4;
    return mpVirtualScreen->OnScreenCIOVector(mpCPU, mpCPU->GetMemory(), n);
}

void QVHLECIOHook::TryAccelPBIRequest(uint8 index) {
    const Outcome outcome = index < 6 ? HandleGenericDevice((uint8)(index * 2), 0) : HandleContinuation();
    uint8 p = mpCPU->GetP();
    switch (outcome) {
        case Outcome::Pending:
            p |= 0x40;
            break;
        case Outcome::Handled:
            p = (uint8)((p & ~0x40) | 0x01);
            break;
        case Outcome::NotHandled:
            p &= (uint8)~0x40;
            break;
    }
    mpCPU->SetP(p);
}

QVHLECIOHook* QVCreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) {
    auto* hook = new QVHLECIOHook;
    hook->Init(cpu, sim, memory);
    return hook;
}

void QVDestroyHLECIOHook(IQVHLECIOHook* hook) { delete hook; }

QVHLECIOHook* QVGetHLECIOHook(IQVDeviceCIOManager* manager) { return dynamic_cast<QVHLECIOHook*>(manager); }
