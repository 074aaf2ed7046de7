/*
 * Builds the tree of items that a menu shows and looks items up in it by title. Every titled item
 * passes through QVUIMenuCutTitle, so stored titles have a bounded length and Find compares
 * against the cut text. Submenus are owned by their item through a pointer, which nests menus to
 * any depth.
 */
#include <frontend/ui/menus/uimenumodel.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

QVUIMenuItem& QVUIMenu::AddItem(std::string title, const char* shortcut, bool checked, bool enabled,
                                std::function<void()> action) {
    QVUIMenuItem& item = mItems.emplace_back();
    item.mTitle = QVUIMenuCutTitle(std::move(title));
    if (shortcut)
        item.mShortcut = shortcut;
    item.mbChecked = checked;
    item.mbEnabled = enabled;
    item.mAction = std::move(action);
    // The reference points into the vector, so finish setting its fields before another item is
    // appended to this menu.
    return item;
}

void QVUIMenu::AddSeparator() {
    mItems.emplace_back().mKind = QVUIMenuItem::Kind::Separator;
}

QVUIMenu& QVUIMenu::AddSubmenu(std::string title, bool enabled) {
    QVUIMenuItem& item = mItems.emplace_back();
    item.mKind = QVUIMenuItem::Kind::Submenu;
    item.mTitle = QVUIMenuCutTitle(std::move(title));
    item.mbEnabled = enabled;
    item.mpSubmenu = std::make_unique<QVUIMenu>();
    // The submenu lives on the heap, so this reference stays valid while the parent menu grows,
    // unlike a reference to the item.
    return *item.mpSubmenu;
}

void QVUIMenu::AddCustom(std::string title, std::function<void()> draw) {
    QVUIMenuItem& item = mItems.emplace_back();
    item.mKind = QVUIMenuItem::Kind::Custom;
    item.mTitle = QVUIMenuCutTitle(std::move(title));
    item.mDraw = std::move(draw);
}

const QVUIMenuItem* QVUIMenu::Find(std::initializer_list<const char*> path) const {
    const QVUIMenu* menu = this;
    const QVUIMenuItem* found = nullptr;
    for (const char* title : path) {
        if (!menu)
            return nullptr;
        found = nullptr;
        for (const QVUIMenuItem& item : menu->mItems) {
            // The first item with the title wins, so a later duplicate cannot be reached.
            if (item.mKind != QVUIMenuItem::Kind::Separator && item.mTitle == title) {
                found = &item;
                break;
            }
        }
        if (!found)
            return nullptr;
        // Null for an item without a submenu, so a path that goes on past it yields null. An empty
        // path also yields null.
        menu = found->mpSubmenu.get();
    }
    return found;
}

std::string QVUIMenuCutTitle(std::string title) {
    if (title.size() <= kQVUIMenuTitleMax)
        return title;
    size_t cut = kQVUIMenuTitleMax;
    // Back off over continuation bytes to the start of the character that does not fit.
    while (cut > 0 && ((unsigned char)title[cut] & 0xC0) == 0x80)
        --cut;
    title.resize(cut);
    return title;
}

std::string QVUIMenuFormatTitle(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Output beyond 1023 bytes is dropped here, well above the title limit, so the final cut still
    // decides where the title ends.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return QVUIMenuCutTitle(buffer);
}
