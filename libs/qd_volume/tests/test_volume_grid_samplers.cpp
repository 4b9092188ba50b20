// Grid accessors, samplers and the voxel fetch: every value type against a
// trilinear oracle in double, the conversions to float, and the positions at
// the edges of the index range.

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "volume_test_grids.h"

namespace {

using volume_grid::THIRD_D;
using volume_grid::THIRD_F;

// Draws a value for any grid type; vectors call it again for each component. The bool case has to
// come first because bool also counts as an integral type. Integers stay within -1000 to 1000, so
// they and the sums of three components are exact in float.
template <class V>
V random_value(std::mt19937& rng)
{
    if constexpr (std::is_same_v<V, bool>) {
        return (rng() & 1) != 0;
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<V>(std::uniform_int_distribution<int>(-1000, 1000)(rng));
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<V>(std::uniform_real_distribution<double>(-2.0, 2.0)(rng));
    } else {
        typedef typename V::value_type S;
        return V(random_value<S>(rng), random_value<S>(rng), random_value<S>(rng));
    }
}

// The components of a value in double, and how many there are.
template <class V>
std::array<double, 3> components(const V& v)
{
    // Scalars use slot 0 and leave the other two at 0, so code working on all three slots needs no
    // special case.
    if constexpr (std::is_same_v<V, bool>) return {v ? 1.0 : 0.0, 0, 0};
    else if constexpr (std::is_arithmetic_v<V>) return {double(v), 0, 0};
    else return {double(v[0]), double(v[1]), double(v[2])};
}
template <class V>
constexpr unsigned count_of()
{
    return std::is_arithmetic_v<V> ? 1 : 3;
}

// What the record functions must give, from the tree read without an
// accessor: value and derivatives per component, in double.
template <class GridT>
struct Oracle {
    typedef typename GridT::ValueType V;
    std::array<double, 3> value{};
    std::array<std::array<double, 3>, 3> derivative{};  // [axis][component]

    // Types that are not interpolated take the voxel at the floor of the position, with
    // differences to the next voxel on each axis as derivatives. The others sum eight corners,
    // each with its weight and the derivative of that weight.
    Oracle(const GridT& grid, const RUzuzVec3<double>& p)
    {
        const auto& tree = grid.tree();
        // Floors, not truncation: -0.5 belongs to voxel -1 with the fraction 0.5. The position
        // must fit an int, so the oracle cannot serve for the edges of the index range.
        const int i = int(std::floor(p.x)), j = int(std::floor(p.y)), k = int(std::floor(p.z));
        auto at = [&](int a, int b, int c) { return components(tree.getValue(openvdb::Coord(a, b, c))); };
        if constexpr (!volume_grid::is_interpolated<V>()) {
            value = at(i, j, k);
            const std::array<double, 3> n[3] = {at(i + 1, j, k), at(i, j + 1, k), at(i, j, k + 1)};
            for (unsigned a = 0; a < 3; ++a)
                for (unsigned c = 0; c < 3; ++c) {
                    derivative[a][c] = n[a][c] - value[c];
                    // For bool a derivative only says whether the neighbour differs: going from
                    // true to false gives 1, not -1.
                    if constexpr (std::is_same_v<V, bool>) derivative[a][c] = derivative[a][c] != 0 ? 1.0 : 0.0;
                }
        } else {
            const double f[3] = {p.x - i, p.y - j, p.z - k};
            // Bits 0, 1 and 2 of the counter select the lower or upper neighbour on x, y and z.
            for (int corner = 0; corner < 8; ++corner) {
                const int bx = corner & 1, by = (corner >> 1) & 1, bz = (corner >> 2) & 1;
                const std::array<double, 3> c = at(i + bx, j + by, k + bz);
                const double w[3] = {bx ? f[0] : 1 - f[0], by ? f[1] : 1 - f[1], bz ? f[2] : 1 - f[2]};
                // d/da of the weight product: the axis factor becomes +1 or -1.
                const double d[3] = {(bx ? 1.0 : -1.0) * w[1] * w[2], (by ? 1.0 : -1.0) * w[0] * w[2],
                                     (bz ? 1.0 : -1.0) * w[0] * w[1]};
                for (unsigned comp = 0; comp < 3; ++comp) {
                    value[comp] += w[0] * w[1] * w[2] * c[comp];
                    for (unsigned a = 0; a < 3; ++a) derivative[a][comp] += d[a] * c[comp];
                }
            }
        }
    }
    // What a scalar query on a vector grid must return. Scalars take slot 0 directly, since
    // averaging with the two unused zeros would divide the value by 3.
    static double mean(const std::array<double, 3>& v)
    {
        return count_of<V>() == 1 ? v[0] : (v[0] + v[1] + v[2]) / 3.0;
    }
};

void expect_close(const double& got, const double& want, const std::string& what)
{
    EXPECT_NEAR(got, want, 2e-5 * (1.0 + std::fabs(want))) << what;
}

// An empty fixture that only carries the grid type into the typed tests.
template <class GridT>
class VolumeSamplerTypes : public ::testing::Test {};

typedef ::testing::Types<openvdb::BoolGrid, openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Int32Grid,
                         openvdb::Int64Grid, openvdb::Vec3IGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid>
    GridTypes;
TYPED_TEST_SUITE(VolumeSamplerTypes, GridTypes);

// Compares scalar and vector sampling, values and derivatives, with the oracle at 10000 positions
// in voxels, tiles and background.
TYPED_TEST(VolumeSamplerTypes, EveryPositionMatchesTheTrilinearOracle)
{
    typedef TypeParam GridT;
    typedef typename GridT::ValueType V;
    std::mt19937 rng(7);
    // The background is random as well, so a sampler that returned 0 outside the voxels would be
    // caught.
    auto grid = make_grid<GridT>(random_value<V>(rng));
    auto& tree = grid->tree();
    // Coordinates may repeat, in which case the later value stays. This does no harm, as the
    // oracle reads the finished tree.
    for (int n = 0; n < 4000; ++n) {
        std::uniform_int_distribution<int> coord(-20, 20);
        tree.setValue(openvdb::Coord(coord(rng), coord(rng), coord(rng)), random_value<V>(rng));
    }
    // A tile of a lower node (8 voxels) and one of an upper node (128 voxels).
    tree.fill(openvdb::CoordBBox(openvdb::Coord(-64), openvdb::Coord(-57)), random_value<V>(rng), true);
    tree.fill(openvdb::CoordBBox(openvdb::Coord(128, 0, 0), openvdb::Coord(255, 127, 127)), random_value<V>(rng),
              true);
    const VolumeOpenvdbGrid record = record_of(grid);
    // One accessor serves all positions. The jumps between voxels, tiles and background also check
    // that nothing it has cached from one place is used for another.
    HeldAccessor held(record);

    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < 10000; ++n) {
        RUzuzVec3<double> p;
        switch (n % 4) {
        case 0:  // inside the voxels, negative coordinates too
            // Reaches from -22 to 22, two voxels beyond the filled range, so some cells mix voxels
            // with background.
            p = RUzuzVec3<double>(unit(rng) * 44 - 22, unit(rng) * 44 - 22, unit(rng) * 44 - 22);
            break;
        case 1:  // on integer coordinates
            // The fractions are all 0 here, so a value must come from one voxel alone while the
            // derivatives still read its upper neighbours. The cast happens before the
            // subtraction, which spreads the results evenly over -22 to 21.
            p = RUzuzVec3<double>(int(unit(rng) * 44) - 22, int(unit(rng) * 44) - 22, int(unit(rng) * 44) - 22);
            break;
        case 2:  // across the tiles
            // In this case n is 2, 6, 10 and so on, so bit 2 alternates between the two tiles.
            // Both ranges start before the tile and end after it, so cells across its borders are
            // covered.
            p = (n & 4) ? RUzuzVec3<double>(-66 + unit(rng) * 12, -66 + unit(rng) * 12, -66 + unit(rng) * 12)
                        : RUzuzVec3<double>(120 + unit(rng) * 140, -4 + unit(rng) * 136, -4 + unit(rng) * 136);
            break;
        default:  // the background only
            // Far from everything that was set, where there is no node to descend into.
            p = RUzuzVec3<double>(1000 + unit(rng) * 50, -3000 - unit(rng) * 50, unit(rng) * 50);
            break;
        }
        const Oracle<GridT> want(*grid, p);
        const std::string at = "at " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
        float value = 0;
        RUzuzVec3<float> gradient;
        record.sample_scalar(held.get(), p, value, gradient);
        expect_close(value, Oracle<GridT>::mean(want.value), "scalar " + at);
        const float g[3] = {gradient.x, gradient.y, gradient.z};
        for (unsigned a = 0; a < 3; ++a) expect_close(g[a], Oracle<GridT>::mean(want.derivative[a]), "gradient " + at);

        RUzuzVec3<float> vector;
        RUzuzVec3<float> derivatives[3];
        record.sample_vector(held.get(), p, vector, derivatives);
        const float v[3] = {vector.x, vector.y, vector.z};
        for (unsigned c = 0; c < 3; ++c) {
            // A scalar grid must repeat its value in all three components of a vector query, so
            // every component is compared with slot 0.
            const unsigned comp = count_of<V>() == 1 ? 0 : c;
            expect_close(v[c], count_of<V>() == 1 ? Oracle<GridT>::mean(want.value) : want.value[comp], "vector " + at);
            for (unsigned a = 0; a < 3; ++a) {
                const float d[3] = {derivatives[a].x, derivatives[a].y, derivatives[a].z};
                expect_close(d[c],
                             count_of<V>() == 1 ? Oracle<GridT>::mean(want.derivative[a]) : want.derivative[a][comp],
                             "derivative " + at);
            }
        }
        // Stops at the first bad position; otherwise one fault could print messages for thousands
        // of others.
        if (::testing::Test::HasFailure()) return;
    }
}

// NaN, huge values and both ends of the int32 range must go through the samplers. For interpolated
// types the calls only have to return and no value is checked; the others must agree with a direct
// voxel fetch.
TYPED_TEST(VolumeSamplerTypes, PositionsAtTheEdgesOfTheIndexRangeStayDefined)
{
    typedef TypeParam GridT;
    typedef typename GridT::ValueType V;
    std::mt19937 rng(3);
    auto grid = make_grid<GridT>(random_value<V>(rng));
    // The top voxel: its upper neighbours lie past the int32 range.
    grid->tree().setValue(openvdb::Coord(std::numeric_limits<int32_t>::max()), random_value<V>(rng));
    // The lowest voxel also gets a value of its own, because floor_to_int32 sends NaN and
    // everything out of range to that index.
    grid->tree().setValue(openvdb::Coord(std::numeric_limits<int32_t>::min()), random_value<V>(rng));
    const VolumeOpenvdbGrid record = record_of(grid);
    HeldAccessor held(record);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const RUzuzVec3<double>& p :
         {RUzuzVec3<double>(nan, nan, nan), RUzuzVec3<double>(1e300, -1e300, 3e9),
          RUzuzVec3<double>(2147483647.5, 2147483647.5, 2147483647.5),
          RUzuzVec3<double>(-2147483648.0, -2147483648.0, -2147483648.0)}) {
        float value = 0;
        RUzuzVec3<float> gradient, vector, derivatives[3];
        record.sample_scalar(held.get(), p, value, gradient);
        record.sample_vector(held.get(), p, vector, derivatives);
        if constexpr (!volume_grid::is_interpolated<V>()) {
            float want = 0;
            // The expected value is fetched at the index floor_to_int32 gives for each axis, so
            // sampler and fetch must agree on where an invalid position lands.
            record.get_scalar_value(held.get(),
                                    openvdb::Coord(volume_grid::floor_to_int32(p.x), volume_grid::floor_to_int32(p.y),
                                                   volume_grid::floor_to_int32(p.z)),
                                    want);
            EXPECT_EQ(value, want);
        }
    }
}

TEST(VolumeSamplers, FloorsOutsideTheInt32RangeGiveTheLowestIndex)
{
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    const struct {
        double v;
        int32_t want;
    } cases[] = {{3.7, 3},
                 {-0.5, -1},
                 {-2147483648.0, lowest},
                 {2147483647.5, 2147483647},
                 {2147483648.0, lowest},
                 {-2147483648.5, lowest},
                 {1e300, lowest},
                 {-1e300, lowest},
                 {std::numeric_limits<double>::quiet_NaN(), lowest},
                 {std::numeric_limits<double>::infinity(), lowest}};
    for (const auto& c : cases) EXPECT_EQ(volume_grid::floor_to_int32(c.v), c.want) << c.v;
}

// Small grids with results worked out by hand, compared exactly because all the numbers involved
// are exact in float.
TEST(VolumeSamplers, TheCasesOfTheFloatIntBoolAndVectorGrids)
{
    auto fgrid = make_grid<openvdb::FloatGrid>(0.0f);
    fgrid->tree().setValue(openvdb::Coord(0, 0, 0), 1.0f);
    const VolumeOpenvdbGrid frecord = record_of(fgrid);
    HeldAccessor faccess(frecord);
    struct Case {
        RUzuzVec3<double> at;
        float value;
        RUzuzVec3<float> gradient;
    };
    // At (0.5, 0, 0) the voxel has the weight 0.5 x 1 x 1, so the value is 0.5. The x derivative
    // is -1 x 1 x 1 = -1, while those for y and z keep the x weight: -1 x 0.5 x 1 = -0.5. On the
    // voxel itself all weights are 1, so each derivative is -1.
    for (const Case& c : {Case{{0.5, 0, 0}, 0.5f, {-1, -0.5f, -0.5f}}, Case{{0, 0, 0}, 1.0f, {-1, -1, -1}}}) {
        float value = 0;
        RUzuzVec3<float> gradient;
        frecord.sample_scalar(faccess.get(), c.at, value, gradient);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(gradient.x, c.gradient.x);
        EXPECT_EQ(gradient.y, c.gradient.y);
        EXPECT_EQ(gradient.z, c.gradient.z);
    }

    auto igrid = make_grid<openvdb::Int32Grid>(0);
    igrid->tree().setValue(openvdb::Coord(-1, 0, 0), 7);
    igrid->tree().setValue(openvdb::Coord(0, 0, 0), 3);
    const VolumeOpenvdbGrid irecord = record_of(igrid);
    HeldAccessor iaccess(irecord);
    float value = 0;
    RUzuzVec3<float> gradient;
    // -0.5 floors to voxel -1, whose 7 is returned as it is; interpolating with the 3 next to it
    // would give 5.
    irecord.sample_scalar(iaccess.get(), RUzuzVec3<double>(-0.5, 0, 0), value, gradient);
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(gradient.x, -4.0f);  // voxel (0, 0, 0) minus voxel (-1, 0, 0)

    auto bgrid = make_grid<openvdb::BoolGrid>(false);
    bgrid->tree().setValue(openvdb::Coord(1, 0, 0), true);
    const VolumeOpenvdbGrid brecord = record_of(bgrid);
    HeldAccessor baccess(brecord);
    // Floors to voxel (0, 0, 0), which is false although 0.7 and 0.9 are closer to 1. Only the x
    // neighbour is true, so only the x derivative is 1.
    brecord.sample_scalar(baccess.get(), RUzuzVec3<double>(0.2, 0.7, 0.9), value, gradient);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(gradient.x, 1.0f);
    EXPECT_EQ(gradient.y, 0.0f);
    EXPECT_EQ(gradient.z, 0.0f);

    auto vgrid = make_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f));
    vgrid->tree().setValue(openvdb::Coord(2, 2, 2), openvdb::Vec3s(3, 6, 9));
    const VolumeOpenvdbGrid vrecord = record_of(vgrid);
    HeldAccessor vaccess(vrecord);
    vrecord.sample_scalar(vaccess.get(), RUzuzVec3<double>(2, 2, 2), value, gradient);
    // The mean of the components: (3 + 6 + 9) / 3.
    EXPECT_EQ(value, 6.0f);
    RUzuzVec3<float> vector, derivatives[3];
    vrecord.sample_vector(vaccess.get(), RUzuzVec3<double>(2, 2, 2), vector, derivatives);
    EXPECT_EQ(vector.x, 3.0f);
    EXPECT_EQ(vector.y, 6.0f);
    EXPECT_EQ(vector.z, 9.0f);
    // The x neighbour at (3, 2, 2) is background, so the change in y is 0 - 6. The first index is
    // the axis, the member the component.
    EXPECT_EQ(derivatives[0].y, -6.0f);  // d/dx of the y component

    volume_grid::destroy_accessor(vrecord, nullptr);  // nothing to delete
}

// Requires the means to be exact to the last bit, so the order of the operations matters. Vec3s
// and Vec3i use the float third, while Vec3d uses the double third and is rounded to float once at
// the end.
TEST(VolumeSamplers, VectorMeansUseTheSinglePrecisionThird)
{
    std::mt19937 rng(11);
    auto s = make_grid<openvdb::Vec3SGrid>(openvdb::Vec3s(0.0f));
    auto d = make_grid<openvdb::Vec3DGrid>(openvdb::Vec3d(0.0));
    auto i = make_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0));
    for (int n = 0; n < 64; ++n) {
        const openvdb::Coord at(n, 0, 0);
        s->tree().setValue(at, random_value<openvdb::Vec3s>(rng));
        d->tree().setValue(at, random_value<openvdb::Vec3d>(rng));
        i->tree().setValue(at, random_value<openvdb::Vec3i>(rng));
    }
    const VolumeOpenvdbGrid rs = record_of(s), rd = record_of(d), ri = record_of(i);
    HeldAccessor as(rs), ad(rd), ai(ri);
    for (int n = 0; n < 64; ++n) {
        const openvdb::Coord at(n, 0, 0);
        const openvdb::Vec3s vs = s->tree().getValue(at);
        const openvdb::Vec3d vd = d->tree().getValue(at);
        const openvdb::Vec3i vi = i->tree().getValue(at);
        float got = 0;
        RUzuzVec3<float> gradient;
        // At a whole position the other seven corners have weight 0, so sampling must give exactly
        // what the voxel fetch gives.
        rs.sample_scalar(as.get(), RUzuzVec3<double>(n, 0, 0), got, gradient);
        // The brackets fix the order of the sum. Float addition is not associative, so another
        // order could differ in the last bit.
        EXPECT_EQ(got, ((vs[0] + vs[1]) + vs[2]) * THIRD_F);
        rs.get_scalar_value(as.get(), at, got);
        EXPECT_EQ(got, ((vs[0] + vs[1]) + vs[2]) * THIRD_F);
        rd.get_scalar_value(ad.get(), at, got);
        EXPECT_EQ(got, float(((vd[0] + vd[1]) + vd[2]) * THIRD_D));
        ri.get_scalar_value(ai.get(), at, got);
        // The sum is formed in integers and converted afterwards; with components up to 1000 it is
        // at most 3000 and exact in float.
        EXPECT_EQ(got, float(vi[0] + vi[1] + vi[2]) * THIRD_F);
    }
}

// Fetches single voxels without interpolation, as a scalar and as a vector. Vector grids give
// their mean as the scalar, and scalar grids repeat their value in all three components.
TEST(VolumeVoxelFetch, EachTypeConvertsItsValue)
{
    auto vi = make_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0));
    vi->tree().setValue(openvdb::Coord(0), openvdb::Vec3i(1, 1, 1));
    auto vd = make_grid<openvdb::Vec3DGrid>(openvdb::Vec3d(0.0));
    vd->tree().setValue(openvdb::Coord(0), openvdb::Vec3d(1, 2, 3));
    auto b = make_grid<openvdb::BoolGrid>(false);
    b->tree().setValue(openvdb::Coord(0), true);
    auto l = make_grid<openvdb::Int64Grid>(0);
    // 2^24 + 1 is the first whole number that float cannot hold; it lies halfway between two
    // floats and rounds to the even one, 16777216.
    l->tree().setValue(openvdb::Coord(0), int64_t(16777217));
    // Needs more than 32 bits, so narrowing to int on the way would show. In float the added 1 is
    // lost and 2^40 = 1099511627776 remains.
    l->tree().setValue(openvdb::Coord(1, 0, 0), (int64_t(1) << 40) + 1);
    auto f = make_grid<openvdb::FloatGrid>(0.25f);
    f->tree().setValue(openvdb::Coord(0), 1.0f);
    // Vec3i wraps its sum in 32 bits rather than overflowing.
    auto big = make_grid<openvdb::Vec3IGrid>(openvdb::Vec3i(0));
    // The largest int plus 1 wraps to the smallest one, so the expected scalar is negative, the
    // smallest int times the third. The vector query forms no sum: its x is the largest int
    // rounded to float, 2147483648.
    big->tree().setValue(openvdb::Coord(0), openvdb::Vec3i(std::numeric_limits<int>::max(), 1, 0));

    struct Case {
        const char* name;
        std::shared_ptr<openvdb::GridBase> grid;
        openvdb::Coord at;
        float scalar;
        RUzuzVec3<float> vector;
    };
    const Case cases[] = {
        {"Vec3i (1, 1, 1)", vi, openvdb::Coord(0), 1.0f, {1, 1, 1}},
        {"Vec3d (1, 2, 3)", vd, openvdb::Coord(0), 2.0f, {1, 2, 3}},
        {"bool true", b, openvdb::Coord(0), 1.0f, {1, 1, 1}},
        {"bool background", b, openvdb::Coord(5), 0.0f, {0, 0, 0}},
        {"int64 above 2^24", l, openvdb::Coord(0), 16777216.0f, {16777216.0f, 16777216.0f, 16777216.0f}},
        {"int64 2^40 + 1", l, openvdb::Coord(1, 0, 0), 1099511627776.0f,
         {1099511627776.0f, 1099511627776.0f, 1099511627776.0f}},
        {"float outside every node", f, openvdb::Coord(-100000), 0.25f, {0.25f, 0.25f, 0.25f}},
        {"Vec3i sum past int32", big, openvdb::Coord(0), float(std::numeric_limits<int>::min()) * THIRD_F,
         {2147483648.0f, 1, 0}},
    };
    for (const Case& c : cases) {
        const VolumeOpenvdbGrid record = record_of(c.grid);
        HeldAccessor held(record);
        // No case expects -1, so a fetch that leaves its output unwritten fails.
        float scalar = -1;
        RUzuzVec3<float> vector;
        record.get_scalar_value(held.get(), c.at, scalar);
        record.get_vector_value(held.get(), c.at, vector);
        EXPECT_EQ(scalar, c.scalar) << c.name;
        EXPECT_EQ(vector.x, c.vector.x) << c.name;
        EXPECT_EQ(vector.y, c.vector.y) << c.name;
        EXPECT_EQ(vector.z, c.vector.z) << c.name;
    }
}

}  // namespace
