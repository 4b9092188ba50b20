/*
 * Fronts the configuration manager and the file-format detection with one set of static calls.
 * init starts both and connects the singleton to the application's preference events; each handler
 * then passes a change on to the part concerned. The singleton also listens to two of its own
 * events, so a change of the scene-linear role or of the LUT list comes back into these handlers.
 * Questions are forwarded to the manager, with a fixed answer while there is none, and each buffer
 * conversion sets up a converter of its own.
 */
#include "qd_color/color_io.h"

#include <memory>
#include <mutex>

#include "qd_appcore/app_base.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_color/color_io_converter.h"
#include "qd_color/color_io_manager.h"
#include "qd_of/of_app.h"

const char* const ColorIO::s_event_role_scene_linear_changed = "EVT_ID_ROLE_SCENE_LINEAR_CHANGED";
const char* const ColorIO::s_event_lut_list_changed = "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED";
const char* const ColorIO::s_event_cdl_list_changed = "EVT_ID_COLORIO_MANAGER_CDL_LIST_CHANGED";
const char* const ColorIO::s_event_color_space_by_extension_changed = "EVT_ID_COLORIO_COLOR_SPACE_BY_EXTENSION_CHANGED";

CoreString ColorIO::s_default_scene_linear;
CoreString ColorIO::s_default_color_picking;

CORE_IMPLEMENT_CLASS(ColorIO, EventObject)

namespace {

// Filled by get_instance, whose once_flag never fires again: resetting this pointer elsewhere
// would make every later get_instance return null.
std::unique_ptr<ColorIO> s_singleton;

// Answers of the wrappers while no manager exists.
const CoreVector<CoreString>& no_names()
{
    // Callers pass this on by reference, so the empty list has to outlive the call; a temporary
    // would dangle.
    static const CoreVector<CoreString> s_none;
    return s_none;
}
const CoreString& no_name() { return CoreString::get_null_string(); }

// Asked anew on every call rather than stored, because the manager comes with init and goes with
// destroy.
ColorIOManager* manager() { return ColorIOManager::get_instance(); }

}  // namespace

ColorIO::ColorIO()
{
    // The order of adding is the index order of get_color_space_tag: 0 gives "ColorSpace", 2 gives
    // "color_space".
    m_color_space_tags.add("ColorSpace");
    m_color_space_tags.add("colorspace");
    m_color_space_tags.add("color_space");
}

ColorIO::~ColorIO() = default;

ColorIO* ColorIO::get_instance()
{
    // Made once even when several threads ask first.
    static std::once_flag once;
    // The constructor is private, out of reach for std::make_unique, hence the plain new.
    std::call_once(once, [] { s_singleton.reset(new ColorIO()); });
    return s_singleton.get();
}

// ---- Life cycle ---------------------------------------------------------------------------------

bool ColorIO::init(OfApp* app)
{
    ColorIO& self = *get_instance();
    // The manager's enumerations open with these labels: set them first, or
    // the first start's lists open with an empty entry.
    s_default_scene_linear = "Use scene_linear";
    s_default_color_picking = "Use Default";
    if (ColorIOManager::static_init(app)) {
        if (app) {
            self.connect(*app, CoreString(AppBase::s_event_color_space_file_use_changed),
                         &ColorIO::on_use_ocio_config_file_changed, nullptr);
            self.connect(*app, CoreString(AppBase::s_event_color_space_file_path_changed),
                         &ColorIO::on_config_file_path_changed, nullptr);
            self.connect(*app, CoreString(AppBase::s_event_cdl_file_path_changed), &ColorIO::on_cdl_library_path_changed,
                         nullptr);
            self.connect(*app, CoreString(AppBase::s_event_color_space_name_changed),
                         &ColorIO::on_default_color_space_changed, nullptr);
            // Here the singleton is both sender and receiver: a change of the scene-linear role
            // can alter the default colour space just as the preference can, so both end in the
            // same handler.
            self.connect(self, CoreString(s_event_role_scene_linear_changed), &ColorIO::on_default_color_space_changed,
                         nullptr);
            self.connect(self, CoreString(s_event_lut_list_changed), &ColorIO::on_ocio_config_changed, nullptr);
        }
    }
    // Runs whether or not the manager started, since the table of file formats can be built
    // without it. The connection that serves it stands outside the manager's block for the same
    // reason.
    ColorIOAutoDetection::static_init(app);
    if (app)
        self.connect(*app, CoreString(AppBase::s_event_color_space_by_ext_file_path_changed),
                     &ColorIO::on_color_space_by_extensions_config_file_changed, nullptr);
    return true;
}

// The singleton, its connections and the file-format detection stay. Preference events may still
// arrive afterwards; the handlers that need the manager test for it and do nothing.
void ColorIO::destroy() { ColorIOManager::destroy(); }

bool ColorIO::load_config(ParserEntry* entry)
{
    // True means that at least one part was there to be asked, not that it found anything in the
    // entry: the parts' own results are not looked at. Both parts work on the same entry.
    bool any = false;
    if (ColorIOManager* m = manager()) {
        m->load_config(entry);
        any = true;
    }
    if (ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance()) {
        detection->load_config(entry);
        any = true;
    }
    return any;
}

bool ColorIO::save_config(ParserEntry* entry)
{
    bool any = false;
    if (ColorIOManager* m = manager()) {
        m->save_config(entry);
        any = true;
    }
    if (ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance()) {
        detection->save_config(entry);
        any = true;
    }
    return any;
}

// ---- Preference handlers ----------------------------------------------------------------------------

void ColorIO::on_use_ocio_config_file_changed(AppBase& app, const CoreString&, void*)
{
    // The handler reads the new setting from the sender; the event name and the data pointer are
    // not used.
    if (ColorIOManager* m = manager()) m->use_file_config(app.get_use_ocio_config_file());
}

void ColorIO::on_config_file_path_changed(AppBase&, const CoreString&, void*)
{
    if (ColorIOManager* m = manager()) m->update_file_config_path();
}

void ColorIO::on_cdl_library_path_changed(AppBase&, const CoreString&, void*)
{
    if (ColorIOManager* m = manager()) m->update_file_cdl_library_path();
}

// Takes the sender as a plain EventObject because it serves two kinds: the application and the
// ColorIO singleton.
void ColorIO::on_default_color_space_changed(EventObject&, const CoreString&, void*)
{
    if (ColorIOManager* m = manager()) m->update_default_color_space_name();
}

void ColorIO::on_ocio_config_changed(EventObject&, const CoreString&, void*)
{
    // Another configuration may lack colour spaces that the file-format table names. The check
    // reports them in the log and changes no row.
    if (ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance()) detection->check_mappings();
}

void ColorIO::on_color_space_by_extensions_config_file_changed(AppBase& app, const CoreString&, void*)
{
    // The path itself is the switch: an empty one returns to the built-in table, any other asks
    // for the file. use_file_config fetches the path again from the application.
    if (ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance())
        detection->use_file_config(!app.get_color_space_mapping_config_file().is_empty());
}

CoreString ColorIO::get_default_color_space_from_ext(const CoreString& extension) const
{
    ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance();
    // Empty when detection was never started, so a caller can tell this from a found colour space.
    return detection ? detection->get_default_color_space_from_extension(extension) : CoreString();
}

// ---- One-call conversions ------------------------------------------------------------------------------

bool ColorIO::convert_buffer(float* pixels, const unsigned int& width, unsigned int height, const unsigned int& channels,
                             const CoreString& target, const CoreString& source)
{
    // Equal names return false with the pixels untouched, so false can mean "nothing to do" as
    // well as "could not convert". The names are compared as given, before any lookup.
    if (target == source) return false;
    ColorIOConverter converter;
    // The converter takes source before target, the reverse of this signature. A failed configure
    // ends the expression, so the pixels are not touched by an unconfigured converter.
    return converter.configure(source, target) && converter.convert_buffer(pixels, width, height, channels);
}

bool ColorIO::convert_buffers(float* red, float* green, float* blue, float* alpha, const unsigned int& width,
                              unsigned int height, const CoreString& target, const CoreString& source)
{
    // alpha is left out of the test and handed on as it is, null included; the three colour planes
    // are required.
    if (!red || !green || !blue || width == 0 || height == 0 || target == source) return false;
    ColorIOConverter converter;
    return converter.configure(source, target) && converter.convert_buffers(red, green, blue, alpha, width, height);
}

bool ColorIO::convert_CDL_buffers(float* red, float* green, float* blue, float* alpha, const unsigned int& width,
                                  unsigned int height, const CoreString& target, const CoreString& source)
{
    if (!red || !green || !blue || width == 0 || height == 0 || target == source) return false;
    ColorIOConverter converter;
    // Differs from convert_buffers only in the configure step; the pixels then take the same path.
    return converter.configure_CDL(source, target) && converter.convert_buffers(red, green, blue, alpha, width, height);
}

// ---- Questions ---------------------------------------------------------------------------------------------
// Without a manager they answer as if nothing were known.

bool ColorIO::color_space_exists(CoreBasicString name) { return manager() && manager()->color_space_exists(name); }
bool ColorIO::display_view_exists(CoreBasicString name) { return manager() && manager()->display_view_exists(name); }
bool ColorIO::is_legacy_builtin_color_space(CoreBasicString name)
{
    return manager() && manager()->is_legacy_builtin_color_space(name);
}
CoreString ColorIO::convert_legacy_builtin_color_space(CoreBasicString name)
{
    return manager() ? manager()->convert_legacy_builtin_color_space(name) : CoreString();
}
CoreString ColorIO::convert_legacy_preferences_display_color_space_to_display_view(CoreBasicString name)
{
    return manager() ? manager()->convert_legacy_preferences_display_color_space_to_display_view(name) : CoreString();
}
CoreString ColorIO::convert_legacy_widget_display_color_space_to_display_view(CoreBasicString name)
{
    return manager() ? manager()->convert_legacy_widget_display_color_space_to_display_view(name) : CoreString();
}
// Without a manager the name comes back unchanged, not empty, so the result does not prove that
// the name is known.
CoreString ColorIO::get_color_space_from_display_view(CoreBasicString name)
{
    return manager() ? manager()->get_color_space_from_display_view(name) : CoreString(name);
}
unsigned int ColorIO::get_color_space_index(const CoreString& name)
{
    // The largest unsigned value marks "no index". Test for it before using the result as a
    // position.
    return manager() ? manager()->get_color_space_index(name) : 0xFFFFFFFFu;
}
CoreString ColorIO::get_color_space_name(unsigned int index)
{
    return manager() ? manager()->get_color_space_name(index) : CoreString();
}
const CoreBasicArray<CoreString>& ColorIO::get_color_space_names()
{
    return manager() ? manager()->get_color_space_names() : no_names();
}
const CoreBasicArray<CoreString>& ColorIO::get_display_view_names()
{
    return manager() ? manager()->get_display_view_names() : no_names();
}
// Without a manager the two output strings are not written, so they hold whatever the caller put
// there; look at the result first. The two-argument get_default_display_view behaves the same way.
bool ColorIO::get_display_view(const CoreString& display_view, CoreString& display, CoreString& view)
{
    return manager() && manager()->get_display_view(display_view, display, view);
}
CoreString ColorIO::get_default_display_view() { return manager() ? manager()->get_default_display_view() : CoreString(); }
bool ColorIO::get_default_display_view(CoreString& display, CoreString& view)
{
    return manager() && manager()->get_default_display_view(display, view);
}
// Gives the name back as it came when there is no manager. The file-format setters rely on this:
// they can store a colour space early and still keep the text the user gave.
CoreString ColorIO::get_full_color_space_name(const CoreString& name)
{
    return manager() ? manager()->get_full_color_space_name(name) : name;
}
unsigned int ColorIO::get_CDL_index(const CoreString& name) { return manager() ? manager()->get_CDL_index(name) : 0xFFFFFFFFu; }
CoreString ColorIO::get_CDL_name(unsigned int index) { return manager() ? manager()->get_CDL_name(index) : CoreString(); }
const CoreString& ColorIO::get_role_color_space(int role)
{
    return manager() ? manager()->get_role_color_space(role) : no_name();
}
const CoreString& ColorIO::get_ROLE_SCENE_LINEAR() { return manager() ? manager()->get_ROLE_SCENE_LINEAR() : no_name(); }
const CoreString& ColorIO::get_default_color_picker_space_name()
{
    return manager() ? manager()->get_default_color_picking_space_name() : no_name();
}
// Unlike most of the wrappers here, this one and get_default_CDL_name answer with a usable name,
// not an empty string, when there is no manager.
CoreString ColorIO::get_default_color_space_name()
{
    return manager() ? manager()->get_default_color_space_name() : CoreString("linear");
}
CoreString ColorIO::get_default_CDL_name() { return manager() ? manager()->get_default_CDL_name() : CoreString("No CDL"); }
