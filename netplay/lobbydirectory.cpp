#include <netplay/lobbydirectory.h>

#include <cstring>

namespace QVNetplay {

const char kDefaultLobbyIni[] =
    "; Quelvan SDL netplay \xE2\x80\x94 lobby directory.\n"
    "; Add more [sections] to federate across multiple lobby servers.\n"
    "; Set enabled=false to skip a lobby without deleting it.\n"
    "\n"
    "[official]\n"
    "name    = Quelvan Official Lobby\n"
    "url     = http://127.0.0.1:8080\n"
    "region  = global\n"
    "enabled = true\n"
    "\n"
    "; The backup entry names the same server as [official], so it stays off: two enabled\n"
    "; entries for one server would register every hosted game twice. Point its url at a\n"
    "; second lobby server and enable it to list games from both.\n"
    "[backup]\n"
    "name    = Quelvan Backup Lobby\n"
    "url     = http://127.0.0.1:8080\n"
    "region  = global\n"
    "enabled = false\n"
    "\n"
    "; Hosts on the local network, found by broadcast; off until you enable it.\n"
    "[lan]\n"
    "name      = LAN\n"
    "transport = udp-broadcast\n"
    "port      = 26101\n"
    "enabled   = false\n";

namespace {

bool IsIniBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string TrimIni(const char* begin, const char* end) {
    while (begin < end && IsIniBlank(*begin))
        ++begin;
    while (end > begin && IsIniBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

std::string LowerIni(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// Leading digits as strtol reads them, saturating instead of wrapping.
long IniNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 1000000)
            v = 1000000;  // far past any port
    }
    return negative ? -v : v;
}

}  // namespace

size_t ParseLobbyIni(const char* text, size_t length, std::vector<LobbyEntry>& out,
                     std::vector<std::string>* warnings) {
    if (!text)
        return 0;
    size_t added = 0;
    bool open = false;
    LobbyEntry entry;
    auto warn = [&](std::string message) {
        if (warnings)
            warnings->push_back(std::move(message));
    };
    auto lineWarn = [&](unsigned line, const char* what) {
        warn("line " + std::to_string(line) + ": " + what);
    };
    auto closeSection = [&]() {
        if (!open)
            return;
        open = false;
        if (entry.transport == LobbyTransport::LanBroadcast && entry.port == 0) {
            warn("section [" + entry.sectionId + "] missing `port`, dropped");
            return;
        }
        if (entry.transport == LobbyTransport::Http && entry.url.empty()) {
            warn("section [" + entry.sectionId + "] missing `url`, dropped");
            return;
        }
        if (entry.name.empty())
            entry.name = entry.sectionId;
        out.push_back(entry);
        ++added;
    };

    const char* p = text;
    const char* end = text + length;
    unsigned lineNumber = 0;
    while (p < end) {
        const char* lineEnd = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!lineEnd)
            lineEnd = end;
        ++lineNumber;
        const char* cut = p;
        while (cut < lineEnd && *cut != ';' && *cut != '#')
            ++cut;
        const std::string line = TrimIni(p, cut);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (line.empty())
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            closeSection();
            entry = LobbyEntry{};
            entry.sectionId = LowerIni(TrimIni(line.data() + 1, line.data() + line.size() - 1));
            if (entry.sectionId.empty())
                lineWarn(lineNumber, "empty section");
            else
                open = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            lineWarn(lineNumber, "no `=`, ignored");
            continue;
        }
        if (!open) {
            lineWarn(lineNumber, "key outside [section], ignored");
            continue;
        }
        const std::string key = LowerIni(TrimIni(line.data(), line.data() + eq));
        const std::string value = TrimIni(line.data() + eq + 1, line.data() + line.size());
        if (key == "name") {
            entry.name = value;
        } else if (key == "url") {
            entry.url = value;
        } else if (key == "region") {
            entry.region = value;
        } else if (key == "port") {
            const long port = IniNumber(value);
            if (port >= 1 && port <= 65535)
                entry.port = (uint16)port;
            else
                warn("port out of range in [" + entry.sectionId + "]");
        } else if (key == "enabled") {
            const std::string v = LowerIni(value);
            if (v == "1" || v == "yes" || v == "on" || v == "true")
                entry.enabled = true;
            else if (v == "0" || v == "no" || v == "off" || v == "false")
                entry.enabled = false;
            else
                warn("enabled= must be true/false in [" + entry.sectionId + "]");
        } else if (key == "transport") {
            const std::string v = LowerIni(value);
            if (v.empty() || v == "http" || v == "https")
                entry.transport = LobbyTransport::Http;
            else if (v == "lan" || v == "udp-broadcast")
                entry.transport = LobbyTransport::LanBroadcast;
            else
                warn("unknown transport `" + value + "`");
        }
    }
    closeSection();
    return added;
}

size_t GetDefaultLobbies(std::vector<LobbyEntry>& out) {
    return ParseLobbyIni(kDefaultLobbyIni, strlen(kDefaultLobbyIni), out, nullptr);
}

}  // namespace QVNetplay
