/*
 * Composes, inverts, edits and blends transforms made of translation, rotation, shear and scale,
 * each of the first, second and last with an offset, plus two pivots. The global matrix is
 * T(translations and rotation pivot)·Ra·Rb·T(between the pivots)·H·S·T(-scaling_pivot), built from
 * right to left by pre-multiplication, so the first step written acts first on a point. The
 * inplace functions rely on this product: they change one field and let a partner field absorb the
 * difference, so that the global matrix stays the same up to rounding.
 */
#include "qd_math/ruzuz_transform.h"

#include "qd_math/ruzuz_quaternion.h"

#include <cmath>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

// 1/x, or 0 for a magnitude of at most 1e-8.
double reciprocal(const double& x) { return std::fabs(x) > 1e-8 ? 1.0 / x : 0.0; }

// Works per component, so an axis flattened to scale 0 gets 0 in the inverse, not infinity, and
// the other axes still invert normally.
V3 reciprocal(const V3& v) { return V3(reciprocal(v.x), reciprocal(v.y), reciprocal(v.z)); }

// m becomes Hinv(h)·m with Hinv(h) the inverse of the shear matrix.
void premultiply_inverse_shearing(M4& m, const V3& h)
{
    // The shear matrix has rows (1, x, y), (0, 1, z), (0, 0, 1). For h = (2, 3, 4), a = 2·4 - 3 =
    // 5, so row 0 becomes row0 - 2·row1 + 5·row2. Row 0 must be done first, since it needs row 1
    // as it was.
    const double a = h.x * h.z - h.y;
    for (unsigned int j = 0; j < 4; ++j) m.m[0][j] = m.m[0][j] + -h.x * m.m[1][j] + a * m.m[2][j];
    for (unsigned int j = 0; j < 4; ++j) m.m[1][j] = m.m[1][j] + -h.z * m.m[2][j];
}

// m becomes transpose(r's 3x3 block)·m (rows 0 to 2; row 3 unchanged).
void premultiply_transposed_rotation(M4& m, const M4& r)
{
    // Each new row mixes all three old rows, so they are read from a copy. The transpose undoes r
    // only when its 3x3 block is a pure rotation.
    const M4 c(m);
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            m.m[i][j] = r.m[0][i] * c.m[0][j] + r.m[1][i] * c.m[1][j] + r.m[2][i] * c.m[2][j];
}

// Rb(angles, order): the built rotation with a zero translation and unit bottom row.
M4 built_rotation(const V3& angles, const RUzuzRotationOrder& order)
{
    M4 m;
    build_rotation_matrix(m, angles, order);
    return m;
}

// C = Ra(rotation)·Rb(rotation_offset).
M4 combined_rotation(const RUzuzTransform& t)
{
    // The offset rotation is built first and the main one applied on its left, so the offset acts
    // on a vector first.
    M4 c = built_rotation(t.rotation_offset, t.rotation_offset_order);
    apply_rotation(c, t.rotation, t.rotation_order);
    return c;
}

// A = H(shearing)·S(scaling ∘ scaling_offset), as a 4x4 matrix.
M4 scale_shear(const RUzuzTransform& t)
{
    M4 a = M4::scaling(t.scaling * t.scaling_offset);
    premultiply_shearing(a, t.shearing);
    return a;
}

// A⁻¹ = S(r(scaling ∘ scaling_offset))·Hinv(shearing).
M4 inverse_scale_shear(const RUzuzTransform& t)
{
    M4 a;
    // Undoes scale_shear in reverse order: the shear first, then the scale.
    premultiply_inverse_shearing(a, t.shearing);
    premultiply_scaling(a, reciprocal(t.scaling * t.scaling_offset));
    return a;
}

M4 transposed_times(const M4& a, const M4& b)
{
    // The transpose of a rotation is its inverse, so with a rotation as a this removes a from the
    // left of b.
    M4 out;
    matrix_multiply_transpose_left(out, a, b);
    return out;
}

M4 times_transposed(const M4& a, const M4& b)
{
    // With a rotation as b, this removes b from the right of a.
    M4 out;
    matrix_multiply_transpose_right(out, a, b);
    return out;
}

// The shears and scales that decompose_matrix finds in a·b.
void decompose_product(const M4& a, const M4& b, V3& shearing, V3& scaling)
{
    M4 p;
    matrix_multiply(p, a, b);
    V3 t, x, y, z;
    decompose_matrix(p, t, x, y, z, shearing, scaling);
}

V3 extracted(const M4& m, const RUzuzRotationOrder& order)
{
    V3 angles;
    extract_euler_angles(m, angles, order);
    return angles;
}

void masked(V3& d, const uint16_t& mask)
{
    // Bits 0, 1 and 2 freeze x, y and z: mask 5 leaves only y free to move.
    if (mask & 1) d.x = 0.0;
    if (mask & 2) d.y = 0.0;
    if (mask & 4) d.z = 0.0;
}

// The quaternion of a 4x4 rotation.
struct Quaternion {
    double q[4];
};

Quaternion quaternion_of(const M4& m)
{
    Quaternion r;
    matrix_to_quaternion(r.q, m);
    return r;
}

M4 blended_rotation(const M4& a, const M4& b, const double& t)
{
    // Going through quaternions makes the blend independent of the rotation orders from which a
    // and b were built.
    const Quaternion qa = quaternion_of(a), qb = quaternion_of(b);
    double q[4];
    quaternion_slerp(q, qa.q, qb.q, t);
    M4 out;
    quaternion_to_matrix(q, out);
    return out;
}

} // namespace

const CoreClassInfo& RUzuzTransform::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "RUzuzTransform", &RUzuzTransform::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void RUzuzTransform::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array) delete[] static_cast<RUzuzTransform*>(object);
    else delete static_cast<RUzuzTransform*>(object);
}

RUzuzTransform::RUzuzTransform(const V3& translation_, const V3& rotation_, const V3& shearing_, const V3& scaling_,
                               const V3& translation_offset_, const V3& rotation_offset_, const V3& scaling_offset_,
                               const V3& rotation_pivot_, const V3& scaling_pivot_, const V3& rotation_pivot_offset_,
                               const V3& scaling_pivot_offset_, const RUzuzRotationOrder& rotation_order_,
                               const RUzuzRotationOrder& rotation_offset_order_)
    : translation(translation_), rotation(rotation_), shearing(shearing_), scaling(scaling_),
      translation_offset(translation_offset_), rotation_offset(rotation_offset_), scaling_offset(scaling_offset_),
      rotation_pivot(rotation_pivot_), scaling_pivot(scaling_pivot_), rotation_pivot_offset(rotation_pivot_offset_),
      scaling_pivot_offset(scaling_pivot_offset_), rotation_order(rotation_order_),
      rotation_offset_order(rotation_offset_order_)
{
}

// ---------------------------------------------------------------------------
// Matrices

void RUzuzTransform::compute_kinematic_matrix(M4& out) const
{
    // T·R·H·S of the main fields alone: offsets and pivots have no effect here.
    out = M4::scaling(scaling);
    premultiply_shearing(out, shearing);
    apply_rotation(out, rotation, rotation_order);
    premultiply_translation(out, translation);
}

void RUzuzTransform::compute_global_matrix(M4& out) const
{
    // Puts the scaling pivot at the origin, where neither scale nor shear can move it.
    out = M4::translation(-scaling_pivot);
    premultiply_scaling(out, scaling * scaling_offset);
    premultiply_shearing(out, shearing);
    // Moves from the scaling pivot's origin to the rotation pivot's, so the rotations below turn
    // about the rotation pivot.
    premultiply_translation(out, scaling_pivot_offset + scaling_pivot - rotation_pivot);
    apply_rotation(out, rotation_offset, rotation_offset_order);
    apply_rotation(out, rotation, rotation_order);
    // With a 90 degree turn about Z, rotation_pivot (1, 0, 0) and all else neutral, the origin
    // goes to (-1, 0, 0), then (0, -1, 0), and ends here at (1, -1, 0). The pivot itself stays at
    // (1, 0, 0).
    premultiply_translation(out, translation + translation_offset + rotation_pivot_offset + rotation_pivot);
}

void RUzuzTransform::compute_inverse_kinematic_matrix(M4& out) const
{
    // The factors of compute_kinematic_matrix are undone in reverse, translation first. An axis
    // with scale 0 cannot be recovered and comes out as 0.
    out = M4::translation(-translation);
    premultiply_transposed_rotation(out, built_rotation(rotation, rotation_order));
    premultiply_inverse_shearing(out, shearing);
    premultiply_scaling(out, reciprocal(scaling));
}

void RUzuzTransform::compute_inverse_global_matrix(M4& out) const
{
    // Both rotations are taken out in one step as the transpose of their product; the other steps
    // mirror compute_global_matrix from last to first.
    const M4 c = combined_rotation(*this);
    out = M4::translation(-translation - translation_offset - rotation_pivot_offset - rotation_pivot);
    premultiply_transposed_rotation(out, c);
    premultiply_translation(out, rotation_pivot - scaling_pivot - scaling_pivot_offset);
    premultiply_inverse_shearing(out, shearing);
    premultiply_scaling(out, reciprocal(scaling * scaling_offset));
    premultiply_translation(out, scaling_pivot);
}

void RUzuzTransform::compute_global_rotation_pivot(V3& out) const
{
    // This equals the last translation of compute_global_matrix: the rotation pivot sits at the
    // origin while the rotations act, so only this step moves it.
    out = rotation_pivot_offset + rotation_pivot + translation + translation_offset;
}

void RUzuzTransform::compute_global_rotation_pivot_matrix(M4& out) const
{
    // Only the main rotation turns this frame; rotation_offset is left out.
    out = built_rotation(rotation, rotation_order);
    premultiply_translation(out, translation + translation_offset + rotation_pivot + rotation_pivot_offset);
}

void RUzuzTransform::compute_global_scaling_pivot(V3& out) const
{
    const M4 c = combined_rotation(*this);
    // Traces scaling_pivot through the global matrix. The first step takes it to the origin, and
    // scale and shear leave it there, so it enters the rotations as v.
    const V3 v = scaling_pivot_offset + scaling_pivot - rotation_pivot;
    out = c.transform_vector(v) + (rotation_pivot + rotation_pivot_offset + translation + translation_offset);
}

void RUzuzTransform::compute_global_scaling_pivot_matrix(M4& out) const
{
    // Differs from compute_global_matrix in leaving out the first translation and scaling_offset,
    // so the frame's origin lands on the global scaling pivot.
    out = M4::scaling(scaling);
    premultiply_shearing(out, shearing);
    premultiply_translation(out, scaling_pivot_offset + scaling_pivot - rotation_pivot);
    apply_rotation(out, rotation_offset, rotation_offset_order);
    apply_rotation(out, rotation, rotation_order);
    premultiply_translation(out, translation_offset + translation + rotation_pivot + rotation_pivot_offset);
}

void RUzuzTransform::set_global_matrix(const M4& m)
{
    V3 x, y, z;
    decompose_matrix(m, translation, x, y, z, shearing, scaling);
    M4 r;
    r.set_axis(0, x);
    r.set_axis(1, y);
    r.set_axis(2, z);
    // The angles are expressed in the current rotation_order, which is kept along with
    // rotation_offset_order. Changing the order afterwards would give these angles another
    // meaning.
    extract_euler_angles(r, rotation, rotation_order);
    // The matrix now lives entirely in the main fields. Any offset or pivot left over would be
    // applied on top of it, so all are made neutral, which for scaling_offset means 1.
    translation_offset = V3(0.0, 0.0, 0.0);
    rotation_offset = V3(0.0, 0.0, 0.0);
    scaling_offset = V3(1.0, 1.0, 1.0);
    rotation_pivot = V3(0.0, 0.0, 0.0);
    scaling_pivot = V3(0.0, 0.0, 0.0);
    rotation_pivot_offset = V3(0.0, 0.0, 0.0);
    scaling_pivot_offset = V3(0.0, 0.0, 0.0);
}

M4 RUzuzTransform::transform_rotation(const M4& rotation, const M4& matrix)
{
    M4 p;
    matrix_multiply(p, matrix, rotation);
    // The product can pick up scale and shear from matrix; they are stripped so that the result is
    // a pure rotation.
    remove_scaling_and_shearing(p);
    return p;
}

V3 RUzuzTransform::transform_rotation(const V3& angles, const RUzuzRotationOrder& order, const M4& matrix)
{
    M4 p;
    matrix_multiply(p, matrix, built_rotation(angles, order));
    // extract_euler_angles expects a pure rotation, so the clean-up must come before the
    // extraction.
    remove_scaling_and_shearing(p);
    return extracted(p, order);
}

V3 RUzuzTransform::transform_scaling(const V3& scaling, const M4& matrix)
{
    V3 h, s;
    // Shear that arises in the product is found as well but dropped; only the scales are returned.
    decompose_product(matrix, M4::scaling(scaling), h, s);
    return s;
}

V3 RUzuzTransform::transform_shearing(const V3& shearing, const M4& matrix)
{
    V3 h, s;
    decompose_product(matrix, M4::shearing(shearing), h, s);
    return h;
}

V3 RUzuzTransform::transform_translation(const V3& point, const M4& matrix) { return matrix.transform_point(point); }

// ---------------------------------------------------------------------------
// In-place edits

V3 RUzuzTransform::compute_rotation_pivot_offset_delta(const V3& d) const
{
    // Moving rotation_pivot by d changes the global translation by d - C·d, and this delta cancels
    // that. For a 90 degree turn about Z and d = (1, 0, 0), C·d = (0, 1, 0) and the delta is (-1,
    // 1, 0).
    return combined_rotation(*this).transform_vector(d) - d;
}

V3 RUzuzTransform::compute_scaling_pivot_offset_delta(const V3& d) const
{
    // The same balance with scale and shear in place of the rotation: at scale 2, d = (1, 0, 0)
    // gives the delta (1, 0, 0).
    return scale_shear(*this).transform_vector(d) - d;
}

void RUzuzTransform::inplace_set_translation(const V3& t)
{
    // Keeps the sum of the two: translation 5 with offset 1, set to 2, gives offset 4 and still 6.
    // The old translation is needed, so it is overwritten last.
    translation_offset += translation - t;
    translation = t;
}

void RUzuzTransform::inplace_set_translation_offset(const V3& o)
{
    translation += translation_offset - o;
    translation_offset = o;
}

void RUzuzTransform::inplace_set_scaling(const V3& s)
{
    // Keeps the product: scaling 4 with offset 1.5, set to 2, gives offset 0.5·4·1.5 = 3 and still
    // 6. A component of s within 1e-8 of 0 sets that offset to 0, and the earlier product is lost.
    scaling_offset = (reciprocal(s) * scaling) * scaling_offset;
    scaling = s;
}

void RUzuzTransform::inplace_set_scaling_offset(const V3& o)
{
    // The mirror image of inplace_set_scaling, with the same loss where o is within 1e-8 of 0.
    scaling = (reciprocal(o) * scaling_offset) * scaling;
    scaling_offset = o;
}

void RUzuzTransform::inplace_set_rotation(const V3& angles)
{
    // Solves Ra'·Rb' = Ra·Rb for the offset: Rb' = transpose(Ra')·C. combined_rotation reads the
    // old rotation, so the new angles may be stored only afterwards.
    rotation_offset = extracted(transposed_times(built_rotation(angles, rotation_order), combined_rotation(*this)),
                                rotation_offset_order);
    rotation = angles;
}

void RUzuzTransform::inplace_set_rotation(const M4& matrix)
{
    // The matrix must be a pure rotation, because its transpose stands in for its inverse.
    rotation_offset = extracted(transposed_times(matrix, combined_rotation(*this)), rotation_offset_order);
    rotation = extracted(matrix, rotation_order);
}

void RUzuzTransform::inplace_set_rotation_offset(const V3& angles)
{
    // Here the main rotation absorbs the change: Ra' = C·transpose(Rb'). As above, C has to be
    // taken before rotation_offset is replaced.
    rotation = extracted(times_transposed(combined_rotation(*this), built_rotation(angles, rotation_offset_order)),
                         rotation_order);
    rotation_offset = angles;
}

void RUzuzTransform::inplace_set_rotation_offset(const M4& matrix)
{
    rotation = extracted(times_transposed(combined_rotation(*this), matrix), rotation_order);
    rotation_offset = extracted(matrix, rotation_offset_order);
}

void RUzuzTransform::inplace_set_rotation_pivot(const V3& p)
{
    // The step d must be taken from the old pivot before it is overwritten.
    const V3 d = p - rotation_pivot;
    rotation_pivot_offset += compute_rotation_pivot_offset_delta(d);
    rotation_pivot = p;
}

void RUzuzTransform::inplace_set_scaling_pivot(const V3& p)
{
    const V3 d = p - scaling_pivot;
    scaling_pivot_offset += compute_scaling_pivot_offset_delta(d);
    scaling_pivot = p;
}

void RUzuzTransform::inplace_reset_rotation_pivot()
{
    const M4 c = combined_rotation(*this);
    // Unlike inplace_set_rotation_pivot with a zero pivot, this also empties
    // rotation_pivot_offset; translation_offset takes over what both contributed. For a 90 degree
    // turn about Z and pivot (1, 0, 0), with no offsets, that is (0, -1, 0) + (1, 0, 0) = (1, -1,
    // 0).
    translation_offset = c.transform_vector(-rotation_pivot) + rotation_pivot + rotation_pivot_offset + translation_offset;
    rotation_pivot = V3(0.0, 0.0, 0.0);
    rotation_pivot_offset = V3(0.0, 0.0, 0.0);
}

void RUzuzTransform::inplace_reset_scaling_pivot()
{
    const M4 c = combined_rotation(*this);
    // The shift that the scaling pivot and its offset cause ahead of the rotations. It has to be
    // turned by C before it can join translation_offset, which is added after them.
    const V3 w = scale_shear(*this).transform_vector(-scaling_pivot) + scaling_pivot + scaling_pivot_offset;
    translation_offset = c.transform_vector(w) + translation_offset;
    scaling_pivot = V3(0.0, 0.0, 0.0);
    scaling_pivot_offset = V3(0.0, 0.0, 0.0);
}

void RUzuzTransform::set_global_rotation_pivot(const V3& point, const uint16_t& mask)
{
    const M4 c = combined_rotation(*this);
    const V3 relative = point - translation - translation_offset - rotation_pivot - rotation_pivot_offset;
    // Moving the pivot by d together with its balancing offset moves the global pivot by C·d, so d
    // is the remaining distance turned back by C.
    V3 d = c.transform_vector_transposed(relative);
    // The mask acts on the pivot's own axes, not the global ones, and comes before both updates so
    // that they use the same d. With any bit set, the pivot may not reach the point.
    masked(d, mask);
    rotation_pivot_offset += c.transform_vector(d) - d;
    rotation_pivot += d;
}

void RUzuzTransform::set_global_scaling_pivot(const V3& point, const uint16_t& mask)
{
    const M4 c = combined_rotation(*this);
    const M4 a = scale_shear(*this);
    const M4 a_inverse = inverse_scale_shear(*this);
    const V3 relative = point - translation - translation_offset - rotation_pivot - rotation_pivot_offset;
    // The distance still to cover, in the space ahead of the rotations, where scaling_pivot and
    // its offset are added.
    const V3 u = c.transform_vector_transposed(relative) + rotation_pivot - (scaling_pivot + scaling_pivot_offset);
    // A step d with its balancing offset moves the global scaling pivot by C·A·d, so A·d must
    // equal u. On an axis with scale 0 the reciprocal makes d 0, and the point may stay out of
    // reach.
    V3 d = a_inverse.transform_vector(u);
    masked(d, mask);
    scaling_pivot_offset += a.transform_vector(d) - d;
    scaling_pivot += d;
}

void RUzuzTransform::inplace_set_global_rotation_pivot(const V3& point) { set_global_rotation_pivot(point, 0); }

void RUzuzTransform::inplace_set_global_rotation_pivot_with_care(const V3& point, const uint16_t& mask)
{
    set_global_rotation_pivot(point, mask);
}

void RUzuzTransform::inplace_set_global_scaling_pivot(const V3& point) { set_global_scaling_pivot(point, 0); }

void RUzuzTransform::inplace_set_global_scaling_pivot_with_care(const V3& point, const uint16_t& mask)
{
    set_global_scaling_pivot(point, mask);
}

// ---------------------------------------------------------------------------
// Interpolation

void RUzuzTransform::interpolate(RUzuzTransform& out, const RUzuzTransform& a, const RUzuzTransform& b, const double& t)
{
    // Built in a local so that out may be a or b.
    RUzuzTransform r;
    // The main and offset rotations are blended separately, so each stays editable. a and b may
    // use different orders; the angles come out in a's, which is why a's orders are stored in r
    // below.
    r.rotation = extracted(blended_rotation(built_rotation(a.rotation, a.rotation_order),
                                            built_rotation(b.rotation, b.rotation_order), t),
                           a.rotation_order);
    r.rotation_offset = extracted(blended_rotation(built_rotation(a.rotation_offset, a.rotation_offset_order),
                                                   built_rotation(b.rotation_offset, b.rotation_offset_order), t),
                                  a.rotation_offset_order);
    r.translation = ruzuz_lerp(a.translation, b.translation, t);
    r.shearing = ruzuz_lerp(a.shearing, b.shearing, t);
    r.scaling = ruzuz_lerp(a.scaling, b.scaling, t);
    r.translation_offset = ruzuz_lerp(a.translation_offset, b.translation_offset, t);
    r.scaling_offset = ruzuz_lerp(a.scaling_offset, b.scaling_offset, t);
    r.rotation_pivot = ruzuz_lerp(a.rotation_pivot, b.rotation_pivot, t);
    r.scaling_pivot = ruzuz_lerp(a.scaling_pivot, b.scaling_pivot, t);
    r.rotation_pivot_offset = ruzuz_lerp(a.rotation_pivot_offset, b.rotation_pivot_offset, t);
    r.scaling_pivot_offset = ruzuz_lerp(a.scaling_pivot_offset, b.scaling_pivot_offset, t);
    r.rotation_order = a.rotation_order;
    r.rotation_offset_order = a.rotation_offset_order;
    out = r;
}

void RUzuzTransform::interpolate(M4& out, const RUzuzTransform& a, const RUzuzTransform& b, const double& t)
{
    // The product of both rotations is blended as one, so between the ends this matrix can differ
    // from the global matrix of the transform that the other overload gives.
    const M4 q = blended_rotation(combined_rotation(a), combined_rotation(b), t);
    const V3 translation = ruzuz_lerp(a.translation, b.translation, t);
    const V3 shearing = ruzuz_lerp(a.shearing, b.shearing, t);
    const V3 scaling = ruzuz_lerp(a.scaling, b.scaling, t);
    const V3 translation_offset = ruzuz_lerp(a.translation_offset, b.translation_offset, t);
    const V3 scaling_offset = ruzuz_lerp(a.scaling_offset, b.scaling_offset, t);
    const V3 rotation_pivot = ruzuz_lerp(a.rotation_pivot, b.rotation_pivot, t);
    const V3 scaling_pivot = ruzuz_lerp(a.scaling_pivot, b.scaling_pivot, t);
    const V3 rotation_pivot_offset = ruzuz_lerp(a.rotation_pivot_offset, b.rotation_pivot_offset, t);
    const V3 scaling_pivot_offset = ruzuz_lerp(a.scaling_pivot_offset, b.scaling_pivot_offset, t);

    M4 m = M4::translation(-scaling_pivot);
    // Scaling and its offset are blended first and multiplied after: going from 1 and 1 to 3 and
    // 3, the linear midpoint is 2·2 = 4, not the 5 halfway between the products 1 and 9.
    premultiply_scaling(m, scaling * scaling_offset);
    premultiply_shearing(m, shearing);
    premultiply_translation(m, scaling_pivot_offset + scaling_pivot - rotation_pivot);
    // The steps follow compute_global_matrix, with q replacing its two apply_rotation calls. The
    // copy keeps the result of the multiplication from overwriting its own operand.
    const M4 partial(m);
    matrix_multiply(m, q, partial);
    premultiply_translation(m, translation + translation_offset + rotation_pivot_offset + rotation_pivot);
    out = m;
}
