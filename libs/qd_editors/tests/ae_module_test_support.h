#pragma once
// Class callbacks whose objects make a module of the given type, and for
// the editors that take drops, the drag sources: the widget classes of two
// views, a viewport beside the panel with a widget in it to drag from, and
// a widget outside any viewport. The test shows a view in the viewport.
#include <gtest/gtest.h>

#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"

template <class Table, class Module>
OfClassCallbacks& callbacks_of()
{
    static Table table = [] {
        Table made;
        made.create_module = &ModuleObjectCallbacks::create_module_of<Module>;
        made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return made;
    }();
    return table;
}

template <class Base>
class AEDragSourcesTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        OfClassFactory& classes = this->factory().get_classes();
        classes.add("Widget", "", 0);
        for (const char* name : {"WidgetHierarchyView", "WidgetListView"})
            classes.add(name, "Widget", 0)->set_callbacks(callbacks_of<ModuleWidgetCallbacks, ModuleWidget>());
        viewport = new GuiViewportWidget(*this->window, 620, 0, 170, 200);
        source = new GuiWidget(*viewport, 630, 40, 20, 20);
        outside = new GuiWidget(*this->window, 620, 300, 20, 20);
    }
    void TearDown() override
    {
        gui_dnd_set_loop(nullptr);
        Base::TearDown();
    }
    GuiViewportWidget* viewport = nullptr;
    GuiWidget* source = nullptr;
    GuiWidget* outside = nullptr;
};
