#include <devices/sio/exeloader.h>

#include <base/exception.h>
#include <base/file.h>
#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <core/propertyset.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8 kStatus[4] = {0x00, 0xFF, 0xE0, 0x00};

bool Covers(const QVExeSegment& s, uint32 address) {
    return address >= s.mAddress && address < (uint32)s.mAddress + s.mLength;
}

}  // namespace

QVDeviceExeLoader::QVDeviceExeLoader() = default;

QVDeviceExeLoader::~QVDeviceExeLoader() { Shutdown(); }

void QVDeviceExeLoader::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("exeloader"); }

void QVDeviceExeLoader::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
    if (mbNoBasic)
        settings.SetBool("nobasic", true);
    else
        settings.Unset("nobasic");
}

bool QVDeviceExeLoader::SetSettings(const QVPropertySet& settings) {
    mbNoBasic = settings.GetBool("nobasic", false);
    const wchar_t* path = settings.GetString("path", L"");
    if (!path)
        path = L"";
    if (mPath != path)
        Load(path);
    else
        RecreatePreloadSegments();
    return true;
}

void QVDeviceExeLoader::Shutdown() {
    mPath.clear();
    mFileData.clear();
    mFileSegments.clear();
    mBlockCounter = 0;
    mpSIO = nullptr;
    mpSIOManager = nullptr;
}

void QVDeviceExeLoader::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIO = nullptr;
    mpSIOManager = manager;
    if (manager) {
        mpSIO = manager->AddDevice(this);
        if (!mFileData.empty())
            RecreatePreloadSegments();
    }
}

void QVDeviceExeLoader::Load(const wchar_t* path) {
    mPath.clear();
    mFileData.clear();
    mFileSegments.clear();
    mBlockCounter = 0;
    if (!path || !*path)
        return;

    KQFile f(path, nsKQFile::kRead | nsKQFile::kOpenExisting);
    const sint64 size = f.size();
    if (size > (sint64)kMaxFileSize)
        throw KQException("Executable is too large: %llu bytes.", (unsigned long long)size);
    kqfastvector<uint8> data((size_t)size);
    if (size)
        f.read(data.data(), (sint32)size);

    kqfastvector<QVExeSegment> segments;
    QVParseExecutable(data.data(), data.size(), 0, segments);

    // Without a run vector the program starts at its first segment.
    const bool runLow = std::any_of(segments.begin(), segments.end(), [](const auto& s) { return Covers(s, 0x2E0); });
    const bool runHigh = std::any_of(segments.begin(), segments.end(), [](const auto& s) { return Covers(s, 0x2E1); });
    if (!(runLow && runHigh) && !segments.empty()) {
        const uint16 first = segments.front().mAddress;
        segments.insert(segments.begin(), QVExeSegment{0x2E0, 2, (uint32)data.size()});
        data.push_back((uint8)first);
        data.push_back((uint8)(first >> 8));
    }

    mFileData = std::move(data);
    mFileSegments = std::move(segments);
    mPath = path;
    RecreatePreloadSegments();
}

sint32 QVDeviceExeLoader::HighSpeedIndex() const {
    return mpSIOManager ? (sint32)mpSIOManager->GetHighSpeedIndex() : -1;
}

void QVDeviceExeLoader::QueuePreload(const uint8* data, size_t len) {
    const uint32 base = (uint32)mPreloadData.size();
    mPreloadData.insert(mPreloadData.end(), data, data + len);
    QVParseExecutable(data, len, base, mPreloadSegments);
}

void QVDeviceExeLoader::RecreatePreloadSegments() {
    if (!mpSIOManager)
        return;
    mPreloadData.clear();
    mPreloadSegments.clear();
    if (mbNoBasic)
        QueuePreload(g_QVFirmwareExeLoaderNoBasic, sizeof g_QVFirmwareExeLoaderNoBasic);

    // MEMLO: free memory starts after the loader in use.
    const bool highSpeed = HighSpeedIndex() >= 0;
    mPreloadSegments.push_back({0x2E7, 2, (uint32)mPreloadData.size()});
    mPreloadData.push_back(highSpeed ? 0x00 : 0x80);
    mPreloadData.push_back(highSpeed ? 0x09 : 0x07);
}

QVSIOCommandReply QVDeviceExeLoader::Reply(const QVDeviceSIOCommand& cmd, const uint8* data, uint32 len) {
    IQVDeviceSIOInterface& sio = *mpSIO;
    sio.BeginCommand();
    if (!cmd.mbStandardRate)
        sio.SetTransferRate(cmd.mCyclesPerBit, cmd.mCyclesPerBit * 10);
    sio.SendACK();
    sio.SendComplete(true);
    sio.SendData(data, len, true);
    sio.EndCommand();
    return QVSIOCommandReply::Accepted;
}

QVSIOCommandReply QVDeviceExeLoader::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (mFileSegments.empty() || !mpSIO)
        return QVSIOCommandReply::Declined;

    if (cmd.mDevice == 0x31) {
        if (cmd.mCommand == 0x53)
            return Reply(cmd, kStatus, sizeof kStatus);
        if (cmd.mCommand != 0x52)
            return QVSIOCommandReply::Declined;

        const sint32 index = HighSpeedIndex();
        const uint8 sector = cmd.mAUX[0];
        if (cmd.mAUX[1] == 0 && index >= 0 && sector >= 1 && sector <= 4) {
            mBlockCounter = 0;
            uint8 buf[128];
            memcpy(buf, g_QVFirmwareExeLoaderHiSpeed0700 + (sector - 1) * 128, 128);
            if (sector == 4)
                buf[127] = (uint8)index;
            return Reply(cmd, buf, 128);
        }
        if (cmd.mAUX[1] == 0 && index < 0 && (sector == 1 || sector == 2)) {
            mBlockCounter = 0;
            return Reply(cmd, g_QVFirmwareExeLoader0700, 128);
        }
        return QVSIOCommandReply::NakAndEnd;
    }

    if (cmd.mDevice == 0xFE)
        return cmd.mCommand == 0x52 ? OnCmdReadSegment(cmd) : QVSIOCommandReply::NakAndEnd;

    return QVSIOCommandReply::Declined;
}

QVSIOCommandReply QVDeviceExeLoader::OnCmdReadSegment(const QVDeviceSIOCommand& cmd) {
    // The loader flips aux1 for each new block; the same aux1 again gets the same block.
    if ((cmd.mAUX[0] ^ mBlockCounter) & 1)
        ++mBlockCounter;

    const size_t preload = mPreloadSegments.size();
    const size_t total = 2 * (preload + mFileSegments.size());
    if (mBlockCounter >= total) {
        static const uint8 kEnd[8] = {};
        return Reply(cmd, kEnd, 8);
    }

    const size_t index = mBlockCounter / 2;
    const bool isPreload = index < preload;
    const QVExeSegment& seg = isPreload ? mPreloadSegments[index] : mFileSegments[index - preload];
    if (mBlockCounter & 1) {
        const uint8* data = (isPreload ? mPreloadData.data() : mFileData.data()) + seg.mOffset;
        return Reply(cmd, data, seg.mLength);
    }

    const uint32 next = mBlockCounter + 1;
    const uint8 header[8] = {(uint8)seg.mAddress, (uint8)(seg.mAddress >> 8), 4, 0,
                             (uint8)seg.mLength,  (uint8)(seg.mLength >> 8),  (uint8)next, (uint8)(next >> 8)};
    return Reply(cmd, header, 8);
}

bool QVCreateDeviceExeLoader(const QVPropertySet& props, IQVDevice** device) {
    auto* loader = new QVDeviceExeLoader;
    loader->AddRef();
    try {
        loader->SetSettings(props);
    } catch (...) {
        loader->Release();
        throw;
    }
    *device = loader;
    return true;
}
