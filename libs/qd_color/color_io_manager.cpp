// The manager's life cycle, the choice of configuration, the scene-linear
// colour space, roles and the stored settings.
#include "qd_color/color_io_manager.h"

#include <functional>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_color/color_io.h"
#include "qd_color/private/color_support.h"
#include "qd_of/of_app.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using color_support::log_ocio_exception;

// The single manager of the process, made by static_init and dropped by destroy. The
// configurations it edits stay private to it; other threads get only the snapshots that
// make_current and publish_cdl_config store, so an edit shows outside only after one of these has
// run.
std::shared_ptr<ColorIOManager> ColorIOManager::s_instance;
// Static, so every instance shares it and copy_from leaves it alone.
// update_default_color_space_name replaces it, and roles without a colour space of their own fall
// back on it.
CoreString ColorIOManager::s_default_color_space_name("linear");
CoreString ColorIOManager::s_default_color_picking_space_name("sRGB");
CoreString ColorIOManager::s_default_CDL_name("No CDL");

namespace {

// Stored in m_file_config_path in place of a path when the configuration came from the "OCIO"
// variable. set_default_color_space_name compares against it to decide where to read the
// configuration again.
const char* const s_from_env = "FROM_ENV";
const char* const s_linear_description = "Scene-linear, high dynamic range. Used for rendering and compositing.";

void raise(const char* event) { ColorIO::get_instance()->raise_event(CoreString(event)); }

// A configuration file that is not a regular file (a FIFO would block the
// reader for ever, a device would never end) is not read.
bool is_readable_config(const CoreString& path)
{
    // A path that names nothing passes too: OpenColorIO is then left to fail on it, and both
    // callers catch and log that exception. Only something that exists and is not a regular file
    // is turned away.
    return !SysFilesystem::file_exists(path) || SysFilesystem::is_regular_file(path);
}

// The configuration that the preferences name, or the one of "OCIO", made
// fresh for a look-up; empty (the failure logged as a warning) when none.
ColorIOManager::ConstConfigPtr make_config_from_preference(const CoreString& path, const bool& from_env_only)
{
    // A preference file that exists but cannot be parsed ends in the catch and gives an empty
    // pointer; the variable is tried only when the preference is not a regular file or
    // from_env_only is set.
    try {
        if (!from_env_only && SysFilesystem::is_regular_file(path)) return OCIO::Config::CreateFromFile(path.get_data());
        const CoreString variable = sys_get_env("OCIO");
        if (!variable.is_empty() && is_readable_config(variable)) {
            ColorIOManager::ConstConfigPtr config = OCIO::Config::CreateFromEnv();
            // A configuration without a single colour space counts as none, so that callers fall
            // back on their defaults rather than search an empty one.
            if (config && config->getNumColorSpaces() > 0) return config;
        }
    } catch (const OCIO::Exception& e) {
        log_ocio_exception(CoreLogHandler::LEVEL_WARNING, e);
    }
    return nullptr;
}

// The default scene-linear colour space the manager adds to a configuration.
OCIO::ColorSpaceRcPtr make_linear_space(const char* name, const char* family)
{
    // No transform is set on the space, so OpenColorIO treats it as identical to the
    // configuration's reference space: converting between the two changes nothing.
    OCIO::ColorSpaceRcPtr space = OCIO::ColorSpace::Create();
    space->setName(name);
    space->setFamily(family);
    space->setDescription(s_linear_description);
    space->setBitDepth(OCIO::BIT_DEPTH_F32);
    space->setAllocation(OCIO::ALLOCATION_LG2);
    // With the LG2 allocation the two values are base-2 exponents: the covered range runs from
    // 2^-15, about 0.00003, to 2^6, which is 64. The built-in record in
    // set_default_color_space_name repeats both numbers, so change them together.
    const float vars[2] = {-15.0f, 6.0f};
    space->setAllocationVars(2, vars);
    return space;
}

// Checks a configuration made by make; the failure is logged.
bool check_config(const std::function<OCIO::ConstConfigRcPtr()>& make)
{
    // The call to make is inside the try because reading the configuration can throw just as
    // validating it can. The configuration itself is thrown away; only the verdict is kept.
    try {
        make()->validate();
        return true;
    } catch (const OCIO::Exception& e) {
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        return false;
    }
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------------------

bool ColorIOManager::static_init(OfApp* app)
{
    // A second call keeps the existing instance, and with it the application it was made for; app
    // is then not used. init runs every time, so it has to cope with enumerations that are already
    // filled.
    if (!s_instance) s_instance = std::make_unique<ColorIOManager>(app);
    return s_instance->init();
}

// Drops only this owner. The manager is destroyed once no other shared pointer holds it, while
// get_instance gives null at once.
void ColorIOManager::destroy() { s_instance.reset(); }

ColorIOManager::ColorIOManager(OfApp* app)
    : m_builtin_valid(false),
      m_file_valid(false),
      m_cdl_valid(false),
      m_color_space_enum(nullptr),
      m_color_picking_enum(nullptr),
      m_view_transform_enum(nullptr),
      m_internal_color_space_enum(nullptr),
      m_cdl_enum(nullptr),
      m_app(app),
      m_roles_enum(nullptr),
      m_current(CURRENT_NONE)
{
    color_support::install_ocio_logging();
    // The order matters: entry 0 is the name given to a linear space that has to be created, while
    // both entries are accepted when a file configuration is searched for one it already has.
    m_linear_names.add(BUILTIN_LINEAR);
    m_linear_names.add(CoreString("scene_linear"));
    // One entry for each role, so that set_role_color_space can assign by role number without
    // growing the list.
    for (int i = 0; i < ROLE_COUNT; ++i) m_role_color_spaces.add(s_default_color_space_name);
}

// The members have no initial values here; copy_from has to assign each of them, or flags and raw
// pointers would be left undefined. A new member must therefore be added there as well.
ColorIOManager::ColorIOManager(const ColorIOManager& other) { copy_from(other); }
// Moving copies as well, so the source stays fully usable afterwards.
ColorIOManager::ColorIOManager(ColorIOManager&& other) noexcept { copy_from(other); }
ColorIOManager& ColorIOManager::operator=(const ColorIOManager& other)
{
    if (this != &other) copy_from(other);
    return *this;
}
ColorIOManager& ColorIOManager::operator=(ColorIOManager&& other) noexcept
{
    if (this != &other) copy_from(other);
    return *this;
}
ColorIOManager::~ColorIOManager() = default;

// The configurations are shared, not duplicated.
void ColorIOManager::copy_from(const ColorIOManager& other)
{
    // Both managers then point at the same editable configuration: a colour space added through
    // one is seen by the other, though a published snapshot does not change.
    m_builtin_config = other.m_builtin_config;
    m_builtin_color_spaces = other.m_builtin_color_spaces;
    m_builtin_valid = other.m_builtin_valid;
    m_file_config = other.m_file_config;
    m_file_config_path = other.m_file_config_path;
    m_file_valid = other.m_file_valid;
    m_cdl_config = other.m_cdl_config;
    m_cdl_list = other.m_cdl_list;
    m_cdl_library = other.m_cdl_library;
    m_cdl_valid = other.m_cdl_valid;
    // Loaded and stored rather than assigned, because the holder contains a mutex and cannot be
    // copied. Each side is locked only for its own step.
    m_current_config.store(other.m_current_config.load());
    m_color_space_names = other.m_color_space_names;
    m_display_view_names = other.m_display_view_names;
    m_cdl_names = other.m_cdl_names;
    m_color_space_enum = other.m_color_space_enum;
    m_color_picking_enum = other.m_color_picking_enum;
    m_view_transform_enum = other.m_view_transform_enum;
    m_internal_color_space_enum = other.m_internal_color_space_enum;
    m_cdl_enum = other.m_cdl_enum;
    m_app = other.m_app;
    m_scene_linear_name = other.m_scene_linear_name;
    m_linear_names = other.m_linear_names;
    m_roles_enum = other.m_roles_enum;
    m_role_color_spaces = other.m_role_color_spaces;
    m_current = other.m_current;
    m_cdl_snapshot.store(other.m_cdl_snapshot.load());
}

// Gets the manager ready in a fixed order: enumerations, roles, built-in configuration, CDL
// configuration, and last the choice of the built-in one, which publishes the first snapshot.
// Returns true only when both built-in configurations were made, but carries on after a failure so
// that the rest is still set up.
bool ColorIOManager::init()
{
    // Without an application no enumeration is registered and no configuration is made. The
    // enumeration pointers stay null, which is why later code tests m_roles_enum before it uses
    // it.
    if (!m_app) {
        update_enums_and_lists();
        update_CDL_enums_and_lists();
        return true;
    }
    OfObjectFactory& factory = m_app->get_factory();
    const unsigned int invalid = 0xFFFFFFFFu;
    m_color_space_enum = factory.add_enum("color_space", invalid);
    // Colour space names carry their family in front, as in "Orvanta|linear", and the separator
    // tells the enumeration where to split them.
    m_color_space_enum->set_separator(FAMILY_SEPARATOR);
    m_internal_color_space_enum = factory.add_enum("internal_color_space", invalid);
    m_internal_color_space_enum->set_separator(FAMILY_SEPARATOR);
    m_color_picking_enum = factory.add_enum("color_picking", invalid);
    m_color_picking_enum->set_separator(FAMILY_SEPARATOR);
    m_view_transform_enum = factory.add_enum("view_transform", invalid);
    m_cdl_enum = factory.add_enum("color_decision_list", invalid);
    m_roles_enum = factory.add_enum("roles_enum", invalid);

    // A second start-up finds the enumeration filled: its eight roles are
    // made again rather than added twice.
    m_roles_enum->remove_all_values();
    // Roles are added in ascending order, so a value's index equals its role number. The loops
    // that pass an index to set_role_color_space rely on this.
    for (int role = 0; role < ROLE_COUNT; ++role)
        m_roles_enum->add_value(CoreString(get_role_name(static_cast<Role>(role))), role);
    // On a first start nothing is published yet, so roles not found in a preferred file
    // configuration get the default name here. use_file_config below sets them again once the
    // built-in configuration is current.
    for (unsigned int i = 0; i < m_roles_enum->get_value_count(); ++i) set_role_color_space(static_cast<int>(i));

    const bool builtin = init_default_orvanta_config();
    if (!builtin) CORE_LOG_ERROR("Color Management: failed to create Orvanta built-in color space configuration.\n");
    const bool cdl = init_default_CDL_orvanta_config();
    update_CDL_enums_and_lists();
    if (!cdl) CORE_LOG_ERROR("Color Management: failed to create Orvanta built-in CDL configuration.\n");
    // Starts on the built-in configuration whatever the preference says; load_config is where a
    // preferred file is taken up.
    use_file_config(false);
    return builtin && cdl;
}

ColorIOManager::ConstConfigPtr ColorIOManager::get_config() const { return m_current_config.load(); }

ColorIOManager::ConstConfigPtr ColorIOManager::get_CDL_config() const { return m_cdl_snapshot.load(); }

// The snapshot is tested as well as the choice, so an empty one never counts as the built-in
// configuration.
bool ColorIOManager::is_using_orvanta_config() const { return m_current == CURRENT_BUILTIN && get_config(); }

// Settles which configuration is in use and publishes a copy of it. When the chosen one does not
// exist, the choice becomes CURRENT_NONE and readers get an empty pointer, so m_current and the
// snapshot always agree.
void ColorIOManager::make_current(const Current& which)
{
    Current chosen = which;
    // Without a file configuration the built-in one stays in use.
    if (chosen == CURRENT_FILE && !m_file_config) chosen = CURRENT_BUILTIN;
    const ConfigPtr& source = chosen == CURRENT_FILE ? m_file_config : m_builtin_config;
    m_current = source ? chosen : CURRENT_NONE;
    // Readers get a copy that nothing edits afterwards.
    m_current_config.store(source ? ConstConfigPtr(source->createEditableCopy()) : ConstConfigPtr());
}

// To be called after each edit of a configuration. When the edited one is not current nothing is
// published, and the edit is picked up when make_current next chooses it.
void ColorIOManager::republish(const Current& which)
{
    if (m_current == which) make_current(which);
}

void ColorIOManager::publish_cdl_config()
{
    // Follows the same rule as make_current: readers get a copy, and an empty pointer when there
    // is no CDL configuration.
    m_cdl_snapshot.store(m_cdl_config ? ConstConfigPtr(m_cdl_config->createEditableCopy()) : ConstConfigPtr());
}

// ---- Choice of configuration ----------------------------------------------------------------

bool ColorIOManager::validate_ocio_config(const ConstConfigPtr& config)
{
    // An empty configuration is refused without a log entry. The callers in these methods ignore
    // the result: they run the check for its log entries, and a configuration that fails it still
    // stays in use.
    if (!config) return false;
    try {
        config->validate();
        return true;
    } catch (const OCIO::Exception& e) {
        CORE_LOG_ERROR("Color Management: invalid OCIO configuration.\n");
        log_ocio_exception(CoreLogHandler::LEVEL_ERROR, e);
        return false;
    }
}

// Tries the preferred file first and the "OCIO" variable only when that path is not a regular
// file. A regular file that fails its check is not replaced by the variable's configuration. Does
// not make anything current: the caller does that when the result is true.
bool ColorIOManager::build_from_file(const CoreString& path)
{
    if (!m_app) return false;
    bool result = false;
    if (SysFilesystem::is_regular_file(path)) {
        m_file_config_path = path;
        // Only checked here; set_default_color_space_name makes the file configuration.
        m_file_valid = check_config([&path] { return OCIO::Config::CreateFromFile(path.get_data()); });
        if (m_file_valid) {
            // Passes on the preference rather than true, so with the preference off this sets up
            // the built-in linear space and makes no file configuration. use_file_config for that
            // reason calls it again with true.
            set_default_color_space_name(m_app->get_use_ocio_config_file());
            result = true;
        }
    } else {
        // An empty path means that no file was chosen, which is normal and gives no warning.
        if (!path.is_empty()) {
            if (SysFilesystem::file_exists(path))
                CORE_LOG_WARNING("Color Management: OCIO configuration file '" << path
                                                                                << "' is not a regular file: it is not read.\n");
            else
                CORE_LOG_WARNING("Color Management: OCIO configuration file '" << path << "' not found.\n");
            m_file_valid = false;
        }
        const CoreString value = sys_get_env("OCIO");
        if (!value.is_empty() && !is_readable_config(value)) {
            CORE_LOG_WARNING("Color Management: OCIO configuration file '"
                             << value << "' from environment variable OCIO is not a regular file: it is not read.\n");
        } else if (!value.is_empty()) {
            CORE_LOG_WARNING("Color Management: defaulting to configuration file '"
                             << value << "' from environment variable OCIO.\n");
            m_file_valid = check_config([] { return OCIO::Config::CreateFromEnv(); });
            if (m_file_valid) {
                // The marker is stored only after the check has passed, so a failed variable
                // leaves the earlier path in place.
                m_file_config_path = s_from_env;
                set_default_color_space_name(m_app->get_use_ocio_config_file());
                result = true;
            }
        }
    }
    // Roles are looked up again even after a failure, because they may still name colour spaces of
    // the earlier configuration. Without an application there is no enumeration, hence the test.
    if (m_roles_enum)
        for (unsigned int i = 0; i < m_roles_enum->get_value_count(); ++i) set_role_color_space(static_cast<int>(i));
    return result;
}

void ColorIOManager::use_file_config(const bool& use)
{
    if (!m_app) return;
    if (use) {
        const CoreString& preference = m_app->get_ocio_config_file();
        // The file is checked again only when it changed or failed before. For example, a second
        // call with the same valid path skips build_from_file, whereas a configuration taken from
        // the variable is stored under the marker, differs from the preference and is built anew.
        if (!(m_file_valid && preference == m_file_config_path) && !build_from_file(preference)) {
            if (!m_file_config_path.is_empty())
                CORE_LOG_WARNING("Color Management: OCIO configuration file '"
                                 << m_file_config_path << "' not found. Defaulting to Orvanta built-in configuration.\n");
            make_current(CURRENT_BUILTIN);
            validate_ocio_config(get_config());
            return;
        }
        // Must come before make_current: this is the step that creates m_file_config, and without
        // it make_current would fall back to the built-in one.
        if (m_file_valid || m_app->get_ocio_config_file() == m_file_config_path) set_default_color_space_name(true);
        make_current(CURRENT_FILE);
    } else {
        // Made only when missing, so custom colour spaces already added to the built-in
        // configuration survive switching to a file and back.
        if (!m_builtin_valid) init_default_orvanta_config();
        set_default_color_space_name(false);
        make_current(CURRENT_BUILTIN);
    }
    validate_ocio_config(get_config());
    if (!m_cdl_valid) init_default_CDL_orvanta_config();
    if (m_roles_enum)
        for (unsigned int i = 0; i < m_roles_enum->get_value_count(); ++i) set_role_color_space(static_cast<int>(i));
    const bool rebuilt = update_enums_and_lists();
    update_CDL_enums_and_lists();
    // Raised last, after the colour space and CDL lists are both up to date, so that a listener
    // reading them finds the new names; skipped when the lists did not change.
    if (rebuilt) raise(ColorIO::s_event_lut_list_changed);
}

void ColorIOManager::update_file_config_path()
{
    if (!m_app) return;
    if (!m_app->get_use_ocio_config_file()) {
        set_default_color_space_name(false);
        return;
    }
    if (build_from_file(m_app->get_ocio_config_file())) {
        make_current(CURRENT_FILE);
    } else {
        set_default_color_space_name(false);
        make_current(CURRENT_BUILTIN);
        // Dropped so that a later request for the file configuration falls back to the built-in
        // one instead of reviving the previous file.
        m_file_config.reset();
    }
    validate_ocio_config(get_config());
    if (m_roles_enum)
        for (unsigned int i = 0; i < m_roles_enum->get_value_count(); ++i) set_role_color_space(static_cast<int>(i));
    if (update_enums_and_lists()) raise(ColorIO::s_event_lut_list_changed);
}

// ---- Stored settings -----------------------------------------------------------------------

namespace {

enum class ValueKind { TEXT, WHOLE, NUMBER };

// The first of the record's values from first on (one kind each) that is not
// of its kind, with what it should be; -1 when all are. A NaN is no number.
int value_of_wrong_kind(const ParserEntry& item, const unsigned int& first, const std::vector<ValueKind>& kinds,
                        const char*& expected)
{
    // The index returned counts from the start of the record, not from first. With first at 1 and
    // a text where the bit depth belongs, k is 1 and the result is 2, with "a whole number" as the
    // expectation. expected is left untouched when all values fit.
    for (unsigned int k = 0; k < kinds.size(); ++k) {
        const unsigned int i = first + k;
        // Values that are missing pass as correct; both callers check the count beforehand.
        if (i >= item.get_value_count()) break;
        const bool fits = kinds[k] == ValueKind::TEXT    ? item.is_value_string(i)
                          : kinds[k] == ValueKind::WHOLE ? item.is_value_int(i)
                                                         : item.is_value_double(i);
        if (fits) continue;
        expected = kinds[k] == ValueKind::TEXT ? "a text" : kinds[k] == ValueKind::WHOLE ? "a whole number" : "a number";
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool ColorIOManager::load_config(ParserEntry* entry)
{
    // An entry that is missing or holds no group is not an error: the reading is skipped, and the
    // configuration is still chosen and the lists refreshed below.
    if (entry && entry->has_value() && entry->is_value_group(0)) {
        ParserGroup* group = entry->get_group(0);
        for (unsigned int i = 0; group && i < group->get_entry_count(); ++i) {
            ParserEntry* item = group->get_entry(i);
            if (!item) continue;
            const unsigned int count = item->get_value_count();
            // A record without a text as its name is passed over silently, since the warnings
            // below identify a record by that name.
            if (item->is_named("space") && count > 0 && item->is_value_string(0)) {
                // A record needs its name, LUT path, bit depth, allocation
                // and three allocation variables.
                if (count < 7) {
                    CORE_LOG_WARNING("Color Management: custom color space '" << item->get_string(0)
                                     << "' has too few values in the preferences and was ignored.\n");
                    continue;
                }
                const char* expected = nullptr;
                // Checked before any value is read, so a record is taken whole or not at all; one
                // bad record does not stop the ones after it.
                const int wrong = value_of_wrong_kind(*item, 1,
                                                      {ValueKind::TEXT, ValueKind::WHOLE, ValueKind::WHOLE,
                                                       ValueKind::NUMBER, ValueKind::NUMBER, ValueKind::NUMBER},
                                                      expected);
                if (wrong >= 0) {
                    CORE_LOG_WARNING("Color Management: custom color space '"
                                     << item->get_string(0) << "' was ignored: its value " << wrong
                                     << " in the preferences is not " << expected << ".\n");
                    continue;
                }
                ColorSpaceDef def;
                def.name = item->get_string(0);
                def.lut_file = item->get_string(1);
                def.bit_depth = item->get_int(2);
                def.allocation = item->get_int(3);
                for (unsigned int v = 0; v < 3; ++v) def.allocation_vars[v] = static_cast<float>(item->get_double(4 + v));
                // The two CDL fields are optional. A record with 7 values is accepted and leaves
                // both empty, and so does a value here that is not a text.
                if (count >= 8 && item->is_value_string(7)) def.cdl_file = item->get_string(7);
                if (count >= 9 && item->is_value_string(8)) def.cdl_id = item->get_string(8);
                def.builtin = false;
                m_builtin_color_spaces.add(def);
            } else if (item->is_named("CDL") && count == 13 && item->is_value_string(0)) {
                const char* expected = nullptr;
                std::vector<ValueKind> kinds(12, ValueKind::NUMBER);
                // Of the twelve values after the name, the first two are the file and the id; the
                // other ten are numbers.
                kinds[0] = kinds[1] = ValueKind::TEXT;
                const int wrong = value_of_wrong_kind(*item, 1, kinds, expected);
                if (wrong >= 0) {
                    CORE_LOG_WARNING("Color Management: custom CDL '" << item->get_string(0) << "' was ignored: its value "
                                                                     << wrong << " in the preferences is not "
                                                                     << expected << ".\n");
                    continue;
                }
                ColorDecisionListDef def;
                def.name = item->get_string(0);
                def.file = item->get_string(1);
                def.cdl_id = item->get_string(2);
                for (unsigned int v = 0; v < 3; ++v) {
                    // The values are stored triple by triple, not channel by channel. For the
                    // second channel, v = 1, the slope is value 4, the offset value 7 and the
                    // power value 10.
                    def.slope[v] = static_cast<float>(item->get_double(3 + v));
                    def.offset[v] = static_cast<float>(item->get_double(6 + v));
                    def.power[v] = static_cast<float>(item->get_double(9 + v));
                }
                def.saturation = static_cast<float>(item->get_double(12));
                def.builtin = false;
                m_cdl_list.add(def);
            }
        }
    }
    // The records are registered before a configuration is made current, so that the snapshot
    // published below already contains them.
    add_custom_luts_to_orvanta_config(m_builtin_color_spaces);
    add_custom_CDLs_to_orvanta_config(m_cdl_list);
    bool result = false;
    if (m_app && m_app->get_use_ocio_config_file()) {
        result = build_from_file(m_app->get_ocio_config_file());
        // A file that cannot be used leaves the built-in configuration current, and the result
        // tells the caller so.
        make_current(result ? CURRENT_FILE : CURRENT_BUILTIN);
    } else {
        make_current(CURRENT_BUILTIN);
    }
    if (update_enums_and_lists()) raise(ColorIO::s_event_lut_list_changed);
    update_CDL_enums_and_lists();
    return result;
}

bool ColorIOManager::save_config(ParserEntry* entry)
{
    if (!entry) return false;
    // Emptied before the search for custom records, so after a result of false the entry holds no
    // stale records.
    entry->reset();
    bool custom = false;
    for (const ColorSpaceDef& def : m_builtin_color_spaces) custom = custom || !def.builtin;
    for (const ColorDecisionListDef& def : m_cdl_list) custom = custom || !def.builtin;
    if (!custom) return false;
    ParserGroup* group = entry->is_group() ? entry->get_group(0) : entry->add_group(nullptr);
    for (const ColorSpaceDef& def : m_builtin_color_spaces) {
        // The manager makes its own records again at each start; storing them would bring them
        // back as custom ones, because load_config marks everything it reads that way.
        if (def.builtin) continue;
        ParserEntry* item = group->add_entry("space");
        // The order is the format that load_config reads by position: four fields, three
        // allocation variables and two CDL fields, nine values in all. A new value can only go at
        // the end without making stored preferences unreadable.
        item->add_string(def.name);
        item->add_string(def.lut_file);
        item->add_int(def.bit_depth);
        item->add_int(def.allocation);
        for (const float& v : def.allocation_vars) item->add_double(v);
        item->add_string(def.cdl_file);
        item->add_string(def.cdl_id);
    }
    for (const ColorDecisionListDef& def : m_cdl_list) {
        if (def.builtin) continue;
        ParserEntry* item = group->add_entry("CDL");
        // Exactly 13 values must be written, since load_config accepts no other count for a CDL.
        item->add_string(def.name);
        item->add_string(def.file);
        item->add_string(def.cdl_id);
        for (const float& v : def.slope) item->add_double(v);
        for (const float& v : def.offset) item->add_double(v);
        for (const float& v : def.power) item->add_double(v);
        item->add_double(def.saturation);
    }
    return true;
}

// ---- Scene-linear colour space and roles ------------------------------------------------------

void ColorIOManager::set_default_color_space_name(bool use_file)
{
    if (use_file && m_file_valid) {
        const ConstConfigPtr made =
            m_file_config_path == s_from_env
                ? make_config_from_preference(CoreString(), true)
                : make_config_from_preference(m_app ? m_app->get_ocio_config_file() : CoreString(), false);
        bool found = false;
        if (made) {
            // getColorSpace accepts a role as well as a name, so this gives the space the role
            // points to, or null when the configuration does not assign it.
            OCIO::ConstColorSpaceRcPtr scene = made->getColorSpace(OCIO::ROLE_SCENE_LINEAR);
            if (scene) {
                m_scene_linear_name = scene->getName();
                found = true;
            }
            // An editable copy is needed because a linear space may be added below. It replaces
            // the previous file configuration, along with anything added to that one.
            m_file_config = made->createEditableCopy();
            for (int i = 0; !found && i < m_file_config->getNumColorSpaces(); ++i) {
                const CoreString name(m_file_config->getColorSpaceNameByIndex(i));
                if (m_linear_names.exists(name)) {
                    m_scene_linear_name = name;
                    found = true;
                }
            }
        }
        if (!found) {
            CORE_LOG_INFO("Color Management: no default 'linear' color space has been found, creating one.\n");
            // Set before the space is added; if adding fails, the exception is logged and this
            // name remains in use.
            m_scene_linear_name = m_linear_names[0];
            if (m_file_config) {
                const CoreString clash = color_support::find_case_clash(*m_file_config, m_linear_names[0]);
                if (!clash.is_empty()) {
                    // Taken as the scene-linear space: a second one of that name cannot exist.
                    CORE_LOG_WARNING("Color Management: color space '" << m_linear_names[0]
                                     << "' was not created: its name differs only by case from '" << clash << "'.\n");
                    m_scene_linear_name = clash;
                } else {
                    try {
                        m_file_config->addColorSpace(make_linear_space(m_linear_names[0].get_data(), ""));
                    } catch (const OCIO::Exception& e) {
                        log_ocio_exception(CoreLogHandler::LEVEL_WARNING, e);
                    }
                }
            }
        }
        if (m_file_config) validate_ocio_config(m_file_config);
        republish(CURRENT_FILE);
    } else {
        if (m_builtin_config) {
            const char* name = BUILTIN_LINEAR.get_data();
            const CoreString clash = color_support::find_case_clash(*m_builtin_config, BUILTIN_LINEAR);
            OCIO::ConstColorSpaceRcPtr existing = m_builtin_config->getColorSpace(name);
            if (!clash.is_empty()) {
                CORE_LOG_WARNING("Color Management: color space '" << BUILTIN_LINEAR
                                 << "' was not created: its name differs only by case from '" << clash << "'.\n");
            } else if (!existing) {
                try {
                    m_builtin_config->addColorSpace(make_linear_space(name, BUILTIN_FAMILY.get_data()));
                    m_builtin_config->addDisplayView(BUILTIN_FAMILY.get_data(), name, name, "");
                    // Configuration checkers want a scene-linear role.
                    m_builtin_config->setRole(OCIO::ROLE_SCENE_LINEAR, name);
                } catch (const OCIO::Exception& e) {
                    log_ocio_exception(CoreLogHandler::LEVEL_WARNING, e);
                }
                validate_ocio_config(m_builtin_config);
                ColorSpaceDef def;
                def.name = BUILTIN_LINEAR;
                def.bit_depth = OCIO::BIT_DEPTH_F32;
                def.allocation = OCIO::ALLOCATION_LG2;
                def.allocation_vars[0] = -15.0f;
                def.allocation_vars[1] = 6.0f;
                def.builtin = true;
                // A configuration made again does not list its linear record twice.
                for (unsigned int i = m_builtin_color_spaces.get_count(); i-- > 0;)
                    if (m_builtin_color_spaces[i].builtin && m_builtin_color_spaces[i].name == BUILTIN_LINEAR)
                        m_builtin_color_spaces.remove(i);
                // Kept at the front of the list, ahead of the custom records that load_config
                // appends.
                m_builtin_color_spaces.insert(def, 0);
            }
        }
        m_scene_linear_name = BUILTIN_LINEAR;
        republish(CURRENT_BUILTIN);
    }
    raise(ColorIO::s_event_role_scene_linear_changed);
}

void ColorIOManager::update_default_color_space_name()
{
    if (!m_app) return;
    const ConstConfigPtr current = get_config();
    const CoreString& preference = m_app->get_scene_color_space_name();
    bool has = false;
    if (current && !preference.is_empty()) {
        try {
            // The preference counts only if the current configuration knows it, as a colour space
            // or as a role. Otherwise the scene-linear name takes over, so the default does not
            // name a space from a configuration no longer in use.
            has = current->getColorSpace(preference.get_data()) != nullptr;
        } catch (const OCIO::Exception&) {
            has = false;
        }
    }
    s_default_color_space_name = has ? preference : m_scene_linear_name;
}

// Looks the role up in the preferred file configuration, made afresh here and independent of the
// published one, so the result does not depend on whether that file is current yet. Without one,
// or when it lacks the role, the default colour space is used.
void ColorIOManager::set_role_color_space(int role)
{
    if (role < 0 || role >= ROLE_COUNT) return;
    ConstConfigPtr made;
    if (m_app && m_app->get_use_ocio_config_file()) made = make_config_from_preference(m_app->get_ocio_config_file(), false);
    if (made) {
        const CoreString label = m_roles_enum && static_cast<unsigned int>(role) < m_roles_enum->get_value_count()
                                     ? m_roles_enum->get_label(static_cast<unsigned int>(role))
                                     : CoreString(get_role_name(static_cast<Role>(role)));
        OCIO::ConstColorSpaceRcPtr space = made->getColorSpace(label.get_data());
        // Colour picking has a second chance: a configuration that does not assign this role but
        // has a space called "sRGB" uses that one.
        if (!space && role == ROLE_COLOR_PICKING) space = made->getColorSpace(s_default_color_picking_space_name.get_data());
        if (space) {
            m_role_color_spaces[role] = CoreString::after_first(CoreBasicString(space->getName()), FAMILY_SEPARATOR);
            return;
        }
    }
    m_role_color_spaces[role] = s_default_color_space_name;
    // Without a file configuration, colour picking takes "sRGB" from the published snapshot, but
    // only if it is there. This is why roles must be set again after make_current.
    if (role == ROLE_COLOR_PICKING && !made) {
        const ConstConfigPtr current = get_config();
        if (current && current->getColorSpace(s_default_color_picking_space_name.get_data()))
            m_role_color_spaces[role] = s_default_color_picking_space_name;
    }
}

// Returns a reference into the manager's list or to the shared default name; a later
// set_role_color_space changes the text behind it, so copy it to keep it.
const CoreString& ColorIOManager::get_role_color_space(int role) const
{
    // The eight roles only; anything else reads the default colour space.
    if (role < 0 || role >= ROLE_COUNT || static_cast<unsigned int>(role) >= m_role_color_spaces.get_count())
        return s_default_color_space_name;
    return m_role_color_spaces[static_cast<unsigned int>(role)];
}

// Maps the numbers to OpenColorIO's own role names, which is what lets set_role_color_space pass a
// label straight to getColorSpace. The strings are constants and must not be freed. The
// scene-linear role is not among them: it is kept in m_scene_linear_name.
const char* ColorIOManager::get_role_name(const Role& role)
{
    switch (role) {
    case ROLE_COLOR_PICKING: return OCIO::ROLE_COLOR_PICKING;
    case ROLE_COLOR_TIMING: return OCIO::ROLE_COLOR_TIMING;
    case ROLE_COMPOSITING_LOG: return OCIO::ROLE_COMPOSITING_LOG;
    case ROLE_DATA: return OCIO::ROLE_DATA;
    case ROLE_DEFAULT: return OCIO::ROLE_DEFAULT;
    case ROLE_MATTE_PAINT: return OCIO::ROLE_MATTE_PAINT;
    case ROLE_REFERENCE: return OCIO::ROLE_REFERENCE;
    case ROLE_TEXTURE_PAINT: return OCIO::ROLE_TEXTURE_PAINT;
    default: return "ROLE_UNKNOWN";
    }
}
