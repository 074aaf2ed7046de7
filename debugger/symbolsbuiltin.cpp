#include <debugger/symbolsbuiltin.h>
#include <debugger/symbols.h>

#include <base/function.h>

namespace symbolsbuiltin {

// Locations from the operating system's own equates; a size beyond one byte covers a word, a
// buffer or a table.
constexpr QVSymbolStore::SymbolInfo kVariables[] = {
    {0x0002, "CASINI", 2}, {0x0004, "RAMLO", 2}, {0x0006, "TRAMSZ", 1}, {0x0008, "WARMST", 1},
    {0x000A, "DOSVEC", 2}, {0x000C, "DOSINI", 2}, {0x000E, "APPMHI", 2}, {0x0010, "POKMSK", 1},
    {0x0011, "BRKKEY", 1}, {0x0012, "RTCLOK", 3}, {0x0015, "BUFADR", 2}, {0x0020, "ICHIDZ", 1},
    {0x0021, "ICDNOZ", 1}, {0x0022, "ICCOMZ", 1}, {0x0023, "ICSTAZ", 1}, {0x0024, "ICBALZ", 1},
    {0x0025, "ICBAHZ", 1}, {0x0028, "ICBLLZ", 1}, {0x0029, "ICBLHZ", 1}, {0x002A, "ICAX1Z", 1},
    {0x002B, "ICAX2Z", 1}, {0x002C, "ICAX3Z", 1}, {0x002D, "ICAX4Z", 1}, {0x002E, "ICAX5Z", 1},
    {0x002F, "CIOCHR", 1}, {0x0030, "STATUS", 1}, {0x0031, "CHKSUM", 1}, {0x0032, "BUFRLO", 1},
    {0x0033, "BUFRHI", 1}, {0x0034, "BFENLO", 1}, {0x0035, "BFENHI", 1}, {0x0038, "BUFRFL", 1},
    {0x0039, "RECVDN", 1}, {0x003A, "XMTDON", 1}, {0x003B, "CHKSNT", 1}, {0x0041, "SOUNDR", 1},
    {0x0042, "CRITIC", 1}, {0x004A, "CKEY", 1}, {0x004B, "CASSBT", 1}, {0x004D, "ATRACT", 1},
    {0x004E, "DRKMSK", 1}, {0x004F, "COLRSH", 1}, {0x0051, "HOLD1", 1}, {0x0052, "LMARGN", 1},
    {0x0053, "RMARGN", 1}, {0x0054, "ROWCRS", 1}, {0x0055, "COLCRS", 2}, {0x005A, "OLDROW", 1},
    {0x005B, "OLDCOL", 2}, {0x005D, "OLDCHR", 1}, {0x0057, "DINDEX", 1}, {0x0058, "SAVMSC", 2},
    {0x005E, "OLDADR", 2}, {0x0062, "PALNTS", 1}, {0x0063, "LOGCOL", 1}, {0x0064, "ADRESS", 2},
    {0x0066, "TOADR", 2}, {0x006A, "RAMTOP", 1}, {0x006B, "BUFCNT", 1}, {0x006C, "BUFSTR", 2},
    {0x006E, "BITMSK", 1}, {0x0076, "DELTAR", 1}, {0x0077, "DELTAC", 2}, {0x0079, "ROWINC", 1},
    {0x007A, "COLINC", 1}, {0x0079, "KEYDEF", 2}, {0x007B, "SWPFLG", 1}, {0x007E, "COUNTR", 2},
    {0x00D4, "FR0", 6}, {0x00E0, "FR1", 6}, {0x00F2, "CIX", 1}, {0x00F3, "INBUFF", 1}, {0x00FC, "FLPTR", 1},
    {0x0200, "VDSLST", 2}, {0x0202, "VPRCED", 2}, {0x0204, "VINTER", 2}, {0x0206, "VBREAK", 2},
    {0x0208, "VKEYBD", 2}, {0x020A, "VSERIN", 2}, {0x020C, "VSEROR", 2}, {0x020E, "VSEROC", 2},
    {0x0210, "VTIMR1", 2}, {0x0212, "VTIMR2", 2}, {0x0214, "VTIMR4", 2}, {0x0216, "VIMIRQ", 2},
    {0x0218, "CDTMV1", 2}, {0x021A, "CDTMV2", 2}, {0x021C, "CDTMV3", 2}, {0x021E, "CDTMV4", 2},
    {0x0220, "CDTMV5", 2}, {0x0222, "VVBLKI", 2}, {0x0224, "VVBLKD", 2}, {0x0226, "CDTMA1", 2},
    {0x0228, "CDTMA2", 2}, {0x022A, "CDTMF3", 1}, {0x022C, "CDTMF4", 1}, {0x022E, "CDTMF5", 1},
    {0x022F, "SDMCTL", 1}, {0x0230, "SDLSTL", 1}, {0x0231, "SDLSTH", 1}, {0x0232, "SSKCTL", 1},
    {0x0234, "LPENH", 1}, {0x0235, "LPENV", 1}, {0x0236, "BRKKY", 2}, {0x0238, "VPIRQ", 2},
    {0x0240, "DFLAGS", 1}, {0x0241, "DBSECT", 1}, {0x0242, "BOOTAD", 2}, {0x0244, "COLDST", 1},
    {0x0246, "DSKTIM", 1}, {0x0247, "PDVMSK", 1}, {0x0248, "SHPDVS", 1}, {0x0249, "PDMSK", 1},
    {0x026B, "CHSALT", 1}, {0x026F, "GPRIOR", 1}, {0x0270, "PADDL0", 1}, {0x0271, "PADDL1", 1},
    {0x0272, "PADDL2", 1}, {0x0273, "PADDL3", 1}, {0x0274, "PADDL4", 1}, {0x0275, "PADDL5", 1},
    {0x0276, "PADDL6", 1}, {0x0277, "PADDL7", 1}, {0x0278, "STICK0", 1}, {0x0279, "STICK1", 1},
    {0x027A, "STICK2", 1}, {0x027B, "STICK3", 1}, {0x027C, "PTRIG0", 1}, {0x027D, "PTRIG1", 1},
    {0x027E, "PTRIG2", 1}, {0x027F, "PTRIG3", 1}, {0x0280, "PTRIG4", 1}, {0x0281, "PTRIG5", 1},
    {0x0282, "PTRIG6", 1}, {0x0283, "PTRIG7", 1}, {0x0284, "STRIG0", 1}, {0x0285, "STRIG1", 1},
    {0x0286, "STRIG2", 1}, {0x0287, "STRIG3", 1}, {0x028C, "JVECK", 2}, {0x0290, "TXTROW", 1},
    {0x0291, "TXTCOL", 2}, {0x0293, "TINDEX", 1}, {0x0294, "TXTMSC", 2}, {0x0296, "TXTOLD", 2},
    {0x029C, "CRETRY", 1}, {0x029F, "HOLD2", 1}, {0x02A0, "DMASK", 1}, {0x02A2, "ESCFLG", 1},
    {0x02A3, "TABMAP", 15}, {0x02B2, "LOGMAP", 4}, {0x02BD, "DRETRY", 1}, {0x02BE, "SHFLOK", 1},
    {0x02BF, "BOTSCR", 1}, {0x02C0, "PCOLR0", 1}, {0x02C1, "PCOLR1", 1}, {0x02C2, "PCOLR2", 1},
    {0x02C3, "PCOLR3", 1}, {0x02C4, "COLOR0", 1}, {0x02C5, "COLOR1", 1}, {0x02C6, "COLOR2", 1},
    {0x02C7, "COLOR3", 1}, {0x02C8, "COLOR4", 1}, {0x02D5, "DSCTLN", 1}, {0x02D9, "KRPDEL", 1},
    {0x02DA, "KEYREP", 1}, {0x02DB, "NOCLIK", 1}, {0x02DC, "HELPFG", 1}, {0x02DD, "DMASAV", 1},
    {0x02E0, "RUNAD", 2}, {0x02E2, "INITAD", 2}, {0x02E5, "MEMTOP", 2}, {0x02E7, "MEMLO", 2},
    {0x02EA, "DVSTAT", 4}, {0x02EE, "CBAUDL", 1}, {0x02EF, "CBAUDH", 1}, {0x02F0, "CRSINH", 1},
    {0x02F1, "KEYDEL", 1}, {0x02F2, "CH1", 1}, {0x02F3, "CHACT", 1}, {0x02F4, "CHBAS", 1},
    {0x02FB, "ATACHR", 1}, {0x02FC, "CH", 1}, {0x02FD, "FILDAT", 1}, {0x02FE, "DSPFLG", 1},
    {0x0300, "DDEVIC", 1}, {0x0301, "DUNIT", 1}, {0x0302, "DCOMND", 1}, {0x0303, "DSTATS", 1},
    {0x0304, "DBUFLO", 1}, {0x0305, "DBUFHI", 1}, {0x0306, "DTIMLO", 1}, {0x0308, "DBYTLO", 1},
    {0x0309, "DBYTHI", 1}, {0x030A, "DAUX1", 1}, {0x030B, "DAUX2", 1}, {0x030C, "TIMER1", 2},
    {0x030F, "CASFLG", 1}, {0x0310, "TIMER2", 2}, {0x0317, "TIMFLG", 1}, {0x0318, "STACKP", 1},
    {0x031A, "HATABS", 38}, {0x0340, "ICHID", 1}, {0x0341, "ICDNO", 1}, {0x0342, "ICCMD", 1},
    {0x0343, "ICSTA", 1}, {0x0344, "ICBAL", 1}, {0x0345, "ICBAH", 1}, {0x0346, "ICPTL", 1},
    {0x0347, "ICPTH", 1}, {0x0348, "ICBLL", 1}, {0x0349, "ICBLH", 1}, {0x034A, "ICAX1", 1},
    {0x034B, "ICAX2", 1}, {0x034C, "ICAX3", 1}, {0x034D, "ICAX4", 1}, {0x034E, "ICAX5", 1},
    {0x034F, "ICAX6", 1}, {0x03F8, "BASICF", 1}, {0x03FA, "GINTLK", 1}, {0x03FD, "CASBUF", 131},
    {0x0580, "LBUFF", 128},
};

constexpr QVSymbolStore::SymbolInfo kVariables5200[] = {
    {0x0000, "POKMSK", 1}, {0x0001, "RTCLOK", 1}, {0x0003, "CRITIC", 1}, {0x0004, "ATRACT", 1},
    {0x0007, "SDMCTL", 1}, {0x0005, "SDLSTL", 1}, {0x0006, "SDLSTH", 1}, {0x0008, "PCOLR0", 1},
    {0x0009, "PCOLR1", 1}, {0x000A, "PCOLR2", 1}, {0x000B, "PCOLR3", 1}, {0x000C, "COLOR0", 1},
    {0x000D, "COLOR1", 1}, {0x000E, "COLOR2", 1}, {0x000F, "COLOR3", 1}, {0x0010, "COLOR4", 1},
    {0x0200, "VIMIRQ", 2}, {0x0202, "VVBLKI", 2}, {0x0204, "VVBLKD", 2}, {0x0206, "VDSLST", 2},
    {0x020C, "VTRIGR", 2}, {0x020E, "VBRKOP", 2}, {0x0208, "VKYBDI", 2}, {0x020A, "VKYBDF", 2},
    {0x0210, "VSERIN", 2}, {0x0212, "VSEROR", 2}, {0x0214, "VSEROC", 2}, {0x0216, "VTIMR1", 2},
    {0x0218, "VTIMR2", 2}, {0x021A, "VTIMR4", 2},
};

constexpr QVSymbolStore::SymbolInfo kMathPack[] = {
    {0xD800, "AFP", 1}, {0xD8E6, "FASC", 1}, {0xD9AA, "IFP", 1}, {0xD9D2, "FPI", 1}, {0xDA44, "ZFR0", 1},
    {0xDA46, "ZF1", 1}, {0xDA66, "FADD", 1}, {0xDA60, "FSUB", 1}, {0xDADB, "FMUL", 1}, {0xDB28, "FDIV", 1},
    {0xDD40, "PLYEVL", 1}, {0xDD89, "FLD0R", 1}, {0xDD8D, "FLD0P", 1}, {0xDD98, "FLD1R", 1},
    {0xDD9C, "FLD1P", 1}, {0xDDA7, "FST0R", 1}, {0xDDAB, "FST0P", 1}, {0xDDB6, "FMOVE", 1}, {0xDDC0, "EXP", 1},
    {0xDDCC, "EXP10", 1}, {0xDECD, "LOG", 1}, {0xDED1, "LOG10", 1},
};

constexpr QVSymbolStore::SymbolInfo kKernelVectors[] = {
    {0xE400, "EDITRV", 3}, {0xE410, "SCRENV", 3}, {0xE420, "KEYBDV", 3}, {0xE430, "PRINTV", 3},
    {0xE440, "CASETV", 3}, {0xE450, "DISKIV", 3}, {0xE453, "DSKINV", 3}, {0xE456, "CIOV", 3},
    {0xE459, "SIOV", 3}, {0xE45C, "SETVBV", 3}, {0xE45F, "SYSVBV", 3}, {0xE462, "XITVBV", 3},
    {0xE465, "SIOINV", 3}, {0xE468, "SENDEV", 3}, {0xE46B, "INTINV", 3}, {0xE46E, "CIOINV", 3},
    {0xE471, "BLKBDV", 3}, {0xE474, "WARMSV", 3}, {0xE477, "COLDSV", 3}, {0xE47A, "RBLOKV", 3},
    {0xE47D, "CSOPIV", 3}, {0xE480, "VCTABL", 3},
};

// Registers by offset from the chip's base: write name, then read name (null: none).
struct Register {
    uint8 mOffset;
    const char* mpWrite;
    const char* mpRead;
};

constexpr Register kGTIA[] = {
    {0x00, "HPOSP0", "M0PF"}, {0x01, "HPOSP1", "M1PF"},   {0x02, "HPOSP2", "M2PF"},   {0x03, "HPOSP3", "M3PF"},
    {0x04, "HPOSM0", "P0PF"}, {0x05, "HPOSM1", "P1PF"},   {0x06, "HPOSM2", "P2PF"},   {0x07, "HPOSM3", "P3PF"},
    {0x08, "SIZEP0", "M0PL"}, {0x09, "SIZEP1", "M1PL"},   {0x0A, "SIZEP2", "M2PL"},   {0x0B, "SIZEP3", "M3PL"},
    {0x0C, "SIZEM", "P0PL"},  {0x0D, "GRAFP0", "P1PL"},   {0x0E, "GRAFP1", "P2PL"},   {0x0F, "GRAFP2", "P3PL"},
    {0x10, "GRAFP3", "TRIG0"}, {0x11, "GRAFM", "TRIG1"},  {0x12, "COLPM0", "TRIG2"},  {0x13, "COLPM1", "TRIG3"},
    {0x14, "COLPM2", "PAL"},  {0x15, "COLPM3", nullptr},  {0x16, "COLPF0", nullptr},  {0x17, "COLPF1", nullptr},
    {0x18, "COLPF2", nullptr}, {0x19, "COLPF3", nullptr}, {0x1A, "COLBK", nullptr},   {0x1B, "PRIOR", nullptr},
    {0x1C, "VDELAY", nullptr}, {0x1D, "GRACTL", nullptr}, {0x1E, "HITCLR", nullptr},  {0x1F, "CONSOL", "CONSOL"},
};

// Offset $0C decodes nothing.
constexpr Register kPOKEY[] = {
    {0x00, "AUDF1", "POT0"},   {0x01, "AUDC1", "POT1"},   {0x02, "AUDF2", "POT2"},  {0x03, "AUDC2", "POT3"},
    {0x04, "AUDF3", "POT4"},   {0x05, "AUDC3", "POT5"},   {0x06, "AUDF4", "POT6"},  {0x07, "AUDC4", "POT7"},
    {0x08, "AUDCTL", "ALLPOT"}, {0x09, "STIMER", "KBCODE"}, {0x0A, "SKRES", "RANDOM"}, {0x0B, "POTGO", nullptr},
    {0x0D, "SEROUT", "SERIN"}, {0x0E, "IRQEN", "IRQST"},  {0x0F, "SKCTL", "SKSTAT"},
};

constexpr Register kPIA[] = {
    {0x00, "PORTA", "PORTA"}, {0x01, "PORTB", "PORTB"}, {0x02, "PACTL", "PACTL"}, {0x03, "PBCTL", "PBCTL"},
};

constexpr Register kANTIC[] = {
    {0x00, "DMACTL", nullptr}, {0x01, "CHACTL", nullptr}, {0x02, "DLISTL", nullptr}, {0x03, "DLISTH", nullptr},
    {0x04, "HSCROL", nullptr}, {0x05, "VSCROL", nullptr}, {0x07, "PMBASE", nullptr}, {0x09, "CHBASE", nullptr},
    {0x0A, "WSYNC", nullptr},  {0x0B, nullptr, "VCOUNT"}, {0x0C, nullptr, "PENH"},   {0x0D, nullptr, "PENV"},
    {0x0E, "NMIEN", nullptr},  {0x0F, "NMIRES", "NMIST"},
};

void AddRegisters(QVSymbolStore& store, uint32 base, kqvector_view<const Register> registers) {
    for (const Register& r : registers)
        store.AddReadWriteRegisterSymbol(base + r.mOffset, r.mpWrite, r.mpRead);
}

// The store is released again when filling it throws.
void MakeStore(IQVSymbolStore** out, uint32 base, uint32 size, const kqfunction<void(QVSymbolStore&)>& fill) {
    QVSymbolStore* store = new QVSymbolStore;
    store->AddRef();
    try {
        store->Init(base, size);
        fill(*store);
    } catch (...) {
        store->Release();
        throw;
    }
    *out = store;
}

}  // namespace symbolsbuiltin

void QVCreateDefaultVariableSymbolStore(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0x0000, 1024, [](QVSymbolStore& s) { s.AddSymbols(symbolsbuiltin::kVariables); });
}

void QVCreateDefaultVariableSymbolStore5200(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0x0000, 1024, [](QVSymbolStore& s) { s.AddSymbols(symbolsbuiltin::kVariables5200); });
}

void QVCreateDefaultMathPackSymbolStore(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0xD800, 2048, [](QVSymbolStore& s) { s.AddSymbols(symbolsbuiltin::kMathPack); });
}

void QVCreateDefaultKernelSymbolStore(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0xE400, 256, [](QVSymbolStore& s) { s.AddSymbols(symbolsbuiltin::kKernelVectors); });
}

void QVCreateDefaultHardwareSymbolStore(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0xD000, 1280, [](QVSymbolStore& s) {
        symbolsbuiltin::AddRegisters(s, 0xD000, symbolsbuiltin::kGTIA);
        symbolsbuiltin::AddRegisters(s, 0xD200, symbolsbuiltin::kPOKEY);
        symbolsbuiltin::AddRegisters(s, 0xD300, symbolsbuiltin::kPIA);
        symbolsbuiltin::AddRegisters(s, 0xD400, symbolsbuiltin::kANTIC);
    });
}

void QVCreateDefault5200HardwareSymbolStore(IQVSymbolStore** out) {
    symbolsbuiltin::MakeStore(out, 0xC000, 12288, [](QVSymbolStore& s) {
        symbolsbuiltin::AddRegisters(s, 0xC000, symbolsbuiltin::kGTIA);
        symbolsbuiltin::AddRegisters(s, 0xE800, symbolsbuiltin::kPOKEY);
        symbolsbuiltin::AddRegisters(s, 0xD400, symbolsbuiltin::kANTIC);
    });
}
