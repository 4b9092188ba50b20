#include "qd_modules/module_widget.h"

#include "qd_of/of_object.h"

CORE_IMPLEMENT_CLASS(ModuleWidget, ModuleObject)

namespace {
// The widget slots of the module's class, or null.
const ModuleWidgetCallbacks* widget_slots(const ModuleWidget& module)
{
    return module.get_object() ? module.get_callbacks<ModuleWidgetCallbacks>() : nullptr;
}
} // namespace

GuiWidget* ModuleWidget::create_widget(GuiWidget& parent)
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (!slots || !slots->create_widget) return nullptr;
    GuiWidget* widget = slots->create_widget(*get_object(), parent);
    set_widget(widget);
    return widget;
}

void ModuleWidget::on_selection_change(const CoreString& group, const CoreVector<OfItem*>& items)
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->on_selection_change) slots->on_selection_change(*get_object(), group, items);
}

void ModuleWidget::on_application_context_change(OfContext* context)
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->on_application_context_change) slots->on_application_context_change(*get_object(), context);
}

bool ModuleWidget::auto_evaluation(const bool& enabled)
{
    m_auto_evaluation = enabled;
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->on_auto_evaluation) return slots->on_auto_evaluation(*get_object(), enabled);
    return m_auto_evaluation;
}

void ModuleWidget::refresh_evaluation()
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->on_refresh_evaluation) slots->on_refresh_evaluation(*get_object());
}

void ModuleWidget::get_sticky_selection(CoreVector<OfItem*>& items) const
{
    items.remove_all();
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->get_sticky_selection) slots->get_sticky_selection(*get_object(), items);
}

void ModuleWidget::save_settings(ParserGroup& group) const
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->save_settings) slots->save_settings(*get_object(), group);
}

void ModuleWidget::load_settings(const ParserGroup& group)
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->load_settings) slots->load_settings(*get_object(), group);
}

void ModuleWidget::dnd_leave() {}
bool ModuleWidget::dnd_release() { return false; }

void ModuleWidget::display_items(const CoreVector<OfItem*>& items)
{
    const ModuleWidgetCallbacks* slots = widget_slots(*this);
    if (slots && slots->display_items) slots->display_items(*get_object(), items);
}

void ModuleWidget::set_selection_group(const CoreString& group)
{
    m_selection_groups.remove_all();
    m_selection_groups.add(group);
}

ModuleWidgetCallbacks::ModuleWidgetCallbacks()
{
    create_module = &ModuleObjectCallbacks::create_module_of<ModuleWidget>;
    destroy_module = &ModuleObjectCallbacks::destroy_module_object;
}

void ModuleWidgetCallbacks::init_callbacks(OfClassCallbacks& target)
{
    ModuleObjectCallbacks::init_callbacks(target);
    ModuleWidgetCallbacks* table = dynamic_cast<ModuleWidgetCallbacks*>(&target);
    if (!table) return;
    table->create_widget = create_widget;
    table->on_selection_change = on_selection_change;
    table->on_application_context_change = on_application_context_change;
    table->display_items = display_items;
    table->load_settings = load_settings;
    table->save_settings = save_settings;
    table->pick_items = pick_items;
    table->pick_color = pick_color;
    table->pick_vertices = pick_vertices;
    table->raycast = raycast;
    table->get_sticky_selection = get_sticky_selection;
    table->on_auto_evaluation = on_auto_evaluation;
    table->on_refresh_evaluation = on_refresh_evaluation;
    table->can_evaluate = can_evaluate;
    table->screen_to_view = screen_to_view;
}
