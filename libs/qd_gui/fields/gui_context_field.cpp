#include "qd_gui/fields/gui_context_field.h"

#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_font.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/toolbars/gui_context_selection_toolbar.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(GuiContextField, GuiWidget)

namespace {
const bool s_classes_made = (GuiContextField::class_info(), true);
}

GuiContextField::GuiContextField(GuiContextSelectionToolbar& toolbar, const int& x, const int& y, const int& w,
                                 const int& h)
    : GuiWidget(toolbar, x, y, w, h), m_toolbar(toolbar)
{
    get_font().set_size(toolbar.get_font().get_size());
    m_selection_menu = new GuiMenu(this);
}

GuiContextField::~GuiContextField()
{
    if (m_selection_menu) m_selection_menu->destroy();
}

void GuiContextField::current_selection_popup(const int& x, const int& y)
{
    m_selection_menu->remove_all_items();
    GuiContextSelectionToolbar::populate_selection_item(*m_selection_menu, m_toolbar.get_current_selection());
    m_selection_menu->popup(x, y);
}

bool GuiContextField::set_working_context(const OfContext* context)
{
    if (context == m_working_context) return false;
    m_working_context = context;
    return true;
}

void GuiContextField::clear()
{
    m_working_context = &get_application().get_factory().get_root();
    build_layout();
}

void GuiContextField::build_layout() { redraw(); }

bool GuiContextField::update_working_context()
{
    const OfContext* before = m_working_context;
    const CoreString& slot = m_toolbar.get_active_selection_slot();
    AppSelection& selection = get_application().get_selection();
    const OfContext* result = nullptr;
    if (slot != AppSelection::get_local_slot_label()) {
        result = selection.get_slot_working_context(slot);
        if (!result) {
            result = selection.get_slot_working_context(AppSelection::get_global_slot_label());
            if (result) selection.set_slot_working_context(slot, result);
        }
    } else {
        const CoreVector<OfItem*>& items = m_toolbar.get_current_selection();
        if (items.get_count() == 0) return false;
        const OfItem* last = items[items.get_count() - 1];
        const OfContext* root = &get_application().get_factory().get_root();
        if (last && last->is_context()) {
            const OfContext* context = last->to_context();
            result = context == root || context == m_working_context ? context : context->get_parent();
        } else if (last && last->is_object()) {
            result = last->to_object()->get_context();
        }
    }
    if (!result) result = &get_application().get_factory().get_root();
    m_working_context = result;
    return m_working_context != before;
}

void GuiContextField::set_selection(OfItem* item, const bool&)
{
    CoreVector<OfItem*> items;
    if (item) items.add(item);
    m_toolbar.build_new_selection(items, AppSelection::get_global_group_label(), true);
}

void GuiContextField::set_filter_classes(const CoreVector<CoreString>& names)
{
    m_filter_classes.remove_all();
    OfClassFactory& classes = get_application().get_factory().get_classes();
    for (const CoreString& name : names)
        if (OfClass* cls = classes.exists(name)) m_filter_classes.add(cls);
}
