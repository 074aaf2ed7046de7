// What the disk slot and virtual-folder tests share: a recording status display and drive,
// host files, ATR files and dumps, and walkers that read DOS 2 and SpartaDOS files the way the
// emulated DOS does (following links and maps through the image).
#pragma once

#include <support/testfiles.h>

#include <base/string.h>
#include <base/text.h>
#include <core/deviceindicators.h>
#include <media/disk/diskimage.h>
#include <sio/disk.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

inline KQStringW DiskTestWide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

inline void DiskTestWriteFile(const std::string& path, const std::vector<uint8>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)data.data(), (std::streamsize)data.size());
}

inline std::vector<uint8> DiskTestPattern(size_t n, uint32 seed) {
    std::vector<uint8> v(n);
    uint32 x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = (uint8)x;
    }
    return v;
}

// An ATR file with the given contents of every sector (256-byte images keep their first three
// sectors at 128 bytes).
inline std::vector<uint8> DiskTestMakeATR(uint32 sectorCount, uint32 sectorSize,
                                          const std::vector<std::vector<uint8>>& sectors) {
    uint64 bytes = 0;
    for (uint32 i = 0; i < sectorCount; ++i)
        bytes += (sectorSize == 256 && i < 3) ? 128 : sectorSize;
    const uint64 paragraphs = bytes / 16;
    std::vector<uint8> atr = {0x96,
                              0x02,
                              (uint8)paragraphs,
                              (uint8)(paragraphs >> 8),
                              (uint8)sectorSize,
                              (uint8)(sectorSize >> 8),
                              (uint8)(paragraphs >> 16),
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0};
    for (uint32 i = 0; i < sectorCount; ++i) {
        std::vector<uint8> s = i < sectors.size() ? sectors[i] : std::vector<uint8>();
        s.resize((sectorSize == 256 && i < 3) ? 128 : sectorSize, 0);
        atr.insert(atr.end(), s.begin(), s.end());
    }
    return atr;
}

// Every sector of the image as read now, as an ATR file.
inline std::vector<uint8> DiskTestDumpATR(IQVDiskImage& image) {
    const uint32 count = image.GetVirtualSectorCount();
    std::vector<std::vector<uint8>> sectors(count);
    for (uint32 i = 0; i < count; ++i) {
        sectors[i].resize(image.GetSectorSize(i));
        image.ReadVirtualSector(i, sectors[i].data(), (uint32)sectors[i].size());
    }
    return DiskTestMakeATR(count, image.GetSectorSize(), sectors);
}

inline std::vector<uint8> DiskTestReadSector(IQVDiskImage& image, uint32 sector) {
    std::vector<uint8> buf(image.GetSectorSize(sector - 1));
    image.ReadVirtualSector(sector - 1, buf.data(), (uint32)buf.size());
    return buf;
}

// "NAME.EXT" of a blank-padded 8 + 3 name, without the blanks at the ends of each part.
inline std::string DiskTestName83(const uint8* name) {
    std::string base((const char*)name, 8), ext((const char*)name + 8, 3);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    while (!ext.empty() && ext.back() == ' ')
        ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// Dumps the image as an ATR and extracts it with the independent reader ("dos2" or "sdfs"),
// both in a folder of their own; the extracted files are under outDir. False when the reader
// fails (its output in listing, one line per file otherwise).
inline bool DiskTestRunReader(const char* kind, IQVDiskImage& image, std::string& outDir, std::string& listing) {
    static int sRun = 0;
    const std::string work = std::string("/tmp/qvdiskreader") + std::to_string(getpid()) + "_" +
                             std::to_string(++sRun);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const std::string atr = work + "/dump.atr";
    DiskTestWriteFile(atr, DiskTestDumpATR(image));
    outDir = work + "/files";
    return QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/diskfs_reader.py " + kind +
                                " " + atr + " " + outDir,
                            &listing) == 0;
}

// Removes what DiskTestRunReader made.
inline void DiskTestRemoveReaderOutput(const std::string& outDir) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(outDir).parent_path(), ec);
}

struct DiskTestDOS2File {
    std::string mName;  // "NAME.EXT" without blanks
    uint32 mFlags;
    uint32 mSectorCount;
    uint32 mStart;
    std::vector<uint8> mData;
    bool mbChainOK;

    bool operator==(const DiskTestDOS2File&) const = default;
};

// The files of the DOS 2 directory, each read by following its links as DOS does; a chain
// whose file number is wrong or that runs longer than maxSectors is marked bad.
inline std::vector<DiskTestDOS2File> DiskTestReadDOS2(IQVDiskImage& image, uint32 maxSectors = 100000) {
    std::vector<DiskTestDOS2File> files;
    for (uint32 slot = 0; slot < 64; ++slot) {
        const std::vector<uint8> dir = DiskTestReadSector(image, 361 + slot / 8);
        const uint8* e = dir.data() + (slot % 8) * 16;
        if (!e[0])
            break;
        if (!(e[0] & 0x40) || (e[0] & 0x80))
            continue;

        DiskTestDOS2File f;
        f.mName = DiskTestName83(e + 5);
        f.mFlags = e[0];
        f.mSectorCount = e[1] + 256u * e[2];
        f.mStart = e[3] + 256u * e[4];
        f.mbChainOK = true;
        uint32 sector = f.mStart;
        for (uint32 n = 0; sector; ++n) {
            if (n >= maxSectors || sector > 720) {
                f.mbChainOK = false;
                break;
            }
            const std::vector<uint8> s = DiskTestReadSector(image, sector);
            if ((s[125] >> 2) != slot)
                f.mbChainOK = false;
            f.mData.insert(f.mData.end(), s.begin(), s.begin() + std::min<uint32>(s[127], 125));
            sector = (s[125] & 3) * 256u + s[126];
        }
        files.push_back(std::move(f));
    }
    return files;
}

struct DiskTestSDFSEntry {
    uint8 mFlags;
    uint32 mMap;
    uint32 mSize;
    std::string mName;  // "NAME.EXT" without blanks
    std::vector<uint8> mRaw;
};

// The data sectors a SpartaDOS sector map chain lists, (S - 4) / 2 per map.
inline std::vector<uint32> DiskTestSDFSMapChain(IQVDiskImage& image, uint32 firstMap) {
    std::vector<uint32> sectors;
    const uint32 perMap = (image.GetSectorSize(70) - 4) / 2;
    uint32 prev = 0;
    for (uint32 map = firstMap; map;) {
        const std::vector<uint8> m = DiskTestReadSector(image, map);
        EXPECT_EQ(m[2] + 256u * m[3], prev) << "map " << map;
        for (uint32 i = 0; i < perMap; ++i)
            sectors.push_back(m[4 + 2 * i] + 256u * m[5 + 2 * i]);
        prev = map;
        map = m[0] + 256u * m[1];
        if (sectors.size() > 200000)
            break;
    }
    return sectors;
}

// The first size bytes of the file or directory whose first map is given, read as SpartaDOS
// does: a map, then the data sectors it lists, then the next map.
inline std::vector<uint8> DiskTestSDFSRead(IQVDiskImage& image, uint32 firstMap, uint32 size) {
    std::vector<uint8> data;
    const uint32 s = image.GetSectorSize(70);
    const uint32 perMap = (s - 4) / 2;
    for (uint32 map = firstMap; map && data.size() < size;) {
        const std::vector<uint8> m = DiskTestReadSector(image, map);
        for (uint32 i = 0; i < perMap && data.size() < size; ++i) {
            const uint32 sector = m[4 + 2 * i] + 256u * m[5 + 2 * i];
            const std::vector<uint8> buf = sector ? DiskTestReadSector(image, sector) : std::vector<uint8>(s, 0);
            data.insert(data.end(), buf.begin(), buf.end());
        }
        map = m[0] + 256u * m[1];
    }
    data.resize(std::min<size_t>(data.size(), size));
    return data;
}

// The entries of a directory, header first.
inline std::vector<DiskTestSDFSEntry> DiskTestSDFSDirectory(IQVDiskImage& image, uint32 firstMap) {
    // The header's size field says how long the directory is.
    std::vector<uint8> head = DiskTestSDFSRead(image, firstMap, 23);
    const uint32 size = head[3] + 256u * head[4] + 65536u * head[5];
    const std::vector<uint8> bytes = DiskTestSDFSRead(image, firstMap, size);
    std::vector<DiskTestSDFSEntry> entries;
    for (size_t off = 0; off + 23 <= bytes.size(); off += 23) {
        const uint8* e = bytes.data() + off;
        DiskTestSDFSEntry d;
        d.mFlags = e[0];
        d.mMap = e[1] + 256u * e[2];
        d.mSize = e[3] + 256u * e[4] + 65536u * e[5];
        d.mName = DiskTestName83(e + 6);
        d.mRaw.assign(e, e + 23);
        entries.push_back(std::move(d));
    }
    return entries;
}

// Records every indicator call of a slot.
class DiskTestIndicators final : public IQVDeviceIndicatorManager {
public:
    void SetStatusFlags(uint32 bits) override { Log("flags+" + std::to_string(bits)); }
    void ResetStatusFlags(uint32 mask, uint32 value) override {
        Log("flags-" + std::to_string(mask) + "=" + std::to_string(value));
    }
    void PulseStatusFlags(uint32) override {}
    void SetStatusCounter(uint32 index, uint32 value) override {
        Log("counter" + std::to_string(index) + "=" + std::to_string(value));
    }
    void SetDiskLEDState(uint32 drive, int state) override {
        Log("led" + std::to_string(drive) + "=" + std::to_string(state));
    }
    void SetDiskMotorActivity(uint32 drive, bool on) override {
        Log("motor" + std::to_string(drive) + "=" + std::to_string(on));
    }
    void SetDiskErrorState(uint32 drive, bool on) override {
        mErrorState = on;
        Log("error" + std::to_string(drive) + "=" + std::to_string(on));
    }
    void SetHActivity(bool) override {}
    void SetIDEActivity(bool, uint32) override {}
    void SetPCLinkActivity(bool) override {}
    void SetFlashWriteActivity() override {}
    void SetCartridgeActivity(int, int) override {}
    void SetCassetteIndicatorVisible(bool) override {}
    void SetCassettePosition(float, float, bool, bool) override {}
    void SetRecordingPosition() override {}
    void SetRecordingPositionPaused() override {}
    void SetRecordingPosition(float, sint64, bool) override {}
    void SetModemConnection(const char*) override {}
    void SetStatusMessage(const wchar_t*) override {}
    uint32 AllocateErrorSourceId() override { return ++mLastSourceId; }
    void ClearErrors(uint32) override {}
    void ReportError(uint32 source, const wchar_t* text) override {
        mErrorSource = source;
        mErrors.push_back(text);
    }

    void Log(const std::string& s) { mCalls.push_back(s); }

    std::vector<std::string> mCalls;
    bool mErrorState = false;
    uint32 mLastSourceId = 40;
    uint32 mErrorSource = 0;
    std::vector<std::wstring> mErrors;
};

// Records the notifications a drive receives.
class DiskTestClient final : public IQVDiskInterfaceClient {
public:
    void OnDiskChanging() override { mEvents += "changing;"; }
    void OnDiskChanged(bool mediaRemoved) override { mEvents += mediaRemoved ? "changed;" : "formatted;"; }
    void OnWriteModeChanged() override { mEvents += "mode;"; }
    void OnTimingModeChanged() override { mEvents += "timing;"; }
    void OnAudioModeChanged() override { mEvents += "audio;"; }
    bool IsImageSupported(const IQVDiskImage&) const override { return mbSupported; }

    std::string mEvents;
    bool mbSupported = true;
};
