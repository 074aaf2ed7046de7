// The built-in symbol stores against the equates of cc65's Atari include files (atari.inc and
// atari5200.inc with the chip files they include, read by ataridefs.py): every name the files
// define sits at the same address, and the registers show their read name for loads and their
// write name for stores. Counts, ranges and table order are the stores' own.
#include <debugger/symbols.h>
#include <debugger/symbolsbuiltin.h>

#include <base/refcount.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace symbolsbuiltin_test {

using Factory = void (*)(IQVSymbolStore**);

// Gives back a store with a single owner. The factory's pointer comes with a reference of its own;
// the smart pointer adds a second and Release drops the first. In the opposite order the count
// could reach zero before the smart pointer takes hold.
kqrefptr<IQVSymbolStore> Make(Factory factory) {
    IQVSymbolStore* raw = nullptr;
    factory(&raw);
    kqrefptr<IQVSymbolStore> store(raw);
    raw->Release();
    return store;
}

// Reads the script's output as pairs of a name and a hexadecimal number, whatever the line breaks.
// A repeated name keeps its last value. A failed command marks the test as failed but does not
// stop it, and the map may then be empty, so the caller checks its size.
std::map<std::string, uint32> IncludeFileEquates(const char* file) {
    std::map<std::string, uint32> values;
    std::string out;
    const int rc = QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) +
                                        "/ataridefs.py' /usr/share/cc65/asminc/" + file,
                                    &out);
    EXPECT_EQ(rc, 0) << file;
    std::istringstream in(out);
    std::string name, hex;
    while (in >> name >> hex)
        values[name] = (uint32)std::stoul(hex, nullptr, 16);
    return values;
}

// A symbol copied out of its store. The name is a string of its own and the address is absolute,
// so an entry stays usable after the store is released.
struct Entry {
    std::string mName;
    uint32 mAddress;
    uint32 mLength;
    uint32 mFlags;
};

// Reads by index alone, which keeps the table's order. An offset lookup beforehand could sort the
// store, as it does a QVSymbolStore, and the checks on first, last and neighbouring names would
// then fail.
std::vector<Entry> Entries(IQVSymbolStore& store) {
    std::vector<Entry> entries;
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        // Stores keep offsets from their base, the include files absolute addresses: 0xD000 + 0x1F
        // gives 0xD01F.
        entries.push_back({info.mpName, store.GetDefaultBase() + info.mOffset, info.mLength, info.mFlags});
    }
    return entries;
}

// Where the include files differ on purpose: the 1200XL's locations of four variables, and
// PTRIG6, which atari.inc gives PTRIG5's address ($0281) by mistake.
const std::set<std::string> kKnownDifferences = {"CKEY", "CASSBT", "ROWINC", "COLINC", "PTRIG6"};

TEST(BuiltInSymbols, TablesAgreeWithTheCc65Equates) {
    const std::map<std::string, uint32> computer = IncludeFileEquates("atari.inc");
    const std::map<std::string, uint32> console = IncludeFileEquates("atari5200.inc");
    // Ends the test when the script printed too little, since the loop below passes over names it
    // can't find in the map.
    ASSERT_GT(computer.size(), 500u);
    ASSERT_GT(console.size(), 100u);

    // What one store should hold. mCount counts entries, not addresses: a register with a read
    // name and a write name counts twice, hence 32 + 22 = 54 for GTIA. mChecked may be lower, as
    // with 211 of the 222 variables.
    struct Table {
        const char* mpName;
        Factory mFactory;
        uint32 mBase, mSize, mCount;
        const char* mpFirst;
        const char* mpLast;
        const std::map<std::string, uint32>* mpEquates;
        uint32 mChecked;  // names the include files define, less the known differences
    } const tables[] = {
        {"variables", QVCreateDefaultVariableSymbolStore, 0x0000, 1024, 222, "CASINI", "LBUFF", &computer, 211},
        {"5200 variables", QVCreateDefaultVariableSymbolStore5200, 0x0000, 1024, 30, "POKMSK", "VTIMR4", &console, 30},
        {"math pack", QVCreateDefaultMathPackSymbolStore, 0xD800, 2048, 22, "AFP", "LOG10", &computer, 21},
        {"kernel", QVCreateDefaultKernelSymbolStore, 0xE400, 256, 22, "EDITRV", "VCTABL", &computer, 22},
        // GTIA 32 write and 22 read names, POKEY 15 and 14, PIA 4 and 4, ANTIC 11 and 4.
        {"hardware", QVCreateDefaultHardwareSymbolStore, 0xD000, 1280, 54 + 29 + 8 + 15, "M0PF", "NMIRES", &computer,
         106},
        {"5200 hardware", QVCreateDefault5200HardwareSymbolStore, 0xC000, 12288, 54 + 29 + 15, "M0PF", "NMIRES",
         &console, 98},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.mpName);
        kqrefptr<IQVSymbolStore> store = Make(t.mFactory);
        EXPECT_EQ(store->GetDefaultBase(), t.mBase);
        EXPECT_EQ(store->GetDefaultSize(), t.mSize);
        const std::vector<Entry> entries = Entries(*store);
        // front() and back() need at least one entry, so a wrong count has to end the test before
        // them.
        ASSERT_EQ(entries.size(), t.mCount);
        EXPECT_EQ(entries.front().mName, t.mpFirst);
        EXPECT_EQ(entries.back().mName, t.mpLast);

        uint32 checked = 0;
        for (const Entry& e : entries) {
            const auto it = t.mpEquates->find(e.mName);
            if (it == t.mpEquates->end() || kKnownDifferences.count(e.mName))
                continue;
            ++checked;
            EXPECT_EQ(it->second, e.mAddress) << e.mName;
        }
        // Skipped names raise no error in the loop; this count catches them. A misspelt variable
        // would not be found in the map, and checked would come to 210 instead of 211.
        EXPECT_EQ(checked, t.mChecked);
    }
}

TEST(BuiltInSymbols, SizesAndTheOrderOfTheVariableTable) {
    // The temporary store lives to the end of this statement, long enough for Entries to copy the
    // names.
    const std::vector<Entry> vars = Entries(*Make(QVCreateDefaultVariableSymbolStore));
    std::map<std::string, uint32> length;
    std::vector<std::string> order;
    for (const Entry& e : vars) {
        length[e.mName] = e.mLength;
        order.push_back(e.mName);
        EXPECT_EQ(e.mFlags, kQVSymbolAny) << e.mName;
    }
    // Indexing the map with an absent name yields 0, which is none of the lengths expected here,
    // so a missing variable fails as well.
    EXPECT_EQ(length["RTCLOK"], 3u);
    EXPECT_EQ(length["HATABS"], 38u);
    EXPECT_EQ(length["CASBUF"], 131u);
    EXPECT_EQ(length["LBUFF"], 128u);
    EXPECT_EQ(length["FR0"], 6u);
    EXPECT_EQ(length["TABMAP"], 15u);
    EXPECT_EQ(length["KEYDEF"], 2u);
    EXPECT_EQ(length["CH"], 1u);
    // The table's own order, not sorted by address: OLDCHR ($5D) comes before DINDEX ($57).
    const auto at = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_EQ(at("DINDEX"), at("OLDCHR") + 1);
    EXPECT_EQ(at("KEYDEF"), at("COLINC") + 1);

    const std::vector<Entry> kernel = Entries(*Make(QVCreateDefaultKernelSymbolStore));
    for (const Entry& e : kernel)
        EXPECT_EQ(e.mLength, 3u) << e.mName;
}

// Looks up each address twice, once per kind of access. A "-" also shows that no lower register of
// that kind stretches over the address.
TEST(BuiltInSymbols, RegistersReadOneWayAndWriteAnother) {
    struct Case {
        Factory mFactory;
        uint32 mAddress;
        const char* mpRead;  // "-": none
        const char* mpWrite;
    } const cases[] = {
        {QVCreateDefaultHardwareSymbolStore, 0xD000, "M0PF", "HPOSP0"},
        {QVCreateDefaultHardwareSymbolStore, 0xD01F, "CONSOL", "CONSOL"},
        {QVCreateDefaultHardwareSymbolStore, 0xD015, "-", "COLPM3"},
        {QVCreateDefaultHardwareSymbolStore, 0xD20A, "RANDOM", "SKRES"},
        {QVCreateDefaultHardwareSymbolStore, 0xD20C, "-", "-"},
        {QVCreateDefaultHardwareSymbolStore, 0xD302, "PACTL", "PACTL"},
        {QVCreateDefaultHardwareSymbolStore, 0xD40B, "VCOUNT", "-"},
        {QVCreateDefaultHardwareSymbolStore, 0xD40F, "NMIST", "NMIRES"},
        {QVCreateDefaultHardwareSymbolStore, 0xD406, "-", "-"},
        {QVCreateDefault5200HardwareSymbolStore, 0xC000, "M0PF", "HPOSP0"},
        {QVCreateDefault5200HardwareSymbolStore, 0xD40A, "-", "WSYNC"},
        {QVCreateDefault5200HardwareSymbolStore, 0xE800, "POT0", "AUDF1"},
        {QVCreateDefault5200HardwareSymbolStore, 0xE80F, "SKSTAT", "SKCTL"},
        {QVCreateDefault5200HardwareSymbolStore, 0xD300, "-", "-"},  // no PIA in the console
    };
    for (const Case& c : cases) {
        kqrefptr<IQVSymbolStore> store = Make(c.mFactory);
        // Lookups take offsets from the store's base: 0xE800 - 0xC000 = 0x2800 for the console's
        // POKEY.
        const uint32 offset = c.mAddress - store->GetDefaultBase();
        for (const auto& [mask, expected] : {std::pair{kQVSymbolRead, c.mpRead}, std::pair{kQVSymbolWrite, c.mpWrite}}) {
            QVSymbol sym{};
            const bool found = store->LookupSymbol(offset, mask, sym);
            EXPECT_EQ(found ? std::string(sym.mpName) : "-", expected) << std::hex << c.mAddress << " mask " << mask;
            // A hit has to start at the address itself; a longer symbol that begins below and
            // merely covers it would fail here.
            EXPECT_TRUE(!found || sym.mOffset == offset);
        }
    }
}

}  // namespace symbolsbuiltin_test
