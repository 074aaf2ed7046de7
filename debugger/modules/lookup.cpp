// Names and places over the module list: the address a name or number stands for, the symbol
// and source line at an address, source files, and addresses written for people.
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/addressspace.h>
#include <core/debuggerhost.h>
#include <cpu/cpu.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace debuggerlookup {

// The "nothing found" value, used both for addresses and for the offsets a symbol store returns.
constexpr uint32 kNone = 0xFFFFFFFF;

struct SpacePrefix {
    const char* mpText;
    uint32 mTag;
};

// In the order they are tried.
constexpr SpacePrefix kSpacePrefixes[] = {
    {"v:", 0x20000000}, {"n:", 0x10000000},   {"x:", 0x30000000}, {"r:", 0x40000000},
    {"rom:", 0x50000000}, {"cart:", 0x60000000}, {"t:", 0x80000000},
};

// strtoul's reading; false when no digit was taken.
bool ReadNumber(const char* s, int base, uint64& value, const char*& end) {
    // An overflowing number comes back as the largest unsigned long, which the range checks in
    // BankForm then reject.
    char* e = nullptr;
    value = strtoul(s, &e, base);
    end = e;
    return e != s;
}

// "bank:offset" after the bank number: the offset must end the text.
uint32 BankForm(uint64 bank, const char* rest, int base, uint32 tag) {
    uint64 offset = 0;
    const char* end = nullptr;
    // Both parts are range-checked before they are combined, so neither can spill into the other
    // or into the tag. With base 16, "2:1F00" gives 0x21F00 and "2:1F00x" gives kNone.
    if (bank > 0xFF || !ReadNumber(rest, base, offset, end) || *end || offset > 0xFFFF)
        return kNone;
    return tag + (uint32)bank * 0x10000 + (uint32)offset;
}

}  // namespace debuggerlookup

// Tries the readings in a fixed order: space prefix, the program counter, module symbols, then
// numbers. A symbol whose name is also a valid hex number therefore wins over the number; a
// leading "$" skips the symbols and forces base 16.
uint32 QVDebugger::ResolveSymbol(const char* text, bool allowGlobal, bool allowShortBase, bool allowNakedHex) {
    namespace dl = debuggerlookup;
    const char* s = text;
    uint32 tag = 0;
    uint64 maxOffset = 0xFFFF;
    if (allowGlobal) {
        for (const dl::SpacePrefix& p : dl::kSpacePrefixes) {
            const size_t n = strlen(p.mpText);
            // Prefixes are matched with their colon and in lower case, so "r:" cannot take the
            // start of "rom:".
            if (!strncmp(s, p.mpText, n)) {
                tag = p.mTag;
                s += n;
                break;
            }
        }
        // A space without a fixed size still keeps its offsets below the space tag.
        const uint32 size = QVAddressGetSpaceSize(tag);
        maxOffset = size ? size - 1 : 0x0FFFFFFF;
    }

    if (!strcasecmp(s, "pc"))
        return mpSim ? mpSim->GetCPU().GetPC() : dl::kNone;

    int base = 16;
    if (*s == '$') {
        ++s;
    } else {
        // Names are looked up only for text without a space prefix and while target 0 is current.
        // In "kernel!name" the part before "!" limits the search to modules with that short name,
        // compared without regard to case; a bare name takes the first module that knows it.
        if (!tag && !mCurrentTargetIndex && *s) {
            const char* bang = strchr(s, '!');
            const KQStringA shortName = bang ? KQStringA(s, (size_t)(bang - s)) : KQStringA();
            const char* name = bang ? bang + 1 : s;
            for (const QVDebuggerModule& m : mModules) {
                if (m.mTargetId || !m.mpStore || (bang && strcasecmp(m.mShortName.c_str(), shortName.c_str())))
                    continue;
                const uint32 offset = m.mpStore->LookupSymbol(name);
                if (offset != dl::kNone)
                    return offset + m.mBase;
            }
        }
        // allowShortBase selects which of the two options decides whether plain digits are hex.
        // "10" is then 16 or 10, and without allowNakedHex it is 10 whatever the options say.
        const bool hex = allowShortBase ? mExprOpts.mbAllowUntaggedHex : mExprOpts.mbDefaultHex;
        base = allowNakedHex && hex ? 16 : 10;
    }

    uint64 number = 0;
    const char* end = nullptr;
    if (!dl::ReadNumber(s, base, number, end))
        return dl::kNone;
    if (*end == ':' && !tag)
        return dl::BankForm(number, end + 1, base, 0);
    // The apostrophe form carries its own space: in hex, "01'4000" gives 0x70014000 and
    // "t:01'4000" gives 0x80014000. Other prefixes do not accept it and fall through to kNone,
    // because the apostrophe is left unread.
    if (*end == '\'' && ((allowGlobal && !tag) || tag == 0x80000000))
        return dl::BankForm(number, end + 1, base, tag ? 0x80000000 : 0x70000000);
    // The whole text must have been read, so trailing characters make the lookup fail rather than
    // being ignored.
    if (!*end && number <= maxOffset)
        return tag + (uint32)number;
    return dl::kNone;
}

uint32 QVDebugger::ResolveSymbolThrow(const char* text, bool allowGlobal, bool allowShortBase) {
    const uint32 v = ResolveSymbol(text, allowGlobal, allowShortBase, true);
    if ((sint32)v < 0)
        throw KQException("Unable to evaluate: %s", text);
    return v;
}

bool QVDebugger::LookupSymbol(uint32 address, uint32 flags, QVSymbol& symbol) {
    QVDebuggerSymbol found;
    // Works on a local result, so the caller's symbol is untouched when nothing is found.
    if (!LookupSymbol(address, flags, found))
        return false;
    symbol = found.mSymbol;
    return true;
}

bool QVDebugger::LookupSymbol(uint32 address, uint32 flags, QVDebuggerSymbol& out) {
    // The PORTB-banked view names what the CPU space names.
    const bool banked = address >> 28 == 7;
    // 0x70014000 is looked up as 0x14000. The tag is added back to the symbol's address, so that
    // callers can subtract it from the address they passed in.
    return LookupSymbolOfModules(banked ? address & 0xFFFFFF : address, banked ? 0x70000000 : 0, flags, out);
}

const char* QVDebugger::GetFrameSymbolName(uint32 pc) {
    // Tagged frame addresses are named by their low 24 bits and keep their tag.
    const uint32 tag = pc >= 0x70000000 ? pc & 0xF0000000 : 0;
    QVDebuggerSymbol symbol{};
    if (!LookupSymbolOfModules(tag ? pc & 0xFFFFFF : pc, tag, kQVSymbolExecute, symbol) || !symbol.mSymbol.mpName)
        return "";
    return symbol.mSymbol.mpName;
}

// The nearest symbol over all covering modules of the current target wins. For lookup 0x1234, a
// module at 0x1000 and a symbol at offset 0x230, the distance is 4 and the reported address is
// 0x1230 plus the tag. out is written only when a candidate is accepted.
bool QVDebugger::LookupSymbolOfModules(uint32 lookup, uint32 tag, uint32 flags, QVDebuggerSymbol& out) {
    bool found = false;
    uint32 best = 0;
    for (const QVDebuggerModule& m : mModules) {
        if (m.mTargetId != mCurrentTargetIndex || !m.mpStore || !m.Covers(lookup))
            continue;
        const uint32 offset = lookup - m.mBase;
        QVSymbol sym{};
        if (!m.mpStore->LookupSymbol(offset, flags, sym))
            continue;
        const uint32 distance = offset - sym.mOffset;
        // On equal distance the earlier module stays, so the order of the module list decides
        // ties.
        if (found && distance >= best)
            continue;
        found = true;
        best = distance;
        out.mSymbol = sym;
        out.mSymbol.mOffset = m.mBase + sym.mOffset + tag;
        out.mModuleId = m.mId;
        // No later module can beat an exact hit.
        if (!distance)
            break;
    }
    return found;
}

bool QVDebugger::LookupLineInModules(uint32 address, bool searchUp, uint32& moduleId, QVSourceLineInfo& line) {
    const uint32 lookup = address >> 28 == 7 ? address & 0xFFFFFF : address;
    bool found = false;
    uint32 best = 0;
    for (const QVDebuggerModule& m : mModules) {
        if (m.mTargetId != mCurrentTargetIndex || !m.mpStore || !m.Covers(lookup))
            continue;
        QVSourceLineInfo candidate{};
        if (!m.mpStore->GetLineForOffset(lookup - m.mBase, searchUp, candidate))
            continue;
        // Only a line of the same 64K bank.
        const uint32 at = m.mBase + candidate.mOffset;
        // The XOR exceeds 0xFFFF as soon as a bit above the low 16 differs: 0x1FFFF and 0x20001
        // are two bytes apart but are rejected.
        if ((at ^ lookup) > 0xFFFF)
            continue;
        // Searching up keeps the lowest line address found, searching down the highest; both are
        // the nearest one to the lookup. Ties stay with the earlier module.
        if (found && (searchUp ? at >= best : at <= best))
            continue;
        found = true;
        best = at;
        moduleId = m.mId;
        line = candidate;
    }
    return found;
}

bool QVDebugger::LookupLine(uint32 address, bool searchUp, uint32& moduleId, QVSourceLineInfo& line) {
    // Source lines are offered for target 0 alone.
    if (mCurrentTargetIndex)
        return false;
    if (LookupLineInModules(address, searchUp, moduleId, line))
        return true;
    // ANTIC, RAM, ROM and the cartridge windows: their CPU addresses may have lines.
    switch (address >> 28) {
        case 1:
        case 4:
        case 5:
        // The tag and any bank are dropped for the second try: 0x4000A123 is searched again as
        // 0xA123.
        case 8: return LookupLineInModules(address & 0xFFFF, searchUp, moduleId, line);
        default: return false;
    }
}

bool QVDebugger::LookupFile(const wchar_t* path, uint32& moduleId, uint16& fileId) {
    return LookupFileOfTarget(mCurrentTargetIndex, path, moduleId, fileId);
}

// Takes the module whose file matches the path with the highest quality; the first one keeps a
// tie. File id 0 means no match, and the outputs are written only together with a true result.
bool QVDebugger::LookupFileOfTarget(uint32 targetIndex, const wchar_t* path, uint32& moduleId, uint16& fileId) {
    int best = 0;
    for (const QVDebuggerModule& m : mModules) {
        if (m.mTargetId != targetIndex || !m.mpStore)
            continue;
        int quality = 0;
        const uint16 id = m.mpStore->GetFileId(path, &quality);
        if (id && quality > best) {
            best = quality;
            moduleId = m.mId;
            fileId = id;
        }
    }
    return best > 0;
}

sint32 QVDebugger::ModuleSourceLocator::ResolveSourceLocation(uint32 targetIndex, const char* file, uint32 line) {
    uint32 moduleId = 0;
    uint16 fileId = 0;
    const KQStringW path = KQTextU8ToW(KQStringSpanA(file));
    // Lines are stored in 16 bits, so a larger number is refused before the cast below could turn
    // it into some other line.
    if (line > 0xFFFF || !mDebugger.LookupFileOfTarget(targetIndex, path.c_str(), moduleId, fileId))
        return -1;
    // Needs no null check: the id was just taken from a listed module that has a store.
    const QVDebuggerModule* m = mDebugger.FindModule(moduleId);
    uint32 offset = 0;
    if (!m->mpStore->GetOffsetForLine(QVSourceLineInfo{0, (uint16)line, fileId}, offset))
        return -1;
    return (sint32)(m->mBase + offset);
}

void QVDebugger::GetLinesForFile(uint32 moduleId, uint16 fileId, kqfastvector<QVSourceLineInfo>& lines) {
    if (const QVDebuggerModule* m = FindModule(moduleId); m && m->mpStore)
        m->mpStore->GetLines(fileId, lines);
}

bool QVDebugger::GetSourceFilePath(uint32 moduleId, uint16 fileId, QVDebuggerSourceFileInfo& info) {
    const QVDebuggerModule* m = FindModule(moduleId);
    const wchar_t* name = m && m->mpStore ? m->mpStore->GetFileName(fileId) : nullptr;
    if (!name)
        return false;
    info.mModulePath = m->mPath;
    info.mSourcePath = name;
    return true;
}

void QVDebugger::EnumSourceFiles(const kqfunction<void(const wchar_t*, uint32)>& fn) const {
    for (const QVDebuggerModule& m : mModules) {
        if (!m.mpStore)
            continue;
        // File ids run from 1 without gaps, and the first one without a name ends the walk. The
        // counter is wider than an id because a 16-bit one would wrap after 0xFFFF and never leave
        // the loop.
        for (uint32 id = 1; id <= 0xFFFF; ++id) {
            const wchar_t* name = m.mpStore->GetFileName((uint16)id);
            if (!name)
                break;
            kqfastvector<QVSourceLineInfo> lines;
            m.mpStore->GetLines((uint16)id, lines);
            fn(name, (uint32)lines.size());
        }
    }
}

void QVDebugger::EnumModuleSymbols(uint32 moduleId, const kqfunction<void(const QVSymbolInfo&)>& fn) const {
    const QVDebuggerModule* m = FindModule(moduleId);
    if (!m || !m->mpStore)
        return;
    for (uint32 i = 0, n = m->mpStore->GetSymbolCount(); i < n; ++i) {
        QVSymbolInfo info{};
        m->mpStore->GetSymbol(i, info);
        // Stores count from the module's base; callers get full addresses.
        info.mOffset += m->mBase;
        fn(info);
    }
}

// Writes the notation ResolveSymbol reads for the same space. With the dollar prefix, 0x0000D40B
// becomes "$D40B", 0x00014000 "$01:4000" and 0x70014000 "$01'4000". For tags above 8 no address
// text is produced.
KQStringA QVDebugger::GetAddressText(uint32 address, bool dollarPrefix, bool withSymbol) {
    const char* d = dollarPrefix ? "$" : "";
    const uint32 bank = (address >> 16) & 0xFF;
    KQStringA s;
    switch (address >> 28) {
        case 0:
            if (bank)
                s.sprintf("%s%02X:%04X", d, bank, address & 0xFFFF);
            else
                s.sprintf("%s%04X", d, address & 0xFFFF);
            break;
        case 1: s.sprintf("n:%s%04X", d, address & 0xFFFF); break;
        case 2: s.sprintf("v:%s%05X", d, address & 0x7FFFF); break;
        case 3: s.sprintf("x:%s%05X", d, address & 0xFFFFF); break;
        case 4: s.sprintf("r:%s%04X", d, address & 0xFFFF); break;
        case 5: s.sprintf("rom:%s%04X", d, address & 0xFFFF); break;
        case 6: s.sprintf("cart:%s%04X", d, address & 0xFFFFFF); break;
        case 7: s.sprintf("%s%02X'%04X", d, bank, address & 0xFFFF); break;
        case 8: s.sprintf("t:%s%02X'%04X", d, bank, address & 0xFFFF); break;
        default: break;
    }

    QVDebuggerSymbol sym;
    // The displacement is decimal: four bytes past a symbol is written as "(name+4)".
    if (withSymbol && LookupSymbol(address, kQVSymbolAny, sym)) {
        if (sym.mSymbol.mOffset == address)
            s.append_sprintf(" (%s)", sym.mSymbol.mpName);
        else
            s.append_sprintf(" (%s+%d)", sym.mSymbol.mpName, (int)(sint32)(address - sym.mSymbol.mOffset));
    }
    return s;
}

void QVDebugger::ActivateSourceWindow() {
    uint32 moduleId = 0;
    QVSourceLineInfo line{};
    if (!LookupLine(mFramePC, false, moduleId, line) || !line.mLine)
        return;
    QVDebuggerModule* m = FindModule(moduleId);
    // A line that starts more than 99 bytes before the frame address is taken as unrelated to it,
    // and no window is opened.
    if (!m || mFramePC - (m->mBase + line.mOffset) > 99)
        return;
    kqfastvector<uint16>& failed = m->mUnopenableFiles;
    // One search serves two ends: it tells whether the file has failed before and, if not, where
    // its id belongs in the sorted list. The list must not change between here and the insert
    // below, or pos is no longer valid.
    auto pos = std::lower_bound(failed.begin(), failed.end(), line.mFileId);
    if (pos != failed.end() && *pos == line.mFileId)
        return;

    IQVDebuggerHost* host = QVGetDebuggerHost();
    QVDebuggerSourceFileInfo info;
    if (!GetSourceFilePath(moduleId, line.mFileId, info)) {
        if (host)
            host->ActivatePane(5, true, true, 0, 0);
        return;
    }
    if (IQVDebuggerSourceWindow* window = host ? host->OpenSourceWindow(info.mSourcePath.c_str(), true) : nullptr)
        window->ActivateLine(line.mLine - 1);
    else
        failed.insert(pos, line.mFileId);
}
