/*
 * Runs one tool for a widget. set_tool makes the instance and hooks its change and delete events,
 * process_event turns GUI events into CtxToolEvent records for it, and the draw methods pass
 * drawing on. m_ctx goes along with these calls, and its m_redraw flag brings the tool's wish to
 * redraw back. m_entered and m_left_button_down outlive a change of tool. push_tool and pop_tool
 * work on the tool object itself through a static table that all handlers share, and update holds
 * still while that table has an entry for the source object.
 */
#include "qd_gui/core/gui_tool_handler.h"

#include "qd_application/app_selection.h"
#include "qd_evalctx/ctx_draw.h"
#include "qd_application/app_object.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_modules/module_tool.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"

CORE_IMPLEMENT_CLASS(GuiToolHandler, EventObject)

CoreHashTable<OfObject*, ParserEntry*> GuiToolHandler::st_tool_state;

namespace {

const bool s_classes_made = (GuiToolHandler::class_info(), true);

const char* const s_attr_change = "EVT_ID_OF_OBJECT_ATTR_CHANGE";
const char* const s_object_delete = "EVT_ID_OF_OBJECT_DELETE";

// Left is 1, middle 2 and right 4, so left and right held together give 1 | 4 = 5. event_button
// uses the same values, so a tool can test the button of an event against the held ones.
int mouse_bits(const bool& left, const bool& middle, const bool& right)
{
    return (left ? 1 : 0) | (middle ? 2 : 0) | (right ? 4 : 0);
}

int event_button()
{
    switch (Gui::get_event_mouse_button()) {
    case Gui::MOUSE_BUTTON_ID_LEFT: return 1;
    case Gui::MOUSE_BUTTON_ID_MIDDLE: return 2;
    case Gui::MOUSE_BUTTON_ID_RIGHT: return 4;
    default: return 0;
    }
}

// Bit i stands for keys[i], so the order of the array is the format tools read: Shift and Ctrl
// held give 1 | 4 = 5. Moving an entry changes what the bits mean.
int held_modifiers()
{
    static const Gui::ModifierKeyId keys[7] = {Gui::MODIFIER_KEY_ID_SHIFT, Gui::MODIFIER_KEY_ID_CAPS_LOCK,
                                               Gui::MODIFIER_KEY_ID_CTRL, Gui::MODIFIER_KEY_ID_ALT,
                                               Gui::MODIFIER_KEY_ID_NUM_LOCK, Gui::MODIFIER_KEY_ID_META,
                                               Gui::MODIFIER_KEY_ID_SCROLL_LOCK};
    int bits = 0;
    for (int i = 0; i < 7; ++i)
        if (Gui::is_modifier_pressed(keys[i])) bits |= 1 << i;
    return bits;
}

// Null when the factory's application is not an AppObject; push_tool then saves the state without
// touching a selection.
AppSelection* selection_of(const OfObject& object)
{
    auto* app = dynamic_cast<AppObject*>(&object.get_factory().get_application());
    return app ? &app->get_selection() : nullptr;
}

}  // namespace

GuiToolHandler::GuiToolHandler(GuiWidget& widget)
    : m_widget(&widget), m_ctx(std::make_unique<CtxTool>(gui_app_services(widget.get_application()).get_app_object()))
{
    ctx_tool_init(*m_ctx);
    m_ctx->m_widget = &widget;
}

GuiToolHandler::~GuiToolHandler()
{
    if (m_tool) {
        m_tool->pre_destroy(*m_ctx);
        // The instance is taken out of the scene only if its source object still exists and has a
        // module. Otherwise the tool is just forgotten.
        if (get_source() && get_source()->get_module_base()) leave_tool();
        m_tool = nullptr;
    }
    remove_all_connection();
}

OfObject* GuiToolHandler::get_instance() const { return m_tool ? m_tool->get_object() : nullptr; }

OfObject* GuiToolHandler::get_source() const
{
    OfObject* instance = get_instance();
    return instance ? instance->get_source() : nullptr;
}

void GuiToolHandler::leave_tool()
{
    if (!m_tool) return;
    if (m_entered) m_tool->leave(*m_ctx);
    if (OfObject* instance = get_instance()) {
        // The handlers come off before remove_object, so this removal does not come back as
        // on_instance_delete. m_entered stays as it is, and set_tool uses it to enter the next
        // tool at once.
        EventObject::disconnect(*instance, s_attr_change, &GuiToolHandler::on_instance_change, this);
        EventObject::disconnect(*instance, s_object_delete, &GuiToolHandler::on_instance_delete, this);
        instance->get_factory().get_root().remove_object(*instance, false);
    }
    m_tool = nullptr;
}

void GuiToolHandler::redraw_if_asked()
{
    if (m_ctx->m_redraw) m_widget->redraw();
}

void GuiToolHandler::set_tool(ModuleTool* tool)
{
    // The module passed in belongs to the source object and the active one to its instance, so the
    // objects are compared, not the module pointers.
    if (m_tool && tool && get_source() == tool->get_object()) return;
    leave_tool();
    if (!tool || !tool->get_object()) return;
    OfObject& object = *tool->get_object();
    OfObject* instance = object.get_factory().add_instance(object, object.get_name(), 0);
    if (!instance) return;
    auto* module = dynamic_cast<ModuleTool*>(instance->get_module());
    if (!module) {
        instance->get_factory().get_root().remove_object(*instance, false);
        return;
    }
    EventObject::connect(*instance, s_attr_change, &GuiToolHandler::on_instance_change, this);
    EventObject::connect(*instance, s_object_delete, &GuiToolHandler::on_instance_delete, this);
    m_tool = module;
    // m_activating is true just for the enter or update below, so a tool can tell this first call
    // from later ones. With the pointer elsewhere the tool only gets update; its enter follows in
    // process_event.
    m_ctx->m_activating = true;
    m_ctx->m_redraw = false;
    if (m_entered) m_tool->enter(*m_ctx);
    else m_tool->update(*m_ctx);
    redraw_if_asked();
    m_ctx->m_activating = false;
}

void GuiToolHandler::on_instance_change(EventObject&, const CoreString&, void* handler)
{
    static_cast<GuiToolHandler*>(handler)->m_widget->redraw();
}

void GuiToolHandler::on_instance_delete(EventObject&, const CoreString&, void* handler)
{
    // The scene let go of the instance (a new project, say): its module goes with it.
    GuiToolHandler& self = *static_cast<GuiToolHandler*>(handler);
    // Only the pointer is dropped: leave and remove_object would work on an instance that is
    // already being deleted.
    self.m_tool = nullptr;
    self.m_widget->redraw();
}

void GuiToolHandler::update()
{
    OfObject* source = get_source();
    // A source with a saved state is between push_tool and pop_tool, and its tool gets no update
    // for that time.
    if (m_tool && !(source && st_tool_state.contains(source))) m_tool->update(*m_ctx);
}

int GuiToolHandler::process_event(const CoreString& event)
{
    const bool move = event == GuiEvents::s_mouse_move;
    const bool drag = event == GuiEvents::s_mouse_drag;
    const bool down = event == GuiEvents::s_mouse_down;
    // Only these events bring new coordinates. Others, such as a key or a button release, reach
    // the tool with the position kept from the last of them.
    if (move || drag || down) {
        int x = 0, y = 0;
        Gui::get_relative_mouse_coords(m_widget, x, y);
        m_ctx->m_mouse_x = m_ctx->m_last_mouse_x = x;
        m_ctx->m_mouse_y = m_ctx->m_last_mouse_y = y;
        m_ctx->m_mouse_offset_x = m_ctx->m_mouse_offset_y = 0.0f;
    }
    m_ctx->m_event_flag = false;
    m_ctx->m_redraw = false;

    // The second condition serves a tool that was set while the pointer was not over the widget:
    // the next event, whatever it is, enters it before the tool hears that event.
    if (event == GuiEvents::s_mouse_enter || (m_tool && !m_entered)) {
        m_entered = true;
        if (m_tool) m_tool->enter(*m_ctx);
    } else if (event == GuiEvents::s_mouse_leave) {
        m_entered = false;
        if (m_tool) m_tool->leave(*m_ctx);
    }
    const int button = event_button();
    if (down && button == 1) m_left_button_down = true;
    else if (event == GuiEvents::s_mouse_up && button == 1) m_left_button_down = false;

    if (m_left_button_down && !Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT)) {
        // The release happened outside: the tool hears it now.
        if (m_tool) {
            CtxToolEvent up;
            up.name = GuiEvents::s_mouse_up;
            up.button = 1;
            m_tool->process_event(*m_ctx, up);
            redraw_if_asked();
        }
        m_left_button_down = false;
    }
    // Asked only after the bookkeeping above, so that m_entered and the button flag stay right
    // without a tool and a tool set later can rely on them.
    if (!m_tool) return 0;

    CtxToolEvent tool_event;
    tool_event.name = event;
    tool_event.x = m_ctx->m_mouse_x;
    tool_event.y = m_ctx->m_mouse_y;
    tool_event.dx = Gui::get_mouse_dx();
    tool_event.dy = Gui::get_mouse_dy();
    tool_event.button = button;
    tool_event.buttons = mouse_bits(Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_LEFT),
                                    Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_MIDDLE),
                                    Gui::is_mouse_button_pressed(Gui::MOUSE_BUTTON_ID_RIGHT));
    tool_event.key = Gui::get_last_key_pressed();
    tool_event.modifiers = held_modifiers();
    tool_event.pressure = Gui::get_pressure();
    tool_event.x_tilt = Gui::get_x_tilt();
    tool_event.y_tilt = Gui::get_y_tilt();
    m_ctx->m_redraw = false;
    const int result = m_tool->process_event(*m_ctx, tool_event);
    if (m_ctx->m_redraw) {
        m_widget->redraw();
        gui_app_services(m_widget->get_application()).get_app_object().raise_event(GuiEvents::s_application_gizmo_size_change);
    }
    return result;
}

void GuiToolHandler::draw_2d()
{
    if (!m_tool) return;
    // The general draw needs a draw context and is left out without one; draw_2d follows either
    // way.
    if (CtxDraw* draw = m_widget->get_draw_ctx()) m_tool->draw(*m_ctx, *draw);
    m_tool->draw_2d(*m_ctx);
}

void GuiToolHandler::draw_3d()
{
    if (m_tool) m_tool->draw_3d(*m_ctx);
}

// ---- Saved states ------------------------------------------------------------------------------------------

bool GuiToolHandler::has_saved_state(const OfObject* object)
{
    return st_tool_state.contains(const_cast<OfObject*>(object));
}

void GuiToolHandler::on_saved_object_delete(EventObject& sender, const CoreString&, void*)
{
    OfObject* object = static_cast<OfObject*>(&sender);
    // find gives the address of the slot in the table, so the entry is deleted before remove takes
    // the slot away.
    if (ParserEntry** entry = st_tool_state.find(object)) {
        delete *entry;
        st_tool_state.remove(object);
    }
}

void GuiToolHandler::push_tool(ModuleTool& tool, bool select)
{
    OfObject* object = tool.get_object();
    if (!object) return;
    AppSelection* selection = selection_of(*object);
    // A second push before a pop keeps the first saved state, since the attributes may have
    // changed by now and pop_tool goes back to those of the first push. It empties the "tools"
    // selection instead; with select the object is put in again below.
    if (st_tool_state.contains(object)) {
        if (selection) selection->set_all_slots_selection("tools", CoreVector<OfItem*>());
    } else {
        OfSerialOptions options = OfSerialOptions::get_default();
        options.m_force_group = true;
        ParserEntry* entry = object->serialize(options);
        if (!entry) return;
        st_tool_state.add(object, entry);
        // The state goes with its object: another object made at the same
        // address later must not restore it.
        EventObject::connect(*object, s_object_delete, &GuiToolHandler::on_saved_object_delete, nullptr);
    }
    if (select && selection) selection->set_all_slots_selection("tools", CoreVector<OfItem*>{object});
}

void GuiToolHandler::pop_tool(ModuleTool& tool)
{
    OfObject* object = tool.get_object();
    if (!object) return;
    ParserEntry** found = st_tool_state.find(object);
    if (!found) return;
    // The pointer is copied out because the slot behind found is gone after remove. The delete
    // handler comes off together with the table entry, so a later push connects it just once.
    ParserEntry* entry = *found;
    st_tool_state.remove(object);
    EventObject::disconnect(*object, s_object_delete, &GuiToolHandler::on_saved_object_delete, nullptr);
    // The object sleeps while its attributes are loaded and wakes when they are all in place.
    object->asleep();
    object->deserialize(*entry, OfSerialOptions::get_default(), true);
    object->awake(false);
    delete entry;
}
