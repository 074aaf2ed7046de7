// The menu model: what a menu of the bar holds while it is open. A builder fills an empty
// menu on the frame the menu opens; the bar keeps that build until the menu closes and draws
// it each frame. An item's action runs after the frame's menus are drawn and reads the state
// it acts on when it runs. A custom item draws itself into the open menu each frame and acts at
// once (a browser whose contents another part of the program keeps, such as the shader presets).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QVUIMenu;

struct QVUIMenuItem {
    enum class Kind { Action, Separator, Submenu, Custom };
    Kind mKind = Kind::Action;
    std::string mTitle;
    // The shortcut text shown beside the title (empty: none).
    std::string mShortcut;
    // The registered command whose shortcut the item shows; a right click offers to rebind it.
    std::string mCommand;
    // Shown on hover of an action or submenu item, also while disabled (why a service is missing).
    std::string mTooltip;
    bool mbChecked = false;
    bool mbEnabled = true;
    std::function<void()> mAction;
    std::unique_ptr<QVUIMenu> mpSubmenu;
    // A custom item's drawing.
    std::function<void()> mDraw;
};

class QVUIMenu {
public:
    // Appends an action item; a null shortcut shows none.
    QVUIMenuItem& AddItem(std::string title, const char* shortcut, bool checked, bool enabled,
                          std::function<void()> action);
    void AddSeparator();
    // Appends a submenu item and returns its empty menu.
    QVUIMenu& AddSubmenu(std::string title, bool enabled = true);
    // Appends an item that draws itself; its title only names it for Find.
    void AddCustom(std::string title, std::function<void()> draw);

    const std::vector<QVUIMenuItem>& GetItems() const { return mItems; }
    // The item appended last (a submenu's holder, to give it a tooltip).
    QVUIMenuItem& LastItem() { return mItems.back(); }
    // The item reached through submenus by its titles; null when there is none.
    const QVUIMenuItem* Find(std::initializer_list<const char*> path) const;

private:
    std::vector<QVUIMenuItem> mItems;
};

using QVUIMenuBuilder = void (*)(QVUIMenu& menu);

// Titles are kept to 279 bytes; a cut never splits a UTF-8 character.
constexpr size_t kQVUIMenuTitleMax = 279;
std::string QVUIMenuCutTitle(std::string title);
// printf-style formatting of a title, then the cut above.
std::string QVUIMenuFormatTitle(const char* format, ...) __attribute__((format(printf, 1, 2)));
