// Colour settings files: the two records that carry colour settings ("QVSaveStateColorSettings"
// referring to one or two "QVSaveStateColorParameters"), the .qvcolors document they form, and
// the 768-byte .pal palette (red, green, blue of entries 0-255).
#pragma once

#include <base/string.h>
#include <chips/video/colorparams.h>
#include <core/serialization.h>
#include <core/serializer.h>

class QVGTIAEmulator;

class QVSaveStateColorParameters final
    : public QVSnapExchangeObject<QVSaveStateColorParameters, "QVSaveStateColorParameters"> {
public:
    // Built-in preset 0, its tag as the profile name.
    QVSaveStateColorParameters();
    explicit QVSaveStateColorParameters(const QVNamedColorParams& params);

    template<class T>
    void Exchange(T& rw);

    QVNamedColorParams mParams;
};

class QVSaveStateColorSettings final
    : public QVSnapExchangeObject<QVSaveStateColorSettings, "QVSaveStateColorSettings"> {
public:
    QVSaveStateColorSettings() = default;
    // The PAL record only when the settings are separate.
    explicit QVSaveStateColorSettings(const QVColorSettings& settings);

    template<class T>
    void Exchange(T& rw) {
        rw.Transfer("ntsc_params", &mpNTSCParams);
        rw.Transfer("pal_params", &mpPALParams);
    }

    kqrefptr<QVSaveStateColorParameters> mpNTSCParams;
    kqrefptr<QVSaveStateColorParameters> mpPALParams;
};

// Reads a .qvcolors file; false when it cannot be read or holds no colour settings. Without
// "pal_params" the NTSC set serves both standards.
bool QVReadColorSettingsFile(const wchar_t* path, QVColorSettings& settings);
// Throw KQException on failure.
void QVWriteColorSettingsFile(const wchar_t* path, const QVColorSettings& settings);
void QVWritePaletteFile(const wchar_t* path, const uint32* palette);

// The current colours of the chip into a file, on the main thread; a failure is reported on
// standard error and in an error box.
void QVUISaveColorSettingsFile(QVGTIAEmulator& gtia, const wchar_t* path);
void QVUIExportPaletteFile(QVGTIAEmulator& gtia, const wchar_t* path);
