/*
 * Supplies the widget module's neutral defaults: no widget is made, drops are refused and
 * notifications are ignored. The state changed here is the automatic evaluation flag and the list
 * of selection groups.
 */
#include "qd_modules/module_widget.h"

CORE_IMPLEMENT_CLASS(ModuleWidget, ModuleObject)

GuiWidget* ModuleWidget::create_widget(GuiWidget&) { return nullptr; }
void ModuleWidget::on_selection_change(const CoreString&, const CoreVector<OfItem*>&) {}
void ModuleWidget::on_application_context_change(OfContext*) {}

bool ModuleWidget::auto_evaluation(const bool& enabled)
{
    // The result is the new setting, not the one before the call.
    m_auto_evaluation = enabled;
    return m_auto_evaluation;
}

void ModuleWidget::refresh_evaluation() {}
void ModuleWidget::get_sticky_selection(CoreVector<OfItem*>& items) const { items.remove_all(); }
void ModuleWidget::save_settings(ParserGroup&) const {}
void ModuleWidget::load_settings(const ParserGroup&) {}
void ModuleWidget::dnd_leave() {}
bool ModuleWidget::dnd_release() { return false; }
void ModuleWidget::display_items(const CoreVector<OfItem*>&) {}

void ModuleWidget::set_selection_group(const CoreString& group)
{
    // The group replaces those set before, leaving exactly one entry.
    m_selection_groups.remove_all();
    m_selection_groups.add(group);
}
