/*
 * Lets the user find a scene item by typing the start of its path and picking from a list under
 * the field. A keystroke in the field's edit leads to update_candidates(), which finds the
 * matching contexts and objects and gives them to the popup's list. The first showing runs a modal
 * loop in which the popup receives the input and passes it on to the list or back to the edit. A
 * pick or a refusal leaves as the field's select or cancelled event. Handlers may delete the field
 * on the way, so the code keeps widget handles and tests them before it touches the field again.
 */
#include "qd_gui/fields/gui_object_field.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

CORE_IMPLEMENT_CLASS(GuiOfItemPopup, GuiWindow)
CORE_IMPLEMENT_CLASS(GuiObjectField, GuiWidget)

namespace {
// The comma expression runs both class_info() calls while statics are initialised, before an
// instance exists; the value true itself carries nothing.
const bool s_classes_made = (GuiOfItemPopup::class_info(), GuiObjectField::class_info(), true);
// Upper limit on the popup's height in rows. fit_rows() goes lower when there are fewer matches or
// less room.
constexpr int k_max_rows = 10;

// Whether text starts with prefix (lower case), ASCII case aside; no copy per
// item. The first `from` bytes are known to match.
bool starts_with_lowered(const CoreString& text, const CoreString& prefix, const unsigned& from = 0)
{
    const unsigned n = prefix.get_length();
    // Keeps a[i] inside the text for the whole loop. When from equals n the loop does not run and
    // the answer is true.
    if (text.get_length() < n) return false;
    const char* a = text.get_data();
    const char* b = prefix.get_data();
    for (unsigned i = from; i < n; ++i) {
        // Only the text is lowered here. A prefix holding a capital could never match, so callers
        // must lower it first.
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// Exact, byte by byte. update_candidates() passes two texts already in lower case; an empty prefix
// fits every text.
bool starts_with(const CoreString& text, const CoreString& prefix)
{
    return text.get_length() >= prefix.get_length() &&
           std::memcmp(text.get_data(), prefix.get_data(), prefix.get_length()) == 0;
}

// The scene's changes after which the matches found may be wrong or gone.
const char* const k_scene_changes[] = {
    "EVT_ID_OF_ADD_OBJECT", "EVT_ID_OF_ADD_CONTEXT", "EVT_ID_OF_ADD_EMBEDDED_OBJECT", "EVT_ID_OF_PASTE_OBJECT",
    "EVT_ID_OF_PASTE_CONTEXT", "EVT_ID_OF_REMOVE_OBJECT", "EVT_ID_OF_REMOVE_EMBEDDED_OBJECT",
    "EVT_ID_OF_REMOVE_CONTEXT", "EVT_ID_OF_REMOVE_ALL_OBJECTS", "EVT_ID_OF_REMOVE_ALL_CONTEXTS",
    "EVT_ID_OF_OBJECT_RENAME", "EVT_ID_OF_RENAME_CONTEXT", "EVT_ID_OF_REORDER_CONTEXT",
    "EVT_ID_OF_OBJECT_CONTEXT_CHANGED", "EVT_ID_OF_OBJECT_LOCALIZE", "EVT_ID_OF_OBJECT_UNLOCALIZE",
    "EVT_ID_OF_OBJECT_SOURCE", "EVT_ID_OF_ITEM_FLAGS", "EVT_ID_OF_PENDING_PROMOTE",
    "EVT_ID_OF_DESERIALIZED_CONTEXT", "EVT_ID_OF_DESERIALIZED_CONTEXT_OBJECTS"};

// The keys that walk the list's rows. The popup gives them to the list and keeps both their press
// and their release from the edit.
bool is_move_key(const int& key)
{
    return key == Gui::KEY_ID_UP || key == Gui::KEY_ID_DOWN || key == Gui::KEY_ID_PAGE_UP ||
           key == Gui::KEY_ID_PAGE_DOWN;
}
}  // namespace

// ---- The matches -------------------------------------------------------------------------------

// The list's lines are made from the matched items as they are drawn or
// asked for, so a keystroke over many items makes no line of its own. The
// next keystroke that types on from this one keeps to these matches. A
// change of the scene's items makes the list hold its lines as they were
// (the items still live as they are announced) and the next keystroke
// search the scene again.
class GuiOfItemPopup::Candidates : public EventObject, public GuiListViewSource {
public:
    // Keeps references to both, so the list and the factory must outlive this object.
    Candidates(GuiListView& list, OfObjectFactory& factory) : m_list(list), m_factory(factory) {}
    ~Candidates() override { remove_all_connection(); }

    // The index is not checked: the list may ask only for lines below the count last given to
    // set_lines().
    const CoreString& get_line_name(const unsigned& index) const override { return items[index]->get_full_name(); }
    CoreArray<const GuiImage*> get_line_icons(const unsigned& index) const override;
    // Listens for the scene's changes while matches are kept.
    void watch();

    // Borrowed pointers. on_change() empties the array while the items still live, so none is left
    // dangling.
    CoreVector<OfItem*> items;
    ImageIcon::ImageIconSize icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    // What the matches were found for: the text in lower case, under which
    // context and filter; valid until the scene changes.
    CoreString typed;
    // Compared by address and not followed, so it is harmless if that context has gone since.
    const OfContext* root = nullptr;
    // The field's m_filter_serial at the time of the search; a different number means the filter
    // was set again.
    uint64_t filter = 0;
    bool valid = false;

private:
    void on_change(OfObjectFactory&, const CoreString&, void*);

    GuiListView& m_list;
    OfObjectFactory& m_factory;
    // True while the connections stand, so that watch() on each keystroke does not connect a
    // second time.
    bool m_watching = false;
};

CoreArray<const GuiImage*> GuiOfItemPopup::Candidates::get_line_icons(const unsigned& index) const
{
    // Three slots are enough: an object gives its own icon, then one flag for instance or
    // override, then the source flag. A plain object gives one icon, an overridden source object
    // three. A context gives one, or none if there is no default icon either.
    const GuiImage* icons[3] = {};
    unsigned count = 0;
    OfItem& item = *items[index];
    if (OfObject* object = item.to_object()) {
        const GuiIcon* icon = object->get_item_icon();
        icons[count++] = (icon ? *icon : GuiResource::unknown_iconrc()).get_image(icon_size);
        if (object->is_instance())
            icons[count++] =
                (object->is_override() ? GuiResource::flag_localized_iconrc() : GuiResource::flag_instance_iconrc())
                    .get_image(icon_size);
        if (object->is_source()) icons[count++] = GuiResource::flag_source_iconrc().get_image(icon_size);
    } else {
        const GuiIcon* icon = item.get_item_icon();
        if (!icon) icon = OfContext::get_default_icon();
        if (icon) icons[count++] = icon->get_image(icon_size);
    }
    CoreArray<const GuiImage*> out;
    out.copy_from(icons, count);
    return out;
}

// Runs after each search but connects only if on_change() has dropped the connections since the
// last time.
void GuiOfItemPopup::Candidates::watch()
{
    if (m_watching) return;
    m_watching = true;
    for (const char* name : k_scene_changes) connect(m_factory, name, &Candidates::on_change, nullptr);
}

void GuiOfItemPopup::Candidates::on_change(OfObjectFactory&, const CoreString&, void*)
{
    // Must come before items is emptied: the list reads its lines through this source, and holding
    // them needs the items. The test leaves alone a list that shows another source.
    if (m_list.get_source() == this) m_list.hold_lines();
    items.remove_all();
    valid = false;
    m_watching = false;
    // One announcement is enough to spoil the matches. Further changes, such as a long series of
    // added objects, then cost nothing here until the next search calls watch() again.
    remove_all_connection();
}

// ---- The candidate window ---------------------------------------------------------------------

GuiOfItemPopup::GuiOfItemPopup(GuiApp& app) : GuiWindow(app, 1, 1, 320, 200, "")
{
    set_focus_receiver(true);
    set_resizable(false);
    set_border_drawn(false);
    m_list = new GuiListView(*this, 0, 0, get_width(), get_height());
    m_list->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    set_title("GuiOfItemPopup");
}

// Defaulted here because Candidates is complete only in this file, and destroying the member that
// owns it needs the full type.
GuiOfItemPopup::~GuiOfItemPopup() = default;

// Made at first use and then kept through closing and showing again, so a later keystroke can
// still narrow the matches of an earlier showing.
GuiOfItemPopup::Candidates& GuiOfItemPopup::candidates()
{
    if (!m_candidates) m_candidates = std::make_unique<Candidates>(*m_list, get_application().get_factory());
    return *m_candidates;
}

// Does not return until the popup is closed. The list must have its lines already, since
// place_popup() sizes the window by their count. The list's connections are made anew at each
// showing because hide() drops them.
void GuiOfItemPopup::show_for_field(GuiObjectField& owner)
{
    if (is_shown()) return;
    m_owner = &owner;
    // The handle tells whether the field still exists; m_owner alone could not. live_owner() needs
    // both.
    m_owner_handle = GuiWidgetHandle(owner);
    const int s = ImageIcon::get_image_icon_int_size(owner.m_icon_size);
    GuiFont font = m_list->get_font();
    font.set_size(owner.get_font().get_size());
    m_list->set_font(font);
    // The same s + 1 that place_popup() multiplies by, so the window holds whole rows: icons of 16
    // pixels give rows of 17.
    m_list->set_cell_height(s + 1);
    m_list->set_icons_width(s);
    connect(*m_list, GuiEvents::s_list_view_validate, &GuiOfItemPopup::on_list_validate, nullptr);
    connect(*m_list, GuiEvents::s_list_view_select, &GuiOfItemPopup::on_list_select, nullptr);
    owner.place_popup();
    capture_events(true);
    show_modal();
    // Showing lays the children out again: the list takes the popup's size back.
    m_list->resize(m_list->get_x(), m_list->get_y(), get_width(), get_height());
    modal_blocking_loop();
    // Cleared after the loop, for hide() reads it while the popup closes.
    m_validated_by_key = false;
    // The field may have gone while the loop ran (its owner rebuilt it).
    if (GuiObjectField* field = live_owner()) field->m_edit->redraw();
}

// FLTK moves no focus while a window holds the grab: the grab is set aside
// for the move. The focus then lands on this popup, which must not take it
// for a focus from elsewhere and close: a closed popup given the grab back
// would keep every other window from ever taking the focus again.
void GuiOfItemPopup::take_focus_from(GuiLineEdit& edit)
{
    if (!edit.has_focus()) return;
    // Letting the grab go hands the focus round again: the flag covers it.
    m_moving_focus = true;
    Fl_Window* grab = Fl::grab();
    if (grab) Fl::grab(nullptr);
    // This leads to the field's focus_out(), which reports a cancellation if the popup is down and
    // m_closing is not set. Callers that close for a choice set m_closing first.
    edit.lose_focus();
    m_moving_focus = false;
    // The grab goes back only if the popup is still up and nobody took the grab meanwhile.
    if (grab && is_shown() && Fl::grab() == nullptr) Fl::grab(grab);
}

// Copies the list's lines at the first request and answers from that copy afterwards.
// update_candidates() empties it, so the reference must not be used across a keystroke.
const CoreVector<GuiOfItemPopup::Entry>& GuiOfItemPopup::get_entries() const
{
    if (!m_entries_made) {
        m_entries_made = true;
        const unsigned n = m_list->get_item_count();
        m_entries.remove_all();
        m_entries.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            Entry entry;
            entry.name = m_list->get_item_name(i);
            entry.icons = m_list->get_item_icons(i);
            m_entries.add(std::move(entry));
        }
    }
    return m_entries;
}

// The raw pointer is handed out only while the handle still finds the widget. Ask again after
// anything that can run a handler.
GuiObjectField* GuiOfItemPopup::live_owner() const { return m_owner_handle.get() ? m_owner : nullptr; }

// Answers -1 and changes nothing while the field lives. Once it has gone, the popup closes itself
// and answers 0, or it would stay up with nobody to serve.
int GuiOfItemPopup::on_modal_loop()
{
    if (live_owner()) return -1;
    m_owner = nullptr;
    hide();
    return 0;
}

// Writes the row's name to both the edit and m_selection so that they agree. A row of -1, meaning
// none selected, leaves the typed text as it is.
void GuiOfItemPopup::take_row_into_field(const int& row)
{
    GuiObjectField* field = live_owner();
    if (!field || row < 0 || row >= static_cast<int>(m_list->get_item_count())) return;
    const CoreString name = m_list->get_item_name(static_cast<unsigned>(row));
    field->m_edit->set_text(name, false);
    field->m_selection = name;
}

// With a row selected, the keys are for the list, so the edit gives up the focus. The index is -1
// when Up leaves the first row; then the edit must keep it.
void GuiOfItemPopup::on_list_select(GuiWidget&, const CoreString&, void*)
{
    GuiObjectField* field = live_owner();
    if (field && m_list->get_selected_index() >= 0) take_focus_from(*field->m_edit);
}

void GuiOfItemPopup::on_list_validate(GuiWidget&, const CoreString&, void*)
{
    GuiObjectField* field = live_owner();
    if (!field) return;
    take_row_into_field(m_list->get_selected_index());
    GuiWidgetHandle alive(*field);
    // A choice: the edit's focus-out while closing reports no cancellation.
    m_closing = true;
    hide();
    if (alive.get()) take_focus_from(*field->m_edit);
    m_closing = false;
    // Raised last, with the popup down and m_closing cleared: the handler may delete the field,
    // and nothing here uses it afterwards.
    if (alive.get()) field->raise_event(GuiObjectField::s_event_select);
}

void GuiOfItemPopup::hide()
{
    // Several paths can close the popup one after the other; a second call must not release the
    // capture or move the focus again.
    if (!is_shown()) return;
    GuiWindow::hide();
    capture_events(false);
    remove_all_connection();
    GuiObjectField* field = live_owner();
    // Set by Enter alone. The window is already hidden here, so take_focus_from() does not restore
    // the grab.
    if (m_validated_by_key && field) take_focus_from(*field->m_edit);
}

void GuiOfItemPopup::draw(GuiDc& dc) { GuiWindow::draw(dc); }

// While the popup is up, input meant for the edit arrives here too. Mouse events are sorted by
// position and keys by their kind. After each call that can run a handler, the field is tested
// through its handle before it is used.
int GuiOfItemPopup::process_event(const CoreString& event)
{
    if (event == GuiEvents::s_widget_focus_in) {
        // A focus arriving from elsewhere closes the popup. The flag marks the moves made by this
        // class itself.
        if (is_shown() && !m_moving_focus) hide();
        return 1;
    }
    if (event == GuiEvents::s_widget_focus_out) return 1;
    GuiObjectField* field = live_owner();
    if (!field) {
        // The field went: nothing left to offer.
        hide();
        return 1;
    }
    GuiLineEdit& edit = *field->m_edit;
    GuiWidgetHandle alive(*field);
    if (event == GuiEvents::s_mouse_move) {
        // Positions count from the popup's top left corner, so a negative y is the strip of the
        // edit just above it. There the cursor is left as it is.
        if (Gui::is_mouse_over_region(this, 22, -edit.get_height(), edit.get_width(), edit.get_height())) return 1;
        if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
        if (Gui::is_mouse_over_region(this, 0, 0, get_width(), get_height())) m_list->process_event(event);
        return 1;
    }
    if (event == GuiEvents::s_mouse_up) {
        // The popup and the edit's strip as one region. With an edit 20 high and a popup 170 high
        // it starts at -20 and is 190 high, so it ends at the popup's bottom. A release outside it
        // cancels.
        if (Gui::is_mouse_over_region(this, 0, -edit.get_height(), get_width(), get_height() + edit.get_height())) {
            if (Gui::is_mouse_over_region(this, 0, 0, get_width(), get_height())) m_list->process_event(event);
            return 1;
        }
        // The edit's focus-out while closing reports no second cancellation.
        m_closing = true;
        hide();
        if (alive.get()) take_focus_from(edit);
        m_closing = false;
        if (alive.get()) field->raise_event(GuiObjectField::s_event_cancelled);
        return 1;
    }
    if (event == GuiEvents::s_key_down) {
        const int key = Gui::get_last_key_pressed();
        if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
            // With no row selected this does nothing, and the typed text is what gets chosen.
            take_row_into_field(m_list->get_selected_index());
            m_validated_by_key = true;
            edit.process_event(event);
            if (alive.get()) edit.raise_event(event);
            if (!alive.get()) return 1;
            // Read again after the edit and its handlers have seen the key, so the selection is
            // the text that finally stands there.
            field->m_selection = edit.get_text();
            m_closing = true;
            hide();
            m_closing = false;
            if (alive.get()) field->raise_event(GuiObjectField::s_event_select);
            return 1;
        }
        // Going up from the first row leaves the list and returns to typing. The grab is set aside
        // for the move as in take_focus_from(), but in the other direction.
        if ((key == Gui::KEY_ID_UP || key == Gui::KEY_ID_PAGE_UP) && m_list->get_selected_index() == 0) {
            m_list->set_selected_index(-1);
            m_moving_focus = true;
            Fl_Window* grab = Fl::grab();
            if (grab) Fl::grab(nullptr);
            edit.set_focus();
            if (grab) Fl::grab(grab);
            m_moving_focus = false;
            edit.select_end();
            edit.redraw();
            redraw();
            return 1;
        }
        if (is_move_key(key)) {
            m_list->process_event(event);
            // The text follows the row at once. The edit never sees the key, so no new search runs
            // and the list keeps all its rows.
            take_row_into_field(m_list->get_selected_index());
            redraw();
            return 1;
        }
        if (key == Gui::KEY_ID_ESCAPE) {
            edit.process_event(event);
            if (alive.get()) edit.raise_event(event);
            hide();
            if (!alive.get()) return 1;
            take_focus_from(edit);
            if (alive.get()) field->raise_event(GuiObjectField::s_event_cancelled);
            return 1;
        }
        // Typing goes to the edit, whose key event leads to update_candidates(). That may change
        // the list, hide this popup or, through a handler, end it, hence a handle on the popup as
        // well.
        GuiWidgetHandle self(*this);
        edit.process_event(event);
        if (alive.get()) edit.raise_event(event);
        if (!self.get()) return 1;
        if (alive.get()) {
            const int found = m_list->find_item_by_name(edit.get_text());
            if (found >= 0) m_list->set_selected_index(found);
        }
        return GuiWindow::process_event(event);
    }
    if (event == GuiEvents::s_key_up) {
        if (!is_move_key(Gui::get_last_key_pressed())) {
            edit.process_event(event);
            if (alive.get()) edit.raise_event(event);
        }
        redraw();
        return 1;
    }
    return GuiWindow::process_event(event);
}

// ---- The field ------------------------------------------------------------------------------------

GuiObjectField::GuiObjectField(GuiWidget& parent, int x, int y, int w, int h) : GuiWidget(parent, x, y, w, h)
{
    set_focus_receiver(true);
    // Leaves 18 pixels at each end for the magnifier and the triangle: a field 200 wide gets an
    // edit of 164.
    m_edit = new GuiLineEdit(*this, x + 18, y + 1, w - 36, h - 2, "");
    // resize() places the edit itself, so constraints must not move it too.
    m_edit->set_active_constraints(false);
    m_edit->set_draw_decoration(false);
    m_edit->set_style(GuiLineEdit::STYLE_FLAT);
    m_edit->set_text(m_selection, false);
    m_edit->select_all();
    CoreVector<CoreString> names;
    names.add("ProjectItem");
    set_filter_classes(names);
    m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
    const int label = m_edit->get_label_width();
    // Grows the field to the left by the label's width: x 100 and w 200 with a label of 50 become
    // x 50 and w 250. The base version is called because the field's own resize() would move the
    // edit as well.
    GuiWidget::resize(x - label, y, w + label, h);
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_LEFT, CONSTRAINT_TOP);
    connect(*m_edit, GuiEvents::s_key_down, &GuiObjectField::on_keypressed, nullptr);
    connect(*m_edit, GuiEvents::s_widget_focus_out, &GuiObjectField::focus_out, nullptr);
    m_popup = new GuiOfItemPopup(get_application());
    m_popup_link = GuiWidgetHandle(*m_popup);
    m_popup->hide();
    // The edit stays hidden until a click reveals it; draw() shows a hint in its place.
    m_edit->hide();
}

GuiObjectField::~GuiObjectField()
{
    // The popup is built on the application and not on this field, so it may have been destroyed
    // first. The handle tells.
    if (!m_popup || !m_popup_link.get()) return;
    // A popup still up returns from its loop without touching this field.
    m_popup->m_owner = nullptr;
    m_popup->hide();
    m_popup->destroy();
}

void GuiObjectField::show()
{
    const bool was_shown = is_shown();
    GuiWidget::show();
    // Only a change from hidden to shown puts the edit away; calling show() on a visible field
    // leaves an edit in use alone.
    if (!was_shown) m_edit->hide();
}

void GuiObjectField::set_tooltip(const CoreString& tooltip) { m_edit->set_tooltip(tooltip); }

void GuiObjectField::set_focus() { m_edit->set_focus(); }

void GuiObjectField::redraw()
{
    GuiWidget::redraw();
    if (m_edit) m_edit->redraw();
}

// An empty path also hides the edit, which brings back the hint. Taking the focus away runs
// focus_out(), so a caller may see a cancelled event if the popup is down.
void GuiObjectField::set_selection(const CoreString& path)
{
    m_selection = path;
    if (m_selection.is_empty()) {
        if (m_edit->has_focus()) m_edit->lose_focus();
        m_edit->hide();
    }
    m_edit->set_text(m_selection, false);
    if (m_edit->has_focus()) m_edit->lose_focus();
}

void GuiObjectField::set_filter_classes(const CoreVector<CoreString>& names)
{
    // An empty list keeps the present filter. A list of unknown names does replace it, and then
    // only contexts are offered.
    if (names.is_empty()) return;
    // Makes update_candidates() search afresh, since matches found under the old classes carry the
    // old number.
    ++m_filter_serial;
    m_filter_classes.remove_all();
    const OfClassFactory& classes = get_application().get_factory().get_classes();
    for (unsigned i = 0; i < names.get_count(); ++i) {
        OfClass* cls = classes.get(names[i]);
        if (cls) {
            m_filter_classes.add(cls);
            continue;
        }
        // A filter may name classes of plug-ins this application lacks: skipped
        // without a word a user could act on.
        CoreString message("Filter class ");
        message += names[i];
        message += " does not exist!\n";
        CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_DEBUG, message);
    }
}

// An embedded object is listed only if it is overridden, but the walk goes through those not
// listed too, so an override deep inside is still found. The class filter is tested on the
// outermost object only.
void GuiObjectField::add_objects(OfObject& object, CoreVector<OfItem*>& items) const
{
    if (!object.is_embedded() || object.is_override()) items.add(&object);
    const CoreVector<OfObject*>& embedded = object.get_embedded_objects();
    for (unsigned i = 0; i < embedded.get_count(); ++i)
        if (embedded[i]) add_objects(*embedded[i], items);
}

// Contexts come first and are not subject to the class filter. The result holds borrowed pointers
// and is not yet compared with the typed text.
void GuiObjectField::build_all_items(OfContext& root, CoreVector<OfItem*>& items) const
{
    CoreArray<OfContext*> contexts;
    root.get_contexts(contexts, CoreBitFieldHelper());
    for (unsigned i = 0; i < contexts.get_count(); ++i) {
        OfContext* c = contexts[i];
        if (!c || c->is_private() || c->get_name() == OfContext::get_global_context_name() ||
            c->get_name() == OfContext::get_default_context_name())
            continue;
        items.add(c);
    }
    // The objects are listed once; each filter class keeps its own pass (an
    // object of two of them is listed twice, as asking per class gave). The
    // class is looked up by name once a factory, not once an object.
    CoreArray<OfObject*> objects;
    if (!m_filter_classes.is_empty()) root.get_objects(objects, CoreBitFieldHelper());
    for (unsigned k = 0; k < m_filter_classes.get_count(); ++k) {
        const CoreString& name = m_filter_classes[k]->get_name();
        const OfClassFactory* factory = nullptr;
        const OfClass* cls = nullptr;
        for (unsigned i = 0; i < objects.get_count(); ++i) {
            OfObject* object = objects[i];
            if (!object) continue;
            const OfClassFactory& own = object->get_class().get_factory();
            // The lookup is repeated only when the factory differs from the previous object's.
            // Objects from factories A, A, B, A cost three lookups. A factory without the class
            // gives null and its objects are passed over.
            if (&own != factory) {
                factory = &own;
                cls = own.exists(name);
            }
            if (cls && object->is_kindof(*cls)) add_objects(*object, items);
        }
    }
}

// Prefers the room below and goes above only if fewer than 3 rows fit below and more fit above.
// With 40 pixels below, 600 above, 25 matches and rows of 17, 2 rows fit below and 35 above, so it
// answers 10 rows, above. The answer is at least 1, even with no room.
int GuiObjectField::fit_rows(const long long& room_below, const long long& room_above, const unsigned& count,
                             const int& row_height, bool& above)
{
    const long long h = row_height > 0 ? row_height : 1;
    long long below = room_below > 0 ? room_below / h : 0;
    const long long over = room_above > 0 ? room_above / h : 0;
    long long limit = count < unsigned(k_max_rows) ? static_cast<long long>(count) : k_max_rows;
    if (limit < 1) limit = 1;
    // The number of matches plays no part: a single match also goes above if only 2 rows fit below
    // and more fit above.
    above = below < 3 && over > below;
    long long rows = above ? over : below;
    if (rows > limit) rows = limit;
    if (rows < 1) rows = 1;
    return static_cast<int>(rows);
}

void GuiObjectField::place_popup()
{
    const int s = ImageIcon::get_image_icon_int_size(m_icon_size);
    const GuiWindow* window = get_window();
    const long long wx = window ? window->get_x() : 0, wy = window ? window->get_y() : 0;
    // The window's position plus the widget's gives screen positions, so edit_top is also the room
    // above the edit.
    const long long edit_top = wy + m_edit->get_y(), edit_bottom = edit_top + m_edit->get_height();
    bool above = false;
    const int rows =
        fit_rows(static_cast<long long>(Gui::get_screen_height()) - edit_bottom, edit_top,
                 m_popup->m_list->get_item_count(), s + 1, above);
    const int height = rows * (s + 1);
    // Above, the popup's bottom touches the edit's top: with the edit at 700 and 10 rows of 17, it
    // starts at 530.
    const long long py = above ? edit_top - height : edit_bottom;
    m_popup->resize(static_cast<int>(wx + get_x()), static_cast<int>(py), get_width(), height);
    m_popup->m_list->resize(m_popup->m_list->get_x(), m_popup->m_list->get_y(), get_width(), height);
}

// Finds the context to search in, gets the matches, then shows, moves or hides the popup. Called
// with the popup down, it stays in the popup's loop until that closes. Keys typed meanwhile come
// in through nested calls, which find the popup shown and start no second loop.
void GuiObjectField::update_candidates()
{
    CoreString text = m_edit->get_text();
    OfObjectFactory& factory = get_application().get_factory();
    OfContext* root = nullptr;
    if (!text.is_empty()) {
        SysFilesystem::windows_path_to_unix(text);
        root = factory.context_exists(text);
        if (!root && text.get_length() > 1) {
            const char* data = text.get_data();
            // The whole text names no context, so the part before the last slash is tried:
            // "project/scene/li" gives "project/scene". Earlier slashes are not tried; if that
            // fails too, the search starts at the factory's root.
            for (unsigned i = text.get_length(); i-- > 0;)
                if (data[i] == '/') {
                    root = factory.context_exists(text.sub_string(0, i));
                    break;
                }
        }
    }
    if (!root) root = &factory.get_root();
    m_popup->m_entries.remove_all();
    m_popup->m_entries_made = false;
    GuiOfItemPopup::Candidates& found = m_popup->candidates();
    CoreVector<OfItem*>& matches = found.items;
    const CoreString lowered = text.get_lower_case();
    // Longer text can only lose matches, so the old ones are enough. After "project/s", typing
    // "project/sc" compares just the byte at index 9 of each name. Deleting a character, or
    // completing a context's name so that root changes, leads to a full search.
    if (found.valid && found.root == root && found.filter == m_filter_serial && starts_with(lowered, found.typed)) {
        // The text types on from the last one: its matches are the last
        // ones that still match, in their order (their start matched already).
        const unsigned from = found.typed.get_length();
        unsigned kept = 0;
        // Packs the array in place: kept never passes i, so no match is overwritten before it is
        // read.
        for (unsigned i = 0; i < matches.get_count(); ++i)
            if (starts_with_lowered(matches[i]->get_full_name(), lowered, from)) matches[kept++] = matches[i];
        matches.set_count(kept);
    } else {
        CoreVector<OfItem*> items;
        build_all_items(*root, items);
        matches.remove_all();
        for (unsigned i = 0; i < items.get_count(); ++i)
            if (starts_with_lowered(items[i]->get_full_name(), lowered)) matches.add(items[i]);
    }
    found.typed = lowered;
    found.root = root;
    found.filter = m_filter_serial;
    found.icon_size = m_icon_size;
    found.valid = true;
    found.watch();
    GuiListView& list = *m_popup->m_list;
    // Before showing or placing the popup, because place_popup() takes its number of rows from the
    // list.
    list.set_lines(found, matches.get_count());
    GuiWidgetHandle alive(*this);
    if (list.get_item_count() > 0) {
        if (m_popup->is_shown()) {
            place_popup();
            m_popup->redraw();
        } else {
            m_popup->show_for_field(*this);
        }
    } else if (m_popup->is_shown()) {
        // The edit keeps the focus here, so the user can go on typing and a later match brings the
        // popup back.
        m_popup->hide();
    }
    if (alive.get()) m_selection = m_edit->get_text();
}

void GuiObjectField::on_keypressed(GuiLineEdit&, const CoreString&, void*)
{
    const int key = Gui::get_last_key_pressed();
    if (key == Gui::KEY_ID_ESCAPE) {
        GuiWidgetHandle alive(*this);
        m_popup->take_focus_from(*m_edit);
        if (alive.get()) raise_event(s_event_cancelled);
        return;
    }
    if (key == Gui::KEY_ID_ENTER || key == Gui::KEY_ID_KEYPAD_ENTER) {
        // No row is chosen: the popup's own Enter handling, which passed this key on, closes it
        // and raises the event.
        if (m_popup->is_shown() && m_popup->m_list->get_selected_index() < 0) return;
        raise_event(s_event_select);
        return;
    }
    update_candidates();
}

void GuiObjectField::focus_out(GuiLineEdit&, const CoreString&, void*)
{
    // While the popup is up, the focus leaves the edit for the list, which is no refusal.
    // m_closing covers the moment when the popup is already hidden because of a choice or a
    // cancellation reported elsewhere.
    if (!m_popup->is_shown() && !m_popup->m_closing) raise_event(s_event_cancelled);
}

// Shown first, as FLTK gives no focus to a hidden widget. With all the text selected, the next
// character typed replaces it.
void GuiObjectField::reveal_edit()
{
    m_edit->show();
    m_edit->set_focus();
    m_edit->select_all();
}

int GuiObjectField::process_event(const CoreString& event)
{
    // Only while the edit is hidden does the field handle the mouse itself. Pressing over the
    // edit's place opens it for typing; releasing elsewhere on the field also opens the list for
    // the text already there.
    if (!m_edit->is_shown()) {
        const bool over_edit = Gui::is_mouse_over_region(this, m_edit->get_x() - get_x(), m_edit->get_y() - get_y(),
                                                         m_edit->get_width(), m_edit->get_height());
        if (over_edit) {
            if (get_mouse_cursor() != Gui::MOUSE_CURSOR_INSERT) set_mouse_cursor(Gui::MOUSE_CURSOR_INSERT);
            if (event == GuiEvents::s_mouse_down) {
                reveal_edit();
                return 1;
            }
        } else if (event == GuiEvents::s_mouse_move || event == GuiEvents::s_mouse_down ||
                   event == GuiEvents::s_mouse_up) {
            if (get_mouse_cursor() != Gui::MOUSE_CURSOR_DEFAULT) set_mouse_cursor(Gui::MOUSE_CURSOR_DEFAULT);
            if (event == GuiEvents::s_mouse_up) {
                reveal_edit();
                // May stay in the popup's loop and outlive this field, so nothing of the field is
                // used after it.
                update_candidates();
            }
            return 1;
        }
    }
    return GuiWidget::process_event(event);
}

void GuiObjectField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    m_icon_size = ImageIcon::get_match_image_icon_size(h - 3);
    // A resize may come before the constructor has made the edit.
    if (!m_edit) return;
    int cx = 0, cy = 0, cw = 0, ch = 0;
    get_clip_region(cx, cy, cw, ch);
    m_edit->set_clip_region(cx, cy, cw, ch);
    m_edit->resize(x + 18, y, w - 36, h - 1);
    GuiFont font = m_edit->get_font();
    font.set_size(get_font().get_size());
    m_edit->set_font(font);
    // Centres the text line: a height of 24 and a font of 14 give 4. A font taller than the field
    // gives a negative number, which must become 0 before the cast to unsigned.
    const int down = (h - font.get_height() - 1) / 2;
    m_edit->set_offset_position_text(0, static_cast<unsigned>(down > 0 ? down : 0));
}

void GuiObjectField::draw(GuiDc& dc)
{
    GuiWidget::draw(dc);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    // The hint needs draw_text() of GuiWidgetDc; on another kind of dc only the base drawing is
    // done.
    if (!wdc) return;
    const int x = get_x(), y = get_y(), w = get_width(), h = get_height();
    const GuiColorScheme& scheme = get_color_scheme();
    unsigned char r = 0, g = 0, b = 0;
    scheme.get_color(is_enabled() ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED,
                     GuiColorScheme::ROLE_BASE, r, g, b);
    dc.draw_rectf(x + 1, y + 1, w - 2, h - 2, r, g, b);
    if (const GuiImage* glass = GuiResource::magnifier_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16))
        glass->draw(is_enabled(), x + 4, y + (h - static_cast<int>(glass->get_height())) / 2, false);
    if (const GuiImage* down = GuiResource::down_triangle_text_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16))
        down->draw(true, x + w - 15, y + (h - static_cast<int>(down->get_height())) / 2 + 1, false);
    if (m_edit->is_shown()) {
        m_edit->draw(dc);
    } else {
        scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_WINDOW, r, g, b);
        wdc->draw_text("Search for item", m_edit->get_x() + 4, m_edit->get_y() + 2, m_edit->get_width() - 8,
                       m_edit->get_height() - 2, r, g, b, GuiWidget::JUSTIFY_LEFT);
    }
}
