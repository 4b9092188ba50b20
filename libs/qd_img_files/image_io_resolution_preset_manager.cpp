/*
 * Keeps three preset lists: the built-in one, the one last read from a file, and m_presets, the
 * active copy that callers see. init fills the built-in list, subscribes to the two preference
 * events and publishes; the event handlers later choose which list is copied into m_presets.
 * update_enum then rebuilds the enumeration from that copy and raises the list-changed event. An
 * enumeration value is an index into m_presets, so the two must be changed together.
 */
#include "qd_img_files/image_io_resolution_preset_manager.h"

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

const char* const ImageIOResolutionPresetManager::s_event_list_changed = "EVT_ID_RESOLUTION_PRESET_MANAGER_LIST_CHANGED";
std::unique_ptr<ImageIOResolutionPresetManager> ImageIOResolutionPresetManager::m_instance;

namespace {

const char* const s_fallback_warning =
    "Unable to load the specified resolution presets configuration file, defaulting to Orvanta internal config.\n";

ImageIOResolutionPresetManager::ResolutionPreset make_preset(const CoreString& name, const float& aspect_ratio,
                                                             const int& width, const int& height)
{
    ImageIOResolutionPresetManager::ResolutionPreset preset;
    preset.name = name;
    preset.aspect_ratio = aspect_ratio;
    preset.width = width;
    preset.height = height;
    return preset;
}

// A heading rather than a resolution: the sizes keep their defaults of -1, and update_enum turns
// the name into the label prefix of the presets that follow.
ImageIOResolutionPresetManager::ResolutionPreset make_category(const CoreString& name)
{
    ImageIOResolutionPresetManager::ResolutionPreset preset;
    preset.name = name;
    preset.category = true;
    return preset;
}

// Carries no size and no aspect ratio. Both lists start with it, ahead of the first heading, so it
// has index 0 and a label without a prefix.
ImageIOResolutionPresetManager::ResolutionPreset make_custom() { return make_preset(CoreString("Custom"), 0.0f, -1, -1); }

// The preset's field entry when it holds a value of the kind asked for;
// null (with a warning for a faulty entry) otherwise.
const ParserEntry* field(const ParserGroup& preset, const CoreString& preset_name, const char* name,
                         bool (ParserEntry::*is_kind)(const unsigned int&) const, const char* kind)
{
    // An absent field is normal and stays silent; only one that is present but empty or of another
    // kind is warned about. has_value comes first because the kind test looks at value 0, and
    // further values are ignored.
    const ParserEntry* entry = preset.get_entry(CoreString(name));
    if (!entry) return nullptr;
    if (entry->has_value() && (entry->*is_kind)(0)) return entry;
    CORE_LOG_WARNING("Resolution preset '" << preset_name << "': the entry '" << name << "' does not hold " << kind
                                           << " and was ignored.\n");
    return nullptr;
}

}  // namespace

bool ImageIOResolutionPresetManager::static_init(OfApp* app)
{
    // A later call keeps the existing instance and the application it was made with; the argument
    // is then unused and init runs again.
    if (!m_instance) m_instance = std::make_unique<ImageIOResolutionPresetManager>(app);
    return m_instance->init();
}

// get_instance returns null from here on, until static_init makes a new instance.
void ImageIOResolutionPresetManager::destroy() { m_instance.reset(); }

ImageIOResolutionPresetManager::ImageIOResolutionPresetManager(OfApp* app)
    : m_file_read(false), m_enum(nullptr), m_app(app)
{
}

ImageIOResolutionPresetManager::~ImageIOResolutionPresetManager() = default;

bool ImageIOResolutionPresetManager::init()
{
    if (!m_app) return false;
    // Has to come before use_file_config(false), which copies this list into m_presets.
    init_default_orvanta_config();
    connect(*m_app, CoreString(AppBase::s_event_res_preset_file_use_changed),
            &ImageIOResolutionPresetManager::on_use_config_file_changed, nullptr);
    connect(*m_app, CoreString(AppBase::s_event_res_preset_file_path_changed),
            &ImageIOResolutionPresetManager::on_config_file_path_changed, nullptr);
    // Startup publishes the built-in list. A presets file is read only once one of the two events
    // arrives.
    use_file_config(false);
    return true;
}

unsigned int ImageIOResolutionPresetManager::get_preset_index(const CoreString& name) const
{
    // Compares the bare name, not the "category|preset" label, and the first match wins when two
    // categories share a name. "VGA (640x480)" in the built-in list gives 2, after "Custom" and
    // the heading "Computer".
    for (unsigned int i = 0; i < m_presets.get_count(); ++i)
        if (m_presets[i].name == name) return i;
    return s_no_preset;
}

bool ImageIOResolutionPresetManager::init_default_orvanta_config()
{
    // Clearing first lets init run again without doubling the entries. The order below fixes the
    // indices, and so the enumeration values.
    m_builtin.clear();
    m_builtin.add(make_custom());
    m_builtin.add(make_category("Computer"));
    m_builtin.add(make_preset("VGA (640x480)", 1.0f, 640, 480));
    m_builtin.add(make_preset("SVGA (800x600)", 1.0f, 800, 600));
    m_builtin.add(make_preset("XGA (1024x768)", 1.0f, 1024, 768));
    m_builtin.add(make_category("Video (SD)"));
    // The ratio is that of one pixel: 720 * 0.9 = 648, and 648 / 486 is about 1.33, a 4:3 picture.
    // The wide variant gives 864 / 486, about 1.78. Lookups need the exact name, with its two
    // spaces.
    m_builtin.add(make_preset("NTSC  (720x486)", 0.9f, 720, 486));
    m_builtin.add(make_preset("NTSC wide (720x486)", 1.2f, 720, 486));
    m_builtin.add(make_preset("PAL (720x576)", 1.0667f, 720, 576));
    m_builtin.add(make_preset("PAL wide (720x576)", 1.4222f, 720, 576));
    m_builtin.add(make_category("Digital Video (HD)"));
    m_builtin.add(make_preset("1080p (1920x1080)", 1.0f, 1920, 1080));
    m_builtin.add(make_preset("720p (1280x720)", 1.0f, 1280, 720));
    m_builtin.add(make_category("Film"));
    m_builtin.add(make_preset("4k super 35 full ap (4096x3112)", 1.0f, 4096, 3112));
    m_builtin.add(make_preset("2k super 35 full ap (2048x1556)", 1.0f, 2048, 1556));
    m_builtin.add(make_preset("2K cinemascope (1828x1556)", 1.0f, 1828, 1556));
    m_builtin.add(make_preset("4k cinemascope (3656x3112)", 1.0f, 3656, 3112));
    return true;
}

bool ImageIOResolutionPresetManager::build_from_file(const CoreString& path)
{
    // Stays false on every early return. m_file may then be partly filled, which does not reach
    // callers because m_presets is copied from it only after success.
    m_file_read = false;
    m_file.clear();
    m_file.add(make_custom());
    if (!m_app) return false;
    CoreString file_path = path;
    // Without a path from the preference, the object-model variable QD_RESOLUTION_PRESET may name
    // the file; if that is empty too, the read fails.
    if (file_path.is_empty()) {
        if (const OfVars* vars = m_app->get_factory().find_vars())
            if (const OfAttr* variable = vars->get(CoreString("QD_RESOLUTION_PRESET")))
                file_path = variable->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
        if (file_path.is_empty()) return false;
    }
    if (!SysFilesystem::file_exists(file_path)) return false;
    ParserFile file(file_path);
    if (!file.read(CoreString(), CoreString(), nullptr)) return false;
    const ParserGroup& root = file.get_root();
    for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
        ParserEntry* category = root.get_entry(i);
        if (!category) continue;
        // A top-level entry without a value rejects the whole file, whereas one whose value is not
        // a group is merely skipped.
        if (!category->has_value()) return false;
        if (!category->is_value_group(0) || !category->get_group(0)) continue;
        // The heading is added before its presets are looked at, so a category without usable
        // presets still takes an index in the list.
        m_file.add(make_category(CoreString(category->get_name().get_data())));
        const ParserGroup& presets = *category->get_group(0);
        for (unsigned int j = 0; j < presets.get_entry_count(); ++j) {
            ParserEntry* entry = presets.get_entry(j);
            if (!entry || !entry->has_value() || !entry->is_value_group(0) || !entry->get_group(0)) continue;
            const ParserGroup& group = *entry->get_group(0);
            const CoreString& name = entry->get_name();
            // A label is text: a quoted name that holds a NUL ends there, so
            // two names that show the same are one label.
            ResolutionPreset preset = make_preset(CoreString(name.get_data()), 0.0f, -1, -1);
            // Each field overrides a default only when valid. An entry "hd_full" with display_name
            // "Full HD", width 1920 and height 1080 becomes "Full HD", 1920 x 1080, with the
            // aspect ratio left at 0.
            if (const ParserEntry* e = field(group, name, "display_name", &ParserEntry::is_value_string, "a string"))
                preset.name = CoreString(e->get_string(0).get_data());
            if (const ParserEntry* e = field(group, name, "aspect_ratio", &ParserEntry::is_value_double, "a number"))
                preset.aspect_ratio = static_cast<float>(e->get_double(0));
            if (const ParserEntry* e = field(group, name, "width", &ParserEntry::is_value_int, "an integer"))
                preset.width = e->get_int(0);
            if (const ParserEntry* e = field(group, name, "height", &ParserEntry::is_value_int, "an integer"))
                preset.height = e->get_int(0);
            m_file.add(preset);
        }
    }
    // Set only after the whole file was walked. A file with no categories also succeeds and yields
    // just "Custom".
    m_file_read = true;
    return true;
}

void ImageIOResolutionPresetManager::read_file_or_builtin(const CoreString& path)
{
    if (build_from_file(path)) {
        // A copy, so a later read that fails can refill m_file without disturbing the active list
        // before the built-in one replaces it.
        m_presets = m_file;
        return;
    }
    CORE_LOG_WARNING(s_fallback_warning);
    m_presets = m_builtin;
}

void ImageIOResolutionPresetManager::use_file_config(const bool& use)
{
    if (!m_app) return;
    if (!use) {
        // m_file is left as it is; only the active copy changes.
        m_presets = m_builtin;
    } else {
        const CoreString& path = m_app->get_resolution_preset_config_file();
        if (!m_file_read || !path.is_empty()) read_file_or_builtin(path);
    }
    update_enum();
}

void ImageIOResolutionPresetManager::update_file_config_path()
{
    // While the file preference is off, a new path neither reads anything nor raises the event.
    if (!m_app || !m_app->get_use_resolution_preset_config_file()) return;
    read_file_or_builtin(m_app->get_resolution_preset_config_file());
    update_enum();
}

void ImageIOResolutionPresetManager::update_enum()
{
    if (!m_app) return;
    // Created on first use and then reused, so later updates change the same enumeration object
    // instead of adding another.
    if (!m_enum) m_enum = m_app->get_factory().add_enum(CoreString("resolution_preset"), 0xFFFFFFFFu);
    if (!m_enum) return;
    m_enum->remove_all_values();
    // Must match the '|' appended to the prefix below, which divides category from preset in the
    // label.
    m_enum->set_separator('|');
    CoreString prefix;
    CoreVector<CoreString> labels;
    CoreVector<int> values;
    for (unsigned int i = 0; i < m_presets.get_count(); ++i) {
        const ResolutionPreset& preset = m_presets[i];
        // Headings yield no value of their own. Underscores become spaces in the category only:
        // "My_Film" with the preset "full_hd" gives "My Film|full_hd".
        if (preset.category) {
            prefix = preset.name;
            prefix += "|";
            prefix.replace('_', ' ');
            continue;
        }
        const CoreString label = prefix + preset.name;
        if (labels.exists(label) || m_enum->find_label_index(label) < m_enum->get_value_count()) {
            CORE_LOG_WARNING("Duplicate resolution preset :'" << label
                                                              << "'' is already defined in the current configuration.\n");
            // The first preset with a label keeps it. A skipped one remains in m_presets, so the
            // indices of those after it do not shift.
            continue;
        }
        labels.add(label);
        // The value is the list index, not the position in the enumeration. As headings are
        // skipped, the built-in "SVGA (800x600)" is the third label but has value 3.
        values.add(static_cast<int>(i));
    }
    m_enum->add_values(labels, values);
    // Raised last, so that listeners find both the list and the enumeration already updated.
    raise_event(CoreString(s_event_list_changed));
}

void ImageIOResolutionPresetManager::on_use_config_file_changed(AppBase& app, const CoreString&, void*)
{
    // The current setting is read from the application that raised the event, as the event's own
    // arguments are not used.
    use_file_config(app.get_use_resolution_preset_config_file());
}

void ImageIOResolutionPresetManager::on_config_file_path_changed(AppBase&, const CoreString&, void*)
{
    update_file_config_path();
}
