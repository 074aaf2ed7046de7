/*
 * Converts colour settings into a small tree of serializable records and back, and writes a
 * palette as plain bytes. Saving builds the tree from the settings and streams it through a save
 * state serializer; loading deserializes a generic object, checks its type and only then copies
 * values out, so the caller's settings stay untouched when a file is refused. One Exchange
 * template serves both directions, so reading and writing use the same keys. The functions that
 * take the chip fetch its current state, call the throwing writers and turn a KQException into a
 * report.
 */
#include <frontend/ui/uicolorfile.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/stream.h>
#include <base/text.h>
#include <chips/video/gtia.h>
#include <core/enumtable.h>
#include <core/savestatepackage.h>
#include <frontend/platform/uiplatform.h>

#include <cstdio>
#include <memory>

namespace uicolorfile {

// Pairs a key in the file with a pointer to member, so one loop can transfer the float parameters
// in either direction.
struct FloatMember {
    const char* mpName;
    float QVColorParams::*mpField;
};

// The keys are part of the file format: a renamed key no longer matches files already saved. A
// float parameter that is not listed here is neither written nor read.
const FloatMember kColorFloatMembers[] = {
    {"hue_start", &QVColorParams::hue_start},
    {"hue_range", &QVColorParams::hue_range},
    {"brightness", &QVColorParams::brightness},
    {"contrast", &QVColorParams::contrast},
    {"saturation", &QVColorParams::saturation},
    {"gamma", &QVColorParams::gamma},
    {"intensity_scale", &QVColorParams::intensity_scale},
    {"artifacting_hue", &QVColorParams::artifacting_hue},
    {"artifacting_saturation", &QVColorParams::artifacting_saturation},
    {"artifacting_sharpness", &QVColorParams::artifacting_sharpness},
    {"matrix_red_shift", &QVColorParams::matrix_red_shift},
    {"matrix_red_scale", &QVColorParams::matrix_red_scale},
    {"matrix_green_shift", &QVColorParams::matrix_green_shift},
    {"matrix_green_scale", &QVColorParams::matrix_green_scale},
    {"matrix_blue_shift", &QVColorParams::matrix_blue_shift},
    {"matrix_blue_scale", &QVColorParams::matrix_blue_scale},
};

// Enumerations travel as their names; a name not in the table reads as the table's fallback.
template<class E>
void ExchangeColorEnum(QVSerializer& writer, const char* name, E& value) {
    writer.Write(name, KQStringSpanA(QVEnumToString(QVGetEnumLookupTable<E>(), (uint32)value)));
}

template<class E>
void ExchangeColorEnum(QVDeserializer& reader, const char* name, E& value) {
    value = (E)QVParseEnum(QVGetEnumLookupTable<E>(), reader.Read<KQStringA>(name).span()).mValue;
}

std::string ColorFileU8(const wchar_t* text) { return KQTextWToU8(text, -1).c_str(); }

// The log line names the path, converted to UTF-8 because fprintf takes bytes; the error box shows
// only the operation and the exception's text.
void ReportColorFileError(const char* what, const wchar_t* path, const KQException& e) {
    fprintf(stderr, "[UI] ERROR: %s %s: %s\n", what, ColorFileU8(path).c_str(), e.c_str());
    QVUIShowErrorBox(what, e.c_str());
}

}  // namespace uicolorfile

QVSaveStateColorParameters::QVSaveStateColorParameters() {
    // The cast limits the assignment to the base part, which a preset supplies; the tag belongs to
    // the derived type and is set separately.
    static_cast<QVColorParams&>(mParams) = QVGetColorPresetByIndex(0);
    mParams.mPresetTag = QVGetColorPresetTagByIndex(0);
}

QVSaveStateColorParameters::QVSaveStateColorParameters(const QVNamedColorParams& params) : mParams(params) {}

template<class T>
void QVSaveStateColorParameters::Exchange(T& rw) {
    using namespace uicolorfile;
    rw.Transfer("profile_name", &mParams.mPresetTag);
    // The pointer to member picks the field out of mParams, and Transfer gets its address, so the
    // same loop fills it or stores it.
    for (const FloatMember& m : kColorFloatMembers)
        rw.Transfer(m.mpName, &(mParams.*m.mpField));
    rw.Transfer("use_pal_quirks", &mParams.use_pal_quirks);
    ExchangeColorEnum(rw, "luma_ramp", mParams.luma_ramp);
    ExchangeColorEnum(rw, "color_correction", mParams.color_correction);
}

// The header only declares this template, so both instantiations have to be made here, where its
// body is visible, for other sources to link.
template void QVSaveStateColorParameters::Exchange(QVSerializer&);
template void QVSaveStateColorParameters::Exchange(QVDeserializer&);

QVSaveStateColorSettings::QVSaveStateColorSettings(const QVColorSettings& settings) {
    mpNTSCParams = new QVSaveStateColorParameters(settings.mNTSCParams);
    // A null PAL record is how the file says that one set is shared; the reader derives
    // mbUsePALParams from its presence.
    if (settings.mbUsePALParams)
        mpPALParams = new QVSaveStateColorParameters(settings.mPALParams);
}

bool QVReadColorSettingsFile(const wchar_t* path, QVColorSettings& settings) {
    kqrefptr<IQVSerializable> root;
    try {
        std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L""));
        KQFileStream file(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        IQVSerializable* obj = nullptr;
        reader->Deserialize(file, &obj);
        // The reader hands over one reference.
        root = obj;
        // root holds a reference of its own by now, so giving up the one handed over keeps the
        // object alive until this function returns.
        if (obj)
            obj->Release();
    } catch (const KQException&) {
        return false;
    }
    // A readable file may still hold some other kind of object. The type must be compared first,
    // because the static_cast below checks nothing.
    if (!root || &root->GetSerializationType() != QVSerializationTypeRef<QVSaveStateColorSettings>)
        return false;
    const auto* colors = static_cast<const QVSaveStateColorSettings*>(root.get());
    if (!colors->mpNTSCParams)
        return false;
    settings.mNTSCParams = colors->mpNTSCParams->mParams;
    settings.mbUsePALParams = (bool)colors->mpPALParams;
    // With a shared set the PAL parameters become a copy of the NTSC ones, so nothing from the
    // previous settings remains in them.
    settings.mPALParams = colors->mpPALParams ? colors->mpPALParams->mParams : settings.mNTSCParams;
    return true;
}

void QVWriteColorSettingsFile(const wchar_t* path, const QVColorSettings& settings) {
    kqrefptr<QVSaveStateColorSettings> root(new QVSaveStateColorSettings(settings));
    std::unique_ptr<IQVSaveStateSerializer> writer(QVCreateSaveStateSerializer(L""));
    KQFileStream file(path, nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    KQBufferedWriteStream buffered(&file, 4096);
    writer->Serialize(buffered, *root, L"QVColorSettings");
    // Up to 4096 bytes can still be waiting in the buffer; they have to reach the file before it
    // is closed.
    buffered.Flush();
    file.close();
}

void QVWritePaletteFile(const wchar_t* path, const uint32* palette) {
    uint8 bytes[768];
    for (int i = 0; i < 256; ++i) {
        // The top eight bits of an entry are dropped: 0x00123456 becomes the bytes 0x12, 0x34,
        // 0x56. Entry 255 fills bytes 765 to 767, the end of the array.
        bytes[i * 3 + 0] = (uint8)(palette[i] >> 16);
        bytes[i * 3 + 1] = (uint8)(palette[i] >> 8);
        bytes[i * 3 + 2] = (uint8)palette[i];
    }
    KQFile file(path, nsKQFile::kWrite | nsKQFile::kDenyAll | nsKQFile::kCreateAlways);
    file.write(bytes, sizeof bytes);
    file.close();
}

// Saves the settings the chip has when this runs, which may differ from those at the time the user
// picked the file name.
void QVUISaveColorSettingsFile(QVGTIAEmulator& gtia, const wchar_t* path) {
    try {
        QVWriteColorSettingsFile(path, gtia.GetColorSettings());
    } catch (const KQException& e) {
        uicolorfile::ReportColorFileError("Saving color settings failed", path, e);
    }
}

void QVUIExportPaletteFile(QVGTIAEmulator& gtia, const wchar_t* path) {
    uint32 palette[256];
    gtia.GetPalette(palette);
    try {
        QVWritePaletteFile(path, palette);
    } catch (const KQException& e) {
        uicolorfile::ReportColorFileError("Exporting the palette failed", path, e);
    }
}
