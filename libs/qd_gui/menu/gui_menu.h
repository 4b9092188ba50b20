#pragma once
// The popup and pull-down menu of the toolkit: a widget living in an FLTK
// menu window of its own (GuiMenuRouter), owned by the widget given at
// construction (a parent menu for sub-menus), holding an ordered list of
// GuiMenuItem entries.
//
// Model: adding operations go to the last "more ..." menu of the overflow
// chain (a menu keeps max line count + 1 entries before its "more ..."
// entry). Layout: four columns (marks, icons, labels, shortcuts) measured
// only when the entries changed. Popup: popup() grabs the input and runs
// the application's event check until the menu closes; sub-menus open after
// a hover delay (s_sub_menu_show_delay) or at once with the Right key.
// Filter: typing in an open top-level menu narrows it to the matching
// entries of the whole menu tree; fewer than 25 matches become one flat
// list under their menu paths.
// Scrolling: a menu kept inside a window shorter than itself is cut to the
// window's height and scrolls, with arrow strips at its ends (hovering one
// scrolls that way), the wheel, and the keys bringing the highlighted entry
// into view.
//
// While a popup runs, the application deletes nothing (destroyed widgets
// wait), so an action or a listener may destroy the menu or its owner, or
// empty the menu: the popup notices and ends without touching an entry.
//
// Events raised on the menu (no payload): "EVT_ID_MENU_SHOW",
// "EVT_ID_MENU_HIDE", "EVT_ID_MENU_FOCUS_OUT", "EVT_ID_MENU_CLICK" (read the
// chosen entry with get_last_selected_item), "EVT_ID_MENU_SELECTION_CHANGED"
// and "EVT_ID_MENU_KEY_PRESSED". GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/menu/gui_menu_item.h"

class Fl_Window;
class GuiFont;
class GuiMenuButton;
class GuiMenuRouter;
class GuiWidgetDc;

namespace GuiMenuEvents {
inline constexpr const char* s_menu_show = "EVT_ID_MENU_SHOW";
inline constexpr const char* s_menu_hide = "EVT_ID_MENU_HIDE";
inline constexpr const char* s_menu_focus_out = "EVT_ID_MENU_FOCUS_OUT";
inline constexpr const char* s_menu_click = "EVT_ID_MENU_CLICK";
inline constexpr const char* s_menu_selection_changed = "EVT_ID_MENU_SELECTION_CHANGED";
inline constexpr const char* s_menu_key_pressed = "EVT_ID_MENU_KEY_PRESSED";
}  // namespace GuiMenuEvents

class GuiMenu : public GuiWidget {
public:
    enum Anchor : int { MENU_ANCHOR_LEFT = 0, MENU_ANCHOR_RIGHT = 1, MENU_ANCHOR_TOP = 2, MENU_ANCHOR_BOTTOM = 3 };

    // One match of the filter's visibility pass.
    struct filters_items_and_path {
        CoreString path;
        GuiMenuItem* item = nullptr;
        GuiMenuItem* section = nullptr;  // the separator heading the entry's section
    };

    // An empty hidden menu owned by owner (which must not be null; a parent
    // menu for sub-menus), 10 by 10.
    explicit GuiMenu(GuiWidget* owner);
    CORE_DECLARE_CLASS(GuiMenu, GuiWidget)

    // ---- Virtual operations ----------------------------------------------------------
    // Raises "EVT_ID_MENU_SHOW"; shows the window only when there are entries.
    void show() override;
    // Raises "EVT_ID_MENU_HIDE" when it was shown.
    void hide() override;
    // Computes the size first when the entries changed.
    const RUzuzVec2<int>& get_size() const override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // Position (screen coordinates) and size of the menu and its window.
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    bool is_visible() const override { return true; }
    // Ignored: containers clip their children, a menu has a window of its own.
    void set_clip_region(const int&, const int&, const int&, const int&) override {}
    // Null (what destroy does) detaches the menu from the entries that open
    // it and hides its window.
    void set_parent(GuiWidget* parent) override;
    // Empties the menu and drops all its event connections.
    virtual void remove_all_items();
    // Called just before the menu (or a sub-menu) is placed and shown.
    virtual void on_popup_menu() {}

    // ---- Building ----------------------------------------------------------------------
    GuiMenuItem* add_item(const CoreString& name);
    GuiMenuItem* add_item(GuiAction& action, const CoreString& name);
    GuiMenuItem* add_separator(const CoreString& title);
    // The new sub-menu (owned by its entry).
    GuiMenu* add_sub_menu(const CoreString& name, const GuiImage* image);
    // Attaches sub_menu (not owned); returns it.
    GuiMenu* add_sub_menu(GuiMenu* sub_menu, const CoreString& name, const GuiImage* image);
    GuiMenuRadioGroup* create_radio_group();
    // False when the entry is not in the current list.
    bool remove_item(GuiMenuItem* item);
    bool remove_sub_menu(GuiMenu* sub_menu);
    bool move_item(GuiMenuItem* item, GuiMenuItem* reference, const bool& after);
    void enable_all_items();
    void disable_all_items();
    // Below 2: computed from the screen.
    void set_max_line_count(const unsigned& count);
    // The work area's height under the pointer / 17 - 3 on first use; at
    // least 2.
    int get_max_line_count();

    // ---- Queries -------------------------------------------------------------------------
    // The current list: all entries, or the filtered list while filtering.
    const CoreVector<GuiMenuItem*>& get_items() const { return *m_current_list; }
    GuiMenuItem* get_item(const CoreString& name) const;
    GuiMenuItem* get_highlighted_item() const;
    const int& get_highlighted_index() const { return m_highlighted; }
    GuiMenuItem* get_last_selected_item() const { return m_last_selected; }
    GuiMenuItem* get_parent_item() const { return m_parent_item; }
    GuiMenu* get_parent_menu() const;
    GuiMenu* get_main_menu();
    GuiMenu* get_open_sub_menu() const { return m_open_sub_menu; }
    const bool& is_sub_menu() const { return m_is_sub_menu; }
    const int& get_open_state() const { return m_open_state; }
    // 1 sub-menus open to the right, 0 to the left.
    const int& get_sub_menu_direction() const { return m_sub_menu_direction; }
    const int& get_popup_x() const { return m_popup_x; }
    const int& get_popup_y() const { return m_popup_y; }
    // The entry's top inside the menu: 8 plus the line heights above it.
    // The measures below are computed first when the entries changed.
    int get_y_from_index(const int& index) const;
    const CoreVector<int>& get_line_heights() const
    {
        get_size();
        return m_line_heights;
    }
    const int& get_check_column_width() const
    {
        get_size();
        return m_check_width;
    }
    const int& get_icon_column_width() const
    {
        get_size();
        return m_icon_width;
    }
    const int& get_label_column_width() const
    {
        get_size();
        return m_label_width;
    }
    const int& get_shortcut_column_width() const
    {
        get_size();
        return m_shortcut_width;
    }

    // ---- Actions ---------------------------------------------------------------------------
    // Stored on the top menu of the chain.
    void set_last_triggered_action(GuiAction* action);
    GuiAction* get_last_triggered_action() const;
    // Calls the stored action with the menu as widget; false without one.
    bool repeat_last_action();

    // ---- Popup -------------------------------------------------------------------------------
    // Shows the menu at (x, y) inside the work area and returns once it closed.
    void popup(const int& x, const int& y);
    // Next to the widget (screen position of its window plus its position).
    void popup(GuiWidget& widget, const Anchor& anchor, const int& dx, const int& dy);
    // Set while popup runs on this menu.
    const bool& is_popup_running() const { return m_popup_running; }
    // The buttons of the menu bar the menu belongs to.
    void set_menu_bar_buttons(const CoreVector<GuiMenuButton*>& buttons) { m_menu_bar_buttons = buttons; }
    const CoreVector<GuiMenuButton*>& get_menu_bar_buttons() const { return m_menu_bar_buttons; }

    // ---- Filter --------------------------------------------------------------------------------
    void set_enable_filter(const bool& enabled, const int& = 0) { m_filter_enabled = enabled; }
    const bool& is_filter_enabled() const { return m_filter_enabled; }
    const bool& is_filtering() const { return m_filtering; }
    const CoreString& get_filter_text() const { return m_filter_text; }
    GuiMenuItem* get_filter_item() const { return m_filter_item; }
    GuiMenuItem* get_results_header() const { return m_results_header.get(); }
    GuiMenuItem* get_no_results_item() const { return m_no_results_item.get(); }
    const CoreVector<CoreString>& get_highlight_words() const { return m_highlight_words; }
    void add_filter_item();
    void remove_filter_item();
    // Every filter word starts a word of the text (at its start or at a
    // camel-case start); an empty filter matches everything.
    static bool is_visible_by_filter(CoreString text, CoreString filter);

    // ---- Process-wide state ------------------------------------------------------------------
    static void set_sub_menu_show_delay(const unsigned& milliseconds) { s_sub_menu_show_delay = milliseconds; }
    static unsigned get_sub_menu_show_delay() { return s_sub_menu_show_delay; }
    static GuiMenu* get_current_actived_menu() { return s_current_actived_menu; }
    static const CoreString& get_last_item_tip() { return s_last_item_tip; }

    static const GuiImage* m_checker_icon;
    static const GuiImage* m_checker_selected_icon;
    static const GuiImage* m_radio_off_icon;
    static const GuiImage* m_radio_off_selected_icon;
    static const GuiImage* m_radio_on_icon;
    static const GuiImage* m_radio_on_selected_icon;
    static unsigned s_sub_menu_show_delay;
    static GuiMenu* s_current_actived_menu;
    static CoreString s_last_item_tip;

protected:
    ~GuiMenu() override;
    void widget_redraw() override;
    Fl_Group* get_group() const override;
    // The menu is no part of its owner's layout or clipping.
    void apply_constraints(const int&, const int&, const int&, const int&) override {}
    void apply_clipping() override {}
    void draw_menu(GuiWidgetDc& dc);

private:
    friend class GuiMenuItem;
    friend class GuiMenuRouter;
    friend class GuiMenuTestAccess;
    struct HoverWatch;

    // The height of each arrow strip of a scrolling menu; the scroll of a
    // wheel notch and of a timer tick over a strip.
    static constexpr int s_scroll_strip = 14;
    static constexpr int s_wheel_scroll = 51;
    static constexpr int s_hover_scroll = 6;

    // Model.
    GuiMenu* target_for_add();
    void check_overflow();
    GuiMenuItem* append(std::unique_ptr<GuiMenuItem> item);
    void setup_sub_menu(GuiMenu& sub_menu, GuiMenuItem& entry);
    void connect_sub_menu(GuiMenu& sub_menu);
    void destroy_item(GuiMenuItem* item);
    void forget_item(GuiMenuItem* item);
    void forget_menu(GuiMenu* menu);
    void detach_from_entries();
    void reconnect_sub_menus();

    // Layout and drawing.
    void compute_size();
    void compute_item_size(GuiMenuItem* item);
    void draw_highlighted_word_line(GuiWidgetDc& dc, const CoreString& text, const CoreVector<CoreString>& words,
                                    const bool& case_sensitive, const GuiFont& font, const int& x, const int& y,
                                    GuiColorScheme::Role role, const int& start, const int& length);

    // Popup and interaction.
    void hide_silent();
    void hide_window();
    void focus_out();
    void focus_out_recursively();
    void set_sel_box(const int& index, bool notify);
    void popup_submenu_candidate();
    void popup_submenu(const int& y);
    // Scrolling: the entries' shift down from where they lie unscrolled,
    // the entry under a screen row (-1: none, or an arrow strip), and the
    // scroll offset clamped to what the entries need.
    int scroll_shift() const;
    int max_scroll() const;
    int entry_at(const int& screen_y) const;
    // 1 over the lower strip, -1 over the upper one, else 0.
    int scroll_strip_at(const int& screen_y) const;
    bool scroll_to(const int& offset);
    void scroll_into_view(const int& index);
    void highlight_under_pointer();
    GuiMenu* get_candidate_sub_menu() const;
    void choose(GuiMenuItem* item, const bool& record);
    void show_tip(const GuiMenuItem& item);
    void clear_tip();
    bool is_mouse_inside() const;
    static void submenu_timer(void* menu);
    void on_submenu_show(GuiMenu& sender, const CoreString&, void*);
    void on_submenu_hide(GuiMenu& sender, const CoreString&, void*);
    void on_submenu_focus_out(GuiMenu& sender, const CoreString&, void*);
    void on_submenu_click(GuiMenu& sender, const CoreString&, void*);
    void on_submenu_selection_changed(GuiMenu& sender, const CoreString&, void*);

    // Filter.
    void refresh_filter_label();
    bool on_key_pressed();
    void set_and_refresh_items_visibility(const CoreString& filter, CoreVector<filters_items_and_path>& results,
                                          const CoreString& path, const bool& force);
    void add_highlight_words(const CoreString& filter);
    // is_visible_by_filter without copying its texts.
    static bool matches_filter(const CoreString& text, const CoreString& filter);
    void clear_temporary_separators();

    bool m_highlight_case_sensitive = false;
    CoreVector<CoreString> m_highlight_words;
    int m_open_state = 0;
    Fl_Window* m_previous_grab = nullptr;
    int m_max_line_count = -1;
    int m_highlighted = -1;
    GuiMenuItem* m_last_selected = nullptr;
    CoreVector<GuiMenuItem*>* m_current_list;
    GuiMenu* m_overflow_menu = nullptr;
    mutable bool m_size_dirty = true;
    bool m_is_sub_menu = false;
    GuiMenuItem* m_parent_item = nullptr;
    GuiAction* m_last_triggered_action = nullptr;
    int m_sub_menu_direction = 1;
    int m_check_width = 0;
    int m_icon_width = 0;
    int m_label_width = 0;
    int m_shortcut_width = 0;
    CoreVector<int> m_line_heights;
    CoreVector<GuiMenuRadioGroup*> m_radio_groups;
    GuiMenu* m_open_sub_menu = nullptr;
    int m_sub_menu_candidate = -1;
    std::unique_ptr<HoverWatch> m_hover_watch;
    bool m_filter_enabled = true;
    bool m_filtering = false;
    GuiMenuItem* m_filter_item = nullptr;
    std::unique_ptr<GuiMenuItem> m_results_header;
    std::unique_ptr<GuiMenuItem> m_no_results_item;
    CoreString m_filter_text;
    int m_popup_x = 0;
    int m_popup_y = 0;
    CoreVector<GuiMenuItem*> m_filtered_list;
    CoreVector<GuiMenuItem*> m_all_entries;
    CoreVector<GuiMenuItem*> m_temporary_separators;
    CoreVector<GuiMenuButton*> m_menu_bar_buttons;

    // Ownership behind the lists: entries (m_all_entries, the filter item,
    // the temporary separators) and radio groups.
    std::vector<std::unique_ptr<GuiMenuItem>> m_item_storage;
    std::vector<std::unique_ptr<GuiMenuRadioGroup>> m_group_storage;
    // The entries this menu is attached to as a sub-menu.
    CoreVector<GuiMenuItem*> m_attached_to;
    std::unique_ptr<GuiMenuRouter> m_menu_router;
    mutable Fl_Group* m_menu_group = nullptr;
    bool m_popup_running = false;
    bool m_in_visibility_pass = false;
    bool m_timer_added = false;
    // The tallest the menu's window may be (0: no limit), the entries'
    // whole height, and how far they are scrolled up.
    int m_view_limit = 0;
    int m_content_height = 0;
    int m_scroll = 0;
    bool m_scrollable = false;
    // Set once the pointer moved onto an arrow strip: only then it scrolls.
    int m_strip_hover = 0;
};
