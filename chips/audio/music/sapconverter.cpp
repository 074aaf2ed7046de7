#include <chips/audio/music/playerimages.h>
#include <chips/audio/music/sapconverter.h>

#include <base/file.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace sapconverter {

constexpr uint32 kMaxSAPFileSize = 16 * 1024 * 1024;

// Stream area of the type R player: $1000-$BFFF.
constexpr uint32 kStreamStart = 0x1000;
constexpr uint32 kStreamLimit = 0xBFFF;

constexpr uint32 kScanLinesPerSecond = 15628;

struct Header {
    char mType = 0;
    sint32 mInit = -1;
    sint32 mMusic = -1;
    sint32 mPlayer = -1;
    uint32 mSongs = 1;
    uint32 mDefSong = 0;
    uint32 mFastPlay = 0;  // 0: unset
    bool mbNTSC = false;
    bool mbStereo = false;
    std::string mName;
    std::string mAuthor;
    uint32 mDataOffset = 0;

    uint8 Speed() const {
        if (mFastPlay)
            return mFastPlay > 511 ? 255 : (uint8)(mFastPlay / 2);
        return mbNTSC ? 131 : 156;
    }
};

[[noreturn]] void Invalid() {
    throw QVInvalidSAPFileException();
}

[[noreturn]] void Unsupported() {
    throw QVUnsupportedSAPFileException("The input SAP file is not supported.");
}

// strtoul over the whole value; false when characters are left over.
bool ParseNumber(const std::string& value, int base, unsigned long& result) {
    const char* s = value.c_str();
    char* end = nullptr;
    result = strtoul(s, &end, base);
    return *end == 0;
}

uint32 ParseAddress(const std::string& value) {
    unsigned long v;
    if (!ParseNumber(value, 16, v) || v >= 0x10000)
        Invalid();
    return (uint32)v;
}

Header ParseHeader(const uint8* data, uint32 size) {
    if (size <= 4 || memcmp(data, "SAP\r\n", 5) != 0)
        Invalid();

    Header h;
    uint32 pos = 0;
    for (;;) {
        if (size - pos >= 2 && data[pos] == 0xFF && data[pos + 1] == 0xFF) {
            h.mDataOffset = pos;
            break;
        }

        const uint8* cr = (const uint8*)memchr(data + pos, '\r', size - pos);
        if (!cr)
            Invalid();
        const uint32 crPos = (uint32)(cr - data);
        if (crPos + 1 >= size || data[crPos + 1] != '\n')
            Invalid();

        if (crPos == pos) {
            h.mDataOffset = pos + 2;
            break;
        }

        const char* line = (const char*)data + pos;
        const uint32 lineLen = crPos - pos;
        const char* space = (const char*)memchr(line, ' ', lineLen);
        const std::string tag(line, space ? (size_t)(space - line) : lineLen);
        std::string value;
        if (space)
            value.assign(space + 1, line + lineLen);
        const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';

        unsigned long v;
        if (tag == "NAME" || tag == "AUTHOR") {
            if (!quoted)
                Invalid();
            (tag == "NAME" ? h.mName : h.mAuthor) = value.substr(1, value.size() - 2);
        } else if (tag == "TYPE") {
            if (value.size() != 1)
                Unsupported();
            h.mType = value[0];
        } else if (tag == "INIT") {
            h.mInit = (sint32)ParseAddress(value);
        } else if (tag == "MUSIC") {
            h.mMusic = (sint32)ParseAddress(value);
        } else if (tag == "PLAYER") {
            h.mPlayer = (sint32)ParseAddress(value);
        } else if (tag == "SONGS") {
            if (!ParseNumber(value, 10, v) || !v)
                Invalid();
            if (v >= 100)
                Unsupported();
            h.mSongs = (uint32)v;
        } else if (tag == "DEFSONG") {
            if (!ParseNumber(value, 10, v))
                Invalid();
            if (v >= 100)
                Unsupported();
            h.mDefSong = (uint32)v;
        } else if (tag == "FASTPLAY") {
            if (!ParseNumber(value, 10, v) || !v)
                Invalid();
            if (v == 1)
                Unsupported();
            h.mFastPlay = v > 0xFFFF ? 0xFFFF : (uint32)v;
        } else if (tag == "NTSC") {
            h.mbNTSC = true;
        } else if (tag == "STEREO") {
            h.mbStereo = true;
        }

        pos = crPos + 2;
    }

    if (h.mName.size() > 30)
        h.mName.resize(30);
    if (h.mAuthor.size() > 30)
        h.mAuthor.resize(30);
    return h;
}

// ATASCII to ANTIC internal codes: XOR by bits 6-5, inverse video kept.
uint8 ToInternal(uint8 c) {
    static constexpr uint8 kXor[4] = {0x40, 0x20, 0x60, 0x00};
    return c ^ kXor[(c >> 5) & 3];
}

void PutText(uint8* dst, const std::string& text) {
    for (char c : text)
        *dst++ = ToInternal((uint8)c);
}

void PutText(uint8* dst, const char* text) {
    PutText(dst, std::string(text));
}

void PutWord(uint8* dst, uint32 v) {
    dst[0] = (uint8)v;
    dst[1] = (uint8)(v >> 8);
}

void PutTwoDigits(uint8* dst, uint32 v, bool blankLeadingZero) {
    dst[0] = (blankLeadingZero && v < 10) ? 0 : (uint8)(0x10 + v / 10);
    dst[1] = (uint8)(0x10 + v % 10);
}

uint8* AppendImage(kqfastvector<uint8>& out, const uint8* image, size_t size) {
    const size_t base = out.size();
    out.insert(out.end(), image, image + size);
    return out.data() + base;
}

// Checks the segments of a B or C file against the player's range and the OS ROM.
void CheckAddresses(const uint8* p, uint32 len, uint32 playerStart, uint32 playerEnd) {
    while (len >= 4) {
        const uint32 start = p[0] + ((uint32)p[1] << 8);
        if (start == 0xFFFF) {
            p += 2;
            len -= 2;
            continue;
        }
        const uint32 end = p[2] + ((uint32)p[3] << 8);
        if (end < start || end - start + 1 > len - 4)
            throw KQException("Unable to load SAP player: invalid address range $%04X-%04X found.", start, end);
        if (end >= playerStart && start <= playerEnd)
            throw KQException("Unable to load SAP player: address range $%04X-%04X conflicts with driver at $%04X-%04X.",
                              start, end, playerStart, playerEnd);
        if (end > 0xD7FF || (end >= 0xC000 && start < 0xD000))
            throw KQException("Unable to load SAP player: address range $%04X-%04X conflicts with OS ROM.", start, end);
        const uint32 seg = 4 + (end - start + 1);
        p += seg;
        len -= seg;
    }
}

// The data part after its leading $FF $FF; invalid when it does not start with one.
const uint8* BinaryData(const uint8* data, uint32 size, const Header& h, uint32& len) {
    if (size - h.mDataOffset < 2 || data[h.mDataOffset] != 0xFF || data[h.mDataOffset + 1] != 0xFF)
        Invalid();
    len = size - h.mDataOffset - 2;
    return data + h.mDataOffset + 2;
}

void ConvertSongPlayer(const uint8* data, uint32 size, const Header& h, bool typeC, kqfastvector<uint8>& out) {
    if (h.mDefSong >= h.mSongs)
        Invalid();
    if (typeC ? (h.mMusic < 0 || h.mPlayer < 0) : (h.mInit < 0 || h.mPlayer < 0))
        Invalid();

    uint32 len;
    const uint8* bin = BinaryData(data, size, h, len);
    if (typeC)
        CheckAddresses(bin, len, 0x1000, 0x11A0);
    else
        CheckAddresses(bin, len, 0x0400, 0x0591);

    uint8* img = typeC ? AppendImage(out, kQVSAPPlayerTypeC, sizeof kQVSAPPlayerTypeC)
                       : AppendImage(out, kQVSAPPlayerTypeB, sizeof kQVSAPPlayerTypeB);
    const uint32 textShift = typeC ? 2 : 0;
    PutText(img + 25 + textShift, h.mName);
    PutText(img + 65 + textShift, h.mAuthor);
    PutTwoDigits(img + 108 + textShift, h.mSongs, true);
    if (typeC) {
        PutWord(img + 7, (uint32)(h.mPlayer + 3) & 0xFFFF);
        PutWord(img + 10, (uint32)(h.mPlayer + 6) & 0xFFFF);
        PutWord(img + 15, (uint32)h.mMusic);
    } else {
        PutWord(img + 7, (uint32)h.mInit);
        PutWord(img + 10, (uint32)h.mPlayer);
    }
    img[12] = h.Speed();
    img[13] = (uint8)h.mDefSong;
    img[14] = (uint8)h.mSongs;

    out.insert(out.end(), bin, bin + len);
}

void ConvertTypeD(const uint8* data, uint32 size, const Header& h, kqfastvector<uint8>& out) {
    if (h.mInit < 0)
        Invalid();
    uint32 len;
    const uint8* bin = BinaryData(data, size, h, len);

    // Without PLAYER nothing is called: the loader of its own leaves the interrupts to INIT.
    uint8* img = h.mPlayer < 0 ? AppendImage(out, kQVSAPPlayerTypeDNoPlayer, sizeof kQVSAPPlayerTypeDNoPlayer)
                 : h.mbNTSC    ? AppendImage(out, kQVSAPPlayerTypeDNTSC, sizeof kQVSAPPlayerTypeDNTSC)
                               : AppendImage(out, kQVSAPPlayerTypeDPAL, sizeof kQVSAPPlayerTypeDPAL);
    PutText(img + 22, h.mName.substr(0, 24));
    PutText(img + 46, h.mbNTSC ? "(NTSC)" : "(PAL) ");
    PutText(img + 62, h.mAuthor);
    PutWord(img + 7, (uint32)h.mInit);
    if (h.mPlayer >= 0)
        PutWord(img + 10, (uint32)h.mPlayer);

    out.insert(out.end(), bin, bin + len);
}

// Type R stream: per POKEY, records of a repeat count and a command carrying the changed
// registers; the count byte of a one-frame record is folded into bit 7 of its command.
class RStreamEncoder {
public:
    RStreamEncoder(kqfastvector<uint8>& out, bool stereo) : mOut(out), mbStereo(stereo) {}

    void Frame(const uint8* regs, bool first, int pokey) {
        Pokey& st = mPokeys[pokey];
        uint32 mask = 0x1FF;
        if (!first) {
            mask = 0;
            for (int i = 0; i < 9; ++i) {
                if (regs[i] != st.mLast[i])
                    mask |= 1u << i;
            }
        }
        memcpy(st.mLast, regs, 9);

        if (mask && st.mCountPos && mOut[st.mCountPos] == 1) {
            mOut.erase(mOut.begin() + st.mCountPos);
            mOut[st.mCountPos] |= 0x80;
            Pokey& other = mPokeys[pokey ^ 1];
            if (mbStereo && other.mCountPos > st.mCountPos)
                --other.mCountPos;
            st.mCountPos = 0;
        }
        if (st.mCountPos && mOut[st.mCountPos] == 0x7F)
            st.mCountPos = 0;
        if (!mask && st.mCountPos) {
            ++mOut[st.mCountPos];
            return;
        }

        st.mCountPos = mOut.size();
        mOut.push_back(1);
        if (!mask) {
            mOut.push_back(0);
            return;
        }

        const uint8 m = (uint8)mask;
        uint8 ctl = (uint8)(mask >> 8);
        bool found = false;
        for (uint32 k = 0; k < 16; ++k) {
            if (st.mRing[(st.mRingIndex + k) & 15] == m) {
                mOut.push_back((uint8)(0x60 | (k * 2) | ctl));
                found = true;
                break;
            }
        }
        if (!found) {
            if (m != 0xFF) {
                st.mRing[st.mRingIndex & 15] = m;
                ++st.mRingIndex;
                mOut.push_back((uint8)(0x04 | ctl));
                mOut.push_back(m);
            } else {
                mOut.push_back(0x02);
                ctl = 1;
            }
        }
        if (ctl)
            mOut.push_back(regs[8]);
        for (int i = 7; i >= 0; --i) {
            if (m & (1 << i))
                mOut.push_back(regs[i]);
        }
    }

private:
    struct Pokey {
        uint8 mLast[9] = {};
        size_t mCountPos = 0;
        uint8 mRing[16] = {};
        uint32 mRingIndex = 0;
    };

    kqfastvector<uint8>& mOut;
    bool mbStereo;
    Pokey mPokeys[2];
};

void ConvertTypeR(const uint8* data, uint32 size, const Header& h, kqfastvector<uint8>& out) {
    const size_t imageStart = out.size();
    uint8* img = AppendImage(out, kQVSAPPlayerTypeR, sizeof kQVSAPPlayerTypeR);
    const uint8 speed = h.Speed();
    img[6] = speed;
    img[7] = h.mbStereo ? 0x80 : 0x00;
    PutText(img + 18, h.mName);
    PutText(img + 58, h.mAuthor);
    PutText(img + 120, h.mbNTSC ? "NTSC" : "PAL ");

    const size_t segHeader = out.size();
    const uint8 placeholder[4] = {0x00, 0x10, 0x00, 0x10};
    out.insert(out.end(), placeholder, placeholder + 4);
    const size_t streamStart = out.size();

    const uint8* frames = data + h.mDataOffset;
    const uint32 frameSize = h.mbStereo ? 18 : 9;
    const uint32 n = (size - h.mDataOffset) / frameSize;
    RStreamEncoder enc(out, h.mbStereo);
    for (uint32 f = 0; f < n; ++f) {
        enc.Frame(frames + f * frameSize, f == 0, 0);
        if (h.mbStereo)
            enc.Frame(frames + f * frameSize + 9, f == 0, 1);
    }
    if (h.mbStereo)
        out.push_back(0x80);
    out.push_back(0x81);

    const size_t len = out.size() - streamStart;
    if (kStreamStart - 1 + len > kStreamLimit)
        throw KQException("The sound data is too large to play: it encodes to %u bytes, more than the %u that fit.",
                          (unsigned)len, kStreamLimit + 1 - kStreamStart);
    PutWord(out.data() + segHeader + 2, (uint32)(kStreamStart - 1 + len));

    // The player advances its clock by speed x 2 scan lines a call; round up to a second.
    img = out.data() + imageStart;
    const uint64 t = (uint64)speed * 2 * n + (kScanLinesPerSecond - 1);
    const uint64 perHour = (uint64)kScanLinesPerSecond * 3600;
    img[109] = (uint8)(0x10 + (t / (perHour * 10)) % 10);
    img[110] = (uint8)(0x10 + (t / perHour) % 10);
    PutTwoDigits(img + 112, (uint32)((t / (kScanLinesPerSecond * 60)) % 60), false);
    PutTwoDigits(img + 115, (uint32)((t / kScanLinesPerSecond) % 60), false);
}

}  // namespace sapconverter

QVInvalidSAPFileException::QVInvalidSAPFileException() : KQException("The input file is not a valid SAP file.") {}

void QVConvertSAPToPlayer(const void* data, uint32 size, kqfastvector<uint8>& out) {
    using namespace sapconverter;
    const uint8* p = (const uint8*)data;
    const Header h = ParseHeader(p, size);

    switch (h.mType) {
        case 'B':
            ConvertSongPlayer(p, size, h, false, out);
            break;
        case 'C':
            ConvertSongPlayer(p, size, h, true, out);
            break;
        case 'D':
            ConvertTypeD(p, size, h, out);
            break;
        case 'R':
            ConvertTypeR(p, size, h, out);
            break;
        default:
            if (h.mType >= 'A' && h.mType <= 'Z')
                throw KQException("SAP type %c is not currently supported.", h.mType);
            Unsupported();
    }
}

void QVConvertSAPToPlayer(const wchar_t* dstPath, const wchar_t* srcPath) {
    kqfastvector<uint8> src;
    {
        KQFile f(srcPath, nsKQFile::kRead | nsKQFile::kOpenExisting);
        const sint64 size = f.size();
        if (size > (sint64)sapconverter::kMaxSAPFileSize)
            throw KQException("The input file is too large to read as a SAP file.");
        src.resize((size_t)size);
        f.read(src.data(), (sint32)size);
    }

    kqfastvector<uint8> exe;
    QVConvertSAPToPlayer(src.data(), (uint32)src.size(), exe);

    KQFile dst(dstPath, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    dst.write(exe.data(), (sint32)exe.size());
    dst.close();
}
