#pragma once
// The bridge's plain functions: set up the process-wide shading system,
// compile a shader source into a uniquely named compiled file, build an
// execution handle (a shader group with its parameter values and the
// outputs to read back), run it for one shading point, and the per-thread
// records. Every call into the shading-language library goes through the
// backend of osl_backend.h.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_osl_bridge/osl_param_scan.h"
#include "qd_osl_bridge/osl_renderer_services.h"

struct CtxGas;

// One parameter value.
struct OSLShaderParam {
    CoreString name;
    int32_t type = 0;          // OfAttr::Type: TYPE_LONG, TYPE_DOUBLE, TYPE_STRING or TYPE_FILE
    uint32_t value_count = 0;  // 1, 3 or 16
    // Not locked to the geometry: the shader reads it as user data per point.
    bool dynamic = false;
    CoreVector<CoreVariant> values;
    int32_t semantic = 0;  // of a triple: 0 none, 1 point, 2 vector, 3 normal, 4 colour
};

// What one shading point hands to osl_execute_shader.
struct OSLShaderInputs {
    RUzuzVec3<float> P, dPdx, dPdy, dPdz;
    RUzuzVec3<float> I, dIdx, dIdy;
    RUzuzVec3<float> N, Ng;
    float u = 0.0f, dudx = 0.0f, dudy = 0.0f;
    float v = 0.0f, dvdx = 0.0f, dvdy = 0.0f;
    RUzuzVec3<float> dPdu, dPdv;
    float time = 0.0f, dtime = 0.0f;
    RUzuzVec3<float> dPdtime;
    // Not read: the shader sees zeros.
    RUzuzVec3<float> Ps, dPsdx, dPsdy;
    OSLShaderInputState state;
    const RUzuzMatrix4x4<double>* object2common = nullptr;
    const RUzuzMatrix4x4<double>* shader2common = nullptr;
    float surfacearea = 0.0f;
    int32_t raytype = 0;          // RUzuzRay::Type of the shaded ray
    int32_t flip_handedness = 0;  // not read
    int32_t backfacing = 0;
    // What the shader's trace calls use.
    int32_t trace_ray_type = 0;
    const CtxGas* trace_gas = nullptr;
};

// The shading language's name of a ray type: "camera" ... "baking" for 0 to
// 7, "unknown" for anything else.
const char* osl_ray_type_name(const int32_t& type);

void osl_init();
// temporary_folder ends with a separator and should be private to the
// caller. compiled_file receives the compiled file's path.
bool osl_compile_shader(const CoreString& temporary_folder, const CoreString& shader_file,
                        const CoreString& standard_header, const CoreVector<CoreString>& include_paths,
                        CoreString& compiled_file);
// Null when the shader cannot be loaded; the caller frees the handle with
// osl_release_exec_handle.
void* osl_get_exec_handle(const CoreString& compiled_file, const CoreVector<OSLShaderParam>& parameters,
                          const CoreVector<CoreString>& outputs);
void* osl_thread_data_create();
void osl_thread_data_destroy(void* data);
void* osl_thread_exec_create();
void osl_thread_exec_destroy(void* exec);
// Appends one parameter per output name of the handle.
bool osl_execute_shader(const OSLShaderInputs& inputs, void* handle, void* thread_data, void* thread_exec,
                        CoreVector<OSLShaderParam>& outputs);
void osl_release_exec_handle(void* handle);
CoreString osl_log_statistics(int level);
