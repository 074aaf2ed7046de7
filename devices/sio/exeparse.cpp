/*
 * Walks a binary-load image once from front to back and turns it into load records, keeping what
 * was parsed before any damage rather than rejecting the whole file.
 */
#include <devices/sio/exeparse.h>

#include <core/logchannel.h>

#include <algorithm>

QVLogChannel g_QVLCExeLoader(true, 0, "EXELOADER", "Executable loader");
static const bool sExeLoaderLogRegistered = (QVLogRegisterChannel(&g_QVLCExeLoader), true);

void QVParseExecutable(const uint8* data, size_t len, uint32 base, kqfastvector<QVExeSegment>& segments) {
    size_t pos = 0;
    // pos never passes len, so the unsigned subtraction cannot wrap; one to three bytes left at
    // the end are dropped without a message.
    while (len - pos >= 4) {
        const uint32 start = data[pos] | (uint32)data[pos + 1] << 8;
        if (start == 0xFFFF) {
            pos += 2;
            continue;
        }
        const uint32 end = data[pos + 2] | (uint32)data[pos + 3] << 8;
        pos += 4;
        if (end < start) {
            g_QVLCExeLoader <<= "ERROR: Invalid Atari executable: bad start/end range.\n";
            break;
        }
        size_t n = end - start + 1;
        if (len - pos < n) {
            g_QVLCExeLoader <<= "WARNING: Invalid Atari executable: bad start/end range.\n";
            n = len - pos;
        }
        uint32 address = start;
        while (n) {
            // $2000 to $32FF is 4,864 bytes: 4,096 at $2000, then 768 at $3000.
            const uint32 chunk = (uint32)std::min<size_t>(n, kQVExeMaxSegment);
            segments.push_back({(uint16)address, (uint16)chunk, base + (uint32)pos});
            address += chunk;
            pos += chunk;
            n -= chunk;
        }
    }
}
