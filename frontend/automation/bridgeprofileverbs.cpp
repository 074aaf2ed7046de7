// The bridge's profiler and verifier verbs: a profiling run of the main CPU from PROFILE_START to
// PROFILE_STOP as one frame keyed by banked addresses, its hottest addresses or its call graph
// (each dump takes the recorded profile out of the profiler), and the verifier's checks.
#include <frontend/automation/bridgeverbs.h>

#include <machine/simulator.h>
#include <machine/verifier.h>
#include <trace/cpuprofiler.h>
#include <trace/profilesession.h>

#include <algorithm>

namespace QVBridge {

namespace {

constexpr uint32 kProfileTopDefault = 32;
// The reply stays bounded by this many rows however many addresses a run has touched.
constexpr uint32 kProfileTopMax = 4096;

// Pairs the text of a mode= option with the profiler mode it selects. The matched entry's text is
// also what the PROFILE_START reply echoes.
struct ProfileModeName {
    const char* mpText;
    QVProfileMode mMode;
};
constexpr ProfileModeName kProfileModes[] = {
    {"insns", QVProfileMode::kInstructions},
    {"functions", QVProfileMode::kFunctions},
    {"callgraph", QVProfileMode::kCallGraph},
    {"basicblock", QVProfileMode::kBasicBlocks},
};

// One address's sums over the frames of a session. CmdProfileDump makes a row with zero sums when
// an address first turns up and then adds that address's records to it.
struct ProfileRow {
    uint32 mAddress;
    uint64 mCycles;
    uint64 mInsns;
    uint64 mCalls;
};

// The options from token 1 on, all of the one key; the last value counts. False with the
// offending token when another token comes.
bool ProfileOptions(const Tokens& tokens, const char* key, bool& given, std::string_view& value,
                    std::string& offending) {
    // Only given is reset here. value is left as the caller set it when no option comes, so
    // CmdVerifierSet can rely on its own empty start value. With mode=insns mode=functions the
    // second one wins.
    given = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string_view v;
        if (!MatchKey(tokens[i], key, v)) {
            // An earlier option may already have been stored in value by now, so a caller must not
            // use value after a false return.
            offending = tokens[i];
            return false;
        }
        given = true;
        value = v;
    }
    return true;
}

// False both without a profiler and with an idle one. A true result therefore also proves that
// GetProfiler() is not null, which CmdProfileStop relies on.
bool ProfileRunning(QVSimulator& sim) {
    const QVCPUProfiler* profiler = sim.GetProfiler();
    return profiler && profiler->IsRunning();
}

// The finished run's profile, taken out of the profiler (which is left holding an empty one);
// false with the error reply when there is no profiler or a run is in progress.
bool TakeProfile(QVSimulator& sim, const std::string& verb, QVProfileSession& session, std::string& error) {
    QVCPUProfiler* profiler = sim.GetProfiler();
    if (!profiler) {
        error = JsonError(verb + ": profiler not enabled");
        return false;
    }
    if (profiler->IsRunning()) {
        error = JsonError(verb + ": call PROFILE_STOP first");
        return false;
    }
    profiler->GetSession(session);
    return true;
}

// Writes the low 12 bits as three digits, so 0x1a5 becomes "$1a5"; higher bits do not appear. The
// quotes are part of the result, which is why callers pass it to AddField and not to AddString.
std::string VerifierFlagsText(uint32 flags) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("\"$") + kHex[(flags >> 8) & 15] + kHex[(flags >> 4) & 15] + kHex[flags & 15] + '"';
}

}  // namespace

std::string CmdProfileStart(QVSimulator& sim, const Tokens& tokens) {
    bool given = false;
    std::string_view text;
    std::string offending;
    if (!ProfileOptions(tokens, "mode", given, text, offending))
        return JsonError("PROFILE_START: unknown option: " + offending);
    // Tests given and not text.empty(), so an option that was given with an empty value is not
    // turned into the default but fails the lookup below.
    if (!given)
        text = "insns";
    const ProfileModeName* mode = nullptr;
    for (const ProfileModeName& m : kProfileModes)
        if (text == m.mpText)
            mode = &m;
    if (!mode)
        return JsonError("PROFILE_START: bad mode");

    // The options are checked before this point, so a bad request leaves the profiler as it was.
    // The pointer is fetched after enabling, because without profiling there may be none to fetch.
    sim.SetProfilingEnabled(true);
    QVCPUProfiler* profiler = sim.GetProfiler();
    if (!profiler)
        return JsonError("PROFILE_START: profiler unavailable");
    // Starting during a run is allowed: the old run is ended and a new one begins, with no
    // PROFILE_STOP needed between them.
    if (profiler->IsRunning())
        profiler->End();
    // The whole run is one frame.
    profiler->SetBoundaryRule(QVProfileBoundaryRule::kNone, 0, 0);
    profiler->SetGlobalAddressesEnabled(true);
    profiler->Start(mode->mMode, QVProfileCounterMode::kNone, QVProfileCounterMode::kNone);
    std::string body;
    AddString(body, "mode", mode->mpText);
    return JsonOk(body);
}

std::string CmdProfileStop(QVSimulator& sim, const Tokens&) {
    if (!ProfileRunning(sim))
        return JsonError("PROFILE_STOP: profiler not running");
    // This only ends the run. The recorded profile stays in the profiler until one of the dump
    // verbs takes it.
    sim.GetProfiler()->End();
    return JsonOk();
}

// Has no error reply: without a profiler both flags are simply false.
std::string CmdProfileStatus(QVSimulator& sim, const Tokens&) {
    std::string body;
    AddFlag(body, "enabled", sim.GetProfiler() != nullptr);
    AddFlag(body, "running", ProfileRunning(sim));
    return JsonOk(body);
}

std::string CmdProfileDump(QVSimulator& sim, const Tokens& tokens) {
    uint32 top = kProfileTopDefault;
    // Unlike ProfileOptions, this parses each value as it comes, so an unreadable top fails the
    // command even when a good one follows it.
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string_view value;
        if (!MatchKey(tokens[i], "top", value))
            return JsonError("PROFILE_DUMP: unknown option: " + tokens[i]);
        if (!ParseUint(value, top))
            return JsonError("PROFILE_DUMP: bad top");
    }
    // Out-of-range values are pulled in and not refused: 0 becomes 1 and 5000 becomes 4096.
    top = std::clamp<uint32>(top, 1, kProfileTopMax);
    QVProfileSession session;
    std::string error;
    // Comes after the option checks, so a mistyped command does not cost the client its recorded
    // profile.
    if (!TakeProfile(sim, "PROFILE_DUMP", session, error))
        return error;
    uint32 totalCycles = 0, totalInsns = 0;
    std::vector<ProfileRow> rows;
    for (const std::unique_ptr<QVProfileFrame>& frame : session.mpFrames) {
        if (!frame)
            continue;
        // The totals come from the frames themselves and cover the whole run, so the listed rows
        // can add up to less when top cuts the list.
        totalCycles += frame->mTotalCycles;
        totalInsns += frame->mTotalInsns;
        for (const QVProfileRecord& record : frame->mRecords) {
            // Keeps one row per address: records of 100 and 50 cycles for the same address end as
            // one row of 150. The search is linear, so its cost grows with the number of distinct
            // addresses.
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const ProfileRow& r) { return r.mAddress == record.mAddress; });
            if (row == rows.end())
                row = rows.insert(rows.end(), {record.mAddress, 0, 0, 0});
            row->mCycles += record.mCycles;
            // The count shares its field with other data. Without the mask those bits would be
            // added into the sum, and the same holds for the calls below.
            row->mInsns += record.mInsnsAndWidth & QVProfileRecord::kInsnsMask;
            row->mCalls += record.mCallsAndContext & QVProfileRecord::kCallsMask;
        }
    }
    // Must come before the cut, or the hottest addresses could be dropped. Rows with equal cycles
    // come in no fixed order.
    std::sort(rows.begin(), rows.end(), [](const ProfileRow& a, const ProfileRow& b) { return a.mCycles > b.mCycles; });
    if (rows.size() > top)
        rows.resize(top);

    std::string hot = "[";
    for (const ProfileRow& row : rows) {
        std::string item;
        AddField(item, "addr", Hex16(row.mAddress));
        AddU32(item, "cycles", (uint32)row.mCycles);
        AddU32(item, "insns", (uint32)row.mInsns);
        AddU32(item, "calls", (uint32)row.mCalls);
        // Only the opening bracket is there before the first item, so a size above 1 means a comma
        // is due. An empty profile gives [].
        if (hot.size() > 1)
            hot += ',';
        hot += WrapObject(item);
    }
    hot += ']';
    std::string body;
    AddU32(body, "total_cycles", totalCycles);
    AddU32(body, "total_insns", totalInsns);
    AddU32(body, "count", (uint32)rows.size());
    AddField(body, "hot", hot);
    return JsonOk(body);
}

std::string CmdProfileDumpTree(QVSimulator& sim, const Tokens&) {
    // Taken before the checks below: a profile of the wrong mode is consumed too.
    QVProfileSession session;
    std::string error;
    if (!TakeProfile(sim, "PROFILE_DUMP_TREE", session, error))
        return error;
    if (session.mProfileMode != QVProfileMode::kCallGraph)
        return JsonError("PROFILE_DUMP_TREE: profiler is not in callgraph mode");
    if (session.mpFrames.empty())
        return JsonError("PROFILE_DUMP_TREE: no frames recorded");

    // The frames added together, with the inclusive totals; contexts beyond the merged
    // records count nothing.
    QVProfileMergedFrame* merged = nullptr;
    // Merges from frame 0 up to the frame count. The result comes back through the pointer and is
    // held until the Release below.
    QVProfileMergeFrames(session, 0, (uint32)session.mpFrames.size(), &merged);
    const size_t n = session.mContexts.size();
    // Sized by the contexts and filled with zeros, so the node loop can index both arrays without
    // a check. With 10 contexts and 7 merged records, nodes 7 to 9 report zeros.
    std::vector<QVProfileCallGraphRecord> exclusive(n, QVProfileCallGraphRecord{});
    std::vector<QVProfileCallGraphInclusiveRecord> inclusive(n, QVProfileCallGraphInclusiveRecord{});
    // The smaller count also covers the opposite case: records beyond the last context are not
    // copied, which would run past the end of the arrays.
    const size_t recorded = std::min(n, merged->mCallGraphRecords.size());
    std::copy_n(merged->mCallGraphRecords.begin(), recorded, exclusive.begin());
    std::copy_n(merged->mInclusiveRecords.begin(), recorded, inclusive.begin());
    // Only the copies are used from here on; merged must not be touched after this.
    merged->Release();

    std::string nodes = "[";
    // Contexts with zero counts are written too, so a node's position in the array equals its ctx.
    for (size_t i = 0; i < n; ++i) {
        std::string node;
        AddU32(node, "ctx", (uint32)i);
        AddU32(node, "parent", session.mContexts[i].mParent);
        AddField(node, "addr", Hex16(session.mContexts[i].mAddress));
        AddU32(node, "calls", exclusive[i].mCalls);
        AddU32(node, "excl_cycles", exclusive[i].mCycles);
        AddU32(node, "excl_insns", exclusive[i].mInsns);
        AddU32(node, "incl_cycles", inclusive[i].mCycles);
        AddU32(node, "incl_insns", inclusive[i].mInsns);
        if (i)
            nodes += ',';
        nodes += WrapObject(node);
    }
    nodes += ']';
    std::string body;
    AddU32(body, "count", (uint32)n);
    AddField(body, "nodes", nodes);
    return JsonOk(body);
}

// The flags field is present only while the verifier is enabled, so a client should look at
// enabled first.
std::string CmdVerifierStatus(QVSimulator& sim, const Tokens&) {
    const QVCPUVerifier* verifier = sim.GetVerifier();
    std::string body;
    AddFlag(body, "enabled", verifier != nullptr);
    if (verifier)
        AddField(body, "flags", VerifierFlagsText(verifier->GetFlags()));
    return JsonOk(body);
}

std::string CmdVerifierSet(QVSimulator& sim, const Tokens& tokens) {
    bool given = false;
    std::string_view value;
    std::string offending;
    if (!ProfileOptions(tokens, "flags", given, value, offending))
        return JsonError("VERIFIER_SET: unknown option: " + offending);
    // Tested before the number is parsed, so these two texts switch the verifier off. Any other
    // text that parses to zero is taken as flags and switches it on.
    if (value == "off" || value == "0") {
        sim.SetVerifierEnabled(false);
        return JsonOk();
    }
    // Covers a missing option as well as an empty value, since value starts empty. That is why
    // given is not looked at.
    if (value.empty())
        return JsonError("VERIFIER_SET: usage: VERIFIER_SET flags=HEX|off");
    uint32 flags = 0;
    if (!ParseUint(value, flags))
        return JsonError("VERIFIER_SET: bad flags");
    // Reached only with readable flags, so a bad value neither enables the verifier nor changes
    // it.
    sim.SetVerifierEnabled(true);
    QVCPUVerifier* verifier = sim.GetVerifier();
    if (!verifier)
        return JsonError("VERIFIER_SET: verifier unavailable");
    verifier->SetFlags(flags);
    std::string body;
    AddField(body, "flags", VerifierFlagsText(flags));
    return JsonOk(body);
}

}  // namespace QVBridge
