// The log channel switches and the verifier's entry point list typed at the console: which
// channels a name selects, the tag flags of each switch, the sorted listing, and the verifier
// commands with and without a verifier.
#include "debuggercmdtest.h"

#include <core/logchannel.h>
#include <machine/verifier.h>

#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace debuggercmdlog_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Channels of the test's own, whatever else the binary links.
QVLogChannel g_TestLogWheel(false, 0, "WHEEL", "Wheel activity");
QVLogChannel g_TestLogWheelCmd(false, 0, "wheelcmd", "Wheel commands");
QVLogChannel g_TestLogLong(false, 0, "LONGCHANNELNAME", "A name past the column");
const bool sTestLogsRegistered =
    (QVLogRegisterChannel(&g_TestLogWheel), QVLogRegisterChannel(&g_TestLogWheelCmd),
     QVLogRegisterChannel(&g_TestLogLong), true);

QVLogChannel* Find(const char* name) {
    for (QVLogChannel* ch = QVLogGetFirstChannel(); ch; ch = QVLogGetNextChannel(ch))
        if (!strcmp(ch->mpName, name))
            return ch;
    return nullptr;
}

class DebuggerCmdLog : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
        for (QVLogChannel* ch = QVLogGetFirstChannel(); ch; ch = QVLogGetNextChannel(ch))
            mSaved.push_back({ch, ch->mbEnabled, ch->mTagFlags});
        // Every channel off to begin with.
        for (const Saved& s : mSaved)
            s.mpChannel->mbEnabled = false;
    }
    void TearDown() override {
        for (const Saved& s : mSaved) {
            s.mpChannel->mbEnabled = s.mbEnabled;
            s.mpChannel->mTagFlags = s.mTagFlags;
        }
        if (mpMachine)
            Sim().SetVerifierEnabled(false);
        CommandMachine::TearDown();
    }

    struct Saved {
        QVLogChannel* mpChannel;
        bool mbEnabled;
        uint32 mTagFlags;
    };
    std::vector<Saved> mSaved;
};

TEST_F(DebuggerCmdLog, OneChannelByNameIgnoringCase) {
    ASSERT_TRUE(sTestLogsRegistered);
    QVLogChannel* wheel = &g_TestLogWheel;
    QVLogChannel* cmd = &g_TestLogWheelCmd;
    const Line lines[] = {
        {"lfe wheel", "Enabled logging channel: WHEEL\n"},
        {"lfe Wheel", ""},  // already enabled without tags
        {"lft -u -r WHEEL", "Enabled logging channel with tagging: WHEEL\n"},
        {"lft -r -u wheel", ""},
        {"lft wheel", "Enabled logging channel with tagging: WHEEL\n"},
        {"lft -t wheel", ""},
        {"lfe wheel", "Enabled logging channel: WHEEL\n"},
        {"lfd wheel", "Disabled logging channel: WHEEL\n"},
        {"lfd wheel", ""},
        {"lfe nosuch", "Unknown logging channel: nosuch\n"},
        {"lfd NoSuch", "Unknown logging channel: NoSuch\n"},
        {"lft -c nosuch", "Unknown logging channel: nosuch\n"},
        {"lfe", "Name parameter required.\n"},
        {"lfe wheel cas", "Extraneous argument: cas\n"},
        {"lft -x wheel", "Extraneous argument: -x\n"},
        {"lfl x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
    EXPECT_FALSE(cmd->mbEnabled) << "a name selects only its own channel";

    struct TagCase {
        const char* mLine;
        uint32 mFlags;
    };
    const TagCase tags[] = {{"lft WHEEL", 1}, {"lft -c WHEEL", 2}, {"lft -u -r WHEEL", 12}, {"lft -t -c -u -r WHEEL", 15},
                            {"lft -r WHEEL", 8}};
    for (const TagCase& t : tags) {
        RunLine(t.mLine);
        EXPECT_TRUE(wheel->mbEnabled) << t.mLine;
        EXPECT_EQ(wheel->mTagFlags, t.mFlags) << t.mLine;
    }
    // Disabling keeps the tags.
    RunLine("lfd WHEEL");
    EXPECT_FALSE(wheel->mbEnabled);
    EXPECT_EQ(wheel->mTagFlags, 8u);
}

TEST_F(DebuggerCmdLog, TheStarSelectsEveryChannel) {
    const std::string first = RunLine("lft -c *");
    size_t count = 0;
    for (const Saved& s : mSaved) {
        EXPECT_TRUE(s.mpChannel->mbEnabled) << s.mpChannel->mpName;
        EXPECT_EQ(s.mpChannel->mTagFlags, 2u);
        EXPECT_NE(first.find(std::string("Enabled logging channel with tagging: ") + s.mpChannel->mpName + "\n"),
                  std::string::npos);
        ++count;
    }
    ASSERT_GT(count, 10u);
    // The tags go, so every channel is reported again; the second time nothing changes.
    const std::string again = RunLine("lfe *");
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), (long)count);
    for (const Saved& s : mSaved)
        EXPECT_EQ(s.mpChannel->mTagFlags, 0u);
    EXPECT_EQ(RunLine("lfe *"), "");
    const std::string disabled = RunLine("lfd *");
    EXPECT_EQ(std::count(disabled.begin(), disabled.end(), '\n'), (long)count);
    EXPECT_EQ(RunLine("lfd *"), "");
}

TEST_F(DebuggerCmdLog, ListingSortedIgnoringCase) {
    g_TestLogWheelCmd.mbEnabled = true;
    const std::string text = RunLine("lfl");
    std::istringstream in(text);
    std::vector<std::string> names;
    const std::regex form(R"(^(\S+) +(on |off)  (.*)$)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, form)) << l;
        const std::string name = m[1];
        const size_t column = std::max<size_t>(name.size(), 10) + 2;
        EXPECT_EQ(l.substr(column - 2, 3), "  o") << l;
        QVLogChannel* ch = Find(name.c_str());
        ASSERT_TRUE(ch) << name;
        EXPECT_EQ(m[2], ch->mbEnabled ? "on " : "off");
        EXPECT_EQ(m[3], ch->mpDescription);
        std::string folded;
        for (char c : name)
            folded += (char)std::tolower((unsigned char)c);
        names.push_back(folded);
    }
    EXPECT_EQ(names.size(), mSaved.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(text.find("WHEEL       off  Wheel activity\nwheelcmd    on   Wheel commands\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("LONGCHANNELNAME  off  A name past the column\n"), std::string::npos) << text;
}

TEST_F(DebuggerCmdLog, VerifierTargets) {
    const Line off[] = {
        {"vta E456", "Verifier is not active.\n"},
        {"vtc *", "Verifier is not active.\n"},
        {"vtl", "Verifier is not active.\n"},
        {"vtr", "Verifier is not active.\n"},
    };
    RunTranscript(off);

    Sim().SetVerifierEnabled(true);
    QVCPUVerifier* verifier = Sim().GetVerifier();
    ASSERT_TRUE(verifier);
    kqfastvector<uint16> defaults;
    verifier->GetAllowedTargets(defaults);
    ASSERT_FALSE(defaults.empty());
    const std::string e456 = Dbg().GetAddressText(0xE456, false, true).c_str();
    const Line on[] = {
        {"vtc *", "All allowed targets cleared.\n"},
        {"vtl", "Allowed kernel entry targets:\n"},
        {"vta E459", ""},
        {"vta $E456", ""},
        {"vta $E456+3", ""},
        {"vtl", "Allowed kernel entry targets:\n    " + e456 + "\n    " +
                    std::string(Dbg().GetAddressText(0xE459, false, true).c_str()) + "\n"},
        {"vtc E459", ""},
        {"vtl", "Allowed kernel entry targets:\n    " + e456 + "\n"},
        {"vta", "Missing numeric argument.\n"},
        {"vtc", "Missing numeric argument.\n"},
        {"vtl x", "Extraneous argument: x\n"},
        {"vtr", "Verifier allowed targets list reset.\n"},
    };
    RunTranscript(on);
    kqfastvector<uint16> reset;
    verifier->GetAllowedTargets(reset);
    EXPECT_EQ(std::vector<uint16>(reset.begin(), reset.end()), std::vector<uint16>(defaults.begin(), defaults.end()));
}

}  // namespace debuggercmdlog_test
