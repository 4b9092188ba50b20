/*
 * Forwards each C-level ray-tracing and GPU runtime call to the function table installed at that
 * moment. The table pointer is the only shared state: it is atomic, starts at the built-in table
 * that fails for want of a device, and is looked up afresh on each call, so a swap takes effect
 * from the next call on. The forwarders add no checks, so an installed table needs every entry
 * filled. Handles are not tied to the table that made them; they should be used and destroyed
 * under that same table.
 */
#include "qd_optix/optix_api.h"

#include <atomic>

namespace {

// No device: the count cannot be read, nothing can be made, and outputs are
// cleared so that no caller reads garbage.
RTresult none_count(unsigned int* count)
{
    if (count) *count = 0;
    return RT_RESULT_NO_DEVICE;
}
// Calls that need no handle report the missing device itself. Calls that take a handle report an
// invalid value instead, because this backend never made one that could be passed in.
RTresult none_attribute(int, int, size_t, void*) { return RT_RESULT_NO_DEVICE; }
RTresult none_global(unsigned int, size_t, const void*) { return RT_RESULT_NO_DEVICE; }
// Usually the first creating call a caller makes, so the reason it gives is the missing device.
RTresult none_context_create(RTcontext* out)
{
    if (out) *out = nullptr;
    return RT_RESULT_NO_DEVICE;
}
RTresult none_context(RTcontext) { return RT_RESULT_INVALID_VALUE; }

// The texts are string literals, so the pointers handed out stay valid for the whole run of the
// program.
const char* error_text(RTresult code)
{
    switch (code) {
    case RT_RESULT_SUCCESS: return "Success";
    case RT_RESULT_NO_DEVICE: return "No device: this machine has no device the ray-tracing layer can use";
    case RT_RESULT_INVALID_VALUE: return "Invalid value: a null or destroyed object, or an index out of range";
    case RT_RESULT_FILE_NOT_FOUND: return "File not found: the program file is missing or not a regular file";
    case RT_RESULT_NO_SUCH_PROGRAM: return "No such program: the program file does not hold the entry";
    case RT_RESULT_FAILED: return "Failed";
    case RT_RESULT_TIMEOUT_CALLBACK: return "Timeout callback";
    // RTresult is a plain int, so a replaced backend can bring in codes that are not listed, such
    // as 77.
    default: return "Unknown error";
    }
}
// The one default entry that does its full job. It ignores the context, so a text can be had for a
// null context too, as when creating the context has failed.
void none_error_string(RTcontext, RTresult code, const char** text)
{
    if (text) *text = error_text(code);
}
// Stands in for both counts, ray types and entry points.
RTresult none_context_uint(RTcontext, unsigned int) { return RT_RESULT_INVALID_VALUE; }
RTresult none_set_devices(RTcontext, unsigned int, const int*) { return RT_RESULT_INVALID_VALUE; }
RTresult none_usage(RTcontext, RTusagereportcallback, int, void*) { return RT_RESULT_INVALID_VALUE; }
// Stands in for both the ray generation and the miss program.
RTresult none_context_program(RTcontext, unsigned int, RTprogram) { return RT_RESULT_INVALID_VALUE; }
// Serves query and declare alike. Under a working backend a query can succeed with a null
// variable, so callers must look at the code to tell "not there" from a failure.
RTresult none_variable(RTcontext, const char*, RTvariable* out)
{
    if (out) *out = nullptr;
    return RT_RESULT_INVALID_VALUE;
}
RTresult none_buffer_create(RTcontext, unsigned int, RTbuffer* out)
{
    if (out) *out = nullptr;
    return RT_RESULT_INVALID_VALUE;
}
RTresult none_buffer(RTbuffer) { return RT_RESULT_INVALID_VALUE; }
RTresult none_buffer_uint(RTbuffer, unsigned int) { return RT_RESULT_INVALID_VALUE; }
// Used for the width and for the element size, which share one signature.
RTresult none_buffer_size(RTbuffer, size_t) { return RT_RESULT_INVALID_VALUE; }
RTresult none_variable_set(RTvariable, RTobject) { return RT_RESULT_INVALID_VALUE; }
// Path and name are not looked at: with no context, a missing file is never reported as such here.
RTresult none_program_create(RTcontext, const char*, const char*, RTprogram* out)
{
    if (out) *out = nullptr;
    return RT_RESULT_INVALID_VALUE;
}
RTresult none_program(RTprogram) { return RT_RESULT_INVALID_VALUE; }
RTresult none_material_create(RTcontext, RTmaterial* out)
{
    if (out) *out = nullptr;
    return RT_RESULT_INVALID_VALUE;
}
RTresult none_material(RTmaterial) { return RT_RESULT_INVALID_VALUE; }
RTresult none_material_program(RTmaterial, unsigned int, RTprogram) { return RT_RESULT_INVALID_VALUE; }
// The runtime calls have their own result codes. Both code types are plain ints, so the compiler
// does not notice when one is compared with the constants of the other.
cudaError_t none_cuda_get(int*) { return CUDA_RESULT_NO_DEVICE; }
cudaError_t none_cuda_set(int) { return CUDA_RESULT_NO_DEVICE; }
cudaError_t none_cuda_peer(int* can_access, int, int)
{
    // Clearing the answer makes "no access" the outcome even for a caller that ignores the result.
    if (can_access) *can_access = 0;
    return CUDA_RESULT_NO_DEVICE;
}

// Filled by position, so the order must follow the members of OptixBackend. The compiler catches a
// swap only where signatures differ: the setters for ray type count and entry point count could
// change places unnoticed. A member added at the end of the struct without an entry here would be
// a null pointer.
const OptixBackend s_default_backend = {
    none_count,
    none_attribute,
    none_global,
    none_context_create,
    none_context,
    none_error_string,
    none_set_devices,
    none_context_uint,
    none_context_uint,
    none_usage,
    none_context_program,
    none_context_program,
    none_variable,
    none_variable,
    none_buffer_create,
    none_buffer,
    none_buffer_uint,
    none_buffer_size,
    none_buffer_size,
    none_variable_set,
    none_program_create,
    none_program,
    none_material_create,
    none_material,
    none_material_program,
    none_material_program,
    none_cuda_get,
    none_cuda_set,
    none_cuda_peer,
};

// Never null, since installing null puts the default table here. It is set up before any dynamic
// initialisation, so calls made from static constructors already find a table.
std::atomic<const OptixBackend*> s_backend{&s_default_backend};

// The acquire load pairs with the release half of the exchange: a thread that sees a new table
// also sees what was written into it before it was installed.
const OptixBackend& backend() { return *s_backend.load(std::memory_order_acquire); }

} // namespace

const OptixBackend* optix_set_backend(const OptixBackend* table)
{
    // Swapping in one step means that two threads installing at once each get back the table they
    // really replaced. The result is never null and can be passed in again to restore the former
    // state.
    return s_backend.exchange(table ? table : &s_default_backend, std::memory_order_acq_rel);
}

// The reference names the table current at this moment; a later swap does not redirect it.
const OptixBackend& optix_get_backend() { return backend(); }
// Gives the built-in table whatever is installed, for instance to copy it and replace single
// entries.
const OptixBackend& optix_get_default_backend() { return s_default_backend; }

RTresult rtDeviceGetDeviceCount(unsigned int* count) { return backend().device_get_device_count(count); }
RTresult rtDeviceGetAttribute(int ordinal, int attribute, size_t size, void* out)
{
    return backend().device_get_attribute(ordinal, attribute, size, out);
}
RTresult rtGlobalSetAttribute(unsigned int attribute, size_t size, const void* value)
{
    return backend().global_set_attribute(attribute, size, value);
}

RTresult rtContextCreate(RTcontext* out) { return backend().context_create(out); }
RTresult rtContextDestroy(RTcontext context) { return backend().context_destroy(context); }
// Returns no code of its own, so a caller should set its text pointer to null first and test it
// afterwards.
void rtContextGetErrorString(RTcontext context, RTresult code, const char** text)
{
    backend().context_get_error_string(context, code, text);
}
RTresult rtContextSetDevices(RTcontext context, unsigned int count, const int* devices)
{
    return backend().context_set_devices(context, count, devices);
}
RTresult rtContextSetRayTypeCount(RTcontext context, unsigned int count)
{
    return backend().context_set_ray_type_count(context, count);
}
RTresult rtContextSetEntryPointCount(RTcontext context, unsigned int count)
{
    return backend().context_set_entry_point_count(context, count);
}
// The data pointer travels along untouched and comes back as the last argument of the callback.
RTresult rtContextSetUsageReportCallback(RTcontext context, RTusagereportcallback callback, int verbosity,
                                         void* data)
{
    return backend().context_set_usage_report_callback(context, callback, verbosity, data);
}
RTresult rtContextSetRayGenerationProgram(RTcontext context, unsigned int entry, RTprogram program)
{
    return backend().context_set_ray_generation_program(context, entry, program);
}
RTresult rtContextSetMissProgram(RTcontext context, unsigned int ray_type, RTprogram program)
{
    return backend().context_set_miss_program(context, ray_type, program);
}
RTresult rtContextQueryVariable(RTcontext context, const char* name, RTvariable* out)
{
    return backend().context_query_variable(context, name, out);
}
// Same signature as the query, so mixing up the two would compile: declaring makes the variable,
// querying only looks for it.
RTresult rtContextDeclareVariable(RTcontext context, const char* name, RTvariable* out)
{
    return backend().context_declare_variable(context, name, out);
}

RTresult rtBufferCreate(RTcontext context, unsigned int type, RTbuffer* out)
{
    return backend().buffer_create(context, type, out);
}
RTresult rtBufferDestroy(RTbuffer buffer) { return backend().buffer_destroy(buffer); }
RTresult rtBufferSetFormat(RTbuffer buffer, unsigned int format) { return backend().buffer_set_format(buffer, format); }
RTresult rtBufferSetSize1D(RTbuffer buffer, size_t width) { return backend().buffer_set_size_1d(buffer, width); }
RTresult rtBufferSetElementSize(RTbuffer buffer, size_t size) { return backend().buffer_set_element_size(buffer, size); }

// The object comes as the general handle type, so callers cast their buffer handle to it.
RTresult rtVariableSetObject(RTvariable variable, RTobject object)
{
    return backend().variable_set_object(variable, object);
}

RTresult rtProgramCreateFromPTXFile(RTcontext context, const char* path, const char* name, RTprogram* out)
{
    return backend().program_create_from_ptx_file(context, path, name, out);
}
RTresult rtProgramDestroy(RTprogram program) { return backend().program_destroy(program); }

RTresult rtMaterialCreate(RTcontext context, RTmaterial* out) { return backend().material_create(context, out); }
RTresult rtMaterialDestroy(RTmaterial material) { return backend().material_destroy(material); }
RTresult rtMaterialSetClosestHitProgram(RTmaterial material, unsigned int ray_type, RTprogram program)
{
    return backend().material_set_closest_hit_program(material, ray_type, program);
}
RTresult rtMaterialSetAnyHitProgram(RTmaterial material, unsigned int ray_type, RTprogram program)
{
    return backend().material_set_any_hit_program(material, ray_type, program);
}

// These go through the same table as the ray-tracing calls, so one swap replaces both and they
// cannot disagree about the devices.
cudaError_t cudaGetDevice(int* device) { return backend().cuda_get_device(device); }
cudaError_t cudaSetDevice(int device) { return backend().cuda_set_device(device); }
cudaError_t cudaDeviceCanAccessPeer(int* can_access, int device, int peer)
{
    return backend().cuda_device_can_access_peer(can_access, device, peer);
}
