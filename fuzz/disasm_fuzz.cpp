// History records as saved traces hand them back: every byte of a record is untrusted. The
// input's first byte picks the options; the rest is a run of 32-byte records, each formatted in
// every disassembly mode (invalid ones included) with the options, then classified for every
// CPU and fed to the history tree builder, whose tree must keep its bookkeeping.
#include <cpu/debugtarget.h>
#include <debugger/disasm.h>
#include <debugger/historybuilder.h>
#include <debugger/symbollookup.h>

#include "hashtarget.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A symbol at every address whose low byte is below $20, with names of every shape the label
// field cuts and pads.
class Symbols final : public IQVDebuggerSymbolLookup {
public:
    // Names are not looked up here.
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
    bool LookupSymbol(uint32 address, uint32 mask, QVSymbol& symbol) override {
        static const char* const kNames[] = {"", "a", "ns.loop", "ends.", "a.b.c", "seven77", "a_rather_long_name"};
        symbol = {};
        symbol.mOffset = address & ~(uint32)0xFF;
        symbol.mpName = kNames[(address >> 8 ^ mask) % 7];
        return (address & 0xFF) < 0x20;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* data, size_t size) {
    if (size < 1)
        return 0;
    static Symbols symbols;
    QVSetDebuggerSymbolLookup(data[0] & 0x80 ? &symbols : nullptr);
    const uint32 options = data[0];
    ++data;
    --size;
    const size_t count = size / sizeof(QVCPUHistoryEntry);
    if (!count)
        return 0;
    std::vector<QVCPUHistoryEntry> records(count);
    memcpy(records.data(), data, count * sizeof(QVCPUHistoryEntry));

    HashTarget target;
    KQStringA line;
    for (const QVCPUHistoryEntry& e : records) {
        for (uint32 mode = 0; mode < 8; ++mode) {
            line.clear();
            const uint32 flags = options ^ (e.mCycle & 0x3FF);
            const QVDisasmResult r = QVDisassembleInsn(line, &target, (QVDebugDisasmMode)mode, e, flags & 1, flags & 2,
                                                       flags & 4, flags & 8, flags & 16, flags & 32, flags & 64,
                                                       flags & 128, flags & 256, flags & 512);
            if (r.mOperandStart > line.size() || r.mOperandEnd > line.size() || r.mOperandStart > r.mOperandEnd)
                abort();
            QVCPUHistoryEntry predicted = e;
            QVDisassemblePredictContext(predicted, (QVDebugDisasmMode)mode);
        }
        for (uint32 index = 0; index < kQVOpcodeTableCount; ++index) {
            if (!QVGetOpcodeLengthForTable(e.mOpcode[0], index))
                abort();
        }
        QVGetOpcodeLengthZ80(e.mOpcode[0]);
        QVGetOpcodeLengthZ80ED(e.mOpcode[1]);
        QVGetOpcodeLengthZ80CB(e.mOpcode[1]);
        QVGetOpcodeLengthZ80DDFD(e.mOpcode[1]);
        QVGetOpcodeLengthZ80DDFDCB(e.mOpcode[3]);
    }

    // The anchor search over the hashed memory, for each 6502-family mode.
    for (uint32 mode = 0; mode < 3; ++mode) {
        target.mMode = (QVDebugDisasmMode)mode;
        target.mState.mP = records[0].mP;
        target.mState.mbEmulationFlag = records[0].mFlags & 4;
        const uint16 goal = records[0].mPC;
        QVDisassembleGetFirstAnchor(&target, (uint16)(goal - (records[0].mOpcode[1] & 0x3F)), goal,
                                    records[0].mGlobalPCBase);
    }

    std::vector<const QVCPUHistoryEntry*> pointers(count);
    for (size_t i = 0; i < count; ++i)
        pointers[i] = &records[i];
    std::vector<QVHistoryTraceInsn> insns(count);
    for (uint32 mode = 0; mode < 7; ++mode) {
        QVHistoryGetTranslateInsnFn((QVDebugDisasmMode)mode)(insns.data(), pointers.data(), (uint32)count);
        QVHistoryTree tree;
        auto builder = std::make_unique<QVHistoryTreeBuilder>();
        builder->Init(&tree);
        builder->SetCollapseCalls(!(options & 1));
        builder->SetCollapseInterrupts(!(options & 2));
        builder->SetCollapseLoops(!(options & 4));
        // Each record several times over, so that loops form.
        for (uint32 repeat = 0; repeat < 1 + (options >> 3 & 7); ++repeat) {
            builder->BeginUpdate(true);
            builder->Update(insns.data(), (uint32)count);
            QVHTNode* last = nullptr;
            builder->EndUpdate(last);
        }
        if (!tree.Verify())
            abort();
        tree.Search([](const QVHTNode& node) { return node.GetFullLineCount() / 2; });
        if (!tree.Verify())
            abort();
        tree.Unsearch();
        if (!tree.Verify())
            abort();
    }
    return 0;
}
