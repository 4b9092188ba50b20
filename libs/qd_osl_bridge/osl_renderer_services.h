#pragma once
// OSLRendererServices: what a running shader asks of the renderer. Matrices
// for transform pointers and for the space "camera", user data through the
// accessors the texture module installs per shading point, the fields of the
// point's last trace as messages, and traces against the point's
// acceleration context. One object serves every thread: all per-point data
// arrives through the shader globals, so it keeps no state and takes no lock.

#include <cstdint>

#include <OpenImageIO/typedesc.h>
#include <OpenImageIO/ustring.h>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_osl_bridge/osl_shader_globals.h"

class CtxEval;
class CtxShader;
class OfObject;
struct CtxGas;
struct OSLShaderInputState;

// One user-data source: the callback fills up to four floats for the
// current shading point and tells whether it did.
struct OSLAttributeAccessor {
    typedef bool (*Callback)(void* data, OSLShaderInputState* state, RUzuzVec4<float>& value);
    void* data = nullptr;
    Callback callback = nullptr;
};

// The render state of one shading point.
struct OSLShaderInputState {
    const CtxEval* eval = nullptr;
    CtxShader* shader = nullptr;
    OfObject* object = nullptr;
    const RUzuzMatrix4x4<double>* camera_matrix = nullptr;
    const CoreHashTable<CoreString, OSLAttributeAccessor>* accessors = nullptr;
};

// The trace record of one shader run: filled by trace, read by getmessage.
struct OSLTraceData {
    const CtxGas* gas = nullptr;
    int32_t ray_type = 0;
    int32_t hit = 0;
    float hitdist = -3.4028235e38f;
    CoreString geom_name;
    RUzuzVec3<float> P, N, Ng;
    float u = 0.0f, v = 0.0f;
    RUzuzVec3<float> dPdu, dPdv;
    float time = 0.0f, dtime = 0.0f;
    RUzuzVec3<float> dPdtime;
    RUzuzVec3<float> I;
};

class OSLRendererServices {
public:
    typedef OIIO::TypeDesc TypeDesc;
    typedef OIIO::ustring ustring;

    OSLRendererServices() = default;
    OSLRendererServices(const OSLRendererServices&) = default;
    OSLRendererServices& operator=(const OSLRendererServices&) = default;
    virtual ~OSLRendererServices();

    // The matrix the transform points to (a RUzuzMatrix4x4<double>).
    virtual bool get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, const void* xform);
    virtual bool get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, const void* xform, float time);
    // Only "camera" is known.
    virtual bool get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, ustring from);
    virtual bool get_matrix(OSLShaderGlobals* sg, OSLMatrix44& result, ustring from, float time);
    // No object attributes are offered.
    virtual bool get_attribute(OSLShaderGlobals* sg, bool derivatives, ustring object, TypeDesc type, ustring name,
                               void* value);
    virtual bool get_array_attribute(OSLShaderGlobals* sg, bool derivatives, ustring object, TypeDesc type,
                                     ustring name, int index, void* value);
    virtual bool get_userdata(bool derivatives, ustring name, TypeDesc type, OSLShaderGlobals* sg, void* value);
    virtual bool trace(OSLTraceOptions& options, OSLShaderGlobals* sg, const RUzuzVec3<float>& P,
                       const RUzuzVec3<float>& dPdx, const RUzuzVec3<float>& dPdy, const RUzuzVec3<float>& R,
                       const RUzuzVec3<float>& dRdx, const RUzuzVec3<float>& dRdy);
    virtual bool getmessage(OSLShaderGlobals* sg, ustring source, ustring name, TypeDesc type, void* value,
                            bool derivatives);
    virtual bool has_userdata(ustring name, TypeDesc type, OSLShaderGlobals* sg);

    // Element (r, c) of the result is the double at 4 * c + r of the
    // matrix's sixteen, read in storage order.
    static void to_osl(const RUzuzMatrix4x4<double>& matrix, OSLMatrix44& result);
};
