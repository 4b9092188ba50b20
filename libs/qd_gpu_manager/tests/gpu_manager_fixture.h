/*
 * Gives each test a private setting in which the manager can be built, made to fail and torn down.
 * SetUp prepares the folder, the application and the log but makes neither a fake nor a manager,
 * so a test chooses its devices or damages a program file first and calls create_instance after
 * that. The access class reaches the private instance pointer, which lets the fixture end a
 * manager that did not delete itself. The warning constants hold whole log lines, final newline
 * included, because the tests compare them for equality.
 */
#pragma once
// The GPU view manager's tests: a test application whose ORVANTA_BIN_DIR is
// a temporary folder holding a copy of the build's program files, the log
// captured at every level, and the instance deleted after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gpu_manager/optix_view_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_optix/testing/optix_fake.h"

class OptixViewManagerTestAccess {
public:
    static OptixViewManager* get_instance() { return OptixViewManager::s_instance; }
    // Deletes the instance as its quit handler does, connected or not.
    static void destroy(EventObject& sender)
    {
        // TearDown comes here after every test, also when the quit has deleted the manager already
        // or none was made.
        if (OptixViewManager::s_instance)
            OptixViewManager::s_instance->destroy_instance(sender, EventObject::EventInfo("", nullptr), nullptr);
    }
};

inline const char* const s_quit = "EVT_ID_APPLICATION_QUIT";
inline const char* const s_update_drivers =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: the current GPU configuration does not "
    "support NVIDIA OptiX. Please update your drivers or install a compatible NVIDIA GPU.\n";
inline const char* const s_no_supported =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: no supported GPUs found.\n";
inline const char* const s_one_gpu =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: the current GPU configuration does not "
    "support NVIDIA OptiX. Please run Orvanta with only one GPU.\n";
inline const char* const s_missing_programs = "OptiX error: Missing OptiX programs.\n";

// The source keeps its own extension: "miss.cu" gives "cuda_compile_ptx_1_generated_miss.cu.ptx".
inline std::string ptx_name(const std::string& source) { return "cuda_compile_ptx_1_generated_" + source + ".ptx"; }

class GpuManagerTest : public CoreTempFolderTest {
protected:
    void SetUp() override
    {
        CoreTempFolderTest::SetUp();
        std::filesystem::create_directories(temp_path("bin/ptx"));
        // Real copies, because tests delete and rewrite program files and must leave those of the
        // build alone.
        for (const auto& entry : std::filesystem::directory_iterator(QD_GPU_MANAGER_PTX_DIR))
            std::filesystem::copy_file(entry.path(), temp_path("bin/ptx/") + entry.path().filename().string());
        m_app = std::make_unique<OfTestApp>();
        m_app->get_factory().get_classes().add_from_cid("class \"Generic\"");
        m_app->get_factory().init_vars();
        // Has to be set before a manager is made, since construction loads the programs from this
        // folder.
        m_app->get_factory().get_vars().get("ORVANTA_BIN_DIR")->set_string(temp_path_string("bin"), 0, nullptr);
        m_log = std::make_unique<CoreLogCapture>(CoreLogHandler::LEVEL_DEBUG);
    }

    void TearDown() override
    {
        // The manager goes first: its destructor still calls the graphics layer and may log, so
        // the fake and the log must be alive, and the application is the sender passed to the
        // handler.
        OptixViewManagerTestAccess::destroy(*m_app);
        m_log.reset();
        m_fake.reset();
        m_app.reset();
        CoreTempFolderTest::TearDown();
    }

    OptixFake& fake()
    {
        // Made on first use, so a test that never asks for it runs on the default backend.
        if (!m_fake) m_fake = std::make_unique<OptixFake>();
        return *m_fake;
    }
    // A fake of one supported device.
    OptixFake& one_device()
    {
        fake().set_devices({{"Card", 7, 5}});
        return fake();
    }
    OfTestApp& app() { return *m_app; }
    CoreLogCapture& log() { return *m_log; }
    std::string ptx_folder() const { return temp_path("bin/ptx/"); }
    std::string ptx_path(const std::string& source) const { return ptx_folder() + ptx_name(source); }

    // Rewrites a program file without the entries named.
    void remove_entries(const std::string& source, const std::vector<std::string>& entries)
    {
        std::ifstream in(ptx_path(source));
        std::string line, text;
        while (std::getline(in, line)) {
            // Only a line that equals ".entry " plus the name is dropped; one with anything before
            // or after it stays.
            bool removed = false;
            for (const std::string& entry : entries) removed |= line == ".entry " + entry;
            if (!removed) text += line + "\n";
        }
        // The output below opens the same path and empties it, so reading must be over by then.
        in.close();
        std::ofstream(ptx_path(source)) << text;
    }

    // Messages of the log of at most the level, in order.
    std::vector<CoreLogCapture::Entry> messages(const int& most = CoreLogHandler::LEVEL_DEBUG) const
    {
        std::vector<CoreLogCapture::Entry> out;
        for (const CoreLogCapture::Entry& entry : m_log->get_entries())
            if (entry.level <= most) out.push_back(entry);
        return out;
    }

    // Raises the quit and tells whether the manager went with it.
    bool quit_deletes_manager()
    {
        app().raise_event(s_quit);
        return OptixViewManagerTestAccess::get_instance() == nullptr;
    }

private:
    std::unique_ptr<OfTestApp> m_app;
    std::unique_ptr<CoreLogCapture> m_log;
    std::unique_ptr<OptixFake> m_fake;
};
