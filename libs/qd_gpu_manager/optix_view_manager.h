#pragma once
// OptixViewManager: the process-wide owner of the GPU ray-tracing context
// behind the GPU 3D view and the denoiser. The host makes it once with
// create_instance; construction checks the devices, creates and sets up the
// context and loads the shared programs from the program files in
// "$ORVANTA_BIN_DIR/ptx/". When that all succeeded the manager deletes itself
// when the application raises "EVT_ID_APPLICATION_QUIT"; otherwise it stays
// until the process ends, with the support flags telling callers what works.
//
// The static functions serve the instance. Without one (before
// create_instance, after the quit) they answer as a manager without a device
// would: false, 0, -1, empty handles, and the material and program requests
// throw optix::Exception. Those requests throw optix::Exception whenever the
// layer fails; nothing else leaves the manager.
//
// Materials and programs are made once and kept for the manager's life; the
// references handed out stay valid that long. Requests may come from any
// thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_events/event_object.h"
#include "qd_modules/module_scene_object.h"
#include "qd_optix/optix_objects.h"

class ModuleSceneItem;
class OfApp;
class OptixSceneGraph;

enum OptixIntersectionProgram : int32_t {
    INTERSECTION_PROGRAM_IMPLICIT_BOX = 0,
    INTERSECTION_PROGRAM_IMPLICIT_CYLINDER = 1,
    INTERSECTION_PROGRAM_IMPLICIT_SPHERE = 2,
    INTERSECTION_PROGRAM_FUR_ADAPTIVE = 3,
};

enum OptixBBoxIntersectionProgram : int32_t {
    BBOX_PROGRAM_IMPLICIT_BOX = 0,
    BBOX_PROGRAM_IMPLICIT_CYLINDER = 1,
    BBOX_PROGRAM_IMPLICIT_SPHERE = 2,
    BBOX_PROGRAM_FUR_ADAPTIVE = 3,
};

// Read by the graphics driver on machines with switchable graphics.
extern "C" int32_t NvOptimusEnablementCuda;

class OptixViewManager : public EventObject {
public:
    // The name of the acceleration builder of the GPU scene graph.
    static std::string s_accel_struct;

    explicit OptixViewManager(OfApp& app);
    ~OptixViewManager() override;
    // Copies would share the objects that each destructor destroys.
    OptixViewManager(const OptixViewManager&) = delete;
    OptixViewManager& operator=(const OptixViewManager&) = delete;

    // Makes the manager; a second call while one exists logs an error and
    // keeps the first.
    static void create_instance(OfApp& app);

    static bool is_init();
    static bool is_optix_view_supported();
    static bool is_denoiser_supported();
    static bool use_cuda_p2p();
    static uint32_t get_device_count();
    // The device of the view, fixed by the first call that can read the
    // calling thread's device; every call makes it current on its thread.
    // -1 while none is known.
    static int32_t get_cuda_current_device();
    static optix::Handle<optix::ContextObj>& get_optix_context();
    static optix::Handle<optix::BufferObj>& get_camera_buffer_attr();
    static const OptixSceneGraph* get_current_optix_scene_graph();
    static void set_current_optix_scene_graph(const OptixSceneGraph* graph);
    // Files the data on the item under the manager's custom-data key, the
    // name "OptixViewManager " + the instance's address in hex ("0x..."),
    // as the data's address in the same form. Kept when the item holds a
    // value under that key already.
    static void add_custom_data(ModuleSceneItem* item, void* data);

    // ---- Materials ------------------------------------------------------------------
    static optix::Handle<optix::MaterialObj>& get_material(bool triangles, const CoreString& name, bool occlusion,
                                                           bool pure_wireframe);
    static optix::Handle<optix::MaterialObj>& get_material_from_display_mode(ModuleSceneObject::DisplayMode mode,
                                                                             bool triangles, bool occlusion,
                                                                             bool wireframe_overlay);
    static optix::Handle<optix::MaterialObj>& get_material_from_shading_mode(const ModuleSceneObject::ShadingMode& mode,
                                                                             bool triangles, bool occlusion,
                                                                             bool wireframe_overlay);

    // ---- Geometry programs ----------------------------------------------------------
    // A value outside the enumeration logs an error and gives an empty handle.
    static optix::Handle<optix::ProgramObj>& get_intersection_program(const OptixIntersectionProgram& program);
    static optix::Handle<optix::ProgramObj>& get_bounding_box_intersection_program(
        const OptixBBoxIntersectionProgram& program);
    static optix::Handle<optix::ProgramObj>& get_attribute_triangle_program();

private:
    friend class OptixViewManagerTestAccess;

    static OptixViewManager& get_instance();
    // The handler of the application's quit: disconnects, then deletes the instance.
    void destroy_instance(EventObject& sender, const EventObject::EventInfo& info, void* data);

    // Phase 1; false when construction ends there.
    bool init_devices_and_context();
    // Phase 2.
    void init_programs(OfApp& app);
    CoreString get_ptx_path(const char* source) const;
    optix::Handle<optix::MaterialObj>& find_or_make_material(const bool& triangles, const CoreString& name,
                                                             const bool& occlusion, const bool& pure_wireframe);
    optix::Handle<optix::ProgramObj>& find_or_make_program(optix::Handle<optix::ProgramObj>* programs,
                                                           const int32_t& value, const bool& bounds);

    CoreString m_ptx_folder;
    optix::Handle<optix::ContextObj> m_context;
    optix::Handle<optix::BufferObj> m_camera_buffer_attr;
    optix::Handle<optix::ProgramObj> m_camera_progressive_program;
    optix::Handle<optix::ProgramObj> m_camera_half_program;
    optix::Handle<optix::ProgramObj> m_camera_quarter_program;
    optix::Handle<optix::ProgramObj> m_debug_camera_program;
    optix::Handle<optix::ProgramObj> m_bbox_programs[4];
    optix::Handle<optix::ProgramObj> m_intersection_programs[4];
    optix::Handle<optix::ProgramObj> m_triangle_attributes_program;
    optix::Handle<optix::ProgramObj> m_occlusion_triangles_program;
    optix::Handle<optix::ProgramObj> m_occlusion_program;
    optix::Handle<optix::ProgramObj> m_any_hit_triangles_program;
    optix::Handle<optix::ProgramObj> m_any_hit_program;
    optix::Handle<optix::ProgramObj> m_wireframe_triangles_program;
    optix::Handle<optix::ProgramObj> m_wireframe_program;
    optix::Handle<optix::ProgramObj> m_miss_program;
    CoreString m_material_basic_ptx;
    CoreString m_material_basic_triangles_ptx;
    // The material cache: key to a handle in m_material_storage, which
    // never moves its elements, so references stay valid.
    CoreHashTable<CoreString, optix::Handle<optix::MaterialObj>*> m_materials;
    std::deque<optix::Handle<optix::MaterialObj>> m_material_storage;
    // Guards the material cache and the on-demand program arrays.
    std::mutex m_programs_mutex;
    std::atomic<int32_t> m_cuda_device{-1};
    bool m_use_cuda_p2p = false;
    uint32_t m_device_count = 0;
    std::atomic<const OptixSceneGraph*> m_current_scene_graph{nullptr};
    bool m_denoiser_supported = false;
    bool m_optix_view_supported = false;
    bool m_init = false;

    static OptixViewManager* s_instance;
};
