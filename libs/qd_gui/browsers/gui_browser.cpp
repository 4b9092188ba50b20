/*
 * Shows project items in a two-column grid under a toolbar: an explorer tree on the left, and on
 * the right either a spreadsheet or an icon gallery. set_view_mode makes the one view and destroys
 * the other, so class filter, hidden items, search text, display flags and context are kept in the
 * browser and handed to each new view. Toolbar events change that state and pass it on; events of
 * the tree and the view keep both on the same context object or are raised again as the browser's
 * own. The settings methods store the layout and apply it entry by entry, in stored order.
 */
#include "qd_gui/browsers/gui_browser.h"

#include <algorithm>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_explorer.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

CORE_IMPLEMENT_CLASS(GuiBrowser, GuiWidget)
CORE_IMPLEMENT_CLASS(GuiClassFilterListButton, GuiListButton)

namespace {
// Calls both class_info functions during static initialisation, so neither waits for the first
// browser to be made.
const bool s_classes_made = (GuiBrowser::class_info(), GuiClassFilterListButton::class_info(), true);

// Width of the search field from the moment it is entered; it falls back to search_rest_width once
// its text is empty or the search is cleared.
constexpr int k_search_focus_width = 280;

// The toolbar's three pictures, drawn once: list lines, a grid of tiles, a tree.
const GuiIcon& builtin_icon(const int& which)
{
    // Edge lengths in pixels, one per slot of blocks and pixels. The three tables must keep the
    // same order, as slot k of each belongs to size k.
    static const int sizes[] = {16, 24, 32, 48, 64, 128};
    // Static, because pixels keeps raw pointers into these vectors. They are filled once and must
    // not be resized afterwards, or those pointers would dangle.
    static std::vector<unsigned char> blocks[3][6];
    static const unsigned char* pixels[3][ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    // The initialiser of a static runs once, on the first call, and stands before icons because
    // the icons are built from the pointers it fills in.
    static const bool made = [] {
        for (int icon = 0; icon < 3; ++icon)
            for (int k = 0; k < 6; ++k) {
                const int n = sizes[k];
                std::vector<unsigned char>& block = blocks[icon][k];
                // Four bytes per pixel, all zero at first, so pixels the loops pass over keep an
                // alpha of 0.
                block.assign(size_t(n) * n * 4, 0);
                // Leaves a margin of an eighth on each side: for n = 16 both x and y run from 2 to
                // 13.
                for (int y = n / 8; y < n - n / 8; ++y)
                    for (int x = n / 8; x < n - n / 8; ++x) {
                        const int cell = std::max(2, n / 4);
                        bool on = false;
                        // Even bands are painted, odd ones left empty. With n = 16 a cell is 4
                        // pixels, so rows 2-3 and 8-11 are filled, rows 4-7 and 12-13 are not.
                        if (icon == 0) on = (y / cell) % 2 == 0;                      // lines
                        if (icon == 1) on = (y / cell) % 2 == 0 && (x / cell) % 2 == 0;  // tiles
                        // Each painted band starts further right by half a cell per band index:
                        // for n = 16 the first begins at x = 2 and the one with index 2 at x = 2 +
                        // 2 * 4 / 2 = 6, which gives the stepped look of a tree.
                        if (icon == 2) on = (y / cell) % 2 == 0 && x >= n / 8 + (y / cell) * cell / 2;
                        if (!on) continue;
                        unsigned char* p = &block[(size_t(y) * n + x) * 4];
                        p[0] = p[1] = p[2] = 200;
                        p[3] = 255;
                    }
                pixels[icon][k] = block.data();
            }
        return true;
    }();
    (void)made;
    static const GuiIcon icons[3] = {GuiIcon(pixels[0]), GuiIcon(pixels[1]), GuiIcon(pixels[2])};
    // which is not checked; callers must pass 0, 1 or 2.
    return icons[which];
}

int search_rest_width(GuiWidget& widget)
{
    // Measured once, with the font of the first widget passed in; later calls return the same
    // width whatever widget they give.
    static const int width = [&] {
        int w = 0, h = 0;
        widget.get_font().get_text_size("Search Items", w, h);
        // The text gets 35 pixels of extra room, with 105 as the least: a text 60 wide gives 105,
        // one 90 wide gives 125.
        return std::max(105, w + 35);
    }();
    return width;
}
}  // namespace

// ---- Class filter ------------------------------------------------------------------------------------------------

GuiClassFilterListButton::~GuiClassFilterListButton() = default;

// Rebuilds the list so that each entry stands for a group of classes to filter by: first all given
// classes together, then each class followed by its children. For A with child C, and B, the
// entries are "A, B", "A", "C", "B". Duplicates are not removed, so a class that is both given and
// a child of another given class appears twice.
void GuiClassFilterListButton::set_classes(const CoreVector<const OfClass*>& classes, const bool& abstract_only)
{
    // The entries carry pointers into m_class_groups, so they go before the groups they point to.
    remove_all();
    m_class_groups.clear();
    auto add_group = [&](CoreVector<const OfClass*> group) {
        // Each group has its own heap block, so its address stays the same when m_class_groups
        // grows and can serve as the entry's data pointer.
        m_class_groups.push_back(std::make_unique<CoreVector<const OfClass*>>(std::move(group)));
    };
    CoreVector<const OfClass*> valid;
    for (const OfClass* cls : classes)
        if (cls) valid.add(cls);
    // With a single class the joint entry would only repeat that class's own entry, so it is left
    // out.
    if (valid.get_count() > 1) add_group(valid);
    for (const OfClass* cls : valid) {
        CoreVector<const OfClass*> one;
        one.add(cls);
        add_group(one);
        CoreList<const OfClass*> children;
        cls->get_children(children, true);
        for (const OfClass* child : children) {
            // abstract_only narrows the children alone; the classes given by the caller are listed
            // whether abstract or not.
            if (!child || (abstract_only && !child->is_abstract())) continue;
            CoreVector<const OfClass*> single;
            single.add(child);
            add_group(single);
        }
    }
    for (const std::unique_ptr<CoreVector<const OfClass*>>& owned : m_class_groups) {
        CoreVector<const OfClass*>* group = owned.get();
        CoreString label;
        for (const OfClass* cls : *group) {
            if (!label.is_empty()) label += ", ";
            label += cls->get_name().get_title();
        }
        // Taking the first class is valid because each group was built with at least one. The
        // group pointer is the entry's data and stays usable until the next set_classes.
        add_item(label, false, (*group)[0]->get_icon(), group);
    }
}

// ---- Construction ------------------------------------------------------------------------------------------------

GuiBrowser::GuiBrowser(GuiWidget& parent, int x, int y, int width, int height) : GuiWidget(parent, x, y, width, height)
{
    m_factory = &get_application().get_factory();
    const OfClass* project_item = m_factory->get_classes().get("ProjectItem");
    // Without this class there is nothing to filter by, so no child widget is made. That is why
    // the other methods test the grid, the explorer and the views before using them.
    if (!project_item) {
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_ERROR, "Can't find ProjectItem class !\n");
        return;
    }
    // The size is provisional: the resize at the end of the constructor places the grid under the
    // toolbar, once both exist.
    m_grid = new GuiGrid(*this, x, y, 300, 300, 1, 1);
    m_grid->set_cell_count(2, 1);
    m_grid->set_column_sizable(0, false);
    m_grid->set_column_sizable(1, true);
    m_grid->set_style(GuiGrid::STYLE_BORDER);
    m_grid->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);

    m_explorer = new GuiExplorer(*m_grid, 0, 0, 10, 10, false, CoreVector<const OfClass*>());
    m_explorer->enable_multi_selection(false);
    m_explorer->set_shaded(false);

    // Has to come before set_view_mode, which creates the spreadsheet with these classes and
    // passes them to the explorer as well.
    m_filter_classes.add(project_item);
    set_view_mode(VIEW_MODE_LIST);
    m_grid->set_widget(*m_explorer, 0, 0);
    m_grid->set_column_width(0, 150);
    m_filter_text = CoreString();

    m_toolbar = new GuiToolbar(*this, x, y, width, CoreString("GuiToolbar"));
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // Both events share one handler, since either way only the toolbar's height matters to the
    // layout.
    connect(*m_toolbar, GuiEvents::s_toolbar_maximize, &GuiBrowser::on_toolbar_maximize, nullptr);
    connect(*m_toolbar, GuiEvents::s_toolbar_minimize, &GuiBrowser::on_toolbar_maximize, nullptr);

    const int rest = search_rest_width(*this);
    m_search_field = new GuiSearchField(*m_toolbar, 0, 0, rest);
    m_search_field->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_search_field, GuiSearchField::s_event_leave, &GuiBrowser::on_search_field_changed, nullptr);
    connect(*m_search_field, GuiSearchField::s_event_select, &GuiBrowser::on_search_field_changed, nullptr);
    connect(*m_search_field, GuiSearchField::s_event_enter, &GuiBrowser::on_search_field_enter, nullptr);
    m_search_field->set_message(CoreString("Search Items"));
    m_toolbar->add_widget(*m_search_field, GuiToolbar::ANCHOR_RIGHT, false, 32);
    m_toolbar->add_separator(GuiToolbar::ANCHOR_RIGHT);

    m_class_filter = new GuiClassFilterListButton(*m_toolbar, 0, 0, 180, 18);
    CoreVector<const OfClass*> initial;
    initial.add(project_item);
    m_class_filter->set_classes(initial, true);
    m_class_filter->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_class_filter, GuiEvents::s_list_button_select, &GuiBrowser::on_filter_classes, nullptr);
    m_toolbar->add_widget(*m_class_filter, GuiToolbar::ANCHOR_RIGHT, false, 32);
    m_toolbar->add_separator(GuiToolbar::ANCHOR_RIGHT);
    // Remembers the position of the separator just added, so that it can be hidden along with the
    // filter button. The index holds only while no toolbar child before it is added or removed.
    m_class_filter_separator = m_toolbar->get_children().get_count() - 1;

    m_view_mode_button = m_toolbar->create_list_button(CoreString("View Mode"), 90, GuiToolbar::ANCHOR_RIGHT);
    // The order of the entries must match the VIEW_MODE values, because on_view_mode and the
    // settings use the entry index as the mode.
    m_view_mode_button->add_item(CoreString("List View"), true, &builtin_icon(0), nullptr);
    m_view_mode_button->add_item(CoreString("Icon View"), false, &builtin_icon(1), reinterpret_cast<void*>(1));
    m_view_mode_button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    connect(*m_view_mode_button, GuiEvents::s_list_button_select, &GuiBrowser::on_view_mode, nullptr);
    m_toolbar->add_separator(GuiToolbar::ANCHOR_RIGHT);

    m_show_explorer_button =
        m_toolbar->create_check_button(builtin_icon(2), CoreString("Show Explorer"), GuiToolbar::ANCHOR_RIGHT);
    m_show_explorer_button->set_focus_receiver(false);
    m_show_explorer_button->set_roundness(ROUNDNESS_NONE);
    m_show_explorer_button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    // Matches the starting state, in which the explorer is shown.
    m_show_explorer_button->set_value(true);
    connect(*m_show_explorer_button, GuiEvents::s_check_button_click, &GuiBrowser::on_show_explorer_button, nullptr);

    // Starting size for the first gallery; set_view_mode later replaces it with the size of the
    // gallery it destroys.
    m_icon_size = ImageIcon::ImageIconSize(2);
    connect(*m_explorer, GuiEvents::s_context_tree_select, &GuiBrowser::on_context_tree_select, nullptr);
    m_explorer->show();
    m_grid->show();
    connect(*m_explorer, GuiEvents::s_of_item_spreadsheet_context_object_changed,
            &GuiBrowser::on_context_object_changed, nullptr);
    connect(*m_factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS", &GuiBrowser::on_remove_object_all_from_factory, nullptr);
    resize(x, y, width, height);
}

GuiBrowser::~GuiBrowser()
{
    // The factory belongs to the application and is not a child of this widget, so its connection
    // to the browser is undone here.
    if (m_factory) disconnect_all(*m_factory);
}

CoreString GuiBrowser::get_browser_object_order_name(const ColumnType& type)
{
    // Indexed directly by the column type, so the order must follow the enum. Index 6 holds an
    // empty name and returns it as such; only values outside the range get the fallback text.
    static const char* const names[] = {"Name", "Modified Date", "Creation Date", "Type", "Source",
                                        "Path", "",              "Comment",       "Color"};
    if (type < COLUMN_TYPE_NAME || type > COLUMN_TYPE_COLOR) return CoreString("Columns Name No Define !");
    return CoreString(names[type]);
}

// ---- Views -------------------------------------------------------------------------------------------------------

void GuiBrowser::set_view_mode(const int& mode)
{
    // An unknown mode is ignored and the present view stays. Calling with the current mode is
    // harmless: the view is kept and just gets the stored state again.
    if ((mode != VIEW_MODE_LIST && mode != VIEW_MODE_ICON) || !m_grid) return;
    if (mode == VIEW_MODE_LIST) {
        if (!m_spreadsheet) {
            m_spreadsheet = new GuiBrowserSpreadsheet(*m_grid, *this, get_x() + 10, get_y(), 10, 10, m_filter_classes);
            connect(*m_spreadsheet, GuiEvents::s_spreadsheet_click, &GuiBrowser::on_item_activate, nullptr);
            connect(*m_spreadsheet, GuiEvents::s_spreadsheet_selection_changed, &GuiBrowser::on_selection_changed,
                    nullptr);
            connect(*m_spreadsheet, GuiEvents::s_browser_spreadsheet_built, &GuiBrowser::on_context_build_done,
                    nullptr);
            connect(*m_spreadsheet, GuiEvents::s_of_item_spreadsheet_context_object_changed,
                    &GuiBrowser::on_context_object_changed, nullptr);
            connect(*m_spreadsheet, GuiEvents::s_context_tree_select, &GuiBrowser::on_context_tree_select, nullptr);
        }
        m_spreadsheet->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_LEFT, CONSTRAINT_RIGHT, CONSTRAINT_RIGHT);
        m_spreadsheet->set_filter_name(m_filter_text, true);
        m_spreadsheet->set_hide_items(m_hidden_items);
        // The new view takes over the cell before the old one is destroyed below; a view already
        // in place is neither set nor shown again.
        if (m_grid->get_widget(1, 0) != m_spreadsheet) {
            m_grid->set_widget(*m_spreadsheet, 1, 0);
            m_spreadsheet->show();
        }
        if (m_gallery) {
            // Read before the gallery goes, so that the next icon view opens with the same icon
            // size.
            m_icon_size = m_gallery->get_icon_size();
            // Disconnected first so that nothing raised during destruction reaches the browser,
            // then set to null, which is how the other methods tell which view is in use.
            disconnect_all(*m_gallery);
            m_gallery->destroy();
            m_gallery = nullptr;
        }
    } else {
        if (!m_gallery) {
            m_gallery = new GuiItemGallery(*m_grid, get_x() + 10, get_y(), 10, 10, false);
            connect(*m_gallery, GuiItemGallery::s_event_double_click, &GuiBrowser::on_item_activate, nullptr);
            connect(*m_gallery, GuiItemGallery::s_event_build_done, &GuiBrowser::on_context_build_done, nullptr);
            connect(*m_gallery, GuiItemGallery::s_event_context_object_changed, &GuiBrowser::on_context_object_changed,
                    nullptr);
            connect(*m_gallery, GuiItemGallery::s_event_selection_changed, &GuiBrowser::on_selection_changed,
                    nullptr);
        }
        m_gallery->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_LEFT, CONSTRAINT_RIGHT, CONSTRAINT_RIGHT);
        m_gallery->set_filter_name(m_filter_text, true);
        m_gallery->set_hide_items(m_hidden_items);
        m_gallery->set_icon_size(m_icon_size);
        if (m_grid->get_widget(1, 0) != m_gallery) {
            m_grid->set_widget(*m_gallery, 1, 0);
            m_gallery->show();
        }
        if (m_spreadsheet) {
            // The same order as for the gallery: disconnect, destroy, set to null.
            disconnect_all(*m_spreadsheet);
            m_spreadsheet->destroy();
            m_spreadsheet = nullptr;
        }
    }
    // Brings the explorer and whichever view now exists to the same class filter.
    set_filter(m_filter_classes);
    if (m_spreadsheet) {
        m_spreadsheet->set_display_always_obj_with_emdedded_obj(m_display_always_class);
        m_spreadsheet->set_display_only_contexts(m_display_only_contexts);
        m_spreadsheet->allow_open_in_external_widgets(m_allow_open_in_external_widgets);
    }
    if (m_gallery) {
        m_gallery->set_display_always_obj_with_emdedded_obj(m_display_always_class);
        m_gallery->set_display_only_contexts(m_display_only_contexts);
        m_gallery->allow_open_in_external_widgets(m_allow_open_in_external_widgets);
    }
    if (m_explorer) {
        m_explorer->set_display_always_obj_with_emdedded_obj(m_display_always_class);
        m_explorer->set_display_only_contexts(m_display_only_contexts);
    }
    // A new view knows no context yet, so the current one is applied again. reset_search is false
    // here, because the search text handed over above has to survive the switch.
    if (const OfContext* context = m_current_context) {
        m_current_context = nullptr;
        set_context(context, false, false);
    }
}

// ---- Context -----------------------------------------------------------------------------------------------------

bool GuiBrowser::is_searching() const
{
    // The spreadsheet is judged by its highlight text, the gallery by its filter name. With
    // neither view the answer is false.
    if (m_spreadsheet && !m_spreadsheet->get_highlight_text().is_empty()) return true;
    return m_gallery && !m_gallery->get_filter_name().is_empty();
}

void GuiBrowser::set_context(const OfContext* context, const bool& forward_flag, const bool& reset_search)
{
    // With reset_search the call gives way to a running search: nothing changes, not even the
    // stored context. If the user has searched for "rock" and the browser is shown again, the
    // results stay. Callers that pass false switch the context and leave the search text alone.
    if (reset_search && is_searching()) return;
    m_current_context = context;
    if (reset_search) clear_search();
    if (m_explorer) m_explorer->set_context(context, forward_flag);
    if (m_spreadsheet) {
        if (reset_search) m_spreadsheet->set_filter_name(CoreString(), false);
        m_spreadsheet->set_context(context, forward_flag);
        // Requested after the context is set, so that the focus applies to the rows of the new
        // context.
        m_spreadsheet->focus_on_selection_after_widget_update();
    }
    if (m_gallery) {
        if (reset_search) m_gallery->set_filter_name(CoreString(), false);
        m_gallery->set_context(context);
    }
}

void GuiBrowser::on_context_tree_select(GuiWidget& sender, const CoreString&, void*)
{
    // The explorer and the spreadsheet are both connected to this handler; the kind is checked
    // because the cast below is static.
    if (!sender.is_kindof(GuiOfItemSpreadsheet::class_info())) return;
    m_current_context = static_cast<GuiOfItemSpreadsheet&>(sender).get_current_context();
    // Empties the field and the stored text only; the views hold their own filter names, which are
    // reset separately below.
    clear_search();
    if (m_spreadsheet) {
        m_spreadsheet->set_filter_name(CoreString(), false);
        m_spreadsheet->set_context(m_current_context, false);
    }
    if (m_gallery) {
        m_gallery->set_filter_name(CoreString(), false);
        m_gallery->set_context(m_current_context);
    }
}

void GuiBrowser::on_context_object_changed(GuiWidget& sender, const CoreString&, void*)
{
    clear_search();
    // The sender decides the direction: a change in the explorer goes to the view, a change in the
    // view goes to the explorer. The one that raised the event is not set again.
    if (&sender == m_explorer) {
        const OfObject* object = m_explorer->get_current_context_object();
        if (m_spreadsheet) {
            m_spreadsheet->set_filter_name(CoreString(), false);
            m_spreadsheet->set_context_object(object, true);
        } else if (m_gallery) {
            m_gallery->set_filter_name(CoreString(), false);
            m_gallery->set_context_object(object, true);
        }
    } else if (&sender == m_spreadsheet && m_explorer) {
        m_explorer->set_context_object(m_spreadsheet->get_current_context_object(), true);
    } else if (&sender == m_gallery && m_explorer) {
        m_explorer->set_context_object(m_gallery->get_current_context_object(), true);
    }
}

void GuiBrowser::on_remove_object_all_from_factory(OfObjectFactory& factory, const CoreString&, void*)
{
    set_context(&factory.get_root(), true, true);
}

// ---- Selection ---------------------------------------------------------------------------------------------------

void GuiBrowser::set_selection(const CoreVector<OfItem*>& items, const bool& flag)
{
    if (m_spreadsheet) m_spreadsheet->set_selection(items, flag);
    if (m_explorer) m_explorer->set_selection(items, flag);
    if (m_gallery) m_gallery->set_selection(items);
}

void GuiBrowser::clear_selection()
{
    if (m_spreadsheet) m_spreadsheet->set_selection(CoreVector<OfItem*>(), true);
}

void GuiBrowser::on_selection_changed(GuiWidget&, const CoreString&, void*)
{
    // Raised again as the browser's own event, so listeners need not know which view is in use or
    // reconnect when it is replaced.
    raise_event(GuiEvents::s_browser_selection_changed);
}

void GuiBrowser::on_item_activate(GuiWidget&, const CoreString&, void*)
{
    // The spreadsheet reports plain clicks here too, so the click is tested before it counts as a
    // double click. The gallery's event passes the same test.
    if (Gui::is_double_click()) raise_event(GuiEvents::s_browser_item_double_click);
}

void GuiBrowser::enable_multi_selection(const bool& enable)
{
    if (m_spreadsheet) m_spreadsheet->enable_multi_selection(enable);
}

// ---- Filters -----------------------------------------------------------------------------------------------------

void GuiBrowser::set_filter(const CoreVector<const OfClass*>& classes)
{
    // Kept so that set_view_mode can give the same classes to a view made later.
    m_filter_classes = classes;
    if (m_explorer) m_explorer->set_filter_classes(classes);
    if (m_spreadsheet) m_spreadsheet->set_filter_classes(classes);
    if (m_gallery) m_gallery->set_filter_classes(classes);
}

void GuiBrowser::set_filter_classes(const CoreVector<const OfClass*>& classes, const bool& abstract_only)
{
    if (m_class_filter) m_class_filter->set_classes(classes, abstract_only);
    // An empty list empties the button but leaves the active filter as it was.
    if (!classes.is_empty()) set_filter(classes);
}

void GuiBrowser::apply_class_group()
{
    const CoreVector<const OfClass*>* group = m_class_filter ? m_class_filter->get_selected_group() : nullptr;
    if (!group) return;
    // Copied, not referenced: the group is owned by the button and is destroyed by its next
    // set_classes, while the filter must outlast it.
    m_filter_classes = *group;
    if (m_explorer) m_explorer->set_filter_classes(*group);
    if (m_spreadsheet) m_spreadsheet->set_filter_classes(*group);
    if (m_gallery) m_gallery->set_filter_classes(*group);
}

void GuiBrowser::on_filter_classes(GuiListButton&, const CoreString&, void*) { apply_class_group(); }

void GuiBrowser::on_view_mode(GuiListButton& button, const CoreString&, void*)
{
    // The entry index is the mode itself; set_view_mode ignores anything else.
    set_view_mode(button.get_selected_item_index());
}

void GuiBrowser::refresh_class_filter_button()
{
    if (!m_toolbar || !m_class_filter) return;
    const CoreVector<GuiWidget*>& children = m_toolbar->get_children();
    // The stored index is checked against the present child count, and the button is still handled
    // when there is no such child.
    GuiWidget* separator = m_class_filter_separator < children.get_count() ? children[m_class_filter_separator] : nullptr;
    if (m_class_filter->get_item_count() == 0) {
        m_toolbar->hide_widget(*m_class_filter);
        if (separator) m_toolbar->hide_widget(*separator);
    } else {
        m_toolbar->show_widget(*m_class_filter);
        if (separator) m_toolbar->show_widget(*separator);
    }
}

void GuiBrowser::set_hide_items(const CoreBasicArray<OfItem*>& items)
{
    // The browser keeps its own list, so a view created after this call hides the same items.
    m_hidden_items.remove_all();
    for (OfItem* item : items) m_hidden_items.add(item);
    if (m_spreadsheet) m_spreadsheet->set_hide_items(m_hidden_items);
    else if (m_gallery) m_gallery->set_hide_items(m_hidden_items);
}

void GuiBrowser::set_display_only_contexts(const bool& only)
{
    // Stored as well as forwarded, since the view may be replaced; set_view_mode applies the
    // stored value to the next one.
    m_display_only_contexts = only;
    if (m_spreadsheet) m_spreadsheet->set_display_only_contexts(only);
    if (m_explorer) m_explorer->set_display_only_contexts(only);
    if (m_gallery) m_gallery->set_display_only_contexts(only);
}

void GuiBrowser::set_display_always_obj_with_emdedded_obj(const OfClass* cls)
{
    m_display_always_class = cls;
    if (m_spreadsheet) m_spreadsheet->set_display_always_obj_with_emdedded_obj(cls);
    if (m_explorer) m_explorer->set_display_always_obj_with_emdedded_obj(cls);
    if (m_gallery) m_gallery->set_display_always_obj_with_emdedded_obj(cls);
}

void GuiBrowser::allow_open_in_external_widgets(const bool& allow)
{
    m_allow_open_in_external_widgets = allow;
    if (m_spreadsheet) m_spreadsheet->allow_open_in_external_widgets(allow);
    if (m_gallery) m_gallery->allow_open_in_external_widgets(allow);
}

bool GuiBrowser::is_valid_by_text_filter(const OfItem& item) const
{
    // In icon mode there is no spreadsheet and the explorer answers; with neither the result is
    // false. is_valid_class_by_filter follows the same order.
    if (m_spreadsheet) return m_spreadsheet->is_valid_by_text_filter(item);
    return m_explorer && m_explorer->is_valid_by_text_filter(item);
}

bool GuiBrowser::is_valid_class_by_filter(const OfClass& cls) const
{
    if (m_spreadsheet) return m_spreadsheet->is_valid_class_by_filter(cls);
    return m_explorer && m_explorer->is_valid_class_by_filter(cls);
}

bool GuiBrowser::is_visible_embedded_object(const OfObject& object) const
{
    return GuiItemDraw::is_visible_embedded_object(object);
}

// ---- Search ------------------------------------------------------------------------------------------------------

void GuiBrowser::on_search_field_changed(GuiSearchField& field, const CoreString&, void*)
{
    m_filter_text = field.get_edit().get_text();
    if (m_spreadsheet) m_spreadsheet->set_filter_name(m_filter_text, true);
    if (m_gallery) {
        m_gallery->set_filter_name(m_filter_text, true);
        // The gallery's count is set at once; the spreadsheet's arrives through
        // on_context_build_done when its rows are built.
        field.set_result_count(static_cast<int>(m_gallery->get_item_count()));
    }
    // With text in it the field keeps its wider size, so the search stays readable after the focus
    // has left.
    if (m_filter_text.is_empty()) field.resize(field.get_x(), field.get_y(), search_rest_width(*this), field.get_height());
}

void GuiBrowser::on_search_field_enter(GuiSearchField& field, const CoreString&, void*)
{
    field.resize(field.get_x(), field.get_y(), k_search_focus_width, field.get_height());
}

void GuiBrowser::on_context_build_done(GuiWidget&, const CoreString&, void*)
{
    // The constructor connects the spreadsheet before it makes the search field, so a build can
    // end while there is no field.
    if (!m_search_field) return;
    m_filter_text = m_search_field->get_edit().get_text();
    if (m_spreadsheet) m_search_field->set_result_count(static_cast<int>(m_spreadsheet->get_row_count()));
    else if (m_gallery) m_search_field->set_result_count(static_cast<int>(m_gallery->get_item_count()));
}

void GuiBrowser::clear_search()
{
    m_filter_text = CoreString();
    if (!m_search_field) return;
    // The views are not touched here; callers reset their filter names themselves.
    m_search_field->clear(false);
    m_search_field->resize(m_search_field->get_x(), m_search_field->get_y(), search_rest_width(*this),
                           m_search_field->get_height());
}

// ---- Layout ------------------------------------------------------------------------------------------------------

void GuiBrowser::on_toolbar_maximize(GuiToolbar&, const CoreString&, void*)
{
    // The rectangle is unchanged, but resize reads the toolbar's height again and moves the grid
    // to fit.
    resize(get_x(), get_y(), get_width(), get_height());
}

void GuiBrowser::apply_show_explorer()
{
    if (!m_show_explorer_button || !m_grid || !m_explorer) return;
    if (m_show_explorer_button->get_value()) {
        // Showing always starts from a width of 200, not from the width before hiding.
        m_grid->resize_column(0, 200);
        m_grid->set_style(GuiGrid::STYLE_BORDER);
        m_explorer->show();
    } else {
        m_explorer->hide();
        m_grid->resize_column(0, 0);
        m_grid->set_style(GuiGrid::STYLE_NO_BORDER);
    }
}

void GuiBrowser::on_show_explorer_button(GuiCheckButton&, const CoreString&, void*) { apply_show_explorer(); }

void GuiBrowser::show()
{
    GuiWidget::show();
    // Starts at the browser itself and stops at the nearest viewport widget, whose working context
    // is taken over, null included. Without such an ancestor the context stays as it is.
    for (GuiWidget* w = this; w; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info())) {
            set_context(static_cast<GuiViewportWidget*>(w)->get_working_context(), true, true);
            break;
        }
}

void GuiBrowser::set_focus()
{
    if (m_spreadsheet) m_spreadsheet->set_focus();
    if (m_gallery) m_gallery->set_focus();
}

void GuiBrowser::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    if (!m_grid || !m_toolbar) return;
    const int bar = m_toolbar->get_height();
    // The grid gets what the toolbar leaves: with h = 20 and a bar of 24 the height becomes 0
    // rather than -4.
    m_grid->resize(x, y + bar, w, std::max(0, h - bar));
}

// ---- Settings ----------------------------------------------------------------------------------------------------

void GuiBrowser::save_settings(ParserGroup& group)
{
    if (m_explorer) m_explorer->save_settings(group);
    // A grid means the constructor ran to its end, so the buttons below are used without a test.
    if (!m_grid) return;
    if (ParserEntry* e = group.add_entry("show_context_tree")) e->add_bool(m_show_explorer_button->get_value());
    if (ParserEntry* e = group.add_entry("view_mode")) e->add_int(m_view_mode_button->get_selected_item_index());
    // Stored by label, not by index, because the positions depend on the classes the button was
    // last given.
    if (ParserEntry* e = group.add_entry("class_filter")) e->add_string(m_class_filter->get_selected_item_label());
    if (ParserEntry* e = group.add_entry("width_context_tree")) e->add_int(m_grid->get_column_width(0, false));
    if (!m_spreadsheet) return;
    if (ParserEntry* e = group.add_entry("spreadsheet_sort_type")) e->add_int(m_spreadsheet->get_sort_type());
    if (ParserEntry* e = group.add_entry("spreadsheet_sort_order")) e->add_int(m_spreadsheet->get_sort_order());
    ParserEntry* types = group.add_entry("spreadsheet_column_type");
    ParserEntry* widths = group.add_entry("spreadsheet_columns_width");
    for (unsigned c = 0; c < m_spreadsheet->get_column_count(); ++c) {
        const int type = m_spreadsheet->get_column_sort_type(static_cast<int>(c));
        // This column is left out because load_settings always puts it back as column 0. Types and
        // widths skip it together, so value v of both entries describes the same column.
        if (type == COLUMN_TYPE_HAS_OBJECT) continue;
        if (types) types->add_int(type);
        if (widths) widths->add_int(m_spreadsheet->get_column_width(static_cast<int>(c)));
    }
}

void GuiBrowser::load_settings(const ParserGroup& group)
{
    if (m_explorer) m_explorer->load_settings(group);
    if (!m_grid) return;
    constexpr int k_max_width = 10000;
    // Entries take effect in stored order, and the order written by save_settings matters:
    // view_mode decides whether a spreadsheet exists for the later entries, and width_context_tree
    // must follow show_context_tree, which sets the width to 200.
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* entry = group.get_entry(i);
        if (!entry) continue;
        const CoreString& name = entry->get_name();
        const unsigned count = entry->get_value_count();
        const bool list_entry = name.find("spreadsheet") == 0;
        // In icon mode there is no spreadsheet to receive these entries, so they are skipped.
        if (list_entry && !m_spreadsheet) continue;
        if (name == "show_context_tree" && count > 0) {
            m_show_explorer_button->set_value(entry->get_bool(0));
            apply_show_explorer();
        } else if (name == "view_mode" && count > 0) {
            const int mode = entry->get_int(0);
            if (mode != VIEW_MODE_LIST && mode != VIEW_MODE_ICON) continue;
            m_view_mode_button->set_selected_item_by_index(mode);
            set_view_mode(m_view_mode_button->get_selected_item_index());
        } else if (name == "class_filter" && count > 0) {
            const CoreString& label = entry->get_string(0);
            const int before = m_class_filter->get_selected_item_index();
            bool found = false;
            // Finds the label by selecting the entries one after another and comparing; the loop
            // ends with the match still selected, ready for apply_class_group.
            for (unsigned e = 0; e < m_class_filter->get_item_count() && !found; ++e) {
                m_class_filter->set_selected_item_by_index(static_cast<int>(e));
                found = m_class_filter->get_selected_item_label() == label;
            }
            // No entry of that label: the filter stays as it was.
            if (found) apply_class_group();
            else m_class_filter->set_selected_item_by_index(before);
        } else if (name == "width_context_tree" && count > 0) {
            // Stored widths are limited: -5 becomes 0 and 50000 becomes 10000.
            m_grid->set_column_width(0, std::clamp(entry->get_int(0), 0, k_max_width));
        } else if (name == "spreadsheet_sort_type" && count > 0) {
            m_spreadsheet->set_sort_type(entry->get_int(0));
        } else if (name == "spreadsheet_sort_order" && count > 0) {
            m_spreadsheet->set_sort_order(entry->get_int(0));
        } else if (name == "spreadsheet_column_type") {
            // An array without values keeps the columns there are.
            if (entry->is_array() && count == 0) continue;
            // Removes from the end, so no remaining column changes its index.
            while (m_spreadsheet->get_column_count() > 0)
                m_spreadsheet->remove_column(static_cast<int>(m_spreadsheet->get_column_count()) - 1);
            // The fixed column comes first, as save_settings leaves it out and the widths below
            // count on it being column 0.
            m_spreadsheet->add_column_type(COLUMN_TYPE_HAS_OBJECT, CoreString());
            m_spreadsheet->set_column_width(0, 24);
            for (unsigned v = 0; v < count; ++v) {
                const int type = entry->get_int(v);
                // Saved data names the column: only the types there are.
                if (type < COLUMN_TYPE_NAME || type > COLUMN_TYPE_COLOR) continue;
                m_spreadsheet->add_column_type(type, get_browser_object_order_name(static_cast<ColumnType>(type)));
            }
        } else if (name == "spreadsheet_columns_width") {
            // Value v belongs to column v + 1, so the fixed column keeps its 24. With three
            // columns and five stored widths, only the first two are used. The columns must be in
            // place by then, which is why their types are stored first.
            for (unsigned v = 0; v < count && v + 1 < m_spreadsheet->get_column_count(); ++v) {
                const int width =
                    std::clamp(entry->get_int(v), m_spreadsheet->get_minimum_column_width(), k_max_width);
                m_spreadsheet->set_column_width(static_cast<int>(v) + 1, width);
            }
        }
    }
}
