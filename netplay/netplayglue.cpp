/*
 * Runs the emulator's netplay sessions: a list of hosted games and at most one joined game, each
 * driven by a Coordinator and all held in the static state g. Poll advances the coordinators,
 * exchanges savestates during a resync, and turns input capture on or off as a session enters or
 * leaves Lockstepping. GateAndRunFrame then runs one machine frame: file the local input, wait
 * until the loop can advance, apply both inputs, run, hash the result. The other functions start,
 * stop or query sessions. g has no lock, so calls must not overlap between threads.
 */
#include <netplay/netplayglue.h>

#include <base/string.h>
#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <machine/simulator.h>
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>
#include <netplay/netplaystate.h>
#include <netplay/snapshottransfer.h>
#include <netplay/udptransport.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace QVNetplayGlue {

using QVNetplay::Coordinator;
using Phase = Coordinator::Phase;

namespace {

// One hosted game. Moving a slot within the vector moves only the pointer, so the Coordinator
// keeps its address and g.lastCoord stays valid when another slot is erased.
struct HostSlot {
    std::string offerId;
    std::unique_ptr<Coordinator> coord;
    // Polls in a row that found the coordinator in a terminal phase; PollCoord destroys it on the
    // second.
    int terminalTicks = 0;
};

struct GlueState {
    IHost* host = nullptr;
    std::vector<HostSlot> hosts;
    std::unique_ptr<Coordinator> joiner;
    int joinerTerminalTicks = 0;
    // The joiner's last terminal phase, as a UI number, and its message below. They outlive the
    // joiner, so that JoinPhase and JoinLastError can still answer after Poll has destroyed it.
    uint8 lastJoinPhase = 0;
    std::string lastJoinError;
    void (*cleanupHook)() = nullptr;
    LibraryLookup libraryLookup;
    // True only while the simulator is paused by PollCoord for a resync. A pause that was there
    // before is not marked, so Poll does not lift it.
    bool resyncOwnsPause = false;
    // The session and frame of the desync last logged, so that OnFrameAdvanced dumps each one
    // once. The pointer is only compared, and it is cleared before its coordinator is destroyed: a
    // new one could get the same address and pass for the old.
    const Coordinator* lastCoord = nullptr;
    sint64 lastFrame = -1;
};

GlueState g;

// The largest signed 64-bit value, so that the result still fits a caller's signed variable.
constexpr uint64 kNever = (uint64)std::numeric_limits<sint64>::max();
constexpr uint16 kEndLocal = 401;
constexpr uint16 kEndResyncUnloadable = 200;

// Idle counts as terminal too, so a coordinator that sits in Idle is dropped by PollCoord like one
// that has ended.
bool IsTerminal(Phase p) {
    return p == Phase::Idle || p == Phase::Ended || p == Phase::Desynced || p == Phase::Failed;
}
bool IsLive(Phase p) { return !IsTerminal(p); }

QVSimulator* Sim() { return g.host ? g.host->GetSimulator() : nullptr; }

// Reads g.host at the time of the call, so a coordinator made before SetHost changed the host
// still reaches the current one.
void EmoteToHost(void*, uint8 emoteId) {
    if (g.host)
        g.host->OnEmote(emoteId);
}

std::unique_ptr<Coordinator> NewCoordinator() {
    auto c = std::make_unique<Coordinator>();
    c->SetEmoteSink(EmoteToHost, nullptr);
    return c;
}

// The pointer goes stale as soon as g.hosts grows or shrinks; use it at once and don't keep it.
HostSlot* FindSlot(const char* offerId) {
    if (!offerId || !*offerId)
        return nullptr;
    for (HostSlot& s : g.hosts)
        if (s.offerId == offerId)
            return &s;
    return nullptr;
}

Coordinator* FindHost(const char* offerId) {
    HostSlot* s = FindSlot(offerId);
    return s ? s->coord.get() : nullptr;
}

// The first hosted game in Lockstepping, else the joiner if it is, else none.
Coordinator* Lockstepping() {
    for (HostSlot& s : g.hosts)
        if (s.coord && s.coord->GetPhase() == Phase::Lockstepping)
            return s.coord.get();
    if (g.joiner && g.joiner->GetPhase() == Phase::Lockstepping)
        return g.joiner.get();
    return nullptr;
}

bool AnyInPhase(Phase p) {
    for (HostSlot& s : g.hosts)
        if (s.coord && s.coord->GetPhase() == p)
            return true;
    return g.joiner && g.joiner->GetPhase() == p;
}

bool AnyLive() {
    for (HostSlot& s : g.hosts)
        if (s.coord && IsLive(s.coord->GetPhase()))
            return true;
    return g.joiner && IsLive(g.joiner->GetPhase());
}

uint8 PathNumber(const Coordinator* c) {
    if (!c)
        return 0;
    return c->GetPath() == Coordinator::Direct ? 1 : 2;
}

// Zero for `then` means that nothing has arrived yet and gives kNever. A `now` taken slightly
// before the packet's stamp gives 0 instead of wrapping: 500 and 480 give 20, 480 and 500 give 0.
uint64 MsSince(uint64 now, uint64 then) {
    if (then == 0)
        return kNever;
    return now < then ? 0 : now - then;
}

void EndCoordinator(Coordinator* c) {
    if (c)
        c->End(kEndLocal);
}

}  // namespace

// ---- lockstep entry and resync

bool LoadResyncState(QVSimulator& sim, const std::vector<uint8>& state) {
    // Refused before the simulator is touched, so an empty or oversized state leaves the machine
    // as it was.
    if (state.empty() || state.size() > QVNetplay::kMaxResyncStateBytes)
        return false;
    // Both schedulers are set to a fixed time before the state is applied, so ticks derived from
    // it come out alike on both sides whatever each machine's clock showed before.
    sim.GetScheduler().RebaseTick64(0x10000);
    sim.GetSlowScheduler().RebaseTick64(0x10000);
    return QVNetplay::ApplySavestate(sim, state.data(), state.size());
}

// Brings two machines with different histories to one starting point: same scheduler time, cold
// reset, same random seed, same CPU registers. Any step run on one side only, or in another order,
// can make the state hashes differ from the first frame on. It discards the running program's
// state, so it belongs at the start of a session and not after a resync.
void NormaliseForLockstep(QVSimulator& sim) {
    sim.GetScheduler().RebaseTick64(0x10000);
    sim.GetSlowScheduler().RebaseTick64(0x10000);
    // The rebase comes first, so that tick values the reset stores are taken from the common time
    // base.
    sim.ColdReset();
    g_QVLCNetplay("lockstep entry: rebased schedulers to 0x%llx + ColdReset (re-anchored subsystem absolute-tick fields)\n",
                  0x10000ull);
    QVGTIAEmulator& gtia = sim.GetGTIA();
    // Poll turns this off again when the capture ends.
    gtia.SetNoFrameDrop(true);
    gtia.DiscardInFlightFrame();
    if (sim.IsPaused()) {
        g_QVLCNetplay <<= "lockstep entry: sim was paused, resuming\n";
        sim.Resume();
    }
    sim.ReseedNetplayRandomState(kNetplayMasterSeed);
    g_QVLCNetplay("lockstep entry: reseeded RNG (master=0x%08X)\n", kNetplayMasterSeed);
    QVCPUEmulator& cpu = sim.GetCPU();
    // Set after the reset, so that register contents left from before the session can't enter the
    // first hash.
    cpu.SetA(0);
    cpu.SetX(0);
    cpu.SetY(0);
    cpu.SetS(0xFF);
    g_QVLCNetplay <<= "lockstep entry: normalized CPU regs (A=X=Y=0, S=FF)\n";
    // Stays all zero when there is no raw memory; the line is only for comparing the logs of the
    // two sides.
    uint8 zp[16] = {};
    if (const uint8* ram = sim.GetRawMemory())
        memcpy(zp, ram, sizeof zp);
    g_QVLCNetplay("lockstep entry: cpu PC=%04X InsnPC=%04X P=%02X zp[0..15]=%02X %02X %02X %02X %02X %02X %02X %02X %02X "
                  "%02X %02X %02X %02X %02X %02X %02X\n",
                  cpu.GetPC(), cpu.GetInsnPC(), cpu.GetP(), zp[0], zp[1], zp[2], zp[3], zp[4], zp[5], zp[6], zp[7], zp[8],
                  zp[9], zp[10], zp[11], zp[12], zp[13], zp[14], zp[15]);
}

namespace {

// Called only while Capturing() is false, and BeginCapture is what makes it true. That pairing
// keeps the cold reset from being repeated on the next Poll or frame of the same session.
void EnterLockstep() {
    QVSimulator* sim = Sim();
    if (sim)
        NormaliseForLockstep(*sim);
    if (g.host)
        g.host->BeginCapture();
    g_QVLCNetplay("input: BeginSession (sim running=%d paused=%d)\n", sim && sim->IsRunning() ? 1 : 0,
                  sim && sim->IsPaused() ? 1 : 0);
    if (sim) {
        QVPokeyEmulator& pokey = sim->GetPokey();
        // Releases modifier keys held at the moment of entry. A Shift held on one side only would
        // otherwise be in that machine's POKEY state and not in the peer's.
        pokey.SetShiftKeyState(false, true);
        pokey.SetControlKeyState(false);
        pokey.SetBreakKeyState(false, true);
        g_QVLCNetplay <<= "lockstep entry: normalized POKEY shift/ctrl/break key state\n";
    }
    if (g.host)
        g.host->ClearSpeedControls();
    g_QVLCNetplay <<= "lockstep entry: cleared warp/slow/speed-mod\n";
}

bool Capturing() { return g.host && g.host->IsCapturing(); }



// ---- polling

// Whether the coordinator was destroyed.
bool PollCoord(std::unique_ptr<Coordinator>& c, int& terminalTicks, uint64 now) {
    if (!c)
        return false;
    c->Poll(now);
    if (c->GetPhase() == Phase::Resyncing) {
        QVSimulator* sim = Sim();
        if (sim && !sim->IsPaused()) {
            sim->Pause();
            // Set only when the pause is made here, which tells Poll that it may resume the
            // machine later.
            g.resyncOwnsPause = true;
        }
        // Both sides load the state at the same scheduler time (LoadResyncState), the host
        // its own capture.
        if (c->IsCaptureRequested()) {
            std::vector<uint8> state;
            // The host reloads its own capture, so both machines have gone through the same rebase
            // and the same reader. If either step fails, the empty submission below passes the
            // failure on to the coordinator.
            if (sim && QVNetplay::CaptureSavestate(*sim, state) && LoadResyncState(*sim, state))
                c->SubmitResyncCapture(state.data(), state.size());
            else
                c->SubmitResyncCapture(nullptr, 0);
        }
        if (c->IsResyncPayloadComplete()) {
            // The receiver bounds the state it takes (kMaxResyncStateBytes); it goes only through
            // the save-state reader.
            const std::vector<uint8>& bytes = c->GetReceivedBytes();
            if (sim && LoadResyncState(*sim, bytes))
                c->AcknowledgeResyncApplied();
            else
                c->End(kEndResyncUnloadable);
        }
    }
    if (IsTerminal(c->GetPhase())) {
        // The first terminal poll keeps the coordinator, so that its phase and message can still
        // be read until the next one. The counter goes 0 to 1 on the first poll; on the second,
        // `before` is 1 and the coordinator is destroyed.
        const int before = terminalTicks++;
        if (before <= 0)
            return false;
        if (g.lastCoord == c.get()) {
            g.lastCoord = nullptr;
            g.lastFrame = -1;
        }
        c.reset();
        terminalTicks = 0;
        return true;
    }
    terminalTicks = 0;
    return false;
}

void LogBreakdown(const char* prefix, const QVNetplay::SimHashBreakdown& b) {
    g_QVLCNetplay("%s total=%08x cpu=%08x ram0=%08x ram1=%08x ram2=%08x ram3=%08x gtia=%08x antic=%08x pokey=%08x "
                  "schedTick=%08x\n",
                  prefix, b.total, b.cpu, b.ram0, b.ram1, b.ram2, b.ram3, b.gtia, b.antic, b.pokey, b.schedTick);
}

QVNetplay::NetSimHashDiag Diag(uint32 frame, const QVNetplay::SimHashBreakdown& b) {
    QVNetplay::NetSimHashDiag d;
    d.frame = frame;
    d.reserved = 0;
    d.total = b.total;
    d.cpu = b.cpu;
    d.ram0 = b.ram0;
    d.ram1 = b.ram1;
    d.ram2 = b.ram2;
    d.ram3 = b.ram3;
    d.gtia = b.gtia;
    d.antic = b.antic;
    d.pokey = b.pokey;
    d.schedTick = b.schedTick;
    return d;
}

// FNV-1a over one 256-byte page. Comparing these values between the two logs narrows a desync down
// to single pages.
uint32 PageHash(const uint8* p) {
    uint32 h = 0x811C9DC5u;
    for (int i = 0; i < 256; ++i)
        h = (h ^ p[i]) * 0x01000193u;
    return h;
}

// Reads 64 KB from `ram`: four banks of 64 pages, the last one starting at 0xC000 + 0x3F00 =
// 0xFF00.
void LogDesyncPages(const uint8* ram) {
    static const char* const kBanks[4] = {"ram0", "ram1", "ram2", "ram3"};
    for (int bank = 0; bank < 4; ++bank) {
        // Holds a full row: 15 characters of prefix, 64 pages of 9 characters and the terminator
        // make 592. The check in the loop stops before snprintf would have to cut an entry.
        char line[593];
        int len = snprintf(line, sizeof line, "page-hash %s:", kBanks[bank]);
        for (int page = 0; page < 64; ++page) {
            if (len + 9 >= (int)sizeof line)
                break;
            len += snprintf(line + len, sizeof line - (size_t)len, " %08x", PageHash(ram + bank * 0x4000 + page * 256));
        }
        g_QVLCNetplay("desync %s\n", line);
    }
    char zp[800];
    int len = snprintf(zp, sizeof zp, "zp[$00..$FF]:");
    for (int i = 0; i < 256; ++i) {
        if (len + 3 >= (int)sizeof zp)
            break;
        len += snprintf(zp + len, sizeof zp - (size_t)len, " %02X", ram[i]);
    }
    g_QVLCNetplay("desync %s\n", zp);
}

}  // namespace

// The host is not owned; it must outlive its use here or be replaced with null, which the other
// functions test for.
void SetHost(IHost* host) { g.host = host; }

void Poll(uint64 now) {
    // 1. Hosted games.
    for (size_t i = 0; i < g.hosts.size();) {
        if (PollCoord(g.hosts[i].coord, g.hosts[i].terminalTicks, now))
            g.hosts.erase(g.hosts.begin() + (std::ptrdiff_t)i);
        else
            ++i;
    }
    // 2. The joiner, with the phase it would leave behind.
    if (g.joiner) {
        // Read before PollCoord, which may destroy the joiner. A joiner that turns terminal during
        // one Poll is kept by it, recorded here by the next and destroyed right after, so its
        // result isn't lost.
        const Phase p = g.joiner->GetPhase();
        if (IsTerminal(p)) {
            g.lastJoinPhase = p == Phase::Idle ? 1 : UiPhase((uint8)p);
            g.lastJoinError = g.joiner->GetMessage();
        }
        PollCoord(g.joiner, g.joinerTerminalTicks, now);
    }
    // 3. Lockstep entry or exit. A session that is resyncing keeps the capture on: its return
    // to the lockstep resumes from the transferred state, which a second normalisation (a cold
    // reset) would throw away.
    if (Lockstepping()) {
        // Only the first Poll after entry finds the capture off; later ones, and the return from a
        // resync, skip the normalisation.
        if (!Capturing())
            EnterLockstep();
    } else if (Capturing() && !AnyInPhase(Phase::Resyncing)) {
        // g.host can't be null here, because Capturing() tests it first.
        g.host->EndCapture();
        g_QVLCNetplay <<= "input: EndSession\n";
        if (QVSimulator* sim = Sim())
            sim->GetGTIA().SetNoFrameDrop(false);
    }
    // 4-5. A pause a resync made is lifted once the session runs again or is over.
    if (QVSimulator* sim = Sim()) {
        // The machine may have been resumed from elsewhere. The mark is dropped then, so that a
        // later pause by the user isn't mistaken for the resync's.
        if (!sim->IsPaused()) {
            g.resyncOwnsPause = false;
        } else if (g.resyncOwnsPause && Lockstepping()) {
            g_QVLCNetplay <<= "post-resync: sim was paused, resuming\n";
            sim->Resume();
            g.resyncOwnsPause = false;
        } else if (g.resyncOwnsPause && !AnyLive()) {
            g_QVLCNetplay <<= "session ended with sim paused (resync interrupted), resuming\n";
            sim->Resume();
            g.resyncOwnsPause = false;
        }
    }
}

// True without a session, so a machine outside netplay is not held back.
bool CanAdvanceThisTick() {
    Coordinator* c = Lockstepping();
    return !c || c->GetLoop().CanAdvance();
}

void SubmitLocalInput() {
    Coordinator* c = Lockstepping();
    if (!c)
        return;
    // A pass that could not run its frame comes back for the same frame: the input filed then
    // may already be on its way to the peer, and replacing it would make the two sides differ.
    const QVNetplay::LockstepLoop& loop = c->GetLoop();
    QVNetplay::NetInput held;
    // The input sampled now is meant for a later frame: at currentFrame 100 with inputDelay 3 the
    // slot checked is frame 103. If it is taken, this pass has already been tried once.
    if (loop.GetLocalInput(loop.currentFrame + loop.inputDelay, held))
        return;
    QVNetplay::NetInput in;
    in.bits = g.host ? g.host->PollCapture() : 0;
    in.aux = 0;
    c->SubmitLocalInput(in);
}

void ApplyFrameInputsToSim() {
    Coordinator* c = Lockstepping();
    if (!c)
        return;
    QVNetplay::NetInput p1{}, p2{};
    if (c->GetLoop().GetInputsForCurrentFrame(p1, p2) && g.host)
        g.host->ApplyFrameInputs(p1, p2);
}

// Call once after each completed machine frame. The hash is taken before the coordinator hears of
// the frame, so it describes the state at that frame's end.
void OnFrameAdvanced() {
    Coordinator* c = Lockstepping();
    QVSimulator* sim = Sim();
    if (!c || !sim)
        return;
    const char* role = c->GetRole() == Coordinator::Role::Joiner ? "joiner" : "host";
    const uint32 hash = QVNetplay::ComputeSimStateHash(*sim);
    // Detail for the first frame is recorded even when the sides agree: a difference here points
    // to the entry normalisation and not to later play.
    if (c->GetLoop().currentFrame == 0) {
        QVNetplay::SimHashBreakdown b;
        QVNetplay::ComputeSimStateHashBreakdown(*sim, b);
        char prefix[64];
        snprintf(prefix, sizeof prefix, "frame0 breakdown (role=%s):", role);
        LogBreakdown(prefix, b);
        KQStringA pokey;
        sim->GetPokey().DescribeNetplayDeterminismFingerprint(pokey);
        g_QVLCNetplay("frame0 POKEY (role=%s): %s\n", role, pokey.c_str());
        c->SubmitLocalSimHashDiag(Diag(0, b));
    }
    c->OnFrameAdvanced(hash);
    const sint64 desync = c->GetLoop().desyncFrame;
    if (desync >= 0) {
        // desyncFrame stays set over many frames; the costly breakdown and page dump are made only
        // when the session or the frame number is new.
        if (c != g.lastCoord || desync != g.lastFrame) {
            g.lastCoord = c;
            g.lastFrame = desync;
            QVNetplay::SimHashBreakdown b;
            QVNetplay::ComputeSimStateHashBreakdown(*sim, b);
            char prefix[64];
            snprintf(prefix, sizeof prefix, "desync breakdown @frame %lld:", (long long)desync);
            LogBreakdown(prefix, b);
            if (const uint8* ram = sim->GetRawMemory())
                LogDesyncPages(ram);
            c->SubmitLocalSimHashDiag(Diag((uint32)desync, b));
        }
    } else if (c == g.lastCoord) {
        // The desync is gone, for example after a resync, so the next one is logged even if it has
        // the same frame number.
        g.lastCoord = nullptr;
        g.lastFrame = -1;
    }
}

// Runs until ANTIC's frame counter changes. False means that the frame wasn't completed: Advance
// returned 0 or the bound was reached.
bool RunOneMachineFrame(QVSimulator& sim) {
    const uint32 start = sim.GetAntic().mFrame;
    // A frame is some 30,000 cycles; the bound only stops a machine that no longer runs.
    for (int i = 0; i < 100000 && sim.GetAntic().mFrame == start; ++i)
        if (sim.Advance(false) == 0)
            return false;
    return sim.GetAntic().mFrame != start;
}

// True only when a whole frame was run and reported. On false the caller may simply try again: the
// frame has not been counted, and SubmitLocalInput keeps the input already filed for it.
bool GateAndRunFrame(QVSimulator& sim, const std::function<uint64()>& now, const std::function<void()>& sleep1ms) {
    if (!IsLockstepping())
        return false;
    // A session that entered the lockstep after this pass's Poll (the joiner acknowledging its
    // game data in between) is normalised before its first frame, not after it.
    if (!Capturing())
        EnterLockstep();
    SubmitLocalInput();
    const uint64 start = now();
    while (!CanAdvanceThisTick()) {
        const uint64 t = now();
        // Waits for the peer a little over 11 ms at most, then gives control back to the caller.
        // Started at 1000, it still waits at 1011 and gives up at 1012.
        if (t - start > 11)
            return false;
        sleep1ms();
        // Polling inside the wait is what lets the peer's input arrive. It can also end the
        // session or start a resync, so the phase is checked again before the loop goes on.
        Poll(now());
        if (!IsLockstepping())
            return false;
    }
    ApplyFrameInputsToSim();
    // OnFrameAdvanced is skipped for an unfinished frame; counting it would hash a state from the
    // middle of a frame.
    if (!RunOneMachineFrame(sim))
        return false;
    OnFrameAdvanced();
    return true;
}

// Ends every session before destroying it and doesn't wait for the terminal polls. The capture is
// closed here as well, since no later Poll need come to do it.
void Shutdown() {
    for (HostSlot& s : g.hosts)
        EndCoordinator(s.coord.get());
    while (!g.hosts.empty())
        g.hosts.pop_back();
    EndCoordinator(g.joiner.get());
    g.joiner.reset();
    g.joinerTerminalTicks = 0;
    g.lastCoord = nullptr;
    g.lastFrame = -1;
    if (g.cleanupHook)
        g.cleanupHook();
    if (Capturing())
        g.host->EndCapture();
}

bool IsActive() { return AnyLive(); }

bool IsSessionEngaged() {
    // Leaves out terminal phases and those numbered 0 or 1, so unlike IsActive it can be false
    // while a live session is still in its first phase.
    auto engaged = [](const Coordinator* c) { return c && IsLive(c->GetPhase()) && (uint8)c->GetPhase() > 1; };
    for (HostSlot& s : g.hosts)
        if (engaged(s.coord.get()))
            return true;
    return engaged(g.joiner.get());
}

bool IsLockstepping() { return Lockstepping() != nullptr; }
void SetSessionEndCleanupHook(void (*hook)()) { g.cleanupHook = hook; }
void SetLibraryLookupHook(LibraryLookup lookup) { g.libraryLookup = std::move(lookup); }

// ---- hosting

bool StartHost(const char* offerId, uint16 port, const char* handle, const char* gameName, uint64 kernelId,
               uint64 basicId, uint64 hostValue, uint16 inputDelay, const uint8* joinCode,
               const QVNetplay::NetBootConfig& boot) {
    if (!offerId || !*offerId)
        return false;
    // Keeps offer ids unique, which FindSlot relies on. A game already hosted under this id is
    // ended even if BeginHost then fails.
    StopHost(offerId);
    std::unique_ptr<Coordinator> c = NewCoordinator();
    if (!c->BeginHost(port, handle, gameName, kernelId, basicId, hostValue, inputDelay, joinCode, boot))
        return false;
    g.hosts.push_back(HostSlot{offerId, std::move(c), 0});
    return true;
}

// Ends and removes the game at once, without the extra poll that PollCoord allows, so its phase
// and message can't be read afterwards.
void StopHost(const char* offerId) {
    if (!offerId || !*offerId)
        return;
    EndCoordinator(FindHost(offerId));
    for (size_t i = 0; i < g.hosts.size();) {
        if (g.hosts[i].offerId == offerId) {
            if (g.lastCoord == g.hosts[i].coord.get()) {
                g.lastCoord = nullptr;
                g.lastFrame = -1;
            }
            g.hosts.erase(g.hosts.begin() + (std::ptrdiff_t)i);
        } else {
            ++i;
        }
    }
}

bool HostExists(const char* offerId) { return FindSlot(offerId) != nullptr; }

uint8 HostPhase(const char* offerId) {
    const Coordinator* c = FindHost(offerId);
    // UiPhase gives 1 or more for a known phase, which leaves 0 to mean that there is no such
    // game.
    return c ? UiPhase((uint8)c->GetPhase()) : 0;
}

uint16 HostBoundPort(const char* offerId) {
    const Coordinator* c = FindHost(offerId);
    return c ? c->BoundPort() : 0;
}

std::string HostLastError(const char* offerId) {
    const Coordinator* c = FindHost(offerId);
    return c ? c->GetMessage() : std::string();
}

void SubmitHostSnapshot(const char* offerId, const uint8* bytes, size_t size) {
    if (Coordinator* c = FindHost(offerId))
        c->SubmitSnapshotForUpload(bytes, size);
}

void HostSetPromptAccept(const char* offerId, bool on) {
    if (Coordinator* c = FindHost(offerId))
        c->SetPromptAccept(on);
}

size_t HostPendingCount(const char* offerId) {
    const Coordinator* c = FindHost(offerId);
    return c ? c->PendingCount() : 0;
}

bool HostHasPendingDecision(const char* offerId) { return HostPendingCount(offerId) > 0; }

bool HostPendingAt(const char* offerId, size_t index, char* buffer, size_t size, uint64* arrivalMs) {
    // The outputs are cleared first, so they hold an empty handle and time 0 when the call returns
    // false.
    if (buffer && size > 0)
        buffer[0] = 0;
    if (arrivalMs)
        *arrivalMs = 0;
    const Coordinator* c = FindHost(offerId);
    if (!c || index >= c->PendingCount())
        return false;
    if (buffer && size > 0) {
        const std::string handle = c->PendingJoinerHandle(index);
        // One byte is kept for the terminator: "abcdef" into a buffer of 4 gives "abc".
        const size_t n = std::min(handle.size(), size - 1);
        memcpy(buffer, handle.data(), n);
        buffer[n] = 0;
    }
    if (arrivalMs)
        *arrivalMs = c->PendingArrivedMs(index);
    return true;
}

bool HostPendingJoinerHandle(const char* offerId, char* buffer, size_t size) {
    return HostPendingAt(offerId, 0, buffer, size, nullptr);
}

void HostAcceptPending(const char* offerId, size_t index) {
    if (Coordinator* c = FindHost(offerId))
        c->AcceptPendingJoiner(index);
}

void HostRejectPending(const char* offerId, size_t index) {
    if (Coordinator* c = FindHost(offerId))
        c->RejectPendingJoiner(index);
}

uint8 HostPeerPath(const char* offerId) { return PathNumber(FindHost(offerId)); }

void HostSetRelayContext(const char* offerId, const char* sessionId, const char* lobbyHost) {
    Coordinator* c = FindHost(offerId);
    uint8 id[16];
    if (c && sessionId && QVNetplay::UuidHexToBytes16(sessionId, id))
        c->SetRelayContext(id, lobbyHost);
}

void HostIngestPeerHint(const char* offerId, const char* nonceText, const char* candidatesText) {
    Coordinator* c = FindHost(offerId);
    if (!c)
        return;
    uint8 nonce[16];
    // Never fails: text that is missing or stops early leaves the remaining nonce bytes zero, and
    // the hint is passed on all the same.
    ParseNonceText(nonceText, nonce);
    c->IngestPeerHint(nonce, candidatesText);
}

std::string LockstepOfferId() {
    for (HostSlot& s : g.hosts)
        if (s.coord && s.coord->GetPhase() == Phase::Lockstepping)
            return s.offerId;
    return {};
}

// ---- joining

namespace {

// Leaves a fresh joiner with no trace of the former one, whose phase or error would otherwise be
// reported for the new attempt.
void ReplaceJoiner() {
    if (g.joiner) {
        g.joiner->End(kEndLocal);
        if (g.lastCoord == g.joiner.get()) {
            g.lastCoord = nullptr;
            g.lastFrame = -1;
        }
        g.joiner.reset();
    }
    g.lastJoinPhase = 0;
    g.lastJoinError.clear();
    g.joinerTerminalTicks = 0;
    g.joiner = NewCoordinator();
}

}  // namespace

bool StartJoin(const char* candidatesText, const char* handle, uint64 kernelId, uint64 basicId, bool termsAccepted,
               const uint8* joinCode) {
    ReplaceJoiner();
    // On false the joiner stays in place, so its message can be read until Poll drops it.
    return g.joiner->BeginJoinMulti(candidatesText, 0, handle, kernelId, basicId, termsAccepted ? 1 : 0, joinCode);
}

bool StartJoinRelay(const char* lobbyEndpoint, const char* sessionId, const char* handle, uint64 kernelId,
                    uint64 basicId, bool termsAccepted, const uint8* joinCode) {
    // Both argument checks come before ReplaceJoiner, so a malformed request doesn't end a join
    // already running. The error stored here shows through JoinPhase only when no joiner exists.
    if (!lobbyEndpoint || !*lobbyEndpoint || !sessionId || !*sessionId) {
        g.lastJoinError = "missing lobby endpoint or session id";
        g.lastJoinPhase = 10;
        return false;
    }
    uint8 id[16];
    if (!QVNetplay::UuidHexToBytes16(sessionId, id)) {
        g.lastJoinError = "malformed session id";
        g.lastJoinPhase = 10;
        return false;
    }
    ReplaceJoiner();
    return g.joiner->BeginJoinRelay(lobbyEndpoint, id, 0, handle, kernelId, basicId, termsAccepted ? 1 : 0, joinCode);
}

// Also clears the remembered phase and error, so JoinPhase gives 0 afterwards, unlike after a join
// that ended by itself.
void StopJoin() {
    if (g.joiner) {
        g.joiner->End(kEndLocal);
        if (g.lastCoord == g.joiner.get()) {
            g.lastCoord = nullptr;
            g.lastFrame = -1;
        }
        g.joiner.reset();
    }
    g.joinerTerminalTicks = 0;
    g.lastJoinPhase = 0;
    g.lastJoinError.clear();
}

bool JoinExists() { return g.joiner != nullptr; }

uint8 JoinPhase() { return g.joiner ? UiPhase((uint8)g.joiner->GetPhase()) : g.lastJoinPhase; }

std::string JoinLastError() {
    // A joiner without a message of its own falls back to the stored error.
    if (g.joiner && !g.joiner->GetMessage().empty())
        return g.joiner->GetMessage();
    return g.lastJoinError;
}

uint16 JoinLastRejectReason() { return g.joiner && g.joiner->rejectSeen ? g.joiner->GetLastRejectReason() : 0; }

// Gives out a pointer into the joiner's data, not a copy: use it before the joiner is stopped,
// replaced or dropped by Poll. Null and 0 mean that nothing has been received.
void GetReceivedSnapshot(const uint8** bytes, size_t* size) {
    const uint8* b = nullptr;
    size_t n = 0;
    if (g.joiner && !g.joiner->GetReceivedBytes().empty()) {
        b = g.joiner->GetReceivedBytes().data();
        n = g.joiner->GetReceivedBytes().size();
    }
    if (bytes)
        *bytes = b;
    if (size)
        *size = n;
}

void AcknowledgeSnapshotApplied() {
    if (g.joiner)
        g.joiner->AcknowledgeSnapshotApplied();
}

QVNetplay::NetBootConfig JoinBootConfig() { return g.joiner ? g.joiner->GetBootConfig() : QVNetplay::NetBootConfig{}; }

uint8 JoinerPeerPath() { return PathNumber(g.joiner.get()); }

void JoinerSetRelayContext(const char* sessionId, const char* lobbyHost) {
    uint8 id[16];
    if (g.joiner && sessionId && QVNetplay::UuidHexToBytes16(sessionId, id))
        g.joiner->SetRelayContext(id, lobbyHost);
}

// The buffer needs 33 bytes: 32 lower-case digits and the terminator. A byte 0xA7 becomes "a7",
// the form that ParseNonceText reads back.
bool JoinerGetSessionNonceHex(char* buffer) {
    if (!g.joiner || !buffer)
        return false;
    uint8 nonce[16];
    g.joiner->GetSessionNonce(nonce);
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        buffer[2 * i] = kDigits[nonce[i] >> 4];
        buffer[2 * i + 1] = kDigits[nonce[i] & 15];
    }
    buffer[32] = 0;
    return true;
}

uint16 JoinerBoundPort() { return g.joiner ? g.joiner->BoundPort() : 0; }

size_t JoinerBuildLocalCandidates(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    if (!g.joiner || !g.joiner->transport)
        return 0;
    const uint16 port = g.joiner->BoundPort();
    if (port == 0)
        return 0;
    std::vector<std::string> addresses;
    QVNetplay::UdpTransport::EnumerateLocalIPv4s(addresses);
    return BuildCandidateText(addresses, port, buffer, size);
}

// ---- session status and control

uint32 CurrentFrame() {
    const Coordinator* c = Lockstepping();
    return c ? c->GetLoop().currentFrame : 0;
}

uint32 CurrentInputDelay() {
    const Coordinator* c = Lockstepping();
    return c ? c->GetLoop().inputDelay : 0;
}

bool IsDesynced(sint64* frame) {
    const Coordinator* c = Lockstepping();
    // Any value from 0 up is a desynced frame, frame 0 included; -1 stands for no desync and for
    // no session in lockstep.
    const sint64 f = c ? c->GetLoop().desyncFrame : -1;
    if (frame)
        *frame = f;
    return f >= 0;
}

// The counters cover both directions: the first pair is filled from the receiver, the second from
// the sender. All are zeroed first, so they read 0 when no session is resyncing. A resyncing
// joiner is preferred to a hosted game.
bool IsResyncing(uint32* chunksReceived, uint32* chunksTotalRx, uint32* chunksAcked, uint32* chunksTotalTx) {
    for (uint32* p : {chunksReceived, chunksTotalRx, chunksAcked, chunksTotalTx})
        if (p)
            *p = 0;
    const Coordinator* c = nullptr;
    if (g.joiner && g.joiner->GetPhase() == Phase::Resyncing) {
        c = g.joiner.get();
    } else {
        for (HostSlot& s : g.hosts)
            if (s.coord && s.coord->GetPhase() == Phase::Resyncing) {
                c = s.coord.get();
                break;
            }
    }
    if (!c)
        return false;
    if (chunksReceived)
        *chunksReceived = c->GetReceiver().receivedCount;
    if (chunksTotalRx)
        *chunksTotalRx = c->GetReceiver().chunkCount;
    if (chunksAcked)
        *chunksAcked = c->GetSender().ackedCount;
    if (chunksTotalTx)
        *chunksTotalTx = c->GetSender().chunkCount;
    return true;
}

uint8 ActivePeerPath() { return PathNumber(Lockstepping()); }

uint64 MsSinceLastPeerPacket(uint64 now) {
    const Coordinator* c = Lockstepping();
    return c ? MsSince(now, c->GetLoop().lastPeerPacketMs) : kNever;
}

uint64 MsSincePeerPhase(uint64 now) {
    const Coordinator* c = Lockstepping();
    return c ? MsSince(now, c->GetPeerPhaseRxMs()) : kNever;
}

uint64 MsSincePeerHeartbeat(uint64 now) {
    const Coordinator* c = Lockstepping();
    return c ? MsSince(now, c->GetPeerHeartbeatRxMs()) : kNever;
}

uint8 GetPeerPhase() {
    const Coordinator* c = Lockstepping();
    return c ? UiPhase(c->GetPeerPhase()) : 0;
}

QVNetplay::NetHeartbeat GetPeerHeartbeat() {
    QVNetplay::NetHeartbeat h;
    if (const Coordinator* c = Lockstepping())
        h = c->GetPeerHeartbeat();
    // These two fields are set to fixed values whether or not a heartbeat was copied, so callers
    // can't use them to tell if one arrived.
    h.magic = 0;
    h.constantOne = 1;
    return h;
}

bool SendEmote(uint8 emoteId) {
    Coordinator* c = Lockstepping();
    if (!c)
        return false;
    c->SendEmote(emoteId);
    return true;
}

// Ends the sessions but leaves the coordinators in place; Poll removes each after two terminal
// polls in a row and closes the capture.
void DisconnectActive() {
    for (HostSlot& s : g.hosts)
        EndCoordinator(s.coord.get());
    EndCoordinator(g.joiner.get());
    g.lastJoinPhase = 0;
    g.lastJoinError.clear();
    if (g.cleanupHook)
        g.cleanupHook();
}

// ---- helpers

uint8 UiPhase(uint8 p) {
    // Indexed by the coordinator's phase number. The UI numbers are one higher up to 6, which
    // gives 7; then 7 gives 11, and 8 to 10 keep their value. Anything larger gives 0.
    static const uint8 kUi[11] = {1, 2, 3, 4, 5, 6, 7, 11, 8, 9, 10};
    return p <= 10 ? kUi[p] : 0;
}

// Reads up to 32 hex digits of either case. It stops at the first character that isn't one and
// keeps the pairs before it: "a1b2c" gives A1 B2 and fourteen zero bytes.
void ParseNonceText(const char* text, uint8 (&out)[16]) {
    memset(out, 0, sizeof out);
    if (!text)
        return;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < 16; ++i) {
        const int hi = digit(text[2 * i]);
        // The terminator fails this test, so text[2 * i + 1] is never read past the end of a short
        // string.
        if (hi < 0)
            return;
        const int lo = digit(text[2 * i + 1]);
        if (lo < 0)
            return;  // a trailing unpaired digit is ignored
        out[i] = (uint8)(hi << 4 | lo);
    }
}

size_t BuildCandidateText(const std::vector<std::string>& addresses, uint16 port, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    if (port == 0)
        return 0;
    std::string text;
    for (const std::string& a : addresses) {
        if (!text.empty())
            text += ';';
        text += a + ":" + std::to_string(port);
    }
    if (!text.empty())
        text += ';';
    text += "127.0.0.1:" + std::to_string(port);
    // Longer text is cut to fit, and the result counts the bytes written without the terminator.
    const size_t n = std::min(text.size(), size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}

}  // namespace QVNetplayGlue
