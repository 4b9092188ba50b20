#pragma once
// The horizontal strip of controls that panels, browsers and editors put
// above or below their content. It holds an ordered list of items (buttons,
// check buttons, list buttons, menu buttons, number fields, the caller's
// widgets, separators and nested toolbars), each packed against its left or
// right end, lays them out itself, stretches one chosen widget over the free
// room, and offers the items that do not fit through a small add-on button
// at its right end that pops up a menu of them.
//
// It can be folded to a 6-pixel strip by the small button at its left end
// and unfolded by a click on the strip; both changes raise events so that
// the owner re-lays its content. Its style says on which side of the
// content it sits (it only chooses the arrows).
//
// The layout computes the items' rectangles; the next draw moves and shows
// the widgets. A widget that leaves the toolbar (destroyed, or moved to
// another parent) leaves its item with it.
//
// Showing and hiding raise "EVT_ID_WIDGET_SHOW" and "EVT_ID_WIDGET_HIDE" on
// the toolbar once its state changed, so that an owning panel follows.
// GUI thread only.

#include <memory>

#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiIcon;
class GuiImage;
class GuiListButton;
class GuiMenu;
class GuiMenuButtonGroup;
class GuiNumberField;
class GuiPushButton;
class GuiCheckButton;

class GuiToolbar : public GuiWidget {
public:
    enum Anchor : int { ANCHOR_LEFT = 0, ANCHOR_RIGHT = 1 };
    enum Style : int { STYLE_UP = 0, STYLE_DOWN = 1 };
    static const char* get_anchor_name(const Anchor& anchor);
    static const char* get_style_name(const Style& style);

    // 22 pixels high (the toolbar height) unless folded.
    GuiToolbar(GuiWidget& parent, int x, int y, int w, CoreString name);
    CORE_DECLARE_CLASS(GuiToolbar, GuiWidget)

    void show() override;
    void hide() override;
    void redraw() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // The height is 6 while folded and the toolbar height otherwise,
    // whatever h asks.
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    // ---- Items made by the toolbar (owned; no focus receivers) -------------------------
    // Does not lay out: the button gets its place at the next layout.
    GuiPushButton* create_button(CoreString label, CoreString tooltip, Anchor anchor);
    GuiPushButton* create_button(CoreString label, const GuiIcon& icon, CoreString tooltip, Anchor anchor);
    GuiPushButton* create_button(const GuiIcon& icon, CoreString tooltip, Anchor anchor);
    // Does not lay out.
    GuiCheckButton* create_check_button(CoreString label, CoreString tooltip, Anchor anchor);
    GuiCheckButton* create_check_button(CoreString label, const GuiIcon& icon, CoreString tooltip, Anchor anchor);
    GuiCheckButton* create_check_button(CoreString label, const GuiImage& image, CoreString tooltip, Anchor anchor);
    GuiCheckButton* create_check_button(const GuiIcon& icon, CoreString tooltip, Anchor anchor);
    GuiCheckButton* create_check_button(const GuiImage& image, CoreString tooltip, Anchor anchor);
    GuiListButton* create_list_button(CoreString tooltip, int width, Anchor anchor);
    // The menu of a new menu button of the toolbar's menu bar.
    GuiMenu* create_menu(CoreString label, Anchor anchor);
    // Laid out at its own width (the field decides its slider).
    GuiNumberField* create_number_field(CoreString tooltip, int width, Anchor anchor);

    // ---- The caller's items (not owned) --------------------------------------------------
    // w becomes a child of the toolbar, unclipped. When sized, it is the one
    // widget stretched over the free room, width being its natural width.
    void add_widget(GuiWidget& w, Anchor anchor, bool sized, unsigned width);
    void add_separator(Anchor anchor);
    // t becomes a part of this toolbar: never folded, listed as a sub-menu
    // of the add-on menu when it does not fit.
    void add_toolbar(GuiToolbar& t, Anchor anchor);

    // ---- Queries ---------------------------------------------------------------------------
    const unsigned& get_count() const { return m_items.get_count_ref(); }
    // Null for a separator or an index past the items; a menu item gives
    // its menu.
    using GuiWidget::get_widget;
    GuiWidget* get_widget(unsigned index) const;
    // The first item of the widget (a menu item matches by its menu), or -1.
    int get_item_index(GuiWidget& widget) const;
    bool is_exists(GuiWidget& widget) const { return get_item_index(widget) != -1; }
    // False for an index past the items.
    bool is_right(unsigned index) const;
    bool is_separator(unsigned index) const;
    void get_content_size(int& w, int& h) const;
    unsigned get_toolbar_height() const { return m_toolbar_height; }
    // Stores only: no resize, no layout.
    void set_toolbar_height(unsigned height) { m_toolbar_height = height; }
    const CoreString& get_name() const { return m_name; }
    void set_name(CoreString name) { m_name = name; }
    const Style& get_style() const { return m_style; }
    void set_style(const Style& style);
    const bool& is_minimized() const { return m_minimized; }
    const bool& is_minimizable() const { return m_minimizable; }

    // ---- Changing items (each lays out when shown, unless said) --------------------------------
    void hide_by_index(unsigned index);
    void show_by_index(unsigned index);
    // Nothing at all when the widget is not in the toolbar.
    void hide_widget(GuiWidget& widget);
    void show_widget(GuiWidget& widget);
    // Destroys the widget when the toolbar made it (never a menu button:
    // those stay with the menu bar until the toolbar goes).
    void remove_by_index(unsigned index);
    void remove_widget(GuiWidget& widget);
    // No layout.
    void remove_all();
    // Moves menu's item before (or after) target's, or to the front (end)
    // when target is null or absent; false when menu is not in the toolbar
    // or the toolbar is hidden (the move is made in that case).
    bool move_menu(GuiMenu* menu, GuiMenu* target, bool after);
    // Resizes w to width (its stored natural width as the sized widget stays).
    void set_widget_size(GuiWidget& w, int width);
    void set_minimizable(bool minimizable);
    void minimize();
    void maximize();

protected:
    ~GuiToolbar() override;
    // The natural width of the stretched widget (no layout).
    void set_sized_widget_width(const int& width) { m_sized_widget_width = width; }
    // The width the last layout gave the widget, 0 when it is not on the bar.
    int get_laid_out_width(GuiWidget& widget) const;
    void on_remove_child(GuiWidget* child) override;

private:
    friend class GuiToolbarTestAccess;

    // What sizes an item, known when it is added.
    enum Kind : int { KIND_SEPARATOR, KIND_PUSH, KIND_CHECK, KIND_OWNED_OTHER, KIND_NESTED, KIND_CALLER };
    struct Item {
        Anchor anchor = ANCHOR_LEFT;
        GuiWidget* widget = nullptr;  // null for a separator; the button of a menu
        int x = 0, y = 0, w = 0, h = 0;
        bool owned = false;
        bool visible = true;
        Kind kind = KIND_SEPARATOR;
        // A button's content width for the label, icon and font it was
        // measured with: layouts run on every redraw, measuring is slow.
        int measured_width = -1;
        CoreString measured_label;
        const GuiImage* measured_icon = nullptr;
        int measured_face = -1, measured_size = 0;
    };
    typedef CoreList<Item>::Node Node;

    GuiPushButton* create_button(CoreString label, const GuiIcon* icon, const GuiImage* image, CoreString tooltip,
                                 Anchor anchor);
    GuiCheckButton* create_check_button(CoreString label, const GuiIcon* icon, const GuiImage* image,
                                        CoreString tooltip, Anchor anchor);
    void append(GuiWidget* widget, Anchor anchor, bool owned);
    void layout_if_shown();
    Node* get_node(unsigned index) const;
    Node* find_item(const GuiWidget& widget) const;
    int find_index(const GuiWidget& widget) const;
    unsigned index_of(const Node* node) const;
    bool is_resizable_widget(const GuiWidget* widget) const { return widget && widget == m_sized_widget; }
    int item_width(Item& item, int sized_width) const;
    static int button_width(Item& item);
    // One placing pass; returns the index at which it stopped, or the count.
    unsigned place_items(int left, int right, int sized_width, bool first_pass, bool reserved, int& left_out,
                         int& right_out);
    void rebuild_layout();
    void make_addon_button();
    // Hides the widgets of the items past the displayed ones.
    void hide_overflow();
    void build_addon_menu(GuiMenu& menu);
    void unlink(Node* node, bool destroy_widget);
    void on_minimize(GuiPushButton& sender, const CoreString& event, void* data);
    void on_addon_button(GuiPushButton& sender, const CoreString& event, void* data);
    void on_addon_menu_click(GuiMenu& menu, const CoreString& event, void* data);
    void draw_frame(GuiDc& dc);
    void draw_separator(GuiDc& dc, int x);

    CoreList<Item> m_items;
    unsigned m_displayed_count = 0;
    int m_sized_widget_width = 0;
    GuiWidget* m_sized_widget = nullptr;
    bool m_minimizable = true;
    bool m_minimized = false;
    GuiPushButton* m_minimize_button = nullptr;
    GuiPushButton* m_addon_button = nullptr;
    GuiMenu* m_addon_menu = nullptr;
    bool m_hovered = false;
    CoreString m_name;
    Style m_style = STYLE_UP;
    std::unique_ptr<GuiMenuButtonGroup> m_menu_buttons;
    unsigned m_toolbar_height = 22;
};
