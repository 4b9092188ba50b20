#pragma once
// The registration every GUI plug-in makes in on_register_module: the class
// from the plug-in's enciphered class text, its icon, and its callbacks
// table, which takes the parent class's members before the plug-in
// overwrites its own. The table is a process-wide static of the plug-in:
// the class keeps it for the life of the process.

#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

class GuiIcon;

// The plug-in's table on its new class, or null when the class factory
// refused the text: then nothing is appended, and the refusal is logged
// under the plug-in's name.
template <class Callbacks>
Callbacks* register_gui_plugin_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text, const GuiIcon& icon,
                                     const char* plugin)
{
    OfClass* cls = app.get_factory().get_classes().add(text);
    if (!cls) {
        CORE_LOG_ERROR(plugin << ": the class factory refused the class definition: nothing registered.\n");
        return nullptr;
    }
    cls->set_icon(&icon);
    classes.add(cls);
    static Callbacks s_callbacks;
    cls->set_callbacks(s_callbacks);
    s_callbacks.init_parent_callbacks(*cls);
    return &s_callbacks;
}

// The same for a dockable panel, whose class is a "Widget": the kind is made
// first when it is not there yet, abstract, so that it makes no panel of its
// own.
template <class Callbacks>
Callbacks* register_gui_panel_class(OfApp& app, CoreVector<OfClass*>& classes, const char* text, const GuiIcon& icon,
                                    const char* plugin)
{
    OfClassFactory& factory = app.get_factory().get_classes();
    if (!factory.exists("Widget")) factory.add("Widget", "", OfClass::FLAG_ABSTRACT);
    return register_gui_plugin_class<Callbacks>(app, classes, text, icon, plugin);
}
