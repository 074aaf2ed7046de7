/*
 * Shows the executed instructions of the debugger's current target as a collapsible tree. Records
 * are copied from the target's history into mStore and translated in batches for the tree builder,
 * whose nodes refer back to them by store index; a line's text is made when it is needed. Debugger
 * callbacks and setting changes just raise flags, and Render acts on them: rebuild, then update,
 * then draw and take keys. Store, tree, builder and selection depend on each other's indices and
 * pointers, so they are cleared together. A NEXT line at the end shows the instruction about to
 * run, and a search narrows nodes to their matching lines through mFilterIndex.
 */
#include <frontend/debugger/historypane.h>

#include <cpu/cpu.h>
#include <cpu/debugtarget.h>
#include <debugger/debuggercore.h>
#include <debugger/disasm.h>
#include <frontend/debugger/sourcepane.h>
#include <machine/cputimestamp.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace historypane {

constexpr uint32 kVBIPosition = 248 * 114;
constexpr double kCyclesPerSecond = 1789772.5;
constexpr double kSamplesPerSecond = 31960.22265625;
// One tape sample lasts 56 cycles, so kSamplesPerSecond is about kCyclesPerSecond / 56. The two
// tape decoders below agree because of this; change these rates together.
constexpr double kCyclesPerSample = 56.0;
constexpr int kPageLines = 20;
constexpr ImU32 kGreyText = 0xFF8C8C8C;
// ImGui's default packing keeps red in the low byte, so this is a light blue, the next a light red
// and kBothText a dark yellow.
constexpr ImU32 kIRQText = 0xFFFF8080;
constexpr ImU32 kNMIText = 0xFF8080FF;
constexpr ImU32 kBothText = 0xFF00C8C8;
constexpr ImU32 kBoxColour = 0xFFB4B4B4;

// Ancestors up to and including the root: 1 for a top-level node.
uint32 Ancestors(const QVHTNode* node) {
    uint32 n = 0;
    for (const QVHTNode* p = node->mpParent; p; p = p->mpParent)
        ++n;
    return n;
}

void AppendHex2(KQStringA& out, uint8 v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
}

// A clear bit gives a space and not an empty string, which keeps the flag columns aligned from
// line to line.
char Bit(uint8 value, int bit, char letter) { return (value >> bit) & 1 ? letter : ' '; }

}  // namespace historypane

QVHistoryBeamPosition QVHistoryDecodeBeamPosition(uint32 t, uint32 frameStart, uint32 frameNumber,
                                                  uint32 cyclesPerFrame) {
    // The subtraction wraps at 32 bits and is then read as signed, so a counter that overflowed
    // between the two times still gives the right distance, up to 2^31 cycles either way.
    const sint64 d = (sint32)(t - frameStart);
    // A frame length of 0 is replaced by 1 so the divisions below are defined.
    const sint64 cpf = cyclesPerFrame ? cyclesPerFrame : 1;
    sint64 frames = d / cpf;
    sint64 position = d % cpf;
    // Division truncates toward zero in C++, so a negative remainder is moved up into the frame
    // and one more frame is taken off.
    if (position < 0) {
        position += cpf;
        --frames;
    }
    return {(sint32)((sint64)frameNumber + frames), (uint32)position / 114, (uint32)position % 114};
}

bool QVHistoryIsInterruptPositionVBI(uint32 t, uint32 frameStart, uint32 cyclesPerFrame) {
    const QVHistoryBeamPosition beam = QVHistoryDecodeBeamPosition(t, frameStart, 0, cyclesPerFrame);
    return beam.mScanLine * 114 + beam.mCycle >= historypane::kVBIPosition;
}

void QVHistoryAppendBeamColumn(KQStringA& out, const QVHistoryBeamPosition& beam, uint32 subCycles, uint32 subCycle) {
    // With sub-cycles the column gets a suffix after a point, two characters wide once there can
    // be ten or more, so that lines stay aligned.
    if (subCycles >= 2) {
        out.append_sprintf(subCycles >= 10 ? "%3d:%3d:%3d.%2u | " : "%3d:%3d:%3d.%u | ", (int)beam.mFrame,
                           (int)beam.mScanLine, (int)beam.mCycle, (unsigned)subCycle);
        return;
    }
    // The hand-made path below handles unsigned frames and three-digit fields, so other values go
    // through sprintf.
    if (beam.mFrame < 0 || beam.mScanLine > 999) {
        out.append_sprintf("%3d:%3d:%3d | ", (int)beam.mFrame, (int)beam.mScanLine, (int)beam.mCycle);
        return;
    }
    // By hand: the frame right-aligned in ten characters, at least three of them kept.
    char text[] = "0000000000:  0:  0 | ";
    uint32 frame = (uint32)beam.mFrame;
    int pos = 9;
    do {
        text[pos--] = (char)('0' + frame % 10);
        frame /= 10;
    } while (frame && pos >= 0);
    // pos is now the cell left of the frame's first digit. Frame 42 fills cells 8 and 9, and first
    // becomes 7, which is blanked to give " 42". Frame 12345 starts at cell 5 and nothing is
    // blanked.
    const int first = std::min(pos + 1, 7);
    for (int i = first; i <= pos; ++i)
        text[i] = ' ';
    // Writes a right-aligned number of up to three digits, like %3d: 7 becomes "  7" and 105
    // becomes "105", its middle zero kept because v is at least 10.
    auto put3 = [&](int at, uint32 v) {
        text[at] = v >= 100 ? (char)('0' + v / 100) : ' ';
        text[at + 1] = v >= 10 ? (char)('0' + v / 10 % 10) : ' ';
        text[at + 2] = (char)('0' + v % 10);
    };
    put3(11, beam.mScanLine);
    put3(15, beam.mCycle);
    // The length leaves out the terminating null and the cells skipped in front of the frame.
    out.append(text + first, sizeof text - 1 - (size_t)first);
}

// Extrapolates from one known tape position at one sample per 56 cycles. With the motor running
// the reference is now: 560 cycles ago at position 1000 and offset 0 gives 990. The result can be
// negative, which AppendTimestampColumn shows as N/A.
double QVHistoryDecodeTapeSample(uint32 t, const QVHistoryTapeState& tape) {
    using namespace historypane;
    if (tape.mbMotorRunning)
        return tape.mSamplePosition + (double)(sint32)(t + (uint32)tape.mSampleCycleOffset - tape.mNow) / kCyclesPerSample;
    // With the motor stopped the reference is the last stop. Times after it hold the stop
    // position, and earlier ones count back from it, so 112 cycles before the stop is two samples
    // less.
    const sint32 d = (sint32)(t - tape.mStopCycle);
    return d >= 0 ? (double)tape.mStopSamplePosition : tape.mStopSamplePosition + (double)d / kCyclesPerSample;
}

// The same two cases as the sample decoder, with the position and the cycle distance each turned
// into seconds by its own rate before they are added.
double QVHistoryDecodeTapeSeconds(uint32 t, const QVHistoryTapeState& tape) {
    using namespace historypane;
    if (tape.mbMotorRunning)
        return tape.mSamplePosition / kSamplesPerSecond +
               (double)(sint32)(t + (uint32)tape.mSampleCycleOffset - tape.mNow) / kCyclesPerSecond;
    const sint32 d = (sint32)(t - tape.mStopCycle);
    const double stop = tape.mStopSamplePosition / kSamplesPerSecond;
    return d >= 0 ? stop : stop + (double)d / kCyclesPerSecond;
}

QVImGuiHistoryPaneImpl::QVImGuiHistoryPaneImpl()
    : QVImGuiDebuggerPane(kQVPaneId_History, "History"), mpBuilder(new QVHistoryTreeBuilder) {
    mpBuilder->Init(&mTree);
    g_QVDbgSettingHistoryShowPC.AddView(mShowPC);
    g_QVDbgSettingHistoryShowGlobalPC.AddView(mShowGlobalPC);
    g_QVDbgSettingHistoryShowRegisters.AddView(mShowRegisters);
    g_QVDbgSettingHistoryShowSpecialRegisters.AddView(mShowSpecialRegisters);
    g_QVDbgSettingHistoryShowFlags.AddView(mShowFlags);
    g_QVDbgSettingShowCodeBytes.AddView(mShowCodeBytes);
    g_QVDbgSettingShowLabels.AddView(mShowLabels);
    g_QVDbgSettingShowLabelNamespaces.AddView(mShowLabelNamespaces);
    g_QVDbgSettingCollapseLoops.AddView(mCollapseLoops);
    g_QVDbgSettingCollapseCalls.AddView(mCollapseCalls);
    g_QVDbgSettingCollapseInterrupts.AddView(mCollapseInterrupts);
    // The collapse settings decide the tree's shape, so a change needs the nodes built again. That
    // waits for Render. The other settings affect a line's text, which is made anew when drawn.
    for (QVDebuggerSettingView<bool>* view : {&mCollapseLoops, &mCollapseCalls, &mCollapseInterrupts})
        view->SetOnChanged([this] { mbRebuildRequested = true; });
}

QVImGuiHistoryPaneImpl::~QVImGuiHistoryPaneImpl() { delete mpBuilder; }

void QVImGuiHistoryPaneImpl::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    // History is not fetched on updates that report a running machine; the update that reports the
    // stop asks for it.
    if (!state.mbRunning)
        mbUpdateRequested = true;
}

void QVImGuiHistoryPaneImpl::OnDebuggerEvent(QVDebugEvent) { mbUpdateRequested = true; }

// Null without a debugger, a target or the target's history interface. Callers test for it before
// use.
IQVDebugTargetHistory* QVImGuiHistoryPaneImpl::GetTargetHistory() const {
    IQVDebugger* debugger = QVGetDebugger();
    IQVDebugTarget* target = debugger ? debugger->GetTarget() : nullptr;
    return target ? (IQVDebugTargetHistory*)target->AsInterface(kQVDebugTargetIID_History) : nullptr;
}

// Refreshes mbHistoryEnabled and resets the pane when the instruction set, the target or the
// sub-cycle count has changed, because the stored records and nodes were made for the old one.
// Must run before UpdateOpcodesRange, which picks its translator by mDisasmMode.
void QVImGuiHistoryPaneImpl::CheckDisasmMode() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    mbHistoryEnabled = sim && sim->GetCPU().IsHistoryEnabled();
    if (!mbHistoryEnabled)
        return;
    IQVDebugger* debugger = QVGetDebugger();
    IQVDebugTarget* target = debugger ? debugger->GetTarget() : nullptr;
    if (!target)
        return;
    const QVDebugDisasmMode mode = target->GetDisasmMode();
    const bool main = debugger->GetTargetIndex() == 0;
    // Sub-cycles are asked of the simulator's own CPU, which is target 0; other targets count as
    // having one.
    const uint32 subCycles = main ? sim->GetCPU().GetSubCycles() : 1;
    if (mode != mDisasmMode || main != mbMainTarget || subCycles != mSubCycles) {
        mDisasmMode = mode;
        mbMainTarget = main;
        mSubCycles = subCycles;
        Reset();
    }
}

void QVImGuiHistoryPaneImpl::UpdateOpcodes() {
    IQVDebugTargetHistory* history = GetTargetHistory();
    if (!history)
        return;
    CheckDisasmMode();
    if (mbHistoryEnabled) {
        const auto [start, end] = history->GetHistoryRange();
        UpdateOpcodesRange(start, end);
    }
}

void QVImGuiHistoryPaneImpl::ClearAllNodes() {
    // The selection points at a tree node, so it is dropped along with the nodes. mpNextNode is
    // set to null without being freed on its own, as Clear has emptied the tree it belonged to.
    mSelectedLine = {nullptr, 0};
    mTree.Clear();
    // The builder numbers instructions by their store index and keeps nodes of the tree.
    mpBuilder->Reset();
    mpNextNode = nullptr;
    mStore.clear();
    mbSearchActive = false;
}

// With the store empty, the next UpdateOpcodesRange takes its own start as the new range, so the
// zeros here are just placeholders until then.
void QVImGuiHistoryPaneImpl::Reset() {
    ClearAllNodes();
    mRangeStart = 0;
    mRangeEnd = 0;
}

void QVImGuiHistoryPaneImpl::ReloadOpcodes() {
    // Reset zeroes both ends, so they are copied first. The same range is then read from the
    // target again and built under the current collapse settings.
    const uint32 start = mRangeStart, end = mRangeEnd;
    Reset();
    UpdateOpcodesRange(start, end);
}

// Finds the node just before the NEXT line, or the tree's back node when there is no such line. It
// climbs from NEXT until a previous sibling exists and then goes down that sibling's last
// children.
QVHTNode* QVImGuiHistoryPaneImpl::FindLastInsnNode() const {
    QVHTNode* node = nullptr;
    if (mpNextNode) {
        for (QVHTNode* n = mpNextNode; n && n != mTree.GetRootNode(); n = n->mpParent) {
            if (n->mpPrevSibling) {
                node = n->mpPrevSibling;
                break;
            }
        }
        while (node && node->mpLastChild)
            node = node->mpLastChild;
        return node;
    }
    return mTree.GetBackNode();
}

// Opens the collapsed nodes above a node so that its lines can be seen. The root is left out, and
// the node's own state stays as it is.
void QVImGuiHistoryPaneImpl::ExpandAncestors(QVHTNode* node) {
    for (QVHTNode* p = node ? node->mpParent : nullptr; p && p != mTree.GetRootNode(); p = p->mpParent)
        if (!p->mbExpanded && p->mpFirstChild)
            mTree.ExpandNode(p);
}

// Brings store and tree up to end, where start and end are the target's running record numbers. It
// adds just the new records if it can and starts over if it can't, then refreshes the NEXT line
// and the selection.
void QVImGuiHistoryPaneImpl::UpdateOpcodesRange(uint32 start, uint32 end) {
    IQVDebugTargetHistory* history = QVGetDebugger() ? GetTargetHistory() : nullptr;
    if (!history)
        return;
    if (mStore.empty())
        mRangeStart = mRangeEnd = start;
    const QVHistoryTranslateInsnFn translate = QVHistoryGetTranslateInsnFn(mDisasmMode);

    // The newest record's effective address may have been completed since it was copied.
    if (!mStore.empty()) {
        const QVHTNode* last = FindLastInsnNode();
        // The last node is used if it ends exactly at the store's end, so that it stands for the
        // newest record. The equal cycle checked below confirms that the target still holds that
        // same record under this number.
        if (last && last->mNodeType == kQVHTNodeType_Insn &&
            last->GetInsnIndex() + last->GetInsnCount() == mStore.size()) {
            const QVCPUHistoryEntry* fresh = nullptr;
            if (history->ExtractHistory(&fresh, mRangeEnd - 1, 1) == 1 && fresh) {
                QVCPUHistoryEntry& newest = mStore.back();
                if (fresh->mCycle == newest.mCycle && fresh->mEA != newest.mEA)
                    newest.mEA = fresh->mEA;
            }
        }
    }

    bool changed = false;
    QVHTNode* lastNode = nullptr;
    // Unsigned on purpose: if the target's history was restarted and end lies behind mRangeEnd, n
    // wraps to a huge value and the test below takes the full rebuild.
    uint32 n = end - mRangeEnd;
    if (n) {
        // The filter has one slot for each record the store held at search time, so a search can't
        // go on once records are added.
        if (mbSearchActive) {
            EndSearch();
            mSearchText[0] = 0;
        }
        // NEXT must be out of the tree before the builder appends, or the new instructions would
        // come after it. It is inserted again at the end.
        if (mpNextNode) {
            mTree.RemoveNode(mpNextNode);
            mTree.FreeNode(mpNextNode);
            mpNextNode = nullptr;
        }
        // More new records than the target still holds means some were lost in between. With
        // mRangeEnd 100 and a range of 300 to 1300, n is 1200 against 1000 available, so the pane
        // starts again at 300. A store past its limit is dropped the same way.
        if (n > end - start || mStore.size() > kMaxStoredRecords) {
            ClearAllNodes();
            mRangeStart = mRangeEnd = start;
            n = end - start;
        }
        mpBuilder->SetCollapseLoops(mCollapseLoops);
        mpBuilder->SetCollapseCalls(mCollapseCalls);
        mpBuilder->SetCollapseInterrupts(mCollapseInterrupts);
        mpBuilder->BeginUpdate(n <= 1000);
        uint32 pos = mRangeEnd;
        mRangeEnd += n;
        const QVCPUHistoryEntry* records[kBatchSize];
        QVHistoryTraceInsn insns[kBatchSize];
        while (n) {
            const uint32 k = std::min(n, kBatchSize);
            const uint32 got = history->ExtractHistory(records, pos, k);
            if (!got)
                break;
            pos += got;
            for (uint32 i = 0; i < got; ++i)
                mStore.push_back(*records[i]);
            if (translate) {
                translate(insns, records, got);
                mpBuilder->Update(insns, got);
            }
            n -= got;
        }
        mpBuilder->EndUpdate(lastNode);
        changed = true;
    }

    QVHTNode* select = lastNode;
    QVCPUHistoryEntry preview{};
    if (UpdatePreviewNode(preview)) {
        mNextRecord = preview;
        if (!mpNextNode) {
            QVHTNode* after = lastNode ? lastNode : mTree.GetBackNode();
            // A repeat node hangs below the instructions it counts. Climbing out of it puts NEXT
            // after them as a sibling and not inside the collapsed loop.
            while (after && after->mNodeType == kQVHTNodeType_Repeat)
                after = after->mpParent;
            // The root is reached when the tree is empty or the climb ended there; NEXT then goes
            // to the end of the top level.
            if (after == mTree.GetRootNode())
                mpNextNode = mTree.InsertNode(nullptr, mTree.GetRootNode()->mpLastChild, 0, kQVHTNodeType_Line);
            else if (after)
                mpNextNode = mTree.InsertNode(after->mpParent, after, 0, kQVHTNodeType_Line);
            else
                mpNextNode = mTree.InsertNode(nullptr, nullptr, 0, kQVHTNodeType_Line);
            changed = true;
        }
        select = mpNextNode;
    }
    if (select) {
        // Selects the node's last line. The test for zero lines keeps the unsigned subtraction
        // from wrapping.
        const QVHTLineIterator line{select, select->mVisibleLines ? select->mVisibleLines - 1 : 0};
        if (line != mSelectedLine) {
            mSelectedLine = line;
            ExpandAncestors(select);
            mbScrollToSelection = true;
        }
    }
    if (changed)
        mbScrollToBottom = true;
}

bool QVImGuiHistoryPaneImpl::GetLineHistoryIndex(const QVHTLineIterator& line, uint32& index) const {
    const QVHTNode* node = line.mpNode;
    if (!node || node->mNodeType != kQVHTNodeType_Insn || line.mLine >= node->mVisibleLines)
        return false;
    const uint32 slot = node->GetInsnIndex() + line.mLine;
    if (node->mbFiltered) {
        if (slot >= mFilterIndex.size())
            return false;
        index = mFilterIndex[slot];
    } else {
        index = slot;
    }
    return true;
}

// The record behind a line: the preview for NEXT, a stored one for instructions and interrupts,
// and null for repeats, labels and lines out of range. The pointer goes into mStore, so it must
// not be kept across an update.
const QVCPUHistoryEntry* QVImGuiHistoryPaneImpl::GetLineHistoryEntry(const QVHTLineIterator& line) const {
    const QVHTNode* node = line.mpNode;
    if (!node || line.mLine >= node->mVisibleLines)
        return nullptr;
    if (node->mNodeType == kQVHTNodeType_Line)
        return &mNextRecord;
    uint32 index = 0;
    if (node->mNodeType == kQVHTNodeType_Insn) {
        if (!GetLineHistoryIndex(line, index))
            return nullptr;
    } else if (node->mNodeType == kQVHTNodeType_Interrupt) {
        index = node->GetInsnIndex() + line.mLine;
    } else {
        return nullptr;
    }
    return index < mStore.size() ? &mStore[index] : nullptr;
}

// Builds a record by hand for the instruction that has not run yet, from the target's live
// registers and memory. It returns false when the CPU is not between instructions, since the PC
// would not name a next instruction then.
bool QVImGuiHistoryPaneImpl::UpdatePreviewNode(QVCPUHistoryEntry& record) {
    IQVDebugger* debugger = QVGetDebugger();
    IQVDebugTarget* target = debugger ? debugger->GetTarget() : nullptr;
    if (!target)
        return false;
    const QVDebugDisasmMode mode = target->GetDisasmMode();
    QVCPUExecState s{};
    target->GetExecState(s);
    if (!s.mbAtInsnStep)
        return false;
    record = {};
    record.mPC = s.mPC;
    switch (mode) {
        // The registers are put in the fields where AppendRegistersFlagsAndDisassembly looks for
        // them in this mode: B and C in mY and mS, D and E in mP and mExt[0]. Both places must
        // change together.
        case QVDebugDisasmMode::kZ80:
            record.mA = s.mA;
            record.mX = s.mZ80_F;
            record.mY = s.mZ80_B;
            record.mS = s.mZ80_C;
            record.mP = s.mZ80_D;
            record.mExt[0] = s.mZ80_E;
            record.mExt[1] = s.mZ80_H;
            record.mExt[2] = s.mZ80_L;
            record.mD = s.mZ80_SP;
            record.mFlags = 4;
            break;
        case QVDebugDisasmMode::k6809: QVDisassembleCaptureRegisterContext(record, s, mode); break;
        case QVDebugDisasmMode::k8048:
        case QVDebugDisasmMode::k8051: {
            // R0-R5 of the bank PSW bit 4 selects (the state holds RAM 0-7 and 16-23).
            const uint8* regs = s.m8048_Regs[(s.mP >> 4) & 1];
            record.mA = s.mA;
            record.mP = s.mP;
            record.mX = s.m8048_P1;
            record.mY = s.m8048_P2;
            record.mS = s.mS;
            record.mExt[0] = regs[0];
            record.mExt[1] = regs[1];
            record.mExt[2] = regs[2];
            record.mExt[3] = regs[3];
            // The four extra bytes are used up by R0 to R3, so R4 and R5 travel in mB and mK,
            // where the register column reads them.
            record.mB = regs[4];
            record.mK = regs[5];
            record.mD = s.mD;
            record.mFlags = s.mbEmulationFlag ? QVCPUHistoryEntry::kFlagEmulation : 0;
            break;
        }
        default:
            // Everything but A, and the emulation bit alone in the flags.
            QVDisassembleCaptureRegisterContext(record, s, mode);
            record.mA = s.mA;
            record.mExt[0] = s.mAH;
            break;
    }
    // The 65C816 has 24-bit addresses, and operand bytes after 01FFFF are read from 020000. The
    // other CPUs wrap at 16 bits, so the byte after FFFF is the one at 0000.
    if (mode == QVDebugDisasmMode::k65C816) {
        const uint32 base = (uint32)s.mK << 16;
        for (uint32 i = 0; i < 4; ++i)
            record.mOpcode[i] = target->DebugReadByte((base + s.mPC + i) & 0xFFFFFF);
    } else {
        for (uint32 i = 0; i < 4; ++i)
            record.mOpcode[i] = target->DebugReadByte((uint16)(s.mPC + i));
    }
    return true;
}

// ---- line texts ---------------------------------------------------------------------------------

uint32 QVImGuiHistoryPaneImpl::GetHistoryAddress(const QVCPUHistoryEntry& record) const {
    // Without the global setting the plain PC is used in every mode. With it, a 65C816 record with
    // bank 02 and PC 1234 gives 021234, and on the 6502 kinds the record's stored base is added.
    if (!mShowGlobalPC)
        return record.mPC;
    switch (mDisasmMode) {
        case QVDebugDisasmMode::k6502:
        case QVDebugDisasmMode::k65C02: return record.mPC + record.mGlobalPCBase;
        case QVDebugDisasmMode::k65C816: return record.mPC | (uint32)record.mK << 16;
        default: return record.mPC;
    }
}

uint32 QVImGuiHistoryPaneImpl::ConvertRawTimestamp(uint32 t) const {
    const IQVDebugTargetHistory* history = GetTargetHistory();
    return history ? history->ConvertRawTimestamp(t) : t;
}

// Turns cycles into seconds by the target's own frequency; without a target history the raw count
// comes back.
float QVImGuiHistoryPaneImpl::ConvertRawTimestampDeltaF(sint32 delta) const {
    const IQVDebugTargetHistory* history = GetTargetHistory();
    return history ? (float)((double)delta / history->GetTimestampFrequency()) : (float)delta;
}

void QVImGuiHistoryPaneImpl::GetDecoder(uint32& frameStart, uint32& frameNumber, uint32& cyclesPerFrame) const {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    // Without a simulator a default-made decoder is used, so the three outputs are set on either
    // path.
    const QVCPUTimestampDecoder d = sim ? sim->GetTimestampDecoder() : QVCPUTimestampDecoder();
    frameStart = d.mFrameTimestampBase;
    frameNumber = d.mFrameCounter;
    cyclesPerFrame = d.mCyclesPerFrame;
}

bool QVImGuiHistoryPaneImpl::GetTapeState(QVHistoryTapeState& tape) const {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    // dynamic_cast also gives null for a null pointer, so a missing cassette and one of another
    // type both end in false, and tape is left untouched.
    const auto* deck = sim ? dynamic_cast<const QVCassetteEmulator*>(sim->GetCassette()) : nullptr;
    if (!deck)
        return false;
    tape.mbMotorRunning = deck->IsMotorRunning();
    // Cut to 32 bits to match the record times, so the decoders' differences wrap alike.
    tape.mNow = (uint32)sim->GetScheduler().GetTick64();
    tape.mSampleCycleOffset = deck->GetSampleCycleOffset();
    tape.mSamplePosition = deck->GetSamplePosition();
    tape.mStopCycle = (uint32)deck->GetLastStopTime();
    tape.mStopSamplePosition = deck->GetLastStopSamplePosition();
    return true;
}

// The mode numbers are the positions in the context menu's kModes list. Each known mode ends its
// column with " | ", and GetNextColumnWidth has to follow when a format here changes.
void QVImGuiHistoryPaneImpl::AppendTimestampColumn(const QVCPUHistoryEntry& record) {
    KQStringA& out = mLineText;
    switch (mTimestampMode) {
        case 0: {
            uint32 frameStart, frameNumber, cyclesPerFrame;
            GetDecoder(frameStart, frameNumber, cyclesPerFrame);
            const QVHistoryBeamPosition beam =
                QVHistoryDecodeBeamPosition(ConvertRawTimestamp(record.mCycle), frameStart, frameNumber, cyclesPerFrame);
            // The sub-cycle is kept in the flag byte's upper bits, above the interrupt and
            // emulation flags.
            QVHistoryAppendBeamColumn(out, beam, mSubCycles, record.mFlags >> QVCPUHistoryEntry::kSubCycleShift);
            break;
        }
        case 1:
            // The difference is read as signed, so records older than the chosen origin show a
            // negative time.
            out.append_sprintf("T%+.6f | ", ConvertRawTimestampDeltaF((sint32)(record.mCycle - mTimestampOriginCycle)));
            break;
        case 2: out.append_sprintf("T%+-4d | ", (int)(sint32)(record.mCycle - mTimestampOriginCycle)); break;
        case 3:
            out.append_sprintf("T%+-4d | ", (int)(sint32)(record.mUnhaltedCycle - mTimestampOriginUnhalted));
            break;
        case 4:
        case 5: {
            QVHistoryTapeState tape{};
            double v = -1;
            if (GetTapeState(tape)) {
                const uint32 t = ConvertRawTimestamp(record.mCycle);
                v = mTimestampMode == 5 ? QVHistoryDecodeTapeSeconds(t, tape) : QVHistoryDecodeTapeSample(t, tape);
            }
            // Written as a negated test so that a NaN also becomes N/A. The -1 set above stands
            // for a missing tape, and positions before the tape's start end here as well.
            if (!(v >= 0))
                out += "N/A      | ";
            else
                out.append_sprintf(mTimestampMode == 5 ? "%8.5f | " : "%8.1f | ", v);
            break;
        }
        default: break;
    }
}

// Appends the part that instruction lines and the NEXT line share. The record's fields mean
// different registers in each mode, so the cases here must match the way records are filled.
void QVImGuiHistoryPaneImpl::AppendRegistersFlagsAndDisassembly(const QVCPUHistoryEntry& r) {
    using historypane::Bit;
    KQStringA& out = mLineText;
    const bool special = mShowSpecialRegisters;
    const bool emulation816 = (r.mFlags & QVCPUHistoryEntry::kFlagEmulation) != 0;
    if (mShowRegisters) {
        switch (mDisasmMode) {
            case QVDebugDisasmMode::kZ80:
                out.append_sprintf("A=%02X BC=%02X%02X DE=%02X%02X HL=%02X%02X", r.mA, r.mY, r.mS, r.mP, r.mExt[0],
                                   r.mExt[1], r.mExt[2]);
                if (special)
                    out.append_sprintf(" SP=%04X F=%02X", r.mD, r.mX);
                break;
            case QVDebugDisasmMode::k8048:
            case QVDebugDisasmMode::k8051:
                out.append_sprintf("A=%02X PSW=%02X R0=%02X R1=%02X", r.mA, r.mP, r.mExt[0], r.mExt[1]);
                if (special && mDisasmMode == QVDebugDisasmMode::k8048)
                    out.append_sprintf(" P1=%02X P2=%02X", r.mX, r.mY);
                else if (special)
                    out.append_sprintf(" R2=%02X R3=%02X R4=%02X R5=%02X DPTR=%04X P1=%02X P2=%02X SP=%02X", r.mExt[2],
                                       r.mExt[3], r.mB, r.mK, r.mD, r.mX, r.mY, r.mS);
                break;
            case QVDebugDisasmMode::k6809:
                out.append_sprintf("A=%02X B=%02X X=%02X%02X Y=%02X%02X", r.mA, r.mExt[0], r.mExt[1], r.mX, r.mExt[2],
                                   r.mY);
                if (special)
                    out.append_sprintf(" U=%02X%02X S=%02X%02X DP=%02X CC=%02X", r.mD >> 8, r.mD & 0xFF, r.mExt[3],
                                       r.mS, r.mK, r.mP);
                break;
            case QVDebugDisasmMode::k65C816:
                if (emulation816) {
                    out.append_sprintf("A=%02X:%02X X=%02X Y=%02X", r.mExt[0], r.mA, r.mX, r.mY);
                    if (special)
                        out.append_sprintf(" S=%02X B=%02X D=%04X P=%02X", r.mS, r.mB, r.mD, r.mP);
                } else {
                    // P bit 5 set means an 8-bit accumulator; the full 16 bits are then labelled C
                    // instead of A. P bit 4 does the same for X and Y, whose high bytes are shown
                    // as dashes.
                    out.append_sprintf((r.mP & 0x20) ? "C=%02X%02X" : "A=%02X%02X", r.mExt[0], r.mA);
                    if (r.mP & 0x10)
                        out.append_sprintf(" X=--%02X Y=--%02X", r.mX, r.mY);
                    else
                        out.append_sprintf(" X=%02X%02X Y=%02X%02X", r.mExt[1], r.mX, r.mExt[2], r.mY);
                    if (special)
                        out.append_sprintf(" S=%02X%02X B=%02X D=%04X P=%02X", r.mExt[3], r.mS, r.mB, r.mD, r.mP);
                }
                break;
            // Put together without sprintf: A, X and Y, or all five registers when special ones
            // are shown.
            default: {
                const uint8 values[5] = {r.mA, r.mX, r.mY, r.mS, r.mP};
                static constexpr char kNames[5] = {'A', 'X', 'Y', 'S', 'P'};
                for (int i = 0; i < (special ? 5 : 3); ++i) {
                    if (i)
                        out.push_back(' ');
                    out.push_back(kNames[i]);
                    out.push_back('=');
                    historypane::AppendHex2(out, values[i]);
                }
                break;
            }
        }
    }
    if (mShowFlags) {
        const uint8 p = r.mP;
        switch (mDisasmMode) {
            case QVDebugDisasmMode::kZ80: {
                // The Z80 keeps its flags in mX, since mP holds D in this mode. Bits 5 and 3 are
                // printed as fixed dashes.
                const uint8 f = r.mX;
                out.append_sprintf(" (%c%c-%c-%c%c%c)", Bit(f, 7, 'S'), Bit(f, 6, 'Z'), Bit(f, 4, 'H'), Bit(f, 2, 'P'),
                                   Bit(f, 1, 'N'), Bit(f, 0, 'C'));
                break;
            }
            // Three flags and then the register bank from PSW bit 4, so a PSW of 90 hex prints as
            // "(C  /RB1)".
            case QVDebugDisasmMode::k8048:
                out.append_sprintf(" (%c%c%c/RB%c)", Bit(p, 7, 'C'), Bit(p, 6, 'A'), Bit(p, 5, 'F'),
                                   (p & 0x10) ? '1' : '0');
                break;
            case QVDebugDisasmMode::k6809:
                out.append_sprintf(" (%c%c%c%c%c%c%c%c)", Bit(p, 7, 'E'), Bit(p, 6, 'F'), Bit(p, 5, 'H'),
                                   Bit(p, 4, 'I'), Bit(p, 3, 'N'), Bit(p, 2, 'Z'), Bit(p, 1, 'V'), Bit(p, 0, 'C'));
                break;
            default:
                // Native mode shows bits 5 and 4 as M and X. They are left out in emulation mode
                // and for the remaining CPUs.
                if (mDisasmMode == QVDebugDisasmMode::k65C816 && !emulation816)
                    out.append_sprintf(" (%c%c%c%c%c%c%c%c)", Bit(p, 7, 'N'), Bit(p, 6, 'V'), Bit(p, 5, 'M'),
                                       Bit(p, 4, 'X'), Bit(p, 3, 'D'), Bit(p, 2, 'I'), Bit(p, 1, 'Z'), Bit(p, 0, 'C'));
                else
                    out.append_sprintf(" (%c%c%c%c%c%c)", Bit(p, 7, 'N'), Bit(p, 6, 'V'), Bit(p, 3, 'D'),
                                       Bit(p, 2, 'I'), Bit(p, 1, 'Z'), Bit(p, 0, 'C'));
                break;
        }
    }
    if (mShowRegisters || mShowFlags)
        out += " | ";
    constexpr uint8 kHLE = QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI;
    // Both interrupt bits together mark a record of high level emulation, which has no instruction
    // to disassemble. On the 6809 the same pair means a FIRQ, so it is excluded here.
    if ((r.mFlags & kHLE) == kHLE && mDisasmMode != QVDebugDisasmMode::k6809) {
        out.append_sprintf("%04X: -- High level emulation --", r.mPC);
        return;
    }
    QVDisassembleInsn(out, nullptr, mDisasmMode, r, false, true, mShowPC, mShowCodeBytes, mShowLabels, false, false,
                      mShowLabelNamespaces, true, mShowGlobalPC);
}

// The number of characters in front of "| " in the current timestamp mode, to which GetLineText
// pads the NEXT line. Tape modes, for example, print eight characters and a space, hence 9.
uint32 QVImGuiHistoryPaneImpl::GetNextColumnWidth() const {
    switch (mTimestampMode) {
        case 0: {
            uint32 width = mSubCycles < 2 ? 12 : mSubCycles < 10 ? 13 : 14;
            if (!mStore.empty()) {
                uint32 frameStart, frameNumber, cyclesPerFrame;
                GetDecoder(frameStart, frameNumber, cyclesPerFrame);
                const sint32 frame = QVHistoryDecodeBeamPosition(ConvertRawTimestamp(mStore.back().mCycle), frameStart,
                                                                 frameNumber, cyclesPerFrame)
                                         .mFrame;
                // The frame field grows past three digits, so the newest record's frame sets the
                // extra width: frame 12345 passes two limits and the plain column goes from 12 to
                // 14.
                for (sint32 limit : {1000, 10000, 100000, 1000000})
                    if (frame >= limit)
                        ++width;
            }
            return width;
        }
        case 1: return 11;
        case 2:
        case 3: return 6;
        case 4:
        case 5: return 9;
        default: return 5;
    }
}

// Makes the text of one line. The result is a literal, the label's own text or the shared
// mLineText, so it must be used or copied before the next call. Null means there is no node or its
// type has no text.
const char* QVImGuiHistoryPaneImpl::GetLineText(const QVHTLineIterator& line) {
    mLineText.clear();
    const QVHTNode* node = line.mpNode;
    if (!node)
        return nullptr;
    switch (node->mNodeType) {
        case kQVHTNodeType_Repeat:
            if (node->GetInsnsPerIteration() == 1)
                mLineText.sprintf("Last insn repeated %u times", (unsigned)node->GetIterations());
            else
                mLineText.sprintf("Last %u insns repeated %u times", (unsigned)node->GetInsnsPerIteration(),
                                  (unsigned)node->GetIterations());
            return mLineText.c_str();
        case kQVHTNodeType_Interrupt: {
            const QVCPUHistoryEntry* r = GetLineHistoryEntry(line);
            if (!r)
                return "??? interrupt";
            // On the main target an NMI is named by where the beam was when it came. For other
            // targets the beam means nothing, and both flag bits together stand for a FIRQ.
            if (mbMainTarget) {
                if (r->mFlags & QVCPUHistoryEntry::kFlagNMI) {
                    uint32 frameStart, frameNumber, cyclesPerFrame;
                    GetDecoder(frameStart, frameNumber, cyclesPerFrame);
                    return QVHistoryIsInterruptPositionVBI(ConvertRawTimestamp(r->mCycle), frameStart, cyclesPerFrame)
                               ? "NMI interrupt (VBI)"
                               : "NMI interrupt (DLI)";
                }
                return "IRQ interrupt";
            }
            if (r->mFlags & QVCPUHistoryEntry::kFlagNMI)
                return (r->mFlags & QVCPUHistoryEntry::kFlagIRQ) ? "FIRQ interrupt" : "NMI interrupt";
            return "IRQ interrupt";
        }
        case kQVHTNodeType_Label: return node->mpLabelText ? node->mpLabelText : "";
        case kQVHTNodeType_Insn: {
            const QVCPUHistoryEntry* r = GetLineHistoryEntry(line);
            if (!r)
                return "???";
            AppendTimestampColumn(*r);
            AppendRegistersFlagsAndDisassembly(*r);
            return mLineText.c_str();
        }
        case kQVHTNodeType_Line: {
            mLineText = "NEXT ";
            const uint32 width = GetNextColumnWidth();
            // In plain beam mode the width is 12, so "NEXT " gets seven more spaces and its bar
            // stands under those of the instruction lines.
            if (mLineText.size() < width)
                mLineText.append(width - mLineText.size(), ' ');
            mLineText += "| ";
            AppendRegistersFlagsAndDisassembly(mNextRecord);
            return mLineText.c_str();
        }
        default: return nullptr;
    }
}

// ---- selection, search, jumps -------------------------------------------------------------------

void QVImGuiHistoryPaneImpl::SelectLine(const QVHTLineIterator& line) {
    // Selecting the same line again asks for no scrolling, so the view stays where the user moved
    // it.
    if (line == mSelectedLine)
        return;
    mSelectedLine = line;
    ExpandAncestors(line.mpNode);
    mbScrollToSelection = true;
}

void QVImGuiHistoryPaneImpl::EndSearch() {
    if (QVHTNode* node = mSelectedLine.mpNode; node && node->mbFiltered && node->mNodeType == kQVHTNodeType_Insn) {
        const uint32 slot = node->GetInsnIndex() + mSelectedLine.mLine;
        if (slot < mFilterIndex.size())
            mSelectedLine.mLine = mFilterIndex[slot] - node->GetInsnIndex();
    }
    mTree.Unsearch();
    // A search without hits left nothing selected, so the NEXT line or the last line is taken.
    if (!mSelectedLine.mpNode) {
        if (mpNextNode)
            mSelectedLine = {mpNextNode, 0};
        else if (QVHTNode* back = mTree.GetBackNode())
            mSelectedLine = {back, back->mVisibleLines ? back->mVisibleLines - 1 : 0};
    }
    mbScrollToSelection = true;
    mbSearchActive = false;
}

void QVImGuiHistoryPaneImpl::ClearSearch() {
    // EndSearch leaves the typed text alone; this also empties the box.
    if (mbSearchActive)
        EndSearch();
    mSearchText[0] = 0;
}

void QVImGuiHistoryPaneImpl::Search(const char* text) {
    if (!text || !*text) {
        if (mbSearchActive)
            EndSearch();
        return;
    }
    // One slot for each stored record. A node writes its matches from its own first index on and
    // has no more matches than records, so nodes don't write into each other's slots.
    mFilterIndex.resize(mStore.size());
    std::fill(mFilterIndex.begin(), mFilterIndex.end(), 0u);
    const size_t n = strlen(text);
    const uint8 c = (uint8)text[0];
    // For a letter the mask removes bit 5, the difference between 'a' (61 hex) and 'A' (41 hex),
    // so a cheap first-character test passes either case. Other characters must match exactly. The
    // full comparison runs on the places that pass.
    const uint8 mask = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? 0xDF : 0xFF;
    auto matches = [&](const char* line) {
        if (!line)
            return false;
        const size_t len = strlen(line);
        for (size_t j = 0; j + n <= len; ++j)
            if (!(mask & (c ^ (uint8)line[j])) && !strncasecmp(line + j, text, n))
                return true;
        return false;
    };
    // The callback returns how many lines of a node match. Instruction nodes are tested line by
    // line and their matches packed to the front; other nodes count as a single line.
    mTree.Search([&](const QVHTNode& node) -> uint32 {
        if (node.mNodeType != kQVHTNodeType_Insn)
            return matches(GetLineText({const_cast<QVHTNode*>(&node), 0})) ? 1 : 0;
        uint32 found = 0;
        const uint32 first = node.GetInsnIndex();
        for (uint32 k = 0; k < node.GetInsnCount(); ++k) {
            if (matches(GetLineText({const_cast<QVHTNode*>(&node), k}))) {
                if (first + found < mFilterIndex.size())
                    mFilterIndex[first + found] = first + k;
                ++found;
            }
        }
        return found;
    });
    QVHTNode* front = mTree.GetFrontNode();
    mSelectedLine = front ? mTree.GetNearestVisibleLine({front, 0}) : QVHTLineIterator{nullptr, 0};
    mbSearchActive = true;
    mbScrollToSelection = true;
}

// Finds the node that holds a record by its store index and selects that line. Instruction nodes
// in a sibling list are taken to be in ascending order, which allows skipping subtrees that can't
// contain the index.
void QVImGuiHistoryPaneImpl::SelectInsn(uint32 index) {
    struct ScanRange {
        QVHTNode* mpResume;
        QVHTNode* mpEnd;
        bool mbChildrenPending;
    };
    kqfastvector<ScanRange> stack;
    QVHTNode* list = mTree.GetRootNode()->mpFirstChild;
    QVHTNode* found = nullptr;
    while (list && !found) {
        // The window: from the last instruction node that ends before the index (its children
        // come after its own lines) to the first that starts after it.
        QVHTNode* windowStart = list;
        QVHTNode* windowEnd = nullptr;
        for (QVHTNode* node = list; node; node = node->mpNextSibling) {
            if (node->mNodeType != kQVHTNodeType_Insn)
                continue;
            const uint32 first = node->GetInsnIndex();
            // The lower bound is tested first, so the unsigned subtraction can't wrap.
            if (index >= first && index - first < node->GetInsnCount()) {
                found = node;
                break;
            }
            // Looking for 57 among nodes that cover 40 to 49 and 60 to 69, the search leaves the
            // list here. The record can then lie just below the first node, or below a node
            // without instructions between the two.
            if (first > index) {
                windowEnd = node;
                break;
            }
            windowStart = node;
        }
        if (found)
            break;
        // Search the child lists of the window depth first, then the rest of an outer window.
        stack.push_back({windowStart, windowEnd, true});
        list = nullptr;
        while (!stack.empty() && !list) {
            ScanRange& top = stack.back();
            while (top.mpResume && top.mpResume != top.mpEnd && !top.mpResume->mpFirstChild)
                top.mpResume = top.mpResume->mpNextSibling;
            if (!top.mpResume || top.mpResume == top.mpEnd) {
                stack.pop_back();
                continue;
            }
            list = top.mpResume->mpFirstChild;
            // The resume point moves on before the child list is searched, so coming back to this
            // window continues with the next sibling and not with the same children.
            top.mpResume = top.mpResume->mpNextSibling;
        }
    }
    // If no node holds the record, the selection stays as it was.
    if (found)
        SelectLine({found, index - found->GetInsnIndex()});
}

// Binary search for the first record at or after the cycle, which relies on the store being in
// time order. With records at 100, 104 and 110, cycle 105 selects the third; 200 lies past the end
// and also selects the third.
bool QVImGuiHistoryPaneImpl::JumpToCycle(uint32 cycle) {
    if (mStore.empty())
        return false;
    size_t lo = 0, hi = mStore.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        // Compared by signed difference, so the order survives a wrap of the 32-bit cycle counter.
        if ((sint32)(mStore[mid].mCycle - cycle) >= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    SelectInsn((uint32)(lo < mStore.size() ? lo : mStore.size() - 1));
    return true;
}

// Returns true when the key was used. Escape and copying work without a selection; the other keys
// start from the selected line and are refused without one.
bool QVImGuiHistoryPaneImpl::HandleKey(int key, bool ctrl) {
    if (key == ImGuiKey_Escape) {
        QVUIDebuggerFocusConsole();
        return true;
    }
    if (key == ImGuiKey_C && ctrl) {
        CopyVisibleLines();
        return true;
    }
    if (!mSelectedLine.mpNode)
        return false;
    QVHTNode* node = mSelectedLine.mpNode;
    QVHTNode* root = mTree.GetRootNode();
    // Stops at the last line it could reach, so a page key near either end goes to that end
    // instead of doing nothing.
    auto walk = [&](bool down, int count) {
        QVHTLineIterator line = mSelectedLine;
        for (int i = 0; i < count; ++i) {
            const QVHTLineIterator next = down ? mTree.GetNextVisibleLine(line) : mTree.GetPrevVisibleLine(line);
            if (!next.mpNode)
                break;
            line = next;
        }
        SelectLine(line);
    };
    switch (key) {
        case ImGuiKey_UpArrow: walk(false, 1); return true;
        case ImGuiKey_DownArrow: walk(true, 1); return true;
        case ImGuiKey_PageUp: walk(false, historypane::kPageLines); return true;
        case ImGuiKey_PageDown: walk(true, historypane::kPageLines); return true;
        case ImGuiKey_LeftArrow:
            // Left closes an open node first; pressed again, or on a node without open children,
            // it goes to the parent, but not to the invisible root.
            if (node->mbExpanded && node->mpFirstChild)
                mTree.CollapseNode(node);
            else if (node->mpParent && node->mpParent != root)
                SelectLine({node->mpParent, 0});
            return true;
        case ImGuiKey_RightArrow:
            if (node->mpFirstChild) {
                if (!node->mbExpanded) {
                    mTree.ExpandNode(node);
                } else {
                    QVHTNode* child = node->mpFirstChild;
                    // A search can hide children, so the first visible one is selected.
                    while (child && !child->mbVisible)
                        child = child->mpNextSibling;
                    if (child)
                        SelectLine({child, 0});
                }
            }
            return true;
        case ImGuiKey_Home:
            if (QVHTNode* front = mTree.GetFrontNode())
                SelectLine({front, 0});
            return true;
        case ImGuiKey_End:
            if (QVHTNode* back = mTree.GetBackNode())
                SelectLine({back, back->mVisibleLines ? back->mVisibleLines - 1 : 0});
            return true;
        default: return false;
    }
}

KQStringA QVImGuiHistoryPaneImpl::GetVisibleLinesText() {
    KQStringA text;
    // The height counts the root's own line, so a value below 2 means there is nothing to list.
    if (mTree.GetRootNode()->mHeight < 2)
        return text;
    QVHTNode* front = mTree.GetFrontNode();
    const QVHTLineIterator first = mTree.GetLineFromPos(0);
    if (!front || !first.mpNode)
        return text;
    // The first pass finds the shallowest depth, and the second indents relative to it. Depths 3
    // and 4 thus get two and four spaces, so deeply nested text doesn't start far to the right.
    uint32 minDepth = ~0u;
    for (QVHTLineIterator it = first; it.mpNode; it = mTree.GetNextVisibleLine(it))
        minDepth = std::min(minDepth, historypane::Ancestors(it.mpNode));
    for (QVHTLineIterator it = first; it.mpNode; it = mTree.GetNextVisibleLine(it)) {
        const QVHTNode* node = it.mpNode;
        text.append(2 * (historypane::Ancestors(node) - minDepth + 1), ' ');
        text.push_back(node->mpFirstChild ? (node->mbExpanded ? '-' : '+') : ' ');
        text.push_back(' ');
        if (const char* line = GetLineText(it))
            text += line;
        text.push_back('\n');
    }
    return text;
}

void QVImGuiHistoryPaneImpl::CopyVisibleLines() {
    const KQStringA text = GetVisibleLinesText();
    // Without text the clipboard keeps its old contents.
    if (!text.empty())
        SDL_SetClipboardText(text.c_str());
}

// ---- the window ---------------------------------------------------------------------------------

void QVImGuiHistoryPaneImpl::RenderSearchBar() {
    if (ImGui::Button(mbSearchActive ? "Clear" : "Search", ImVec2(60, 0))) {
        if (mbSearchActive)
            ClearSearch();
        else
            Search(mSearchText);
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60 - ImGui::GetStyle().ItemSpacing.x);
    // The search starts on Enter, not while typing. Enter in an emptied box ends a running search.
    if (ImGui::InputText("##histsearch", mSearchText, sizeof mSearchText, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (mSearchText[0])
            Search(mSearchText);
        else if (mbSearchActive)
            EndSearch();
    }
    QVUIDebuggerRecordItem("History search");
}

void QVImGuiHistoryPaneImpl::RenderContextMenu() {
    // Rows raise a flag instead of opening the popup themselves: ImGui derives a popup's id from
    // the id stack, and inside a row's PushID it would not match the BeginPopup below.
    if (mbOpenContextMenu) {
        ImGui::OpenPopup("HistCtx");
        mbOpenContextMenu = false;
    }
    if (!ImGui::BeginPopup("HistCtx"))
        return;
    if (ImGui::MenuItem("Go to Source", nullptr, false, mbContextHasRecord))
        QVImGuiConsoleShowSource(mContextAddress);
    ImGui::Separator();
    // Shows a setting with its check mark and writes the flipped value back through the view. The
    // last argument greys out an entry whose parent setting is off.
    auto check = [](const char* label, QVDebuggerSettingView<bool>& view, bool enabled = true) {
        const bool value = view;
        if (ImGui::MenuItem(label, nullptr, value, enabled))
            view = !value;
    };
    check("Show PC Address", mShowPC);
    check("Show Global PC Address", mShowGlobalPC, mShowPC);
    check("Show Registers", mShowRegisters);
    check("Show Special Registers", mShowSpecialRegisters, mShowRegisters);
    check("Show Flags", mShowFlags);
    check("Show Code Bytes", mShowCodeBytes);
    check("Show Labels", mShowLabels);
    check("Show Label Namespaces", mShowLabelNamespaces, mShowLabels);
    ImGui::Separator();
    check("Collapse Loops", mCollapseLoops);
    check("Collapse Calls", mCollapseCalls);
    check("Collapse Interrupts", mCollapseInterrupts);
    ImGui::Separator();
    if (ImGui::MenuItem("Reset Timestamp Origin"))
        SetTimestampOrigin(0, 0);
    if (ImGui::MenuItem("Set Timestamp Origin", nullptr, false, mbContextHasRecord && mbContextIsInsn))
        SetTimestampOrigin(mContextRecord.mCycle, mContextRecord.mUnhaltedCycle);
    ImGui::Separator();
    static constexpr const char* kModes[] = {"Show Beam Position",           "Show Microseconds",
                                             "Show Cycles",                  "Show Unhalted Cycles",
                                             "Show Tape Position (Samples)", "Show Tape Position (Seconds)"};
    // The menu position is the mode number that AppendTimestampColumn and GetNextColumnWidth
    // switch on, so the list's order must not change alone.
    for (uint8 mode = 0; mode < 6; ++mode)
        if (ImGui::MenuItem(kModes[mode], nullptr, mTimestampMode == mode))
            mTimestampMode = mode;
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Visible to Clipboard"))
        CopyVisibleLines();
    ImGui::EndPopup();
}

void QVImGuiHistoryPaneImpl::RenderTreeContent() {
    using namespace historypane;
    const uint32 lineCount = mTree.GetRootNode()->mHeight;
    if (lineCount < 2) {
        ImGui::TextDisabled(mbStateValid && mLastState.mbRunning ? "(running)" : "(no history)");
        return;
    }
    const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("HistoryScroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    bool menuRequested = false;
    ImGuiListClipper clipper;
    // The root's own line is not drawn, hence one less. With the clipper, text is made for the
    // rows in view and not for the whole history.
    clipper.Begin((int)(lineCount - 1));
    while (clipper.Step()) {
        QVHTLineIterator line = mTree.GetLineFromPos((uint32)clipper.DisplayStart);
        for (int n = clipper.DisplayStart; n < clipper.DisplayEnd && line.mpNode;
             ++n, line = mTree.GetNextVisibleLine(line)) {
            QVHTNode* node = line.mpNode;
            const float depth = (float)(Ancestors(node) - 1);
            // Many rows have the same button name or the same text; the row number keeps their
            // ImGui ids apart.
            ImGui::PushID(n);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            const float startX = ImGui::GetCursorPosX();
            if (line.mLine == 0 && node->mpFirstChild) {
                const float s = 0.6f * lineHeight;
                const ImVec2 box(start.x + depth * lineHeight + (lineHeight - s) * 0.5f, start.y + (lineHeight - s) * 0.5f);
                ImDrawList* draw = ImGui::GetWindowDrawList();
                const ImVec2 centre(box.x + s * 0.5f, box.y + s * 0.5f);
                draw->AddRect(box, ImVec2(box.x + s, box.y + s), kBoxColour, 0, 0, 1);
                draw->AddLine(ImVec2(centre.x - 0.3f * s, centre.y), ImVec2(centre.x + 0.3f * s, centre.y), kBoxColour, 1);
                // The horizontal bar is already drawn, so the vertical one turns the minus of an
                // open node into the plus of a closed one.
                if (!node->mbExpanded)
                    draw->AddLine(ImVec2(centre.x, centre.y - 0.3f * s), ImVec2(centre.x, centre.y + 0.3f * s), kBoxColour,
                                  1);
                ImGui::SetCursorPosX(startX + depth * lineHeight);
                if (ImGui::InvisibleButton("##exp", ImVec2(lineHeight, lineHeight))) {
                    if (node->mbExpanded)
                        mTree.CollapseNode(node);
                    else
                        mTree.ExpandNode(node);
                }
                ImGui::SameLine(0, 0);
            }
            ImGui::SetCursorPosX(startX + (depth + 1) * lineHeight);
            const QVCPUHistoryEntry* record = GetLineHistoryEntry(line);
            ImU32 colour = 0;
            if (node->mNodeType == kQVHTNodeType_Line || node->mNodeType == kQVHTNodeType_Repeat ||
                node->mNodeType == kQVHTNodeType_Label) {
                colour = kGreyText;
            } else if (record && (record->mFlags & 3)) {
                // The low two flag bits: 1 is an IRQ, 2 an NMI and 3 both.
                colour = (record->mFlags & 3) == 1 ? kIRQText : (record->mFlags & 3) == 2 ? kNMIText : kBothText;
            }
            if (colour)
                ImGui::PushStyleColor(ImGuiCol_Text, colour);
            const char* text = GetLineText(line);
            if (ImGui::Selectable(text ? text : "", line == mSelectedLine, ImGuiSelectableFlags_AllowItemOverlap))
                SelectLine(line);
            // Popped under the same condition as the push, since ImGui's style stack must be
            // balanced.
            if (colour)
                ImGui::PopStyleColor();
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                SelectLine(line);
                menuRequested = mbOpenContextMenu = true;
                const bool hasRecord = record && node->mNodeType != kQVHTNodeType_Repeat &&
                                       node->mNodeType != kQVHTNodeType_Label;
                mbContextHasRecord = hasRecord;
                mbContextIsInsn = node->mNodeType == kQVHTNodeType_Insn;
                // The menu stays open over later frames, in which the store may grow or be
                // cleared, so it works on a copy of the record and not on the pointer.
                mContextRecord = hasRecord ? *record : QVCPUHistoryEntry{};
                mContextAddress = hasRecord ? GetHistoryAddress(*record) : 0;
            }
            // A double click on a line with a record moves the debugger's frame PC to that address
            // and brings up the disassembly there.
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && record &&
                QVGetDebugger()) {
                QVGetDebugger()->SetFrameExtPC(GetHistoryAddress(*record));
                QVActivateUIPane(kQVPaneId_Disassembly, true, true, 0, 0);
            }
            ImGui::PopID();
        }
    }
    // A right click beside the rows opens the menu without a record, which greys out the entries
    // that need one. menuRequested keeps this from overwriting what a row has just set.
    if (!menuRequested && ImGui::IsMouseClicked(ImGuiMouseButton_Right) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        mbOpenContextMenu = true;
        mbContextHasRecord = mbContextIsInsn = false;
        mContextRecord = {};
        mContextAddress = 0;
    }
    RenderContextMenu();
    // The cursor stands after the last row here, so this scrolls to the list's end. New history
    // wins over a wish to show the selection, and both flags are dropped.
    if (mbScrollToBottom) {
        ImGui::SetScrollHereY(1.0f);
        mbScrollToBottom = mbScrollToSelection = false;
    } else if (mbScrollToSelection && mSelectedLine.mpNode) {
        mbScrollToSelection = false;
        const float y = (float)mTree.GetLineYPos(mSelectedLine) * lineHeight;
        const float top = ImGui::GetScrollY(), height = ImGui::GetWindowHeight();
        // Scrolls no further than needed to show the row. With rows 20 high in a window 200 high,
        // scrolled to 0, a row at 300 sets the scroll to 120 and becomes the bottom row.
        if (y < top)
            ImGui::SetScrollY(y);
        else if (!(y + lineHeight < top + height))
            ImGui::SetScrollY(y + lineHeight - height);
    }
    ImGui::EndChild();
}

bool QVImGuiHistoryPaneImpl::HandleKeyboardInput() {
    // While a text box such as the search field takes input, its keys must not move the selection;
    // nor may keys typed in another window.
    if (ImGui::GetIO().WantTextInput || !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
        return false;
    // The keys come to the pane, not to the emulated machine, while it has the focus.
    ImGui::CaptureKeyboardFromApp(true);
    static constexpr int kKeys[] = {ImGuiKey_Escape,    ImGuiKey_UpArrow,    ImGuiKey_DownArrow, ImGuiKey_LeftArrow,
                                    ImGuiKey_RightArrow, ImGuiKey_PageUp,     ImGuiKey_PageDown,  ImGuiKey_Home,
                                    ImGuiKey_End,       ImGuiKey_C};
    const bool ctrl = ImGui::GetIO().KeyCtrl;
    for (const int key : kKeys) {
        // A plain C is no command of this pane, so it is passed over before its press is looked
        // at. At most one key is handled in a frame.
        if (key == ImGuiKey_C && !ctrl)
            continue;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true))
            return HandleKey(key, ctrl);
    }
    return false;
}

bool QVImGuiHistoryPaneImpl::Render() {
    bool open = true;
    // EndPane is called even when the window is not drawn. The request flags stay set in that case
    // and are served once it is.
    if (!BeginPane(open))
        return EndPane(open);
    // The rebuild goes first: it reads the old range anew, and a pending update then adds to the
    // fresh tree.
    if (mbRebuildRequested) {
        mbRebuildRequested = false;
        ReloadOpcodes();
        mbScrollToBottom = true;
    }
    if (mbUpdateRequested) {
        mbUpdateRequested = false;
        if (QVGetDebugger() && GetTargetHistory()) {
            CheckDisasmMode();
            if (mbHistoryEnabled) {
                const auto [start, end] = GetTargetHistory()->GetHistoryRange();
                UpdateOpcodesRange(start, end);
            }
        }
    }
    if (mbHistoryEnabled) {
        RenderSearchBar();
        RenderTreeContent();
        HandleKeyboardInput();
    } else {
        ImGui::TextWrapped("CPU history is not enabled.");
        ImGui::Spacing();
        if (ImGui::Button("Enable CPU History")) {
            if (QVSimulator* sim = QVGetDebuggerObject().GetSimulator())
                sim->GetCPU().SetHistoryEnabled(true);
            // mbHistoryEnabled is refreshed by CheckDisasmMode during an update, so without this
            // request the pane would go on showing the button.
            mbUpdateRequested = true;
        }
    }
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateHistoryPane() { return new QVImGuiHistoryPaneImpl; }

bool QVUIDebuggerHistoryPaneJumpToCycle(uint32 cycle) {
    // The cast relies on this pane id belonging to the class created above. The result is false if
    // there is no such pane or it has no records yet.
    auto* pane = static_cast<QVImGuiHistoryPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_History));
    return pane && pane->JumpToCycle(cycle);
}
