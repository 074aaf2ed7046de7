#include <frontend/tools/firmwareadd.h>

#include <frontend/tools/firmwarecatalog.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uiwidgets.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/file.h>
#include <base/path.h>
#include <base/text.h>
#include <machine/firmwaremanager.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

FwPendingAdd g_fwPendingAdd;
std::mutex g_fwAddMutex;

const char* FwFileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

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
            snprintf(text, sizeof text, "Firmware file \"%s\" is empty.", FwFileNamePart(pathU8));
            error = text;
        } else if (size > kFwAddMaxSize) {
            snprintf(text, sizeof text,
                     "Firmware file \"%s\" is too large (%lld bytes).  Maximum supported size is 64 MB.",
                     FwFileNamePart(pathU8), (long long)size);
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
    const KQStringW baseName = KQFileSplitExtLeft(KQStringW(KQTextU8ToW(FwFileNamePart(pathU8), -1)));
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

FwEditState g_fwEdit;

namespace {

std::string g_lastAddErrorMsg;

void CopyName(const KQStringW& name) {
    const KQStringA u8 = KQTextWToU8(name.c_str(), (int)name.size());
    const size_t n = std::min<size_t>(u8.size(), sizeof g_fwEdit.mNameBuf - 1);
    memcpy(g_fwEdit.mNameBuf, u8.c_str(), n);
    g_fwEdit.mNameBuf[n] = 0;
}

void ResetEditDialog() {
    g_fwEdit.mbDialogOpen = false;
    g_fwEdit.mbAddMode = false;
    g_fwEdit.mAddRecord = QVFirmwareInfo();
    g_fwEdit.mAddRole = 0;
    g_fwEdit.mAddData.clear();
}

// Opening the dialog (for a new or a registered image) forgets the CRC line of the last one.
void OpenDialog(const QVFirmwareInfo& record) {
    g_fwEdit.mbDialogOpen = true;
    g_fwEdit.mEditedId = record.mId;
    g_fwEdit.mbOptionInverted = (record.mFlags & 1) != 0;
    CopyName(record.mName);
    g_fwEdit.mTypeIndex = record.mType == kQVFirmwareType_None ? -1 : FindFwTypeComboIndex((uint32)record.mType);
    g_fwEdit.mbCrcValid = false;
}

int ChosenType() {
    const std::vector<FwTypeComboEntry>& combo = BuildFwTypeCombo();
    return g_fwEdit.mTypeIndex >= 0 && g_fwEdit.mTypeIndex < (int)combo.size() ? combo[(size_t)g_fwEdit.mTypeIndex].mType
                                                                               : 0;
}

void UpdateCrc(QVFirmwareManager& manager) {
    if (g_fwEdit.mbCrcValid && g_fwEdit.mCrcId == g_fwEdit.mEditedId && g_fwEdit.mbCrcAddMode == g_fwEdit.mbAddMode)
        return;
    g_fwEdit.mbCrcValid = true;
    g_fwEdit.mCrcId = g_fwEdit.mEditedId;
    g_fwEdit.mbCrcAddMode = g_fwEdit.mbAddMode;
    g_fwEdit.mCrc[0] = 0;
    kqfastvector<uint8> loaded;
    const uint8* bytes = nullptr;
    size_t size = 0;
    if (g_fwEdit.mbAddMode) {
        bytes = g_fwEdit.mAddData.data();
        size = g_fwEdit.mAddData.size();
    } else if (manager.LoadFirmware(g_fwEdit.mEditedId, nullptr, 0, 0, nullptr, nullptr, &loaded, nullptr, nullptr)) {
        bytes = loaded.data();
        size = loaded.size();
    }
    if (size) {
        const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, bytes, size);
        snprintf(g_fwEdit.mCrc, sizeof g_fwEdit.mCrc, "%08X", crc);
    }
}

}  // namespace

void FirmwareTakeOverPendingAdd() {
    if (g_fwEdit.mBlankWarning != 0)
        return;
    std::lock_guard<std::mutex> lock(g_fwAddMutex);
    if (!g_fwPendingAdd.mbPending)
        return;
    if (g_fwPendingAdd.mbBlank) {
        g_fwPendingAdd.mbBlank = false;
        g_fwEdit.mBlankWarning = 1;
        return;
    }
    g_fwPendingAdd.mbPending = false;
    g_fwEdit.mbAddMode = true;
    g_fwEdit.mAddRecord = g_fwPendingAdd.mRecord;
    g_fwEdit.mAddRole = g_fwPendingAdd.mSpecificRole;
    g_fwEdit.mAddData = std::move(g_fwPendingAdd.mData);
    g_fwPendingAdd.mData.clear();
    OpenDialog(g_fwEdit.mAddRecord);
}

void RenderFirmwareAddPopups() {
    if (g_fwEdit.mBlankWarning == 1) {
        ImGui::OpenPopup("BlankFirmwareWarning");
        g_fwEdit.mBlankWarning = 2;
    }
    if (ImGui::BeginPopupModal("BlankFirmwareWarning", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted("The selected file is blank and has no firmware data.");
        ImGui::TextUnformatted("Use it anyway?");
        ImGui::Separator();
        if (ImGui::Button("Yes", ImVec2(120.0f, 0.0f))) {
            g_fwEdit.mBlankWarning = 0;
            ImGui::CloseCurrentPopup();
        }
        QVUIRecordItemRect("blank:Yes");
        ImGui::SameLine();
        if (ImGui::Button("No", ImVec2(120.0f, 0.0f))) {
            {
                std::lock_guard<std::mutex> lock(g_fwAddMutex);
                g_fwPendingAdd.mbPending = false;
                g_fwPendingAdd.mData.clear();
            }
            g_fwEdit.mBlankWarning = 0;
            ImGui::CloseCurrentPopup();
        }
        QVUIRecordItemRect("blank:No");
        ImGui::EndPopup();
    }

    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(g_fwAddMutex);
        if (g_fwPendingAdd.mbErrorPending) {
            g_lastAddErrorMsg = g_fwPendingAdd.mErrorMessage;
            g_fwPendingAdd.mbErrorPending = false;
            taken = true;
        }
    }
    if (taken)
        ImGui::OpenPopup("AddFirmwareError");
    if (ImGui::BeginPopupModal("AddFirmwareError", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextWrapped("%s", g_lastAddErrorMsg.c_str());
        ImGui::Separator();
        if (ImGui::Button("OK", ImVec2(120.0f, 0.0f)))
            ImGui::CloseCurrentPopup();
        QVUIRecordItemRect("error:OK");
        ImGui::EndPopup();
    }
}

void OpenEditFirmwareDialog(QVFirmwareManager* manager, uint64 id) {
    QVFirmwareInfo info;
    if (!manager || !manager->GetFirmwareInfo(id, info))
        return;
    g_fwEdit.mbAddMode = false;
    g_fwEdit.mAddRecord = QVFirmwareInfo();
    g_fwEdit.mAddRole = 0;
    g_fwEdit.mAddData.clear();
    OpenDialog(info);
}

void RenderFirmwareEditDialog(QVFirmwareManager& manager) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    bool close = false;
    if (ImGui::Begin("Edit Firmware Settings###FwEdit", &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::InputText("Name", g_fwEdit.mNameBuf, sizeof g_fwEdit.mNameBuf);
        QVUIRecordItemRect("edit:Name");

        const std::vector<FwTypeComboEntry>& combo = BuildFwTypeCombo();
        const char* preview = g_fwEdit.mTypeIndex >= 0 && g_fwEdit.mTypeIndex < (int)combo.size()
                                  ? combo[(size_t)g_fwEdit.mTypeIndex].mpName
                                  : "(Unknown)";
        const bool comboOpen = ImGui::BeginCombo("Type", preview);
        QVUIRecordItemRect("edit:Type");
        if (comboOpen) {
            for (const FwCategory& category : kFwCategories) {
                QVUISeparatorText(category.mpName);
                for (size_t i = 0; i < category.mCount; ++i) {
                    const int position = FindFwTypeComboIndex(category.mpTypes[i].mType);
                    ImGui::PushID(position);
                    if (ImGui::Selectable(category.mpTypes[i].mpName, position == g_fwEdit.mTypeIndex))
                        g_fwEdit.mTypeIndex = position;
                    QVUIRecordItemRect((std::string("type:") + category.mpTypes[i].mpName).c_str());
                    ImGui::PopID();
                }
            }
            ImGui::EndCombo();
        }

        QVFirmwareInfo source = g_fwEdit.mAddRecord;
        const bool haveSource = g_fwEdit.mbAddMode || manager.GetFirmwareInfo(g_fwEdit.mEditedId, source);
        if (haveSource) {
            ImGui::TextWrapped("Path: %s", KQTextWToU8(source.mPath.c_str(), (int)source.mPath.size()).c_str());
            UpdateCrc(manager);
            if (g_fwEdit.mCrc[0])
                ImGui::InputText("CRC32", g_fwEdit.mCrc, sizeof g_fwEdit.mCrc, ImGuiInputTextFlags_ReadOnly);
        }

        const int type = ChosenType();
        const bool options = type == kQVFirmwareType_KernelXL || type == kQVFirmwareType_KernelXEGS;
        if (options) {
            QVUISeparatorText("Options");
            ImGui::Checkbox("OPTION key inverted (hold to enable BASIC)", &g_fwEdit.mbOptionInverted);
            QVUIRecordItemRect("edit:Option");
        }

        ImGui::Separator();
        ImGui::BeginDisabled(type == 0);
        if (ImGui::Button("OK", ImVec2(120.0f, 0.0f))) {
            QVFirmwareInfo record = g_fwEdit.mAddRecord;
            if (g_fwEdit.mbAddMode || manager.GetFirmwareInfo(g_fwEdit.mEditedId, record)) {
                record.mName = KQTextU8ToW(g_fwEdit.mNameBuf, -1);
                record.mFlags = options && g_fwEdit.mbOptionInverted ? 1 : 0;
                record.mType = (QVFirmwareType)type;
                if (g_fwEdit.mbAddMode) {
                    manager.AddFirmware(record);
                    const QVSpecificFirmwareType role = (QVSpecificFirmwareType)g_fwEdit.mAddRole;
                    if (role != kQVSpecificFirmwareType_None && manager.GetSpecificFirmware(role) == 0)
                        manager.SetSpecificFirmware(role, record.mId);
                } else {
                    manager.RemoveFirmware(g_fwEdit.mEditedId);
                    manager.AddFirmware(record);
                }
            }
            close = true;
        }
        QVUIRecordItemRect("edit:OK");
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)))
            close = true;
        QVUIRecordItemRect("edit:Cancel");
    }
    ImGui::End();
    if (close || !open)
        ResetEditDialog();
}
