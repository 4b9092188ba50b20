// Geometry schemas: transform op matrices and stacks, transforms, cameras,
// points and geometry parameters written and read back, the refusals of
// inconsistent samples, and the name and metadata rules.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "abc_geom_params_fixture.h"
#include "qd_abc/alembic.h"
#include "qd_base/testing/core_temp_folder.h"

using namespace qd_abc::AbcGeom;
using qd_abc::Abc::IArchive;
using qd_abc::Abc::OArchive;
using qd_abc::AbcCoreFactory::IFactory;
using qd_abc::AbcCoreOgawa::WriteArchive;
namespace Abc = qd_abc::Abc;
namespace Util = qd_abc::Util;

namespace {

// The writing tests put a file in the fixture's temporary folder, close it by ending a block, and
// reopen it through open.
class AbcGeomTest : public CoreTempFolderTest {
protected:
    IArchive open(const std::string& name) {
        IFactory factory;
        // Under this policy a reading error does not throw. It ends up in the error log and in
        // valid(), which the tests below inspect, so a throwing policy here would break the
        // refusal tests.
        factory.setPolicy(ErrorHandler::kQuietNoopPolicy);
        return factory.getArchive(temp_path(name));
    }
};

// Elements are compared by flat index, four to a row, with the translation at 12, 13 and 14. The
// tolerance absorbs rounding such as cos(90 degrees) not being exactly 0.
void expect_near(const M44d& a, const M44d& b, double tolerance = 1e-12) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

// p * M for a row vector.
V3d transform_point(const M44d& m, const V3d& p) {
    // There is no division by a fourth coordinate, so the result is right only for affine
    // matrices, whose elements 3, 7 and 11 are 0 and 15 is 1.
    return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
            p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
}

// The op applied to a point by its own formula (Rodrigues for rotations).
V3d apply_op(const XformOp& op, const V3d& p) {
    // Apart from the matrix case, nothing here goes through getMatrix, so a mistake in the
    // library's matrix building cannot cancel itself out in the comparison.
    const V3d v = op.getVector();
    switch (op.getType()) {
    case kTranslateOperation: return {p[0] + v[0], p[1] + v[1], p[2] + v[2]};
    case kScaleOperation: return {p[0] * v[0], p[1] * v[1], p[2] * v[2]};
    case kMatrixOperation: return transform_point(op.getMatrix(), p);
    default: {
        // The default branch serves the general rotation and the three single-axis ones alike,
        // taking the axis from the op. The axis is divided by its length and so must not be zero.
        V3d k = op.getAxis();
        const double n = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (double& x : k) x /= n;
        const double t = op.getAngle() * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
        const double dot = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
        const V3d cross = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
        V3d r;
        // For example, 90 degrees about z takes (1, 0, 0) to (0, 1, 0): the cosine term vanishes,
        // the cross product is (0, 1, 0) and the dot product is 0. That matches the first row of
        // the z rotation matrix expected below.
        for (int i = 0; i < 3; ++i) r[i] = p[i] * c + cross[i] * s + k[i] * dot * (1 - c);
        return r;
    }
    }
}

}  // namespace

TEST(AbcXformOp, MatricesByHand) {
    XformOp rx(kRotateXOperation);
    rx.setAngle(90);
    // With row vectors, row 1 is the image of the y axis, so (0, 0, 1) says that a positive
    // quarter turn about x carries y to z. A transposed matrix would fail here.
    expect_near(rx.getMatrix(), M44d{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});
    XformOp axis(kRotateOperation);
    // The axis has length 2 on purpose: the matrix must still equal the plain z rotation, which
    // holds only if the axis is normalised first.
    axis.setVector({0, 0, 2});
    axis.setAngle(90);
    XformOp rz(kRotateZOperation);
    rz.setAngle(90);
    expect_near(axis.getMatrix(), rz.getMatrix());
    expect_near(rz.getMatrix(), M44d{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_DOUBLE_EQ(axis.getZRotation(), 90);
    EXPECT_DOUBLE_EQ(axis.getXRotation(), 0);
    XformOp t(kTranslateOperation, kRotatePivotPointHint);
    t.setVector({1, 2, 3});
    expect_near(t.getMatrix(), M44d{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    // The code packs the operation into the high four bits and the hint into the low four:
    // translate is 1 and this hint is 3, giving 0x13. The next check unpacks the same byte.
    EXPECT_EQ(t.getOpEncoding(), 0x13);
    EXPECT_EQ(XformOp(uint8_t(0x13)).getHint(), kRotatePivotPointHint);
    XformOp s(kScaleOperation);
    EXPECT_EQ(s.getVector(), (V3d{1, 1, 1}));  // a new scale is the identity
    EXPECT_EQ(XformOp(kMatrixOperation).getMatrix(), identity());
    // A general rotation stores three axis components and an angle, hence 4 channels; a matrix
    // stores all 16 elements. The stored value count of a transform is the sum of these.
    EXPECT_EQ(XformOp(kRotateOperation).getNumChannels(), 4u);
    EXPECT_EQ(XformOp(kMatrixOperation, kMayaShearHint).getNumChannels(), 16u);
}

// The stack's matrix moves points as the ops do one after the other, the
// last op first.
TEST(AbcXformOp, StackMatrixAgainstOpByOp) {
    // The fixed seed makes a failing trial repeatable on the same standard library, and the
    // message below gives its number.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 1000; ++trial) {
        XformSample sample;
        const int n = 1 + int(random() % 8);
        for (int i = 0; i < n; ++i) {
            // This relies on the operation types being numbered 0 to 6 without gaps, so that the
            // remainder by 7 reaches each of them.
            XformOp op(XformOperationType(random() % 7));
            if (op.getType() == kMatrixOperation) {
                M44d m = identity();
                // The skipped indices 3, 7, 11 and 15 form the last column, which stays 0, 0, 0, 1
                // as transform_point needs.
                for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) m[k] = u(random);  // affine
                op.setMatrix(m);
            } else {
                // Vector and angle are set whatever the type, and apply_op reads just what the
                // type uses. Adding 3 puts the third component between 1 and 5, so a general
                // rotation never gets a zero axis.
                op.setVector({u(random), u(random), u(random) + 3});
                op.setAngle(u(random) * 90);
            }
            sample.addOp(op);
        }
        V3d p{u(random), u(random), u(random)}, q = p;
        // With a translation by (1, 0, 0) followed by a scale of 2 in the stack, the point (1, 0,
        // 0) is scaled to (2, 0, 0) first and then moved to (3, 0, 0).
        for (int i = n - 1; i >= 0; --i) q = apply_op(sample.getOp(size_t(i)), q);
        const V3d r = transform_point(sample.getMatrix(), p);
        // The tolerance grows with the size of the expected coordinate, because up to eight scales
        // and matrices in a row can make it large, and the rounding error with it.
        for (int a = 0; a < 3; ++a) ASSERT_NEAR(r[a], q[a], 1e-9 * (1 + std::fabs(q[a]))) << "trial " << trial;
    }
}

TEST(AbcXformOp, TopologyEquality) {
    // Builds a stack from types and hints alone, leaving the values at their defaults, so the
    // comparisons below differ in just the hint, the order or the number of ops.
    auto stack = [](std::initializer_list<std::pair<XformOperationType, uint8_t>> ops) {
        XformSample s;
        for (auto [type, hint] : ops) s.addOp(XformOp(type, hint));
        return s;
    };
    XformSample a = stack({{kTranslateOperation, 0}, {kRotateOperation, 0}});
    XformSample moved = a;
    moved[0].setVector({5, 5, 5});
    EXPECT_TRUE(a.isTopologyEqual(moved));  // values do not count
    EXPECT_FALSE(a.isTopologyEqual(stack({{kTranslateOperation, 1}, {kRotateOperation, 0}})));
    EXPECT_FALSE(a.isTopologyEqual(stack({{kRotateOperation, 0}, {kTranslateOperation, 0}})));
    EXPECT_FALSE(a.isTopologyEqual(stack({{kTranslateOperation, 0}})));
    EXPECT_TRUE(XformSample().isTopologyEqual(XformSample()));
}

TEST_F(AbcGeomTest, TransformsRoundTrip) {
    // The pivot stack: twelve ops.
    XformSample pivot;
    // The vector has three uses: a translation or scale takes it whole, a single-axis rotation
    // takes its first number as degrees, and the matrix op ignores it. The pivot points come in
    // opposite pairs, (0, 1, 0) with (0, -1, 0) around the rotations and (2, 0, 0) with (-2, 0, 0)
    // around shear and scale.
    const std::tuple<XformOperationType, uint8_t, V3d> ops[] = {
        {kTranslateOperation, kTranslateHint, {1, 2, 3}},
        {kTranslateOperation, kRotatePivotTranslationHint, {0.5, 0, 0}},
        {kTranslateOperation, kRotatePivotPointHint, {0, 1, 0}},
        {kRotateZOperation, kRotateHint, {30, 0, 0}},
        {kRotateYOperation, kRotateHint, {20, 0, 0}},
        {kRotateXOperation, kRotateHint, {10, 0, 0}},
        {kTranslateOperation, kRotatePivotPointHint, {0, -1, 0}},
        {kTranslateOperation, kScalePivotTranslationHint, {0, 0, 0.25}},
        {kTranslateOperation, kScalePivotPointHint, {2, 0, 0}},
        {kMatrixOperation, kMayaShearHint, {0, 0, 0}},
        {kScaleOperation, kScaleHint, {2, 3, 4}},
        {kTranslateOperation, kScalePivotPointHint, {-2, 0, 0}},
    };
    for (const auto& [type, hint, v] : ops) {
        XformOp op(type, hint);
        // The comparison depends on the three single-axis rotations being numbered after the other
        // operations. A general rotation added to the table would fall through to setVector and
        // get no angle.
        if (type >= kRotateXOperation) op.setAngle(v[0]);
        else if (type != kMatrixOperation) op.setVector(v);
        else {
            M44d shear = identity();
            // Element 4 is row 1, column 0, so x gains 0.3 times y.
            shear[4] = 0.3;
            op.setMatrix(shear);
        }
        pivot.addOp(op);
    }
    {
        // The archive and its objects live in this block, so they are released before the file is
        // opened for reading.
        OArchive archive(WriteArchive(), temp_path("x.abc"));
        // Samples lie 1/24 apart starting at 0, so the three frames of the moving object fall at
        // 0, 1/24 and 2/24.
        const uint32_t ts = archive.addTimeSampling(qd_abc::Abc::TimeSampling(1.0 / 24, 0.0));
        OXform still(archive.getTop(), "still");
        still.getSchema().set(XformSample());
        OXform stack(archive.getTop(), "stack");
        stack.getSchema().set(pivot);
        OXform moving(archive.getTop(), "moving", ts);
        for (int f = 0; f < 3; ++f) {
            XformSample s;
            XformOp t(kTranslateOperation);
            t.setVector({double(f), 0, 0});
            s.addOp(t);
            XformOp r(kRotateOperation, kRotateOrientationHint);
            r.setVector({0, 1, 0});
            r.setAngle(45);
            s.addOp(r);
            // The flag goes true, false, true, which shows that it is kept per sample and not once
            // for the object.
            s.setInheritsXforms(f != 1);
            moving.getSchema().set(s);
        }
        XformSample other;
        other.addOp(XformOp(kScaleOperation));
        // The first sample fixes the list of ops for the whole object. The refused sample must
        // leave no trace either: the reader below still finds exactly 3 samples.
        EXPECT_THROW(moving.getSchema().set(other), Util::Exception);  // another topology
    }
    IArchive archive = open("x.abc");
    IXform still(archive.getTop(), "still");
    ASSERT_TRUE(still.valid()) << still.getErrorLog();
    EXPECT_TRUE(still.getSchema().isConstantIdentity());
    EXPECT_EQ(still.getSchema().getValue().getMatrix(), identity());
    IXform stack(archive.getTop(), "stack");
    ASSERT_TRUE(stack.valid());
    EXPECT_FALSE(stack.getSchema().isConstantIdentity());
    const XformSample read = stack.getSchema().getValue();
    ASSERT_EQ(read.getNumOps(), 12u);
    EXPECT_TRUE(read.isTopologyEqual(pivot));
    // Exact equality is intended: the values are stored as doubles, so the same stack must
    // multiply out to the same bits.
    EXPECT_EQ(read.getMatrix(), pivot.getMatrix());
    IXform moving(archive.getTop(), "moving");
    EXPECT_EQ(moving.getSchema().getNumSamples(), 3u);
    EXPECT_FALSE(moving.getSchema().isConstant());
    // A floating-point selector picks by time and an index_t selector by position. Time 1/24 lands
    // on sample 1, whose translation is 1 along x.
    const XformSample at1 = moving.getSchema().getValue(Abc::ISampleSelector(1.0 / 24));
    EXPECT_FALSE(at1.getInheritsXforms());
    EXPECT_DOUBLE_EQ(at1.getOp(0).getVector()[0], 1.0);
    EXPECT_EQ(at1.getOp(1).getHint(), kRotateOrientationHint);
    EXPECT_DOUBLE_EQ(at1.getOp(1).getYRotation(), 45);
    EXPECT_TRUE(moving.getSchema().getValue(Abc::ISampleSelector(index_t(2))).getInheritsXforms());
}

// A stored op code past the known ones, or values that disagree with the
// ops: the sample reads as the identity, the reason logged.
TEST_F(AbcGeomTest, InconsistentTransformsReadAsIdentity) {
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        size_t values;
        const char* reason;
    };
    // Each row breaks one rule. Code 0x10 is a translation needing 3 values and 0x20 a rotation
    // needing 4, so the second row should hold 7 values but has 5, and the third should hold 3 but
    // has 4. In the first, the high half of 0x70 is operation 7, one past the last known.
    const Case cases[] = {
        {"unknown op", {0x10, 0x70}, 4, "an unknown transform operation 7"},
        {"short values", {0x10, 0x20}, 5, "5 transform values"},
        {"long values", {0x10}, 4, "4 transform values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            OArchive archive(WriteArchive(), temp_path("bad.abc"));
            // The object is put together from raw properties under the transform schema's title,
            // so that codes and values can disagree, which a sample built from ops would not
            // allow.
            Abc::MetaData meta;
            meta.set("schema", kXformSchemaTitle);
            Abc::OObject object(archive.getTop(), "x", meta);
            Abc::OCompoundProperty xform(object.getProperties(), ".xform");
            const bool yes = true;
            Abc::OScalarProperty(xform, ".inherits", DataType(Util::kBooleanPOD)).set(&yes);
            Abc::OArrayProperty(xform, ".ops", DataType(Util::kUint8POD))
                .set(Abc::ArraySample(c.codes.data(), DataType(Util::kUint8POD), Dimensions(c.codes.size())));
            // Filling with 2 instead of 0 matters: a reader that wrongly applied the translation
            // would then give a matrix other than the identity.
            std::vector<double> values(c.values, 2.0);
            Abc::OArrayProperty(xform, ".vals", DataType(Util::kFloat64POD))
                .set(Abc::ArraySample(values.data(), DataType(Util::kFloat64POD), Dimensions(values.size())));
        }
        // The reader is local to the loop body, so it is gone before the next case writes the same
        // file name again.
        IArchive archive = open("bad.abc");
        IXform x(archive.getTop(), "x");
        // The qualified call uses the base class's check that the object was found, leaving the
        // verdict on its contents to the schema's error log below.
        ASSERT_TRUE(x.IObject::valid());
        XformSample sample;
        x.getSchema().get(sample);
        EXPECT_EQ(sample.getNumOps(), 0u);
        EXPECT_EQ(sample.getMatrix(), identity());
        EXPECT_NE(x.getSchema().getErrorLog().find(c.reason), std::string::npos) << x.getSchema().getErrorLog();
    }
}

TEST_F(AbcGeomTest, CamerasRoundTrip) {
    {
        OArchive archive(WriteArchive(), temp_path("c.abc"));
        OCamera camera(archive.getTop(), "cam");
        CameraSample first;
        first.setFocalLength(50);
        first.setHorizontalAperture(3.6);
        first.setOverScanTop(0.1);
        camera.getSchema().set(first);
        // The second sample gains three film back ops that the first lacks. Unlike a transform, a
        // camera may change its list of ops from sample to sample.
        CameraSample second = first;
        FilmBackXformOp fit(kTranslateFilmBackOperation, "filmFitHorz");
        fit.setChannelValue(0, 0.25);
        second.addOp(fit);
        second.addOp(FilmBackXformOp(kScaleFilmBackOperation, "any free text"));
        second.addOp(FilmBackXformOp(kMatrixFilmBackOperation, "filmFitOver"));
        second.setFarClippingPlane(500);
        camera.getSchema().set(second);
        // A ".core" of 15 doubles.
        Abc::MetaData meta;
        meta.set("schema", kCameraSchemaTitle);
        Abc::OObject bad(archive.getTop(), "bad", meta);
        Abc::OCompoundProperty geom(bad.getProperties(), ".geom");
        // The reader expects 16 doubles, so one too few must yield a default camera and a logged
        // reason, not a partly filled sample.
        std::array<double, 15> short_core{};
        Abc::OScalarProperty(geom, ".core", DataType(Util::kFloat64POD, 15)).set(short_core.data());
    }
    IArchive archive = open("c.abc");
    ICamera camera(archive.getTop(), "cam");
    ASSERT_TRUE(camera.valid()) << camera.getErrorLog();
    EXPECT_EQ(camera.getSchema().getNumSamples(), 2u);
    const CameraSample first = camera.getSchema().getValue(Abc::ISampleSelector(index_t(0)));
    EXPECT_EQ(first.getFocalLength(), 50);
    EXPECT_EQ(first.getOverScanTop(), 0.1);
    EXPECT_EQ(first.getFStop(), 5.6);  // a default
    EXPECT_EQ(first.getNumOps(), 0u);
    const CameraSample second = camera.getSchema().getValue(Abc::ISampleSelector(index_t(1)));
    ASSERT_EQ(second.getNumOps(), 3u);
    EXPECT_EQ(second.getOp(0).getHint(), "filmFitHorz");
    EXPECT_EQ(second.getOp(0).getChannelValue(0), 0.25);
    EXPECT_EQ(second.getOp(1).getHint(), "any free text");
    EXPECT_EQ(second.getOp(2).getType(), kMatrixFilmBackOperation);
    // Channel 4 is the centre of the 3 by 3 matrix, which is 1 because the op was left at its
    // identity default.
    EXPECT_EQ(second.getOp(2).getChannelValue(4), 1.0);
    // The translation and the scale have 2 channels each and the matrix 9, which makes 13.
    EXPECT_EQ(second.getNumOpChannels(), 13u);
    EXPECT_EQ(second.getFarClippingPlane(), 500);
    ICamera bad(archive.getTop(), "bad");
    const CameraSample fallback = bad.getSchema().getValue();
    EXPECT_EQ(fallback.getFocalLength(), CameraSample().getFocalLength());
    EXPECT_NE(bad.getSchema().getErrorLog().find("not 16 doubles"), std::string::npos);
}

TEST_F(AbcGeomTest, PointsRoundTrip) {
    {
        OArchive archive(WriteArchive(), temp_path("p.abc"));
        OPoints points(archive.getTop(), "pts");
        // No bounds are passed in, so the ones read back must come from the positions. The next
        // sample has three points instead of two, so the count may vary over time.
        points.getSchema().set({{{0, 0, 0}, {1, 2, 3}}, {7, 9}, {}});
        points.getSchema().set({{{-1, 0, 0}, {1, 5, 3}, {0, 0, -2}}, {7, 9, 11}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    }
    IArchive archive = open("p.abc");
    IPoints points(archive.getTop(), "pts");
    ASSERT_TRUE(points.valid()) << points.getErrorLog();
    EXPECT_EQ(points.getSchema().getNumSamples(), 2u);
    const auto first = points.getSchema().getValue(Abc::ISampleSelector(index_t(0)));
    EXPECT_EQ(first.positions.size(), 2u);
    EXPECT_EQ(first.ids, (std::vector<uint64_t>{7, 9}));
    EXPECT_TRUE(first.velocities.empty());
    EXPECT_EQ(first.selfBounds, (Box3d{0, 0, 0, 1, 2, 3}));
    const auto second = points.getSchema().getValue(Abc::ISampleSelector(index_t(1)));
    EXPECT_EQ(second.ids, (std::vector<uint64_t>{7, 9, 11}));
    EXPECT_EQ(second.velocities.size(), 3u);
    // Taken over the three positions, x runs from -1 to 1, y from 0 to 5 and z from -2 to 3,
    // stored as the minimum corner followed by the maximum.
    EXPECT_EQ(second.selfBounds, (Box3d{-1, 0, -2, 1, 5, 3}));
    EXPECT_FALSE(IXform(archive.getTop(), "pts").valid());  // another schema
}

TEST_F(AbcGeomTest, EveryGeometryParameterTrait) {
    using namespace abc_geom_params;
    // Each number gets its own file, for example g7.abc for 7. The helpers pass the running number
    // along, so the final 39 changes if a parameter is dropped or added without updating it.
    const PathOf path_of = [&](int n) { return temp_path("g" + std::to_string(n) + ".abc"); };
    int n = round_trip_boxes_colours_floats(path_of, 0);
    n = round_trip_ints_matrices_quats(path_of, n);
    n = round_trip_vectors_strings(path_of, n);
    EXPECT_EQ(n, 39);
}

TEST_F(AbcGeomTest, IndicesPastTheValuesMakeTheExpandedSampleInvalid) {
    {
        OArchive archive(WriteArchive(), temp_path("i.abc"));
        OV2fGeomParam uv(Abc::OObject(archive.getTop(), "o").getProperties(), "uv", true, kFacevaryingScope);
        // Three indices point into two values, so 0 and 1 are good and 5 is not. The writer
        // accepts this; the check happens on expansion.
        uv.set({{{0, 0}, {1, 1}}, {0, 1, 5}, kFacevaryingScope});
    }
    IArchive archive = open("i.abc");
    IV2fGeomParam uv(Abc::IObject(archive.getTop(), "o").getProperties(), "uv");
    ASSERT_TRUE(uv.valid());
    EXPECT_EQ(uv.getIndexedValue().indices, (std::vector<uint32_t>{0, 1, 5}));  // raw, for the reader to check
    const auto expanded = uv.getExpandedValue();
    EXPECT_FALSE(expanded.valid);
    // One bad index empties the whole expanded result, so a caller never gets the two good values
    // with a hole after them.
    EXPECT_TRUE(expanded.vals.empty());
    EXPECT_NE(uv.getErrorLog().find("index 5 past the 2 values"), std::string::npos);
}

TEST(AbcGeomRules, MatchingScopesUvsSourcesAndNames) {
    Abc::MetaData xform;
    // Matching compares the full title including its version suffix, so v2 does not pass for v3
    // unless the caller asks for kNoMatching.
    xform.set("schema", "AbcGeom_Xform_v3");
    Abc::MetaData near;
    near.set("schema", "AbcGeom_Xform_v2");
    EXPECT_TRUE(IXform::matches(xform));
    EXPECT_FALSE(IXform::matches(near));
    EXPECT_FALSE(IXform::matches(Abc::MetaData()));
    EXPECT_TRUE(IXform::matches(near, kNoMatching));

    Abc::MetaData m;
    EXPECT_EQ(GetGeometryScope(m), kConstantScope);
    const std::pair<const char*, GeometryScope> scopes[] = {
        {"con", kConstantScope}, {"uni", kUniformScope}, {"var", kVaryingScope}, {"vtx", kVertexScope},
        {"fvr", kFacevaryingScope}, {"face", kUnknownScope}, {"", kConstantScope}};
    for (const auto& [text, scope] : scopes) {
        // The same metadata object is reused, so each set must replace the previous scope. An
        // unlisted word such as "face" gives the unknown scope, while a missing key gives the
        // constant one.
        m.set("geoScope", text);
        EXPECT_EQ(GetGeometryScope(m), scope) << text;
    }

    struct Uv {
        DataType type;
        const char* interpretation;
        const char* not_uv;
        bool uv;
    };
    // A UV needs 32-bit floats, exactly two per element, and no "point" interpretation; the notUV
    // mark overrules an otherwise fitting header. The failing rows each spoil one of these
    // conditions.
    const Uv uvs[] = {
        {DataType(Util::kFloat32POD, 2), "vector", "", true},
        {DataType(Util::kFloat32POD, 2), "", "", true},
        {DataType(Util::kFloat32POD, 2), "vector", "1", false},
        {DataType(Util::kFloat32POD, 2), "point", "", false},
        {DataType(Util::kFloat32POD, 3), "vector", "", false},
        {DataType(Util::kFloat64POD, 2), "vector", "", false},
    };
    for (const Uv& u : uvs) {
        Abc::MetaData meta;
        // A key is set only if its field has text, so a row can also stand for metadata without
        // that key.
        if (*u.interpretation) meta.set("interpretation", u.interpretation);
        if (*u.not_uv) meta.set("notUV", u.not_uv);
        Abc::PropertyHeader h("uv", qd_abc::AbcCoreAbstract::kArrayProperty, meta, u.type, nullptr);
        EXPECT_EQ(isUV(h), u.uv) << u.interpretation << " " << u.not_uv;
    }
    Abc::MetaData named;
    EXPECT_EQ(GetSourceName(named), "");
    SetSourceName(named, "map1");
    EXPECT_EQ(GetSourceName(named), "map1");

    // A leading digit is kept and gets an underscore in front, so "1uv" becomes "_1uv", while a
    // bad character is replaced. Replacement goes byte by byte: the two non-ASCII bytes after "d"
    // give two underscores.
    const std::tuple<std::string, bool, std::string> names[] = {
        {"", false, "_"},           {"P", true, "P"},           {"_st", true, "_st"},  {"1uv", false, "_1uv"},
        {"my uv", false, "my_uv"},  {"a.b", false, "a_b"},      {"d\xc3\xa9", false, "d__"},
        {"ok_9", true, "ok_9"},
    };
    for (const auto& [name, standard, made] : names) {
        EXPECT_EQ(Util::isStandardName(name), standard) << name;
        EXPECT_EQ(Util::makeStandardName(name, '_'), made) << name;
        // Whatever goes in, the made name must itself pass the standard name check.
        EXPECT_TRUE(Util::isStandardName(Util::makeStandardName(name, '_')));
    }
}
