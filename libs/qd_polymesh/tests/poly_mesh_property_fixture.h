#pragma once
// Values and meshes for the tests of the mesh properties.

#include "poly_mesh_fixture.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_math/ruzuz_half_float.h"
#include "qd_resources/resource_property.h"
#include "qd_resources/testing/resource_property_values.h"

#include <cstring>
#include <memory>
#include <vector>

namespace property_fixture {

// Points 0-3 a unit square, 4 at (2, 0): the quad 0 1 2 3 (primitive 0) and
// the triangle 1 4 2 (primitive 1); corner slots 0-3 and 4-6.
inline poly_fixture::Input quad_and_triangle()
{
    poly_fixture::Input input;
    input.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    input.indices = {0, 1, 2, 3, 1, 4, 2};
    input.counts = {4, 3};
    return input;
}

using resource_testing::items;
using resource_testing::store;
using resource_testing::values;

inline GeometryFragment fragment(const unsigned int& primitive, const double& u, const double& v,
                                 const unsigned int& vertex = 0xFFFFFFFFu)
{
    GeometryFragment f;
    GeometrySampleDescriptor d;
    d.primitive_id = primitive;
    d.vertex_id = vertex;
    d.u = u;
    d.v = v;
    f.set_sample_desc(d);
    return f;
}

} // namespace property_fixture
