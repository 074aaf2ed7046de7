// The bridge's verbs: each handler takes the simulator and the command's tokens (token 0 the
// verb), checks every argument before it changes anything, and returns one complete reply line;
// a refusal reads "VERB: reason". The state readers change nothing in the machine and read memory
// only through side-effect-free debug reads. Input a client injects (sticks, triggers, console
// switches) is kept in one record so that all of it can be undone when the client goes.
#pragma once

#include <frontend/automation/bridgecodec.h>

#include <string>

class QVSimulator;

namespace QVBridge {

// Consumes at most one complete line of the client's input, runs it and sends its reply; false
// when no line can run (none complete, a FRAME countdown, or replies still queued).
bool TryDispatchOneLine(QVSimulator& sim);

// Reply bodies of the chip verbs, reused by HWSTATE.
std::string BuildCpuPayload(QVSimulator& sim);
std::string BuildAnticPayload(QVSimulator& sim);
std::string BuildGtiaPayload(QVSimulator& sim);
std::string BuildPokeyPayload(QVSimulator& sim);
std::string BuildPiaPayload(QVSimulator& sim);

// Machine state and palette.
std::string CmdRegs(QVSimulator& sim, const Tokens& tokens);
std::string CmdPeek(QVSimulator& sim, const Tokens& tokens);
std::string CmdPeek16(QVSimulator& sim, const Tokens& tokens);
std::string CmdAntic(QVSimulator& sim, const Tokens& tokens);
std::string CmdGtia(QVSimulator& sim, const Tokens& tokens);
std::string CmdPokey(QVSimulator& sim, const Tokens& tokens);
std::string CmdPia(QVSimulator& sim, const Tokens& tokens);
std::string CmdDlist(QVSimulator& sim, const Tokens& tokens);
std::string CmdHwstate(QVSimulator& sim, const Tokens& tokens);
std::string CmdPalette(QVSimulator& sim, const Tokens& tokens);
std::string CmdPaletteLoadAct(QVSimulator& sim, const Tokens& tokens);
std::string CmdPaletteReset(QVSimulator& sim, const Tokens& tokens);

// Memory writes and input.
std::string CmdPoke(QVSimulator& sim, const Tokens& tokens);
std::string CmdPoke16(QVSimulator& sim, const Tokens& tokens);
std::string CmdHwPoke(QVSimulator& sim, const Tokens& tokens);
std::string CmdMemDump(QVSimulator& sim, const Tokens& tokens);
std::string CmdMemLoad(QVSimulator& sim, const Tokens& tokens);
std::string CmdJoy(QVSimulator& sim, const Tokens& tokens);
std::string CmdKey(QVSimulator& sim, const Tokens& tokens);
std::string CmdConsol(QVSimulator& sim, const Tokens& tokens);

// Media, save states, resets and the bare boot. BOOT, MOUNT, STATE_SAVE and STATE_LOAD queue the
// user interface's deferred action and answer before it runs; the lines after them wait until the
// main loop has carried it out (the server holds them until its next pass).
std::string CmdBoot(QVSimulator& sim, const Tokens& tokens);
std::string CmdBootBare(QVSimulator& sim, const Tokens& tokens);
std::string CmdMount(QVSimulator& sim, const Tokens& tokens);
std::string CmdColdReset(QVSimulator& sim, const Tokens& tokens);
std::string CmdWarmReset(QVSimulator& sim, const Tokens& tokens);
std::string CmdStateSave(QVSimulator& sim, const Tokens& tokens);
std::string CmdStateLoad(QVSimulator& sim, const Tokens& tokens);
// A cold (or warm) reset that leaves the machine paused when it was and running otherwise, also
// when it had stopped without being paused (at a breakpoint).
void ResetKeepingPause(QVSimulator& sim, bool cold);
// The bare-boot program's file, this user's own with mode 0600: written (again) when missing or
// changed; empty when it cannot be.
std::string EnsureBareStubXexPath();
// Removes the file at shutdown.
void RemoveBareStubXex();
// Whether a deferred action was queued since the last call (which clears it): the server runs
// no further line until the main loop has carried it out.
bool TakeDeferredQueued();

// Configuration.
std::string BuildConfigPayload(QVSimulator& sim);
std::string CmdConfig(QVSimulator& sim, const Tokens& tokens);

// Memory map and chip inspection.
std::string CmdMemMap(QVSimulator& sim, const Tokens& tokens);
std::string CmdBankInfo(QVSimulator& sim, const Tokens& tokens);
std::string CmdCartInfo(QVSimulator& sim, const Tokens& tokens);
std::string CmdPmg(QVSimulator& sim, const Tokens& tokens);
std::string CmdAudioState(QVSimulator& sim, const Tokens& tokens);

// Profiler and verifier.
std::string CmdProfileStart(QVSimulator& sim, const Tokens& tokens);
std::string CmdProfileStop(QVSimulator& sim, const Tokens& tokens);
std::string CmdProfileStatus(QVSimulator& sim, const Tokens& tokens);
std::string CmdProfileDump(QVSimulator& sim, const Tokens& tokens);
std::string CmdProfileDumpTree(QVSimulator& sim, const Tokens& tokens);
std::string CmdVerifierStatus(QVSimulator& sim, const Tokens& tokens);
std::string CmdVerifierSet(QVSimulator& sim, const Tokens& tokens);

// Screen capture: the last completed frame as a PNG file or as raw XRGB8888 pixels.
std::string CmdScreenshot(QVSimulator& sim, const Tokens& tokens);
std::string CmdRawScreen(QVSimulator& sim, const Tokens& tokens);
std::string CmdRenderFrame(QVSimulator& sim, const Tokens& tokens);

// The debugger: disassembly, the CPU's history, expressions, the call stack, user breakpoints
// and watches, symbols and a memory search.
std::string CmdDisasm(QVSimulator& sim, const Tokens& tokens);
std::string CmdHistory(QVSimulator& sim, const Tokens& tokens);
std::string CmdEval(QVSimulator& sim, const Tokens& tokens);
std::string CmdCallStack(QVSimulator& sim, const Tokens& tokens);
std::string CmdBpSet(QVSimulator& sim, const Tokens& tokens);
std::string CmdWatchSet(QVSimulator& sim, const Tokens& tokens);
std::string CmdBpClear(QVSimulator& sim, const Tokens& tokens);
std::string CmdBpClearAll(QVSimulator& sim, const Tokens& tokens);
std::string CmdBpList(QVSimulator& sim, const Tokens& tokens);
std::string CmdSymLoad(QVSimulator& sim, const Tokens& tokens);
std::string CmdSymResolve(QVSimulator& sim, const Tokens& tokens);
std::string CmdSymLookup(QVSimulator& sim, const Tokens& tokens);
std::string CmdMemSearch(QVSimulator& sim, const Tokens& tokens);

// The injected-input record: a PIA input slot taken on the first poll, everything a client holds
// released when it goes, and the slot freed at shutdown.
void InitWriteCommands(QVSimulator& sim);
void CleanupInjectedInput(QVSimulator& sim);
void ShutdownWriteCommands(QVSimulator& sim);

}  // namespace QVBridge

// Queue the user interface's deferred actions for a boot, a disk mount (drive 0 is D1:), a state
// load (then resume) and a state save, as the menus do; false, with nothing queued, for an empty
// path or one holding a NUL byte. Any thread.
bool QVBridgeDispatchBoot(QVSimulator& sim, const std::string& path);
bool QVBridgeDispatchMount(QVSimulator& sim, const std::string& path, int drive);
bool QVBridgeDispatchStateLoad(QVSimulator& sim, const std::string& path);
bool QVBridgeDispatchStateSave(QVSimulator& sim, const std::string& path);
