// The per-user cache of games played online, keyed by the file's CRC-32, so that a game is not
// transferred again: "netplay_cache" in the settings directory, one file per game named by its
// CRC-32 ("%08X") and extension, holding the game's bytes exactly. Every file is checked against
// its CRC-32 when stored and when loaded, and written under a temporary name first, so that a
// crash never leaves a partial file under the final name. Main thread; never throws.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace QVNetplay {

// The largest game file the cache (and a joiner receiving a game) accepts.
inline constexpr size_t kMaxGameFileSize = 32u << 20;

// The extension of a caller's text: at most its first 8 characters, A-Z lowered, then one
// leading "." removed (".ATR" and "atr" give "atr"). False unless the result is empty or 1-7
// ASCII letters and digits: anything else could name a path outside the folder.
bool NetplayCacheExtension(const char* text, std::string& out);

std::string CacheDir();
// Empty when the extension is refused.
std::string CacheFilePath(uint32 crc, const char* ext);

// True with the file's bytes when a cached file of that name exists and its CRC-32 matches.
bool NetplayCacheLoad(uint32 crc, const char* ext, std::vector<uint8>& out);
// True when the bytes match the CRC-32 and were stored.
bool NetplayCacheStore(uint32 crc, const char* ext, const uint8* bytes, size_t size);

// The standard CRC-32 (reflected 0xEDB88320, all-ones start and final complement).
uint32 NetplayCRC32(const void* data, size_t size);

}  // namespace QVNetplay
