/*
 * Holds the inputs of a hit and caches what is derived from them: a local sample, a world sample
 * and the area of the primitive. A setter stores its value and, where cached results depend on it,
 * raises their dirty bits; each compute method rebuilds one result and clears its bit. The world
 * sample starts from the local one unless a separate deformed geometry supplies it. m_flags holds
 * the dirty bits and also records whether a world matrix is set.
 */
#include "qd_geom/geometry_fragment.h"

#include "qd_geom/geometry_object.h"

void GeometryFragment::clear()
{
    m_object_desc.geometry_index = 0xFFFFFFFFu;
    m_object_desc.material_index = 0xFFFFFFFFu;
    m_object_desc.first_visibility_entry = 0xFFFFFFFFu;
    m_object_desc.local_geometry_index = 0;
    // Keeps any heap block the list has grown, so a later hit of the same depth needs no
    // allocation.
    m_object_desc.scene_objects.set_count(0);
    m_object_desc.base_geometry = nullptr;
    m_object_desc.deformed_geometry = nullptr;
    m_sample_desc = GeometrySampleDescriptor();
    m_medium_desc = GeometryMediumDescriptor();
    m_world_matrix.set_identity();
    m_world_matrix_dt = nullptr;
    m_ray = nullptr;
    m_custom_data = nullptr;
    // Assigned rather than or-ed in, so FLAG_WORLD_MATRIX drops out, in keeping with the identity
    // matrix.
    m_flags = FLAG_ALL_DIRTY;
}

void GeometryFragment::init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample,
                            const GeometryMediumDescriptor& medium)
{
    m_object_desc = object;
    m_sample_desc = sample;
    m_medium_desc = medium;
    m_world_matrix.set_identity();
    m_world_matrix_dt = nullptr;
    m_ray = nullptr;
    m_custom_data = nullptr;
    m_flags = FLAG_ALL_DIRTY;
}

void GeometryFragment::init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample,
                            const GeometryMediumDescriptor& medium, const Mat& world, Mat* world_dt)
{
    // Has to come first, since it resets the matrix, the pointer and the flags that are set next.
    init(object, sample, medium);
    m_world_matrix = world;
    m_world_matrix_dt = world_dt;
    m_flags = FLAG_ALL_DIRTY | FLAG_WORLD_MATRIX;
}

void GeometryFragment::init(const GeometryObjectDescriptor& object, const GeometrySampleDescriptor& sample,
                            const Mat& world, Mat* world_dt)
{
    init(object, sample, GeometryMediumDescriptor(), world, world_dt);
}

void GeometryFragment::copy_params(const GeometryFragment& other)
{
    if (this == &other) return;
    m_object_desc = other.m_object_desc;
    m_sample_desc = other.m_sample_desc;
    m_medium_desc = other.m_medium_desc;
    m_world_matrix = other.m_world_matrix;
    m_world_matrix_dt = other.m_world_matrix_dt;
    m_ray = other.m_ray;
    // The cached samples are not copied, so every result is stale. Of the other's flags just the
    // matrix bit is taken, because it describes the matrix copied above. m_custom_data is left as
    // it was.
    m_flags = FLAG_ALL_DIRTY | (other.m_flags & FLAG_WORLD_MATRIX);
}

void GeometryFragment::copy_params_and_matrix_dt(const GeometryFragment& other)
{
    // copy_params makes this fragment point at the other's matrix, so its own pointer is saved
    // here and put back afterwards.
    Mat* own = m_world_matrix_dt;
    copy_params(other);
    m_world_matrix_dt = own;
    // Copies the value into this fragment's own storage. When the other has no such matrix, its
    // world matrix stands in, and the two are then equal.
    if (own) *own = other.m_world_matrix_dt ? *other.m_world_matrix_dt : other.m_world_matrix;
}

void GeometryFragment::set_object_desc(const GeometryObjectDescriptor& desc)
{
    m_object_desc = desc;
    m_flags |= FLAG_ALL_DIRTY;
}

void GeometryFragment::set_sample_desc(const GeometrySampleDescriptor& desc)
{
    m_sample_desc = desc;
    m_flags |= FLAG_ALL_DIRTY;
}

void GeometryFragment::set_geometry(const GeometryObject* base, const GeometryObject* deformed)
{
    m_object_desc.base_geometry = base;
    // A null deformed becomes the base; equal pointers are what lets compute_world_sample reuse
    // the local sample.
    m_object_desc.deformed_geometry = deformed ? deformed : base;
    m_flags |= FLAG_ALL_DIRTY;
}

namespace {
// What a change of the hit point's parameters makes stale: both samples and
// the differentials, not the primitive's area.
constexpr unsigned int POINT_CHANGED = GeometryFragment::FLAG_LOCAL_SAMPLE_DIRTY |
                                       GeometryFragment::FLAG_WORLD_SAMPLE_DIRTY |
                                       GeometryFragment::FLAG_DIFFERENTIALS_DIRTY;
// What a change of the world matrix makes stale.
constexpr unsigned int WORLD_CHANGED =
    GeometryFragment::FLAG_WORLD_SAMPLE_DIRTY | GeometryFragment::FLAG_PRIMITIVE_AREA_DIRTY;
} // namespace

void GeometryFragment::set_vertex_id(const unsigned int& id)
{
    m_sample_desc.vertex_id = id;
    m_flags |= FLAG_LOCAL_SAMPLE_DIRTY | FLAG_WORLD_SAMPLE_DIRTY;
}

void GeometryFragment::set_primitive_id(const unsigned int& id)
{
    m_sample_desc.primitive_id = id;
    m_flags |= FLAG_ALL_DIRTY;
}

void GeometryFragment::set_sub_primitive_id(const unsigned int& id)
{
    m_sample_desc.sub_primitive_id = id;
    m_flags |= FLAG_ALL_DIRTY;
}

void GeometryFragment::set_uv(const double& u, const double& v) { set_uvw(u, v, 0.0); }

void GeometryFragment::set_uvw(const double& u, const double& v, const double& w)
{
    m_sample_desc.u = u;
    m_sample_desc.v = v;
    m_sample_desc.w = w;
    m_flags |= POINT_CHANGED;
}

void GeometryFragment::set_sub_uv(const double& u, const double& v) { set_sub_uvw(u, v, 0.0); }

void GeometryFragment::set_sub_uvw(const double& u, const double& v, const double& w)
{
    m_sample_desc.sub_u = u;
    m_sample_desc.sub_v = v;
    m_sample_desc.sub_w = w;
    m_flags |= POINT_CHANGED;
}

void GeometryFragment::set_time(const double& time, const double& time_delta)
{
    m_sample_desc.time = time;
    m_sample_desc.time_delta = time_delta;
    m_flags |= POINT_CHANGED;
}

void GeometryFragment::set_local_eye_dir(const Vec& dir)
{
    m_sample_desc.local_eye_dir = dir;
    m_flags |= POINT_CHANGED;
}

void GeometryFragment::set_world_matrix(const Mat& matrix)
{
    m_world_matrix = matrix;
    // The local sample is taken before any matrix is applied, so it is not marked.
    m_flags |= WORLD_CHANGED | FLAG_WORLD_MATRIX;
}

void GeometryFragment::set_world_matrix_dt(Mat* matrix)
{
    m_world_matrix_dt = matrix;
    // The area is estimated from m_world_matrix alone, so it stays valid. The matrix is not owned,
    // and a change made through the pointer goes unnoticed until this is called again.
    m_flags |= FLAG_WORLD_SAMPLE_DIRTY;
}

void GeometryFragment::multiply_world_matrix(const Mat& m)
{
    if (has_world_matrix()) {
        // The new matrix stands on the left and so acts after the present one: a move by 1, then a
        // scale by 2, takes x = 0 to 2.
        m_world_matrix = m * m_world_matrix;
        m_flags |= WORLD_CHANGED;
    } else {
        m_world_matrix = m;
        m_flags |= WORLD_CHANGED | FLAG_WORLD_MATRIX;
    }
}

void GeometryFragment::reset_world_matrix()
{
    m_world_matrix.set_identity();
    // With the flag gone, compute_world_sample skips the transform and so does not read
    // m_world_matrix_dt, whose pointer stays in place.
    m_flags = (m_flags & ~static_cast<unsigned int>(FLAG_WORLD_MATRIX)) | WORLD_CHANGED;
}

void GeometryFragment::set_ray(const RUzuzRay* ray)
{
    m_ray = ray;
    m_flags |= FLAG_DIFFERENTIALS_DIRTY;
}

void GeometryFragment::set_scene_object(const unsigned int& i, ModuleSceneObject* object, const unsigned int& index,
                                        GeometryOverride* geometry_override)
{
    // Entry i must exist already, as indexing does not grow the list. No dirty bit is raised.
    GeometrySourceEntry& entry = m_object_desc.scene_objects[i];
    entry.object = object;
    entry.index = index;
    entry.geometry_override = geometry_override;
}

void GeometryFragment::set_scene_object(ModuleSceneObject* object, const unsigned int& index,
                                        GeometryOverride* geometry_override)
{
    // Makes entry 0 valid even in an empty list and cuts a longer chain to one. Room for one entry
    // is there from the start, so this needs no allocation.
    m_object_desc.scene_objects.set_count(1);
    set_scene_object(0, object, index, geometry_override);
    m_object_desc.first_visibility_entry = 0;
}

void GeometryFragment::compute_local_sample(const CtxEval& ctx) const
{
    if (const GeometryObject* base = m_object_desc.base_geometry) {
        base->compute_fragment_sample(ctx, *this, m_local_sample);
        m_local_sample.normalize();
    } else {
        m_local_sample.clear();
    }
    m_flags &= ~static_cast<unsigned int>(FLAG_LOCAL_SAMPLE_DIRTY);
}

void GeometryFragment::compute_world_sample(const CtxEval& ctx) const
{
    const GeometryObject* deformed = m_object_desc.deformed_geometry;
    if (deformed && deformed != m_object_desc.base_geometry) {
        deformed->compute_fragment_sample(ctx, *this, m_world_sample);
    } else {
        // Brought up to date and then copied, so the transform below changes the copy and
        // m_local_sample stays in local space.
        update_local_sample(ctx);
        m_world_sample = m_local_sample;
    }
    if (has_world_matrix()) m_world_sample.transform(m_world_matrix, m_world_matrix_dt);
    // Done after the transform, since a matrix that scales changes the lengths of vectors.
    m_world_sample.normalize();
    m_flags &= ~static_cast<unsigned int>(FLAG_WORLD_SAMPLE_DIRTY);
}

void GeometryFragment::compute_primitive_area(const CtxEval& ctx) const
{
    const GeometryObject* deformed = m_object_desc.deformed_geometry;
    // Needs no sample, just the primitive and the matrix, which is the identity when none is set.
    // Without geometry the area is 0.
    m_primitive_area = deformed ? deformed->estimate_primitive_area(ctx, m_sample_desc.primitive_id, m_world_matrix) : 0.0;
    m_flags &= ~static_cast<unsigned int>(FLAG_PRIMITIVE_AREA_DIRTY);
}
