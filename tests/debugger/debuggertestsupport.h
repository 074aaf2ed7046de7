// Fakes the debugger tests share: the service factory that makes the main CPU target, a symbol
// table behind the lookup interface, a debug target over a flat memory, history records, and
// the helper that runs a model script.
#pragma once

#include <base/string.h>
#include <core/device.h>
#include <core/devicedebugtarget.h>
#include <cpu/debugtarget.h>
#include <debugger/defaulttarget.h>
#include <debugger/disasm.h>
#include <debugger/historytree.h>
#include <debugger/symbollookup.h>
#include <machine/simservices.h>
#include <sio/cassette/cassette.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace debuggertest {

// Makes the simulator's main CPU target, as the front end's service factory does.
class TargetFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    // The real cassette deck when set (else the machine has none).
    IQVCassette* CreateCassette() override {
        return mbCassette ? QVCreateCassetteEmulator() : IQVSimulatorServiceFactory::CreateCassette();
    }

    bool mbCassette = false;
};

// Symbols by address for each access mask class (read or execute, write); installed as the
// debugger's lookup while it lives.
class FakeSymbols final : public IQVDebuggerSymbolLookup {
public:
    FakeSymbols() { QVSetDebuggerSymbolLookup(this); }
    ~FakeSymbols() { QVSetDebuggerSymbolLookup(nullptr); }
    FakeSymbols(const FakeSymbols&) = delete;
    FakeSymbols& operator=(const FakeSymbols&) = delete;

    void Add(uint32 address, const char* name, bool write = false) {
        (write ? mWrite : mRead)[address] = name;
    }

    bool LookupSymbol(uint32 address, uint32 accessMask, QVSymbol& symbol) override {
        ++mLookups;
        const std::map<uint32, std::string>& table = accessMask & 2 ? mWrite : mRead;
        auto it = table.upper_bound(address);
        if (it == table.begin())
            return false;
        --it;
        symbol = {};
        symbol.mpName = it->second.c_str();
        symbol.mOffset = it->first;
        return true;
    }

    // A name of either table, compared exactly; 0xFFFFFFFF for any other text.
    uint32 ResolveSymbol(const char* text, bool, bool, bool) override {
        for (const std::map<uint32, std::string>* table : {&mRead, &mWrite})
            for (const auto& [address, name] : *table)
                if (name == text)
                    return address;
        return 0xFFFFFFFF;
    }

    uint32 mLookups = 0;

private:
    std::map<uint32, std::string> mRead;
    std::map<uint32, std::string> mWrite;
};

// A target over 16 MB of zeros plus what a test writes; debug reads only.
class FakeTarget : public IQVDebugTarget {
public:
    explicit FakeTarget(QVDebugDisasmMode mode = QVDebugDisasmMode::k6502) : mMode(mode), mMemory(0x1000000) {}

    void Poke(uint32 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mMemory[address++ & 0xFFFFFF] = b;
    }

    void* AsInterface(uint32) override { return nullptr; }
    const char* GetName() override { return "Fake"; }
    QVDebugDisasmMode GetDisasmMode() override { return mMode; }
    float GetDisplayCPUClock() const override { return 1.0f; }
    void GetExecState(QVCPUExecState& state) override { state = mState; }
    void SetExecState(const QVCPUExecState& state) override { mState = state; }
    sint32 GetTimeSkew() override { return 0; }
    uint8 ReadByte(uint32 address) override { return DebugReadByte(address); }
    void ReadMemory(uint32 address, void* dst, uint32 n) override { DebugReadMemory(address, dst, n); }
    uint8 DebugReadByte(uint32 address) const override {
        ++mReads;
        return mMemory[address & 0xFFFFFF];
    }
    void DebugReadMemory(uint32 address, void* dst, uint32 n) const override {
        for (uint32 i = 0; i < n; ++i)
            ((uint8*)dst)[i] = DebugReadByte(address + i);
    }
    void WriteByte(uint32 address, uint8 value) override { mMemory[address & 0xFFFFFF] = value; }
    void WriteMemory(uint32 address, const void* src, uint32 n) override {
        for (uint32 i = 0; i < n; ++i)
            WriteByte(address + i, ((const uint8*)src)[i]);
    }

    QVDebugDisasmMode mMode;
    QVCPUExecState mState{};
    std::vector<uint8> mMemory;
    mutable uint32 mReads = 0;
};

// A device that brings one debug target of the test's to the debugger.
inline const QVDeviceDefinition kTargetDeviceDef{"testtarget", nullptr, L"Test target", nullptr, 0};
class TargetDevice final : public QVDeviceT<IQVDeviceDebugTarget> {
public:
    explicit TargetDevice(IQVDebugTarget* target) : mpTarget(target) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kTargetDeviceDef; }
    IQVDebugTarget* GetDebugTarget(uint32 index) override { return index == 0 ? mpTarget : nullptr; }
    IQVDebugTarget* mpTarget;
};

// A record at pc with the instruction bytes; emulation mode, no effective address.
inline QVCPUHistoryEntry Entry(uint16 pc, std::initializer_list<uint8> bytes) {
    QVCPUHistoryEntry e{};
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mPC = pc;
    e.mP = 0x30;
    e.mFlags = QVCPUHistoryEntry::kFlagEmulation;
    // The 6809's fifth byte goes into B.
    int i = 0;
    for (uint8 b : bytes) {
        if (i < 4)
            e.mOpcode[i] = b;
        else
            e.mB = b;
        ++i;
    }
    return e;
}

struct FormatFlags {
    bool mAnnotateComputed = false;
    bool mAnnotateRecorded = false;
    bool mShowPC = true;
    bool mShowCodeBytes = false;
    bool mShowLabels = false;
    bool mLowercase = false;
    bool mWideMnemonic = false;
    bool mShowLabelNamespaces = true;
    bool mSymbolicOperands = false;
    bool mShowGlobalPC = false;
};

inline std::string Format(const QVCPUHistoryEntry& e, QVDebugDisasmMode mode = QVDebugDisasmMode::k6502,
                          const FormatFlags& f = {}, IQVDebugTarget* target = nullptr,
                          QVDisasmResult* result = nullptr) {
    KQStringA line;
    const QVDisasmResult r =
        QVDisassembleInsn(line, target, mode, e, f.mAnnotateComputed, f.mAnnotateRecorded, f.mShowPC, f.mShowCodeBytes,
                          f.mShowLabels, f.mLowercase, f.mWideMnemonic, f.mShowLabelNamespaces, f.mSymbolicOperands,
                          f.mShowGlobalPC);
    if (result)
        *result = r;
    return line.c_str();
}

// Runs a command and returns its standard output; exit status in *status.
inline std::string RunCapture(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

// The bytes of a hex string that a model script printed; "-" stands for the empty string.
inline std::string Unhex(const std::string& h) {
    if (h == "-")
        return "";
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return s;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// The tree below a node, one node a line with two blanks of indentation per level: "insn FIRST
// COUNT", "repeat ITERATIONS PERIOD", "interrupt FIRST" or "label TEXT" (what
// historybuilder_model.py reads).
inline void DumpTree(const QVHTNode* node, int depth, std::string& out) {
    for (const QVHTNode* c = node->mpFirstChild; c; c = c->mpNextSibling) {
        out.append((size_t)depth * 2, ' ');
        switch (c->mNodeType) {
            case kQVHTNodeType_Insn:
                out += "insn " + std::to_string(c->GetInsnIndex()) + " " + std::to_string(c->GetInsnCount());
                break;
            case kQVHTNodeType_Repeat:
                out += "repeat " + std::to_string(c->GetIterations()) + " " + std::to_string(c->GetInsnsPerIteration());
                break;
            case kQVHTNodeType_Interrupt: out += "interrupt " + std::to_string(c->mV.mValue1); break;
            default: out += std::string("label ") + c->mpLabelText; break;
        }
        out += "\n";
        DumpTree(c, depth + 1, out);
    }
}

inline bool HaveTool(const char* name) {
    return !RunCapture(std::string("command -v ") + name + " 2>/dev/null").empty();
}

// "A9 00 ..." of any byte sequence.
template<class Bytes>
std::string HexBytes(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (uint8 b : bytes) {
        snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

// A ca65 source linked into a flat image at $2000; empty with the tools' messages in *log when
// either fails.
inline std::vector<uint8> Ca65Image(const std::string& source, std::string* log = nullptr) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_ca65_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.s") << source;
    std::ofstream(dir / "a.cfg") << "MEMORY { RAM: start = $2000, size = $E000, file = %O; }\n"
                                    "SEGMENTS { CODE: load = RAM, type = rw; }\n";
    int status = 0;
    const std::string out =
        RunCapture("cd " + dir.string() + " && ca65 a.s -o a.o 2>&1 && ld65 -C a.cfg a.o -o a.bin 2>&1", &status);
    std::vector<uint8> bytes;
    if (status == 0) {
        std::ifstream in(dir / "a.bin", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (log)
        *log = out;
    std::filesystem::remove_all(dir);
    return bytes;
}

// A device that answers the chip ids it is given with the chips behind them, under its
// definition's name.
class ChipDevice final : public QVDevice {
public:
    explicit ChipDevice(const QVDeviceDefinition* def) : mpDef(def) {}
    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = mpDef; }
    void* AsInterface(uint32 id) override {
        const auto it = mChips.find(id);
        return it != mChips.end() ? it->second : QVDevice::AsInterface(id);
    }
    const QVDeviceDefinition* mpDef;
    std::map<uint32, void*> mChips;
};

}  // namespace debuggertest
