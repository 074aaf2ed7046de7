// The "Media" pages of the System Configuration window: Defaults, Disk, Cassette and Flash.
// Nothing here resets the machine. The tape deck's options live in the front end's settings
// record, from which the deck takes them.
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uiwidgets.h>

#include <imgui.h>
#include <machine/settingsfrontend.h>

#include <cstring>

namespace sysconfig_media {

// Draws the pages for disk, tape and flash settings, whose values live in different places.
// Machine flags and lists go through the host, several tape options are edited directly in the
// front end's settings record, and flash chips are stored as id text in the program options. The
// flash page is driven by a table: each row ties labels and ids to one options field, a lookup
// turns the stored id into a position, and a choice writes the id of the picked position back.
const char* const kSICFlashLabels[] = {"Am29F040B (64K sectors)", "SSF39SF040 (4K sectors)", "MX29F040 (64K sectors)"};
// Runs parallel to the labels: position i of both arrays means the same chip, so entries must be
// added, removed or moved in both. The ids are what the options store, so renaming one makes an
// already stored value unknown to the lookup.
const char* const kSICFlashIds[] = {"Am29F040B", "SST39SF040", "MX29F040"};
const char* const kMaxflash1MbLabels[] = {"Am29F010 (16K sectors)", "M29F010B (16K sectors)", "SST39SF010 (4K sectors)"};
const char* const kMaxflash1MbIds[] = {"Am29F010", "M29F010B", "SST39SF010"};
const char* const kMaxflash8MbLabels[] = {"Am29F040B (64K sectors)", "BM29F040 (64K sectors)", "HY29F040A (64K sectors)",
                                          "SST39SF040 (4K sectors)"};
const char* const kMaxflash8MbIds[] = {"Am29F040B", "BM29F040", "HY29F040A", "SST39SF040"};
const char* const kU1MBLabels[] = {"A29040 (64K sectors)", "SSF39SF040 (4K sectors)", "Am29F040B (64K sectors)",
                                   "BM29F040 (64K sectors)"};
// The order differs from the MaxFlash 8Mbit list: Am29F040B is position 2 here but 0 there. A
// position therefore has meaning only together with its own list.
const char* const kU1MBIds[] = {"A29040", "SST39SF040", "Am29F040B", "BM29F040"};

// A checkbox over a flag of the front end's settings record.
void RecordBox(const char* label, bool QVFrontEndSettings::*field, const char* tooltip) {
    // The result is ignored because the write into the record is the whole change; no rebuild or
    // setter has to follow.
    ImGui::Checkbox(label, &(QVGetFrontEndSettings().*field));
    QVUISetItemTooltip(tooltip);
}

}  // namespace sysconfig_media

// The counts are typed by hand since the pointers carry no array length. A count larger than its
// arrays would make the loops read past their end, and a smaller one would hide the last chips.
// The member pointer tells the shared code which options field the row belongs to.
const QVSysConfigFlashList kQVSysConfigFlashLists[kQVSysConfigFlashListCount] = {
    {"SIC! flash", sysconfig_media::kSICFlashLabels, sysconfig_media::kSICFlashIds, 3, &QVOptionsData::mSICFlashChip,
     "Sets the flash chip used for SIC! cartridges."},
    {"MaxFlash 1Mbit flash", sysconfig_media::kMaxflash1MbLabels, sysconfig_media::kMaxflash1MbIds, 3,
     &QVOptionsData::mMaxflash1MbFlashChip, "Sets the flash chip used for MaxFlash 1Mbit cartridges."},
    {"MaxFlash 8Mbit flash", sysconfig_media::kMaxflash8MbLabels, sysconfig_media::kMaxflash8MbIds, 4,
     &QVOptionsData::mMaxflash8MbFlashChip, "Sets the flash chip used for MaxFlash 8Mbit cartridges."},
    {"U1MB flash", sysconfig_media::kU1MBLabels, sysconfig_media::kU1MBIds, 4, &QVOptionsData::mU1MBFlashChip,
     "Sets the flash chip used for Ultimate1MB."},
};

int QVSysConfigFlashPosition(const QVSysConfigFlashList& list) {
    const KQStringA& value = g_QVOptions.*(list.mpField);
    // The comparison is exact and case-sensitive. For the MaxFlash 1Mbit list, a stored
    // "SST39SF010" gives 2, while "sst39sf010" matches nothing.
    for (int i = 0; i < list.mCount; ++i)
        if (strcmp(value.c_str(), list.mpChipIds[i]) == 0)
            return i;
    // An unknown or empty value shows the first entry, which keeps the result usable as an index
    // into the labels. The stored text itself is not altered by this.
    return 0;
}

void QVSysConfigChooseFlash(const QVSysConfigFlashList& list, int position) {
    // Rejects positions outside the list before they index the id array; the options are then left
    // untouched.
    if (position < 0 || position >= list.mCount)
        return;
    // The options are copied before this lambda runs, so the change can be compared with the old
    // record. Capturing by reference is fine because the lambda is called before the function
    // returns. If the stored id was unknown, picking the entry shown as fallback still writes its
    // id.
    QVSysConfigChangeOptions([&](QVOptionsData& o) { o.*(list.mpField) = list.mpChipIds[position]; });
}

void QVSysConfigRenderMediaDefaultsPage(IQVSysConfigHost& host) {
    QVUISeparatorText("Default write mode");
    ImGui::TextWrapped("Controls the default write mode used when mounting new disk or tape images.");
    QVSysConfigListCombo(host, "Write mode", QVSysConfigListId::WriteMode);
    QVUISetItemTooltip("Selects the default write mode when media is mounted.");
}

void QVSysConfigRenderDiskPage(IQVSysConfigHost& host) {
    QVSysConfigFlagBox(host, "Accurate sector timing", QVSysConfigFlag::AccurateDiskTiming,
                       "Emulate the seek times and rotational delays of a real disk drive.");
    // Drive sounds sit behind a getter and a setter, so the box edits a local copy and the setter
    // runs only after a click.
    bool sounds = QVUIGetDriveSoundsEnabled();
    if (ImGui::Checkbox("Play drive sounds", &sounds))
        QVUISetDriveSoundsEnabled(sounds);
    QVUISetItemTooltip("Simulate the sounds of a real disk drive.");
    QVSysConfigFlagBox(host, "Show sector counter", QVSysConfigFlag::SectorCounter,
                       "During disk access, display the sector number being read or written.");
}

void QVSysConfigRenderCassettePage(IQVSysConfigHost& host) {
    using namespace sysconfig_media;
    QVUISeparatorText("Tape setup");
    QVSysConfigFlagBox(host, "Auto-boot on startup", QVSysConfigFlag::CassetteAutoBoot,
                       "Automatically hold down the Start button on power-up to boot from tape.");
    QVSysConfigFlagBox(host, "Auto-boot BASIC on startup", QVSysConfigFlag::CassetteAutoBasicBoot,
                       "Try to determine if the tape has a BASIC or binary program and auto-start accordingly.");
    QVSysConfigFlagBox(host, "Auto-rewind on startup", QVSysConfigFlag::CassetteAutoRewind,
                       "Automatically rewind the tape to the beginning on startup.");
    RecordBox("Load data as audio", &QVFrontEndSettings::mbCassetteLoadDataAsAudio,
              "Play the data track as the audio track.");
    QVSysConfigFlagBox(host, "Randomize starting position", QVSysConfigFlag::CassetteRandomStart,
                       "Apply a slight jitter to the start position of the tape.");

    QVUISeparatorText("Turbo support");
    QVSysConfigListCombo(host, "Turbo mode", QVSysConfigListId::TurboMode);
    QVUISetItemTooltip("Select turbo tape hardware modification to support.");
    QVSysConfigListCombo(host, "Turbo decoder", QVSysConfigListId::TurboDecoder);
    QVUISetItemTooltip("Decoding algorithm to apply when decoding turbo data.");
    // The record keeps a number rather than a bool, so it is converted in both directions. Only 1
    // counts as inverted: a stored 2 would show an empty box and stay 2 until a click turns it
    // into 1.
    uint8& polarity = QVGetFrontEndSettings().mCassettePolarityMode;
    bool inverted = polarity == 1;
    if (ImGui::Checkbox("Invert turbo data", &inverted))
        polarity = inverted ? 1 : 0;
    QVUISetItemTooltip("Invert the polarity of turbo data read by the computer.");

    QVUISeparatorText("Direct read filter");
    QVSysConfigListCombo(host, "##DirectReadFilter", QVSysConfigListId::DirectSense);
    QVUISetItemTooltip("Selects the bandwidth of filter used for FSK direct read decoding.");

    QVUISeparatorText("Workarounds");
    RecordBox("Avoid OS C: random VBI-related errors", &QVFrontEndSettings::mbCassetteVBIAvoidance,
              "Latch cassette data across the start of vertical blank to avoid random read errors.");

    QVUISeparatorText("Pre-filtering");
    RecordBox("Enable FSK speed compensation", &QVFrontEndSettings::mbCassetteFSKSpeedCompensation,
              "Correct for speed variation on the tape.");
    RecordBox("Enable crosstalk reduction", &QVFrontEndSettings::mbCassetteCrosstalkReduction,
              "Reduce crosstalk leakage from the data track into the audio track.");
}

void QVSysConfigRenderFlashPage(IQVSysConfigHost&) {
    QVUISeparatorText("Flash chip types");
    for (const QVSysConfigFlashList& list : kQVSysConfigFlashLists) {
        // Looked up once before the list opens, so the preview and the highlighted row agree for
        // the whole frame. A new choice shows up at the next draw.
        const int shown = QVSysConfigFlashPosition(list);
        // BeginCombo returns true only while the list is open, and EndCombo may be called only in
        // that case, which is why it sits inside the block.
        if (ImGui::BeginCombo(list.mpLabel, list.mpChipLabels[shown])) {
            for (int i = 0; i < list.mCount; ++i)
                if (ImGui::Selectable(list.mpChipLabels[i], i == shown))
                    QVSysConfigChooseFlash(list, i);
            ImGui::EndCombo();
        }
        // Kept outside the block so that the tooltip is also set while the list is closed.
        QVUISetItemTooltip(list.mpTooltip);
    }
}
