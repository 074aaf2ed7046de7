// The lobby client's reading side on outside bytes: the HTTP response-head parser (the input up
// to its first empty line, as the socket loop hands it over), every reply reader over the same
// bytes as a body, the HTTP error text, the content-type extraction and the lobby URL parser.
// The input is copied into a buffer of exactly its size so that any read past it is caught.
#include <netplay/httpclient.h>
#include <netplay/lobbyclient.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace QVNetplay;

static void Require(bool ok) {
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8> copy(data, data + size);
    const char* text = (const char*)copy.data();

    HttpResponse head;
    HttpHeadInfo info;
    const void* end = size ? memmem(text, size, "\r\n\r\n", 4) : nullptr;
    const size_t headLength = end ? (size_t)((const char*)end - text) + 4 : size;
    const bool parsed = ParseHttpResponseHead(text, headLength, head, info);
    Require(parsed == head.error.empty());
    Require(parsed || head.status == 0);
    for (const char c : head.contentType)
        Require(!(c >= 'A' && c <= 'Z') && c != ';');

    std::string error;
    LobbyCreateResponse created;
    LobbyReadCreateReply(copy.data(), size, created, error);
    std::vector<LobbySession> sessions;
    error.clear();
    if (LobbyReadSessionList(copy.data(), size, sessions, error))
        Require(error.empty());
    else
        Require(error == "expected JSON array" || error == "unterminated array" || error == "malformed session entry");
    LobbySession one;
    LobbyReadSession(copy.data(), size, one, error);
    std::vector<LobbySessionHint> hints;
    LobbyReadHints(copy.data(), size, hints);
    LobbyStats stats;
    error.clear();
    if (!LobbyReadStats(copy.data(), size, stats, error))
        Require(error == "expected JSON object" || error == "malformed stats response");

    HttpResponse r;
    r.status = size ? (int)data[0] * 3 : 0;
    r.reason = head.reason;
    r.body = copy;
    const std::string message = FormatHttpError(r);
    Require(message.rfind("HTTP ", 0) == 0);

    ExtractContentType(text, size);
    LobbyEndpoint endpoint;
    if (ParseLobbyUrl(std::string(text, size), endpoint, error))
        Require(!endpoint.host.empty() && endpoint.port != 0);
    IsValidLobbySessionId(std::string(text, size));
    IsValidLobbyToken(std::string(text, size));
    return 0;
}
