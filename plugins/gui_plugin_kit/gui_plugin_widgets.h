#pragma once
// The widget a plug-in's create_widget made for an object, while the widget
// tree still has it: the object's ModuleWidget keeps a plain pointer that
// outlives a widget the tree destroyed, so each plug-in also keeps a handle
// per object and answers only for a widget that is both alive and the
// module's. GUI thread only.

#include <unordered_map>

#include "qd_gui/core/gui_widget.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_object.h"

template <class Widget>
class GuiPluginWidgets {
public:
    void add(const OfObject& object, Widget& widget)
    {
        for (auto it = m_widgets.begin(); it != m_widgets.end();)
            it = it->second.get() ? std::next(it) : m_widgets.erase(it);
        m_widgets[&object] = GuiWidgetHandle(widget);
    }
    Widget* get(const OfObject& object) const
    {
        const ModuleWidget* module = dynamic_cast<const ModuleWidget*>(object.get_module());
        if (!module || !module->get_widget()) return nullptr;
        const auto found = m_widgets.find(&object);
        if (found == m_widgets.end()) return nullptr;
        GuiWidget* live = found->second.get();
        if (!live || live != module->get_widget()) return nullptr;
        return dynamic_cast<Widget*>(live);
    }

private:
    std::unordered_map<const OfObject*, GuiWidgetHandle> m_widgets;
};
