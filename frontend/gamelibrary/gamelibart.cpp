// Cover art: the pictures a scan met matched to the games by file name and place.
#include <frontend/gamelibrary/gamelibrary.h>

#include <string>
#include <unordered_map>

namespace gamelibart {

// Both members refer into the caller's image path list, so they are valid only while that list is
// unchanged.
struct ImageInfo {
    const KQStringW* path;
    KQStringSpanW folder;
};

// The file name after the last '/', cut before its last '.', ASCII letters lower-cased.
std::wstring ImageKey(const KQStringW& path) {
    const size_t slash = path.rfind(L'/');
    KQStringSpanW name = slash == KQStringW::npos ? path.span() : path.span().subspan(slash + 1);
    // "/art/Zork.v2.PNG" gives "zork.v2"; a name without a dot is kept whole.
    const size_t dot = name.rfind(L'.');
    if (dot != KQStringW::npos)
        name = name.subspan(0, dot);
    return LowerWString(KQStringW(name));
}

bool Below(const KQStringSpanW& folder, const KQStringW& gameFolder) {
    // The size test also guards the index. The '/' test keeps "/games/ab" from counting as below
    // "/games/a", and a folder is not below itself.
    return folder.size() > gameFolder.size() && folder.starts_with(gameFolder.span()) &&
           folder[gameFolder.size()] == L'/';
}

}  // namespace gamelibart

void QVGameLibrary::MatchArt(std::vector<GameEntry>& games, const std::vector<KQStringW>& imagePaths) const {
    MatchArtFor(games, imagePaths, settings.CrossFolderArt);
}

void QVGameLibrary::MatchArtFor(std::vector<GameEntry>& games, const std::vector<KQStringW>& imagePaths,
                                bool crossFolderArt) {
    using namespace gamelibart;
    // One table lookup per name replaces a search of all images for each game. Each list keeps the
    // order of imagePaths, so among equal matches the earlier image wins.
    std::unordered_map<std::wstring, std::vector<ImageInfo>> table;
    table.reserve(imagePaths.size());
    for (const KQStringW& path : imagePaths) {
        const size_t slash = path.rfind(L'/');
        const KQStringSpanW folder = slash == KQStringW::npos ? KQStringSpanW() : path.span().subspan(0, slash);
        table[ImageKey(path)].push_back({&path, folder});
    }
    if (table.empty())
        return;

    for (GameEntry& game : games) {
        // Art that is already set is kept.
        if (!game.artPath.empty())
            continue;
        // The display name is tried only when the canonical name led to no picture.
        for (const KQStringW* name : {&game.canonicalName, &game.displayName}) {
            const auto it = table.find(LowerWString(*name));
            if (it == table.end())
                continue;
            const std::vector<ImageInfo>& list = it->second;
            const ImageInfo* chosen = nullptr;
            for (const ImageInfo& image : list) {
                // An image beside the game beats one in a subfolder, even if it was met later. For
                // a game in "/g", "/g/zork.png" is chosen before "/g/art/zork.png".
                if (image.folder == game.folder.span()) {
                    chosen = &image;
                    break;
                }
            }
            for (size_t i = 0; !chosen && i < list.size(); ++i) {
                if (Below(list[i].folder, game.folder))
                    chosen = &list[i];
            }
            // The last resort is the first image of that name from anywhere, and only if the
            // setting allows it.
            if (!chosen && crossFolderArt)
                chosen = &list.front();
            if (chosen) {
                game.artPath = *chosen->path;
                break;
            }
        }
    }
}
