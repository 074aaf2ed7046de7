// PRO (versions 2 and 3): a 16-byte header and 140-byte records, first one per sector, then
// the phantom copies. A record is a 12-byte header (FDC status at byte 1, the phantom count at
// byte 5, the copy entries from byte 6) and 128 bytes of data. Version 2 numbers phantoms from
// the end of the sector records; version 3 stores the sector record count in the header.
#include <media/disk/diskimagestore.h>

#include <base/stream.h>
#include <core/logchannel.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32 kPRORecordSize = 140;

// The 12-byte header of record r, or a failure when the record is not all in the file's
// records (the data may have grown past them since).
const uint8* PRORecord(const kqfastvector<uint8>& data, size_t fileBytes, uint64 r) {
    if ((r + 1) * kPRORecordSize > fileBytes)
        throw KQException("Invalid protected disk.");
    return data.data() + r * kPRORecordSize;
}

void PROLogRecord(uint32 s, const uint8* h) {
    g_QVLogDiskImage("Sector %03d: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n", s + 1, h[0], h[1],
                     h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11]);
}

}  // namespace

void QVDiskImage::ReadPRO(const uint8 header[16], bool version3) {
    mBootSectorCount = 3;
    mSectorSize = 128;
    mImageFormat = version3 ? kQVDiskImageFormat_P3 : kQVDiskImageFormat_P2;
    mTimingMode = kQVDiskTimingMode_PhantomOrder;
    ClearSectorTables();
    g_QVLogDiskImage(
        "PRO header: %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n", header[0],
        header[1], header[2], header[3], header[4], header[5], header[6], header[7], header[8], header[9], header[10],
        header[11], header[12], header[13], header[14], header[15]);

    // A record named by two copies (a phantom number pointing at a sector record, or two
    // sectors sharing a phantom) gives the later copy data of its own: every copy owns its
    // bytes, which editing relies on.
    const size_t fileBytes = mData.size();
    kqfastvector<uint8> used;
    used.resize(fileBytes / kPRORecordSize, 0);
    const auto addCopy = [this, &used, fileBytes](uint32 s, uint64 r) {
        const uint8* rec = PRORecord(mData, fileBytes, r);
        const uint8 status = rec[1];
        QVDiskPhysicalSectorInfo info{};
        // A record without data keeps no place in the buffer (compacting moves only stored
        // bytes: an offset into the records would be left behind past the end).
        if (status & 0x10) {
            info.mOffset = (uint32)(r * kPRORecordSize + 12);
            if (used[r]) {
                const size_t at = mData.size();
                if (at + 128 > 0xFFFFFFFFu)
                    throw QVInvalidDiskFormatException();
                mData.resize(at + 128);
                memcpy(mData.data() + at, mData.data() + info.mOffset, 128);
                info.mOffset = (uint32)at;
            }
            used[r] = 1;
        }
        info.mDiskOffset = (sint32)(r * kPRORecordSize + 28);
        info.mImageSize = (status & 0x10) ? 128 : 0;
        info.mPhysicalSize = 128;
        info.mFDCStatus = status;
        info.mWeakDataOffset = -1;
        AddLoadedCopy(s, info, nullptr);
    };

    if (version3) {
        const uint32 v = ((uint32)header[6] << 8) | header[7];
        for (uint32 s = 0; s < v; ++s) {
            const uint8* rec = PRORecord(mData, fileBytes, s);
            PROLogRecord(s, rec);
            mVirtSectors.push_back(QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
            const uint32 entries = rec[5] + 1u;
            for (uint32 k = 0; k < entries; ++k) {
                // Entries past the record header run into its data, as the format has it.
                const uint32 e = PRORecord(mData, fileBytes, s)[6 + k];
                addCopy(s, e ? (uint64)v - 1 + e : s);
            }
        }
    } else {
        // The phantom records follow all sector records: find how many those are before
        // resolving phantom numbers against it.
        sint64 t = ((uint32)header[0] << 8) | header[1];
        for (sint64 s = 0; s < t; ++s) {
            t -= PRORecord(mData, fileBytes, (uint64)s)[5];
            if (t < 0)
                throw KQException("Invalid protected disk.");
        }
        for (uint32 s = 0; s < (uint64)t; ++s) {
            const uint8* rec = PRORecord(mData, fileBytes, s);
            PROLogRecord(s, rec);
            mVirtSectors.push_back(QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
            const uint32 p = rec[5];
            addCopy(s, s);
            for (uint32 k = 0; k < p; ++k)
                addCopy(s, (uint64)t + PRORecord(mData, fileBytes, s)[7 + k] - 1);
        }
    }

    RecomputeGeometry();
    Reinterleave(kQVDiskInterleave_Default);
}

void QVDiskImage::WritePRO(IKQRandomAccessStream& stream, PhysTable& copy, bool version3) const {
    const uint32 count = (uint32)mVirtSectors.size();
    uint32 records = count;
    bool phantoms = false;
    for (const QVDiskVirtualSectorInfo& vs : mVirtSectors) {
        if (vs.mNumPhysSectors > 1) {
            records += vs.mNumPhysSectors - 1;
            phantoms = true;
        }
    }

    uint8 header[16] = {(uint8)(records >> 8), (uint8)records, 'P', (uint8)(version3 ? '3' : '2'),
                        (uint8)(phantoms ? 2 : 0)};
    if (version3) {
        header[6] = (uint8)(count >> 8);
        header[7] = (uint8)count;
    }

    KQBufferedWriteStream out(&stream, 65536);
    out.Write(header, 16);

    uint32 recordNumber = 0;
    const auto writeRecord = [&](PhysSectorInfo* ps, uint32 copies, uint32 firstPhantom) {
        uint8 rec[kPRORecordSize] = {};
        const uint8 status = ps ? ps->mFDCStatus : 0xF7;
        rec[0] = (uint8)(ps && status == 0xFF ? 0x18 : 0x1C);
        rec[1] = status;
        rec[2] = 0xE0;
        uint32 sum = rec[0] + rec[1] + rec[2] + rec[3];
        while (sum > 0xFF)
            sum = (sum & 0xFF) + (sum >> 8);
        rec[4] = (uint8)sum;
        if (copies > 1) {
            rec[5] = (uint8)(copies - 1);
            for (uint32 k = 0; k + 1 < copies; ++k)
                rec[7 + k] = (uint8)(firstPhantom + k);
        }
        if (ps) {
            const uint32 stored = std::min<uint32>(ps->mImageSize, 128);
            if (stored)
                memcpy(rec + 12, mData.data() + ps->mOffset, stored);
            ps->mDiskOffset = (sint32)(recordNumber * kPRORecordSize + 28);
        }
        out.Write(rec, (sint32)kPRORecordSize);
        ++recordNumber;
    };

    uint32 counter = 1;
    for (const QVDiskVirtualSectorInfo& vs : mVirtSectors) {
        if (!vs.mNumPhysSectors) {
            writeRecord(nullptr, 0, 0);
            continue;
        }
        writeRecord(&copy[vs.mStartPhysSector], vs.mNumPhysSectors, counter);
        counter += vs.mNumPhysSectors - 1;
    }
    for (const QVDiskVirtualSectorInfo& vs : mVirtSectors) {
        uint32 p = vs.mStartPhysSector;
        for (uint32 k = 1; k < vs.mNumPhysSectors; ++k) {
            p = copy[p].mForward;
            writeRecord(&copy[p], 1, 0);
        }
    }
    out.Flush();
}
