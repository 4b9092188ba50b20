// Construction of the GPU view manager: every outcome of the device check and
// of the context and program set-up, through the default backend (no device)
// and the fake; destruction and the quit event.

#include <dlfcn.h>

#include <cstdlib>
#include <algorithm>
#include <map>
#include <type_traits>

#include "gpu_manager_fixture.h"
#include "qd_modules/module_scene_item.h"
#include "qd_system/sys_process.h"

namespace {

// Adds the prefix of the constructor, the full stop and the newline, so callers pass the bare
// text, such as "Fake: injected failure". The destructor logs under another prefix, and its test
// spells that line out.
std::string exception_line(const std::string& message)
{
    return "OptiX exception: OptixViewManager::OptixViewManager: " + message + ".\n";
}

// The calls of a successful construction on one device (device 0), in order.
std::vector<std::string> success_calls(const std::string& folder)
{
    // Positions in this list matter as well as its order. The test that fails each call in turn
    // relies on entry 3 being the creation of the context and entry 16 the first program, so a
    // call added or removed before those shifts the numbers it uses.
    const std::string basic = folder + ptx_name("material_basic.cu");
    const std::string triangles = folder + ptx_name("material_basic_triangles.cu");
    const std::string camera = folder + ptx_name("camera_perspective.cu");
    // The intersection and bounding-box programs do not appear, because they are made when first
    // requested and not during construction.
    return {
        "rtDeviceGetDeviceCount()",
        "rtDeviceGetAttribute(0, 5, 256)",
        "rtDeviceGetAttribute(0, 6, 8)",
        "rtContextCreate()",
        "rtContextSetDevices(context1, 1, [0])",
        "rtGlobalSetAttribute(0x10000000, 4, 1)",
        "rtContextSetRayTypeCount(context1, 5)",
        "rtContextSetEntryPointCount(context1, 4)",
        "rtContextSetUsageReportCallback(context1, callback, 0, null)",
        "rtBufferCreate(context1, 1)",
        "rtBufferSetFormat(buffer1, 0x11D)",
        "rtBufferSetSize1D(buffer1, 1)",
        "rtBufferSetElementSize(buffer1, 168)",
        "rtContextQueryVariable(context1, buffer_camera_attr)",
        "rtContextDeclareVariable(context1, buffer_camera_attr)",
        "rtVariableSetObject(variable1, buffer1)",
        "rtProgramCreateFromPTXFile(context1, " + basic + ", occlusion)",
        "rtProgramCreateFromPTXFile(context1, " + triangles + ", occlusion)",
        "rtProgramCreateFromPTXFile(context1, " + basic + ", classic_any_hit)",
        "rtProgramCreateFromPTXFile(context1, " + triangles + ", classic_any_hit)",
        "rtProgramCreateFromPTXFile(context1, " + basic + ", pure_wireframe)",
        "rtProgramCreateFromPTXFile(context1, " + triangles + ", pure_wireframe)",
        "rtProgramCreateFromPTXFile(context1, " + triangles + ", triangle_attributes)",
        "rtProgramCreateFromPTXFile(context1, " + basic + ", miss)",
        "rtProgramCreateFromPTXFile(context1, " + camera + ", camera_progressive)",
        "rtProgramCreateFromPTXFile(context1, " + camera + ", camera_half)",
        "rtProgramCreateFromPTXFile(context1, " + camera + ", camera_quarter)",
        "rtProgramCreateFromPTXFile(context1, " + camera + ", debug_camera_program)",
        "rtContextSetRayGenerationProgram(context1, 0, camera_progressive@camera_perspective.cu)",
        "rtContextSetRayGenerationProgram(context1, 1, camera_half@camera_perspective.cu)",
        "rtContextSetRayGenerationProgram(context1, 2, camera_quarter@camera_perspective.cu)",
        "rtContextSetRayGenerationProgram(context1, 3, debug_camera_program@camera_perspective.cu)",
        "rtContextSetMissProgram(context1, 0, miss@material_basic.cu)",
        "rtContextSetMissProgram(context1, 3, miss@material_basic.cu)",
    };
}

using Manager = OptixViewManager;

// Copies would share the objects each destructor destroys.
static_assert(!std::is_copy_constructible_v<OptixViewManager> && !std::is_copy_assignable_v<OptixViewManager>);

// The fake is never asked for here, so the default backend answers. A manager object does come
// into being, but it has no context, and the queries made before and after its creation give the
// same replies.
TEST_F(GpuManagerTest, WithoutDeviceEverythingAnswersAndNothingIsMade)
{
    // Before there is a manager.
    EXPECT_FALSE(Manager::is_init());
    EXPECT_EQ(Manager::get_cuda_current_device(), -1);
    EXPECT_THROW(Manager::get_material(false, "constant", false, false), optix::Exception);

    Manager::create_instance(app());
    ASSERT_NE(OptixViewManagerTestAccess::get_instance(), nullptr);
    const std::vector<CoreLogCapture::Entry> logged = messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, CoreLogHandler::LEVEL_WARNING);
    EXPECT_EQ(std::string(logged[0].text.get_data()), s_update_drivers);

    EXPECT_FALSE(Manager::is_init());
    EXPECT_FALSE(Manager::is_optix_view_supported());
    EXPECT_FALSE(Manager::is_denoiser_supported());
    EXPECT_FALSE(Manager::use_cuda_p2p());
    EXPECT_EQ(Manager::get_device_count(), 0u);
    EXPECT_EQ(Manager::get_cuda_current_device(), -1);
    EXPECT_FALSE(Manager::get_optix_context());
    EXPECT_FALSE(Manager::get_camera_buffer_attr());
    EXPECT_FALSE(Manager::get_attribute_triangle_program());
    // The pointer is only stored and compared, never read through, so the address of a local will
    // do. It also shows that the scene graph is kept even when there is no device.
    const OptixSceneGraph* graph = reinterpret_cast<const OptixSceneGraph*>(&logged);
    EXPECT_EQ(Manager::get_current_optix_scene_graph(), nullptr);
    Manager::set_current_optix_scene_graph(graph);
    EXPECT_EQ(Manager::get_current_optix_scene_graph(), graph);

    for (const bool triangles : {false, true}) {
        EXPECT_THROW(Manager::get_material(triangles, "constant", false, false), optix::Exception);
        EXPECT_THROW(Manager::get_material_from_display_mode(ModuleSceneObject::DISPLAY_MODE_CONSTANT, triangles, true,
                                                             false),
                     optix::Exception);
        EXPECT_THROW(Manager::get_material_from_shading_mode(ModuleSceneObject::SHADING_MODE_NORMAL, triangles, false,
                                                             true),
                     optix::Exception);
    }
    // The values 0 to 3 are all inside both enumerations, so the exception comes from the absent
    // context. A value outside them would take the other path, an error in the log and an empty
    // handle.
    for (int32_t value = 0; value < 4; ++value) {
        EXPECT_THROW(Manager::get_intersection_program(OptixIntersectionProgram(value)), optix::Exception);
        EXPECT_THROW(Manager::get_bounding_box_intersection_program(OptixBBoxIntersectionProgram(value)),
                     optix::Exception);
    }
    // Not connected to the quit: the manager stays.
    EXPECT_FALSE(app().may_have_handlers(s_quit));
    // The instance outlives the event here, and TearDown deletes it.
    EXPECT_FALSE(quit_deletes_manager());
}

// Runs one creation and one destruction for each row, so a row must leave neither an instance nor
// a live object to the next.
TEST_F(GpuManagerTest, DeviceChecksEndConstructionWithTheirWarning)
{
    // In this table a card with 5, 0 passes the architecture check, while 3, 5 and 2, 1 fail it.
    const OptixFake::Device maxwell{"Maxwell", 5, 0};
    // The rows fix two limits. A count of 1001 is rejected before a device is read, while 1000 is
    // accepted, gets a context and then fails for having too many cards. Peer access helps exactly
    // two devices: three fail even when each can reach the others.
    const struct Row {
        const char* name;
        bool count_fails;
        std::vector<OptixFake::Device> devices;
        // Each pair has a direction, from the first device to the second. The manager asks about 0
        // to 1, so the pair {1, 0} alone leaves two cards unusable and {0, 1} alone is enough.
        std::vector<std::pair<int, int>> peers;
        std::vector<std::string> warnings;
        // Devices that passed the check, so an old card next to a new one gives 1 and an old card
        // alone gives 0. When the count itself is rejected as too high it is still reported as
        // read, hence 1001.
        uint32_t device_count;
        bool context;
        bool p2p;
        // One flag for the view, the denoiser, the camera buffer and the deletion on quit, since
        // in these rows they stand or fall together.
        bool supported;
    } rows[] = {
        {"count fails", true, {maxwell}, {}, {s_update_drivers}, 0, false, false, false},
        {"no device", false, {}, {}, {s_update_drivers}, 0, false, false, false},
        {"1001 devices", false, std::vector<OptixFake::Device>(1001, maxwell), {}, {s_update_drivers}, 1001, false,
         false, false},
        {"1000 devices", false, std::vector<OptixFake::Device>(1000, maxwell), {}, {s_one_gpu}, 1000, true, false,
         false},
        {"one older", false, {{"Kepler K", 3, 5}}, {},
         {"The GPU 0:Kepler K does not support NVIDIA OptiX. OptiX is supported by GPUs with Maxwell or newer "
          "architecture.\n",
          s_no_supported},
         0, false, false, false},
        {"older and Maxwell", false, {{"Old", 2, 1}, {"New", 5, 2}}, {},
         {"The GPU 0:Old does not support NVIDIA OptiX. OptiX is supported by GPUs with Maxwell or newer "
          "architecture.\n"},
         1, true, true, true},
        {"two without access", false, {maxwell, maxwell}, {{1, 0}}, {s_one_gpu}, 2, true, false, false},
        {"two with access", false, {maxwell, maxwell}, {{0, 1}}, {}, 2, true, true, true},
        {"three", false, {maxwell, maxwell, maxwell}, {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}, {s_one_gpu}, 3,
         true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // A new fake for each row starts with an empty call list and no objects, which the
            // exact counts below need. It must exist before the manager is made and outlive it.
            OptixFake fake;
            fake.set_device_count_fails(row.count_fails);
            fake.set_devices(row.devices);
            for (const auto& peer : row.peers) fake.set_peer_access(peer.first, peer.second, true);
            log().clear();
            Manager::create_instance(app());
            std::vector<std::string> warnings;
            for (const CoreLogCapture::Entry& entry : messages()) {
                EXPECT_EQ(entry.level, CoreLogHandler::LEVEL_WARNING) << entry.text.get_data();
                warnings.push_back(entry.text.get_data());
            }
            EXPECT_EQ(warnings, row.warnings);
            EXPECT_EQ(Manager::get_device_count(), row.device_count);
            // A context alone does not mean support: the rows with 1000 cards, with two cards
            // lacking access and with three cards all have one, and is_init is true for them, yet
            // neither feature works.
            EXPECT_EQ(bool(Manager::get_optix_context()), row.context);
            EXPECT_EQ(Manager::is_init(), row.context);
            EXPECT_EQ(Manager::use_cuda_p2p(), row.p2p);
            EXPECT_EQ(Manager::is_denoiser_supported(), row.supported);
            EXPECT_EQ(Manager::is_optix_view_supported(), row.supported);
            EXPECT_EQ(bool(Manager::get_camera_buffer_attr()), row.supported);

            const std::vector<std::string> calls = fake.get_call_texts();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls[0], "rtDeviceGetDeviceCount()");
            // No device is read when the count is not believed.
            if (row.warnings.size() == 1 && row.warnings[0] == s_update_drivers) {
                EXPECT_EQ(calls.size(), 1u);
            }
            const std::string peer_call = "cudaDeviceCanAccessPeer(0, 1)";
            // The query is made once, and only when exactly two devices were accepted. With an old
            // and a new card just one is left, so nothing is asked although the machine holds two.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), peer_call), row.device_count == 2 ? 1 : 0);
            if (std::string(row.name) == "older and Maxwell") {
                // The old card keeps number 0, so the context has to be given the system's number
                // of the new card, 1, and not its place among the accepted ones, which would be 0.
                EXPECT_NE(std::find(calls.begin(), calls.end(), "rtContextSetDevices(context1, 1, [1])"), calls.end());
            }

            // In a supported row this already deletes the manager, and the destroy calls below
            // then find no instance. In the other rows it must change nothing, and those calls do
            // the deleting.
            EXPECT_EQ(quit_deletes_manager(), row.supported);
            if (row.context) {
                // The context is destroyed with the manager.
                OptixViewManagerTestAccess::destroy(app());
                EXPECT_EQ(fake.count_calls("rtContextDestroy"), 1u);
                EXPECT_EQ(fake.get_live_object_count(), 0u);
            }
            // Needed for the rows without a context, and it has to happen before the closing brace
            // ends the fake.
            OptixViewManagerTestAccess::destroy(app());
        }
    }
}

// Compares the complete call list, so a call that is added, dropped or moved fails the test even
// when the resulting state looks the same.
TEST_F(GpuManagerTest, SuccessSetsUpTheContextInOrder)
{
    one_device();
    Manager::create_instance(app());
    EXPECT_TRUE(messages().empty()) << log().get_all_text().get_data();
    EXPECT_EQ(fake().get_call_texts(), success_calls(ptx_folder()));
    EXPECT_TRUE(Manager::is_init());
    EXPECT_TRUE(Manager::is_optix_view_supported());
    EXPECT_TRUE(Manager::is_denoiser_supported());
    // True for a single device although the call list holds no peer query, as there is no second
    // card to reach.
    EXPECT_TRUE(Manager::use_cuda_p2p());
    EXPECT_EQ(Manager::get_device_count(), 1u);
    EXPECT_EQ(fake().get_label(Manager::get_optix_context()->get()), "context1");
    EXPECT_EQ(fake().get_label(Manager::get_camera_buffer_attr()->get()), "buffer1");
    EXPECT_EQ(fake().get_label(Manager::get_attribute_triangle_program()->get()),
              "triangle_attributes@material_basic_triangles.cu");

    // The usage reports go to the log at Info, as given.
    log().clear();
    // The level goes in square brackets and the tag in braces. The text is passed on unchanged, so
    // this line has no newline at its end unlike the manager's own warnings.
    fake().report_usage(2, "TAG", "a report");
    const std::vector<CoreLogCapture::Entry> logged = messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, CoreLogHandler::LEVEL_INFO);
    EXPECT_EQ(std::string(logged[0].text.get_data()), "OptiX[2]{TAG}: a report");

    // A second creation keeps the first manager.
    OptixViewManager* first = OptixViewManagerTestAccess::get_instance();
    log().clear();
    Manager::create_instance(app());
    EXPECT_EQ(OptixViewManagerTestAccess::get_instance(), first);
    EXPECT_TRUE(log().contains("exists already", CoreLogHandler::LEVEL_ERROR));
    // The count is still 1, so the second call gave up before it touched the graphics layer.
    EXPECT_EQ(fake().count_calls("rtContextCreate"), 1u);
}

// A failure at each call of a successful construction, in turn.
TEST_F(GpuManagerTest, AFailureAtEachCallEndsConstructionSoundly)
{
    const std::vector<std::string> expected = success_calls(ptx_folder());
    // The fake picks the call to fail by function name and occurrence, so a position in the list
    // has to be turned into that pair. Entry 18, for example, is the third
    // rtProgramCreateFromPTXFile, after entries 16 and 17, and is injected as that name with
    // occurrence 3.
    std::map<std::string, unsigned int> seen;
    for (size_t k = 0; k < expected.size(); ++k) {
        const std::string name = expected[k].substr(0, expected[k].find('('));
        const unsigned int occurrence = ++seen[name];
        SCOPED_TRACE(expected[k]);
        OptixFake fake;
        fake.set_devices({{"Card", 7, 5}});
        fake.inject_failure(name, occurrence);
        log().clear();
        Manager::create_instance(app());

        const size_t program_from = 16;  // the first program of the second phase
        // Two failures are survived. One is the global attribute; the other is the first attribute
        // read, the 256-byte one for the device's name, which only serves messages. Both must
        // leave a fully working manager and an empty log.
        const bool ignored = name == "rtGlobalSetAttribute" || (name == "rtDeviceGetAttribute" && occurrence == 1);
        // A card whose second attribute cannot be read is treated like one that is too old. It
        // gets the same two warnings, and no exception line is logged.
        const bool no_capability = name == "rtDeviceGetAttribute" && occurrence == 2;
        const bool count = name == "rtDeviceGetDeviceCount";
        const bool phase2 = k >= program_from;
        std::vector<std::pair<int, std::string>> want;
        if (count) {
            want = {{2, s_update_drivers}};
        } else if (no_capability) {
            want = {{2, "The GPU 0:Card does not support NVIDIA OptiX. OptiX is supported by GPUs with Maxwell or "
                        "newer architecture.\n"},
                    {2, s_no_supported}};
        } else if (!ignored) {
            // The exception line comes first, then a warning that depends on the phase. Failing
            // entry 9, rtBufferCreate, ends in the warning about no supported GPUs; failing entry
            // 24, the first camera program, ends in the one about missing programs.
            want = {{4, exception_line("Fake: injected failure")}, {2, phase2 ? s_missing_programs : s_no_supported}};
        }
        std::vector<std::pair<int, std::string>> got;
        for (const CoreLogCapture::Entry& entry : messages()) got.push_back({entry.level, entry.text.get_data()});
        EXPECT_EQ(got, want);

        const bool success = ignored;
        const std::vector<std::string> calls = fake.get_call_texts();
        if (success) {
            EXPECT_EQ(calls.size(), expected.size());
        } else {
            // Nothing is called after the failure.
            ASSERT_EQ(calls.size(), k + 1);
            EXPECT_EQ(calls.back(), expected[k]);
        }
        EXPECT_EQ(Manager::is_optix_view_supported(), success);
        // The denoiser counts as supported once the first phase is through, so a failure among the
        // programs costs only the view.
        EXPECT_EQ(Manager::is_denoiser_supported(), success || phase2);
        // From entry 4 on the context exists and is kept despite the failure. Callers therefore
        // see is_init return true on a manager that cannot show the view.
        const bool context = success || k > 3;  // rtContextCreate is call 3
        EXPECT_EQ(bool(Manager::get_optix_context()), context);
        EXPECT_EQ(Manager::is_init(), context);
        // The quit handler is connected only after full success. In every other case the next line
        // has to delete the manager, or the following round would find an instance and create
        // nothing.
        EXPECT_EQ(quit_deletes_manager(), success);
        OptixViewManagerTestAccess::destroy(app());
        // Whatever was made ended with the context.
        EXPECT_EQ(fake.get_live_object_count(), 0u);
    }
}

// Access from 0 to 1 is granted, so these two cards would be usable if the query worked. Its
// failure must count as a refusal and lead to the same warning.
TEST_F(GpuManagerTest, APeerQueryThatFailsLeavesTwoDevicesUnusable)
{
    fake().set_devices({{"A", 6, 1}, {"B", 6, 1}});
    fake().set_peer_access(0, 1, true);
    fake().inject_failure("cudaDeviceCanAccessPeer");
    Manager::create_instance(app());
    EXPECT_TRUE(log().contains(s_one_gpu, CoreLogHandler::LEVEL_WARNING));
    EXPECT_FALSE(Manager::use_cuda_p2p());
    EXPECT_FALSE(Manager::is_denoiser_supported());
}

TEST_F(GpuManagerTest, AMissingCameraFileKeepsTheDenoiser)
{
    one_device();
    // Removes only the fixture's copy, and before creation, since the files are read while the
    // manager is constructed.
    std::filesystem::remove(ptx_path("camera_perspective.cu"));
    Manager::create_instance(app());
    std::vector<std::pair<int, std::string>> got;
    for (const CoreLogCapture::Entry& entry : messages()) got.push_back({entry.level, entry.text.get_data()});
    const std::vector<std::pair<int, std::string>> want = {{4, exception_line("Fake: file not found")},
                                                           {2, s_missing_programs}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(Manager::is_denoiser_supported());
    EXPECT_FALSE(Manager::is_optix_view_supported());
    // The camera programs are loaded after those of the two material files, so the programs made
    // up to that point remain available.
    EXPECT_TRUE(Manager::get_attribute_triangle_program());
    EXPECT_FALSE(quit_deletes_manager());
}

// The name is read into 256 bytes, which leaves 255 for text and one for the terminator: of 300
// letters, 45 are lost. The 4, 0 card is rejected on purpose, because the warning about it is what
// shows the name.
TEST_F(GpuManagerTest, ALongDeviceNameIsCutAt255Bytes)
{
    const std::string name(300, 'g');
    fake().set_devices({{name, 4, 0}});
    Manager::create_instance(app());
    const std::vector<CoreLogCapture::Entry> logged = messages();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(std::string(logged[0].text.get_data()), "The GPU 0:" + name.substr(0, 255) +
                                  " does not support NVIDIA OptiX. OptiX is supported by GPUs with Maxwell or newer "
                                  "architecture.\n");
}

TEST_F(GpuManagerTest, QuitDestroysEverythingOnceInOrder)
{
    one_device();
    Manager::create_instance(app());
    // Copies of the handles, not the references that get_material returns. Those refer to the
    // manager's own storage and would dangle once the quit has deleted it, while the copies can
    // still be examined below.
    optix::Handle<optix::MaterialObj> constant = Manager::get_material(false, "constant", false, false);
    optix::Handle<optix::MaterialObj> normal = Manager::get_material(true, "normal_ao", true, false);
    Manager::get_bounding_box_intersection_program(BBOX_PROGRAM_FUR_ADAPTIVE);
    fake().clear_calls();

    ASSERT_TRUE(quit_deletes_manager());
    // Programs go first, then the buffer, then the materials in the order they were made, and the
    // context last. The triangle attribute program and the bounding-box program get no call of
    // their own; they end with the context, which the live count of 0 confirms.
    const std::vector<std::string> want = {
        "rtProgramDestroy(camera_progressive@camera_perspective.cu)",
        "rtProgramDestroy(camera_half@camera_perspective.cu)",
        "rtProgramDestroy(camera_quarter@camera_perspective.cu)",
        "rtProgramDestroy(debug_camera_program@camera_perspective.cu)",
        "rtProgramDestroy(occlusion@material_basic_triangles.cu)",
        "rtProgramDestroy(occlusion@material_basic.cu)",
        "rtProgramDestroy(classic_any_hit@material_basic_triangles.cu)",
        "rtProgramDestroy(classic_any_hit@material_basic.cu)",
        "rtProgramDestroy(pure_wireframe@material_basic_triangles.cu)",
        "rtProgramDestroy(pure_wireframe@material_basic.cu)",
        "rtProgramDestroy(miss@material_basic.cu)",
        "rtBufferDestroy(buffer1)",
        "rtMaterialDestroy(material1)",
        "rtMaterialDestroy(material2)",
        "rtContextDestroy(context1)",
    };
    EXPECT_EQ(fake().get_call_texts(), want);
    EXPECT_EQ(fake().get_live_object_count(), 0u);
    // The handles kept by callers outlive the manager; their objects do not.
    EXPECT_TRUE(fake().is_destroyed(constant->get()));
    EXPECT_TRUE(fake().is_destroyed(normal->get()));
    // The handler must be disconnected before the instance is deleted, or the second quit below
    // would call into a dead object.
    EXPECT_FALSE(app().may_have_handlers(s_quit));
    fake().clear_calls();
    app().raise_event(s_quit);
    EXPECT_TRUE(fake().get_call_texts().empty());
    EXPECT_FALSE(Manager::is_init());
}

TEST_F(GpuManagerTest, AFailedDestroyStopsTheExplicitDestructionAndIsLogged)
{
    one_device();
    Manager::create_instance(app());
    // The first program is destroyed, the second one, camera_half, fails, and everything after it
    // is skipped.
    fake().inject_failure("rtProgramDestroy", 2);
    log().clear();
    // The exception must not leave the destructor: the instance still goes and the quit completes.
    ASSERT_TRUE(quit_deletes_manager());
    const std::vector<CoreLogCapture::Entry> logged = messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, CoreLogHandler::LEVEL_DEBUG);
    EXPECT_EQ(std::string(logged[0].text.get_data()), "OptiX exception: OptixViewManager::~OptixViewManager: Fake: injected failure.\n");
    // The count includes the failed attempt.
    EXPECT_EQ(fake().count_calls("rtProgramDestroy"), 2u);
    EXPECT_EQ(fake().count_calls("rtContextDestroy"), 0u);
}

// Runs without a fake, since filing data on an item needs no device.
TEST_F(GpuManagerTest, CustomDataIsFiledUnderTheManagersKey)
{
    Manager::create_instance(app());
    ModuleSceneItem item;
    int data = 0;
    Manager::add_custom_data(&item, &data);
    char key[64], value[64];
    // Lower-case hex without padding, for key and value alike. The instance's address is part of
    // the key, so this text can only be built after create_instance.
    std::snprintf(key, sizeof(key), "OptixViewManager 0x%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(OptixViewManagerTestAccess::get_instance())));
    std::snprintf(value, sizeof(value), "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&data)));
    CoreString stored;
    EXPECT_TRUE(item.get_custom_data(CoreCustomData::get_custom_data_key(key), stored));
    EXPECT_EQ(stored, value);
    EXPECT_EQ(item.get_custom_data_count(), 1u);
    // A null item must end in a logged error and not in a crash.
    Manager::add_custom_data(nullptr, &data);
    EXPECT_TRUE(log().contains("OptixViewManager.add_custom_data: no item", CoreLogHandler::LEVEL_ERROR));
}

TEST(GpuManagerLibrary, ExportsTheDriverSwitchAndTheBuilderName)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so this looks at
    // the copy the test program uses and never loads a second one. The handle still counts as a
    // reference, which dlclose gives back.
    void* library = dlopen(QD_GPU_MANAGER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    // Looking the symbol up by its plain name proves that it is exported and not mangled, which is
    // how the driver has to find it.
    const void* symbol = dlsym(library, "NvOptimusEnablementCuda");
    ASSERT_NE(symbol, nullptr) << dlerror();
    EXPECT_EQ(*static_cast<const int32_t*>(symbol), 1);
    dlclose(library);
    EXPECT_EQ(OptixViewManager::s_accel_struct, "Trbvh");
}

// The host program with the library loaded into it runs as it does without.
class GpuManagerHostTest : public CoreTempFolderTest {};

TEST_F(GpuManagerHostTest, TheHostRunsWithTheLibraryLoaded)
{
    std::ofstream(temp_path("empty.project")) << "";
    struct Run {
        // Starts at -1 so that a launch which never sets the code cannot pass for a successful
        // run.
        int code = -1;
        std::string out, err;
    };
    auto run = [&](const bool& preload) {
        CoreVector<CoreString> args;
        // The program started is env, which takes NAME=VALUE arguments before the command. They
        // must therefore come ahead of the host program, and they change the environment of that
        // process only.
        if (preload) {
            args.add(CoreString("LD_PRELOAD=") + QD_GPU_MANAGER_LIBRARY);
            // The sanitizer runtime need not come first when the library is preloaded.
            const char* options = std::getenv("ASAN_OPTIONS");
            // Options already set are kept and the new one is appended after a colon: "a=1"
            // becomes "a=1:verify_asan_link_order=0". With none set, it stands alone.
            args.add(CoreString("ASAN_OPTIONS=") + (options ? CoreString(options) + ":" : CoreString()) +
                     "verify_asan_link_order=0");
        }
        args.add(QD_HOST_PROGRAM);
        args.add(temp_path_string("empty.project"));
        Run r;
        const std::string out = temp_path("out.txt"), err = temp_path("err.txt");
        sys_launch_process_and_capture("/usr/bin/env", args, out.c_str(), err.c_str(), r.code);
        // Both runs write to the same two files, so the text is read into the result before the
        // next run replaces it.
        std::ifstream o(out), e(err);
        r.out.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
        r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
        return r;
    };
    const Run plain = run(false);
    const Run loaded = run(true);
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, plain.out);
    EXPECT_EQ(loaded.err, plain.err);
    // Two runs that both printed nothing would pass the comparisons above, so this makes sure that
    // the host really did its work.
    EXPECT_NE(plain.out.find("Loaded"), std::string::npos) << plain.out;
}

} // namespace
