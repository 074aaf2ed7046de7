/*
 * Checks the compiled compatibility database from two sides: hand-built byte images go straight to
 * Validate, while editable QVCompatEDB models go through QVCompileCompatEDB and are then queried
 * through a QVCompatDBView. SampleDB supplies the model for the lookup, mutation, save-and-load
 * and Python comparison tests, so a change to its titles, their order or their tags shifts counts
 * and indexes written out in them. Links in an image are byte distances from the link field
 * itself, and the helpers repeat that arithmetic. The other tests cover error texts, the JSON form
 * of the model and the id rules of its title table.
 */
#include <machine/compatdb.h>
#include <machine/compatedb.h>
#include <machine/errortexts.h>

#include <base/exception.h>
#include <base/text.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace compatdb_test {

// ---- error texts -----------------------------------------------------------------------------

TEST(ErrorTexts, DecodesEveryMeaningInTableOrder) {
    struct Case {
        uint8 code;
        std::vector<std::pair<std::wstring, std::wstring>> meanings;
    };
    // Codes 0, 1, 22 and 141 have no meaning and must give an empty result. Codes 150 and 175 have
    // two, and their order matters because whole vectors are compared. Code 176 counts as one
    // meaning: the second source is named inside its message text, markup included.
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {141, {}},
        {22, {}},
        {2, {{L"Atari BASIC", L"Out of memory"}}},
        {7, {{L"Atari BASIC", L"Number &gt;32767"}}},
        {138, {{L"CIO/SIO", L"Timeout"}}},
        {150, {{L"CIO", L"850: Port already open"}, {L"SDX", L"Path not found"}}},
        {175, {{L"DOS 3", L"Bad load file"}, {L"MyDOS", L"Directory not empty"}}},
        {176, {{L"SDX", L"Access denied\n<b>DOS 3:</b> Incompatible format"}}},
        {172, {{L"MyDOS", L"File/directory already exists"}}},
        {255, {{L"SDX", L"System error"}}},
    };
    for (const Case& c : cases) {
        const auto result = QVDecodeError(c.code);
        std::vector<std::pair<std::wstring, std::wstring>> got;
        for (const QVErrorMeaning& m : result)
            got.emplace_back(m.mpSource, m.mpMessage);
        EXPECT_EQ(got, c.meanings) << (int)c.code;
    }
    // The cases above are a sample; this sum covers the rest. An entry added or lost under an
    // unlisted code changes the total of 66, so an intended change to the texts must update the
    // number too.
    size_t total = 0;
    for (int code = 0; code < 256; ++code)
        total += QVDecodeError((uint8)code).size();
    EXPECT_EQ(total, 66u);
}

// ---- building images ------------------------------------------------------------------------

// An image in 4-byte aligned storage of exactly its size (so that a read past it is caught).
struct Image {
    // Rounding up to whole words gives the alignment: 97 bytes take 25 words, or 100 bytes of
    // storage. size keeps the unrounded number, and the vector starts zeroed, so fields that a
    // test leaves alone are 0.
    explicit Image(size_t n) : words((n + 3) / 4), size(n) {}
    std::vector<uint32> words;
    size_t size;
    uint8* bytes() { return (uint8*)words.data(); }
    QVCompatDBHeader& header() { return *(QVCompatDBHeader*)words.data(); }
    // Works on the first size bytes rather than on all of words, so a test can lower size to cut
    // the image short without rebuilding it.
    bool Validate() {
        std::vector<uint8> exact(bytes(), bytes() + size);
        // Heap copy of exactly size bytes, 4-aligned by malloc.
        auto* copy = (uint8*)malloc(size);
        memcpy(copy, exact.data(), size);
        const bool ok = ((const QVCompatDBHeader*)copy)->Validate(size);
        free(copy);
        return ok;
    }
};

// A 96-byte image with every table empty at offset 96.
Image EmptyImage() {
    Image img(96);
    memcpy(img.header().mSignature, kQVCompatDBSignature, 16);
    img.header().mVersion = 512;
    // A link counts from its own position, so one target needs a different number in each
    // reference. Reference i sits at 32 + 8 * i: reference 0 at 32 needs 64 to reach offset 96,
    // reference 7 at 88 needs 8.
    for (uint32 i = 0; i < QVCompatDBHeader::kTableCount; ++i)
        img.header().mTables[i] = {(sint32)(96 - (32 + 8 * i)), 0};
    return img;
}

TEST(CompatDBValidate, EmptyImageAndVersions) {
    EXPECT_EQ(EmptyImage().header().mTables[0].mLink, 64);
    EXPECT_EQ(EmptyImage().header().mTables[7].mLink, 8);
    // The cases put the accepted range at 512 to 767, 0x200 to 0x2FF: the low byte may vary while
    // the rest must match. 511 and 768 are the nearest values on either side.
    for (const auto& [version, ok] : std::vector<std::pair<uint32, bool>>{
             {512, true}, {600, true}, {767, true}, {768, false}, {511, false}, {0, false}}) {
        Image img = EmptyImage();
        img.header().mVersion = version;
        EXPECT_EQ(img.Validate(), ok) << version;
    }
}

TEST(CompatDBValidate, TablePlacement) {
    {
        Image img = EmptyImage();
        img.header().mTables[QVCompatDBHeader::kTable_Titles].mLink -= 4;  // into the header
        EXPECT_FALSE(img.Validate());
    }
    {
        Image img = EmptyImage();
        img.header().mTables[QVCompatDBHeader::kTable_Rules].mCount = 1;  // would end past the image
        EXPECT_FALSE(img.Validate());
    }
    {
        Image img = EmptyImage();
        img.header().mTables[QVCompatDBHeader::kTable_Tags].mLink += 1;  // misaligned, past the end
        EXPECT_FALSE(img.Validate());
    }
    {
        Image img = EmptyImage();
        // The extreme links test the address arithmetic. Added to the reference's own offset of
        // 80, INT32_MAX overflows a signed 32-bit sum, and INT32_MIN leads far in front of the
        // image; neither may wrap back into range.
        img.header().mTables[QVCompatDBHeader::kTable_Strings].mLink = INT32_MAX;
        EXPECT_FALSE(img.Validate());
        img.header().mTables[QVCompatDBHeader::kTable_Strings].mLink = INT32_MIN;
        EXPECT_FALSE(img.Validate());
    }
}

// One title at offset 96 whose name link targets string byte nameAt of a table of stringSize.
Image TitleImage(uint32 stringSize, uint32 nameAt, uint8 lastByte) {
    // The header runs to 96, one 12-byte title to 108, and the string bytes end the image, so a
    // stringSize of 4 gives 112 bytes. The references for titles and strings sit at 56 and 80, the
    // numbers subtracted below.
    Image img(96 + 12 + stringSize);
    QVCompatDBHeader& h = img.header();
    memcpy(h.mSignature, kQVCompatDBSignature, 16);
    h.mVersion = 512;
    for (uint32 i = 0; i < QVCompatDBHeader::kTableCount; ++i)
        h.mTables[i] = {(sint32)(108 - (32 + 8 * i)), 0};
    h.mTables[QVCompatDBHeader::kTable_Titles] = {96 - 56, 1};
    h.mTables[QVCompatDBHeader::kTable_Strings] = {108 - 80, stringSize};
    auto* title = (QVCompatDBTitle*)(img.bytes() + 96);
    // mNameLink is the title's first field, at offset 96, hence the subtraction. With nameAt 3 the
    // link is 15 and reaches offset 111, the last byte of a 4-byte table. mTagListLink sits 4
    // bytes further on, at 100.
    title->mNameLink = (sint32)(108 + nameAt - 96);
    title->mTagListLink = 108 - 100;  // the (empty) tag-list table
    title->mTagCount = 0;
    // With an empty string table the write would land on offset 107, inside the title record.
    if (stringSize)
        img.bytes()[108 + stringSize - 1] = lastByte;
    return img;
}

TEST(CompatDBValidate, TitleNamesEndInsideTheStringTable) {
    // A name that starts on the last byte is an empty string if that byte is 0, and is accepted.
    // With 'x' there the name has no terminator before the table ends, so reading it would run
    // past the image.
    EXPECT_TRUE(TitleImage(4, 3, 0).Validate());
    EXPECT_FALSE(TitleImage(4, 3, 'x').Validate());
    EXPECT_FALSE(TitleImage(4, 4, 0).Validate());  // one past the table
    EXPECT_FALSE(TitleImage(0, 0, 0).Validate());  // empty table: nothing to point at
}

// ---- the editable model and the compiler -------------------------------------------------------

QVCompatEDBAliasRule Sha(QVCompatRuleType type, uint8 first, uint8 fill = 0x11) {
    // The digest is told apart by its first byte: a first of 0x40 gives 0x40 followed by 31 bytes
    // of 0x11. Two calls with the same arguments give equal digests, which is how the tests repeat
    // a fingerprint.
    QVCompatEDBAliasRule r{};
    r.mRuleType = type;
    uint8 bytes[32];
    memset(bytes, fill, 32);
    bytes[0] = first;
    memcpy(r.mValue, bytes, 32);
    return r;
}

QVCompatEDBAliasRule Checksum(QVCompatRuleType type, uint64 value) {
    // The braces zero the other three words of mValue; the save-and-load test compares all 32
    // bytes, so leftovers would show as a difference.
    QVCompatEDBAliasRule r{};
    r.mRuleType = type;
    r.mValue[0] = value;
    return r;
}

void AddTag(QVCompatEDB& edb, const char* key, const wchar_t* name) {
    QVCompatEDBTag tag;
    tag.mKey = key;
    tag.mDisplayName = name;
    edb.mTagDefs[tag.mKey] = tag;
}

// Each inner vector becomes one alias. Rules inside an alias must all match together, while
// separate aliases are alternatives: two inner vectors of one rule match on either rule, one
// vector of two rules needs both.
QVCompatEDBTitle& AddTitle(QVCompatEDB& edb, const wchar_t* name,
                           std::vector<std::vector<QVCompatEDBAliasRule>> aliases, std::vector<const char*> tags) {
    QVCompatEDBTitle& t = edb.mTitles.Create();
    t.mName = name;
    for (auto& rules : aliases) {
        QVCompatEDBAlias a;
        for (auto& r : rules)
            a.mRules.push_back(r);
        t.mAliases.push_back(a);
    }
    for (const char* tag : tags)
        t.mTags.push_back(KQStringA(tag));
    return t;
}

// A database with shared and repeated fingerprints.
QVCompatEDB SampleDB() {
    // Tests use the title positions as indexes: 0 Alpha, 1 Beta, 2 Gamma, 3 Delta, 4 Empty. The
    // mutation test counts on 5 being the first invalid title index, so a sixth title would change
    // that case.
    QVCompatEDB edb;
    AddTag(edb, "basic", L"Needs BASIC");
    AddTag(edb, "ctia", L"CTIA");
    AddTag(edb, "50hz", L"PAL");
    AddTag(edb, "custom", L"Not a known tag");
    // The shared digest: two aliases of two titles use it.
    const auto shared = Sha(kQVCompatRuleType_DiskFileSHA256, 0x40);
    AddTitle(edb, L"Alpha", {{shared}, {Sha(kQVCompatRuleType_DiskFileSHA256, 0x41)}}, {"basic", "ctia"});
    AddTitle(edb, L"Beta \u00e9", {{shared, Sha(kQVCompatRuleType_CartFileSHA256, 0x10)}}, {"basic", "ctia"});
    // Checksum 7 in three aliases gives three equal rules, and the 9 leaves a gap at 8 for a
    // lookup that must miss. The tags are Alpha's in reverse order.
    AddTitle(edb, L"Gamma", {{Checksum(kQVCompatRuleType_Cart, 7)}, {Checksum(kQVCompatRuleType_Cart, 7)},
                             {Checksum(kQVCompatRuleType_Cart, 7)}, {Checksum(kQVCompatRuleType_Cart, 9)}},
             {"ctia", "basic"});
    // Two digests with the same first four bytes.
    auto near1 = Sha(kQVCompatRuleType_ExeFileSHA256, 0x20, 0x22);
    // near2 differs from near1 in its last byte alone, 0x23 for 0x22, so a lookup that stopped at
    // a shared prefix would confuse the two.
    auto near2 = near1;
    ((uint8*)near2.mValue)[31] = 0x23;
    AddTitle(edb, L"Delta", {{near1}, {near2}, {Sha(kQVCompatRuleType_TapeFileSHA256, 0x30)}}, {"custom", "50hz"});
    AddTitle(edb, L"Empty", {}, {});
    return edb;
}

// Keeps the compiled bytes and a view of them together, because the view points into block and is
// of no use once block is gone. A copied Compiled would still view the first object's bytes, so
// the test builds it in place.
struct Compiled {
    explicit Compiled(const QVCompatEDB& edb) {
        QVCompileCompatEDB(block, edb);
        view = QVCompatDBView((const QVCompatDBHeader*)block.data());
    }
    kqblock<char> block;
    QVCompatDBView view;
};

uint64 FirstWordLE(const QVCompatEDBAliasRule& r) { return r.mValue[0]; }

TEST(CompatDBCompiler, EmptyDatabaseIsAHeaderThatValidates) {
    QVCompatEDB edb;
    kqblock<char> out;
    QVCompileCompatEDB(out, edb);
    ASSERT_EQ(out.size(), 96u);
    EXPECT_EQ(memcmp(out.data(), kQVCompatDBSignature, 16), 0);
    EXPECT_TRUE(((const QVCompatDBHeader*)out.data())->Validate(out.size()));
}

TEST(CompatDBCompiler, LookupsOnTheCompiledImage) {
    const QVCompatEDB edb = SampleDB();
    Compiled c(edb);
    const QVCompatDBHeader& h = *(const QVCompatDBHeader*)c.block.data();
    ASSERT_TRUE(h.Validate(c.block.size()));

    // Duplicate digests stay; both rules hold the offset of the first copy.
    EXPECT_EQ(h.mTables[QVCompatDBHeader::kTable_Blobs].mCount, 6u * 8);
    uint8 sharedDigest[32];
    memcpy(sharedDigest, edb.mTitles[0].mAliases[0].mRules[0].mValue, 32);
    const uint32 sharedOffset = c.view.FindLargeRuleBlob(sharedDigest);
    ASSERT_NE(sharedOffset, 0xFFFFFFFFu);
    // Large digests are matched in two steps: the digest gives a byte offset into the blob table,
    // and that offset is then the rule value to search for. A missing digest gives 0xFFFFFFFF,
    // which is why that is ruled out first.
    const auto shared = c.view.FindMatchingRules(kQVCompatRuleType_DiskFileSHA256, sharedOffset);
    ASSERT_EQ(shared.mpEnd - shared.mpFirst, 2);
    const uint8* blobs = (const uint8*)&h.mTables[QVCompatDBHeader::kTable_Blobs].mLink +
                         h.mTables[QVCompatDBHeader::kTable_Blobs].mLink;
    EXPECT_EQ(memcmp(blobs + sharedOffset + 32, sharedDigest, 32), 0);  // the second copy follows

    // Both digests sharing their first four bytes are found by their own bytes.
    const auto& delta = edb.mTitles[3];
    const uint32 o1 = c.view.FindLargeRuleBlob(delta.mAliases[0].mRules[0].mValue);
    const uint32 o2 = c.view.FindLargeRuleBlob(delta.mAliases[1].mRules[0].mValue);
    EXPECT_NE(o1, 0xFFFFFFFFu);
    EXPECT_NE(o2, 0xFFFFFFFFu);
    EXPECT_NE(o1, o2);
    // The other 28 bytes are 0, so this value agrees with near1 and near2 in its first four bytes
    // and with neither after that.
    uint8 absent[32] = {0x20, 0x22, 0x22, 0x22};
    EXPECT_EQ(c.view.FindLargeRuleBlob(absent), 0xFFFFFFFFu);

    // Checksum rules: three equal values, a value between two stored ones, a missing type.
    EXPECT_EQ(c.view.FindMatchingRules(kQVCompatRuleType_Cart, 7).mpEnd -
                  c.view.FindMatchingRules(kQVCompatRuleType_Cart, 7).mpFirst,
              3);
    // 8 falls between the stored 7 and 9, 10 lies above both, and the Disk type has no rule at
    // all. Each miss is reported as a null mpFirst.
    EXPECT_EQ(c.view.FindMatchingRules(kQVCompatRuleType_Cart, 8).mpFirst, nullptr);
    EXPECT_EQ(c.view.FindMatchingRules(kQVCompatRuleType_Cart, 10).mpFirst, nullptr);
    EXPECT_EQ(c.view.FindMatchingRules(kQVCompatRuleType_Disk, 7).mpFirst, nullptr);
    // A tape rule holds the first eight digest bytes as a little-endian number.
    const auto tape =
        c.view.FindMatchingRules(kQVCompatRuleType_TapeFileSHA256, FirstWordLE(delta.mAliases[2].mRules[0]));
    EXPECT_EQ(tape.mpEnd - tape.mpFirst, 1);

    // An alias of two rules completes only with both; the shared rule completes Alpha's alias.
    const QVCompatDBRule* alphaAndBeta[] = {shared.mpFirst, shared.mpFirst + 1};
    kqfastvector<const QVCompatDBTitle*> titles;
    // Both shared rules are passed, so the result does not depend on which of them belongs to
    // which title. Beta's alias still lacks its cartridge rule and stays out.
    c.view.FindMatchingTitles(titles, alphaAndBeta, 2);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_STREQ(titles[0]->GetName(), "Alpha");
    uint8 cartDigest[32];
    memcpy(cartDigest, edb.mTitles[1].mAliases[0].mRules[1].mValue, 32);
    const auto cart = c.view.FindMatchingRules(kQVCompatRuleType_CartFileSHA256, c.view.FindLargeRuleBlob(cartDigest));
    ASSERT_EQ(cart.mpEnd - cart.mpFirst, 1);
    const QVCompatDBRule* all[] = {shared.mpFirst, cart.mpFirst, shared.mpFirst + 1};
    titles.clear();
    c.view.FindMatchingTitles(titles, all, 3);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_STREQ(titles[1]->GetName(), "Beta \xc3\xa9");
    EXPECT_EQ(c.view.FindMatchingTitle(all, 3), titles[0]);
    EXPECT_EQ(c.view.FindMatchingTitle(all, 0), nullptr);

    // The same title twice when two of its aliases complete.
    const auto sevens = c.view.FindMatchingRules(kQVCompatRuleType_Cart, 7);
    const QVCompatDBRule* three[] = {sevens.mpFirst, sevens.mpFirst + 1};
    titles.clear();
    c.view.FindMatchingTitles(titles, three, 2);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], titles[1]);

    // Related rules follow the alias ring.
    EXPECT_TRUE(c.view.HasRelatedRuleOfType(cart.mpFirst, kQVCompatRuleType_DiskFileSHA256));
    EXPECT_FALSE(c.view.HasRelatedRuleOfType(cart.mpFirst, kQVCompatRuleType_ExeFileSHA256));
    // The starting rule does not count as related to itself: alone in its alias, it gives false
    // even for its own type.
    EXPECT_FALSE(c.view.HasRelatedRuleOfType(sevens.mpFirst, kQVCompatRuleType_Cart));  // a single-rule alias
    // The copy has the same content but lies on the stack, outside the image's rule table, and the
    // query has to answer false for such a pointer.
    QVCompatDBRule outside = *sevens.mpFirst;
    EXPECT_FALSE(c.view.HasRelatedRuleOfType(&outside, kQVCompatRuleType_DiskFileSHA256));

    // Tags: identical lists share one run, another order gets its own.
    EXPECT_EQ(h.mTables[QVCompatDBHeader::kTable_TagLists].mCount, 2u + 2u + 2u);
    // titles[0] is Gamma here, so the call is made, and the two shared rules complete Alpha alone.
    // The steps to alpha + 1, + 2 and + 3 rely on the image keeping the order in which SampleDB
    // adds its titles.
    const QVCompatDBTitle* alpha = titles[0] == nullptr ? nullptr : c.view.FindMatchingTitle(alphaAndBeta, 2);
    ASSERT_NE(alpha, nullptr);
    const QVCompatDBTitle* beta = alpha + 1;
    EXPECT_EQ(alpha->GetTagList(), beta->GetTagList());
    EXPECT_NE((alpha + 2)->GetTagList(), alpha->GetTagList());
    EXPECT_EQ(c.view.GetKnownTag(alpha->GetTagList()[0]), kQVCompatKnownTag_Basic);
    EXPECT_EQ(c.view.GetKnownTag(alpha->GetTagList()[1]), kQVCompatKnownTag_CTIA);
    EXPECT_EQ(c.view.GetKnownTag((alpha + 3)->GetTagList()[0]), kQVCompatKnownTag_None);
    EXPECT_EQ(c.view.GetKnownTag((alpha + 3)->GetTagList()[1]), kQVCompatKnownTag_50Hz);
}

TEST(CompatDBCompiler, KnownTagKeys) {
    EXPECT_EQ(QVCompatGetKeyForKnownTag(kQVCompatKnownTag_None), nullptr);
    EXPECT_EQ(QVCompatGetKeyForKnownTag((QVCompatKnownTag)24), nullptr);
    EXPECT_EQ(QVCompatGetKnownTagByKey("OSB"), kQVCompatKnownTag_None);
    // Going from tag to key and back must give the same tag, which also rules out two tags with
    // one key.
    for (uint32 i = 1; i < kQVCompatKnownTagCount; ++i)
        EXPECT_EQ(QVCompatGetKnownTagByKey(QVCompatGetKeyForKnownTag((QVCompatKnownTag)i)), i);
    EXPECT_STREQ(QVCompatGetKeyForKnownTag(kQVCompatKnownTag_No65C816HighAddressing), "no65c816highaddressing");
    for (uint32 t = 0; t < 10; ++t)
        EXPECT_EQ(QVCompatIsLargeRuleType((QVCompatRuleType)t), t >= 4 && t <= 7) << t;
}

// Hostile images: each is refused, and no check reads outside the buffer (the sanitizer
// build catches a stray read).
TEST(CompatDBValidate, HostileImagesAreRefused) {
    const QVCompatEDB edb = SampleDB();
    kqblock<char> good;
    QVCompileCompatEDB(good, edb);
    const auto& gh = *(const QVCompatDBHeader*)good.data();
    ASSERT_TRUE(gh.Validate(good.size()));

    // Each case gets a fresh copy of the valid image and makes its change there, so a refusal can
    // be traced to that change and no case affects the next.
    const auto mutate = [&](auto&& change) {
        Image img(good.size());
        memcpy(img.bytes(), good.data(), good.size());
        change(img);
        return img.Validate();
    };
    // Finds a 32-bit field by table, record index, record size and offset within the record. The
    // table starts at its reference's offset plus the link: a titles reference at 56 with link 40
    // puts the records at 96. Returning a reference lets a case assign to the field or add to it.
    const auto field = [](Image& img, QVCompatDBHeader::Table table, uint32 index, uint32 elementSize,
                          uint32 offset) -> uint32& {
        const QVCompatDBTableRef& ref = img.header().mTables[table];
        const size_t start = 32 + 8 * table + ref.mLink;
        return *(uint32*)(img.bytes() + start + index * elementSize + offset);
    };
    using H = QVCompatDBHeader;
    EXPECT_FALSE(mutate([](Image& img) { img.header().mVersion = 768; }));
    EXPECT_FALSE(mutate([](Image& img) { img.header().mTables[H::kTable_Blobs].mLink += 0x100000; }));
    // 16 bytes times 0xFFFFFFFF does not fit in 32 bits, so a size computed in 32 bits would wrap
    // and hide how far the table reaches.
    EXPECT_FALSE(mutate([](Image& img) { img.header().mTables[H::kTable_Rules].mCount = 0xFFFFFFFF; }));
    EXPECT_FALSE(mutate([](Image& img) { img.header().mTables[H::kTable_Strings].mCount = 0x80000000; }));
    EXPECT_FALSE(mutate([](Image& img) { img.size -= 1; }));  // the string table truncated
    const uint32 lastType = gh.mTables[H::kTable_RuleTypeIndex].mCount - 1;
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_RuleTypeIndex, lastType, 12, 8) += 1; }));  // run count
    // Rules are 16 bytes long, so a link moved by 4 starts the run in the middle of a record.
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_RuleTypeIndex, 0, 12, 4) += 4; }));  // run link
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_RuleTypeIndex, 0, 12, 4) = 0x80000000; }));
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Rules, 0, 16, 8) = 99; }));    // alias index
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Rules, 1, 16, 12) = 99; }));   // next rule
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Aliases, 0, 8, 0) = 99; }));   // rule count
    // Five titles have the indexes 0 to 4, so 5 is the first invalid one. In the same way 4 is one
    // past the four tags, and a tag count of 7 exceeds the six entries of the whole tag-list
    // table.
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Aliases, 0, 8, 4) = 5; }));    // title index
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Titles, 0, 12, 0) = 0x7FFFFFFF; }));
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Titles, 1, 12, 8) = 7; }));    // tag count
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Titles, 1, 12, 4) += 2; }));   // misaligned list
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_TagLists, 0, 4, 0) = 4; }));   // tag index
    EXPECT_FALSE(mutate([&](Image& img) { field(img, H::kTable_Tags, 0, 4, 0) = (uint32)-200; }));
    EXPECT_FALSE(mutate([](Image& img) { img.bytes()[img.size - 1] = 'x'; }));                // unterminated
    // A version change within the accepted range passes, which shows that the copying in mutate
    // does not by itself cause a refusal.
    EXPECT_TRUE(mutate([](Image& img) { img.header().mVersion = 700; }));
}

// ---- the JSON file ------------------------------------------------------------------------------

std::string WriteText(QVTestTempDir& dir, const char* name, const std::string& text) {
    const std::string path = dir / name;
    // Binary mode writes the text byte for byte, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

KQStringW Wide(const std::string& s) { return KQTextU8ToW(s.c_str(), (int)s.size()); }

// Turns the loader's KQException into a false result and passes its text on if error was given.
// error is left alone on success, so it has meaning only after false. The file name is the same
// for each call, and the expected messages contain it.
bool LoadText(QVTestTempDir& dir, const std::string& text, QVCompatEDB& edb, std::string* error = nullptr) {
    const std::string path = WriteText(dir, "db.qvcompatdb", text);
    try {
        QVLoadCompatEDB(Wide(path).c_str(), edb);
        return true;
    } catch (const KQException& e) {
        if (error)
            *error = e.c_str();
        return false;
    }
}

// Builds a database of one title with one rule. tagsBefore fills the top-level tag definitions,
// which stand after the titles in the text, and titleTags fills the title's own list of keys.
// Nothing is escaped here, so callers write JSON escapes themselves.
std::string OneRule(const char* type, const std::string& value, const char* tagsBefore = "",
                    const char* titleTags = "") {
    return std::string("{\".type\":\"compatdb\",\"titles\":[{\"name\":\"T\",\"aliases\":[{\"rules\":[{\"type\":\"") +
           type + "\",\"value\":\"" + value + "\"}]}],\"tags\":[" + titleTags + "]}],\"tags\":[" + tagsBefore + "]}";
}

TEST(CompatEDBFile, ReadingRules) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    QVCompatEDB edb;
    EXPECT_TRUE(LoadText(dir, "{\".type\":\"compatdb\",\"tags\":[],\"titles\":[]}", edb));
    EXPECT_EQ(edb.mTitles.size(), 0u);
    std::string error;
    EXPECT_FALSE(LoadText(dir, "{\".type\":\"compatdb\",\"titles\":[]}", edb, &error));
    EXPECT_EQ(error, "\"" + (dir / "db.qvcompatdb") + "\" is not a valid compatibility database.");
    EXPECT_FALSE(LoadText(dir, "{\".type\":\"compatdb\",", edb, &error));
    EXPECT_EQ(error, "\"" + (dir / "db.qvcompatdb") + "\" is not a valid compatibility database.");
    EXPECT_FALSE(LoadText(dir, "{\".type\":\"other\",\"tags\":[],\"titles\":[]}", edb));

    const std::string digest = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    ASSERT_TRUE(LoadText(dir, OneRule("diskfilesha256", digest), edb));
    ASSERT_EQ(edb.mTitles.size(), 1u);
    const QVCompatEDBAliasRule& rule = edb.mTitles[0].mAliases[0].mRules[0];
    EXPECT_EQ(rule.mRuleType, kQVCompatRuleType_DiskFileSHA256);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(((const uint8*)rule.mValue)[i], i);
    EXPECT_EQ(rule.ToDisplayString(), KQStringW(L"Disk File SHA256: [") + Wide(digest) + L"]");

    struct Case {
        const char* type;
        std::string value;
        bool ok;
    };
    // Hex digits may be in either case, and a checksum may begin with a space and a 0x prefix, but
    // nothing may follow the digits. A digest may be one digit short of 64, not one longer. An
    // unknown rule type refuses the file instead of being skipped.
    const Case cases[] = {
        {"diskfilesha256", digest + " ", false},
        {"diskfilesha256", digest + "0", false},
        {"diskfilesha256", digest.substr(0, 63), true},  // the last group is short
        {"tapefilesha256", digest, true},
        {"cart", "1a2B", true},
        {"cart", " 0x1f", true},
        {"cart", "12 ", false},
        {"cart", "xyz", false},
        {"floppy", "12", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadText(dir, OneRule(c.type, c.value), edb), c.ok) << c.type << " '" << c.value << "'";

    // Tags: defined after the titles that use them is fine; an undefined key, a duplicate and a
    // key with a tab are not.
    EXPECT_TRUE(LoadText(dir, OneRule("cart", "1", "{\"key\":\"basic\",\"displayname\":\"B\"}", "\"basic\""), edb));
    EXPECT_FALSE(LoadText(dir, OneRule("cart", "1", "", "\"basic\""), edb));
    EXPECT_FALSE(LoadText(
        dir, OneRule("cart", "1", "{\"key\":\"a\",\"displayname\":\"B\"},{\"key\":\"a\",\"displayname\":\"C\"}"), edb));
    EXPECT_FALSE(LoadText(dir, OneRule("cart", "1", "{\"key\":\"a\\tb\",\"displayname\":\"B\"}"), edb));
}

TEST(CompatEDBFile, SaveAndLoadKeepEveryValue) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    QVCompatEDB edb = SampleDB();
    // Replaces one of the three 7s to show the number format in the file: capital hex digits
    // without the leading zeros that the display text has.
    edb.mTitles[2].mAliases[0].mRules[0].mValue[0] = 0xABC;
    const std::string path = dir / "saved.qvcompatdb";
    QVSaveCompatEDB(Wide(path).c_str(), edb);
    const std::vector<uint8> first = QVTestReadFile(path);
    const std::string text(first.begin(), first.end());
    EXPECT_NE(text.find("\"value\": \"ABC\""), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);

    QVCompatEDB loaded;
    QVLoadCompatEDB(Wide(path).c_str(), loaded);
    ASSERT_EQ(loaded.mTitles.size(), edb.mTitles.size());
    for (size_t t = 0; t < edb.mTitles.size(); ++t) {
        EXPECT_EQ(loaded.mTitles[t].mName, edb.mTitles[t].mName);
        ASSERT_EQ(loaded.mTitles[t].mAliases.size(), edb.mTitles[t].mAliases.size());
        for (size_t a = 0; a < edb.mTitles[t].mAliases.size(); ++a) {
            const auto& x = loaded.mTitles[t].mAliases[a].mRules;
            const auto& y = edb.mTitles[t].mAliases[a].mRules;
            ASSERT_EQ(x.size(), y.size());
            for (size_t r = 0; r < x.size(); ++r) {
                EXPECT_EQ(x[r].mRuleType, y[r].mRuleType);
                EXPECT_EQ(memcmp(x[r].mValue, y[r].mValue, 32), 0) << t << " " << a << " " << r;
            }
        }
        EXPECT_EQ(loaded.mTitles[t].mTags.size(), edb.mTitles[t].mTags.size());
    }
    EXPECT_EQ(loaded.mTagDefs.size(), edb.mTagDefs.size());
    EXPECT_EQ(loaded.mTagDefs.find(KQStringA("custom"))->second.mDisplayName, KQStringW(L"Not a known tag"));
    // Saving the loaded model must reproduce the first file byte for byte. That also covers what
    // the loop leaves out, such as the spelling of the tag keys and the order of a title's tags.
    QVSaveCompatEDB(Wide(path).c_str(), loaded);
    EXPECT_EQ(QVTestReadFile(path), first);
}

TEST(CompatEDBFile, DisplayTexts) {
    QVCompatEDBSourcedAliasRule sourced{Checksum(kQVCompatRuleType_DOSBoot, 0x12AB), KQStringW(L"D1:")};
    EXPECT_EQ(sourced.ToDisplayString(), KQStringW(L"[D1:] Disk DOS:[00000000000012AB]"));
    EXPECT_EQ(Checksum(kQVCompatRuleType_Cart, 1).ToDisplayString(), KQStringW(L"Cartridge:[0000000000000001]"));
    EXPECT_EQ(Checksum((QVCompatRuleType)9, 1).ToDisplayString(), KQStringW(L""));
    EXPECT_EQ(Sha(kQVCompatRuleType_TapeFileSHA256, 0xAB, 0).ToDisplayString(),
              KQStringW((L"Tape File SHA256: [AB" + std::wstring(62, L'0') + L"]").c_str()));
}

// The compiled image read back by an independent reader of the format.
TEST(CompatDBCompiler, PythonReaderAgrees) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const QVCompatEDB edb = SampleDB();
    kqblock<char> image;
    QVCompileCompatEDB(image, edb);
    const std::string path = dir / "db.qvcpengine";
    std::ofstream(path, std::ios::binary).write(image.data(), (std::streamsize)image.size());

    std::string expected = "version 512\n";
    for (size_t t = 0; t < edb.mTitles.size(); ++t) {
        expected += "title " +
                    std::string(KQTextWToU8(edb.mTitles[t].mName.c_str(), (int)edb.mTitles[t].mName.size()).c_str()) +
                    " |";
        for (const KQStringA& tag : edb.mTitles[t].mTags)
            expected += std::string(" ") + tag.c_str();
        expected += "\n";
    }
    for (size_t t = 0; t < edb.mTitles.size(); ++t) {
        for (const QVCompatEDBAlias& alias : edb.mTitles[t].mAliases) {
            std::vector<std::string> items;
            for (const QVCompatEDBAliasRule& r : alias.mRules) {
                char text[80];
                if (QVCompatIsLargeRuleType(r.mRuleType)) {
                    // Each call may write 3 bytes, two digits and a terminator. The next call
                    // overwrites that terminator, and the last one ends the string at 64 digits,
                    // well within the 80 bytes.
                    for (int i = 0; i < 32; ++i)
                        snprintf(text + 2 * i, 3, "%02X", ((const uint8*)r.mValue)[i]);
                } else {
                    snprintf(text, sizeof text, "%016llX", (unsigned long long)r.mValue[0]);
                }
                items.push_back(std::string(QVCompatGetRuleTypeKey(r.mRuleType)) + ":" + text);
            }
            // Sorting the texts makes the line independent of the order in which the model lists
            // the rules of an alias.
            std::sort(items.begin(), items.end());
            expected +=
                "alias " +
                std::string(KQTextWToU8(edb.mTitles[t].mName.c_str(), (int)edb.mTitles[t].mName.size()).c_str()) + " |";
            for (const std::string& item : items)
                expected += " " + item;
            expected += "\n";
        }
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand(
                  std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/compatdb_reader.py " + path, &out),
              0)
        << out;
    EXPECT_EQ(out, expected);
}

// The title table's ids: from 0 in creation order, L + 1 while contiguous, F - 1 in front when
// the contiguous ids end at $FFFFFFFF, after a Destroy the id just above the first record whose
// successor is at least two higher (the order kept, every id then destroyed exactly), nothing
// for an unknown id, 0 again after Clear.
TEST(CompatEDBTable, IdsStayUniqueAndAscending) {
    QVCompatEDBTable<QVCompatEDBTitle> table;
    const auto ids = [&] {
        std::vector<uint32> v;
        for (const auto& t : table)
            v.push_back(t->mId);
        return v;
    };
    EXPECT_EQ(table.Create().mId, 0u);
    table.Create();
    table.Create();
    QVCompatEDBTitle& fourth = table.Create();
    EXPECT_EQ(fourth.mId, 3u);
    EXPECT_EQ(&table[3], &fourth);

    table.Destroy(1);
    table.Destroy(77);
    EXPECT_EQ(ids(), (std::vector<uint32>{0, 2, 3}));
    table[0].mName = L"zero";
    const uint32 fresh = table.Create().mId;
    std::vector<uint32> now = ids();
    EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
    EXPECT_EQ(std::set<uint32>(now.begin(), now.end()).size(), 4u) << "unique";
    EXPECT_EQ(fresh, 1u);
    // With ids 0 to 3 present, this removes one from the middle, then the last, the first and the
    // one left over, so finding a record by id is checked at each position after id 1 was reused.
    for (uint32 id : std::vector<uint32>{fresh, 3, 0, 2}) {
        const size_t before = table.size();
        table.Destroy(id);
        EXPECT_EQ(table.size(), before - 1);
        now = ids();
        EXPECT_EQ(std::count(now.begin(), now.end(), id), 0);
    }
    EXPECT_TRUE(table.empty());

    // A gap below the first id, and contiguous ids that end at the top.
    table.Create();
    table.Create();
    table.Destroy(0);
    EXPECT_EQ(table.Create().mId, 2u) << "1 alone is contiguous: appended";
    table.Clear();
    EXPECT_EQ(table.Create().mId, 0u);
    for (int i = 0; i < 3; ++i)
        table.Create();
    table.Destroy(0);
    table.Destroy(1);
    EXPECT_EQ(ids(), (std::vector<uint32>{2, 3}));
    EXPECT_EQ(table.Create().mId, 4u) << "2, 3 are contiguous";
    table.Destroy(3);
    EXPECT_EQ(table.Create().mId, 3u) << "a gap: just above its predecessor, not below the first id";
    EXPECT_EQ(ids(), (std::vector<uint32>{2, 3, 4}));
    EXPECT_EQ(table.Create().mId, 5u) << "free ids below the first alone are no gap";
    // Of 2, 3, 4, 5 this leaves 2 and 5, a gap of two free ids. It is filled from below, 3 and
    // then 4, each new record going in front of 5.
    table.Destroy(3);
    table.Destroy(4);
    EXPECT_EQ(table.Create().mId, 3u) << "the first gap of two";
    EXPECT_EQ(ids(), (std::vector<uint32>{2, 3, 5}));
    EXPECT_EQ(table.Create().mId, 4u);
    EXPECT_EQ(ids(), (std::vector<uint32>{2, 3, 4, 5}));

    QVCompatEDBTable<QVCompatEDBTitle> top;
    // Setting the id by hand reaches the upper end without billions of calls. After 0xFFFFFFFF one
    // more step would wrap to 0 and break the ascending order, so the third record takes the first
    // id less one, 0xFFFFFFFD, and the front place.
    top.Create().mId = 0xFFFFFFFEu;
    EXPECT_EQ(top.Create().mId, 0xFFFFFFFFu);
    EXPECT_EQ(top.Create().mId, 0xFFFFFFFDu);
    EXPECT_EQ(top[0].mId, 0xFFFFFFFDu) << "put first";
    table.Clear();
    EXPECT_EQ(table.Create().mId, 0u);
}

}  // namespace compatdb_test
