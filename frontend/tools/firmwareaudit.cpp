#include <frontend/tools/firmwareaudit.h>

#include <frontend/tools/firmwarecatalog.h>
#include <frontend/tools/firmwarescan.h>

#include <base/file.h>
#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>

#include <imgui.h>

#include <algorithm>
#include <numeric>

AuditState g_audit;

void StartAudit(QVFirmwareManager* manager) {
    g_fwMgr.mbAuditOpen = true;
    if (g_audit.mWorker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(g_audit.mMutex);
            g_audit.mbCancel = true;
        }
        g_audit.mWorker.join();
    }

    // No worker runs: no lock needed.
    g_audit.mbCancel = false;
    g_audit.mbFinished = false;
    g_audit.mScanned = 0;
    g_audit.mResults.clear();
    g_audit.mScanItems.clear();
    g_audit.mEntries.clear();
    g_audit.mEntryIndex.clear();

    std::vector<AuditEntry> rows;
    for (size_t i = 0; const QVKnownFirmware* known = QVFirmwareGetKnownByIndex(i); ++i) {
        AuditEntry row;
        row.mTypeName = GetFirmwareTypeName(known->mType);
        row.mKnownName = KQTextWToU8(known->mpName, -1).c_str();
        row.mSize = known->mSize;
        row.mCRC = known->mCRC32;
        rows.push_back(std::move(row));
    }
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), (size_t)0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return FwAuditRowLess(rows[a].mTypeName.c_str(), rows[a].mKnownName.c_str(), rows[b].mTypeName.c_str(),
                              rows[b].mKnownName.c_str());
    });
    g_audit.mEntries.reserve(rows.size());
    for (size_t pos = 0; pos < order.size(); ++pos) {
        g_audit.mEntries.push_back(rows[order[pos]]);
        g_audit.mEntryIndex[order[pos]] = pos;
    }

    kqvector<QVFirmwareInfo> list;
    manager->GetFirmwareList(list);
    for (const QVFirmwareInfo& info : list)
        if (info.mbVisible && !info.mPath.empty())
            g_audit.mScanItems.push_back({info.mPath, info.mId, KQTextWToU8(info.mName.c_str(), -1).c_str()});

    g_audit.mWorker = std::thread(AuditScanThreadFunc);
}

void AuditScanThreadFunc() {
    std::vector<uint8> buffer;
    for (size_t i = 0;; ++i) {
        KQStringW path;
        {
            std::lock_guard<std::mutex> lock(g_audit.mMutex);
            if (g_audit.mbCancel || i >= g_audit.mScanItems.size())
                break;
            path = g_audit.mScanItems[i].mPath;
        }

        int knownIndex = -1;
        bool cancelled = false;
        try {
            KQFile file(path.c_str(), nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
            {
                std::lock_guard<std::mutex> lock(g_audit.mMutex);
                cancelled = g_audit.mbCancel;
            }
            if (!cancelled) {
                const sint64 size = file.size();
                if (size >= 0 && QVFirmwareAutodetectCheckSize((uint64)size)) {
                    buffer.resize((size_t)size);
                    file.read(buffer.data(), (sint32)size);
                    QVFirmwareInfo info;
                    QVSpecificFirmwareType role = kQVSpecificFirmwareType_None;
                    QVFirmwareAutodetect(buffer.data(), (uint32)size, info, role, knownIndex);
                }
            }
        } catch (...) {
            // An unreadable or missing file matches nothing.
            knownIndex = -1;
        }
        if (cancelled)
            break;

        std::lock_guard<std::mutex> lock(g_audit.mMutex);
        if (g_audit.mbCancel)
            break;
        if (knownIndex >= 0)
            g_audit.mResults[(size_t)knownIndex] = g_audit.mScanItems[i].mName;
        g_audit.mScanned = i + 1;
    }

    std::lock_guard<std::mutex> lock(g_audit.mMutex);
    g_audit.mbFinished = true;
}

void StopAudit() {
    if (g_audit.mWorker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(g_audit.mMutex);
            g_audit.mbCancel = true;
        }
        g_audit.mWorker.join();
    }
    g_fwMgr.mbAuditOpen = false;
    g_audit.mEntries.clear();
    g_audit.mEntries.shrink_to_fit();
}

void AuditTakeResults() {
    std::lock_guard<std::mutex> lock(g_audit.mMutex);
    for (const auto& [knownIndex, name] : g_audit.mResults) {
        const auto it = g_audit.mEntryIndex.find(knownIndex);
        if (it == g_audit.mEntryIndex.end() || it->second >= g_audit.mEntries.size())
            continue;
        AuditEntry& row = g_audit.mEntries[it->second];
        if (row.mImage.empty())
            row.mImage = name;
    }
}

void RenderFirmwareAudit() {
    if (!g_fwMgr.mbAuditOpen)
        return;

    AuditTakeResults();

    ImGui::SetNextWindowSize(ImVec2(750, 500), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (ImGui::Begin("Known Firmware Audit###FwAudit", &open, ImGuiWindowFlags_NoSavedSettings)) {
        int matched = 0;
        for (const AuditEntry& row : g_audit.mEntries)
            if (!row.mImage.empty())
                ++matched;

        size_t scanned;
        size_t items;
        bool finished;
        {
            std::lock_guard<std::mutex> lock(g_audit.mMutex);
            scanned = g_audit.mScanned;
            items = g_audit.mScanItems.size();
            finished = g_audit.mbFinished;
        }
        const int rows = (int)g_audit.mEntries.size();
        if (!finished)
            ImGui::Text("%d known firmware entries, %d matched so far. Scanning %d/%d firmware files...", rows, matched,
                        (int)scanned, (int)items);
        else
            ImGui::Text("%d known firmware entries, %d matched in your collection.", rows, matched);
        ImGui::Separator();

        const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                      ImGuiTableFlags_ScrollY;
        if (ImGui::BeginTable("##AuditTable", 5, flags, ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 35.0f))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 100.0f);
            ImGui::TableSetupColumn("Known Firmware", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 60.0f);
            ImGui::TableSetupColumn("CRC32", ImGuiTableColumnFlags_WidthFixed, 75.0f);
            ImGui::TableSetupColumn("Firmware Image", ImGuiTableColumnFlags_WidthFixed, 150.0f);
            ImGui::TableHeadersRow();

            ImGuiListClipper clipper;
            clipper.Begin(rows);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const AuditEntry& row = g_audit.mEntries[(size_t)i];
                    ImGui::PushID(i);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(row.mTypeName.c_str());
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(row.mKnownName.c_str());
                    ImGui::TableNextColumn();
                    ImGui::Text("%u", row.mSize);
                    ImGui::TableNextColumn();
                    ImGui::Text("%08X", row.mCRC);
                    ImGui::TableNextColumn();
                    if (!row.mImage.empty())
                        ImGui::TextColored(ImVec4(0.4f, 1.0f, 0.4f, 1.0f), "%s", row.mImage.c_str());
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }

        if (ImGui::Button("OK", ImVec2(120.0f, 0.0f)))
            StopAudit();
    }
    ImGui::End();
    if (!open)
        StopAudit();
}
