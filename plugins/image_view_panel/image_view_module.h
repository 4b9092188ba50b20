#pragma once
// The image view plug-in's spine: the entry point that registers the
// "ImageViewPanel" class, the callbacks the module system calls for each
// image view object, the per-object module data and the container widget
// that a viewport places and that holds the view.

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_oda.h"
#include "qd_modules/module_widget.h"

class CtxEval;
class GeometryIntersection;
struct GeometryVertex;
class ImageView;
struct ModuleWidgetQuery;
class OfApp;
class OfAttr;
class OfClass;
class OfItem;
class OfObject;
class ParserGroup;

class __attribute__((visibility("default"))) _ModuleImageViewCallbacks_ : public ModuleWidgetCallbacks {
public:
    _ModuleImageViewCallbacks_() = default;
    _ModuleImageViewCallbacks_(const _ModuleImageViewCallbacks_&) = default;
    _ModuleImageViewCallbacks_(_ModuleImageViewCallbacks_&&) = default;
    _ModuleImageViewCallbacks_& operator=(const _ModuleImageViewCallbacks_&) = default;
    _ModuleImageViewCallbacks_& operator=(_ModuleImageViewCallbacks_&&) = default;
    ~_ModuleImageViewCallbacks_() override = default;

    static void init_class(OfClass& cls);
    static void module_constructor(OfObject& object, ModuleObject* module);
    static void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags);
    static GuiWidget* create_widget(OfObject& object, GuiWidget& parent);
    static void on_selection_change(OfObject& object, const CoreString& group, const CoreVector<OfItem*>& items);
    static void display_items(OfObject& object, const CoreVector<OfItem*>& items);
    static void load_settings(OfObject& object, const ParserGroup& group);
    static void save_settings(OfObject& object, ParserGroup& group);
    static bool pick_items(OfObject& object, const CtxEval& ctx, CoreVector<OfItem*>& items, const ModuleWidgetQuery& query);
    static bool pick_color(OfObject& object, const CtxEval& ctx, RUzuzVec4<float>& color, const ModuleWidgetQuery& query);
    static bool pick_vertices(OfObject& object, const CtxEval& ctx, CoreVector<GeometryVertex>& vertices,
                              const ModuleWidgetQuery& query);
    static bool raycast(OfObject& object, const CtxEval& ctx, GeometryIntersection& hit, const ModuleWidgetQuery& query);
    static void get_sticky_selection(OfObject& object, CoreVector<OfItem*>& items);
    static bool on_auto_evaluation(OfObject& object, const bool& enabled);
    static void on_refresh_evaluation(OfObject& object);
    static bool can_evaluate(OfObject& object);
    static bool screen_to_view(OfObject& object, RUzuzVec2<double>& out, const RUzuzVec2<int>& screen);
};

// The module system's snapshot of the attributes of an image view object.
class OdaImageViewPanel : public ModuleOda {
public:
    OdaImageViewPanel() = default;
    ~OdaImageViewPanel() override = default;
    CORE_DECLARE_CLASS(OdaImageViewPanel, ModuleOda)

    void read_attributes(OfObject& object);

    OfObject* m_object = nullptr;
    OfObject* m_image = nullptr;
    CoreArray<double> m_limited_region;
    RUzuzVec3<double> m_background_color{0.0, 0.0, 0.0};
    double m_icon_size = 0.0;
    bool m_use_rich_icons = false;
    CoreString m_background_plate_filename;
    double m_background_plate_opacity = 0.0;
    int m_background_plate_fit_mode = 0;
    CoreString m_foreground_plate_filename;
    double m_foreground_plate_opacity = 0.0;
    int m_foreground_plate_fit_mode = 0;
};

// The per-object data factory; the caller owns the result.
OdaImageViewPanel* oda_image_view_panel_new();

// What the viewport holds: the view fills it.
class ImageViewWidget : public GuiWidget {
public:
    // Known as the widget of object while it lives.
    ImageViewWidget(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, const OfObject& object);
    ~ImageViewWidget() override;
    CORE_DECLARE_CLASS(ImageViewWidget, GuiWidget)

    void set_parent(GuiWidget* parent) override;
    void draw(GuiDc& dc) override;

    ImageView* get_image_view() const { return m_image_view; }
    void set_image_view(ImageView* view) { m_image_view = view; }

private:
    ImageView* m_image_view = nullptr;
    const OfObject* m_object;
};

// The view held by an image view object's widget; null without one (also
// once the widget tree has destroyed the widget the module still names).
ImageView* get_object_image_view(const OfObject& object);

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
