// The breakpoints pane and the breakpoint dialog on the debugger kernel: the list by group with
// its descriptions, deleting, the dialog's fields read from a breakpoint, its ".printf"
// encoding and decoding, its errors (which change nothing) and a breakpoint it sets stopping
// the machine at its label.
#include "../ui/uitestsupport.h"
#include "panemachine.h"

#include <base/exception.h>
#include <debugger/breakpointmanager.h>
#include <debugger/symbollookup.h>
#include <frontend/debugger/breakpointdialog.h>
#include <frontend/debugger/breakpointspane.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using BreakpointsPaneTest = PaneMachineTest;

// Parses the text and prints it back, giving the debugger's own spelling of the expression, which
// may differ from the input. Expected texts built this way do not depend on the printer's format.
// The parser hands over ownership of the node, hence the delete.
std::string ConditionText(const char* text) {
    QVDebugExpNode* node = QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), QVGetDebuggerObject().GetExprOpts(),
                                                     nullptr);
    KQStringA s;
    node->ToString(s);
    delete node;
    return s.c_str();
}

// Returns the parser's own message, or an empty string when the text parses. The node of a
// successful parse is deleted at once.
std::string ParseError(const char* text) {
    try {
        delete QVDebuggerParseExpression(text, QVGetDebuggerSymbolLookup(), QVGetDebuggerObject().GetExprOpts(), nullptr);
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "";
}

TEST(BreakpointCommand, PrintfIsDecodedIntoMessageAndCommand) {
    // Decoding undoes two escapes, a doubled percent sign and a backslash before a quote or
    // backslash, so 50%% becomes 50%. Semicolons and spaces after the closing quote are skipped,
    // so two semicolons before g leave just g. Text that is not a complete .printf with a quoted
    // message stays whole as the command, as with the unclosed quote. In the escaped row the
    // opening quote has a backslash too, and the bare quote ends the message.
    const struct {
        const char* mpCommand;
        bool mbPrint;
        const char* mpMessage;
        bool mbRun;
        const char* mpRest;
    } kCases[] = {
        {".printf \"50%% \\\"x\\\"\"; .echo hi", true, "50% \"x\"", true, ".echo hi"},
        {".printf \"only\"", true, "only", false, ""},
        {".printf \"a\" ;;  g", true, "a", true, "g"},
        {".echo hi", false, "", true, ".echo hi"},
        {".printf \"unclosed", false, "", true, ".printf \"unclosed"},
        {".printf x", false, "", true, ".printf x"},
        // The escaped form this dialog writes for quotes and backslashes.
        {".printf \\\"a\\\\b \\\"q\\\"\"; g", true, "a\\b \"q\"", true, "g"},
        {"", false, "", false, ""},
    };
    for (const auto& c : kCases) {
        QVBreakpointDialogState d;
        QVUIDebuggerDecodeBreakpointCommand(c.mpCommand, d);
        EXPECT_EQ(d.mbPrint, c.mbPrint) << c.mpCommand;
        EXPECT_STREQ(d.mMessage, c.mpMessage) << c.mpCommand;
        EXPECT_EQ(d.mbRunCommand, c.mbRun) << c.mpCommand;
        EXPECT_STREQ(d.mCommand, c.mpRest) << c.mpCommand;
    }
}

TEST(BreakpointCommand, MessagesAreEncodedAsOneArgumentOfOneCommand) {
    std::string out;
    // A percent sign would start a format item in .printf, so it is doubled: 50% becomes 50%%.
    EXPECT_TRUE(QVUIDebuggerEncodeTraceMessage("50% done", out));
    EXPECT_EQ(out, ".printf \"50%% done\"");
    // A tab and the two UTF-8 bytes of an accented letter are refused with false, so a caller must
    // check the result before using out.
    EXPECT_FALSE(QVUIDebuggerEncodeTraceMessage("tab\there", out));
    EXPECT_FALSE(QVUIDebuggerEncodeTraceMessage("caf\xC3\xA9", out));
    // Quotes, backslashes and semicolons stay inside the one argument: the console splits the
    // command into ".printf" and the message, and the breakpoint's text into one command.
    for (const char* message : {"plain", "say \"hi\"; .echo injected", "back\\slash", "x\"; g", "%d \\\" %%"}) {
        ASSERT_TRUE(QVUIDebuggerEncodeTraceMessage(message, out)) << message;
        kqvector<KQStringA> commands;
        // If the message x"; g went in unescaped, its quote would end the argument and g would
        // become a second command; the count of one shows that it does not.
        QVDebuggerSplitCommands(out.c_str(), commands);
        ASSERT_EQ(commands.size(), 1u) << out;
        kqfastvector<char> buffer;
        kqfastvector<const char*> argv;
        EXPECT_EQ(QVDebuggerParseArgv(out.c_str(), buffer, argv), 2) << out;
        QVBreakpointDialogState d;
        QVUIDebuggerDecodeBreakpointCommand(out.c_str(), d);
        EXPECT_TRUE(d.mbPrint && !d.mbRunCommand) << out;
        // Decoding must give back the exact text, or a breakpoint's message would change each time
        // it is opened and saved.
        EXPECT_STREQ(d.mMessage, message) << out;
    }
}

TEST_F(BreakpointsPaneTest, GroupsInOrderWithTheirDescriptions) {
    auto* pane = Get<QVImGuiBreakpointsPane>(kQVPaneId_Breakpoints);
    ASSERT_TRUE(pane);
    QVBreakpointManager& manager = *Dbg().GetBreakpointManager();
    // Group "b": an access breakpoint with a condition; group "a": a write trace point with a
    // command, one-shot and cleared on reset; the unnamed group: a PC breakpoint.
    const uint32 access = Dbg().RegisterSystemBreakpoint(
        manager.SetAccessBP(0x80, true, true),
        QVDebuggerParseExpression("x = 2", QVGetDebuggerSymbolLookup(), Dbg().GetExprOpts(), nullptr), nullptr, false);
    // Groups are registered in the order b, a, unnamed and expected as unnamed, a, b, so the order
    // in the list cannot come from creation.
    Dbg().RegisterUserBreakpoint(access, "b");
    // The final true makes this a trace point, which does not stop the machine; the access
    // breakpoint above passes false.
    const uint32 write = Dbg().RegisterSystemBreakpoint(manager.SetAccessBP(0x82, false, true), nullptr, ".echo hi", true);
    Dbg().SetBreakpointOneShot(write, true);
    Dbg().SetBreakpointClearOnReset(write, true);
    Dbg().RegisterUserBreakpoint(write, "a");
    QVDebuggerBreakpointInfo info;
    info.mbBreakOnPC = true;
    info.mAddress = Label("inner");
    const uint32 pc = Dbg().SetBreakpoint(-1, info);
    pane->OnDebuggerEvent(kQVDebugEvent_BreakpointsChanged);
    ASSERT_TRUE(pane->IsDirty());
    pane->RebuildList();

    // Each row is id text, target and description. The number counts within the group, so both
    // named groups start at 0, and the unnamed group has no prefix.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "0", Dbg().GetAddressText(Label("inner"), true, true).c_str()},
        {"a.0", "0", std::string("Write ") + Dbg().GetAddressText(0x82, true, true).c_str() +
                         ", run command: .echo hi [one-shot] [trace] [clear-on-reset]"},
        {"b.0", "0",
         std::string("Access ") + Dbg().GetAddressText(0x80, true, true).c_str() + " when " + ConditionText("x = 2")},
    };
    ASSERT_EQ(pane->GetEntries().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& e = pane->GetEntries()[i];
        EXPECT_EQ(std::vector<std::string>({e.mIdText.c_str(), e.mTargetText.c_str(), e.mDescription.c_str()}),
                  expected[i]);
    }
    EXPECT_EQ(pane->GetEntries()[0].mId, pc);
    // The expected texts come from GetAddressText too, so this separate check is what proves that
    // the symbol name is in the row.
    EXPECT_EQ(std::string(pane->GetEntries()[0].mDescription.c_str()).find("(inner)") != std::string::npos, true);

    // The read-and-write breakpoint opens in the dialog as a read breakpoint with its condition.
    QVUIDebuggerShowBreakpointDialog((int)access);
    // A reference to the one shared dialog state, so the next call that shows the dialog refills
    // what d sees.
    QVBreakpointDialogState& d = QVUIDebuggerGetBreakpointDialog();
    EXPECT_TRUE(d.mbOpen);
    EXPECT_EQ(d.mKind, QVBreakpointDialogState::kRead);
    EXPECT_STREQ(d.mLocation, "$0080");
    EXPECT_TRUE(d.mbConditionEnabled);
    EXPECT_EQ(std::string(d.mCondition), ConditionText("x = 2"));
    EXPECT_TRUE(d.mbStop);
    // The trace point: not stopping, its command as the command to run.
    QVUIDebuggerShowBreakpointDialog((int)write);
    EXPECT_EQ(d.mKind, QVBreakpointDialogState::kWrite);
    EXPECT_FALSE(d.mbStop);
    EXPECT_TRUE(d.mbRunCommand);
    EXPECT_STREQ(d.mCommand, ".echo hi");
    EXPECT_FALSE(d.mbConditionEnabled);

    // Deleting from the context menu shows at the next rebuild, event or not.
    pane->RebuildList();
    // Index 1 is the a.0 row of the list just rebuilt. Afterwards b.0 moves up to index 1 and the
    // debugger no longer knows the deleted id.
    pane->DeleteEntry(1);
    EXPECT_TRUE(pane->IsDirty());
    pane->RebuildList();
    ASSERT_EQ(pane->GetEntries().size(), 2u);
    EXPECT_EQ(std::string(pane->GetEntries()[1].mIdText.c_str()), "b.0");
    EXPECT_FALSE(Dbg().GetBreakpointInfo(write, info));
}

TEST_F(BreakpointsPaneTest, TheDialogsErrorsChangeNothing) {
    // Taken from the evaluator itself, so the last row below follows its wording. If "1 +" were
    // accepted, the string would stay empty and the assertion would stop the test.
    std::string locationError;
    try {
        Dbg().EvaluateThrow("1 +");
    } catch (const KQException& e) {
        locationError = e.c_str();
    }
    ASSERT_FALSE(locationError.empty());
    // Each row breaks one rule. Kind 3 is the condition-only kind: it fails with the condition
    // switched off and also with it on but empty. Kinds 0 and 2 fail on an empty location.
    const struct {
        int mKind;
        const char* mpLocation;
        const char* mpCondition;  // null: off
        bool mbStop;
        const char* mpMessage;  // null: off
        std::string mError;
    } kCases[] = {
        {0, "inner", nullptr, false, nullptr, "A non-stopping breakpoint must be used with a command or a trace message."},
        {3, "inner", nullptr, true, nullptr, "A condition must be used with a condition-only breakpoint."},
        {3, "", "", true, nullptr, "A condition must be used with a condition-only breakpoint."},
        {0, "", nullptr, true, nullptr, "Please enter an address."},
        {2, "", nullptr, true, nullptr, "Please enter an address."},
        {0, "inner", nullptr, true, "a\tb", "The trace message contains an unsupported character."},
        {0, "inner", "1 +", true, nullptr, "Unable to parse condition: " + ParseError("1 +")},
        {1, "1 +", nullptr, true, nullptr, "Unable to parse location: " + locationError},
    };
    for (const auto& c : kCases) {
        // Showing the dialog with -1 resets it between rows. The run-command flag is not set below
        // and has to be off after the reset, or the first row would have a command and not fail.
        QVUIDebuggerShowBreakpointDialog(-1);
        QVBreakpointDialogState& d = QVUIDebuggerGetBreakpointDialog();
        d.mKind = c.mKind;
        snprintf(d.mLocation, sizeof d.mLocation, "%s", c.mpLocation);
        d.mbConditionEnabled = c.mpCondition != nullptr;
        snprintf(d.mCondition, sizeof d.mCondition, "%s", c.mpCondition ? c.mpCondition : "");
        d.mbStop = c.mbStop;
        d.mbPrint = c.mpMessage != nullptr;
        snprintf(d.mMessage, sizeof d.mMessage, "%s", c.mpMessage ? c.mpMessage : "");
        EXPECT_FALSE(QVUIDebuggerApplyBreakpointDialog()) << c.mError;
        EXPECT_EQ(std::string(d.mError), c.mError);
        EXPECT_TRUE(d.mbOpen);
        kqfastvector<uint32> ids;
        Dbg().GetBreakpointList(ids, "");
        EXPECT_TRUE(ids.empty()) << c.mError;
    }
}

TEST_F(BreakpointsPaneTest, ADialogBreakpointStopsAtItsLabel) {
    auto* pane = Get<QVImGuiBreakpointsPane>(kQVPaneId_Breakpoints);
    ASSERT_TRUE(pane);
    QVUIDebuggerShowBreakpointDialog(-1);
    QVBreakpointDialogState& d = QVUIDebuggerGetBreakpointDialog();
    EXPECT_TRUE(d.mbOpen && d.mbOpenPopup && d.mbFocusLocation);
    EXPECT_EQ(d.mKind, QVBreakpointDialogState::kPC);
    EXPECT_TRUE(d.mbStop);
    snprintf(d.mLocation, sizeof d.mLocation, "inner");
    d.mbPrint = true;
    // Passing this text as the format itself would be malformed, since it ends in a lone percent
    // sign.
    snprintf(d.mMessage, sizeof d.mMessage, "%s", "at 100%");
    d.mbRunCommand = true;
    snprintf(d.mCommand, sizeof d.mCommand, ".echo there");
    ASSERT_TRUE(QVUIDebuggerApplyBreakpointDialog()) << d.mError;
    EXPECT_FALSE(d.mbOpen);
    kqfastvector<uint32> ids;
    Dbg().GetBreakpointList(ids, "");
    ASSERT_EQ(ids.size(), 1u);
    // Message and command are joined with a semicolon: the percent sign of the message is doubled,
    // and .echo there follows as it stands.
    EXPECT_STREQ(Dbg().GetBreakpointCommand(ids[0]), ".printf \"at 100%%\"; .echo there");
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mMachine->Sim().GetCPU().GetInsnPC(), Label("inner"));

    // Edited: the same breakpoint moves to outer, with the message and command kept apart.
    QVUIDebuggerShowBreakpointDialog((int)ids[0]);
    EXPECT_STREQ(d.mMessage, "at 100%");
    EXPECT_STREQ(d.mCommand, ".echo there");
    snprintf(d.mLocation, sizeof d.mLocation, "outer");
    d.mbRunCommand = false;
    ASSERT_TRUE(QVUIDebuggerApplyBreakpointDialog()) << d.mError;
    ids.clear();
    Dbg().GetBreakpointList(ids, "");
    // Still one entry, so applying the edit did not leave the old breakpoint beside a new one.
    ASSERT_EQ(ids.size(), 1u);
    QVDebuggerBreakpointInfo info;
    ASSERT_TRUE(Dbg().GetBreakpointInfo(ids[0], info));
    EXPECT_EQ(info.mAddress, Label("outer"));
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(mMachine->Sim().GetCPU().GetInsnPC(), Label("outer"));
}

TEST_F(BreakpointsPaneTest, TheDialogIsDrawnWhileThePaneIsCollapsedOrBehindATab) {
    HeadlessUI ui(1.0f, 1280, 720);
    QVUIState state;
    auto* pane = Get<QVImGuiBreakpointsPane>(kQVPaneId_Breakpoints);
    ASSERT_TRUE(pane);
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    ImGuiWindow* window = ImGui::FindWindowByName("Breakpoints");
    ASSERT_TRUE(window && window->Active);
    // Looks the window up on each call: it does not exist before it is first drawn, and after
    // closing ImGui keeps the object with Active false.
    auto dialogShown = [] {
        ImGuiWindow* dialog = ImGui::FindWindowByName("Add/Edit Breakpoint");
        return dialog && dialog->Active;
    };
    // Floating and collapsed.
    ImGui::SetWindowCollapsed("Breakpoints", true);
    ui.Frame(state);
    ASSERT_TRUE(window->Collapsed);
    QVUIDebuggerShowBreakpointDialog(-1);
    ui.Frame(state);
    ui.Frame(state);
    EXPECT_TRUE(dialogShown());
    // Cancel closes it.
    ui.Press(state, ImGuiKey_Escape);
    ui.Frame(state);
    EXPECT_FALSE(QVUIDebuggerGetBreakpointDialog().mbOpen);
    EXPECT_FALSE(dialogShown());
    // Expanded again so that the second half depends on the hidden tab alone.
    ImGui::SetWindowCollapsed("Breakpoints", false);

    // Docked behind the registers' tab: the pane is not drawn, its dialog is.
    QVDockBuilderDockWindow("Breakpoints", QVDockGetWindowNode("Registers"));
    QVActivateUIPane(kQVPaneId_Registers, true, true, 0, 0);
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    // Without this the dialog could be drawn by a visible pane and the test would prove nothing.
    ASSERT_FALSE(window->Active);
    QVUIDebuggerShowBreakpointDialog(-1);
    ui.Frame(state);
    ui.Frame(state);
    EXPECT_TRUE(dialogShown());
    // Showing the dialog must not bring the pane's tab to the front either.
    ASSERT_FALSE(window->Active);
    // Kept open from frame to frame, the popup keeping its id.
    for (int i = 0; i < 3; ++i)
        ui.Frame(state);
    EXPECT_TRUE(dialogShown());
    EXPECT_TRUE(QVUIDebuggerGetBreakpointDialog().mbOpen);
}

}  // namespace
