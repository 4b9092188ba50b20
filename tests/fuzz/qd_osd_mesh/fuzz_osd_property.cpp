// Fuzzed properties on a fuzzed cage at fuzzed fragments: every kind and
// value type (and some past them), indices of any count and value, items of
// any lengths, samples in and past the time sampling; each property is
// initialised, copied and evaluated at hits with any primitive, vertex, u, v
// (NaN included) and capacity. Counts stay within the capacity and nothing is
// read or written out of bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_osd_bytes.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_osd_mesh/osd_mesh.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_osd_mesh/osd_mesh_records.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

// Unlike `assert`, this stays active when `NDEBUG` is defined.
void check(const bool& ok)
{
    if (!ok) std::abort();
}

// Builds one sample's values, either with a separate length of 0 to 4 for each item or with one
// length shared by all. The byte total is asked from the resource after `init`, so the raw buffer
// fits whichever layout and type were drawn.
std::unique_ptr<ResourceProperty> fuzzed_values(Bytes& in, const ResourceProperty::Type& type, const uint32_t& count)
{
    auto values = std::make_unique<ResourceProperty>(CoreString("p"));
    if (in.below(3) == 0) {
        std::vector<unsigned int> lengths(count);
        for (unsigned int& n : lengths) n = in.below(5);
        values->init(type, lengths.data(), count);
    } else {
        values->init(type, in.below(5), count);
    }
    const unsigned long long bytes = values->get_value_count() * values->get_value_size();
    // The spare byte keeps the buffer from being empty; `set_values` is called only when there is
    // something to copy.
    std::vector<uint8_t> raw(bytes + 1);
    for (unsigned long long b = 0; b < bytes; ++b) raw[b] = in.byte();
    if (bytes) values->set_values(raw.data());
    return values;
}

// Asks for up to seven hits, each through both the floating-point and the integer overload. It
// takes the property as const, and so can run on the original and later on its copy.
void evaluate(Bytes& in, const OsdMeshProperty& property, const OsdMesh& mesh)
{
    const CtxEval ctx;
    for (uint32_t k = in.below(8); k > 0; --k) {
        GeometrySampleDescriptor d;
        d.primitive_id = in.index(mesh.get_primitive_count());
        d.vertex_id = in.index(mesh.get_vertex_count());
        // Beside a drawn number, which may be NaN or infinite, the choices are a point inside the
        // range, one below it and one just past 1. `u` may be scaled by a second drawn number.
        const double uv[4] = {double(in.number()), 0.5, -0.25, 1.0 + 1e-7};
        d.u = uv[in.below(4)] * (in.below(2) ? 1.0 : double(in.number()));
        d.v = uv[in.below(4)];
        GeometryFragment fragment;
        fragment.set_sample_desc(d);
        // The capacity runs from 0 to 8 and the arrays below hold eight, so the largest one fills
        // them exactly. Raising it means enlarging them too.
        const unsigned int capacity = in.below(9);
        const unsigned int sample = in.below(3);
        double values[8], du[8], dv[8], dw[8];
        long long lvalues[8], ldu[8], ldv[8], ldw[8];
        // When false, the first call gets no value array and the second no `du` array, so a null
        // output is tried both for values and for a derivative.
        const bool with = in.below(4) != 0;
        check(property.evaluate(ctx, fragment, sample, with ? values : nullptr, du, dv, dw, capacity) <= capacity);
        check(property.evaluate(ctx, fragment, sample, lvalues, with ? ldu : nullptr, ldv, ldw, capacity) <= capacity);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (core_log_quiet(CoreLogHandler::LEVEL_DEBUG), true);
    (void)quiet;
    Bytes in(data, size);
    // The level is at least 1, so refinement is always asked for. With at most seven faces of five
    // corners and level 3 as the limit, no size estimate is needed before building.
    const uint32_t level = 1 + in.below(3);
    const uint32_t vertex_count = in.below(16);
    const uint32_t face_count = in.below(8);
    std::vector<uint32_t> counts(face_count), indices;
    for (uint32_t& n : counts) {
        n = 3 + in.below(3);
        for (uint32_t k = 0; k < n; ++k) indices.push_back(in.index(vertex_count));
    }
    std::vector<RUzuzVec3<float>> positions(vertex_count);
    for (RUzuzVec3<float>& p : positions) p = RUzuzVec3<float>(in.number(), in.number(), in.number());
    // Every face is in group 0 and there is one name, so groups play no part in what varies here.
    std::vector<uint32_t> groups(face_count, 0);
    CoreArray<CoreString> names{CoreString("default")};
    OsdMeshTopology topology;
    topology.set(array(counts), array(indices), CoreArray<int32_t>(), CoreArray<float>(), array(groups), &names,
                 in.below(4), in.below(3), nullptr);
    GeometryPointCloud cloud(0);
    cloud.init(vertex_count, vertex_count ? positions.data() : nullptr, nullptr, nullptr);
    OsdMeshGeometry geometry;
    geometry.set(cloud, nullptr);
    OsdMeshMaps maps;
    maps.set(CoreArray<GeometryUvMap>(), CoreArray<GeometryColorMap>(), array(counts), in.below(7), nullptr);
    OsdMesh mesh;
    mesh.set_subdivide(level, &topology, &geometry, &maps, nullptr, nullptr);

    // The source properties need a polygon mesh only to belong to.
    const PolyMesh polygons;
    // Every round reuses the same mesh and draws a new source property, so an evaluation must
    // leave the mesh fit for the next round.
    for (uint32_t round = in.below(4); round > 0; --round) {
        const auto kind = PolyMeshProperty::Type(in.below(4));
        const auto type = ResourceProperty::Type(in.below(14));
        // One or two samples are declared, while slots 0 to 2 are drawn for both filling and
        // evaluating: with one sample, slots 1 and 2 lie past the sampling.
        const uint32_t samples = 1 + in.below(2);
        PolyMeshProperty source(polygons, kind, type, 1, 1, 0, CoreString("p"), RUzuzTimeSampling(samples, 0.0, 1.0),
                                true);
        const uint32_t value_count = in.below(3) == 0 ? vertex_count : in.below(24);
        if (in.below(2)) {
            // Two choices in three give one index per face corner; the third gives a count
            // unrelated to the cage.
            const uint32_t n = in.below(3) ? uint32_t(indices.size()) : in.below(40);
            std::vector<unsigned int> own(n);
            for (unsigned int& i : own) i = in.index(value_count);
            source.init_indices(array(own));
        }
        auto property = std::make_unique<OsdMeshProperty>(mesh, source);
        // `init` receives plain pointers, and this vector owns the values until the round ends.
        // They outlive both users: `property` is reset earlier, and `copy`, declared later, is
        // destroyed first.
        std::vector<std::unique_ptr<ResourceProperty>> kept;
        for (uint32_t s = in.below(4); s > 0; --s) {
            // Now and then the values have another type than the property declares.
            const auto values_type = in.below(6) == 0 ? ResourceProperty::Type(in.below(13)) : type;
            kept.push_back(fuzzed_values(in, values_type, value_count));
            property->init(in.below(3), in.below(8) ? kept.back().get() : nullptr);
        }
        const ResourceProperty* refined = property->get_sample_values(0);
        // Sample 0 may have no values, since its slot may not have been drawn; the index check
        // applies only to an indexed vertex property.
        if (refined && kind == PolyMeshProperty::TYPE_VERTEX && source.has_indices()) {
            for (const unsigned int& i : property->get_indices()) check(i < refined->get_item_count());
        }
        evaluate(in, *property, mesh);
        const OsdMeshProperty copy(*property);
        // The original is destroyed before the copy is evaluated, so a copy that still pointed
        // into it would be caught by a memory checker.
        property.reset();
        evaluate(in, copy, mesh);
        copy.get_memory_size();
    }
    return 0;
}
