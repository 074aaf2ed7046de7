#include <frontend/tools/firmwareadd.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/text.h>
#include <machine/firmwaremanager.h>

#include <algorithm>
#include <cstdio>

FwPendingAdd g_fwPendingAdd;
std::mutex g_fwAddMutex;

namespace {

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

}  // namespace

void FirmwareAddCallback(void*, const char* const* fileList, int) {
    if (!fileList || !fileList[0])
        return;
    {
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        if (g_fwPendingAdd.mbPending)
            return;
    }

    const char* pathU8 = fileList[0];
    const KQStringW path = KQTextU8ToW(pathU8, -1);
    std::vector<uint8> data;
    std::string error;
    try {
        KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        const sint64 size = file.size();
        char text[512];
        if (size < 1) {
            snprintf(text, sizeof text, "Firmware file \"%s\" is empty.", FileNamePart(pathU8));
            error = text;
        } else if (size > kFwAddMaxSize) {
            snprintf(text, sizeof text,
                     "Firmware file \"%s\" is too large (%lld bytes).  Maximum supported size is 64 MB.",
                     FileNamePart(pathU8), (long long)size);
            error = text;
        } else {
            data.resize((size_t)size);
            file.read(data.data(), (sint32)size);
            file.close();
        }
    } catch (const KQException& e) {
        error = e.c_str();
    } catch (...) {
        error = "Unknown error reading firmware file.";
    }

    if (!error.empty()) {
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        g_fwPendingAdd.mbErrorPending = true;
        g_fwPendingAdd.mErrorMessage = error;
        return;
    }

    QVFirmwareInfo detected;
    QVSpecificFirmwareType role = kQVSpecificFirmwareType_None;
    int knownIndex = -1;
    const int result = QVFirmwareAutodetect(data.data(), (uint32)data.size(), detected, role, knownIndex);

    QVFirmwareInfo record;
    record.mId = QVGetFirmwareIdFromPath(path.c_str());
    record.mPath = path;
    record.mFlags = 0;
    record.mbVisible = true;
    record.mbAutoselect = false;
    const KQStringW baseName = KQFileSplitExtLeft(KQStringW(KQTextU8ToW(FileNamePart(pathU8), -1)));
    if (result == 0) {
        record.mType = kQVFirmwareType_None;
        record.mName = baseName;
    } else {
        record.mType = detected.mType;
        record.mName = detected.mName.empty() ? baseName : detected.mName;
    }
    const bool blank = std::all_of(data.begin(), data.end(), [&](uint8 b) { return b == data[0]; });

    std::lock_guard<std::mutex> lock(g_fwAddMutex);
    g_fwPendingAdd.mbPending = true;
    g_fwPendingAdd.mPath = path;
    g_fwPendingAdd.mData = std::move(data);
    g_fwPendingAdd.mRecord = record;
    g_fwPendingAdd.mSpecificRole = result == 2 ? (int)role : 0;
    g_fwPendingAdd.mbBlank = blank;
}
