// The graph's context menu and the bodies of its display actions.
#include <string>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_input_dialog.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

namespace {
// The data of the item entries.
enum Entry : intptr_t {
    // The numbering starts at 1, so a menu item whose data is null matches no case in
    // on_menu_click.
    BACKDROP_LAYOUT = 1,
    BACKDROP_AUTOFIT = 2,
    BACKDROP_LOCK = 3,
    BACKDROP_UNLOCK = 4,
    BACKDROP_TITLE = 5,
    BACKDROP_SELECT_CONTENT = 6,
    NODE_DISCONNECT = 7,
    NODE_HIDE = 8,
    NOTE_AUTOFIT = 9,
    NOTE_TEXT = 10,
    SUBNET_EXPAND = 11,
    SUBNET_AUTOFIT = 12,
    SUBNET_TITLE = 13,
    SUBNET_TEXT = 14,
    LINK_SELECT_FROM = 15,
    LINK_SELECT_TO = 16,
    LINK_SELECT_BOTH = 17
};

// The enumerator itself travels in the data pointer: nothing is allocated or owned, and
// on_menu_click casts it back to an integer of the same width. The result may be null, so callers
// that go on to use the item test it first.
GuiMenuItem* add_entry(GuiMenu& menu, const char* label, Entry data)
{
    GuiMenuItem* item = menu.add_item(label);
    if (item) item->set_data(reinterpret_cast<void*>(data));
    return item;
}

}  // namespace

// An item under the mouse gets its own section first, then the graph-wide entries follow; over
// empty space only the latter appear. The target is kept in a member rather than passed along, so
// the click handler can find it and a removal during the menu can null it.
void GuiNodal::manage_popup_menu()
{
    auto* menu = new GuiOfItemMenu(*this);  // a widget of this tree: destroyed below
    GuiNodalItem* object = m_object_under_mouse;
    m_menu_target = nullptr;
    if (object) {
        // is_menu_target_live later requires the preselected item to equal the target, so both are
        // set together here; with only one of them set, every item entry would be refused.
        m_preselected_item = object;
        m_menu_target = object;
        // The first matching type wins, so an item gets at most one of these sections. An item of
        // none of these types still reaches add_to_popup_menu and the click handler.
        if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(object)) {
            menu->add_separator("Backdrop");
            add_entry(*menu, "Layout", BACKDROP_LAYOUT);
            add_entry(*menu, "Autofit", BACKDROP_AUTOFIT);
            GuiMenuItem* lock = add_entry(*menu, "Lock", BACKDROP_LOCK);
            GuiMenuItem* unlock = add_entry(*menu, "Unlock", BACKDROP_UNLOCK);
            // Only the entry that would change the state stays enabled: a locked backdrop greys
            // Lock, an unlocked one greys Unlock.
            if (lock && backdrop->is_content_locked()) lock->disable();
            if (unlock && !backdrop->is_content_locked()) unlock->disable();
            add_entry(*menu, "Set Title", BACKDROP_TITLE);
            add_entry(*menu, "Select Content", BACKDROP_SELECT_CONTENT);
        } else if (dynamic_cast<GuiNodalNote*>(object)) {
            menu->add_separator("Note");
            add_entry(*menu, "Autofit", NOTE_AUTOFIT);
            add_entry(*menu, "Set Text", NOTE_TEXT);
        } else if (dynamic_cast<GuiNodalNode*>(object)) {
            menu->add_separator("Node");
            add_entry(*menu, "Disconnect", NODE_DISCONNECT);
            // The same flag decides in fill_popup_menu between Hide Selection and the subnet and
            // backdrop creation entries.
            if (m_drop_enabled) add_entry(*menu, "Hide", NODE_HIDE);
        } else if (dynamic_cast<GuiNodalSubnet*>(object)) {
            menu->add_separator("Subnet");
            add_entry(*menu, "Expand", SUBNET_EXPAND);
            add_entry(*menu, "Autofit", SUBNET_AUTOFIT);
            add_entry(*menu, "Set Title", SUBNET_TITLE);
            add_entry(*menu, "Set Text", SUBNET_TEXT);
        } else if (dynamic_cast<GuiNodalLink*>(object)) {
            menu->add_separator("Link");
            add_entry(*menu, "Select 'From' Node", LINK_SELECT_FROM);
            add_entry(*menu, "Select 'To' Node", LINK_SELECT_TO);
            add_entry(*menu, "Select Both Nodes", LINK_SELECT_BOTH);
        }
        // Entries added here share the click handler connected below; data outside the Entry
        // values falls to its default case and does nothing there.
        add_to_popup_menu(*menu);
        connect(*menu, GuiMenuEvents::s_menu_click, &GuiNodal::on_menu_click, nullptr);
    }
    fill_popup_menu(*menu);
    menu->popup();
    // Clicks are handled while popup() runs, so the target must stay set until it returns;
    // clearing it any earlier would make on_menu_click drop them.
    m_menu_target = nullptr;
    menu->destroy();
}

// Each entry is bound to an action looked up by name, and a name without an action simply yields
// no entry. Check marks and greyed entries reflect the members as they are while the menu is being
// built.
void GuiNodal::fill_popup_menu(GuiOfItemMenu& menu)
{
    const bool empty = m_selection.is_empty();
    auto add = [this](GuiMenu& into, const char* label, const char* action_name) -> GuiMenuItem* {
        GuiAction* action = get_action(action_name);
        // Null stands for an unknown action, which is why the helpers below test the item before
        // touching it.
        return action ? into.add_item(*action, label) : nullptr;
    };
    auto checked = [&](GuiMenu& into, const char* label, const char* action_name, const bool& value) {
        if (GuiMenuItem* item = add(into, label, action_name)) {
            item->set_checkable(true);
            item->check(value);
        }
    };
    auto selection_only = [&](const char* label, const char* action_name) {
        // With nothing selected the entry is greyed rather than left out, so the menu keeps the
        // same layout.
        if (GuiMenuItem* item = add(menu, label, action_name); item && empty) item->disable();
    };
    checked(menu, "Links Culling", "cull links", m_link_culling);
    checked(menu, "Node Auto-insert", "node_auto_insert", m_node_autoinsert_allowed);
    if (GuiMenu* labels = menu.add_sub_menu("Node Label", nullptr)) {
        const char* const names[3] = {"Off", "On", "Smart"};
        // The three entries share one action and differ only by their data, which is the index
        // plus one and so never null. With m_display_node_label at 2, Smart is the one checked,
        // and it carries 3.
        for (int i = 0; i < 3; ++i)
            if (GuiMenuItem* item = add(*labels, names[i], "display_node_label")) {
                item->set_checkable(true);
                item->check(int(m_display_node_label) == i);
                item->set_data(reinterpret_cast<void*>(intptr_t(i + 1)));
            }
    }
    checked(menu, "Centered Icons", "centered_icons", m_centered_icons);
    checked(menu, "Smooth Transitions", "smooth_transitions", m_animated_fit);
    add(menu, "Collapse All", "collapse all");
    add(menu, "Show only used plugs All", "show used plugs all");
    add(menu, "Expand All", "expand all");
    menu.add_separator("Selection");
    selection_only("Select Inputs", "select inputs");
    selection_only("Select Outputs", "select outputs");
    selection_only("Select Neighbors", "select neighbors");
    selection_only("Collapse", "collapse selection");
    selection_only("Show only used plugs", "show used plugs selection");
    selection_only("Expand", "expand selection");
    menu.add_separator("Layout");
    checked(menu, "Grid Snapping", "grid", m_grid_snap);
    add(menu, "Grid Settings...", "tune_grid");
    checked(menu, "Magnet", "magnet", m_magnet);
    checked(menu, "Stretch Mode", "stretch", m_move_mode);
    if (get_action("layout")) add(menu, "Layout", "layout");
    selection_only("Fit Selection", "fit");
    add(menu, "Fit All", "fit all");
    if (m_drop_enabled) {
        selection_only("Hide Selection", "hide");
    } else {
        for (const auto& [label, name] : {std::pair<const char*, const char*>{"Create Selection Subnet", "subnet"},
                                          std::pair<const char*, const char*>{"Create Selection Backdrop", "backdrop"}}) {
            GuiAction* action = get_action(name);
            // A non-null item implies that the action was found, so the item test must come before
            // action->is_enabled(). Unlike the selection_only entries, these are also greyed when
            // the action itself is disabled.
            if (GuiMenuItem* item = add(menu, label, name); item && (empty || !action->is_enabled())) item->disable();
        }
    }
}

bool GuiNodal::is_menu_target_live() const
{
    // The menu is modal and nested loops run while it is open: the item may
    // have gone (its removal nulls the target and the preselected item) or
    // another may be preselected now.
    GuiNodalItem* target = m_menu_target;
    // These pointer tests come before the casts because dynamic_cast reads the object, which must
    // not happen once a removal has nulled the target.
    if (!target || m_preselected_item != target) return false;
    if (auto* link = dynamic_cast<GuiNodalLink*>(target)) return m_links.contains(link);
    auto* base = dynamic_cast<GuiNodalNodeBase*>(target);
    // A node must be both in m_live and held by this graph; an item that is neither a link nor a
    // node base counts as gone.
    return base && m_live.contains(base) && holds(*base);
}

void GuiNodal::on_menu_click(GuiMenu& menu, const CoreString&, void*)
{
    GuiMenuItem* entry = menu.get_last_selected_item();
    // The target is checked before the casts below, which read it. Each case then tests the
    // pointer of its own type, so an entry that does not fit the target does nothing.
    if (!entry || !is_menu_target_live()) return;
    const intptr_t data = reinterpret_cast<intptr_t>(entry->get_data());
    GuiNodalItem* target = m_menu_target;
    auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(target);
    auto* note = dynamic_cast<GuiNodalNote*>(target);
    auto* subnet = dynamic_cast<GuiNodalSubnet*>(target);
    auto* node = dynamic_cast<GuiNodalNode*>(target);
    auto* link = dynamic_cast<GuiNodalLink*>(target);
    // A one-line dialog for titles, a text editor for texts; true on Ok.
    auto ask = [this](const char* title, const CoreString& value, bool text, CoreString& out) {
        auto* dialog = new GuiInputDialog(get_application(), 0, 0, title, "", value,
                                          text ? GuiInputDialog::VALUE_TYPE_TEXT : GuiInputDialog::VALUE_TYPE_STRING);
        int x = 0, y = 0;
        Gui::get_mouse_screen_position(x, y);
        dialog->set_position(x, y, true);
        // This runs a nested loop in which the target can be removed, so the callers repeat
        // is_menu_target_live() after ask returns and before they write to the item.
        dialog->show_modal();  // closes itself; its value stays readable until the next pass
        return dialog->get_value(out);
    };
    // Declared ahead of the switch because a case label may not jump past the initialisation of a
    // class object in the same scope.
    CoreString value;
    switch (data) {
    case BACKDROP_LAYOUT:
        if (backdrop) backdrop->layout();
        break;
    case BACKDROP_AUTOFIT:
        if (backdrop) backdrop->autofit(true);
        break;
    case BACKDROP_LOCK:
    case BACKDROP_UNLOCK:
        // Both entries share this body: the comparison gives true for Lock and false for Unlock.
        if (backdrop) backdrop->set_content_locked(data == BACKDROP_LOCK);
        break;
    case BACKDROP_TITLE:
        // The order of the conditions matters: the dialog runs first, then the target is checked
        // again, because backdrop was obtained before the dialog and may no longer be valid after
        // it. On cancel the title is left alone.
        if (backdrop && ask("Set Backdrop Title", backdrop->get_title(), false, value) && is_menu_target_live()) {
            backdrop->set_title(value);
            redraw();
        }
        break;
    case BACKDROP_SELECT_CONTENT:
        if (backdrop) set_selection(backdrop->get_content());
        break;
    case NODE_DISCONNECT:
        if (node) {
            CoreVector<GuiNodalLink*> links;
            node->get_connexity(links);
            CoreSet<GuiNodalLink*> doomed;
            // Links drawn from an item to itself are kept. The others are gathered first and
            // removed in one call, so no link goes away while the list is being walked, and the
            // set holds a link once even if it is listed twice.
            for (GuiNodalLink* l : links)
                if (l->get_display_node_from() != l->get_display_node_to()) doomed.add(l);
            on_links_remove(doomed, "Disconnect");
        }
        break;
    case NODE_HIDE:
        if (node) remove_node(*node);
        break;
    case NOTE_AUTOFIT:
        if (note) note->autofit(true);
        break;
    case NOTE_TEXT:
        if (note && ask("Edit Note", note->get_text(), true, value) && is_menu_target_live()) {
            note->set_text(value);
            redraw();
        }
        break;
    case SUBNET_EXPAND:
        if (subnet) {
            remove_subnet(*subnet, true);
            redraw();
        }
        break;
    case SUBNET_AUTOFIT:
        if (subnet) subnet->autofit(true);
        break;
    case SUBNET_TITLE:
        if (subnet && ask("Set Subnet Title", subnet->get_title(), false, value) && is_menu_target_live()) {
            subnet->set_title(value);
            redraw();
        }
        break;
    case SUBNET_TEXT:
        if (subnet && ask("Edit Subnet Text", subnet->get_text(), true, value) && is_menu_target_live()) {
            subnet->set_text(value);
            redraw();
        }
        break;
    case LINK_SELECT_FROM:
    case LINK_SELECT_TO:
    case LINK_SELECT_BOTH:
        if (link) {
            // An end on a node itself (not on one of its anchors) is that node.
            auto owner = [](GuiNodalNodeBase* end) -> GuiNodalNodeBase* {
                // A missing end gives null, and so may get_parent_node(), so both results are
                // tested before they join the set.
                if (!end) return nullptr;
                return dynamic_cast<GuiNodalNode*>(end) ? end : end->get_parent_node();
            };
            GuiNodalNodeBase* from = owner(link->get_node_from());
            GuiNodalNodeBase* to = owner(link->get_node_to());
            CoreSet<GuiNodalNodeBase*> set;
            // Each test excludes only the opposite entry: Select 'From' Node passes the first
            // alone, Select 'To' Node the second alone, and Select Both Nodes passes both. When
            // both ends belong to one node, the set holds it once.
            if (from && data != LINK_SELECT_TO) set.add(from);
            if (to && data != LINK_SELECT_FROM) set.add(to);
            set_selection(set);
            redraw();
        }
        break;
    default: break;
    }
}
