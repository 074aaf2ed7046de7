// One side of an online-play session in a process of its own, for the two-process tests: a
// headless XL on the built-in OS, the real glue, coordinator and input application, and a seeded
// input script. The test drives it on its own clock through standard input:
//   step NOW   one main-loop pass at NOW ms; prints "frame F STATEHASH FRAMEHASH" for a frame
//              run, "desync F" when the session first sees a desync at F, then "ok PHASE" (the UI
//              phase of this side's coordinator)
//   quit
// Arguments: --host | --join PORT, --seed N, --poke FRAME ADDR VALUE (a byte of RAM altered
// after that frame; may be given several times). The host prints "port N" once it listens.

#include <core/configvar.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>
#include <netplay/inputword.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaystate.h>
#include <netplay/udptransport.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    bool host = false;
    int joinPort = 0;
    uint32 seed = 1;
    struct Poke {
        long frame;
        unsigned addr, value;
    };
    std::vector<Poke> pokes;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--host")) {
            host = true;
        } else if (!strcmp(argv[i], "--join") && i + 1 < argc) {
            joinPort = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            seed = (uint32)strtoul(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "--poke") && i + 3 < argc) {
            Poke p;
            p.frame = strtol(argv[++i], nullptr, 0);
            p.addr = (unsigned)strtoul(argv[++i], nullptr, 0) & 0xFFFF;
            p.value = (unsigned)strtoul(argv[++i], nullptr, 0) & 0xFF;
            pokes.push_back(p);
        } else {
            fprintf(stderr, "usage: qvnetpeer --host | --join PORT [--seed N] [--poke FRAME ADDR VALUE]\n");
            return 2;
        }
    }
    if (!host && joinPort <= 0)
        return 2;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    g_QVCVNetplayLoopbackOnly = true;

    kqfastvector<uint8> image;
    if (!QVLoadKernelResource(174, image))
        return 3;
    const std::vector<uint8> kernel(image.begin(), image.end());
    QVHeadlessMachine::Config config;
    config.mHardwareMode = kQVHardwareMode_800XL;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    QVHeadlessMachine machine(config);
    // Each side has its own history before the session; the lockstep entry makes them equal.
    machine.RunFrames(host ? 5 : 23);
    PeerHost peerHost(machine, seed);
    QVNetplayGlue::SetHost(&peerHost);

    if (host) {
        QVNetplay::NetBootConfig boot;
        boot.profileVersion = 1;
        boot.hardwareMode = kQVHardwareMode_800XL;
        if (!QVNetplayGlue::StartHost("peer", 0, "host", "Peer Game", 0, 0, 7, 3, nullptr, boot))
            return 4;
        QVNetplayGlue::SubmitHostSnapshot("peer", kernel.data(), 4096);
        printf("port %u\n", (unsigned)QVNetplayGlue::HostBoundPort("peer"));
    } else {
        const std::string target = "127.0.0.1:" + std::to_string(joinPort);
        if (!QVNetplayGlue::StartJoin(target.c_str(), "joiner", 0, 0, true, nullptr))
            return 4;
    }

    char line[128];
    uint64 now = 0;
    sint64 lastDesync = -1;
    while (fgets(line, sizeof line, stdin)) {
        unsigned long long t = 0;
        if (!strncmp(line, "quit", 4))
            break;
        if (sscanf(line, "step %llu", &t) != 1)
            continue;
        now = t;
        QVNetplayGlue::Poll(now);
        if (!host && QVNetplayGlue::JoinPhase() == 6)  // the game data is in
            QVNetplayGlue::AcknowledgeSnapshotApplied();
        if (QVNetplayGlue::IsLockstepping()) {
            const uint32 frame = QVNetplayGlue::CurrentFrame();
            const bool ran = QVNetplayGlue::GateAndRunFrame(
                machine.Sim(), [&] { return now; }, [&] { ++now; });
            if (ran) {
                for (Poke& p : pokes) {
                    if (p.frame >= 0 && (long)frame == p.frame) {
                        machine.Sim().DebugGlobalWriteByte((4u << 28) | p.addr, (uint8)p.value);
                        p.frame = -1;
                    }
                }
                printf("frame %u %08x %016llx\n", frame, QVNetplay::ComputeSimStateHash(machine.Sim()),
                       (unsigned long long)machine.GetLastFrameHash());
            }
        }
        sint64 desync = -1;
        if (QVNetplayGlue::IsDesynced(&desync) && desync != lastDesync) {
            lastDesync = desync;
            printf("desync %lld\n", (long long)desync);
        }
        printf("ok %u\n", (unsigned)(host ? QVNetplayGlue::HostPhase("peer") : QVNetplayGlue::JoinPhase()));
    }
    QVNetplayGlue::Shutdown();
    QVNetplayGlue::SetHost(nullptr);
    return 0;
}
