// The compatibility engine: after a boot it fingerprints the mounted media, looks the
// fingerprints up in the compiled databases (the built-in one, when the program carries one,
// and the external file the user chose), keeps the title's tags that the current configuration
// does not yet satisfy, and on request reconfigures the machine for them. It also owns the
// loading of the external database, the muting of its warnings, and the switches to a specific
// OS or BASIC image. Emulation thread only.
//
// The engine reaches the rest of the program through QVCompatHost: the simulator, the mounted
// images of the drives, slots, deck and program loader (which live in layers above this one),
// the user-interface actions of an adjustment, and the saving of the options. Missing actions
// fall back to the simulator's own setters.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/compatdb.h>
#include <machine/firmware.h>
#include <machine/machineconfig.h>

class IQVImage;
class QVSimulator;
struct KQGUIHandleType;

// The options the engine follows ("CompatDB: Enable", "CompatDB: Enable internal DB",
// "CompatDB: Enable external DB", "CompatDB: External DB path").
struct QVOptionsData;

struct QVCompatOptions {
    bool mbEnable = true;
    bool mbEnableInternalDB = true;
    bool mbEnableExternalDB = false;
    KQStringW mExternalDBPath;
};

// The media sources in the order they are checked.
enum QVCompatMediaSource : uint32 {
    kQVCompatMediaSource_Disk1,
    kQVCompatMediaSource_Cartridge0,
    kQVCompatMediaSource_Cartridge1,
    kQVCompatMediaSource_Tape,
    kQVCompatMediaSource_Program,  // the executable the program loader is loading
    kQVCompatMediaSourceCount,
};

struct QVCompatHost {
    QVSimulator* mpSimulator = nullptr;
    // The image mounted at the source, null when none.
    kqfunction<IQVImage*(QVCompatMediaSource)> mGetImage;
    // A disk built from a host folder (no file to fingerprint).
    kqfunction<bool(IQVImage&)> mIsDynamicDisk;
    kqfunction<void(KQGUIHandleType* parent, const wchar_t* text, const wchar_t* caption)> mShowWarning;
    kqfunction<bool(KQGUIHandleType* parent, QVHardwareMode mode, bool interactive)> mSwitchHardwareMode;
    kqfunction<bool(KQGUIHandleType* parent, uint64 kernelId)> mSwitchKernel;
    // Marks the options changed and saves them (after QVCompatSetAllMuted).
    kqfunction<void(const QVCompatOptions&)> mSaveOptions;
};

// Binds the built-in database (resource 223) when present and valid, then applies the options
// as a first options change.
void QVCompatInit(const QVCompatHost& host, const QVCompatOptions& options);
// The engine's part of the program options.
QVCompatOptions QVCompatOptionsFromProgram(const QVOptionsData& options);
// QVCompatInit from the program options, following every later change of them, and saving the
// engine's own changes (muting) into them.
void QVCompatInitFromProgramOptions(QVCompatHost host);
void QVCompatShutdown();
// The options-change callback: loads the external database when it was switched on or its path
// changed (errors are swallowed; the previous database stays).
void QVCompatUpdateOptions(const QVCompatOptions& options);
const QVCompatOptions& QVCompatGetOptions();

// Throws KQException; on failure the previous external database stays loaded.
void QVCompatLoadExtDatabase(const wchar_t* path, bool validateOnly);
void QVCompatReloadExtDatabase();
bool QVCompatIsExtDatabaseLoaded();
KQStringW QVCompatGetExtDatabasePath();
QVCompatDBView QVCompatGetInternalDatabase();
QVCompatDBView QVCompatGetExtDatabase();

bool QVCompatIsAllMuted();
void QVCompatSetAllMuted(bool muted);
KQStringA QVCompatGetTitleMuteKeyName(const QVCompatDBTitle* title);
bool QVCompatIsTitleMuted(const QVCompatDBTitle* title);
void QVCompatSetTitleMuted(const QVCompatDBTitle* title, bool mute);
void QVCompatUnmuteAllTitles();

// Appends the image's markers; a null image adds nothing.
void QVCompatGetMarkersForImage(kqfastvector<QVCompatMarker>& markers, IQVImage* image);
const QVCompatDBTitle* QVCompatFindTitle(const QVCompatDBView& view, const QVCompatMarker* markers, size_t count,
                                         kqfastvector<QVCompatKnownTag>& tags, bool checkApplicable);
// Over the enabled databases, external first.
const QVCompatDBTitle* QVCompatFindTitle(const QVCompatMarker* markers, size_t count,
                                         kqfastvector<QVCompatKnownTag>& tags, bool checkApplicable);
const QVCompatDBTitle* QVCompatCheckTitle(const QVCompatDBView& view, const QVCompatMarker* markers, size_t count,
                                          kqfastvector<QVCompatKnownTag>& tags);
const QVCompatDBTitle* QVCompatCheckDB(const QVCompatDBView& view, kqfastvector<QVCompatKnownTag>& tags);
// The check after a boot: the title of the mounted media with its applicable tags, or null.
const QVCompatDBTitle* QVCompatCheck(kqfastvector<QVCompatKnownTag>& tags);
bool QVCompatCheckTitleTags(const QVCompatDBView& view, const QVCompatDBTitle* title,
                            kqfastvector<QVCompatKnownTag>& tags);
// Whether the current configuration does not yet satisfy the tag.
bool QVCompatIsTagApplicable(QVCompatKnownTag tag);
bool QVHasInternalBASIC(QVHardwareMode mode);

// Reconfigures the machine for the tags and cold-resets it.
void QVCompatAdjust(KQGUIHandleType* parent, const QVCompatKnownTag* tags, size_t count);
bool QVCompatSwitchToSpecificBASIC(QVSpecificFirmwareType role);
bool QVCompatTrySwitchToSpecificKernel(KQGUIHandleType* parent, QVSpecificFirmwareType role);
bool QVCompatSwitchToSpecificKernel(KQGUIHandleType* parent, QVSpecificFirmwareType role);
