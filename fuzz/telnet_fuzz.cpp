// The modems' telnet codec and command parser on outside bytes. Input: a flags byte (bit 0
// answering, bit 1 line-end conversion, bit 2 telnet off, bit 3 a terminal type), a split byte
// (the share of the rest that is received blocks), then the received bytes in blocks whose
// lengths come from the data, then text typed at the modem in command mode. The codec must keep
// its replies within their cap plus one block's worth, the log within its cap, and the decoded
// and encoded data within their buffers; the engine's parser must survive any line (dialling
// is refused by the settings, so no connection is made).
#include <core/propertyset.h>
#include <devices/serial/modem.h>
#include <devices/serial/modemtelnet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static void Require(bool ok) {
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8 flags = data[0];
    const size_t telnetLength = (size - 2) * data[1] / 255;
    const uint8* p = data + 2;
    const uint8* telnetEnd = p + telnetLength;
    const uint8* end = data + size;

    QVModemTelnetCodec codec;
    codec.SetConfig(!(flags & 4), (flags & 2) != 0, flags & 8 ? "dec-vt100-with-a-long-name-for-the-fuzzer" : "");
    codec.Reset(flags & 1);
    codec.SetLogging(true);
    codec.BeginConnection();
    if (flags & 1)
        codec.QueueOpening();
    std::string log;
    // The worst reply to a block: every 3 input bytes a 10-byte reply, or a terminal-type answer.
    constexpr size_t kBlockReplyBound = 4096 * 4 + 64;
    while (p < telnetEnd) {
        uint8 block[4096];
        const size_t n = std::min<size_t>({(size_t)(telnetEnd - p), sizeof block, (size_t)*p * 17 + 1});
        memcpy(block, p, n);
        p += n;
        // The driver reads no more from its peer while the replies are over their cap.
        while (codec.ReplyQueueFull()) {
            uint8 out[4096];
            Require(codec.TakeReplies(out, sizeof out) > 0);
        }
        const uint32 kept = codec.Decode(block, (uint32)n);
        Require(kept <= n);
        Require(codec.PendingReplies() <= QVModemTelnetCodec::kReplyQueueCap + kBlockReplyBound);
        codec.TakeLog(log);
        Require(log.size() <= QVModemTelnetCodec::kLogCap);

        uint8 tx[4096];
        uint32 used = (uint32)(n % 4000);
        const uint32 taken = codec.Encode(block, kept, tx, used, sizeof tx);
        Require(used <= sizeof tx && taken <= kept);
    }

    // Command lines through the engine, with no scheduler, network or listening port.
    QVModemEmulator* modem = new QVModemEmulator;
    modem->AddRef();
    QVPropertySet props;
    props.SetBool("outbound", false);
    props.SetString("netmode", L"none");
    modem->SetSettings(props);
    modem->ColdReset();
    uint32 rate;
    uint8 c;
    for (const uint8* q = telnetEnd; q < end; ++q) {
        modem->Write(flags & 16 ? 300 : 9600, *q);
        while (modem->Read(rate, c)) {
        }
    }
    modem->Shutdown();
    modem->Release();
    return 0;
}
