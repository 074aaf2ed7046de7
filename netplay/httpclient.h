// A small blocking HTTP/1.1 client over one plain TCP connection, sized for the lobby's JSON
// exchanges: one request, one response, then the connection closes. No TLS, no IPv6, no
// redirects, no keep-alive, no chunked decoding. The response-head parser is split from the
// socket loop so that it can be fed any bytes.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace QVNetplay {

// Borrowed texts: the caller keeps them alive for the call.
struct HttpRequest {
    const char* method = nullptr;
    const char* host = nullptr;
    uint16 port = 0;
    const char* path = nullptr;  // starts with '/'
    const char* contentType = nullptr;
    const void* body = nullptr;
    size_t bodyLength = 0;
    // One whole header line without its line end; empty or null for none.
    const char* extraHeader = nullptr;
    uint32 timeoutMs = 0;  // 0: 5000
};

struct HttpResponse {
    int status = 0;  // 0 until a status line was parsed
    std::string reason;
    std::vector<uint8> body;  // at most kHttpMaxBodyBytes
    std::string contentType;  // media type, lower case, without parameters
    std::string error;        // empty when the exchange completed

    void Reset();
};

inline constexpr size_t kHttpMaxHeadBytes = 262144;
inline constexpr size_t kHttpMaxBodyBytes = 262144;
inline constexpr uint32 kHttpDefaultTimeoutMs = 5000;

// What the head says about the body that follows it.
struct HttpHeadInfo {
    sint64 contentLength = -1;  // -1: none given
    bool chunked = false;
};

// The request head: request line, Host (":port" unless 80), User-Agent, Accept, Connection,
// the extra header, Content-Type and Content-Length only with a body, and the empty line.
std::string BuildHttpRequestHead(const HttpRequest& request);

// Parses a response head of `length` bytes (up to and including its empty line) into status,
// reason and content type; false with "malformed status line" in `response.error`.
bool ParseHttpResponseHead(const char* data, size_t length, HttpResponse& response, HttpHeadInfo& info);

// The media type of a Content-Type value: leading blanks skipped, cut at ';', lowered, trailing
// blanks dropped.
std::string ExtractContentType(const char* value, size_t length);

// The monotonic clock in milliseconds.
uint64 MonotonicMillis();

// Performs the whole exchange; the outcome, including any error text, is in `response`.
void HttpRequestSync(const HttpRequest& request, HttpResponse& response);

// Appends `length` bytes to `out`, keeping letters, digits and "-._~" and writing every other
// byte as %XX (upper-case hex).
void UrlPercentEncode(const char* text, size_t length, std::string& out);

}  // namespace QVNetplay
