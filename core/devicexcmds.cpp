/*
 * Implements the extended commands as static objects that the device manager reaches through one
 * interface. IsSupported judges the selection, and for some commands the host or the clipboard
 * too; the Invoke methods that need a particular interface test for it again and throw a
 * KQException when it is absent. Serialized device text ties several commands together: copying
 * puts SerializeDevice output on the clipboard, pasting hands clipboard text to
 * DeserializeDevices, and mounting uses the same pair to take a device down and bring it back.
 */
#include <core/deviceblock.h>
#include <core/devicemanager.h>
#include <core/deviceuiservices.h>
#include <core/devicexcmds.h>
#include <core/propertyset.h>

#include <base/exception.h>
#include <base/text.h>

namespace {

// Looks the interface up by the type id that T declares. A null device gives null, so the
// IsSupported methods can pass an empty selection straight in.
template<class T>
T* As(IQVDevice* device) {
    return device ? static_cast<T*>(device->AsInterface(T::kTypeID)) : nullptr;
}

// The result may be null, and a definition may lack a name or tag; the callers test for both.
const QVDeviceDefinition* XCmdDefinition(IQVDevice& device) {
    QVDeviceInfo info;
    device.GetDeviceInfo(info);
    return info.mpDef;
}

// The commands are single static objects: counting references does nothing.
class StaticXCmd : public IQVDeviceXCmd {
public:
    int AddRef() override { return 2; }
    int Release() override { return 1; }
};

class MountVHDCmd final : public StaticXCmd {
public:
    bool IsPostRefreshNeeded() const override { return true; }
    // Mounting takes the device down and re-creates it, which only makes sense where the host
    // can mount the image in between.
    bool IsSupported(IQVDevice* device, sint32 busId) const override {
        return busId < 0 && As<IQVBlockDeviceDirectAccess>(device) && QVGetDeviceUIServices().CanMountVHDImage();
    }
    QVDeviceXCmdInfo GetInfo() const override {
        return {QVGetDeviceUIServices().IsElevationRequiredForMountVHDImage(), L"Mount VHD disk image in Windows"};
    }

    void Invoke(QVDeviceManager& manager, IQVDevice* device, sint32) override {
        IQVBlockDevice* block = As<IQVBlockDevice>(device);
        IQVBlockDeviceDirectAccess* direct = As<IQVBlockDeviceDirectAccess>(device);
        // If either interface is missing the path stays empty, so the check below reports that
        // case and an image without a path with the same message.
        const KQStringW path = block && direct ? direct->GetVHDDirectAccessPath() : KQStringW();
        if (path.empty() || !QVGetDeviceUIServices().CanMountVHDImage())
            throw KQException("This device cannot be mounted as a disk in Windows.");

        // Everything the re-creation needs (parent, bus id, serialized text) and the read-only
        // state for the mount are read here, while the device is still in place.
        const bool readOnly = block->IsReadOnly();
        IQVDeviceParent* parent = device->GetParent();
        const sint32 busId = device->GetParentBusId();
        KQStringW json;
        manager.SerializeDevice(device, json, true, true);

        // The device goes with the devices below it, which the saved text re-creates; orphans
        // that were there before are not this command's business.
        kqfastvector<IQVDevice*> orphans;
        manager.MarkAndSweep(nullptr, 0, orphans);
        kqfastvector<IQVDevice*> below;
        manager.MarkAndSweep(&device, 1, below);
        kqvector<kqrefptr<IQVDevice>> subtree;
        // Only devices found by the second sweep and not by the first belong to the subtree: with
        // {A} from the first and {A, B, C} from the second, B and C are kept for removal and A is
        // left alone.
        for (IQVDevice* d : below) {
            bool orphan = false;
            for (IQVDevice* o : orphans)
                orphan |= o == d;
            // The counted reference keeps each device valid until its own RemoveDevice call below,
            // whatever the earlier removals release.
            if (!orphan)
                subtree.push_back(kqrefptr<IQVDevice>(d));
        }

        manager.RemoveDevice(device);
        for (const kqrefptr<IQVDevice>& d : subtree)
            manager.RemoveDevice(d.get());

        const auto recreate = [&] {
            // The bus is looked up again by id at the moment of re-creation instead of holding a
            // bus pointer across the mount. For a top-level device both parent and bus are null.
            IQVDeviceBus* bus = parent ? parent->GetDeviceBusById(busId) : nullptr;
            manager.DeserializeDevices(parent, bus, json.c_str());
        };

        // The device comes back whether the mount succeeds or throws; on failure the caller still
        // receives the original error once the device is restored.
        try {
            QVGetDeviceUIServices().TemporarilyMountVHDImage(path.c_str(), readOnly);
        } catch (...) {
            recreate();
            throw;
        }
        recreate();
    }
};

class ExploreDiskCmd final : public StaticXCmd {
public:
    bool IsPostRefreshNeeded() const override { return true; }
    bool IsSupported(IQVDevice* device, sint32 busId) const override {
        return busId < 0 && As<IQVBlockDevice>(device);
    }
    QVDeviceXCmdInfo GetInfo() const override { return {false, L"Explore Disk"}; }

    void Invoke(QVDeviceManager&, IQVDevice* device, sint32) override {
        IQVBlockDevice* block = As<IQVBlockDevice>(device);
        if (!block)
            throw KQException("This device cannot be explored.");

        const QVDeviceDefinition* def = XCmdDefinition(*device);
        // The title is the definition's name, or empty text when there is no definition or no
        // name, so a null title is not passed on.
        QVGetDeviceUIServices().ShowDiskExplorer(*block, def && def->mpName ? def->mpName : L"");
    }
};

class RescanDynamicDiskCmd final : public StaticXCmd {
public:
    bool IsPostRefreshNeeded() const override { return true; }
    bool IsSupported(IQVDevice* device, sint32 busId) const override {
        return busId < 0 && As<IQVBlockDeviceDynamic>(device);
    }
    QVDeviceXCmdInfo GetInfo() const override { return {false, L"Rescan Dynamic Disk"}; }

    void Invoke(QVDeviceManager&, IQVDevice* device, sint32) override {
        IQVBlockDeviceDynamic* dynamic = As<IQVBlockDeviceDynamic>(device);
        if (!dynamic)
            throw KQException("This device cannot be rescanned.");

        // The owner of the bus sees the disk leave and come back, so it picks up the new
        // contents; the manager's reference keeps the device alive meanwhile.
        IQVDeviceParent* parent = device->GetParent();
        // A top-level device has no bus; it is then rescanned in place, without the detach and
        // attach steps.
        IQVDeviceBus* bus = parent ? parent->GetDeviceBusById(device->GetParentBusId()) : nullptr;
        if (bus)
            bus->RemoveChildDevice(device);

        // A failed rescan must also put the disk back on its bus, or it would stay detached from a
        // parent that still owns it in the device tree.
        try {
            dynamic->RescanDynamicDisk();
        } catch (...) {
            if (bus)
                bus->AddChildDevice(device);
            throw;
        }

        if (bus)
            bus->AddChildDevice(device);
    }
};

// One class serves two menu entries: the flag picks the label and tells SerializeDevice whether to
// include the children.
class CopyCmd final : public StaticXCmd {
public:
    explicit CopyCmd(bool withChildren) : mbWithChildren(withChildren) {}

    bool IsPostRefreshNeeded() const override { return false; }
    // The device is not looked at, so an empty selection qualifies as well and Invoke then passes
    // null to SerializeDevice. Empty text from there leaves the clipboard as it was.
    bool IsSupported(IQVDevice*, sint32 busId) const override { return busId < 0; }
    QVDeviceXCmdInfo GetInfo() const override { return {false, mbWithChildren ? L"Copy (With Children)" : L"Copy"}; }

    void Invoke(QVDeviceManager& manager, IQVDevice* device, sint32) override {
        KQStringW text;
        manager.SerializeDevice(device, text, true, mbWithChildren);
        if (!text.empty())
            QVGetDeviceUIServices().CopyTextToClipboard(text.c_str());
    }

private:
    const bool mbWithChildren;
};

// Writes the command-line argument that adds the device (or sets an internal one) with its
// settings, quoted as one word for a POSIX shell.
class CopyForCommandLineCmd final : public StaticXCmd {
public:
    bool IsPostRefreshNeeded() const override { return false; }
    // The bus id is ignored: with a bus selected, the command copies the device that owns the bus.
    bool IsSupported(IQVDevice* device, sint32) const override { return device != nullptr; }
    QVDeviceXCmdInfo GetInfo() const override { return {false, L"Copy For Command Line"}; }

    void Invoke(QVDeviceManager&, IQVDevice* device, sint32) override {
        if (!device)
            throw KQException("No device is selected.");

        const QVDeviceDefinition* def = XCmdDefinition(*device);
        const bool internal = def && (def->mFlags & QVDeviceDefinition::kFlag_Internal);

        // Builds tag, comma, settings as one word. Tag "disk" with settings text "a=1" gives
        // "disk,a=1"; without settings the comma is left out too.
        KQStringW word = KQTextAToW(KQStringSpanA(def && def->mpTag ? def->mpTag : ""));
        QVPropertySet settings;
        device->GetSettings(settings);
        const KQStringW params = settings.ToCommandLineString();
        if (!params.empty()) {
            word += L',';
            word += params;
        }

        KQStringW text(internal ? L"--setdevice " : L"--adddevice ");
        // Quoting covers the whole word and not the option in front of it, so the shell sees two
        // arguments: the option and its value.
        text += QVPropertySet::QuoteForShell(word);
        QVGetDeviceUIServices().CopyTextToClipboard(text.c_str());
    }
};

// Accepts what the copy commands write: one device object or a list of them.
bool LooksLikeDeviceText(const KQStringW& text) {
    // Only the outermost non-blank characters are compared, which is cheap enough for a menu test.
    // " [x] " passes, "{x]" fails, and a lone "{" fails because it would have to be its own
    // closing brace. Parsing is left to DeserializeDevices.
    const auto blank = [](wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin == end)
        return false;

    const wchar_t first = text[begin];
    const wchar_t last = text[end - 1];
    return (first == L'{' && last == L'}') || (first == L'[' && last == L']');
}

class PasteCmd final : public StaticXCmd {
public:
    bool IsPostRefreshNeeded() const override { return true; }

    bool IsSupported(IQVDevice* device, sint32 busId) const override {
        // A selected bus needs a device that can have children. A selected device needs nothing
        // more, since pasting then goes beside it.
        if (device && busId >= 0 && !As<IQVDeviceParent>(device))
            return false;

        KQStringW text;
        return QVGetDeviceUIServices().GetClipboardText(text) && LooksLikeDeviceText(text);
    }

    QVDeviceXCmdInfo GetInfo() const override { return {false, L"Paste"}; }

    void Invoke(QVDeviceManager& manager, IQVDevice* device, sint32 busId) override {
        IQVDeviceParent* parent = nullptr;
        IQVDeviceBus* bus = nullptr;
        // With nothing selected, parent and bus both stay null, which addresses the top level.
        if (device) {
            sint32 targetBusId = busId;
            if (busId < 0) {
                // Beside the device: on its own bus, or at the top level.
                parent = device->GetParent();
                targetBusId = device->GetParentBusId();
            } else {
                parent = As<IQVDeviceParent>(device);
                if (!parent)
                    throw KQException("The currently selected device cannot support child devices.");
            }

            if (parent) {
                // A parent without a bus of that id stops the command before the clipboard is read
                // or a device is created.
                bus = parent->GetDeviceBusById(targetBusId);
                if (!bus)
                    throw KQException("Cannot find the target device bus.");
            }
        }

        // The clipboard is read afresh, as its contents may have changed since IsSupported looked
        // at it.
        KQStringW text;
        if (!QVGetDeviceUIServices().GetClipboardText(text))
            throw KQException("Unable to paste devices from clipboard.");

        manager.DeserializeDevices(parent, bus, text.c_str());
    }
};

// The manager is given references to these objects, so they have static storage and live until the
// program ends.
MountVHDCmd gMountVHD;
ExploreDiskCmd gExploreDisk;
RescanDynamicDiskCmd gRescanDynamicDisk;
CopyCmd gCopy(false);
CopyCmd gCopyWithChildren(true);
CopyForCommandLineCmd gCopyForCommandLine;
PasteCmd gPaste;

}  // namespace

void QVRegisterDeviceXCmds(QVDeviceManager& manager) {
    IQVDeviceXCmd* const cmds[] = {&gMountVHD, &gExploreDisk,        &gRescanDynamicDisk, &gCopy,
                                   &gCopyWithChildren, &gCopyForCommandLine, &gPaste};
    for (IQVDeviceXCmd* cmd : cmds)
        manager.RegisterExtendedCommand(*cmd);
}

IQVDeviceXCmd& QVGetDeviceXCmdCopyWithChildren() {
    return gCopyWithChildren;
}

IQVDeviceXCmd& QVGetDeviceXCmdPaste() {
    return gPaste;
}
