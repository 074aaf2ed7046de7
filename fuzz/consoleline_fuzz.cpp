// Console lines and debugger scripts are typed or read from files: every byte is untrusted. The
// input's first byte picks the use of the rest. Even: each line is split and joined again
// (splitting the joined line must give the same words), matched against a set of aliases, and
// run with and without echo through a command table of the fuzzer's own. Odd: the rest is a
// script file queued in front of a marker line, which must still be queued after the script's
// lines, whatever they hold.
#include <base/exception.h>
#include <debugger/debuggercore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint32 g_calls = 0;

void CountArgs(QVDebuggerCmdParser& p) {
    while (p.GetNextArgument())
        ++g_calls;
}

const QVDebuggerCmdDef kCommands[] = {{"g", CountArgs}, {"bp", CountArgs}, {"x", CountArgs}, {"?", CountArgs}};

std::vector<std::string> Split(const char* line) {
    kqfastvector<char> buffer;
    kqfastvector<const char*> argv;
    const int n = QVDebuggerParseArgv(line, buffer, argv);
    if ((size_t)n + 1 != argv.size() || argv[(size_t)n])
        abort();
    return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

void Setup(QVDebugger& d) {
    d.DefineCommands(kCommands, sizeof kCommands / sizeof kCommands[0]);
    d.SetCommandAlias("a", "%1 %*", "x %1 %* %%");
    d.SetCommandAlias("a", "p%2", "bp q%2 %9");
    d.SetCommandAlias("b", nullptr, "`g %*");
    d.SetCommandAlias("c", "x y", "");
    d.SetCommandAlias("d", "%*", "a %*");
}

void RunLine(QVDebugger& d, const std::string& line) {
    const std::vector<std::string> words = Split(line.c_str());

    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    KQStringA joined;
    QVDebuggerSerializeArgv(joined, (int)argv.size(), argv.data());
    std::vector<std::string> again = Split(joined.c_str());
    if (again != words)
        abort();

    if (!words.empty()) {
        kqfastvector<char> buffer;
        kqfastvector<const char*> out;
        d.IsCommandAliasPresent(argv[0]);
        QVDebuggerCommandTable table;
        table.SetAlias(argv[0], argv.size() > 1 ? argv[1] : nullptr, argv.size() > 2 ? argv[2] : "x");
        if (table.MatchAlias(argv[0], argv.data() + 1, (int)argv.size() - 1, buffer, out) && !out.empty() &&
            out.back())
            abort();
    }

    try {
        QVConsoleExecuteCommand(line.c_str(), false);
        QVConsoleExecuteCommand(line.c_str(), true);
        QVConsoleExecuteCommand("", true);
    } catch (const KQException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;

    static bool setup = false;
    QVDebugger& d = QVGetDebuggerObject();
    if (!setup) {
        Setup(d);
        setup = true;
    }

    const std::string rest((const char*)data + 1, size - 1);
    if (!(data[0] & 1)) {
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find('\n', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string segment = rest.substr(start, end - start);
            RunLine(d, std::string(segment.c_str()));  // up to the first NUL
            start = end + 1;
        }
        return 0;
    }

    char path[] = "/tmp/consoleline_fuzzXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    if (write(fd, rest.data(), rest.size()) != (ssize_t)rest.size()) {
        close(fd);
        unlink(path);
        return 0;
    }
    close(fd);

    std::wstring wpath(path, path + strlen(path));
    d.QueueCommand("marker", false);
    try {
        d.QueueBatchFile(wpath.c_str());
    } catch (const KQException&) {
    }
    unlink(path);
    if (!d.AreCommandsQueued())
        abort();
    d.Break();  // empties the queue
    if (d.AreCommandsQueued())
        abort();
    return 0;
}
