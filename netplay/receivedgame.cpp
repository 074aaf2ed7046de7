/*
 * Decides whether a game file received from the host may be used, and stores it in the cache if
 * so. The check runs from cheap to costly and reports the first failure; storing runs the same
 * check first, so nothing refused reaches the cache.
 */
#include <netplay/receivedgame.h>

#include <netplay/netplaycache.h>
#include <netplay/netplaylog.h>

#include <cstring>

namespace QVNetplay {

const char* ReceivedGameResultText(ReceivedGameResult r) {
    switch (r) {
        case ReceivedGameResult::Ok:
            return "ok";
        case ReceivedGameResult::Empty:
            return "the game file is empty";
        case ReceivedGameResult::TooLarge:
            return "the game file is larger than 32 MiB";
        case ReceivedGameResult::WelcomeCrcMismatch:
            return "the game file does not match the host's CRC-32";
        case ReceivedGameResult::BootCrcMismatch:
            return "the game file does not match the boot configuration's CRC-32";
        case ReceivedGameResult::BadExtension:
            return "the game file's extension is not 1-7 letters or digits";
        case ReceivedGameResult::UnknownExtension:
            return "the game file's extension is not a game's";
        case ReceivedGameResult::StoreFailed:
            return "the game file could not be stored";
    }
    // Reached only by a value outside the enumeration, as every case above returns.
    return "?";
}

ReceivedGameResult CheckReceivedGame(const uint8* bytes, size_t size, uint32 welcomeCrc, const NetBootConfig& boot,
                                     const std::function<bool(const std::string&)>& isGameExtension,
                                     std::string* extension) {
    if (!bytes || size == 0)
        return ReceivedGameResult::Empty;
    if (size > kMaxGameFileSize)
        return ReceivedGameResult::TooLarge;
    // One pass over the bytes serves both comparisons, so an accepted file matches the welcome and
    // the boot configuration alike.
    const uint32 crc = NetplayCRC32(bytes, size);
    if (crc != welcomeCrc)
        return ReceivedGameResult::WelcomeCrcMismatch;
    if (crc != boot.gameFileCrc32)
        return ReceivedGameResult::BootCrcMismatch;
    // The field holds up to 8 characters, not necessarily ended by a zero.
    char field[sizeof boot.fileExtension + 1] = {};
    // The extra zeroed byte ends the text even when all 8 characters are in use.
    memcpy(field, boot.fileExtension, sizeof boot.fileExtension);
    std::string ext;
    if (!NetplayCacheExtension(field, ext) || ext.empty())
        return ReceivedGameResult::BadExtension;
    // Without a predicate every extension is refused; calling an empty std::function would throw.
    if (!isGameExtension || !isGameExtension(ext))
        return ReceivedGameResult::UnknownExtension;
    if (extension)
        *extension = ext;
    return ReceivedGameResult::Ok;
}

ReceivedGameResult StoreReceivedGame(const uint8* bytes, size_t size, uint32 welcomeCrc, const NetBootConfig& boot,
                                     const std::function<bool(const std::string&)>& isGameExtension,
                                     std::string& path) {
    // Cleared first, so every failure leaves the path empty.
    path.clear();
    std::string ext;
    const ReceivedGameResult r = CheckReceivedGame(bytes, size, welcomeCrc, boot, isGameExtension, &ext);
    if (r != ReceivedGameResult::Ok) {
        g_QVLCNetplay("joiner: received game refused: %s\n", ReceivedGameResultText(r));
        return r;
    }
    // The check has shown welcomeCrc to be the CRC of these very bytes, so the entry is keyed by
    // its content. The path below must use the same CRC and extension to name this entry.
    if (!NetplayCacheStore(welcomeCrc, ext.c_str(), bytes, size))
        return ReceivedGameResult::StoreFailed;
    path = CacheFilePath(welcomeCrc, ext.c_str());
    return ReceivedGameResult::Ok;
}

}  // namespace QVNetplay
