// Device paths and the device-tree JSON of QVDeviceManager.

#include <core/devicemanager.h>
#include <core/propertyset.h>

#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/text.h>

#include <cstring>

namespace {

const QVDeviceDefinition* GetDefinition(IQVDevice& device) {
    QVDeviceInfo info;
    device.GetDeviceInfo(info);
    return info.mpDef;
}

const char* GetTag(IQVDevice& device) {
    const QVDeviceDefinition* def = GetDefinition(device);
    return def && def->mpTag ? def->mpTag : "";
}

IQVDeviceParent* AsParent(IQVDevice& device) {
    return static_cast<IQVDeviceParent*>(device.AsInterface(IQVDeviceParent::kTypeID));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Device tags also take '-' (myide-d1xx), so that every built-in kind has a path.
bool IsDeviceTagChar(char c) {
    return IsAlnum(c) || c == '-';
}

// One or more decimal digits that fit 32 bits; p moves past them.
bool ParseDecimal(const char*& p, uint32& value) {
    if (!IsDigit(*p))
        return false;

    uint64 v = 0;
    while (IsDigit(*p)) {
        v = v * 10 + (uint32)(*p++ - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = (uint32)v;
    return true;
}

bool SpanEquals(const char* s, const char* begin, const char* end) {
    const size_t n = (size_t)(end - begin);
    return strlen(s) == n && !memcmp(s, begin, n);
}

// A member name that is a decimal number and nothing else.
bool ParseBusMemberName(const wchar_t* name, uint32& value) {
    if (!*name)
        return false;

    uint64 v = 0;
    for (; *name; ++name) {
        if (*name < L'0' || *name > L'9')
            return false;
        v = v * 10 + (uint32)(*name - L'0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = (uint32)v;
    return true;
}

void WriteProperty(const char* name, const QVPropertyValue& value, void* context) {
    KQJSONWriter& writer = *static_cast<KQJSONWriter*>(context);
    const KQStringW wideName = KQTextU8ToW(KQStringSpanA(name));
    writer.WriteMemberName(wideName.c_str(), wideName.size());

    switch (value.mType) {
        case kQVPropertyType_Bool:
            writer.WriteBool(value.mValue.mBool);
            break;
        case kQVPropertyType_Int32:
            writer.WriteReal(value.mValue.mInt32);
            break;
        case kQVPropertyType_Uint32:
            writer.WriteReal(value.mValue.mUint32);
            break;
        case kQVPropertyType_Float:
            writer.WriteReal(value.mValue.mFloat);
            break;
        case kQVPropertyType_Double:
            writer.WriteReal(value.mValue.mDouble);
            break;
        case kQVPropertyType_String:
            writer.WriteString(value.mValue.mpString);
            break;
        default:
            writer.WriteNull();
            break;
    }
}

bool HasProperties(const QVPropertySet& settings) {
    bool any = false;
    settings.EnumProperties([](const char*, const QVPropertyValue&, void* context) { *static_cast<bool*>(context) = true; },
                            &any);
    return any;
}

void WriteDevice(IQVDevice& device, KQJSONWriter& writer, bool withChildren) {
    const QVDeviceDefinition* def = GetDefinition(device);

    writer.OpenObject();
    writer.WriteMemberName(L"tag");
    KQStringW tag;
    if (def && (def->mFlags & QVDeviceDefinition::kFlag_Internal))
        tag += L'_';
    if (def && def->mpTag)
        tag += KQTextAToW(KQStringSpanA(def->mpTag));
    writer.WriteString(tag.c_str(), tag.size());

    QVPropertySet settings;
    device.GetSettings(settings);
    if (HasProperties(settings)) {
        writer.WriteMemberName(L"params");
        QVDeviceManager::SerializeProps(settings, writer);
    }

    IQVDeviceParent* parent = withChildren ? AsParent(device) : nullptr;
    if (parent) {
        bool busesOpen = false;
        kqfastvector<IQVDevice*> children;
        for (uint32 index = 0;; ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            IQVDeviceBus* bus = parent->GetDeviceBusById(busId);
            if (!bus)
                continue;

            children.clear();
            bus->GetChildDevices(children);
            if (children.empty())
                continue;

            if (!busesOpen) {
                writer.WriteMemberName(L"buses");
                writer.OpenObject();
                busesOpen = true;
            }

            KQStringW name;
            name.sprintf(L"%u", index);
            writer.WriteMemberName(name.c_str(), name.size());
            writer.OpenObject();
            writer.WriteMemberName(L"children");
            writer.OpenArray();
            for (IQVDevice* child : children)
                WriteDevice(*child, writer, true);
            writer.Close();
            writer.Close();
        }

        if (busesOpen)
            writer.Close();
    }

    writer.Close();
}

// Parses wide text through UTF-8, which the reader detects without a byte-order mark.
bool ParseText(const wchar_t* text, KQJSONDocument& document) {
    if (!text)
        return false;

    const KQStringA utf8 = KQTextWToU8(KQStringSpanW(text));
    KQJSONReader reader;
    return reader.Parse(utf8.c_str(), utf8.size(), document);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths

KQStringA QVDeviceManager::GetPathForDevice(IQVDevice* device) {
    KQStringA text;
    AppendPathForDevice(text, device, true);
    return text;
}

void QVDeviceManager::AppendPathForDevice(KQStringA& text, IQVDevice* device, bool withParents) {
    const QVDeviceDefinition* def = GetDefinition(*device);

    // The instance number counts the earlier devices of the same kind at this level.
    uint32 count = 0;
    if (IQVDeviceParent* parent = device->GetParent()) {
        if (withParents) {
            if (auto* parentDevice = static_cast<IQVDevice*>(parent->AsInterface(IQVDevice::kTypeID)))
                AppendPathForDevice(text, parentDevice, true);
        }

        if (IQVDeviceBus* bus = parent->GetDeviceBusById(device->GetParentBusId())) {
            text += '/';
            text += bus->GetBusTag();

            kqfastvector<IQVDevice*> children;
            bus->GetChildDevices(children);
            for (IQVDevice* child : children) {
                if (child == device)
                    break;
                if (GetDefinition(*child) == def)
                    ++count;
            }
        }
    } else {
        for (IQVDevice* other : GetDevices(true, false, true)) {
            if (other == device)
                break;
            if (GetDefinition(*other) == def)
                ++count;
        }
    }

    text += '/';
    text += def && def->mpTag ? def->mpTag : "";
    if (count)
        text.append_sprintf(".%u", count);
}

QVDeviceManager::PathLookupResult QVDeviceManager::ParsePath(const char* path) {
    if (!path || *path != '/')
        return {};

    const char* p = path + 1;
    IQVDeviceBus* bus = nullptr;  // the bus the next device segment looks on; null: top level
    kqfastvector<IQVDevice*> candidates;

    for (;;) {
        // Device segment: tag, then "." and the instance number.
        const char* tagBegin = p;
        while (IsDeviceTagChar(*p))
            ++p;
        const char* tagEnd = p;
        if (tagBegin == tagEnd)
            return {};

        uint32 instance = 0;
        if (*p == '.') {
            ++p;
            if (!ParseDecimal(p, instance))
                return {};
        }

        candidates.clear();
        if (bus) {
            bus->GetChildDevices(candidates);
        } else {
            for (IQVDevice* d : GetDevices(true, false, false))
                candidates.push_back(d);
        }

        IQVDevice* device = nullptr;
        for (IQVDevice* candidate : candidates) {
            if (SpanEquals(GetTag(*candidate), tagBegin, tagEnd) && !instance--) {
                device = candidate;
                break;
            }
        }
        if (!device)
            return {};

        if (!*p) {
            PathLookupResult result;
            result.mbValid = true;
            result.mpDevice = device;
            return result;
        }
        if (*p++ != '/')
            return {};

        // Bus segment: tag, with an instance number that is accepted and ignored.
        const char* busBegin = p;
        while (IsAlnum(*p))
            ++p;
        const char* busEnd = p;
        if (busBegin == busEnd)
            return {};
        if (*p == '.') {
            ++p;
            uint32 ignored;
            if (!ParseDecimal(p, ignored))
                return {};
        }

        IQVDeviceParent* parent = AsParent(*device);
        if (!parent)
            return {};

        IQVDeviceBus* found = nullptr;
        uint32 busIndex = 0;
        for (uint32 index = 0; !found; ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            IQVDeviceBus* candidate = parent->GetDeviceBusById(busId);
            if (candidate && candidate->GetBusTag() && SpanEquals(candidate->GetBusTag(), busBegin, busEnd)) {
                found = candidate;
                busIndex = index;
            }
        }
        if (!found)
            return {};

        if (!*p) {
            PathLookupResult result;
            result.mbValid = true;
            result.mpParent = parent;
            result.mpBus = found;
            result.mBusIndex = busIndex;
            return result;
        }
        if (*p++ != '/')
            return {};

        bus = found;
    }
}

// ---------------------------------------------------------------------------------------------
// Writing JSON

void QVDeviceManager::SerializeProps(const QVPropertySet& settings, KQJSONWriter& writer) {
    writer.OpenObject();
    settings.EnumProperties(WriteProperty, &writer);
    writer.Close();
}

void QVDeviceManager::SerializeProps(const QVPropertySet& settings, KQStringW& text) {
    text.clear();
    KQJSONStringOutput output(text);
    KQJSONWriter writer;
    writer.Begin(&output, true);
    SerializeProps(settings, writer);
    writer.End();
}

void QVDeviceManager::SerializeDevice(IQVDevice* device, KQJSONWriter& writer, bool withChildren) {
    if (device) {
        WriteDevice(*device, writer, withChildren);
        return;
    }

    // A copy: the cached list would not survive a device that changes the set while it writes.
    kqfastvector<IQVDevice*> devices;
    for (IQVDevice* d : GetDevices(true, true, false))
        devices.push_back(d);

    writer.OpenArray();
    for (IQVDevice* d : devices)
        WriteDevice(*d, writer, withChildren);
    writer.Close();
}

void QVDeviceManager::SerializeDevice(IQVDevice* device, KQStringW& text, bool compact, bool withChildren) {
    text.clear();
    KQJSONStringOutput output(text);
    KQJSONWriter writer;
    writer.Begin(&output, compact);
    SerializeDevice(device, writer, withChildren);
    writer.End();
}

// ---------------------------------------------------------------------------------------------
// Reading JSON

void QVDeviceManager::DeserializeProps(QVPropertySet& settings, const KQJSONValueRef& value) {
    const KQJSONDocument* document = value.GetDocument();
    if (!document)
        return;

    for (const KQJSONMember* m = value.GetFirstMember(); m; m = m->mpNext) {
        const KQStringA name = KQTextWToU8(KQStringSpanW(document->mNameTable.GetName(m->mToken)));
        const KQJSONValueRef v(document, &m->mValue);
        if (v.IsBool())
            settings.SetBool(name.c_str(), v.AsBool());
        else if (v.IsNumber())
            settings.SetDouble(name.c_str(), v.ConvertToReal());
        else if (v.IsString())
            settings.SetString(name.c_str(), v.AsString());
    }
}

void QVDeviceManager::DeserializeProps(QVPropertySet& settings, const wchar_t* text) {
    KQJSONDocument document;
    if (ParseText(text, document))
        DeserializeProps(settings, document.GetRoot());
}

void QVDeviceManager::DeserializeDevices(IQVDeviceParent* parent, IQVDeviceBus* bus, const wchar_t* text) {
    KQJSONDocument document;
    if (!ParseText(text, document))
        return;

    const KQJSONValueRef root = document.GetRoot();
    if (root.IsObject()) {
        DeserializeDevice(parent, bus, root);
    } else if (root.IsArray()) {
        for (const KQJSONValueRef element : root.AsArray())
            DeserializeDevice(parent, bus, element);
    }
}

void QVDeviceManager::DeserializeDevice(IQVDeviceParent* parent, IQVDeviceBus* bus, const KQJSONValueRef& value) {
    const KQJSONValueRef tagValue = value["tag"];
    if (!tagValue.IsString() || !tagValue.GetStringLength())
        return;

    QVPropertySet settings;
    DeserializeProps(settings, value["params"]);

    KQStringA tag = KQTextWToU8(KQStringSpanW(tagValue.AsString(), tagValue.GetStringLength()));
    const bool marked = tag[0] == '_';
    if (marked)
        tag.erase(0, 1);

    const QVDeviceDefinition* def = GetDeviceDefinition(tag.c_str());
    if (!def)
        return;

    if (def->mFlags & QVDeviceDefinition::kFlag_Internal) {
        // The machine adds its internal devices itself: only their settings travel, and only
        // at the top level.
        if (marked && !bus) {
            if (IQVDevice* existing = GetDeviceByTag(tag.c_str(), 0, false, false))
                existing->SetSettings(settings);
        }
        return;
    }
    if (marked)
        return;

    const kqrefptr<IQVDevice> device = CreateDevice(*def, settings);
    if (!device)
        return;

    const bool child = parent || bus;
    AddDevice(device.get(), child);

    if (bus) {
        bus->AddChildDevice(device.get());
    } else if (parent) {
        for (uint32 index = 0; !device->GetParent(); ++index) {
            const sint32 busId = parent->GetDeviceBusIdByIndex(index);
            if (busId < 0)
                break;
            if (IQVDeviceBus* candidate = parent->GetDeviceBusById(busId))
                candidate->AddChildDevice(device.get());
        }
    }

    // A device no bus took stays unattached in the list, without its children.
    if (child && !device->GetParent())
        return;

    IQVDeviceParent* deviceParent = AsParent(*device);
    if (!deviceParent)
        return;

    const KQJSONValueRef buses = value["buses"];
    if (!buses.IsObject()) {
        for (const KQJSONValueRef element : value["children"].AsArray())
            DeserializeDevice(deviceParent, nullptr, element);
        return;
    }

    // Members name buses by enumeration index, as the writer names them: the same reading
    // for every parent, also for one whose bus ids differ from the indices.
    const KQJSONDocument* document = value.GetDocument();
    for (const KQJSONMember* m = buses.GetFirstMember(); m; m = m->mpNext) {
        uint32 index;
        if (!ParseBusMemberName(document->mNameTable.GetName(m->mToken), index))
            continue;

        const sint32 busId = deviceParent->GetDeviceBusIdByIndex(index);
        IQVDeviceBus* childBus = busId >= 0 ? deviceParent->GetDeviceBusById(busId) : nullptr;
        const KQJSONValueRef busValue(document, &m->mValue);
        if (!childBus || !busValue.IsObject())
            continue;

        for (const KQJSONValueRef element : busValue["children"].AsArray())
            DeserializeDevice(deviceParent, childBus, element);
    }
}
