// The lobby directory's INI parser on any text: it appends only entries that pass the section
// rules and counts them, whatever the text holds.
#include <netplay/lobbydirectory.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace QVNetplay;

static void Require(bool ok) {
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> copy(data, data + size);
    std::vector<LobbyEntry> out(1);
    std::vector<std::string> warnings;
    const size_t n = ParseLobbyIni(copy.data(), copy.size(), out, &warnings);
    Require(out.size() == n + 1);
    for (size_t i = 1; i < out.size(); ++i) {
        const LobbyEntry& e = out[i];
        Require(!e.sectionId.empty() && !e.name.empty());
        for (const char c : e.sectionId)
            Require(!(c >= 'A' && c <= 'Z') && c != ';' && c != '#');
        Require(e.transport == LobbyTransport::LanBroadcast ? e.port != 0 : !e.url.empty());
    }
    std::vector<LobbyEntry> again;
    Require(ParseLobbyIni(copy.data(), copy.size(), again, nullptr) == n);
    return 0;
}
