/*
 * Keeps a map's controller and mapping lists and converts them to and from one binary record of
 * little-endian 32-bit words. Save builds the bytes with SaveToBytes and stores them under a value
 * name, while Load fetches them and hands them to LoadFromBytes. Writer and reader walk the same
 * field order, so a change to one needs the same change in the other. The quick-map flag is not in
 * the record and has to be set separately.
 */
#include <frontend/input/inputmap.h>

#include <base/registry.h>

#include <cstring>

bool QVInputIs5200ControllerType(uint32 type) {
    return type == kQVInputControllerType_5200Controller || type == kQVInputControllerType_5200Trackball;
}

// Squares index / 5: 1 gives 0.04, 5 gives 1.0 and 10 gives 4.0. The field has room for 15, but 11
// to 15 yield 0.
float QVInputGetRelativeScale(uint32 index) {
    if (index > 10)
        return 0.0f;
    const float f = (float)index / 5.0f;
    return f * f;
}

// The name and the quick-map flag survive.
void QVInputMap::Clear() {
    mControllers.clear();
    mMappings.clear();
    mSpecificUnit = -1;
}

uint32 QVInputMap::AddController(uint32 type, uint32 unit) {
    mControllers.push_back({type, unit});
    return (uint32)mControllers.size() - 1;
}

void QVInputMap::AddControllers(const Controller* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        mControllers.push_back(list[i]);
}

bool QVInputMap::HasControllerType(uint32 type) const {
    for (const Controller& c : mControllers)
        if (c.mType == type)
            return true;
    return false;
}

void QVInputMap::AddMapping(uint32 inputCode, uint32 controllerIndex, uint32 targetCode) {
    mMappings.push_back({inputCode, controllerIndex, targetCode});
}

void QVInputMap::AddMappings(const Mapping* list, size_t count) {
    for (size_t i = 0; i < count; ++i)
        mMappings.push_back(list[i]);
}

bool QVInputMap::UsesPhysicalPort(int port) const {
    for (const Controller& c : mControllers) {
        switch (c.mType) {
            // Two paddles share a port, so units 2 and 3 both belong to port 1.
            case kQVInputControllerType_Paddle:
                if ((int)(c.mUnit / 2) == port)
                    return true;
                break;
            case kQVInputControllerType_Console:
            case kQVInputControllerType_InputState:
                break;
            case kQVInputControllerType_Joystick:
            case kQVInputControllerType_Driving:
                // Units 4-11 are MultiJoy joysticks, not a machine port of their own.
                if (c.mUnit < 4 && (int)c.mUnit == port)
                    return true;
                break;
            default:
                // Type 0 and types above 18 claim no port.
                if (c.mType >= 1 && c.mType <= 18 && (int)c.mUnit == port)
                    return true;
                break;
        }
    }
    return false;
}

void QVInputMap::SaveToBytes(kqfastvector<uint8>& out) const {
    const size_t nameLen = mName.size();
    kqfastvector<uint32> words;
    words.reserve(5 + (nameLen + 1) / 2 + 2 * mControllers.size() + 3 * mMappings.size());
    words.push_back(2);
    words.push_back((uint32)nameLen);
    words.push_back((uint32)mControllers.size());
    words.push_back((uint32)mMappings.size());
    // The -1 for no specific unit is stored as 0xFFFFFFFF and comes back through the signed cast
    // on load.
    words.push_back((uint32)mSpecificUnit);
    const wchar_t* name = mName.c_str();
    for (size_t i = 0; i < nameLen; i += 2) {
        // Two characters go into a word, the first in the low half: "ABC" becomes 0x00420041,
        // 0x00000043.
        uint32 w = (uint32)name[i] & 0xFFFF;
        if (i + 1 < nameLen)
            w |= ((uint32)name[i + 1] & 0xFFFF) << 16;
        words.push_back(w);
    }
    for (const Controller& c : mControllers) {
        words.push_back(c.mType);
        words.push_back(c.mUnit);
    }
    for (const Mapping& m : mMappings) {
        words.push_back(m.mInputCode);
        words.push_back(m.mControllerIndex);
        words.push_back(m.mTargetCode);
    }
    out.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32 w = words[i];
        out[i * 4] = (uint8)w;
        out[i * 4 + 1] = (uint8)(w >> 8);
        out[i * 4 + 2] = (uint8)(w >> 16);
        out[i * 4 + 3] = (uint8)(w >> 24);
    }
}

void QVInputMap::Save(KQRegistryKey& key, const char* valueName) const {
    kqfastvector<uint8> bytes;
    SaveToBytes(bytes);
    key.setBinary(valueName, (const char*)bytes.data(), (int)bytes.size());
}

bool QVInputMap::LoadFromBytes(const uint8* data, size_t length) {
    if (length < 16)
        return false;

    // Zero-filled words, the last one padded.
    const size_t wordCount = (length + 3) / 4;
    kqfastvector<uint32> words(wordCount);
    for (size_t i = 0; i < wordCount; ++i) {
        uint32 w = 0;
        for (size_t b = 0; b < 4; ++b) {
            const size_t pos = i * 4 + b;
            if (pos < length)
                w |= (uint32)data[pos] << (8 * b);
        }
        words[i] = w;
    }

    const uint32 version = words[0];
    if (version != 1 && version != 2)
        return false;
    const size_t header = version == 1 ? 4 : 5;
    if (wordCount < header)
        return false;

    const uint32 n = words[1], c = words[2], m = words[3];
    if (n > 0xFFFFFF || c > 0xFFFFFF || m > 0xFFFFFF)
        return false;
    // The caps above keep n + 1 from wrapping. A version 2 record with a 3-character name, 1
    // controller and 5 mappings needs 5 + 2 + 2 + 15 = 24 words; surplus words are ignored.
    const uint64 needed = (uint64)header + (n + 1) / 2 + 2 * (uint64)c + 3 * (uint64)m;
    if (wordCount < needed)
        return false;

    const uint32* p = words.data() + header;
    KQStringW name;
    name.resize(n);
    for (uint32 i = 0; i < n; ++i)
        name[i] = (wchar_t)((p[i / 2] >> (16 * (i & 1))) & 0xFFFF);
    p += (n + 1) / 2;

    // The map changes only from here on, after the last check, so a rejected record cannot leave
    // it half loaded. Version 1 has no unit word and gets -1.
    mSpecificUnit = version == 2 ? (sint32)words[4] : -1;
    mName = name;
    mControllers.resize(c);
    for (uint32 i = 0; i < c; ++i, p += 2)
        mControllers[i] = {p[0], p[1]};
    mMappings.resize(m);
    for (uint32 i = 0; i < m; ++i, p += 3)
        mMappings[i] = {p[0], p[1], p[2]};
    return true;
}

bool QVInputMap::Load(KQRegistryKey& key, const char* valueName) {
    const int length = key.getBinaryLength(valueName);
    // Also turns away a negative length before the cast to size_t.
    if (length < 16)
        return false;
    kqfastvector<uint8> bytes((size_t)length);
    if (!key.getBinary(valueName, (char*)bytes.data(), length))
        return false;
    return LoadFromBytes(bytes.data(), bytes.size());
}
