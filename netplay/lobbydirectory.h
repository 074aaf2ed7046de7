// The lobby directory: the lobbies online play uses, as a small INI text (lobby.ini in the
// configuration folder). Each [section] is an HTTP lobby server or LAN broadcast discovery on a
// UDP port. Problems become warnings; the parser never fails as a whole.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace QVNetplay {

enum class LobbyTransport : uint8 { Http = 0, LanBroadcast = 1 };

struct LobbyEntry {
    std::string sectionId;  // trimmed, lower case
    std::string name;       // the section id when not given
    LobbyTransport transport = LobbyTransport::Http;
    std::string url;
    std::string region;
    uint16 port = 0;  // LAN broadcast entries
    bool enabled = true;
};

// The built-in directory: our own lobby server on loopback, a backup entry for the same server
// that stays off, and LAN discovery, off until the user turns it on.
extern const char kDefaultLobbyIni[];

// Appends the valid sections of `text` to `out` in file order and returns how many; warnings,
// when asked for, in line order.
size_t ParseLobbyIni(const char* text, size_t length, std::vector<LobbyEntry>& out,
                     std::vector<std::string>* warnings);

size_t GetDefaultLobbies(std::vector<LobbyEntry>& out);

}  // namespace QVNetplay
