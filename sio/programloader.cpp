// The direct executable loader: refusals, the start hooks of the four modes, the bus roles, and
// the segment loading with init calls and the launch.
#include <sio/fpaccelmem.h>
#include <sio/programloader.h>
#include <sio/siomanager.h>

#include <base/exception.h>
#include <base/vfspath.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpuhookmanager.h>
#include <media/blobimage.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace programloader {

constexpr uint16 kDSKINV = 0xE453;
constexpr uint16 kRUNAD = 0x02E0, kINITAD = 0x02E2, kMEMTOP = 0x02E5, kMEMLO = 0x02E7;
constexpr uint16 kCOLDST = 0x0244, kDOSINI = 0x000C, kBOOTQ = 0x0009, kSTATUS = 0x0030, kPBCTL = 0xD303;
constexpr uint16 kSentinel = 0x01FE, kNoInit = 0xE4C0;
constexpr uint32 kFillSeed = 8, kDelaySeed = 4;

// A sector's bytes from runs of literal bytes and repeated values.
struct Bytes {
    std::array<uint8, 128> mData{};
    size_t mPos = 0;

    Bytes& Put(std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mData[mPos++] = b;
        return *this;
    }
    Bytes& Text(const char* s) {
        while (*s)
            mData[mPos++] = (uint8)*s++;
        return *this;
    }
    Bytes& Run(size_t n, uint8 v) {
        for (size_t i = 0; i < n; ++i)
            mData[mPos++] = v;
        return *this;
    }
    Bytes& At(size_t pos) {
        mPos = pos;
        return *this;
    }
};

QVHLEBootDiskSector MakeSector(uint16 sector, const Bytes& b) {
    QVHLEBootDiskSector s{sector, {}};
    std::copy(b.mData.begin(), b.mData.end(), s.mData);
    return s;
}

// A single-density disk that is both a DOS 2 disk and a SpartaDOS-style one, whose boot code
// and AUTORUN.SYS both end at JMP $01FF (the latter after fetching the handler block).
std::array<QVHLEBootDiskSector, 12> MakeDiskSectors() {
    const Bytes bitmap = Bytes().Put({0x07}).Run(44, 0xFF).Put({0x00, 0x3F}).Run(43, 0xFF).Put({0x80});
    return {
        MakeSector(1, Bytes()
                          .Put({0x00, 0x03, 0x00, 0x30, 0x40, 0x07, 0x4C, 0x80, 0x30, 0x6A, 0x01, 0xD0, 0x02, 0xC2,
                                0x02, 0x01, 0x04, 0x00, 0x05, 0x00, 0x05, 0x00, 0x42, 0x4F, 0x4F, 0x54, 0x20, 0x20,
                                0x20, 0x20, 0x28, 0x80, 0x21, 0x80, 0x00, 0x3E, 0x00, 0x01, 0x00, 0xA6})
                          .Run(24, 0x00)
                          .Put({0x4C, 0xFF, 0x01})),
        MakeSector(2, Bytes().Put({0x4C, 0xFF, 0x01})),
        MakeSector(4, bitmap),
        MakeSector(360, Bytes().Put({0x02, 0xC5, 0x02, 0xC3, 0x02, 0x07}).Run(44, 0xFF).Put({0x00, 0x3F}).Run(43, 0xFF)),
        MakeSector(361, Bytes()
                            .Put({0x42, 0x01, 0x00, 0x04, 0x01, 0x53, 0x44, 0x46, 0x53, 0x20, 0x20, 0x20, 0x20, 0x44,
                                  0x41, 0x54, 0x42, 0x01, 0x00, 0x71, 0x01})
                            .Text("AUTORUN SYS")),
        MakeSector(362, Bytes().Put({0x00, 0x00, 0x00, 0x00, 0x6B, 0x01})),
        MakeSector(363, Bytes()
                            .Put({0x28, 0x00, 0x00, 0x5C, 0x00, 0x00})
                            .Text("MAIN")
                            .Run(7, 0x20)
                            .Run(6, 0x00)
                            .Put({0x08, 0x6D, 0x01, 0x0C, 0x00, 0x00})
                            .Text("AUTOEXECBAT")
                            .Run(6, 0x00)
                            .Put({0x08, 0x6F, 0x01, 0x2C, 0x00, 0x00})
                            .Text("AUTORUN SYS")
                            .Run(6, 0x00)
                            .Put({0x08, 0x70, 0x01, 0x80, 0x01, 0x00})
                            .Text("DOSDIR  DAT")
                            .Run(6, 0x00)),
        MakeSector(365, Bytes().Put({0x00, 0x00, 0x00, 0x00, 0x6E, 0x01})),
        MakeSector(366, Bytes().Put({0x41, 0x55, 0x54, 0x4F, 0x52, 0x55, 0x4E, 0x2E, 0x53, 0x59, 0x53, 0x9B})),
        MakeSector(367, Bytes().Put({0x00, 0x00, 0x00, 0x00, 0x71, 0x01})),
        MakeSector(368, Bytes().Put({0x00, 0x00, 0x00, 0x00, 0x68, 0x01, 0x69, 0x01, 0x6C, 0x01})),
        MakeSector(369, Bytes()
                            .Put({0xFF, 0xFF, 0x00, 0x22, 0x1F, 0x22, 0xA2, 0x0B, 0xBD, 0x13, 0x22, 0x9D, 0x00, 0x03,
                                  0xCA, 0x10, 0xF7, 0x20, 0x59, 0xE4, 0x30, 0x0F, 0x4C, 0x23, 0x22, 0x7D, 0x01, 0x26,
                                  0x40, 0x13, 0x22, 0x03, 0x00, 0x80, 0x00, 0x00, 0x00, 0x60, 0xE0, 0x02, 0xE1, 0x02,
                                  0x00, 0x22})
                            .At(125)
                            .Put({0x04, 0x00, 0x2C})),
    };
}

const std::array<QVHLEBootDiskSector, 12> kDiskSectors = MakeDiskSectors();

uint16 ReadWord(QVCPUEmulatorMemory& mem, uint16 address) {
    return (uint16)(QVFPMemRead(mem, address) | QVFPMemRead(mem, (uint16)(address + 1)) << 8);
}

void WriteWord(QVCPUEmulatorMemory& mem, uint16 address, uint16 v) {
    QVFPMemWrite(mem, address, (uint8)v);
    QVFPMemWrite(mem, (uint16)(address + 1), (uint8)(v >> 8));
}

uint32 XorShift(uint32 x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

}  // namespace programloader

const QVHLEBootDiskSector* QVFindHLEBootDiskSector(uint32 sector) {
    const auto& sectors = programloader::kDiskSectors;
    const auto it = std::lower_bound(sectors.begin(), sectors.end(), sector,
                                     [](const QVHLEBootDiskSector& s, uint32 n) { return s.mSector < n; });
    return it != sectors.end() && it->mSector == sector ? &*it : nullptr;
}

QVHLEProgramLoader::QVHLEProgramLoader() = default;

QVHLEProgramLoader::~QVHLEProgramLoader() {
    Shutdown();
}

void QVHLEProgramLoader::Init(QVCPUEmulator* cpu, IQVProgramLoaderHost* host, IQVProgramLoaderDebugger* debugger,
                              IQVDeviceSIOManager* sioManager) {
    mpCPU = cpu;
    mpHooks = cpu ? cpu->GetHookManager() : nullptr;
    mpHost = host;
    mpDebugger = debugger;
    mpSIOManager = sioManager;
}

void QVHLEProgramLoader::Shutdown() {
    UnloadProgramSymbols();
    LeaveBus();
    RemoveHook(mpStartHook);
    RemoveHook(mpContinueHook);
    mpCPU = nullptr;
    mpHooks = nullptr;
    mpHost = nullptr;
    mpDebugger = nullptr;
    mpSIOManager = nullptr;
    mbLoadPending = false;
    mpImage = nullptr;
}

void QVHLEProgramLoader::UnloadProgramSymbols() {
    for (uint32& id : mSymbolModules) {
        if (id && mpDebugger)
            mpDebugger->UnloadSymbols(id);
        id = 0;
    }
}

void QVHLEProgramLoader::RemoveHook(QVCPUHookNode*& node) {
    if (node && mpHooks)
        mpHooks->RemoveHook(node);
    node = nullptr;
}

void QVHLEProgramLoader::LeaveBus() {
    mpSIOInterface = nullptr;
}

void QVHLEProgramLoader::LoadProgram(const wchar_t* path, IQVBlobImage* image, QVHLEProgramLoadMode mode,
                                     bool randomLaunchDelay) {
    mpImage = nullptr;
    mbRandomLaunchDelay = randomLaunchDelay;
    mReadOffset = 0;

    const uint32 size = image->GetSize();
    const uint8* b = image->GetBuffer();
    if (size >= 4 && (b[0] == 0xFA || b[0] == 0xFE) && b[1] == 0xFF)
        throw KQException("Program load failed: this program must be loaded under SpartaDOS X.");
    if (size >= 29 && b[0] == 'M' && b[1] == 'Z' && (b[2] | b[3] << 8) <= 512) {
        if (size >= 64) {
            const uint32 p = b[60] | b[61] << 8 | b[62] << 16 | (uint32)b[63] << 24;
            if (p <= size && size - p >= 64 && ((b[p] == 'P' && b[p + 1] == 'E') || (b[p] == 'N' && b[p + 1] == 'E')))
                throw KQException("Program load failed: this program is written for Windows.");
        }
        throw KQException("Program load failed: this program is written for MS-DOS.");
    }

    LeaveBus();
    mbPollArmed = false;
    mbType3PollMode = false;
    mbDiskBootMode = false;
    RemoveHook(mpStartHook);
    RemoveHook(mpContinueHook);

    if (mode == kQVHLEProgramLoadMode_Default) {
        mpStartHook = mpHooks->AddHook(kQVCPUHookMode_KernelROM, programloader::kDSKINV, 10,
                                       [this](uint16) { return StartLoad(); });
    } else {
        mpStartHook = mpHooks->AddHook(kQVCPUHookMode_Always, 0x01FF, 0, [this](uint16) { return StartLoad(); });
        if (mpSIOManager)
            mpSIOInterface = mpSIOManager->AddDevice(this);
        if (mode == kQVHLEProgramLoadMode_Type3Poll) {
            mbPollArmed = true;
            mbType3PollMode = true;
        }
        mbDiskBootMode = mode == kQVHLEProgramLoadMode_DiskBoot;
    }

    UnloadProgramSymbols();
    if (mpDebugger && mpDebugger->IsSymbolLoadingEnabled() && path && *path) {
        const std::wstring full(path);
        const std::wstring stem = QVPathWithoutExtension(full);
        const std::wstring candidates[5] = {stem + L".lst", stem + L".lab", stem + L".lbl", stem + L".dbg",
                                            full + L".elf"};
        QVLoadSymbolFiles(*mpDebugger, candidates, 5, mSymbolModules);
        for (uint32 id : mSymbolModules) {
            if (id)
                mpDebugger->ProcessSymbolDirectives(id);
        }
        mpDebugger->QueueAutoLoadBatchFile(stem + L".qvdbg");
    }

    mFileName = path ? QVVFSSplitPathFile(path) : L"";
    mbLoadPending = true;
    mpImage = image;
}

// The console keeps its line; the user is told in the window, with the place in the file.
void QVHLEProgramLoader::ReportBadSegment(const char* console, const wchar_t* format, uint32 offset, uint16 start,
                                          uint16 end, uint32 loaded) {
    QVConsoleWrite(console);
    if (!mpHost)
        return;
    KQStringW text;
    text.sprintf(format, mFileName.c_str(), offset, start, end, loaded, (uint32)(end - start) + 1);
    mpHost->ReportFileProblem(text.c_str());
}

uint8 QVHLEProgramLoader::StartLoad() {
    namespace pl = programloader;
    QVCPUEmulatorMemory& mem = *mpCPU->GetMemory();
    mbLoadPending = false;

    if (mbRandomFill && mpHost) {
        const uint16 memlo = pl::ReadWord(mem, pl::kMEMLO);
        const uint16 memtop = pl::ReadWord(mem, pl::kMEMTOP);
        QVConsolePrintfImpl("EXE: Randomizing $80-FF and %04X-%04X as the randomize-on-load option is enabled\n",
                            memlo, (uint16)(memtop - 1));
        const uint32 seed = mpHost->GetRandomizationSeed(pl::kFillSeed);
        const uint32 next = mpHost->RandomizeRawMemory(0x0080, 128, seed);
        mpHost->SetRandomizationSeed(pl::kFillSeed, pl::XorShift(seed));
        if (memlo < memtop)
            mpHost->RandomizeRawMemory(memlo, (uint32)(memtop - memlo) + 1, next);
    }

    pl::WriteWord(mem, pl::kINITAD, pl::kSentinel);
    pl::WriteWord(mem, pl::kRUNAD, pl::kSentinel);
    mpCPU->PushWord(0xE452);
    mpContinueHook =
        mpHooks->AddHook(kQVCPUHookMode_Always, pl::kSentinel, 0, [this](uint16) { return OnLoadContinue(true); });
    RemoveHook(mpStartHook);
    LeaveBus();

    QVFPMemWrite(mem, pl::kCOLDST, 0);
    pl::WriteWord(mem, pl::kDOSINI, pl::kNoInit);
    QVFPMemWrite(mem, pl::kBOOTQ, (uint8)(QVFPMemRead(mem, pl::kBOOTQ) | 1));
    if (mpHost)
        mpHost->NotifyLoaderEvent(18);
    if (mbRandomLaunchDelay && mpHost)
        mLaunchDeadline = mpHost->GetLoaderTick() + mpHost->GetRandomizationSeed(pl::kDelaySeed) % 131071;
    return OnLoadContinue(false);
}

uint8 QVHLEProgramLoader::OnLoadContinue(bool fromHook) {
    namespace pl = programloader;
    QVCPUEmulator& cpu = *mpCPU;
    QVCPUEmulatorMemory& mem = *cpu.GetMemory();

    if (mLaunchDeadline) {
        if (mpHost && mpHost->GetLoaderTick() < mLaunchDeadline) {
            cpu.PushWord(0x01FD);
            return 0x60;
        }
        mLaunchDeadline = 0;
    }

    const bool kernel = mpHost ? mpHost->IsKernelROMAtTop() : true;
    if (fromHook) {
        if (cpu.GetP() & 0x04)
            QVConsoleWrite("EXE: Warning: Init segment returned with I flag set (DOS compatibility hazard).\n");
        if (!kernel && mbKernelROMWasEnabled)
            QVConsoleWrite("EXE: Warning: Kernel ROM disabled by init segment.\n");
    }
    mbKernelROMWasEnabled = kernel;

    pl::WriteWord(mem, pl::kINITAD, pl::kNoInit);
    const uint32 size = mpImage ? mpImage->GetSize() : 0;
    const uint8* data = mpImage ? mpImage->GetBuffer() : nullptr;
    while (size - mReadOffset >= 4) {
        uint16 start = (uint16)(data[mReadOffset] | data[mReadOffset + 1] << 8);
        if (start == 0xFFFF) {
            mReadOffset += 2;
            continue;
        }
        const uint16 end = (uint16)(data[mReadOffset + 2] | data[mReadOffset + 3] << 8);
        if (end < start) {
            ReportBadSegment("ERROR: Invalid Atari executable: bad start/end range.\n",
                             L"Invalid Atari executable \"%ls\": the segment at offset %u ends before it starts "
                             L"($%04X-$%04X); the rest of the file was not loaded.",
                             mReadOffset, start, end, 0);
            break;
        }
        const uint32 offset = mReadOffset + 4;
        uint32 length = (uint32)(end - start) + 1;
        if (size - offset < length) {
            length = size - offset;
            ReportBadSegment("WARNING: Invalid Atari executable: bad start/end range.\n",
                             L"Invalid Atari executable \"%ls\": the segment at offset %u ($%04X-$%04X) is cut "
                             L"short by the end of the file (truncated); %u of its %u bytes were loaded.",
                             mReadOffset, start, end, length);
        }
        if (pl::ReadWord(mem, pl::kRUNAD) == pl::kSentinel)
            pl::WriteWord(mem, pl::kRUNAD, start);
        QVConsolePrintfImpl("EXE: Loading program %04X-%04X to %04X-%04X\n", offset, offset + length - 1, start, end);
        for (uint32 i = 0; i < length; ++i)
            QVFPMemWrite(mem, (uint16)(start + i), data[offset + i]);
        if (mpHost)
            mpHost->PresetLoadedRange(start, length);
        mReadOffset = offset + length;

        QVFPMemWrite(mem, pl::kPBCTL, 0x3C);
        QVFPMemWrite(mem, pl::kPBCTL, 0x34);
        QVFPMemWrite(mem, pl::kPBCTL, 0x3C);
        QVClearPokeyTimersOnDiskIo(mem);
        cpu.SetA(0x00);
        cpu.SetX(0x10);
        cpu.SetY(mReadOffset == size ? 3 : 1);
        cpu.SetP(0x03);

        const uint16 init = pl::ReadWord(mem, pl::kINITAD);
        if (init != pl::kNoInit) {
            QVConsolePrintfImpl("EXE: Jumping to %04X\n", init);
            cpu.PushWord(0x01FD);
            cpu.PushWord((uint16)(init - 1));
            if (mpHost)
                mpHost->NotifyLoaderEvent(19);
            return 0x60;
        }
    }

    RemoveHook(mpContinueHook);
    const uint16 run = pl::ReadWord(mem, pl::kRUNAD);
    cpu.SetX(0x20);
    QVFPMemWrite(mem, pl::kSTATUS, 1);
    cpu.SetY(3);
    cpu.SetP(0x03);
    cpu.Jump(run);
    QVConsolePrintfImpl("EXE: Launching at %04X\n", run);
    if (mpHost)
        mpHost->NotifyLoaderEvent(20);
    mpImage = nullptr;
    return 0x4C;
}

QVSIOCommandReply QVHLEProgramLoader::Reply(const uint8* data, uint32 len) {
    IQVDeviceSIOInterface& bus = *mpSIOInterface;
    bus.BeginCommand();
    bus.SendACK();
    bus.SendComplete(true);
    bus.SendData(data, len, true);
    bus.EndCommand();
    return QVSIOCommandReply::Accepted;
}

QVSIOCommandReply QVHLEProgramLoader::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (!cmd.mbStandardRate || !mpSIOInterface)
        return QVSIOCommandReply::Declined;

    if (cmd.mDevice == 0x4F && cmd.mCommand == 0x40 && mbType3PollMode) {
        if (cmd.mAUX[0] == 0 && cmd.mAUX[1] == 0 && cmd.mPollCount == 1 && mbPollArmed) {
            mbPollArmed = false;
            static const uint8 kPollReply[4] = {0x17, 0x00, 0x7D, 0x00};
            return Reply(kPollReply, 4);
        }
        if (cmd.mAUX[0] == 0x4F && cmd.mAUX[1] == 0x4F)
            mbPollArmed = true;
        return QVSIOCommandReply::Declined;
    }

    if (cmd.mDevice == 0x7D) {
        if (cmd.mCommand != 0x26 || cmd.mAUX[0] != 0)
            return QVSIOCommandReply::NakAndEnd;
        uint8 handler[128] = {0x00, 0x11};
        handler[16] = 0x4C;
        handler[17] = 0xFF;
        handler[18] = 0x01;
        handler[19] = 0x0B;
        return Reply(handler, 128);
    }

    if (cmd.mDevice == 0x31 && mbDiskBootMode) {
        if (cmd.mCommand == 0x53) {
            static const uint8 kStatus[4] = {0x00, 0xFF, 0xE0, 0x00};
            return Reply(kStatus, 4);
        }
        const uint32 sector = cmd.mAUX[0] | cmd.mAUX[1] << 8;
        if (cmd.mCommand == 0x52 && sector >= 1 && sector <= 720) {
            static const uint8 kZeros[128] = {};
            const QVHLEBootDiskSector* s = QVFindHLEBootDiskSector(sector);
            return Reply(s ? s->mData : kZeros, 128);
        }
        return QVSIOCommandReply::NakAndEnd;
    }
    return QVSIOCommandReply::Declined;
}
