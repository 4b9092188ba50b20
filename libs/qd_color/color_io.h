#pragma once
// The colour-management facade: sets colour management up, follows the
// application's colour preferences, answers questions about colour spaces,
// displays, views, roles and CDLs through the configuration manager,
// converts buffers in one call, and is the event object on which every
// colour-management change is announced (listeners connect to
// ColorIO::get_instance()).

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class AppBase;
class OfApp;
class ParserEntry;

class ColorIO : public EventObject {
public:
    CORE_DECLARE_CLASS(ColorIO, EventObject)

    // Events announced on the singleton.
    static const char* const s_event_role_scene_linear_changed;        // "EVT_ID_ROLE_SCENE_LINEAR_CHANGED"
    static const char* const s_event_lut_list_changed;                 // "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED"
    static const char* const s_event_cdl_list_changed;                 // "EVT_ID_COLORIO_MANAGER_CDL_LIST_CHANGED"
    static const char* const s_event_color_space_by_extension_changed; // "EVT_ID_COLORIO_COLOR_SPACE_BY_EXTENSION_CHANGED"

    // The placeholders with which preferences and attributes leave the
    // choice to the configuration ("Use scene_linear", "Use Default");
    // empty until init.
    static CoreString s_default_scene_linear;
    static CoreString s_default_color_picking;

    // ---- Life cycle -------------------------------------------------------------------
    // The singleton, made on first demand; it lives until the process ends.
    static ColorIO* get_instance();
    static bool init(OfApp* app);
    // Destroys the configuration manager only.
    static void destroy();
    // The manager's settings, then the file-format colour spaces'.
    static bool load_config(ParserEntry* entry);
    static bool save_config(ParserEntry* entry);

    // ---- One-call conversions (target before source) --------------------------------------------
    static bool convert_buffer(float* pixels, const unsigned int& width, unsigned int height, const unsigned int& channels,
                               const CoreString& target, const CoreString& source);
    static bool convert_buffers(float* red, float* green, float* blue, float* alpha, const unsigned int& width,
                                unsigned int height, const CoreString& target, const CoreString& source);
    static bool convert_CDL_buffers(float* red, float* green, float* blue, float* alpha, const unsigned int& width,
                                    unsigned int height, const CoreString& target, const CoreString& source);

    // ---- Questions answered by the manager (all need it, but get_color_space_index) ------------------
    static bool color_space_exists(CoreBasicString name);
    static bool display_view_exists(CoreBasicString name);
    static bool is_legacy_builtin_color_space(CoreBasicString name);
    static CoreString convert_legacy_builtin_color_space(CoreBasicString name);
    static CoreString convert_legacy_preferences_display_color_space_to_display_view(CoreBasicString name);
    static CoreString convert_legacy_widget_display_color_space_to_display_view(CoreBasicString name);
    static CoreString get_color_space_from_display_view(CoreBasicString name);
    // 4294967295 when there is no manager.
    static unsigned int get_color_space_index(const CoreString& name);
    static CoreString get_color_space_name(unsigned int index);
    static const CoreBasicArray<CoreString>& get_color_space_names();
    static const CoreBasicArray<CoreString>& get_display_view_names();
    static const CoreBasicArray<CoreString>& get_display_color_space_names() { return get_display_view_names(); }
    static bool get_display_view(const CoreString& display_view, CoreString& display, CoreString& view);
    static CoreString get_default_display_view();
    static bool get_default_display_view(CoreString& display, CoreString& view);
    static CoreString get_full_color_space_name(const CoreString& name);
    static unsigned int get_CDL_index(const CoreString& name);
    static CoreString get_CDL_name(unsigned int index);
    static const CoreString& get_role_color_space(int role);
    static const CoreString& get_ROLE_SCENE_LINEAR();
    static const CoreString& get_default_color_picker_space_name();
    static CoreString get_default_color_space_name();
    static CoreString get_default_CDL_name();

    // ---- Instance members -------------------------------------------------------------------
    const CoreString& get_color_space_tag(const unsigned int& index) const { return m_color_space_tags[index]; }
    unsigned int get_color_space_tag_count() const { return m_color_space_tags.get_count(); }
    CoreString get_default_color_space_from_ext(const CoreString& extension) const;

    ColorIO(const ColorIO&) = delete;
    ColorIO& operator=(const ColorIO&) = delete;
    ~ColorIO() override;

private:
    ColorIO();

    void on_use_ocio_config_file_changed(AppBase& app, const CoreString& event, void* data);
    void on_config_file_path_changed(AppBase& app, const CoreString& event, void* data);
    void on_cdl_library_path_changed(AppBase& app, const CoreString& event, void* data);
    void on_default_color_space_changed(EventObject& sender, const CoreString& event, void* data);
    void on_ocio_config_changed(EventObject& sender, const CoreString& event, void* data);
    void on_color_space_by_extensions_config_file_changed(AppBase& app, const CoreString& event, void* data);

    CoreVector<CoreString> m_color_space_tags;
};
