/*
 * Answers a running shader's queries by casting the untyped pointers in its globals: renderstate
 * to the input state, tracedata to the trace record. Matrix and user data queries read the input
 * state and convert what they find to the float or int layout the shader asked for. A trace builds
 * a ray, shoots it against the record's acceleration context and writes the nearest hit into the
 * record, from which later message queries copy single fields by name. A message therefore tells
 * of the latest trace that wrote the record. A query that cannot be answered returns false.
 */
#include "qd_osl_bridge/osl_renderer_services.h"

#include <cstring>
#include <limits>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_object.h"

namespace {

typedef OIIO::TypeDesc TypeDesc;
typedef OIIO::ustring ustring;

// Interned once here, so that comparing a query's name with them is a pointer comparison.
const ustring s_camera("camera");
const ustring s_trace("trace");

// The cast is unchecked: whoever fills the globals must have stored an OSLShaderInputState in
// renderstate.
OSLShaderInputState* state_of(OSLShaderGlobals* sg)
{
    return sg ? static_cast<OSLShaderInputState*>(sg->renderstate) : nullptr;
}

RUzuzVec3<double> to_double(const RUzuzVec3<float>& v) { return RUzuzVec3<double>(v.x, v.y, v.z); }
RUzuzVec3<float> to_float(const RUzuzVec3<double>& v)
{
    return RUzuzVec3<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Array length and vector semantics are left out of the comparison, so a color, a point and a
// normal all pass as three floats.
bool is(const TypeDesc& type, const TypeDesc::BASETYPE& base, const int& aggregate)
{
    return type.basetype == base && type.aggregate == aggregate;
}

// The caller's buffer must hold aggregate floats; on a type mismatch it is not touched.
bool copy_floats(const TypeDesc& type, const int& aggregate, const float* from, void* value)
{
    if (!is(type, TypeDesc::FLOAT, aggregate)) return false;
    std::memcpy(value, from, sizeof(float) * static_cast<size_t>(aggregate));
    return true;
}

bool copy_vec(const TypeDesc& type, const RUzuzVec3<float>& v, void* value)
{
    const float f[3] = {v.x, v.y, v.z};
    return copy_floats(type, 3, f, value);
}

// Toward zero; a texture's value past the integer range saturates and a
// NaN reads 0 (a plain cast of either is undefined).
int truncate_to_int(const float& value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value)) return 0;
    // The limit is 2^31 because a float cannot hold 2^31 - 1; the next float below is 2147483520,
    // which still fits an int. So 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647.
    if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Clears the results of an earlier hit so that messages cannot report them. The inputs gas and
// ray_type stay, as does dtime.
void miss(OSLTraceData& data)
{
    const RUzuzVec3<float> zero(0.0f, 0.0f, 0.0f);
    data.hit = 0;
    data.geom_name = "";
    data.P = data.N = data.Ng = data.dPdu = data.dPdv = data.dPdtime = data.I = zero;
    data.u = data.v = data.time = 0.0f;
    data.hitdist = -3.4028235e38f;
}

}  // namespace

OSLRendererServices::~OSLRendererServices() = default;

void OSLRendererServices::to_osl(const RUzuzMatrix4x4<double>& matrix, OSLMatrix44& result)
{
    const double* d = &matrix.m[0][0];
    // The first four doubles in storage fill column 0 from row 0 to row 3, and the double at index
    // 12 lands in row 0, column 3. Each is narrowed to float.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result.m[r][c] = static_cast<float>(d[4 * c + r]);
}

bool OSLRendererServices::get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, const void* xform)
{
    if (!sg || !xform) return false;
    to_osl(*static_cast<const RUzuzMatrix4x4<double>*>(xform), result);
    return true;
}

bool OSLRendererServices::get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, const void* xform, float)
{
    // The time is not used, so one matrix serves every instant. The call is virtual, so a subclass
    // that overrides the untimed form changes this one too.
    return get_matrix(sg, result, xform);
}

bool OSLRendererServices::get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, ustring from)
{
    const OSLShaderInputState* state = state_of(sg);
    if (!state || from != s_camera || !state->camera_matrix) return false;
    to_osl(*state->camera_matrix, result);
    return true;
}

bool OSLRendererServices::get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, ustring from, float)
{
    return get_matrix(sg, result, from);
}

bool OSLRendererServices::get_attribute(OSLShaderGlobals*, bool, ustring, TypeDesc, ustring, void*) { return false; }

bool OSLRendererServices::get_array_attribute(OSLShaderGlobals*, bool, ustring, TypeDesc, ustring, int, void*)
{
    return false;
}

bool OSLRendererServices::get_userdata(bool, ustring name, TypeDesc type, OSLShaderGlobals* sg, void* value)
{
    OSLShaderInputState* state = state_of(sg);
    if (!state || !value || !state->accessors) return false;
    const OSLAttributeAccessor* accessor = state->accessors->find(CoreString(name.c_str()));
    if (!accessor || !accessor->callback) return false;
    // Components the callback leaves alone read as 0, 0, 0, 1.
    RUzuzVec4<float> fetched(0.0f, 0.0f, 0.0f, 1.0f);
    if (!accessor->callback(accessor->data, state, fetched)) return false;
    const int n = type.aggregate;
    // An accessor delivers four floats at most; a matrix, with 16, would read past them.
    if (n > 4) return false;
    const float components[4] = {fetched.x, fetched.y, fetched.z, fetched.w};
    if (type.basetype == TypeDesc::FLOAT) {
        std::memcpy(value, components, sizeof(float) * static_cast<size_t>(n));
        return true;
    }
    if (type.basetype == TypeDesc::INT) {
        int* out = static_cast<int*>(value);
        // Integers are cut, not rounded: a fetched 2.7 is stored as 2.
        for (int i = 0; i < n; ++i) out[i] = truncate_to_int(components[i]);
        return true;
    }
    return false;
}

// Tells only that an accessor is installed under the name. get_userdata can still return false,
// when the callback is missing or declines, or when the type does not fit.
bool OSLRendererServices::has_userdata(ustring name, TypeDesc, OSLShaderGlobals* sg)
{
    const OSLShaderInputState* state = state_of(sg);
    return state && state->accessors && state->accessors->contains(CoreString(name.c_str()));
}

bool OSLRendererServices::getmessage(OSLShaderGlobals* sg, ustring source, ustring name, TypeDesc type, void* value,
                                     bool)
{
    if (!sg || !value || source != s_trace || !sg->tracedata) return false;
    const OSLTraceData& data = *static_cast<const OSLTraceData*>(sg->tracedata);
    const char* n = name.c_str();
    // The c_str() of an empty ustring is null, which strcmp must not be given.
    if (!n) return false;
    if (!std::strcmp(n, "hit")) {
        // The write below goes through an untyped pointer, so the requested type has to be exactly
        // one int.
        if (!is(type, TypeDesc::INT, 1)) return false;
        *static_cast<int*>(value) = data.hit;
        return true;
    }
    if (!std::strcmp(n, "geom:name")) {
        if (type.basetype != TypeDesc::STRING) return false;
        *static_cast<ustring*>(value) = ustring(data.geom_name.get_data());
        return true;
    }
    struct Scalar {
        const char* name;
        const float* field;
    };
    // After a miss these messages still succeed and deliver the cleared values, so a shader has to
    // ask for "hit" to tell the two apart.
    const Scalar scalars[] = {
        {"hitdist", &data.hitdist}, {"u", &data.u}, {"v", &data.v}, {"time", &data.time}, {"dtime", &data.dtime}};
    for (const Scalar& s : scalars)
        if (!std::strcmp(n, s.name)) return copy_floats(type, 1, s.field, value);
    struct Triple {
        const char* name;
        const RUzuzVec3<float>* field;
    };
    const Triple triples[] = {{"P", &data.P},       {"N", &data.N},       {"Ng", &data.Ng},
                              {"dPdu", &data.dPdu}, {"dPdv", &data.dPdv}, {"dPdtime", &data.dPdtime},
                              {"I", &data.I}};
    for (const Triple& t : triples)
        if (!std::strcmp(n, t.name)) return copy_vec(type, *t.field, value);
    return false;
}

bool OSLRendererServices::trace(OSLTraceOptions& options, OSLShaderGlobals* sg, const RUzuzVec3<float>& P,
                                const RUzuzVec3<float>& dPdx, const RUzuzVec3<float>& dPdy, const RUzuzVec3<float>& R,
                                const RUzuzVec3<float>& dRdx, const RUzuzVec3<float>& dRdy)
{
    OSLShaderInputState* state = state_of(sg);
    // Returning here leaves the record as it was, unlike the next check, which resets it to a
    // miss.
    if (!state || !sg->tracedata || !state->shader || !state->eval) return false;
    OSLTraceData& data = *static_cast<OSLTraceData*>(sg->tracedata);
    // A ray type outside the shading context's table, a record without an
    // acceleration context, or one without a tree: nothing to trace against.
    if (data.ray_type < 0 || data.ray_type >= static_cast<int32_t>(CtxGas::s_type_count) || !data.gas ||
        !data.gas->get_gas()) {
        miss(data);
        return false;
    }
    const CtxEval& eval = *state->eval;
    CtxShader& shader = *state->shader;

    RUzuzRayDifferential differential;
    differential.rx_origin = to_double(dPdx);
    differential.rx_direction = to_double(dRdx);
    differential.ry_origin = to_double(dPdy);
    differential.ry_direction = to_double(dRdy);
    RUzuzRay ray;
    ray.set_differentials(differential);
    ray.set_origin(to_double(P));
    ray.set_direction(to_double(R));
    // At the instant of the shaded ray, as the renderer's own secondary rays.
    const RUzuzRay* shaded = shader.m_fragment ? shader.m_fragment->get_ray() : nullptr;
    // Without this, moving objects would be hit at another instant than the point being shaded.
    if (shaded) ray.set_time(shaded->get_time());

    const RUzuzRay::Type type = static_cast<RUzuzRay::Type>(data.ray_type);
    // Kept by value because the record's context replaces it for this one query. There must be no
    // return between here and the restore at the end, or later rays of this type would go to the
    // wrong tree.
    const CtxGas saved = shader.get_gas_ctx(type);
    shader.set_gas_ctx(type, *data.gas);
    CtxRaytrace* raytrace = shader.new_raytrace_ctx(ray, options.mindist, options.maxdist);
    // The pool hands the context back with the last query's motion samples:
    // a tree that reads them without filling them would see another ray's.
    shader.m_motion_blur.init_raytrace_ctx(raytrace->get_ctx());
    shader.get_gas(type)->ray_hit_nearest(eval, shader, *raytrace, true);

    // Null both when no path was recorded and when the path has no first intersection.
    const GeometryIntersection* hit =
        raytrace->get_map().get_path_count() > 0 ? raytrace->get_map().get_path(0).m_first : nullptr;
    if (hit) {
        // hit belongs to the raytrace context, so everything wanted from it is copied into the
        // record before that context is freed.
        const GeometrySample& sample = hit->get_world_sample(eval);
        data.hit = 1;
        data.hitdist = static_cast<float>(hit->m_t);
        const ModuleSceneObject* object = hit->get_first_scene_object();
        data.geom_name = object ? object->get_object_name() : CoreString("Unknown");
        data.P = to_float(sample.get_smoothed_position());
        data.N = to_float(sample.get_smoothed_normal());
        data.Ng = to_float(sample.get_geometric_normal());
        data.u = static_cast<float>(hit->get_u());
        data.v = static_cast<float>(hit->get_v());
        data.dPdu = to_float(sample.get_geometric_dpdu());
        data.dPdv = to_float(sample.get_geometric_dpdv());
        data.time = static_cast<float>(hit->get_time());
        // A hit without motion has no time delta: no motion, not 0 / 0.
        const double time_delta = hit->get_time_delta();
        // Displacement over the time step: a point moving from x = 2.0 to 2.5 with a delta of 0.25
        // gets 0.5 * 4 = 2 in x.
        data.dPdtime =
            time_delta != 0.0
                ? to_float((sample.get_geometric_position_dt() - sample.get_geometric_position()) * (1.0 / time_delta))
                : RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
        const RUzuzRay* hit_ray = hit->get_ray();
        data.I = hit_ray ? to_float(hit_ray->get_direction()) : RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    } else {
        miss(data);
    }
    // Gives the context back to the pool. From here on hit may only be compared with null, not
    // followed.
    shader.free_raytrace_ctx(raytrace);
    shader.set_gas_ctx(type, saved);
    return hit != nullptr;
}
