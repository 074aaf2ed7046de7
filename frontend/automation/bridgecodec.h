// The bridge's small codecs and reply writers: command tokens, unsigned numbers as clients write
// them, JSON string escaping, Base64, and the pieces every reply is built from (one compact JSON
// object per line whose first member is "ok").
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace QVBridge {

using Tokens = std::vector<std::string>;

// Splits a command line at spaces, tabs, CRs and LFs; runs of separators count as one.
Tokens TokenizeCommand(std::string_view line);

// "$1f" and "0x1F" are hexadecimal, anything else decimal (a leading 0 is not octal). The value
// must fit 32 bits; it is written only on success.
bool ParseUint(std::string_view text, uint32& value);

// Writes a file only this user can read, never through a link: created new with mode 0600; a
// regular file of this user left at the path is replaced, anything else there is left alone and
// fails. A short write removes the file.
bool WritePrivateFile(const std::string& path, const void* data, size_t size);

// An option token "key=value": true when the token starts with the key immediately followed by
// "=" (keys are case-sensitive); value is then the rest of the token, which may be empty.
bool MatchKey(std::string_view token, std::string_view key, std::string_view& value);

// The text with A-Z turned into a-z (upper false) or a-z into A-Z; other bytes stay.
std::string AsciiCase(std::string text, bool upper);

// The text for a JSON string, without the quotes. Bytes that are not well-formed UTF-8 (stray
// continuation bytes, truncated or overlong sequences, surrogates, code points above U+10FFFF)
// become U+FFFD, so that a reply echoing a client's bytes is always valid JSON.
std::string JsonEscape(std::string_view text);

// {"ok":true} and LF; with a body, its members after "ok" (one trailing comma dropped).
std::string JsonOk();
std::string JsonOk(std::string_view body);
// {"ok":false,"error":"message"} and LF.
std::string JsonError(std::string_view message);

// RFC 4648 with padding.
std::string Base64Encode(const uint8* data, size_t length);
// Blanks are skipped and missing padding accepted; false on a character outside the alphabet, an
// alphabet character after "=", or left-over bits that are not zero.
bool Base64Decode(std::string_view text, std::vector<uint8>& bytes);

// Reply-body writers: each appends "key":value and a comma.
std::string Hex8(uint32 value);   // "$%02x" in quotes
std::string Hex16(uint32 value);  // "$%04x" of the low 16 bits, in quotes
void AddU32(std::string& body, const char* key, uint32 value);
void AddS32(std::string& body, const char* key, sint32 value);
void AddString(std::string& body, const char* key, std::string_view text);
void AddField(std::string& body, const char* key, std::string_view json);
inline void AddFlag(std::string& body, const char* key, bool flag) { AddField(body, key, flag ? "true" : "false"); }
// The body in braces, one trailing comma dropped: an object inside a reply.
std::string WrapObject(std::string_view body);

}  // namespace QVBridge
