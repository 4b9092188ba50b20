/*
 * Lets a test stand in for the host application and look inside the colour manager. ColorTestApp
 * is handed to ColorIOManager::static_init in place of a real application, so the folder requests
 * the manager makes there can be steered and counted. ColorIOManagerTestAccess has no state of its
 * own: its static functions forward to private steps and members of a manager the test already
 * holds.
 */
#pragma once
// Test support: an application whose temporary folder (where the LUT files
// go) the test chooses and whose folder requests can be made to fail, and
// access to the manager's private steps.
//
//     ColorTestApp app(folder);
//     ColorIOManager::static_init(&app);

#include "qd_color/color_io_manager.h"
#include "qd_of/testing/of_test_app.h"

class ColorTestApp : public OfTestApp {
public:
    explicit ColorTestApp(const CoreString& temp_folder) : m_temp_folder(temp_folder) {}

    CoreString get_temp_folder() const override { return m_temp_folder; }
    // The count goes up before the outcome is decided, so refused requests are counted too. When
    // refusing, the base class is not called and folder keeps its old value.
    bool request_temp_sub_folder(const CoreString& name, CoreString& folder) override
    {
        ++m_folder_requests;
        return !m_fail_folders && OfTestApp::request_temp_sub_folder(name, folder);
    }
    void set_fail_folders(const bool& fail) { m_fail_folders = fail; }
    unsigned int get_folder_requests() const { return m_folder_requests; }

private:
    CoreString m_temp_folder;
    bool m_fail_folders = false;
    unsigned int m_folder_requests = 0;
};

class ColorIOManagerTestAccess {
public:
    using Manager = ColorIOManager;
    static bool build_from_file(Manager& m, const CoreString& path) { return m.build_from_file(path); }
    static bool write_lut_to_disk(Manager& m, const CoreString& path, const CoreArray<float>& values, float from, float to)
    {
        return m.write_lut_to_disk(path, values, from, to);
    }
    static bool update_enums_and_lists(Manager& m) { return m.update_enums_and_lists(); }
    static bool build_CDL_from_file(Manager& m, const CoreString& path) { return m.build_CDL_from_file(path); }
    static Manager::ConstConfigPtr get_builtin_config(const Manager& m) { return m.m_builtin_config; }
    static Manager::ConstConfigPtr get_file_config(const Manager& m) { return m.m_file_config; }
    static Manager::ConstConfigPtr get_cdl_config(const Manager& m) { return m.m_cdl_config; }
    // A reference into the manager, not a copy: it must not be used after
    // ColorIOManager::destroy().
    static const CoreVector<Manager::ColorDecisionListDef>& get_cdl_library(const Manager& m) { return m.m_cdl_library; }
    static const CoreString& get_file_config_path(const Manager& m) { return m.m_file_config_path; }
    static bool is_builtin_valid(const Manager& m) { return m.m_builtin_valid; }
    static bool is_cdl_valid(const Manager& m) { return m.m_cdl_valid; }
    // The process-wide names go back to their values at load.
    static void reset_statics()
    {
        // These are static members, so a change made by one test would carry over into the next.
        Manager::s_default_color_space_name = "linear";
        Manager::s_default_color_picking_space_name = "sRGB";
        Manager::s_default_CDL_name = "No CDL";
    }
};
