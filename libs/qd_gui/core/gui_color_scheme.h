#pragma once
// A colour scheme: 45 roles by 3 groups of 8-bit RGB colours, entry
// role x 3 + group, each with a flag saying whether it was set here
// (entries not set here follow the parent scheme through update). The
// application holds the active scheme; a widget or window may hold a
// scheme of its own that overrides single entries. set_color notifies the
// owner, which redraws and passes the change down the tree. GUI thread
// only, but the two built-in schemes are built once, safely, on first use.
//
// A copy keeps the owner of the scheme it copies; an owner that went away
// meanwhile is notified of nothing.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiWidget;
class GuiWidgetHandle;

class GuiColorScheme {
public:
    enum Scheme : int { SCHEME_DARK = 0, SCHEME_LIGHT = 1, SCHEME_COUNT = 2 };
    enum Group : int { GROUP_NORMAL = 0, GROUP_DISABLED = 1, GROUP_HIGHLIGHTED = 2, GROUP_COUNT = 3 };
    enum Role : int {
        ROLE_WINDOW, ROLE_BACKGROUND, ROLE_BUTTON, ROLE_BORDER, ROLE_LIGHT, ROLE_SHADOW, ROLE_MARK, ROLE_BASE,
        ROLE_TEXT, ROLE_OVERRIDDEN, ROLE_REFERENCED, ROLE_TEXT_STRONG, ROLE_FIELD_TEXT, ROLE_CHANNEL_RED,
        ROLE_CHANNEL_GREEN, ROLE_CHANNEL_BLUE, ROLE_CHANNEL_ALPHA, ROLE_CHANNEL_LUMINANCE, ROLE_SELECTION,
        ROLE_SELECTED_TEXT, ROLE_PROGRESS, ROLE_PROGRESS_TEXT, ROLE_PROGRESS_TEXT_ON_BAR, ROLE_GRAPH_GRID_ZERO,
        ROLE_GRAPH_VISIBLE_RANGE, ROLE_GRAPH_GRID_LINE, ROLE_GRAPH_SHADE, ROLE_GRAPH_BACKGROUND,
        ROLE_GRAPH_CURRENT_FRAME, ROLE_GRAPH_GRID_TEXT, ROLE_SYNTAX_KEYWORD_1, ROLE_SYNTAX_KEYWORD_2,
        ROLE_SYNTAX_KEYWORD_3, ROLE_SYNTAX_COMMENT, ROLE_SYNTAX_COMMENT_BLOCK, ROLE_SYNTAX_NUMBER,
        ROLE_SYNTAX_DELIMITED, ROLE_SYNTAX_SPECIAL, ROLE_SHADE_1, ROLE_SHADE_2, ROLE_SHADE_3, ROLE_SHADE_4,
        ROLE_TAB_TEXT, ROLE_TAB_TEXT_CURRENT, ROLE_LIST_ITEM, ROLE_COUNT
    };
    static constexpr int s_entry_count = int(GROUP_COUNT) * int(ROLE_COUNT);

    // Without owner, every entry black and not set.
    GuiColorScheme();
    // The application's scheme.
    explicit GuiColorScheme(GuiApp& app);
    // A widget's own scheme: starts with the colours (not the flags) of the
    // widget's effective scheme.
    explicit GuiColorScheme(GuiWidget& widget);
    GuiColorScheme(const GuiColorScheme& other);
    GuiColorScheme& operator=(const GuiColorScheme& other);
    virtual ~GuiColorScheme();

    // A group or role outside the table reads a fixed black entry.
    const RUzuzVec3<unsigned char>& get_color(const Group& group, const Role& role) const;
    void get_color(const Group& group, const Role& role, unsigned char& r, unsigned char& g, unsigned char& b) const;
    // Writes the entry, sets its flag and notifies the owner; a group or
    // role outside the table changes nothing (with a warning).
    void set_color(const Group& group, const Role& role, const unsigned char& r, const unsigned char& g,
                   const unsigned char& b);
    void set_color(const Group& group, const Role& role, const RUzuzVec3<unsigned char>& color);
    bool is_set(const Group& group, const Role& role) const;
    // Copies every entry with its flag; no notification.
    void set(const GuiColorScheme& other);
    // Takes the parent's colour for every entry not set here; no notification.
    void update(const GuiColorScheme& parent);

    GuiWidget* get_owner_widget() const;
    GuiApp* get_owner_application() const { return m_owner_application ? *m_owner_application : nullptr; }

    // A built-in scheme; null for an unknown value.
    static const GuiColorScheme* get_scheme(const Scheme& scheme);
    // "SCHEME_" + name in upper case against the built-in names; null when
    // neither.
    static const GuiColorScheme* get_scheme(const CoreString& name);
    // "SCHEME_DARK", "SCHEME_LIGHT", empty otherwise.
    static CoreString get_scheme_name(const Scheme& scheme);

private:
    static int index_of(const Group& group, const Role& role);
    void update_owner();

    struct Entry {
        RUzuzVec3<unsigned char> color;
        bool is_set = false;
    };
    Entry m_entries[s_entry_count];
    // Shared by copies; reads null once the widget is destroyed.
    std::shared_ptr<const GuiWidgetHandle> m_owner_widget;
    // Reads null once the application's own scheme went with it.
    std::shared_ptr<GuiApp*> m_owner_application;
    bool m_holds_application_link = false;
};
