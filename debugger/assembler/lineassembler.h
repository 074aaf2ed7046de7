// The debugger's interactive line assembler: an active command that takes console lines,
// assembles each into 6502, 65C02 or 65C816 code at its address, prints the address, the bytes
// and the line, writes the bytes through the host and moves on. An empty line ends it. Labels
// become custom symbols; stacked commands share one operand ("LDA:RNE $D40B"), and a set of
// pseudo-instructions expands into instruction sequences.
#pragma once

#include <base/function.h>
#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <debugger/debugger.h>

struct QVAsmCommandEntry;
struct QVAsmOpcodeEntry;

// What the assembler needs from the debugger: symbol values, label definition and writes to
// the current target's memory.
class IQVLineAssemblerHost {
public:
    // The symbol's value; negative when there is no such symbol.
    virtual sint32 ResolveSymbol(const char* name) = 0;
    // A label of the given length and flags (1 read, 2 write, 4 execute) in the custom symbols.
    virtual void AddCustomSymbol(uint32 address, uint32 length, const char* name, uint32 flags, uint16 fileId) = 0;
    virtual void WriteGlobalMemory(uint32 address, const void* data, uint32 length) = 0;

protected:
    ~IQVLineAssemblerHost() = default;
};

class QVDebuggerCmdAssemble final : public kqrefcounted<IQVDebuggerActiveCommand> {
public:
    // A null host means the debugger passed to BeginCommand (symbols through the global lookup).
    explicit QVDebuggerCmdAssemble(uint32 address, IQVLineAssemblerHost* host = nullptr);

    bool IsBusy() const override { return false; }
    const char* GetPrompt() override;
    void BeginCommand(IQVDebugger* debugger) override { mpDebugger = debugger; }
    void EndCommand() override;
    bool ProcessSubCommand(const char* line) override;

    uint32 GetAddress() const { return mAddress; }
    bool IsLongAccumulator() const { return mbLongA; }
    bool IsLongIndex() const { return mbLongI; }

    struct OperandInfo {
        sint32 mValue = 0;
        uint32 mModes = 0;  // bit n: addressing mode n possible
        sint32 mXInc = 0;
        sint32 mYInc = 0;
        const char* mpPos = nullptr;
    };

private:
    struct Parser;

    // Symbols through the global lookup, labels to the debugger's custom symbols, writes through
    // the debugger.
    class DebuggerHost final : public IQVLineAssemblerHost {
    public:
        explicit DebuggerHost(QVDebuggerCmdAssemble& owner) : mOwner(owner) {}
        sint32 ResolveSymbol(const char* name) override;
        void AddCustomSymbol(uint32 address, uint32 length, const char* name, uint32 flags, uint16 fileId) override;
        void WriteGlobalMemory(uint32 address, const void* data, uint32 length) override;

    private:
        QVDebuggerCmdAssemble& mOwner;
    };

    void AssembleLine(Parser& p);
    void AssembleStacked(Parser& p, const QVAsmCommandEntry* const* cmds, int count);
    void AssembleStandalone(Parser& p, const QVAsmCommandEntry* cmd);
    void EmitOpcode(const char* pos, const QVAsmOpcodeEntry* table, const OperandInfo& op, bool allowImplied,
                    bool postIncrements);
    void EmitPostIncrements(const OperandInfo& op, int times);
    void EmitByte(uint8 v) { mLineBytes.push_back(v); }
    void PatchBranches(const kqfastvector<uint32>& offsets);
    uint32 LineAddress() const { return (mAddress + (uint32)mLineBytes.size()) & 0xFFFFFF; }
    IQVLineAssemblerHost& Host() { return *mpHost; }

    IQVDebugger* mpDebugger = nullptr;
    uint32 mAddress;
    bool mbLongA = false;
    bool mbLongI = false;
    KQStringA mPrompt;
    kqfastvector<uint8> mLineBytes;
    DebuggerHost mDebuggerHost{*this};
    IQVLineAssemblerHost* mpHost;
};

// Creates the assembler at the address with one reference.
void QVCreateDebuggerCmdAssemble(uint32 address, IQVDebuggerActiveCommand** out);
