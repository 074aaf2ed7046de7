// DCM: a chain of passes, each a 4-byte header (archive type F9/FA, pass information with the
// last-pass bit and the density, first sector number) and sector records. Each record encodes
// one sector as a change to a working sector that carries over from record to record: 'A'
// replaces the head (stored last byte first), 'B' fills, 'C' run-length codes, 'D' replaces
// the tail, 'F' repeats, 'G' stores whole; 'E' ends the pass. A record whose type has bit 7
// set is followed by the next sector, otherwise by the next sector's number.
#include <media/disk/diskimagestore.h>

#include <base/stream.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// A new pass starts before a record would take the pass to this size.
constexpr uint32 kDCMPassLimit = 0x5FFF;

// A forward cursor over the file. Reads go through Byte or Bytes, which throw before passing the
// end, so mPos never exceeds mn and mn - mPos cannot wrap. It owns neither the buffer nor the
// path.
class DCMReader {
public:
    DCMReader(const uint8* p, size_t n, const wchar_t* path) : mp(p), mn(n), mpPath(path) {}

    uint8 Byte() {
        if (mPos >= mn)
            throw QVInvalidDiskFormatException(mpPath);
        return mp[mPos++];
    }

    uint32 Word() {
        // The low byte is read in a statement of its own, because the operands of | have no fixed
        // order of evaluation.
        const uint32 lo = Byte();
        return lo | ((uint32)Byte() << 8);
    }

    void Bytes(uint8* dst, uint32 n) {
        if (mn - mPos < n)
            throw QVInvalidDiskFormatException(mpPath);
        memcpy(dst, mp + mPos, n);
        mPos += n;
    }

    [[noreturn]] void Fail() const { throw QVInvalidDiskFormatException(mpPath); }

    // A run-length coded sector ('C') into the working sector of size s.
    void RunLength(uint8* w, uint32 s) {
        // Literals and runs alternate, starting with a literal that may be empty. Each part is
        // stored as its end offset, not its length: 0, 128, 7 fills a 128-byte sector with sevens.
        uint32 p = 0;
        uint32 e = Byte();
        if (e > s)
            Fail();
        Bytes(w, e);
        p = e;
        bool fill = true;
        while (p < s) {
            e = Byte();
            // A byte cannot hold 256, so in a 256-byte sector an end of 0 means 256. The first
            // literal is read before this loop, and there 0 means empty.
            if (e == 0 && s == 256)
                e = 256;
            if (e > s || e < p)
                Fail();
            if (fill)
                memset(w + p, Byte(), e - p);
            else
                Bytes(w + p, e - p);
            p = e;
            fill = !fill;
        }
    }

private:
    const uint8* mp;
    size_t mn;
    size_t mPos = 0;
    const wchar_t* mpPath;
};

// One record of the writer: its bytes after the type byte.
struct DCMRecord {
    uint8 mType = 'F';
    uint32 mLength = 0;
    // Large enough for the run-length form: a run covers at least three bytes and costs at most
    // three with the next literal's end byte, so the total is at most s + 1 = 257.
    uint8 mData[260];

    void Put(uint8 b) { mData[mLength++] = b; }
};

// The run-length form of a sector; false when it cannot be written (a 256-byte sector
// without any run would need an end byte of 256 for its one literal).
bool DCMEncodeRunLength(const uint8* cur, uint32 s, DCMRecord& rec) {
    uint32 p = 0;
    for (;;) {
        uint32 k = p;
        // Looks for three equal bytes with at least one more after them; a shorter remainder goes
        // out as a literal.
        while (k + 3 < s && !(cur[k] == cur[k + 1] && cur[k] == cur[k + 2]))
            ++k;
        if (k + 3 >= s)
            k = s;
        if (k == s && p == 0 && s == 256)
            return false;
        rec.Put((uint8)k);
        for (uint32 i = p; i < k; ++i)
            rec.Put(cur[i]);
        if (k >= s)
            return true;
        const uint8 v = cur[k];
        uint32 e = k + 1;
        while (e < s && cur[e] == v)
            ++e;
        // For a run up to the end of a 256-byte sector the cast gives 0, which RunLength reads as
        // 256.
        rec.Put((uint8)e);
        rec.Put(v);
        p = e;
        if (p >= s)
            return true;
    }
}

// Picks the shortest record that turns prev, the last sector written, into cur. If only byte 5 of
// 128 differs, f is 5 and r is 122: 'D' costs 124 bytes and 'A' costs 7. 'A' and 'D' need two
// unchanged bytes, as one only pays for their position byte. If neither applies, both cost
// UINT_MAX and the first branch is taken.
void DCMEncodeSector(const uint8* cur, const uint8* prev, uint32 s, DCMRecord& rec) {
    uint32 f = 0;
    while (f < s && cur[f] == prev[f])
        ++f;
    rec.mLength = 0;
    if (f == s) {
        rec.mType = 'F';
        return;
    }
    uint32 r = 0;
    while (r < s && cur[s - 1 - r] == prev[s - 1 - r])
        ++r;

    DCMRecord rle;
    rle.mType = 'C';
    const uint32 rleCost = DCMEncodeRunLength(cur, s, rle) ? rle.mLength : s;
    const uint32 dCost = f >= 2 ? s - f + 1 : UINT_MAX;
    const uint32 aCost = r >= 2 ? s - r + 1 : UINT_MAX;

    if (rleCost < dCost && rleCost < aCost) {
        if (rleCost < s) {
            rec = rle;
        } else {
            rec.mType = 'G';
            for (uint32 i = 0; i < s; ++i)
                rec.Put(cur[i]);
        }
    } else if (dCost < aCost) {
        rec.mType = 'D';
        rec.Put((uint8)f);
        for (uint32 i = f; i < s; ++i)
            rec.Put(cur[i]);
    } else {
        rec.mType = 'A';
        // Index of the last changed byte; the head is stored from there down to byte 0, as the
        // reader's 'A' case expects.
        const uint32 n = s - 1 - r;
        rec.Put((uint8)n);
        for (uint32 i = 0; i <= n; ++i)
            rec.Put(cur[n - i]);
    }
}

}  // namespace

void QVDiskImage::ReadDCM(const uint8* file, size_t length, const wchar_t* path) {
    DCMReader in(file, length, path);
    mData.clear();
    ClearSectorTables();

    // Declared outside the pass loop because the working sector carries over from pass to pass
    // too. It must start as zeros, like prev in WriteDCM.
    uint8 w[256] = {};
    uint32 densityCount = 0;
    bool mfm = false;
    uint32 s = 128;

    for (;;) {
        const uint8 archive = in.Byte();
        if (archive != 0xF9 && archive != 0xFA)
            in.Fail();
        const uint8 passInfo = in.Byte();
        switch (passInfo & 0x60) {
            case 0x00:
                densityCount = 720;
                s = 128;
                mfm = false;
                break;
            case 0x20:
                densityCount = 720;
                s = 256;
                mfm = true;
                break;
            case 0x40:
                densityCount = 1040;
                s = 128;
                mfm = true;
                break;
            default:
                s = 128;
                break;
        }
        uint32 n = in.Word();
        uint8 type = in.Byte();
        while ((type & 0x7F) != 'E') {
            // Sector numbers start at 1, so n - 1 would wrap. A pass that ends at once may still
            // have the number 0.
            if (n == 0)
                in.Fail();
            switch (type & 0x7F) {
                case 'A': {
                    const uint32 k = in.Byte();
                    for (uint32 i = 0; i <= k; ++i)
                        w[k - i] = in.Byte();
                    break;
                }
                case 'B':
                    memset(w, in.Byte(), 124);
                    in.Bytes(w + 124, 4);
                    break;
                case 'C':
                    in.RunLength(w, s);
                    break;
                case 'D': {
                    const uint32 k = in.Byte();
                    // Keeps s - k from wrapping.
                    if (k >= s)
                        in.Fail();
                    in.Bytes(w + k, s - k);
                    break;
                }
                case 'F':
                    break;
                case 'G':
                    in.Bytes(w, s);
                    break;
                default:
                    in.Fail();
            }

            QVDiskPhysicalSectorInfo info{};
            info.mOffset = (uint32)mData.size();
            info.mDiskOffset = -1;
            // The first three sectors keep 128 bytes even on a 256-byte disk, though their records
            // still change all s bytes of the working sector.
            info.mImageSize = (uint16)(n <= 3 ? 128 : s);
            info.mPhysicalSize = (uint16)s;
            info.mbMFM = mfm;
            info.mFDCStatus = 0xFF;
            info.mWeakDataOffset = -1;
            AddLoadedCopy(n - 1, info, path);
            mData.insert(mData.end(), w, w + info.mImageSize);

            n = (type & 0x80) ? n + 1 : in.Word();
            type = in.Byte();
        }
        if (passInfo & 0x80)
            break;
    }

    // The density sets a minimum only; higher sector numbers in the records keep the table larger.
    if (mVirtSectors.size() < densityCount)
        mVirtSectors.resize(densityCount, QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
    // Sectors without a record become zero-filled, error-free ones. This is the counterpart of
    // WriteDCM leaving out all-zero sectors.
    for (uint32 v = 0, count = (uint32)mVirtSectors.size(); v < count; ++v) {
        if (mVirtSectors[v].mNumPhysSectors)
            continue;
        QVDiskPhysicalSectorInfo info{};
        info.mOffset = (uint32)mData.size();
        info.mDiskOffset = -1;
        info.mImageSize = (uint16)(v < 3 ? 128 : s);
        info.mPhysicalSize = (uint16)s;
        info.mbMFM = mfm;
        info.mFDCStatus = 0xFF;
        info.mWeakDataOffset = -1;
        AddLoadedCopy(v, info, path);
        mData.resize(mData.size() + info.mImageSize, 0);
    }

    mBootSectorCount = 3;
    mSectorSize = s;
    mImageFormat = kQVDiskImageFormat_DCM;
    RecomputeGeometry();
    Reinterleave(kQVDiskInterleave_Default);
}

void QVDiskImage::WriteDCM(IKQRandomAccessStream& stream, PhysTable& copy) const {
    const uint32 s = mSectorSize;
    const uint32 count = (uint32)mVirtSectors.size();
    const uint8 density = count == 1040 ? 0x40 : s == 256 ? 0x20 : 0x00;

    KQBufferedWriteStream out(&stream, 65536);
    // The spare bytes take the two-byte sector number, which the limit test does not count.
    uint8 pass[kDCMPassLimit + 8];
    pass[0] = 0xFA;
    pass[1] = 0x80 | density;
    // Marked as the last pass until another one turns out to be needed.
    pass[2] = pass[3] = 0;
    uint32 pos = 4;
    bool hasRecord = false;
    uint32 lastSector = 0;
    uint32 lastTypePos = 0;
    // Mirrors the reader's working sector: it starts as zeros and changes only when a record is
    // written, not for skipped sectors.
    uint8 prev[256] = {};
    uint8 cur[256];
    DCMRecord rec;

    const auto writePass = [&] {
        out.Write(pass, (sint32)pos);
        const uint8 end = 'E';
        out.Write(&end, 1);
    };

    for (uint32 d = 1; d <= count; ++d) {
        const QVDiskVirtualSectorInfo& vs = mVirtSectors[d - 1];
        if (!vs.mNumPhysSectors)
            continue;
        PhysSectorInfo& ps = copy[vs.mStartPhysSector];
        memset(cur, 0, sizeof cur);
        const uint32 stored = std::min<uint32>(ps.mImageSize, s);
        if (stored)
            memcpy(cur, mData.data() + ps.mOffset, stored);
        ps.mDiskOffset = -1;
        if (s == 0 || std::all_of(cur, cur + s, [](uint8 b) { return b == 0; }))
            continue;

        if (!hasRecord) {
            pass[2] = (uint8)d;
            pass[3] = (uint8)(d >> 8);
        }
        DCMEncodeSector(cur, prev, s, rec);
        const uint32 recLength = 1 + rec.mLength;

        // The last record gets bit 7 so that the reader takes the next byte as a type, the closing
        // 'E', and not as a sector number. The full pass then loses its last-pass bit, and the
        // next one starts at sector d with its five-bit count raised by one.
        if (pos + recLength >= kDCMPassLimit) {
            if (hasRecord)
                pass[lastTypePos] |= 0x80;
            const uint8 old = pass[1];
            pass[1] &= 0x7F;
            writePass();
            pass[1] = (uint8)((old & 0x60) | ((old + 1) & 0x1F) | 0x80);
            pass[2] = (uint8)d;
            pass[3] = (uint8)(d >> 8);
            pos = 4;
        } else if (hasRecord) {
            if (lastSector == d - 1) {
                pass[lastTypePos] |= 0x80;
            } else {
                pass[pos++] = (uint8)d;
                pass[pos++] = (uint8)(d >> 8);
            }
        }

        lastTypePos = pos;
        pass[pos++] = rec.mType;
        memcpy(pass + pos, rec.mData, rec.mLength);
        pos += rec.mLength;
        hasRecord = true;
        lastSector = d;
        memcpy(prev, cur, sizeof prev);
    }

    // If no sector was written, the file is a single pass with sector number 0 and an immediate
    // 'E', which ReadDCM accepts.
    if (hasRecord)
        pass[lastTypePos] |= 0x80;
    writePass();
    out.Flush();
}
