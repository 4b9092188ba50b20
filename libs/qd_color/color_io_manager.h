#pragma once
// The colour configuration manager: owns the process's OpenColorIO
// configurations (the built-in one made in memory, the one read from a
// file or from "OCIO", and the one holding the colour decision lists),
// picks the current one, and derives from it the colour-space and
// display-view names and the object-model enumerations. It also stores the
// custom colour spaces and CDLs in the preferences and reads and writes ASC
// CDL files.
//
// Everything that changes the manager runs on the application thread.
// Worker threads take the current configuration through get_config(): it is
// published whole, as a snapshot that is never edited afterwards.

#include <OpenColorIO/OpenColorABI.h>

#include <mutex>
#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

namespace OCIO_NAMESPACE {
class Config;
}

class OfApp;
class OfEnum;
class ParserEntry;

class ColorIOManager {
    // A configuration pointer that threads read while the application
    // thread replaces it: readers always copy a whole one.
    class SharedConfig {
    public:
        std::shared_ptr<const OCIO_NAMESPACE::Config> load() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_config;
        }
        void store(std::shared_ptr<const OCIO_NAMESPACE::Config> config)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_config.swap(config);
        }

    private:
        mutable std::mutex m_mutex;
        std::shared_ptr<const OCIO_NAMESPACE::Config> m_config;
    };

public:
    using ConfigPtr = std::shared_ptr<OCIO_NAMESPACE::Config>;
    using ConstConfigPtr = std::shared_ptr<const OCIO_NAMESPACE::Config>;

    inline static const CoreString BUILTIN_FAMILY{"Orvanta"};
    inline static const CoreString BUILTIN_LINEAR{"linear"};
    inline static const CoreString BUILTIN_SRGB{"sRGB"};
    inline static const CoreString BUILTIN_CINEON{"Cineon"};
    static constexpr char FAMILY_SEPARATOR = '|';
    static constexpr char DISPLAY_SEPARATOR = '.';

    // One colour space of the built-in configuration, or a custom one.
    struct ColorSpaceDef {
        CoreString name;
        CoreString lut_file;
        CoreString cdl_file;
        CoreString cdl_id;  // used only with a ".ccc" file
        int32_t bit_depth = 0;
        int32_t allocation = 0;
        float allocation_vars[3] = {0.0f, 0.0f, 0.0f};
        bool builtin = false;  // made by the manager: never registered as custom, never stored
    };

    // One colour decision list.
    struct ColorDecisionListDef {
        CoreString name;
        CoreString file;
        CoreString cdl_id;  // used only with a ".ccc" file
        float slope[3] = {1.0f, 1.0f, 1.0f};
        float offset[3] = {0.0f, 0.0f, 0.0f};
        float power[3] = {1.0f, 1.0f, 1.0f};
        float saturation = 1.0f;
        bool builtin = false;  // only "No CDL"
    };

    enum Role {
        ROLE_COLOR_PICKING = 0,
        ROLE_COLOR_TIMING,
        ROLE_COMPOSITING_LOG,
        ROLE_DATA,
        ROLE_DEFAULT,
        ROLE_MATTE_PAINT,
        ROLE_REFERENCE,
        ROLE_TEXTURE_PAINT,
        ROLE_COUNT
    };

    // ---- Lifetime ---------------------------------------------------------------
    // Makes the instance when there is none, then (re)initialises it.
    static bool static_init(OfApp* app);
    static void destroy();
    static ColorIOManager* get_instance() { return s_instance.get(); }

    explicit ColorIOManager(OfApp* app);
    ColorIOManager(const ColorIOManager& other);
    ColorIOManager(ColorIOManager&& other) noexcept;
    ColorIOManager& operator=(const ColorIOManager& other);
    ColorIOManager& operator=(ColorIOManager&& other) noexcept;
    ~ColorIOManager();

    bool init();

    // A shared snapshot of the current configuration (empty before the first
    // choice); safe from any thread.
    ConstConfigPtr get_config() const;
    // The configuration holding one colour space per CDL.
    ConstConfigPtr get_CDL_config() const;
    bool is_using_orvanta_config() const;

    // ---- Choice of configuration and stored settings ---------------------------------
    void use_file_config(const bool& use);
    void update_file_config_path();
    // True only when the file configuration was taken.
    bool load_config(ParserEntry* entry);
    // False when there is nothing custom to store.
    bool save_config(ParserEntry* entry);

    // ---- Default colour space and roles --------------------------------------------------
    void set_default_color_space_name(bool use_file);
    void update_default_color_space_name();
    const CoreString& get_default_color_space_name() const { return s_default_color_space_name; }
    void set_role_color_space(int role);
    // A role outside the eight gives the default colour space.
    const CoreString& get_role_color_space(int role) const;
    const CoreString& get_default_color_picking_space_name() const { return m_role_color_spaces[0]; }
    const CoreString& get_ROLE_SCENE_LINEAR() const { return m_scene_linear_name; }
    static const char* get_role_name(const Role& role);

    const CoreVector<ColorSpaceDef>& get_orvanta_color_spaces() const { return m_builtin_color_spaces; }
    const CoreVector<ColorDecisionListDef>& get_orvanta_color_decision_lists() const { return m_cdl_list; }

    // ---- Names, indexes and display views --------------------------------------------------
    const CoreBasicArray<CoreString>& get_color_space_names() const { return m_color_space_names; }
    const CoreBasicArray<CoreString>& get_display_view_names() const { return m_display_view_names; }
    const CoreBasicArray<CoreString>& get_CDL_names() const { return m_cdl_names; }
    bool color_space_exists(CoreBasicString name) const;
    bool display_view_exists(CoreBasicString name) const;
    // Full or short name, any case; the last match wins; all bits set when absent.
    unsigned int get_color_space_index(CoreString name) const;
    CoreString get_color_space_name(unsigned int index);
    CoreString get_full_color_space_name(CoreString name);
    const char& get_color_space_enum_separator() const;
    CoreString get_color_space_from_display_view(CoreBasicString name);
    bool get_display_view(CoreBasicString name, CoreString& display, CoreString& view) const;
    CoreString get_default_display_view();
    bool get_default_display_view(CoreString& display, CoreString& view) const;
    unsigned int get_CDL_index(CoreString name) const;
    CoreString get_CDL_name(unsigned int index);
    const CoreString& get_default_CDL_name() const { return s_default_CDL_name; }

    // ---- Legacy names ----------------------------------------------------------------------
    bool is_legacy_builtin_color_space(CoreBasicString name) const;
    CoreString convert_legacy_builtin_color_space(CoreBasicString name);
    CoreString convert_legacy_preferences_display_color_space_to_display_view(CoreBasicString name);
    CoreString convert_legacy_widget_display_color_space_to_display_view(CoreBasicString name);

    // ---- Custom colour spaces -----------------------------------------------------------------
    void set_orvanta_config(const CoreVector<ColorSpaceDef>& records);

    // ---- CDLs ------------------------------------------------------------------------------
    bool add_local_CDL(ColorDecisionListDef record);
    void set_orvanta_config(const CoreVector<ColorDecisionListDef>& records);
    void update_file_cdl_library_path();
    void read_CDL_from_XML(CoreString path, ColorDecisionListDef& record, bool collection);
    bool create_XML_from_CDL(CoreVector<ColorDecisionListDef> records, CoreString path, bool collection);

private:
    friend class ColorIOManagerTestAccess;
    enum Current : int32_t { CURRENT_NONE = 0, CURRENT_BUILTIN, CURRENT_FILE };

    bool build_from_file(const CoreString& path);
    static bool validate_ocio_config(const ConstConfigPtr& config);
    // Makes the built-in or the file configuration current, publishing a
    // snapshot of it; republish() refreshes the snapshot after an edit.
    void make_current(const Current& which);
    void republish(const Current& which);
    void publish_cdl_config();
    bool update_enums_and_lists();

    bool init_default_orvanta_config();
    bool write_lut_to_disk(const CoreString& path, const CoreArray<float>& values, float from, float to);
    bool add_custom_luts_to_orvanta_config(const CoreVector<ColorSpaceDef>& records);

    bool init_default_CDL_orvanta_config();
    bool add_custom_CDLs_to_orvanta_config(const CoreVector<ColorDecisionListDef>& records);
    bool build_CDL_from_file(const CoreString& path);
    void update_CDL_enums_and_lists();

    unsigned int get_color_space_count() const { return m_builtin_color_spaces.get_count(); }
    unsigned int get_color_decision_list_count() const { return m_cdl_list.get_count(); }

    void copy_from(const ColorIOManager& other);

    // Shared so that a converter made under this instance can tell that it
    // has gone.
    friend class ColorIOConverter;
    static std::shared_ptr<ColorIOManager> s_instance;
    static CoreString s_default_color_space_name;
    static CoreString s_default_color_picking_space_name;
    static CoreString s_default_CDL_name;

    ConfigPtr m_builtin_config;
    CoreVector<ColorSpaceDef> m_builtin_color_spaces;
    bool m_builtin_valid;
    ConfigPtr m_file_config;
    CoreString m_file_config_path;
    bool m_file_valid;
    ConfigPtr m_cdl_config;
    CoreVector<ColorDecisionListDef> m_cdl_list;
    CoreVector<ColorDecisionListDef> m_cdl_library;
    bool m_cdl_valid;
    SharedConfig m_current_config;
    CoreVector<CoreString> m_color_space_names;
    CoreVector<CoreString> m_display_view_names;
    CoreVector<CoreString> m_cdl_names;
    OfEnum* m_color_space_enum;
    OfEnum* m_color_picking_enum;
    OfEnum* m_view_transform_enum;
    OfEnum* m_internal_color_space_enum;
    OfEnum* m_cdl_enum;
    OfApp* m_app;
    CoreString m_scene_linear_name;
    CoreVector<CoreString> m_linear_names;
    OfEnum* m_roles_enum;
    CoreVector<CoreString> m_role_color_spaces;
    // Which configuration is current, and the snapshot of the CDL configuration.
    Current m_current;
    SharedConfig m_cdl_snapshot;
};
