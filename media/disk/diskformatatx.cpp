// ATX: a 48-byte header and track records. A track record is a 32-byte header and a chain of
// chunks: the sector list (number, status, position in 1/26,042 of a turn, data offset per
// entry), the sector data, and per-sector extras (weak data offset, long sector size). Status
// bits are the FDC's, not inverted: 0x04 long, 0x08 CRC, 0x10 missing, 0x20 deleted, 0x40
// weak.
#include <media/disk/diskimagestore.h>

#include <base/stream.h>
#include <core/configvar.h>
#include <core/logchannel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Reading reduces list positions modulo this count and writing keeps them below it, so mRotPos is
// a fraction of one turn.
constexpr uint32 kATXTurn = 26042;

// Fields are little-endian and put together byte by byte, so p needs no alignment. The caller
// checks the range.
uint32 ATXGet16(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8);
}

uint32 ATXGet32(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

void ATXPut16(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

void ATXPut32(uint8* p, uint32 v) {
    ATXPut16(p, v);
    ATXPut16(p + 2, v >> 16);
}

// A sector number of one track side, with its copies in list order.
struct ATXPlacement {
    uint32 mTrack;
    uint32 mSide;
    uint32 mSector;
    kqfastvector<QVDiskPhysicalSectorInfo> mCopies;
};

// Where a sector list entry's copy went.
struct ATXEntryCopy {
    // Indexes rather than pointers, because the placement vector and the copy lists grow while a
    // sector list is read, and growth may move their elements.
    uint32 mPlacement;
    uint32 mCopy;
};

// Sector size and sectors per track from the physical sizes of sectors 1-9 of track 0.
struct ATXTrackZeroSizes {
    bool mAny128or256 = false;
    bool mAny512 = false;
    bool mLargeBoot = false;  // a 512- or 1,024-byte copy among sectors 1-3
    bool mSmallData = false;  // a 128-byte copy among sectors 4-9
    bool mMedium = false;  // a 256-byte copy among sectors 4-9

    // Call it for every track 0 copy before Decide. Sectors outside 1-9 have no say in the result.
    void Add(uint32 sector, uint32 size) {
        if (sector < 1 || sector > 9)
            return;
        mAny128or256 |= size == 128 || size == 256;
        mAny512 |= size == 512;
        if (sector <= 3)
            mLargeBoot |= size == 512 || size == 1024;
        else {
            mSmallData |= size == 128;
            mMedium |= size == 256;
        }
    }

    // The order of the tests matters. In MFM, nine 512-byte sectors give 512 x 18, but a 512-byte
    // boot sector beside 256-byte ones fails the first size test and gives 128 x 26. All 256 gives
    // 256 x 18, since 256 does not count as a large boot size. All 128, or no sizes at all, gives
    // 128 x 26.
    void Decide(bool mfm, uint32& sectorSize, uint32& perTrack) const {
        if (!mfm) {
            sectorSize = 128;
            perTrack = 18;
        } else if (!mAny128or256 && mAny512) {
            sectorSize = 512;
            perTrack = 18;
        } else if (mLargeBoot || mSmallData) {
            sectorSize = 128;
            perTrack = 26;
        } else if (mMedium) {
            sectorSize = 256;
            perTrack = 18;
        } else {
            sectorSize = 128;
            perTrack = 26;
        }
    }
};

}  // namespace

// Works in two stages. The loop over track records collects every copy by track, side and sector
// number, and appends its bytes to mData. Only then are the sector size and sectors per track
// known, from track 0, which may come anywhere in the file; they decide the virtual sector each
// placement goes to. Malformed input throws, by which time the old contents are already cleared.
void QVDiskImage::ReadATX(const uint8* file, size_t length) {
    const bool full = g_QVCVDiskATXFullSectorSupport;
    if (length < 48)
        throw QVInvalidDiskFormatException();
    uint64 pos = ATXGet32(file + 28);

    mData.clear();
    mBootSectorCount = 3;
    ClearSectorTables();

    // File offset of the record for each track and side, -1 for none. Track is a byte and side is
    // 0 or 1, so the highest index is 1 + 2 * 255 = 511.
    sint64 firstSeen[512];
    std::fill(std::begin(firstSeen), std::end(firstSeen), -1);
    uint32 tracks = 40;
    uint32 sides = 1;
    bool track0MFM = false;
    kqvector<ATXPlacement> placements;

    while (pos < length) {
        const uint64 avail = length - pos;
        const uint8* rec = file + pos;
        // A tail too short for a header is accepted only if it starts with a zero size word, which
        // ends the records.
        if (avail < 32) {
            if (avail >= 4 && ATXGet32(rec) == 0)
                break;
            throw KQException("Invalid ATX image: Expected track header at %08X.", (uint32)pos);
        }
        const uint32 size = ATXGet32(rec);
        if (pos + size > length)
            throw KQException("Invalid ATX image: Chunk at %08X extends beyond end of file.", (uint32)pos);
        if (size < 32)
            throw KQException("Invalid ATX image: Track header at %08X has invalid size.", (uint32)pos);
        const uint32 recPos = (uint32)pos;
        pos += size;
        // Other record types and sides above 1 are passed over; pos has already moved on to the
        // next record.
        if (ATXGet16(rec + 4) != 0 || rec[9] > 1)
            continue;

        const uint32 track = rec[8];
        const uint32 side = rec[9];
        sint64& seen = firstSeen[side + 2 * track];
        if (seen >= 0)
            throw KQException("Invalid ATX image: Track header at %08X duplicates track %d, first seen at %08X.",
                              recPos, (int)track, (uint32)seen);
        seen = recPos;

        const uint32 count = ATXGet16(rec + 10);
        const uint32 code = rec[14] & 3;
        const uint32 flags = ATXGet32(rec + 16);
        const bool mfm = (flags & 2) != 0;
        // Nominal sector size of the track: codes 0 to 3 give 128, 256, 512 and 1,024 bytes, or
        // 128 for each code when full sector support is off.
        const uint32 s = full ? 128u << code : 128u;

        // The chunk chain: the last sector list and data chunk count.
        const uint32 firstChunk = ATXGet32(rec + 20);
        uint64 cpos = firstChunk;
        uint64 listPos = 0;
        bool hasList = false;
        uint64 regionStart = 0;
        uint64 regionLength = 0;
        // This walk checks the whole chain, which the extras walk below relies on to go without
        // bounds checks. Even the terminator, a zero size word, must have 8 bytes of room.
        for (;;) {
            if (cpos + 8 > size)
                throw KQException("Invalid ATX image: Unterminated chunk chain.");
            const uint32 csize = ATXGet32(rec + cpos);
            if (!csize)
                break;
            if (cpos + csize > size)
                throw KQException("Invalid ATX image: Chunk at %08x extends outside of track at %08x.",
                                  (uint32)(recPos + cpos), recPos);
            if (csize < 8)
                throw KQException("Invalid ATX image: Chunk at %08x has invalid size.", (uint32)(recPos + cpos));
            const uint8 type = rec[cpos + 4];
            if (type == 0x01) {
                if (csize < 8 + 8ull * count)
                    throw KQException("Invalid ATX image: Sector list at %08x has size %08x insufficient to hold %u "
                                      "sectors.",
                                      (uint32)(recPos + cpos), csize, count);
                listPos = cpos;
                hasList = true;
            } else if (type == 0x00) {
                regionStart = cpos + 8;
                regionLength = csize - 8;
            }
            cpos += csize;
        }
        // Without a data chunk, or with an empty one, everything after the 8-byte terminator
        // counts as sector data. The loop has shown that cpos + 8 is at most size, so the length
        // cannot wrap.
        if (!regionLength) {
            regionStart = cpos + 8;
            regionLength = size - regionStart;
        }
        if (!hasList)
            throw KQException("Invalid ATX image: Track at %08x does not have a sector list.", recPos);

        // A record with no sectors does not widen the disk.
        if (count) {
            tracks = std::max(tracks, track + 1);
            sides = std::max(sides, side + 1);
        }
        if (track == 0)
            track0MFM = mfm;

        // Where each list entry's copy went: placement and index in its copy list.
        kqfastvector<ATXEntryCopy> entryCopies;
        entryCopies.resize(count);
        sint32 placementOf[256];
        std::fill(std::begin(placementOf), std::end(placementOf), -1);
        for (uint32 i = 0; i < count; ++i) {
            const uint8* e = rec + listPos + 8 + 8 * i;
            const uint32 number = e[0];
            const uint8 status = e[1];
            const uint32 position = ATXGet16(e + 2);
            const uint64 offset = ATXGet32(e + 4);

            // The first entry with a number opens its placement; later ones with the same number
            // become further copies, in list order.
            if (placementOf[number] < 0) {
                placementOf[number] = (sint32)placements.size();
                placements.push_back(ATXPlacement{track, side, number, {}});
            }
            ATXPlacement& pl = placements[(uint32)placementOf[number]];

            QVDiskPhysicalSectorInfo info{};
            // Turns the file's status into the active-low form used in memory: 0x08 (CRC) becomes
            // 0xF7. The top two bits are forced on, so the weak bit 0x40 is dropped here; weak
            // data comes from the 0x10 extras.
            info.mFDCStatus = (uint8)(~status | 0xC0);
            const uint64 diskOffset = recPos + offset;
            info.mDiskOffset = diskOffset <= 0x7FFFFFFF ? (sint32)diskOffset : -1;
            // A long sector is taken as twice the nominal size, at most 1,024, until a 0x11 extra
            // gives another size.
            const uint32 physical = (status & 0x04) ? std::min<uint32>(2 * s, 1024) : s;
            info.mPhysicalSize = (uint16)physical;
            uint32 image = (flags & 4) ? physical & ~127u : full ? 128u << code : 128u;
            if (status & 0x10)
                image = 0;
            info.mImageSize = (uint16)image;
            // Positions past one turn wrap: 26,042 becomes 0 and 39,063 becomes 0.5.
            const double turns = position / (double)kATXTurn;
            info.mRotPos = (float)(turns - std::floor(turns));
            info.mWeakDataOffset = -1;
            info.mbMFM = mfm;

            g_QVLogDiskImage("Track %d, sector %d | pos %4.2f%s%s%s%s%s\n", (int)track, (int)number,
                             (double)info.mRotPos, (status & 0x20) ? " deleted" : "",
                             (status & 0x10) ? " missing" : "", (status & 0x08) ? " CRCerror" : "",
                             (status & 0x04) ? " long" : "", "");

            if (!(status & 0x10)) {
                // Offsets count from the start of the track record. Testing against regionStart
                // first keeps the subtraction from wrapping. Missing sectors store nothing, so
                // their offset is not looked at.
                if (offset < regionStart || offset - regionStart + image > regionLength)
                    throw KQException(
                        "Invalid protected disk: track %u, sector %u extends outside of sector data region.", track,
                        number);
                if (pl.mCopies.size() >= 256 || mData.size() + image > (256u << 20))
                    throw QVInvalidDiskFormatException();
                info.mOffset = (uint32)mData.size();
                mData.insert(mData.end(), rec + offset, rec + offset + image);
            } else if (pl.mCopies.size() >= 256) {
                throw QVInvalidDiskFormatException();
            }
            entryCopies[i] = ATXEntryCopy{(uint32)placementOf[number], (uint32)pl.mCopies.size()};
            pl.mCopies.push_back(info);
        }

        // The per-sector extras.
        for (uint64 c = firstChunk;;) {
            const uint32 csize = ATXGet32(rec + c);
            if (!csize)
                break;
            const uint8 type = rec[c + 4];
            if (type == 0x10 || type == 0x11) {
                const uint32 index = rec[c + 5];
                if (index >= count)
                    throw KQException("Invalid ATX image: extra track data chunk at %08x has invalid sector number.",
                                      (uint32)(recPos + c));
                const uint32 value = ATXGet16(rec + c + 6);
                const uint8 status = rec[listPos + 8 + 8 * index + 1];
                QVDiskPhysicalSectorInfo& info = placements[entryCopies[index].mPlacement].mCopies[entryCopies[index].mCopy];
                if (type == 0x10) {
                    // A weak offset at or past the sector's end is ignored, and the copy stays
                    // without weak data.
                    if (value < info.mPhysicalSize) {
                        info.mWeakDataOffset = (sint16)value;
                        g_QVLogDiskImage("Sector index %d -> weak offset %d\n", (int)index, (int)value);
                    }
                } else if (status & 0x04) {
                    // Only codes 2 and 3 change the size; 0 and 1 leave the one worked out from
                    // the list entry.
                    if ((value & 3) == 2)
                        info.mPhysicalSize = 512;
                    else if ((value & 3) == 3)
                        info.mPhysicalSize = 1024;
                }
            }
            c += csize;
        }

    }

    // Track 0 may come in two records (two sides): its sizes are gathered over both.
    ATXTrackZeroSizes zero;
    for (const ATXPlacement& pl : placements) {
        if (pl.mTrack == 0)
            for (const QVDiskPhysicalSectorInfo& info : pl.mCopies)
                zero.Add(pl.mSector, info.mPhysicalSize);
    }
    uint32 sectorSize = 128;
    uint32 perTrack = 18;
    zero.Decide(track0MFM, sectorSize, perTrack);

    // A two-sided disk with more than 40 tracks is given at least 80: 42 becomes 80.
    if (sides == 2 && tracks > 40)
        tracks = std::max<uint32>(tracks, 80);
    const uint32 total = sides * perTrack * tracks;
    mVirtSectors.resize(total, QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});

    for (const ATXPlacement& pl : placements) {
        // Sector numbers start at 1. A number above perTrack would land in the next track's
        // virtual sectors.
        if (pl.mSector == 0 || pl.mSector > perTrack) {
            g_QVLogDiskImage("Dropping track %u, sector %u: inaccessible with standard disk drive\n", pl.mTrack,
                             pl.mSector);
            continue;
        }
        // Side 1 is numbered backwards from the end of the disk. With 2 x 18 x 40 = 1,440 sectors,
        // side 0 ends at index 719 (track 39, sector 18), while side 1 runs from 1,439 (track 0,
        // sector 1) down to 720.
        const uint32 v = pl.mSide ? total - (pl.mTrack * perTrack + pl.mSector)
                                  : pl.mTrack * perTrack + pl.mSector - 1;
        for (uint32 k = (uint32)pl.mCopies.size(); k-- > 0;) {
            QVDiskPhysicalSectorInfo info = pl.mCopies[k];
            // The long bit is set anew against the disk's sector size, not the track's nominal
            // one. It is active low: on a 128-byte disk a 256-byte sector has 0x04 cleared even if
            // its list entry was not marked long.
            info.mFDCStatus |= 0x06;
            if (info.mPhysicalSize > sectorSize)
                info.mFDCStatus &= ~0x04;
            AddPhysicalSector(v, info, false, nullptr, 0);
        }
    }

    mTimingMode = kQVDiskTimingMode_Measured;
    mImageFormat = kQVDiskImageFormat_ATX;
    mSectorSize = sectorSize;
    RecomputeGeometry();
    // Set after RecomputeGeometry so that the density found on track 0 is what stands.
    mGeometry.mbMFM = track0MFM;
}

// Gives the sectors per MFM track that WriteATX lays out, or 0 if the disk does not fit: either
// ATXTrackZeroSizes, which ReadATX also uses, would pick another count from track 0, or there are
// more tracks than the record's track byte can number.
uint32 QVDiskImage::InferATXSectorsPerTrack() const {
    const uint32 count = (uint32)mVirtSectors.size();
    const uint32 n = mGeometry.mSectorsPerTrack < 9 ? 18 : mGeometry.mSectorsPerTrack;

    // Track 0 as the writer stores it: MFM copies of the first n sectors when there are any.
    const auto track0 = [&](bool mfm, uint32 perTrack, ATXTrackZeroSizes& sizes) {
        bool any = false;
        for (uint32 v = 0; v < std::min(perTrack, count); ++v) {
            for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*this, v)) {
                if (e.mInfo.mbMFM == mfm) {
                    any = true;
                    sizes.Add(v + 1, e.mInfo.mPhysicalSize);
                }
            }
        }
        return any;
    };
    ATXTrackZeroSizes sizes;
    const bool mfm = track0(true, n, sizes);
    uint32 sectorSize = 0;
    uint32 perTrack = 0;
    sizes.Decide(mfm, sectorSize, perTrack);
    if (perTrack != (mfm ? n : 18))
        return 0;

    // One past the last sector held in each density, rounded up to whole tracks: 1,040 MFM sectors
    // at 26 per track give 40, and 720 FM sectors at 18 also give 40. WriteATX counts the same
    // way, so the two must change together.
    uint32 lastMFM = 0;
    uint32 lastFM = 0;
    for (uint32 v = 0; v < count; ++v) {
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*this, v))
            (e.mInfo.mbMFM ? lastMFM : lastFM) = v + 1;
    }
    const uint32 trackCount = std::max((lastMFM + n - 1) / n, (lastFM + 17) / 18);
    return trackCount <= 256 ? n : 0;
}

// Builds the whole file in memory, one record per track, and writes it in one go. The image itself
// is const; the stored sizes and file offsets that result go into copy, whose mForward links give
// the order of each sector's copies.
void QVDiskImage::WriteATX(IKQRandomAccessStream& stream, PhysTable& copy) const {
    const bool full = g_QVCVDiskATXFullSectorSupport;
    const uint32 s = full ? mSectorSize : 128;
    const uint32 code = s <= 128 ? 0 : s <= 256 ? 1 : s <= 512 ? 2 : 3;
    const uint32 n = mGeometry.mSectorsPerTrack < 9 ? 18 : mGeometry.mSectorsPerTrack;
    const uint32 count = (uint32)mVirtSectors.size();

    uint32 lastMFM = 0;
    uint32 lastFM = 0;
    for (uint32 v = 0; v < count; ++v) {
        const QVDiskVirtualSectorInfo& vs = mVirtSectors[v];
        for (uint32 k = 0, p = vs.mStartPhysSector; k < vs.mNumPhysSectors; ++k, p = copy[p].mForward)
            (copy[p].mbMFM ? lastMFM : lastFM) = v + 1;
    }
    const uint32 trackCount = std::max((lastMFM + n - 1) / n, (lastFM + 17) / 18);

    kqfastvector<uint8> file;
    file.resize(48, 0);
    file[0] = 'A';
    file[1] = 'T';
    file[2] = '8';
    file[3] = 'X';
    file[4] = 1;
    file[6] = 1;
    file[8] = 'Q';
    file[9] = 'V';
    file[18] = (uint8)(s > 255 ? 2 : mGeometry.mbMFM ? 1 : 0);
    file[28] = 48;

    struct Entry {
        uint32 mSlot;
        uint8 mNumber;
        uint8 mStatus;
        uint32 mPosition;
        uint32 mDataSize;
    };
    kqfastvector<Entry> entries;
    for (uint32 t = 0; t < trackCount; ++t) {
        entries.clear();
        bool mfm = true;
        bool longTrack = false;
        // A record has a single density flag, so a track is gathered as MFM first and as FM, at 18
        // sectors per track, only if no MFM copy was found.
        for (int pass = 0; pass < 2 && entries.empty(); ++pass) {
            mfm = pass == 0;
            const uint32 perTrack = mfm ? n : 18;
            const uint32 first = t * perTrack;
            for (uint32 v = first; v < std::min(first + perTrack, count); ++v) {
                const QVDiskVirtualSectorInfo& vs = mVirtSectors[v];
                for (uint32 k = 0, p = vs.mStartPhysSector; k < vs.mNumPhysSectors; ++k, p = copy[p].mForward) {
                    const PhysSectorInfo& ps = copy[p];
                    if (ps.mbMFM != mfm)
                        continue;
                    longTrack |= full && ps.mPhysicalSize > s;
                    const double frac = ps.mRotPos - std::floor((double)ps.mRotPos);
                    uint32 position = (uint32)(frac * kATXTurn);
                    // Rounding can bring the fraction up to a full turn, which is position 0.
                    if (position >= kATXTurn)
                        position -= kATXTurn;
                    // The reverse of the reader's conversion: 0xFF becomes 0 and 0xF7 becomes
                    // 0x08, with 0x40 added for weak data.
                    const uint8 status = (uint8)((~ps.mFDCStatus & 0x3F) | (ps.mWeakDataOffset >= 0 ? 0x40 : 0));
                    // The data size stays 0 for now, since it depends on longTrack, which is
                    // settled only when the whole track has been gathered.
                    entries.push_back(Entry{p, (uint8)(v - first + 1), status, position, 0});
                }
            }
        }
        if (entries.empty())
            mfm = false;

        // The sort is stable so that copies at the same position keep their order, which the
        // reader takes over from the list.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.mPosition < b.mPosition; });
        uint32 dataBytes = 0;
        uint32 extras = 0;
        for (Entry& e : entries) {
            const PhysSectorInfo& ps = copy[e.mSlot];
            if (!(e.mStatus & 0x10))
                e.mDataSize = longTrack ? std::max<uint32>(s, std::min<uint32>(ps.mPhysicalSize, 1024)) : s;
            dataBytes += e.mDataSize;
            // These two conditions must match those that write the extras below, because the
            // record size is fixed from this count.
            extras += (ps.mWeakDataOffset >= 0) + (ps.mPhysicalSize && ps.mPhysicalSize != s);
        }

        const uint32 e8 = 8 * (uint32)entries.size();
        const size_t base = file.size();
        // 48 is the 32-byte header plus two 8-byte chunk headers; the final 8 zero bytes end the
        // chain. Eighteen plain 128-byte sectors take 48 + 144 + 2,304 + 8 = 2,504 bytes.
        const uint32 recordSize = 48 + e8 + dataBytes + 8 * extras + 8;
        file.resize(base + recordSize, 0);
        // Taken after the resize, which may move the buffer.
        uint8* rec = file.data() + base;
        ATXPut32(rec, recordSize);
        rec[8] = (uint8)t;
        ATXPut16(rec + 10, (uint32)entries.size());
        rec[14] = (uint8)code;
        ATXPut32(rec + 16, (mfm ? 2u : 0u) | (longTrack ? 4u : 0u));
        ATXPut32(rec + 20, 32);
        ATXPut32(rec + 32, 8 + e8);
        rec[36] = 1;
        // Only the size is written: type 0, sector data, is already there from the zero fill.
        ATXPut32(rec + 40 + e8, 8 + dataBytes);

        uint32 dataPos = 48 + e8;
        uint32 extraPos = dataPos + dataBytes;
        for (uint32 i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            PhysSectorInfo& ps = copy[e.mSlot];
            uint8* le = rec + 40 + 8 * i;
            le[0] = e.mNumber;
            le[1] = e.mStatus;
            ATXPut16(le + 2, e.mPosition);
            ATXPut32(le + 4, dataPos);
            if (e.mStatus & 0x10) {
                ps.mImageSize = 0;
            } else {
                // A copy with fewer bytes than its slot leaves the rest zero: 128 stored bytes in
                // a 256-byte slot are followed by 128 zeros.
                const uint32 stored = std::min<uint32>(ps.mImageSize, e.mDataSize);
                if (stored)
                    memcpy(rec + dataPos, mData.data() + ps.mOffset, stored);
                ps.mImageSize = (uint16)stored;
                ps.mDiskOffset = (sint32)(base + dataPos);
            }
            dataPos += e.mDataSize;

            // Appends one 8-byte chunk. The index is the entry's place after sorting, as the
            // reader looks it up in the list.
            const auto extra = [&](uint8 type, uint32 value) {
                uint8* c = rec + extraPos;
                ATXPut32(c, 8);
                c[4] = type;
                c[5] = (uint8)i;
                ATXPut16(c + 6, value);
                extraPos += 8;
            };
            if (ps.mWeakDataOffset >= 0)
                extra(0x10, (uint32)ps.mWeakDataOffset);
            if (ps.mPhysicalSize && ps.mPhysicalSize != s)
                extra(0x11, ps.mPhysicalSize > 512 ? 3 : ps.mPhysicalSize > 256 ? 2 : ps.mPhysicalSize > 128 ? 1 : 0);
        }
    }
    // The total length goes into the header last, when all records are in place.
    ATXPut32(file.data() + 32, (uint32)file.size());

    KQBufferedWriteStream out(&stream, 65536);
    out.Write(file.data(), (sint32)file.size());
    out.Flush();
}
