// Save-state records through the JSON save-state document and back, for tests that check what
// a record keeps and which edited documents its reader refuses.
#pragma once

#include <base/refcount.h>
#include <base/stream.h>
#include <core/savestatepackage.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline std::string QVTestSaveDocument(IQVSerializable& root) {
    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
    s->Serialize(out, root, L"test");
    std::string text((size_t)out.Length(), '\0');
    out.Seek(0);
    out.Read(text.data(), (sint32)text.size());
    return text;
}

// The document's root as a T (throws what the reader throws).
template<class T>
kqrefptr<T> QVTestReadDocument(const std::string& text) {
    KQMemoryStream in(text.data(), (uint32)text.size());
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    d->Deserialize(in, &root);
    kqrefptr<T> r(static_cast<T*>(root));
    if (root)
        root->Release();
    return r;
}

// The text with the first `from` replaced by `to`; a failure when `from` is missing.
inline std::string QVTestReplaceText(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
