#pragma once
// The shelf plug-in (shelf_board.so): the "ShelfBoard" class and its Shelf widget.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"

class GuiIcon;
class GuiWidget;
class OfApp;
class OfClass;
class OfItem;
class OfObject;
class ParserGroup;
class Shelf;

class __attribute__((visibility("default"))) _ModuleShelfCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleShelfCallbacks_() = default;
    _ModuleShelfCallbacks_(const _ModuleShelfCallbacks_&) = default;
    _ModuleShelfCallbacks_(_ModuleShelfCallbacks_&&) = default;
    _ModuleShelfCallbacks_& operator=(const _ModuleShelfCallbacks_&) = default;
    _ModuleShelfCallbacks_& operator=(_ModuleShelfCallbacks_&&) = default;
    ~_ModuleShelfCallbacks_() override = default;

    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void load_settings(OfObject& object, const ParserGroup& group);
    static void save_settings(OfObject& object, ParserGroup& group);
};

// The per-object cache: the object and nothing else.
class OdaShelf : public ModuleOda {
public:
    OdaShelf() = default;
    ~OdaShelf() override = default;
};

ModuleOda* oda_shelf_new();
const GuiIcon& get_shelf_board_icon();
// The widget of a panel object; null without a live one.
Shelf* get_object_shelf(const OfObject& object);

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
