// The viewport tree written to and rebuilt from serial text.
#include <cmath>

#include "qd_application/app_preferences.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Gives the object's module only when the module's class derives from ModuleWidget, and null for a
// null object, an object without a module or one of another kind. The class test is what makes the
// static_cast below valid, so it has to stay ahead of it.
ModuleWidget* module_of(const OfObject* object)
{
    if (!object) return nullptr;
    ModuleObject* module = object->get_module();
    if (!module || !module->get_class_info().is_kindof(ModuleWidget::class_info())) return nullptr;
    return static_cast<ModuleWidget*>(module);
}

// The entry's group, or null when it holds none.
const ParserGroup* group_of(const ParserEntry& entry)
{
    if (!entry.is_group()) return nullptr;
    // The const_cast only serves the call; the group goes back to the caller as const and is only
    // read from.
    return const_cast<ParserEntry&>(entry).get_group(0);
}

// Returns whether a value was read, and leaves out untouched when the entry is empty or its first
// value is a group. Callers can therefore keep the setting they already have.
bool read_bool(const ParserEntry& entry, bool& out)
{
    if (entry.get_value_count() == 0 || entry.is_value_group(0)) return false;
    out = entry.get_bool(0);
    return true;
}

// A share of a split: a number strictly between 0 and 1.
bool read_ratio(const ParserEntry& entry, const unsigned& i, double& out)
{
    if (i >= entry.get_value_count() || !entry.is_value_double(i)) return false;
    const double value = entry.get_double(i);
    // The finite test is needed for NaN, which would pass both comparisons because each of them is
    // false for it. 0.3 is accepted; 0.0 and 1.0 are refused, since either would leave one side of
    // the split with no share.
    if (!std::isfinite(value) || value <= 0.0 || value >= 1.0) return false;
    out = value;
    return true;
}

// read_entry uses this for the depth limit and read_split to decide which entries take a child. A
// new kind of split needs its name here as well as in the branches of read_entry and get_layout.
bool is_split_name(const CoreString& name) { return name == "split_h" || name == "split_v" || name == "split_q"; }

}  // namespace

// ---- Writing ------------------------------------------------------------------------------------------

void GuiViewport::write_tab_settings(ParserGroup& parent, const GuiViewportData& record, bool include_settings,
                                     bool always_full) const
{
    // The group is attached to the parent first and filled afterwards, then taken out again if
    // neither the host nor the module wrote to it. Removal goes by name, so the parent should hold
    // no other "settings" entry; both callers pass a group they have just created.
    ParserGroup* settings = parent.add_group("settings");
    if (!settings) return;
    ModuleWidget* module = module_of(record.m_object);
    const bool full = include_settings || always_full;
    if (GuiViewportWidget* host = get_parent_viewport_widget(record.m_content_widget)) {
        if (full)
            host->save_settings(*settings);
        else
            host->save_slot_settings(*settings);
    }
    // The module writes into the same group as the host, so their entry names share one space;
    // apply_settings hands that one group to both in turn.
    if (full && module) module->save_settings(*settings);
    // An empty group is not written.
    if (settings->get_entry_count() == 0) parent.remove_entry("settings");
}

// Walks the tree depth first: a split writes its shares and then its children in m_sub_viewports
// order, with no index. read_split hands entries out by position, so the order written here
// decides which cell each child returns to.
void GuiViewport::get_layout(ParserGroup& group, bool include_settings) const
{
    if (m_type != TYPE_SINGLE) {
        const char* name = m_type == TYPE_HORIZONTAL ? "split_h" : m_type == TYPE_VERTICAL ? "split_v" : "split_q";
        ParserGroup* split = group.add_group(name);
        if (!split) return;
        ParserEntry* ratio = split->add_entry("ratio");
        if (m_type == TYPE_HORIZONTAL) {
            ratio->add_double(m_grid->get_row_ratio(0));
        } else if (m_type == TYPE_VERTICAL) {
            ratio->add_double(m_grid->get_column_ratio(0));
        } else {
            // Column share first, then row share, the order in which read_split takes them. A left
            // column of 0.3 and a top row of 0.6 are written as 0.3, 0.6.
            ratio->add_double(m_grid->get_column_ratio(0));
            ratio->add_double(m_grid->get_row_ratio(0));
        }
        for (GuiViewport* child : m_sub_viewports) child->get_layout(*split, include_settings);
        return;
    }

    const int count = int(m_tabs.size());
    // An index outside the tabs is written as 0: with three tabs, 5 becomes 0 and 2 stays 2. The
    // same value picks the current tab for "view" below, which keeps that lookup in range once
    // count is above zero.
    const int selected = m_current_index < 0 || m_current_index >= count ? 0 : m_current_index;
    const bool minimized = m_toolbar && m_toolbar->is_minimized();
    ParserGroup* views = group.add_group("views");
    if (!views) return;
    for (const std::unique_ptr<GuiViewportData>& record : m_tabs) {
        // A record outlives its object, whose pointer turns null on destruction, so this test must
        // come before the class name is asked for.
        if (!record->m_object) {
            views->add_entry("editor")->add_string("(none)");
            continue;
        }
        ParserGroup* tab = views->add_group("tab");
        tab->add_entry("editor")->add_string(record->m_object->get_class().get_name());
        write_tab_settings(*tab, *record, include_settings, false);
        tab->add_entry("selection_locked")->add_bool(record->m_selection_locked);
        // Stored as "running", the opposite of the paused flag: a paused tab writes false. Tabs
        // without auto evaluation get no entry, and read_views then leaves their paused flag
        // alone.
        if (record->m_auto_evaluation) tab->add_entry("evaluation_mode")->add_bool(!record->m_evaluation_paused);
    }
    views->add_entry("selected_tab")->add_int(selected);
    views->add_entry("toolbar_minimized")->add_bool(minimized);

    if (!include_settings) return;
    // Describes the current tab alone, and must follow "views": read_split skips a "view" only
    // after it has met a "views" in the same group.
    ParserGroup* view = group.add_group("view");
    const GuiViewportData* current = count > 0 ? m_tabs[size_t(selected)].get() : nullptr;
    const bool with_object = current && current->m_object;
    view->add_entry("editor")->add_string(with_object ? current->m_object->get_class().get_name()
                                                      : CoreString("(none)"));
    if (with_object) write_tab_settings(*view, *current, true, true);
    view->add_entry("toolbar_minimized")->add_bool(minimized);
    view->add_entry("selection_locked")->add_bool(current && current->m_selection_locked);
}

// ---- Reading ------------------------------------------------------------------------------------------

void GuiViewport::apply_settings(GuiViewportData& record, const ParserGroup& settings)
{
    if (GuiViewportWidget* host = get_parent_viewport_widget(record.m_content_widget)) host->load_settings(settings);
    if (ModuleWidget* module = module_of(record.m_object)) module->load_settings(settings);
}

void GuiViewport::set_layout(ParserEntry& entry)
{
    // The outermost entry counts as level 1, so splits at levels 1 to 64 are built and one at
    // level 65 is refused.
    read_entry(entry, 1);
}

void GuiViewport::read_entry(const ParserEntry& entry, int depth)
{
    // The flag belongs to this viewport alone, so reading a child neither sets nor clears its
    // parent's. The leaf readers lower it around select() and raise it again, and it is cleared at
    // the end here.
    m_loading = true;
    const CoreString& name = entry.get_name();
    if (const ParserGroup* group = group_of(entry)) {
        // Only splits are held to the limit; a leaf entry directly below the deepest allowed split
        // is still read.
        if (is_split_name(name) && depth > s_max_layout_depth) {
            CoreLogHandler::s_main_log_handler.log(
                CoreLogHandler::LEVEL_WARNING, "GuiViewport::set_layout: layout nested deeper than 64 levels ignored\n");
        } else if (name == "split_h") {
            read_split(*group, TYPE_HORIZONTAL, depth);
        } else if (name == "split_v") {
            read_split(*group, TYPE_VERTICAL, depth);
        } else if (name == "split_q") {
            read_split(*group, TYPE_QUAD, depth);
        } else if (name == "views") {
            read_views(*group);
        } else if (name == "view") {
            // A bare "settings" entry goes to the last tab this viewport has, and is ignored when
            // there is none or its object is gone.
            read_view(*group);
        } else if (name == "settings" && !m_tabs.empty() && m_tabs.back()->m_object) {
            apply_settings(*m_tabs.back(), *group);
        }
    }
    m_loading = false;
}

void GuiViewport::read_split(const ParserGroup& group, const Type& type, int depth)
{
    // Splitting comes before the loop, which needs the grid for the shares and the children for
    // the entries. A viewport that is already split is not split again; its existing children are
    // read into.
    if (m_type == TYPE_SINGLE) {
        if (type == TYPE_HORIZONTAL)
            split_h();
        else if (type == TYPE_VERTICAL)
            split_v();
        else
            split_q();
    }
    unsigned next = 0;
    bool views_met = false;
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* child = group.get_entry(i);
        if (!child) continue;
        const CoreString& name = child->get_name();
        // A share that fails read_ratio leaves the grid as it was. For a quad, 0.3 with 1.5
        // changes neither the column nor the row.
        if (name == "ratio") {
            double first = 0.0, second = 0.0;
            if (type == TYPE_QUAD) {
                // Both shares or neither.
                if (child->get_value_count() == 2 && read_ratio(*child, 0, first) && read_ratio(*child, 1, second)) {
                    m_grid->rescale_column(0, first);
                    m_grid->rescale_row(0, second);
                }
            } else if (read_ratio(*child, 0, first)) {
                if (type == TYPE_HORIZONTAL)
                    m_grid->rescale_row(0, first);
                else
                    m_grid->rescale_column(0, first);
            }
            continue;
        }
        const bool is_view = name == "view";
        if (!(is_view || name == "views" || is_split_name(name))) continue;
        // A leaf written with settings carries both: the newer "views" wins.
        if (is_view && views_met) continue;
        // With settings, a pair of leaves reads as views, view, views, view: the first "views"
        // goes to child 0, the second to child 1, and both "view" entries are passed over without
        // using up a child. A group holding only "view" entries gives one to each child.
        if (name == "views") views_met = true;
        // Entries beyond the number of children are dropped.
        if (next >= m_sub_viewports.get_count()) continue;
        m_sub_viewports[next++]->read_entry(*child, depth + 1);
    }
}

void GuiViewport::read_views(const ParserGroup& group)
{
    // Preference that overrides the saved evaluation mode: "1" pauses the tab, "2" lets it run,
    // and anything else keeps what was saved. It acts only on tabs that carry a readable
    // "evaluation_mode".
    const CoreString forced =
        get_application().get_preferences().get_string_value("evaluation", "forced_evaluation_state");
    bool selection_read = false;
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* child = group.get_entry(i);
        if (!child) continue;
        const CoreString& name = child->get_name();
        if (name == "tab") {
            const ParserGroup* tab = group_of(*child);
            if (!tab) continue;
            const ParserEntry* editor = tab->get_entry("editor");
            if (!editor || editor->get_value_count() == 0 || !editor->is_value_string(0)) continue;
            const CoreString& class_name = editor->get_string(0);
            // A class the factory doesn't know costs only its own tab; the remaining entries are
            // still read.
            if (class_name == "None" || !get_application().get_factory().get_classes().get(class_name)) continue;
            GuiViewportData* record = select_class(class_name, true);
            if (!record) continue;
            // Goes through the entries instead of looking one up, so several "settings" groups are
            // applied in their written order. The lock and evaluation flags are set after them.
            for (unsigned k = 0; k < tab->get_entry_count(); ++k) {
                const ParserEntry* setting = tab->get_entry(k);
                if (setting && setting->get_name() == "settings" && record->m_object)
                    if (const ParserGroup* settings = group_of(*setting)) apply_settings(*record, *settings);
            }
            bool value = false;
            if (const ParserEntry* locked = tab->get_entry("selection_locked"))
                if (read_bool(*locked, value)) record->m_selection_locked = value;
            if (const ParserEntry* mode = tab->get_entry("evaluation_mode")) {
                bool running = false;
                if (read_bool(*mode, running)) {
                    if (forced == "1")
                        record->m_evaluation_paused = true;
                    else if (forced == "2")
                        record->m_evaluation_paused = false;
                    else
                        record->m_evaluation_paused = !running;
                }
            }
        } else if (name == "selected_tab") {
            if (child->get_value_count() == 0 || !child->is_value_int(0)) continue;
            // Acts at once, so the tabs must come earlier in the group; get_layout writes this
            // entry after all of them.
            m_current_index = child->get_int(0);
            m_loading = false;
            select(m_current_index);
            m_loading = true;
            selection_read = true;
        } else if (name == "toolbar_minimized") {
            bool value = false;
            // Only true has an effect; false doesn't restore a toolbar that is already minimized.
            if (read_bool(*child, value) && value && m_toolbar) m_toolbar->minimize();
        }
    }
    // Without a readable "selected_tab" the first tab is selected, provided there is one.
    if (!selection_read && !m_tabs.empty()) {
        m_loading = false;
        select(0);
        m_loading = true;
    }
}

// Order matters here: "settings" and "selection_locked" apply to the record made by an earlier
// "editor" and are ignored before it. get_layout writes "editor" first.
void GuiViewport::read_view(const ParserGroup& group)
{
    GuiViewportData* record = nullptr;
    for (unsigned i = 0; i < group.get_entry_count(); ++i) {
        const ParserEntry* child = group.get_entry(i);
        if (!child) continue;
        const CoreString& name = child->get_name();
        bool value = false;
        if (name == "editor") {
            if (child->get_value_count() == 0 || !child->is_value_string(0)) continue;
            const CoreString& class_name = child->get_string(0);
            // The "(none)" that get_layout writes for an empty view differs from "None", so it is
            // left to the class lookup to turn it away.
            if (class_name == "None" || !get_application().get_factory().get_classes().get(class_name)) continue;
            record = select_class(class_name, true);
        } else if (name == "settings") {
            if (record && record->m_object)
                if (const ParserGroup* settings = group_of(*child)) apply_settings(*record, *settings);
        } else if (name == "toolbar_minimized") {
            if (read_bool(*child, value) && value && m_toolbar) m_toolbar->minimize();
        } else if (name == "selection_locked") {
            if (record && read_bool(*child, value)) record->m_selection_locked = value;
        }
    }
    // select() runs with the flag down, as in read_views, and even when no tab was made. The flag
    // goes back up because read_entry is the one that ends the loading state.
    m_loading = false;
    select(0);
    m_loading = true;
}
