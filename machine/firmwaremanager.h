// The catalogue of firmware images: the built-in images (ids 1-20) and the image files the user
// registered, which live in the settings registry below "Firmware". It answers which image
// serves a firmware type or a specific role, turns ids into the reference strings that settings
// and save states use and back, loads an image's bytes, and serves the virtual file system's
// special paths of the BASIC images.
//
// A registered file's id is QVGetFirmwareIdFromPath of its path (bit 63 set); ids up to $FFFF
// are built-in. Nothing is kept in memory but the specific-role cache and the display names of
// the built-in systems: every query reads the registry afresh.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>
#include <base/vector.h>
#include <machine/firmware.h>

class QVVFSFileView;

// Vector loads of registered files refuse files of this size and more.
inline constexpr uint64 kQVFirmwareMaxFileSize = 16 * 1024 * 1024;

// The id of a registered file: its path relative to the program folder, lower-cased per
// character and hashed with 64-bit FNV-1a over the 32-bit characters, with bit 63 set.
uint64 QVGetFirmwareIdFromPath(const wchar_t* path);
// Passed on whenever a firmware path is made relative to the program folder.
void QVSetFirmwarePathPortabilityMode(bool enable);

// Registered images kept somewhere other than the settings registry (the headless machine keeps
// its images in memory). While a store is set, it answers for registered ids and type defaults.
class IQVFirmwareStore {
public:
    // Every registered image, in ascending id order.
    virtual void GetFirmwareIds(kqfastvector<uint64>& ids) const = 0;
    virtual bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const = 0;
    // The image set as the type's default (a built-in or a registered id), 0 when none.
    virtual uint64 GetDefaultFirmware(QVFirmwareType type) const = 0;
    // As QVFirmwareManager::LoadFirmware for a registered id.
    virtual bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                              kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const = 0;

protected:
    ~IQVFirmwareStore() = default;
};

class QVFirmwareManager {
public:
    // Installs the special-path handler of the virtual file system; the destructor removes it.
    QVFirmwareManager();
    ~QVFirmwareManager();
    QVFirmwareManager(const QVFirmwareManager&) = delete;
    QVFirmwareManager& operator=(const QVFirmwareManager&) = delete;

    // Not owned; null: the settings registry.
    void SetStore(const IQVFirmwareStore* store) { mpStore = store; }

    // False for id 0, id 4, ids 21-$FFFF and registered ids without an entry.
    bool GetFirmwareInfo(uint64 id, QVFirmwareInfo& info) const;
    // Twenty built-in slots (the one of id 4 an empty record), then the registered images, all
    // sorted by id.
    void GetFirmwareList(kqvector<QVFirmwareInfo>& list) const;
    // The default when it is in the list, else the first registered image of the type, else
    // (with allowBuiltIn and no default) the first built-in that may be chosen automatically,
    // else the default as it stands.
    uint64 GetFirmwareOfType(QVFirmwareType type, bool allowBuiltIn) const;
    // GetFirmwareOfType with built-ins, falling back from OS-A to OS-B and from the XEGS and
    // 1200XL kernels to the XL kernel.
    uint64 GetCompatibleFirmware(QVFirmwareType type) const;
    uint64 GetDefaultFirmware(QVFirmwareType type) const;
    void SetDefaultFirmware(QVFirmwareType type, uint64 id);

    uint64 GetSpecificFirmware(QVSpecificFirmwareType role) const;
    void SetSpecificFirmware(QVSpecificFirmwareType role, uint64 id);

    // "" for 0, "internal:%08x" for built-ins, the path of a registered file.
    KQStringW GetFirmwareRefString(uint64 id) const;
    // Resolves a reference: "internal:" ids, a registered path, a file name without extension
    // or a display name (ignoring case), and with a filter "[crc32]" by content. 0 when none.
    uint64 GetFirmwareByRefString(const wchar_t* ref, const kqfunction<bool(QVFirmwareType)>& filter) const;

    // Built-in ids (up to $FFFF) through QVLoadInternalFirmware, registered files from disk: with
    // vector the whole file (below kQVFirmwareMaxFileSize) replaces its contents, otherwise up
    // to length bytes from offset go to dst. fill pads a short read up to length. changed: a
    // byte written (or the vector's size) differs from before. usable: some byte read is
    // neither $00 nor $FF. False on any file problem; never throws for one.
    bool LoadFirmware(uint64 id, void* dst, uint32 offset, uint32 length, bool* changed, uint32* actualLength,
                      kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const;

    // Registers the file of info.path (under the id of that path) with its name, type and flags.
    void AddFirmware(const QVFirmwareInfo& info);
    // Ignored for built-in ids.
    void RemoveFirmware(uint64 id);

    // The special paths "qvbasic", "basic" and "ataribas-a/b/c" with ".bin" (the image) or ".car"
    // (with a cartridge header): a read-only view. Throws the virtual file system's not-found,
    // read-only and not-available exceptions.
    void GetVFSSpecialFirmware(const wchar_t* name, bool write, bool update, QVVFSFileView** view) const;

private:
    const KQStringW& GetBuiltInName(uint64 id) const;
    bool LoadFirmwareFile(const QVFirmwareInfo& info, void* dst, uint32 offset, uint32 length, bool* changed,
                          uint32* actualLength, kqfastvector<uint8>* vector, const uint8* fill, bool* usable) const;

    const IQVFirmwareStore* mpStore = nullptr;
    mutable uint64 mSpecificIds[kQVSpecificFirmwareTypeCount];
    // Display names of ids 2, 3, 18 and 5, built on first use.
    mutable KQStringW mBuiltInNames[4];
    mutable bool mbBuiltInNamesReady[4] = {};
};
