/*
 * Tests that save a graph of records as a zip package or a plain JSON document, load it back and
 * compare the two. Small test record types feed the serializer, helpers build, patch and reopen
 * archives in memory, and the tests check record numbering, member names, size limits, deferred
 * reads and the save-state file writer. Corrupt packages are made by overwriting fields of the zip
 * directory in finished bytes, so their offsets stay the same. Node graphs contain reference
 * cycles, so tests cut them with Unlink when they are finished, and tests with a counted owner
 * expect its count to return to 1.
 */
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <core/savestatefile.h>
#include <core/savestateinfo.h>
#include <core/savestatepackage.h>
#include <core/savestatereader.h>
#include <core/serialization.h>
#include <core/serializer.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/inflate.h>
#include <base/json.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <base/zipwriter.h>

#include <pixmap/pixmap.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace savestatepackage_test {

// ---------------------------------------------------------------------------------------------
// Test records

class PackageTestNode final : public QVSnapExchangeObject<PackageTestNode, "PackageTestNode"> {
public:
    // Runs for both saving and loading, so a member's name cannot differ between the two
    // directions. The order of the calls matters: references are numbered as they are met, and the
    // tests count on next, other, memory in that order.
    template<class T>
    void Exchange(T& rw) {
        // Compiled in only when T is the serializer, so a node with failOnSave set can still be
        // loaded into.
        if constexpr (std::is_same_v<T, QVSerializer>) {
            if (failOnSave)
                throw KQException("record refused");
        }
        rw.Transfer("name", &name);
        rw.Transfer("wide", &wide);
        rw.Transfer("flag", &flag);
        rw.Transfer("small", &small);
        rw.Transfer("big", &big);
        rw.Transfer("ubig", &ubig);
        rw.Transfer("ratio", &ratio);
        rw.Transfer("scale", &scale);
        // The count must match the length of the values array below.
        rw.Transfer("values", values, 3);
        rw.Transfer("next", &next);
        rw.Transfer("other", &other);
        rw.Transfer("memory", &memory);
    }

    // A loaded buffer carries no member name; the record asks for the one it saves under.
    void PostDeserialize() override {
        // Saving a loaded graph again depends on this. Each buffer asks for the same name as
        // before, so the second save hands out the same "-2" and "-3" suffixes and the packages
        // can be compared name by name. Nodes without a buffer are left alone.
        if (memory)
            memory->mpDirectPackagingPath = L"memory.bin";
    }

    KQStringA name;
    KQStringW wide;
    bool flag = false;
    sint32 small = 0;
    sint64 big = 0;
    uint64 ubig = 0;
    double ratio = 0;
    float scale = 0;
    sint64 values[3] = {};
    kqrefptr<PackageTestNode> next;
    kqrefptr<PackageTestNode> other;
    kqrefptr<QVSaveStateMemoryBuffer> memory;
    // A switch for the tests, not passed to Transfer, so it does not appear in a saved document
    // and a loaded node has it off.
    bool failOnSave = false;
};

// An array of buffer references.
class PackageTestList final : public QVSnapObject<PackageTestList, "PackageTestList"> {
public:
    // Elements of the array have no member name, hence the null passed with each reference.
    void Serialize(QVSerializer& w) const override {
        w.GetOutput().CreateMember("items");
        w.GetOutput().OpenArray(false);
        for (const auto& b : items)
            w.WriteReference(nullptr, b);
        w.GetOutput().CloseArray();
    }

    // Appends to items without clearing it, so it expects a freshly made list. The static_cast
    // relies on the buffer type given to ReadReference.
    void Deserialize(QVDeserializer& r) override {
        const uint32 n = r.OpenArray("items");
        for (uint32 i = 0; i < n; ++i)
            items.emplace_back(static_cast<QVSaveStateMemoryBuffer*>(
                r.ReadReference(nullptr, QVSerializationTypeRef<QVSaveStateMemoryBuffer>)));
        // Matches OpenArray above and has to follow the last element, so that reading goes on in
        // the enclosing record.
        r.Close();
    }

    std::vector<kqrefptr<QVSaveStateMemoryBuffer>> items;
};

// An owner whose reference count can be read. The tests hold one reference themselves, so a count
// of 1 means that no deferred reader still holds the owner.
class CountingOwner final : public kqrefcounted<IKQRefCount> {
public:
    int Count() const { return __atomic_load_n(&mRefCount, __ATOMIC_RELAXED); }
};

// Breaks the reference cycles of a node graph so that it can be freed.
void Unlink(PackageTestNode* root) {
    // Holds a reference to every node found. Without it, resetting one link could free a node that
    // is still to be visited in the second loop.
    std::vector<kqrefptr<PackageTestNode>> all;
    std::set<PackageTestNode*> seen;
    std::vector<PackageTestNode*> stack{root};
    while (!stack.empty()) {
        PackageTestNode* n = stack.back();
        stack.pop_back();
        // Null links end here, and so do nodes met before: for a node whose next is itself, the
        // second insert fails and the walk stops instead of looping. A null root is accepted for
        // the same reason.
        if (!n || !seen.insert(n).second)
            continue;
        all.emplace_back(n);
        stack.push_back(n->next);
        stack.push_back(n->other);
    }
    // Links are cut only after the walk, because the walk needs them to find the nodes. The memory
    // references stay, since a buffer does not point back at a node. The nodes then go as this
    // vector is destroyed, except those the caller still holds.
    for (auto& n : all) {
        n->next.reset();
        n->other.reset();
    }
}

// The path is only a request: when several buffers in one package ask for the same name, the
// serializer adds a number to the later ones.
kqrefptr<QVSaveStateMemoryBuffer> MakeBuffer(const wchar_t* path, std::vector<uint8> bytes) {
    kqrefptr<QVSaveStateMemoryBuffer> b(new QVSaveStateMemoryBuffer);
    b->mpDirectPackagingPath = path;
    b->GetWriteBuffer().assign(bytes.data(), bytes.size());
    return b;
}

std::vector<uint8> Bytes(const kqfastvector<uint8>& v) { return std::vector<uint8>(v.begin(), v.end()); }

// The same arguments give the same bytes, so tests compute the expected contents again instead of
// keeping them. The first half holds values from 0 to 6, which compress well, and the second takes
// bits 16 to 23 of the running seed, which vary widely. For example, Pattern(2, 0) steps the seed
// to 12345 and then 3554416254 and gives 0 and 220.
std::vector<uint8> Pattern(size_t n, uint32 seed) {
    std::vector<uint8> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        v[i] = (uint8)(i < n / 2 ? i * seed % 7 : seed >> 16);
    }
    return v;
}

// root -> (next B, other C, memory M2); B -> (next root, other C, memory M3);
// C -> (next C, other D, memory M1); D -> (memory M1). All buffers ask for "memory.bin".
kqrefptr<PackageTestNode> MakeGraph() {
    // The graph holds a two-node cycle, a node that points at itself and a buffer shared by two
    // nodes. The caller has to pass the result to Unlink, or the cycles keep the nodes alive.
    kqrefptr<PackageTestNode> a(new PackageTestNode), b(new PackageTestNode), c(new PackageTestNode),
        d(new PackageTestNode);
    a->name = "root";
    a->wide = L"w\u00e9\u4e2d\U0001F600";
    a->flag = true;
    // 16777215 is 2^24 - 1, the largest value written as a JSON number. The next field is one
    // higher and is written as a string, so the pair covers both sides of the limit.
    a->small = 16777215;
    a->big = 16777216;
    a->ubig = std::numeric_limits<uint64>::max();
    a->ratio = 0.1;
    a->scale = 0.3f;
    a->values[0] = -16777216;
    a->values[1] = 16777215;
    a->values[2] = std::numeric_limits<sint64>::min();
    b->name = "b";
    b->small = -16777215;
    b->big = -16777216;
    // With only the top bit set, this value reads as the smallest signed 64-bit number and is
    // therefore written as a negative string.
    b->ubig = 1ull << 63;
    c->name = "c";
    c->ratio = -1e300;
    d->name = "d";
    a->next = b;
    a->other = c;
    b->next = a;
    b->other = c;
    c->next = c;
    c->other = d;
    a->memory = MakeBuffer(L"memory.bin", Pattern(5000, 2));
    b->memory = MakeBuffer(L"memory.bin", Pattern(300, 3));
    c->memory = MakeBuffer(L"memory.bin", Pattern(70000, 1));
    // The same object, not a copy. It must become one record and one zip member, which makes seven
    // records in all: four nodes and three buffers.
    d->memory = c->memory;
    return a;
}

// ---------------------------------------------------------------------------------------------
// Archives in memory

// An archive over its own copy of the bytes.
struct Archive {
    explicit Archive(std::vector<uint8> bytes) : data(std::move(bytes)), stream(data.data(), (uint32)data.size()) {
        zip.Init(&stream);
    }
    // Members are built in the order declared here, so data has to stand before stream: the stream
    // is given data's pointer and size after the bytes have been moved in. The zip is then given
    // the address of the stream, so an Archive should stay where it was made.
    std::vector<uint8> data;
    KQMemoryStream stream;
    KQZipArchive zip;
};

// An archive read from a file.
struct FileArchive {
    explicit FileArchive(const std::string& path) : file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting) {
        zip.Init(&file);
    }
    // Declared before zip so that it is destroyed after it, since zip was given its address.
    KQFileStream file;
    KQZipArchive zip;
};

std::vector<uint8> StreamBytes(KQMemoryBufferStream& s) {
    return std::vector<uint8>(s.GetData(), s.GetData() + s.Length());
}

// Setup runs before anything is written, which is when options have to be set. The result is a
// complete package as bytes, ready for Archive or for patching.
std::vector<uint8> SavePackage(IQVSerializable& root, const std::function<void(IQVSaveStateSerializer&)>& setup = {}) {
    KQMemoryBufferStream out;
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
    if (setup)
        setup(*s);
    s->Serialize(*zip, root);
    // Writes the zip directory that stands at the end of an archive. The bytes taken from the
    // stream before this call could not be opened as a package.
    zip->Finalize();
    return StreamBytes(out);
}

// A package of members written as they are.
std::vector<uint8> RawPackage(const std::vector<std::pair<const wchar_t*, std::string>>& members) {
    // Nothing checks that the members fit together, so a test can name a buffer file in the
    // records and leave it out of the package.
    KQMemoryBufferStream out;
    std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
    for (const auto& [name, text] : members) {
        zip->BeginFile(name, kKQDeflateLevel_Best).Write(text.data(), (sint32)text.size());
        zip->EndFile();
    }
    zip->Finalize();
    return StreamBytes(out);
}

std::vector<uint8> Member(Archive& a, const char* name) {
    const int i = a.zip.FindFile(name);
    EXPECT_GE(i, 0) << name;
    // The missing member is already recorded as a test failure; returning empty bytes lets the
    // test go on and report its other checks.
    if (i < 0)
        return {};
    std::unique_ptr<IKQInflateStream> s(a.zip.OpenDecodedStream(i, false));
    // The size comes from the archive's directory, so this helper is meant for packages whose
    // directory is left as written.
    std::vector<uint8> out(a.zip.GetFileInfo(i).mUncompressedSize);
    s->Read(out.data(), (sint32)out.size());
    // Has to follow the read, because the checksum covers the whole uncompressed member.
    s->VerifyCRC();
    return out;
}

std::string MemberText(Archive& a, const char* name) {
    const std::vector<uint8> v = Member(a, name);
    return std::string(v.begin(), v.end());
}

std::vector<std::string> MemberNames(Archive& a) {
    std::vector<std::string> names;
    for (int i = 0; i < a.zip.GetFileCount(); ++i)
        names.emplace_back(a.zip.GetFileInfo(i).mRawFileName.c_str());
    return names;
}

// The caller vouches for the type of the root, because the cast below is not checked. Without an
// owner, buffers are read while loading. With one, each buffer's member is read when its contents
// are first asked for, and errors in it show up only then.
template<class T = IQVSerializable>
kqrefptr<T> Load(KQZipArchive& zip, IKQRefCount* owner = nullptr, const wchar_t* rootName = L"savestate.json") {
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(rootName));
    IQVSerializable* root = nullptr;
    d->Deserialize(zip, &root, owner);
    // The root arrives with one reference that belongs to the caller. The smart pointer adds its
    // own, making two, and the Release below drops the first, so the returned pointer is the one
    // holder here. A null root passes through as null.
    kqrefptr<T> r(static_cast<T*>(root));
    if (root)
        root->Release();
    return r;
}

// Loads a document that has no package around it, so a record whose bytes are in a separate member
// cannot be resolved and is refused.
kqrefptr<IQVSerializable> LoadText(const std::string& json, const std::function<void(IQVSaveStateDeserializer&)>& setup = {}) {
    KQMemoryStream s(json.data(), (uint32)json.size());
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
    if (setup)
        setup(*d);
    IQVSerializable* root = nullptr;
    d->Deserialize(s, &root);
    kqrefptr<IQVSerializable> r(root);
    if (root)
        root->Release();
    return r;
}

// Turns a failure into text that can be compared. Only KQException is caught; another kind of
// exception goes on to the test framework. A call that succeeds gives "no exception", which then
// shows up in the failed comparison.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KQException& e) {
        return e.c_str();
    }
    return "no exception";
}

// Zip fields are stored with the low byte first: the bytes 50 4B give 0x4B50, and 50 4B 05 06 give
// 0x06054B50 in Load32. The caller has to keep the offset and the bytes after it inside the
// vector.
uint16 Load16(const std::vector<uint8>& v, size_t at) { return (uint16)(v[at] | (v[at + 1] << 8)); }
uint32 Load32(const std::vector<uint8>& v, size_t at) { return Load16(v, at) | ((uint32)Load16(v, at + 2) << 16); }
// The inverse of Load16. It overwrites in place, so the vector keeps its length and offsets found
// earlier stay valid.
void Store16(std::vector<uint8>& v, size_t at, uint16 x) {
    v[at] = (uint8)x;
    v[at + 1] = (uint8)(x >> 8);
}
void Store32(std::vector<uint8>& v, size_t at, uint32 x) {
    Store16(v, at, (uint16)x);
    Store16(v, at + 2, (uint16)(x >> 16));
}

// Offset of the central directory entry of the member with this name.
size_t CentralEntry(const std::vector<uint8>& zip, const char* name) {
    // The zip end record is 22 bytes long when it has no comment. The search begins there and
    // steps back over a trailing comment until it meets the signature, so the input has to be an
    // archive that has an end record.
    size_t eod = zip.size() - 22;
    while (Load32(zip, eod) != 0x06054B50)
        --eod;
    // In the end record, offset 16 holds the start of the directory and offset 10 the number of
    // entries. In an entry the tests patch the method at +10, the CRC at +16, the compressed size
    // at +20 and the uncompressed size at +24.
    size_t at = Load32(zip, eod + 16);
    for (uint32 i = 0; i < Load16(zip, eod + 10); ++i) {
        const uint16 len = Load16(zip, at + 28);
        if (std::string((const char*)zip.data() + at + 46, len) == name)
            return at;
        // An entry is 46 fixed bytes followed by its name, extra field and comment. With neither
        // of the last two, the entry of "memory.bin" takes 46 + 10 = 56 bytes.
        at += 46 + len + Load16(zip, at + 30) + Load16(zip, at + 32);
    }
    ADD_FAILURE() << "no member " << name;
    return 0;
}

std::string FixturePath(const char* name) {
    std::string path = QVTestSourceDir(__FILE__) + "/";
    return path + "data/savestate/" + name;
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Tests that depend
// on the contents have to check for that.
std::vector<uint8> ReadFile(const std::string& path) {
    std::vector<uint8> data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8 buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

// Sets rc to the status from pclose, which is 0 when the command exits with 0, or to -1 when it
// could not be started. Only standard output is captured, so callers add "2>&1" to see error
// messages.
std::string RunCommand(const std::string& cmd, int& rc) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads to the end before closing. Closing the pipe early could make a command that is still
    // writing fail.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    rc = pclose(p);
    return out;
}

bool HaveTool(const char* check) { return system((std::string(check) + " >/dev/null 2>&1").c_str()) == 0; }

// A fresh folder under /tmp, removed with its files at the end of the test.
struct TempDir {
    TempDir() {
        // Has to be a writable array, because mkdtemp replaces the X characters in place.
        char t[] = "/tmp/qvsavestateXXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    // The files go first, since rmdir removes only an empty folder. Folders inside it are not
    // handled.
    ~TempDir() {
        for (const std::string& f : Files())
            unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    // readdir promises no order, so a comparison with a longer list would need sorting. The tests
    // expect a single name, which also shows that a save left no working file behind.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    std::string path;
};

// ---------------------------------------------------------------------------------------------
// Writing and reading the object graph

void ExpectGraphLoaded(PackageTestNode* a, const PackageTestNode* original) {
    // An ASSERT leaves only this function, not the test that called it. It stands first because
    // each later check goes through the pointer.
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name.c_str(), "root");
    EXPECT_EQ(std::wstring(a->wide.c_str()), std::wstring(original->wide.c_str()));
    EXPECT_TRUE(a->flag);
    EXPECT_EQ(a->small, 16777215);
    EXPECT_EQ(a->big, 16777216);
    EXPECT_EQ(a->ubig, std::numeric_limits<uint64>::max());
    EXPECT_EQ(a->ratio, 0.1);
    EXPECT_EQ(a->scale, 0.3f);
    EXPECT_EQ(a->values[0], -16777216);
    EXPECT_EQ(a->values[1], 16777215);
    EXPECT_EQ(a->values[2], std::numeric_limits<sint64>::min());

    PackageTestNode* b = a->next;
    PackageTestNode* c = a->other;
    // Checked before the links are followed further, so a graph loaded with a null link fails here
    // instead of crashing below.
    ASSERT_TRUE(b && c && c->other);
    // Pointers are compared, not contents: a loader that made a second copy of a shared or cyclic
    // node would pass a comparison of fields.
    EXPECT_EQ(b->next.get(), a);
    EXPECT_EQ(b->other.get(), c);
    EXPECT_EQ(c->next.get(), c);
    EXPECT_EQ(b->big, -16777216);
    EXPECT_EQ(b->ubig, 1ull << 63);
    EXPECT_EQ(c->ratio, -1e300);
    // A buffer shared by two records is one object.
    EXPECT_EQ(c->other->memory.get(), c->memory.get());
    EXPECT_EQ(Bytes(a->memory->GetReadBuffer()), Bytes(original->memory->GetReadBuffer()));
    EXPECT_EQ(Bytes(b->memory->GetReadBuffer()), Bytes(original->next->memory->GetReadBuffer()));
    EXPECT_EQ(Bytes(c->memory->GetReadBuffer()), Bytes(original->other->memory->GetReadBuffer()));
}

TEST(SaveStatePackage, SaveLoadSaveIsByteIdentical) {
    kqrefptr<PackageTestNode> graph = MakeGraph();
    Archive first(SavePackage(*graph));
    // The record document is written first, then the buffers in the order of their record numbers.
    // All three asked for "memory.bin".
    EXPECT_EQ(MemberNames(first),
              (std::vector<std::string>{"savestate.json", "memory.bin", "memory-2.bin", "memory-3.bin"}));
    const std::string json = MemberText(first, "savestate.json");

    // Records numbered in order of first reference, the root first; shared and cyclic records
    // written once; "_type" first; buffers as "_path" only; large integers as strings.
    KQJSONDocument doc;
    KQJSONReader reader;
    ASSERT_TRUE(reader.Parse(json.data(), json.size(), doc));
    const KQJSONValueRef root = doc.GetRoot();
    EXPECT_STREQ(root["type"].AsString(), L"PackageTestNode");
    const KQJSONValueRef objects = root["objects"];
    ASSERT_EQ(objects.GetArrayLength(), 7u);
    const char* types[7] = {"PackageTestNode", "PackageTestNode", "PackageTestNode", "QVSaveStateMemoryBuffer",
                            "QVSaveStateMemoryBuffer", "PackageTestNode", "QVSaveStateMemoryBuffer"};
    for (size_t i = 0; i < 7; ++i) {
        const KQJSONMember* m = objects[i].GetFirstMember();
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(doc.mNameTable.GetName(m->mToken), L"_type") << i;
        EXPECT_EQ(KQTextWToA(KQStringSpanW(objects[i]["_type"].AsString())), KQStringA(types[i])) << i;
    }
    // Record numbers, traced: the root is 1 and its links make B 2, C 3 and M2 4. B refers back to
    // 1 and 3 and adds M3 as 5. C refers to itself as 3 and adds D as 6 and M1 as 7. D has two
    // null links, written as 0, and refers to 7 again. The empty rows are the buffers, which have
    // no links.
    const sint64 refs[7][3] = {{2, 3, 4}, {1, 3, 5}, {3, 6, 7}, {}, {}, {0, 0, 7}, {}};
    // Indexes count from 0 and record numbers from 1, so record 6, the node D, is found at index
    // 5.
    for (size_t i : {0, 1, 2, 5}) {
        EXPECT_EQ(objects[i]["next"].AsInt64(), refs[i][0]) << i;
        EXPECT_EQ(objects[i]["other"].AsInt64(), refs[i][1]) << i;
        EXPECT_EQ(objects[i]["memory"].AsInt64(), refs[i][2]) << i;
    }
    const std::pair<size_t, const wchar_t*> paths[] = {{3, L"memory.bin"}, {4, L"memory-2.bin"}, {6, L"memory-3.bin"}};
    for (const auto& [i, path] : paths) {
        // Just "_type" and "_path": the contents are in the zip member and not in the document.
        EXPECT_EQ(objects[i].GetMemberCount(), 2u);
        EXPECT_STREQ(objects[i]["_path"].AsString(), path);
    }
    const KQJSONValueRef a = objects[0];
    EXPECT_TRUE(a["small"].IsInt());
    EXPECT_EQ(a["small"].AsInt64(), 16777215);
    EXPECT_STREQ(a["big"].AsString(), L"16777216");
    // 2^64 - 1 reads as the signed -1, small enough for a number.
    EXPECT_TRUE(a["ubig"].IsInt());
    EXPECT_EQ(a["ubig"].AsInt64(), -1);
    EXPECT_STREQ(a["values"][0].AsString(), L"-16777216");
    EXPECT_EQ(a["values"][1].AsInt64(), 16777215);
    // The root's 2^64 - 1 became the small number -1, but 2^63 becomes -2^63, which is past the
    // number limit and so is a string.
    EXPECT_STREQ(objects[1]["ubig"].AsString(), L"-9223372036854775808");
    EXPECT_EQ(objects[1]["small"].AsInt64(), -16777215);

    kqrefptr<PackageTestNode> loaded = Load<PackageTestNode>(first.zip);
    ExpectGraphLoaded(loaded, graph);

    // Records loaded from the first package are written again. The same text is expected only if
    // loading kept the order of references, the sharing and the requested buffer names.
    Archive second(SavePackage(*loaded));
    EXPECT_EQ(MemberText(second, "savestate.json"), json);
    EXPECT_EQ(MemberNames(second), MemberNames(first));
    for (const char* name : {"memory.bin", "memory-2.bin", "memory-3.bin"})
        EXPECT_EQ(Member(second, name), Member(first, name)) << name;

    Unlink(graph);
    Unlink(loaded);
}

TEST(SaveStatePackage, PlainDocumentForm) {
    kqrefptr<PackageTestNode> graph = MakeGraph();
    // A plain document has no zip members for buffers, so all of them are removed. C and D share
    // one, and both references have to go. Four nodes remain, which is the total in the progress
    // calls below.
    graph->next->memory.reset();
    graph->other->memory.reset();
    graph->other->other->memory.reset();
    graph->memory.reset();

    KQMemoryBufferStream out;
    std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"unused.json"));
    // The last argument is written as the document's "type". It does not match the root record
    // here, and the document still loads, because the root's own "_type" decides what is made.
    s->Serialize(out, *graph, L"QVColorSettings");
    const std::string json((const char*)out.GetData(), (size_t)out.Length());
    EXPECT_NE(json.find("\"QVColorSettings\""), std::string::npos);
    EXPECT_EQ(json.find('\r'), std::string::npos);
    EXPECT_EQ(json.back(), '\n');

    std::vector<std::pair<int, int>> progress;
    kqrefptr<IQVSerializable> root =
        LoadText(json, [&](IQVSaveStateDeserializer& d) { d.SetProgressFn([&](int j, int n) { progress.emplace_back(j, n); }); });
    auto* a = static_cast<PackageTestNode*>(root.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next->next.get(), a);
    EXPECT_EQ(a->other->other->name, KQStringA("d"));
    // Loading reports each of the four records once, with an index that starts at 0. The saving
    // test further down counts from 1 instead.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));

    Unlink(graph);
    Unlink(a);
}

// A name already taken gets "-2", "-3" and so on before its first dot, so "a.b.c" becomes
// "a-2.b.c", and at the end if there is no dot. Numbers whose name is in use are skipped:
// "a-9.bin" was requested outright, so the later "a.bin" goes from "a-8.bin" to "a-10.bin".
TEST(SaveStatePackage, DirectMemberNamesAreUnique) {
    // (requested path, member name it gets), in the order written.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"memory.bin", "memory.bin"},
        {L"memory.bin", "memory-2.bin"},
        {L"memory.bin", "memory-3.bin"},
        {L"noext", "noext"},
        {L"noext", "noext-2"},
        {L"a.b.c", "a.b.c"},
        {L"a.b.c", "a-2.b.c"},
        {L"Memory.bin", "Memory.bin"},  // names compare exactly
        {L"a-9.bin", "a-9.bin"},
        {L"a.bin", "a.bin"},
        {L"a.bin", "a-2.bin"},
        {L"a.bin", "a-3.bin"},
        {L"a.bin", "a-4.bin"},
        {L"a.bin", "a-5.bin"},
        {L"a.bin", "a-6.bin"},
        {L"a.bin", "a-7.bin"},
        {L"a.bin", "a-8.bin"},
        {L"a.bin", "a-10.bin"},  // a-9.bin is taken
        {L"a.bin", "a-11.bin"},
        {L"memory.bin", "memory-4.bin"},
    };

    // The first buffer is written ahead of the rest and frees its bytes.
    kqrefptr<PackageTestList> list(new PackageTestList);
    // Length and seed both depend on the index, so contents stored under the wrong name would be
    // noticed.
    for (size_t i = 0; i < std::size(cases); ++i)
        list->items.push_back(MakeBuffer(cases[i].first, Pattern(10 + i, (uint32)i)));

    std::vector<std::pair<int, int>> progress;
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
        s->SetProgressFn([&](int n, int total) { progress.emplace_back(n, total); });
        s->SetCompressionLevel(kKQDeflateLevel_Store);
        // The three steps have to come in this order: begin with the archive, write early members,
        // then end with the root, which writes the records and the remaining buffers. Finalize on
        // the archive comes after them.
        s->BeginSerialize(*zip);
        s->PreSerializeDirect(*list->items[0]);
        // Writing a member early gives up the buffer's bytes, so the contents are compared below
        // with a newly computed Pattern and not with the list.
        EXPECT_TRUE(list->items[0]->GetReadBuffer().empty());
        s->EndSerialize(*list);
        zip->Finalize();
    }
    Archive a(StreamBytes(out));

    // The early member stands ahead of the record document. The others follow it in list order.
    std::vector<std::string> want{"memory.bin", "savestate.json"};
    for (size_t i = 1; i < std::size(cases); ++i)
        want.push_back(cases[i].second);
    EXPECT_EQ(MemberNames(a), want);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Member(a, cases[i].second), Pattern(10 + i, (uint32)i)) << cases[i].second;

    // The root keeps number 1 although a buffer was written first.
    KQJSONDocument doc;
    KQJSONReader reader;
    const std::string json = MemberText(a, "savestate.json");
    ASSERT_TRUE(reader.Parse(json.data(), json.size(), doc));
    const KQJSONValueRef objects = doc.GetRoot()["objects"];
    // The list is the root and holds number 1. The buffer written before it got number 2, which is
    // what the first item refers to.
    EXPECT_STREQ(objects[0]["_type"].AsString(), L"PackageTestList");
    EXPECT_EQ(objects[0]["items"][0].AsInt64(), 2);
    EXPECT_STREQ(objects[1]["_path"].AsString(), L"memory.bin");

    // One call per member written at the end, of the _path count plus one.
    const int d = (int)std::size(cases);
    ASSERT_EQ(progress.size(), (size_t)d - 1);
    // With 20 cases the total is 21. The first buffer was written early and is not reported again,
    // so there are 19 calls, from (1, 21) to (19, 21).
    for (int n = 1; n < d; ++n)
        EXPECT_EQ(progress[(size_t)n - 1], std::make_pair(n, d + 1));

    kqrefptr<PackageTestList> loaded = Load<PackageTestList>(a.zip);
    ASSERT_EQ(loaded->items.size(), std::size(cases));
    EXPECT_EQ(Bytes(loaded->items[0]->GetReadBuffer()), Pattern(10, 0));
    EXPECT_EQ(Bytes(loaded->items[18]->GetReadBuffer()), Pattern(28, 18));
}

// With entry 1 kept free by an early direct member, a reference back to the root still finds
// record 1 instead of writing the root a second time.
TEST(SaveStatePackage, RootReferencedAfterEarlyDirectMember) {
    kqrefptr<PackageTestNode> root(new PackageTestNode);
    // A link from the root to itself is the shortest way to make a record refer back to number 1.
    root->next = root;
    root->memory = MakeBuffer(L"memory.bin", Pattern(50, 9));
    KQMemoryBufferStream out;
    {
        std::unique_ptr<IKQZipArchiveWriter> zip(KQCreateZipArchiveWriter(out));
        std::unique_ptr<IQVSaveStateSerializer> s(QVCreateSaveStateSerializer(L"savestate.json"));
        s->BeginSerialize(*zip);
        // Takes record number 2 before the root has been seen, with number 1 left for the root.
        s->PreSerializeDirect(*root->memory);
        s->EndSerialize(*root);
        zip->Finalize();
    }
    Archive a(StreamBytes(out));
    const std::string json = MemberText(a, "savestate.json");
    KQJSONDocument doc;
    KQJSONReader reader;
    ASSERT_TRUE(reader.Parse(json.data(), json.size(), doc));
    const KQJSONValueRef objects = doc.GetRoot()["objects"];
    // One node and one buffer. A root written a second time would make three records.
    ASSERT_EQ(objects.GetArrayLength(), 2u);
    EXPECT_EQ(objects[0]["next"].AsInt64(), 1);
    EXPECT_EQ(objects[0]["memory"].AsInt64(), 2);

    kqrefptr<PackageTestNode> loaded = Load<PackageTestNode>(a.zip);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->next.get(), loaded.get());
    EXPECT_EQ(Bytes(loaded->memory->GetReadBuffer()), Pattern(50, 9));
    Unlink(root);
    Unlink(loaded);
}

// ---------------------------------------------------------------------------------------------
// Reading: the input operations

class PackageTestProbe final : public QVSnapObject<PackageTestProbe, "PackageTestProbe"> {
public:
    void Deserialize(QVDeserializer& r) override {
        IQVSerializationInput& in = r.GetInput();
        for (const char* name : {"empty", "spaced", "junk", "real", "int", "absent"}) {
            // A value that no input holds. A failed read is expected to set it to 0, so a read
            // that left it untouched would show up as 99.
            sint64 v = 99;
            const bool ok = in.ReadInt64(name, v);
            ints.emplace_back(ok, v);
        }
        okNeg = in.ReadUint64("neg", neg);
        okAbsentDouble = in.ReadDouble("absent", absentDouble);
        in.ReadDouble("int", intDouble);
        okStr = in.ReadStringA("str", str);
        okIntStr = in.ReadStringA("int", intStr);
        okBool = in.ReadBool("int", boolValue);
        for (const char* name : {"ref_last", "ref_over", "ref_neg", "ref_zero"}) {
            // Starts as the probe itself, so that for the zero reference a result that was never
            // set cannot pass for null.
            IQVSerializable* obj = this;
            const bool ok = in.ReadObject(name, nullptr, obj);
            refs.emplace_back(ok, obj ? &obj->GetSerializationType() : nullptr);
        }
        IQVSerializable* typed = nullptr;
        // Record 2 is a node, so asking for it as a buffer has to fail. The next call asks for
        // record 3, which is a buffer, and succeeds.
        okTyped = in.ReadObject("ref_node", QVSerializationTypeRef<QVSaveStateMemoryBuffer>, typed);
        okTypedBuffer = in.ReadObject("ref_last", QVSerializationTypeRef<QVSaveStateMemoryBuffer>, typed);
        last = typed ? &typed->GetSerializationType() : nullptr;

        // Records written in place: one of the expected type is made, one of another type is not.
        for (const char* name : {"inline_node", "inline_other"}) {
            IQVSerializable* obj = nullptr;
            const bool ok = r.GetInput().ReadInlineObject(name, QVSerializationTypeRef<PackageTestNode>, 0, obj);
            inlines.emplace_back(ok, obj ? &obj->GetSerializationType() : nullptr);
            // An object read in place comes with a reference that has to be released here, unlike
            // the results of ReadObject above, which are not released.
            if (obj)
                obj->Release();
        }
    }

    std::vector<std::pair<bool, sint64>> ints;
    // These start at the opposite of what the test expects, as do the values below such as
    // absentDouble and intStr, so a read that never happened fails the test.
    bool okNeg = false, okAbsentDouble = false, okStr = false, okIntStr = true, okBool = true;
    bool okTyped = true, okTypedBuffer = false, boolValue = true;
    uint64 neg = 0;
    double absentDouble = 1, intDouble = 0;
    KQStringA str, intStr = "x";
    // The records live only as long as the reader: keep their types.
    std::vector<std::pair<bool, const QVSerializationTypeDef*>> refs;
    const QVSerializationTypeDef* last = nullptr;
    std::vector<std::pair<bool, const QVSerializationTypeDef*>> inlines;
};

TEST(SaveStatePackage, InputOperations) {
    const std::string json = R"({"objects": [
        {"_type": "PackageTestProbe", "empty": "", "spaced": " -5", "junk": "12x", "real": 1.5, "int": 7,
         "neg": "-1", "str": "abc\u00e9", "ref_last": 3, "ref_over": 4, "ref_neg": -1, "ref_zero": 0,
         "ref_node": 2, "inline_node": {"_type": "PackageTestNode", "name": "i"},
         "inline_other": {"_type": "QVSaveStateMemoryBuffer", "data": [1]}},
        {"_type": "PackageTestNode", "name": "n"},
        {"_type": "QVSaveStateMemoryBuffer", "data": [1, 2, 300]}]})";
    // A record type registers itself once a record of it has been made.
    kqrefptr<PackageTestProbe>(new PackageTestProbe);
    kqrefptr<IQVSerializable> root = LoadText(json);
    auto* p = static_cast<PackageTestProbe*>(root.get());
    ASSERT_NE(p, nullptr);

    // Strings convert only as a whole: "" is 0, leading space and sign are allowed; reals and
    // absent members fail with 0.
    EXPECT_EQ(p->ints, (std::vector<std::pair<bool, sint64>>{{true, 0}, {true, -5}, {false, 0}, {false, 0}, {true, 7}, {false, 0}}));
    EXPECT_TRUE(p->okNeg);
    // "-1" read as unsigned gives all bits set, 2^64 - 1. This is the form in which the largest
    // unsigned value is saved, so it has to read back that way.
    EXPECT_EQ(p->neg, std::numeric_limits<uint64>::max());
    // An absent double counts as a success with 0, whereas an absent integer is reported as a
    // failure, also with 0.
    EXPECT_TRUE(p->okAbsentDouble);
    EXPECT_EQ(p->absentDouble, 0.0);
    EXPECT_EQ(p->intDouble, 7.0);
    EXPECT_TRUE(p->okStr);
    // The accented letter does not fit the narrow string and is replaced with a question mark; the
    // read still succeeds.
    EXPECT_STREQ(p->str.c_str(), "abc?");
    EXPECT_FALSE(p->okIntStr);
    EXPECT_TRUE(p->intStr.empty());
    EXPECT_FALSE(p->okBool);
    EXPECT_FALSE(p->boolValue);

    ASSERT_EQ(p->refs.size(), 4u);
    EXPECT_TRUE(p->refs[0].first);  // the table's size is the last record
    EXPECT_EQ(p->refs[0].second, QVSerializationTypeRef<QVSaveStateMemoryBuffer>);
    EXPECT_FALSE(p->refs[1].first);  // one past the table
    EXPECT_FALSE(p->refs[2].first);
    // Reference 0 stands for null, so reading it succeeds and clears the pointer.
    EXPECT_TRUE(p->refs[3].first);
    EXPECT_EQ(p->refs[3].second, nullptr);
    EXPECT_FALSE(p->okTyped);
    EXPECT_TRUE(p->okTypedBuffer);
    EXPECT_EQ(p->last, QVSerializationTypeRef<QVSaveStateMemoryBuffer>);
    ASSERT_EQ(p->inlines.size(), 2u);
    EXPECT_TRUE(p->inlines[0].first);
    EXPECT_EQ(p->inlines[0].second, QVSerializationTypeRef<PackageTestNode>);
    // The record written in place has a registered type, but not the one asked for, so no object
    // is made.
    EXPECT_FALSE(p->inlines[1].first);
    EXPECT_EQ(p->inlines[1].second, nullptr);
}

TEST(SaveStatePackage, RefusesBadDocuments) {
    const std::string invalid = "The saved state data is invalid.";
    // Builds a document that is well-formed JSON but has 600 arrays nested inside each other as
    // the value of "name".
    std::string deep = "{\"objects\": [{\"_type\": \"PackageTestNode\", \"name\": ";
    for (int i = 0; i < 600; ++i)
        deep += "[";
    for (int i = 0; i < 600; ++i)
        deep += "]";
    deep += "}]}";

    const std::pair<std::string, std::string> cases[] = {
        {"{", invalid},
        {"", invalid},
        {R"({"type": "x"})", invalid},
        {R"({"objects": []})", invalid},
        {R"({"objects": {"_type": "PackageTestNode"}})", invalid},
        {R"([{"_type": "PackageTestNode"}])", invalid},
        {deep, invalid},
        {R"({"objects": [{"_type": "QVSaveStateMemoryBuffer", "_path": "memory.bin"}]})",
         "Data package contains an unsupported external reference."},
    };
    // The label is cut to 60 characters so that a failure does not print the whole of the nested
    // document.
    for (const auto& [json, message] : cases)
        EXPECT_EQ(MessageOf([&] { LoadText(json); }), message) << json.substr(0, 60);

    // An unregistered root type gives a null root; the other records are still read.
    EXPECT_EQ(LoadText(R"({"objects": [{"_type": "NoSuchRecord"}, {"_type": "PackageTestNode"}]})"), nullptr);
    // The reference 9 points past a table of one record. That alone does not fail the load: the
    // node is still returned.
    EXPECT_NE(LoadText(R"({"objects": [{"_type": "PackageTestNode", "next": 9}]})"), nullptr);
}

// Claims a length it does not have.
class HugeStream final : public IKQRandomAccessStream {
public:
    const wchar_t* GetNameForError() override { return L"huge"; }
    sint64 Pos() override { return 0; }
    // If the size were not checked first, a read would come here and the message would be "read"
    // instead of the one about size.
    void Read(void*, sint32) override { throw KQException("read"); }
    sint32 ReadData(void*, sint32) override { return 0; }
    void Write(const void*, sint32) override {}
    // 384 MiB plus one byte, which is the 402653185 quoted in the message.
    sint64 Length() override { return 0x18000001; }
    void Seek(sint64) override {}
};

TEST(SaveStatePackage, RefusesBadPackages) {
    const std::string invalid = "The saved state data is invalid.";
    HugeStream huge;
    std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    EXPECT_EQ(MessageOf([&] { d->Deserialize(huge, &root); }),
              "Data package is too large to read: 402653185 bytes, more than the 48 MiB a save state's records may "
              "hold");
    // A refused load leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(root, nullptr);

    // Shared by the three packages below: the first lacks the record document, the second lacks
    // the buffer's member and the third has both and loads.
    const std::string state = R"({"objects": [{"_type": "PackageTestNode", "memory": 2},
                                               {"_type": "QVSaveStateMemoryBuffer", "_path": "memory.bin"}]})";
    Archive noRoot(RawPackage({{L"other.json", state}, {L"memory.bin", "abc"}}));
    EXPECT_EQ(MessageOf([&] { Load(noRoot.zip); }), invalid);
    Archive noMember(RawPackage({{L"savestate.json", state}}));
    EXPECT_EQ(MessageOf([&] { Load(noMember.zip); }), invalid);
    Archive fine(RawPackage({{L"savestate.json", state}, {L"memory.bin", "abc"}}));
    kqrefptr<PackageTestNode> node = Load<PackageTestNode>(fine.zip);
    ASSERT_TRUE(node && node->memory);
    EXPECT_EQ(Bytes(node->memory->GetReadBuffer()), (std::vector<uint8>{'a', 'b', 'c'}));
}

// ---------------------------------------------------------------------------------------------
// Packages made by other tools

void ExpectFixtureGraph(PackageTestNode* a) {
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name.c_str(), "root");
    EXPECT_EQ(std::wstring(a->wide.c_str()), L"w\u00e9\u4e2d");
    EXPECT_TRUE(a->flag);
    EXPECT_EQ(a->small, -12);
    EXPECT_EQ(a->big, -16777216);
    EXPECT_EQ(a->ubig, std::numeric_limits<uint64>::max());
    EXPECT_EQ(a->ratio, 0.25);
    EXPECT_EQ(a->scale, 1.5f);
    EXPECT_EQ(a->values[2], 16777216);
    ASSERT_TRUE(a->next);
    // Both links name the same record, so they have to give the same object.
    EXPECT_EQ(a->next.get(), a->other.get());
    EXPECT_EQ(a->next->next.get(), a);
    EXPECT_EQ(a->next->small, 16777215);
    ASSERT_TRUE(a->next->memory);
    // 8000 bytes, of which the first 3000 follow a formula cut to eight bits and the rest are
    // zero. Index 36 gives 255, and index 37 gives 262, which is stored as 6.
    std::vector<uint8> memory(8000, 0);
    for (int i = 0; i < 3000; ++i)
        memory[(size_t)i] = (uint8)(i * 7 + 3);
    EXPECT_EQ(Bytes(a->next->memory->GetReadBuffer()), memory);
}

TEST(SaveStatePackage, LoadsPackagesOfPythonZipfile) {
    for (const char* name : {"python_deflated.zip", "python_stored.zip"}) {
        SCOPED_TRACE(name);
        Archive a(ReadFile(FixturePath(name)));
        kqrefptr<PackageTestNode> root = Load<PackageTestNode>(a.zip);
        ExpectFixtureGraph(root);
        Unlink(root);
    }
}

TEST(SaveStatePackage, RefusesDeflate64) {
    Archive a(ReadFile(FixturePath("deflate64.zip")));
    // Makes sure that the fixture really uses the method, so that the refusal below is tested for
    // the right reason.
    ASSERT_TRUE(a.zip.GetFileInfo(0).mbEnhancedDeflate);
    EXPECT_EQ(MessageOf([&] { Load(a.zip); }), "Enhanced Deflate compression is not supported in save state files.");
}

// ---------------------------------------------------------------------------------------------
// Sizes taken from the directory

// Crafted packages of a few kilobytes whose directory claims 368,050,176 bytes for
// "memory.bin" (see data/savestate/README), read from their files: each is refused before a
// buffer is sized from the claim, whether the member is read at once, on demand or prefetched.
// Sized first, the buffer would have been allocated whole and the read would then have failed
// as a decompression error, or as an I/O error for the short file. As they stand they claim
// more than a package may hold; with the claim cut to the 16 MiB a memory block may hold, each
// is still refused by what it claims against what it stores.
TEST(SaveStatePackage, HostileMemberSizesAreRefusedFirst) {
    const std::string invalid = "The saved state data is invalid.";
    const std::string enhanced = "Enhanced Deflate compression is not supported in save state files.";
    struct Case {
        const char* file;
        std::string now;       // read while loading
        std::string deferred;  // asked for later, without and with a prefetch
        std::string prefetched;
    };
    QVTestTempDir dir("qvsavestate");
    // The path is fixed before the cases are listed because the expected error text contains it.
    const std::string truncated = dir / "hostile_truncated.zip";
    const std::string eof = "Failed to read from file '" + truncated + "': unexpected end of file";
    const Case cases[] = {
        {"hostile_ratio.zip", invalid, invalid, invalid},
        {"hostile_stored_sizes.zip", invalid, invalid, invalid},
        {"hostile_truncated.zip", eof, eof, eof},
        // Only the prefetch path decompresses Deflate64; it holds that method to its own ratio.
        {"hostile_deflate64.zip", enhanced, enhanced, invalid},
    };

    kqrefptr<CountingOwner> owner(new CountingOwner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8> bytes = ReadFile(FixturePath(c.file));
        const size_t entry = CentralEntry(bytes, "memory.bin");
        // 351 MiB, the claim that the loop below replaces. A fixture without it would not test
        // what is meant here.
        ASSERT_EQ(Load32(bytes, entry + 24), 368050176u);
        for (IKQRefCount* o : {(IKQRefCount*)nullptr, (IKQRefCount*)owner.get()}) {
            FileArchive archive(FixturePath(c.file));
            const std::string message = MessageOf([&] { Load(archive.zip, o); });
            // Only the first digits are compared, because the total also includes the other
            // members. A result of 0 from rfind with position 0 means that the message starts with
            // this text.
            EXPECT_EQ(message.rfind("Data package is too large to read: 368", 0), 0u) << message;
            EXPECT_NE(message.find("more than the 80 MiB a save state may hold"), std::string::npos) << message;
        }

        // The compressed and the uncompressed size. Only a field that holds the claim is changed,
        // so an entry that makes it in one size field keeps its other size as it was.
        for (const size_t field : {entry + 20, entry + 24}) {
            if (Load32(bytes, field) == 368050176u)
                Store32(bytes, field, 16u << 20);
        }
        const std::string path = dir / c.file;
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        FileArchive archive(path);
        KQZipArchive& zip = archive.zip;
        EXPECT_EQ(MessageOf([&] { Load(zip); }), c.now);
        for (bool prefetch : {false, true}) {
            // With an owner the load succeeds, although the member is bad, because its contents
            // are not read until they are asked for. Each round loads again, so the prefetch case
            // does not depend on the plain read before it.
            kqrefptr<PackageTestNode> root = Load<PackageTestNode>(zip, owner);
            ASSERT_TRUE(root && root->next && root->next->memory);
            // Covers both calls, so the error may come from the prefetch or from the read after
            // it.
            EXPECT_EQ(MessageOf([&] {
                          if (prefetch)
                              root->next->memory->PrefetchReadBuffer();
                          root->next->memory->GetReadBuffer();
                      }),
                      prefetch ? c.prefetched : c.deferred);
            Unlink(root);
        }
    }
    // The failed reads and loads above must have given back their references to the owner; the one
    // left is this test's own.
    EXPECT_EQ(owner->Count(), 1);

    // The same packages with their real sizes load.
    for (const char* name : {"python_deflated.zip", "python_stored.zip"}) {
        FileArchive archive(FixturePath(name));
        kqrefptr<PackageTestNode> root = Load<PackageTestNode>(archive.zip);
        ExpectFixtureGraph(root);
        Unlink(root);
    }
}

// All buffers ask for one name, so the members are "memory.bin", "memory-2.bin" and so on. Item i
// holds 200 + i bytes.
std::vector<uint8> ListPackage(int count) {
    kqrefptr<PackageTestList> list(new PackageTestList);
    for (int i = 0; i < count; ++i)
        list->items.push_back(MakeBuffer(L"memory.bin", Pattern(200 + (size_t)i, (uint32)i)));
    return SavePackage(*list);
}

TEST(SaveStatePackage, SizesFromTheDirectoryAreBounded) {
    const std::vector<uint8> clean = ListPackage(5);
    // Entry 0 is the record document, which is written first. Its real size is part of the total
    // that the message below quotes.
    const uint32 jsonSize = Archive(clean).zip.GetFileInfo(0).mUncompressedSize;
    const char* members[] = {"memory.bin", "memory-2.bin", "memory-3.bin", "memory-4.bin", "memory-5.bin"};

    // Five members of 256 MiB each: refused before anything is allocated, also when the
    // members would be read later.
    std::vector<uint8> many = clean;
    // Only the uncompressed size is changed. Five times 268435456 bytes is 1342177280, to which
    // the size of the records is added.
    for (const char* m : members)
        Store32(many, CentralEntry(many, m) + 24, 0x10000000);
    const std::string tooMany = "Data package is too large to read: " + std::to_string(jsonSize + 5ull * 0x10000000) +
                                " bytes, more than the 80 MiB a save state may hold";
    kqrefptr<kqrefcounted<IKQRefCount>> owner(new kqrefcounted<IKQRefCount>);
    for (IKQRefCount* o : {(IKQRefCount*)nullptr, (IKQRefCount*)owner.get()}) {
        Archive a(many);
        EXPECT_EQ(MessageOf([&] { Load(a.zip, o); }), tooMany);
    }

    // Records that claim more than they may hold are refused before they are read.
    std::vector<uint8> records = clean;
    // One byte over 48 MiB. The five buffers add just 1010 bytes, so the package stays under 80
    // MiB and it is the limit for records that refuses it.
    Store32(records, CentralEntry(records, "savestate.json") + 24, (48u << 20) + 1);
    for (IKQRefCount* o : {(IKQRefCount*)nullptr, (IKQRefCount*)owner.get()}) {
        Archive a(records);
        EXPECT_EQ(MessageOf([&] { Load(a.zip, o); }), "The save state's records \"savestate.json\" declare 50331649 "
                                                      "bytes, more than the 48 MiB a save state's records may hold.");
    }

    // One member above what a memory block may hold, the package within its limit.
    const std::string overBlock = "The save state's member \"memory-3.bin\" declares 16777217 bytes, more than the "
                                  "16 MiB a saved memory block may hold.";
    std::vector<uint8> one = clean;
    Store32(one, CentralEntry(one, "memory-3.bin") + 24, 0x01000001);
    {
        Archive a(one);
        EXPECT_EQ(MessageOf([&] { Load(a.zip); }), overBlock);
        // With an owner the oversized member does not stop the load. Its neighbours stay readable,
        // and the refusal comes when item 2 is asked for.
        kqrefptr<PackageTestList> list = Load<PackageTestList>(a.zip, owner);
        EXPECT_EQ(Bytes(list->items[0]->GetReadBuffer()), Pattern(200, 0));
        EXPECT_EQ(MessageOf([&] { list->items[2]->GetReadBuffer(); }), overBlock);
    }

    // Stored bytes above the limit: a prefetch, which reads them whole, refuses them before
    // allocating; so does the whole package once they reach its limit.
    std::vector<uint8> raw = clean;
    // Offset 20 is the compressed size; the uncompressed size keeps its true 201 bytes, so the
    // stored size is what the prefetch refuses.
    Store32(raw, CentralEntry(raw, "memory-2.bin") + 20, 0x01000001);
    {
        Archive a(raw);
        kqrefptr<PackageTestList> list = Load<PackageTestList>(a.zip, owner);
        EXPECT_EQ(MessageOf([&] { list->items[1]->PrefetchReadBuffer(); }),
                  "The save state's member \"memory-2.bin\" declares 16777217 bytes, more than the 16 MiB a saved "
                  "memory block may hold.");
    }
    // 2147483632 bytes of stored data, which puts the package total, whose digits start with 21,
    // past its limit while loading, even with an owner.
    Store32(raw, CentralEntry(raw, "memory-2.bin") + 20, 0x7FFFFFF0);
    {
        Archive a(raw);
        EXPECT_EQ(MessageOf([&] { Load(a.zip, owner); }).rfind("Data package is too large to read: 21", 0), 0u);
    }
}

// A reader for packages of bulk data takes larger members and packages, and names its own
// limits when they are passed.
TEST(SaveStatePackage, ReaderSizeLimitsCanBeRaised) {
    kqrefptr<PackageTestList> list(new PackageTestList);
    // Five bytes over 17 MiB, 17825797 in all: too large for the default block limit, and just
    // past a limit of 17 MiB when that is passed below.
    const std::vector<uint8> big = Pattern((17u << 20) + 5, 4);
    list->items.push_back(MakeBuffer(L"memory.bin", big));
    const std::vector<uint8> pkg = SavePackage(*list);
    {
        Archive a(pkg);
        EXPECT_NE(MessageOf([&] { Load(a.zip); }).find("more than the 16 MiB a saved memory block may hold."),
                  std::string::npos);
    }
    kqrefptr<kqrefcounted<IKQRefCount>> owner(new kqrefcounted<IKQRefCount>);
    // Each call opens the package again with a new reader, so limits do not carry over from one
    // call to the next. They are set before Deserialize, which already checks the package total.
    auto load = [&](uint64 member, uint64 package, IKQRefCount* o) {
        Archive a(pkg);
        std::unique_ptr<IQVSaveStateDeserializer> d(QVCreateSaveStateDeserializer(L"savestate.json"));
        d->SetSizeLimits(member, package);
        IQVSerializable* root = nullptr;
        d->Deserialize(a.zip, &root, o);
        kqrefptr<PackageTestList> r(static_cast<PackageTestList*>(root));
        root->Release();
        // Asks for the contents inside the lambda, while the archive is still open. With an owner
        // this is where the member's size is checked and its bytes are read.
        return Bytes(r->items[0]->GetReadBuffer()) == big;
    };
    for (IKQRefCount* o : {(IKQRefCount*)nullptr, (IKQRefCount*)owner.get()}) {
        EXPECT_TRUE(load(32u << 20, 40u << 20, o));
        // The member limit is ample here, but the contents alone exceed 17 MiB by five bytes, so
        // the package limit refuses them with and without an owner.
        EXPECT_NE(MessageOf([&] { load(32u << 20, 17u << 20, o); }).find("more than the 17 MiB a save state may hold"),
                  std::string::npos);
    }
    EXPECT_NE(MessageOf([&] { load(17u << 20, 40u << 20, owner.get()); })
                  .find("declares 17825797 bytes, more than the 17 MiB a saved memory block may hold."),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Deferred members

TEST(SaveStatePackage, DeferredMembersAreReadWhenAsked) {
    kqrefptr<CountingOwner> owner(new CountingOwner);
    {
        Archive a(ListPackage(3));
        kqrefptr<PackageTestList> list = Load<PackageTestList>(a.zip, owner);
        ASSERT_EQ(list->items.size(), 3u);
        // The members that have not been read yet hold references to the owner.
        EXPECT_GT(owner->Count(), 1);
        list->items[1]->PrefetchReadBuffer();
        // A second prefetch of the same buffer must do no harm, and neither must reading it twice
        // below. Item 2 is never read, so its reader has to let go when the list is freed.
        list->items[1]->PrefetchReadBuffer();
        EXPECT_EQ(Bytes(list->items[0]->GetReadBuffer()), Pattern(200, 0));
        EXPECT_EQ(Bytes(list->items[1]->GetReadBuffer()), Pattern(201, 1));
        EXPECT_EQ(Bytes(list->items[1]->GetReadBuffer()), Pattern(201, 1));
    }
    // Every deferred reader let go of the owner with the records.
    EXPECT_EQ(owner->Count(), 1);

    // A stored member prefetches without decompression.
    {
        Archive a(ReadFile(FixturePath("python_stored.zip")));
        kqrefptr<PackageTestNode> root = Load<PackageTestNode>(a.zip, owner);
        ASSERT_TRUE(root && root->next && root->next->memory);
        root->next->memory->PrefetchReadBuffer();
        EXPECT_EQ(root->next->memory->GetReadBuffer().size(), 8000u);
        // Has to happen before the count is checked: the fixture's nodes form a cycle, which would
        // keep the buffer, and with it a reference to the owner, alive.
        Unlink(root);
    }
    EXPECT_EQ(owner->Count(), 1);
}

TEST(SaveStatePackage, DeferredReadsCheckCRCAndMethod) {
    const std::string crcError = "Read error on compressed data (CRC error).";
    const std::vector<uint8> clean = ListPackage(3);

    struct Case {
        const char* what;
        uint32 offset;  // in the member's directory entry
        uint32 value;
        bool is16;
        std::string message;
    };
    // The CRC is a 32-bit field at offset 16 of the directory entry and the method a 16-bit field
    // at offset 10.
    const Case cases[] = {
        {"crc", 16, 0x12345678, false, crcError},
        {"method", 10, 12, true, "Unsupported compression method in zip archive for file: memory-2.bin."},
    };
    kqrefptr<CountingOwner> owner(new CountingOwner);
    for (const Case& c : cases) {
        for (bool prefetch : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (prefetch ? " prefetched" : ""));
            std::vector<uint8> bad = clean;
            const size_t at = CentralEntry(bad, "memory-2.bin") + c.offset;
            // The width matters: a 32-bit store at offset 10 would also overwrite the time field
            // that follows the method.
            if (c.is16)
                Store16(bad, at, (uint16)c.value);
            else
                Store32(bad, at, c.value);
            // Members never asked for are never read, so the package loads.
            Archive a(bad);
            kqrefptr<PackageTestList> list = Load<PackageTestList>(a.zip, owner);
            // Item 2 is intact and is read while item 1 is damaged, which shows that one bad
            // member does not affect the others.
            EXPECT_EQ(Bytes(list->items[2]->GetReadBuffer()), Pattern(202, 2));
            EXPECT_EQ(MessageOf([&] {
                          if (prefetch)
                              list->items[1]->PrefetchReadBuffer();
                          list->items[1]->GetReadBuffer();
                      }),
                      c.message);
            // Read at once, the same member fails the same way.
            EXPECT_EQ(MessageOf([&] { Load(a.zip); }), c.message);
        }
    }
    EXPECT_EQ(owner->Count(), 1);
}

// ---------------------------------------------------------------------------------------------
// Save-state files

void FillThumbnail(KQPixmapBuffer& px) {
    px.init(20, 12, kKQPixmapFormat_XRGB8888);
    // Each colour stays below 256, so none spills into the next: at x = 19, y = 11 the parts are
    // 228, 220 and 24 * 9 = 216, giving 0xE4DCD8. The pitch is counted in bytes, so the row
    // address is worked out before the cast to pixels.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ((uint32*)((uint8*)px.data + px.pitch * y))[x] = (uint32)((x * 12) << 16 | (y * 20) << 8 | ((x ^ y) * 9));
}

// Gives the pixels row by row as lowercase RRGGBB without the unused top byte. This is the form
// that the Python script gets from its decoded PNG, so the two strings can be compared directly.
std::string ThumbnailHex(const KQPixmapBuffer& px) {
    std::string hex;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const uint32 c = ((const uint32*)((const uint8*)px.data + px.pitch * y))[x];
            char h[8];
            snprintf(h, sizeof h, "%06x", c & 0xFFFFFF);
            hex += h;
        }
    return hex;
}

kqrefptr<QVSaveStateInfo> MakeInfo() {
    kqrefptr<QVSaveStateInfo> info(new QVSaveStateInfo);
    FillThumbnail(info->mThumbnail);
    info->mThumbnailX1 = 0.5f;
    info->mThumbnailY1 = 1.25f;
    info->mThumbnailX2 = 19.5f;
    info->mThumbnailY2 = 11;
    info->mThumbnailPixelAspect = 0.857f;
    info->mRunTimeSeconds = 1234.5678;
    // 3735928559 in decimal, past the limit for JSON numbers, so the document holds it as a
    // string.
    info->mColdStartId = 0xDEADBEEF;
    return info;
}

TEST(SaveStateFile, OtherToolsReadIt) {
    TempDir dir;
    const std::string path = dir.path + "/state.qvs";
    kqrefptr<PackageTestNode> graph = MakeGraph();
    kqrefptr<QVSaveStateInfo> info = MakeInfo();
    QVWriteSaveStateFile(KQTextU8ToW(KQStringSpanA(path.c_str())).c_str(), *graph, *info);
    // No working file may remain beside the finished one.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"state.qvs"});

    // Read back here: the summary's members and the graph.
    {
        Archive a(ReadFile(path));
        EXPECT_EQ(MemberNames(a), (std::vector<std::string>{"savestate.json", "memory.bin", "memory-2.bin", "memory-3.bin",
                                                             "savestateinfo.json", "thumbnail.png"}));
        kqrefptr<PackageTestNode> loaded = Load<PackageTestNode>(a.zip);
        ExpectGraphLoaded(loaded, graph);
        Unlink(loaded);
        // The same archive holds two separate documents. The name of the root member chooses which
        // of them is loaded.
        kqrefptr<QVSaveStateInfo> back = Load<QVSaveStateInfo>(a.zip, nullptr, L"savestateinfo.json");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->mThumbnailX1, 0.5f);
        EXPECT_EQ(back->mThumbnailY1, 1.25f);
        EXPECT_EQ(back->mThumbnailX2, 19.5f);
        EXPECT_EQ(back->mThumbnailY2, 11.0f);
        EXPECT_EQ(back->mThumbnailPixelAspect, 0.857f);
        EXPECT_EQ(back->mRunTimeSeconds, 1234.5678);
        EXPECT_EQ(back->mColdStartId, 0xDEADBEEFu);
        // Loading the summary does not decode the picture. The pixels are checked further down by
        // the script, from the PNG member itself.
        EXPECT_EQ(back->mThumbnail.format, kKQPixmapFormat_Null);
        const std::string infoJson = MemberText(a, "savestateinfo.json");
        EXPECT_NE(infoJson.find("\"QVSaveStateInfo\""), std::string::npos);
        EXPECT_NE(infoJson.find("\"3735928559\""), std::string::npos);  // above 2^24: a string
    }

    // Everything above runs without outside programs. Only the checks from here on need them.
    if (!HaveTool("unzip -v") || !HaveTool("zipinfo -h") || !HaveTool("command -v python3"))
        GTEST_SKIP() << "unzip, zipinfo or python3 is not available";

    int rc = 0;
    const std::string test = RunCommand("unzip -t '" + path + "' 2>&1", rc);
    EXPECT_EQ(rc, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;

    // Every member deflated and followed by a data descriptor.
    const std::string zipinfo = RunCommand("zipinfo -v '" + path + "' 2>&1", rc);
    EXPECT_EQ(rc, 0) << zipinfo;
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = zipinfo.find(needle); at != std::string::npos; at = zipinfo.find(needle, at + 1))
            ++n;
        return n;
    };
    // Six members: two documents, three buffers and the thumbnail. The next two counts must also
    // reach six, so no member may differ. The spaces in the searched texts follow the layout of
    // zipinfo's output.
    EXPECT_EQ(count("compression method:"), 6u);
    EXPECT_EQ(count("compression method:                             deflated"), 6u);
    EXPECT_EQ(count("extended local header:                          yes"), 6u) << zipinfo;

    // python's zipfile, json, zlib and struct: archive, documents and thumbnail pixels.
    const std::string script = R"PY(
import json, struct, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.compress_type == zipfile.ZIP_DEFLATED and i.flag_bits & 8, i.filename
state = json.loads(z.read('savestate.json').decode('utf-8'))
objs = state['objects']
assert state['type'] == 'PackageTestNode' and len(objs) == 7
assert [list(o)[0] for o in objs] == ['_type'] * 7
assert objs[0]['big'] == '16777216' and objs[0]['small'] == 16777215 and objs[0]['next'] == 2
assert [objs[i]['_path'] for i in (3, 4, 6)] == ['memory.bin', 'memory-2.bin', 'memory-3.bin']
info = json.loads(z.read('savestateinfo.json').decode('utf-8'))
o = info['objects']
assert info['type'] == 'QVSaveStateInfo' and o[0]['_type'] == 'QVSaveStateInfo'
assert o[o[0]['thumbnail'] - 1] == {'_type': 'QVSaveStateMemoryBuffer', '_path': 'thumbnail.png'}
assert o[0]['cold_start_id'] == '3735928559' and o[0]['run_time_seconds'] == 1234.5678
d = z.read('thumbnail.png')
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(d):
    n, t = struct.unpack('>I4s', d[pos:pos + 8])
    body = d[pos + 8:pos + 8 + n]
    assert zlib.crc32(t + body) == struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])[0], t
    if t == b'IHDR':
        w, h, depth, ctype, comp, filt, inter = struct.unpack('>IIBBBBB', body)
        assert (depth, ctype, comp, filt, inter) == (8, 2, 0, 0, 0)
    if t == b'IDAT':
        idat += body
    pos += 12 + n
assert t == b'IEND'
raw = zlib.decompress(idat)
stride = w * 3
prev = bytearray(stride)
out = bytearray()
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if f == 0: p = 0
        elif f == 1: p = a
        elif f == 2: p = b
        elif f == 3: p = (a + b) // 2
        else:
            q = a + b - c
            pa, pb, pc = abs(q - a), abs(q - b), abs(q - c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        line[i] = (line[i] + p) & 255
    out += line
    prev = line
assert out.hex() == sys.argv[2], out.hex()
print('ok')
)PY";
    // The quoted EOF keeps the shell from expanding anything in the script, and the surrounding
    // double quotes pass it as one argument. The script then finds the package path in argv[1] and
    // the expected pixels in argv[2].
    const std::string py =
        RunCommand("python3 -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\" '" + path + "' " + ThumbnailHex(info->mThumbnail) + " 2>&1", rc);
    EXPECT_EQ(rc, 0) << py;
    // Error output is captured too, so a warning from Python would also make this fail.
    EXPECT_EQ(py, "ok\n");

    Unlink(graph);
}

// The media loader reads save-state files through the reader the framework installs.
TEST(SaveStateFile, ReadsBackThroughTheInstalledReader) {
    TempDir dir;
    const std::string path = dir.path + "/state.qvs";
    kqrefptr<PackageTestNode> graph = MakeGraph();
    kqrefptr<QVSaveStateInfo> info = MakeInfo();
    QVWriteSaveStateFile(KQTextU8ToW(KQStringSpanA(path.c_str())).c_str(), *graph, *info);
    FileArchive archive(path);

    // Whatever happens here, the process is left without a reader, as it started.
    struct Uninstall {
        // The installed reader is shared by the whole process. A destructor restores the empty
        // state even when an ASSERT leaves the test early, so later tests are not affected.
        ~Uninstall() { QVSetSaveState2Reader({}); }
    } uninstall;
    const auto read = [&archive](const wchar_t* rootName) {
        IQVSerializable* root = nullptr;
        QVCallSaveState2Reader(archive.zip, rootName, &root);
        kqrefptr<IQVSerializable> r(root);
        if (root)
            root->Release();
        return r;
    };

    // Has to run before the reader is installed on the next line, because it tests the message
    // given when there is none.
    EXPECT_EQ(MessageOf([&] { read(L"savestate.json"); }), "Save states are not supported.");

    QVInitSaveStateDeserializer();
    kqrefptr<IQVSerializable> root = read(L"savestate.json");
    ASSERT_NE(root, nullptr);
    // The type is checked first, since the casts that follow are not checked.
    ASSERT_EQ(&root->GetSerializationType(), QVSerializationTypeRef<PackageTestNode>);
    ExpectGraphLoaded(static_cast<PackageTestNode*>(root.get()), graph);
    Unlink(static_cast<PackageTestNode*>(root.get()));

    kqrefptr<IQVSerializable> summary = read(L"savestateinfo.json");
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(&summary->GetSerializationType(), QVSerializationTypeRef<QVSaveStateInfo>);
    EXPECT_EQ(static_cast<QVSaveStateInfo*>(summary.get())->mColdStartId, 0xDEADBEEFu);
    EXPECT_EQ(MessageOf([&] { read(L"nosuch.json"); }), "The saved state data is invalid.");

    // A reader installed later replaces it.
    QVSetSaveState2Reader([](KQZipArchive&, const wchar_t*, IQVSerializable** out) { *out = nullptr; });
    // The replacement sets the result to null without reading anything, so a null here shows that
    // it was called in place of the first reader.
    EXPECT_EQ(read(L"savestate.json"), nullptr);

    Unlink(graph);
}

TEST(SaveStateFile, FailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string path = dir.path + "/state.qvs";
    const KQStringW wpath = KQTextU8ToW(KQStringSpanA(path.c_str()));
    kqrefptr<PackageTestNode> graph = MakeGraph();
    kqrefptr<QVSaveStateInfo> info = MakeInfo();

    QVWriteSaveStateFile(wpath.c_str(), *graph, *info);
    // Kept to compare byte by byte after the failed save.
    const std::vector<uint8> before = ReadFile(path);
    ASSERT_FALSE(before.empty());

    // A record deep in the graph refuses to be saved after much has been written.
    graph->other->other->failOnSave = true;
    // Changes what a save would write. If the failed save had touched the file, its bytes would
    // differ, and after the good save the loaded 5 shows that the new contents arrived.
    graph->small = 5;
    EXPECT_EQ(MessageOf([&] { QVWriteSaveStateFile(wpath.c_str(), *graph, *info); }), "record refused");
    EXPECT_EQ(ReadFile(path), before);
    // The failed save has to remove whatever it had begun to write.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"state.qvs"});

    // A successful save replaces the file.
    graph->other->other->failOnSave = false;
    QVWriteSaveStateFile(wpath.c_str(), *graph, *info);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"state.qvs"});
    {
        Archive a(ReadFile(path));
        kqrefptr<PackageTestNode> loaded = Load<PackageTestNode>(a.zip);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->small, 5);
        Unlink(loaded);
    }

    // A folder that does not exist: the error, and nothing left behind.
    const std::string missing = dir.path + "/none/state.qvs";
    // The message depends on the system, so it is enough that there is one.
    EXPECT_NE(MessageOf([&] { QVWriteSaveStateFile(KQTextU8ToW(KQStringSpanA(missing.c_str())).c_str(), *graph, *info); }),
              "no exception");
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"state.qvs"});

    Unlink(graph);
}

}  // namespace savestatepackage_test
