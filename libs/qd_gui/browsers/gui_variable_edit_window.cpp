/*
 * Edits one text in a script editor and writes it to one or more attributes, optionally at one
 * index per attribute. Text is loaded from the last attribute held by synchronize_from_attr, and
 * save_to_attribute sends it to them through the application's built-in commands. A map shared by
 * the windows records which of them hold which attribute; register_attrs must run after a change
 * to m_attrs to keep it true. Factory events reach on_object, which reloads the text, refreshes
 * the title or drops attributes, and destroys the window when none is left. Hiding also destroys
 * the window unless m_destroy_on_hide is off.
 */
#include "qd_gui/browsers/gui_variable_edit_window.h"

#include <string>
#include <unordered_map>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_base/core_array.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/text_editor/gui_script_editor_widget.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiVariableEditWindow, GuiWindow)

namespace {

using Registry = std::unordered_map<const OfAttr*, CoreVector<GuiVariableEditWindow*>>;

// Maps an attribute to the windows that hold it, in the order they registered. The map is built on
// the first call, is shared by the windows of this class and has no lock. Its keys are plain
// pointers that own nothing, so an entry has to go before its attribute does.
Registry& registry()
{
    static Registry windows;
    return windows;
}

bool holds(const CoreVector<OfAttr*>& attrs, const OfAttr* attr)
{
    for (const OfAttr* a : attrs)
        if (a == attr) return true;
    return false;
}

CoreString number(const unsigned int& value) { return CoreString(std::to_string(value).c_str()); }

// init connects on_object to each of these, and on_object compares against the same spellings, so
// a name changed here must be changed there too.
const char* const s_factory_events[] = {"EVT_ID_OF_OBJECT_ATTR_REMOVED", "EVT_ID_OF_OBJECT_ATTR_CHANGE",
                                        "EVT_ID_OF_OBJECT_RENAME", "EVT_ID_OF_OBJECT_DESTROY",
                                        "EVT_ID_OF_ITEM_FLAGS"};

}  // namespace

// Starts with no attributes: the caller supplies the text with set_script, or attributes later
// with set_attrs.
GuiVariableEditWindow::GuiVariableEditWindow(GuiWindow& parent, const int& x, const int& y, const int& w, const int& h,
                                             bool with_ok_button, const CoreString& title_prefix)
    : GuiWindow(parent, x, y, w, h, "Edit Script"), m_title_prefix(title_prefix)
{
    init(with_ok_button);
    update_title_and_labels();
}

// m_attr_mode is set in the initializer list because init already reads it to decide whether the
// sync button is enabled; set_attrs would come too late for that.
GuiVariableEditWindow::GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs, const int& x,
                                             const int& y, const int& w, const int& h, const CoreString& title_prefix)
    : GuiWindow(parent, x, y, w, h, "Edit Script"), m_attr_mode(1), m_title_prefix(title_prefix)
{
    init(true);
    set_attrs(attrs);
}

GuiVariableEditWindow::GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs,
                                             const CoreVector<unsigned int>& indices, const int& x, const int& y,
                                             const int& w, const int& h, const CoreString& title_prefix)
    : GuiWindow(parent, x, y, w, h, "Edit Script"), m_attr_mode(2), m_title_prefix(title_prefix)
{
    init(true);
    set_attrs(attrs, indices);
}

// Takes the window out of the shared map, which would otherwise go on handing out a pointer to a
// destroyed window.
GuiVariableEditWindow::~GuiVariableEditWindow() { clear_attributes(); }

void GuiVariableEditWindow::init(bool with_ok_button)
{
    m_widget_attached = nullptr;
    m_modal_block = m_showing = false;
    m_loop_state = 1;
    m_validated = m_return_one_line = false;
    OfObjectFactory& factory = get_application().get_factory();
    for (const char* event : s_factory_events) connect(factory, event, &GuiVariableEditWindow::on_object, nullptr);
    // From here on a plain hide also destroys the window; set_script_editor_focus switches this
    // off for the length of its own hide and show.
    m_destroy_on_hide = true;

    const int w = get_width(), h = get_height();
    auto* frame = new GuiFrame(*this, 0, 0, w, h, "");
    frame->set_style(GuiFrame::STYLE_FRAMELESS);
    frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The lowest 26 pixels stay free for the buttons: each is 18 high and starts at h - 22, which
    // leaves 4 pixels above and 4 below.
    m_editor = new GuiScriptEditorWidget(*frame, 0, 0, w, h - 26);
    m_editor->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);

    GuiToolbar& toolbar = *m_editor->get_toolbar();
    m_sync_button =
        toolbar.create_button("", GuiResource::navigator_refresh_iconrc(), "Sync From Global Selection", GuiToolbar::ANCHOR_RIGHT);
    m_sync_button->set_style(GuiPushButton::STYLE_ROUND);
    m_sync_button->set_enable(m_attr_mode == 1);
    connect(*m_sync_button, GuiEvents::s_push_button_click, &GuiVariableEditWindow::on_change_selection_button_click,
            nullptr);
    m_select_button = toolbar.create_button("Select Object", "Select Object", GuiToolbar::ANCHOR_RIGHT);
    m_select_button->set_style(GuiPushButton::STYLE_ROUND);
    int tw = 0, th = 0;
    get_text_size(m_select_button->get_label(), tw, th);
    // The width follows the label's text plus 10 pixels of padding. update_title_and_labels
    // repeats this, since the label grows with the number of attributes.
    toolbar.set_widget_size(*m_select_button, tw + 10);
    connect(*m_select_button, GuiEvents::s_push_button_click, &GuiVariableEditWindow::on_select_object_button_click,
            nullptr);

    int x = w - 85 - 4;
    const int y = h - 22;
    // Places a button and moves x left by 89, its width of 85 plus a gap of 4, so the order of the
    // calls is the layout from right to left. With w = 600 the buttons start at 511, 422 and 333.
    auto bottom_button = [&](const char* label, const char* tooltip) {
        auto* button = new GuiPushButton(*frame, x, y, 85, 18, label);
        button->set_tooltip(tooltip);
        button->set_style(GuiPushButton::STYLE_ROUND);
        // Left and right edges both follow the frame's right side, so a button keeps its size and
        // stays in the corner when the window is resized.
        button->set_constraints(CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
        x -= 89;
        return button;
    };
    connect(*bottom_button("Cancel", "Close widget without any modification"), GuiEvents::s_push_button_click,
            &GuiVariableEditWindow::on_quit, nullptr);
    if (with_ok_button)
        connect(*bottom_button("Ok", "Apply changes then close widget"), GuiEvents::s_push_button_click,
                &GuiVariableEditWindow::on_ok, nullptr);
    // Without a separate Ok button this one takes the Ok label, but it is still m_apply_button and
    // still runs on_save_buffer_button, which hides the window only while m_modal_block is set.
    m_apply_button = with_ok_button ? bottom_button("Apply", "Apply changes")
                                    : bottom_button("Ok", "Apply changes then close widget");
    connect(*m_apply_button, GuiEvents::s_push_button_click, &GuiVariableEditWindow::on_save_buffer_button, nullptr);

    connect(*m_editor, GuiEvents::s_script_editor_widget_save, &GuiVariableEditWindow::on_save_buffer_button, nullptr);
    connect(*m_editor, GuiEvents::s_script_editor_widget_script_modified, &GuiVariableEditWindow::on_script_modified,
            nullptr);
    m_apply_button->set_enable(m_editor->is_script_modified());
}

// ---- Attributes and the registry ----------------------------------------------------------------------------

void GuiVariableEditWindow::set_attrs(const CoreVector<OfAttr*>& attrs)
{
    // Neither set_attrs loads any text; synchronize_from_attr has to be called for that.
    m_attr_mode = 1;
    m_attrs = attrs;
    m_indices = CoreVector<unsigned int>();
    // One zero per attribute keeps m_indices as long as m_attrs, so a single attribute is titled
    // with "[0]". Saving in this mode leaves the index out of the name.
    for (unsigned i = 0; i < attrs.get_count(); ++i) m_indices.add(0);
    register_attrs();
    update_title_and_labels();
}

void GuiVariableEditWindow::set_attrs(const CoreVector<OfAttr*>& attrs, const CoreVector<unsigned int>& indices)
{
    m_attr_mode = 2;
    m_attrs = attrs;
    m_indices = indices;
    register_attrs();
    update_title_and_labels();
}

// Brings the shared map in line with m_attrs. The first pass takes this window off attributes it
// no longer holds, the second adds it where it is not listed yet. Attributes are compared by
// address only and not dereferenced.
void GuiVariableEditWindow::register_attrs()
{
    Registry& windows = registry();
    for (auto it = windows.begin(); it != windows.end();) {
        CoreVector<GuiVariableEditWindow*>& list = it->second;
        if (!holds(m_attrs, it->first)) {
            // Counts down so that a removal does not shift entries still to be visited.
            for (unsigned i = list.get_count(); i-- > 0;)
                if (list[i] == this) list.remove(i);
        }
        // erase returns the next valid iterator, so the loop advances either by it or by ++it, not
        // both. Dropping empty lists keeps a key in the map only while some window holds the
        // attribute.
        if (list.is_empty()) it = windows.erase(it);
        else ++it;
    }
    for (OfAttr* attr : m_attrs) {
        CoreVector<GuiVariableEditWindow*>& list = windows[attr];
        // An attribute kept from the previous set is already listed, and the check prevents a
        // second entry for the same window.
        bool listed = false;
        for (GuiVariableEditWindow* window : list) listed = listed || window == this;
        if (!listed) list.add(this);
    }
}

void GuiVariableEditWindow::clear_attributes()
{
    m_attrs = CoreVector<OfAttr*>();
    m_indices = CoreVector<unsigned int>();
    register_attrs();
}

void GuiVariableEditWindow::remove_attr_at(const unsigned& position)
{
    m_attrs.remove(position);
    // The index of the attribute goes with it, so the later ones keep theirs.
    if (position < m_indices.get_count()) m_indices.remove(position);
    register_attrs();
}

unsigned int GuiVariableEditWindow::index_at(const unsigned& position) const
{
    // A position beyond the stored indices counts as index 0, so m_indices may be shorter than
    // m_attrs.
    return position < m_indices.get_count() ? m_indices[position] : 0;
}

CoreVector<GuiVariableEditWindow*> GuiVariableEditWindow::find_windows(const CoreVector<OfAttr*>& attrs,
                                                                       const CoreVector<unsigned int>& indices)
{
    CoreVector<GuiVariableEditWindow*> found;
    if (attrs.is_empty()) return found;
    const Registry& windows = registry();
    // A window must hold every requested attribute, so one without an entry already means no
    // match. This also guarantees that windows.at below finds its key.
    for (const OfAttr* attr : attrs)
        if (windows.find(attr) == windows.end()) return found;
    for (const OfAttr* attr : attrs) {
        for (GuiVariableEditWindow* window : windows.at(attr)) {
            bool met = false;
            for (GuiVariableEditWindow* f : found) met = met || f == window;
            // A window is listed under each of its attributes and would be met several times; it
            // is added once. The counts must agree too, so a window on a, b and c does not match a
            // request for a and b.
            if (met || window->m_attrs.get_count() != attrs.get_count()) continue;
            if (!indices.is_empty() && !window->m_indices.is_empty() &&
                window->m_indices.get_count() != attrs.get_count())
                continue;
            bool all = true;
            for (unsigned i = 0; i < attrs.get_count() && all; ++i) {
                bool held = false;
                // The attribute may sit at any position in the window, so without indices a
                // request for a, b also finds a window opened on b, a.
                for (unsigned j = 0; j < window->m_attrs.get_count() && !held; ++j) held = window->m_attrs[j] == attrs[i];
                // With indices, position i holds the same index in both.
                all = held && (indices.is_empty() || i >= indices.get_count() || indices[i] == window->index_at(i));
            }
            if (all) found.add(window);
        }
    }
    return found;
}

GuiVariableEditWindow* GuiVariableEditWindow::is_window_with_attr_exists(OfAttr* attr)
{
    const Registry& windows = registry();
    const auto it = windows.find(attr);
    // With several windows on the attribute, the one that was added to its list last is returned.
    return it == windows.end() || it->second.is_empty() ? nullptr : it->second.get_last();
}

CoreVector<GuiVariableEditWindow*> GuiVariableEditWindow::is_window_with_attrs_exists(const CoreVector<OfAttr*>& attrs)
{
    // An empty index list makes find_windows compare the attributes alone.
    return find_windows(attrs, CoreVector<unsigned int>());
}

// ---- Text ---------------------------------------------------------------------------------------------------

CoreString GuiVariableEditWindow::get_script() const
{
    const CoreString text = m_editor->get_script();
    // In one-line mode the editor shows one statement per line while the caller gets them joined
    // by semicolons: the lines "a" and "b  " come back as "a;b".
    if (!m_return_one_line) return text;
    CoreVector<CoreString> lines = text.split("\n", true);
    for (CoreString& line : lines) line = line.get_trim_right();
    return CoreString::join(lines, ";");
}

void GuiVariableEditWindow::set_script(const CoreString& script)
{
    if (!m_return_one_line) {
        m_editor->set_script(script);
        return;
    }
    // The reverse of get_script, except that empty pieces are dropped: "a;;b" is shown as two
    // lines and read back as "a;b". The split is purely textual, so a semicolon inside a quoted
    // string also starts a new line.
    CoreVector<CoreString> kept;
    for (const CoreString& piece : script.split(";", true)) {
        const CoreString trimmed = piece.get_trim_right();
        if (!trimmed.is_empty()) kept.add(trimmed);
    }
    m_editor->set_script(CoreString::join(kept, "\n"));
}

void GuiVariableEditWindow::set_module_scripting_name(const CoreString& name) { m_editor->set_module_scripting(name); }

const CoreString& GuiVariableEditWindow::get_module_scripting_name() const { return m_editor->get_module_scripting(); }

// Derives the title, the select button and the editor's read-only state from m_attrs and
// m_indices, so it has to run again after either changes.
void GuiVariableEditWindow::update_title_and_labels()
{
    CoreString title = m_title_prefix;
    if (!m_title_prefix.is_empty()) title += " ";
    CoreString label("Select Object");
    bool read_only = false;
    if (m_attrs.get_count() == 1) {
        const OfAttr& attr = *m_attrs[0];
        title += attr.get_full_name();
        // The comma operators make the three appends one statement, so all of them depend on the
        // if.
        if (m_indices.get_count() == 1) title += "[", title += number(m_indices[0]), title += "]";
        read_only = attr.is_value_locked(0) || !attr.is_editable(0xffff);
    } else if (m_attrs.get_count() > 1) {
        // The last attribute stands for the group, as it is also the one whose text is loaded.
        // Three attributes with prefix "Edit", the last being p.x at index 0, give "Edit p.x[0],
        // ..." and the label "Select Objects (3)".
        const OfAttr& last = *m_attrs.get_last();
        title += last.get_full_name();
        if (m_indices.get_count() == m_attrs.get_count())
            title += "[", title += number(m_indices.get_last()), title += "]";
        title += ", ...";
        label = "Select Objects (";
        label += number(m_attrs.get_count());
        label += ")";
        read_only = (!m_indices.is_empty() && last.is_value_locked(m_indices.get_last())) || !last.is_editable(0xffff);
    } else if (m_title_prefix.is_empty()) {
        title = "(none)";
    }
    set_title(title);
    m_select_button->set_label(label);
    m_select_button->set_tooltip(label);
    m_editor->set_readonly(read_only);
    m_select_button->set_enable(m_attr_mode != 0);
    int tw = 0, th = 0;
    get_text_size(label, tw, th);
    m_editor->get_toolbar()->set_widget_size(*m_select_button, tw + 10);
}

// Null forces a reload; otherwise the text is read again only when attr is the last one held, the
// one on display. Loading replaces whatever the editor contains.
void GuiVariableEditWindow::synchronize_from_attr(const OfAttr* attr)
{
    if (m_attrs.is_empty()) {
        set_script("");
        m_editor->set_readonly(false);
    } else if (!attr || attr == m_attrs.get_last()) {
        const OfAttr& last = *m_attrs.get_last();
        const unsigned int index = index_at(m_attrs.get_count() - 1);
        // save_to_attribute makes the same test on the scripting module, so an expression is read
        // and written as an expression and other text as a value. Both places must change
        // together.
        if (m_editor->get_module_scripting() == "SeExpr") set_script(last.get_expression(index));
        else set_script(last.get_raw_string(index, OfAttr::VALUE_PAGE_LIVE, true));
        m_editor->set_readonly(!last.is_editable(0xffff));
    }
    m_editor->reset_is_text_modified();
    m_apply_button->set_enable(false);
}

void GuiVariableEditWindow::save_to_attribute()
{
    // Unmodified text issues no command and raises no event, so Ok on an untouched window just
    // closes it.
    if (!m_editor->is_script_modified()) return;
    CoreVector<CoreString> names;
    for (unsigned i = 0; i < m_attrs.get_count(); ++i) {
        CoreString name = m_attrs[i]->get_full_name();
        // Only mode 2 addresses a single element, as in "p.x[2]"; in mode 1 the bare attribute
        // name is passed.
        if (m_attr_mode == 2) name += "[", name += number(index_at(i)), name += "]";
        names.add(name);
    }
    const CoreString script = get_script();
    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    if (m_editor->get_module_scripting() == "SeExpr") {
        CoreVector<CoreString> scripts;
        // set_expression takes one script per name, so the same text is repeated; set_value takes
        // a single text for the whole list.
        for (unsigned i = 0; i < names.get_count(); ++i) scripts.add(script);
        commands.set_expression(names, scripts, nullptr);
    } else {
        commands.set_value(names, script, nullptr);
    }
    m_editor->reset_is_text_modified();
    m_apply_button->set_enable(false);
    // Raised after the modified flag and the button are reset, so a listener finds the editor
    // already in its saved state.
    raise_event(GuiEvents::s_variable_edit_window_value_changed);
}

// ---- Showing and closing ------------------------------------------------------------------------------------

void GuiVariableEditWindow::show()
{
    // show can be called again while a modal show is still inside its loop; that inner call only
    // shows the window and does not start a second loop.
    if (m_showing) {
        GuiWindow::show();
        return;
    }
    m_showing = true;
    if (m_modal_block) {
        // Set before the loop is entered; hide puts it back to 1.
        m_loop_state = -1;
        GuiWindow::show_modal();
        modal_blocking_loop();
    } else {
        m_loop_state = 1;
        GuiWindow::show();
    }
    m_showing = false;
}

void GuiVariableEditWindow::hide()
{
    m_loop_state = 1;
    // Hiding counts as not validated by default, so Cancel needs nothing more than hide. A handler
    // that accepts the edit has to set m_validated after calling hide, or its answer is lost here.
    m_validated = false;
    if (m_destroy_on_hide) {
        GuiWindow::hide();
        destroy();
    } else {
        GuiWindow::hide();
    }
}

void GuiVariableEditWindow::set_script_editor_focus()
{
    ++m_focus_requests;
    // Hides and shows the window again, which would destroy it in between if the flag stayed on.
    m_destroy_on_hide = false;
    hide();
    show();
    m_destroy_on_hide = true;
}

// ---- Handlers -----------------------------------------------------------------------------------------------

void GuiVariableEditWindow::on_ok(GuiPushButton&, const CoreString&, void*)
{
    save_to_attribute();
    hide();
    // Comes after hide, which clears the flag.
    m_validated = true;
}

void GuiVariableEditWindow::on_quit(GuiPushButton&, const CoreString&, void*) { hide(); }

// Serves both the apply button and the editor's own save event. In modal use saving also ends the
// window; otherwise it stays open for more edits.
void GuiVariableEditWindow::on_save_buffer_button(GuiWidget&, const CoreString&, void*)
{
    save_to_attribute();
    if (m_modal_block) {
        hide();
        m_validated = true;
    }
}

void GuiVariableEditWindow::on_script_modified(GuiWidget&, const CoreString&, void*)
{
    // The button is enabled only for changes that may be written. on_change_selection_button_click
    // relies on this and takes an enabled button as the sign of unapplied edits.
    m_apply_button->set_enable(m_editor->is_script_modified() && !m_editor->is_readonly());
}

void GuiVariableEditWindow::on_select_object_button_click(GuiPushButton&, const CoreString&, void*)
{
    AppSelection& selection = get_application().get_selection();
    CoreVector<OfItem*> items;
    // With Ctrl held the attributes' objects are added to the current selection; without it they
    // replace it.
    if (Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL))
        items = selection.get_items(AppSelection::get_global_group_label());
    bool appended = false;
    for (OfAttr* attr : m_attrs) {
        if (OfObject* object = attr->get_parent_object()) {
            items.add(object);
            appended = true;
        }
    }
    // If no attribute has a parent object the selection is left alone, not cleared.
    if (appended)
        selection.set_selection(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label(), items);
}

// Moves the window to the attributes of the same name and visual hint on the selected items, with
// the first attribute held as the pattern. It gives up without changes when nothing is selected,
// when the window already shows those objects, or when no item has a matching attribute.
void GuiVariableEditWindow::on_change_selection_button_click(GuiPushButton&, const CoreString&, void*)
{
    AppSelection& selection = get_application().get_selection();
    const CoreVector<OfItem*> items = selection.get_items(AppSelection::get_global_group_label());
    if (items.is_empty()) return;
    if (items.get_count() == m_attrs.get_count()) {
        bool same = true;
        for (OfAttr* attr : m_attrs) {
            const OfObject* object = attr->get_parent_object();
            // An attribute without a parent object cannot be compared and does not count as a
            // difference.
            if (!object) continue;
            bool selected = false;
            for (const OfItem* item : items) selected = selected || item == object;
            same = same && selected;
        }
        if (same) return;
    }
    if (m_attrs.is_empty()) return;
    const CoreString name = m_attrs[0]->get_name();
    const OfAttr::VisualHint hint = m_attrs[0]->get_visual_hint();
    bool incomplete = false;
    auto collect = [&](const CoreVector<OfItem*>& from) {
        CoreVector<OfAttr*> out;
        // Reset on each call, because the selection may be collected a second time after the
        // question.
        incomplete = false;
        for (OfItem* item : from) {
            OfAttr* attr = item->attribute_exists(name);
            if (attr && attr->get_visual_hint() == hint) out.add(attr);
            else incomplete = true;
        }
        return out;
    };
    CoreVector<OfAttr*> collected = collect(items);
    if (collected.is_empty()) return;
    if (incomplete) {
        if (collected.get_count() == 1) CORE_LOG_INFO("The selected item has not a attribute with name \"" << name << "\".\n");
        else CORE_LOG_INFO("Some selected items have not a attribute with name \"" << name << "\".\n");
    }
    if (m_apply_button->is_enabled()) {
        // The handle tells after the message box whether this window still exists; this must be
        // checked before any member is used again.
        GuiWidgetHandle self(*this);
        auto* box = new GuiMessageBox(*this, 0, 0, "Information",
                                      "The script was modified and was not applied.\nIf you change the current selected "
                                      "object the script will be lost...\n\nDo you want to continue?");
        box->set_style(AppDialog::STYLE_YES_NO_CANCEL);
        box->set_custom_button3_label("Apply And Continue");
        box->set_custom_button2_label("Skip");
        // Centres the box on the window: with x = 100, a width of 600 and a box 300 wide, it
        // starts at (200 + 600 - 300) / 2 = 250.
        box->set_position((2 * get_x() + get_width() - box->get_width()) / 2,
                          (2 * get_y() + get_height() - box->get_height()) / 2, true);
        box->show();
        // The answer is read before the box is destroyed.
        const int answer = box->get_value().get_value();
        box->destroy();
        // The question's loop may have seen the window go.
        if (!self.get() || is_destroyed()) return;
        if (answer == AppDialog::VALUE_CANCEL) return;
        // Saving happens while m_attrs still holds the old attributes, so the edits go where they
        // were made. An answer other than yes or cancel continues and drops them.
        if (answer == AppDialog::VALUE_YES) save_to_attribute();
        // Objects may have gone while the question was open: the selection
        // no longer holds them, so the attributes are taken from it again.
        collected = collect(selection.get_items(AppSelection::get_global_group_label()));
        if (collected.is_empty()) return;
    }
    m_attrs = collected;
    register_attrs();
    update_title_and_labels();
    // Null makes the new last attribute's text load unconditionally, and m_attrs must already be
    // replaced for that.
    synchronize_from_attr(nullptr);
}

void GuiVariableEditWindow::on_object(OfObjectFactory& factory, const CoreString& event, void*)
{
    OfObject* object = factory.get_last_event_object();
    const bool removed_attr = event == "EVT_ID_OF_OBJECT_ATTR_REMOVED";
    // The attribute in question is asked for only on a removal event, where it singles out one of
    // the object's attributes.
    const OfAttr* removed = removed_attr && object ? object->get_changing_attr() : nullptr;
    bool matched = false;
    // Runs backwards because remove_attr_at shifts the later entries down. There is no early exit:
    // several held attributes can belong to the same object, and destroying it must drop each of
    // them.
    for (unsigned i = m_attrs.get_count(); i-- > 0;) {
        OfAttr* attr = m_attrs[i];
        if (!object || attr->get_parent_object() != object) continue;
        if (event == "EVT_ID_OF_OBJECT_ATTR_CHANGE") {
            synchronize_from_attr(attr);
            matched = true;
        } else if (event == "EVT_ID_OF_OBJECT_RENAME") {
            matched = true;
        } else if (event == "EVT_ID_OF_OBJECT_DESTROY" || (removed_attr && attr == removed)) {
            // Also updates the shared map, so the attribute's address does not stay behind as a
            // key.
            remove_attr_at(i);
            matched = true;
        }
    }
    if (m_attrs.is_empty()) {
        destroy();
        // Nothing may touch the window after destroy, so the title update below is skipped.
        return;
    }
    // A flags event refreshes even without a match, because the call also recomputes the read-only
    // state from the attribute's lock and editability.
    if (matched || event == "EVT_ID_OF_ITEM_FLAGS") update_title_and_labels();
}
