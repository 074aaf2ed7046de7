// One side of an online-play session in a process of its own, for the two-process tests: a
// headless XL on the built-in OS, the real glue, coordinator and input application, and a seeded
// input script. The test drives it on its own clock through standard input:
//   step NOW   one main-loop pass at NOW ms; prints "frame F STATEHASH FRAMEHASH" for a frame
//              run, "desync F" when the session first sees a desync at F, "error TEXT" when this
//              side's session has finished with that message, then "ok PHASE" (the UI phase of
//              this side's coordinator)
//   quit       the session and its settings profile end; prints "end profile ID cart N" (the
//              current settings profile, whether cartridge slot 0 still holds an image)
// Every line of the online-play log channel comes out as "log TEXT" as it is written.
//
// Arguments:
//   --host                 host the game given by --game (a cartridge image, also sent as the
//                          game data); prints "port N" once it listens
//   --join PORT|ADDR:PORT  join the host there (directly, or through a proxy)
//   --join-relay ADDR:PORT join through the lobby relay there (needs --session)
//   --relay ADDR:PORT      (host) the lobby relay, for a joiner that comes through it
//   --session HEX          the lobby session id (32 hexadecimal digits)
//   --seed N, --delay N    the input script's seed, the host's input delay (3)
//   --code-digest HEX      (host) a private game: the entry code's digest (32 hexadecimal
//                          digits) a joiner's Hello must carry
//   --poke FRAME ADDR VALUE  a byte of RAM altered after that frame (may be given again)
//   --png FRAME FILE       the picture of that frame written as a PNG file, to look at
//   --settings             run on the settings store in $XDG_CONFIG_HOME as the program does:
//                          loaded from disk, recovered from a crashed session, the last profile
//                          loaded (a new user profile when it is the global one), and the
//                          session played on the online-play profile; prints
//                          "profile ID recovered N" at the start and "session ID" when the
//                          session profile is in force
// The joiner checks the game data it receives, stores it in the game cache and boots it from
// there.

#include <base/registry.h>
#include <base/settingsfile.h>
#include <core/configvar.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <devices/cartridge/cartridgeport.h>
#include <machine/headlessmachine.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <media/cart/cartridgeimage.h>
#include <media/machinemedia.h>
#include <netplay/inputword.h>
#include <netplay/netplaycache.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>
#include <netplay/netplayprofile.h>
#include <netplay/netplaystate.h>
#include <netplay/receivedgame.h>
#include <netplay/udptransport.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qvnetpeer {

uint32 Fnv(uint32 h, uint32 v) {
    for (int i = 0; i < 4; ++i)
        h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x01000193u;
    return h;
}

uint32 ScriptWord(uint32 seed, uint32 n) {
    const uint32 h = Fnv(Fnv(0x811C9DC5u, seed), n);
    uint32 w = h & 0x10F;
    if ((h >> 12) % 23 == 0)
        w |= (uint32)(0x01 + (h >> 20) % 0x3F) << QVNetplay::kInputKeyShift;
    if ((h >> 9) % 31 == 0)
        w |= QVNetplay::kInputSelect;
    return w;
}

class PeerHost final : public QVNetplayGlue::IHost {
public:
    PeerHost(QVHeadlessMachine& m, uint32 seed) : mMachine(m), mTarget(m.Sim()), mSeed(seed) {}
    QVSimulator* GetSimulator() override { return &mMachine.Sim(); }
    void ClearSpeedControls() override {}
    void BeginCapture() override {
        mApplier.Begin(&mMachine.Sim().GetCPU(), mMachine.Sim().GetPortManager());
        mCapturing = true;
    }
    void EndCapture() override {
        mApplier.End(&mMachine.Sim().GetCPU(), &mTarget);
        mCapturing = false;
    }
    bool IsCapturing() override { return mCapturing; }
    uint32 PollCapture() override { return ScriptWord(mSeed, mPolls++); }
    void ApplyFrameInputs(const QVNetplay::NetInput& p1, const QVNetplay::NetInput& p2) override {
        mApplier.Apply(p1, p2, mTarget);
    }
    void OnEmote(uint8) override {}

private:
    QVHeadlessMachine& mMachine;
    QVNetplay::SimInputTarget mTarget;
    QVNetplay::InputApplier mApplier;
    uint32 mSeed;
    uint32 mPolls = 0;
    bool mCapturing = false;
};

// Cartridges, and images loaded from files.
class PeerFactory final : public QVCartridgeServiceFactory {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
};

// The online-play channel on standard output, a line at a time.
std::string g_logLine;
void LogText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            printf("log %s\n", g_logLine.c_str());
            g_logLine.clear();
        } else {
            g_logLine += *p;
        }
    }
}
void LogWrite(QVLogChannel* channel, const char* text) {
    if (channel == &g_QVLCNetplay)
        LogText(text);
}
void LogWriteV(QVLogChannel* channel, const char* format, va_list args) {
    if (channel != &g_QVLCNetplay)
        return;
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    LogText(text);
}

bool GameExtension(const std::string& ext) { return ext == "rom" || ext == "car"; }

bool LoadGame(QVSimulator& sim, const std::string& path) {
    const std::wstring wide(path.begin(), path.end());
    QVCartLoadContext ctx;
    return sim.LoadCartridge(0, wide.c_str(), &ctx) && sim.IsCartridgeAttached(0);
}

QVNetplayProfile::PerGameOverrides Overrides(const QVNetplay::NetBootConfig& boot) {
    QVNetplayProfile::PerGameOverrides o;
    o.hardwareMode = boot.hardwareMode;
    o.memoryMode = boot.memoryMode;
    o.videoStandard = boot.videoStandard;
    o.basicEnabled = boot.basicEnabled != 0;
    o.kernelCrc32 = boot.kernelCrc32;
    o.basicCrc32 = boot.basicCrc32;
    return o;
}

struct Poke {
    long frame;
    unsigned addr, value;
};

struct Options {
    bool host = false;
    std::string join, joinRelay, relay, session, game;
    uint32 seed = 1;
    uint16 delay = 3;
    bool settings = false;
    std::vector<Poke> pokes;
    long pngFrame = -1;
    std::string png;
    bool hasCode = false;
    uint8 codeDigest[16] = {};
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--host")) {
            o.host = true;
        } else if (!strcmp(argv[i], "--join") && more) {
            o.join = argv[++i];
            if (o.join.find(':') == std::string::npos)
                o.join = "127.0.0.1:" + o.join;
        } else if (!strcmp(argv[i], "--join-relay") && more) {
            o.joinRelay = argv[++i];
        } else if (!strcmp(argv[i], "--relay") && more) {
            o.relay = argv[++i];
        } else if (!strcmp(argv[i], "--session") && more) {
            o.session = argv[++i];
        } else if (!strcmp(argv[i], "--game") && more) {
            o.game = argv[++i];
        } else if (!strcmp(argv[i], "--seed") && more) {
            o.seed = (uint32)strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--delay") && more) {
            o.delay = (uint16)strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--code-digest") && more) {
            const char* hex = argv[++i];
            if (strlen(hex) != 32)
                return false;
            QVNetplayGlue::ParseNonceText(hex, o.codeDigest);
            o.hasCode = true;
        } else if (!strcmp(argv[i], "--settings")) {
            o.settings = true;
        } else if (!strcmp(argv[i], "--png") && i + 2 < argc) {
            o.pngFrame = strtol(argv[++i], nullptr, 0);
            o.png = argv[++i];
        } else if (!strcmp(argv[i], "--poke") && i + 3 < argc) {
            Poke p;
            p.frame = strtol(argv[++i], nullptr, 0);
            p.addr = (unsigned)strtoul(argv[++i], nullptr, 0) & 0xFFFF;
            p.value = (unsigned)strtoul(argv[++i], nullptr, 0) & 0xFF;
            o.pokes.push_back(p);
        } else {
            return false;
        }
    }
    if (o.host)
        return !o.game.empty();
    return !o.join.empty() || (!o.joinRelay.empty() && !o.session.empty());
}

int Run(int argc, char** argv) {
    Options opt;
    if (!Parse(argc, argv, opt)) {
        fprintf(stderr,
                "usage: qvnetpeer --host --game FILE [--relay ADDR:PORT --session HEX] | --join PORT|ADDR:PORT |"
                " --join-relay ADDR:PORT --session HEX; [--seed N] [--delay N] [--settings]"
                " [--poke FRAME ADDR VALUE]... [--png FRAME FILE] [--code-digest HEX]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_QVCVNetplayLoopbackOnly = true;
    g_QVLCNetplay.mbEnabled = true;
    QVLogSetWriteCallbacks(LogWrite, LogWriteV);

    kqfastvector<uint8> image;
    if (!QVLoadKernelResource(174, image))
        return 3;
    const std::vector<uint8> kernel(image.begin(), image.end());
    PeerFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mHardwareMode = kQVHardwareMode_800XL;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    QVHeadlessMachine machine(config);
    QVSimulator& sim = machine.Sim();

    KQRegistryProviderMemory store;
    if (opt.settings) {
        // The program's start: the settings file, a crashed session repaired, the last profile.
        KQSetRegistryProvider(&store);
        QVRegistryLoadFromDisk();
        QVSettingsSetSimulator(&sim);
        QVLoadDefaultProfiles();
        const bool recovered = QVNetplayProfile::RecoverFromCrash();
        QVSettingsLoadLastProfile(kQVSettingsCategory_AllButFullScreen);
        if (QVSettingsGetCurrentProfileId() == 0) {
            const uint32 user = QVSettingsGenerateProfileId();
            QVSettingsProfileSetName(user, L"Peer user");
            QVSettingsSwitchProfile(user);
        }
        QVRegistryFlushToDisk();
        printf("profile %08X recovered %d\n", QVSettingsGetCurrentProfileId(), recovered ? 1 : 0);
    }
    // Each side has its own history before the session; the lockstep entry makes them equal.
    machine.RunFrames(opt.host ? 5 : 23);
    PeerHost peerHost(machine, opt.seed);
    QVNetplayGlue::SetHost(&peerHost);

    std::vector<uint8> game;
    if (opt.host) {
        FILE* f = fopen(opt.game.c_str(), "rb");
        if (!f)
            return 3;
        uint8 buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            game.insert(game.end(), buf, buf + n);
        fclose(f);
        QVNetplay::NetBootConfig boot;
        boot.profileVersion = 1;
        boot.hardwareMode = kQVHardwareMode_800XL;
        boot.memoryMode = kQVMemoryMode_64K;
        boot.videoStandard = kQVVideoStandard_NTSC;
        boot.gameFileCrc32 = QVNetplay::NetplayCRC32(game.data(), game.size());
        const size_t dot = opt.game.rfind('.');
        if (dot != std::string::npos)
            strncpy(boot.fileExtension, opt.game.c_str() + dot + 1, sizeof boot.fileExtension - 1);
        if (opt.settings) {
            if (!QVNetplayProfile::BeginSession(Overrides(boot)))
                return 5;
            printf("session %08X\n", QVSettingsGetCurrentProfileId());
        }
        if (!LoadGame(sim, opt.game))
            return 3;
        if (!QVNetplayGlue::StartHost("peer", 0, "host", "Peer Game", 0, 0, 7, opt.delay,
                                      opt.hasCode ? opt.codeDigest : nullptr, boot))
            return 4;
        QVNetplayGlue::SubmitHostSnapshot("peer", game.data(), game.size());
        if (!opt.relay.empty())
            QVNetplayGlue::HostSetRelayContext("peer", opt.session.c_str(), opt.relay.c_str());
        printf("port %u\n", (unsigned)QVNetplayGlue::HostBoundPort("peer"));
    } else if (!opt.joinRelay.empty()) {
        if (!QVNetplayGlue::StartJoinRelay(opt.joinRelay.c_str(), opt.session.c_str(), "joiner", 0, 0, true, nullptr))
            return 4;
    } else if (!QVNetplayGlue::StartJoin(opt.join.c_str(), "joiner", 0, 0, true, nullptr)) {
        return 4;
    }

    char line[128];
    uint64 now = 0;
    sint64 lastDesync = -1;
    bool booted = false;
    std::string lastError;
    while (fgets(line, sizeof line, stdin)) {
        unsigned long long t = 0;
        if (!strncmp(line, "quit", 4))
            break;
        if (sscanf(line, "step %llu", &t) != 1)
            continue;
        now = t;
        QVNetplayGlue::Poll(now);
        if (!opt.host && !booted && QVNetplayGlue::JoinPhase() == 6) {
            // The game data is in: checked, kept in the game cache and booted from there.
            const uint8* bytes = nullptr;
            size_t size = 0;
            QVNetplayGlue::GetReceivedSnapshot(&bytes, &size);
            const QVNetplay::NetBootConfig boot = QVNetplayGlue::JoinBootConfig();
            std::string path;
            const QVNetplay::ReceivedGameResult r =
                QVNetplay::StoreReceivedGame(bytes, size, boot.gameFileCrc32, boot, GameExtension, path);
            if (r != QVNetplay::ReceivedGameResult::Ok) {
                printf("refused %s\n", QVNetplay::ReceivedGameResultText(r));
                QVNetplayGlue::StopJoin();
            } else {
                if (opt.settings) {
                    if (!QVNetplayProfile::BeginSession(Overrides(boot)))
                        return 5;
                    // The program writes its settings file whenever a setting changes; one such
                    // write during the session names the internal profile in it.
                    QVRegistryFlushToDisk();
                    printf("session %08X\n", QVSettingsGetCurrentProfileId());
                }
                if (!LoadGame(sim, path))
                    return 3;
                const std::wstring wide(path.begin(), path.end());
                QVNetplayProfile::RegisterSessionImage(wide.c_str());
                QVNetplayGlue::AcknowledgeSnapshotApplied();
            }
            booted = true;
        }
        if (QVNetplayGlue::IsLockstepping()) {
            const uint32 frame = QVNetplayGlue::CurrentFrame();
            const bool ran = QVNetplayGlue::GateAndRunFrame(sim, [&] { return now; }, [&] { ++now; });
            if (ran) {
                for (Poke& p : opt.pokes) {
                    if (p.frame >= 0 && (long)frame == p.frame) {
                        sim.DebugGlobalWriteByte((4u << 28) | p.addr, (uint8)p.value);
                        p.frame = -1;
                    }
                }
                if ((long)frame == opt.pngFrame)
                    machine.WriteLastFramePNG(opt.png.c_str());
                printf("frame %u %08x %016llx\n", frame, QVNetplay::ComputeSimStateHash(sim),
                       (unsigned long long)machine.GetLastFrameHash());
            }
        }
        sint64 desync = -1;
        if (QVNetplayGlue::IsDesynced(&desync) && desync != lastDesync) {
            lastDesync = desync;
            printf("desync %lld\n", (long long)desync);
        }
        const uint8 phase = opt.host ? QVNetplayGlue::HostPhase("peer") : QVNetplayGlue::JoinPhase();
        const std::string error = opt.host ? QVNetplayGlue::HostLastError("peer") : QVNetplayGlue::JoinLastError();
        if (phase >= 8 && phase <= 10 && !error.empty() && error != lastError) {
            lastError = error;
            printf("error %s\n", error.c_str());
        }
        printf("ok %u\n", (unsigned)phase);
    }
    QVNetplayGlue::Shutdown();
    QVNetplayGlue::SetHost(nullptr);
    if (opt.settings) {
        QVNetplayProfile::EndSession();
        printf("end profile %08X cart %d\n", QVSettingsGetCurrentProfileId(), sim.IsCartridgeAttached(0) ? 1 : 0);
        QVSettingsSetSimulator(nullptr);
        KQSetRegistryProvider(nullptr);
    }
    QVLogSetWriteCallbacks(nullptr, nullptr);
    return 0;
}

}  // namespace qvnetpeer

int main(int argc, char** argv) { return qvnetpeer::Run(argc, argv); }
