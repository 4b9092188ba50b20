// The gallery's "New" menu: image objects made from files, with one new
// layer of a kind, or empty, through the application's undoable commands.
#include <memory>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_color/color_io.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/item_views/private/gui_gallery_image_name.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_img/image_canvas.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_file_format.h"
#include "qd_modules/module_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

// Cuts the path to its last component, then drops the part after that component's last dot:
// "shots/sky.0001.exr" gives "sky.0001.exr" and then "sky.0001". Earlier dots stay, so a frame
// number remains part of the object name.
CoreString gui_gallery_image_object_name(const CoreString& path)
{
    const CoreVector<CoreString> parts = path.split("/\\");
    // A path that splits into nothing is returned unchanged, because get_last needs at least one
    // entry.
    if (parts.get_count() == 0) return path;
    const CoreString& file = parts.get_last();
    const unsigned dot = file.rev_find('.');
    if (dot == CoreString::npos) return file;
    const CoreString name = file.sub_string(0, dot);
    // ".exr" would give no name at all.
    return name.get_length() > 0 ? name : file;
}

namespace {
// Gives null when the class, its icon or the 16 pixel image is missing; add_entry then leaves the
// item without a picture.
const GuiImage* class_icon_image(const OfClass* cls)
{
    const GuiIcon* icon = cls ? cls->get_icon() : nullptr;
    return icon ? icon->get_image(ImageIcon::IMAGE_ICON_SIZE_16) : nullptr;
}

// The class to act on and the class that lends the icon are separate: on_new_image reads data back
// as the layer class, so entries that make no layer pass null there and still show the image icon.
// Without write access the entry stays in the menu but is disabled.
GuiMenuItem* add_entry(GuiMenu& menu, const char* name, const OfClass* data, const OfClass* icon_class,
                       const bool& writable)
{
    GuiMenuItem* item = menu.add_item(name);
    if (!item) return nullptr;
    if (data) item->set_data(const_cast<OfClass*>(data));
    if (const GuiImage* image = class_icon_image(icon_class)) item->set_icon(image);
    if (!writable) item->disable();
    return item;
}
}  // namespace

// Fills a menu, waits in its popup and acts on the chosen entry: the file entry makes one image
// for each file that loads, the others make a single image. Without a registered "Image" class no
// menu opens.
void GuiItemGallery::on_new_image(GuiPushButton& button, const CoreString&, void*)
{
    GuiApp& app = get_application();
    OfObjectFactory& factory = app.get_factory();
    OfClassFactory& classes = factory.get_classes();
    GuiViewportWidget* viewport = get_enclosing_viewport();
    const bool writable = is_writable();
    const OfClass* image_class = classes.exists("Image");
    if (!image_class) return;

    GuiMenu* menu = new GuiMenu(&button);
    add_entry(*menu, "Image File(s)...", nullptr, image_class, writable);
    menu->add_separator("");
    const std::pair<const char*, const char*> layers[] = {
        {"3D Render Image", "Layer3d"}, {"Paint Image", "LayerPaint"}, {"Color Matte Image", "LayerColor"}};
    // A layer class that is not registered gets no entry, so the data of a layer entry is never
    // null.
    for (const auto& layer : layers)
        if (const OfClass* cls = classes.exists(layer.second)) add_entry(*menu, layer.first, cls, cls, writable);
    menu->add_separator("");
    add_entry(*menu, "Empty Image", nullptr, image_class, writable);
    // The popup's loop may destroy the gallery: what follows uses no member
    // unless it still lives.
    GuiWidgetHandle self(*this);
    // The menu is a child of the button and can be destroyed along with it, so the handle is asked
    // before the menu is read or destroyed.
    GuiWidgetHandle menu_handle(*menu);
    menu->popup(button, GuiMenu::MENU_ANCHOR_BOTTOM, 0, 0);
    GuiMenuItem* chosen = menu_handle.get() ? menu->get_last_selected_item() : nullptr;
    if (!self.get() || !chosen || !chosen->is_enabled()) {
        if (menu_handle.get()) menu->destroy();
        return;
    }
    // Looked up again because the popup's loop may have changed what encloses the gallery since
    // the first lookup.
    viewport = get_enclosing_viewport();
    const CoreString slot = viewport ? viewport->get_active_selection_slot() : CoreString();
    // New images go to the viewport's working context, or to the root context when there is no
    // viewport or it has no working context.
    const OfContext* target = viewport && viewport->get_working_context() ? viewport->get_working_context()
                                                                          : &factory.get_root();
    const CoreString& group = AppSelection::get_global_group_label();
    AppBuiltinCommands& commands = app.get_builtin_commands();

    // "Image File(s)..." and "Empty Image" both carry null data, so the name has to tell them
    // apart.
    if (!chosen->get_data() && chosen->get_name() == "Image File(s)...") {
        const OfAttr* pdir = factory.get_vars().get("PDIR");
        const CoreString start = pdir ? pdir->get_string() : CoreString();
        const CoreArray<CoreString> paths = GuiWidget::open_files(
            app, start, "Import Image Files...", ImageIOFileFormat::get_extension_file_filters_for_open_file());
        // The dialog's loop may destroy the gallery too.
        if (paths.get_count() > 0 && self.get()) {
            OfCommandManager& manager = app.get_command_manager();
            // One batch encloses the objects of all chosen files. The continue and break below
            // stay inside the loop, so end_batch is still reached after a failure.
            manager.begin_batch("Create Image Files");
            for (const CoreString& path : paths) {
                ImageLoadOptions options;
                options.color_space = ColorIO::get_default_color_space_name();
                const std::unique_ptr<ImageCanvas> canvas(ImageIO::load_image(
                    path, options, nullptr, nullptr, ImagePixel::REPEAT_MODE_NONE, ImagePixel::REPEAT_MODE_NONE));
                // Loading comes before creation, so a file that cannot be loaded leaves no object
                // behind and the next file is tried.
                if (!canvas) continue;
                const int width = canvas->get_width(), height = canvas->get_height();
                OfObject* object = commands.create_object(gui_gallery_image_object_name(path), "Image", slot,
                                                          target->get_full_name(), nullptr);
                if (!object) break;
                // Index 0 is the width and index 1 the height: a 1920 by 1080 file stores 1920,
                // then 1080.
                if (OfAttr* resolution = object->get_attribute("resolution")) {
                    resolution->set_long(width, 0, nullptr);
                    resolution->set_long(height, 1, nullptr);
                }
                ModuleImage* module = dynamic_cast<ModuleImage*>(object->get_module());
                ModuleLayer* layer = module ? module->add_layer("LayerFile", "layer_file") : nullptr;
                OfObject* layer_object = layer ? layer->get_object() : nullptr;
                if (OfAttr* filename = layer_object ? layer_object->get_attribute("filename") : nullptr)
                    filename->set_string(path, 0, nullptr);
                if (viewport) viewport->select_item(object, group, true);
            }
            manager.end_batch();
        }
    } else {
        OfObject* object = commands.create_object("image", "Image", slot, target->get_full_name(), nullptr);
        // Null data here means "Empty Image": the object has been created and gets no layer.
        const OfClass* layer_class = static_cast<const OfClass*>(chosen->get_data());
        if (object && layer_class) {
            ModuleImage* module = dynamic_cast<ModuleImage*>(object->get_module());
            ModuleLayer* layer = module ? module->add_layer(layer_class->get_name(), "Background") : nullptr;
            // What gets selected is the new layer's object, not the image that holds it.
            if (layer && layer->get_object() && viewport) viewport->select_item(layer->get_object(), group, true);
        }
    }
    if (menu_handle.get()) menu->destroy();
}
