// Setting up the shading system, execution handles, per-thread records,
// running a handle for one shading point, and statistics.
#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

#include <OpenImageIO/ustring.h>

#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_osl_bridge/osl_backend.h"
#include "qd_osl_bridge/osl_bridge.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_lock.h"

namespace {

// What the opaque handle of osl_get_exec_handle points to. It shares ownership of the group, and
// the order of outputs is the order in which osl_execute_shader appends its results.
struct OSLExecHandle {
    CoreString shader_path;
    std::shared_ptr<OslBackendGroup> group;
    CoreVector<CoreString> outputs;
};

// Serialises osl_init, the building of handles and the creation and destruction of thread
// information. osl_execute_shader does not take it, so samples do not wait for each other here.
SysThreadLock& osl_lock()
{
    static SysThreadLock s_lock;
    return s_lock;
}

// Holds the lock for a scope, so early returns and exceptions release it too. Copying is disabled
// because a copy would unlock a second time.
struct Locked {
    Locked() { osl_lock().lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~Locked() { osl_lock().unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The index is the ray type's number, and osl_init registers the names in the same order. A name
// added here also needs the bound in osl_ray_type_name raised.
const char* const s_ray_type_names[] = {
    "camera", "shadow", "diffuse", "reflection", "refraction", "subsurface-scattering", "previz", "baking"};

// Each case describes three floats, so the fallback to a plain vector still reads the caller's
// array correctly. known only tells the caller that the semantic was not 1 to 4.
OIIO::TypeDesc triple_type(const int32_t& semantic, bool& known)
{
    known = true;
    switch (semantic) {
        case 1:
            return OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::POINT);
        case 2:
            return OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::VECTOR);
        case 3:
            return OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::NORMAL);
        case 4:
            return OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::COLOR);
        default:
            known = false;
            return OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC3, OIIO::TypeDesc::VECTOR);
    }
}

// One parameter into the group, as its type and count say; a row the
// parameter does not fill is skipped.
void set_parameter(OslBackend& backend, OslBackendGroup& group, const OSLShaderParam& param)
{
    const std::string name(param.name.get_data());
    // A dynamic parameter must stay unlocked, otherwise its value could be folded in as a constant
    // instead of being read per point.
    const bool lockgeom = !param.dynamic;
    const unsigned int given = param.values.get_count();
    switch (param.type) {
        case OfAttr::TYPE_LONG: {
            if (given < 1) return;
            const int value = param.values[0].to_int();
            backend.parameter(group, name, OIIO::TypeDesc(OIIO::TypeDesc::INT), &value, lockgeom);
            return;
        }
        case OfAttr::TYPE_DOUBLE: {
            // value_count chooses the shape and given guards the reads. A count of 3 with two
            // values is skipped, and a count such as 2 matches no branch and sets nothing.
            if (param.value_count == 1) {
                if (given < 1) return;
                const float value = param.values[0].to_float();
                backend.parameter(group, name, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT), &value, lockgeom);
            } else if (param.value_count == 3) {
                if (given < 3) return;
                const float value[3] = {param.values[0].to_float(), param.values[1].to_float(),
                                        param.values[2].to_float()};
                bool known = false;
                const OIIO::TypeDesc type = triple_type(param.semantic, known);
                // Only a warning: the parameter is still set, as a vector.
                if (!known) CORE_LOG_WARNING("OSL parameter " << param.name << " is not strongly typed.");
                backend.parameter(group, name, type, value, lockgeom);
            } else if (param.value_count == 16) {
                if (given < 16) return;
                float value[16];
                for (unsigned int i = 0; i < 16; ++i) value[i] = param.values[i].to_float();
                backend.parameter(group, name, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::MATRIX44), value,
                                  lockgeom);
            }
            return;
        }
        case OfAttr::TYPE_STRING:
        case OfAttr::TYPE_FILE: {
            if (given < 1) return;
            // The backend expects the address of a ustring, not of characters. The ustring's text
            // is interned, so it outlives this local variable.
            const OIIO::ustring value(param.values[0].to_string().get_data());
            backend.parameter(group, name, OIIO::TypeDesc(OIIO::TypeDesc::STRING), &value, lockgeom);
            return;
        }
        default:
            return;
    }
}

}  // namespace

const char* osl_ray_type_name(const int32_t& type)
{
    // Type 1 gives "shadow"; -1 and 8 are both outside the table and give "unknown".
    return type >= 0 && type < 8 ? s_ray_type_names[type] : "unknown";
}

void osl_init()
{
    Locked locked;
    OslBackend& backend = osl_backend();
    // This is the system-wide default; set_parameter still passes its own lockgeom with each
    // parameter.
    backend.attribute("lockgeom", 1);
    backend.attribute("commonspace", std::string("world"));
    // The system gives a ray-type name a bit only once it knows the name: a
    // shader's raytype() and the point's ray type need these, in this order.
    backend.attribute("raytypes", std::vector<std::string>(std::begin(s_ray_type_names), std::end(s_ray_type_names)));
}

void* osl_get_exec_handle(const CoreString& compiled_file, const CoreVector<OSLShaderParam>& parameters,
                          const CoreVector<CoreString>& outputs)
{
    try {
        const CoreString group_name = SysFilesystem::get_filename_without_extension(compiled_file);
        Locked locked;
        OslBackend& backend = osl_backend();
        auto handle = std::make_unique<OSLExecHandle>();
        handle->group = backend.group_begin(group_name.get_data());
        // The path is kept without its extension, which is the form passed to shader(); the error
        // message in osl_execute_shader adds ".oso" back.
        handle->shader_path = SysFilesystem::get_folder(compiled_file);
        handle->shader_path += "/";
        handle->shader_path += group_name;
        handle->outputs = outputs;
        // This second reference keeps the group alive after handle.reset() on the failure path,
        // where group_end still needs it.
        const std::shared_ptr<OslBackendGroup> group = handle->group;

        // The attribute belongs to the whole system: the list goes in at once,
        // so that every name of it stays.
        std::vector<std::string> names;
        for (const CoreString& output : outputs) names.emplace_back(output.get_data());
        backend.attribute("renderer_outputs", names);

        if (group) {
            // Parameters come before shader() because the library applies pending values to the
            // next shader added to the group.
            for (const OSLShaderParam& param : parameters) set_parameter(backend, *group, param);
        }
        if (!group || !backend.shader(*group, "surface", handle->shader_path.get_data(), "")) {
            CORE_LOG_ERROR("OSL shader failed to load :" << compiled_file << "\n");
            handle.reset();
            if (group) backend.group_end(*group);
            return nullptr;
        }
        backend.group_end(*group);
        // Prepared once here, so that render threads never do it themselves.
        void* context = backend.get_context(nullptr);
        OSLShaderGlobals scratch;
        // The false asks for preparation without running the shader, so the scratch globals need
        // no real shading point.
        backend.execute_init(context, *group, scratch, false);
        backend.release_context(context);
        return handle.release();
    } catch (const std::bad_alloc&) {
        // The lock was declared inside the try block, so it is already released when this runs.
        CORE_LOG_ERROR("OSL shader failed to load :" << compiled_file << "\n");
        return nullptr;
    }
}

void osl_release_exec_handle(void* handle)
{
    // The cast must match the type that was released, so only handles from osl_get_exec_handle may
    // come here. Null does nothing.
    std::unique_ptr<OSLExecHandle> owned(static_cast<OSLExecHandle*>(handle));
}

void* osl_thread_data_create()
{
    try {
        // The record travels as a plain pointer and must come back through
        // osl_thread_data_destroy, which deletes it as the same type.
        return std::make_unique<OSLShaderGlobals>().release();
    } catch (const std::bad_alloc&) {
        CORE_LOG_ERROR("OSL thread data : memory allocation failure");
        return nullptr;
    }
}

void osl_thread_data_destroy(void* data)
{
    std::unique_ptr<OSLShaderGlobals> owned(static_cast<OSLShaderGlobals*>(data));
}

void* osl_thread_exec_create()
{
    Locked locked;
    return osl_backend().create_thread_info();
}

void osl_thread_exec_destroy(void* exec)
{
    if (!exec) return;
    Locked locked;
    osl_backend().destroy_thread_info(exec);
}

bool osl_execute_shader(const OSLShaderInputs& inputs, void* handle, void* thread_data, void* thread_exec,
                        CoreVector<OSLShaderParam>& outputs)
{
    const OSLExecHandle* exec = static_cast<const OSLExecHandle*>(handle);
    // Checked before a context is taken, so nothing has to be given back. thread_exec may be null,
    // since get_context allows it.
    if (!exec || !exec->group || !thread_data) return false;
    OslBackend& backend = osl_backend();

    OSLTraceData trace;
    trace.gas = inputs.trace_gas;
    trace.ray_type = inputs.trace_ray_type;
    trace.dtime = inputs.dtime;

    // The caller's record is overwritten for each point, so two threads must not execute with the
    // same thread_data at once.
    OSLShaderGlobals& sg = *static_cast<OSLShaderGlobals*>(thread_data);
    sg.P = inputs.P;
    sg.dPdx = inputs.dPdx;
    sg.dPdy = inputs.dPdy;
    sg.dPdz = inputs.dPdz;
    sg.I = inputs.I;
    sg.dIdx = inputs.dIdx;
    sg.dIdy = inputs.dIdy;
    sg.N = inputs.N;
    sg.Ng = inputs.Ng;
    sg.u = inputs.u;
    sg.dudx = inputs.dudx;
    sg.dudy = inputs.dudy;
    sg.v = inputs.v;
    sg.dvdx = inputs.dvdx;
    sg.dvdy = inputs.dvdy;
    sg.dPdu = inputs.dPdu;
    sg.dPdv = inputs.dPdv;
    sg.time = inputs.time;
    sg.dtime = inputs.dtime;
    sg.dPdtime = inputs.dPdtime;
    sg.Ps = sg.dPsdx = sg.dPsdy = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    // The globals point into inputs instead of holding a copy of the state, so inputs must stay
    // alive while the shader runs.
    sg.renderstate = const_cast<OSLShaderInputState*>(&inputs.state);
    sg.tracedata = &trace;
    sg.objdata = nullptr;
    sg.renderer = &osl_renderer_services();
    sg.object2common = inputs.object2common;
    sg.shader2common = inputs.shader2common;
    sg.Ci = nullptr;
    sg.surfacearea = inputs.surfacearea;
    // The number becomes a name and the name a bit: 1 becomes "shadow", then the bit the system
    // gave that name. An unknown name gives 0.
    sg.raytype = backend.raytype_bit(osl_ray_type_name(inputs.raytype));
    sg.flipHandedness = 0;
    sg.backfacing = inputs.backfacing;

    void* context = backend.get_context(thread_exec);
    const bool done = backend.execute(context, *exec->group, sg, true);
    // The record lives on this stack only.
    sg.tracedata = nullptr;
    if (!done) {
        CORE_LOG_ERROR("OSL shader execution failed for :" << exec->shader_path << ".oso\n");
        backend.release_context(context);
        return false;
    }
    // Symbols belong to the last execution on this context, so they are read before it is
    // released.
    for (const CoreString& name : exec->outputs) {
        OSLShaderParam output;
        output.name = name;
        output.type = OfAttr::TYPE_DOUBLE;
        OIIO::TypeDesc type;
        const void* data = backend.get_symbol(context, name.get_data(), type);
        // A missing symbol, or one that is neither int nor float, still gets an entry, with
        // value_count 0 and no values, so results stay aligned with the output names.
        if (data && (type.basetype == OIIO::TypeDesc::INT || type.basetype == OIIO::TypeDesc::FLOAT)) {
            // The last component is repeated to fill three values: a single float reads indices 0,
            // 0, 0, a pair 0, 1, 1 and a colour 0, 1, 2. A matrix gives its first three numbers.
            const unsigned int last = std::max(1u, static_cast<unsigned int>(type.aggregate)) - 1;
            const unsigned int at[3] = {0, std::min(1u, last), std::min(2u, last)};
            output.value_count = 3;
            for (const unsigned int i : at) {
                if (type.basetype == OIIO::TypeDesc::INT)
                    output.values.add(CoreVariant(static_cast<double>(static_cast<const int*>(data)[i])));
                else
                    output.values.add(CoreVariant(static_cast<double>(static_cast<const float*>(data)[i])));
            }
        }
        // Entries already in outputs are kept, so a caller that reuses the vector must empty it
        // first to find the results at index 0.
        outputs.add(output);
    }
    backend.release_context(context);
    return true;
}

// The temporary string lives until the CoreString has been built from it. The unavailable backend
// gives an empty text.
CoreString osl_log_statistics(int level) { return CoreString(osl_backend().getstats(level).c_str()); }
