// Drives the UV-tile queries with arbitrary edge counts, indices and values
// (NaN, infinities and huge coordinates included). Tiles come out once
// each, within the cap, and inside the range the same map reports.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/geometry_uv_map.h"

namespace {

class FuzzGeometry : public GeometryObject {
public:
    std::vector<unsigned int> m_edges;

    GeometryObject* get_copy() const override { return new FuzzGeometry(*this); }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return static_cast<unsigned int>(m_edges.size()); }
    unsigned int get_primitive_edge_count(const unsigned int& p) const override { return m_edges[p]; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const override
    {
        sample.clear();
    }
    using GeometryObject::intersect_primitive;
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}

private:
    CoreBasicArray<CoreString> m_names;
};

struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T>
    bool read(T& out)
    {
        if (size < sizeof(T)) return false;
        std::memcpy(&out, data, sizeof(T));
        data += sizeof(T);
        size -= sizeof(T);
        return true;
    }
};

}  // namespace

// Layout: primitive count (u8), edge count per primitive (u8 each, below
// 16), index count (u16), the indices (u32), then (u, v) float pairs to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (core_log_quiet(CoreLogHandler::LEVEL_WARNING), true);
    (void)installed;
    Reader in{data, size};
    FuzzGeometry geometry;
    GeometryUvMap map;
    uint8_t primitives = 0;
    if (!in.read(primitives)) return 0;
    for (unsigned int p = 0; p < primitives; ++p) {
        uint8_t edges = 0;
        if (!in.read(edges)) return 0;
        geometry.m_edges.push_back(edges % 16u);
    }
    uint16_t index_count = 0;
    in.read(index_count);
    std::vector<unsigned int> indices;
    for (unsigned int i = 0; i < index_count; ++i) {
        uint32_t index = 0;
        if (!in.read(index)) break;
        indices.push_back(index);
    }
    std::vector<RUzuzVec3<float>> values;
    float u = 0.0f, v = 0.0f;
    while (in.read(u) && in.read(v)) values.push_back(RUzuzVec3<float>(u, v, 0.0f));
    map.m_indices.copy_from(indices.data(), static_cast<unsigned int>(indices.size()));
    map.m_values.copy_from(values.data(), static_cast<unsigned int>(values.size()));

    CoreArray<GeometryUvTile> tiles;
    geometry.get_uv_tiles(map, tiles);
    const RUzuzVec4<float> range = geometry.get_uv_range(map);
    if (tiles.get_count() > GeometryUvTile::MAX_TILES) std::abort();
    std::set<std::pair<int, int>> seen;
    // Index-less ranges end at the last tile, indexed ones after it.
    const double end = map.m_indices.get_count() == 0 ? 1.0 : 0.0;
    // The range is held in floats: allow for their rounding of large tiles.
    const auto below = [](const double& tile, const float& bound) {
        return tile < double(bound) - std::fabs(double(bound)) * 1.2e-7;
    };
    for (const GeometryUvTile& tile : tiles) {
        if (!seen.insert({tile.m_u, tile.m_v}).second) std::abort();
        if (below(tile.m_u, range.x) || below(tile.m_v, range.y) || below(range.z + end, float(tile.m_u + 1.0)) ||
            below(range.w + end, float(tile.m_v + 1.0)))
            std::abort();
    }
    return 0;
}
