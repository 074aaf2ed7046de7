// libFuzzer target for the multiplexer's TCP readers: the host side (client commands and
// cancels) and the client side (replies, resume, pause).
//
// Not built by CMake; fuzz/build.sh builds it with the other targets (clang with
// -fsanitize=fuzzer,address,undefined over network/multiplexerwire.cpp) into
// build-fuzz/multiplexer_fuzz.
// Run:
//   build-fuzz/multiplexer_fuzz -max_total_time=600 -max_len=2048 build-fuzz/multiplexer_corpus
//
// Input: a flag byte (bit 0: client side; bits 1-7: the receive size, as a socket hands bytes
// over), then the byte stream. The reader's receive space never reaches past its buffer (272 and
// 261 bytes), a complete message has the length its type gives, and a bad message ends the
// stream as its connection would be dropped.
#include <network/multiplexerwire.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qvmultiplexer;

void Check(bool ok) {
    if (!ok)
        abort();
}

void RunHost(const uint8* data, size_t size, uint32 chunk) {
    HostReader reader;
    size_t pos = 0;
    while (pos < size) {
        uint32 room = 0;
        uint8* space = reader.GetReceiveSpace(room);
        Check(space >= reader.GetMessage() && space + room <= reader.GetMessage() + kHostBufferSize);
        const uint32 n = (uint32)std::min<size_t>({room, chunk, size - pos});
        Check(n > 0);
        memcpy(space, data + pos, n);
        pos += n;
        switch (reader.OnReceived(n)) {
            case HostEvent::None:
                break;
            case HostEvent::Cancel:
                Check(reader.GetLength() == 1 && reader.GetType() == kMsgRemoteCancel);
                reader.Restart();
                break;
            case HostEvent::Command: {
                const uint8* block = reader.GetBlock();
                const uint32 expected = kCommandHeaderSize + ((block[kBlockStatus] & 0x80) ? DataLength(block[kBlockCountLo]) : 0);
                Check(reader.GetLength() == expected);
                const uint8 id = reader.GetIDBit();
                Check(id && !(id & (id - 1)));
                reader.Restart();
                break;
            }
            case HostEvent::BadType:
            case HostEvent::BadID:
                return;
        }
    }
}

void RunClient(const uint8* data, size_t size, uint32 chunk) {
    ClientReader reader;
    size_t pos = 0;
    while (pos < size) {
        uint32 room = 0;
        uint8* space = reader.GetReceiveSpace(room);
        Check(space >= reader.GetMessage() && space + room <= reader.GetMessage() + kClientBufferSize);
        const uint32 n = (uint32)std::min<size_t>({room, chunk, size - pos});
        Check(n > 0);
        memcpy(space, data + pos, n);
        pos += n;
        switch (reader.OnReceived(n)) {
            case ClientEvent::None:
            case ClientEvent::Resume:
            case ClientEvent::Pause:
                break;
            case ClientEvent::Reply:
                Check(reader.GetLength() == 4);
                reader.Restart();
                break;
            case ClientEvent::ReplyWithData:
                Check(reader.GetLength() == 5 + reader.GetDataLength());
                reader.Restart();
                break;
            case ClientEvent::ReplyTimeout:
                Check(reader.GetLength() == 2);
                reader.Restart();
                break;
            case ClientEvent::BadType:
                return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint32 chunk = (data[0] >> 1) ? (data[0] >> 1) : 300;
    if (data[0] & 1)
        RunClient(data + 1, size - 1, chunk);
    else
        RunHost(data + 1, size - 1, chunk);
    return 0;
}
