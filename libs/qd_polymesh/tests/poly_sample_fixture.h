#pragma once
// Fragments of hits and the samples a geometry makes of them, for the tests
// of the surface at a hit.

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"

namespace sample_fixture {

constexpr unsigned int NO_ID = 0xFFFFFFFFu;

inline GeometryFragment fragment(const unsigned int& primitive, const double& u, const double& v,
                                 const double& time = 0.0, const double& dt = 0.0, const unsigned int& vertex = NO_ID)
{
    GeometrySampleDescriptor s;
    s.primitive_id = primitive;
    s.vertex_id = vertex;
    s.u = u;
    s.v = v;
    s.time = time;
    s.time_delta = dt;
    GeometryFragment f;
    f.init(GeometryObjectDescriptor(), s, GeometryMediumDescriptor());
    return f;
}

// Without a shading context: the shutter of one sample.
inline GeometrySample sample_of(const GeometryObject& mesh, const GeometryFragment& f)
{
    const CtxEval no_shader;
    GeometrySample s;
    mesh.compute_fragment_sample(no_shader, f, s);
    return s;
}

} // namespace sample_fixture
