/*
 * Sets up the shading view of a hit in init() and works out the costlier parts on demand. init()
 * reads both samples from m_intersection, then settles the sign of the normals, the offset and
 * which stored position each fragment and eye pointer names. The const queries fill mutable
 * members and clear their bit in m_flags, so a first query writes to the object although it is
 * const. flip() reverses normals and offset, exchanges the pointers and marks the dependent
 * results stale. The one-line getters at the end bypass all this and read the geometry's samples
 * directly.
 */
#include "qd_evalctx/ctx_sample.h"

#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_sample.h"
#include "qd_math/ruzuz_math.h"

#include <cmath>

namespace {

typedef RUzuzVec3<double> Vec;

// Largest magnitude of the three components, whatever the sign: (3, -8, 5) gives 8.
double largest_coordinate(const Vec& p)
{
    const double x = std::fabs(p.x);
    const double y = std::fabs(p.y);
    const double z = std::fabs(p.z);
    return x > y ? (x > z ? x : z) : (y > z ? y : z);
}

}  // namespace

// m_ray may be null, m_intersection may not. The samples are kept by address, so they have to stay
// valid for as long as this object is queried.
void CtxSample::init(const CtxEval& eval, const bool& face_forward, const bool& smooth)
{
    m_local_sample = &m_intersection->get_local_sample(eval);
    m_world_sample = &m_intersection->get_world_sample(eval);
    const GeometrySample& local = *m_local_sample;
    const GeometrySample& world = *m_world_sample;
    // A plain assignment, so facing bits left by an earlier init() go away together with the
    // cached results.
    m_flags = FLAG_GEOMETRIC_POSITIONS_STALE | FLAG_SMOOTHED_POSITIONS_STALE | FLAG_FRAME_STALE |
              FLAG_EYE_DIRECTION_STALE;

    // A ray grazing the surface (dot product 0) counts as seeing its back.
    const bool back = m_ray && m_ray->get_direction().dot(world.get_geometric_normal()) >= 0.0;
    bool negate = false;
    // Without a ray, back is false and the sample counts as facing.
    if (!back) {
        m_flags |= FLAG_FACING_FRAGMENT | FLAG_FACING;
        m_fragment_front = m_eye_front = &m_front;
        m_fragment_back = m_eye_back = &m_back;
    } else if (face_forward) {
        // The normals are negated below, so the front is the viewer's side but the geometry's
        // back: the fragment pointers cross over, the eye pointers do not.
        m_flags |= FLAG_FACING | FLAG_FLIPPED;
        m_fragment_front = &m_back;
        m_fragment_back = &m_front;
        m_eye_front = &m_front;
        m_eye_back = &m_back;
        negate = true;
    } else {
        // The normals keep the geometry's direction, so here the eye pointers cross over and
        // neither facing bit is set.
        m_fragment_front = &m_front;
        m_fragment_back = &m_back;
        m_eye_front = &m_back;
        m_eye_back = &m_front;
    }
    m_local_geometric_normal = negate ? -local.get_geometric_normal() : local.get_geometric_normal();
    m_local_smoothed_normal = negate ? -local.get_smoothed_normal() : local.get_smoothed_normal();
    m_geometric_normal = negate ? -world.get_geometric_normal() : world.get_geometric_normal();
    m_smoothed_normal = negate ? -world.get_smoothed_normal() : world.get_smoothed_normal();

    // Far from the origin a float-sized step is what keeps a new ray off the
    // surface it leaves.
    const double m = largest_coordinate(world.get_geometric_position()) * static_cast<double>(RUzuz<float>::s_epsilon);
    // The radius counts by magnitude and wins only when it exceeds the scaled coordinate: -0.5
    // against 0.001 gives e = 0.5.
    const double bound = std::fabs(m_intersection->m_hit_radius);
    const double e = bound > m ? bound : m;
    // Follows the smoothed normal even when smooth is false, and takes its sign after the negation
    // above.
    m_offset = m_smoothed_normal * e;

    m_normal = smooth ? m_smoothed_normal : m_geometric_normal;
    if (smooth) {
        m_dpdu = world.get_smoothed_dpdu();
        m_dpdv = world.get_smoothed_dpdv();
        m_dndu = world.get_smoothed_dndu();
        m_dndv = world.get_smoothed_dndv();
    } else {
        m_dpdu = world.get_geometric_dpdu();
        m_dpdv = world.get_geometric_dpdv();
        m_dndu = world.get_geometric_dndu();
        m_dndv = world.get_geometric_dndv();
    }
}

void CtxSample::flip()
{
    // The exclusive or lets a second flip() restore both bits. FLAG_FACING_FRAGMENT stays, as it
    // concerns the geometry's own side, and the eye direction stays valid because it depends on
    // the ray alone.
    m_flags ^= FLAG_FACING | FLAG_FLIPPED;
    m_flags |= FLAG_GEOMETRIC_POSITIONS_STALE | FLAG_SMOOTHED_POSITIONS_STALE | FLAG_FRAME_STALE;
    // The recomputed positions use the negated offset, so m_front and m_back trade contents;
    // exchanging the pointers as well keeps each one on the same point in space.
    swap_positions(m_fragment_front, m_fragment_back);
    swap_positions(m_eye_front, m_eye_back);
    m_local_geometric_normal = -m_local_geometric_normal;
    m_local_smoothed_normal = -m_local_smoothed_normal;
    m_geometric_normal = -m_geometric_normal;
    m_smoothed_normal = -m_smoothed_normal;
    m_offset = -m_offset;
    m_normal = -m_normal;
}

const CtxSample& CtxSample::geometric_positions() const
{
    if (m_flags & FLAG_GEOMETRIC_POSITIONS_STALE) {
        const Vec& p = m_world_sample->get_geometric_position();
        m_front.geometric = p + m_offset;
        m_back.geometric = p - m_offset;
        m_flags &= ~FLAG_GEOMETRIC_POSITIONS_STALE;
    }
    return *this;
}

const CtxSample& CtxSample::smoothed_positions() const
{
    if (m_flags & FLAG_SMOOTHED_POSITIONS_STALE) {
        const Vec& p = m_world_sample->get_geometric_position();
        const Vec& ps = m_world_sample->get_smoothed_position();
        // The smoothed surface only on the side where it lies; the other
        // side keeps the true surface.
        const double h = (ps - p).dot(m_smoothed_normal) * m_intersection->m_smoothing_factor;
        // With p at height 0, the smoothed position 0.2 above it, a factor of 1 and an offset of
        // 0.01, h is 0.2, the front 0.21 and the back -0.01. After flip() h is -0.2 but s is the
        // same point, so the back is 0.21 and the front -0.01.
        const Vec s = p + m_smoothed_normal * h;
        if (h > 0.0) {
            m_front.smoothed = s + m_offset;
            m_back.smoothed = p - m_offset;
        } else {
            m_front.smoothed = p + m_offset;
            m_back.smoothed = s - m_offset;
        }
        m_flags &= ~FLAG_SMOOTHED_POSITIONS_STALE;
    }
    return *this;
}

// Rebuilt from m_normal and the object's axes whenever it is stale. A frame given to set_frame()
// lasts until set_normal() or flip() marks it stale, so set the normal first.
const RUzuzMatrix3x3<double>& CtxSample::get_frame() const
{
    if (m_flags & FLAG_FRAME_STALE) {
        const RUzuzMatrix4x4<double>& m = m_intersection->get_world_matrix();
        const Vec& n = m_normal;
        const Vec b(m(0, 1), m(1, 1), m(2, 1));
        Vec t = b.cross(n);
        const double length = t.length();
        // The cross product shrinks to nothing as the normal nears the Y axis, and dividing by its
        // length would then be meaningless.
        if (length > 1e-8) {
            t = t * (1.0 / length);
        } else {
            // The normal lies along the object's Y axis.
            const Vec axis = n.dot(b) > 0.0 ? Vec(m(0, 2), m(1, 2), m(2, 2)) : Vec(m(0, 0), m(1, 0), m(2, 0));
            // For an unrotated, unscaled object, n = (0, 1, 0) takes the Z axis: t = (0, 0, 1) and
            // s = (1, 0, 0).
            const double axis_length = axis.length();
            t = axis_length > 1e-8 ? axis * (1.0 / axis_length) : Vec();
        }
        const Vec s = n.cross(t);
        m_frame = RUzuzMatrix3x3<double>(t.x, s.x, n.x, t.y, s.y, n.y, t.z, s.z, n.z);
        m_flags &= ~FLAG_FRAME_STALE;
    }
    return m_frame;
}

// A ray direction of (0, 0, -2) gives (0, 0, -1). With no ray, or one of almost no length, the
// result is a default vector, and it is cached like the others until set_ray() is called.
const Vec& CtxSample::get_eye_direction() const
{
    if (m_flags & FLAG_EYE_DIRECTION_STALE) {
        m_eye_direction = Vec();
        if (m_ray) {
            const Vec& d = m_ray->get_direction();
            const double length = d.length();
            if (length > 1e-8) m_eye_direction = d * (1.0 / length);
        }
        m_flags &= ~FLAG_EYE_DIRECTION_STALE;
    }
    return m_eye_direction;
}

const Vec& CtxSample::get_geometric_position() const { return m_world_sample->get_geometric_position(); }
const Vec& CtxSample::get_geometric_position_dt() const { return m_world_sample->get_geometric_position_dt(); }
const Vec& CtxSample::get_geometric_dpdu() const { return m_world_sample->get_geometric_dpdu(); }
const Vec& CtxSample::get_geometric_dpdv() const { return m_world_sample->get_geometric_dpdv(); }
const Vec& CtxSample::get_geometric_dndu() const { return m_world_sample->get_geometric_dndu(); }
const Vec& CtxSample::get_geometric_dndv() const { return m_world_sample->get_geometric_dndv(); }
const Vec& CtxSample::get_smoothed_position() const { return m_world_sample->get_smoothed_position(); }
const Vec& CtxSample::get_smoothed_dpdu() const { return m_world_sample->get_smoothed_dpdu(); }
const Vec& CtxSample::get_smoothed_dpdv() const { return m_world_sample->get_smoothed_dpdv(); }
const Vec& CtxSample::get_smoothed_dndu() const { return m_world_sample->get_smoothed_dndu(); }
const Vec& CtxSample::get_smoothed_dndv() const { return m_world_sample->get_smoothed_dndv(); }
// Keeps the geometry's sign, unlike get_geometric_normal(): the two are opposite once face_forward
// has turned the sample.
const Vec& CtxSample::get_fragment_geometric_normal() const { return m_world_sample->get_geometric_normal(); }
const Vec& CtxSample::get_fragment_smoothed_normal() const { return m_world_sample->get_smoothed_normal(); }
const Vec& CtxSample::get_local_geometric_position() const { return m_local_sample->get_geometric_position(); }
const Vec& CtxSample::get_local_geometric_position_dt() const { return m_local_sample->get_geometric_position_dt(); }
const Vec& CtxSample::get_local_geometric_dpdu() const { return m_local_sample->get_geometric_dpdu(); }
const Vec& CtxSample::get_local_geometric_dpdv() const { return m_local_sample->get_geometric_dpdv(); }
const Vec& CtxSample::get_local_smoothed_position() const { return m_local_sample->get_smoothed_position(); }
const Vec& CtxSample::get_local_smoothed_dpdu() const { return m_local_sample->get_smoothed_dpdu(); }
const Vec& CtxSample::get_local_smoothed_dpdv() const { return m_local_sample->get_smoothed_dpdv(); }
const Vec& CtxSample::get_fragment_local_geometric_normal() const { return m_local_sample->get_geometric_normal(); }
const Vec& CtxSample::get_fragment_local_smoothed_normal() const { return m_local_sample->get_smoothed_normal(); }
