// Curve, point and camera samples.

#include <vector>

#include "qd_alembic_scene/abc_export.h"
#include "qd_curve/curve_mesh.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_modules/module_camera.h"
#include "qd_modules/module_geometry.h"
#include "qd_of/of_object.h"

namespace {

namespace Abc = Alembic::Abc;
namespace G = Alembic::AbcGeom;
using ExportNode = AbcSceneOutput::ExportNode;

// Gives null both for a null object and for a module that is not a ModuleGeometry, so callers test
// one pointer instead of each step. The curve writer can pass the result straight to dynamic_cast,
// which accepts null.
const GeometryObject* geometry_of(const OfObject* object)
{
    const auto* module = object ? dynamic_cast<const ModuleGeometry*>(object->get_module()) : nullptr;
    return module ? module->get_geometry(true) : nullptr;
}

// A null cloud gives an empty vector, not an error, so the points writer still sets a sample, with
// no points in it.
std::vector<G::V3f> positions_of(const GeometryPointCloud* cloud)
{
    std::vector<G::V3f> out;
    if (!cloud) return out;
    const CoreBasicArray<RUzuzVec3<float>> points = cloud->get_positions();
    out.reserve(points.get_count());
    for (unsigned int i = 0; i < points.get_count(); ++i) out.push_back(G::V3f{points[i][0], points[i][1], points[i][2]});
    return out;
}

} // namespace

// Returns false, with nothing written, unless the object's geometry is a CurveMesh. The
// static_cast near the end is unchecked, so the caller must pass an OObject that really is an
// OCurves.
bool AbcSceneOutput::write_curve_sample_data(Abc::OObject* curves, const OfObject* object, const double&)
{
    const auto* mesh = dynamic_cast<const CurveMesh*>(geometry_of(object));
    if (!mesh || !curves) return false;
    const std::vector<G::V3f> positions = positions_of(mesh->get_point_cloud());
    const CoreArray<unsigned int> vertex_counts = mesh->get_curves_vertex_count();
    // One count per curve, cutting the flat position list into runs: counts 4 and 5 give the first
    // curve positions 0 to 3 and the second positions 4 to 8.
    std::vector<int32_t> counts(vertex_counts.get_data(), vertex_counts.get_data() + vertex_counts.get_count());
    CoreArray<float> radii;
    CoreArray<unsigned int> radius_indices;
    mesh->get_radius(radii, radius_indices);
    // Widths are diameters: the import halves them back into radii.
    G::OFloatGeomParam::Sample widths;
    // Just the values are doubled; the indices that pick them are copied unchanged. Radii {0.5, 2}
    // with indices {0, 0, 1} resolve to widths 1, 1 and 4.
    for (unsigned int i = 0; i < radii.get_count(); ++i) widths.vals.push_back(2.0f * radii[i]);
    widths.indices.assign(radius_indices.get_data(), radius_indices.get_data() + radius_indices.get_count());
    // The curve mesh is a uniform Catmull-Rom spline.
    G::OCurvesSchema::Sample sample(positions, counts, G::kCubic, G::kNonPeriodic, widths, G::OV2fGeomParam::Sample(),
                                    G::ON3fGeomParam::Sample(), G::kCatmullromBasis);
    static_cast<G::OCurves*>(curves)->getSchema().set(sample);
    return true;
}

bool AbcSceneOutput::write_points_sample_data(const ExportNode& node)
{
    const GeometryObject* geometry = geometry_of(node.object);
    if (!geometry || !node.abc_object) return false;
    const GeometryPointCloud* cloud = geometry->get_point_cloud();
    G::OPointsSchema::Sample sample;
    sample.positions = positions_of(cloud);
    sample.ids.resize(sample.positions.size());
    // An id is the point's index in the cloud, 0 to n - 1, so it stands for the same point in two
    // samples only while the cloud keeps its point order.
    for (size_t i = 0; i < sample.ids.size(); ++i) sample.ids[i] = i;
    if (cloud && cloud->has_velocities()) {
        const CoreBasicArray<RUzuzVec3<float>> velocities = cloud->get_velocities();
        for (unsigned int i = 0; i < velocities.get_count(); ++i)
            sample.velocities.push_back(G::V3f{velocities[i][0], velocities[i][1], velocities[i][2]});
    }
    static_cast<G::OPoints*>(node.abc_object.get())->getSchema().set(sample);
    write_properties_samples(node);
    return true;
}

bool AbcSceneOutput::write_camera_sample_data(Abc::OObject* camera, const OfObject* object, const double&)
{
    const auto* module = object ? dynamic_cast<const ModuleCamera*>(object->get_module()) : nullptr;
    // Having no camera to write counts as success here, whereas the curve and point writers return
    // false when their geometry is absent.
    if (!module || !camera) return true;
    const CameraConfig& config = module->get_camera_configuration();
    G::CameraSample sample;
    // Metres to Alembic's millimetres (focal length) and centimetres.
    sample.setFocalLength(config.focal_length * 1000.0);
    // An aperture of 0.036 m is written as 3.6, while a focal length of 0.05 m is written as 50.
    sample.setHorizontalAperture(config.horizontal_aperture * 100.0);
    sample.setVerticalAperture(config.vertical_aperture * 100.0);
    sample.setHorizontalFilmOffset(config.horizontal_film_offset * 100.0);
    sample.setVerticalFilmOffset(config.vertical_film_offset * 100.0);
    sample.setLensSqueezeRatio(config.lens_squeeze_ratio);
    sample.setFStop(config.f_stop);
    sample.setFocusDistance(config.focus_distance);
    sample.setOverScanLeft(config.overscan_left);
    sample.setOverScanTop(config.overscan_top);
    sample.setOverScanRight(config.overscan_right);
    sample.setOverScanBottom(config.overscan_bottom);
    static_cast<G::OCamera*>(camera)->getSchema().set(sample);
    return true;
}
