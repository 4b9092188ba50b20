/*
 * Checks how UV, colour and normal maps are read from a geometry, how tiles and ranges are derived
 * from a UV map, and how the map records copy, move and report their memory. The fixtures answer
 * the virtual count, name and data operations from fixed members, and the tests call the inherited
 * accessors, which turn those answers into records, tile lists and ranges. Tests that expect a
 * warning open a log capture just before the call, so the message count covers the calls made
 * while that capture lives.
 */
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_uv_map.h"
#include "test_geometries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

// Whole-number (u, v) pairs in the order the accessor delivers them. Comparing two lists with ==
// therefore checks the order of the tiles as well as their presence.
typedef std::vector<std::pair<int, int>> Tiles;

// A geometry whose primitives have the given edge counts and whose one UV
// map holds the given values and indices.
class UvGeometry : public MinimalGeometry {
public:
    // There is one entry in edges per primitive, and primitives take their corners from indices
    // one after another: with {3, 3} the second primitive starts at index 3. An empty edge list
    // gives a geometry without primitives, which the index-less cases use.
    UvGeometry(std::vector<unsigned int> edges, std::vector<RUzuzVec3<float>> values, std::vector<unsigned int> indices)
        : m_edges(std::move(edges)), m_values(std::move(values)), m_indices(std::move(indices))
    {}
    unsigned int get_primitive_count() const override { return static_cast<unsigned int>(m_edges.size()); }
    unsigned int get_primitive_edge_count(const unsigned int& p) const override { return m_edges[p]; }
    unsigned int get_uv_map_count() const override { return static_cast<unsigned int>(m_names.size()); }
    const CoreString& get_uv_map_name(const unsigned int& i) const override { return m_names[i]; }
    // Hands out the same values and indices for every map index, so a test can add maps just by
    // adding names.
    bool get_uv_map_data(const unsigned int&, CoreArray<RUzuzVec3<float>>& values,
                         CoreArray<unsigned int>& indices) const override
    {
        values.copy_from(m_values.data(), static_cast<unsigned int>(m_values.size()));
        indices.copy_from(m_indices.data(), static_cast<unsigned int>(m_indices.size()));
        return false;  // the accessors ignore the answer
    }
    GeometryUvMap map() const
    {
        GeometryUvMap m;
        EXPECT_TRUE(get_uv_map(0, m));
        return m;
    }
    // Reads map 0 and keeps the order of the result. Plain pairs let gtest print both lists when a
    // comparison fails.
    Tiles tiles() const
    {
        CoreArray<GeometryUvTile> out;
        get_uv_tiles(0, out);
        Tiles t;
        for (const GeometryUvTile& tile : out) t.push_back({tile.m_u, tile.m_v});
        return t;
    }
    // Its length is the map count, so a test may replace it after construction to change the
    // number of maps. The name accessor above indexes it without a bounds check.
    std::vector<CoreString> m_names = {CoreString("map1")};

private:
    std::vector<unsigned int> m_edges;
    std::vector<RUzuzVec3<float>> m_values;
    std::vector<unsigned int> m_indices;
};

RUzuzVec3<float> uv(float u, float v) { return RUzuzVec3<float>(u, v, 0.0f); }

// Marks a corner that has no UV. The cases expect such a corner to add nothing, while still using
// up its place in the index list.
const unsigned int NONE = 0xFFFFFFFFu;
const float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The range is (lowest u, lowest v, highest u, highest v) in whole tiles. With primitives the high
// ends are the far edges of the last tile, so tile (3, 4) gives (3, 4, 4, 5). Without indices they
// are the last tile's own numbers, so tiles (0, 0) and (1, 2) give (0, 0, 1, 2). With no tiles all
// four are 0.
struct TileCase {
    const char* name;
    UvGeometry geometry;
    Tiles tiles;
    RUzuzVec4<float> range;
};

}  // namespace

// With primitives, each one contributes the tiles under the bounding box of its usable corners: u
// from 0.5 to 1.5 and v from 0.2 to 0.8 cover (0, 0) and (1, 0). Without primitives or indices,
// each finite value contributes the one tile it lies in. A primitive whose corners are all at the
// origin adds no tile, but an index-less value at the origin does.
TEST(GeometryUvTiles, Cases)
{
    // Bounds close to a whole number snap to it: a low 0.99995 starts at tile 1 and a high 1.00005
    // ends with tile 0, so rounding noise adds no tile. A corner with one non-finite component is
    // dropped whole, so (NaN, 3.5) does not stretch v to row 3. In the skipped-corner case the
    // first primitive keeps only (0.5, 0.5) but uses up three indices, so the second reads values
    // 1 to 3 and gives tile (2, 0).
    const std::vector<TileCase> cases = {
        {"inside one tile",
         UvGeometry({3}, {uv(0.2f, 0.2f), uv(0.8f, 0.2f), uv(0.5f, 0.8f)}, {0, 1, 2}),
         {{0, 0}},
         {0, 0, 1, 1}},
        {"exactly the unit square", UvGeometry({3}, {uv(0, 0), uv(1, 0), uv(0, 1)}, {0, 1, 2}), {{0, 0}}, {0, 0, 1, 1}},
        {"two tiles in u",
         UvGeometry({3}, {uv(0.5f, 0.2f), uv(1.5f, 0.2f), uv(1.0f, 0.8f)}, {0, 1, 2}),
         {{0, 0}, {1, 0}},
         {0, 0, 2, 1}},
        {"low bound just below a whole number",
         UvGeometry({3}, {uv(0.99995f, 0.2f), uv(1.5f, 0.2f), uv(1.2f, 0.8f)}, {0, 1, 2}),
         {{1, 0}},
         {1, 0, 2, 1}},
        {"high bound just beyond a whole number",
         UvGeometry({3}, {uv(0.5f, 0.2f), uv(1.00005f, 0.2f), uv(0.7f, 0.8f)}, {0, 1, 2}),
         {{0, 0}},
         {0, 0, 1, 1}},
        {"all at the origin", UvGeometry({3}, {uv(0, 0)}, {0, 0, 0}), {}, {0, 0, 0, 0}},
        {"skipped corners advance",
         UvGeometry({3, 3}, {uv(0.5f, 0.5f), uv(2.2f, 0.2f), uv(2.8f, 0.2f), uv(2.5f, 0.8f)}, {NONE, 0, NONE, 1, 2, 3}),
         {{0, 0}, {2, 0}},
         {0, 0, 3, 1}},
        {"index beyond the values", UvGeometry({3}, {uv(0.5f, 0.5f)}, {0, 7, 12345678}), {{0, 0}}, {0, 0, 1, 1}},
        {"values that are not finite",
         UvGeometry({4}, {uv(0.5f, 0.5f), uv(NaN, 3.5f), uv(INF, 0.5f), uv(0.5f, -INF)}, {0, 1, 2, 3}),
         {{0, 0}},
         {0, 0, 1, 1}},
        {"no valid corner", UvGeometry({3}, {uv(0.5f, 0.5f)}, {NONE, NONE, NONE}), {}, {0, 0, 0, 0}},
        {"fewer indices than corners", UvGeometry({3, 3}, {uv(3.5f, 4.5f)}, {0}), {{3, 4}}, {3, 4, 4, 5}},
        {"index-less, one value", UvGeometry({}, {uv(0.5f, 0.5f)}, {}), {{0, 0}}, {0, 0, 0, 0}},
        {"index-less, two values",
         UvGeometry({}, {uv(0.5f, 0.5f), uv(1.5f, 2.5f)}, {}),
         {{0, 0}, {1, 2}},
         {0, 0, 1, 2}},
        {"index-less origin counts", UvGeometry({}, {uv(0, 0), uv(-0.5f, 0.5f)}, {}), {{0, 0}, {-1, 0}}, {-1, 0, 0, 0}},
        {"index-less, not finite", UvGeometry({}, {uv(NaN, 0.5f), uv(2.5f, 0.5f)}, {}), {{2, 0}}, {2, 0, 2, 0}},
        {"empty map", UvGeometry({3}, {}, {}), {}, {0, 0, 0, 0}},
    };
    // Neither check stops the loop, so one run reports every failing case, identified by its name.
    for (const TileCase& c : cases) {
        EXPECT_EQ(c.geometry.tiles(), c.tiles) << c.name;
        const RUzuzVec4<float> range = c.geometry.get_uv_range(0u);
        EXPECT_TRUE(range == c.range) << c.name << ": " << range.x << " " << range.y << " " << range.z << " "
                                      << range.w;
    }
}

// Covers two separate limits with different warnings: one on the distinct tiles in the list, the
// other on the tiles visited over all primitives. The far geometry trips the second before a
// single tile is stored, so its list is empty.
TEST(GeometryUvTiles, FarValuesAreHeldInRangeAndLargeMapsStop)
{
    // 1e30 cannot become an int: the range ends at the largest tile.
    const UvGeometry far({3}, {uv(0.5f, 0.5f), uv(1e30f, 0.5f), uv(0.5f, -1e30f)}, {0, 1, 2});
    const RUzuzVec4<float> range = far.get_uv_range(0u);
    EXPECT_EQ(range.x, 0.0f);
    EXPECT_EQ(range.y, float(std::numeric_limits<int>::min()));
    // The largest int has no exact float and rounds up to 2147483648, so the expected value is
    // converted the same way before comparing.
    EXPECT_EQ(range.z, float(std::numeric_limits<int>::max()));
    EXPECT_EQ(range.w, 1.0f);
    {
        CoreLogCapture log(2);
        EXPECT_TRUE(far.tiles().empty());
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_EQ(log.get_texts(2)[0],
                  CoreString("GeometryObject.get_uv_tiles: the map covers primitives spanning too many tiles; the "
                             "tile list is cut.\n"));
    }
    // One primitive a little over the cap of distinct tiles, in 2 rows.
    const float width = GeometryUvTile::MAX_TILES / 2 + 1.5f;
    // With the cap at 65536, width is 32769.5. The box then covers columns 0 to 32769 in rows 0
    // and 1, which is 65540 tiles, four more than the list may hold.
    const UvGeometry wide({3}, {uv(0.5f, 0.5f), uv(width, 0.5f), uv(0.5f, 1.5f)}, {0, 1, 2});
    {
        CoreLogCapture log(2);
        const Tiles tiles = wide.tiles();
        // The list is filled exactly to the cap, and only the one warning about the cap appears.
        EXPECT_EQ(tiles.size(), GeometryUvTile::MAX_TILES);
        EXPECT_TRUE(log.contains("more than 65536 tiles", 2));
        EXPECT_EQ(log.get_count(), 1u);
    }
    // The visits stay in proportion to the primitives: 1000 primitives
    // over the same 2000 tiles each pass the budget.
    std::vector<unsigned int> many_edges(1000, 3), many_indices;
    for (unsigned int p = 0; p < 1000; ++p) many_indices.insert(many_indices.end(), {0, 1, 2});
    // That makes two million visits for 2000 distinct tiles, so the warning comes from the visits
    // and not from the size of the list. The first primitive already supplies columns 0 to 1999,
    // so stopping early loses no tile here.
    const UvGeometry spanning(many_edges, {uv(0.5f, 0.5f), uv(1999.5f, 0.5f), uv(0.5f, 0.7f)}, many_indices);
    {
        CoreLogCapture log(2);
        EXPECT_EQ(spanning.tiles().size(), 2000u);
        EXPECT_TRUE(log.contains("primitives spanning too many tiles", 2));
    }
    // Many primitives over the same tiles stay within budget: no warning.
    std::vector<unsigned int> edges(20000, 3), indices;
    for (unsigned int p = 0; p < 20000; ++p) indices.insert(indices.end(), {0, 1, 2});
    // Each primitive covers 4 columns by 3 rows, so 20000 of them make 240000 visits. That is far
    // above the cap on distinct tiles, yet must raise no warning, because the budget grows with
    // the number of primitives.
    const UvGeometry repeated(edges, {uv(0.5f, 0.5f), uv(3.5f, 0.5f), uv(0.5f, 2.5f)}, indices);
    CoreLogCapture log(2);
    EXPECT_EQ(repeated.tiles().size(), 12u);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST(GeometryUvTiles, ManyTilesEachOnce)
{
    std::vector<RUzuzVec3<float>> values;
    std::set<std::pair<int, int>> expected;
    // Gives 400 different tiles with u from -5 to 17 and v from -3 to 14. Negative tiles matter:
    // -4.5 must go down to tile -5, where cutting off the fraction would give -4.
    for (int i = 0; i < 400; ++i) {
        const int u = i % 23 - 5, v = i / 23 - 3;
        values.push_back(uv(u + 0.5f, v + 0.25f));
        values.push_back(uv(u + 0.75f, v + 0.5f));  // the same tile again
        expected.insert({u, v});
    }
    const UvGeometry g({}, values, {});
    const Tiles tiles = g.tiles();
    // The count rules out repeated tiles, and the set comparison below rules out wrong ones;
    // neither check is enough alone.
    EXPECT_EQ(tiles.size(), 400u);
    const std::set<std::pair<int, int>> distinct(tiles.begin(), tiles.end());
    EXPECT_EQ(distinct, expected);
}

// The number is 1001 + u + 10 * v, so (2, 3) gives 1033. It is unique only for u from 0 to 9: (10,
// 0) and (0, 1) both give 1011, and u = -1 falls to 1000.
TEST(GeometryUvTiles, TileRecord)
{
    EXPECT_EQ(GeometryUvTile(2, 3).get_udim(), 1033);
    EXPECT_EQ(GeometryUvTile(0, 0).get_udim(), 1001);
    EXPECT_EQ(GeometryUvTile(10, 0).get_udim(), GeometryUvTile(0, 1).get_udim());
    EXPECT_EQ(GeometryUvTile(-1, 0).get_udim(), 1000);
    const RUzuzBbox2<float> box = GeometryUvTile(2, -3).get_bbox();
    EXPECT_TRUE(box.min == RUzuzVec2<float>(2, -3) && box.max == RUzuzVec2<float>(3, -2));
    EXPECT_TRUE(GeometryUvTile(1, 2) == GeometryUvTile(1, 2));
    EXPECT_TRUE(GeometryUvTile(1, 2) != GeometryUvTile(2, 1));
}

TEST(GeometrySurfaceMaps, AccessorsReadThroughTheVirtualOperations)
{
    UvGeometry g({3}, {uv(0.5f, 0.5f)}, {0, 0, 0});
    // The repeated "a" shows that a lookup by name returns the first match.
    g.m_names = {CoreString("a"), CoreString("b"), CoreString("a")};
    unsigned int index = 99;
    EXPECT_TRUE(g.get_uv_map_index(CoreString("a"), index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(g.get_uv_map_index(CoreString("b"), index));
    EXPECT_EQ(index, 1u);
    // Reset to a value no lookup returns, to show that a failed search leaves the caller's index
    // alone.
    index = 99;
    EXPECT_FALSE(g.get_uv_map_index(CoreString("c"), index));
    EXPECT_EQ(index, 99u);

    GeometryUvMap map;
    map.m_name = "kept";
    // Index 3 is one past the last map. A failed read must leave the record as it was, which the
    // name "kept" reveals.
    EXPECT_FALSE(g.get_uv_map(3, map));
    EXPECT_EQ(map.m_name, CoreString("kept"));
    ASSERT_TRUE(g.get_uv_map(1, map));
    EXPECT_EQ(map.m_name, CoreString("b"));
    EXPECT_EQ(map.m_values.get_count(), 1u);
    EXPECT_EQ(map.m_indices.get_count(), 3u);

    // Starts with more entries than there are maps, so a count of 3 shows that the array is
    // resized and not appended to.
    CoreArray<GeometryUvMap> maps(7);
    g.get_uv_maps(maps);
    ASSERT_EQ(maps.get_count(), 3u);
    EXPECT_EQ(maps[2].m_name, CoreString("a"));
    EXPECT_TRUE(g.get_uv_range(3u) == RUzuzVec4<float>(0, 0, 0, 0));
    // Starts with two entries, so the zero count shows that an index out of range clears the
    // output.
    CoreArray<GeometryUvTile> tiles(2);
    g.get_uv_tiles(-1, tiles);
    EXPECT_EQ(tiles.get_count(), 0u);
    g.get_uv_tiles(3, tiles);
    EXPECT_EQ(tiles.get_count(), 0u);

    // The base: one "parametric" map without data, no colour or normal maps.
    const MinimalGeometry base;
    // The record still holds the data read from g, so the checks on the base begin with a fresh
    // one.
    map = GeometryUvMap();
    ASSERT_TRUE(base.get_uv_map(0, map));
    EXPECT_EQ(map.m_name, CoreString("parametric"));
    EXPECT_EQ(map.m_values.get_count() + map.m_indices.get_count(), 0u);
    base.get_uv_tiles(0, tiles);
    EXPECT_EQ(tiles.get_count(), 0u);
    EXPECT_TRUE(base.get_uv_range(0u) == RUzuzVec4<float>(0, 0, 0, 0));
    GeometryColorMap color;
    GeometryNormalMap normal;
    EXPECT_FALSE(base.get_color_map(0, color));
    EXPECT_FALSE(base.get_normal_map(0, normal));
    CoreArray<GeometryColorMap> colors(2);
    base.get_color_maps(colors);
    EXPECT_EQ(colors.get_count(), 0u);
}

namespace {

// One colour map and two normal maps.
class PaintedGeometry : public MinimalGeometry {
public:
    unsigned int get_color_map_count() const override { return 1; }
    const CoreString& get_color_map_name(const unsigned int&) const override { return m_color; }
    // The array must be sized before an element is written. Only values[1] gets a colour, and that
    // is the element the test reads.
    bool get_color_map_data(const unsigned int&, CoreArray<RUzuzVec4<unsigned char>>& values,
                            CoreArray<unsigned int>& indices) const override
    {
        values.set_count(2);
        values[1] = RUzuzVec4<unsigned char>(1, 2, 3, 4);
        indices.clear();
        return true;
    }
    unsigned int get_normal_map_count() const override { return 2; }
    const CoreString& get_normal_map_name(const unsigned int& i) const override { return m_normals[i]; }
    // The value count depends on the index, so the test can tell which map was read: map 1 has two
    // values. The false answer must not keep the maps out of the result.
    bool get_normal_map_data(const unsigned int& i, CoreArray<RUzuzVec3<float>>& values,
                             CoreArray<unsigned int>& indices) const override
    {
        values.set_count(i + 1);
        indices.set_count(3);
        return false;
    }

private:
    CoreString m_color{"cd"};
    CoreString m_normals[2] = {CoreString("n0"), CoreString("n1")};
};

}  // namespace

TEST(GeometrySurfaceMaps, ColourAndNormalMaps)
{
    const PaintedGeometry g;
    GeometryColorMap color;
    ASSERT_TRUE(g.get_color_map(0, color));
    EXPECT_EQ(color.m_name, CoreString("cd"));
    ASSERT_EQ(color.m_values.get_count(), 2u);
    EXPECT_TRUE(color.m_values[1] == RUzuzVec4<unsigned char>(1, 2, 3, 4));
    EXPECT_FALSE(g.get_color_map(1, color));
    CoreArray<GeometryNormalMap> normals;
    g.get_normal_maps(normals);
    ASSERT_EQ(normals.get_count(), 2u);
    EXPECT_EQ(normals[1].m_name, CoreString("n1"));
    EXPECT_EQ(normals[1].m_values.get_count(), 2u);
    EXPECT_EQ(normals[1].m_indices.get_count(), 3u);
    CoreArray<GeometryColorMap> colors;
    g.get_color_maps(colors);
    ASSERT_EQ(colors.get_count(), 1u);
    EXPECT_EQ(colors[0].m_name, CoreString("cd"));
}

// An empty record measures its name and its two arrays; the further terms appear once there is
// content. A copy must own separate storage, and a move must hand over the existing storage and
// leave its source empty.
TEST(GeometrySurfaceMaps, RecordsCopyMoveAndMeasure)
{
    GeometryUvMap a;
    EXPECT_EQ(a.get_memory_size(), sizeof(CoreString) + 2 * sizeof(CoreArray<unsigned int>));
    a.m_name = "uv";
    a.m_values.set_count(3);
    a.m_indices.set_count(5);
    // The 36 is three values of 12 bytes and the 20 is five indices of 4 bytes. Each array that
    // holds elements adds another 12.
    EXPECT_EQ(a.get_memory_size(),
              sizeof(CoreString) + 2 * sizeof(CoreArray<unsigned int>) + a.m_name.get_capacity() + 12 + 36 + 12 + 20);
    GeometryUvMap b(a);
    EXPECT_TRUE(b != a);  // equal content, two records
    EXPECT_TRUE(b == b);
    EXPECT_EQ(b.m_values.get_count(), 3u);
    EXPECT_NE(b.m_values.get_data(), a.m_values.get_data());
    // Self-assignment must keep the content; an assignment that cleared its target first would
    // lose it.
    b = b;
    EXPECT_EQ(b.m_indices.get_count(), 5u);
    // Taken before the move, so that the same address can be followed from a to c and then to b.
    const RUzuzVec3<float>* storage = a.m_values.get_data();
    GeometryUvMap c(std::move(a));
    EXPECT_EQ(c.m_values.get_data(), storage);
    EXPECT_EQ(a.m_values.get_count() + a.m_indices.get_count() + a.m_name.get_length(), 0u);
    b = std::move(c);
    EXPECT_EQ(b.m_values.get_data(), storage);
    EXPECT_EQ(c.m_values.get_count(), 0u);
    GeometryColorMap color;
    color.m_values.set_count(2);
    // Two colours of 4 bytes make the 8. The index array is empty, so 12 is added only once.
    EXPECT_EQ(color.get_memory_size(), sizeof(CoreString) + 2 * sizeof(CoreArray<unsigned int>) + 12 + 8);
}
