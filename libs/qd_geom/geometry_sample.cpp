/*
 * Fills, smooths, transforms and normalises one sample of surface geometry, with m_flags deciding
 * which members each step has to touch. An init call comes first and assigns the flags afresh; the
 * setters for smoothing, motion and sub-tangents then add their own bit, so an init after them
 * discards it. transform carries tangents through the matrix and normal derivatives through its
 * inverse, then rebuilds the normals as cross products where tangents exist. That leaves normals
 * at arbitrary length, so normalize belongs after the last transform.
 */
#include "qd_geom/geometry_sample.h"

#include <cmath>

CORE_IMPLEMENT_CLASS(GeometrySample, CoreBaseType)

namespace {

typedef RUzuzVec3<double> Vec;
typedef RUzuzMatrix4x4<double> Mat;

// |n| / |t|, the factor that keeps carried normal derivatives at the scale of
// the normal; 0 when the carried normal vanished.
double rescale(const Vec& n, const Vec& t)
{
    const double lt = t.length();
    // The negated test also catches a NaN length, which lt <= 0.0 would let through to the
    // division.
    if (!(lt > 0.0) || !std::isfinite(lt)) return 0.0;
    // A normal of length 2 carried to length 0.5 gives 4, which undoes the shrinking once applied
    // to its derivatives.
    return n.length() / lt;
}

// The transpose of its upper-left 3x3 block carries normals: the inverse of
// m (the adjugate over the determinant), or the adjugate alone where m has no
// inverse, which keeps the limiting normal of a flattened object finite.
Mat normal_matrix(const Mat& m)
{
    double det = 0.0;
    const Mat adj = m.adjugate(det);
    if (det == 0.0 || !std::isfinite(det)) return adj;
    Mat inv;
    for (unsigned int i = 0; i < 16; ++i) {
        inv.data()[i] = adj.data()[i] / det;
        // Dividing by a tiny determinant can overflow. One bad entry drops the whole inverse, so
        // the result never mixes entries of two scales; rescale cancels the different scale for
        // the normal derivatives.
        if (!std::isfinite(inv.data()[i])) return adj;
    }
    return inv;
}

Vec carry_normal(const Mat& inv, const Vec& n) { return inv.transform_vector_transposed(n); }

} // namespace

void GeometrySample::set_position(const Vec& p)
{
    m_geometric_position = p;
    m_smoothed_position = p;
}

void GeometrySample::set_geometric_position_dt(const Vec& p)
{
    m_geometric_position_dt = p;
    m_flags |= FLAG_MOTION;
}

void GeometrySample::set_smoothed_position(const Vec& p)
{
    m_smoothed_position = p;
    m_flags |= FLAG_SMOOTHING;
}

void GeometrySample::set_sub_differentials(const Vec& sub_dpdu, const Vec& sub_dpdv)
{
    m_geometric_sub_dpdu = sub_dpdu;
    m_geometric_sub_dpdv = sub_dpdv;
    m_flags |= FLAG_SUB_DIFFERENTIALS;
}

void GeometrySample::init_point(const Vec& p)
{
    clear();
    m_geometric_position = p;
    m_geometric_position_dt = p;
    m_smoothed_position = p;
    // There is no normal to scale, so the flag makes normalize return at once.
    m_flags = FLAG_NORMALIZED;
}

void GeometrySample::init_point(const Vec& p, const Vec& n, const bool& normalized)
{
    init_point(p, n, p, n, normalized);
    // The call above sets FLAG_SMOOTHING. Both sets are equal here, so dropping the bit lets
    // transform and normalize copy the geometric results instead of computing them twice.
    m_flags &= ~static_cast<unsigned int>(FLAG_SMOOTHING);
}

void GeometrySample::init_point(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n,
                                const bool& normalized)
{
    clear();
    m_geometric_position = p;
    m_geometric_position_dt = p;
    m_geometric_normal = n;
    m_smoothed_position = smoothed_p;
    m_smoothed_normal = smoothed_n;
    m_flags = FLAG_NORMAL | FLAG_SMOOTHING | (normalized ? FLAG_NORMALIZED : 0u);
}

void GeometrySample::init_surface(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& dndu, const Vec& dndv)
{
    // Every vector and the flags are assigned below, which is why no clear() is needed; a new
    // member must be assigned here too or it keeps the value of the previous sample.
    m_geometric_position = p;
    m_geometric_position_dt = p;
    m_geometric_dpdu = dpdu;
    m_geometric_dpdv = dpdv;
    m_geometric_dndu = dndu;
    m_geometric_dndv = dndv;
    m_geometric_sub_dpdu = Vec();
    m_geometric_sub_dpdv = Vec();
    m_geometric_normal = dpdu.cross(dpdv);
    // Has to follow the cross product, because the normal is copied as well.
    mirror_smoothed();
    m_flags = FLAG_DIFFERENTIALS | FLAG_NORMAL;
}

void GeometrySample::init_surface(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& d2pduu,
                                  const Vec& d2pduv, const Vec& d2pdvv)
{
    Vec dndu, dndv;
    compute_weingarten(dpdu, dpdv, dpdu.cross(dpdv), d2pduu, d2pduv, d2pdvv, dndu, dndv);
    init_surface(p, dpdu, dpdv, dndu, dndv);
}

void GeometrySample::compute_weingarten(const Vec& dpdu, const Vec& dpdv, const Vec& normal, const Vec& d2pduu,
                                        const Vec& d2pduv, const Vec& d2pdvv, Vec& dndu, Vec& dndv)
{
    const double length = normal.length();
    // The derivatives are those of the unit normal, so the length of the argument does not matter.
    // At 1e-8 or below the direction is taken as unknown, and a zero n makes e, f and g zero.
    const Vec n = length > 1e-8 ? normal / length : Vec();
    const double E = dpdu.dot(dpdu);
    const double F = dpdu.dot(dpdv);
    const double G = dpdv.dot(dpdv);
    const double e = n.dot(d2pduu);
    const double f = n.dot(d2pduv);
    const double g = n.dot(d2pdvv);
    const double inv = 1.0 / (E * G - F * F);
    if (!std::isfinite(inv)) {
        dndu = Vec();
        dndv = Vec();
        return;
    }
    // Worked case: tangents (1,0,0) and (0,1,0), normal (0,0,1) and d2pduu (0,0,-1) give E = G =
    // 1, F = 0, e = -1, so dndu is (1,0,0), as at the top of a unit sphere.
    dndu = dpdu * ((f * F - e * G) * inv) + dpdv * ((e * F - f * E) * inv);
    dndv = dpdu * ((g * F - f * G) * inv) + dpdv * ((f * F - g * E) * inv);
}

void GeometrySample::set_smoothed_tangents(const Vec& smoothed_n)
{
    const double nn = smoothed_n.dot(smoothed_n);
    if (nn != 0.0 && !std::isnan(nn) && has_differentials()) {
        const double du = m_geometric_dpdu.dot(smoothed_n);
        const double dv = m_geometric_dpdv.dot(smoothed_n);
        // Dividing by nn spares the caller from passing a unit normal: tangent (1,0,0) and
        // smoothed_n (1,0,1) give du = 1, nn = 2 and the result (0.5,0,-0.5), perpendicular to
        // smoothed_n.
        m_smoothed_dpdu = m_geometric_dpdu - smoothed_n * (du / nn);
        m_smoothed_dpdv = m_geometric_dpdv - smoothed_n * (dv / nn);
        // When the normals oppose each other, the projected tangents' cross product points against
        // smoothed_n. Negating one turns it round, which matters because transform rebuilds the
        // smoothed normal from these tangents. The one leaning more along smoothed_n is flipped,
        // dpdv on a tie.
        if (!(m_geometric_normal.dot(smoothed_n) >= 0.0)) {
            if (std::fabs(du) > std::fabs(dv)) m_smoothed_dpdu = -m_smoothed_dpdu;
            else m_smoothed_dpdv = -m_smoothed_dpdv;
        }
    } else {
        m_smoothed_dpdu = m_geometric_dpdu;
        m_smoothed_dpdv = m_geometric_dpdv;
    }
}

void GeometrySample::set_smoothing(const Vec& smoothed_p, const Vec& smoothed_n, const Vec& smoothed_dndu,
                                   const Vec& smoothed_dndv)
{
    set_smoothed_tangents(smoothed_n);
    m_smoothed_position = smoothed_p;
    m_smoothed_normal = smoothed_n;
    m_smoothed_dndu = smoothed_dndu;
    m_smoothed_dndv = smoothed_dndv;
    m_flags |= FLAG_SMOOTHING;
}

void GeometrySample::set_smoothing(const Vec& smoothed_p, const Vec& smoothed_n, const Vec& d2pduu,
                                   const Vec& d2pduv, const Vec& d2pdvv)
{
    set_smoothed_tangents(smoothed_n);
    m_smoothed_position = smoothed_p;
    m_smoothed_normal = smoothed_n;
    // Reads the smoothed tangents, so set_smoothed_tangents must have run before.
    compute_weingarten(m_smoothed_dpdu, m_smoothed_dpdv, m_geometric_normal, d2pduu, d2pduv, d2pdvv,
                       m_smoothed_dndu, m_smoothed_dndv);
    m_flags |= FLAG_SMOOTHING;
}

void GeometrySample::mirror_smoothed()
{
    m_smoothed_position = m_geometric_position;
    m_smoothed_dpdu = m_geometric_dpdu;
    m_smoothed_dpdv = m_geometric_dpdv;
    m_smoothed_dndu = m_geometric_dndu;
    m_smoothed_dndv = m_geometric_dndv;
    m_smoothed_normal = m_geometric_normal;
}

void GeometrySample::normalize()
{
    if (is_normalized()) return;
    const double l = m_geometric_normal.length();
    if (l > 0.0) m_geometric_normal = m_geometric_normal / l;
    if (m_flags & FLAG_SMOOTHING) {
        const double ls = m_smoothed_normal.length();
        if (ls > 0.0) m_smoothed_normal = m_smoothed_normal / ls;
    } else {
        // Without smoothing the mirror has to be renewed, since the geometric normal has just
        // changed length.
        m_smoothed_normal = m_geometric_normal;
    }
    m_flags |= FLAG_NORMALIZED;
}

void GeometrySample::transform(const Mat& m, const Mat* m_dt)
{
    const Mat inv = normal_matrix(m);
    // Bottom row of the inverse, zero for an affine matrix; it changes the normals below only when
    // m is projective.
    const Vec row3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
    const bool smoothing = (m_flags & FLAG_SMOOTHING) != 0;

    if (m_dt || has_motion()) {
        // A sample that already moves but gets no m_dt takes m for both ends of the interval, so
        // its own motion survives.
        m_geometric_position_dt = (m_dt ? *m_dt : m).transform_point(m_geometric_position_dt);
        m_geometric_position = m.transform_point(m_geometric_position);
        m_flags |= FLAG_MOTION;
    } else {
        m_geometric_position = m.transform_point(m_geometric_position);
        m_geometric_position_dt = m_geometric_position;
    }

    if (has_differentials()) {
        const Vec n = m_geometric_normal;
        // Needs the old normal, so it runs before the cross product replaces it. Scaling a unit
        // sphere by 2 halves the carried normal and gives s = 2: dndu keeps its length while dpdu
        // doubles, which halves the curvature.
        const double s = rescale(n, carry_normal(inv, n));
        m_geometric_dpdu = m.transform_vector(m_geometric_dpdu);
        m_geometric_dpdv = m.transform_vector(m_geometric_dpdv);
        m_geometric_dndu = carry_normal(inv, m_geometric_dndu) * s;
        m_geometric_dndv = carry_normal(inv, m_geometric_dndv) * s;
        // Keeps the normal equal to dpdu x dpdv under m, including its side when m mirrors.
        m_geometric_normal = m_geometric_dpdu.cross(m_geometric_dpdv);
        if (smoothing) {
            const Vec sn = m_smoothed_normal;
            const double ss = rescale(sn, carry_normal(inv, sn));
            m_smoothed_position = m.transform_point(m_smoothed_position);
            m_smoothed_dpdu = m.transform_vector(m_smoothed_dpdu);
            m_smoothed_dpdv = m.transform_vector(m_smoothed_dpdv);
            m_smoothed_dndu = carry_normal(inv, m_smoothed_dndu) * ss;
            m_smoothed_dndv = carry_normal(inv, m_smoothed_dndv) * ss;
            m_smoothed_normal = m_smoothed_dpdu.cross(m_smoothed_dpdv);
        } else {
            mirror_smoothed();
        }
        // Scaling or shearing changes the normal's length, so normalize must be allowed to run
        // again.
        m_flags &= ~static_cast<unsigned int>(FLAG_NORMALIZED);
    } else if (has_normal()) {
        // No tangents to cross here, so the normal itself goes through the inverse transpose.
        m_geometric_normal = carry_normal(inv, m_geometric_normal) + row3;
        if (smoothing) {
            m_smoothed_position = m.transform_point(m_smoothed_position);
            m_smoothed_normal = carry_normal(inv, m_smoothed_normal) + row3;
        } else {
            m_smoothed_position = m_geometric_position;
            m_smoothed_normal = m_geometric_normal;
        }
        m_flags &= ~static_cast<unsigned int>(FLAG_NORMALIZED);
    } else if (smoothing) {
        m_smoothed_position = m.transform_point(m_smoothed_position);
    } else {
        m_smoothed_position = m_geometric_position;
    }

    if (has_sub_differentials()) {
        m_geometric_sub_dpdu = m.transform_vector(m_geometric_sub_dpdu);
        m_geometric_sub_dpdv = m.transform_vector(m_geometric_sub_dpdv);
    }
}

void GeometrySample::transform(const GeometrySample& source, const Mat& m, const Mat* m_dt)
{
    // Copies the flags too, since the in-place form is driven by them; passing the sample itself
    // as source is allowed.
    if (this != &source) *this = source;
    transform(m, m_dt);
}
