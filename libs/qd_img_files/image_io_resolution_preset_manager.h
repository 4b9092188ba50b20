#pragma once
// ImageIOResolutionPresetManager: named image resolutions with their pixel
// aspect ratio, built in or read from a presets file named by a preference,
// published as the object-model enumeration "resolution_preset" whose labels
// are "<category>|<preset>". One instance per process; it follows the two
// preferences that choose the list. Not locked: the preference handlers
// replace the list in place on the application thread.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class AppBase;
class OfApp;
class OfEnum;

class ImageIOResolutionPresetManager : public EventObject {
public:
    struct ResolutionPreset {
        CoreString name;
        float aspect_ratio = 0.0f;
        int width = -1;
        int height = -1;
        bool category = false;
    };
    static const char* const s_event_list_changed;  // "EVT_ID_RESOLUTION_PRESET_MANAGER_LIST_CHANGED"
    static const unsigned int s_no_preset = 0xFFFFFFFFu;

    static bool static_init(OfApp* app);
    static ImageIOResolutionPresetManager* get_instance() { return m_instance.get(); }
    static void destroy();

    explicit ImageIOResolutionPresetManager(OfApp* app);
    ~ImageIOResolutionPresetManager() override;
    ImageIOResolutionPresetManager(const ImageIOResolutionPresetManager&) = delete;
    ImageIOResolutionPresetManager& operator=(const ImageIOResolutionPresetManager&) = delete;

    bool init();
    unsigned int get_presets_count() const { return m_presets.get_count(); }
    const CoreVector<ResolutionPreset>& get_resolution_presets() const { return m_presets; }
    // s_no_preset when no entry (headings included) has the name.
    unsigned int get_preset_index(const CoreString& name) const;
    const CoreString& get_preset_name(const unsigned int& index) const { return m_presets[index].name; }
    void update_file_config_path();

private:
    friend class ImageIOResolutionPresetManagerTestAccess;
    bool init_default_orvanta_config();
    bool build_from_file(const CoreString& path);
    // The file list when the file reads, else the built-in one with a warning.
    void read_file_or_builtin(const CoreString& path);
    void use_file_config(const bool& use);
    void update_enum();
    void on_use_config_file_changed(AppBase& app, const CoreString& name, void* data);
    void on_config_file_path_changed(AppBase& app, const CoreString& name, void* data);

    static std::unique_ptr<ImageIOResolutionPresetManager> m_instance;

    CoreVector<ResolutionPreset> m_presets;
    CoreVector<ResolutionPreset> m_builtin;
    CoreVector<ResolutionPreset> m_file;
    bool m_file_read;
    OfEnum* m_enum;
    OfApp* m_app;
};
