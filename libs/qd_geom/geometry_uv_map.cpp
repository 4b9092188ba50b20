/*
 * Reads whole UV, colour and normal maps out of a geometry object and works out which unit tiles
 * its UV maps cover. The readers share one template, driven by a table of member function pointers
 * for each kind of map. Range and tile queries treat a map without indices value by value;
 * otherwise they walk the primitives in order, box each one's corners and round the box to tiles.
 * A collector removes duplicate tiles and caps the work, so a tile list can come back cut short.
 */
#include "qd_geom/geometry_uv_map.h"

#include "qd_base/core_hash_table.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_object.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// A value less than this below or beyond a whole number counts as on it.
constexpr double TILE_TOLERANCE = 0.0001;

// Tile coordinates are ints; far-off values are held at the ends of the
// range rather than converted out of it.
int to_tile(const double& x)
{
    // Converting a double outside the int range is undefined, hence the clamp before the cast. NaN
    // would pass both tests, so callers filter values with is_finite_uv first.
    if (x <= double(INT_MIN)) return INT_MIN;
    if (x >= double(INT_MAX)) return INT_MAX;
    return int(x);
}

// The tile that contains x.
int tile_lower(const float& x)
{
    // 2.5 gives tile 2, but 2.99995 is within the tolerance of 3 and gives tile 3.
    const double c = std::ceil(x);
    return to_tile(c - double(x) < TILE_TOLERANCE ? c : double(std::floor(x)));
}

// The exclusive end of the tiles that reach x.
int tile_upper(const float& x)
{
    // 2.5 gives 3, while 2.00005 gives 2, so a box that ends on a tile border does not claim the
    // next tile. A box from 0 to 1 therefore covers tile 0 alone.
    const double f = std::floor(x);
    return to_tile(double(x) - f < TILE_TOLERANCE ? f : double(std::ceil(x)));
}

bool is_finite_uv(const RUzuzVec3<float>& value) { return std::isfinite(value.x) && std::isfinite(value.y); }

// One MurmurHash3 (x86, 32-bit) block step without the final mix.
struct TileKeyHash {
    static uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
    static uint32_t hash(const RUzuzVec2<int>& key)
    {
        uint32_t h = uint32_t(key.x), k = uint32_t(key.y);
        k *= 0xCC9E2D51u;
        k = rotl(k, 15) * 0x1B873593u;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5u + 0xE6546B64u;
        // Keep the table's empty and removed markers free.
        return h >= 0xFFFFFFFEu ? h * 2u : h;
    }
};

typedef CoreHashTable<RUzuzVec2<int>, GeometryUvTile, TileKeyHash> TileTable;

// The valid corners of one primitive: an index within the values and a
// finite (u, v). k is the running position in the indices.
template <class Visit>
void walk_corners(const GeometryObject& geometry, const unsigned int& primitive, const GeometryUvMap& map,
                  unsigned long long& k, const Visit& visit)
{
    // The caller keeps k across calls and must visit primitives from 0 upwards without skipping
    // any, because a primitive's first corner is found only by adding up the edge counts before
    // it.
    const unsigned int edges = geometry.get_primitive_edge_count(primitive);
    const unsigned int index_count = map.m_indices.get_count();
    const unsigned int value_count = map.m_values.get_count();
    for (unsigned int e = 0; e < edges; ++e, ++k) {
        // Skipped corners still advance k, which keeps later corners aligned; k is 64 bits wide,
        // so it can pass the index count without wrapping.
        if (k >= index_count) continue;
        const unsigned int index = map.m_indices[static_cast<unsigned int>(k)];
        if (index >= value_count) continue;  // 0xFFFFFFFF and out-of-range alike
        const RUzuzVec3<float>& value = map.m_values[index];
        if (is_finite_uv(value)) visit(value);
    }
}

class TileCollector {
public:
    // A map of 100 primitives may make 1048576 + 1600 visits.
    explicit TileCollector(const unsigned int& primitives)
        : m_budget(GeometryUvTile::MAX_TILE_VISITS + GeometryUvTile::MAX_TILE_VISITS_PER_PRIMITIVE * primitives)
    {}

    // False once a cap is passed; nothing more is entered then.
    bool enter(const int& u, const int& v)
    {
        if (m_stopped) return false;
        // At the cap a tile already in the table is still accepted; only a new one stops the
        // collection.
        if (m_table.get_count() >= GeometryUvTile::MAX_TILES && !m_table.contains(RUzuzVec2<int>(u, v))) {
            stop("more than 65536 tiles");
            return false;
        }
        // The coordinates are the key, so entering a tile again adds no second entry.
        m_table.set(RUzuzVec2<int>(u, v), GeometryUvTile(u, v));
        return true;
    }
    // Every tile [u0, u1) x [v0, v1), u outer and v inner.
    bool enter_range(const int& u0, const int& u1, const int& v0, const int& v1)
    {
        if (m_stopped) return false;
        // An empty range is not a failure: the caller carries on with the next primitive.
        if (u1 <= u0 || v1 <= v0) return true;
        // Widened first, because the distance between two clamped ends can exceed an int.
        const unsigned long long du = (long long)u1 - u0, dv = (long long)v1 - v0;
        // Dividing instead of multiplying keeps du * dv from overflowing; du is at least 1 here.
        // With 1048576 visits left, a range 2000 wide allows 524 rows, so 1000 rows are refused
        // before any tile is entered.
        if (du > m_budget - m_visits || dv > (m_budget - m_visits) / du) {
            stop("primitives spanning too many tiles");
            return false;
        }
        // Charges every visit, including those to tiles already listed, so many overlapping
        // primitives use up the budget too.
        m_visits += du * dv;
        for (long long u = u0; u < u1; ++u)
            for (long long v = v0; v < v1; ++v)
                if (!enter(int(u), int(v))) return false;
        return true;
    }
    // Tiles come out in the table's iteration order, with no sorting. After a stop this still
    // delivers what was collected.
    void output(CoreArray<GeometryUvTile>& tiles) const
    {
        tiles.set_count(m_table.get_count());
        unsigned int i = 0;
        for (const auto& entry : m_table) tiles[i++] = entry.value;
    }

private:
    void stop(const char* why)
    {
        // Both entry methods return early once this is set, so a collector logs at most one
        // warning.
        m_stopped = true;
        CORE_LOG_WARNING("GeometryObject.get_uv_tiles: the map covers " << why << "; the tile list is cut.\n");
    }

    TileTable m_table;
    const unsigned long long m_budget;
    unsigned long long m_visits = 0;
    bool m_stopped = false;
};

}  // namespace

namespace {

// The counted operations of one kind of map.
template <class Value>
struct MapOperations {
    unsigned int (GeometryObject::*count)() const;
    const CoreString& (GeometryObject::*name)(const unsigned int&) const;
    bool (GeometryObject::*data)(const unsigned int&, CoreArray<Value>&, CoreArray<unsigned int>&) const;
};

// UV and normal maps have the same value type, so the compiler would accept one table in place of
// the other.
const MapOperations<RUzuzVec3<float>> UV_MAPS = {&GeometryObject::get_uv_map_count, &GeometryObject::get_uv_map_name,
                                                 &GeometryObject::get_uv_map_data};
const MapOperations<RUzuzVec4<unsigned char>> COLOR_MAPS = {
    &GeometryObject::get_color_map_count, &GeometryObject::get_color_map_name, &GeometryObject::get_color_map_data};
const MapOperations<RUzuzVec3<float>> NORMAL_MAPS = {
    &GeometryObject::get_normal_map_count, &GeometryObject::get_normal_map_name, &GeometryObject::get_normal_map_data};

// Whatever the data operation answers, a map within the count is read.
template <class Map, class Value>
bool read_map(const GeometryObject& g, const MapOperations<Value>& op, const unsigned int& index, Map& map)
{
    // When this fails the caller's record is left untouched.
    if (index >= (g.*op.count)()) return false;
    map.m_name = (g.*op.name)(index);
    (g.*op.data)(index, map.m_values, map.m_indices);
    return true;
}

template <class Map, class Value>
void read_maps(const GeometryObject& g, const MapOperations<Value>& op, CoreArray<Map>& maps)
{
    maps.clear();
    maps.set_count((g.*op.count)());
    for (unsigned int i = 0; i < maps.get_count(); ++i) read_map(g, op, i, maps[i]);
}

}  // namespace

bool GeometryObject::get_uv_map(const unsigned int& index, GeometryUvMap& map) const
{
    return read_map(*this, UV_MAPS, index, map);
}

bool GeometryObject::get_color_map(const unsigned int& index, GeometryColorMap& map) const
{
    return read_map(*this, COLOR_MAPS, index, map);
}

bool GeometryObject::get_normal_map(const unsigned int& index, GeometryNormalMap& map) const
{
    return read_map(*this, NORMAL_MAPS, index, map);
}

void GeometryObject::get_uv_maps(CoreArray<GeometryUvMap>& maps) const { read_maps(*this, UV_MAPS, maps); }

void GeometryObject::get_color_maps(CoreArray<GeometryColorMap>& maps) const { read_maps(*this, COLOR_MAPS, maps); }

void GeometryObject::get_normal_maps(CoreArray<GeometryNormalMap>& maps) const { read_maps(*this, NORMAL_MAPS, maps); }

// The first map with a matching name wins; index is written only on success.
bool GeometryObject::get_uv_map_index(const CoreString& name, unsigned int& index) const
{
    const unsigned int count = get_uv_map_count();
    for (unsigned int i = 0; i < count; ++i) {
        if (get_uv_map_name(i) == name) {
            index = i;
            return true;
        }
    }
    return false;
}

// An index past the last map gives all zeros, the same answer as a map with no usable values.
RUzuzVec4<float> GeometryObject::get_uv_range(const unsigned int& index) const
{
    GeometryUvMap map;
    if (!get_uv_map(index, map)) return RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    return get_uv_range(map);
}

// Returns the lowest u and v tiles, then the highest. A lone value at (1.5, 0.2) without indices
// gives (1, 0, 1, 0), its own tile twice; a primitive inside that tile gives (1, 0, 2, 1), because
// tile_upper is an exclusive end.
RUzuzVec4<float> GeometryObject::get_uv_range(const GeometryUvMap& map) const
{
    bool any = false;
    int ulo = 0, vlo = 0, uhi = 0, vhi = 0;
    const auto take = [&](const int& a, const int& b, const int& c, const int& d) {
        // The first call has to overwrite the zero start values, or they would count as a tile of
        // their own.
        if (!any || a < ulo) ulo = a;
        if (!any || b < vlo) vlo = b;
        if (!any || c > uhi) uhi = c;
        if (!any || d > vhi) vhi = d;
        any = true;
    };
    if (map.m_indices.get_count() == 0) {
        for (const RUzuzVec3<float>& value : map.m_values) {
            if (!is_finite_uv(value)) continue;
            const int u = tile_lower(value.x), v = tile_lower(value.y);
            take(u, v, u, v);
        }
    } else {
        unsigned long long k = 0;
        const unsigned int primitives = get_primitive_count();
        for (unsigned int p = 0; p < primitives; ++p) {
            bool valid = false;
            RUzuzBbox2<float> box(RUzuzVec2<float>(0.0f, 0.0f), RUzuzVec2<float>(0.0f, 0.0f));
            walk_corners(*this, p, map, k, [&](const RUzuzVec3<float>& value) {
                const RUzuzVec2<float> uv(value.x, value.y);
                if (valid)
                    box.extend(uv);
                else
                    box.set(uv, uv);
                valid = true;
            });
            // Skips a primitive without a valid corner, whose box is still at its zero start, and
            // also one whose corners all lie at (0, 0).
            if (box.min.x == 0.0f && box.min.y == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f) continue;
            take(tile_lower(box.min.x), tile_lower(box.min.y), tile_upper(box.max.x), tile_upper(box.max.y));
        }
    }
    // Whole numbers beyond 2^24 may be rounded by the conversion to float.
    return RUzuzVec4<float>(float(ulo), float(vlo), float(uhi), float(vhi));
}

// A negative or too large index leaves the map empty, so the list comes back empty.
void GeometryObject::get_uv_tiles(const int& index, CoreArray<GeometryUvTile>& tiles) const
{
    GeometryUvMap map;
    if (index >= 0) get_uv_map(static_cast<unsigned int>(index), map);
    get_uv_tiles(map, tiles);
}

// Works from bounding boxes, so it can list a tile the primitive itself misses: corners (0.1,
// 0.1), (1.5, 0.1) and (0.1, 1.5) yield four tiles, including (1, 1), which the triangle does not
// reach.
void GeometryObject::get_uv_tiles(const GeometryUvMap& map, CoreArray<GeometryUvTile>& tiles) const
{
    // Values without indices are entered one at a time and use no visit budget; for them only the
    // cap on distinct tiles applies.
    TileCollector collector(map.m_indices.get_count() ? get_primitive_count() : 0u);
    if (map.m_indices.get_count() == 0) {
        for (const RUzuzVec3<float>& value : map.m_values) {
            if (!is_finite_uv(value)) continue;
            if (!collector.enter(tile_lower(value.x), tile_lower(value.y))) break;
        }
    } else {
        unsigned long long k = 0;
        const unsigned int primitives = get_primitive_count();
        for (unsigned int p = 0; p < primitives; ++p) {
            // The box starts inverted so the first corner sets both ends. Without the valid test
            // below, a primitive with no usable corner would go on with that inverted box.
            RUzuzBbox2<float> box(RUzuzVec2<float>(FLT_MAX, FLT_MAX), RUzuzVec2<float>(-FLT_MAX, -FLT_MAX));
            bool valid = false;
            walk_corners(*this, p, map, k, [&](const RUzuzVec3<float>& value) {
                box.extend(RUzuzVec2<float>(value.x, value.y));
                valid = true;
            });
            if (!valid) continue;
            if (box.min.x == 0.0f && box.min.y == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f) continue;
            if (!collector.enter_range(tile_lower(box.min.x), tile_upper(box.max.x), tile_lower(box.min.y),
                                       tile_upper(box.max.y)))
                break;
        }
    }
    collector.output(tiles);
}
