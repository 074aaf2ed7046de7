// The user breakpoint table, its groups, the analysis that turns a condition into the cheapest
// manager breakpoint, and the hit handler that decides whether the machine stops.
#include <debugger/control/userbreakpoints.h>

#include <base/exception.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>
#include <debugger/expressionnodes.h>
#include <machine/simulator.h>

#include <memory>

namespace {

using NodePtr = std::unique_ptr<QVDebugExpNode>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

KQStringA ConditionText(QVDebugExpNode* node) {
    KQStringA s;
    node->ToString(s);
    return s;
}

// Enters the slot at the first free number of the list, or at its end.
uint32 EnterIntoList(kqvector<int>& list, uint32 slot) {
    // The lowest hole is reused: entering slot 9 into {4, -1, 7} gives {4, 9, 7} and the number 1.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] < 0) {
            list[i] = (int)slot;
            return (uint32)i;
        }
    }
    list.push_back((int)slot);
    return (uint32)list.size() - 1;
}

// The entry becomes a hole and is not erased, because the position in the list is the number the
// user sees and the later ones must not shift. Holes at the end are trimmed: removing 7 from {4,
// -1, 7} leaves {4}.
void RemoveFromList(kqvector<int>& list, uint32 slot) {
    for (int& entry : list) {
        if (entry == (int)slot) {
            entry = -1;
            break;
        }
    }
    while (!list.empty() && list.back() < 0)
        list.pop_back();
}

// The lower and upper bound of an access range from its relations; a missing relation leaves
// its side of the 16-bit address space open.
struct RangeBound {
    bool mbPresent = false;
    QVDebugExpNodeType mRel = QVDebugExpNodeType::None;
    // Wider than the 32-bit constants, so that the adjustment by one for a strict relation cannot
    // overflow.
    sint64 mValue = 0;
};

}  // namespace

// Splits a command line at the semicolons outside quotes. Leading blanks and empty pieces are
// dropped and trailing blanks are kept, so "r; ;g " gives "r" and "g ". The text must not be null.
void QVDebuggerSplitCommands(const char* text, kqvector<KQStringA>& out) {
    const char* s = text;
    for (;;) {
        while (IsBlank(*s))
            ++s;
        const char* start = s;
        while (*s && *s != ';') {
            // A plain quoted part has no escapes and ends at the next quote. If the quote is never
            // closed, the rest of the text belongs to this command, semicolons included.
            if (*s == '"') {
                ++s;
                while (*s && *s != '"')
                    ++s;
                if (*s)
                    ++s;
            } else if (s[0] == '\\' && s[1] == '"') {
                s += 2;
                while (*s && *s != '"') {
                    if (s[0] == '\\' && s[1])
                        ++s;
                    ++s;
                }
                if (*s)
                    ++s;
            } else {
                ++s;
            }
        }
        if (s != start)
            out.push_back(KQStringA(start, (size_t)(s - start)));
        if (!*s)
            break;
        ++s;
    }
}

// ---- the table -----------------------------------------------------------------------------

void QVDebugger::NotifyBreakpointsChanged() {
    // With a simulator the change goes out through its event manager; before one is attached, the
    // debugger notifies its own listeners directly.
    if (mpSim)
        mpSim->GetEventManager()->NotifyEvent(kQVSimEvent_BreakpointsChanged);
    else
        NotifyEvent(kQVDebugEvent_BreakpointsChanged);
}

// A null or empty name means the unnamed group, which exists from the start. An unknown name gives
// null, and no group is created here.
kqvector<int>* QVDebugger::FindGroup(const char* group) {
    if (!group || !*group)
        return &mUnnamedGroup;
    auto it = mNamedGroups.find(KQStringA(group));
    return it != mNamedGroups.end() ? &it->second : nullptr;
}

const kqvector<int>* QVDebugger::FindGroup(const char* group) const {
    return const_cast<QVDebugger*>(this)->FindGroup(group);
}

// The slot returned is still marked free, so the caller must fill it before asking for another.
// Growing the table can move its entries, which makes earlier UserBP references invalid.
uint32 QVDebugger::AllocUserSlot() {
    for (size_t i = 0; i < mUserBPs.size(); ++i) {
        if (mUserBPs[i].IsFree())
            return (uint32)i;
    }
    mUserBPs.push_back(UserBP());
    return (uint32)mUserBPs.size() - 1;
}

// Fills a slot and takes ownership of the condition. The breakpoint has no number and is in no
// group list until RegisterUserBreakpoint is called for the slot, and listeners are not told.
uint32 QVDebugger::RegisterSystemBreakpoint(uint32 managerIndex, QVDebugExpNode* condition, const char* command,
                                            bool continueExecution) {
    const uint32 slot = AllocUserSlot();
    UserBP& bp = mUserBPs[slot];
    bp = UserBP();
    bp.mManagerIndex = managerIndex;
    bp.mTargetIndex = mCurrentTargetIndex;
    bp.mpCondition = condition;
    if (command)
        bp.mCommand = command;
    bp.mbContinueExecution = continueExecution;
    // Only a real manager entry goes into the map. Deferred breakpoints share one marker value, so
    // they would overwrite each other there and could never be hit anyway.
    if (managerIndex != UserBP::kDeferred && managerIndex != UserBP::kFree)
        mUserBPByIndex[managerIndex] = slot;
    return slot;
}

uint32 QVDebugger::RegisterUserBreakpoint(uint32 slot, const char* group) {
    UserBP& bp = mUserBPs[slot];
    if (!group || !*group) {
        bp.mpGroup = nullptr;
        bp.mNumber = EnterIntoList(mUnnamedGroup, slot);
    } else {
        auto it = mNamedGroups.insert(KQStringA(group)).first;
        // The group name is borrowed from the map's key, so the map entry has to outlive the
        // breakpoints that point to it.
        bp.mpGroup = it->first.c_str();
        bp.mNumber = EnterIntoList(it->second, slot);
    }
    return bp.mNumber;
}

uint32 QVDebugger::SetBreakpoint(int slot, const QVDebuggerBreakpointInfo& info) {
    // Cloned before anything else, because the info may hold the pointer that GetBreakpointInfo
    // lent out from this same slot, and clearing the slot below deletes that condition. The caller
    // keeps its own.
    NodePtr condition(info.mpCondition ? info.mpCondition->Clone() : nullptr);

    if (info.mTargetIndex >= mTargets.size())
        throw KQException("Invalid target number.");

    uint32 index;
    if (info.mbBreakOnPC) {
        index = mpBreakpointManager->SetAtPC(info.mTargetIndex, info.mAddress);
    } else if (info.mbBreakOnInsn) {
        index = mpBreakpointManager->SetInsnBP(info.mTargetIndex);
    } else {
        // Exactly one of read and write must be set; both or neither is refused.
        if (info.mbBreakOnRead == info.mbBreakOnWrite)
            throw KQException("Unsupported breakpoint configuration.");
        if (info.mTargetIndex != 0)
            throw KQException("Memory access breakpoints are only supported on the main CPU (target 0).");
        index = mpBreakpointManager->SetAccessBP(info.mAddress, info.mbBreakOnRead, info.mbBreakOnWrite);
    }

    uint32 target;
    // The old breakpoint is cleared only after the new manager entry exists, so a configuration
    // refused above leaves it in place. A negative or out-of-range slot means a new breakpoint.
    if (slot >= 0 && (size_t)slot < mUserBPs.size()) {
        target = (uint32)slot;
        ClearUserBreakpoint(target, false);
    } else {
        target = AllocUserSlot();
    }

    UserBP& bp = mUserBPs[target];
    bp = UserBP();
    bp.mManagerIndex = index;
    bp.mTargetIndex = info.mTargetIndex;
    bp.mbContinueExecution = info.mbContinueExecution;
    bp.mpCondition = condition.release();
    if (info.mpCommand && *info.mpCommand)
        bp.mCommand = info.mpCommand;

    // The breakpoint gets the lowest free number of the unnamed group, even if it replaces one
    // from a named group.
    RegisterUserBreakpoint(target, nullptr);
    mUserBPByIndex[index] = target;
    NotifyBreakpointsChanged();
    return target;
}

// Takes ownership of the condition at once, so it is released on each throw too. The part of the
// condition that fixes an address or a range is moved into the manager breakpoint, and what
// remains is evaluated at a hit. The returned slot still needs RegisterUserBreakpoint to get a
// number.
uint32 QVDebugger::SetConditionalBreakpoint(QVDebugExpNode* conditionIn, const char* command,
                                            bool continueExecution) {
    NodePtr condition(conditionIn);
    const QVDebugExpEvalContext ctx = GetEvalContext();

    // A condition that is a bare constant would stop at once or never, so it is reported as an
    // error.
    if (condition->mType == QVDebugExpNodeType::Const) {
        sint32 v = 0;
        if (condition->Evaluate(v, ctx)) {
            const KQStringA text = ConditionText(condition.get());
            if (v)
                throw KQException("Error: Condition '%s' is always true.", text.c_str());
            throw KQException("Error: Condition '%s' is always false.", text.c_str());
        }
    }

    enum class Kind { Insn, PC, Read, Write, Range };
    Kind kind = Kind::Insn;
    uint32 address = 0;
    uint32 rangeLow = 0;
    uint32 rangeHigh = 0;
    bool rangeWrite = false;

    // A single address by equality, in this order.
    for (QVDebugExpNodeType type : {QVDebugExpNodeType::Read, QVDebugExpNodeType::Write, QVDebugExpNodeType::PC}) {
        QVDebugExpNode* constant = nullptr;
        QVDebugExpNode* rest = nullptr;
        // On success the tree is split into the constant and the remaining condition. The
        // remainder is null when the equality was the whole condition, which makes the breakpoint
        // unconditional.
        if (!condition->ExtractEqConst(type, &constant, &rest))
            continue;
        NodePtr constantOwner(constant);
        condition.reset(rest);
        sint32 v = 0;
        constant->Evaluate(v, ctx);
        // The unsigned comparison also refuses negative constants: -1 becomes $FFFFFFFF.
        if ((uint32)v >= 0x1000000) {
            if (type == QVDebugExpNodeType::PC)
                throw KQException(
                    "Invalid PC breakpoint address: $%x. Addresses must be in the 24-bit address space.", (uint32)v);
            throw KQException("Invalid access breakpoint address: $%x. Addresses must be in the 24-bit address space.",
                              (uint32)v);
        }
        address = (uint32)v;
        kind = type == QVDebugExpNodeType::PC ? Kind::PC
               : type == QVDebugExpNodeType::Read ? Kind::Read
                                                   : Kind::Write;
        break;
    }

    // Otherwise a range from relations of read or of write with constants.
    if (kind == Kind::Insn) {
        for (QVDebugExpNodeType type : {QVDebugExpNodeType::Read, QVDebugExpNodeType::Write}) {
            // Extraction takes the tree apart, so it works on a copy. If no relation is found for
            // this access type, the condition is still whole for the next type or for a
            // per-instruction breakpoint.
            NodePtr copy(condition->Clone());
            RangeBound bounds[2];
            NodePtr rest;
            QVDebugExpNode* constant = nullptr;
            QVDebugExpNode* remainder = nullptr;
            if (!copy->ExtractRelConst(type, &constant, &remainder, &bounds[0].mRel))
                continue;
            rest.reset(remainder);
            {
                NodePtr c(constant);
                sint32 v = 0;
                c->Evaluate(v, ctx);
                bounds[0].mbPresent = true;
                bounds[0].mValue = v;
            }
            if (rest) {
                remainder = nullptr;
                constant = nullptr;
                // At most two relations are taken. A further one stays in the remainder and is
                // checked at each hit.
                if (rest->ExtractRelConst(type, &constant, &remainder, &bounds[1].mRel)) {
                    rest.reset(remainder);
                    NodePtr c(constant);
                    sint32 v = 0;
                    c->Evaluate(v, ctx);
                    bounds[1].mbPresent = true;
                    bounds[1].mValue = v;
                }
            }

            const auto isUpper = [](QVDebugExpNodeType rel) {
                return rel == QVDebugExpNodeType::LT || rel == QVDebugExpNodeType::LE;
            };
            sint64 low = 0;
            sint64 high = 0xFFFF;
            if (bounds[1].mbPresent) {
                // Puts the lower bound first, whatever order the user wrote them in. Two bounds on
                // the same side still fail the next test, since one of them then stands in the
                // wrong place.
                if (isUpper(bounds[0].mRel))
                    std::swap(bounds[0], bounds[1]);
                const RangeBound& lo = bounds[0];
                const RangeBound& hi = bounds[1];
                if ((lo.mRel != QVDebugExpNodeType::GE && lo.mRel != QVDebugExpNodeType::GT) ||
                    (hi.mRel != QVDebugExpNodeType::LE && hi.mRel != QVDebugExpNodeType::LT))
                    throw KQException(
                        "Unable to parse access range: relative checks for read or write accesses were found, but a "
                        "range could not be determined. An access range must be specified with the READ or WRITE "
                        "operators using a </<= and >/>= pair.");
                // Strict relations become inclusive bounds: read >= $D000 and read < $D100 give
                // $D000 to $D0FF.
                low = lo.mValue + (lo.mRel == QVDebugExpNodeType::GT ? 1 : 0);
                high = hi.mValue - (hi.mRel == QVDebugExpNodeType::LT ? 1 : 0);
            } else if (isUpper(bounds[0].mRel)) {
                // A lone bound still watches accesses: on one side of it.
                high = bounds[0].mValue - (bounds[0].mRel == QVDebugExpNodeType::LT ? 1 : 0);
            } else {
                low = bounds[0].mValue + (bounds[0].mRel == QVDebugExpNodeType::GT ? 1 : 0);
            }

            // This catches crossed bounds as well as addresses outside 16 bits. A lone read < 0
            // gives a high of -1, below the low of 0, and is refused.
            if (low < 0 || low > high || high > 0xFFFF)
                throw KQException("Invalid access range: $%04X-%04X.\n", (uint32)low, (uint32)high);

            condition = std::move(rest);
            rangeWrite = type == QVDebugExpNodeType::Write;
            // A range of one address is entered as a plain access breakpoint: read >= $D01A and
            // read <= $D01A watches $D01A alone.
            if (low == high) {
                kind = rangeWrite ? Kind::Write : Kind::Read;
                address = (uint32)low;
            } else {
                kind = Kind::Range;
                rangeLow = (uint32)low;
                rangeHigh = (uint32)high;
            }
            break;
        }
    }

    // A remainder that is constantly true adds nothing, so it is dropped and the hit needs no
    // evaluation. A false one is kept and prevents the breakpoint from stopping.
    if (condition && condition->mType == QVDebugExpNodeType::Const) {
        sint32 v = 0;
        if (condition->Evaluate(v, ctx) && v)
            condition.reset();
    }

    // Checked before the manager is called, so a throw here leaves no manager entry without an
    // owner. The per-instruction kind needs PC breakpoint support as well.
    if (mCurrentTargetIndex != 0) {
        if (kind == Kind::Range || kind == Kind::Read || kind == Kind::Write)
            throw KQException("Memory access breakpoints are not supported on the current target.");
        if (!ArePCBreakpointsSupported())
            throw KQException("PC breakpoints are not supported on the current target.");
    }

    uint32 index = 0;
    switch (kind) {
        case Kind::Range:
            // The manager takes a start and a length, and the high bound is inclusive, hence the +
            // 1: $D000 to $D0FF is $100 bytes.
            index = mpBreakpointManager->SetAccessRangeBP(rangeLow, rangeHigh - rangeLow + 1, !rangeWrite, rangeWrite);
            break;
        case Kind::PC: index = mpBreakpointManager->SetAtPC(mCurrentTargetIndex, address); break;
        case Kind::Read: index = mpBreakpointManager->SetAccessBP(address, true, false); break;
        case Kind::Write: index = mpBreakpointManager->SetAccessBP(address, false, true); break;
        // Nothing in the condition could be narrowed to an address, so the whole of it is
        // evaluated at each instruction. This is the most expensive kind.
        case Kind::Insn: index = mpBreakpointManager->SetInsnBP(mCurrentTargetIndex); break;
    }

    return RegisterSystemBreakpoint(index, condition.release(), command, continueExecution);
}

sint32 QVDebugger::ResolveSourceLocation(const char* file, uint32 line) const {
    if (!mpSourceLocator || !file || !*file)
        return -1;
    return mpSourceLocator->ResolveSourceLocation(mCurrentTargetIndex, file, line);
}

uint32 QVDebugger::SetSourceBreakpoint(const char* file, uint32 line, QVDebugExpNode* conditionIn,
                                       const char* command, bool continueExecution) {
    NodePtr condition(conditionIn);
    const sint32 address = ResolveSourceLocation(file, line);
    // A negative address means the line is not known yet. The breakpoint then has a slot but no
    // manager entry, and cannot be hit in that state.
    const uint32 index =
        address >= 0 ? mpBreakpointManager->SetAtPC(mCurrentTargetIndex, (uint32)address) : UserBP::kDeferred;
    const uint32 slot = RegisterSystemBreakpoint(index, condition.release(), command, continueExecution);
    // The location is stored for a resolved line too, since ToggleSourceBreakpoint searches by
    // file and line first.
    mUserBPs[slot].mSourceFile = file;
    mUserBPs[slot].mSourceLine = line;
    return slot;
}

// ---- toggles ---------------------------------------------------------------------------------

void QVDebugger::ToggleBreakpoint(uint32 address) {
    kqfastvector<uint32> indices;
    mpBreakpointManager->GetAtPC(mCurrentTargetIndex, address, indices);
    for (uint32 index : indices) {
        auto it = mUserBPByIndex.find(index);
        // Manager entries that are not in the map belong to the debugger itself, and those in
        // named groups are left alone. If just such entries sit at the address, the toggle adds a
        // new breakpoint.
        if (it != mUserBPByIndex.end() && !mUserBPs[it->second].mpGroup) {
            ClearUserBreakpoint(it->second, true);
            return;
        }
    }

    const uint32 slot = RegisterSystemBreakpoint(mpBreakpointManager->SetAtPC(mCurrentTargetIndex, address), nullptr,
                                                 nullptr, false);
    RegisterUserBreakpoint(slot, nullptr);
    NotifyBreakpointsChanged();
}

void QVDebugger::ToggleAccessBreakpoint(uint32 address, bool write) {
    kqfastvector<uint32> indices;
    mpBreakpointManager->GetAtAccessAddress(address, indices);
    for (size_t i = indices.size(); i; --i) {
        QVBreakpointInfo info{};
        if (!mpBreakpointManager->GetInfo(indices[i - 1], info))
            continue;
        // A breakpoint for the other direction does not count, so a read and a write breakpoint at
        // one address toggle independently.
        if (!(write ? info.mbBreakOnWrite : info.mbBreakOnRead))
            continue;
        auto it = mUserBPByIndex.find(indices[i - 1]);
        if (it != mUserBPByIndex.end() && !mUserBPs[it->second].mpGroup) {
            ClearUserBreakpoint(it->second, true);
            return;
        }
    }

    const uint32 slot =
        RegisterSystemBreakpoint(mpBreakpointManager->SetAccessBP(address, !write, write), nullptr, nullptr, false);
    RegisterUserBreakpoint(slot, nullptr);
    NotifyBreakpointsChanged();
}

void QVDebugger::ToggleSourceBreakpoint(const char* file, uint32 line) {
    for (size_t i = 0; i < mUserBPs.size(); ++i) {
        const UserBP& bp = mUserBPs[i];
        // The match by file and line also finds a breakpoint that is still deferred and so has no
        // address to look up.
        if (!bp.IsFree() && !bp.mpGroup && bp.mSourceLine == line && !bp.mSourceFile.empty() &&
            bp.mSourceFile == file) {
            ClearUserBreakpoint((uint32)i, true);
            return;
        }
    }

    const sint32 address = ResolveSourceLocation(file, line);
    if (address >= 0) {
        // A breakpoint set by address on the line's code counts as being on the line, so the
        // toggle removes it and does not stack a second one there.
        const sint32 slot = LookupUserBreakpointByAddr((uint32)address);
        if (slot >= 0) {
            ClearUserBreakpoint((uint32)slot, true);
            return;
        }
    }

    const uint32 slot = SetSourceBreakpoint(file, line, nullptr, nullptr, false);
    RegisterUserBreakpoint(slot, nullptr);
    NotifyBreakpointsChanged();
}

QVDebugger::UserBP& QVDebugger::UsedUserBreakpoint(uint32 slot) {
    if (slot >= mUserBPs.size() || mUserBPs[slot].IsFree())
        throw KQException("Invalid breakpoint.");
    return mUserBPs[slot];
}

void QVDebugger::SetBreakpointClearOnReset(uint32 slot, bool enabled) { UsedUserBreakpoint(slot).mbClearOnReset = enabled; }

void QVDebugger::SetBreakpointOneShot(uint32 slot, bool enabled) { UsedUserBreakpoint(slot).mbOneShot = enabled; }

void QVDebugger::SetBreakpointHidden(uint32 slot, bool enabled) { UsedUserBreakpoint(slot).mbHidden = enabled; }

// Ownership of the condition passes only when the result is true; after false the caller still has
// to delete it. A null condition makes the breakpoint unconditional.
bool QVDebugger::SetBreakpointCondition(uint32 slot, QVDebugExpNode* condition) {
    if (slot >= mUserBPs.size() || mUserBPs[slot].IsFree())
        return false;
    delete mUserBPs[slot].mpCondition;
    mUserBPs[slot].mpCondition = condition;
    return true;
}

// ---- queries ---------------------------------------------------------------------------------

bool QVDebugger::IsBreakpointAtPC(uint32 address) const { return LookupUserBreakpointByAddr(address) >= 0; }

sint32 QVDebugger::LookupUserBreakpointByAddr(uint32 address) const {
    if (!mpBreakpointManager)
        return -1;
    kqfastvector<uint32> indices;
    mpBreakpointManager->GetAtPC(mCurrentTargetIndex, address, indices);
    // Searched from the end, so of several user breakpoints at the address the last one in the
    // manager's list is returned. Entries the debugger set for itself are skipped.
    for (size_t i = indices.size(); i; --i) {
        auto it = mUserBPByIndex.find(indices[i - 1]);
        if (it != mUserBPByIndex.end())
            return (sint32)it->second;
    }
    return -1;
}

sint32 QVDebugger::LookupUserBreakpoint(uint32 slot) const {
    // This is the manager index and not the slot. For a deferred breakpoint it is the kDeferred
    // marker, cast to signed.
    return slot < mUserBPs.size() ? (sint32)mUserBPs[slot].mManagerIndex : -1;
}

sint32 QVDebugger::LookupUserBreakpointByNum(uint32 number, const char* group) const {
    const kqvector<int>* list = FindGroup(group);
    if (!list || number >= list->size())
        return -1;
    // A number whose breakpoint was removed holds -1 in the list, which is also the result for not
    // found.
    return (*list)[number];
}

// True for a used slot with this file and line, whether or not its address has been resolved.
bool QVDebugger::IsDeferredBreakpointSet(const char* file, uint32 line) const {
    if (!file || !*file)
        return false;
    for (const UserBP& bp : mUserBPs) {
        if (!bp.IsFree() && bp.mSourceLine == line && bp.mSourceFile == file)
            return true;
    }
    return false;
}

kqvector<KQStringA> QVDebugger::GetBreakpointGroups() const {
    kqvector<KQStringA> groups;
    // The unnamed group comes first as an empty name. A named group is listed even if its last
    // breakpoint has been removed, since removal leaves the map entry.
    groups.push_back(KQStringA());
    for (const auto& entry : mNamedGroups)
        groups.push_back(entry.first);
    return groups;
}

// Appends to the output without clearing it. The slots come in the order of their numbers, with
// holes left out.
void QVDebugger::GetBreakpointList(kqfastvector<uint32>& out, const char* group) const {
    const kqvector<int>* list = FindGroup(group);
    if (!list)
        return;
    for (int slot : *list) {
        if (slot >= 0)
            out.push_back((uint32)slot);
    }
}

bool QVDebugger::GetBreakpointInfo(uint32 slot, QVDebuggerBreakpointInfo& info) const {
    if (slot >= mUserBPs.size())
        return false;
    const UserBP& bp = mUserBPs[slot];
    // These fields are written even for a free slot, where the result is false; the others are
    // then left untouched.
    info.mTargetIndex = bp.mTargetIndex;
    info.mNumber = bp.mNumber;
    info.mbClearOnReset = bp.mbClearOnReset;
    info.mbOneShot = bp.mbOneShot;
    if (bp.IsFree())
        return false;

    QVBreakpointInfo m{};
    if (bp.mManagerIndex == UserBP::kDeferred || !mpBreakpointManager ||
        !mpBreakpointManager->GetInfo(bp.mManagerIndex, m))
        m = QVBreakpointInfo{};
    info.mAddress = m.mAddress;
    info.mLength = m.mLength;
    info.mbBreakOnPC = m.mbBreakOnPC;
    info.mbBreakOnRead = m.mbBreakOnRead;
    info.mbBreakOnWrite = m.mbBreakOnWrite;
    info.mbBreakOnInsn = m.mbBreakOnInsn;
    // Only a source-line breakpoint without line information yet has no manager entry.
    info.mbDeferred = bp.mManagerIndex == UserBP::kDeferred;
    info.mbContinueExecution = bp.mbContinueExecution;
    // Condition and command are lent, not copied. They are valid until the breakpoint is cleared
    // or changed.
    info.mpCondition = bp.mpCondition;
    info.mpCommand = bp.mCommand.c_str();
    return true;
}

KQStringA QVDebugger::GetBreakpointName(uint32 slot) const {
    KQStringA name;
    if (slot >= mUserBPs.size())
        return name;
    const UserBP& bp = mUserBPs[slot];
    if (bp.mpGroup)
        name.sprintf("%s.%u", bp.mpGroup, bp.mNumber);
    else
        name.sprintf("%u", bp.mNumber);
    return name;
}

QVDebugExpNode* QVDebugger::GetBreakpointCondition(uint32 slot) const {
    return slot < mUserBPs.size() ? mUserBPs[slot].mpCondition : nullptr;
}

const char* QVDebugger::GetBreakpointCommand(uint32 slot) const {
    if (slot >= mUserBPs.size() || mUserBPs[slot].mCommand.empty())
        return nullptr;
    return mUserBPs[slot].mCommand.c_str();
}

bool QVDebugger::GetBreakpointSourceLocation(uint32 slot, KQStringA& file, uint32& line) const {
    if (slot >= mUserBPs.size() || mUserBPs[slot].mSourceFile.empty())
        return false;
    file = mUserBPs[slot].mSourceFile;
    line = mUserBPs[slot].mSourceLine;
    return true;
}

// ---- removal ---------------------------------------------------------------------------------

void QVDebugger::ClearUserBreakpoint(uint32 slot, bool notify) {
    if (slot >= mUserBPs.size() || mUserBPs[slot].IsFree())
        return;
    UserBP& bp = mUserBPs[slot];
    bp.mModuleId = 0;
    delete bp.mpCondition;
    bp.mpCondition = nullptr;
    bp.mSourceFile.clear();
    if (bp.mManagerIndex != UserBP::kDeferred) {
        if (mpBreakpointManager)
            mpBreakpointManager->Clear(bp.mManagerIndex);
        mUserBPByIndex.erase(bp.mManagerIndex);
    }
    // The list is found through mpGroup, so this must come before the entry is reset.
    if (kqvector<int>* list = FindGroup(bp.mpGroup))
        RemoveFromList(*list, slot);
    bp = UserBP();
    if (notify)
        NotifyBreakpointsChanged();
}

void QVDebugger::ClearAllBreakpoints(bool notify) {
    for (size_t i = 0; i < mUserBPs.size(); ++i)
        ClearUserBreakpoint((uint32)i, false);
    if (notify)
        NotifyBreakpointsChanged();
}

void QVDebugger::ClearOnResetBreakpoints() {
    bool cleared = false;
    for (size_t i = 0; i < mUserBPs.size(); ++i) {
        if (!mUserBPs[i].IsFree() && mUserBPs[i].mbClearOnReset) {
            ClearUserBreakpoint((uint32)i, false);
            cleared = true;
        }
    }
    if (cleared)
        NotifyBreakpointsChanged();
}

// ---- hits ------------------------------------------------------------------------------------

void QVDebugger::OnBreakpointHit(QVBreakpointManager* manager, QVBreakpointEvent* event) {
    // Manager index 0 stands for no breakpoint here, hence the test before the comparison. The
    // trace breakpoints only print and return without asking for a break, so the machine runs on.
    if (mCIOTraceBreakpoint && event->mIndex == mCIOTraceBreakpoint) {
        DumpCIOParameters();
        return;
    }
    if (mSIOTraceBreakpoint && event->mIndex == mSIOTraceBreakpoint) {
        DumpSIOParameters();
        return;
    }
    if (event->mIndex == mEXERunBreakpoint && mEXERunBreakpoint) {
        // This breakpoint serves a single run: it is removed at its first hit.
        manager->Clear(mEXERunBreakpoint);
        mEXERunBreakpoint = 0;
        QVConsoleWrite("Breakpoint at EXE run address hit\n");
        event->mbBreak = true;
        return;
    }

    auto it = mUserBPByIndex.find(event->mIndex);
    if (it == mUserBPByIndex.end())
        return;
    const uint32 slot = it->second;
    const UserBP& bp = mUserBPs[slot];

    QVBreakpointInfo kind{};
    manager->GetInfo(event->mIndex, kind);
    const bool access = kind.mbBreakOnRead || kind.mbBreakOnWrite;

    // The access is stored in members before GetEvalContext is called below, so that the condition
    // is evaluated against this hit.
    mExprAccessAddress = event->mAddress;
    mExprAccessValue = event->mValue;
    if (event->mbWrite) {
        mpExprAccessValueFn = nullptr;
    } else {
        // For a read, the value is fetched from the target only if the expression asks for it. A
        // write already carries its value in the event, so it needs no function.
        mExprReadValueFn = [](const QVDebugExpEvalContext& ctx, sint32& v) {
            if (!ctx.mpTarget)
                return false;
            v = ctx.mpTarget->DebugReadByte((uint32)ctx.mAccessAddress);
            return true;
        };
        mpExprAccessValueFn = &mExprReadValueFn;
    }

    if (bp.mpCondition) {
        QVDebugExpEvalContext ctx = GetEvalContext();
        // The condition is evaluated on the breakpoint's own target, which need not be the one
        // currently selected.
        ctx.mpTarget = bp.mTargetIndex < mTargets.size() ? mTargets[bp.mTargetIndex] : nullptr;
        // "@read" and "@write" stand for the access being reported, never for a PC.
        ctx.mbAccessValid = access;
        ctx.mbAccessReadValid = access && !event->mbWrite;
        ctx.mbAccessWriteValid = access && event->mbWrite;
        sint32 v = 0;
        // A condition that cannot be evaluated counts as not met. Returning here also keeps a
        // one-shot breakpoint in place and its commands unqueued.
        if (!bp.mpCondition->Evaluate(v, ctx) || !v)
            return;
    }

    bool stepConditionMet = false;
    if (bp.mCommand.empty()) {
        KQStringA line;
        line.sprintf("Breakpoint %s hit", GetBreakpointName(slot).c_str());
        if (bp.mTargetIndex != mCurrentTargetIndex)
            line.append_sprintf(" on target %u", bp.mTargetIndex);
        if (bp.mbOneShot)
            line += " (one time only)";
        line += "\n";
        QVConsoleWrite(line.c_str());
    } else {
        kqvector<KQStringA> commands;
        QVDebuggerSplitCommands(bp.mCommand.c_str(), commands);
        for (const KQStringA& command : commands) {
            QueueCommand(command.c_str(), false);
            // The machine has to break for the queued commands to get their turn, even if the
            // breakpoint is set to continue. The break is silent, since the commands take the
            // place of the hit message.
            event->mbBreak = true;
        }
        event->mbSilentBreak = true;
        // A step may end at the same instruction as this breakpoint. If so, the machine must stay
        // stopped even when the breakpoint continues, or the end of the step would be missed.
        stepConditionMet = mbStepConditionAttached && mpSim && mpSim->GetCPU().IsStepConditionSatisfied(mStepCondition);
    }

    const bool oneShot = bp.mbOneShot;
    // A continuing breakpoint skips this block, so the run or step in progress keeps its state.
    if (!bp.mbContinueExecution || stepConditionMet) {
        event->mbBreak = true;
        mbClientUpdatePending = true;
        // The target is switched before mFramePC is formed, because that uses mpCurrentTarget.
        SetTarget(bp.mTargetIndex);
        InterruptRun(false);
        if (mpCurrentTarget)
            mFramePC = FormPC(mpCurrentTarget);
    }

    // Done last, since the slot's name, command and target are used above. A one-shot breakpoint
    // is used up by a hit whose condition held, even if it continues.
    if (oneShot)
        ClearUserBreakpoint(slot, true);
}
