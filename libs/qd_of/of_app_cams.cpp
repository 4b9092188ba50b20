// The application's CAM operations and its value manager.

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr_value_manager.h"

OfAttrValueManager& OfApp::get_attr_value_manager() { return *m_attr_value_manager; }

void OfApp::save_cam_set(const CoreString&, void*) { CORE_LOG_DEBUG("OfApp.save_cam_set: not built yet.\n"); }
void OfApp::load_cam_set(const CoreBasicArray<CoreString>&, const CoreString&, void*)
{
    CORE_LOG_DEBUG("OfApp.load_cam_set: not built yet.\n");
}
void OfApp::remove_all_cam_attributes(const CoreBasicArray<CoreString>&, void*)
{
    CORE_LOG_DEBUG("OfApp.remove_all_cam_attributes: not built yet.\n");
}
