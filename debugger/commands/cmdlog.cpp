#include <debugger/commands/cmdlog.h>

#include <base/vector.h>
#include <core/logchannel.h>
#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>
#include <machine/verifier.h>

#include <algorithm>
#include <strings.h>

namespace cmdlog {

// "*" selects every channel, any other name the first one equal to it ignoring case. Answers
// whether a channel was selected.
template<class F>
bool ForChannels(const char* name, F f) {
    const bool all = name[0] == '*' && !name[1];
    for (QVLogChannel* ch = QVLogGetFirstChannel(); ch; ch = QVLogGetNextChannel(ch)) {
        if (all || !strcasecmp(ch->mpName, name)) {
            f(*ch);
            if (!all)
                return true;
        }
    }
    return all;
}

void Switch(QVDebuggerCmdParser& parser, bool enable, const uint32* tags) {
    QVDebuggerCmdName name(true);
    parser >> name >> 0;
    const bool found = cmdlog::ForChannels(name.mName.c_str(), [&](QVLogChannel& ch) {
        if (!enable) {
            if (ch.mbEnabled) {
                ch.mbEnabled = false;
                QVConsolePrintfImpl("Disabled logging channel: %s\n", ch.mpName);
            }
            return;
        }
        const uint32 flags = tags ? *tags : 0;
        if (ch.mbEnabled && ch.mTagFlags == flags)
            return;
        ch.mbEnabled = true;
        ch.mTagFlags = flags;
        QVConsolePrintfImpl(tags ? "Enabled logging channel with tagging: %s\n" : "Enabled logging channel: %s\n",
                            ch.mpName);
    });
    if (!found)
        QVConsolePrintfImpl("Unknown logging channel: %s\n", name.mName.c_str());
}

// The verifier, or null after printing that there is none.
QVCPUVerifier* Verifier() {
    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    QVCPUVerifier* verifier = sim ? sim->GetVerifier() : nullptr;
    if (!verifier)
        QVConsolePrintfImpl("Verifier is not active.\n");
    return verifier;
}

}  // namespace cmdlog

void QVConsoleCmdLogFilterEnable(QVDebuggerCmdParser& parser) { cmdlog::Switch(parser, true, nullptr); }

void QVConsoleCmdLogFilterDisable(QVDebuggerCmdParser& parser) { cmdlog::Switch(parser, false, nullptr); }

void QVConsoleCmdLogFilterTag(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch beam("t"), cassette("c"), seconds("u"), cycles("r");
    parser >> beam >> cassette >> seconds >> cycles;
    uint32 flags = (beam.mbPresent ? 1 : 0) | (cassette.mbPresent ? 2 : 0) | (seconds.mbPresent ? 4 : 0) |
                   (cycles.mbPresent ? 8 : 0);
    if (!flags)
        flags = 1;
    cmdlog::Switch(parser, true, &flags);
}

void QVConsoleCmdLogFilterList(QVDebuggerCmdParser& parser) {
    parser >> 0;
    kqfastvector<const QVLogChannel*> channels;
    for (QVLogChannel* ch = QVLogGetFirstChannel(); ch; ch = QVLogGetNextChannel(ch))
        channels.push_back(ch);
    std::stable_sort(channels.begin(), channels.end(), [](const QVLogChannel* a, const QVLogChannel* b) {
        return strcasecmp(a->mpName, b->mpName) < 0;
    });
    for (const QVLogChannel* ch : channels)
        QVConsolePrintfImpl("%-10s  %-3s  %s\n", ch->mpName, ch->mbEnabled ? "on" : "off", ch->mpDescription);
}

void QVConsoleCmdVerifierTargetAdd(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true);
    parser >> address >> 0;
    if (QVCPUVerifier* verifier = cmdlog::Verifier())
        verifier->AddAllowedTarget(address.mValue);
}

void QVConsoleCmdVerifierTargetClear(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdExprAddr address(true, true);
    parser >> address >> 0;
    QVCPUVerifier* verifier = cmdlog::Verifier();
    if (!verifier)
        return;
    if (address.mbStar) {
        verifier->RemoveAllowedTargets();
        QVConsolePrintfImpl("All allowed targets cleared.\n");
    } else {
        verifier->RemoveAllowedTarget(address.mValue);
    }
}

void QVConsoleCmdVerifierTargetList(QVDebuggerCmdParser& parser) {
    parser >> 0;
    QVCPUVerifier* verifier = cmdlog::Verifier();
    if (!verifier)
        return;
    kqfastvector<uint16> targets;
    verifier->GetAllowedTargets(targets);
    QVConsolePrintfImpl("Allowed kernel entry targets:\n");
    QVDebugger& dbg = QVGetDebuggerObject();
    for (uint16 t : targets)
        QVConsolePrintfImpl("    %s\n", dbg.GetAddressText(t, false, true).c_str());
}

void QVConsoleCmdVerifierTargetReset(QVDebuggerCmdParser& parser) {
    parser >> 0;
    if (QVCPUVerifier* verifier = cmdlog::Verifier()) {
        verifier->ResetAllowedTargets();
        QVConsolePrintfImpl("Verifier allowed targets list reset.\n");
    }
}
