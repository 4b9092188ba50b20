/*
 * Owns one OptiX context with its camera buffer, programs and materials, and hands them out
 * through static functions. Construction has two stages: devices and context first, then the
 * compiled programs; if only the second fails, the denoiser stays supported and the view does not.
 * create_instance has to run before the rest is of use, and the application's quit event leads to
 * destroy_instance. Materials and geometry programs are made at their first request and cached
 * under one shared mutex. Without a manager, state queries give neutral values and the plain
 * handle getters an empty handle, while requests that may have to make something throw.
 */
#include "qd_gpu_manager/optix_view_manager.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_app.h"
#include "qd_of/of_expression.h"

extern "C" {
// C linkage fixes the exported name, and default visibility keeps the symbol visible from outside
// even when the library is built with hidden symbols.
__attribute__((visibility("default"))) int32_t NvOptimusEnablementCuda = 1;
}

std::string OptixViewManager::s_accel_struct = "Trbvh";
// An owning raw pointer: create_instance fills it, and destroy_instance takes it over and deletes
// the manager.
OptixViewManager* OptixViewManager::s_instance = nullptr;

namespace {

const char* const s_quit_event = "EVT_ID_APPLICATION_QUIT";
const char* const s_unsupported_configuration =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: the current GPU configuration does not "
    "support NVIDIA OptiX. Please update your drivers or install a compatible NVIDIA GPU.\n";
const char* const s_no_supported_gpu =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: no supported GPUs found.\n";
const char* const s_only_one_gpu =
    "OptiX features (GPU Accelerated 3D View and Denoiser) are disabled: the current GPU configuration does not "
    "support NVIDIA OptiX. Please run Orvanta with only one GPU.\n";

// Ray type indexes run from 0 to 4, so this count must grow before a higher index is used.
const unsigned int s_ray_type_count = 5;
const unsigned int s_entry_point_count = 4;
const size_t s_camera_element_size = 168;
const unsigned int s_ray_type_radiance = 0;
const unsigned int s_ray_type_secondary = 3;
const unsigned int s_ray_type_occlusion = 4;

// Indexed by the integer value of the display mode. The entries are program names looked up in the
// PTX files, not labels, so they must match the device code letter for letter.
const char* const s_display_names[6] = {"wireframe", "constant", "normal_smooth", "simple_shading_smooth",
                                        "constant",  "constant"};
// The same for shading modes, in another order: value 3 is normal_smooth here but
// simple_shading_smooth in the table above, so the two tables cannot be exchanged.
const char* const s_shading_names[6] = {"wireframe",    "constant",          "normal",
                                        "normal_smooth", "simple_shading_flat", "simple_shading_smooth"};
// Runs parallel to s_bounds_names: one index picks the intersection and the bounds program of the
// same shape. Entry 3 lives in a PTX file of its own, which find_or_make_program relies on.
const char* const s_intersection_names[4] = {"implicit_box_intersect", "implicit_cylinder_intersect",
                                             "implicit_sphere_intersect", "fur_adaptive_intersect"};
const char* const s_bounds_names[4] = {"implicit_box_bounds", "implicit_cylinder_bounds", "implicit_sphere_bounds",
                                       "fur_adaptive_bounds"};

void usage_report(int level, const char* tag, const char* message, void*)
{
    // Streaming a null char pointer is undefined behaviour, hence the empty strings in its place.
    CORE_LOG_INFO("OptiX[" << level << "]{" << (tag ? tag : "") << "}: " << (message ? message : ""));
}

// What a getter gives when there is nothing to give: an empty handle of the
// calling thread, emptied again at each use so that no caller sees what
// another wrote into it.
template <class T>
optix::Handle<T>& empty_handle()
{
    // There is one object for each thread and each T, so a second call with the same T empties the
    // handle that the first call returned.
    thread_local optix::Handle<T> empty;
    empty.reset();
    return empty;
}

optix::Exception no_manager()
{
    // Returned, not thrown, so that the throw stands at the caller and the compiler sees that
    // control ends there.
    return optix::Exception("OptixViewManager: there is no GPU view manager", RT_RESULT_INVALID_VALUE);
}

CoreString address_text(const void* address)
{
    // Room for "0x", two hex digits per byte and the terminator: with 8-byte addresses 2 + 16 + 1
    // = 19 characters.
    char text[2 + 2 * sizeof(uintptr_t) + 1] = {'0', 'x'};
    // to_chars writes no terminator, so the last byte is kept back for it. A null address gives
    // "0x0".
    const auto end = std::to_chars(text + 2, text + sizeof(text) - 1, reinterpret_cast<uintptr_t>(address), 16);
    *end.ptr = '\0';
    return CoreString(text);
}

// A material's name from a mode's value, and whether it is pure wireframe.
CoreString material_name(const char* const (&names)[6], const int32_t& value, const bool& occlusion,
                         const bool& overlay, bool& pure_wireframe)
{
    // Values outside the table fall back to constant. The suffixes are added in a fixed order
    // because the result is a program name: display value 2 with overlay and occlusion gives
    // normal_smooth_wireframe_ao, and value 0 with both gives wireframe_ao, as pure wireframe
    // needs no overlay.
    CoreString name = value >= 0 && value < 6 ? names[value] : "constant";
    pure_wireframe = value == 0;
    if (overlay && value != 0) name += "_wireframe";
    if (occlusion) name += "_ao";
    return name;
}

} // namespace

// ---- Life ---------------------------------------------------------------------------

OptixViewManager::OptixViewManager(OfApp& app)
{
    try {
        // A false return has already logged its reason, so nothing is added here. The programs are
        // not loaded in that case.
        if (!init_devices_and_context()) return;
    } catch (const optix::Exception& e) {
        CORE_LOG_DEBUG("OptiX exception: OptixViewManager::OptixViewManager: " << e.get_error_string().c_str() << ".\n");
        CORE_LOG_WARNING(s_no_supported_gpu);
        // The first stage sets this flag before its last OptiX calls, so an exception from one of
        // those must take it back.
        m_denoiser_supported = false;
        return;
    }
    try {
        init_programs(app);
        // Reached only when every program has loaded; an exception from init_programs skips both
        // this and the connection to the quit event.
        m_optix_view_supported = true;
        connect(app, s_quit_event, &OptixViewManager::destroy_instance, nullptr);
    } catch (const optix::Exception& e) {
        CORE_LOG_DEBUG("OptiX exception: OptixViewManager::OptixViewManager: " << e.get_error_string().c_str() << ".\n");
        CORE_LOG_WARNING("OptiX error: Missing OptiX programs.\n");
        m_optix_view_supported = false;
    }
}

// Returns false with a warning logged when the set of GPUs will not do, and throws when OptiX
// itself fails. The context may exist in both cases, which is why m_init is set in the middle and
// not at the end.
bool OptixViewManager::init_devices_and_context()
{
    unsigned int count = 0;
    const RTresult counted = rtDeviceGetDeviceCount(&count);
    if (counted != RT_RESULT_SUCCESS) count = 0;
    m_device_count = count;
    // The upper limit rejects a senseless count before the loop below queries every device.
    if (counted != RT_RESULT_SUCCESS || count == 0 || count > 1000) {
        CORE_LOG_WARNING(s_unsupported_configuration);
        return false;
    }

    // Holds device numbers, not a count, and may have gaps: if of devices 0, 1 and 2 only the
    // middle one is too old, it becomes {0, 2}.
    std::vector<int> supported;
    for (unsigned int i = 0; i < count; ++i) {
        char name[256] = {};
        // Zeros count as too old, so a device whose capability query fails without writing
        // anything is turned away below.
        int capability[2] = {0, 0};
        rtDeviceGetAttribute(static_cast<int>(i), RT_DEVICE_ATTRIBUTE_NAME, sizeof(name), name);
        rtDeviceGetAttribute(static_cast<int>(i), RT_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY, sizeof(capability),
                             capability);
        // The layer need not terminate a name that fills the buffer.
        name[sizeof(name) - 1] = '\0';
        // The first number is the major version: 5.2 passes and 3.5 does not.
        if (capability[0] >= 5) {
            supported.push_back(static_cast<int>(i));
        } else {
            CORE_LOG_WARNING("The GPU " << i << ":" << name
                                        << " does not support NVIDIA OptiX. OptiX is supported by GPUs with Maxwell or "
                                           "newer architecture.\n");
        }
    }
    // Replaces the raw count from above: from here on only the usable devices are counted.
    m_device_count = static_cast<uint32_t>(supported.size());
    if (supported.empty()) {
        CORE_LOG_WARNING(s_no_supported_gpu);
        return false;
    }

    RTcontext raw = nullptr;
    const RTresult created = rtContextCreate(&raw);
    // There is no context yet that could be asked about the error, hence the null.
    if (created != RT_RESULT_SUCCESS) throw optix::Exception::make_exception(created, nullptr);
    m_context = optix::ContextObj::create(raw);
    // From here the context is ours to destroy.
    m_init = true;
    // Keeps OptiX off the devices that were turned away above.
    m_context->set_devices(supported);

    if (supported.size() == 2) {
        // Stays 0 if the query fails, which then counts as no access.
        int can_access = 0;
        cudaDeviceCanAccessPeer(&can_access, supported[0], supported[1]);
        m_use_cuda_p2p = can_access != 0;
    } else {
        // A single GPU has no peer to reach and passes. Three or more are refused without a query,
        // so only one GPU, or two with peer access, get past the next check.
        m_use_cuda_p2p = supported.size() == 1;
    }
    // The context already exists at this point. m_init stays true, so the destructor still
    // destroys it.
    if (!m_use_cuda_p2p) {
        CORE_LOG_WARNING(s_only_one_gpu);
        return false;
    }

    m_denoiser_supported = true;
    const int32_t hardware_mode = 1;
    rtGlobalSetAttribute(RT_GLOBAL_ATTRIBUTE_EXECUTION_MODE, sizeof(hardware_mode), &hardware_mode);
    // Both counts have to be set before init_programs attaches programs by ray type and entry
    // point index, because OptiX refuses an index beyond the count.
    m_context->set_ray_type_count(s_ray_type_count);
    m_context->set_entry_point_count(s_entry_point_count);
    m_context->set_usage_report_callback(usage_report, 0, nullptr);

    // An input buffer is written by the host and read by the devices. The user format has no size
    // of its own, so the element size must be given in bytes; it has to agree with the structure
    // that the device programs read.
    m_camera_buffer_attr = m_context->create_buffer(RT_BUFFER_TYPE_INPUT);
    m_camera_buffer_attr->set_format(RT_BUFFER_FORMAT_USER);
    m_camera_buffer_attr->set_size(1);
    m_camera_buffer_attr->set_element_size(s_camera_element_size);

    // Looked up first, because declaring a name twice is an error in OptiX. The device programs
    // find the buffer by this name, so the string must match theirs.
    optix::Handle<optix::VariableObj> variable = m_context->query_variable("buffer_camera_attr");
    if (!variable) variable = m_context->declare_variable("buffer_camera_attr");
    variable->set(m_camera_buffer_attr);
    return true;
}

// Loads everything that does not depend on a request. One program that cannot be loaded ends the
// whole stage with an exception, which the constructor turns into a missing view.
void OptixViewManager::init_programs(OfApp& app)
{
    // Must come first, since get_ptx_path builds each path from this folder.
    m_ptx_folder = OfExpression::compute_path("$ORVANTA_BIN_DIR/", app.get_factory()) + "ptx/";
    m_material_basic_ptx = get_ptx_path("material_basic.cu");
    m_material_basic_triangles_ptx = get_ptx_path("material_basic_triangles.cu");
    const std::string basic = m_material_basic_ptx.get_data();
    const std::string triangles = m_material_basic_triangles_ptx.get_data();

    // The occlusion, any-hit and wireframe programs exist in both files under the same names. They
    // are kept in pairs, from which find_or_make_material picks by its triangles flag.
    m_occlusion_program = m_context->create_program_from_ptx_file(basic, "occlusion");
    m_occlusion_triangles_program = m_context->create_program_from_ptx_file(triangles, "occlusion");
    m_any_hit_program = m_context->create_program_from_ptx_file(basic, "classic_any_hit");
    m_any_hit_triangles_program = m_context->create_program_from_ptx_file(triangles, "classic_any_hit");
    m_wireframe_program = m_context->create_program_from_ptx_file(basic, "pure_wireframe");
    m_wireframe_triangles_program = m_context->create_program_from_ptx_file(triangles, "pure_wireframe");
    m_triangle_attributes_program = m_context->create_program_from_ptx_file(triangles, "triangle_attributes");
    m_miss_program = m_context->create_program_from_ptx_file(basic, "miss");

    const std::string camera = get_ptx_path("camera_perspective.cu").get_data();
    m_camera_progressive_program = m_context->create_program_from_ptx_file(camera, "camera_progressive");
    m_camera_half_program = m_context->create_program_from_ptx_file(camera, "camera_half");
    m_camera_quarter_program = m_context->create_program_from_ptx_file(camera, "camera_quarter");
    m_debug_camera_program = m_context->create_program_from_ptx_file(camera, "debug_camera_program");

    // A launch chooses its camera by this index, so reordering these lines changes what existing
    // launches render. Indexes 0 to 3 use up s_entry_point_count.
    m_context->set_ray_generation_program(0, m_camera_progressive_program);
    m_context->set_ray_generation_program(1, m_camera_half_program);
    m_context->set_ray_generation_program(2, m_camera_quarter_program);
    m_context->set_ray_generation_program(3, m_debug_camera_program);
    // Occlusion rays get no miss program: one that hits nothing leaves its payload as the ray's
    // sender set it.
    m_context->set_miss_program(s_ray_type_radiance, m_miss_program);
    m_context->set_miss_program(s_ray_type_secondary, m_miss_program);
}

OptixViewManager::~OptixViewManager()
{
    // Compared first, so that deleting some other manager does not clear the registered one. After
    // destroy_instance the pointer is null already.
    if (s_instance == this) s_instance = nullptr;
    if (m_init && m_context) {
        // An exception that left a destructor would end the process, so it is logged here.
        try {
            // The programs that construction loaded, in member order; the
            // others end with the context.
            optix::Handle<optix::ProgramObj>* programs[] = {
                &m_camera_progressive_program, &m_camera_half_program,        &m_camera_quarter_program,
                &m_debug_camera_program,       &m_occlusion_triangles_program, &m_occlusion_program,
                &m_any_hit_triangles_program,  &m_any_hit_program,            &m_wireframe_triangles_program,
                &m_wireframe_program,          &m_miss_program};
            // A handle is empty if loading stopped before its program.
            for (optix::Handle<optix::ProgramObj>* program : programs)
                if (*program) (*program)->destroy();
            if (m_camera_buffer_attr) m_camera_buffer_attr->destroy();
            for (auto& entry : m_materials) (*entry.value)->destroy();
            // Comes last, because every object destroyed above belongs to this context.
            m_context->destroy();
        } catch (const optix::Exception& e) {
            CORE_LOG_DEBUG("OptiX exception: OptixViewManager::~OptixViewManager: " << e.get_error_string().c_str()
                                                                                    << ".\n");
        }
    }
}

void OptixViewManager::create_instance(OfApp& app)
{
    // The existing manager is kept, not replaced, because callers may hold references into it.
    if (s_instance) {
        CORE_LOG_ERROR("OptixViewManager.create_instance: the GPU view manager exists already; it is kept.\n");
        return;
    }
    try {
        // The constructor catches OptiX errors itself, so a manager can exist with no usable GPU;
        // callers have to ask the support functions, not merely whether there is an instance. The
        // pointer is set only after construction, so the static functions find no manager until
        // then.
        s_instance = std::make_unique<OptixViewManager>(app).release();
    } catch (const std::bad_alloc&) {
        CORE_LOG_ERROR("OptixViewManager.create_instance: out of memory; there is no GPU view manager.\n");
    }
}

void OptixViewManager::destroy_instance(EventObject& sender, const EventObject::EventInfo&, void*)
{
    // Disconnected before anything is deleted, so that it runs once.
    disconnect(sender, s_quit_event, &OptixViewManager::destroy_instance, nullptr);
    // Takes ownership, and the manager is deleted at the end of the scope. The pointer is cleared
    // before that, so static functions called during destruction find no manager instead of a
    // half-destroyed one.
    std::unique_ptr<OptixViewManager> instance(s_instance);
    s_instance = nullptr;
}

// Has no check of its own: s_instance must not be null, and the callers in this class test it
// first.
OptixViewManager& OptixViewManager::get_instance() { return *s_instance; }

// ---- State ------------------------------------------------------------------------

bool OptixViewManager::is_init() { return s_instance && s_instance->m_init; }
bool OptixViewManager::is_optix_view_supported() { return s_instance && s_instance->m_optix_view_supported; }
bool OptixViewManager::is_denoiser_supported() { return s_instance && s_instance->m_denoiser_supported; }
bool OptixViewManager::use_cuda_p2p() { return s_instance && s_instance->m_use_cuda_p2p; }
uint32_t OptixViewManager::get_device_count() { return s_instance ? s_instance->m_device_count : 0; }

// Fixes one CUDA device for all callers. If the first thread to ask is on device 1, a thread on
// device 0 that asks later gets 1 and is switched to it. Without a manager, or while no device
// could be read, the result is -1 and nothing is switched.
int32_t OptixViewManager::get_cuda_current_device()
{
    if (!s_instance) return -1;
    std::atomic<int32_t>& fixed = get_instance().m_cuda_device;
    int32_t device = fixed.load();
    if (device == -1) {
        int current = -1;
        // Only a device that was read can be fixed; the first one fixed stays.
        if (cudaGetDevice(&current) == CUDA_RESULT_SUCCESS && current >= 0) {
            // If two threads arrive together, only one exchange succeeds. The other finds the
            // winner's device in expected and returns that, so both agree.
            int32_t expected = -1;
            device = fixed.compare_exchange_strong(expected, current) ? current : expected;
        }
    }
    // CUDA keeps the current device per host thread, so it is set at each call and not just when
    // it is first fixed.
    if (device != -1) cudaSetDevice(device);
    return device;
}

// With a manager, this refers to its own handle: the reference ends with destroy_instance, and
// assigning to it changes the manager's context.
optix::Handle<optix::ContextObj>& OptixViewManager::get_optix_context()
{
    return s_instance ? get_instance().m_context : empty_handle<optix::ContextObj>();
}

optix::Handle<optix::BufferObj>& OptixViewManager::get_camera_buffer_attr()
{
    return s_instance ? get_instance().m_camera_buffer_attr : empty_handle<optix::BufferObj>();
}

const OptixSceneGraph* OptixViewManager::get_current_optix_scene_graph()
{
    return s_instance ? get_instance().m_current_scene_graph.load() : nullptr;
}

// The graph is not owned and the destructor leaves it alone, so whoever deletes it must store null
// here first. The atomic pointer makes the exchange between threads whole, but does not keep the
// graph alive.
void OptixViewManager::set_current_optix_scene_graph(const OptixSceneGraph* graph)
{
    if (s_instance) get_instance().m_current_scene_graph.store(graph);
}

void OptixViewManager::add_custom_data(ModuleSceneItem* item, void* data)
{
    if (!s_instance || !item) {
        CORE_LOG_ERROR("OptixViewManager.add_custom_data: " << (item ? "there is no GPU view manager" : "no item")
                                                            << ".\n");
        return;
    }
    // The manager's address is part of the key, which keeps the entries of different managers
    // apart.
    const CoreCustomData::Key key =
        CoreCustomData::get_custom_data_key(CoreString("OptixViewManager ") + address_text(s_instance));
    // Only the address is stored, as text such as 0x1f. The item does not take ownership, so the
    // caller has to keep the data alive for as long as someone may read it back.
    item->add_custom_data(key, address_text(data));
}

// ---- Materials ------------------------------------------------------------------------

CoreString OptixViewManager::get_ptx_path(const char* source) const
{
    // For fur_geometry.cu the file name becomes cuda_compile_ptx_1_generated_fur_geometry.cu.ptx.
    // The prefix has to match the names that the build gives its PTX files.
    return m_ptx_folder + "cuda_compile_ptx_1_generated_" + source + ".ptx";
}

optix::Handle<optix::MaterialObj>& OptixViewManager::get_material(bool triangles, const CoreString& name,
                                                                  bool occlusion, bool pure_wireframe)
{
    if (!s_instance) throw no_manager();
    return get_instance().find_or_make_material(triangles, name, occlusion, pure_wireframe);
}

optix::Handle<optix::MaterialObj>& OptixViewManager::get_material_from_display_mode(ModuleSceneObject::DisplayMode mode,
                                                                                    bool triangles, bool occlusion,
                                                                                    bool wireframe_overlay)
{
    bool pure_wireframe = false;
    const CoreString name =
        material_name(s_display_names, static_cast<int32_t>(mode), occlusion, wireframe_overlay, pure_wireframe);
    return get_material(triangles, name, occlusion, pure_wireframe);
}

// Differs from the display mode version only in the name table. Value 3 with overlay gives
// normal_smooth_wireframe here and simple_shading_smooth_wireframe there.
optix::Handle<optix::MaterialObj>& OptixViewManager::get_material_from_shading_mode(
    const ModuleSceneObject::ShadingMode& mode, bool triangles, bool occlusion, bool wireframe_overlay)
{
    bool pure_wireframe = false;
    const CoreString name =
        material_name(s_shading_names, static_cast<int32_t>(mode), occlusion, wireframe_overlay, pure_wireframe);
    return get_material(triangles, name, occlusion, pure_wireframe);
}

// Looks the material up by file, name and flags, and builds it on a miss. Nothing is cached until
// the material is complete, so after a failure the next request tries again.
optix::Handle<optix::MaterialObj>& OptixViewManager::find_or_make_material(const bool& triangles,
                                                                           const CoreString& name,
                                                                           const bool& occlusion,
                                                                           const bool& pure_wireframe)
{
    try {
        const CoreString& path = triangles ? m_material_basic_triangles_ptx : m_material_basic_ptx;
        // The flags are part of the key, after a separator that keeps
        // names from running into them.
        CoreString key = path + name;
        // A constant material with neither flag ends in "constant", a line break and "00";
        // wireframe_ao with both flags ends in "11".
        key += '\n';
        key += occlusion ? '1' : '0';
        key += pure_wireframe ? '1' : '0';

        // Held until the material is stored, so two threads that want the same one cannot both
        // build it. The key is made beforehand to keep the locked part shorter.
        std::lock_guard<std::mutex> lock(m_programs_mutex);
        if (optix::Handle<optix::MaterialObj>** found = m_materials.find(key)) return **found;

        // The handle is empty if the first stage of construction ended before a context was made.
        if (!m_context) throw optix::Exception("OptixViewManager: there is no GPU context", RT_RESULT_NO_DEVICE);
        const optix::Handle<optix::ProgramObj>& occlusion_program =
            triangles ? m_occlusion_triangles_program : m_occlusion_program;
        // Pure wireframe needs an any-hit program of its own, while an overlay uses the ordinary
        // one; its lines come with the closest-hit program chosen by name.
        const optix::Handle<optix::ProgramObj>& any_hit_program =
            pure_wireframe ? (triangles ? m_wireframe_triangles_program : m_wireframe_program)
                           : (triangles ? m_any_hit_triangles_program : m_any_hit_program);
        // Checked before anything is made for the material.
        if ((occlusion && !occlusion_program) || !any_hit_program)
            throw optix::Exception("OptixViewManager: the material programs are not loaded", RT_RESULT_INVALID_VALUE);

        optix::Handle<optix::ProgramObj> closest_hit =
            m_context->create_program_from_ptx_file(path.get_data(), name.get_data());
        optix::Handle<optix::MaterialObj> material = m_context->create_material();
        // Radiance and secondary rays are shaded by the same program. Occlusion rays get no
        // closest-hit program, only an any-hit program, and that only when occlusion is asked for.
        material->set_closest_hit_program(s_ray_type_radiance, closest_hit);
        material->set_closest_hit_program(s_ray_type_secondary, closest_hit);
        if (occlusion) material->set_any_hit_program(s_ray_type_occlusion, occlusion_program);
        material->set_any_hit_program(s_ray_type_radiance, any_hit_program);

        // The map keeps the address of the stored handle and callers keep references to it, so
        // this container must not move its elements when it grows.
        m_material_storage.push_back(material);
        m_materials.add(key, &m_material_storage.back());
        return m_material_storage.back();
    } catch (const std::bad_alloc&) {
        // Turned into an OptiX exception, so that callers have one type to catch.
        throw optix::Exception("OptixViewManager: out of memory", RT_RESULT_FAILED);
    }
}

// ---- Geometry programs ------------------------------------------------------------------

optix::Handle<optix::ProgramObj>& OptixViewManager::get_intersection_program(const OptixIntersectionProgram& program)
{
    const int32_t value = static_cast<int32_t>(program);
    // An enum can carry any integer after a cast, and the value indexes arrays of four. The range
    // is tested before the manager, so a bad value gives a logged error and an empty handle even
    // where a good one would throw.
    if (value < 0 || value > 3) {
        CORE_LOG_ERROR("Error when getting an intersection program: there is no intersection program " << value
                                                                                                      << ".\n");
        return empty_handle<optix::ProgramObj>();
    }
    if (!s_instance) throw no_manager();
    OptixViewManager& manager = get_instance();
    return manager.find_or_make_program(manager.m_intersection_programs, value, false);
}

optix::Handle<optix::ProgramObj>& OptixViewManager::get_bounding_box_intersection_program(
    const OptixBBoxIntersectionProgram& program)
{
    const int32_t value = static_cast<int32_t>(program);
    if (value < 0 || value > 3) {
        CORE_LOG_ERROR("Error when getting a bounding box program.\n");
        return empty_handle<optix::ProgramObj>();
    }
    if (!s_instance) throw no_manager();
    OptixViewManager& manager = get_instance();
    // The bounds programs have their own cache, with the same indexes as the intersection
    // programs; the last argument selects the matching name table.
    return manager.find_or_make_program(manager.m_bbox_programs, value, true);
}

optix::Handle<optix::ProgramObj>& OptixViewManager::get_attribute_triangle_program()
{
    // Loaded during construction and not on request, so the handle is empty if that loading
    // failed, and nothing is thrown here.
    return s_instance ? get_instance().m_triangle_attributes_program : empty_handle<optix::ProgramObj>();
}

// Fills one element of the given cache at its first request. The value is not checked here: both
// callers make sure that it lies between 0 and 3.
optix::Handle<optix::ProgramObj>& OptixViewManager::find_or_make_program(optix::Handle<optix::ProgramObj>* programs,
                                                                         const int32_t& value, const bool& bounds)
{
    try {
        // The same mutex as for materials, so the two kinds of request never create objects in the
        // context at the same time.
        std::lock_guard<std::mutex> lock(m_programs_mutex);
        optix::Handle<optix::ProgramObj>& element = programs[value];
        if (element) return element;
        if (!m_context) throw optix::Exception("OptixViewManager: there is no GPU context", RT_RESULT_NO_DEVICE);
        // Without the folder the names would be read against the working folder.
        if (m_ptx_folder.is_empty())
            throw optix::Exception("OptixViewManager: the program folder is not known", RT_RESULT_FILE_NOT_FOUND);
        const CoreString implicit = get_ptx_path("implicit_geometries.cu");
        const CoreString fur = get_ptx_path("fur_geometry.cu");
        // Value 3 with bounds set loads fur_adaptive_bounds from the fur file; values 0 to 2 share
        // the implicit file.
        const CoreString& path = value == 3 ? fur : implicit;
        // Stored only once made: a failure leaves the element empty for a later try.
        element = m_context->create_program_from_ptx_file(path.get_data(),
                                                          bounds ? s_bounds_names[value] : s_intersection_names[value]);
        return element;
    } catch (const std::bad_alloc&) {
        throw optix::Exception("OptixViewManager: out of memory", RT_RESULT_FAILED);
    }
}
