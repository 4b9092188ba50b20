// Transforms read at any time: samples chosen and blended, operation stacks
// matched against the transform with its pivots, the matrix form, and the
// handle and file-list entry points.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "abc_shapes_test_support.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/abc_pivot_data.h"

namespace {

using namespace abc_shapes_test;

// The offset ends up in the last column, m[0][3] to m[2][3], the layout the checks below rely on.
RUzuzMatrix4x4<double> translation(double x, double y, double z)
{
    return RUzuzMatrix4x4<double>::translation(RUzuzVec3<double>(x, y, z));
}

// Adds to the base fixture a way to open transforms by name and keep them open, so that a test can
// pass a schema straight into a call.
class TransformTest : public ShapesTest {
protected:
    // The schema of a transform below the top (kept alive by the test).
    const G::IXformSchema& schema(const std::string& name)
    {
        // The returned reference points into the IXform held by the new entry. The vector stores
        // pointers, so its growth moves no IXform and earlier references stay good until TearDown.
        // The name must be a direct child of the top object, since no path is split here.
        m_xforms.emplace_back(std::make_unique<G::IXform>(top(), name));
        EXPECT_TRUE(m_xforms.back()->valid()) << name;
        return m_xforms.back()->getSchema();
    }
    void TearDown() override
    {
        // Open Alembic objects keep their archive open, so they are released before the base class
        // takes down its own state.
        m_xforms.clear();
        ShapesTest::TearDown();
    }
    // Grows by one entry on each call of schema, even for a name already opened.
    std::vector<std::unique_ptr<G::IXform>> m_xforms;
};

// "move": translate (0, 0, 0) at time 1, (10, 0, 0) at time 2; "still": no
// sample; "local": one sample (1, 2, 3) that does not inherit.
TEST_F(TransformTest, SamplesAreChosenAndBlendedByTime)
{
    open([](Abc::OObject& t) {
        // The step and the start are both 1, so the two samples lie at times 1 and 2.
        G::OXform move(t, "move", uniform(t, 1.0, 1.0));
        move.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {0, 0, 0})}));
        move.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {10, 0, 0})}));
        G::OXform still(t, "still");
        G::OXform local(t, "local");
        // The false argument marks the sample as not inheriting, which is why the parent has no
        // effect on "local" in the table.
        local.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {1, 2, 3})}, false));
    });
    const RUzuzMatrix4x4<double> parent = translation(0, 0, 100);
    struct Case {
        const char* name;
        double time;
        bool with_parent;
        RUzuzMatrix4x4<double> expected;
    };
    // The parent moves along Z and "move" along X, so both parts can be read from one result: at
    // 1.25 a quarter of 10 gives 2.5 in X, with 100 in Z from the parent. A transform without
    // samples acts as the identity and passes the parent through.
    const Case cases[] = {
        {"still", 1.0, false, RUzuzMatrix4x4<double>()},
        {"still", 1.0, true, parent},
        {"move", 0.0, false, translation(0, 0, 0)},       // before the first sample
        {"move", 3.0, false, translation(10, 0, 0)},      // after the last
        {"move", 1.00009, false, translation(0, 0, 0)},   // within the window after a sample
        {"move", 1.5, false, translation(5, 0, 0)},
        {"move", 1.25, true, translation(2.5, 0, 100)},
        {"local", 1.0, false, translation(1, 2, 3)},
        {"local", 1.0, true, translation(1, 2, 3)},       // does not inherit
    };
    for (const Case& c : cases) {
        const RUzuzMatrix4x4<double> m =
            AbcInternal::get_xform_matrix(schema(c.name), c.time, c.with_parent ? &parent : nullptr);
        EXPECT_LT(matrix_distance(m, c.expected), 1e-12) << c.name << " at " << c.time;
    }
    // Just past the window the samples blend.
    const RUzuzMatrix4x4<double> past = AbcInternal::get_xform_matrix(schema("move"), 1.0002, nullptr);
    // 0.0002 of the way from 0 to 10 is 0.002. At 1.00009 a blend would have given 0.0009, far
    // above the tolerance used there, so the two checks enclose the width of the window.
    EXPECT_NEAR(past.m[0][3], 0.002, 1e-9);

    // Pivot data: the identity without samples, else the stack's values.
    const AbcPivotData none = AbcInternal::get_xform_transform(schema("still"), 1.0);
    EXPECT_FALSE(none.m_use_matrix);
    EXPECT_TRUE(none.m_inherits);
    // Called on a temporary copy, which leaves the const value alone.
    EXPECT_EQ(matrix_distance(AbcPivotData(none).get_global_matrix(), RUzuzMatrix4x4<double>()), 0.0);
    const AbcPivotData half = AbcInternal::get_xform_transform(schema("move"), 1.5);
    EXPECT_FALSE(half.m_use_matrix);
    EXPECT_EQ(half.m_transform.translation, RUzuzVec3<double>(5, 0, 0));
    const AbcPivotData window = AbcInternal::get_xform_transform(schema("move"), 2.00005);
    // The time lies just after the last sample, so the value must be exactly 10, with no blending
    // error.
    EXPECT_EQ(window.m_transform.translation, RUzuzVec3<double>(10, 0, 0));
    EXPECT_FALSE(AbcInternal::get_xform_transform(schema("local"), 1.0).m_inherits);
}

// The stack in the published order fills every pivot field.
TEST_F(TransformTest, TwelveOperationStackFillsEveryPivotField)
{
    open([](Abc::OObject& t) {
        G::OXform x(t, "x");
        G::M44d shear = G::identity();
        // The matrix is a flat array of 16 values, row by row, with Alembic's row vectors.
        // Elements 4, 8 and 9 lie below the diagonal and become x, y and z of the shearing.
        shear[4] = 0.1, shear[8] = 0.2, shear[9] = 0.3;
        G::XformOp shear_op(G::kMatrixOperation, G::kMayaShearHint);
        shear_op.setMatrix(shear);
        // The first operation is the outermost and the last one acts on a point first. Each pivot
        // is opened by one operation and closed later by its negative: (7, 8, 9) by (-7, -8, -9),
        // and (-1, -2, -3) by (1, 2, 3). The value of the opening operation is the one stored as
        // the pivot.
        x.getSchema().set(make_sample({
            make_op(G::kTranslateOperation, G::kTranslateHint, {1, 2, 3}),
            make_op(G::kTranslateOperation, G::kRotatePivotTranslationHint, {4, 5, 6}),
            make_op(G::kTranslateOperation, G::kRotatePivotPointHint, {7, 8, 9}),
            make_angle_op(G::kRotateZOperation, G::kRotateHint, 30),
            make_angle_op(G::kRotateYOperation, G::kRotateHint, 20),
            make_angle_op(G::kRotateXOperation, G::kRotateHint, 10),
            make_op(G::kTranslateOperation, G::kRotatePivotPointHint, {-7, -8, -9}),
            make_op(G::kTranslateOperation, G::kScalePivotTranslationHint, {0.5, 0.25, 0.125}),
            make_op(G::kTranslateOperation, G::kScalePivotPointHint, {-1, -2, -3}),
            shear_op,
            make_op(G::kScaleOperation, G::kScaleHint, {2, 3, 4}),
            make_op(G::kTranslateOperation, G::kScalePivotPointHint, {1, 2, 3}),
        }));
    });
    AbcPivotData data = AbcInternal::get_xform_transform(schema("x"), 0.0);
    const RUzuzTransform& t = data.m_transform;
    EXPECT_FALSE(data.m_use_matrix);
    EXPECT_EQ(t.translation, RUzuzVec3<double>(1, 2, 3));
    EXPECT_EQ(t.rotation_pivot_offset, RUzuzVec3<double>(4, 5, 6));
    EXPECT_EQ(t.rotation_pivot, RUzuzVec3<double>(7, 8, 9));
    // The stack holds Z 30, Y 20, X 10. The values are stored by axis, not by place in the stack,
    // and the order is read from the last operation to the first, which gives XYZ.
    EXPECT_EQ(t.rotation, RUzuzVec3<double>(10, 20, 30));
    EXPECT_EQ(t.rotation_order, RUZUZ_ROTATION_ORDER_XYZ);
    EXPECT_EQ(t.scaling_pivot_offset, RUzuzVec3<double>(0.5, 0.25, 0.125));
    EXPECT_EQ(t.scaling_pivot, RUzuzVec3<double>(-1, -2, -3));
    EXPECT_EQ(t.shearing, RUzuzVec3<double>(0.1, 0.2, 0.3));
    EXPECT_EQ(t.scaling, RUzuzVec3<double>(2, 3, 4));
    // No operation of the stack corresponds to these two offsets, so they keep their neutral
    // values, zero for translation and one for scaling.
    EXPECT_EQ(t.translation_offset, RUzuzVec3<double>(0, 0, 0));
    EXPECT_EQ(t.scaling_offset, RUzuzVec3<double>(1, 1, 1));
    // The stack and the operations give one matrix.
    EXPECT_LT(matrix_distance(data.get_global_matrix(), AbcInternal::get_xform_matrix(schema("x"), 0.0, nullptr)), 1e-9);
}

// Axis letters in operation order name the rotation order; an axis met
// twice, a matrix or a stack out of order falls back to the matrix.
TEST_F(TransformTest, RotationOrdersAndFallbacks)
{
    using T = G::XformOperationType;
    struct Case {
        const char* name;
        // Given in stack order, which is the reverse of the name: Z, Y, X in the stack is the
        // order XYZ.
        std::vector<T> axes;
        RUzuzRotationOrder order;
    };
    const std::vector<Case> orders = {
        {"xyz", {G::kRotateZOperation, G::kRotateYOperation, G::kRotateXOperation}, RUZUZ_ROTATION_ORDER_XYZ},
        {"xzy", {G::kRotateYOperation, G::kRotateZOperation, G::kRotateXOperation}, RUZUZ_ROTATION_ORDER_XZY},
        {"yzx", {G::kRotateXOperation, G::kRotateZOperation, G::kRotateYOperation}, RUZUZ_ROTATION_ORDER_YZX},
        {"yxz", {G::kRotateZOperation, G::kRotateXOperation, G::kRotateYOperation}, RUZUZ_ROTATION_ORDER_YXZ},
        {"zxy", {G::kRotateYOperation, G::kRotateXOperation, G::kRotateZOperation}, RUZUZ_ROTATION_ORDER_ZXY},
        {"zyx", {G::kRotateXOperation, G::kRotateYOperation, G::kRotateZOperation}, RUZUZ_ROTATION_ORDER_ZYX},
        // One letter is too short to name an order.
        {"y", {G::kRotateYOperation}, RUZUZ_ROTATION_ORDER_XYZ},
        {"z", {G::kRotateZOperation}, RUZUZ_ROTATION_ORDER_XYZ},
    };
    open([&orders](Abc::OObject& t) {
        for (const Case& c : orders) {
            std::vector<G::XformOp> ops;
            // Adding the operation's number to the angle gives each axis a different value, so
            // angles stored under the wrong axis are found.
            for (T axis : c.axes) ops.push_back(make_angle_op(axis, G::kRotateHint, 15.0 + int(axis)));
            G::OXform(t, c.name).getSchema().set(make_sample(ops));
        }
        // Orientation axes name the offset order.
        G::OXform(t, "offset").getSchema().set(make_sample(
            {make_angle_op(G::kRotateXOperation, G::kRotateOrientationHint, 5),
             make_angle_op(G::kRotateYOperation, G::kRotateOrientationHint, 6)}));
        // A translation after the scale does not fit the order of the stack. The sample also does
        // not inherit, and that flag has to survive the fallback.
        G::OXform(t, "scale_first").getSchema().set(make_sample(
            {make_op(G::kScaleOperation, 0, {2, 2, 2}), make_op(G::kTranslateOperation, 0, {1, 0, 0})}, false));
        G::OXform(t, "twice").getSchema().set(make_sample(
            {make_angle_op(G::kRotateXOperation, 0, 10), make_angle_op(G::kRotateXOperation, 0, 20)}));
        G::OXform(t, "matrix").getSchema().set(make_sample({G::XformOp(G::kMatrixOperation, G::kMatrixHint)}));
        // A sample without operations is not the same as no sample: this one is read in the matrix
        // form, while a transform that has no samples, like "still" in the test above, gives
        // default data with m_use_matrix false.
        G::OXform(t, "empty").getSchema().set(make_sample({}, false));
    });
    for (const Case& c : orders) {
        const AbcPivotData data = AbcInternal::get_xform_transform(schema(c.name), 0.0);
        EXPECT_FALSE(data.m_use_matrix) << c.name;
        EXPECT_EQ(data.m_transform.rotation_order, c.order) << c.name;
        // The X, Y and Z operations have consecutive values, so the difference from X is the
        // component index 0, 1 or 2.
        for (T axis : c.axes) EXPECT_EQ(data.m_transform.rotation[axis - G::kRotateXOperation], 15.0 + int(axis)) << c.name;
    }
    const AbcPivotData offset = AbcInternal::get_xform_transform(schema("offset"), 0.0);
    EXPECT_FALSE(offset.m_use_matrix);
    EXPECT_EQ(offset.m_transform.rotation_offset, RUzuzVec3<double>(5, 6, 0));
    // The stack holds X, then Y. Read from the end that is Y, X, and the missing Z fills the last
    // place, giving YXZ. The main rotation order below stays at its default, because no plain
    // rotation was written.
    EXPECT_EQ(offset.m_transform.rotation_offset_order, RUZUZ_ROTATION_ORDER_YXZ);
    EXPECT_EQ(offset.m_transform.rotation_order, RUZUZ_ROTATION_ORDER_XYZ);

    for (const char* name : {"scale_first", "twice", "matrix", "empty"}) {
        AbcPivotData data = AbcInternal::get_xform_transform(schema(name), 0.0);
        EXPECT_TRUE(data.m_use_matrix) << name;
        // In the matrix form the transform fields keep their defaults, so a caller must look at
        // m_use_matrix before using them.
        EXPECT_EQ(data.m_transform.translation, RUzuzVec3<double>(0, 0, 0)) << name;
        EXPECT_EQ(data.m_transform.scaling, RUzuzVec3<double>(1, 1, 1)) << name;
        // The distance must be exactly zero: the stored matrix is the operations' own product, not
        // one rebuilt from a decomposition.
        EXPECT_EQ(matrix_distance(matrix_of(data.m_matrix), AbcInternal::get_xform_matrix(schema(name), 0.0, nullptr)),
                  0.0)
            << name;
    }
    const AbcPivotData scale_first = AbcInternal::get_xform_transform(schema("scale_first"), 0.0);
    EXPECT_FALSE(scale_first.m_inherits);
    // Scale of 2 about the origin after a move of 1 along X.
    EXPECT_EQ(matrix_of(scale_first.m_matrix).m[0][3], 2.0);
    EXPECT_EQ(matrix_of(scale_first.m_matrix).m[0][0], 2.0);
}

// Rotations blend along the shorter arc, as one rotation for a run of axis
// rotations and as an axis and angle for a rotate operation.
TEST_F(TransformTest, RotationsBlendAlongTheShorterArc)
{
    open([](Abc::OObject& t) {
        const uint32_t ts = uniform(t, 1.0, 0.0);
        G::OXform about(t, "about", ts);
        // The angle goes down from 90 to 0, so the blend is tested against the direction of
        // growing angles too; the middle is 45.
        about.getSchema().set(make_sample({make_rotate_op({0, 0, 1}, 90)}));
        about.getSchema().set(make_sample({make_rotate_op({0, 0, 1}, 0)}));
        G::OXform wrap(t, "wrap", ts);
        // From 350 to 10 degrees the shorter arc is 20 degrees through 360. Averaging the two
        // numbers would give 180, the opposite direction.
        wrap.getSchema().set(make_sample({make_angle_op(G::kRotateXOperation, 0, 350)}));
        wrap.getSchema().set(make_sample({make_angle_op(G::kRotateXOperation, 0, 10)}));
        G::OXform run(t, "run", ts);
        run.getSchema().set(make_sample({make_angle_op(G::kRotateZOperation, 0, 0), make_angle_op(G::kRotateXOperation, 0, 0)}));
        run.getSchema().set(make_sample({make_angle_op(G::kRotateZOperation, 0, 90), make_angle_op(G::kRotateXOperation, 0, 0)}));
    });
    const AbcPivotData about = AbcInternal::get_xform_transform(schema("about"), 0.5);
    EXPECT_FALSE(about.m_use_matrix);
    EXPECT_NEAR(about.m_transform.rotation.z, 45.0, 1e-9);
    EXPECT_NEAR(about.m_transform.rotation.x, 0.0, 1e-12);
    const RUzuzMatrix4x4<double> m45 = AbcInternal::get_xform_matrix(schema("about"), 0.5, nullptr);
    // The sine of 45 degrees is positive in the second row and negative in the first, as for a
    // turn from X to Y acting on column vectors.
    EXPECT_NEAR(m45.m[1][0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(m45.m[0][1], -std::sqrt(0.5), 1e-12);

    const AbcPivotData wrap = AbcInternal::get_xform_transform(schema("wrap"), 0.5);
    // A full turn may be returned as 0 or as 360; the remainder maps both to 0.
    EXPECT_NEAR(std::remainder(wrap.m_transform.rotation.x, 360.0), 0.0, 1e-9);
    EXPECT_LT(matrix_distance(AbcInternal::get_xform_matrix(schema("wrap"), 0.5, nullptr), RUzuzMatrix4x4<double>()),
              1e-12);

    const AbcPivotData run = AbcInternal::get_xform_transform(schema("run"), 0.5);
    // The stack is Z, then X. Read from the end that is X, Z, and the missing Y completes the
    // order to XZY.
    EXPECT_EQ(run.m_transform.rotation_order, RUZUZ_ROTATION_ORDER_XZY);
    EXPECT_NEAR(run.m_transform.rotation.z, 45.0, 1e-9);
    EXPECT_NEAR(run.m_transform.rotation.x, 0.0, 1e-9);
}

// Samples whose operations differ blend as matrices. The writer keeps one
// layout, so the second sample is stored with values that do not fit the
// operations and reads as the identity without operations.
TEST_F(TransformTest, DifferentLayoutsBlendAsMatrices)
{
    open([](Abc::OObject& t) {
        const uint32_t ts = uniform(t, 1.0, 0.0);
        Abc::MetaData meta;
        // IXform matches an object by the schema title in its metadata, so a hand-written object
        // needs it to be opened as a transform.
        meta.set("schema", G::kXformSchemaTitle);
        Abc::OObject raw(t, "raw", meta);
        Abc::OCompoundProperty xform(raw.getProperties(), ".xform");
        Abc::OScalarProperty inherits(xform, ".inherits", Abc::DataType(Util::kBooleanPOD), ts);
        const bool yes = true;
        // One flag per sample, both true, so both samples take part in the parent's transform.
        inherits.set(&yes);
        inherits.set(&yes);
        // One encoded translate operation, which takes three values. The list is written once, on
        // the default sampling, and serves both samples of the values.
        const uint8_t code = G::XformOp(G::kTranslateOperation, 0).getOpEncoding();
        Abc::OArrayProperty(xform, ".ops", Abc::DataType(Util::kUint8POD))
            .set(Abc::ArraySample(&code, Abc::DataType(Util::kUint8POD), Abc::Dimensions(1)));
        Abc::OArrayProperty vals(xform, ".vals", Abc::DataType(Util::kFloat64POD), ts);
        // The first sample has the three values the operation needs. The second has two, which is
        // what makes it read as the identity.
        const double first[3] = {4, 0, 0}, second[2] = {9, 9};
        vals.set(Abc::ArraySample(first, Abc::DataType(Util::kFloat64POD), Abc::Dimensions(3)));
        vals.set(Abc::ArraySample(second, Abc::DataType(Util::kFloat64POD), Abc::Dimensions(2)));
    });
    const RUzuzMatrix4x4<double> parent = translation(0, 1, 0);
    // At a quarter of the way the blend is 0.75 times 4 plus 0.25 times 0, which is 3.
    EXPECT_LT(matrix_distance(AbcInternal::get_xform_matrix(schema("raw"), 0.25, nullptr), translation(3, 0, 0)), 1e-12);
    // Each inheriting sample goes under the parent before the blend.
    EXPECT_LT(matrix_distance(AbcInternal::get_xform_matrix(schema("raw"), 0.25, &parent), translation(3, 1, 0)), 1e-12);
    AbcPivotData data = AbcInternal::get_xform_transform(schema("raw"), 0.25);
    // There is no common list of operations to blend, so the result can be given only as a matrix,
    // and the global matrix must return that same translation.
    EXPECT_TRUE(data.m_use_matrix);
    EXPECT_TRUE(data.m_inherits);
    EXPECT_LT(matrix_distance(matrix_of(data.m_matrix), translation(3, 0, 0)), 1e-12);
    EXPECT_LT(matrix_distance(data.get_global_matrix(), translation(3, 0, 0)), 1e-12);
}

// The three components are drawn independently from the same range, and each call advances the
// shared generator.
RUzuzVec3<double> random_vector(std::mt19937_64& rng, double low, double high)
{
    std::uniform_real_distribution<double> d(low, high);
    return RUzuzVec3<double>(d(rng), d(rng), d(rng));
}

// The operations of a transform in the published order (no translation or
// scaling offset: the stack has no place for them).
G::XformSample stack_of(const RUzuzTransform& t)
{
    auto v = [](const RUzuzVec3<double>& x) { return G::V3d{x.x, x.y, x.z}; };
    std::vector<G::XformOp> ops = {
        make_op(G::kTranslateOperation, G::kTranslateHint, v(t.translation)),
        make_op(G::kTranslateOperation, G::kRotatePivotTranslationHint, v(t.rotation_pivot_offset)),
        make_op(G::kTranslateOperation, G::kRotatePivotPointHint, v(t.rotation_pivot)),
    };
    for (unsigned int place = 0; place < 3; ++place) {
        // Place 0 becomes the outermost operation. Since the reader names the order from the last
        // operation to the first, it must be the last letter of the order, Z for XYZ.
        const Axis axis = ruzuz_get_rotation_order_axis(t.rotation_order, place);
        ops.push_back(make_angle_op(G::XformOperationType(int(G::kRotateXOperation) + int(axis)), 0, t.rotation[axis]));
    }
    for (unsigned int place = 0; place < 3; ++place) {
        const Axis axis = ruzuz_get_rotation_order_axis(t.rotation_offset_order, place);
        // The hint alone separates this second run of axis operations from the first. Without it
        // an axis would be met twice and the reader would fall back to the matrix.
        ops.push_back(make_angle_op(G::XformOperationType(int(G::kRotateXOperation) + int(axis)), G::kRotateOrientationHint,
                                    t.rotation_offset[axis]));
    }
    // Closes the rotation pivot opened before the two runs. It must be the exact negative, or the
    // pair would leave a translation behind.
    ops.push_back(make_op(G::kTranslateOperation, G::kRotatePivotPointHint, v(t.rotation_pivot * -1.0)));
    ops.push_back(make_op(G::kTranslateOperation, G::kScalePivotTranslationHint, v(t.scaling_pivot_offset)));
    ops.push_back(make_op(G::kTranslateOperation, G::kScalePivotPointHint, v(t.scaling_pivot)));
    G::M44d shear = G::identity();
    // The same three places below the diagonal as in the test of the full stack.
    shear[4] = t.shearing.x, shear[8] = t.shearing.y, shear[9] = t.shearing.z;
    G::XformOp shear_op(G::kMatrixOperation, G::kMayaShearHint);
    shear_op.setMatrix(shear);
    ops.push_back(shear_op);
    ops.push_back(make_op(G::kScaleOperation, G::kScaleHint, v(t.scaling)));
    ops.push_back(make_op(G::kTranslateOperation, G::kScalePivotPointHint, v(t.scaling_pivot * -1.0)));
    return make_sample(ops);
}

// Covers combinations of pivots, offsets and orders that the hand-written cases leave out.
// Transforms are compared as pivot fields and as matrices, and plain matrices must pass through
// unchanged.
TEST_F(TransformTest, RandomStacksAndMatricesReadBackExactly)
{
    const RUzuzRotationOrder all_orders[] = {RUZUZ_ROTATION_ORDER_XYZ, RUZUZ_ROTATION_ORDER_XZY,
                                             RUZUZ_ROTATION_ORDER_YXZ, RUZUZ_ROTATION_ORDER_YZX,
                                             RUZUZ_ROTATION_ORDER_ZXY, RUZUZ_ROTATION_ORDER_ZYX};
    // A fixed seed makes the generator give the same sequence in each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(116);
    std::vector<RUzuzTransform> transforms(120);
    std::vector<G::M44d> matrices(60);
    for (RUzuzTransform& t : transforms) {
        t.translation = random_vector(rng, -10, 10);
        t.rotation = random_vector(rng, -180, 180);
        t.shearing = random_vector(rng, -0.5, 0.5);
        // The lower bound keeps every scale factor above zero, so no transform is singular or
        // mirrored. The translation and scaling offsets are left at their defaults, because
        // stack_of does not write them.
        t.scaling = random_vector(rng, 0.1, 3);
        t.rotation_offset = random_vector(rng, -90, 90);
        t.rotation_pivot = random_vector(rng, -5, 5);
        t.scaling_pivot = random_vector(rng, -5, 5);
        t.rotation_pivot_offset = random_vector(rng, -5, 5);
        t.scaling_pivot_offset = random_vector(rng, -5, 5);
        t.rotation_order = all_orders[rng() % 6];
        t.rotation_offset_order = all_orders[rng() % 6];
    }
    std::uniform_real_distribution<double> any(-100, 100);
    // The 16 values are arbitrary, the last row and column included, so these matrices are in
    // general no valid product of translation, rotation, scale and shear.
    for (G::M44d& m : matrices)
        for (double& e : m) e = any(rng);
    // The prefixes t and m keep the two groups apart, as names must be unique among the children
    // of one object.
    open([&](Abc::OObject& top) {
        for (size_t i = 0; i < transforms.size(); ++i)
            G::OXform(top, "t" + std::to_string(i)).getSchema().set(stack_of(transforms[i]));
        for (size_t i = 0; i < matrices.size(); ++i) {
            G::XformOp op(G::kMatrixOperation, G::kMatrixHint);
            op.setMatrix(matrices[i]);
            G::OXform(top, "m" + std::to_string(i)).getSchema().set(make_sample({op}));
        }
    });
    for (size_t i = 0; i < transforms.size(); ++i) {
        const std::string name = "t" + std::to_string(i);
        AbcPivotData data = AbcInternal::get_xform_transform(schema(name), 0.0);
        // If the reader fell back to the matrix, the fields compared below would hold defaults, so
        // the test stops here.
        ASSERT_FALSE(data.m_use_matrix) << name;
        RUzuzMatrix4x4<double> expected;
        transforms[i].compute_global_matrix(expected);
        // Both sides are composed in the same way from fields that should agree, so the bound is
        // tight. The product of the operations further down takes a different path and is allowed
        // 1e-9.
        EXPECT_LT(matrix_distance(data.get_global_matrix(), expected), 1e-12) << name;
        EXPECT_EQ(data.m_transform.rotation_order, transforms[i].rotation_order) << name;
        EXPECT_EQ(data.m_transform.rotation_offset_order, transforms[i].rotation_offset_order) << name;
        // The operations' own product agrees up to the angle conversions.
        EXPECT_LT(matrix_distance(AbcInternal::get_xform_matrix(schema(name), 0.0, nullptr), expected), 1e-9) << name;
    }
    for (size_t i = 0; i < matrices.size(); ++i) {
        const std::string name = "m" + std::to_string(i);
        const AbcPivotData data = AbcInternal::get_xform_transform(schema(name), 0.0);
        ASSERT_TRUE(data.m_use_matrix) << name;
        // Exactly zero, since a matrix operation is carried over and not decomposed.
        EXPECT_EQ(matrix_distance(matrix_of(data.m_matrix), system_matrix(matrices[i])), 0.0) << name;
    }
}

// The matrix form's global matrix is the transform's global matrix times
// the local matrix, decomposed and composed again, to the bit, whatever the
// transform beside the matrix (the default one, a moved one, one whose only
// difference is a negative zero), and however often and in whatever order
// local matrices come (more than are remembered, some differing in one
// translation or the sign of one zero only).
TEST(AbcPivotDataTest, GlobalMatrixOfTheMatrixFormToTheBit)
{
    RUzuzTransform moved;
    moved.translation = RUzuzVec3<double>(1, -2, 3);
    moved.rotation = RUzuzVec3<double>(0, 45, 0);
    // Negative zero equals zero when compared by value, so this transform passes for the default
    // one unless its bits or signs are looked at. The results can still differ in the sign of a
    // zero.
    RUzuzTransform negative_zero;
    negative_zero.scaling_pivot = RUzuzVec3<double>(-0.0, 0.0, -0.0);
    const struct Case {
        const char* name;
        RUzuzTransform transform;
    } cases[] = {{"default", RUzuzTransform()}, {"moved", moved}, {"negative zero", negative_zero}};
    // Entry 0 stays as constructed, the identity. Entries 1 and 2 differ in one translation value,
    // 3 and 4 likewise, and 3 and 5 only in the sign of the zero at m[0][1].
    std::vector<RUzuzMatrix4x4<double>> locals(9);
    RUzuzTransform turned;
    turned.translation = RUzuzVec3<double>(-4, 0.5, 7);
    turned.rotation = RUzuzVec3<double>(30, -20, 10);
    turned.compute_global_matrix(locals[1]);
    locals[2] = locals[1];
    locals[2].m[1][3] = 0.75;
    locals[3] = translation(1, 0, 0);
    locals[4] = translation(2, 0, 0);
    locals[5] = translation(1, 0, 0);
    locals[5].m[0][1] = -0.0;
    turned.scaling = RUzuzVec3<double>(2, 3, 4);
    turned.compute_global_matrix(locals[6]);
    locals[7] = translation(0, 0, 1);
    locals[8] = translation(0, 0, 2);
    // The second pass asks for each pair again after all the others have been used, so a result
    // both freshly computed and met again is compared.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases)
            for (size_t l = 0; l < locals.size(); ++l) {
                AbcPivotData data;
                data.m_transform = c.transform;
                data.m_matrix = AbcInternal::convert_matrix_to_array(locals[l]);
                data.m_use_matrix = true;
                RUzuzMatrix4x4<double> expected;
                c.transform.compute_global_matrix(expected);
                // Starting from a copy of the transform matters: its pivots and rotation orders
                // remain and steer how the product is split into fields. A default transform could
                // give other rounding.
                RUzuzTransform decomposed(c.transform);
                // The transform beside the matrix stands on the left, so it is applied after the
                // local matrix.
                decomposed.set_global_matrix(expected * locals[l]);
                decomposed.compute_global_matrix(expected);
                const RUzuzMatrix4x4<double> global = data.get_global_matrix();
                // Comparing bytes tells -0.0 from 0.0, which EXPECT_EQ on the values would accept
                // as equal.
                EXPECT_EQ(std::memcmp(&global.m[0][0], &expected.m[0][0], sizeof(global.m)), 0)
                    << c.name << ", local " << l << ", pass " << pass;
            }
}

// Matrix-form pivot data made of translation, rotation, scaling and
// shearing gives its matrix back as the global matrix.
TEST(AbcPivotDataTest, GlobalMatrixOfTheMatrixFormAndValueSemantics)
{
    RUzuzTransform t;
    t.translation = RUzuzVec3<double>(1, -2, 3);
    t.rotation = RUzuzVec3<double>(10, 20, 30);
    t.scaling = RUzuzVec3<double>(2, 0.5, 1.5);
    t.shearing = RUzuzVec3<double>(0.1, 0.2, 0.3);
    RUzuzMatrix4x4<double> m;
    t.compute_global_matrix(m);
    AbcPivotData data;
    data.m_matrix = AbcInternal::convert_matrix_to_array(m);
    data.m_use_matrix = true;
    // The result has gone through a decomposition and a new composition, hence a tolerance here
    // and not equality.
    EXPECT_LT(matrix_distance(data.get_global_matrix(), m), 1e-9);
    // The data itself is not changed.
    EXPECT_EQ(data.m_transform.translation, RUzuzVec3<double>(0, 0, 0));

    const AbcPivotData fresh;
    // Default data already holds a full identity matrix, not an empty array, so the matrix can be
    // read before anything is assigned.
    EXPECT_EQ(matrix_distance(matrix_of(fresh.m_matrix), RUzuzMatrix4x4<double>()), 0.0);
    EXPECT_TRUE(fresh.m_inherits);
    EXPECT_FALSE(fresh.m_use_matrix);
    // The elements of the matrix array are counted on top of the object itself.
    EXPECT_EQ(fresh.get_memory_size(), sizeof(AbcPivotData) + fresh.m_matrix.get_memory_size());
    AbcPivotData copy(data);
    EXPECT_EQ(matrix_distance(matrix_of(copy.m_matrix), m), 0.0);
    AbcPivotData moved(std::move(copy));
    // Reading the moved-from object is intended: a count of zero shows that the array was handed
    // over and not copied. The move assignment below must do the same.
    EXPECT_EQ(copy.m_matrix.get_count(), 0u);
    EXPECT_TRUE(moved.m_use_matrix);
    AbcPivotData assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.m_matrix.get_count(), 0u);
    EXPECT_EQ(matrix_distance(matrix_of(assigned.m_matrix), m), 0.0);
}

// get_animation_header looks up a path and leaves the object found as the handle's current one.
// The two evaluate functions then read that object, so they depend on the call before them, while
// get_pivot_data works from the file list without the handle.
TEST_F(TransformTest, HandleAndFileListEntryPoints)
{
    open([](Abc::OObject& t) {
        // Step 0.5 from time 1 puts the three samples of "move" at 1.0, 1.5 and 2.0.
        const uint32_t ts = uniform(t, 0.5, 1.0);
        G::OXform move(t, "move", ts);
        move.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {2, 0, 0})}));
        move.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {4, 0, 0})}));
        move.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {6, 0, 0})}));
        G::OPolyMesh(move, "shape");
        G::OXform constant(t, "constant", ts);
        // Three equal samples are stored, but the header is expected to report one sample, with
        // start and end both at 1.0.
        for (int i = 0; i < 3; ++i) constant.getSchema().set(make_sample({make_op(G::kTranslateOperation, 0, {1, 1, 1})}));
        G::OXform(t, "still", ts);
        G::OCamera(t, "cam").getSchema().set(G::CameraSample());
    });
    AbcPivotData data;
    // Values that the archive does not hold, so that a call that returns false but still writes
    // its output is noticed.
    data.m_transform.translation = RUzuzVec3<double>(7, 7, 7);
    RUzuzMatrix4x4<double> matrix = translation(7, 7, 7);
    // No current object: nothing read.
    EXPECT_FALSE(AbcInput::evaluate_pivot_data(*m_handle, 1.0, data));
    EXPECT_FALSE(AbcInput::evaluate_pivot_matrix(*m_handle, 1.0, matrix));
    EXPECT_EQ(data.m_transform.translation, RUzuzVec3<double>(7, 7, 7));

    struct Case {
        const char* name;
        bool found;
        uint32_t count;
        double start, end;
    };
    // A transform without samples is found, with count 0 and a zero range. The camera exists but
    // has no transform at or above it, so it gives the same result as a name that does not exist.
    const Case cases[] = {
        {"move", true, 3, 1.0, 2.0},
        {"move/shape", true, 3, 1.0, 2.0},  // the transform above the shape
        {"constant", true, 1, 1.0, 1.0},
        {"still", true, 0, 0.0, 0.0},
        {"cam", false, 0, 0.0, 0.0},
        {"nothing", false, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        AbcAnimationHeader header;
        // Every successful row expects another number, so the count must really have been written.
        header.m_sample_count = 99;
        EXPECT_EQ(AbcInput::get_animation_header(*m_handle, c.name, header), c.found) << c.name;
        // A failed lookup also clears the current object. The row "cam" follows a successful one,
        // so an object left over from "still" would show here.
        EXPECT_EQ(m_handle->is_object_valid(), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(header.m_sample_count, c.count) << c.name;
        EXPECT_EQ(header.m_start_time, c.start) << c.name;
        EXPECT_EQ(header.m_end_time, c.end) << c.name;
    }
    AbcAnimationHeader header;
    // The loop ended with a failed lookup, so "move" has to be made current again before the
    // evaluations.
    ASSERT_TRUE(AbcInput::get_animation_header(*m_handle, "move", header));
    EXPECT_TRUE(AbcInput::evaluate_pivot_data(*m_handle, 1.25, data));
    // 1.25 is halfway between the samples at 1.0 and 1.5, so 2 and 4 give 3. In the same way 1.75
    // lies between 4 and 6 and gives 5.
    EXPECT_EQ(data.m_transform.translation, RUzuzVec3<double>(3, 0, 0));
    EXPECT_TRUE(AbcInput::evaluate_pivot_matrix(*m_handle, 1.75, matrix));
    EXPECT_LT(matrix_distance(matrix, translation(5, 0, 0)), 1e-12);

    AbcPivotData first;
    // No time is passed, and the value returned is that of the first sample.
    EXPECT_TRUE(AbcInput::get_pivot_data(m_files, "move", first));
    EXPECT_EQ(first.m_transform.translation, RUzuzVec3<double>(2, 0, 0));
    AbcPivotData untouched;
    // The default is true, so false shows at the end that neither failed call, for an object
    // without a transform and for a missing archive, has reset the data.
    untouched.m_inherits = false;
    EXPECT_FALSE(AbcInput::get_pivot_data(m_files, "cam", untouched));
    EXPECT_FALSE(AbcInput::get_pivot_data(files_of({temp_path("missing.abc")}), "move", untouched));
    EXPECT_FALSE(untouched.m_inherits);
}

}  // namespace
