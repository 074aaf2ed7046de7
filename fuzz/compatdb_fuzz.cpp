// libFuzzer target for the compatibility database.
//
// Build with fuzz/build.sh (build-fuzz/compatdb_fuzz, seeded with compiled and editable
// databases in build-fuzz/compatdb_corpus). Run:
//   build-fuzz/compatdb_fuzz -max_total_time=600 -rss_limit_mb=2048 -timeout=10 build-fuzz/compatdb_corpus
//
// The first byte picks the mode. Mode 0: the rest is a compiled image; when it validates, every
// lookup is run over every rule, blob, title and tag, and none may read outside the image (the
// image is copied into a buffer of exactly its size). Mode 1: the rest is an editable database;
// when it reads, its compiled image must validate and every rule must be found again.
#include <machine/compatdb.h>
#include <machine/compatedb.h>

#include <base/exception.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "compatdb_fuzz: %s\n", what);
        abort();
    }
}

template<class T>
const T* TableOf(const QVCompatDBHeader& h, QVCompatDBHeader::Table t) {
    return (const T*)((const char*)&h.mTables[t].mLink + h.mTables[t].mLink);
}

uint64 Exercise(const QVCompatDBHeader& h) {
    const QVCompatDBView view(&h);
    uint64 sum = 0;
    const auto* types = TableOf<QVCompatDBRuleTypeEntry>(h, QVCompatDBHeader::kTable_RuleTypeIndex);
    kqfastvector<const QVCompatDBRule*> matched;
    for (uint32 i = 0; i < h.mTables[QVCompatDBHeader::kTable_RuleTypeIndex].mCount && i < 16; ++i) {
        const auto* first = (const QVCompatDBRule*)((const char*)&types[i].mFirstRuleLink + types[i].mFirstRuleLink);
        for (uint32 k = 0; k < types[i].mRuleCount && k < 256; ++k) {
            const auto range = view.FindMatchingRules((QVCompatRuleType)types[i].mType, first[k].GetValue());
            for (const QVCompatDBRule* r = range.mpFirst; r != range.mpEnd && matched.size() < 4096; ++r)
                matched.push_back(r);
            for (uint32 t = 0; t < kQVCompatRuleTypeCount; ++t)
                sum += view.HasRelatedRuleOfType(&first[k], (QVCompatRuleType)t);
        }
    }
    kqfastvector<const QVCompatDBTitle*> titles;
    view.FindMatchingTitles(titles, matched.data(), matched.size());
    sum += view.FindMatchingTitle(matched.data(), matched.size()) != nullptr;
    for (const QVCompatDBTitle* title : titles) {
        sum += strlen(title->GetName());
        for (uint32 k = 0; k < title->mTagCount && k < 64; ++k)
            sum += view.GetKnownTag(title->GetTagList()[k]);
    }
    const uint8* blobs = TableOf<uint8>(h, QVCompatDBHeader::kTable_Blobs);
    for (uint32 i = 0; i < h.mTables[QVCompatDBHeader::kTable_Blobs].mCount / 8 && i < 256; ++i)
        sum += view.FindLargeRuleBlob(blobs + 32 * i);
    for (uint32 i = 0; i < h.mTables[QVCompatDBHeader::kTable_Tags].mCount && i < 256; ++i)
        sum += view.GetKnownTag(i);
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8 mode = data[0] & 1;
    ++data;
    --size;
    if (mode == 0) {
        if (size < sizeof(QVCompatDBHeader))
            return 0;
        void* image = malloc(size);
        memcpy(image, data, size);
        const auto* h = (const QVCompatDBHeader*)image;
        if (h->Validate(size))
            Exercise(*h);
        free(image);
        return 0;
    }

    QVCompatEDB edb;
    try {
        QVParseCompatEDB(data, size, L"fuzz", edb);
    } catch (const KQException&) {
        return 0;
    }
    kqblock<char> out;
    try {
        QVCompileCompatEDB(out, edb);
    } catch (const KQException&) {
        return 0;  // a table beyond 16 MiB
    }
    const auto* h = (const QVCompatDBHeader*)out.data();
    Check(h->Validate(out.size()), "compiled image does not validate");
    const QVCompatDBView view(h);
    for (size_t t = 0; t < edb.mTitles.size(); ++t)
        for (const QVCompatEDBAlias& alias : edb.mTitles[t].mAliases)
            for (const QVCompatEDBAliasRule& rule : alias.mRules) {
                uint64 key = rule.mValue[0];
                if (QVCompatIsLargeRuleType(rule.mRuleType)) {
                    key = view.FindLargeRuleBlob(rule.mValue);
                    Check(key != 0xFFFFFFFF, "digest not found");
                }
                const auto range = view.FindMatchingRules(rule.mRuleType, key);
                Check(range.mpFirst != nullptr, "rule not found");
            }
    Exercise(*h);
    return 0;
}
