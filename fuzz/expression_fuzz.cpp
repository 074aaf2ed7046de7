// Debugger expression texts as a person or a symbol file gives them: every byte is untrusted.
// The input's first byte picks the number-base mode; the rest (up to a zero byte) is the text.
// A parsed tree is evaluated in an empty context and against a fake target, copied, printed and
// parsed again, inverted and searched for cheap breakpoint tests; nothing may crash or leak, and
// a printed tree must parse back. The text is also parsed with the debugger's own module lookup
// (custom symbols, no machine), resolved as a name or address in every way commands do and
// written back as address text, and made into the commands of trace and assert directives,
// which must stay one console line each.
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/expressionnodes.h>
#include <debugger/modules/directivecommands.h>
#include <debugger/symbollookup.h>

#include "hashtarget.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Names final : public IQVDebuggerSymbolLookup {
public:
    bool LookupSymbol(uint32, uint32, QVSymbol&) override { return false; }
    uint32 ResolveSymbol(const char* text, bool, bool, bool) override {
        if (!strcmp(text, "start"))
            return 0x600;
        if (!strcmp(text, "mod!label"))
            return 0xD000;
        return 0xFFFFFFFF;
    }
};

void Exercise(QVDebugExpNode* node, const QVDebugExpEvalContext& ctx) {
    sint32 v;
    QVDebugExpEvalContext empty;
    node->Evaluate(v, empty);
    node->Evaluate(v, ctx);

    QVDebugExpNode* copy = node->Clone();
    KQStringA text;
    copy->ToString(text);
    QVDebugExpNode* k = nullptr;
    QVDebugExpNode* rest = nullptr;
    QVDebugExpNodeType rel;
    if (copy->ExtractEqConst(QVDebugExpNodeType::PC, &k, &rest)) {
        delete k;
        delete rest;
    } else if (copy->ExtractRelConst(QVDebugExpNodeType::Read, &k, &rest, &rel)) {
        delete k;
        delete rest;
    }
    delete copy;

    // Printed text parses again (decimal mode reads every printed number as printed).
    Names names;
    QVDebugExpNode* again = nullptr;
    try {
        again = QVDebuggerParseExpression(text.c_str(), &names, QVDebuggerExprParseOpts{}, nullptr);
    } catch (const QVDebuggerExprParseException& e) {
        // Parentheses the printer adds may carry a text at the nesting limit over it.
        if (strcmp(e.c_str(), "Expression nested too deeply"))
            abort();
        return;
    }
    delete QVDebuggerInvertExpression(again);
}

// The debugger object without a machine: its module list holds the custom symbols only.
QVDebugger& ModuleLookup() {
    static QVDebugger& d = [](QVDebugger& dbg) -> QVDebugger& {
        dbg.AddCustomSymbol(0x600, 1, "start", 7, 0);
        dbg.AddCustomSymbol(0x70012345, 2, "banked", 7, 0);
        dbg.AddCustomSymbol(0xD000, 1, "label", 7, dbg.AddCustomModule(0, "Module", "mod"));
        return dbg;
    }(QVGetDebuggerObject());
    return d;
}

void ExerciseModules(const std::string& text) {
    QVDebugger& dbg = ModuleLookup();
    for (int flags = 0; flags < 8; ++flags) {
        const uint32 v = dbg.ResolveSymbol(text.c_str(), flags & 1, flags & 2, flags & 4);
        if (v != 0xFFFFFFFF)
            dbg.GetAddressText(v, flags & 1, true);
    }

    // A directive's text never splits into a second command.
    kqvector<KQStringA> parts;
    QVDebuggerSplitCommands(QVDebuggerMakeTraceCommand(text.c_str()).c_str(), parts);
    if (parts.size() > 1)
        abort();
    parts.clear();
    QVDebuggerSplitCommands(QVDebuggerMakeAssertCommand(0x2000, text.c_str(), 1, text.c_str()).c_str(), parts);
    if (parts.size() > 1)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const QVDebuggerExprParseOpts kModes[3] = {{false, false}, {true, true}, {false, true}};
    const QVDebuggerExprParseOpts& opts = kModes[data[0] % 3];
    std::string text((const char*)data + 1, size - 1);
    text.resize(strlen(text.c_str()));

    HashTarget target;
    target.mMode = data[0] & 0x80 ? QVDebugDisasmMode::kZ80 : QVDebugDisasmMode::k6502;
    target.mState.mPC = 0x1234;
    target.mState.mS = 0xF0;
    sint32 temps[10] = {};
    QVDebugExpEvalContext ctx;
    ctx.mpTarget = &target;
    ctx.mpTemporaries = temps;
    ctx.mbAccessValid = true;
    ctx.mAccessAddress = 0xD20A;

    Names names;
    for (QVDebugExpEvalContext* immediate : {(QVDebugExpEvalContext*)nullptr, &ctx}) {
        QVDebugExpNode* node = nullptr;
        try {
            node = QVDebuggerParseExpression(text.c_str(), &names, opts, immediate);
        } catch (const QVDebuggerExprParseException&) {
            continue;
        }
        Exercise(node, ctx);
        delete node;
    }

    try {
        delete QVDebuggerParseExpression(text.c_str(), &ModuleLookup(), opts, nullptr);
    } catch (const QVDebuggerExprParseException&) {
    }
    ExerciseModules(text);
    return 0;
}
