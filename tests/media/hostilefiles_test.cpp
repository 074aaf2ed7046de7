// Hostile files (written by hostile_files.py) and their valid neighbours, each opened the way the
// command line opens it (qvloadprobe, tests/media/host/: QVSimulator::Load with the real image
// loaders, with and without --disk, --cart, --run or --tape) in a process of its own under
// prlimit --as: its address space may grow by 1 GiB past what the machine takes before the
// load, less than the worst of these files took before their limits (1.3 to 4.3 GB). Every case
// must end cleanly (no crash, no allocation failure, no wait on a pipe), with the message that
// names the limit it passed or with the image loaded, give nothing to the machine when it fails,
// and stay under 600 MB resident at its peak (VmHWM from /proc/self/status).
#include "mediatesthelpers.h"

#include <machine/simtesthelpers.h>

#include <base/vfspath.h>
#include <machine/headlessmachine.h>

#include <fstream>

namespace hostilefiles_test {

constexpr long kPeakLimitKB = 585937;  // 600 MB: 600,000,000 bytes in the KiB of /proc
constexpr long long kAddressSpaceGrowth = 1ll << 30;

struct Probe {
    int status = -1;
    bool result = false;
    std::string message;
    int routed = -1;
    long hwmKB = 0;
    std::string output;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Field(const std::string& output, const std::string& name) {
    const std::string key = "\n" + name + ": ";
    const size_t at = ("\n" + output).find(key);
    if (at == std::string::npos)
        return "";
    const size_t start = at + key.size() - 1;
    return output.substr(start, output.find('\n', start) - start);
}

// What qvloadprobe runs with: the sanitizers' leak check stays on; their quarantine of freed
// blocks, which would count as the program's own, is kept small; the C library keeps one
// allocation arena, so that the tape decoder's threads do not each reserve 64 MiB of address
// space that the limit would count.
std::string ProbeEnvironment() {
    return "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=8 MALLOC_ARENA_MAX=1 ";
}

class HostileFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        spDir = new QVTestTempDir("qvhostile");
        std::string out;
        QVTestRunCommand(ProbeEnvironment() + Quote(ProbePath()) + " --vmsize", &out);
        sBaseKB = atoll(Field(out, "VmSize").c_str());
    }
    static void TearDownTestSuite() {
        delete spDir;
        spDir = nullptr;
    }

    static std::string ProbePath() { return QVTestBuildPath("tests/qvloadprobe"); }
    static std::string PathOf(const std::string& name) { return *spDir / name; }

    static void Make(const std::vector<std::string>& names) {
        std::string args = Quote(*spDir / "");
        for (const std::string& n : names)
            args += " " + Quote(n);
        QVTestRunMediaScript("hostile_files.py", "make " + args);
    }

    // kind: nullptr, "disk", "cart", "run" or "tape".
    static Probe Open(const std::string& path, const char* kind) {
        Probe p;
        const std::string cmd = ProbeEnvironment() + "timeout 240 prlimit --as=" +
                                std::to_string(sBaseKB * 1024 + kAddressSpaceGrowth) + " " + Quote(ProbePath()) +
                                (kind ? std::string(" --") + kind : "") + " " + Quote(path) + " 2>&1";
        const int status = QVTestRunCommand(cmd, &p.output);
        p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        p.result = Field(p.output, "result") == "1";
        p.message = Field(p.output, "message");
        p.routed = atoi(Field(p.output, "routed").c_str());
        p.hwmKB = atol(Field(p.output, "VmHWM").c_str());
        return p;
    }

    struct Case {
        std::string file;        // in the folder, or a path of its own
        const char* kind;        // the command line's switch, or null
        const char* message;     // a part of the failure's text; empty: it loads; null: either
    };

    static void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const std::string path = c.file[0] == '/' || c.file.find("://") != std::string::npos ? c.file : PathOf(c.file);
            const std::string label = c.file + (c.kind ? std::string(" --") + c.kind : "");
            const Probe p = Open(path, c.kind);
            ASSERT_EQ(p.status, 0) << label << ":\n" << p.output;
            if (c.message && !*c.message) {
                EXPECT_TRUE(p.result) << label << ": " << p.message;
                EXPECT_EQ(p.message, "") << label;
                EXPECT_GE(p.routed, 1) << label;
            } else if (c.message) {
                EXPECT_FALSE(p.result) << label;
                EXPECT_NE(p.message.find(c.message), std::string::npos) << label << ": " << p.message;
                EXPECT_EQ(p.routed, 0) << label;
            }
            EXPECT_NE(p.message.rfind("std::exception", 0), 0u) << label << ": " << p.message;
            EXPECT_GT(p.hwmKB, 0) << label;
            EXPECT_LT(p.hwmKB, kPeakLimitKB) << label;
            std::string shown = label;
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            printf("[   PEAK   ] %-40.40s %7ld kB  %s\n", shown.c_str(), p.hwmKB, p.message.c_str());
        }
    }

    static inline QVTestTempDir* spDir = nullptr;
    static inline long long sBaseKB = 0;
};

TEST_F(HostileFiles, ZipAndGzipStopAtTheirLimits) {
    Make({"zip-declares-4g.zip", "zip-stored-declares-4g.zip", "zip-bomb-240m.zip", "zip-of-zip.zip",
          "zip-nested-8.zip", "gzip-bomb-1g.atr.gz", "gzip-nested-12.gz"});
    const KQStringW nested = QVTestW(PathOf("zip-nested-8.zip"));
    const std::string level8(KQTextWToU8(QVMakeVFSPathForZipFile(nested.c_str(), L"level8.zip")).c_str());
    const std::string level7(
        KQTextWToU8(QVMakeVFSPathForZipFile(QVMakeVFSPathForZipFile(nested.c_str(), L"level8.zip").c_str(), L"level7.zip"))
            .c_str());
    const std::string bomb(KQTextWToU8(QVMakeVFSPathForGZipFile(QVTestW(PathOf("gzip-bomb-1g.atr.gz")).c_str())).c_str());
    Check({
        {"zip-declares-4g.zip", nullptr,
         "The file \"game.atr\" in the zip file declares 4294967280 bytes, more than the 256 MiB a zip member may hold."},
        {"zip-stored-declares-4g.zip", "run", "\"game.xex\" in the zip file declares 4294967280 bytes"},
        // Unpacked within the limits, then refused by the disk loader before it copies a byte.
        {"zip-bomb-240m.zip", nullptr, "more than the 32 MiB of the largest disk"},
        {"zip-bomb-240m.zip", "disk", "more than the 32 MiB of the largest disk"},
        {"zip-of-zip.zip", nullptr, ""},
        {"zip-of-zip.zip", "run", ""},
        {"zip-nested-8.zip", nullptr,
         "\"level7.zip\" in the zip file declares 251659078 bytes, more than the 16776260 bytes left of the 256 MiB "
         "that nested zip and gzip files may unpack in all."},
        // The same nest reached through a path into it.
        {level8, nullptr, "bytes left of the 256 MiB that nested zip and gzip files"},
        {level7, nullptr, "\"level7.zip\" in the zip file declares 251659078 bytes, more than the 16776260 bytes left"},
        {"gzip-bomb-1g.atr.gz", "disk", "Gzip stream is too large (exceeds 64MB in size)."},
        {bomb, nullptr, "Gzip stream is too large (exceeds 256MB in size)."},
        {"gzip-nested-12.gz", nullptr, "nested too deeply inside zip or gzip files (more than 3 levels)"},
    });
}

TEST_F(HostileFiles, DisksCartridgesAndProgramsStopAtTheLargestImage) {
    Make({"atr-paragraphs-lie.atr", "atr-2g-sparse.atr", "atx-200m-sparse.atx", "dcm-200m-sparse.dcm",
          "pro-200m-sparse.pro", "atr-largest-valid.atr", "arc-declares-4g.arc", "arc-many-large.arc",
          "car-mode-lies.car", "bin-5g-sparse.bin", "car-2g-sparse.car", "xex-segment-lies.xex", "xex-3g-sparse.xex",
          "name with\nnewline and 'quotes'.xex", std::string(240, 'x') + ".xex", "-dash.xex"});
    Check({
        {"atr-paragraphs-lie.atr", "disk", ""},
        {"atr-2g-sparse.atr", "disk", "is 2147483648 bytes long, more than the 32 MiB of the largest disk"},
        {"atr-2g-sparse.atr", nullptr, "is 2147483648 bytes long, more than the 32 MiB of the largest disk"},
        {"atx-200m-sparse.atx", "disk", "is 209715200 bytes long, more than the 32 MiB of the largest disk"},
        {"dcm-200m-sparse.dcm", nullptr, "is 209715200 bytes long, more than the 32 MiB of the largest disk"},
        {"pro-200m-sparse.pro", "disk", "is 209715200 bytes long, more than the 32 MiB of the largest disk"},
        {"atr-largest-valid.atr", "disk", ""},
        {"atr-largest-valid.atr", nullptr, ""},
        {"arc-declares-4g.arc", "disk",
         "The file \"HUGE.COM\" in the ARC archive declares 4294967280 bytes, more than the 16 MiB an ARC member may "
         "hold."},
        {"arc-many-large.arc", nullptr, "The files in the ARC archive declare 1258291200 bytes"},
        {"car-mode-lies.car", "cart", "unsupported mapper mode 2147483647"},
        {"bin-5g-sparse.bin", "cart", "5368709120 bytes, more than the 128 MiB and header of the largest cartridge"},
        {"car-2g-sparse.car", nullptr, "2147483648 bytes, more than the 128 MiB and header of the largest cartridge"},
        {"xex-segment-lies.xex", "run", ""},
        {"xex-3g-sparse.xex", "run", "3221225472 bytes, more than the 64 MiB an executable may hold"},
        {"xex-3g-sparse.xex", nullptr, "3221225472 bytes, more than the 64 MiB an executable may hold"},
        {"name with\nnewline and 'quotes'.xex", "run", ""},
        {std::string(240, 'x') + ".xex", nullptr, ""},
        {"-dash.xex", "run", ""},
    });
}

TEST_F(HostileFiles, TapesLastAtMostTheLongestTape) {
    Make({"wav-declares-4g.wav", "wav-rate-4g.wav", "wav-2g-sparse.wav", "flac-declares-days.flac",
          "flac-undeclared-3h.flac", "cas-chunks-lie.cas", "wav-two-hours-valid.wav"});
    Check({
        {"wav-declares-4g.wav", "tape",
         "The recording lasts 27 hours 4 minutes, longer than the 2 hours 10 minutes of the longest tape."},
        {"wav-2g-sparse.wav", "tape", "The recording lasts 13 hours 32 minutes, longer than the 2 hours 10 minutes"},
        {"wav-2g-sparse.wav", nullptr, "The recording lasts 13 hours 32 minutes"},
        {"flac-declares-days.flac", "tape", "The recording lasts 432 hours 52 minutes"},
        // Decoded until it reaches the limit: the worst a tape can take.
        {"flac-undeclared-3h.flac", "tape", "The recording is longer than the 2 hours 10 minutes of the longest tape."},
        // Refused for what they are; only a clean end and the peak matter here.
        {"wav-rate-4g.wav", "tape", nullptr},
        {"cas-chunks-lie.cas", "tape", nullptr},
        {"wav-two-hours-valid.wav", "tape", ""},
    });
}

TEST_F(HostileFiles, SaveStatesHoldAtMostWhatTheLargestMachineNeeds) {
    Make({"savestate-string-300m.zip", "savestate-zeros-16m.zip", "savestate-member-declares-4g.zip",
          "savestate-block-32m.zip", "savestate-member-200m.zip"});
    // The valid neighbour: a 1088K machine saved by the machine itself.
    {
        const std::vector<uint8> rom = SimTestRom("display");
        QVHeadlessMachine::Config config = SimTestConfig(rom);
        config.mMemoryMode = kQVMemoryMode_1088K;
        QVHeadlessMachine machine(config);
        ASSERT_TRUE(machine.RunFrames(3));
        machine.Sim().SaveState(QVTestW(PathOf("machine-1088k.zip")).c_str());
    }
    Check({
        {"savestate-string-300m.zip", nullptr,
         "The save state's records \"savestate.json\" declare 314572865 bytes, more than the 48 MiB a save state's "
         "records may hold."},
        {"savestate-zeros-16m.zip", nullptr,
         "The save state's records would take more than the 352 MiB a save state may use while they are read."},
        {"savestate-member-declares-4g.zip", nullptr, "more than the 80 MiB a save state may hold"},
        {"savestate-block-32m.zip", nullptr,
         "The save state's member \"memory.bin\" declares 33554432 bytes, more than the 16 MiB a saved memory block "
         "may hold."},
        {"savestate-member-200m.zip", nullptr, "more than the 80 MiB a save state may hold"},
        {"machine-1088k.zip", nullptr, nullptr},
    });
    // The machine's own state loads into the machine (no slot or drive is given anything).
    const Probe p = Open(PathOf("machine-1088k.zip"), nullptr);
    EXPECT_TRUE(p.result) << p.output;
    EXPECT_EQ(p.message, "");
}

// Named pipes (also behind a link) and devices are refused at once, whatever the kind asked for.
TEST_F(HostileFiles, SpecialFilesAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo(PathOf("pipe.atr").c_str(), 0600), 0);
    ASSERT_EQ(symlink(PathOf("pipe.atr").c_str(), PathOf("pipe-link.xex").c_str()), 0);
    std::vector<Case> cases;
    for (const char* kind : {(const char*)nullptr, "disk", "cart", "run", "tape"}) {
        cases.push_back({"pipe.atr", kind, "': it is a named pipe, not a regular file."});
        cases.push_back({"pipe-link.xex", kind, "': it is a named pipe, not a regular file."});
    }
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        for (const char* kind : {(const char*)nullptr, "disk", "tape"})
            cases.push_back({device, kind, "': it is a character device, not a regular file."});
    }
    Check(cases);
}

}  // namespace hostilefiles_test
