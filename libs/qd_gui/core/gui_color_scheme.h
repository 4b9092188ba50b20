#pragma once
// A colour scheme: 45 roles by 3 groups of 8-bit RGB colours, each entry
// with a flag saying whether it was set here (entries not set here follow
// the parent scheme). The application holds the active scheme; a widget or
// window may hold a scheme of its own that overrides single entries.
//
// The entries, the owners and the inheritance are here; the built-in
// schemes, their names and the owner's notification on a change come with
// the drawing work.

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_vec.h"

class GuiApp;
class GuiWidget;

class GuiColorScheme : public CoreBaseObject {
public:
    enum Scheme : int { SCHEME_DARK = 0, SCHEME_LIGHT = 1 };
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
    GuiColorScheme(const GuiColorScheme&) = default;
    GuiColorScheme& operator=(const GuiColorScheme&) = default;
    ~GuiColorScheme() override = default;
    CORE_DECLARE_CLASS(GuiColorScheme, CoreBaseObject)

    const RUzuzVec3<unsigned char>& get_color(const Group& group, const Role& role) const;
    void set_color(const Group& group, const Role& role, const unsigned char& r, const unsigned char& g,
                   const unsigned char& b);
    void set_color(const Group& group, const Role& role, const RUzuzVec3<unsigned char>& color);
    bool is_set(const Group& group, const Role& role) const;
    // Takes the parent's colour for every entry not set here.
    void update(const GuiColorScheme& parent);

    GuiWidget* get_owner_widget() const { return m_owner_widget; }
    GuiApp* get_owner_application() const { return m_owner_application; }

private:
    // Outside the table: out-of-range requests read this.
    static int index_of(const Group& group, const Role& role);

    struct Entry {
        RUzuzVec3<unsigned char> color;
        bool is_set = false;
    };
    Entry m_entries[s_entry_count];
    GuiWidget* m_owner_widget = nullptr;
    GuiApp* m_owner_application = nullptr;
};
