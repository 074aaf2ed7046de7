// qvlobby's request handlers on outside requests and datagrams. The first byte picks the
// method, the text up to the first line feed is the path, up to the second the session token,
// the rest the body; the whole input also goes in as one datagram on the UDP port. One server
// lives across inputs, so that sessions, hints and relay registrations pile up to their limits.
// Every answer carries a known status, and every non-empty body is a JSON object or array.
#include "../tools/qvlobby/lobbyserver.h"

#include <base/json.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void Require(bool ok) {
    if (!ok)
        abort();
}

static uint64 sCounter = 0;

static void CountingRandom(uint8* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = (uint8)((++sCounter * 0x9E3779B97F4A7C15ull) >> 56);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QVLobby::LobbyServer server(QVLobby::Settings{}, CountingRandom);
    static uint64 now = 1000;
    now += 37;
    if (size == 0)
        return 0;
    static const char* const kMethods[] = {"GET", "POST", "DELETE", "PUT"};
    const std::string method = kMethods[data[0] & 3];
    const std::string rest((const char*)data + 1, size - 1);
    const size_t a = rest.find('\n');
    const size_t b = a == std::string::npos ? std::string::npos : rest.find('\n', a + 1);
    const std::string path = rest.substr(0, a);
    const std::string token = a == std::string::npos ? "" : rest.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    const std::string body = b == std::string::npos ? "" : rest.substr(b + 1);

    const QVLobby::HttpAnswer answer = server.Handle(method, path, token, body, now, 1798570000);
    static const int kStatuses[] = {200, 201, 204, 400, 403, 404, 405, 413, 429, 503};
    bool known = false;
    for (const int s : kStatuses)
        known |= answer.status == s;
    Require(known);
    Require(answer.body.empty() == (answer.status == 204));
    if (!answer.body.empty()) {
        KQJSONDocument doc;
        KQJSONReader reader;
        Require(reader.Parse(answer.body.data(), answer.body.size(), doc));
        Require(doc.GetRoot().IsObject() || doc.GetRoot().IsArray());
        if (answer.status >= 400)
            Require(doc.GetRoot()["error"].IsString());
    }
    Require(server.SessionCount() <= 1024);

    std::vector<uint8> datagram(data, data + size);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000001);
    from.sin_port = htons((uint16)(1000 + (data[0] & 1)));
    std::vector<QVLobby::Datagram> out;
    server.HandleDatagram(datagram.data(), datagram.size(), from, now, out);
    Require(out.size() <= 1);
    for (const QVLobby::Datagram& d : out)
        Require(d.data.size() == 24 || d.data == datagram);
    return 0;
}
