#include "qd_color/color_io.h"

#include <memory>
#include <mutex>

const char* const ColorIO::s_event_role_scene_linear_changed = "EVT_ID_ROLE_SCENE_LINEAR_CHANGED";
const char* const ColorIO::s_event_lut_list_changed = "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED";
const char* const ColorIO::s_event_cdl_list_changed = "EVT_ID_COLORIO_MANAGER_CDL_LIST_CHANGED";
const char* const ColorIO::s_event_color_space_by_extension_changed = "EVT_ID_COLORIO_COLOR_SPACE_BY_EXTENSION_CHANGED";

CoreString ColorIO::s_default_scene_linear;
CoreString ColorIO::s_default_color_picking;

CORE_IMPLEMENT_CLASS(ColorIO, EventObject)

namespace {
std::unique_ptr<ColorIO> s_singleton;
}

ColorIO::ColorIO()
{
    m_color_space_tags.add("ColorSpace");
    m_color_space_tags.add("colorspace");
    m_color_space_tags.add("color_space");
}

ColorIO::~ColorIO() = default;

ColorIO* ColorIO::get_instance()
{
    // Made once even when several threads ask first.
    static std::once_flag once;
    std::call_once(once, [] { s_singleton.reset(new ColorIO()); });
    return s_singleton.get();
}
