#include "qd_host/host_gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "qd_appcore/app_dialog.h"
#include "qd_application/app_associations.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_application/app_set_value.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io_manager.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_gui/application/gui_app_main_menu.h"
#include "qd_gui/application/gui_floating_window.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/fields/gui_label.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_gui/menu/gui_item_actions.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_host/host_nodal_view.h"
#include "qd_img_files/plate_image_manager.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_sdk_support/sdk_helpers.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

HostGuiApp::HostGuiApp(int argc, char** argv, const CoreVector<CoreString>& library_paths)
    : HostLoading<GuiApp>(argc, argv, library_paths)
{
}

bool HostGuiApp::populate_prefs()
{
    AppPreferences& prefs = get_preferences();
    if (!prefs.category_exists("general")) prefs.add_category("general");
    return HostLoading<GuiApp>::populate_prefs();
}

void HostGuiApp::read_user_configuration()
{
    load_config();
    if (auto* user = dynamic_cast<AppOpenWithAssociations*>(&get_associations())) user->load();
}

void HostGuiApp::maximize_view(GuiViewport* viewport)
{
    if (auto* window = viewport ? dynamic_cast<HostMainWindow*>(viewport->get_window()) : nullptr)
        window->maximize_view(*viewport);
}

void HostGuiApp::restore_view()
{
    for (GuiWindow* window : get_top_windows())
        if (auto* main = dynamic_cast<HostMainWindow*>(window); main && main->get_maximized_view()) main->restore_view();
}

GuiFloatingWindow* HostGuiApp::open_new_floating_widget_window(GuiWindow& parent, CoreString widget_class,
                                                               CoreString title, const int& x, const int& y,
                                                               const int& w, const int& h, const bool&, void* data)
{
    // The window belongs to the widget tree, as every window does.
    GuiFloatingWindow* window = widget_class.is_empty()
                                    ? new GuiFloatingWindow(parent, x, y, w, h, title, data)
                                    : new GuiFloatingWindow(parent, x, y, w, h, title, widget_class, true, data);
    window->show();
    if (GuiViewport* viewport = window->get_viewport()) HostMainWindow::show_viewports(*viewport);
    add_widget_in_floating_window_list(window);
    return window;
}

void HostGuiApp::add_widget_in_floating_window_list(GuiWindow* window)
{
    if (window) m_floating.emplace_back(*window);
}

void HostGuiApp::remove_widget_in_floating_window_list(GuiWindow* window)
{
    std::erase_if(m_floating, [window](const GuiWidgetHandle& held) { return !held.get() || held.get() == window; });
}

std::vector<GuiWindow*> HostGuiApp::get_floating_windows() const
{
    std::vector<GuiWindow*> windows;
    for (const GuiWidgetHandle& held : m_floating)
        if (GuiWidget* window = held.get()) windows.push_back(static_cast<GuiWindow*>(window));
    return windows;
}

void HostGuiApp::on_paste(GuiWidget& widget, const CoreString& text)
{
    HostLoading<GuiApp>::on_paste(widget, text);
    m_pasted_text = text;
    // A viewport that follows the global selection (the node graph's) asks
    // for no item paste: the items go to its working context all the same,
    // as Ctrl+V over it means.
    const GuiViewportWidget* viewport = nullptr;
    for (const GuiWidget* w = widget.get_parent(); w && !viewport; w = w->get_parent())
        if (w->is_kindof(GuiViewportWidget::class_info())) viewport = static_cast<const GuiViewportWidget*>(w);
    const OfContext* context = viewport ? viewport->get_working_context() : nullptr;
    if (!context || !(viewport->get_active_selection_slot() == AppSelection::get_global_slot_label())) return;
    // Over the whole project or a referenced context (which takes no pasted
    // items) they go beside the selected ones.
    const CoreVector<OfItem*>& selected =
        get_selection().get_items(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label());
    if (context->is_remote() && !selected.is_empty()) context = &get_factory().get_common_context(selected);
    paste_items(context->get_full_name());
}

void HostGuiApp::paste(const bool& local, const CoreString& context_path, const CoreString& slot, GuiWidget* widget)
{
    HostLoading<GuiApp>::paste(local, context_path, slot, widget);
    paste_items(context_path);
}

namespace {

// The objects, then the sub-contexts, directly in context.
std::vector<OfItem*> child_items(const OfContext& context)
{
    CoreArray<OfObject*> objects;
    CoreArray<OfContext*> contexts;
    context.get_objects(objects, OfItem::empty_flags_mask);
    context.get_contexts(contexts, OfItem::empty_flags_mask);
    std::vector<OfItem*> items(objects.begin(), objects.end());
    items.insert(items.end(), contexts.begin(), contexts.end());
    return items;
}

}  // namespace

void HostGuiApp::paste_items(const CoreString& context_path)
{
    const CoreString text = m_pasted_text;
    m_pasted_text = CoreString();
    // The pasted items become the selection, so that they show and the node
    // graph can bring them to the pointer: they are the destination's new
    // children.
    const OfItem* destination = get_factory().item_exists(context_path);
    const OfContext* into = destination ? destination->to_context() : nullptr;
    std::unordered_set<const OfItem*> before;
    if (into)
        for (const OfItem* item : child_items(*into)) before.insert(item);
    bool pasted_items;
    {
        struct Pasting {
            bool& flag;
            ~Pasting() { flag = false; }
        } pasting{m_pasting};
        m_pasting = true;
        pasted_items = get_builtin_commands().paste_items(text, context_path);
    }
    if (pasted_items) {
        const OfItem* target = get_factory().item_exists(context_path);
        const OfContext* context = target ? target->to_context() : nullptr;
        if (!context) return;
        CoreVector<OfItem*> pasted;
        for (OfItem* item : child_items(*context))
            if (!before.count(item) && (item->to_context() || !item->is_private())) pasted.add(item);
        if (!pasted.is_empty())
            get_selection().set_selection(AppSelection::get_global_group_label(), AppSelection::get_global_slot_label(),
                                          pasted);
        return;
    }
    // The destination's refusal first: it holds for any clipboard.
    const OfItem* target = get_factory().item_exists(context_path);
    const OfContext* context = target ? target->to_context() : nullptr;
    if (!context) CORE_LOG_WARNING("Paste: there is no context " << context_path << ".\n");
    else if (context->is_private()) CORE_LOG_WARNING("Paste: " << context_path << " is private: it takes no items.\n");
    else if (context->is_content_locked() || !context->is_editable(0xffff))
        CORE_LOG_WARNING("Paste: " << context_path << " is locked or not editable: it takes no items.\n");
    else if (context->is_remote() && !context->is_root()) CORE_LOG_WARNING("Paste: " << context_path << " is referenced: it takes no items.\n");
    else if (text.is_empty()) CORE_LOG_WARNING("Paste: the clipboard is empty.\n");
    else CORE_LOG_WARNING("Paste: the clipboard holds no items that " << context_path << " takes.\n");
}

namespace {

// The module of a host widget class: it builds its panel on request and
// hands it the global selection and the working context. The panel belongs
// to the widget tree; the handle reads null once the tree has freed it.
template <class Panel>
class HostPanelModule : public ModuleWidget {
public:
    HostPanelModule() { add_selection_group(AppSelection::get_global_group_label()); }

    GuiWidget* create_widget(GuiWidget& parent) override
    {
        Panel& panel = make(parent);
        set_widget(&panel);
        m_panel = GuiWidgetHandle(panel);
        return &panel;
    }
    void on_selection_change(const CoreString&, const CoreVector<OfItem*>& items) override
    {
        if (Panel* panel = get_panel()) select(*panel, items);
    }
    void on_application_context_change(OfContext* context) override
    {
        if (Panel* panel = get_panel()) set_context(*panel, context);
    }
    void save_settings(ParserGroup& group) const override
    {
        if (Panel* panel = get_panel()) panel->save_settings(group);
    }
    void load_settings(const ParserGroup& group) override
    {
        if (Panel* panel = get_panel()) panel->load_settings(group);
    }

private:
    Panel* get_panel() const { return static_cast<Panel*>(m_panel.get()); }
    Panel& make(GuiWidget& parent);
    void select(Panel& panel, const CoreVector<OfItem*>& items);
    void set_context(Panel& panel, OfContext* context);

    GuiWidgetHandle m_panel;
};

template <>
GuiBrowser& HostPanelModule<GuiBrowser>::make(GuiWidget& parent)
{
    const RUzuzVec2<int>& size = parent.get_size();
    GuiBrowser& browser = *new GuiBrowser(parent, 0, 0, size.x, size.y);  // the widget tree frees it
    browser.set_context(&parent.get_application().get_factory().get_root(), false, true);
    return browser;
}
template <>
void HostPanelModule<GuiBrowser>::select(GuiBrowser& panel, const CoreVector<OfItem*>& items)
{
    // An object chosen elsewhere (the graph, say) is shown where it lives:
    // the list goes to its context (it kept listing the context shown last
    // while the tree highlighted the object's own).
    OfObject* object = !items.is_empty() && items[0] ? items[0]->to_object() : nullptr;
    OfContext* context = object && !object->get_parent() ? object->get_context() : nullptr;
    if (context && context != panel.get_current_context()) panel.set_context(context, false, true);
    panel.set_selection(items, false);
}
template <>
void HostPanelModule<GuiBrowser>::set_context(GuiBrowser& panel, OfContext* context)
{
    panel.set_context(context, false, true);
}

template <>
AEWidgetWithOptions& HostPanelModule<AEWidgetWithOptions>::make(GuiWidget& parent)
{
    const RUzuzVec2<int>& size = parent.get_size();
    return *new AEWidgetWithOptions(parent, 0, 0, size.x, size.y);  // the widget tree frees it
}
template <>
void HostPanelModule<AEWidgetWithOptions>::select(AEWidgetWithOptions& panel, const CoreVector<OfItem*>& items)
{
    panel.set_selection(items);
}
template <>
void HostPanelModule<AEWidgetWithOptions>::set_context(AEWidgetWithOptions& panel, OfContext* context)
{
    panel.set_context(context);
}

template <>
HostNodalView& HostPanelModule<HostNodalView>::make(GuiWidget& parent)
{
    const RUzuzVec2<int>& size = parent.get_size();
    HostNodalView& view = *new HostNodalView(parent, 0, 0, size.x, size.y);  // the widget tree frees it
    view.add_scene_objects();
    return view;
}
template <>
void HostPanelModule<HostNodalView>::select(HostNodalView& panel, const CoreVector<OfItem*>& items)
{
    panel.set_selection(items);
}
template <>
void HostPanelModule<HostNodalView>::set_context(HostNodalView&, OfContext*)
{
}

template <class Panel>
ModuleObject* create_panel_module(OfObject& object, OfObjectFactory&)
{
    auto* module = new HostPanelModule<Panel>();  // the class's destroy callback frees it
    module->set_object(object);
    return module;
}

template <class Panel>
OfClassCallbacks& panel_callbacks()
{
    static ModuleWidgetCallbacks table = [] {
        ModuleWidgetCallbacks made;
        made.create_module = &create_panel_module<Panel>;
        made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        return made;
    }();
    return table;
}

template <class Panel>
void add_widget_class(OfClassFactory& classes, const char* name)
{
    if (classes.exists(name)) return;
    if (OfClass* cls = classes.add(name, "Widget", 0)) cls->set_callbacks(panel_callbacks<Panel>());
}

// The first panel of the type below the widget, depth first.
template <class Panel>
Panel* find_panel(GuiWidget& widget)
{
    if (auto* panel = dynamic_cast<Panel*>(&widget)) return panel;
    for (GuiWidget* child : widget.get_children())
        if (Panel* found = child ? find_panel<Panel>(*child) : nullptr) return found;
    return nullptr;
}

} // namespace

namespace host_gui {

bool has_display()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

void close_display()
{
    if (!fl_display) return;
    fl_close_display();
    // FLTK keeps the pointer: whatever asks for the display after this opens
    // a new one instead of using the closed one.
    fl_display = nullptr;
}

namespace {

// The GUI's item actions reach the scene through the same commands as the
// terminal host: a delete asked by a menu or the Del key is a DeleteItems,
// Disable and Enable are DisableItems and EnableItems, a cut is a copy to
// the clipboard and a DeleteItems, Instantiate a CreateInstancesTo, Group...
// a CreateGroup. An action this host has no command for says so; a refusal
// is told.
bool copy_to_clipboard(AppObject& app, const CoreVector<CoreString>& names, const bool& with_dependencies)
{
    OfObjectFactory& factory = app.get_factory();
    CoreString text;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    const bool kept = with_dependencies ? factory.get_copy_buffer_with_external_dependencies(text, names, options, false)
                                        : factory.get_copy_buffer(text, names, nullptr, false);
    if (!kept || text.is_empty()) return false;
    Gui::copy_to_clipboard(text, nullptr);
    return true;
}

// The objects of the context, without those of its sub-contexts.
CoreVector<OfObject*> own_objects(const OfContext& context)
{
    CoreVector<OfObject*> objects;
    context.get_all_objects(objects, OfItem::empty_flags_mask, false);
    return objects;
}

// Each item gets an instance beside it, in its own context, one command per
// context; the new instances come back context by context.
CoreArray<OfItem*> instantiate(AppObject& app, const CoreVector<OfItem*>& items)
{
    std::vector<OfItem*> instances;
    std::vector<OfContext*> contexts;
    for (OfItem* item : items)
        if (OfContext* context = item && item->get_parent_item() ? item->get_parent_item()->to_context() : nullptr)
            if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) contexts.push_back(context);
    AppBuiltinCommands& commands = app.get_builtin_commands();
    bool refused = false;
    for (OfContext* context : contexts) {
        CoreVector<OfItem*> here;
        for (OfItem* item : items)
            if (item && item->get_parent_item() == context && !here.exists(item)) here.add(item);
        const CoreVector<OfObject*> before = own_objects(*context);
        if (!commands.create_instances_to(here, *context, nullptr)) {
            refused = true;
            continue;
        }
        for (OfObject* object : own_objects(*context))
            if (!before.exists(object) && object->get_source() &&
                here.exists(const_cast<OfItem*>(static_cast<const OfItem*>(object->get_source()))))
                instances.push_back(object);
    }
    if (refused || contexts.empty())
        CORE_LOG_WARNING("Instantiate: the items cannot be instantiated where they are.\n");
    CoreArray<OfItem*> made;
    made.set_count(unsigned(instances.size()));
    for (size_t i = 0; i < instances.size(); ++i) made[unsigned(i)] = instances[i];
    return made;
}

void run_item_action(const SdkHelpers::Call& call)
{
    // The results the GUI reads back once the call returns.
    if (call.name == "group_items" || call.name == "combine_items" || call.name == "create_shading_rules_for_items")
        SdkHelpers::script_object_result(nullptr);
    if (call.name == "instantiate_items") SdkHelpers::script_instances_result(CoreArray<OfItem*>());
    if (!call.app) return;
    CoreVector<CoreString> names;
    for (OfItem* item : call.items)
        if (item) names.add(item->get_full_name());
    AppObject& app = *call.app;
    AppBuiltinCommands& commands = app.get_builtin_commands();
    const CoreString& name = call.name;
    if (name == "export_context_as_reference") {
        CORE_LOG_WARNING("Export Context: this host does not export contexts.\n");
        return;
    }
    if (names.is_empty()) return;
    if (name == "copy_items") {
        // The copy goes to the clipboard as text: a paste (here or in
        // another host) brings it back.
        if (!copy_to_clipboard(app, names, call.flag)) CORE_LOG_WARNING("Copy: the items cannot be copied.\n");
    } else if (name == "cut_items") {
        // Nothing goes unless its copy is on the clipboard.
        if (!copy_to_clipboard(app, names, false)) CORE_LOG_WARNING("Cut: the items cannot be copied.\n");
        else if (!commands.delete_items(names)) CORE_LOG_WARNING("Cut: the items cannot be removed.\n");
    } else if (name == "delete_items") commands.delete_items(names);
    else if (name == "trash_items") commands.trash_items(names);
    else if (name == "enable_disable_items") {
        if (!commands.disable_items(names, call.flag))
            CORE_LOG_WARNING((call.flag ? "Disable: the items are disabled already.\n"
                                        : "Enable: the items are enabled already.\n"));
    } else if (name == "instantiate_items") {
        SdkHelpers::script_instances_result(instantiate(app, call.items));
    } else if (name == "group_items") {
        OfContext* destination = call.item ? call.item->to_context() : nullptr;
        CoreVector<CoreString> objects;
        for (OfItem* item : call.items)
            if (item && item->is_object()) objects.add(item->get_full_name());
        if (!destination) return;
        if (objects.is_empty()) {
            CORE_LOG_WARNING("Group: only objects can be grouped.\n");
            return;
        }
        // Refusals are told by the command.
        SdkHelpers::script_object_result(commands.create_group(CoreVector<CoreString>(), objects, "group",
                                                               destination->get_full_name(), nullptr));
    } else {
        const char* label = name == "colortag_items"                   ? "Color Tag"
                            : name == "combine_items"                  ? "Combine"
                            : name == "create_shading_rules_for_items" ? "Create Shading Layer"
                            : name == "isolate_items"                  ? "Isolate"
                            : name == "make_instance_items"            ? "Make Instance Of"
                            : name == "make_local_items"               ? "Make Local"
                            : name == "revert_items_overrides"         ? "Revert Overrides"
                            : name == "revert_sub_items_overrides"     ? "Revert Overrides"
                            : name == "toggle_items_display"           ? "Display"
                                                                       : nullptr;
        if (label) CORE_LOG_WARNING((CoreString(label) + ": this host has no command for it.\n").get_data());
    }
}

} // namespace

void start_services(OfApp& app)
{
    PlateImageManager::create(app);
    ColorIOManager::static_init(&app);
    SdkHelpers::set_call_hook(&run_item_action);
}

void stop_services()
{
    SdkHelpers::set_call_hook(nullptr);
    PlateImageManager::destroy();
    ColorIOManager::destroy();
}

void register_widget_classes(OfClassFactory& classes)
{
    // The kind itself makes no panel: abstract, it stays out of the add-tab menu.
    if (!classes.exists("Widget")) classes.add("Widget", "", OfClass::FLAG_ABSTRACT);
    add_widget_class<GuiBrowser>(classes, "BrowserPanel");
    add_widget_class<AEWidgetWithOptions>(classes, "AttributeEditor");
    add_widget_class<HostNodalView>(classes, "NodalView");
}

namespace {

void append_png_bytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* bytes = static_cast<std::string*>(png_get_io_ptr(png));
    try {
        bytes->append(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
        png_error(png, "out of memory");
    }
}

void flush_png_bytes(png_structp) {}

// The capture as an 8-bit RGB PNG in memory; false when libpng fails.
bool encode_png(const Capture& capture, std::string& bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool encoded = png && info && !setjmp(png_jmpbuf(png));
    if (encoded) {
        png_set_write_fn(png, &bytes, &append_png_bytes, &flush_png_bytes);
        png_set_IHDR(png, info, png_uint_32(capture.width), png_uint_32(capture.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < capture.height; ++y)
            png_write_row(png,
                          reinterpret_cast<png_const_bytep>(capture.rgb.data() + size_t(y) * size_t(capture.width) * 3));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return encoded;
}

// A new file of a unique name beside target, created exclusively so that
// neither a file of that name nor a planted link is ever used; its name,
// cut to fit, stays legal for every legal target name.
bool create_temporary(SysFile& file, const CoreString& target, CoreString& temporary)
{
    static const char s_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 random(device());
    for (unsigned int attempt = 0; attempt < 100; ++attempt) {
        CoreString ending(".");
        for (int i = 0; i < 12; ++i) ending += s_letters[random() % (sizeof(s_letters) - 1)];
        ending += ".part";
        temporary = SysFileTools::get_temporary_name(target, ".~", ending);
        if (SysFileTools::open_no_follow(file, temporary, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY, true,
                                         0600))
            return true;
        if (errno != EEXIST) break;
    }
    temporary = CoreString();
    return false;
}

} // namespace

bool write_png(const Capture& capture, const CoreString& path, CoreString& error)
{
    if (capture.width <= 0 || capture.height <= 0 ||
        capture.rgb.size() != size_t(capture.width) * size_t(capture.height) * 3) {
        error = "the window could not be read back";
        return false;
    }
    // Through a link the file it ends at is written, as the project save does.
    const CoreString target = SysFilesystem::resolve_link(path);
    // Only a regular file is replaced: a FIFO, a device or a folder at the
    // path (or a link to one) stays what it is, as the project save leaves it.
    if (!target.is_empty() && (SysFilesystem::file_exists(target) || SysFilesystem::folder_exists(target)) &&
        !SysFilesystem::is_regular_file(target)) {
        error = "cannot write '" + path + "': '" + path + "' is not a regular file: it is not replaced";
        return false;
    }
    error = "cannot write '" + path + "'";
    std::string bytes;
    if (target.is_empty() || !encode_png(capture, bytes)) return false;
    // The replaced file's permission bits stay; a new file gets the usual ones.
    unsigned int permissions = 0;
    if (!SysFilesystem::get_file_permissions(target, permissions)) permissions = SysFilesystem::get_new_file_permissions();
    // Written beside the target and renamed over it: a failed write leaves the previous file.
    SysFile file;
    CoreString temporary;
    if (!create_temporary(file, target, temporary)) return false;
    const long long size = static_cast<long long>(bytes.size());
    const bool complete = file.write(bytes.data(), size) == size && file.flush();
    file.close();
    if (!complete || !SysFilesystem::set_file_permissions(temporary, permissions) ||
        !SysFilesystem::rename_file(temporary, target)) {
        SysFilesystem::remove_file(temporary);
        return false;
    }
    error = CoreString();
    return true;
}

namespace {

struct LoopState {
    GuiApp* app = nullptr;
    HostMainWindow* window = nullptr;
    CoreString screenshot;
    CoreString message;
    int ticks = 0;
    bool done = false;
    bool written = false;
    CoreString error;
};

void collect_handles(GuiWidget& widget, std::vector<GuiWidgetHandle>& out)
{
    out.emplace_back(widget);
    for (GuiWidget* child : widget.get_children())
        if (child) collect_handles(*child, out);
}

void show_message(void* data)
{
    LoopState& state = *static_cast<LoopState*>(data);
    state.app->message_box(state.message, "qd_host", AppDialog::ok(), AppDialog::STYLE_OK | AppDialog::STYLE_ERROR);
}

void on_idle(EventObject&, const CoreString&, void* data)
{
    LoopState& state = *static_cast<LoopState*>(data);
    if (state.window->is_shown()) state.window->update_state();
    if (state.screenshot.is_empty() || state.done || !state.window->is_shown()) return;
    // Panels build at the first ticks after the show; the picture waits until
    // nothing is left to draw and the server has no event left for us (the
    // exposures of the GL views among them).
    if (++state.ticks < 5 || Fl::damage()) return;
    XSync(fl_display, False);
    if (XPending(fl_display) > 0) return;
    state.done = true;
    state.written = host_gui::write_png(state.window->capture(), state.screenshot, state.error);
    state.app->quit();
}

} // namespace

bool run(GuiApp& app, HostMainWindow& window, const CoreString& screenshot, const CoreString& message,
         CoreString& error, const bool& leave_window)
{
    LoopState state;
    state.app = &app;
    state.window = &window;
    state.screenshot = screenshot;
    state.message = message;
    EventObject::connect(app, "EVT_ID_APPLICATION_IDLE", &on_idle, &state);
    window.show();
    window.show_viewports(window.get_viewport());
    if (!message.is_empty() && screenshot.is_empty()) app.add_timer(0, &show_message, &state, false);
    app.run();
    EventObject::disconnect(app, "EVT_ID_APPLICATION_IDLE", &on_idle, &state);
    app.remove_timer(&show_message, &state);
    if (!state.written && !screenshot.is_empty() && state.error.is_empty())
        state.error = "the window closed before its first full redraw";
    if (leave_window) {
        error = state.error;
        return screenshot.is_empty() || state.written;
    }
    // The window and its panels are deleted by idle passes before the
    // application goes: its destruction deletes the windows it still holds
    // first (the node graph's creation window among them, which the graph
    // would then destroy again). Deleting a window queues its widgets for
    // the next pass, so each is watched.
    std::vector<GuiWidgetHandle> handles;
    collect_handles(window, handles);
    auto alive = [&handles] {
        for (const GuiWidgetHandle& handle : handles)
            if (handle.get()) return true;
        return false;
    };
    window.destroy();
    // The idle pass deletes only while the loop runs (between on_start and on_quit).
    app.on_start();
    for (int slice = 0; slice < 400 && alive(); ++slice) Fl::wait(0.05);
    app.on_quit();
    if (screenshot.is_empty()) return true;
    error = state.error;
    return state.written;
}

} // namespace host_gui

namespace {

const int s_toolbar_height = 22;
const int s_status_height = 20;

struct MenuCommand {
    const char* path;
    const char* shortcut;
    const char* description;
};

const MenuCommand s_menu_commands[] = {
    {"File>New", "ctrl+n", "Starts an empty project"},
    {"File>Open...", "ctrl+o", "Opens a project file"},
    {"File>Save", "ctrl+s", "Saves the project to its file"},
    {"File>Save As...", "ctrl+shift+s", "Saves the project to another file"},
    {"File>Quit", "ctrl+q", "Closes the window"},
    {"Edit>Undo", "ctrl+z", "Undoes the last edit"},
    {"Edit>Redo", "ctrl+shift+z", "Redoes the last undone edit"},
};

// Ctrl+D and Shift+D, shown beside the item menu's Disable and Enable: keys
// no panel takes come up to the window, which runs the entry on what the
// focused panel has selected.
void disable_or_enable_focused(const bool& disable)
{
    GuiWidget* focused = GuiWidget::get_focused_widget();
    if (!focused) return;
    const CoreVector<OfItem*> items = GuiItemActions::get_selection(*focused);
    if (!items.is_empty()) GuiItemActions::enable_disable_items(*focused, items, disable);
}
void disable_focused(GuiWidget&, const GuiAction&, void*) { disable_or_enable_focused(true); }
void enable_focused(GuiWidget&, const GuiAction&, void*) { disable_or_enable_focused(false); }

} // namespace

HostMainWindow::HostMainWindow(GuiApp& app, const CoreString& title) : GuiWindow(app, 40, 40, s_width, s_height, title)
{
    m_toolbar = new GuiToolbar(*this, 0, 0, s_width, "main menu");  // the widget tree frees it
    m_toolbar->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_TOP);
    m_toolbar->set_minimizable(false);
    m_viewport = GuiViewport::create_viewport(*this, 0, s_toolbar_height, s_width,
                                              s_height - s_toolbar_height - s_status_height);
    m_viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_status = new GuiLabel(*this, 6, s_height - s_status_height, s_width - 12, s_status_height, "");  // the widget tree frees it
    m_status->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_BOTTOM, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    m_refusals_seen = app_set_value::get_refusal_count();
    m_gui_refusals_seen = app.get_refusal_count();
    register_action("Disable", &disable_focused, "ctrl+d", CoreString(), nullptr, nullptr);
    register_action("Enable", &enable_focused, "shift+d", CoreString(), nullptr, nullptr);
    choose_file = [this](bool save) {
        GuiFileBrowser& browser = get_application().get_file_browser();
        browser.set_mode(save ? MODE_SAVE_FILE : MODE_OPEN_FILE);
        browser.set_filters("Projects\t*.project");
        const CoreString& current = get_application().get_current_project_filename();
        if (!current.is_empty()) {
            browser.set_directory(SysFilesystem::get_folder(current));
            if (save) browser.set_filename(SysFilesystem::get_filename(current));
        } else {
            // Without a project the browser would open in the program's folder.
            browser.set_directory(m_browse_folder.is_empty() ? get_application().get_launching_directory()
                                                             : m_browse_folder);
        }
        browser.show();
        return browser.get_filename();
    };
    ask_unsaved = [this] {
        GuiMessageBox* box = new GuiMessageBox(get_application(), 1, 1, "", "");  // destroyed below
        GuiWidgetHandle handle(*box);
        box->set_title("qd_host");
        box->set_style(AppDialog::STYLE_YES_NO_CANCEL);
        box->set_custom_button1_label("Cancel");
        box->set_custom_button2_label("Discard");
        box->set_custom_button3_label("Save");
        box->set_message("Save the changes to " + project_name() + " before closing?");
        const int w = box->get_width(), h = box->get_height();
        box->set_size(get_x() + (get_width() - w) / 2, get_y() + (get_height() - h) / 2, w, h);
        box->show();
        if (!handle.get()) return ANSWER_CANCEL;
        const int value = box->get_value().get_value();
        box->destroy();
        if (value & AppDialog::VALUE_YES) return ANSWER_SAVE;
        if (value & AppDialog::VALUE_NO) return ANSWER_DISCARD;
        return ANSWER_CANCEL;
    };
}

HostMainWindow::~HostMainWindow()
{
    // The menu's actions live on this window: they go before it.
    m_main_menu.reset();
}

void HostMainWindow::set_project_actions(HostProjectActions actions)
{
    m_actions = std::move(actions);
    AppMainMenu& menu = get_application().get_main_menu();
    for (const MenuCommand& command : s_menu_commands) {
        AppMainMenuItem* item = menu.get_item(command.path, true);
        if (!item)
            item = menu.add_command(command.path, AppMainMenuItem::KIND_COMMAND, command.shortcut, command.description);
        if (item) item->set_command(&HostMainWindow::run_command, this);
    }
    if (!m_main_menu) {
        m_main_menu = std::make_unique<GuiAppMainMenu>(get_application(), menu);
        m_main_menu->set_toolbar(m_toolbar);
        m_main_menu->build_menus();
    }
    mark_saved();
}

void HostMainWindow::run_command(AppMainMenuItem& item, void* data)
{
    HostMainWindow& window = *static_cast<HostMainWindow*>(data);
    const CoreString& path = item.get_path();
    if (path == "File>New") window.new_project();
    else if (path == "File>Open...") window.open_project();
    else if (path == "File>Save") window.save_project();
    else if (path == "File>Save As...") window.save_project_as();
    else if (path == "File>Quit") window.quit();
    else if (path == "Edit>Undo") window.undo();
    else if (path == "Edit>Redo") window.redo();
}

const CoreString& HostMainWindow::get_status_text() const { return m_status->get_label(); }

bool HostMainWindow::is_modified() const
{
    return get_application().get_command_manager().get_current_command().get() != m_saved_at.get();
}

void HostMainWindow::mark_saved()
{
    m_saved_at = get_application().get_command_manager().get_current_command();
    update_state();
}

CoreString HostMainWindow::project_name() const
{
    const CoreString& path = get_application().get_current_project_filename();
    return path.is_empty() ? CoreString("Untitled") : SysFilesystem::get_filename(path);
}

void HostMainWindow::set_status(const CoreString& text)
{
    if (text == m_status->get_label()) return;
    m_status->set_label(text);
    // The line draws no background of its own: what lies behind it is drawn
    // again, or a shorter text (none) leaves the old one showing.
    if (Fl_Window* window = dynamic_cast<Fl_Window*>(get_widget()))
        window->damage(FL_DAMAGE_ALL, m_status->get_x(), m_status->get_y(), m_status->get_width(),
                       m_status->get_height());
}

void HostMainWindow::update_state()
{
    const CoreString title = (is_modified() ? "*" : "") + project_name() + " - qd_host";
    if (title != m_shown_title) {
        m_shown_title = title;
        set_title(title);
    }
    const OfCommandManager& commands = get_application().get_command_manager();
    // A refused edit is told here, and the editor shows the values as they
    // are again (not the refused text); the next edit taken clears the line.
    const unsigned int refusals = app_set_value::get_refusal_count();
    const unsigned int gui_refusals = get_application().get_refusal_count();
    if (refusals != m_refusals_seen) {
        m_refusals_seen = refusals;
        m_gui_refusals_seen = gui_refusals;
        set_status(CoreString(app_set_value::s_set_value) + ": " + app_set_value::get_last_refusal());
        if (AEWidgetWithOptions* editor = find_attribute_editor()) editor->get_editor().ask_rebuild();
    } else if (gui_refusals != m_gui_refusals_seen) {
        // Told in the same pass as the edit it changed (a clamped number's):
        // the line keeps it until the next edit.
        m_gui_refusals_seen = gui_refusals;
        set_status(get_application().get_last_refusal());
    } else if (commands.get_current_command().get() != m_last_command && !m_status->get_label().is_empty()) {
        set_status(CoreString());
    }
    m_last_command = commands.get_current_command().get();
    AppMainMenu& menu = get_application().get_main_menu();
    if (AppMainMenuItem* undo = menu.get_item("Edit>Undo", true)) undo->set_enabled(commands.is_undoable());
    if (AppMainMenuItem* redo = menu.get_item("Edit>Redo", true)) redo->set_enabled(commands.is_redoable());
}

void HostMainWindow::show_error(const CoreString& message)
{
    get_application().message_box(message, "qd_host", AppDialog::ok(), AppDialog::STYLE_OK | AppDialog::STYLE_ERROR);
}

bool HostMainWindow::settle_unsaved()
{
    if (!is_modified()) return true;
    switch (ask_unsaved()) {
    case ANSWER_SAVE: return save_project();
    case ANSWER_DISCARD: return true;
    default: return false;
    }
}

void HostMainWindow::replace_project(const std::function<void()>& change)
{
    // The panels' widget objects live in the project's root: they go (through
    // the viewports) before the project does, and the layout comes back over
    // the new one.
    if (get_maximized_view()) restore_view();
    // The layout the user made (tabs added, splitters moved) comes back
    // rather than the layout file's.
    ParserGroup kept;
    m_viewport->get_layout(kept, false);
    m_viewport->clear();
    change();
    CoreString error;
    if (kept.get_entry_count() > 0) {
        for (unsigned i = 0; i < kept.get_entry_count(); ++i)
            if (ParserEntry* entry = kept.get_entry(i)) m_viewport->set_layout(*entry);
        if (is_shown()) show_viewports(*m_viewport);
    } else if (!m_layout_path.is_empty() && load_layout(m_layout_path, error) && is_shown()) {
        show_viewports(*m_viewport);
    }
    get_application().get_command_manager().clear_history();
    mark_saved();
}

void HostMainWindow::new_project()
{
    if (!settle_unsaved() || !m_actions.clear) return;
    replace_project(m_actions.clear);
}

void HostMainWindow::open_project()
{
    if (!settle_unsaved()) return;
    const CoreString path = choose_file(false);
    if (!path.is_empty()) open_project(path);
}

void HostMainWindow::open_project(const CoreString& path)
{
    if (!m_actions.load || !m_actions.clear) return;
    m_browse_folder = SysFilesystem::get_folder(SysFilesystem::get_full_file_path(path));
    bool loaded = false;
    CoreString error;
    replace_project([&] {
        m_actions.clear();
        loaded = m_actions.load(path);
        if (loaded) return;
        error = m_actions.error ? m_actions.error() : CoreString("cannot load '" + path + "'");
        // Half a project is not offered for editing: an empty one instead.
        m_actions.clear();
    });
    if (!loaded) show_error(error);
}

bool HostMainWindow::save_project()
{
    const CoreString& current = get_application().get_current_project_filename();
    if (current.is_empty()) return save_project_as();
    return save_project_as(current);
}

bool HostMainWindow::save_project_as()
{
    const CoreString path = choose_file(true);
    return !path.is_empty() && save_project_as(path);
}

bool HostMainWindow::save_project_as(const CoreString& path)
{
    if (!m_actions.save) return false;
    if (!m_actions.save(path)) {
        show_error(m_actions.error ? m_actions.error() : CoreString("cannot save '" + path + "'"));
        update_state();
        return false;
    }
    mark_saved();
    return true;
}

void HostMainWindow::undo()
{
    OfCommandManager& commands = get_application().get_command_manager();
    if (commands.is_undoable()) {
        commands.undo();
        // Echoed as the panels' shortcut echoes it.
        if (core_log_admits(CoreLogHandler::LEVEL_INFO))
            CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, "Undo()\n");
    }
    update_state();
}

void HostMainWindow::redo()
{
    OfCommandManager& commands = get_application().get_command_manager();
    if (commands.is_redoable()) {
        commands.redo();
        if (core_log_admits(CoreLogHandler::LEVEL_INFO))
            CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, "Redo()\n");
    }
    update_state();
}

bool HostMainWindow::quit()
{
    if (!settle_unsaved()) return false;
    hide();
    return true;
}

void HostMainWindow::show()
{
    GuiWindow::show();
    // The window manager's close asks about unsaved changes as Quit does.
    if (Fl_Window* window = get_fl_window()) window->callback(&HostMainWindow::on_close, this);
}

void HostMainWindow::on_close(Fl_Widget*, void* data)
{
    static_cast<HostMainWindow*>(data)->quit();
}

bool HostMainWindow::load_layout(const CoreString& path, CoreString& error)
{
    if (!SysFilesystem::is_regular_file(path)) {
        error = "the layout file '" + path + "' is missing or not a regular file";
        return false;
    }
    ParserFile file;
    if (!file.read(path, CoreString(), nullptr)) {
        error = "the layout file '" + path + "' is not serial text";
        return false;
    }
    m_layout_path = path;
    ParserGroup& group = file.get_root();
    for (unsigned i = 0; i < group.get_entry_count(); ++i)
        if (ParserEntry* entry = group.get_entry(i)) m_viewport->set_layout(*entry);
    return true;
}

GuiViewport* HostMainWindow::get_maximized_view() const { return static_cast<GuiViewport*>(m_maximized.get()); }

void HostMainWindow::maximize_view(GuiViewport& viewport)
{
    if (&viewport == m_viewport) return;
    if (GuiViewport* shown = get_maximized_view(); shown && shown != &viewport) restore_view();
    if (get_maximized_view() != &viewport) {
        // Where it goes back to: its parent, and its cell when that is a grid.
        GuiWidget* parent = viewport.get_parent();
        m_maximized_parent = parent ? GuiWidgetHandle(*parent) : GuiWidgetHandle();
        m_maximized_had_cell = false;
        if (auto* grid = dynamic_cast<GuiGrid*>(parent))
            for (unsigned c = 0; c < grid->get_column_count() && !m_maximized_had_cell; ++c)
                for (unsigned r = 0; r < grid->get_row_count() && !m_maximized_had_cell; ++r)
                    if (grid->get_widget(c, r) == &viewport) {
                        m_maximized_column = c;
                        m_maximized_row = r;
                        m_maximized_had_cell = true;
                    }
    }
    m_viewport->hide();
    m_viewport->set_active_constraints(false);
    m_maximized = GuiWidgetHandle(viewport);
    viewport.set_parent(this);
    viewport.resize(m_viewport->get_x(), m_viewport->get_y(), m_viewport->get_width(), m_viewport->get_height());
    viewport.set_active_constraints(true);
    viewport.set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    viewport.set_maximize(true, false);
    show_viewports(viewport);
    viewport.redraw();
}

void HostMainWindow::restore_view()
{
    auto* viewport = get_maximized_view();
    GuiWidget* parent = m_maximized_parent.get();
    m_maximized = GuiWidgetHandle();
    m_maximized_parent = GuiWidgetHandle();
    if (viewport) {
        if (parent) {
            viewport->set_parent(parent);
            // The grid forgot the cell when the viewport left it.
            if (auto* grid = dynamic_cast<GuiGrid*>(parent); grid && m_maximized_had_cell)
                grid->set_widget(*viewport, m_maximized_column, m_maximized_row);
        }
        viewport->set_maximize(false, false);
    }
    m_viewport->set_active_constraints(true);
    m_viewport->set_constraints(CONSTRAINT_LEFT, CONSTRAINT_TOP, CONSTRAINT_RIGHT, CONSTRAINT_BOTTOM);
    // The narrower size first makes the grids lay out again.
    const int x = m_viewport->get_x(), y = m_viewport->get_y(), w = m_viewport->get_width(), h = m_viewport->get_height();
    m_viewport->resize(x, y, w - 5, h);
    m_viewport->resize(x, y, w, h);
    show_viewports(*m_viewport);
    m_viewport->redraw();
    // Without a place to go back to, the viewport has no tree left.
    if (viewport && !parent) viewport->destroy();
}

void HostMainWindow::show_viewports(GuiViewport& viewport)
{
    // A tab chosen while the window was hidden waits for its viewport's show.
    viewport.show();
    for (GuiViewport* child : viewport.get_sub_viewports())
        if (child) show_viewports(*child);
}

namespace {
// In the maximised viewport first: it has left the others' tree.
template <class Panel>
Panel* find_panel(GuiViewport* maximized, GuiViewport& viewports)
{
    Panel* found = maximized ? find_panel<Panel>(*maximized) : nullptr;
    return found ? found : find_panel<Panel>(viewports);
}
} // namespace

GuiBrowser* HostMainWindow::find_browser() const { return find_panel<GuiBrowser>(get_maximized_view(), *m_viewport); }
AEWidgetWithOptions* HostMainWindow::find_attribute_editor() const
{
    return find_panel<AEWidgetWithOptions>(get_maximized_view(), *m_viewport);
}
HostNodalView* HostMainWindow::find_node_graph() const
{
    return find_panel<HostNodalView>(get_maximized_view(), *m_viewport);
}

Fl_Window* HostMainWindow::get_fl_window() const { return get_widget() ? get_widget()->as_window() : nullptr; }

host_gui::Capture HostMainWindow::capture()
{
    host_gui::Capture capture;
    Fl_Window* window = get_fl_window();
    if (!window || !window->shown()) return capture;
    Fl::flush();
    XSync(fl_display, False);
    window->make_current();
    const int width = window->w(), height = window->h();
    uchar* pixels = fl_read_image(nullptr, 0, 0, width, height);
    if (!pixels) return capture;
    capture.width = width;
    capture.height = height;
    capture.rgb.assign(reinterpret_cast<const char*>(pixels), size_t(width) * size_t(height) * 3);
    delete[] pixels;  // fl_read_image allocates with new[]
    return capture;
}
