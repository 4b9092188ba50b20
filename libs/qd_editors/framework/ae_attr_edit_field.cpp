/*
 * Builds and lays out the editors of one attribute row. The reference attribute's hint and type
 * select either one editor for the whole attribute or one per value, and expression editors and
 * action buttons are added to them. The widget tree owns the widgets, while the vectors here hold
 * plain pointers that clear_widgets empties before a rebuild. Expression editors and their noted
 * texts share an index, as do buttons and their actions, so each pair must grow and shrink
 * together. Later updates pass through activate_expression, which decides whether a value or its
 * expression is seen.
 */
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_widget_with_options.h"

#include <algorithm>
#include <cstdint>

#include "qd_editors/editors/ae_attr_bool.h"
#include "qd_editors/editors/ae_attr_color.h"
#include "qd_editors/editors/ae_attr_curve.h"
#include "qd_editors/editors/ae_attr_custom_ui.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_expression.h"
#include "qd_editors/editors/ae_attr_filename_field.h"
#include "qd_editors/editors/ae_attr_filenames_field.h"
#include "qd_editors/editors/ae_attr_gradient.h"
#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_editors/editors/ae_attr_preset_button.h"
#include "qd_editors/editors/ae_attr_ref_widget.h"
#include "qd_editors/editors/ae_attr_object_select.h"
#include "qd_editors/editors/ae_attr_object_widget.h"
#include "qd_editors/editors/ae_attr_script_field.h"
#include "qd_editors/editors/ae_attr_tag_list_field.h"
#include "qd_editors/editors/ae_attr_string.h"
#include "qd_editors/editors/ae_attr_tag.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(AEAttrEditField, GuiWidget)

namespace {

constexpr int k_button_height = 18;

// Lets an attribute of another type, such as a string, get a file-name editor through its hint
// alone.
bool is_file_hint(const OfAttr::VisualHint& hint)
{
    return hint == OfAttr::VISUAL_HINT_FILENAME_SAVE || hint == OfAttr::VISUAL_HINT_FILENAME_OPEN ||
           hint == OfAttr::VISUAL_HINT_FOLDER;
}

// The key under which a state action's object marks it pushed.
CoreCustomData::Key state_key(const OfAction* action)
{
    // The address makes the key differ between two actions of the same name. Code that sets or
    // looks up the mark has to build the key from the same prefix and the same action object.
    CoreString name("OfActionState:");
    name += (unsigned long long)(uintptr_t)action;
    return CoreCustomData::get_custom_data_key(name);
}

}  // namespace

// The first rule that fits wins, so the order counts. Colour and gradient hints come before the
// type, and a list of references with the tag hint is still a reference list. A tag hint on an
// attribute that is no list passes all rules here and gets a tag field per value.
AEAttrEditField::EditorRule AEAttrEditField::get_editor_rule(const OfAttr& attr)
{
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    const OfAttr::Type type = attr.get_type();
    switch (hint) {
    case OfAttr::VISUAL_HINT_COLOR:
    case OfAttr::VISUAL_HINT_L:
    case OfAttr::VISUAL_HINT_LA:
    case OfAttr::VISUAL_HINT_RGB:
    case OfAttr::VISUAL_HINT_RGBA:
        return EDITOR_COLOR;
    case OfAttr::VISUAL_HINT_GRADIENT:
        return EDITOR_GRADIENT;
    default:
        break;
    }
    if (type == OfAttr::TYPE_CURVE) return EDITOR_CURVE;
    if (attr.is_array() && type == OfAttr::TYPE_OBJECT) return EDITOR_OBJECT_LIST;
    if (attr.is_list() && type == OfAttr::TYPE_REFERENCE) return EDITOR_REFERENCE_LIST;
    if (attr.is_list() && hint == OfAttr::VISUAL_HINT_TAG) return EDITOR_TAG_LIST;
    // Tested before the file rule, so a file list with the custom hint gets the custom editor.
    if (hint == OfAttr::VISUAL_HINT_CUSTOM_UI) return EDITOR_CUSTOM_UI;
    if (attr.is_list() && (type == OfAttr::TYPE_FILE || is_file_hint(hint))) return EDITOR_FILENAME_LIST;
    return EDITOR_PER_VALUE;
}

// A number with presets does not count, because it is edited by picking a preset.
bool AEAttrEditField::is_attr_type_number(const OfAttr& attr)
{
    const OfAttr::Type type = attr.get_type();
    return (type == OfAttr::TYPE_LONG || type == OfAttr::TYPE_DOUBLE) && !attr.has_preset();
}

// Here too the first match wins. A TYPE_LONG attribute with the enum hint never reaches the number
// rule, and one with presets fails it and gets the preset editor on the next line.
AEAttrEditField::ValueEditorRule AEAttrEditField::get_value_editor_rule(const OfAttr& attr)
{
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    const OfAttr::Type type = attr.get_type();
    if (type == OfAttr::TYPE_BOOL) return VALUE_EDITOR_BOOL;
    if (hint == OfAttr::VISUAL_HINT_ENUM) return VALUE_EDITOR_ENUM;
    if (hint == OfAttr::VISUAL_HINT_TAG) return VALUE_EDITOR_TAG_FIELD;
    if (hint == OfAttr::VISUAL_HINT_TAG_MENU) return VALUE_EDITOR_TAG_MENU;
    if (is_attr_type_number(attr)) return VALUE_EDITOR_NUMBER;
    if (attr.has_preset()) return VALUE_EDITOR_PRESET;
    if (type == OfAttr::TYPE_REFERENCE) return VALUE_EDITOR_REFERENCE;
    if (type == OfAttr::TYPE_FILE || is_file_hint(hint)) return VALUE_EDITOR_FILENAME;
    // From here on the attribute is a string, so the remaining hints have no effect on other
    // types.
    if (type != OfAttr::TYPE_STRING) return VALUE_EDITOR_NONE;
    if (hint == OfAttr::VISUAL_HINT_SCRIPT) return VALUE_EDITOR_SCRIPT;
    if (hint == OfAttr::VISUAL_HINT_MULTILINE) return VALUE_EDITOR_MULTILINE;
    if (hint == OfAttr::VISUAL_HINT_CONTEXT) return VALUE_EDITOR_CONTEXT;
    return VALUE_EDITOR_STRING;
}

// Unit, step and format of a number field. A hint without a unit leaves the unit empty, and
// create_value_editor applies the format only in that case.
AEAttrEditField::NumberSettings AEAttrEditField::get_number_settings(const OfAttr& attr)
{
    NumberSettings s;
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    if (attr.get_type() == OfAttr::TYPE_DOUBLE) {
        struct Unit {
            OfAttr::VisualHint hint;
            const char* unit;
            double increment;
        };
        static const Unit k_units[] = {
            {OfAttr::VISUAL_HINT_PERCENTAGE, "percentage", 0.01}, {OfAttr::VISUAL_HINT_SCALE, "scale", 0.01},
            {OfAttr::VISUAL_HINT_DISTANCE, "distance", 0.01},     {OfAttr::VISUAL_HINT_FREQUENCY, "frequency", 0.01},
            {OfAttr::VISUAL_HINT_TIME, "time", 0.01},             {OfAttr::VISUAL_HINT_SUBFRAME, "subframe", 0.01},
            {OfAttr::VISUAL_HINT_SECOND, "second", 0.01},         {OfAttr::VISUAL_HINT_SUBSAMPLE, "subsample", 0.01},
            {OfAttr::VISUAL_HINT_SUBPIXEL, "subpixel", 0.01},     {OfAttr::VISUAL_HINT_ANGLE, "angle", 0.5},
            {OfAttr::VISUAL_HINT_MEMSIZE, "memory", 1.0},
        };
        for (const Unit& u : k_units)
            if (u.hint == hint) {
                s.unit = u.unit;
                s.increment = u.increment;
            }
        // A UI range replaces the step from the table but keeps the unit: an angle starts with
        // 0.5, and with a UI range from 0 to 10 its step is computed from the span of 10.
        if (attr.is_ui_range_enabled()) {
            double lo = 0.0, hi = 0.0;
            attr.get_numeric_ui_range(lo, hi);
            s.increment = GuiNumberField::get_smart_increment(hi - lo, 1000);
        }
        s.format = 0;
    } else {
        // Whole numbers take a unit only; their step stays at the default of NumberSettings.
        switch (hint) {
        case OfAttr::VISUAL_HINT_FRAME: s.unit = "frame"; break;
        case OfAttr::VISUAL_HINT_SECOND: s.unit = "second"; break;
        case OfAttr::VISUAL_HINT_SAMPLE: s.unit = "sample"; break;
        case OfAttr::VISUAL_HINT_SAMPLE_PER_PIXEL: s.unit = "sample_per_pixel"; break;
        case OfAttr::VISUAL_HINT_PIXEL: s.unit = "pixel"; break;
        default: break;
        }
        s.format = 1;
    }
    return s;
}

// Starts at one pixel by one; create_widgets sets the real height. It reads the row, which is why
// m_attr_field is set in the initializer list.
AEAttrEditField::AEAttrEditField(AEAttrField& row, const int& x, const int& y)
    : GuiWidget(row, x, y, 1, 1), m_attr_field(&row)
{
    create_widgets();
}

AEAttrEditField::~AEAttrEditField() = default;

namespace {
// The panel with options above the field, which owns the mode buttons; a
// bare panel has none.
const AEWidgetWithOptions* options_panel(const GuiWidget& field)
{
    // The nearest such ancestor counts, and the kind is tested before the unchecked cast.
    for (const GuiWidget* w = field.get_parent(); w; w = w->get_parent())
        if (w->get_class_info().is_kindof(AEWidgetWithOptions::class_info()))
            return static_cast<const AEWidgetWithOptions*>(w);
    return nullptr;
}
}  // namespace

// Without an options panel the colour stays on one line.
bool AEAttrEditField::is_color_split_enabled() const
{
    const AEWidgetWithOptions* panel = options_panel(*this);
    return panel && panel->is_color_split_enabled();
}

// Without an options panel expressions are shown, the opposite default of the colour split.
bool AEAttrEditField::is_expression_mode_enabled() const
{
    const AEWidgetWithOptions* panel = options_panel(*this);
    return !panel || panel->show_resolved_expressions();
}

// Destroys all editors and buttons and empties the lists that point to them. Editors drop their
// data before their widget goes. The lists must not keep old pointers, because
// on_action_button_cancelled tells a live button from a destroyed one by searching them.
void AEAttrEditField::clear_widgets()
{
    for (unsigned int i = 0; i < m_action_buttons.get_count(); ++i) m_action_buttons[i]->destroy();
    m_action_buttons.remove_all();
    m_button_actions.remove_all();
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) {
        m_widgets[i]->clear_data();
        if (GuiWidget* w = m_widgets[i]->get_widget()) w->destroy();
    }
    m_widgets.remove_all();
    for (unsigned int i = 0; i < m_expression_widgets.get_count(); ++i) {
        m_expression_widgets[i]->clear_data();
        if (GuiWidget* w = m_expression_widgets[i]->get_widget()) w->destroy();
    }
    m_expression_widgets.remove_all();
    m_expressions.remove_all();
}

// Both policies of the panel are needed: none for the group's buttons, and the one for attribute
// buttons switched on. Creation and resize ask the same question, so height and placement agree.
bool AEAttrEditField::side_by_side_buttons() const
{
    const AEWidget& panel = m_attr_field->get_parent_group()->get_parent_widget();
    return panel.get_group_action_button_policy() == AEWidget::BUTTON_POLICY_NONE &&
           panel.get_attr_action_button_policy();
}

// The editor of the whole attribute (rules 1 to 8); null where none is made.
// Owned by the widget tree (a child of the field).
AEAttrEdit* AEAttrEditField::create_attr_editor(const EditorRule& rule, const int& x, const int& y)
{
    // The position the editor will take in m_widgets, so the caller has to add it before it makes
    // another one.
    const int index = int(m_widgets.get_count());
    switch (rule) {
    case EDITOR_COLOR: {
        auto* color = new AEAttrColor(*this, x, y, *m_attr_field, index);
        color->set_active_constraints(false);
        // A vertical layout gives each channel its own line, which the expression editors per
        // channel need; activate_expression checks the same option.
        color->set_layout(is_color_split_enabled() ? GuiHorizontalColorField::LAYOUT_VERTICAL
                                                   : GuiHorizontalColorField::LAYOUT_HORIZONTAL);
        return color;
    }
    case EDITOR_CUSTOM_UI:
        // Tells resize to indent the editor by the row's margin, as for the other large editors
        // below.
        m_bottom_layout = true;
        return new AEAttrCustomUI(*this, x, y, *m_attr_field, index);
    case EDITOR_GRADIENT:
        m_bottom_layout = true;
        return new AEAttrGradient(*this, x, y, *m_attr_field, index);
    case EDITOR_CURVE: {
        const int mode = get_application().get_curve_size_mode();
        // 165 pixels for small, 330 for large and 220 for any other mode.
        const int h = mode == AppBase::CURVE_SIZE_MODE_SMALL ? 165 : mode == AppBase::CURVE_SIZE_MODE_LARGE ? 330 : 220;
        m_bottom_layout = true;
        return new AEAttrCurve(*this, x, y, h, *m_attr_field, index);
    }
    case EDITOR_OBJECT_LIST:
        m_bottom_layout = true;
        return new AEAttrObjectWidget(*this, x, y, *m_attr_field, index);
    case EDITOR_REFERENCE_LIST:
        m_bottom_layout = true;
        return new AEAttrRefWidget(*this, x, y, *m_attr_field, index);
    case EDITOR_FILENAME_LIST: {
        m_bottom_layout = true;
        auto* files = new AEAttrFilenamesField(*this, x, y, *m_attr_field, index);
        // A hint other than save or folder leaves the mode the field starts with.
        const OfAttr::VisualHint hint = m_attr_field->get_attr()->get_visual_hint();
        if (hint == OfAttr::VISUAL_HINT_FILENAME_SAVE) files->set_file_mode(GuiFilenameField::MODE_SAVE_FILE);
        else if (hint == OfAttr::VISUAL_HINT_FOLDER) files->set_file_mode(GuiFilenameField::MODE_OPEN_FOLDER);
        return files;
    }
    // Also the way out for the tag list, which create_widgets makes itself, and for attributes
    // edited per value.
    default:
        return nullptr;
    }
}

// The editor of value i of n (rule 9); null for a value without one.
// Owned by the widget tree (a child of the field).
AEAttrEdit* AEAttrEditField::create_value_editor(const ValueEditorRule& rule, const unsigned int& i,
                                                 const unsigned int& n, const int& x, const int& y)
{
    // The caller has checked that the reference attribute exists.
    const OfAttr& attr = *m_attr_field->get_attr();
    const int index = int(m_widgets.get_count());
    switch (rule) {
    case VALUE_EDITOR_NUMBER: {
        auto* number = new AEAttrNumberField(*this, x, y, *m_attr_field, index);
        int roundness = int(number->get_roundness()) - 10;
        // Only the ends of the column are rounded: of 3 values, value 0 gets the top corner and
        // value 2 the bottom one, while a single value gets both.
        if (i == 0) roundness |= GuiWidget::ROUNDNESS_TOP_RIGHT;
        if (i + 1 == n) roundness |= GuiWidget::ROUNDNESS_BOTTOM_RIGHT;
        number->set_roundness(GuiWidget::Roundness(roundness));
        // The UI range only spans the slider; the range set below it is the one for the number
        // itself. An attribute may have either, both or none.
        if (attr.is_ui_range_enabled()) {
            double lo = 0.0, hi = 0.0;
            attr.get_numeric_ui_range(lo, hi);
            number->set_slider_range(lo, hi);
            number->enable_slider_range(true);
        }
        if (attr.is_range_enabled()) {
            double lo = 0.0, hi = 0.0;
            attr.get_numeric_range(lo, hi);
            number->set_range(lo, hi);
            number->enable_range(true);
            number->set_subject(attr.get_full_name());
        }
        const NumberSettings settings = get_number_settings(attr);
        // A unit brings its own way of writing the number, so the plain format is set only without
        // one.
        if (settings.unit.is_empty()) number->set_format(GuiNumberEdit::Format(settings.format));
        number->set_unit_type(settings.unit);
        number->set_increment(settings.increment);
        return number;
    }
    case VALUE_EDITOR_REFERENCE:
    case VALUE_EDITOR_CONTEXT:
        // One class serves both rules; the last argument tells a context from a reference.
        return new AEAttrObjectSelect(*this, x, y, *m_attr_field, index, rule == VALUE_EDITOR_CONTEXT);
    case VALUE_EDITOR_BOOL:
        return new AEAttrBool(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_ENUM:
    case VALUE_EDITOR_PRESET:
        return new AEAttrPresetButton(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_TAG_FIELD:
        return new AEAttrTagField(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_TAG_MENU:
        return new AEAttrTagMenu(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_STRING:
        return new AEAttrString(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_FILENAME: {
        auto* file = new AEAttrFilenameField(*this, x, y, *m_attr_field, index);
        const OfAttr::VisualHint hint = attr.get_visual_hint();
        if (hint == OfAttr::VISUAL_HINT_FILENAME_SAVE) file->set_mode(GuiFilenameField::MODE_SAVE_FILE);
        else if (hint == OfAttr::VISUAL_HINT_FOLDER) file->set_mode(GuiFilenameField::MODE_OPEN_FOLDER);
        return file;
    }
    case VALUE_EDITOR_SCRIPT:
        return new AEAttrScriptField(*this, x, y, *m_attr_field, index);
    case VALUE_EDITOR_MULTILINE: {
        auto* script = new AEAttrScriptField(*this, x, y, *m_attr_field, index);
        // The same widget as for a script, with its text field made editable.
        script->set_field_editable(true);
        return script;
    }
    // One rule holds for all values of an attribute, so either each value gets an editor or none
    // does. This keeps the index in m_widgets equal to the value index, on which
    // activate_expression relies.
    default:
        return nullptr;
    }
}

// The expression editor of the next value (or colour channel), shown as
// its expression's state says. Owned by the widget tree (a child of the field).
AEAttrExpression* AEAttrEditField::add_expression_editor(const int& x, const int& y, const bool& channel)
{
    const OfAttr* attr = m_attr_field->get_attr();
    const unsigned int index = m_expression_widgets.get_count();
    auto* expression = new AEAttrExpression(*this, x, y, *m_attr_field, index);
    // Hidden before the state is applied, because activate_expression returns early for a one-line
    // colour field and would leave the channel's editor visible on top of it.
    if (channel) {
        expression->disable();
        expression->hide();
    }
    // Both lists grow before the call below, which ignores an index outside either of them.
    m_expression_widgets.add(expression);
    // A starting text that differs from an ordinary expression, the empty one included, so the
    // first activate_expression applies the state instead of taking it for one already shown.
    m_expressions.add(CoreString("T_T"));
    activate_expression(attr && attr->is_expression_activated(index), index, false);
    return expression;
}

// Rebuilds everything from the reference attribute: the editors, their expression editors, then
// the buttons under them. The local height adds up what has been placed and becomes the field's
// height at the end. Without an attribute the field is left empty.
void AEAttrEditField::create_widgets()
{
    clear_widgets();
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr) return;
    const int fx = get_x(), fy = get_y();
    int height = 0;
    const EditorRule rule = get_editor_rule(*attr);
    if (rule == EDITOR_TAG_LIST) {
        // Owned by the widget tree (a child of the field).
        auto* tags = new AEAttrTagListField(*this, fx, fy, *m_attr_field, int(m_widgets.get_count()));
        m_widgets.add(tags);
        height += tags->get_height();
    }
    // Expression editors go with the values while the panel shows them.
    bool expression_mode = true;
    // The nearest attribute panel decides; without one the expression editors are made.
    for (const GuiWidget* w = get_parent(); w; w = w->get_parent())
        if (w->is_kindof(AEWidget::class_info())) {
            expression_mode = static_cast<const AEWidget*>(w)->is_expression_mode_enabled();
            break;
        }
    if (rule == EDITOR_PER_VALUE) {
        const unsigned int n = attr->get_value_count(false);
        const ValueEditorRule value_rule = get_value_editor_rule(*attr);
        for (unsigned int i = 0; i < n; ++i) {
            AEAttrEdit* editor = create_value_editor(value_rule, i, n, fx, fy + height);
            if (!editor) continue;
            m_widgets.add(editor);
            const GuiWidget* w = editor->get_widget();
            // The expression editor starts at the same height as its value, since only one of the
            // two is seen at a time.
            if (expression_mode) add_expression_editor(fx, w ? w->get_y() : fy + height, false);
            if (w) height += w->get_height();
        }
    } else if (AEAttrEdit* editor = create_attr_editor(rule, fx, fy)) {
        m_widgets.add(editor);
        if (const GuiWidget* w = editor->get_widget()) height = w->get_height();
        if (rule == EDITOR_COLOR) {
            AEAttrColor* color = static_cast<AEAttrColor*>(editor);
            if (expression_mode) {
                // One expression editor per channel, 17 pixels apart to follow the lines of the
                // field: channel 2 starts at fy + 34.
                const unsigned int channels = Gui::get_channel_count_by_color_depth(AEAttrColor::get_depth(*attr));
                for (unsigned int j = 0; j < channels; ++j)
                    if (AEAttrExpression* e = add_expression_editor(fx, fy + 17 * int(j), true))
                        color->connect(*e, GuiEvents::s_widget_focus_in, &AEAttrColor::on_lost_focus_event, nullptr);
            }
            // The channels' expression editors lie over the colour field, so they are drawn again
            // after it.
            connect(*color, GuiHorizontalColorField::s_event_redrawn, &AEAttrEditField::on_redraw_expression, nullptr);
        }
    }

    // One button per action name across the row's attributes.
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_attrs();
    const int own_w = get_width();
    for (unsigned int a = 0; a < attrs.get_count(); ++a) {
        if (!attrs[a]) continue;
        const CoreVector<OfAction*>& actions = attrs[a]->get_actions();
        int bx = fx;
        // Starts under everything placed so far, including the buttons of the attributes before
        // this one.
        int by = fy + height + 2;
        int width = 100;
        bool side = false;
        const unsigned int count = actions.get_count();
        if (count > 1 && side_by_side_buttons()) {
            side = true;
            // Two pixels between neighbours: 304 pixels and 3 buttons give (304 - 4) / 3 = 100
            // each. A field still 1 pixel wide would give a negative width, hence the lower bound.
            width = std::max(1, (own_w - 2 * (int(count) - 1)) / int(count));
        }
        for (unsigned int j = 0; j < count; ++j) {
            const OfAction* action = actions[j];
            bool known = false;
            // Names are compared, not action objects, so attributes of the same kind share one
            // button. The click finds each attribute's own action again by this name.
            for (unsigned int k = 0; k < m_button_actions.get_count() && !known; ++k)
                known = m_button_actions[k]->get_name() == action->get_name();
            if (known) continue;
            // Owned by the widget tree (a child of the field).
            auto* button = new GuiPushButton(*this, bx, by, width, k_button_height, action->get_ui_name());
            button->set_style(GuiPushButton::STYLE_ROUND);
            connect(*button, "EVT_ID_PUSH_BUTTON_CLICK", &AEAttrEditField::on_action_button, nullptr);
            if (action->is_state()) {
                OfObject* object = attrs[a]->get_parent_object();
                // The button starts pushed if the object already carries the action's mark, so a
                // rebuild of the panel does not lose a running state.
                button->enable_state_button_behavior(object && object->has_custom_data(state_key(action)));
                // The release runs the same handler with 1 as data, where a click has null; the
                // action receives this value and can tell the two apart.
                connect(*button, "EVT_ID_PUSH_BUTTON_UNCLICK", &AEAttrEditField::on_action_button,
                        reinterpret_cast<void*>(uintptr_t(1)));
                // The object can also end the state by itself; the button is passed along so that
                // it can be released then.
                if (object)
                    connect(*object, "EVT_ID_PUSH_BUTTON_UNCLICK", &AEAttrEditField::on_action_button_cancelled,
                            static_cast<void*>(button));
            }
            m_action_buttons.add(button);
            m_button_actions.add(action);
            if (!side) {
                by += button->get_height() + 2;
                height += button->get_height() + 2;
            } else {
                bx += width + 2;
                // Buttons in one line share their height, so it is added for the first action
                // only.
                if (j == 0) height += button->get_height() + 2;
            }
        }
    }
    // With neither editor nor button the field keeps its size.
    if (!m_widgets.is_empty() || !m_action_buttons.is_empty()) set_size(get_x(), get_y(), get_width(), height);
}

// Places the editors from top to bottom, the expression editors over them and the buttons below.
// Heights are kept and only widths follow the row. With a margin of 20 and a width of 200, an
// indented editor is 200 - 22 = 178 wide and any other 198.
void AEAttrEditField::resize(const int& x, const int& y, const int& w, const int& h)
{
    GuiWidget::resize(x, y, w, h);
    const int margin = int(AEAttrField::get_x_margin());
    const int ex = m_bottom_layout ? x + margin : x;
    const int ew = std::max(1, m_bottom_layout ? w - (margin + 2) : w - 2);
    int cy = y;
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) {
        GuiWidget* widget = m_widgets[i]->get_widget();
        if (!widget) continue;
        const int eh = widget->get_height();
        widget->set_size(ex, cy, ew, eh);
        // Consecutive editors share their border line.
        cy += eh - 1;
    }
    if (!m_expression_widgets.is_empty() && !m_widgets.is_empty()) {
        // The first editor says how far in its expression starts, and all expression editors use
        // that offset. They are stacked with the same overlap of one pixel as the values, so equal
        // heights keep each one on its value.
        const int offset = int(m_widgets[0]->get_expression_offset_x());
        int ey = y;
        for (unsigned int i = 0; i < m_expression_widgets.get_count(); ++i) {
            GuiWidget* widget = m_expression_widgets[i]->get_widget();
            if (!widget) continue;
            const int eh = widget->get_height();
            widget->set_size(ex + offset, ey, std::max(1, ew - offset), eh);
            ey += eh - 1;
        }
    }
    const int count = int(m_action_buttons.get_count());
    if (count >= 2 && side_by_side_buttons()) {
        // A narrow row still gets buttons one pixel wide.
        const int width = std::max(1, (w - 2 * count + 2) / count);
        int bx = ex;
        for (int i = 0; i < count; ++i) {
            GuiPushButton& b = *m_action_buttons[unsigned(i)];
            b.set_size(bx, cy + 2, width, b.get_height());
            bx += width + 2;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            GuiPushButton& b = *m_action_buttons[unsigned(i)];
            b.set_size(ex, cy + 2, ew, b.get_height());
            // The next button starts one pixel below this one: with a height of 18 the first
            // covers cy + 2 to cy + 19 and the second begins at cy + 21.
            cy += b.get_height() + 1;
        }
    }
}

// An editor is read-only if the row is or if its own value is. A list shorter than the editors
// leaves the rest to the row's flag, and expression editors and buttons follow the row alone.
void AEAttrEditField::set_read_only(const bool& read_only, const CoreBasicArray<bool>& values_read_only)
{
    const unsigned int n = values_read_only.get_count();
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) {
        m_widgets[i]->set_read_only(read_only || (i < n && values_read_only[i]));
        // Editors that hold several values, such as a colour, cannot do with one flag by position,
        // so each editor also gets the whole list.
        if (n) m_widgets[i]->set_read_only(values_read_only);
    }
    for (unsigned int i = 0; i < m_expression_widgets.get_count(); ++i) m_expression_widgets[i]->set_read_only(read_only);
    for (unsigned int i = 0; i < m_action_buttons.get_count(); ++i) {
        if (read_only) m_action_buttons[i]->disable();
        else m_action_buttons[i]->enable();
    }
}

void AEAttrEditField::clear_data()
{
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) m_widgets[i]->clear_data();
}

void AEAttrEditField::disconnect_all()
{
    remove_all_connection();
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i)
        if (GuiWidget* w = m_widgets[i]->get_widget()) w->remove_all_connection();
}

// Swaps the value at an index with its expression editor, or back. An index without an expression
// editor is ignored, which is the normal case while the panel makes none. Focus moves only if
// asked for; rebuilds and value updates pass false.
void AEAttrEditField::activate_expression(const bool& activate, const unsigned int& index, const bool& focus)
{
    const OfAttr* attr = m_attr_field->get_attr();
    if (!attr || index >= m_expression_widgets.get_count() || index >= m_expressions.get_count()) return;
    // An active expression counts only on an attribute that can manage expressions.
    const bool shown = activate && attr->can_manage_expression();
    const CoreString& text = attr->get_expression(index);
    // Showing values (the mode button released), every call applies; else a
    // text already applied changes nothing.
    const AEWidgetWithOptions* panel = options_panel(*this);
    const bool values_shown = panel && !panel->show_resolved_expressions();
    if (!values_shown && m_expressions[index] == text) return;
    // Noted before the return for one-line colours, so the stored text is up to date there as
    // well.
    m_expressions[index] = text;
    AEAttrColor* color = m_widgets.is_empty() ? nullptr : dynamic_cast<AEAttrColor*>(m_widgets[0]);
    // A one-line colour field keeps no expression display per channel.
    if (color && !is_color_split_enabled()) return;
    // A colour has one widget for all channels, so the index names a channel there and an entry of
    // m_widgets otherwise.
    AEAttrEdit* value_editor = !color && index < m_widgets.get_count() ? m_widgets[index] : nullptr;
    GuiWidget* value = value_editor ? value_editor->get_widget() : nullptr;
    GuiWidget* expression = m_expression_widgets[index]->get_widget();
    if (shown && is_expression_mode_enabled()) {
        if (color) {
            // Only this channel is switched off; hiding the widget would take the other channels
            // with it.
            color->set_channel_enabled(int(index), false);
            color->redraw();
        } else if (value) {
            value->disable();
            value->hide();
        }
        // The editor is filled while shown and before it can take the focus, so typing starts from
        // the current expression.
        if (expression) {
            expression->enable();
            expression->show();
            m_expression_widgets[index]->synchronize_from_attrs();
            if (focus) expression->set_focus();
        }
    } else {
        if (color) {
            color->set_channel_enabled(int(index), true);
            color->redraw();
        } else if (value) {
            // With an active expression but values on display, the result is visible yet locked,
            // since the expression determines it.
            if (shown) value->disable();
            else value->enable();
            value->show();
        }
        if (expression) {
            // Disabled as well as hidden: on_redraw_expression goes by the enabled state.
            expression->disable();
            expression->hide();
        }
    }
}

void AEAttrEditField::on_attr_value_update(const OfAttr& updated)
{
    for (unsigned int i = 0; i < m_expression_widgets.get_count(); ++i)
        activate_expression(updated.is_expression_activated(i), i, false);
    // Hidden value editors are synchronized too, so a value is current when its expression goes
    // away.
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) m_widgets[i]->synchronize_from_attrs();
}

void AEAttrEditField::on_context_changed(OfContext& context)
{
    for (unsigned int i = 0; i < m_widgets.get_count(); ++i) m_widgets[i]->on_context_changed(context);
}

// Runs the clicked action on all modifiable attributes of the row that have one of that name. Name
// and paths are copied first, because an action can change the lists they come from.
void AEAttrEditField::on_action_button(GuiPushButton& button, const CoreString&, void* data)
{
    // A pending edit is committed before the action runs.
    if (GuiWidget* focused = GuiWidget::get_focused_widget()) focused->lose_focus();
    // Searched after the focus was lost: if the commit rebuilt the buttons, this one is no longer
    // in the list and the click ends here.
    const unsigned int at = m_action_buttons.find(&button);
    if (at == CoreVector<GuiPushButton*>::npos || at >= m_button_actions.get_count()) return;
    const CoreString name = m_button_actions[at]->get_name();
    CoreVector<CoreString> paths;
    const CoreVector<OfAttr*>& attrs = m_attr_field->get_modifiable_attrs();
    for (unsigned int i = 0; i < attrs.get_count(); ++i) paths.add(attrs[i]->get_full_name());
    GuiApp& app = get_application();
    const OfObjectFactory& factory = app.get_factory();
    // An action may run the GUI and rebuild the panel: the button, this
    // field and the row stay until the click is handled.
    app.hold_deletions();
    for (unsigned int i = 0; i < paths.get_count(); ++i) {
        // Found again by path: an earlier action may have changed the scene.
        OfAttr* attr = factory.find_attribute(paths[i]);
        if (!attr || !attr->has_actions() || !attr->get_parent_object()) continue;
        const CoreVector<OfAction*>& actions = attr->get_actions();
        for (unsigned int j = 0; j < actions.get_count(); ++j)
            if (actions[j]->get_name() == name) {
                actions[j]->call(*attr->get_parent_object(), data);
                // Leaving at once also means that the action list, which the call may have
                // changed, is not read again.
                break;
            }
    }
    app.release_deletions();
}

// Releases a state button when the object reports that its action ended. The event may concern
// another attribute of the same object, so its data is compared with the row's reference
// attribute.
void AEAttrEditField::on_action_button_cancelled(OfObject&, const EventObject::EventInfo& info, void* button)
{
    if (info.get_data() != m_attr_field->get_attr()) return;
    GuiPushButton* b = static_cast<GuiPushButton*>(button);
    // The pointer may belong to a button destroyed by a rebuild, so it is only compared until it
    // is found in the list.
    if (m_action_buttons.find(b) != CoreVector<GuiPushButton*>::npos) b->release();
}

// Draws the visible expression editors again on top of the colour field; the hidden ones are
// disabled and skipped.
void AEAttrEditField::on_redraw_expression(EventObject&, const EventObject::EventInfo&, void*)
{
    for (unsigned int i = 0; i < m_expression_widgets.get_count(); ++i)
        if (GuiWidget* w = m_expression_widgets[i]->get_widget())
            if (w->is_enabled()) w->redraw();
}
