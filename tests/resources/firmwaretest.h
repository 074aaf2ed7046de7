// Shared pieces of the firmware tests: addresses of the operating system's interface, small
// cartridge and disk images, and programs that call the system and record what it returned.
#pragma once

#include "firmwaremachine.h"

#include <support/screenrow.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fwtest {

constexpr uint64 kFrame = FirmwareMachine::kCyclesPerFrame;

// Entry points and variables.
constexpr uint16 kDSKINV = 0xE453, kCIOV = 0xE456, kSIOV = 0xE459, kSETVBV = 0xE45C;
constexpr uint16 kBLKBDV = 0xE471, kSLFTSV = 0xE483, kPHENTV = 0xE486, kPHUNLV = 0xE489;
constexpr uint16 kDOSVEC = 0x0A, kDOSINI = 0x0C, kBOOTQ = 0x09, kWARMST = 0x08;
constexpr uint16 kSTATUS = 0x30, kCHKSUM = 0x31, kCRITIC = 0x42, kRAMTOP = 0x6A;
constexpr uint16 kDDEVIC = 0x300, kDUNIT = 0x301, kDCOMND = 0x302, kDSTATS = 0x303, kDBUFLO = 0x304;
constexpr uint16 kDTIMLO = 0x306, kDBYTLO = 0x308, kDAUX1 = 0x30A, kDAUX2 = 0x30B;
constexpr uint16 kTIMFLG = 0x317, kHATABS = 0x31A, kDVSTAT = 0x2EA, kCOLDST = 0x244;
constexpr uint16 kMEMTOP = 0x2E5, kMEMLO = 0x2E7, kBRKKEY = 0x11, kPOKMSK = 0x10;
constexpr uint16 kCH = 0x2FC, kCH1 = 0x2F2, kKEYDEL = 0x2F1, kBASICF = 0x3F8;

// Where the call programs leave A, X, Y and P.
constexpr uint16 kResult = 0x0600;

inline void SetWord(FirmwareMachine& m, uint16 addr, uint16 v) {
    m.Poke(addr, (uint8)v);
    m.Poke((uint16)(addr + 1), (uint8)(v >> 8));
}

// An 8 KB cartridge: init at $xx00 (RTS unless given), run at $xx10 (a JMP to itself), the
// header at the end with the flags.
inline std::vector<uint8> MakeCartridge(uint8 flags, uint16 base = 0xA000,
                                        const std::vector<uint8>& init = {0x60}) {
    std::vector<uint8> c(8192, 0xFF);
    std::copy(init.begin(), init.end(), c.begin());
    const uint16 run = (uint16)(base + 0x10);
    c[0x10] = 0x4C;
    c[0x11] = (uint8)run;
    c[0x12] = (uint8)(run >> 8);
    c[0x1FFA] = (uint8)run;
    c[0x1FFB] = (uint8)(run >> 8);
    c[0x1FFC] = 0;
    c[0x1FFD] = flags;
    c[0x1FFE] = (uint8)base;
    c[0x1FFF] = (uint8)(base >> 8);
    return c;
}

// Boots with a left cartridge that asks to be started and not to boot the disk; returns
// once the cartridge runs, with the system set up and interrupts on. Unless the test has its
// own serial device, one that refuses the XL's handler polls at once saves their time-outs.
inline void BootToCartridge(FirmwareMachine& m) {
    m.mLeftCart = MakeCartridge(0x04);
    if (!m.mOnCommand) {
        m.mOnCommand = [](const std::array<uint8, 4>& f) {
            return f[0] == 0x4F ? FirmwareMachine::SioReply{FirmwareMachine::Nak()} : FirmwareMachine::SioReply{};
        };
    }
    m.PowerOn();
    ASSERT_TRUE(m.RunToPC(0xA010, 120 * kFrame));
}

// Runs body on a machine of each kind (48 KB 400/800, 64 KB XL) booted to a cartridge.
inline void ForEachModel(const std::function<void(FirmwareMachine&, FirmwareMachine::Model)>& body) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        SCOPED_TRACE(model == FirmwareMachine::Model::kXL ? "XL" : "800");
        FirmwareMachine m(model, model == FirmwareMachine::Model::kXL ? 0x10000 : 0xC000);
        BootToCartridge(m);
        body(m, model);
    }
}

// Starts a call of `target` with A, X, Y from a program at $2000 (interrupts enabled) that
// stores A, X, Y and P at kResult..+3 and then loops at kCallDone.
constexpr uint16 kCallDone = 0x2018;
inline void StartCall(FirmwareMachine& m, uint16 target, uint8 a = 0, uint8 x = 0, uint8 y = 0) {
    const std::vector<uint8> program = {
        0x58,                                          // CLI
        0xA9, a, 0xA2, x, 0xA0, y,                     // LDA, LDX, LDY
        0x20, (uint8)target, (uint8)(target >> 8),     // JSR target
        0x08,                                          // PHP
        0x8D, 0x00, 0x06, 0x8E, 0x01, 0x06, 0x8C, 0x02, 0x06,  // STA, STX, STY kResult
        0x68, 0x8D, 0x03, 0x06,                        // PLA, STA kResult+3
        0x4C, 0x18, 0x20,                              // JMP * ($2018)
    };
    m.Load(0x2000, program);
    m.CPU().SetPC(0x2000);
}

// The call of StartCall run to its end. Returns whether the call came back in time.
inline bool CallSystem(FirmwareMachine& m, uint16 target, uint8 a = 0, uint8 x = 0, uint8 y = 0,
                       uint64 maxCycles = 400 * kFrame) {
    StartCall(m, target, a, x, y);
    return m.RunToPC(kCallDone, maxCycles);
}

// ---- central I/O ------------------------------------------------------------------------------
constexpr uint16 kICHID = 0x340, kICDNO = 0x341, kICCOM = 0x342, kICSTA = 0x343, kICBAL = 0x344;
constexpr uint16 kICPTL = 0x346, kICBLL = 0x348, kICAX1 = 0x34A, kICAX2 = 0x34B;
constexpr uint16 kNameBuffer = 0x0680, kDataBuffer = 0x3000;

struct CioRequest {
    uint8 command;
    uint16 buffer = kDataBuffer;
    uint16 length = 0;
    uint8 aux1 = 0;
    uint8 aux2 = 0;
    uint8 a = 0;  // the byte of a single-byte put
};

// Fills IOCB `iocb` and starts CIOV for it (finish with RunToPC(kCallDone)).
inline void StartCio(FirmwareMachine& m, int iocb, const CioRequest& r) {
    const uint16 base = (uint16)(kICHID + 16 * iocb);
    m.Poke((uint16)(base + 2), r.command);
    SetWord(m, (uint16)(base + 4), r.buffer);
    SetWord(m, (uint16)(base + 8), r.length);
    if (r.command == 3) {
        m.Poke((uint16)(base + 10), r.aux1);
        m.Poke((uint16)(base + 11), r.aux2);
    }
    StartCall(m, kCIOV, r.a, (uint8)(16 * iocb));
}

// A whole CIO call; returns the status in Y (kResult + 2 also holds it, kResult A).
inline uint8 Cio(FirmwareMachine& m, int iocb, const CioRequest& r, uint64 maxCycles = 400 * kFrame) {
    StartCio(m, iocb, r);
    EXPECT_TRUE(m.RunToPC(kCallDone, maxCycles)) << "CIO command " << (int)r.command;
    return m.Peek(kResult + 2);
}

inline uint8 OpenDevice(FirmwareMachine& m, int iocb, const std::string& name, uint8 aux1, uint8 aux2 = 0) {
    std::vector<uint8> bytes(name.begin(), name.end());
    bytes.push_back(0x9B);
    m.Load(kNameBuffer, bytes);
    return Cio(m, iocb, {3, kNameBuffer, 0, aux1, aux2});
}

// Puts the text (put record, 9, or characters, 11) from kDataBuffer.
inline uint8 PutText(FirmwareMachine& m, int iocb, const std::string& text, uint8 command = 9) {
    m.Load(kDataBuffer, std::vector<uint8>(text.begin(), text.end()));
    return Cio(m, iocb, {command, kDataBuffer, (uint16)text.size()});
}

// The key code table of the keyboard handler (bits 0-5 the key, 6 Shift, 7 Control).
inline constexpr uint8 kKeyTable[192] = {
    0x6C, 0x6A, 0x3B, 0x80, 0x80, 0x6B, 0x2B, 0x2A, 0x6F, 0x80, 0x70, 0x75, 0x9B, 0x69, 0x2D, 0x3D,
    0x76, 0x80, 0x63, 0x80, 0x80, 0x62, 0x78, 0x7A, 0x34, 0x80, 0x33, 0x36, 0x1B, 0x35, 0x32, 0x31,
    0x2C, 0x20, 0x2E, 0x6E, 0x80, 0x6D, 0x2F, 0x81, 0x72, 0x80, 0x65, 0x79, 0x7F, 0x74, 0x77, 0x71,
    0x39, 0x80, 0x30, 0x37, 0x7E, 0x38, 0x3C, 0x3E, 0x66, 0x68, 0x64, 0x80, 0x82, 0x67, 0x73, 0x61,
    0x4C, 0x4A, 0x3A, 0x80, 0x80, 0x4B, 0x5C, 0x5E, 0x4F, 0x80, 0x50, 0x55, 0x9B, 0x49, 0x5F, 0x7C,
    0x56, 0x80, 0x43, 0x80, 0x80, 0x42, 0x58, 0x5A, 0x24, 0x80, 0x23, 0x26, 0x1B, 0x25, 0x22, 0x21,
    0x5B, 0x20, 0x5D, 0x4E, 0x80, 0x4D, 0x3F, 0x80, 0x52, 0x80, 0x45, 0x59, 0x9F, 0x54, 0x57, 0x51,
    0x28, 0x80, 0x29, 0x27, 0x9C, 0x40, 0x7D, 0x9D, 0x46, 0x48, 0x44, 0x80, 0x83, 0x47, 0x53, 0x41,
    0x0C, 0x0A, 0x7B, 0x80, 0x80, 0x0B, 0x1E, 0x1F, 0x0F, 0x80, 0x10, 0x15, 0x9B, 0x09, 0x1C, 0x1D,
    0x16, 0x80, 0x03, 0x80, 0x80, 0x02, 0x18, 0x1A, 0x80, 0x80, 0x85, 0x80, 0x1B, 0x80, 0xFD, 0x80,
    0x00, 0x20, 0x60, 0x0E, 0x80, 0x0D, 0x80, 0x80, 0x12, 0x80, 0x05, 0x19, 0x9E, 0x14, 0x17, 0x11,
    0x80, 0x80, 0x80, 0x80, 0xFE, 0x80, 0x7D, 0xFF, 0x06, 0x08, 0x04, 0x80, 0x84, 0x07, 0x13, 0x01,
};

// A key pressed for two frames and released for four (the debounce lets the same key repeat).
inline void TypeKey(FirmwareMachine& m, uint8 code) {
    m.PressKey(code);
    m.RunCycles(2 * kFrame);
    m.ReleaseKey();
    m.RunCycles(4 * kFrame);
}

// Types the text (letters as capitals under the default caps lock; '\n' is RETURN) through the
// keyboard.
inline void TypeText(FirmwareMachine& m, const std::string& text) {
    for (char ch : text) {
        const uint8 want = ch == '\n' ? 0x9B : (ch >= 'A' && ch <= 'Z') ? (uint8)(ch + 0x20) : (uint8)ch;
        int code = -1;
        for (int k = 0; k < 128 && code < 0; ++k) {
            if (kKeyTable[k] == want)
                code = k;
        }
        ASSERT_GE(code, 0) << "no key for " << ch;
        TypeKey(m, (uint8)code);
    }
}


// Fills the DCB.
inline void SetDCB(FirmwareMachine& m, uint8 device, uint8 unit, uint8 command, uint8 stats,
                   uint16 buffer, uint16 length, uint16 aux, uint8 timeout = 2) {
    m.Poke(kDDEVIC, device);
    m.Poke(kDUNIT, unit);
    m.Poke(kDCOMND, command);
    m.Poke(kDSTATS, stats);
    SetWord(m, kDBUFLO, buffer);
    m.Poke(kDTIMLO, timeout);
    SetWord(m, kDBYTLO, length);
    SetWord(m, kDAUX1, aux);
}

// A drive that serves status and sector reads from a 720-sector image.
struct TestDisk {
    std::vector<uint8> sectors = std::vector<uint8>(720 * 128, 0);
    uint8 status[4] = {0x10, 0xFF, 0xE0, 0x00};
    std::vector<std::array<uint8, 4>> commands;

    FirmwareMachine::SioReply Answer(const std::array<uint8, 4>& f) {
        FirmwareMachine::SioReply r;
        if (f[0] != 0x31)
            return r;
        commands.push_back(f);
        const uint32 sector = f[2] | (f[3] << 8);
        if (f[1] == 'S') {
            r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
            FirmwareMachine::AppendData(r, std::vector<uint8>(status, status + 4));
        } else if (f[1] == 'R' && sector >= 1 && sector <= 720) {
            r = {FirmwareMachine::Ack(), FirmwareMachine::Complete()};
            FirmwareMachine::AppendData(
                r, std::vector<uint8>(sectors.begin() + (sector - 1) * 128, sectors.begin() + sector * 128));
        } else {
            r = {FirmwareMachine::Nak()};
        }
        return r;
    }
    void Attach(FirmwareMachine& m) {
        m.mOnCommand = [this](const std::array<uint8, 4>& f) { return Answer(f); };
    }
};

// The text of a boot-screen row as ATASCII (screen codes converted back).
inline std::string ScreenRow(const FirmwareMachine& m, int row) { return QVTestScreenRow(m, row); }

}  // namespace fwtest
