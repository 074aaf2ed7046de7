// The BASIC program loader: the CIO hook that types the RUN command and serves the program file
// through the "*" device, and the cassette handler patch of the tape mode.
#include <sio/basicloader.h>
#include <sio/fpaccelmem.h>

#include <base/exception.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>
#include <media/blobimage.h>

namespace basicloader {

// Loading a program or tape installs one hook on the CIO entry and sets a mode, and the hook then
// acts on the CIO calls the emulated machine makes. The first record read on IOCB 0 is answered
// with a RUN line, which uses up the mode. For a program, the hook stays to answer the open of "*"
// and the reads that follow, and goes away when that IOCB is closed. For tape, it removes itself
// at once and patches the cassette handler instead. Init has to supply the CPU first, because
// without a hook manager no hook is installed.
constexpr uint16 kCIOV = 0xE456;
constexpr uint16 kICHID = 0x0340, kICCOM = 0x0342, kICBAL = 0x0344, kICBLL = 0x0348, kICAX1 = 0x034A;
constexpr uint16 kHATABS = 0x031A, kHATABSLast = 0x033B;
constexpr uint16 kCH = 0x02FC, kSTATUS = 0x0030, kPatch = 0x0400;
constexpr uint8 kCmdOpen = 3, kCmdGetRecord = 5, kCmdGetChars = 7, kCmdPutChars = 11, kCmdClose = 12;

constexpr uint8 kRunProgramCmdLine[8] = {0x52, 0x55, 0x4E, 0x20, 0x22, 0x2A, 0x22, 0x9B};  // RUN "*"
constexpr uint8 kRunTapeCmdLine[8] = {0x52, 0x55, 0x4E, 0x20, 0x22, 0x43, 0x22, 0x9B};     // RUN "C"

// The low byte comes first, so bytes 00 04 give 0x0400. The cast wraps the second address from
// 0xFFFF to 0.
uint16 ReadWord(QVCPUEmulatorMemory& mem, uint16 address) {
    return (uint16)(QVFPMemRead(mem, address) | QVFPMemRead(mem, (uint16)(address + 1)) << 8);
}

}  // namespace basicloader

namespace bl = basicloader;

QVHLEBasicLoader::QVHLEBasicLoader() = default;

QVHLEBasicLoader::~QVHLEBasicLoader() { Shutdown(); }

void QVHLEBasicLoader::Init(QVCPUEmulator* cpu, QVSimulatorEventManager* events, QVSimulator* sim) {
    mpCPU = cpu;
    mpHooks = cpu ? cpu->GetHookManager() : nullptr;
    mpEventManager = events;
    mpSim = sim;
    mProgramIOCB = 0;
}

void QVHLEBasicLoader::LoadProgram(IQVImage* program) {
    auto* blob = program ? (IQVBlobImage*)program->AsInterface(IQVBlobImage::kTypeID) : nullptr;
    if (!blob)
        throw KQException("Invalid BASIC program: must be at least 12 bytes.");
    LoadProgram(blob);
}

void QVHLEBasicLoader::LoadProgram(IQVBlobImage* image) {
    mpImage = image;
    if (image->GetSize() < 12)
        throw KQException("Invalid BASIC program: must be at least 12 bytes.");
    AddCIOVHook();
    mbPending = true;
    mMode = kModeProgram;
}

void QVHLEBasicLoader::LoadTape(bool pressKey) {
    mpImage = nullptr;
    AddCIOVHook();
    mbPending = false;
    mbPressKey = pressKey;
    mMode = kModeTape;
}

void QVHLEBasicLoader::Shutdown() {
    mpImage = nullptr;
    // The hook is removed while mpHooks is still set; with that pointer cleared first,
    // RemoveCIOVHook would only forget the node and leave it installed.
    RemoveCIOVHook();
    mpCPU = nullptr;
    mpHooks = nullptr;
    mpEventManager = nullptr;
    mpSim = nullptr;
    mbPending = false;
}

void QVHLEBasicLoader::AddCIOVHook() {
    // Removing the old hook first keeps it to one hook at a time, even when a second load follows
    // before the first has finished.
    RemoveCIOVHook();
    if (mpHooks)
        mpCIOVHook = mpHooks->AddHookMethod(kQVCPUHookMode_KernelROM, bl::kCIOV, 10, this, &QVHLEBasicLoader::OnCIOV);
}

void QVHLEBasicLoader::RemoveCIOVHook() {
    if (mpCIOVHook && mpHooks)
        mpHooks->RemoveHook(mpCIOVHook);
    mpCIOVHook = nullptr;
}

// Completes a CIO call in place of the ROM: the status goes into Y, where CIO callers expect it,
// and 0x60 is the 6502 RTS opcode. Handlers that decline a call return 0 instead.
uint8 QVHLEBasicLoader::Answer(uint8 status) {
    mpCPU->Ldy(status);
    return 0x60;
}

uint8 QVHLEBasicLoader::OnCIOV(uint16) {
    // The launch counts as pending only until the first CIO call of whatever kind, not until the
    // program is opened.
    mbPending = false;
    const uint8 x = mpCPU->GetX();
    // X has to be an IOCB offset, a multiple of 16 from 0x00 to 0x70. For example, 0x10 passes,
    // while 0x11 and 0x80 are declined.
    if (x & 0x8F)
        return 0;

    QVCPUEmulatorMemory& mem = *mpCPU->GetMemory();
    const uint8 command = QVFPMemRead(mem, (uint16)(bl::kICCOM + x));
    if (mProgramIOCB && x == mProgramIOCB)
        return ServeProgramIOCB(command, x);

    if (mpImage && command == bl::kCmdOpen) {
        const uint16 name = bl::ReadWord(mem, (uint16)(bl::kICBAL + x));
        if (QVFPMemRead(mem, name) != 0x2A)
            return 0;
        // Bit 2 of ICAX1 asks for reading and bit 3 for writing. Only a plain read (4) is
        // accepted; 8 and 12 get status 0x87.
        if ((QVFPMemRead(mem, (uint16)(bl::kICAX1 + x)) & 0x0C) != 0x04)
            return Answer(0x87);
        mProgramIOCB = x;
        mReadPos = 0;
        return Answer(1);
    }

    if (command != bl::kCmdGetRecord || x != 0)
        return 0;

    const uint8* line;
    if (mMode == kModeProgram) {
        // The mode is spent before the line is delivered, so RUN is typed once and later editor
        // reads are declined. The hook stays installed, since the typed command still has to open
        // "*".
        mMode = kModeIdle;
        line = bl::kRunProgramCmdLine;
    } else if (mMode == kModeTape) {
        mMode = kModeIdle;
        RemoveCIOVHook();
        if (mbPressKey)
            QVFPMemWrite(mem, bl::kCH, 0x21);
        PatchCassetteEntry();
        line = bl::kRunTapeCmdLine;
    } else {
        return 0;
    }

    const uint16 buffer = bl::ReadWord(mem, bl::kICBAL);
    const uint16 requested = bl::ReadWord(mem, bl::kICBLL);
    // Copies no more than the caller's buffer length. A request for 5 bytes gets the first 5, a
    // count of 5 and status 0x89 (truncated record); 8 or more gets the whole line with its 0x9B
    // end-of-line and status 1.
    const uint8 n = requested < 8 ? (uint8)requested : 8;
    for (uint8 i = 0; i < n; ++i)
        QVFPMemWrite(mem, (uint16)(buffer + i), line[i]);
    QVFPMemWrite(mem, bl::kICBLL, n);
    QVFPMemWrite(mem, bl::kICBLL + 1, 0);
    const uint8 status = requested < 8 ? 0x89 : 1;
    QVFPMemWrite(mem, bl::kSTATUS, status);
    return Answer(status);
}

uint8 QVHLEBasicLoader::ServeProgramIOCB(uint8 command, uint8 x) {
    QVCPUEmulatorMemory& mem = *mpCPU->GetMemory();
    switch (command) {
        case bl::kCmdOpen:
            return Answer(0x81);

        case bl::kCmdGetChars: {
            const uint32 size = mpImage ? mpImage->GetSize() : 0;
            if (mReadPos >= size)
                return Answer(0x88);
            const uint32 requested = bl::ReadWord(mem, (uint16)(bl::kICBLL + x));
            const uint32 remaining = size - mReadPos;
            // With 10 bytes left and 20 requested, 10 are copied, the count becomes 10 and the
            // status is 0x89; the next read finds nothing left and gets 0x88, end of file. A
            // request for exactly 10 returns 1.
            const uint32 n = requested < remaining ? requested : remaining;
            const uint16 buffer = bl::ReadWord(mem, (uint16)(bl::kICBAL + x));
            const uint8* src = mpImage->GetBuffer() + mReadPos;
            for (uint32 i = 0; i < n; ++i)
                QVFPMemWrite(mem, (uint16)(buffer + i), src[i]);
            mReadPos += n;
            QVFPMemWrite(mem, (uint16)(bl::kICBLL + x), (uint8)n);
            QVFPMemWrite(mem, (uint16)(bl::kICBLL + 1 + x), (uint8)(n >> 8));
            return Answer(requested > remaining ? 0x89 : 1);
        }

        case bl::kCmdPutChars:
            return Answer(0x87);

        case bl::kCmdClose:
            mProgramIOCB = 0;
            // 0xFF in ICHID marks an IOCB as free.
            QVFPMemWrite(mem, (uint16)(bl::kICHID + x), 0xFF);
            RemoveCIOVHook();
            return Answer(1);

        default:
            return Answer(0x92);
    }
}

// Points the cassette's HATABS entry at a copy of its handler table whose open routine sets
// ICAX2Z to $80 (the short inter-record gaps), puts the entry back and goes on into the
// handler's own open routine.
void QVHLEBasicLoader::PatchCassetteEntry() {
    QVCPUEmulatorMemory& mem = *mpCPU->GetMemory();
    uint16 entry = 0;
    // Walks the 12 three-byte entries from the top down, looking for the letter C. If none has it,
    // the function returns with memory untouched.
    for (uint16 e = bl::kHATABSLast;; e -= 3) {
        if (QVFPMemDebugRead(mem, e) == 0x43) {
            entry = e;
            break;
        }
        if (e == bl::kHATABS)
            return;
    }

    const uint16 table = (uint16)(QVFPMemDebugRead(mem, (uint16)(entry + 1)) |
                                  QVFPMemDebugRead(mem, (uint16)(entry + 2)) << 8);
    // Handler tables hold each routine's address minus one, so 1 is added to get a target that JMP
    // can use.
    const uint16 open = (uint16)((QVFPMemDebugRead(mem, table) | QVFPMemDebugRead(mem, (uint16)(table + 1)) << 8) + 1);
    // By the same rule 0x040B stands for 0x040C, which is kPatch + 12, where the code starts. The
    // layout is 2 bytes for open, 10 for the five other vectors and 17 of code, 29 in total.
    uint8 patch[29] = {0x0B, 0x04};
    for (int i = 0; i < 10; ++i)
        patch[2 + i] = QVFPMemDebugRead(mem, (uint16)(table + 2 + i));
    const uint8 code[17] = {
        0xA9, 0x80, 0x85, 0x2B,                                                      // ICAX2Z := $80
        0xA9, (uint8)table, 0x8D, (uint8)(entry + 1), 0x03,                          // entry low byte back
        0xA9, (uint8)(table >> 8), 0x8D, (uint8)(entry + 2), 0x03,                   // entry high byte back
        0x4C, (uint8)open, (uint8)(open >> 8),                                       // the handler's own open
    };
    for (int i = 0; i < 17; ++i)
        patch[12 + i] = code[i];
    for (int i = 0; i < 29; ++i)
        QVFPMemWrite(mem, (uint16)(bl::kPatch + i), patch[i]);
    // The entry now points to 0x0400. The patch code restores it before jumping on, so the copy
    // serves a single open and later calls go through the handler's own table.
    QVFPMemWrite(mem, (uint16)(entry + 1), 0x00);
    QVFPMemWrite(mem, (uint16)(entry + 2), 0x04);
}
