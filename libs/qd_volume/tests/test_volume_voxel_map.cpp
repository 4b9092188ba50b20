// Voxel mapping between grid records: the nearest target voxel against a
// double-precision oracle over random placements, the rounding at the edges,
// the shared-placement shortcut, and the frustum form.

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <openvdb/math/Transform.h>

#include "qd_volume/volume_operators/volume_voxel_map.h"
#include "volume_registered_grids.h"

namespace {

// The result expected for NaN and for values outside the int range, as the x86 float to int
// conversions give it.
constexpr int INT_LOW = std::numeric_limits<int>::min();

// Builds a matrix for column vectors, with the translation in the last column. The axis may have
// any length except zero, since it is divided by its length; the bottom row stays that of a
// default matrix, the identity.
RUzuzMatrix4x4<double> placement(const double& scale_x, const double& scale_y, const double& scale_z,
                                 const double& angle, RUzuzVec3<double> axis, const RUzuzVec3<double>& translation)
{
    // Rodrigues' rotation, then the scale on the columns.
    const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    axis = RUzuzVec3<double>(axis.x / n, axis.y / n, axis.z / n);
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double r[3][3] = {{t * axis.x * axis.x + c, t * axis.x * axis.y - s * axis.z, t * axis.x * axis.z + s * axis.y},
                            {t * axis.x * axis.y + s * axis.z, t * axis.y * axis.y + c, t * axis.y * axis.z - s * axis.x},
                            {t * axis.x * axis.z - s * axis.y, t * axis.y * axis.z + s * axis.x, t * axis.z * axis.z + c}};
    const double scale[3] = {scale_x, scale_y, scale_z};
    RUzuzMatrix4x4<double> m;
    for (unsigned row = 0; row < 3; ++row) {
        // Scaling the columns means that the voxel sizes act along the grid's own axes before the
        // rotation. Scaling the rows would stretch the rotated grid along the world axes instead.
        for (unsigned col = 0; col < 3; ++col) m.m[row][col] = r[row][col] * scale[col];
    }
    m.m[0][3] = translation.x;
    m.m[1][3] = translation.y;
    m.m[2][3] = translation.z;
    return m;
}

// Has no grid: the linear map is used here with only the placement and the flag. The record does
// not own the xform, so the container or local that holds it must outlive the record.
VolumeOpenvdbGrid linear_record(const VolumeOpenvdbGrid::XForm* xform)
{
    VolumeOpenvdbGrid record;
    record.xform = xform;
    record.is_linear = true;
    return record;
}

TEST(VolumeVoxelMap, TheNearestVoxelMatchesADoubleOracleAwayFromHalfIntegers)
{
    VolumeOpenvdb vdb{false, false, 0};
    std::mt19937 rng(102);
    // Voxel sizes are drawn evenly in the logarithm, so sizes from 0.1 to 1 come up as often as
    // those from 1 to 10.
    std::uniform_real_distribution<double> unit(-1.0, 1.0), log_size(std::log(0.1), std::log(10.0));
    std::uniform_int_distribution<int> coord(-64, 64);
    unsigned compared = 0, skipped = 0;
    for (int placement_pair = 0; placement_pair < 200; ++placement_pair) {
        RUzuzMatrix4x4<double> m[2];
        for (RUzuzMatrix4x4<double>& each : m)
            each = placement(std::exp(log_size(rng)), std::exp(log_size(rng)), std::exp(log_size(rng)), 3.2 * unit(rng),
                             RUzuzVec3<double>(unit(rng), unit(rng), unit(rng) + 1e-3),
                             RUzuzVec3<double>(20 * unit(rng), 20 * unit(rng), 20 * unit(rng)));
        const VolumeOpenvdbGrid source = linear_record(vdb.get_xform(m[0]));
        const VolumeOpenvdbGrid target = linear_record(vdb.get_xform(m[1]));
        // The oracle uses the target's own double inverse, so a difference points to the mapping
        // and not to how the matrix was inverted.
        const RUzuzMatrix4x4<double>& inv = target.xform->inverse;
        for (int point = 0; point < 200; ++point) {
            const double p[3] = {double(coord(rng)), double(coord(rng)), double(coord(rng))};
            double w[3], w_size[3];
            for (unsigned r = 0; r < 3; ++r) {
                w[r] = m[0].m[r][0] * p[0] + m[0].m[r][1] * p[1] + m[0].m[r][2] * p[2] + m[0].m[r][3];
                // Sums the magnitudes of the terms, because float error follows their size and not
                // that of the result. Terms of 100 and -99.5 leave 0.5, but with the error of
                // numbers near 100.
                w_size[r] = std::fabs(m[0].m[r][0] * p[0]) + std::fabs(m[0].m[r][1] * p[1]) +
                            std::fabs(m[0].m[r][2] * p[2]) + std::fabs(m[0].m[r][3]);
            }
            const RUzuzVec3<int> got = map_voxel_to_grid_linear(RUzuzVec3<int>(int(p[0]), int(p[1]), int(p[2])),
                                                                &source, &target);
            const int got_c[3] = {got.x, got.y, got.z};
            for (unsigned r = 0; r < 3; ++r) {
                const double q = inv.m[r][0] * w[0] + inv.m[r][1] * w[1] + inv.m[r][2] * w[2] + inv.m[r][3];
                const double size = std::fabs(inv.m[r][0]) * w_size[0] + std::fabs(inv.m[r][1]) * w_size[1] +
                                    std::fabs(inv.m[r][2]) * w_size[2] + std::fabs(inv.m[r][3]);
                // Single precision is trusted to 1e-6 of the magnitudes summed
                // (a few roundings of 2^-24 each).
                if (std::fabs(q - std::floor(q) - 0.5) < 1e-6 * (1.0 + size)) {
                    // So close to a half, the float and the double result can fall on different
                    // sides, such as 2.4999999 and 2.5000001, which round to 2 and 3. Neither
                    // would be wrong, so the component is left out.
                    ++skipped;
                    continue;
                }
                ++compared;
                EXPECT_EQ(got_c[r], int(std::floor(q + 0.5))) << "pair " << placement_pair << " q " << q;
            }
        }
    }
    // Keeps the skip rule from emptying the test: of the 120000 components more than 96000 must
    // have been compared.
    EXPECT_GT(compared, 4u * skipped);
}

TEST(VolumeVoxelMap, MappedPointsRoundToTheNearestVoxelAndOutOfRangeGivesTheLowestInt)
{
    VolumeOpenvdb vdb{false, false, 0};
    const VolumeOpenvdbGrid identity = linear_record(vdb.get_xform(RUzuzMatrix4x4<double>()));
    struct Case {
        // The source maps x to scale * voxel + translation, and with an identity target that
        // number is what gets rounded to expected.
        double translation;
        float scale;
        int voxel;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Tells rounding from truncation, as -0.7 must give -1 and not 0, and shows halves going up:
    // -3 * 0.5 = -1.5 gives -1. 2147483520 is the largest float below 2^31 and still converts,
    // while twice that does not fit.
    for (const Case& c : {Case{-0.7, 1.0f, 0, -1}, Case{0.7, 1.0f, 0, 1}, Case{-0.3, 1.0f, 0, 0},
                          Case{2.9999998, 1.0f, 0, 3}, Case{-0.5, 1.0f, 0, 0}, Case{0.5, 1.0f, 0, 1},
                          Case{0.0, 1.0f, -7, -7}, Case{0.0, 2.0f, 5, 10}, Case{0.0, 0.5f, -3, -1},
                          Case{1e30, 1.0f, 0, INT_LOW}, Case{-1e30, 1.0f, 0, INT_LOW}, Case{nan, 1.0f, 0, INT_LOW},
                          Case{0.0, 1.0f, 2147483520, 2147483520}, Case{0.0, 2.0f, 2147483520, INT_LOW}}) {
        RUzuzMatrix4x4<double> m;
        m.m[0][0] = m.m[1][1] = m.m[2][2] = c.scale;
        m.m[0][3] = c.translation;
        const VolumeOpenvdbGrid source = linear_record(vdb.get_xform(m));
        const RUzuzVec3<int> got = map_voxel_to_grid_linear(RUzuzVec3<int>(c.voxel, 4, -4), &source, &identity);
        EXPECT_EQ(got.x, c.expected) << "translation " << c.translation << " scale " << c.scale << " voxel " << c.voxel;
        // The scale applies to y and z as well, so they keep 4 and -4 only at scale 1.
        // Translations of 1e30 are finite and are checked here, so an overflow in x must leave the
        // other two components alone.
        if (c.scale == 1.0f && std::isfinite(c.translation)) {
            EXPECT_EQ(got.y, 4);
            EXPECT_EQ(got.z, -4);
        }
    }
}

TEST(VolumeVoxelMap, RecordsSharingAPlacementGiveTheInputVoxel)
{
    VolumeOpenvdb vdb{false, false, 0};
    // A voxel size of 0.1 does not round trip in single precision, nor does a
    // coordinate above 2^24.
    RUzuzMatrix4x4<double> m = placement(0.1, 0.1, 0.1, 0.7, RUzuzVec3<double>(1, 2, 3), RUzuzVec3<double>(3, -2, 1));
    const VolumeOpenvdbGrid::XForm* shared = vdb.get_xform(m);
    const VolumeOpenvdbGrid a = linear_record(shared), b = linear_record(shared);
    // The first and last values have no exact float, so getting them back unchanged shows that no
    // float product took part. The middle one is the lowest int, written as a difference because
    // its magnitude is not an int literal.
    const RUzuzVec3<int> voxel(16777217, -2147483647 - 1, 2147483647);
    const RUzuzVec3<int> same = map_voxel_to_grid_linear(voxel, &a, &b);
    EXPECT_EQ(same.x, voxel.x);
    EXPECT_EQ(same.y, voxel.y);
    EXPECT_EQ(same.z, voxel.z);
    // A copy of the placement in its own XForm takes the float products.
    VolumeOpenvdbGrid::XForm copy = *shared;
    // Equal matrices at another address: the shortcut goes by the pointer and not by the contents.
    // An odd number above 2^24 has no float, so a result that went through floats cannot be
    // 16777217.
    const VolumeOpenvdbGrid c = linear_record(&copy);
    const RUzuzVec3<int> mapped = map_voxel_to_grid_linear(RUzuzVec3<int>(16777217, 0, 0), &a, &c);
    EXPECT_NE(mapped.x, 16777217);
    // A frustum record never takes the shortcut.
    VolumeOpenvdbGrid frustum = linear_record(shared);
    frustum.is_linear = false;
    EXPECT_NE(map_voxel_to_grid_linear(RUzuzVec3<int>(16777217, 0, 0), &a, &frustum).x, 16777217);
}

TEST(VolumeVoxelMap, TheFrustumFormGoesThroughBothTransformsAndKeepsItsFraction)
{
    VolumeOpenvdb vdb{false, false, 0};
    openvdb::FloatGrid::Ptr grid = make_registered_grid<openvdb::FloatGrid>(0.0f, "frustum");
    grid->setTransform(openvdb::math::Transform::createFrustumTransform(
        openvdb::BBoxd(openvdb::Vec3d(0, 0, 0), openvdb::Vec3d(31, 31, 31)), 0.5, 10.0, 1.0));
    // The xform is filled in after registration, which also changes the grid's own transform. From
    // here on grid->transform() is only the part applied before the xform's matrix, as the steps
    // at the end use it.
    VolumeOpenvdbGrid source = record_of(grid);
    source.xform = vdb.register_transform(grid);
    openvdb::FloatGrid::Ptr velocity = make_registered_grid<openvdb::FloatGrid>(0.0f, "velocity");
    velocity->setTransform(openvdb::math::Transform::createLinearTransform(0.3));
    VolumeOpenvdbGrid target = record_of(velocity);
    target.xform = vdb.register_transform(velocity);

    // Equal index steps across the frustum cover unequal distances at the
    // near and the far end.
    const RUzuzVec3<float> near0 = map_voxel_to_grid_frustum(RUzuzVec3<float>(0, 16, 0), &source, &target);
    const RUzuzVec3<float> near1 = map_voxel_to_grid_frustum(RUzuzVec3<float>(16, 16, 0), &source, &target);
    const RUzuzVec3<float> far0 = map_voxel_to_grid_frustum(RUzuzVec3<float>(0, 16, 31), &source, &target);
    const RUzuzVec3<float> far1 = map_voxel_to_grid_frustum(RUzuzVec3<float>(16, 16, 31), &source, &target);
    // The same 16 index steps in x are compared at depth 0 and depth 31. A map that ignored the
    // taper would give equal widths; here they must differ by more than one target voxel.
    EXPECT_GT(std::fabs((far1.x - far0.x) - (near1.x - near0.x)), 1.0f);
    const RUzuzVec3<float> p1 = map_voxel_to_grid_frustum(RUzuzVec3<float>(2, 16, 16), &source, &target);
    // The frustum form returns a point and leaves rounding to the caller, unlike the linear form,
    // which returns a voxel.
    EXPECT_NE(p1.x, std::floor(p1.x));

    // Step by step: the frustum map in double, the float matrices, the
    // target's own transform in double.
    const openvdb::Vec3d a = grid->transform().indexToWorld(openvdb::Vec3d(2, 16, 16));
    // The point is narrowed to float exactly here, between the double map and the float matrix.
    // The final comparison is exact, so each rounding has to happen at the same place as in the
    // mapping.
    const float af[3] = {float(a.x()), float(a.y()), float(a.z())};
    float b[3], c[3];
    for (unsigned r = 0; r < 3; ++r) {
        const RUzuzMatrix4x4<float>& m = source.xform->matrix_f;
        // The brackets fix the order of the sums. Float addition is not associative, and another
        // grouping could change the last bit.
        b[r] = ((m.m[r][0] * af[0] + m.m[r][1] * af[1]) + m.m[r][2] * af[2]) + m.m[r][3];
    }
    for (unsigned r = 0; r < 3; ++r) {
        const RUzuzMatrix4x4<float>& m = target.xform->inverse_f;
        c[r] = ((m.m[r][0] * b[0] + m.m[r][1] * b[1]) + m.m[r][2] * b[2]) + m.m[r][3];
    }
    // The target's transform after registration is applied last, in double, and only its result is
    // narrowed to float for the comparison.
    const openvdb::Vec3d d = velocity->transform().worldToIndex(openvdb::Vec3d(c[0], c[1], c[2]));
    EXPECT_EQ(p1.x, float(d.x()));
    EXPECT_EQ(p1.y, float(d.y()));
    EXPECT_EQ(p1.z, float(d.z()));
}

}  // namespace
