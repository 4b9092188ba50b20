/*
 * Runs the modal dialog that creates or edits custom attributes and context attribute modifiers.
 * Member variables hold the definition being typed; each change handler stores its input there and
 * calls sync_gui, which corrects the values, writes them back to the widgets and decides whether
 * Ok is enabled. For an edit, the mode must be set before set_attribute_to_edit loads an existing
 * attribute, and show then blocks until the dialog closes. Ok leads to on_ok, which packs the
 * state with fill_params and issues the command for the mode. Attributes are remembered by path
 * and looked up again at that point.
 */
#include "qd_editors/framework/ae_create_attr_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/text_editor/gui_text_edit.h"
#include "qd_gui/toolbars/gui_panel.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AECreateAttrDialog, GuiWindow)

namespace {

// The values index m_edits and travel as callback data. Order matters: each maximum directly
// follows its minimum, and on_range_changed takes everything up to EDIT_NUMERIC_MAX as the numeric
// range.
enum Edit { EDIT_NAME = 0, EDIT_GROUP, EDIT_SIZE, EDIT_NUMERIC_MIN, EDIT_NUMERIC_MAX, EDIT_UI_MIN, EDIT_UI_MAX };
// These index m_checkboxes, m_flag_enabled and m_flag_values alike. Loops run over the four range
// flags and over the last three as blocks, so a new flag must not split either block.
enum Flag {
    FLAG_NUMERIC_MIN = 0, FLAG_NUMERIC_MAX, FLAG_UI_MIN, FLAG_UI_MAX, FLAG_TEXTURABLE_ON, FLAG_ANIMATABLE_ON,
    FLAG_SHADING_VARIABLE_ON
};
// One list offers visual hints and plain types together. Item data below 36 is a hint and anything
// else is a type plus 36, so type 2 is stored as 38. Hint values have to stay below 36 for this to
// work.
constexpr int s_type_offset = 36;
constexpr int s_width = 500;

int height_of(const AECreateAttrDialog::CreationMode& mode)
{
    // The modifier modes need 40 more pixels for their two rule rows.
    return mode == AECreateAttrDialog::MODE_CREATE_CAM || mode == AECreateAttrDialog::MODE_EDIT_CAM ? 400 : 360;
}

// The enumerator's name without its prefix, as a title ("VISUAL_HINT_RGB" -> "Rgb").
CoreString item_text(const CoreString& name, const unsigned int& prefix)
{
    std::string text(name.get_data(), name.get_length());
    // A name no longer than its prefix gives an empty title instead of making substr throw.
    text = text.size() > prefix ? text.substr(prefix) : std::string();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    CoreString out(text.c_str());
    out.make_title();
    return out;
}

// The number itself is stored in the pointer, so nothing is allocated or freed and the result must
// not be dereferenced. from_data reverses it.
void* as_data(const int& value)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}

int from_data(void* data)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(data));
}

// A typed bound: only finite decimal numbers; "nan", "inf" and overflowing
// exponents are refused.
bool read_number(const CoreString& text, double& value)
{
    // On any refusal value keeps what it held, so callers can leave the old setting in place.
    if (!text.is_number()) return false;
    const double v = text.to_double();
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

void write_edit(GuiLineEdit& edit, const CoreString& text)
{
    // Muted so that writing the dialog's state into the field does not set off the change handler,
    // which would call sync_gui again from inside sync_gui.
    edit.set_mute(true);
    edit.set_text(text, false);
    edit.set_mute(false);
}

void write_enabled(GuiWidget& widget, const bool& enabled)
{
    widget.set_mute(true);
    widget.set_enable(enabled);
    widget.set_mute(false);
}

void select_data(GuiListButton& list, const int& data)
{
    list.set_mute(true);
    // Looks for the item's data rather than its index, because the lists are sorted after filling.
    // Without a match the current selection stays.
    for (unsigned int i = 0; i < list.get_item_count(); ++i) {
        if (from_data(list.get_item_data(i)) == data) {
            list.set_selected_item_by_index(int(i));
            break;
        }
    }
    list.set_mute(false);
}

// Hints whose default minimum is 0 whatever the type. Together with is_hint_with_type_min it feeds
// get_default_min, and a hint in neither list also gets 0 there.
bool is_hint_with_zero_min(const int& hint)
{
    switch (hint) {
    case OfAttr::VISUAL_HINT_ENUM: case OfAttr::VISUAL_HINT_COLOR: case OfAttr::VISUAL_HINT_PERCENTAGE:
    case OfAttr::VISUAL_HINT_SCALE: case OfAttr::VISUAL_HINT_FREQUENCY: case OfAttr::VISUAL_HINT_PIXEL:
    case OfAttr::VISUAL_HINT_LA: case OfAttr::VISUAL_HINT_RGB: case OfAttr::VISUAL_HINT_RGBA:
    case OfAttr::VISUAL_HINT_GRADIENT: case OfAttr::VISUAL_HINT_MEMSIZE: return true;
    default: return false;
    }
}

bool is_hint_with_type_min(const int& hint)
{
    switch (hint) {
    case OfAttr::VISUAL_HINT_DISTANCE: case OfAttr::VISUAL_HINT_ANGLE: case OfAttr::VISUAL_HINT_TIME:
    case OfAttr::VISUAL_HINT_FRAME: case OfAttr::VISUAL_HINT_SUBFRAME: case OfAttr::VISUAL_HINT_SECOND:
    case OfAttr::VISUAL_HINT_AREA: case OfAttr::VISUAL_HINT_WATT: case OfAttr::VISUAL_HINT_SAMPLE:
    case OfAttr::VISUAL_HINT_SUBSAMPLE: case OfAttr::VISUAL_HINT_SAMPLE_PER_PIXEL: case OfAttr::VISUAL_HINT_SUBPIXEL:
    case OfAttr::VISUAL_HINT_L: case OfAttr::VISUAL_HINT_DEFAULT: return true;
    default: return false;
    }
}

double type_max(const int& type)
{
    // Preset so that the result is 0 if get_type_max leaves it untouched.
    double v = 0.0;
    OfAttr::get_type_max(OfAttr::Type(type), v);
    return v;
}

double type_min(const int& type)
{
    double v = 0.0;
    OfAttr::get_type_min(OfAttr::Type(type), v);
    return v;
}

// Splits at ";" keeping empty pieces, maps each, and joins again with an
// empty piece dropped unless it is the last.
template <class F> CoreString map_rule(const CoreString& rule, F&& piece)
{
    const CoreVector<CoreString> pieces = rule.split(";", true);
    CoreString out;
    bool first = true;
    for (unsigned int i = 0; i < pieces.get_count(); ++i) {
        const bool last = i + 1 == pieces.get_count();
        // "a;;b;" splits into a, empty, b, empty. The middle piece is skipped and the last one
        // kept, giving "a;b;", so a semicolon just typed at the end is not lost.
        if (pieces[i].is_empty() && !last) continue;
        if (!first) out += ";";
        out += piece(pieces[i]);
        first = false;
    }
    return out;
}

void warn(const CoreString& text)
{
    // The message is logged when the handler's level is 2 or higher.
    if (CoreLogHandler::s_main_log_handler.get_level() >= 2)
        CoreLogHandler::s_main_log_handler.log(2, CoreLogStream() << text);
}

}  // namespace

AECreateAttrDialog::AECreateAttrDialog(GuiApp& app, int x, int y, CreationMode mode)
    : GuiWindow(app, x, y, s_width, height_of(mode), get_mode_title(mode))
{
    init(mode);
}

AECreateAttrDialog::AECreateAttrDialog(GuiWindow& parent, int x, int y, CreationMode mode)
    : GuiWindow(parent, x, y, s_width, height_of(mode), get_mode_title(mode))
{
    init(mode);
}

AECreateAttrDialog::~AECreateAttrDialog() = default;

void AECreateAttrDialog::init(const CreationMode& mode)
{
    // The mode comes first because init_widgets reads it to decide on the rule rows and the
    // contents of the type list.
    m_mode = mode;
    for (int i = 0; i < FLAG_COUNT; ++i) m_flag_enabled[i] = true, m_flag_values[i] = false;
    init_widgets();
}

CoreString AECreateAttrDialog::get_static_text(const int& index)
{
    // The order is shared with m_label_positions, which init_widgets fills by number: 5 and 6 are
    // the range rows, 7 to 9 the checkbox rows, 10 the warning.
    static const char* const texts[LABEL_COUNT] = {"Name",           "Group",      "Type",     "Container",
                                                   "Size",           "Numeric Range", "Ui Range", "Texturable",
                                                   "Animable",       "Shading Variable", "Warning"};
    return index >= 0 && index < LABEL_COUNT ? CoreString(texts[index]) : CoreString();
}

CoreString AECreateAttrDialog::get_cam_static_text(const int& index)
{
    if (index == 0) return "Rule";
    if (index == 1) return "Exclusion Rule";
    return CoreString();
}

CoreString AECreateAttrDialog::get_button_name(const int& index)
{
    if (index == 0) return "Ok";
    if (index == 1) return "Cancel";
    return "Unknown";
}

CoreString AECreateAttrDialog::get_mode_title(const int& mode)
{
    switch (mode) {
    case MODE_EDIT_CUSTOM_ATTRIBUTE: return "Edit Custom Attribute";
    case MODE_CREATE_CAM: return "Create Context Attribute Modifier";
    case MODE_EDIT_CAM: return "Edit Context Attribute Modifier";
    default: return "Create Custom Attribute";
    }
}

CoreString AECreateAttrDialog::make_rule_for_command(const CoreString& rule)
{
    return map_rule(rule, [](const CoreString& piece) {
        if (piece.is_empty() || piece.begins_with("./")) return piece;
        return CoreString("./") + piece;
    });
}

// Undoes make_rule_for_command for the edit fields. One leading "./" is cut from each piece, and
// pieces without it pass unchanged.
CoreString AECreateAttrDialog::make_rule_for_display(const CoreString& rule)
{
    return map_rule(rule, [](const CoreString& piece) {
        if (!piece.begins_with("./")) return piece;
        return CoreString(piece.get_data() + 2);
    });
}

// ---- Widgets ---------------------------------------------------------------------------

void AECreateAttrDialog::fill_type_list(GuiListButton& list) const
{
    // Types are added first, then hints. For a modifier OfContext decides what is offered; for a
    // custom attribute the choice is fixed here.
    const bool cam = is_cam_mode();
    for (int t = 0; t <= int(OfAttr::TYPE_ACTION); ++t) {
        bool offered;
        if (cam) {
            offered = OfContext::is_cam_type_managed(OfAttr::Type(t), OfAttr::VISUAL_HINT_DEFAULT);
        } else {
            offered = t == OfAttr::TYPE_BOOL || t == OfAttr::TYPE_LONG || t == OfAttr::TYPE_DOUBLE ||
                      t == OfAttr::TYPE_STRING || t == OfAttr::TYPE_FILE || t == OfAttr::TYPE_CURVE;
        }
        if (offered) list.add_item(item_text(OfAttr::get_type_name(OfAttr::Type(t)), 5), false, nullptr,
                                   as_data(t + s_type_offset));
    }
    const int last_hint = cam ? int(OfAttr::VISUAL_HINT_CUSTOM_UI) : int(OfAttr::VISUAL_HINT_MULTILINE);
    // A modifier's list tries every hint from 0 to VISUAL_HINT_CUSTOM_UI, a custom attribute's
    // list those from VISUAL_HINT_COLOR to VISUAL_HINT_MULTILINE.
    for (int h = cam ? 0 : int(OfAttr::VISUAL_HINT_COLOR); h <= last_hint; ++h) {
        bool offered;
        if (cam) {
            // The value after the last type stands for "any type".
            offered = OfContext::is_cam_type_managed(OfAttr::Type(int(OfAttr::TYPE_ACTION) + 1), OfAttr::VisualHint(h));
        } else {
            offered = h != OfAttr::VISUAL_HINT_PARENT_REFERENCE && h != OfAttr::VISUAL_HINT_CONTEXT &&
                      h != OfAttr::VISUAL_HINT_TAG && h != OfAttr::VISUAL_HINT_TAG_MENU;
        }
        if (offered)
            list.add_item(item_text(OfAttr::get_visual_hint_name(OfAttr::VisualHint(h)), 12), false, nullptr,
                          as_data(h));
    }
    // Sorting mixes types and hints, so from here on an entry can be recognised by its data and
    // not by its index.
    list.sort_items();
}

// Lays out the rows from top to bottom, y moving down by step after each. Labels are not widgets:
// their positions are stored here and draw paints the text there.
void AECreateAttrDialog::init_widgets()
{
    const int width = get_width();
    const int height = get_height();
    m_frame = new GuiFrame(*this, 0, 0, width, height, "");
    m_frame->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    GuiFrame& frame = *m_frame;

    int tw = 0, th = 0;
    for (int i = 0; i < LABEL_COUNT; ++i) {
        int w = 0, h = 0;
        get_font().get_text_size(get_static_text(i) + " :", w, h);
        tw = std::max(tw, w);
        th = std::max(th, h);
    }
    // Labels start at 24, so the widest one measured above ends 16 pixels before the fields.
    const int X = tw + 40;
    // Narrower than 350 where wide labels leave less room: the fields ran
    // past the dialog's right edge, 16 pixels in as the buttons stand.
    const int column = std::max(60, std::min(350, width - 16 - X));
    const int step = 16 + (th + 2) / 2;
    const int eh = th + 2;
    int y = 24;
    // Captures y by reference, so each call gives the height for the row being built at that
    // moment.
    auto widget_y = [&] { return y - (th - 4); };
    auto line_edit = [&](const int& w) {
        GuiLineEdit* edit = new GuiLineEdit(frame, X, widget_y(), w, eh, "");
        return edit;
    };

    m_edits.remove_all();
    // Null slots let the edits be stored by enumerator in any order; the range edits are filled
    // last.
    for (int i = 0; i < EDIT_COUNT; ++i) m_edits.add(nullptr);

    m_label_positions[0] = RUzuzVec2<int>(24, y);
    m_edits[EDIT_NAME] = line_edit(column);
    connect(*m_edits[EDIT_NAME], GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_name_changed, nullptr);
    m_focus_widget = m_edits[EDIT_NAME];
    y += step;

    m_rule_edits.remove_all();
    // The rule edits exist in the modifier modes alone. sync_gui indexes m_rule_edits under the
    // same test, so the two conditions must stay alike.
    if (is_cam_mode()) {
        m_cam_label_positions[0] = RUzuzVec2<int>(24, y);
        GuiLineEdit* rule = line_edit(column);
        rule->set_tooltip("*.example;*.example2");
        connect(*rule, GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_cam_rule_changed, nullptr);
        m_rule_edits.add(rule);
        y += step;
        m_cam_label_positions[1] = RUzuzVec2<int>(24, y);
        GuiLineEdit* exclusion = line_edit(column);
        connect(*exclusion, GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_cam_exclusion_rule_changed,
                nullptr);
        m_rule_edits.add(exclusion);
        y += step;
    }

    m_label_positions[1] = RUzuzVec2<int>(24, y);
    m_edits[EDIT_GROUP] = line_edit(column);
    connect(*m_edits[EDIT_GROUP], GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_group_name_changed,
            nullptr);
    if (is_cam_mode()) {
        // Modifiers all go into the group OfContext names, so the field shows it and is disabled.
        m_group_name = OfContext::get_cam_group_name();
        m_edits[EDIT_GROUP]->set_text(m_group_name, false);
        m_edits[EDIT_GROUP]->disable();
    }
    y += step;

    m_lists.remove_all();
    m_label_positions[2] = RUzuzVec2<int>(24, y);
    GuiListButton* types = new GuiListButton(frame, X, widget_y(), column, eh);
    fill_type_list(*types);
    connect(*types, GuiEvents::s_list_button_select, &AECreateAttrDialog::on_type_change, nullptr);
    m_lists.add(types);
    y += step;

    m_label_positions[3] = RUzuzVec2<int>(24, y);
    GuiListButton* containers = new GuiListButton(frame, X, widget_y(), column, eh);
    for (int c = 0; c <= int(OfAttr::CONTAINER_LIST); ++c)
        containers->add_item(item_text(OfAttr::get_container_name(OfAttr::Container(c)), 10), c == 0, nullptr,
                             as_data(c));
    containers->sort_items();
    connect(*containers, GuiEvents::s_list_button_select, &AECreateAttrDialog::on_container_change, nullptr);
    m_lists.add(containers);
    y += step;

    m_label_positions[4] = RUzuzVec2<int>(24, y);
    m_edits[EDIT_SIZE] = line_edit(column);
    connect(*m_edits[EDIT_SIZE], GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_size_change, nullptr);
    y += step;

    m_checkboxes.remove_all();
    // Filled by flag number like the edits: the three option boxes are made before the four range
    // boxes.
    for (int i = 0; i < FLAG_COUNT; ++i) m_checkboxes.add(nullptr);
    auto checkbox = [&](const int& flag, const int& x) {
        GuiCheckbox* box = new GuiCheckbox(frame, x, widget_y(), "");
        // The flag number is the callback data, which lets on_flag_changed serve all the boxes.
        connect(*box, GuiEvents::s_checkbox_click, &AECreateAttrDialog::on_flag_changed, as_data(flag));
        m_checkboxes[unsigned(flag)] = box;
        return box;
    };
    for (int i = 0; i < 3; ++i) {
        // Labels 7 to 9 run parallel to the flags from FLAG_TEXTURABLE_ON, so reordering one side
        // would put labels beside the wrong boxes.
        m_label_positions[7 + i] = RUzuzVec2<int>(24, y);
        checkbox(FLAG_TEXTURABLE_ON + i, X);
        y += step;
    }

    // A range row: checkbox, minimum, maximum, checkbox, 3 pixels apart.
    auto range_row = [&](const int& label, const int& first_flag, const int& first_edit) {
        m_label_positions[label] = RUzuzVec2<int>(24, y);
        int x = X;
        GuiCheckbox* low = checkbox(first_flag, x);
        x += low->get_width() + 3;
        // The 9 is the three gaps. With a column of 350 and boxes 16 wide, each edit gets (350 -
        // 32 - 9) / 2 = 154, and the row takes 349.
        const int edit_width = std::min(155, (column - 2 * low->get_width() - 9) / 2);
        for (int k = 0; k < 2; ++k) {
            GuiLineEdit* edit = new GuiLineEdit(frame, x, widget_y(), edit_width, eh, "");
            connect(*edit, GuiEvents::s_line_edit_changed, &AECreateAttrDialog::on_range_changed,
                    as_data(first_edit + k));
            m_edits[unsigned(first_edit + k)] = edit;
            x += edit_width + 3;
        }
        checkbox(first_flag + 1, x);
        y += step;
    };
    range_row(5, FLAG_NUMERIC_MIN, EDIT_NUMERIC_MIN);
    range_row(6, FLAG_UI_MIN, EDIT_UI_MIN);

    m_label_positions[10] = RUzuzVec2<int>(24, y);
    m_warning = new GuiTextEdit(frame, X, widget_y(), column, 3 * eh);
    m_warning->set_read_only(true, true);

    for (GuiListButton* list : m_lists) list->set_focus_receiver(true);
    for (GuiCheckbox* box : m_checkboxes) box->set_focus_receiver(true);

    m_buttons.remove_all();
    for (int i = 0; i < 2; ++i) {
        // The second button ends at 388 + 96 = 484, which is 16 pixels from the right edge. Ok
        // must stay first: on_button and sync_gui know it as m_buttons[0].
        GuiPushButton* button = new GuiPushButton(frame, i == 0 ? 276 : 388, height - 38, 96, 22, get_button_name(i));
        button->set_style(GuiPushButton::STYLE_ROUND);
        button->set_focus_receiver(true);
        connect(*button, GuiEvents::s_push_button_click, &AECreateAttrDialog::on_button, nullptr);
        m_buttons.add(button);
    }

    // Fresh widgets hold none of the dialog's state, so the next show has to run the full
    // sync_gui.
    for (int i = 0; i < FLAG_COUNT; ++i) m_flag_enabled[i] = true, m_flag_values[i] = false;
    m_full_refresh = true;
}

void AECreateAttrDialog::clean_widgets()
{
    // The other widgets are children of the frame and go with it, so every pointer kept to them
    // has to be dropped here too.
    if (m_frame) m_frame->destroy();
    m_frame = nullptr;
    m_buttons.remove_all();
    m_edits.remove_all();
    m_rule_edits.remove_all();
    m_lists.remove_all();
    m_checkboxes.remove_all();
    m_warning = nullptr;
    m_focus_widget = nullptr;
}

void AECreateAttrDialog::set_mode(CreationMode mode)
{
    // Asking for the current mode again does nothing, which keeps the widgets and the flags as
    // they are.
    if (mode == m_mode) return;
    m_mode = mode;
    set_title(get_mode_title(mode));
    clean_widgets();
    init_widgets();
}

void AECreateAttrDialog::set_group_name(const CoreString& name)
{
    m_group_name = name;
    m_full_refresh = true;
}

void AECreateAttrDialog::draw(GuiDc& dc)
{
    GuiWindow::draw(dc);
    const RUzuzVec3<unsigned char>& c = get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_FIELD_TEXT);
    GuiWidgetDc* wdc = dynamic_cast<GuiWidgetDc*>(&dc);
    auto text = [&](const CoreString& s, const RUzuzVec2<int>& p) {
        if (wdc) wdc->draw_text(s + " :", p.x, p.y, c.x, c.y, c.z);
        else dc.draw_text(s + " :", p.x, p.y, c.x, c.y, c.z);
    };
    for (int i = 0; i < LABEL_COUNT; ++i) text(get_static_text(i), m_label_positions[i]);
    if (is_cam_mode())
        for (int i = 0; i < 2; ++i) text(get_cam_static_text(i), m_cam_label_positions[i]);
}

int AECreateAttrDialog::process_event(const CoreString& event)
{
    // Names GuiWidget directly, so an override in GuiWindow, if there is one, is bypassed.
    return GuiWidget::process_event(event);
}

void AECreateAttrDialog::show()
{
    if (is_resizable()) set_resizable(false);
    // A second call while the dialog is up just shows the window again. It must not reset m_result
    // or enter another modal loop.
    if (m_showing) {
        GuiWindow::show();
        return;
    }
    // -1 stands for no answer yet; on_button and on_ok replace it.
    m_result = AppDialog::Value(-1);
    m_showing = true;
    // Centred on the first show, for example at x = 960 - 250 = 710 on a screen 1920 wide. Later
    // shows do not move the window.
    if (!m_positioned) {
        m_positioned = true;
        const int x = Gui::get_screen_width() / 2 - get_width() / 2;
        const int y = Gui::get_screen_height() / 2 - get_height() / 2;
        set_position(x, y, true);
    }
    // The full refresh is needed after a change made from outside the handlers. Otherwise the
    // widgets are up to date, apart from the group field and its candidate names.
    if (m_full_refresh) sync_gui();
    else sync_group_name_gui();
    show_modal();
    if (m_focus_widget) m_focus_widget->set_focus();
    // Control stays here until the modal loop ends, so a caller can read the result as soon as
    // show returns.
    modal_blocking_loop();
    m_showing = false;
}

// ---- Rules -------------------------------------------------------------------------------

double AECreateAttrDialog::get_default_min() const
{
    // The hint decides before the type does: a percentage starts at 0, while a distance starts at
    // the lowest value of its type.
    if (is_hint_with_zero_min(m_visual_hint)) return 0.0;
    if (is_hint_with_type_min(m_visual_hint)) return type_min(m_type);
    // Hints without numeric meaning: their types take no range.
    return 0.0;
}

// Gives both ranges the defaults for the present type and hint, so these must be set before the
// call. The range boxes are enabled for long and double; whether they are ticked is left alone.
void AECreateAttrDialog::sync_range_from_type()
{
    const bool numeric = m_type == OfAttr::TYPE_LONG || m_type == OfAttr::TYPE_DOUBLE;
    for (int i = FLAG_NUMERIC_MIN; i <= FLAG_UI_MAX; ++i) m_flag_enabled[i] = numeric;
    m_numeric_range.x = m_ui_range.x = get_default_min();
    m_numeric_range.y = m_ui_range.y = type_max(m_type);
}

void AECreateAttrDialog::sync_from_merged_type()
{
    // Splits the merged list choice into type and hint: 38 means type 2 with the default hint,
    // while a value below 36 is a hint that may bring its own type, container and size.
    if (m_type_choice >= s_type_offset) {
        m_visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
        m_type = m_type_choice - s_type_offset;
        // What a hint fixed (a colour's array of three) is not the plain
        // type's: Color to Bool kept Array and 3.
        if (m_size_fixed) m_container = OfAttr::CONTAINER_SINGLE, m_size = 1;
        m_size_fixed = false;
    } else {
        m_visual_hint = m_type_choice;
        OfAttr::Type type = OfAttr::Type(m_type);
        // 3 marks that no container was given. If it is still there after the call, the user's
        // container is kept.
        int container = 3;
        bool fixed = false;
        unsigned int count = 0;
        const bool known = OfAttr::get_info_from_visual_hint(OfAttr::VisualHint(m_visual_hint), type, container,
                                                             fixed, count);
        m_type = type;
        if (container != 3) m_container = container;
        m_size_fixed = fixed;
        // The count is taken when the hint fixes it; otherwise the size already entered stays.
        if (fixed) m_size = count;
        if (!known) m_size_fixed = false;
    }
    // A new type starts with the three options available and unticked, so settings made for the
    // previous type do not carry over.
    for (int i = FLAG_TEXTURABLE_ON; i <= FLAG_SHADING_VARIABLE_ON; ++i) m_flag_enabled[i] = true, m_flag_values[i] = false;
    sync_range_from_type();
}

CoreString AECreateAttrDialog::range_text(const double& value) const
{
    CoreString text;
    switch (m_type) {
    case OfAttr::TYPE_BOOL: text += value != 0.0; break;
    case OfAttr::TYPE_LONG: {
        // Clamped first: converting an out-of-range double is undefined.
        double v = std::isnan(value) ? 0.0 : std::trunc(value);
        v = std::clamp(v, double(INT32_MIN), double(INT32_MAX));
        text = CoreString(std::to_string(int32_t(v)).c_str());
        break;
    }
    case OfAttr::TYPE_DOUBLE:
        // The type's own bounds mean no bound: left empty rather than
        // "1.7976931348623157e+308", which the field showed cut.
        if (std::abs(value) < std::numeric_limits<double>::max()) text += value;
        break;
    default: break;
    }
    return text;
}

void AECreateAttrDialog::sync_group_name_gui()
{
    // The default is stored in the state and not just shown, so fill_params passes "general" on as
    // well.
    if (m_group_name.is_empty()) m_group_name = "general";
    GuiLineEdit& group = *m_edits[EDIT_GROUP];
    write_edit(group, m_group_name);
    group.set_candidate_values(m_candidate_group_names);
    group.enable_canditates_popup_on_keypressed(true);
}

// Brings state and widgets into agreement and corrects the state on the way. The order counts: the
// type is settled before the ranges, whose defaults depend on it, and the container before the
// size. All writes are muted, so no handler is called from here.
void AECreateAttrDialog::sync_gui()
{
    if (!m_frame) return;
    write_edit(*m_edits[EDIT_NAME], m_name);
    sync_group_name_gui();

    // A negative choice means none was made yet. The dialog then starts on the distance hint, and
    // sync_from_merged_type derives the rest.
    if (m_type_choice < 0) {
        m_type_choice = OfAttr::VISUAL_HINT_DISTANCE;
        sync_from_merged_type();
    }
    select_data(*m_lists[0], m_type_choice);

    // Ranges: checkbox, edit, default when off.
    auto range = [&](const int& flag, const int& edit, double& value, const double& reset) {
        GuiCheckbox& box = *m_checkboxes[unsigned(flag)];
        box.set_mute(true);
        box.set_value(m_flag_values[flag]);
        box.set_enable(m_flag_enabled[flag]);
        box.set_mute(false);
        // A bound can be typed when its box is both enabled and ticked.
        write_enabled(*m_edits[unsigned(edit)], m_flag_enabled[flag] && m_flag_values[flag]);
        // Unticking discards the typed bound in the state itself: a minimum of 5 on a percentage
        // goes back to 0. fill_params therefore finds the default there.
        if (!m_flag_values[flag]) value = reset;
        write_edit(*m_edits[unsigned(edit)], range_text(value));
    };
    range(FLAG_NUMERIC_MIN, EDIT_NUMERIC_MIN, m_numeric_range.x, get_default_min());
    range(FLAG_NUMERIC_MAX, EDIT_NUMERIC_MAX, m_numeric_range.y, type_max(m_type));
    range(FLAG_UI_MIN, EDIT_UI_MIN, m_ui_range.x, get_default_min());
    range(FLAG_UI_MAX, EDIT_UI_MAX, m_ui_range.y, type_max(m_type));

    if (m_container < 0 || m_container > int(OfAttr::CONTAINER_LIST)) m_container = OfAttr::CONTAINER_SINGLE;
    select_data(*m_lists[1], m_container);
    // A hint that fixes the size locks the container as well, since the two come together.
    write_enabled(*m_lists[1], !m_size_fixed);

    GuiLineEdit& size = *m_edits[EDIT_SIZE];
    // Arrays and lists have a size of their own. For any other container it is forced to 1,
    // whatever was typed before.
    if (m_container != OfAttr::CONTAINER_ARRAY && m_container != OfAttr::CONTAINER_LIST) {
        m_size = 1;
        write_enabled(size, false);
    } else {
        write_enabled(size, !m_size_fixed);
    }
    write_edit(size, CoreString(std::to_string(m_size).c_str()));

    for (int i = FLAG_TEXTURABLE_ON; i <= FLAG_SHADING_VARIABLE_ON; ++i) {
        // An option that is not available cannot stay ticked, so fill_params never sends its flag.
        m_flag_values[i] = m_flag_values[i] && m_flag_enabled[i];
        GuiCheckbox& box = *m_checkboxes[unsigned(i)];
        box.set_mute(true);
        box.set_enable(m_flag_enabled[i]);
        box.set_value(m_flag_values[i]);
        box.set_mute(false);
    }

    // Ok needs a valid name and at least one target path. Without a path it stays disabled, and
    // the warning field gives no reason.
    bool valid = !m_name.is_empty() && m_item_paths.get_count() > 0;
    CoreString warning = m_name.is_empty() ? CoreString("Attribute name cannot be empty") : CoreString();
    if (is_cam_mode()) {
        write_edit(*m_rule_edits[0], m_rule);
        write_edit(*m_rule_edits[1], m_exclusion_rule);
        // The rules are checked once name and paths are in order, and in the command form that
        // on_ok will send. The exclusion rule is checked after the rule has passed, so message
        // comes from the first check that fails.
        if (valid) {
            CoreString message;
            valid = OfContext::check_cam_rule(make_rule_for_command(m_rule), message);
            if (valid) valid = OfContext::check_cam_exclusion_rule(make_rule_for_command(m_exclusion_rule), message);
            warning = message;
        }
    }
    m_warning->set_mute(true);
    m_warning->set_text(warning);
    m_warning->set_mute(false);
    write_enabled(*m_buttons[0], valid);
    write_enabled(*m_buttons[1], true);
    m_full_refresh = false;
}

// ---- Handlers ------------------------------------------------------------------------------

void AECreateAttrDialog::on_name_changed(GuiLineEdit& edit, const CoreString&, void*)
{
    m_name = edit.get_text();
    CoreString identifier = m_name;
    identifier.make_identifier();
    // The field is rewritten when make_identifier altered the text, so what is shown and what is
    // stored are the same identifier.
    if (!(identifier == m_name)) {
        m_name = identifier;
        write_edit(edit, m_name);
    }
    sync_gui();
}

void AECreateAttrDialog::on_group_name_changed(GuiLineEdit& edit, const CoreString&, void*)
{
    m_group_name = edit.get_text();
    sync_gui();
}

void AECreateAttrDialog::on_cam_rule_changed(GuiLineEdit& edit, const CoreString&, void*)
{
    m_rule = edit.get_text();
    sync_gui();
}

void AECreateAttrDialog::on_cam_exclusion_rule_changed(GuiLineEdit& edit, const CoreString&, void*)
{
    m_exclusion_rule = edit.get_text();
    sync_gui();
}

void AECreateAttrDialog::on_type_change(GuiListButton& list, const CoreString&, void*)
{
    m_type_choice = from_data(list.get_selected_item_data());
    // Must come before sync_gui, which reads the type, hint, container and fixed size set here.
    sync_from_merged_type();
    sync_gui();
}

void AECreateAttrDialog::on_container_change(GuiListButton& list, const CoreString&, void*)
{
    m_container = from_data(list.get_selected_item_data());
    sync_gui();
}

void AECreateAttrDialog::on_size_change(GuiLineEdit& edit, const CoreString&, void*)
{
    // Refused text leaves m_size as it was, and sync_gui writes that old number back over it:
    // "2.5" is refused, "-4" becomes 0 and "5000000000" becomes 4294967295.
    double value = 0.0;
    // A whole number, clamped to the 32-bit range; anything else is refused.
    if (read_number(edit.get_text(), value) && value == std::floor(value))
        m_size = uint32_t(std::clamp(value, 0.0, double(UINT32_MAX)));
    sync_gui();
}

void AECreateAttrDialog::on_range_changed(GuiLineEdit& edit, const CoreString&, void* data)
{
    const int which = from_data(data);
    // Relies on the order of the Edit enumerators: the numeric pair comes before the UI pair.
    RUzuzVec2<double>& range = which <= EDIT_NUMERIC_MAX ? m_numeric_range : m_ui_range;
    const bool is_min = which == EDIT_NUMERIC_MIN || which == EDIT_UI_MIN;
    double value = 0.0;
    // Each branch keeps the minimum no greater than the maximum by moving the bound being edited
    // and not the other one. Text that is neither empty nor a number changes nothing, and sync_gui
    // restores the previous bound.
    if (edit.get_text().is_empty()) {
        // An emptied bound is the default one, as with its checkbox off.
        if (is_min) range.x = std::min(get_default_min(), range.y);
        else range.y = std::max(type_max(m_type), range.x);
    } else if (read_number(edit.get_text(), value)) {
        if (is_min) {
            range.x = value;
            // With a range of 0 to 10, typing 12 as the minimum stores 10.
            if (range.x > range.y) range.x = range.y;
        } else {
            range.y = value;
            if (!(range.y >= range.x)) range.y = range.x;
        }
    }
    sync_gui();
}

void AECreateAttrDialog::on_flag_changed(GuiCheckbox& box, const CoreString&, void* data)
{
    // For a range flag that was just unticked, the sync_gui below also resets the bound to its
    // default.
    m_flag_values[from_data(data)] = box.get_value();
    sync_gui();
}

void AECreateAttrDialog::on_button(GuiPushButton& button, const CoreString& event, void*)
{
    if (!(event == GuiEvents::s_push_button_click)) return;
    // The first button is Ok; a click on any other cancels.
    if (m_buttons.get_count() > 0 && &button == m_buttons[0]) {
        if (on_ok()) hide();
        return;
    }
    m_result = AppDialog::VALUE_CANCEL;
    hide();
}

// ---- Definitions and commands -------------------------------------------------------------------

bool AECreateAttrDialog::set_attribute_to_edit(const CoreBasicArray<OfAttr*>& attributes)
{
    // Every usable attribute adds its path, so an edit applies to all of them, while the first one
    // fills the form. The previous target is cleared at once, so it is gone even when the call
    // returns false.
    m_edited_attr_path = CoreString();
    m_item_paths.remove_all();
    const OfAttr* edited = nullptr;
    unsigned int cam_index = 0xFFFFFFFFu;
    const OfContext* cam_context = nullptr;
    for (unsigned int i = 0; i < attributes.get_count(); ++i) {
        const OfAttr* attr = attributes[i];
        if (!attr || !attr->is_custom()) continue;
        if (m_mode == MODE_EDIT_CUSTOM_ATTRIBUTE) {
            m_item_paths.add(attr->get_full_name());
            if (!edited) edited = attr;
        } else if (m_mode == MODE_EDIT_CAM) {
            const OfObject* object = attr->get_parent_object();
            const OfContext* context = object ? object->get_context() : nullptr;
            // A modifier has to sit on the object its context uses for options and be known to
            // find_cam; other custom attributes are passed over.
            if (!context || !context->is_options(*object)) continue;
            const unsigned int index = context->find_cam(*attr);
            if (index == 0xFFFFFFFFu) continue;
            m_item_paths.add(attr->get_full_name());
            if (!edited) {
                edited = attr;
                cam_index = index;
                cam_context = context;
            }
        } else {
            // The create modes have nothing to edit, so the first custom attribute met ends the
            // call.
            return false;
        }
    }
    if (!edited) return false;
    if (m_mode == MODE_EDIT_CAM) {
        // The stored rules carry "./", which the fields do not show; on_ok puts it back.
        m_rule = make_rule_for_display(cam_context->get_cam_rule(cam_index));
        m_exclusion_rule = make_rule_for_display(cam_context->get_cam_exclusion_rule(cam_index));
    }
    m_edited_attr_path = edited->get_full_name();
    m_name = edited->get_name();
    m_group_name = edited->get_group_name();
    m_type = edited->get_type();
    m_container = edited->get_container();
    m_size = edited->get_serialized_value_count();
    // Hints beyond VISUAL_HINT_DEFAULT are treated as the default, so the choice below becomes the
    // plain type plus 36.
    m_visual_hint = std::min(int(edited->get_visual_hint()), int(OfAttr::VISUAL_HINT_DEFAULT));
    m_type_choice = m_visual_hint == OfAttr::VISUAL_HINT_DEFAULT ? m_type + s_type_offset : m_visual_hint;
    // The attribute has one switch for the whole range, so both boxes follow it. When it is off,
    // sync_gui fills in the default bounds.
    m_flag_values[FLAG_NUMERIC_MIN] = m_flag_values[FLAG_NUMERIC_MAX] = edited->is_range_enabled();
    if (edited->is_range_enabled()) edited->get_numeric_range(m_numeric_range.x, m_numeric_range.y);
    m_flag_values[FLAG_UI_MIN] = m_flag_values[FLAG_UI_MAX] = edited->is_ui_range_enabled();
    if (edited->is_ui_range_enabled()) m_ui_range = RUzuzVec2<double>(edited->get_ui_range_min(), edited->get_ui_range_max());
    m_flag_values[FLAG_TEXTURABLE_ON] = edited->is_texturable();
    m_flag_values[FLAG_ANIMATABLE_ON] = edited->is_animatable();
    m_flag_values[FLAG_SHADING_VARIABLE_ON] = edited->is_shading_variable_enabled();
    // The widgets are not touched here; show sees this flag and runs sync_gui.
    m_full_refresh = true;
    return true;
}

// Tells on_ok whether an edit would change anything. The rules of a modifier are not part of the
// comparison; on_ok handles them itself.
bool AECreateAttrDialog::is_same_definition(const OfAttr& attr) const
{
    if (!(m_name == attr.get_name()) || m_type != int(attr.get_type()) || m_container != int(attr.get_container()) ||
        m_visual_hint != int(attr.get_visual_hint()) || !(m_group_name == attr.get_group_name()))
        return false;
    // Read as in fill_params: one ticked box is enough to enable the range. Bounds are compared
    // exactly, and not at all when both sides have the range off.
    const bool numeric = m_flag_values[FLAG_NUMERIC_MIN] || m_flag_values[FLAG_NUMERIC_MAX];
    if (numeric != attr.is_range_enabled()) return false;
    if (numeric && (m_numeric_range.x != attr.get_numeric_range_min() || m_numeric_range.y != attr.get_numeric_range_max()))
        return false;
    const bool ui = m_flag_values[FLAG_UI_MIN] || m_flag_values[FLAG_UI_MAX];
    if (ui != attr.is_ui_range_enabled()) return false;
    if (ui && (m_ui_range.x != attr.get_ui_range_min() || m_ui_range.y != attr.get_ui_range_max())) return false;
    return m_flag_values[FLAG_TEXTURABLE_ON] == attr.is_texturable() &&
           m_flag_values[FLAG_ANIMATABLE_ON] == attr.is_animatable() &&
           m_flag_values[FLAG_SHADING_VARIABLE_ON] == attr.is_shading_variable_enabled() &&
           m_size == attr.get_serialized_value_count();
}

void AECreateAttrDialog::fill_params(OfItem::AttrCreationParams& params) const
{
    params.name = m_name;
    params.type = OfAttr::Type(m_type);
    params.container = OfAttr::Container(m_container);
    params.visual_hint = OfAttr::VisualHint(m_visual_hint);
    params.group = m_group_name;
    params.value_count = m_size;
    params.flags = (m_flag_values[FLAG_TEXTURABLE_ON] ? int(OfAttr::FLAG_TEXTURABLE) : 0) |
                   (m_flag_values[FLAG_ANIMATABLE_ON] ? int(OfAttr::FLAG_ANIMATABLE) : 0) |
                   (m_flag_values[FLAG_SHADING_VARIABLE_ON] ? int(OfAttr::FLAG_SHADING_VARIABLE) : 0);
    // One ticked box enables the whole range. With a minimum of 5 ticked alone on a double, the
    // range sent runs from 5 to the type's maximum, which sync_gui put in the other bound.
    params.numeric_range = m_flag_values[FLAG_NUMERIC_MIN] || m_flag_values[FLAG_NUMERIC_MAX];
    params.numeric_min = m_numeric_range.x;
    params.numeric_max = m_numeric_range.y;
    params.ui_range = m_flag_values[FLAG_UI_MIN] || m_flag_values[FLAG_UI_MAX];
    params.ui_min = m_ui_range.x;
    params.ui_max = m_ui_range.y;
}

// Looks up all the paths again, because an attribute may have gone since it was picked. One
// missing path gives null and abandons the edit for the others too, so a command does not reach
// just part of the selection.
OfAttr* AECreateAttrDialog::find_edited_attr() const
{
    OfObjectFactory& factory = get_application().get_factory();
    OfAttr* edited = nullptr;
    for (unsigned int i = 0; i < m_item_paths.get_count(); ++i) {
        unsigned int index = 0;
        OfAttr* attr = factory.find_attribute(m_item_paths[i], index);
        if (!attr) {
            warn("Attribute '" + m_item_paths[i] + "' no longer exists: nothing was changed\n");
            return nullptr;
        }
        if (m_item_paths[i] == m_edited_attr_path) edited = attr;
    }
    if (!edited) warn("Attribute '" + m_edited_attr_path + "' no longer exists: nothing was changed\n");
    return edited;
}

bool AECreateAttrDialog::on_ok()
{
    // Stays the result unless a command is issued below. The method returns true on every path, so
    // the dialog closes in any case and the result alone tells whether something was done.
    m_result = AppDialog::VALUE_CANCEL;
    OfItem::AttrCreationParams params;
    fill_params(params);
    GuiApp& app = get_application();
    switch (m_mode) {
    case MODE_CREATE_CUSTOM_ATTRIBUTE:
        app.get_builtin_commands().add_custom_attribute(m_item_paths, params, nullptr);
        m_result = AppDialog::VALUE_OK;
        break;
    case MODE_EDIT_CUSTOM_ATTRIBUTE: {
        const OfAttr* edited = find_edited_attr();
        // With an unchanged definition no command is sent and the result remains cancel.
        if (edited && !is_same_definition(*edited)) {
            app.get_builtin_commands().edit_custom_attribute(m_item_paths, params, nullptr);
            m_result = AppDialog::VALUE_OK;
        }
        break;
    }
    case MODE_CREATE_CAM:
        app.add_cam_attribute(m_item_paths, params, make_rule_for_command(m_rule),
                              make_rule_for_command(m_exclusion_rule), nullptr);
        m_result = AppDialog::VALUE_OK;
        break;
    case MODE_EDIT_CAM: {
        const OfAttr* edited = find_edited_attr();
        const OfObject* object = edited ? edited->get_parent_object() : nullptr;
        const OfContext* context = object ? object->get_context() : nullptr;
        // The index is looked up afresh rather than kept from set_attribute_to_edit. It is needed
        // below to read the present exclusion rule.
        const unsigned int index = context ? context->find_cam(*edited) : 0xFFFFFFFFu;
        if (index == 0xFFFFFFFFu) {
            // When edited is null, find_edited_attr has already logged the reason.
            if (edited) warn("Attribute '" + m_edited_attr_path + "' is no context attribute modifier any more\n");
            break;
        }
        const CoreString rule = make_rule_for_command(m_rule);
        const CoreString exclusion = make_rule_for_command(m_exclusion_rule);
        // Picks the narrowest command: the full edit when the definition changed, both rules when
        // just the exclusion differs, and otherwise the rule alone. That last command is sent even
        // if the rule is the same as before.
        if (!is_same_definition(*edited)) {
            app.edit_cam_attribute(m_item_paths, params, rule, exclusion, nullptr);
        } else if (!(exclusion == context->get_cam_exclusion_rule(index))) {
            app.edit_cam_rule(m_item_paths, rule, exclusion, nullptr);
        } else {
            app.edit_cam_rule(m_item_paths, rule, nullptr);
        }
        m_result = AppDialog::VALUE_OK;
        break;
    }
    default: break;
    }
    return true;
}
