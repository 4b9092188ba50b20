/*
 * Lays out buttons, menus, fields, separators and nested toolbars from both ends of a strip and
 * puts what does not fit into a menu behind an add-on button. Adding something appends an Item;
 * rebuild_layout computes positions through place_items and sets m_displayed_count, the number of
 * leading list entries that fit. Widgets are moved and shown in the next draw, while hide_overflow
 * hides the rest at once. The add-on menu is filled when its button is clicked, and a choice there
 * is raised as the widget's own click event. A folded toolbar displays no items until maximize.
 */
#include "qd_gui/toolbars/gui_toolbar.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/layout/gui_tab_widget.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_button.h"
#include "qd_img/image_icon.h"

CORE_IMPLEMENT_CLASS(GuiToolbar, GuiWidget)

namespace {

// Runs class_info() during static initialisation rather than at the first toolbar's creation.
const bool s_classes_made = (GuiToolbar::class_info(), true);

namespace E = GuiEvents;
typedef GuiColorScheme C;

constexpr int s_folded_height = 6;
constexpr int s_minimize_width = 8;
// The button is placed at tw - 11, so these 10 pixels leave one column free for the frame's right
// edge.
constexpr int s_addon_width = 10;
constexpr int s_gap = 2;

// The add-on button's picture: a grey vertical bar a quarter of the image
// wide and three quarters high, with darker outer columns, in each of the
// icon sizes.
const unsigned char** addon_blocks()
{
    static const int sizes[] = {16, 24, 32, 48, 64, 128};
    // Static because the returned table holds raw pointers into these vectors.
    static std::vector<unsigned char> blocks[6];
    static const unsigned char* pixels[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    for (int k = 0; k < 6; ++k) {
        const int n = sizes[k];
        std::vector<unsigned char>& block = blocks[k];
        block.assign(size_t(n) * n * 4, 0);
        // For n = 16 the bar is 4 by 12 and starts at (6, 2): columns 6 to 9, rows 2 to 13, with
        // columns 6 and 9 the darker ones.
        const int bar_w = n / 4, bar_h = n * 3 / 4;
        const int x0 = (n - bar_w) / 2, y0 = (n - bar_h) / 2;
        for (int y = y0; y < y0 + bar_h; ++y) {
            for (int x = x0; x < x0 + bar_w; ++x) {
                const bool outer = x == x0 || x == x0 + bar_w - 1;
                unsigned char* p = &block[(size_t(y) * n + x) * 4];
                p[0] = p[1] = p[2] = outer ? 96 : 160;
                p[3] = 255;
            }
        }
        pixels[k] = block.data();
    }
    return pixels;
}

const GuiIcon& addon_icon()
{
    // Built at first use and shared by all toolbars; the buttons are given its address, so it has
    // to outlive them.
    static const GuiIcon icon(addon_blocks());
    return icon;
}

// Menu entries of the add-on menu lead back to their widget through custom
// data keyed by the toolbar, so that a nested toolbar's entries are its own.
CoreCustomData::Key entry_key(const GuiToolbar& toolbar)
{
    char name[64];
    std::snprintf(name, sizeof(name), "GuiToolbar %p", static_cast<const void*>(&toolbar));
    return CoreCustomData::get_custom_data_key(CoreString(name));
}

const GuiImage& image_16(const GuiIcon& icon) { return *icon.get_image(ImageIcon::IMAGE_ICON_SIZE_16); }

} // namespace

// Returns string literals, so there is nothing to free; a value outside the enum falls out of the
// switch.
const char* GuiToolbar::get_anchor_name(const Anchor& anchor)
{
    switch (anchor) {
    case ANCHOR_LEFT: return "ANCHOR_LEFT";
    case ANCHOR_RIGHT: return "ANCHOR_RIGHT";
    }
    return "ANCHOR_UNKNOWN";
}

const char* GuiToolbar::get_style_name(const Style& style)
{
    switch (style) {
    case STYLE_UP: return "STYLE_UP";
    case STYLE_DOWN: return "STYLE_DOWN";
    }
    return "STYLE_UNKNOWN";
}

// The minimize button is made here, hidden, and the other methods use it without a null check. The
// add-on button differs: it stays null until the first overflow.
GuiToolbar::GuiToolbar(GuiWidget& parent, int x, int y, int w, CoreString name)
    : GuiWidget(parent, x, y, w, 22), m_name(name)
{
    m_addon_menu = new GuiMenu(this);
    connect(*m_addon_menu, GuiMenuEvents::s_menu_click, &GuiToolbar::on_addon_menu_click, nullptr);
    m_minimize_button = new GuiPushButton(*this, x + 1, y + 2, s_minimize_width, int(m_toolbar_height) - 4, "");
    m_minimize_button->set_style(GuiPushButton::STYLE_FLAT);
    m_minimize_button->set_justification(GuiWidget::JUSTIFY_CENTER);
    m_minimize_button->set_icon(&GuiResource::small_up_triangle_iconrc());
    m_minimize_button->set_focus_receiver(false);
    m_minimize_button->set_tooltip("Minimize GuiToolbar");
    m_minimize_button->hide();
    connect(*m_minimize_button, E::s_push_button_click, &GuiToolbar::on_minimize, nullptr);
    // The group creates the menu buttons and keeps them, which is why unlink and remove_all do not
    // destroy those.
    m_menu_buttons = std::make_unique<GuiMenuButtonGroup>(*this);
    // The layout and the next draw place every item: constraint passes over
    // them on each resize would be undone.
    set_recursive_constraints(false);
}

GuiToolbar::~GuiToolbar()
{
    // Comes first, while the add-on menu it empties and the group behind the menu buttons still
    // exist.
    remove_all();
    if (m_addon_menu) m_addon_menu->destroy();
    m_addon_menu = nullptr;
    m_menu_buttons.reset();
}

// ---- Items -------------------------------------------------------------------------------------

void GuiToolbar::append(GuiWidget* widget, Anchor anchor, bool owned)
{
    // The kind is settled once, at insertion. button_width, item_width and get_content_size cast
    // statically on the strength of it, so a new kind needs a case in each switch over kinds.
    Item item;
    item.anchor = anchor;
    item.widget = widget;
    item.owned = owned;
    // A null widget is what marks a separator throughout the list; the tests run in order and the
    // first match wins.
    if (!widget) item.kind = KIND_SEPARATOR;
    else if (owned && dynamic_cast<GuiCheckButton*>(widget)) item.kind = KIND_CHECK;
    else if (owned && dynamic_cast<GuiPushButton*>(widget)) item.kind = KIND_PUSH;
    else if (owned) item.kind = KIND_OWNED_OTHER;
    else if (dynamic_cast<GuiToolbar*>(widget)) item.kind = KIND_NESTED;
    else item.kind = KIND_CALLER;
    m_items.add(item);
}

void GuiToolbar::layout_if_shown()
{
    // Items added to a hidden toolbar cost no layout; show() places them all together.
    if (is_shown()) rebuild_layout();
}

namespace {

// A flat toolbar button with its label, tooltip and picture, taking no focus.
template <typename Button>
Button* new_flat_button(GuiToolbar& bar, const CoreString& label, const GuiIcon* icon, const GuiImage* image,
                        const CoreString& tooltip)
{
    // Position and size are placeholders: the layout measures the content for the width, and draw
    // then sets the real rectangle.
    Button* button = new Button(bar, 1, 1, 1, 1, "");
    button->set_label(label);
    button->set_tooltip(tooltip);
    button->set_style(Button::STYLE_FLAT);
    button->set_icon_position(GuiWidget::ICON_POSITION_LEFT);
    button->set_justification(GuiWidget::JUSTIFY_CENTER);
    // An icon takes precedence when both pictures are given.
    if (icon) button->set_icon(icon);
    else if (image) button->set_icon(image);
    button->set_focus_receiver(false);
    return button;
}

}  // namespace

// Appends without laying out: the button gets its place at the next layout or redraw. The
// overloads taking an icon by reference lay out themselves.
GuiPushButton* GuiToolbar::create_button(CoreString label, const GuiIcon* icon, const GuiImage* image,
                                         CoreString tooltip, Anchor anchor)
{
    GuiPushButton* button = new_flat_button<GuiPushButton>(*this, label, icon, image, tooltip);
    append(button, anchor, true);
    return button;
}

GuiPushButton* GuiToolbar::create_button(CoreString label, CoreString tooltip, Anchor anchor)
{
    return create_button(label, nullptr, nullptr, tooltip, anchor);
}

GuiPushButton* GuiToolbar::create_button(CoreString label, const GuiIcon& icon, CoreString tooltip, Anchor anchor)
{
    GuiPushButton* button = create_button(label, &icon, nullptr, tooltip, anchor);
    layout_if_shown();
    return button;
}

GuiPushButton* GuiToolbar::create_button(const GuiIcon& icon, CoreString tooltip, Anchor anchor)
{
    return create_button(CoreString(), icon, tooltip, anchor);
}

GuiCheckButton* GuiToolbar::create_check_button(CoreString label, const GuiIcon* icon, const GuiImage* image,
                                                CoreString tooltip, Anchor anchor)
{
    // Like the push button version, this one leaves the layout to its callers.
    GuiCheckButton* button = new_flat_button<GuiCheckButton>(*this, label, icon, image, tooltip);
    append(button, anchor, true);
    return button;
}

GuiCheckButton* GuiToolbar::create_check_button(CoreString label, CoreString tooltip, Anchor anchor)
{
    return create_check_button(label, nullptr, nullptr, tooltip, anchor);
}

GuiCheckButton* GuiToolbar::create_check_button(CoreString label, const GuiIcon& icon, CoreString tooltip,
                                                Anchor anchor)
{
    GuiCheckButton* button = create_check_button(label, &icon, nullptr, tooltip, anchor);
    layout_if_shown();
    return button;
}

GuiCheckButton* GuiToolbar::create_check_button(CoreString label, const GuiImage& image, CoreString tooltip,
                                                Anchor anchor)
{
    GuiCheckButton* button = create_check_button(label, nullptr, &image, tooltip, anchor);
    layout_if_shown();
    return button;
}

GuiCheckButton* GuiToolbar::create_check_button(const GuiIcon& icon, CoreString tooltip, Anchor anchor)
{
    return create_check_button(CoreString(), icon, tooltip, anchor);
}

GuiCheckButton* GuiToolbar::create_check_button(const GuiImage& image, CoreString tooltip, Anchor anchor)
{
    return create_check_button(CoreString(), image, tooltip, anchor);
}

GuiListButton* GuiToolbar::create_list_button(CoreString tooltip, int width, Anchor anchor)
{
    // The width given here lasts, because item_width reads it back from the widget for kinds other
    // than push and check buttons. The height leaves 2 pixels above and below, as place_items
    // does.
    GuiListButton* button = new GuiListButton(*this, 1, 2, width, int(m_toolbar_height) - 4);
    button->set_tooltip(tooltip);
    button->set_style(GuiListButton::STYLE_ROUND);
    button->set_focus_receiver(false);
    append(button, anchor, true);
    layout_if_shown();
    return button;
}

GuiMenu* GuiToolbar::create_menu(CoreString label, Anchor anchor)
{
    GuiMenuButton* button = m_menu_buttons->add_button(label);
    button->set_style(GuiCheckButton::STYLE_FLAT);
    button->set_icon_position(GuiWidget::ICON_POSITION_LEFT);
    button->set_justification(GuiWidget::JUSTIFY_CENTER);
    button->set_focus_receiver(false);
    // Marked as owned so that build_addon_menu lists it among the toolbar's own items, although
    // the button group keeps it. The caller gets the menu, not the button, and find_item accepts
    // that menu as a handle.
    append(button, anchor, true);
    layout_if_shown();
    return button->get_menu();
}

GuiNumberField* GuiToolbar::create_number_field(CoreString tooltip, int width, Anchor anchor)
{
    GuiNumberField* field = new GuiNumberField(*this, 1, 1, width, "");
    field->set_tooltip(tooltip);
    field->set_focus_receiver(false);
    append(field, anchor, true);
    layout_if_shown();
    return field;
}

void GuiToolbar::add_widget(GuiWidget& w, Anchor anchor, bool sized, unsigned width)
{
    // The widget becomes a child but stays the caller's: removing its item does not destroy it.
    w.set_parent(this);
    w.disable_clipping();
    if (sized) {
        // One widget at a time can take up the spare room, so a later sized one replaces it here.
        // The width is the minimum from which rebuild_layout stretches.
        m_sized_widget = &w;
        m_sized_widget_width = int(width);
    }
    append(&w, anchor, false);
    layout_if_shown();
}

void GuiToolbar::add_separator(Anchor anchor)
{
    append(nullptr, anchor, false);
    layout_if_shown();
}

void GuiToolbar::add_toolbar(GuiToolbar& t, Anchor anchor)
{
    t.set_parent(this);
    // Cleared before maximize(), which would otherwise show the minimize button of a toolbar that
    // is on screen.
    t.m_minimizable = false;
    t.maximize();
    t.m_minimize_button->hide();
    // Hidden until the outer toolbar's draw finds that it fits and shows it.
    t.hide();
    append(&t, anchor, false);
    redraw();
}

// ---- Queries -------------------------------------------------------------------------------------

GuiToolbar::Node* GuiToolbar::get_node(unsigned index) const
{
    const unsigned count = m_items.get_count();
    // Null stands for "no such item". hide_overflow and build_addon_menu rely on it too: when
    // everything is displayed, the node at m_displayed_count is null and their loops do not run.
    if (index >= count) return nullptr;
    // From the nearer end.
    if (index <= count / 2) {
        // With 10 items, indices 0 to 5 are reached from the front; index 7 takes two steps back
        // from the last node.
        Node* node = m_items.get_first();
        for (unsigned i = 0; i < index; ++i) node = node->get_next();
        return node;
    }
    Node* node = m_items.get_last();
    for (unsigned i = count - 1; i > index; --i) node = node->get_previous();
    return node;
}

// Finds an item by its widget or, for a menu button, by its menu, since create_menu hands out the
// menu. Separators have no widget and cannot be found this way.
GuiToolbar::Node* GuiToolbar::find_item(const GuiWidget& widget) const
{
    for (Node* node = m_items.get_first(); node; node = node->get_next()) {
        GuiWidget* w = node->get_item().widget;
        if (!w) continue;
        if (w == &widget) return node;
        if (GuiMenuButton* button = dynamic_cast<GuiMenuButton*>(w)) {
            if (static_cast<const GuiWidget*>(button->get_menu()) == &widget) return node;
        }
    }
    return nullptr;
}

unsigned GuiToolbar::index_of(const Node* node) const
{
    // A null or unknown node yields the item count, one past the last valid index.
    unsigned index = 0;
    for (Node* n = m_items.get_first(); n && n != node; n = n->get_next()) ++index;
    return index;
}

int GuiToolbar::find_index(const GuiWidget& widget) const
{
    const Node* node = find_item(widget);
    return node ? int(index_of(node)) : -1;
}

int GuiToolbar::get_item_index(GuiWidget& widget) const { return find_index(widget); }

int GuiToolbar::get_laid_out_width(GuiWidget& widget) const
{
    const Node* node = find_item(widget);
    // Zero for an item that is absent, hidden or in the overflow; otherwise the width from the
    // latest layout.
    if (!node || !node->get_item().visible || index_of(node) >= m_displayed_count) return 0;
    return node->get_item().w;
}

GuiWidget* GuiToolbar::get_widget(unsigned index) const
{
    const Node* node = get_node(index);
    // Null is also the answer for a separator; is_separator tells that apart from an index out of
    // range.
    if (!node) return nullptr;
    GuiWidget* w = node->get_item().widget;
    // Mirrors create_menu: callers know a menu button by its menu.
    if (GuiMenuButton* button = dynamic_cast<GuiMenuButton*>(w)) return button->get_menu();
    return w;
}

bool GuiToolbar::is_right(unsigned index) const
{
    const Node* node = get_node(index);
    return node && node->get_item().anchor == ANCHOR_RIGHT;
}

bool GuiToolbar::is_separator(unsigned index) const
{
    const Node* node = get_node(index);
    return node && !node->get_item().widget;
}

void GuiToolbar::get_content_size(int& w, int& h) const
{
    h = int(m_toolbar_height);
    // Sums natural widths from a base of 2, without gaps and without asking whether an item is
    // visible. A separator and a 30-pixel button give 2 + 2 + 30 = 34. item_width uses the result
    // as the width of a nested toolbar.
    w = 2;
    for (const Item& item : m_items) {
        int cw = 0, ch = 0;
        switch (item.kind) {
        case KIND_SEPARATOR: cw = 2; break;
        case KIND_CHECK: static_cast<const GuiCheckButton&>(*item.widget).get_content_size(cw, ch); break;
        case KIND_PUSH: static_cast<const GuiPushButton&>(*item.widget).get_content_size(cw, ch); break;
        case KIND_OWNED_OTHER: cw = item.widget->get_width(); break;
        case KIND_NESTED: static_cast<const GuiToolbar&>(*item.widget).get_content_size(cw, ch); break;
        case KIND_CALLER: break;
        }
        w += cw;
    }
}

// ---- Changing items --------------------------------------------------------------------------------

void GuiToolbar::hide_by_index(unsigned index)
{
    if (Node* node = get_node(index)) {
        Item& item = node->get_item();
        if (item.widget) item.widget->hide();
        // The flag matters as much as hiding the widget: draw shows again each displayed widget
        // whose item is still visible. For a separator the flag is all there is.
        item.visible = false;
    }
    layout_if_shown();
}

void GuiToolbar::show_by_index(unsigned index)
{
    if (Node* node = get_node(index)) {
        Item& item = node->get_item();
        // If the item lies in the overflow of a shown, unfolded toolbar, the layout below hides
        // the widget again.
        if (item.widget) item.widget->show();
        item.visible = true;
    }
    layout_if_shown();
}

void GuiToolbar::hide_widget(GuiWidget& widget)
{
    Node* node = find_item(widget);
    if (!node) return;
    Item& item = node->get_item();
    // find_item does not return separators, so the widget is not null. When a menu was passed, it
    // is the menu's button that gets hidden.
    item.widget->hide();
    item.visible = false;
    layout_if_shown();
}

void GuiToolbar::show_widget(GuiWidget& widget)
{
    Node* node = find_item(widget);
    if (!node) return;
    Item& item = node->get_item();
    item.widget->show();
    item.visible = true;
    layout_if_shown();
}

void GuiToolbar::unlink(Node* node, bool destroy_widget)
{
    // Unlinked first: the destroyed widget's leaving finds no item.
    const Item item = node->get_item();
    // item above is a copy because the node is gone after this.
    m_items.remove(node);
    // Keeps the count within the list until the next layout; build_addon_menu subtracts it from
    // the item count in unsigned arithmetic, which would wrap.
    if (m_displayed_count > m_items.get_count()) m_displayed_count = m_items.get_count();
    // Forgotten even when the widget itself lives on, or rebuild_layout would stretch for
    // something no longer in the row.
    if (item.widget && item.widget == m_sized_widget) m_sized_widget = nullptr;
    if (!destroy_widget || !item.widget) return;
    if (GuiMenuButton* button = dynamic_cast<GuiMenuButton*>(item.widget)) {
        // It stays with the menu bar; hidden, since it has no place any more.
        button->hide();
        return;
    }
    // A caller's widget is just taken off the list.
    if (item.owned) item.widget->destroy();
}

void GuiToolbar::remove_by_index(unsigned index)
{
    if (Node* node = get_node(index)) unlink(node, true);
    layout_if_shown();
}

void GuiToolbar::remove_widget(GuiWidget& widget)
{
    if (Node* node = find_item(widget)) unlink(node, true);
    layout_if_shown();
}

void GuiToolbar::remove_all()
{
    CoreList<Item> items;
    // The items move to a local list first: a destroyed child can come back through
    // on_remove_child, which then finds m_items empty instead of altering the list being walked.
    items.swap(m_items);
    m_displayed_count = 0;
    m_sized_widget = nullptr;
    for (const Item& item : items) {
        if (item.owned && item.widget && !dynamic_cast<GuiMenuButton*>(item.widget)) item.widget->destroy();
    }
    // The entries carry addresses of the widgets just destroyed, so they go as well.
    if (m_addon_menu) m_addon_menu->remove_all_items();
}

void GuiToolbar::on_remove_child(GuiWidget* child)
{
    // A widget destroyed or moved elsewhere takes its item with it.
    if (!child) return;
    for (Node* node = m_items.get_first(); node; node = node->get_next()) {
        if (node->get_item().widget == child) {
            // The widget is already leaving, so it must not be destroyed from here. The loop ends
            // at once because its node no longer exists.
            unlink(node, false);
            return;
        }
    }
}

bool GuiToolbar::move_menu(GuiMenu* menu, GuiMenu* target, bool after)
{
    // Both indices describe the order before the move. Without a target in this toolbar b is -1,
    // and the menu goes to the end (after) or to the front.
    const int a = menu ? find_index(*menu) : -1;
    if (a == -1) return false;
    const int b = target ? find_index(*target) : -1;
    Node* old = get_node(unsigned(a));
    const Item copy = old->get_item();
    const int count = int(m_items.get_count());
    if (b == -1) {
        if (after) {
            m_items.add(copy);
            m_items.remove(old);
        } else if (count > 1) {
            m_items.add_first(copy);
            m_items.remove(old);
        }
    } else {
        // The copy goes in before the old node comes out, so the indices still hold. Moving A
        // after C in A B C gives at = 3, the count: the copy is appended, and removing the old
        // node leaves B C A.
        const int at = after ? b + 1 : b;
        if (at >= count) m_items.add(copy);
        else m_items.insert_before(get_node(unsigned(at)), copy);
        // The old node is a stable handle whatever index it moved to.
        m_items.remove(old);
    }
    // A hidden toolbar also returns false, though its list has been reordered by now; show() lays
    // it out later.
    if (!is_shown()) return false;
    resize(get_x(), get_y(), get_width(), get_height());
    rebuild_layout();
    return true;
}

void GuiToolbar::set_widget_size(GuiWidget& w, int width)
{
    Node* node = nullptr;
    for (Node* n = m_items.get_first(); n; n = n->get_next()) {
        // Compares the widget itself and not a button's menu, because w is what gets resized.
        if (n->get_item().widget == &w) {
            node = n;
            break;
        }
    }
    if (!node) return;
    // Lasts for items whose width is read from the widget; push and check buttons are measured
    // from their content, and the next draw sets them back to that.
    w.resize(w.get_x(), w.get_y(), width, w.get_height());
    layout_if_shown();
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiToolbar::on_minimize(GuiPushButton&, const CoreString&, void*) { minimize(); }

void GuiToolbar::set_style(const Style& style)
{
    if (style == m_style) return;
    m_style = style;
    // The folded strip shows the opposite triangle, see draw; the two choices have to change
    // together.
    m_minimize_button->set_icon(style == STYLE_DOWN ? &GuiResource::small_down_triangle_iconrc()
                                                    : &GuiResource::small_up_triangle_iconrc());
    redraw();
}

void GuiToolbar::set_minimizable(bool minimizable)
{
    m_minimizable = minimizable;
    // Unfolds before the button is hidden, so that a toolbar which may no longer fold is not left
    // as a strip.
    maximize();
    if (!minimizable) m_minimize_button->hide();
}

void GuiToolbar::minimize()
{
    if (m_minimized) return;
    unsigned index = 0;
    // Items past the displayed count were hidden by the layout already.
    for (Node* node = m_items.get_first(); node && index < m_displayed_count; node = node->get_next(), ++index) {
        if (GuiWidget* w = node->get_item().widget) w->hide();
    }
    m_displayed_count = 0;
    // Set before set_size because resize takes the height from this flag, not from its argument.
    m_minimized = true;
    if (m_addon_button) m_addon_button->hide();
    m_minimize_button->hide();
    set_size(get_x(), get_y(), get_width(), s_folded_height);
    // Raised last, when the state and the size are those of the folded toolbar.
    raise_event(E::s_toolbar_minimize);
}

void GuiToolbar::maximize()
{
    if (!m_minimized) return;
    // Cleared first: resize would otherwise keep the folded height, and rebuild_layout returns
    // early while the flag is set.
    m_minimized = false;
    set_size(get_x(), get_y(), get_width(), int(m_toolbar_height));
    if (m_minimizable && is_shown()) m_minimize_button->show();
    raise_event(E::s_toolbar_maximize);
    // Lays out again, which restores m_displayed_count; the draw that follows shows the widgets
    // hidden by minimize.
    redraw();
}

// ---- Layout ----------------------------------------------------------------------------------------

int GuiToolbar::button_width(Item& item)
{
    const CoreString* label = nullptr;
    const GuiImage* icon = nullptr;
    if (item.kind == KIND_CHECK) {
        const GuiCheckButton& check = static_cast<const GuiCheckButton&>(*item.widget);
        label = &check.get_label(), icon = check.get_icon();
    } else {
        const GuiPushButton& push = static_cast<const GuiPushButton&>(*item.widget);
        label = &push.get_label(), icon = push.get_icon();
    }
    const GuiFont& font = item.widget->get_font();
    // The width is measured again when the label, the picture's address or the font's face or size
    // differs from the last measurement; a negative width means there is none yet. Anything else
    // that alters a button's content size would have to join this test, or the old width stays in
    // use.
    if (item.measured_width >= 0 && item.measured_icon == icon && item.measured_face == font.get_index() &&
        item.measured_size == font.get_size() && item.measured_label == *label)
        return item.measured_width;
    int cw = 0, ch = 0;
    if (item.kind == KIND_CHECK) static_cast<const GuiCheckButton&>(*item.widget).get_content_size(cw, ch);
    else static_cast<const GuiPushButton&>(*item.widget).get_content_size(cw, ch);
    item.measured_width = cw;
    item.measured_label = *label;
    item.measured_icon = icon;
    item.measured_face = font.get_index();
    item.measured_size = font.get_size();
    return cw;
}

int GuiToolbar::item_width(Item& item, int sized_width) const
{
    int cw = 0, ch = 0;
    switch (item.kind) {
    case KIND_SEPARATOR: return 2;
    case KIND_PUSH:
    case KIND_CHECK: return button_width(item);
    case KIND_OWNED_OTHER: return item.widget->get_width();
    case KIND_NESTED:
        static_cast<GuiToolbar*>(item.widget)->get_content_size(cw, ch);
        return cw;
    case KIND_CALLER: break;
    }
    // The stretchable widget gets the width of the current pass, and other caller widgets keep the
    // width they have.
    if (is_resizable_widget(item.widget)) return sized_width;
    return item.widget->get_width();
}

// Walks the list once, moving left and right towards each other, and returns the index of the
// first item that does not fit, or the item count. Positions are stored in the items; draw applies
// them. Hidden items are skipped but still counted, so the result is a list index and not a number
// of visible items.
unsigned GuiToolbar::place_items(int left, int right, int sized_width, bool first_pass, bool reserved,
                                 int& left_out, int& right_out)
{
    const unsigned count = m_items.get_count();
    // The last item may use the add-on button's room when it is the only one
    // past the last layout's displayed ones; without that room reserved it
    // would cover its neighbour.
    const bool one_more = reserved && count == m_displayed_count + 1;
    const int tx = get_x(), ty = get_y(), th = int(m_toolbar_height);
    unsigned stop = count;
    unsigned index = 0;
    for (Node* node = m_items.get_first(); node; node = node->get_next(), ++index) {
        Item& item = node->get_item();
        if (!item.visible) continue;
        const bool last = index + 1 == count;
        const int width = item_width(item, sized_width);
        if (item.anchor == ANCHOR_LEFT) {
            // From left = 1, two 30-pixel buttons land at tx + 1 and tx + 33. The last item in the
            // list adds no gap, so left ends at 63.
            item.x = tx + left;
            // Two pixels of line and two of gap. The second pass arrives at the same 4 through
            // width and gap, except for a separator that ends the list, which then counts 2.
            if (!item.widget && first_pass) left += 4;
            else left += width + (last ? 0 : s_gap);
        } else if (!item.widget) {
            // The line takes the two pixels before right, and the other two separate it from its
            // neighbour.
            item.x = tx + right - 2;
            right -= 4;
        } else {
            // Right-anchored items fill inwards, so the first one in the list is the outermost:
            // right = 200 and width 30 give x = tx + 170 and leave right at 168.
            right -= width;
            item.x = tx + right;
            right -= s_gap;
        }
        if (item.kind == KIND_NESTED) {
            // A nested toolbar has the full height, as it insets its own items; the others keep 2
            // pixels above and below.
            item.y = ty;
            item.h = th;
        } else {
            item.y = ty + 2;
            item.h = th - 4;
        }
        item.w = width;
        // Normally at least one pixel must remain between the two ends. The lone last item may
        // overrun by up to 9 pixels, since it is stopped at -10.
        const int threshold = one_more && last ? -s_addon_width : 0;
        if (right - left <= threshold) {
            stop = index;
            break;
        }
    }
    // The ends cover all items when the walk reached the count; rebuild_layout uses them in that
    // case.
    left_out = left;
    right_out = right;
    return stop;
}

// Computes where the items go and how many fit, hides the others and keeps the add-on button in
// step. A hidden or folded toolbar is left as it is, so show() and maximize() must change their
// state before they lay out.
void GuiToolbar::rebuild_layout()
{
    if (!is_shown() || m_minimized) return;
    const int tx = get_x(), ty = get_y(), tw = get_width();
    GuiWidget* parent = get_parent();
    const bool nested = parent && parent->is_kindof(GuiToolbar::class_info());
    // A nested toolbar has no frame but a two-pixel separator at its left edge, so its items start
    // at 3 and may run to the right end.
    int left = nested ? 3 : 1;
    int right = nested ? tw : tw - 1;
    if (m_minimizable) left += s_minimize_width;
    // Noted before anything changes: it tells whether the positions below already leave room for
    // the button, and both later corrections depend on it.
    const bool addon_was_shown = m_addon_button && m_addon_button->is_shown();
    if (addon_was_shown) right -= s_addon_width;

    const unsigned count = m_items.get_count();
    int left_end = 0, right_end = 0;
    unsigned stop = place_items(left, right, m_sized_widget_width, true, addon_was_shown, left_end, right_end);
    if (m_sized_widget && stop == count) {
        // Hands the spare room to the stretchable widget. A width of 100 with ends at 150 and 299
        // becomes 100 + 299 - 150 - 1 = 248; the pixel held back keeps the second pass above the
        // limit at which place_items stops.
        int stretched = m_sized_widget_width + right_end - left_end - 1;
        // Happens when the last item was let through with an overrun, which makes the difference
        // of the ends negative.
        if (stretched < m_sized_widget_width) stretched = m_sized_widget_width;
        stop = place_items(left, right, stretched, false, addon_was_shown, left_end, right_end);
    }
    m_displayed_count = stop;

    if (m_displayed_count == count) {
        if (m_addon_button && m_addon_button->is_shown()) m_addon_button->hide();
        // Everything fits, so the button has gone, but the right-anchored items were placed for a
        // strip 10 pixels shorter: move them out by that much.
        if (addon_was_shown) {
            for (Item& item : m_items) {
                if (item.anchor == ANCHOR_RIGHT) item.x += s_addon_width;
            }
        }
        return;
    }
    if (!addon_was_shown) {
        // 18 is the minimize button's 8 pixels plus the add-on button's 10.
        const int limit = m_minimizable ? tw - 18 : tw - s_addon_width;
        int sum = 0;
        unsigned index = 0;
        for (Node* node = m_items.get_first(); node && index < m_displayed_count; node = node->get_next(), ++index) {
            Item& item = node->get_item();
            if (!item.visible) continue;
            // The positions were computed for the full width, so the right-anchored items make
            // room for the button about to appear.
            if (item.anchor == ANCHOR_RIGHT) item.x -= s_addon_width;
            sum += item.w;
            if (sum > limit) {
                // This item's width no longer fits beside the button, so the overflow starts here.
                m_displayed_count = index;
                break;
            }
        }
    }
    // The menu itself is filled when it pops up: nothing reads it before.
    hide_overflow();
    if (m_addon_button) {
        m_addon_button->set_size(tx + tw - 11, ty + 2, m_addon_button->get_width(), m_addon_button->get_height());
        // Showing a shown widget asks the X server where the pointer is.
        if (!m_addon_button->is_shown()) m_addon_button->show();
    } else {
        make_addon_button();
    }
    // Moving the right-anchored items into the room the button now takes
    // can push them over the left ones: lay out again with that room
    // reserved, which overflows again and leaves the button shown.
    if (!addon_was_shown && m_addon_button->is_shown()) rebuild_layout();
}

void GuiToolbar::make_addon_button()
{
    const int tx = get_x(), ty = get_y(), tw = get_width();
    // A child of the toolbar but not an Item, so the layout neither counts nor moves it;
    // rebuild_layout positions it itself. It is made once, then hidden and shown as needed.
    m_addon_button = new GuiPushButton(*this, tx + tw - 11, ty + 2, s_addon_width, int(m_toolbar_height) - 4, "");
    m_addon_button->set_style(GuiPushButton::STYLE_FLAT);
    m_addon_button->set_justification(GuiWidget::JUSTIFY_CENTER);
    m_addon_button->set_icon(&addon_icon());
    m_addon_button->set_focus_receiver(false);
    m_addon_button->set_tooltip("Display remaining GuiToolbar items");
    m_addon_button->show();
    connect(*m_addon_button, E::s_push_button_click, &GuiToolbar::on_addon_button, nullptr);
}

// ---- Add-on menu -----------------------------------------------------------------------------------

void GuiToolbar::hide_overflow()
{
    Node* node = get_node(m_displayed_count);
    for (; node; node = node->get_next()) {
        Item& item = node->get_item();
        // Items hidden by request and separators have nothing on screen to hide.
        if (!item.visible || !item.widget) continue;
        if (item.widget->is_shown()) item.widget->hide();
        if (item.kind == KIND_NESTED) {
            GuiToolbar& nested = static_cast<GuiToolbar&>(*item.widget);
            // Zero makes the call below start at the nested toolbar's first item, so its whole
            // content is hidden with it.
            nested.m_displayed_count = 0;
            nested.hide_overflow();
        }
    }
}

void GuiToolbar::build_addon_menu(GuiMenu& menu)
{
    // Filled afresh each time, so that labels, pictures, check marks and enabled states are those
    // of the widgets at this moment.
    menu.remove_all_items();
    // Emptying a menu drops its connections: the choice comes back to us.
    connect(menu, GuiMenuEvents::s_menu_click, &GuiToolbar::on_addon_menu_click, nullptr);
    const unsigned count = m_items.get_count();
    // Counts all entries past the displayed ones, including those hidden by request.
    const unsigned hidden = count - m_displayed_count;
    const CoreCustomData::Key key = entry_key(*this);
    bool after_separator = false;
    unsigned index = 0;
    Node* node = get_node(m_displayed_count);
    for (index = m_displayed_count; node; node = node->get_next(), ++index) {
        Item& item = node->get_item();
        if (!item.visible) continue;
        const bool first_hidden = index == m_displayed_count;
        const bool last = index + 1 == count;
        GuiWidget* w = item.widget;
        if (!w) {
            // No separator for the first or last entry of the overflow, nor directly after another
            // one, so menu separators stand between entries.
            if (!first_hidden && !last && !after_separator) {
                menu.add_separator(CoreString());
                after_separator = true;
            }
            continue;
        }
        w->hide();
        // The toolbar's own widgets become an entry or a sub-menu according to their type. One
        // that matches none of the types below, such as a number field, is hidden without an
        // entry.
        if (item.owned) {
            GuiMenuItem* entry = nullptr;
            if (GuiMenuButton* mb = dynamic_cast<GuiMenuButton*>(w)) {
                // The button's own menu is attached, so its choices do not pass through the
                // address lookup in on_addon_menu_click.
                menu.add_sub_menu(mb->get_menu(), mb->get_label(), nullptr);
                after_separator = false;
            } else if (GuiCheckButton* check = dynamic_cast<GuiCheckButton*>(w)) {
                // A button with just a picture has an empty label, so its tooltip serves as the
                // text: label "" and tooltip "Save" give the entry "Save".
                entry = menu.add_item(check->get_label().is_empty() ? check->get_tooltip() : check->get_label());
                entry->set_icon(check->get_icon());
                entry->set_checkable(true);
                entry->check(check->get_value());
                if (!check->is_enabled()) entry->disable();
            } else if (GuiPushButton* push = dynamic_cast<GuiPushButton*>(w)) {
                entry = menu.add_item(push->get_label().is_empty() ? push->get_tooltip() : push->get_label());
                entry->set_icon(push->get_icon());
                if (!push->is_enabled()) entry->disable();
            } else if (GuiListButton* list = dynamic_cast<GuiListButton*>(w)) {
                menu.add_sub_menu(list->get_menu(), list->get_tooltip(), nullptr);
                after_separator = false;
            }
            if (entry) {
                char address[32];
                // on_addon_menu_click prints the addresses of the items in the same "%p" form and
                // compares texts, so both places must keep one format.
                std::snprintf(address, sizeof(address), "%p", static_cast<void*>(w));
                entry->add_custom_data(key, CoreString(address));
                after_separator = false;
            }
            continue;
        }
        if (GuiToolbar* nested = dynamic_cast<GuiToolbar*>(w)) {
            if (!first_hidden && !after_separator) {
                menu.add_separator(CoreString());
                after_separator = true;
            }
            GuiMenu* sub = menu.add_sub_menu(nested->get_name(), nullptr);
            // Puts the nested toolbar's whole content in the sub-menu. The recursive call connects
            // that menu to the nested toolbar and keys its entries by it, so a choice is handled
            // there.
            nested->m_displayed_count = 0;
            nested->build_addon_menu(*sub);
            // Sets the sub-menu off from what follows; a sole or last entry has nothing after it.
            if (hidden > 1 && !last) {
                menu.add_separator(CoreString());
                after_separator = true;
            }
        }
    }
}

void GuiToolbar::on_addon_button(GuiPushButton&, const CoreString&, void*)
{
    // Both pointers can be null: the add-on button before the first overflow, the menu after its
    // destruction.
    if (!m_addon_menu || !m_addon_button) return;
    build_addon_menu(*m_addon_menu);
    m_addon_menu->popup(*m_addon_button, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
}

void GuiToolbar::on_addon_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    GuiMenuItem* entry = menu.get_last_selected_item();
    if (!entry) return;
    CoreString address;
    // An entry without data under this toolbar's key belongs to something else and is left alone.
    if (!entry->get_custom_data(entry_key(*this), address)) return;
    // The text only names a widget; it must still be one of our items.
    GuiWidget* widget = nullptr;
    for (const Item& item : m_items) {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", static_cast<void*>(item.widget));
        if (item.widget && address == CoreString(text)) {
            widget = item.widget;
            break;
        }
    }
    if (!widget) return;
    if (GuiCheckButton* check = dynamic_cast<GuiCheckButton*>(widget)) {
        // Flipped before the event, so that a handler reading the value sees the new state. The
        // widget is not used again afterwards, which matters if the handler removes the item.
        check->set_value(!check->get_value());
        check->raise_event(E::s_check_button_click);
    } else if (dynamic_cast<GuiPushButton*>(widget)) {
        widget->raise_event(E::s_push_button_click);
    }
}

// ---- Showing, events, drawing ----------------------------------------------------------------------------

void GuiToolbar::show()
{
    if (is_shown()) return;
    // Comes before the rest because redraw and rebuild_layout do nothing while the toolbar is not
    // shown.
    GuiWidget::show();
    if (m_minimizable && !m_minimized) m_minimize_button->show();
    resize(get_x(), get_y(), get_width(), get_height());
    rebuild_layout();
    raise_event(E::s_widget_show);
}

void GuiToolbar::hide()
{
    // Remembered so that hiding an already hidden toolbar raises no event.
    const bool was_shown = is_shown();
    GuiWidget::hide();
    if (was_shown) raise_event(E::s_widget_hide);
}

void GuiToolbar::redraw()
{
    if (!is_shown()) return;
    // draw applies stored positions without computing any, so the layout has to be current before
    // each redraw.
    rebuild_layout();
    GuiWidget::redraw();
}

void GuiToolbar::resize(const int& x, const int& y, const int& w, const int&)
{
    // The requested height is ignored: a toolbar is either folded or m_toolbar_height high.
    GuiWidget::resize(x, y, w, m_minimized ? s_folded_height : int(m_toolbar_height));
    m_minimize_button->set_size(x + 1, y + 2, s_minimize_width, int(m_toolbar_height) - 4);
    redraw();
}

int GuiToolbar::process_event(const CoreString& event)
{
    if (event == E::s_mouse_down) return 1;
    if (event == E::s_mouse_up) {
        // A release anywhere on the folded strip opens it; on an unfolded toolbar the event is
        // merely consumed.
        if (m_minimized) maximize();
        return 1;
    }
    if (m_minimized && (event == E::s_mouse_enter || event == E::s_mouse_leave)) {
        // Tracked while folded, since draw uses the highlight for the strip alone.
        m_hovered = event == E::s_mouse_enter;
        redraw();
        return 1;
    }
    return GuiWidget::process_event(event);
}

void GuiToolbar::draw_frame(GuiDc& base_dc)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    GuiWidget* parent = get_parent();
    // A nested toolbar lies on its parent's background, so a separator at its left edge replaces
    // fill and frame.
    if (!parent || parent->is_kindof(GuiToolbar::class_info())) {
        draw_separator(dc, get_x());
        return;
    }
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& fill = get_color(C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    // Light along the top and left and border colour along the bottom and right make the strip
    // look raised. The border lines come last and so win the corners they share.
    dc.draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
    dc.draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
    dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
}

void GuiToolbar::draw_separator(GuiDc& base_dc, int x)
{
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int y = get_y(), h = get_height();
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_NORMAL, C::ROLE_BORDER);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_NORMAL, C::ROLE_LIGHT);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    // Two adjacent columns in border and light colour look like a groove; x is in the same
    // coordinates as item.x, with the toolbar's own position included.
    dc.draw_line(x, y + 2, x, y + h - 4, border.x, border.y, border.z, solid);
    dc.draw_line(x + 1, y + 2, x + 1, y + h - 4, light.x, light.y, light.z, solid);
}

void GuiToolbar::draw(GuiDc& base_dc)
{
    GuiWidget::draw(base_dc);
    if (!m_minimized) {
        draw_frame(base_dc);
        unsigned index = 0;
        for (Node* node = m_items.get_first(); node && index < m_displayed_count;
             node = node->get_next(), ++index) {
            const Item& item = node->get_item();
            if (!item.widget) {
                // x comes from the layout, which skips hidden items, so a hidden separator has no
                // current position.
                if (item.visible) draw_separator(base_dc, item.x);
                continue;
            }
            // A tab widget gets more height than other items: on a 22-pixel toolbar it runs from
            // ty - 1 with height 22, where the others start at ty + 2 with 18.
            if (item.widget->is_kindof(GuiTabWidget::class_info()))
                item.widget->set_size(item.x, item.y - 3, item.w, item.h + 4);
            else
                item.widget->set_size(item.x, item.y, item.w, item.h);
            // Shown after it has its new rectangle, so that it does not appear at its old place
            // first. This also brings back widgets hidden by an overflow or by minimize.
            if (item.visible && !item.widget->is_shown()) item.widget->show();
        }
        return;
    }
    GuiWidgetDc& dc = static_cast<GuiWidgetDc&>(base_dc);
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const RUzuzVec3<unsigned char>& fill = get_color(m_hovered ? C::GROUP_HIGHLIGHTED : C::GROUP_NORMAL, C::ROLE_BACKGROUND);
    const RUzuzVec3<unsigned char>& light = get_color(C::GROUP_HIGHLIGHTED, C::ROLE_LIGHT);
    const RUzuzVec3<unsigned char>& border = get_color(C::GROUP_HIGHLIGHTED, C::ROLE_BORDER);
    const GuiWidgetDc::LineStyle solid = GuiWidgetDc::LINE_STYLE_SOLID;
    dc.draw_rectf(x, y, w, h, fill.x, fill.y, fill.z);
    dc.draw_line(x, y, x + w - 1, y, light.x, light.y, light.z, solid);
    dc.draw_line(x, y, x, y + h - 1, light.x, light.y, light.z, solid);
    dc.draw_line(x, y + h - 1, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    dc.draw_line(x + w - 1, y, x + w - 1, y + h - 1, border.x, border.y, border.z, solid);
    const GuiImage& down = image_16(GuiResource::small_down_triangle_iconrc());
    // The opposite of the triangle set_style puts on the minimize button.
    const GuiImage& arrow = m_style == STYLE_UP ? down : image_16(GuiResource::small_up_triangle_iconrc());
    // Signed halving: the 16-pixel arrow is higher than the 6-pixel strip,
    // and an unsigned one would place it some 2^31 pixels down.
    const int left = x + ((w - int(down.get_width())) >> 1) - 1;
    // For h = 6 and a 16-pixel picture this is y + (-10 >> 1) = y - 5, which centres the picture
    // on the strip with 5 rows beyond it on either side.
    const int top = y + ((h - int(down.get_height())) >> 1);
    arrow.draw(left, top);
    image_16(GuiResource::unknown_iconrc()).draw(left + 16, top);
}
