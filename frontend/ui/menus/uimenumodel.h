// The menu model: what a menu of the bar holds while it is open. A builder fills an empty
// menu on the frame the menu opens; the bar keeps that build until the menu closes and draws
// it each frame. An item's action runs after the frame's menus are drawn and reads the state
// it acts on when it runs.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QVUIMenu;

struct QVUIMenuItem {
    enum class Kind { Action, Separator, Submenu };
    Kind mKind = Kind::Action;
    std::string mTitle;
    // The shortcut text shown beside the title (empty: none).
    std::string mShortcut;
    // The registered command whose shortcut the item shows; a right click offers to rebind it.
    std::string mCommand;
    // Shown on hover, also while disabled (why a service is missing).
    std::string mTooltip;
    bool mbChecked = false;
    bool mbEnabled = true;
    std::function<void()> mAction;
    std::unique_ptr<QVUIMenu> mpSubmenu;
};

class QVUIMenu {
public:
    // Appends an action item; a null shortcut shows none.
    QVUIMenuItem& AddItem(std::string title, const char* shortcut, bool checked, bool enabled,
                          std::function<void()> action);
    void AddSeparator();
    // Appends a submenu item and returns its empty menu.
    QVUIMenu& AddSubmenu(std::string title, bool enabled = true);

    const std::vector<QVUIMenuItem>& GetItems() const { return mItems; }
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
