// The uv and colour maps of the cage carried to the finest level, and
// their storing in the refined record.
#include "qd_osd_mesh/osd_mesh.h"

#include <algorithm>
#include <cmath>

#include "qd_osd_mesh/private/osd_refinement.h"
#include "qd_polymesh/poly_mesh_shared.h"

namespace {

// Carries the cage's uv and colour maps to the finest refinement level and copies refined maps
// into a refined record. Cage values go to the front of one buffer that has room for every level,
// each level is interpolated from the one before it, and the last slice is converted into the
// output map. Uvs and per-vertex colours run on the mesh's main refiner, indexed colours on a
// separate colour refiner with its own channel numbers. The refinement must exist first, otherwise
// the results are empty, and the storing step needs a record whose corner indices are already
// filled.
typedef RUzuzVec3<float> F3;
typedef RUzuzVec4<unsigned char> C4;

// The working value of uv refinement: u and v only.
struct UvValue {
    float u = 0.0f;
    float v = 0.0f;
    // The refiner clears a destination value and then calls AddWithWeight for each contributing
    // source, so the sum has to start from zero.
    void Clear(void* = nullptr) { u = v = 0.0f; }
    void AddWithWeight(const UvValue& source, const float& weight)
    {
        u += weight * source.u;
        v += weight * source.v;
    }
};

// The working value of colour refinement: float channels, rounded to 8 bits
// once at the finest level, so a constant colour stays that colour.
struct ColorValue {
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    void Clear(void* = nullptr) { c[0] = c[1] = c[2] = c[3] = 0.0f; }
    void AddWithWeight(const ColorValue& source, const float& weight)
    {
        for (int k = 0; k < 4; ++k) c[k] += weight * source.c[k];
    }
    C4 rounded() const
    {
        unsigned char out[4];
        for (int k = 0; k < 4; ++k) {
            // Adding 0.5 before the floor rounds to nearest: 127.5 becomes 128 and 127.4 becomes
            // 127. Results past either end are clamped, and a NaN fails both comparisons below and
            // gives 0.
            const float x = std::floor(c[k] + 0.5f);
            out[k] = x >= 255.0f ? 255 : x > 0.0f ? static_cast<unsigned char>(x) : 0;
        }
        return C4(out[0], out[1], out[2], out[3]);
    }
};

// Refines face-varying channel c of the refiner level by level through one
// buffer of every level's values; returns the finest level's values.
template <class Value>
const Value* refine_face_varying(const Far::TopologyRefiner& refiner, const Far::PrimvarRefinerReal<float>& primvar,
                                 const int& channel, const int& levels, std::vector<Value>& buffer)
{
    Value* source = buffer.data();
    for (int j = 1; j <= levels; ++j) {
        // Levels lie one after another: with 4 values on level 0 and 9 on level 1, level 1 starts
        // at 4 and level 2 at 13. The buffer must therefore hold the total over all levels.
        Value* destination = source + refiner.GetLevel(j - 1).GetNumFVarValues(channel);
        primvar.InterpolateFaceVarying(j, source, destination, channel);
        source = destination;
    }
    // The result points into the buffer, so the caller must keep the buffer alive and unresized
    // while reading. With zero levels it is the cage values themselves.
    return source;
}

// The finest level's face-varying indices of the channel, four a face;
// no index for every face that comes from a cage face without values.
void finest_indices(const Far::TopologyRefiner& refiner, const OsdRefinement& r, const OsdChannel& channel,
                    const int& c, CoreArray<unsigned int>& out)
{
    const Far::TopologyLevel& level = refiner.GetLevel(int(r.level));
    const uint32_t faces = uint32_t(level.GetNumFaces());
    out.set_count(4 * faces);
    for (uint32_t f = 0; f < faces; ++f) {
        // An empty list means that no cage face lacks values. Otherwise the flag is looked up by
        // cage face, so all refined faces of one cage face share it.
        const bool invalid = !channel.invalid.empty() && channel.invalid[r.base_face_of[f]];
        const Far::ConstIndexArray values = level.GetFaceFVarValues(int(f), c);
        for (int k = 0; k < 4; ++k) out[4 * f + k] = invalid ? OsdMesh::NO_INDEX : uint32_t(values[k]);
    }
}

} // namespace

// The channel argument is the refiner's number for the first map and goes up by one a map, so a
// caller can go on numbering from it: starting at 0, two maps leave it at 2. Without maps or a
// refinement it stays unchanged and the output is empty.
void OsdMesh::refine_uv_maps(const OsdMeshMaps* maps, uint32_t& channel, std::vector<GeometryUvMap>& out) const
{
    out.clear();
    if (!maps || !m_refinement) return;
    const OsdRefinement& r = *m_refinement;
    const Far::TopologyRefiner& refiner = *r.refiner;
    const CoreArray<GeometryUvMap>& given = maps->get_uv_maps();
    for (uint32_t m = 0; m < given.get_count(); ++m, ++channel) {
        const int c = int(channel);
        const OsdChannel& ch = r.uv_channels[m];
        std::vector<UvValue> buffer(size_t(refiner.GetNumFVarValuesTotal(c)));
        // Only the map's own values are loaded; any level 0 value of the channel beyond them keeps
        // the zero it was made with.
        for (uint32_t i = 0; i < ch.map_value_count; ++i) {
            buffer[i].u = given[m].m_values[i].x;
            buffer[i].v = given[m].m_values[i].y;
        }
        const UvValue* finest = refine_face_varying(refiner, *r.primvar_refiner, c, int(r.level), buffer);
        GeometryUvMap& map = out.emplace_back();
        const uint32_t count = uint32_t(refiner.GetLevel(int(r.level)).GetNumFVarValues(c));
        map.m_values.set_count(count);
        for (uint32_t i = 0; i < count; ++i) map.m_values[i] = F3(finest[i].u, finest[i].v, 0.0f);
        finest_indices(refiner, r, ch, c, map.m_indices);
        map.m_name = given[m].m_name;
    }
}

void OsdMesh::refine_color_maps(const OsdMeshMaps* maps, std::vector<GeometryColorMap>& out) const
{
    out.clear();
    if (!maps || !m_refinement) return;
    const OsdRefinement& r = *m_refinement;
    const CoreArray<GeometryColorMap>& given = maps->get_color_maps();
    auto load = [](const C4& colour) {
        ColorValue value;
        // Channels stay on the 0 to 255 scale, which is the scale rounded() clamps to.
        for (int k = 0; k < 4; ++k) value.c[k] = float(colour[k]);
        return value;
    };
    for (uint32_t m = 0; m < given.get_count(); ++m) {
        GeometryColorMap& map = out.emplace_back();
        map.m_name = given[m].m_name;
        // A negative entry marks a colour per vertex; any other is both the place in
        // color_channels and the channel number in the colour refiner.
        const int c = r.color_channel_of[m];
        if (c < 0) {
            // A colour per vertex, refined as varying data; the refined map
            // is read through the refined vertex indices.
            const Far::TopologyRefiner& refiner = *r.refiner;
            std::vector<ColorValue> buffer(size_t(refiner.GetNumVerticesTotal()));
            for (uint32_t i = 0; i < r.base_vertex_count; ++i) buffer[i] = load(given[m].m_values[i]);
            ColorValue* source = buffer.data();
            for (int j = 1; j <= int(r.level); ++j) {
                // Same layout as in refine_face_varying, but a level's size is its vertex count,
                // since varying data has one value per vertex.
                ColorValue* destination = source + refiner.GetLevel(j - 1).GetNumVertices();
                r.primvar_refiner->InterpolateVarying(j, source, destination);
                source = destination;
            }
            const uint32_t count = uint32_t(refiner.GetLevel(int(r.level)).GetNumVertices());
            map.m_values.set_count(count);
            for (uint32_t i = 0; i < count; ++i) map.m_values[i] = source[i].rounded();
            continue;
        }
        // Indexed colours: face-varying, through the linear refiner.
        const Far::TopologyRefiner& refiner = *r.color_refiner;
        const OsdChannel& ch = r.color_channels[size_t(c)];
        std::vector<ColorValue> buffer(size_t(refiner.GetNumFVarValuesTotal(c)));
        for (uint32_t i = 0; i < ch.map_value_count; ++i) buffer[i] = load(given[m].m_values[i]);
        const ColorValue* finest = refine_face_varying(refiner, *r.color_primvar_refiner, c, int(r.level), buffer);
        const uint32_t count = uint32_t(refiner.GetLevel(int(r.level)).GetNumFVarValues(c));
        map.m_values.set_count(count);
        for (uint32_t i = 0; i < count; ++i) map.m_values[i] = finest[i].rounded();
        finest_indices(refiner, r, ch, c, map.m_indices);
    }
}

void OsdMesh::store_uv_maps(OsdRefinedTopology& record, const CoreBasicArray<GeometryUvMap>& maps,
                            const uint32_t& positions) const
{
    record.uv_maps.clear();
    const uint32_t corners = record.polygon_vertex_indices.get_count();
    for (const GeometryUvMap& given : maps) {
        // A null result means the map was not accepted and is left out, so the record may end up
        // with fewer maps than were given.
        OsdRefinedUvMap* map = accept_surface_map(record.uv_maps, given, corners, positions);
        if (map) store_compressed_uv_values(map->values, given.m_values, record.indices_of(*map), 1);
    }
}

void OsdMesh::store_color_maps(OsdRefinedTopology& record, const CoreBasicArray<GeometryColorMap>& maps,
                               const uint32_t& positions) const
{
    record.color_maps.clear();
    const uint32_t corners = record.polygon_vertex_indices.get_count();
    for (const GeometryColorMap& given : maps) {
        OsdRefinedColorMap* map = accept_surface_map(record.color_maps, given, corners, positions);
        // Colours are stored as they are, while uv values go through the compressing store above.
        if (map) map->values.copy_from(given.m_values);
    }
}
