/*
 * Holds the online play UI's single State and moves it between memory, the settings store and the
 * lobby file. Initialize fills it from the store once, the other code changes it through GetState,
 * and SaveToRegistry writes the whole of it back; Shutdown saves a last time and resets it. The
 * screen shown and its back stack live in the same State and are changed together by Navigate,
 * Back and PopTo. Nicknames and game ids come from one small random generator. Nothing here locks,
 * so callers have to stay on one thread.
 */
#include <frontend/ui/netplay/netplayuistate.h>

#include <frontend/ui/netplay/netplaywidgets.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace QVNetplayUI {

namespace {

State g_state;
bool g_initialized = false;
// Made on first use and kept until Shutdown, so the user appears under one name for the whole run.
std::string g_anonymousNickname;
std::vector<QVNetplay::LobbyEntry> g_lobbies;
// Kept apart from the list itself, so that loading is not judged by whether the list is empty.
bool g_lobbiesLoaded = false;
// Zero means not seeded yet.
uint32 g_random = 0;

constexpr int kMaxHostedGames = 256;
// More slots are wiped than are ever saved, so entries just past the limit of 256 go too.
constexpr int kSavedGameSlots = 260;
constexpr size_t kMaxLobbyIniBytes = 131071;

// The per-game values that saving removes before it writes. A new value must be added here as
// well, or it stays behind when its game is deleted. "_preset", "_cpuMode" and "_sioPatch" are
// listed only to be removed, as saving does not write them.
const char* const kGameSuffixes[] = {
    "_id",        "_path",     "_name",     "_art",          "_private",   "_code",     "_enabled",
    "_preset",    "_cpuMode",  "_sioPatch", "_hwMode",       "_memMode",   "_videoStd", "_basicEnabled",
    "_kernelCRC", "_basicCRC", "_fileCRC",  "_fileStampLo",  "_fileStampHi",
};

// A 32-bit xorshift generator, seeded from the clock on first use. From state 1 the next value is
// 270369. Zero would produce zero for ever, hence the replacement by 1; a state that is not zero
// never turns into zero.
uint32 NextRandom() {
    if (g_random == 0) {
        g_random = (uint32)time(nullptr) ^ 0x9E3779B1u;
        if (g_random == 0)
            g_random = 1;
    }
    uint32 x = g_random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_random = x;
    return x;
}

std::string GameValue(int index, const char* suffix) {
    return "Game" + std::to_string(index) + suffix;
}

// Texts are stored wide: the store's narrow form is not UTF-8.
bool ReadString(const KQRegistryKey& key, const char* name, std::string& out) {
    KQStringW value;
    // A missing value leaves out untouched, so callers can tell it from a stored empty text.
    if (!key.getString(name, value))
        return false;
    out = KQTextWToU8(value).c_str();
    return true;
}

std::string ReadString(const KQRegistryKey& key, const char* name) {
    std::string out;
    ReadString(key, name, out);
    return out;
}

void WriteString(KQRegistryKey& key, const char* name, const std::string& text) {
    key.setString(name, KQTextU8ToW(text.c_str(), (int)text.size()).c_str());
}

void LoadLobbies() {
    g_lobbies.clear();
    const std::string path = LobbyIniPath();
    struct stat st;
    // Creates the file with the default text when there is none, so the user has something to
    // edit. An existing file is not overwritten, whatever it holds.
    if (stat(path.c_str(), &st) != 0) {
        if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(QVNetplay::kDefaultLobbyIni, 1, strlen(QVNetplay::kDefaultLobbyIni), f);
            fclose(f);
        }
    }
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        // Only a regular file of 1 to 131071 bytes is read. Anything else, or a read that comes up
        // short, leaves the text empty, and the built-in lobbies are used.
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 &&
            (uint64)st.st_size <= kMaxLobbyIniBytes) {
            text.resize((size_t)st.st_size);
            if (fread(text.data(), 1, text.size(), f) != text.size())
                text.clear();
        }
        fclose(f);
    }
    if (!text.empty())
        QVNetplay::ParseLobbyIni(text.data(), text.size(), g_lobbies, nullptr);
    // Also covers a file that was read but held no usable entry, so the defaults step in there
    // too.
    if (g_lobbies.empty())
        QVNetplay::GetDefaultLobbies(g_lobbies);
    g_lobbiesLoaded = true;
}

// Zero and negative values count as unset and give the fallback; larger ones are capped, so 25
// becomes 10 and 7 stays 7.
sint32 ClampDelay(sint32 v, sint32 fallback) {
    if (v <= 0)
        return fallback;
    return v > 10 ? 10 : v;
}

}  // namespace

State& GetState() { return g_state; }

// Going to None closes the UI and forgets the way back; any other screen puts the current one on
// the back stack first.
void Navigate(Screen s) {
    State& st = g_state;
    if (s == Screen::None) {
        st.backStack.clear();
        st.screen = Screen::None;
        return;
    }
    // The nickname screen is not remembered, so Back skips it: Browser, then Nickname, then
    // MyHostedGames leads straight back to Browser.
    if (st.screen != Screen::None && st.screen != Screen::Nickname)
        st.backStack.push_back(st.screen);
    st.screen = s;
    switch (s) {
        case Screen::Browser: FocusOnceNextFrame(4001); break;
        case Screen::MyHostedGames: FocusOnceNextFrame(4004); break;
        case Screen::AddOffer: FocusOnceNextFrame(4003); break;
        case Screen::JoinRequests: FocusOnceNextFrame(4005); break;
        case Screen::Prefs: FocusOnceNextFrame(4002); break;
        default: break;
    }
}

// False means there was nothing to go back to and the UI is now closed.
bool Back() {
    State& st = g_state;
    if (st.backStack.empty()) {
        st.screen = Screen::None;
        return false;
    }
    st.screen = st.backStack.back();
    st.backStack.pop_back();
    return true;
}

// Searches from the top, so the nearest earlier visit counts. With Browser, Prefs and Hub on the
// stack, PopTo(Prefs) shows Prefs and leaves only Browser. A screen that is not on the stack is
// shown all the same, with the stack emptied.
void PopTo(Screen s) {
    State& st = g_state;
    if (st.screen == s)
        return;
    size_t cut = 0;
    for (size_t i = st.backStack.size(); i-- > 0;) {
        if (st.backStack[i] == s) {
            cut = i;
            break;
        }
    }
    st.backStack.resize(cut);
    st.screen = s;
}

std::string GenerateAnonymousNickname() {
    static const char kConsonants[] = "bcdfghjkmnpqrstvwxyz";
    static const char kVowels[] = "aeiou";
    std::string name(8, ' ');
    // Consonants and vowels alternate to make a name that can be spoken, such as "Bakotemi". The
    // divisors 20 and 5 are the lengths of the two tables and must change with them.
    for (size_t i = 0; i < 8; ++i)
        name[i] = (i % 2 == 0) ? kConsonants[NextRandom() % 20] : kVowels[NextRandom() % 5];
    name[0] = (char)(name[0] - 'a' + 'A');
    return name;
}

// A saved nickname comes first. Otherwise the made-up name is reused, which lets OwnListing
// recognise the user's own sessions by handle.
std::string ResolvedNickname() {
    if (!g_state.nickname.empty())
        return g_state.nickname;
    if (g_anonymousNickname.empty())
        g_anonymousNickname = GenerateAnonymousNickname();
    return g_anonymousNickname;
}

// Gives the form in which handles are compared: "  Fox7 " becomes "fox7". Bytes are compared
// unsigned, so those of UTF-8 characters are not trimmed as if they were control codes, and only
// ASCII letters change case.
std::string NormalizeHandle(const std::string& handle) {
    size_t begin = 0, end = handle.size();
    while (begin < end && (uint8)handle[begin] <= 32)
        ++begin;
    while (end > begin && (uint8)handle[end - 1] <= 32)
        --end;
    std::string out = handle.substr(begin, end - begin);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    // Back off continuation bytes, then drop the lead byte whose sequence did not fit.
    while (cut > 0 && ((uint8)text[cut] & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// Loads the file on first use. The reference is to the shared list, which ReloadLobbyConfig
// refills in place, so pointers to its entries should not be kept.
const std::vector<QVNetplay::LobbyEntry>& GetConfiguredLobbies() {
    if (!g_lobbiesLoaded)
        LoadLobbies();
    return g_lobbies;
}

void ReloadLobbyConfig() { LoadLobbies(); }

std::string LobbyIniPath() {
    std::string dir = QVGetConfigDir().c_str();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return dir + "lobby.ini";
}

// The pointer leads into the vector and becomes invalid when games are added or removed. An empty
// id finds nothing.
HostedGame* FindHostedGame(const std::string& id) {
    if (id.empty())
        return nullptr;
    for (HostedGame& g : g_state.hostedGames)
        if (g.id == id)
            return &g;
    return nullptr;
}

std::string GenerateHostedGameId() {
    static const char kHex[] = "0123456789abcdef";
    std::string id(16, '0');
    for (char& c : id)
        c = kHex[NextRandom() % 16];
    return id;
}

void Initialize() {
    if (g_initialized)
        return;
    // Later calls return at once, so settings changed in memory are not overwritten from the
    // store.
    g_initialized = true;
    if (!g_lobbiesLoaded)
        LoadLobbies();

    State& st = g_state;
    KQRegistryAppKey key("Netplay", true, false);
    std::string text;
    if (ReadString(key, "Handle", text))
        st.nickname = CutUtf8(text, kMaxNicknameBytes);
    st.anonymous = key.getBool("Anonymous", false);
    st.notify.flashWindow = key.getBool("NotifyFlash", true);
    st.notify.desktopNotification = key.getBool("NotifySystem", true);
    st.notify.chime = key.getBool("NotifyChime", true);
    st.inputDelayLan = ClampDelay(key.getInt("InputDelayLan", 3), 3);
    st.inputDelayNet = ClampDelay(key.getInt("InputDelayNet", 4), 4);
    if (ReadString(key, "LastEntryCode", text))
        st.lastEntryCode = text;
    st.showSessionHUD = key.getBool("ShowSessionHUD", true);
    st.showBrowserArt = key.getBool("ShowBrowserArt", true);
    key.removeValue("AcceptMode");
    key.removeValue("AdvancedManualIp");
    key.removeValue("LastAddPreset");

    int count = key.getInt("GameCount", 0);
    // A negative count becomes 0 and one above 256 becomes 256, which bounds the loop whatever the
    // store holds.
    count = count < 0 ? 0 : (count > kMaxHostedGames ? kMaxHostedGames : count);
    st.hostedGames.clear();
    for (int i = 0; i < count; ++i) {
        HostedGame g;
        g.id = ReadString(key, GameValue(i, "_id").c_str());
        g.path = ReadString(key, GameValue(i, "_path").c_str());
        g.name = ReadString(key, GameValue(i, "_name").c_str());
        g.art = ReadString(key, GameValue(i, "_art").c_str());
        g.isPrivate = key.getBool(GameValue(i, "_private").c_str(), false);
        g.entryCode = ReadString(key, GameValue(i, "_code").c_str());
        (void)key.getBool(GameValue(i, "_enabled").c_str(), false);  // games start switched off
        g.enabled = false;
        g.config.hardwareMode = key.getInt(GameValue(i, "_hwMode").c_str(), 1);
        g.config.memoryMode = (uint32)key.getInt(GameValue(i, "_memMode").c_str(), 4);
        g.config.videoStandard = (uint32)key.getInt(GameValue(i, "_videoStd").c_str(), 0);
        g.config.basicEnabled = key.getBool(GameValue(i, "_basicEnabled").c_str(), false);
        // Checksums are stored as signed integers; the cast brings back values above 0x7FFFFFFF
        // that were saved as negative numbers.
        g.config.kernelCRC = (uint32)key.getInt(GameValue(i, "_kernelCRC").c_str(), 0);
        g.config.basicCRC = (uint32)key.getInt(GameValue(i, "_basicCRC").c_str(), 0);
        g.fileCRC = (uint32)key.getInt(GameValue(i, "_fileCRC").c_str(), 0);
        // The 64-bit stamp is stored in two halves. Going through uint32 keeps a low half saved as
        // -1 at 0xFFFFFFFF; sign extension would otherwise overwrite the high half.
        const uint32 lo = (uint32)key.getInt(GameValue(i, "_fileStampLo").c_str(), 0);
        const uint32 hi = (uint32)key.getInt(GameValue(i, "_fileStampHi").c_str(), 0);
        g.fileStamp = ((uint64)hi << 32) | lo;
        // An entry without a path or name is dropped. The games after it move up, and the next
        // save numbers them without a gap.
        if (g.path.empty() || g.name.empty())
            continue;
        // Lookups need an id, so an entry without one gets a new one. It reaches the store with
        // the next save.
        if (g.id.empty())
            g.id = GenerateHostedGameId();
        st.hostedGames.push_back(std::move(g));
    }
}

void SaveToRegistry() {
    const State& st = g_state;
    {
        // Lives in a block of its own, so the key is closed before the flush at the end.
        KQRegistryAppKey key("Netplay", true, false);
        WriteString(key, "Handle", st.nickname);
        key.setBool("Anonymous", st.anonymous);
        key.setBool("NotifyFlash", st.notify.flashWindow);
        key.setBool("NotifySystem", st.notify.desktopNotification);
        key.setBool("NotifyChime", st.notify.chime);
        key.setInt("InputDelayLan", st.inputDelayLan);
        key.setInt("InputDelayNet", st.inputDelayNet);
        WriteString(key, "LastEntryCode", st.lastEntryCode);
        key.setBool("ShowSessionHUD", st.showSessionHUD);
        key.setBool("ShowBrowserArt", st.showBrowserArt);
        // Clears all slots before writing. If the list shrank from five games to three, the values
        // of Game3 and Game4 would otherwise stay in the store.
        for (int i = 0; i < kSavedGameSlots; ++i)
            for (const char* suffix : kGameSuffixes)
                key.removeValue(GameValue(i, suffix).c_str());
        // Games beyond the first 256 remain in memory but are not saved.
        const int count = st.hostedGames.size() > (size_t)kMaxHostedGames ? kMaxHostedGames
                                                                          : (int)st.hostedGames.size();
        key.setInt("GameCount", count);
        for (int i = 0; i < count; ++i) {
            const HostedGame& g = st.hostedGames[(size_t)i];
            WriteString(key, GameValue(i, "_id").c_str(), g.id);
            WriteString(key, GameValue(i, "_path").c_str(), g.path);
            WriteString(key, GameValue(i, "_name").c_str(), g.name);
            WriteString(key, GameValue(i, "_art").c_str(), g.art);
            key.setBool(GameValue(i, "_private").c_str(), g.isPrivate);
            WriteString(key, GameValue(i, "_code").c_str(), g.entryCode);
            key.setBool(GameValue(i, "_enabled").c_str(), g.enabled);
            key.setInt(GameValue(i, "_hwMode").c_str(), g.config.hardwareMode);
            key.setInt(GameValue(i, "_memMode").c_str(), (int)g.config.memoryMode);
            key.setInt(GameValue(i, "_videoStd").c_str(), (int)g.config.videoStandard);
            key.setBool(GameValue(i, "_basicEnabled").c_str(), g.config.basicEnabled);
            key.setInt(GameValue(i, "_kernelCRC").c_str(), (int)g.config.kernelCRC);
            key.setInt(GameValue(i, "_basicCRC").c_str(), (int)g.config.basicCRC);
            key.setInt(GameValue(i, "_fileCRC").c_str(), (int)g.fileCRC);
            key.setInt(GameValue(i, "_fileStampLo").c_str(), (int)(uint32)g.fileStamp);
            key.setInt(GameValue(i, "_fileStampHi").c_str(), (int)(uint32)(g.fileStamp >> 32));
        }
    }
    // Reports its own outcome and never throws; a failed write is not the caller's concern.
    QVRegistryFlushToDisk();
}

void Shutdown() {
    // Without a prior Initialize the state holds only defaults, and saving it would wipe the
    // user's settings.
    if (g_initialized)
        SaveToRegistry();
    // Replaced in place, so references from GetState stay valid but now see an empty state. The
    // lobby list is kept and not loaded again by the next Initialize.
    g_state = State();
    g_anonymousNickname.clear();
    g_initialized = false;
}

// A fixed value other than zero makes names and ids repeatable; zero makes the next draw seed from
// the clock again.
void SetRandomStateForTests(uint32 state) { g_random = state; }

}  // namespace QVNetplayUI
