/*
 * Answers the renderer's geometry queries from a VolumeSparseData that it only points to. Bounds
 * and primitive counts come straight from the data, and a null pointer counts as zero primitives,
 * so the index checks in the per-primitive methods also cover missing data. intersect_primitive
 * picks the settings of the batch's ray class and hands the march to the data. For the fragments
 * that result, compute_fragment_sample rebuilds the position from the cell coordinates and a
 * surface frame from the density gradient.
 */
#include "qd_volume/volume_sparse/volume_sparse.h"

#include <algorithm>
#include <cmath>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"

CORE_IMPLEMENT_CLASS(VolumeSparse, GeometryObject)

namespace {

// Must stay above m_shading_group_names: statics of one file are initialised in order of
// definition, and that initialiser reads this array.
CoreString s_default_group[1] = {CoreString("default")};

} // namespace

const CoreBasicArray<CoreString> VolumeSparse::m_shading_group_names(s_default_group, 1);

VolumeSparse::VolumeSparse(const VolumeSparseData* data) : m_data(data)
{
    std::fill(std::begin(m_reserved), std::end(m_reserved), 1.0f);
    std::fill(std::begin(m_step_factor), std::end(m_step_factor), 1.0f);
}

VolumeSparse::VolumeSparse(const VolumeSparse& other) : GeometryObject(other), m_data(other.m_data)
{
    std::copy(std::begin(other.m_reserved), std::end(other.m_reserved), m_reserved);
    std::copy(std::begin(other.m_step_factor), std::end(other.m_step_factor), m_step_factor);
}

VolumeSparse& VolumeSparse::operator=(const VolumeSparse& other)
{
    GeometryObject::operator=(other);
    std::copy(std::begin(other.m_reserved), std::end(other.m_reserved), m_reserved);
    std::copy(std::begin(other.m_step_factor), std::end(other.m_step_factor), m_step_factor);
    m_data = other.m_data;
    return *this;
}

VolumeSparse::~VolumeSparse() = default;

GeometryObject* VolumeSparse::get_copy() const { return new VolumeSparse(*this); }

RUzuzBbox3<double> VolumeSparse::get_bbox() const
{
    if (!m_data) return RUzuzBbox3<double>(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0));
    const RUzuzBbox3<float>& box = m_data->get_bbox();
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min), RUzuzVec3<double>(box.max));
}

unsigned int VolumeSparse::get_primitive_count() const { return m_data ? m_data->get_primitive_count() : 0u; }

void VolumeSparse::compute_primitive_bbox(const CtxEval&, const unsigned int& primitive, RUzuzBbox3<double>& box) const
{
    if (primitive >= get_primitive_count()) {
        box = RUzuzBbox3<double>(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0));
        return;
    }
    // The upper edge is summed in float and clipped before widening. With a cell size of 2, an
    // origin of 4 and a box ending at 5, the result on that axis is 4 to 5.
    const RUzuzVec3<float>& o = m_data->get_primitive(primitive).origin;
    const RUzuzBbox3<float>& bounds = m_data->get_bbox();
    const float P = m_data->get_primitive_size();
    for (unsigned a = 0; a < 3; ++a) {
        box.min[a] = double(std::max(o[a], bounds.min[a]));
        box.max[a] = double(std::min(o[a] + P, bounds.max[a]));
    }
}

double VolumeSparse::estimate_primitive_area(const CtxEval&, const unsigned int&,
                                             const RUzuzMatrix4x4<double>& matrix) const
{
    if (!m_data) return 0.0;
    RUzuzVec3<double> t, x, y, z, h, s;
    decompose_matrix(matrix, t, x, y, z, h, s);
    const double P = m_data->get_primitive_size();
    // The magnitudes are taken so that a mirroring matrix does not give a negative result. A cell
    // size of 2 with scales 1, -3 and 0.5 gives 2 * 6 * 1 = 12, the same for every primitive.
    return (P * std::fabs(s.y)) * (P * std::fabs(s.x)) * (P * std::fabs(s.z));
}

void VolumeSparse::compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                           GeometrySample& sample) const
{
    typedef RUzuzVec3<double> Vec;
    const Vec zero(0.0);
    if (fragment.get_primitive_id() >= get_primitive_count()) {
        sample.init_surface(zero, zero, zero, zero, zero);
        return;
    }
    const RUzuzVec3<float>& o = m_data->get_primitive(fragment.get_primitive_id()).origin;
    const double P = m_data->get_primitive_size();
    // The fragment's u, v and w are fractions of the cell edge: origin 4, size 2 and u = 0.25 give
    // x = 4.5.
    const Vec X(double(o.x) + P * fragment.get_u(), double(o.y) + P * fragment.get_v(),
                double(o.z) + P * fragment.get_w());
    const RUzuzVec3<float>& D = fragment.get_medium_density_diff();
    const float length = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    if (length > 0.0f) {
        // Down the density gradient.
        const Vec N(-D.x / length, -D.y / length, -D.z / length);
        // T is perpendicular to N and has no y component; its length shrinks to zero as N nears
        // the y axis. There the fixed axes below take over, since dividing by such a length would
        // be unstable. In all three cases T x B points along N, so swapping the two would flip the
        // normal.
        Vec T(N.z, 0.0, -N.x), B;
        const double t_length = T.length();
        if (t_length > 1e-8) {
            T = T / t_length;
            B = N.cross(T);
        } else if (N.y > 0.0) {
            T = Vec(0.0, 0.0, 1.0);
            B = Vec(1.0, 0.0, 0.0);
        } else {
            T = Vec(1.0, 0.0, 0.0);
            B = Vec(0.0, 0.0, 1.0);
        }
        sample.init_surface(X, T * P, B * P, zero, zero);
        return;
    }
    // No gradient: facing the main axis of the eye direction.
    static const Vec U[3] = {Vec(0.0, 1.0, 0.0), Vec(0.0, 0.0, 1.0), Vec(1.0, 0.0, 0.0)};
    // U[i] x V[i] is the positive axis i, whatever the sign of the eye direction.
    static const Vec V[3] = {Vec(0.0, 0.0, 1.0), Vec(1.0, 0.0, 0.0), Vec(0.0, 1.0, 0.0)};
    const Vec& eye = fragment.get_local_eye_dir();
    const double ax = std::fabs(eye.x), ay = std::fabs(eye.y), az = std::fabs(eye.z);
    // Ties go to the later axis: |eye| = (1, 1, 0) picks y, and (1, 0, 1) picks z, as does a zero
    // direction.
    const unsigned axis = (ax > ay && ax > az) ? 0u : (ay > az ? 1u : 2u);
    sample.init_surface(X, U[axis] * P, V[axis] * P, zero, zero);
}

void VolumeSparse::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                       GeometryRaytraceCtx& raytrace) const
{
    // The empty range has to be rejected first, because the ray class is read from the ray at the
    // first index.
    if (primitive >= get_primitive_count() || raytrace.get_first_index() > raytrace.get_last_index()) return;
    const RUzuzRay::Type type = raytrace.get_world_ray(unsigned(raytrace.get_first_index())).get_type();
    const unsigned c = type == RUzuzRay::TYPE_SHADOW ? RAY_CLASS_SHADOW
                       : type == RUzuzRay::TYPE_GI   ? RAY_CLASS_GI
                                                     : RAY_CLASS_OTHER;
    m_data->raytrace_primitive(ctx, primitive, raytrace, m_reserved[c], m_step_factor[c]);
}

uint64_t VolumeSparse::get_meomory_size() const { return sizeof(*this); }
