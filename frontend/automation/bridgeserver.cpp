// The bridge server's state, start-up and shutdown, the per-pass poll, the token file and the
// command dispatcher.
#include <frontend/automation/bridge.h>

#include <frontend/automation/bridgetransport.h>
#include <frontend/automation/bridgeverbs.h>

#include <base/exception.h>
#include <base/filereplace.h>
#include <base/stream.h>
#include <base/text.h>
#include <frontend/shell/appquit.h>
#include <machine/simulator.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QVBridge {

namespace {

// A command is taken out of the buffer only once its newline has arrived, so this also limits the
// length of a single line, such as one with a large payload.
constexpr size_t kInboundCap = 1048576;
// Before a good HELLO a client may hold only this much unconsumed input, send only so many wrong
// tokens, and stay only so long: a stranger cannot keep the single client slot.
constexpr size_t kUnauthenticatedInboundCap = 4096;
constexpr uint32 kMaxWrongTokens = 3;
constexpr uint64 kAuthenticationTimeoutMs = 10000;
// Bounds the work of one Poll: at 4096 bytes a read, the loop takes in at most 262144 bytes before
// the main loop gets its turn again.
constexpr int kReadsPerPass = 64;
// The limit itself is accepted: FRAME 1000000 runs, FRAME 1000001 is refused.
constexpr uint32 kMaxFrameCount = 1000000;

// The one instance of this holds both the server's life (enabled, token, paths) and the current
// client's session. DropSession resets the session part only, so the same token serves one client
// after another.
struct ServerState {
    bool enabled = false;
    bool authenticated = false;
    // True from the first Poll until Shutdown. It guards CleanupInjectedInput and
    // ShutdownWriteCommands, which are called only after InitWriteCommands has run.
    bool writeCommandsReady = false;
    Transport transport;
    std::string token;
    std::string tokenPath;
    std::string listenSpec;
    // Not zero while a FRAME command is running. OnFrameCompleted counts it down, and
    // TryDispatchOneLine takes no further line until it is back at zero.
    uint32 framesRemaining = 0;
    // A media or save-state action was queued: the lines after it wait until the main loop has
    // carried it out, after this pass.
    bool heldForDeferred = false;
    // Bytes received but not yet dispatched; the end may be an incomplete line that waits for its
    // newline.
    std::string inbound;
    // The current client's session.
    uint64 acceptedAtMs = 0;
    uint32 wrongTokens = 0;

    // Removes the token file when the process exits normally without Shutdown. Shutdown clears the
    // path, so the file is not unlinked twice.
    ~ServerState() {
        if (!tokenPath.empty())
            unlink(tokenPath.c_str());
    }
};

ServerState g_state;

// Reports failure by its result and not by an exception. data may already have been resized when
// the read fails, so its content counts only after true.
bool DefaultReadFile(const char* path, std::vector<uint8>& data) {
    try {
        KQFileStream file(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        const sint64 length = file.Length();
        // The read count is a signed 32-bit value, so a file longer than 2147483647 bytes is
        // refused before the cast could change its length.
        if (length < 0 || length > 0x7FFFFFFF)
            return false;
        data.resize((size_t)length);
        // An empty file is a success with an empty vector; no read is attempted.
        if (length)
            file.Read(data.data(), (sint32)length);
        return true;
    } catch (const KQException&) {
        return false;
    }
}

// The size limit matches DefaultReadFile, because Write takes a signed 32-bit count too. A failure
// while replacing the file comes back as false.
bool DefaultWriteFile(const char* path, const void* data, size_t size) {
    if (size > 0x7FFFFFFF)
        return false;
    try {
        const KQStringW widePath = KQTextU8ToW(path, (int)strlen(path));
        KQSafeReplaceFile(widePath.c_str(), [&](KQFileStream& file) { file.Write(data, (sint32)size); });
        return true;
    } catch (const KQException&) {
        return false;
    }
}

// The steady clock has no meaningful zero, so only differences count. In return, a change of the
// system time cannot shorten or stretch the authentication timeout.
uint64 DefaultNowMs() {
    using namespace std::chrono;
    return (uint64)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Hooks g_hooks = DefaultHooks();

// 128 bits from the kernel's random source, as 32 lower-case hex digits; false when it gives none.
bool MakeToken(std::string& token) {
    uint8 bytes[16];
    size_t have = 0;
    while (have < sizeof bytes) {
        // The call may deliver fewer bytes than asked for, so each round continues where the last
        // one ended.
        const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything; this is no failure, so
            // it is tried again.
            if (errno == EINTR)
                continue;
            fprintf(stderr, "[Bridge] ERROR: no random numbers for the session token: %d\n", errno);
            return false;
        }
        have += (size_t)n;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    token.clear();
    for (uint8 b : bytes) {
        // High half first, so the byte 0x3f gives the digits 3f and 16 bytes give 32 characters.
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return true;
}

// Takes the first of the three variables that is set and not empty, else /tmp. The process id
// keeps instances that run side by side from sharing a file: TMPDIR=/var/tmp and process 1234 give
// /var/tmp/quelvan-bridge-1234.token.
std::string TokenFilePath() {
    const char* dir = nullptr;
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        const char* value = getenv(name);
        if (value && *value) {
            dir = value;
            break;
        }
    }
    char name[48];
    snprintf(name, sizeof name, "quelvan-bridge-%d.token", (int)getpid());
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

bool WriteTokenFile(const std::string& path, const std::string& content) {
    return WritePrivateFile(path, content.data(), content.size());
}

// Compares in time that does not depend on where the texts differ.
bool TokenMatches(const std::string& candidate) {
    const std::string& token = g_state.token;
    // The token is empty before Init and after Shutdown. Without this test an empty candidate
    // would match it, since the loop below would compare nothing.
    if (token.empty() || candidate.size() != token.size())
        return false;
    uint8 difference = 0;
    // Collects the differing bits of every position and does not stop at the first one. The result
    // is zero only when the texts are equal.
    for (size_t i = 0; i < token.size(); ++i)
        difference |= (uint8)(candidate[i] ^ token[i]);
    return difference == 0;
}

// Ends the client's session and makes the server ready for the next client. Setting
// framesRemaining to zero abandons a running FRAME count, so OnFrameCompleted will not pause the
// simulator for it any more.
void DropSession(QVSimulator& sim) {
    g_state.transport.DropClient();
    g_state.authenticated = false;
    g_state.inbound.clear();
    g_state.framesRemaining = 0;
    g_state.wrongTokens = 0;
    // Input the client was still holding down must not outlast its session. Before the first Poll
    // has set up the write commands there is nothing to clean up.
    if (g_state.writeCommandsReady)
        CleanupInjectedInput(sim);
}

// Takes bytes into the inbound buffer under its cap; false when the client was dropped.
bool AppendInbound(QVSimulator& sim, const char* data, size_t length) {
    // Example: 4000 bytes waiting and 200 arriving make 4200, above the limit of 4096, so the
    // waiting lines get their chance first.
    if (!g_state.authenticated && g_state.inbound.size() + length > kUnauthenticatedInboundCap) {
        // A HELLO may already wait in the buffer: run what is complete before judging.
        while (!g_state.authenticated && TryDispatchOneLine(sim)) {
        }
        // The lines just run may have dropped the client, by a failed send or one wrong token too
        // many. The new bytes belong to that client and must not be kept.
        if (!g_state.transport.HasClient())
            return false;
    }
    // Chosen after the loop above, because a HELLO run there raises the limit from 4096 to 1048576
    // bytes.
    const size_t cap = g_state.authenticated ? kInboundCap : kUnauthenticatedInboundCap;
    if (g_state.inbound.size() + length > cap) {
        if (g_state.authenticated)
            fprintf(stderr, "[Bridge] ERROR: client exceeded inbound buffer cap (%zu bytes); dropping\n", cap);
        else
            fprintf(stderr, "[Bridge] ERROR: unauthenticated client exceeded %zu bytes; dropping\n", cap);
        // Must follow the messages, since it clears the authenticated flag that selects between
        // them.
        DropSession(sim);
        return false;
    }
    g_state.inbound.append(data, length);
    return true;
}

using Handler = std::string (*)(QVSimulator&, const Tokens&);
// Ties a command word to its handler. A handler gets the whole token list, with its own name at
// index 0.
struct Verb {
    const char* mpName;
    Handler mpHandler;
};
// Searched from the top with an exact, case-sensitive comparison. Execute tests HELLO, RESUME,
// PAUSE, FRAME, PING and QUIT before it gets here, so an entry under one of those names would
// never be reached.
constexpr Verb kVerbs[] = {
    {"REGS", CmdRegs},
    {"PEEK", CmdPeek},
    {"PEEK16", CmdPeek16},
    {"ANTIC", CmdAntic},
    {"GTIA", CmdGtia},
    {"POKEY", CmdPokey},
    {"PIA", CmdPia},
    {"DLIST", CmdDlist},
    {"HWSTATE", CmdHwstate},
    {"PALETTE", CmdPalette},
    {"PALETTE_LOAD_ACT", CmdPaletteLoadAct},
    {"PALETTE_RESET", CmdPaletteReset},
    {"POKE", CmdPoke},
    {"POKE16", CmdPoke16},
    {"HWPOKE", CmdHwPoke},
    {"MEMDUMP", CmdMemDump},
    {"MEMLOAD", CmdMemLoad},
    {"JOY", CmdJoy},
    {"KEY", CmdKey},
    {"CONSOL", CmdConsol},
    {"BOOT", CmdBoot},
    {"BOOT_BARE", CmdBootBare},
    {"MOUNT", CmdMount},
    {"COLD_RESET", CmdColdReset},
    {"WARM_RESET", CmdWarmReset},
    {"STATE_SAVE", CmdStateSave},
    {"STATE_LOAD", CmdStateLoad},
    {"CONFIG", CmdConfig},
    {"MEMMAP", CmdMemMap},
    {"BANK_INFO", CmdBankInfo},
    {"CART_INFO", CmdCartInfo},
    {"PMG", CmdPmg},
    {"AUDIO_STATE", CmdAudioState},
    {"PROFILE_START", CmdProfileStart},
    {"PROFILE_STOP", CmdProfileStop},
    {"PROFILE_STATUS", CmdProfileStatus},
    {"PROFILE_DUMP", CmdProfileDump},
    {"PROFILE_DUMP_TREE", CmdProfileDumpTree},
    {"VERIFIER_STATUS", CmdVerifierStatus},
    {"VERIFIER_SET", CmdVerifierSet},
    {"SCREENSHOT", CmdScreenshot},
    {"RAWSCREEN", CmdRawScreen},
    {"RENDER_FRAME", CmdRenderFrame},
    {"DISASM", CmdDisasm},
    {"HISTORY", CmdHistory},
    {"EVAL", CmdEval},
    {"CALLSTACK", CmdCallStack},
    {"BP_SET", CmdBpSet},
    {"WATCH_SET", CmdWatchSet},
    {"BP_CLEAR", CmdBpClear},
    {"BP_CLEAR_ALL", CmdBpClearAll},
    {"BP_LIST", CmdBpList},
    {"SYM_LOAD", CmdSymLoad},
    {"SYM_RESOLVE", CmdSymResolve},
    {"SYM_LOOKUP", CmdSymLookup},
    {"MEMSEARCH", CmdMemSearch},
};

// Turns one command line into its reply. dropAfterReply is a request to the caller: the client is
// dropped only after the reply has been handed to the transport, so it can still learn why.
std::string Execute(QVSimulator& sim, const Tokens& tokens, bool& dropAfterReply) {
    if (tokens.empty())
        return JsonError("empty command");
    const std::string& verb = tokens[0];
    // Stands before the authentication check because it is the one verb an unauthenticated client
    // may use.
    if (verb == "HELLO") {
        if (tokens.size() < 2)
            return JsonError("HELLO requires <token>");
        if (TokenMatches(tokens[1])) {
            g_state.authenticated = true;
            g_state.wrongTokens = 0;
            return JsonOk(std::string("\"protocol\":1,\"server\":\"QuelvanSDL\",\"paused\":") +
                          (sim.IsPaused() ? "true" : "false"));
        }
        fprintf(stderr, "[Bridge] HELLO with wrong token from client (rejecting)\n");
        // The third wrong token of a session asks for the drop. After a good HELLO a wrong one is
        // only answered with an error: it is not counted and the client stays authenticated.
        if (!g_state.authenticated && ++g_state.wrongTokens >= kMaxWrongTokens)
            dropAfterReply = true;
        return JsonError("bad token");
    }
    // Everything below needs a good HELLO, so a new verb belongs after this check.
    if (!g_state.authenticated)
        return JsonError("auth required");
    if (verb == "RESUME" || verb == "PAUSE") {
        if (verb == "RESUME")
            sim.Resume();
        else
            sim.Pause();
        g_state.framesRemaining = 0;
        return JsonOk();
    }
    if (verb == "FRAME") {
        uint32 count = 1;
        if (tokens.size() >= 2) {
            if (!ParseUint(tokens[1], count))
                return JsonError("FRAME: bad count");
            if (count == 0)
                return JsonError("FRAME: count must be >= 1");
            if (count > kMaxFrameCount)
                return JsonError("FRAME: count too large");
        }
        // The reply goes out at once and not when the frames are done. The next line waits until
        // the count is back at zero, so a PING sent after FRAME is answered only when the frames
        // have run.
        g_state.framesRemaining = count;
        sim.Resume();
        std::string body;
        AddU32(body, "frames", count);
        return JsonOk(body);
    }
    if (verb == "PING")
        return JsonOk();
    if (verb == "QUIT") {
        // Asks for the quit through the hook and then returns, so the reply is still built and
        // sent in the usual way.
        g_hooks.mpRequestQuit(0);
        return JsonOk();
    }
    for (const Verb& v : kVerbs)
        if (verb == v.mpName)
            return v.mpHandler(sim, tokens);
    return JsonError("unknown command: " + verb);
}

// A handler's unexpected failure answers its command and leaves the server running.
std::string InternalError(const std::string& verb, const char* what) {
    fprintf(stderr, "[Bridge] %s: internal error: %s\n", verb.c_str(), what);
    return JsonError(verb + ": internal error: " + what);
}

}  // namespace

// The values follow the order of the members of Hooks, so a change there must be repeated here.
Hooks DefaultHooks() { return {QVBridgeRequestAppQuit, DefaultReadFile, DefaultWriteFile, DefaultNowMs}; }
const Hooks& GetHooks() { return g_hooks; }
// Replaces the whole set. To change a single hook, start from DefaultHooks() or GetHooks() and
// pass the altered copy.
void SetHooks(const Hooks& hooks) { g_hooks = hooks; }

bool IsEnabled() { return g_state.enabled; }

// Two byte counts: input received but not yet dispatched, and reply bytes the client has not taken
// yet.
Backlog GetBacklog() { return {g_state.inbound.size(), g_state.transport.pendingOut.size()}; }

// Opens the listener, makes the token and publishes both in the token file. A second call while
// enabled returns true but ignores its spec. On failure the listener is closed again and the
// server stays disabled.
bool Init(const char* spec) {
    if (g_state.enabled) {
        fprintf(stderr, "[Bridge] Init called twice; ignoring\n");
        return true;
    }
    const std::string specText = spec ? spec : "";
    // Must come before the token file is written, because listenSpec, filled in here, is that
    // file's first line.
    if (!g_state.transport.Listen(specText, g_state.listenSpec)) {
        fprintf(stderr, "[Bridge] ERROR: Listen() failed for spec '%s'\n", specText.c_str());
        return false;
    }
    // Without a token file no client could learn the token (it is never printed).
    const std::string path = TokenFilePath();
    // The token is made first, as the file content on the right is built from it. The file holds
    // two lines, the listening address and the token.
    if (!MakeToken(g_state.token) || !WriteTokenFile(path, g_state.listenSpec + "\n" + g_state.token + "\n")) {
        fprintf(stderr, "[Bridge] ERROR: Could not write token file %s\n", path.c_str());
        g_state.transport.Shutdown();
        g_state.token.clear();
        return false;
    }
    // Stored only after the file was written, so Shutdown and the destructor unlink only a file
    // that this call has made.
    g_state.tokenPath = path;
    fprintf(stderr, "[Bridge] listening on %s\n", g_state.listenSpec.c_str());
    fprintf(stderr, "[Bridge] token-file: %s\n", path.c_str());
    g_state.enabled = true;
    g_state.authenticated = false;
    g_state.framesRemaining = 0;
    g_state.inbound.clear();
    return true;
}

void Shutdown(QVSimulator& sim) {
    // Returns when there is nothing to undo, so calling it twice or without an Init does no work.
    // The test looks at more than enabled, so a listener or write commands that are still there
    // get released.
    if (!g_state.enabled && g_state.transport.listenFd < 0 && !g_state.writeCommandsReady)
        return;
    if (g_state.writeCommandsReady) {
        ShutdownWriteCommands(sim);
        g_state.writeCommandsReady = false;
    }
    g_state.transport.Shutdown();
    if (!g_state.tokenPath.empty()) {
        unlink(g_state.tokenPath.c_str());
        g_state.tokenPath.clear();
    }
    g_state.token.clear();
    g_state.enabled = false;
    g_state.authenticated = false;
    g_state.framesRemaining = 0;
    g_state.inbound.clear();
    g_state.wrongTokens = 0;
    g_state.heldForDeferred = false;
    RemoveBareStubXex();
    fprintf(stderr, "[Bridge] shutdown\n");
}

// Serves the present client first (pending output, login timeout, one read), then accepts, then
// reads and runs commands. A drop in the first part frees the slot, so a waiting client can be
// taken in the same pass.
void Poll(QVSimulator& sim, QVUIState&) {
    if (!g_state.enabled)
        return;
    g_state.heldForDeferred = false;
    // Done here and not in Init, because Init is not given the simulator.
    if (!g_state.writeCommandsReady) {
        InitWriteCommands(sim);
        g_state.writeCommandsReady = true;
    }
    Transport& transport = g_state.transport;
    char buffer[4096];
    size_t length = 0;
    if (transport.HasClient()) {
        if (!transport.pendingOut.empty() && transport.Flush() == Transport::kFailed) {
            // Checked before reading, so late bytes do not save the client. Accepted at 5000 ms,
            // it is dropped in the first pass at or after 15000 ms.
            DropSession(sim);
        } else if (!g_state.authenticated &&
                   g_hooks.mpNowMs() - g_state.acceptedAtMs >= kAuthenticationTimeoutMs) {
            fprintf(stderr, "[Bridge] Client did not authenticate in time; dropping\n");
            DropSession(sim);
        } else {
            // One read before accepting: a client whose first bytes are here has spoken.
            const int result = transport.Recv(buffer, sizeof buffer, length);
            // The bytes are only stored here, unless the unauthenticated limit makes AppendInbound
            // run lines. The loop at the end of the function dispatches them.
            if (result == Transport::kDone) {
                if (!AppendInbound(sim, buffer, length))
                    return;
            } else if (result != Transport::kWouldBlock) {
                DropSession(sim);
            }
        }
    }
    // A new client must not inherit anything from the one before, above all not its
    // authentication. The login timeout counts from this moment.
    if (transport.TryAccept()) {
        g_state.authenticated = false;
        g_state.inbound.clear();
        g_state.framesRemaining = 0;
        g_state.wrongTokens = 0;
        g_state.acceptedAtMs = g_hooks.mpNowMs();
    }
    if (!transport.HasClient())
        return;
    // While data keeps coming, each read is followed by at most one command. Lines still waiting
    // when the reads of this pass are used up stay in the buffer for the next pass.
    for (int i = 0; i < kReadsPerPass; ++i) {
        const int result = transport.Recv(buffer, sizeof buffer, length);
        if (result == Transport::kDone) {
            if (!AppendInbound(sim, buffer, length))
                return;
            TryDispatchOneLine(sim);
            if (!transport.HasClient())
                return;
            continue;
        }
        // No more data for now, or the connection has ended: the complete lines already received
        // are run in both cases, so commands sent just before a disconnect still count.
        while (TryDispatchOneLine(sim)) {
        }
        // Anything other than would-block means the connection is finished. One of the lines above
        // may have dropped the client already, hence the second test.
        if (result != Transport::kWouldBlock && transport.HasClient())
            DropSession(sim);
        return;
    }
}

// Counts a FRAME command down. With FRAME 2 the first completed frame leaves 1, and the second
// reaches 0 and pauses. A count of zero means no FRAME is active, and the simulator is left as it
// is.
void OnFrameCompleted(QVSimulator& sim) {
    if (!g_state.enabled || g_state.framesRemaining == 0)
        return;
    if (--g_state.framesRemaining == 0)
        sim.Pause();
}

// Runs at most one line. True means a line was taken from the buffer, even a blank one, so callers
// can loop until false. After a drop it still returns true once; the next call finds no client and
// ends the loop.
bool TryDispatchOneLine(QVSimulator& sim) {
    Transport& transport = g_state.transport;
    if (g_state.framesRemaining != 0 || g_state.heldForDeferred || !transport.HasClient())
        return false;
    // Replies leave in order and one at a time: a client that does not read stops its commands.
    if (!transport.pendingOut.empty()) {
        if (transport.Flush() == Transport::kFailed) {
            DropSession(sim);
            return false;
        }
        if (!transport.pendingOut.empty())
            return false;
    }
    const size_t end = g_state.inbound.find('\n');
    if (end == std::string::npos)
        return false;
    std::string line = g_state.inbound.substr(0, end);
    // The line is removed before it runs, so it is gone from the buffer whatever the command does
    // to the session.
    g_state.inbound.erase(0, end + 1);
    // Accepts both line endings: PING followed by a carriage return and a newline is read as PING.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A blank line gets no reply but counts as taken, so the lines after it are still reached.
    if (line.empty())
        return true;

    const Tokens tokens = TokenizeCommand(line);
    bool dropAfterReply = false;
    std::string reply;
    try {
        reply = Execute(sim, tokens, dropAfterReply);
    } catch (const KQException& e) {
        reply = InternalError(tokens[0], e.c_str());
    } catch (const std::exception& e) {
        reply = InternalError(tokens[0], e.what());
    } catch (...) {
        reply = InternalError(tokens[0], "unknown exception");
    }
    // Asked after each command, so a queued action holds back the very next line. The reply to the
    // queuing command itself is sent now, before the action has been carried out.
    if (TakeDeferredQueued())
        g_state.heldForDeferred = true;
    // Only an outright failure ends the session. Bytes left in pendingOut are flushed before the
    // next line is taken.
    if (transport.SendAll(reply.data(), reply.size()) == Transport::kFailed) {
        DropSession(sim);
    } else if (dropAfterReply) {
        fprintf(stderr, "[Bridge] Dropping client after %u wrong tokens\n", kMaxWrongTokens);
        DropSession(sim);
    }
    return true;
}

}  // namespace QVBridge
