/*
 * Pins down the behaviour of GeometrySample: which state bits each way of filling it sets, how
 * normals and their derivatives are derived, and how both survive a matrix. Samples are filled by
 * init_point or init_surface, may receive a separate shading frame through set_smoothing, and are
 * then normalised or transformed. The state bits link these steps, since they record which vectors
 * were supplied and whether the normals already count as unit length. Much of the rest covers
 * degenerate input, such as zero tangents and singular matrices, where results must stay finite.
 * Expected values are compared exactly where the arithmetic allows it, and within a tolerance
 * elsewhere.
 */
#include "qd_geom/geometry_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;

const V3 kZero(0, 0, 0);

bool finite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool all_finite(const GeometrySample& s)
{
    // Taking addresses works only because these getters return references into the sample; a
    // getter changed to return by value would no longer compile here. A vector newly added to the
    // sample must be listed too, or a NaN in it goes unnoticed.
    const V3* v[] = {&s.get_geometric_position(), &s.get_geometric_position_dt(), &s.get_geometric_dpdu(),
                     &s.get_geometric_dpdv(), &s.get_geometric_dndu(), &s.get_geometric_dndv(),
                     &s.get_geometric_sub_dpdu(), &s.get_geometric_sub_dpdv(), &s.get_geometric_normal(),
                     &s.get_smoothed_position(), &s.get_smoothed_dpdu(), &s.get_smoothed_dpdv(),
                     &s.get_smoothed_dndu(), &s.get_smoothed_dndv(), &s.get_smoothed_normal()};
    for (const V3* x : v)
        if (!finite(*x)) return false;
    return true;
}

// The tolerance is absolute and applies to each component separately, so it has to suit the
// magnitude of the vectors compared.
void expect_near(const V3& a, const V3& b, double tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

M4 scale(double x, double y, double z)
{
    // Only the diagonal is written, so this relies on a default-constructed matrix being the
    // identity. Passing 0 for an axis gives the singular matrices used further down.
    M4 m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// A tilted surface point with every geometric member set.
GeometrySample surface()
{
    GeometrySample s;
    // The arguments are position, dpdu, dpdv, dndu, dndv. The normal is (2,0,0) x (0,1,0) =
    // (0,0,2), and its length of 2 lets a test tell a normalised sample from a raw one.
    s.init_surface(V3(1, 2, 3), V3(2, 0, 0), V3(0, 1, 0), V3(0.5, 0, 0), V3(0, 0.25, 0));
    return s;
}

} // namespace

TEST(GeometrySample, ClassInfo)
{
    EXPECT_EQ(GeometrySample::class_info().get_name(), CoreString("GeometrySample"));
    EXPECT_EQ(GeometrySample::class_info().get_base(), &CoreBaseType::class_info());
    // There is no expectation to check: the call passes by returning normally when given a null
    // object.
    GeometrySample::___class_destructor__(nullptr, false);
}

// The expected flags are sums of bits: 1 for tangents, 4 for separate smoothed data, 16 for a
// normal and 32 for normalised, while 2 and 8 belong to motion and sub differentials. A point with
// a given unit normal and smoothed data is therefore 16 + 32 + 4 = 52. A bare point gets 32 alone,
// as it has no normal left to normalise.
TEST(GeometrySample, InitPointForms)
{
    const V3 p(1, 2, 3);
    struct Case {
        const char* name;
        GeometrySample sample;
        unsigned int flags;
        V3 normal_after;
        V3 smoothed_normal_after;
    };
    GeometrySample bare, unnormalized, given, pair, pair_raw;
    bare.init_point(p);
    unnormalized.init_point(p, V3(0, 0, 2), false);
    given.init_point(p, V3(0, 0, 2), true);  // trusted as unit length: stays as given
    pair.init_point(p, V3(0, 0, 2), V3(5, 5, 5), V3(3, 0, 0), true);
    pair_raw.init_point(p, V3(0, 0, 2), V3(5, 5, 5), V3(3, 0, 0), false);
    Case cases[] = {
        {"point", bare, 32, kZero, kZero},
        {"point, normal", unnormalized, 16, V3(0, 0, 1), V3(0, 0, 1)},
        {"point, normalised normal", given, 48, V3(0, 0, 2), V3(0, 0, 2)},
        {"point, smoothed", pair, 52, V3(0, 0, 2), V3(3, 0, 0)},
        {"point, smoothed raw", pair_raw, 20, V3(0, 0, 1), V3(1, 0, 0)},
    };
    // The state right after init is checked first, because normalize changes the sample. Where bit
    // 32 was already set, normalize leaves the vectors alone, so (0,0,2) stays as it is; without
    // the bit it becomes (0,0,1). The table holds copies, so pair itself is still untouched after
    // the loop.
    for (Case& c : cases) {
        EXPECT_EQ(c.sample.get_flags(), c.flags) << c.name;
        EXPECT_EQ(c.sample.get_geometric_position(), p) << c.name;
        EXPECT_EQ(c.sample.get_geometric_position_dt(), p) << c.name;
        EXPECT_EQ(c.sample.get_geometric_dpdu(), kZero) << c.name;
        EXPECT_EQ(c.sample.get_smoothed_dndv(), kZero) << c.name;
        c.sample.normalize();
        EXPECT_EQ(c.sample.get_flags(), c.flags | 32u) << c.name;
        EXPECT_EQ(c.sample.get_geometric_normal(), c.normal_after) << c.name;
        EXPECT_EQ(c.sample.get_smoothed_normal(), c.smoothed_normal_after) << c.name;
    }
    EXPECT_EQ(pair.get_smoothed_position(), V3(5, 5, 5));

    GeometrySample widened;
    widened.init_point(RUzuzVec3<float>(0.1f, 0, 0), RUzuzVec3<float>(0, 1, 0), true);
    // The double nearest to 0.1 differs from 0.1f, so the expected value has to go through float
    // as well.
    EXPECT_EQ(widened.get_geometric_position().x, static_cast<double>(0.1f)) << "floats widen exactly";
    EXPECT_EQ(widened.get_flags(), 48u);
}

TEST(GeometrySample, SettersKeepFlagsInStep)
{
    GeometrySample s = surface();
    s.set_geometric_position(V3(9, 9, 9));
    EXPECT_EQ(s.get_smoothed_position(), V3(1, 2, 3)) << "the geometric position alone";
    // 17 is 1 + 16, tangents and normal. Moving a position changes neither, and it must not raise
    // the smoothed bit even though the two positions now differ.
    EXPECT_EQ(s.get_flags(), 17u);
    s.set_position(V3(4, 4, 4));
    EXPECT_EQ(s.get_smoothed_position(), V3(4, 4, 4));
    EXPECT_EQ(s.get_flags(), 17u);
    s.set_geometric_position_dt(V3(5, 5, 5));
    EXPECT_TRUE(s.has_motion());
    s.set_sub_differentials(V3(1, 0, 0), V3(0, 0, 1));
    EXPECT_TRUE(s.has_sub_differentials());
    s.set_smoothed_position(V3(6, 6, 6));
    // Each of the last three setters has added its own bit to the original 17: motion, sub
    // differentials and smoothed data, giving 31.
    EXPECT_EQ(s.get_flags(), 1u | 2u | 4u | 8u | 16u);
    s.clear();
    EXPECT_EQ(s.get_flags(), 0u);
    EXPECT_TRUE(all_finite(s));
    EXPECT_EQ(s.get_smoothed_position(), kZero);
}

TEST(GeometrySample, InitSurface)
{
    GeometrySample s;
    s.init_surface(V3(1, 1, 1), V3(1, 0, 0), V3(0, 1, 0), kZero, kZero);
    EXPECT_EQ(s.get_flags(), 17u);
    EXPECT_EQ(s.get_geometric_normal(), V3(0, 0, 1));
    EXPECT_EQ(s.get_smoothed_normal(), V3(0, 0, 1));
    EXPECT_EQ(s.get_geometric_dndu(), kZero);
    EXPECT_EQ(s.get_smoothed_dpdv(), V3(0, 1, 0));
    EXPECT_EQ(s.get_geometric_position_dt(), V3(1, 1, 1));

    GeometrySample t = surface();
    EXPECT_EQ(t.get_geometric_normal(), V3(0, 0, 2)) << "dpdu x dpdv, not normalised";
    t.normalize();
    EXPECT_EQ(t.get_geometric_normal(), V3(0, 0, 1));
    EXPECT_EQ(t.get_geometric_dpdu(), V3(2, 0, 0)) << "tangents are not rescaled";
}

// On a sphere of radius r the unit normal changes as dn = +-dp / r.
TEST(GeometrySample, WeingartenMatchesSphereCurvature)
{
    // The fixed seed makes the engine's sequence repeatable. The distributions may still map it to
    // different values in another standard library, so the checks must hold for the whole ranges
    // and not just for particular samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> du(0.0, 6.283185307179586);
    // Stays clear of 0 and pi, where sin v vanishes, dpdu becomes zero and the normal is
    // undefined.
    std::uniform_real_distribution<double> dv(0.05, 3.09);
    std::uniform_real_distribution<double> dr(0.25, 4.0);
    for (int i = 0; i < 500; ++i) {
        const double u = du(random), v = dv(random), r = dr(random);
        const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
        const V3 p(r * cu * sv, r * su * sv, r * cv);
        const V3 dpdu(-r * su * sv, r * cu * sv, 0);
        const V3 dpdv(r * cu * cv, r * su * cv, -r * sv);
        // These are the exact derivatives of dpdu and dpdv above. This init_surface overload takes
        // them in the order uu, uv, vv and works out dndu and dndv itself instead of receiving
        // them.
        const V3 d2pduu(-r * cu * sv, -r * su * sv, 0);
        const V3 d2pduv(-r * su * cv, r * cu * cv, 0);
        const V3 d2pdvv(-r * cu * sv, -r * su * sv, -r * cv);
        GeometrySample s;
        s.init_surface(p, dpdu, dpdv, d2pduu, d2pduv, d2pdvv);
        const V3 n = dpdu.cross(dpdv) / dpdu.cross(dpdv).length();
        // Dividing by r turns p into the outward unit normal, so the dot product is +1 or -1. At u
        // = 0, v = pi/2, r = 1 the tangents are (0,1,0) and (0,0,-1), and their cross product
        // (-1,0,0) points against p.
        const double side = n.dot(p) / r;  // -1 here: this parametrisation's normal points inwards
        expect_near(s.get_geometric_dndu(), dpdu * (side / r), 1e-12, "dndu");
        expect_near(s.get_geometric_dndv(), dpdv * (side / r), 1e-12, "dndv");
        EXPECT_EQ(s.get_smoothed_dndu(), s.get_geometric_dndu());
        EXPECT_EQ(s.get_flags(), 17u);

        // The five-vector shading frame with the sphere's own normal keeps
        // the geometric tangents and so the same derivatives.
        s.set_smoothing(p, n, d2pduu, d2pduv, d2pdvv);
        expect_near(s.get_smoothed_dndu(), dpdu * (side / r), 1e-12, "smoothed dndu");
        // dpdv is already perpendicular to n, so projecting it onto the shading plane removes
        // nothing but rounding error.
        expect_near(s.get_smoothed_dpdv(), dpdv, 1e-12, "smoothed dpdv");
    }
}

// A cylinder cap's centre (dpdu = 0) and a zero-size primitive have a
// degenerate first fundamental form: zero derivatives, never NaN.
TEST(GeometrySample, DegenerateFormGivesZeroNormalDerivatives)
{
    // One non-zero vector serves as all the second derivatives, so a zero result must come from
    // handling the degenerate tangents and not from zero input. The determinant EG - F*F vanishes
    // each time: the parallel pair gives 1*4 - 2*2 = 0, and with tangents of 1e-160 E and G are
    // about 1e-320, whose product underflows to zero.
    const V3 d2(0.3, -0.2, 1.0);
    struct Case {
        const char* name;
        V3 dpdu, dpdv;
    } const cases[] = {
        {"cap centre", kZero, V3(0, 0, 1)},
        {"zero size", kZero, kZero},
        {"parallel tangents", V3(1, 0, 0), V3(2, 0, 0)},
        {"subnormal tangents", V3(1e-160, 0, 0), V3(0, 1e-160, 0)},
    };
    for (const Case& c : cases) {
        GeometrySample s;
        s.init_surface(V3(1, 2, 3), c.dpdu, c.dpdv, d2, d2, d2);
        EXPECT_EQ(s.get_geometric_dndu(), kZero) << c.name;
        EXPECT_EQ(s.get_geometric_dndv(), kZero) << c.name;
        s.set_smoothing(V3(1, 2, 3), V3(0, 0, 1), d2, d2, d2);
        EXPECT_EQ(s.get_smoothed_dndu(), kZero) << c.name;
        // Some of these samples have a zero-length normal, so both normalising and the rescaling
        // during a transform must avoid dividing by that length.
        s.normalize();
        s.transform(scale(2, 3, 4), nullptr);
        EXPECT_TRUE(all_finite(s)) << c.name;
    }
}

TEST(GeometrySample, SmoothingProjectsTangentsAndFlipsExactlyOne)
{
    // The geometric normal is (0,0,1), so a negative z in smoothed_n puts it on the far side. The
    // tangent with the larger absolute dot product with smoothed_n is then the one negated: for
    // (0.1, -0.3, -1) that is 0.3 against 0.1, so dpdv flips.
    struct Case {
        const char* name;
        V3 smoothed_n;
        int flipped;  // 0 none, 1 dpdu, 2 dpdv
    } const cases[] = {
        {"same side", V3(0.3, 0.1, 1), 0},
        {"far side, u leans more", V3(0.3, 0.1, -1), 1},
        {"far side, v leans more", V3(0.1, -0.3, -1), 2},
        {"far side, equal lean flips v", V3(0.2, 0.2, -1), 2},
    };
    for (const Case& c : cases) {
        GeometrySample s;
        s.init_surface(kZero, V3(1, 0, 0), V3(0, 1, 0), kZero, kZero);
        s.set_smoothing(V3(0, 0, 0.5), c.smoothed_n, V3(1, 1, 1), V3(2, 2, 2));
        // Dividing by the squared length projects without normalising smoothed_n first. For (0.3,
        // 0.1, 1) nn is 1.1, and dpdu becomes about (0.918, -0.027, -0.273). The results are
        // compared exactly, so rearranging this arithmetic can fail the test through rounding
        // alone.
        const double nn = c.smoothed_n.dot(c.smoothed_n);
        V3 pu = V3(1, 0, 0) - c.smoothed_n * (c.smoothed_n.x / nn);
        V3 pv = V3(0, 1, 0) - c.smoothed_n * (c.smoothed_n.y / nn);
        if (c.flipped == 1) pu = -pu;
        if (c.flipped == 2) pv = -pv;
        EXPECT_EQ(s.get_smoothed_dpdu(), pu) << c.name;
        EXPECT_EQ(s.get_smoothed_dpdv(), pv) << c.name;
        // Negating one tangent reverses the cross product, while negating both would leave it on
        // the wrong side.
        EXPECT_GT(pu.cross(pv).dot(c.smoothed_n), 0.0) << c.name << ": the frame keeps the smoothed normal's side";
        EXPECT_EQ(s.get_smoothed_normal(), c.smoothed_n) << c.name;
        EXPECT_EQ(s.get_smoothed_dndu(), V3(1, 1, 1)) << c.name;
        EXPECT_EQ(s.get_smoothed_position(), V3(0, 0, 0.5)) << c.name;
        EXPECT_EQ(s.get_flags(), 17u | 4u) << c.name;
        EXPECT_EQ(s.get_geometric_normal(), V3(0, 0, 1)) << c.name;
    }

    // No projection without a usable normal or without tangents.
    GeometrySample zero_normal = surface();
    // A zero normal would make the projection divide by zero, and a NaN one would spread into both
    // tangents, so in these cases the smoothed tangents stay equal to the geometric ones.
    zero_normal.set_smoothing(kZero, kZero, kZero, kZero);
    EXPECT_EQ(zero_normal.get_smoothed_dpdu(), V3(2, 0, 0));
    GeometrySample nan_normal = surface();
    nan_normal.set_smoothing(kZero, V3(std::nan(""), 0, 1), kZero, kZero);
    EXPECT_EQ(nan_normal.get_smoothed_dpdv(), V3(0, 1, 0));
    GeometrySample point;
    point.init_point(kZero, V3(0, 0, 1), true);
    point.set_smoothing(kZero, V3(1, 0, 0), kZero, kZero);
    EXPECT_EQ(point.get_smoothed_dpdu(), kZero);
    // The sample was initialised with a unit normal, and set_smoothing leaves bit 32 standing
    // while adding bit 4.
    EXPECT_EQ(point.get_flags(), 48u | 4u);
}

TEST(GeometrySample, NormalizeOnceAndMirrors)
{
    GeometrySample s = surface();
    s.set_smoothing(kZero, V3(0, 3, 4), kZero, kZero);
    s.normalize();
    // (0,3,4) has length 5. The shading normal is normalised on its own, independently of the
    // geometric (0,0,2).
    EXPECT_EQ(s.get_smoothed_normal(), V3(0, 0.6, 0.8));
    EXPECT_TRUE(s.is_normalized());
    GeometrySample copy = s;
    copy.normalize();
    EXPECT_EQ(copy.get_smoothed_normal(), s.get_smoothed_normal());

    GeometrySample plain = surface();
    plain.normalize();
    EXPECT_EQ(plain.get_smoothed_normal(), V3(0, 0, 1)) << "without smoothing the shading normal mirrors";
}

TEST(GeometrySample, TransformByTranslation)
{
    GeometrySample s = surface();
    s.set_sub_differentials(V3(1, 0, 0), V3(0, 1, 0));
    // Normalising before the transform is what makes the loss of unit length visible below.
    s.normalize();
    M4 t;
    t.set_translation(V3(10, 20, 30));
    s.transform(t, nullptr);
    EXPECT_EQ(s.get_geometric_position(), V3(11, 22, 33));
    EXPECT_EQ(s.get_geometric_position_dt(), V3(11, 22, 33));
    EXPECT_EQ(s.get_smoothed_position(), V3(11, 22, 33));
    EXPECT_EQ(s.get_geometric_dpdu(), V3(2, 0, 0));
    EXPECT_EQ(s.get_geometric_dndu(), V3(0.5, 0, 0));
    EXPECT_EQ(s.get_geometric_dndv(), V3(0, 0.25, 0));
    EXPECT_EQ(s.get_geometric_sub_dpdv(), V3(0, 1, 0));
    EXPECT_EQ(s.get_geometric_normal(), V3(0, 0, 2)) << "rebuilt as dpdu x dpdv: unit length is lost";
    EXPECT_EQ(s.get_smoothed_normal(), V3(0, 0, 2));
    EXPECT_FALSE(s.is_normalized());
    // The end position moved together with the start, but without a second matrix that does not
    // count as motion.
    EXPECT_FALSE(s.has_motion());

    M4 later;
    later.set_translation(V3(0, 0, 1));
    GeometrySample moving;
    // The source form writes into another sample. The start position goes through t and the end
    // position through later, so (1,2,3) ends at (1,2,4).
    moving.transform(surface(), t, &later);
    EXPECT_TRUE(moving.has_motion());
    EXPECT_EQ(moving.get_geometric_position(), V3(11, 22, 33));
    EXPECT_EQ(moving.get_geometric_position_dt(), V3(1, 2, 4));
    // With no second matrix, t moves both positions: the end goes from (1,2,4) to (11,22,34),
    // keeping the motion already stored.
    moving.transform(t, nullptr);
    EXPECT_EQ(moving.get_geometric_position_dt(), V3(11, 22, 34)) << "a moving sample carries its own end position";
}

TEST(GeometrySample, TransformByUniformScale)
{
    GeometrySample s = surface();
    s.transform(scale(2, 2, 2), nullptr);
    EXPECT_EQ(s.get_geometric_dpdu(), V3(4, 0, 0));
    EXPECT_EQ(s.get_geometric_dpdv(), V3(0, 2, 0));
    // The inverse transpose alone would halve this to 0.25. It also halves the normal from length
    // 2 to 1, and multiplying by that ratio of 2 restores 0.5.
    EXPECT_EQ(s.get_geometric_dndu(), V3(0.5, 0, 0));
    EXPECT_EQ(s.get_geometric_dndv(), V3(0, 0.25, 0));
    // The normal is rebuilt from the scaled tangents: (4,0,0) x (0,2,0) = (0,0,8).
    EXPECT_EQ(s.get_geometric_normal(), V3(0, 0, 8)) << "four times the normal before the scale";
    EXPECT_EQ(s.get_geometric_position(), V3(2, 4, 6));
}

TEST(GeometrySample, TransformOfNormalOnlyAndSmoothedSamples)
{
    // Shear and unequal scales make the matrix and its inverse transpose turn a vector in
    // different directions, so using the wrong one for normals shows up.
    const double v[16] = {2, 1, 0, 3, 0, 3, 1, -1, 1, 0, 4, 2, 0, 0, 0, 1};
    const M4 m(v);
    const M4 inv = m.inverse();
    const V3 n(0.2, -0.5, 0.7);

    GeometrySample point;
    point.init_point(V3(1, 1, 1), n, true);
    point.transform(m, nullptr);
    // Without tangents there is no cross product to rebuild from, so the normal itself has to be
    // carried over.
    expect_near(point.get_geometric_normal(), inv.transform_vector_transposed(n), 1e-15, "normal by the inverse transpose");
    EXPECT_EQ(point.get_smoothed_normal(), point.get_geometric_normal());
    // The carried normal is no longer unit length, so bit 32 is dropped.
    EXPECT_EQ(point.get_flags(), 16u);

    GeometrySample smoothed = surface();
    smoothed.set_smoothing(V3(0, 0, 1), V3(0, 1, 1), V3(1, 0, 0), kZero);
    smoothed.transform(m, nullptr);
    EXPECT_EQ(smoothed.get_smoothed_position(), m.transform_point(V3(0, 0, 1)));
    EXPECT_EQ(smoothed.get_smoothed_normal(), smoothed.get_smoothed_dpdu().cross(smoothed.get_smoothed_dpdv()));
    const V3 carried = inv.transform_vector_transposed(V3(1, 0, 0));
    // The factor is the length of the shading normal before the transform divided by its length
    // after the inverse transpose. It keeps the derivatives in step with a normal whose length the
    // matrix changes.
    const double s = V3(0, 1, 1).length() / inv.transform_vector_transposed(V3(0, 1, 1)).length();
    expect_near(smoothed.get_smoothed_dndu(), carried * s, 1e-14, "smoothed dndu rescaled");

    GeometrySample plain;  // no normal, no differentials: only positions move
    plain.init_point(V3(1, 0, 0));
    plain.set_smoothed_position(V3(0, 1, 0));
    plain.transform(m, nullptr);
    EXPECT_EQ(plain.get_smoothed_position(), m.transform_point(V3(0, 1, 0)));
    EXPECT_EQ(plain.get_geometric_normal(), kZero);
    // With no normal to change, the transform has no reason to clear the normalised bit.
    EXPECT_TRUE(plain.is_normalized());
}

// An instance scaled to zero along one axis has no inverse: the normals
// take their limiting direction and everything stays finite.
TEST(GeometrySample, TransformBySingularMatrixStaysFinite)
{
    GeometrySample point;
    point.init_point(V3(1, 2, 3), V3(1, 0, 1), false);
    // As the z scale e shrinks to zero, the inverse transpose sends (1,0,1) to (1/2, 0, 1/e),
    // whose direction tends to (0,0,1).
    point.transform(scale(2, 2, 0), nullptr);
    EXPECT_TRUE(all_finite(point));
    point.normalize();
    EXPECT_EQ(point.get_geometric_normal(), V3(0, 0, 1)) << "flattened onto z = 0, it faces z";
    EXPECT_EQ(point.get_geometric_position(), V3(2, 4, 0));

    GeometrySample tilted;
    // The flattened tangents are (2,0,0) and (0,2,0), which still span a plane, so their cross
    // product gives a usable normal along z.
    tilted.init_surface(V3(1, 2, 3), V3(1, 0, 1), V3(0, 1, 0), V3(0.1, 0, 0.1), V3(0, 0.2, 0));
    tilted.set_smoothing(V3(1, 2, 3), V3(-1, 0, 1), V3(1, 0, 0), V3(0, 1, 0));
    tilted.transform(scale(2, 2, 0), nullptr);
    EXPECT_TRUE(all_finite(tilted));
    tilted.normalize();
    EXPECT_EQ(tilted.get_geometric_normal(), V3(0, 0, 1));

    GeometrySample edge_on;  // a surface seen edge-on collapses to a line
    edge_on.init_surface(kZero, V3(1, 0, 0), V3(0, 0, 1), V3(1, 0, 0), V3(0, 0, 1));
    edge_on.transform(scale(1, 1, 0), nullptr);
    EXPECT_TRUE(all_finite(edge_on));
    // The second tangent (0,0,1) collapses to zero and the cross product with it, leaving no
    // normal for a derivative to describe.
    EXPECT_EQ(edge_on.get_geometric_dndu(), kZero);

    GeometrySample gone;
    gone.init_point(V3(1, 2, 3), V3(0, 0, 1), true);
    gone.transform(scale(0, 0, 0), nullptr);
    // An all-zero matrix leaves no limiting direction either, so only finiteness is required here.
    EXPECT_TRUE(all_finite(gone));
}
