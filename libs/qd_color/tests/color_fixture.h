/*
 * Gives each colour test its own application, log capture and event recorder, and takes them down
 * again so that no state reaches the next test. SetUp builds these helpers but not the manager; a
 * test calls start() when its files and application settings are ready, and only then may it use
 * manager(). TearDown destroys the manager first, while the helpers it may still report to exist.
 * The remaining helpers turn lists, enums and logged messages into standard vectors that can be
 * compared in one expectation.
 */
#pragma once
// The fixture of the colour tests: a fresh application whose temporary
// folder lies in the test's own folder, "OCIO" unset, every message and
// every colour-management event recorded in order.

#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_manager.h"
#include "qd_color/testing/color_test_app.h"
#include "qd_of/of_enum.h"

namespace OCIO = OCIO_NAMESPACE;

// Records the manager's events on the facade, in order.
class ColorEventRecorder {
public:
    ColorEventRecorder()
    {
        for (const char* name : s_names) EventObject::connect(*ColorIO::get_instance(), CoreString(name), &on_event, this);
    }
    // Disconnects with the same name, function and data pointer as the constructor used; a
    // connection left behind would call on_event with a dangling recorder.
    ~ColorEventRecorder()
    {
        for (const char* name : s_names) EventObject::disconnect(*ColorIO::get_instance(), CoreString(name), &on_event, this);
    }
    // The swap empties the record, so each call returns just the events since the previous one.
    std::vector<std::string> take()
    {
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }

private:
    // Static because the connection stores a plain function and a data pointer; data is the
    // recorder passed as this. A name without a short form is recorded unchanged.
    static void on_event(EventObject&, const CoreString& name, void* data)
    {
        std::string text = name.get_data();
        // Short forms keep the tables readable.
        if (text == "EVT_ID_ROLE_SCENE_LINEAR_CHANGED") text = "linear";
        else if (text == "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED") text = "lut";
        else if (text == "EVT_ID_COLORIO_MANAGER_CDL_LIST_CHANGED") text = "cdl";
        else if (text == "EVT_ID_COLORIO_COLOR_SPACE_BY_EXTENSION_CHANGED") text = "ext";
        static_cast<ColorEventRecorder*>(data)->m_events.push_back(text);
    }
    static constexpr const char* s_names[] = {
        "EVT_ID_ROLE_SCENE_LINEAR_CHANGED", "EVT_ID_COLORIO_MANAGER_LUT_LIST_CHANGED",
        "EVT_ID_COLORIO_MANAGER_CDL_LIST_CHANGED", "EVT_ID_COLORIO_COLOR_SPACE_BY_EXTENSION_CHANGED"};
    std::vector<std::string> m_events;
};

class ColorTest : public CoreTempFolderTest {
protected:
    // The base class goes first because the application needs the temporary folder. "OCIO" is
    // cleared before a manager can exist, so a developer's own setting cannot influence the test.
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        unsetenv("OCIO");
        m_app = std::make_unique<ColorTestApp>(temp_folder_string());
        m_log = std::make_unique<CoreLogCapture>(CoreLogHandler::LEVEL_INFO);
        m_events = std::make_unique<ColorEventRecorder>();
    }
    void TearDown() override
    {
        ColorIOManager::destroy();
        ColorIOManagerTestAccess::reset_statics();
        m_events.reset();
        m_log.reset();
        m_app.reset();
        unsetenv("OCIO");
        // OCIO keeps loaded files in process-wide caches, so they are emptied before the next test
        // writes its own.
        OCIO::ClearAllCaches();
        CoreTempFolderTest::TearDown();
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed start is
    // therefore recorded and the test goes on.
    ColorIOManager& start()
    {
        EXPECT_TRUE(ColorIOManager::static_init(m_app.get()));
        return *ColorIOManager::get_instance();
    }
    ColorIOManager& manager() { return *ColorIOManager::get_instance(); }
    // The name must be that of a registered enum, as the result is dereferenced at once.
    OfEnum& enumeration(const char* name) { return *m_app->get_factory().get_enum(name); }
    // Joins label and value, so an entry labelled "a" with value 2 becomes "a=2" and one
    // comparison covers order, labels and values.
    std::vector<std::string> labels(const char* name)
    {
        std::vector<std::string> out;
        OfEnum& e = enumeration(name);
        for (unsigned int i = 0; i < e.get_value_count(); ++i)
            out.push_back(std::string(e.get_label(i).get_data()) + "=" + std::to_string(e.get_value(i)));
        return out;
    }
    static std::vector<std::string> strings(const CoreBasicArray<CoreString>& list)
    {
        std::vector<std::string> out;
        for (const CoreString& s : list) out.push_back(s.get_data());
        return out;
    }
    // Messages at Warning level and above, in order.
    std::vector<std::string> problems() const
    {
        std::vector<std::string> out;
        // Levels count downwards in severity, hence <= to include warnings and everything graver.
        for (const auto& entry : m_log->get_entries())
            if (entry.level <= CoreLogHandler::LEVEL_WARNING) out.push_back(entry.text.get_data());
        return out;
    }
    // Counts regular files directly in the folder, not those in subfolders. The folder must exist,
    // or directory_iterator throws.
    static size_t file_count(const std::string& folder)
    {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
    std::string luts() const { return temp_path("luts/"); }
    // Writes a file into the test's folder and returns its path.
    CoreString fixture(const std::string& name, const std::string& text) const
    {
        EXPECT_TRUE(write_file(temp_path(name), text));
        return temp_path_string(name);
    }

    std::unique_ptr<ColorTestApp> m_app;
    std::unique_ptr<CoreLogCapture> m_log;
    std::unique_ptr<ColorEventRecorder> m_events;
};

// A configuration of tests/data copied into the test's folder.
inline std::string color_test_data(const std::string& name) { return read_file(std::string(QD_COLOR_TEST_DATA) + name); }
