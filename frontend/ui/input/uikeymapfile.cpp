#include <frontend/ui/input/uikeymapfile.h>

#include <frontend/input/keymap.h>
#include <frontend/ui/input/uikeynames.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/filereplace.h>
#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/text.h>

#include <algorithm>
#include <vector>

namespace uikeymapfile {

enum class ElementResult { kTake, kSkip, kAbort };

// One binding object to an entry.
ElementResult ConvertElement(const KQJSONValueRef& element, uint32& entry) {
    if (!element.IsObject())
        return ElementResult::kAbort;
    const KQJSONValueRef scancode = element["scancode"];
    if (scancode.IsNull())
        return ElementResult::kAbort;
    const sint64 code = scancode.AsInt64();
    if (code < 0 || code > 0x1FF || !QVIsValidScanCodeLocal((uint32)code))
        return ElementResult::kSkip;
    const uint32 result = (uint32)code;

    const KQJSONValueRef ch = element["char"];
    if (!ch.IsNull()) {
        uint32 c = 0;
        if (ch.IsInt()) {
            if (ch.AsInt64() < 0 || ch.AsInt64() > 0xFFFE)
                return ElementResult::kSkip;
            c = (uint32)ch.AsInt64();
        } else if (ch.IsString() && ch.GetStringLength() == 1) {
            // A character beyond the 16-bit field is skipped like the integer form, rather
            // than cut to another character.
            c = (uint32)ch.AsString()[0];
            if (c > 0xFFFE)
                return ElementResult::kSkip;
        } else {
            return ElementResult::kAbort;
        }
        entry = ((c & 0xFFFF) << kQVKeyMap_KeyShift) | result | kQVKeyMap_Char;
        return ElementResult::kTake;
    }

    const KQJSONValueRef vkValue = element["vk"];
    uint32 vk = 0;
    if (vkValue.IsInt()) {
        if (vkValue.AsInt64() < 1 || vkValue.AsInt64() > 0xFFFF)
            return ElementResult::kSkip;
        vk = (uint32)vkValue.AsInt64();
    } else if (vkValue.IsString() && vkValue.GetStringLength() == 1) {
        const wchar_t c = vkValue.AsString()[0];
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z')))
            return ElementResult::kAbort;
        vk = (uint32)c;
    } else {
        return ElementResult::kAbort;
    }
    const KQJSONValueRef modValue = element["modifiers"];
    uint32 modifiers = 0;
    if (modValue.IsInt()) {
        if (modValue.AsInt64() < 1 || modValue.AsInt64() > 15)
            return ElementResult::kSkip;
        modifiers = (uint32)modValue.AsInt64();
    } else if (!modValue.IsNull()) {
        return ElementResult::kAbort;
    }
    // Keypad Enter was once stored as its own key; it is Enter with the extended bit.
    if (vk == 0x10D) {
        vk = 0x0D;
        modifiers |= kQVKeyMap_Extended >> 25;
    }
    entry = (modifiers << 25) + ((vk << kQVKeyMap_KeyShift) | result);
    return ElementResult::kTake;
}

}  // namespace uikeymapfile

bool QVKeyMapFileParse(const void* data, size_t length, kqfastvector<uint32>& out) {
    using namespace uikeymapfile;
    KQJSONDocument doc;
    KQJSONReader reader;
    if (!reader.Parse(data, length, doc))
        return false;
    const KQJSONValueRef root = doc.GetRoot();
    if (!root.IsObject())
        return false;
    const KQJSONValueRef type = root[".type"];
    if (!type.IsString() || wcscmp(type.AsString(), L"keymap") != 0)
        return false;
    const KQJSONValueRef mappings = root["mappings"];
    if (!mappings.IsArray())
        return false;
    std::vector<uint32> entries;
    for (const KQJSONValueRef element : mappings.AsArray()) {
        uint32 entry = 0;
        switch (ConvertElement(element, entry)) {
            case ElementResult::kTake: entries.push_back(entry); break;
            case ElementResult::kSkip: break;
            case ElementResult::kAbort: return false;
        }
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    out.assign(entries.data(), entries.size());
    return true;
}

KQStringA QVKeyMapFileFormat(const kqfastvector<uint32>& entries) {
    std::vector<uint32> sorted(entries.begin(), entries.end());
    std::sort(sorted.begin(), sorted.end());

    KQStringW text;
    KQJSONStringOutputCRLF output(text);
    KQJSONWriter writer;
    writer.Begin(&output);
    writer.OpenObject();
    writer.WriteMemberName(L".comment");
    writer.WriteString(L"Quelvan keyboard map");
    writer.WriteMemberName(L".type");
    writer.WriteString(L"keymap");
    writer.WriteMemberName(L"mappings");
    writer.OpenArray();
    for (uint32 entry : sorted) {
        const uint32 key = (entry >> kQVKeyMap_KeyShift) & 0xFFFF;
        writer.OpenObject();
        writer.WriteMemberName(L"scancode");
        writer.WriteInt(entry & kQVKeyMap_ResultMask);
        if (entry & kQVKeyMap_Char) {
            writer.WriteMemberName(L"char");
            if (key >= 0x20 && key <= 0x7E) {
                const wchar_t c[2] = {(wchar_t)key, 0};
                writer.WriteString(c);
            } else {
                writer.WriteInt(key);
            }
        } else {
            writer.WriteMemberName(L"vk");
            if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
                const wchar_t c[2] = {(wchar_t)key, 0};
                writer.WriteString(c);
            } else {
                writer.WriteInt(key);
            }
            const uint32 modifiers = (entry >> 25) & 15;
            if (modifiers) {
                writer.WriteMemberName(L"modifiers");
                writer.WriteInt(modifiers);
            }
        }
        writer.Close();
    }
    writer.Close();
    writer.Close();
    writer.End();
    return KQTextWToU8(text.c_str(), -1);
}

void QVKeyMapFileRead(const wchar_t* path, kqfastvector<uint32>& out) {
    KQFile file(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    const sint64 size = file.size();
    if (size < 0 || (uint64)size > kQVKeyMapFileMaxSize)
        throw KQException(L"'%ls' is larger than 16 MiB.", path);
    std::vector<uint8> data((size_t)size);
    if (size)
        file.read(data.data(), (sint32)size);
    if (!QVKeyMapFileParse(data.data(), data.size(), out))
        throw KQException(L"'%ls' is not a valid keyboard map.", path);
}

void QVKeyMapFileWrite(const wchar_t* path, const kqfastvector<uint32>& entries) {
    const KQStringA text = QVKeyMapFileFormat(entries);
    KQSafeReplaceFile(path, [&text](KQFileStream& stream) { stream.Write(text.data(), (sint32)text.size()); });
}
