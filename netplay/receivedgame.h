// The game file a joiner receives from the host, checked before anything writes or loads it:
// at most kMaxGameFileSize bytes, a CRC-32 equal to the Welcome's and to the boot
// configuration's, and an extension of 1-7 ASCII letters or digits that the game library knows
// as a game's. It is stored in the game cache under a name made here (CRC-32 and extension), so
// that nothing of the peer's choosing reaches a path, and booted through the ordinary image
// loaders from there.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

#include <cstddef>
#include <functional>
#include <string>

namespace QVNetplay {

enum class ReceivedGameResult : uint8 {
    Ok,
    Empty,
    TooLarge,
    WelcomeCrcMismatch,
    BootCrcMismatch,
    BadExtension,      // not 1-7 ASCII letters or digits
    UnknownExtension,  // not a game's
    StoreFailed,
};

const char* ReceivedGameResultText(ReceivedGameResult r);

// isGameExtension gets the lowered extension ("atr"); a null one admits none.
ReceivedGameResult CheckReceivedGame(const uint8* bytes, size_t size, uint32 welcomeCrc, const NetBootConfig& boot,
                                     const std::function<bool(const std::string&)>& isGameExtension,
                                     std::string* extension = nullptr);
// The check, then the file stored in the game cache; path is the file to boot.
ReceivedGameResult StoreReceivedGame(const uint8* bytes, size_t size, uint32 welcomeCrc, const NetBootConfig& boot,
                                     const std::function<bool(const std::string&)>& isGameExtension,
                                     std::string& path);

}  // namespace QVNetplay
