// Drives CurveMesh::init with arbitrary vertex counts (too short, padded or
// not, with or without positions, velocities and normals), then the radius,
// uv, colour, normal map and root setters with values, indices past the
// values and counts that fit no layout; then asks every sample, map and
// radius query and a per-vertex property on every curve and past them, at
// vertex ids inside and past the points, of the mesh and of a copy. Nothing
// may read outside the arrays (ASan).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qd_curve/curve_mesh.h"
#include "qd_curve/curve_mesh_interpolate.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"

namespace {

typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;

// Hands out the input one byte at a time and returns 0 once it is used up, so even an empty input
// runs the whole target.
struct Reader {
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Maps a byte to steps of 1/16 around zero: 0 gives -8, 128 gives 0 and 255 gives 7.9375.
    float real() { return (next() - 128) / 16.0f; }
};

// A count of elements: the one a layout wants, or any other now and then.
unsigned int count_from(Reader& in, const unsigned int& curves, const unsigned int& vertices)
{
    // With 2 curves and 10 vertices, cases 0 to 4 give 2, 4, 10, 14 and 6; the default takes a
    // second byte for a count from 0 to 39.
    const uint8_t b = in.next();
    switch (b % 6) {
        case 0:
            return curves;
        case 1:
            return 2 * curves;
        case 2:
            return vertices;
        case 3:
            return vertices + 2 * curves;
        case 4:
            // The counts are unsigned, so without this test a mesh with few vertices would wrap
            // round to a huge count.
            return vertices >= 2 * curves ? vertices - 2 * curves : 0;
        default:
            return in.next() % 40;
    }
}

// With 4 values, byte 9 gives index 3, which is valid, while byte 5 gives 5, which is past the
// end. With no values the byte itself is the index, so every result is out of range.
unsigned int index_from(const uint8_t& b, const unsigned int& values)
{
    if (b == 0xFF) return 0xFFFFFFFFu;
    return values ? b % (values + 2) : b;  // a few past the values
}

// Without indices the map gets one value per slot. With indices the slots become the index count
// and the values get their own count, 0 to 11, so the two need not fit each other.
template <class Map, class Value>
void fill_map(Reader& in, Map& map, const unsigned int& curves, const unsigned int& vertices, Value (*value)(Reader&))
{
    const bool indexed = in.next() & 1;
    const unsigned int slots = count_from(in, curves, vertices);
    const unsigned int values = indexed ? in.next() % 12 : slots;
    map.m_values.set_count(values);
    for (Value& v : map.m_values) v = value(in);
    if (indexed) {
        map.m_indices.set_count(slots);
        for (unsigned int& i : map.m_indices) i = index_from(in.next(), values);
    }
}

F3 vector_value(Reader& in) { return F3(in.real(), in.real(), in.real()); }
RUzuzVec4<unsigned char> color_value(Reader& in)
{
    return RUzuzVec4<unsigned char>(in.next(), in.next(), in.next(), in.next());
}

// The time also serves as the time delta, so a non-zero time asks for a moved sample as well.
GeometryFragment fragment_at(const unsigned int& primitive, const unsigned int& vertex, const double& v,
                             const double& time)
{
    GeometrySampleDescriptor s;
    s.primitive_id = primitive;
    s.vertex_id = vertex;
    s.v = v;
    s.time = time;
    s.time_delta = time;
    GeometryFragment f;
    f.init(GeometryObjectDescriptor(), s, GeometryMediumDescriptor());
    return f;
}

// Each loop over curves or maps runs two past the count, so the first two invalid numbers are
// asked too, even when the mesh has none. Results are discarded; only the reads matter.
void query(const CurveMesh& mesh, const CurveMeshProperty& property, const double& v, const double& time)
{
    const CtxEval ctx;
    const unsigned int curves = mesh.get_primitive_count(), points = mesh.get_vertex_count();
    // The first vertex, then the first two ids past the points and the largest unsigned value. On
    // a mesh without points, id 0 is itself outside.
    const unsigned int vertices[] = {0, points, points + 1, 0xFFFFFFFFu};
    for (unsigned int c = 0; c < curves + 2; ++c) {
        for (const unsigned int& vertex : vertices) {
            const GeometryFragment f = fragment_at(c, vertex, v, time);
            GeometrySample sample;
            mesh.compute_fragment_sample(ctx, f, sample);
            D3 uvw, du, dv;
            for (unsigned int m = 0; m < mesh.get_uv_map_count() + 2; ++m) {
                mesh.compute_fragment_uvw(ctx, f, m, uvw, du, dv);
                mesh.compute_edge_uvw(ctx, c, 0, m, v, uvw);
                (void)mesh.get_uv_map_name(m);
            }
            RUzuzVec4<float> color;
            for (unsigned int m = 0; m < mesh.get_color_map_count() + 2; ++m) {
                mesh.compute_fragment_color(ctx, f, m, color);
                (void)mesh.get_color_map_name(m);
            }
            F3 normal;
            for (unsigned int m = 0; m < mesh.get_normal_map_count() + 2; ++m) {
                mesh.compute_fragment_normal(ctx, f, m, normal);
                (void)mesh.get_normal_map_name(m);
            }
            // All three derivative outputs share one buffer because nobody reads them. The 4
            // passed below is the length of these arrays and must not exceed it.
            double values[4], derivatives[4];
            long long integers[4];
            property.evaluate(ctx, f, 0, values, derivatives, derivatives, derivatives, 4);
            // The integer form is asked without any derivative buffers, so null outputs are
            // covered too.
            property.evaluate(ctx, f, 0, integers, nullptr, nullptr, nullptr, 4);
        }
        (void)mesh.get_topology().get_curve_radius(c, float(v));
    }
    CoreArray<float> radii;
    CoreArray<unsigned int> indices;
    mesh.get_radius(radii, indices);
    (void)mesh.get_memory_size();
}

}  // namespace

// Bytes are taken strictly in the order of the steps below, and some steps take more or fewer
// depending on earlier bytes. Adding or moving a read therefore changes what existing corpus
// inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const uint8_t shape = in.next();
    // Bits: 0 padded, 1 positions, 2 velocities, 3 normals.
    const bool padded = shape & 1, positions = shape & 2, velocities = shape & 4, normals = shape & 8;
    // At most 11 curves of 0 to 9 vertices each, so the total stays at or below 99 and each run is
    // short.
    const unsigned int curve_count = in.next() % 12;
    std::vector<unsigned int> counts(curve_count);
    unsigned int total = 0;
    for (unsigned int& n : counts) total += (n = in.next() % 10);
    std::vector<F3> points(total), moves(total, F3(0, 0, 1)), normal_values(total, F3(0, 1, 0));
    for (F3& p : points) p = vector_value(in);

    CurveMesh mesh;
    mesh.init(CoreBasicArray<unsigned int>(counts.data(), curve_count), positions ? points.data() : nullptr,
              velocities ? moves.data() : nullptr, padded);
    // Taken from the mesh rather than from curve_count and total, so the layouts tried below
    // follow what init really built.
    const unsigned int curves = mesh.get_primitive_count(), vertices = mesh.get_topology().get_vertex_count();
    // Normals go on only when the cloud kept exactly the points given. They are set on a copy of
    // the cloud, which is then handed back to the mesh.
    if (normals && mesh.get_point_cloud()->get_point_count() == total) {
        GeometryPointCloud cloud(*mesh.get_point_cloud());
        cloud.init_normals(F3(0, 0, 1));
        mesh.set_point_cloud(cloud, nullptr);
    }

    std::vector<float> radii(count_from(in, curves, vertices));
    for (float& r : radii) r = in.next() / 32.0f;
    // Half of the inputs leave this empty, which passes radii without indices. The indices are
    // drawn against the number of radii, not of curves.
    std::vector<unsigned int> radius_indices((in.next() & 1) ? count_from(in, curves, vertices) : 0);
    for (unsigned int& i : radius_indices) i = index_from(in.next(), unsigned(radii.size()));
    mesh.set_radius(CoreBasicArray<float>(radii.data(), unsigned(radii.size())),
                    CoreBasicArray<unsigned int>(radius_indices.data(), unsigned(radius_indices.size())));

    CoreArray<GeometryUvMap> uvs(in.next() % 3);
    for (GeometryUvMap& map : uvs) fill_map(in, map, curves, vertices, &vector_value);
    mesh.set_uv_maps(uvs);
    CoreArray<GeometryColorMap> colors(in.next() % 3);
    for (GeometryColorMap& map : colors) fill_map(in, map, curves, vertices, &color_value);
    mesh.set_color_maps(colors);
    CoreArray<GeometryNormalMap> normal_maps(in.next() % 3);
    for (GeometryNormalMap& map : normal_maps) fill_map(in, map, curves, vertices, &vector_value);
    mesh.set_normal_maps(normal_maps);

    // Gives 0 to curves + 1 roots; adding 2 keeps the divisor above zero when the mesh has no
    // curves.
    const unsigned int root_count = in.next() % (curves + 2);
    std::vector<unsigned int> root_indices((in.next() & 1) ? curves : 0);
    for (unsigned int& i : root_indices) i = index_from(in.next(), root_count);
    mesh.set_roots(GeometryPointCloud(root_count),
                   CoreBasicArray<unsigned int>(root_indices.data(), unsigned(root_indices.size())));

    // A per-vertex property whose items have one to three values.
    ResourceProperty values;
    // Either one item per mesh vertex or an unrelated 0 to 11 items, so the property can be
    // shorter than the mesh it is asked about.
    std::vector<unsigned int> value_counts(in.next() % 2 ? vertices : in.next() % 12);
    for (unsigned int& n : value_counts) n = 1 + in.next() % 3;
    values.init(ResourceProperty::FLOAT_32, value_counts.data(), unsigned(value_counts.size()));
    CurveMeshProperty property(mesh, CurveMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, 1, 1, 0,
                               CoreString("p"), RUzuzTimeSampling(0.0), false);
    property.init(0, &values);

    // The curve parameter runs from -1 to about 2.98, so it falls both before and after the 0 to 1
    // span; time is 0, 0.5 or 1.
    const double v = (in.next() - 64) / 64.0, time = (in.next() % 3) * 0.5;
    query(mesh, property, v, time);
    // The property was constructed with the original mesh, so in the second round only the direct
    // mesh queries go to the copy.
    const CurveMesh copy(mesh);
    query(copy, property, v, time);
    return 0;
}
