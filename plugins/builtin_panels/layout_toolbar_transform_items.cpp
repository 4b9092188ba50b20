/*
 * Runs one row of the transform toolbar: three number fields for the attribute named by m_name,
 * and a button that picks the matching tool. A refresh collects that attribute from the panel's
 * scene items, shows the last one found and works out which attributes an edit may write. Field
 * events meet in on_value_change, which moves the targets directly while a value is changing and
 * sends one command for them all on commit. m_guard is shared by the handlers, so changes they
 * cause themselves do not start another edit or refresh.
 */
#include "builtin_panels/layout_toolbar_transform_items.h"

#include <cmath>

#include "builtin_panels/layout_toolbar_widget.h"
#include "gui_plugin_kit/gui_plugin_frame.h"
#include "gui_plugin_kit/gui_plugin_icon.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// The rasters are declared before the icons because statics are initialised in order and each icon
// is built from raster pointers. A name other than "rotate" or "scale" gets the translate icon.
const GuiIcon& tool_icon(const CoreString& name)
{
    static GuiPluginIconRasters s_translate(70, 110, 170, GuiPluginIconMark::LINES);
    static GuiPluginIconRasters s_rotate(170, 110, 70, GuiPluginIconMark::DOT);
    static GuiPluginIconRasters s_scale(90, 150, 90, GuiPluginIconMark::GRID);
    static const GuiIcon s_translate_icon(s_translate.get_pointers());
    static const GuiIcon s_rotate_icon(s_rotate.get_pointers());
    static const GuiIcon s_scale_icon(s_scale.get_pointers());
    if (name == "rotate") return s_rotate_icon;
    if (name == "scale") return s_scale_icon;
    return s_translate_icon;
}

// There is no range check: an index other than 0 or 1 means z. The second overload returns a
// reference, so a component can be assigned through it.
double component(const RUzuzVec3<double>& v, const int& index) { return index == 0 ? v.x : index == 1 ? v.y : v.z; }

double& component(RUzuzVec3<double>& v, const int& index) { return index == 0 ? v.x : index == 1 ? v.y : v.z; }

// Null when the attribute has no parent object or when that object's module does not place a scene
// item; callers handle both alike.
ModuleSceneItem* scene_module_of(const OfAttr& attr)
{
    OfObject* object = attr.get_parent_object();
    return object ? dynamic_cast<ModuleSceneItem*>(object->get_module()) : nullptr;
}

ModuleSceneItem::Space space_of(const bool& world)
{
    return world ? ModuleSceneItem::SPACE_WORLD : ModuleSceneItem::SPACE_OBJECT;
}

}  // namespace

// ---- Pure rules ----------------------------------------------------------------------------------------

std::vector<const void*> resolve_layout_toolbar_targets(const std::vector<LayoutToolbarTargetCandidate>& shown)
{
    // Direct targets come first, in shown order, followed by the sources of instances. If
    // instances A and B both follow an editable source S, the result holds S once; if S is itself
    // shown and editable, it is already a target and is not added again.
    std::vector<const void*> targets;
    std::vector<const LayoutToolbarTargetCandidate*> instances;
    for (const LayoutToolbarTargetCandidate& candidate : shown) {
        if (!candidate.instance) {
            if (candidate.editable) targets.push_back(candidate.attr);
        } else if (candidate.local) {
            // An instance's own value is its to change whatever the checks say.
            targets.push_back(candidate.attr);
        } else if (candidate.editable) {
            // Set aside until the direct targets are complete, because a source may be shown later
            // in the list than its instance.
            instances.push_back(&candidate);
        }
    }
    std::vector<const void*> taken;
    for (const LayoutToolbarTargetCandidate* candidate : instances) {
        const void* source = candidate->source;
        // An instance whose source is missing or not editable contributes no target.
        if (!source || !candidate->source_editable) continue;
        bool known = false;
        for (const void* target : targets) known = known || target == source;
        for (const void* other : taken) known = known || other == source;
        if (!known) taken.push_back(source);
    }
    targets.insert(targets.end(), taken.begin(), taken.end());
    return targets;
}

double apply_layout_toolbar_operator(const GuiNumberEdit::ExpressionOperator& op, const double& current,
                                     const double& operand)
{
    switch (op) {
        case GuiNumberEdit::EXPRESSION_OPERATOR_MULTIPLY:
            return current * operand;
        case GuiNumberEdit::EXPRESSION_OPERATOR_ADD:
            return current + operand;
        case GuiNumberEdit::EXPRESSION_OPERATOR_SUBTRACT:
            return current - operand;
        case GuiNumberEdit::EXPRESSION_OPERATOR_DIVIDE:
            // A divisor within 1e-8 of zero leaves the value as it is, so "/=0" does not put an
            // infinity into a transform.
            return std::fabs(operand) > 1e-8 ? current * (1.0 / operand) : current;
        default:
            // Without one of the four operators the operand is the new value itself.
            return operand;
    }
}

// ---- Field ---------------------------------------------------------------------------------------------------

LayoutToolbarNumberField::LayoutToolbarNumberField(GuiWidget& parent, const int& x, const int& y, const int& w,
                                                   const int& index)
    : GuiNumberField(parent, x, y, w, ""), m_index(index)
{}

// "+=0" on the shown item, or "*=2" on a shown 0, leaves the field as it
// was, yet every other target is still to take the operation.
void LayoutToolbarNumberField::on_value_unchanged()
{
    // Without an operator nothing is raised, so confirming the shown number again does not write
    // it to the other targets.
    if (get_expression_operator() != GuiNumberEdit::EXPRESSION_OPERATOR_NONE)
        raise_event(GuiNumberFieldEvents::s_value_changed);
}

// ---- Row -------------------------------------------------------------------------------------------------------

LayoutToolbarTransformItems::LayoutToolbarTransformItems(LayoutToolbarTransformPanel& panel, const CoreString& name,
                                                         const CoreString& unit, const int& x, const int& y,
                                                         const int& w, const int& h)
    : GuiWidget(panel, x, y, w, h), m_panel(&panel), m_name(name)
{
    set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    const int margin = LayoutToolbarTransformPanel::s_margin;
    // Tracks the top of the next field. With y = 100 the fields start at 106, 123 and 140, and the
    // value ends at 157.
    m_row_y = y + 6;
    const int start_y = m_row_y;
    const Roundness field_round[3] = {ROUNDNESS_TOP_RIGHT, ROUNDNESS_NONE, ROUNDNESS_BOTTOM_RIGHT};
    const Roundness label_round[3] = {ROUNDNESS_TOP_LEFT, ROUNDNESS_NONE, ROUNDNESS_BOTTOM_LEFT};
    const char* letters[3] = {"X", "Y", "Z"};
    // The roundings make the three fields look like one block: the first is rounded at the top,
    // the last at the bottom. Each field starts one pixel inside the right edge of its label.
    for (int i = 0; i < 3; ++i) {
        // The tree owns the fields and buttons.
        LayoutToolbarNumberField* field = new LayoutToolbarNumberField(*this, x + m_label_width + margin - 1, m_row_y,
                                                                       w - m_label_width - margin - 6, i);
        field->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
        field->set_unit_type(unit);
        field->set_roundness(field_round[i]);
        // Both events lead to on_value_change; they differ in whether the edit is committed.
        connect(*field, GuiNumberFieldEvents::s_value_changed, &LayoutToolbarTransformItems::on_changed, nullptr);
        connect(*field, GuiNumberFieldEvents::s_value_changing, &LayoutToolbarTransformItems::on_changing, nullptr);
        m_fields[i] = field;
        GuiCheckButton* label =
            new GuiCheckButton(*this, x + margin, m_row_y, m_label_width, field->get_height(), letters[i]);
        label->set_style(GuiCheckButton::Style(2));
        label->set_roundness(label_round[i]);
        // The letters are captions, so they do not take clicks; refresh disables them again each
        // time.
        label->disable();
        m_labels[i] = label;
        m_row_y += 17;
    }
    // The button is square, with the icon size plus 10 pixels. It is centred across the margin and
    // over the height of the three fields, which is why it is made after the loop.
    const int side = ImageIcon::get_image_icon_int_size(m_icon_size) + 10;
    m_tool_button =
        new GuiCheckButton(*this, x + (margin - side) / 2, start_y + (m_row_y - start_y - side) / 2, side, side, "");
    m_tool_button->set_style(GuiCheckButton::STYLE_FLAT);
    m_tool_button->set_icon(&tool_icon(name));
    connect(*m_tool_button, GuiEvents::s_check_button_click, &LayoutToolbarTransformItems::on_tool_button, nullptr);
    // The height is known only now: with y = 100 and m_row_y at 157 it becomes 59.
    set_size(x, y, w, m_row_y - y + 2);
    // Follows changes made elsewhere, so the fields stay in step with the item they show.
    connect(get_application().get_factory(), "EVT_ID_OF_OBJECT_ATTR_CHANGE",
            &LayoutToolbarTransformItems::on_attr_change, nullptr);
}

void LayoutToolbarTransformItems::draw(GuiDc& dc) { GuiWidget::draw(dc); }

// Without a panel the row works in object space.
bool LayoutToolbarTransformItems::is_world() const { return m_panel && m_panel->is_world(); }

void LayoutToolbarTransformItems::set_tool_active(const bool& active) { m_tool_button->set_value(active); }

// Rebuilds the row from the panel's current scene items. The attribute pointers are collected anew
// each time, and both the shown attribute and the targets are derived from them.
void LayoutToolbarTransformItems::refresh()
{
    m_attrs.clear();
    m_current = nullptr;
    if (m_panel) {
        for (OfItem* item : m_panel->get_owner().get_scene_items()) {
            // The list may hold null entries and items that are not objects; the cast below is
            // valid only after this check.
            if (!item || !item->is_object()) continue;
            OfObject& object = *static_cast<OfObject*>(item);
            if (!object.is_kindof("SceneItem")) continue;
            // An item without this attribute is left out, so m_attrs can be shorter than the list
            // of scene items.
            if (OfAttr* attr = object.attribute_exists(m_name)) m_attrs.add(attr);
        }
    }
    if (!m_attrs.is_empty()) {
        // The last item that has the attribute supplies the shown value, step, unit and format;
        // the others still count as targets.
        m_current = m_attrs[m_attrs.get_count() - 1];
        const RUzuzVec3<double> value = read_value(*m_current);
        double step = 0.5;
        CoreString unit;
        GuiNumberEdit::Format format = GuiNumberEdit::FORMAT_FLOAT;
        field_format(*m_current, step, unit, format);
        for (int i = 0; i < 3; ++i) {
            m_fields[i]->set_value(component(value, i));
            m_fields[i]->set_increment(step);
            m_fields[i]->set_unit_type(unit);
            m_fields[i]->set_format(format);
            m_fields[i]->enable();
        }
    } else {
        // With nothing to show the fields go to zero and are disabled, so no stale value can be
        // edited.
        for (int i = 0; i < 3; ++i) {
            m_fields[i]->set_value(0.0);
            m_fields[i]->disable();
            m_labels[i]->set_value(false);
        }
    }
    for (GuiCheckButton* label : m_labels) label->disable();
    // Comes last because it reads m_attrs, and runs for an empty list too, which clears the old
    // targets.
    update_targets();
}

RUzuzVec3<double> LayoutToolbarTransformItems::read_value(const OfAttr& attr) const
{
    if (!m_panel) return RUzuzVec3<double>(0.0, 0.0, 0.0);
    // The scene module is asked first because it can give the value in world or object space,
    // which the attribute's own numbers cannot.
    if (const ModuleSceneItem* item = scene_module_of(attr)) {
        const ModuleSceneItem::Space space = space_of(is_world());
        if (m_name == "rotate") return item->get_rotation(space);
        if (m_name == "scale") return item->get_scaling(space);
        return item->get_translation(space);
    }
    // No placing module: the attribute's own values.
    RUzuzVec3<double> value(0.0, 0.0, 0.0);
    // An attribute with fewer than three values leaves the rest at zero: values 4 and 5 read as
    // (4, 5, 0).
    for (unsigned int i = 0; i < 3 && i < attr.get_value_count(); ++i) component(value, int(i)) = attr.get_double(i);
    return value;
}

// Sets all three outputs whatever the attribute is. The type chooses the number format, the visual
// hint chooses the unit, and an enabled interface range has the last word on the step.
void LayoutToolbarTransformItems::field_format(const OfAttr& attr, double& step, CoreString& unit,
                                               GuiNumberEdit::Format& format)
{
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    step = 0.5;
    unit = CoreString();
    if (attr.get_type() == OfAttr::TYPE_DOUBLE) {
        format = GuiNumberEdit::FORMAT_FLOAT;
        struct Row {
            OfAttr::VisualHint hint;
            const char* unit;
            double step;
        };
        // Hints for floating-point attributes. One that is not listed keeps the empty unit and the
        // step of 0.5 set above.
        static const Row s_rows[] = {
            {OfAttr::VISUAL_HINT_PERCENTAGE, "percentage", 0.01}, {OfAttr::VISUAL_HINT_SCALE, "scale", 0.01},
            {OfAttr::VISUAL_HINT_DISTANCE, "distance", 0.01},     {OfAttr::VISUAL_HINT_ANGLE, "angle", 0.5},
            {OfAttr::VISUAL_HINT_FREQUENCY, "frequence", 0.01},   {OfAttr::VISUAL_HINT_TIME, "time", 0.01},
            {OfAttr::VISUAL_HINT_SUBFRAME, "frame", 0.01},        {OfAttr::VISUAL_HINT_SECOND, "second", 0.01},
            {OfAttr::VISUAL_HINT_SUBSAMPLE, "subsample", 0.01},   {OfAttr::VISUAL_HINT_SUBPIXEL, "pixel", 0.01},
            {OfAttr::VISUAL_HINT_MEMSIZE, "memory", 1.0},
        };
        for (const Row& row : s_rows)
            if (row.hint == hint) {
                unit = row.unit;
                step = row.step;
            }
    } else {
        format = GuiNumberEdit::FORMAT_INTEGER;
        switch (hint) {
            case OfAttr::VISUAL_HINT_FRAME:
                unit = "frame";
                break;
            case OfAttr::VISUAL_HINT_SECOND:
                unit = "second";
                break;
            case OfAttr::VISUAL_HINT_SAMPLE:
                unit = "sample";
                break;
            case OfAttr::VISUAL_HINT_SAMPLE_PER_PIXEL:
                unit = "sample_per_pixel";
                break;
            case OfAttr::VISUAL_HINT_PIXEL:
                unit = "pixel";
                break;
            default:
                break;
        }
    }
    // A range replaces the step chosen by hint: for 0 to 10 it is worked out from the span of 10.
    if (attr.is_ui_range_enabled()) {
        double min = 0.0, max = 0.0;
        attr.get_numeric_ui_range(min, max);
        step = GuiNumberField::get_smart_increment(max - min, 1000.0);
    }
}

// Describes each shown attribute to resolve_layout_toolbar_targets, which holds the rules, and
// stores what it returns. It must run after each change of m_attrs.
void LayoutToolbarTransformItems::update_targets()
{
    m_targets.clear();
    m_instance_attrs.clear();
    std::vector<LayoutToolbarTargetCandidate> shown;
    for (OfAttr* attr : m_attrs) {
        LayoutToolbarTargetCandidate candidate;
        candidate.attr = attr;
        OfObject* object = attr->get_parent_object();
        candidate.instance = object && object->is_instance();
        candidate.local = attr->is_local();
        candidate.editable = attr->is_editable(0xFFFF);
        // The source matters only for an instance that has no local value and may be edited; in
        // the other cases the attribute itself decides.
        if (candidate.instance && !candidate.local && candidate.editable) {
            m_instance_attrs.add(attr);
            OfAttr* source = attr->get_source();
            candidate.source = source;
            // A null source counts as not editable, so the rules drop it.
            candidate.source_editable = source && source->is_editable(0xFFFF);
        }
        shown.push_back(candidate);
    }
    // The rules hand back the same pointers they were given, and each of those began as an OfAttr
    // pointer, so the cast back is valid.
    for (const void* target : resolve_layout_toolbar_targets(shown))
        m_targets.add(static_cast<OfAttr*>(const_cast<void*>(target)));
}

void LayoutToolbarTransformItems::on_changing(LayoutToolbarNumberField& field, const CoreString&, void*)
{
    on_value_change(field.get_index(), false);
}

void LayoutToolbarTransformItems::on_changed(LayoutToolbarNumberField& field, const CoreString&, void*)
{
    on_value_change(field.get_index(), true);
}

void LayoutToolbarTransformItems::on_value_change(const int& index, const bool& committed)
{
    // Setting the fields below can raise their events again; the guard ends such a nested call at
    // once.
    if (m_guard || index < 0 || index > 2) return;
    m_guard = true;
    if (!m_current) {
        m_guard = false;
        return;
    }
    const LayoutToolbarNumberField& changed = *m_fields[index];
    // A middle drag, or a left drag with Ctrl, links the three components.
    if (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE) ||
        (Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT) &&
         Gui::is_modifier_pressed(Gui::MODIFIER_KEY_ID_CTRL))) {
        // Remembered until the commit, by which time the buttons may already have been released.
        m_linked = true;
        // The other two fields move by the same amount: if the changed field reports 2, fields
        // showing 5 and 8 go to 7 and 10.
        const double delta = changed.get_delta_value();
        for (int i = 0; i < 3; ++i)
            if (i != index) m_fields[i]->set_value(m_fields[i]->get_value_with_precision() + delta);
    }
    // The handlers below may refresh the row: work on a copy.
    const CoreVector<OfAttr*> targets = m_targets;
    // While the value is still changing the items are moved directly and no command is sent.
    if (!committed) {
        for (OfAttr* target : targets) apply_live(*target);
    } else {
        CoreVector<CoreString> values;
        // Appends three texts per target, in x, y, z order, which is the layout send_command
        // expects.
        const auto add = [&](const RUzuzVec3<double>& v) {
            for (int i = 0; i < 3; ++i) {
                CoreString text;
                text += component(v, i);
                values.add(text);
            }
        };
        const GuiNumberEdit::ExpressionOperator op = changed.get_expression_operator();
        if (m_linked) {
            // The linked change has already been applied to the items while dragging, so each
            // target's own current value is read back and committed.
            for (OfAttr* target : targets) add(read_value(*target));
        } else if (op != GuiNumberEdit::EXPRESSION_OPERATOR_NONE) {
            const double operand = changed.get_expression_value();
            // The operator works on each target's own value, not on the shown one: "+=2" in X
            // turns targets with X at 1 and 5 into 3 and 7, and their Y and Z stay.
            for (OfAttr* target : targets) {
                RUzuzVec3<double> v = read_value(*target);
                component(v, index) = apply_layout_toolbar_operator(op, component(v, index), operand);
                add(v);
            }
        } else {
            // A plain number commits all three fields, so every target receives the same vector.
            const RUzuzVec3<double> typed(m_fields[0]->get_value_with_precision(),
                                          m_fields[1]->get_value_with_precision(),
                                          m_fields[2]->get_value_with_precision());
            for (unsigned int i = 0; i < targets.get_count(); ++i) add(typed);
        }
        // The values were built in the order of the copy, and send_command pairs them with
        // m_targets by index, so the two must match again.
        m_targets = targets;
        send_command(values);
        // The link lasts for one edit; the next one has to press the buttons again.
        m_linked = false;
    }
    m_guard = false;
}

// Writes the field values to the item through its scene module. Targets without such a module, or
// whose attribute has another name, are skipped until the commit.
void LayoutToolbarTransformItems::apply_live(OfAttr& target)
{
    if (!m_panel) return;
    ModuleSceneItem* item = scene_module_of(target);
    if (!item) return;
    const RUzuzVec3<double> value(m_fields[0]->get_value_with_precision(), m_fields[1]->get_value_with_precision(),
                                  m_fields[2]->get_value_with_precision());
    const ModuleSceneItem::Space space = space_of(is_world());
    const CoreString& name = target.get_name();
    if (name == "rotate")
        item->change_rotation(value, space, nullptr);
    else if (name == "scale")
        item->change_scaling(value, space, nullptr);
    else if (name == "translate")
        item->change_translation(value, space, nullptr);
}

void LayoutToolbarTransformItems::send_command(const CoreVector<CoreString>& values)
{
    // Each target needs three values, so two targets need six; a shorter list sends nothing.
    if (m_targets.is_empty() || values.get_count() < m_targets.get_count() * 3) return;
    CoreVector<CoreString> names;
    CoreVector<RUzuzVec3<double>> vectors;
    for (unsigned int i = 0; i < m_targets.get_count(); ++i) {
        OfObject* object = m_targets[i]->get_parent_object();
        // Skipping the name and the vector together keeps the two lists parallel, while i still
        // finds the right values for the next target.
        if (!object) continue;
        names.add(object->get_full_name());
        // The second target, i = 1, takes values 3, 4 and 5.
        vectors.add(RUzuzVec3<double>(double(values[i * 3]), double(values[i * 3 + 1]), double(values[i * 3 + 2])));
    }
    if (names.is_empty()) return;
    const CoreString space = is_world() ? "GLOBAL" : "LOCAL";
    AppBuiltinCommands& commands = get_application().get_builtin_commands();
    // The first target's attribute name picks the command for the whole batch; a name other than
    // these three sends nothing.
    const CoreString& name = m_targets[0]->get_name();
    if (name == "translate")
        commands.set_objects_translation(names, vectors, space, nullptr);
    else if (name == "rotate")
        commands.set_objects_rotation(names, vectors, space, nullptr);
    else if (name == "scale")
        commands.set_objects_scaling(names, vectors, space, nullptr);
}

void LayoutToolbarTransformItems::on_attr_change(OfObjectFactory& factory, const CoreString&, void*)
{
    // During the row's own edit the fields already hold the new values, so a refresh then would
    // interfere with it.
    if (!m_panel || m_guard) return;
    const CoreVector<OfItem*>& items = m_panel->get_owner().get_scene_items();
    if (items.is_empty()) return;
    OfObject* changed = factory.get_last_event_object();
    // Only a change of the last scene item refreshes the row; changes of the other items are
    // ignored.
    if (!changed || static_cast<OfItem*>(changed) != items[items.get_count() - 1]) return;
    refresh();
    redraw();
}

void LayoutToolbarTransformItems::on_tool_button(GuiCheckButton&, const CoreString&, void*)
{
    if (m_guard) return;
    m_guard = true;
    OfObjectFactory& factory = get_application().get_factory();
    GuiViewportWidget* viewport = find_gui_plugin_ancestor<GuiViewportWidget>(*this);
    // The tool is found by name: the "rotate" row looks for an object called "rotate_item".
    const CoreString wanted = m_name + "_item";
    for (OfClass* cls : factory.get_classes().get_classes("Tool")) {
        if (!cls || cls->is_abstract()) continue;
        // Each concrete tool class is expected to have its object in the project under the class's
        // default name; a class without one is passed over.
        OfObject* tool = factory.object_exists("project://" + cls->get_object_default_name());
        // Without a viewport above this widget there is nowhere to select the tool, so the click
        // has no effect.
        if (!tool || tool->get_name() != wanted || !viewport) continue;
        CoreVector<OfItem*> items;
        items.add(tool);
        // Selecting in the "tools" group leaves the choice of scene items to its own group.
        viewport->select_items(items, "tools", true);
    }
    m_guard = false;
}
