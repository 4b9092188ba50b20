#pragma once
// The colour-management facade: sets colour management up, follows the
// application's colour preferences, answers questions about colour spaces,
// displays, views, roles and CDLs, converts buffers in one call, and is the
// event object on which every colour-management change is announced.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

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

    // The singleton, made on first demand; it lives until the process ends.
    static ColorIO* get_instance();

    const CoreString& get_color_space_tag(const unsigned int& index) const { return m_color_space_tags[index]; }
    unsigned int get_color_space_tag_count() const { return m_color_space_tags.get_count(); }

    ColorIO(const ColorIO&) = delete;
    ColorIO& operator=(const ColorIO&) = delete;
    ~ColorIO() override;

private:
    ColorIO();

    CoreVector<CoreString> m_color_space_tags;
};
