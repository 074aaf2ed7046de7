// Shared by the file-system tests of ARC archives, DOS 3, CP/M and the utilities: blank images,
// volume listings in the "F path size sha [date]" / "D path" form of the python models.
#pragma once

#include <media/disk/diskfs.h>
#include <media/disk/diskfsarc.h>
#include <media/disk/diskimage.h>

#include <base/sha256.h>

#include "mediatesthelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

inline kqrefptr<IQVDiskImage> QVTestBlankDisk(uint32 count, uint32 size) {
    IQVDiskImage* image = nullptr;
    QVCreateDiskImage(count, size < 512 ? std::min<uint32>(3, count) : 0, size, &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

inline std::string QVTestShaOf(const uint8* p, size_t n) {
    const QVChecksumSHA256 sha = QVComputeChecksumSHA256(p, n);
    return QVTestHex(sha.mDigest, 32);
}

inline std::string QVTestDateText(const KQExpandedDate& d) {
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.mYear, d.mMonth, d.mDay, d.mHour, d.mMinute,
             d.mSecond);
    return text;
}

// Every file read back, depth first in directory order.
inline void QVTestListVolume(IQVDiskFS& fs, QVDiskFSKey dir, const std::string& prefix, std::vector<std::string>& out,
                             bool withDates) {
    std::vector<QVDiskFSEntryInfo> entries;
    QVDiskFSEntryInfo info;
    if (QVDiskFSFindHandle h = fs.FindFirst(dir, info)) {
        do
            entries.push_back(info);
        while (fs.FindNext(h, info));
        fs.FindEnd(h);
    }
    for (const QVDiskFSEntryInfo& e : entries) {
        const std::string path = prefix + e.mFileName.c_str();
        if (e.mbIsDirectory) {
            out.push_back("D " + path);
            QVTestListVolume(fs, e.mKey, path + "/", out, withDates);
            continue;
        }
        kqfastvector<uint8> data;
        fs.ReadFile(e.mKey, data);
        EXPECT_EQ(data.size(), e.mBytes) << path;
        std::string line = "F " + path + " " + std::to_string(data.size()) + " " + QVTestShaOf(data.data(), data.size());
        if (withDates && e.mbDateValid)
            line += " " + QVTestDateText(e.mDate);
        out.push_back(line);
    }
}

inline std::vector<std::string> QVTestListVolume(IQVDiskFS& fs, bool withDates = true) {
    std::vector<std::string> out;
    QVTestListVolume(fs, 0, "", out, withDates);
    return out;
}

inline std::vector<std::string> QVTestLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The error code of a file-system operation, or -1 when it succeeds.
template<class Fn>
int QVTestFSError(Fn&& fn) {
    try {
        fn();
    } catch (const QVDiskFSException& e) {
        return (int)e.GetError();
    }
    return -1;
}

// Appends an ARC member header and its packed bytes; sizes and CRC may be wrong on purpose.
inline void QVTestARCMember(std::vector<uint8>& archive, uint8 method, const char* name,
                            const std::vector<uint8>& packed, uint32 size, uint16 crc, uint16 date, uint16 time) {
    uint8 h[29] = {0x1A, method};
    // At most 12 characters; the 13th byte of the field stays 0.
    const size_t nameLength = strnlen(name, 12);
    memcpy(h + 2, name, nameLength);
    const uint32 csize = (uint32)packed.size();
    memcpy(h + 15, &csize, 4);
    memcpy(h + 19, &date, 2);
    memcpy(h + 21, &time, 2);
    memcpy(h + 23, &crc, 2);
    memcpy(h + 25, &size, 4);
    archive.insert(archive.end(), h, h + 29);
    archive.insert(archive.end(), packed.begin(), packed.end());
}
