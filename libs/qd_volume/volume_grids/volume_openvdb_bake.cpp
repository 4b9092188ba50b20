// Baking a triangle and quad mesh into a fog volume grid of the container,
// on a regular lattice or on a camera frustum fitted to the mesh.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include <openvdb/math/Maps.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/MeshToVolume.h>

#include "qd_base/core_log.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_volume/private/volume_grid_load.h"

namespace volume_grid {

// Reads the camera placement by columns (position in the fourth, up in the second, view direction
// the negated third), then fits the depth range to the box. With the camera at the origin looking
// down -z at a box from z = -10 to -5, the sums are 5 and 10, so near is 4.5 and far 11; voxel
// size 0.5 gives counts of 4 and 26.
BakeFrustum fit_bake_frustum(const RUzuzMatrix4x4<double>& c, const RUzuzBbox3<double>& box, const double& voxel_size)
{
    BakeFrustum f;
    f.position = RUzuzVec3<double>(c.m[0][3], c.m[1][3], c.m[2][3]);
    f.direction = RUzuzVec3<double>(-c.m[0][2], -c.m[1][2], -c.m[2][2]);
    f.up = RUzuzVec3<double>(c.m[0][1], c.m[1][1], c.m[2][1]);
    for (RUzuzVec3<double>* v : {&f.direction, &f.up}) {
        // Scale in the matrix would stretch the distances summed below, so both axes are made unit
        // length; a near-zero one stays as it is rather than being divided by almost nothing.
        const double length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
        if (length > 1e-7) *v = RUzuzVec3<double>(v->x / length, v->y / length, v->z / length);
    }
    double near_sum = 0, far_sum = 0;
    for (unsigned a = 0; a < 3; ++a) {
        const double d = f.direction[a];
        // Per axis, the box side met first along the direction goes into the near sum and the
        // opposite side into the far sum, which gives the box's smallest and largest depth without
        // visiting its eight corners.
        const double n = d > 0 ? box.min[a] : box.max[a];
        const double x = d >= 0 ? box.max[a] : box.min[a];
        near_sum += (n - f.position[a]) * d;
        far_sum += (x - f.position[a]) * d;
    }
    // The floors keep near positive and below far even when the box surrounds the camera or lies
    // behind it: both sums negative give 0.1 and 1.0.
    f.near_distance = std::max(0.9 * near_sum, 0.1);
    f.far_distance = std::max(1.1 * far_sum, 1.0);
    f.x_count = std::trunc(2.0 / voxel_size);
    f.z_count = std::trunc((f.far_distance - f.near_distance) * 2.0 / voxel_size);
    return f;
}

}  // namespace volume_grid

namespace {

// Kept as a double because the counts are compared with it before they are cast to int. The
// warning in bake_geometry spells the number out, so both change together.
const double MAX_FRUSTUM_COUNT = double(1 << 20);
// Index coordinates the bake may reach: well inside int32, so that the
// conversion never overflows a coordinate.
const double MAX_INDEX = double(1 << 30);

// One limit for all containers. Relaxed order is enough, since no other data is published along
// with the number.
std::atomic<unsigned long long> s_bake_voxel_limit{VolumeOpenvdb::DEFAULT_BAKE_VOXEL_LIMIT};

bool is_finite(const RUzuzMatrix4x4<double>& m)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

}  // namespace

// Applies to bakes that reach their size test afterwards; 0 refuses every bake, as the estimate
// there is always above zero.
void VolumeOpenvdb::set_bake_voxel_limit(const unsigned long long& voxels)
{
    s_bake_voxel_limit.store(voxels, std::memory_order_relaxed);
}

unsigned long long VolumeOpenvdb::get_bake_voxel_limit() { return s_bake_voxel_limit.load(std::memory_order_relaxed); }

// Checks settings and mesh first, converts in object space, and applies the object matrix only to
// the finished grid. Each refusal logs a warning and returns false before add_grid is reached.
bool VolumeOpenvdb::bake_geometry(const CoreBasicString& name, const GeometryObject& geometry,
                                  const double& voxel_size, const double& band_width,
                                  const RUzuzMatrix4x4<double>* object_matrix,
                                  const RUzuzMatrix4x4<double>* camera_matrix)
{
    const std::string grid_name(name.get_data(), name.get_length());
    // Only the first m_grid_count records count as taken names; the companion slots behind them
    // are not compared.
    for (unsigned i = 0; i < m_grid_count && i < m_grids.get_count(); ++i)
        if (m_grids[i].get_name() == name) {
            CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: a grid named '" << grid_name.c_str()
                                                                            << "' already exists.\n");
            return false;
        }
    // Settings that would make no lattice, or one OpenVDB cannot index.
    const float band = static_cast<float>(band_width);
    // The band is tested after narrowing, because the conversion takes a float: a width of 1e-50
    // is positive as a double but 0 here.
    if (!(std::isfinite(voxel_size) && voxel_size > 0) || !(std::isfinite(band) && band > 0)) {
        CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: the voxel size and band width of '"
                         << grid_name.c_str() << "' must be positive and finite.\n");
        return false;
    }
    RUzuzMatrix4x4<double> object_inverse;
    if (object_matrix) {
        bool invertible = is_finite(*object_matrix);
        // Done even without a camera, so that a singular placement is refused before the costly
        // conversion.
        if (invertible) object_inverse = object_matrix->inverse(&invertible);
        if (!invertible) {
            CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: the object matrix of '" << grid_name.c_str()
                                                                                   << "' is singular.\n");
            return false;
        }
    }
    if (camera_matrix && !is_finite(*camera_matrix)) {
        CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: the camera matrix of '" << grid_name.c_str()
                                                                               << "' is not finite.\n");
        return false;
    }

    // The mesh: every used index below the point count, every polygon
    // within the index array, every position finite.
    const GeometryPointCloud* cloud = geometry.get_point_cloud();
    CoreArray<unsigned int> indices;
    geometry.get_primitive_indices(indices);
    bool valid = cloud && !indices.is_empty();
    const unsigned point_count = valid ? cloud->get_point_count() : 0u;
    if (valid && point_count > 0 && !cloud->has_positions()) valid = false;
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec4I> polygons;
    if (valid) {
        points.resize(point_count);
        for (unsigned i = 0; i < point_count && valid; ++i) {
            const GeometryPointCloud::F3 p = cloud->get_position(i);
            valid = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            points[i] = openvdb::Vec3s(p.x, p.y, p.z);
        }
        const uint64_t index_count = indices.get_count();
        uint64_t cursor = 0;
        const unsigned primitive_count = geometry.get_primitive_count();
        for (unsigned i = 0; i < primitive_count && valid; ++i) {
            const uint64_t n = geometry.get_primitive_edge_count(i);
            // The cursor never passes index_count, so this subtraction cannot wrap.
            if (n > index_count - cursor) {
                valid = false;
                break;
            }
            // Other polygons are left out, yet the cursor still steps over their indices: edge
            // counts 3, 5, 4 start at 0, 3 and 8 and yield two polygons. A triangle keeps
            // INVALID_IDX in its fourth place, which is how the mesh adapter tells it from a quad.
            if (n == 3 || n == 4) {
                openvdb::Vec4I polygon(openvdb::util::INVALID_IDX);
                for (unsigned k = 0; k < n; ++k) {
                    const unsigned index = indices[static_cast<unsigned>(cursor + k)];
                    if (index >= point_count) valid = false;
                    polygon[k] = index;
                }
                polygons.push_back(polygon);
            }
            cursor += n;
        }
    }
    if (!valid) {
        CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: geometry '" << grid_name.c_str() << "' is not a valid mesh.\n");
        return false;
    }

    try {
        openvdb::math::Transform::Ptr transform;
        if (!camera_matrix) {
            transform = openvdb::math::Transform::createLinearTransform(voxel_size);
        } else {
            // The points are in object space, so the camera is brought there too.
            const RUzuzMatrix4x4<double> camera = object_matrix ? object_inverse * *camera_matrix : *camera_matrix;
            const volume_grid::BakeFrustum f = volume_grid::fit_bake_frustum(camera, geometry.get_bbox(), voxel_size);
            // Written as a negated range so that NaN fails as well, and placed before the casts to
            // int. A voxel size of 3 truncates x_count to 0 and is refused.
            if (!(f.x_count >= 1 && f.x_count <= MAX_FRUSTUM_COUNT && f.z_count >= 1 &&
                  f.z_count <= MAX_FRUSTUM_COUNT)) {
                CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: the frustum of '"
                                 << grid_name.c_str() << "' needs voxel counts beyond 1 to 1048576.\n");
                return false;
            }
            const auto map = std::make_shared<openvdb::math::NonlinearFrustumMap>(
                openvdb::Vec3d(f.position.x, f.position.y, f.position.z),
                openvdb::Vec3d(f.direction.x, f.direction.y, f.direction.z), openvdb::Vec3d(f.up.x, f.up.y, f.up.z),
                1.0, f.near_distance, f.far_distance, static_cast<int>(f.x_count), static_cast<int>(f.z_count));
            transform = std::make_shared<openvdb::math::Transform>(map);
        }
        // The conversion takes the points in index space.
        openvdb::Vec3d low(std::numeric_limits<double>::max()), high(-std::numeric_limits<double>::max());
        // Overwrites the points with their index coordinates; the box is gathered from the
        // doubles, before rounding to float.
        for (openvdb::Vec3s& p : points) {
            const openvdb::Vec3d q = transform->worldToIndex(openvdb::Vec3d(p));
            // The negated form also refuses NaN.
            if (!(std::abs(q.x()) < MAX_INDEX && std::abs(q.y()) < MAX_INDEX && std::abs(q.z()) < MAX_INDEX)) {
                CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: geometry '"
                                 << grid_name.c_str() << "' reaches beyond the grid's index range.\n");
                return false;
            }
            p = openvdb::Vec3s(q);
            low = openvdb::math::minComponent(low, q);
            high = openvdb::math::maxComponent(high, q);
        }
        // The voxels of the points' box grown by the band on each side: the
        // conversion would allocate them (a fog fills its inside) and cannot
        // fail cleanly when memory runs out.
        double voxels = 1.0;
        // A box 10 voxels wide with band 3 counts 10 + 6 + 1 = 17 per axis, 4913 in all. Without
        // points the extent is negative and clamped to 0. A double holds products that would wrap
        // an integer.
        for (int a = 0; a < 3; ++a) voxels *= std::max(high[a] - low[a], 0.0) + 2.0 * double(band) + 1.0;
        if (!(voxels <= double(s_bake_voxel_limit.load(std::memory_order_relaxed)))) {
            CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: the voxel size and band width of '"
                             << grid_name.c_str() << "' give more than "
                             << s_bake_voxel_limit.load(std::memory_order_relaxed) << " voxels.\n");
            return false;
        }
        // The adapter only refers to both arrays, so they must outlive the conversion.
        const openvdb::tools::QuadAndTriangleDataAdapter<openvdb::Vec3s, openvdb::Vec4I> mesh(points, polygons);
        openvdb::FloatGrid::Ptr grid = openvdb::tools::meshToVolume<openvdb::FloatGrid>(mesh, *transform, band, band, 0);
        grid->setName(grid_name);
        // The huge cutoff is clamped to the inner band, so density rises from 0 at the surface to
        // 1 at its full depth: in a band 0.3 deep, a distance of -0.15 becomes 0.5.
        openvdb::tools::sdfToFogVolume(*grid, std::numeric_limits<float>::max());
        if (object_matrix) {
            openvdb::Mat4d m;
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 4; ++c) m(c, r) = object_matrix->m[r][c];
            // OpenVDB multiplies row vectors, hence the transposed copy above. Multiplying on this
            // side applies the object matrix after the step from index to object space.
            grid->transform().postMult(m);
        }
        // Registered like a loaded grid, so that its record has a placement.
        VolumeOpenvdbGrid record;
        // The grid is already a fog volume, so the level set conversion in here passes it by.
        volume_grid::install_grid_functions(record, grid);
        // Must follow postMult: registration moves the placement out of the grid into the
        // container's cache.
        record.xform = register_transform(grid);
        // Comes last, so that an exception in the steps before adds no record.
        add_grid(record);
        return true;
    } catch (const std::exception& e) {
        std::string text(e.what());
        // The same cut as cut_message makes, to keep a long exception text from flooding the log.
        if (text.size() > 200) text.resize(200);
        CORE_LOG_WARNING("VolumeOpenvdb.bake_geometry: unable to bake geometry '" << grid_name.c_str()
                                                                                  << "': " << text.c_str() << "\n");
    }
    return false;
}
