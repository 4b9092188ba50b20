/*
 * Checks how values attached to a curve mesh are accepted, stored, read and copied, first directly
 * and then through a tube laid over the same mesh. A test fills a mesh from TwoCurves, creates a
 * property that refers to it, hands over a values object with init, evaluates at a fragment and
 * compares. The fixture has five vertices, 0 to 2 on curve 0 and 3 to 4 on curve 1, and the item
 * counts in the tests follow from that. Unless a property is created as owning, the test itself
 * holds the values and must keep them alive while the property is evaluated.
 */
#include "curve_fixture.h"
#include "tube_fixture.h"

#include "qd_curve/curve_mesh_interpolate.h"
#include "qd_curve/curve_mesh_property.h"
#include "qd_resources/testing/resource_property_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace curve_fixture;
using resource_testing::values;

namespace {

typedef CurveMeshProperty P;

// One sampling for the whole program, returned by reference so that it can serve as a default
// argument. Properties built with it accept sample 0 and refuse sample 1.
const RUzuzTimeSampling& one_sample()
{
    static const RUzuzTimeSampling s_one(0.0);
    return s_one;
}

std::unique_ptr<P> property(const CurveMesh& mesh, const int32_t& kind, const ResourceProperty::Type& type,
                            const bool& owns = false, const RUzuzTimeSampling& sampling = one_sample())
{
    // The kind arrives as a plain integer and is cast here, so that tests can also pass a number
    // with no matching kind, such as 3.
    return std::make_unique<P>(mesh, static_cast<P::Type>(kind), type, 1, 1, 0, CoreString("p"), sampling, owns);
}

// n items of one value each, all v.
std::unique_ptr<ResourceProperty> same_items(const ResourceProperty::Type& type, const unsigned int& n, const double& v)
{
    // The inner braces build a vector holding the single value v, not a vector of length v: n = 5
    // and v = 2.0 give five items {2.0}.
    return values(type, std::vector<std::vector<double>>(n, {v}));
}

// The first component of one evaluation, read once as an integer and once as a double, with the
// number of components reported.
struct Result {
    unsigned int count = 0;
    long long integer = 0;
    double real = 0;
};

// Evaluates sample 0 twice, for long long and for double results, and expects both calls to report
// the same count. The arrays start at zero, so when nothing is written integer and real are 0, and
// a count of 0 has to be checked through count. The check is an EXPECT because a fatal ASSERT
// cannot be used in a function that returns a value.
Result evaluate(const GeometryProperty& p, const GeometryFragment& f)
{
    const CtxEval none;
    Result r;
    long long i[4] = {0, 0, 0, 0};
    double d[4] = {0, 0, 0, 0};
    r.count = p.evaluate(none, f, 0, i, nullptr, nullptr, nullptr, 4);
    EXPECT_EQ(p.evaluate(none, f, 0, d, nullptr, nullptr, nullptr, 4), r.count);
    r.integer = i[0];
    r.real = d[0];
    return r;
}

// Values reporting a fixed memory size.
class SizedValues : public ResourceProperty {
public:
    // The reported size is independent of the item count, so a memory total can be checked against
    // round figures such as 100 + 200.
    explicit SizedValues(const unsigned long long& size, const unsigned int& items) : m_size(size)
    {
        init(ResourceProperty::FLOAT_32, 1, items);
    }
    unsigned long long get_memory_size() const override { return m_size; }

private:
    unsigned long long m_size;
};

}  // namespace

// Every value type through the three kinds: the element read and converted
// for both result types; CHAR reads as INT_8, WCHAR as UINT_16, the two
// 64-bit types share the integer reader. Value types beyond 12 and kinds
// beyond 2 evaluate to nothing.
TEST(CurveProperty, ValueTypesAndKinds)
{
    // The stored number is given as a double; integer and real are what each result type must
    // yield for it.
    struct Case {
        ResourceProperty::Type type;
        double stored;
        long long integer;
        double real;
    };
    // The numbers sit where a wrong reader would show: 200 read as signed 8-bit gives -56, and 4e9
    // read as signed 32-bit gives -294967296. Fractions are cut toward zero, so -7.75 becomes -7.
    // The UINT_64 value is 2 to the power 63, whose bits read as signed are INT64_MIN, while 1e300
    // fits no 64-bit integer and is expected to give INT64_MIN too.
    const std::vector<Case> cases = {
        {ResourceProperty::INT_8, -5, -5, -5.0},
        {ResourceProperty::CHAR, -5, -5, -5.0},
        {ResourceProperty::UINT_8, 200, 200, 200.0},
        {ResourceProperty::INT_16, -300, -300, -300.0},
        {ResourceProperty::UINT_16, 60000, 60000, 60000.0},
        {ResourceProperty::WCHAR, 60000, 60000, 60000.0},
        {ResourceProperty::INT_32, -70000, -70000, -70000.0},
        {ResourceProperty::UINT_32, 4e9, 4000000000LL, 4e9},
        {ResourceProperty::INT_64, -5e12, -5000000000000LL, -5e12},
        {ResourceProperty::UINT_64, 9223372036854775808.0, INT64_MIN, 9223372036854775808.0},
        {ResourceProperty::FLOAT_16, 2.5, 2, 2.5},
        {ResourceProperty::FLOAT_32, -7.75, -7, -7.75},
        {ResourceProperty::FLOAT_64, 1e300, INT64_MIN, 1e300},
    };
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    struct Kind {
        int32_t kind;
        unsigned int items;
        GeometryFragment at;
    };
    // The first row names vertex 3 together with curve 0, to which that vertex does not belong:
    // the vertex id alone picks the item. The second row gives no vertex and so takes the
    // interpolating path.
    const std::vector<Kind> kinds = {{P::TYPE_VERTEX, 5, fragment(0, 0.5, 3)},
                                     {P::TYPE_VERTEX, 5, fragment(1, 0.5)},  // interpolated
                                     {P::TYPE_CURVE, 2, fragment(1, 0.5)},
                                     {P::TYPE_CONSTANT, 1, fragment(0, 0.5)}};
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(k.kind) + " " + ResourceProperty::get_type_name(c.type));
            auto p = property(mesh, k.kind, c.type);
            auto v = same_items(c.type, k.items, c.stored);
            ASSERT_TRUE(p->init(0, v.get()));
            const Result r = evaluate(*p, k.at);
            ASSERT_EQ(r.count, 1u);
            // Interpolated results pass through floating-point weights and need not equal the
            // stored number exactly, so for that row the count alone is checked.
            if (k.at.get_vertex_id() < k.items || k.kind != P::TYPE_VERTEX) {
                EXPECT_EQ(r.integer, c.integer);
                EXPECT_EQ(r.real, c.real);
            }
        }
    }
    // No evaluators: a value type past the table, a kind past the three.
    for (const int32_t kind : {0, 1, 2}) {
        auto p = property(mesh, kind, static_cast<ResourceProperty::Type>(13));
        EXPECT_EQ(evaluate(*p, fragment(0, 0.5, 0)).count, 0u);
    }
    auto unknown = property(mesh, 3, ResourceProperty::FLOAT_32);
    auto v = same_items(ResourceProperty::FLOAT_32, 5, 1.0);
    // The item count and value type would suit the mesh; the kind by itself makes init refuse.
    EXPECT_FALSE(unknown->init(0, v.get()));
    EXPECT_EQ(evaluate(*unknown, fragment(0, 0.5, 0)).count, 0u);
}

// What init keeps and refuses, and what evaluation gives for empty slots,
// unknown items, curves and samples.
TEST(CurveProperty, InitAndMissingValues)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    auto p = property(mesh, P::TYPE_VERTEX, ResourceProperty::FLOAT_32);
    // Five items match the five vertices. Of the others, one differs in its numbers, one in its
    // item count and one in its value type, so each refusal below has a single cause.
    auto good = same_items(ResourceProperty::FLOAT_32, 5, 2.0);
    auto other = same_items(ResourceProperty::FLOAT_32, 5, 3.0);
    auto short_values = same_items(ResourceProperty::FLOAT_32, 4, 2.0);
    auto wrong_type = same_items(ResourceProperty::INT_32, 5, 2.0);

    EXPECT_EQ(evaluate(*p, fragment(0, 0.5, 1)).count, 0u);  // empty slot
    ASSERT_TRUE(p->init(0, good.get()));
    EXPECT_FALSE(p->init(1, other.get()));  // no such sample
    // A wrong item count leaves the slot as it was, whereas the wrong value type tried next
    // empties it. The two refusals return the same false but differ in what can be read
    // afterwards, so the order of these calls matters.
    EXPECT_FALSE(p->init(0, short_values.get()));
    EXPECT_EQ(p->get_values_property(0), good.get());  // kept
    EXPECT_FALSE(p->init(0, wrong_type.get()));
    EXPECT_EQ(p->get_values_property(0), nullptr);  // cleared
    ASSERT_TRUE(p->init(0, other.get()));
    // Passing null clears the slot and reports false, so false does not mean that the previous
    // values are still there.
    EXPECT_FALSE(p->init(0, nullptr));
    EXPECT_EQ(p->get_values_property(0), nullptr);
    EXPECT_EQ(p->get_values_property(7), nullptr);

    // Per curve: the curve count; curves beyond the items read nothing.
    auto per_curve = property(mesh, P::TYPE_CURVE, ResourceProperty::FLOAT_32);
    // Five items suit the vertices but not the two curves.
    EXPECT_FALSE(per_curve->init(0, good.get()));
    auto two = values(ResourceProperty::FLOAT_32, {{4.0}, {6.0}});
    ASSERT_TRUE(per_curve->init(0, two.get()));
    EXPECT_EQ(evaluate(*per_curve, fragment(1, 0.5)).real, 6.0);
    // Curve index 2 is one past the last item, and evaluation must return 0 rather than read
    // beyond the two items.
    EXPECT_EQ(evaluate(*per_curve, fragment(2, 0.5)).count, 0u);

    // Constant: any count, item 0; values without items give nothing.
    auto constant = property(mesh, P::TYPE_CONSTANT, ResourceProperty::FLOAT_32);
    auto none = values(ResourceProperty::FLOAT_32, {});
    ASSERT_TRUE(constant->init(0, none.get()));
    EXPECT_EQ(evaluate(*constant, fragment(0, 0.5)).count, 0u);
    // The same four items that were refused per vertex are accepted here, since a constant has no
    // count to match. Primitive 9 does not exist, yet item 0 is still read because the primitive
    // plays no part.
    ASSERT_TRUE(constant->init(0, short_values.get()));
    EXPECT_EQ(evaluate(*constant, fragment(9, 0.5)).real, 2.0);
    double d[4];
    // Sample 3 lies beyond the single sample, which must give a count of 0.
    EXPECT_EQ(constant->evaluate(CtxEval(), fragment(0, 0.5), 3, d, nullptr, nullptr, nullptr, 4), 0u);

    // Per vertex, a fragment beyond the curves and without a vertex item.
    ASSERT_TRUE(p->init(0, good.get()));
    // Vertex 5 is one past the last item, so evaluation turns to interpolation, and there curve 2
    // does not exist either. The values had to be set again because the null above emptied the
    // slot.
    EXPECT_EQ(evaluate(*p, fragment(2, 0.5, 5)).count, 0u);
}

// A vertex item is read as it is; otherwise the values are interpolated
// along the curve at v, with v-derivatives only. The maximum count limits
// what is written.
TEST(CurveProperty, PerVertexValues)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    auto p = property(mesh, P::TYPE_VERTEX, ResourceProperty::FLOAT_64);
    // Two components per vertex: the first three pairs belong to curve 0, the last two to curve 1.
    auto v = values(ResourceProperty::FLOAT_64, {{0, 1}, {2, 3}, {6, 5}, {10, 20}, {30, 40}});
    ASSERT_TRUE(p->init(0, v.get()));
    const CtxEval none;
    double out[2], du[2], dv[2], dw[2];
    // Filling with -1 makes a derivative of 0 proof that it was written, not left over.
    for (double* a : {out, du, dv, dw}) a[0] = a[1] = -1;
    // Vertex 2 holds {6, 5}, which is returned whatever v is; the v of 0.3 has no influence and
    // the derivatives are zero.
    EXPECT_EQ(p->evaluate(none, fragment(0, 0.3, 2), 0, out, du, dv, dw, 8), 2u);
    EXPECT_EQ(out[0], 6.0);
    EXPECT_EQ(out[1], 5.0);
    EXPECT_EQ(dv[0], 0.0);
    EXPECT_EQ(du[1], 0.0);

    EXPECT_EQ(p->evaluate(none, fragment(1, 0.75, 99), 0, out, du, dv, dw, 8), 2u);
    double expected[2], expected_d[2];
    // The expected values come from the topology's own interpolation with the same stored and
    // result types. Since 0.75 is exact in float and double, the results can be compared for
    // equality.
    mesh.get_topology().interpolate_values<double, double>(*v, 1, 0.75f, expected, expected_d, 8);
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(out[1], expected[1]);
    EXPECT_EQ(dv[1], expected_d[1]);
    // Rules out that the comparison above passed merely because both derivatives were zero.
    EXPECT_NE(dv[1], 0.0);
    EXPECT_EQ(du[0], 0.0);
    EXPECT_EQ(dw[1], 0.0);

    // With a maximum of 1 the second component must stay at this marker, even though the item has
    // two.
    out[1] = -1;
    EXPECT_EQ(p->evaluate(none, fragment(1, 0.75, 99), 0, out, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(out[1], -1.0);
    long long integers[2] = {0, 0};
    // At v = 0 curve 0 starts at vertex 0, which holds {0, 1}. The second component is checked
    // because the array already holds 0 in the first.
    EXPECT_EQ(p->evaluate(none, fragment(0, 0.0), 0, integers, nullptr, nullptr, nullptr, 2), 2u);
    EXPECT_EQ(integers[1], 1);
}

// Owning properties delete their values once; copies of owning ones own
// copies; the memory figures.
TEST(CurveProperty, OwnershipCopiesAndMemory)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    const RUzuzTimeSampling two(2, 0.0, 1.0);
    auto owner = property(mesh, P::TYPE_CONSTANT, ResourceProperty::FLOAT_32, true, two);
    // An owning property takes over the raw pointer when init succeeds, so the test does not
    // delete it.
    ASSERT_TRUE(owner->init(0, new SizedValues(100, 1)));
    ResourceProperty* second = new SizedValues(200, 1);
    ASSERT_TRUE(owner->init(1, second));
    EXPECT_EQ(owner->get_memory_size(), sizeof(P) + 300);
    // Replacing a slot's values normally means deleting the old ones; with the same pointer that
    // would leave the slot dangling, so init has to notice the case.
    EXPECT_TRUE(owner->init(1, second));  // the same values again: kept, not deleted
    ResourceProperty* wrong = new SizedValues(1, 1);
    auto refused = property(mesh, P::TYPE_CONSTANT, ResourceProperty::INT_8, true, two);
    EXPECT_FALSE(refused->init(0, wrong));  // the caller keeps refused values
    delete wrong;

    auto copy = std::make_unique<P>(*owner);
    EXPECT_TRUE(copy->owns_values());
    ASSERT_NE(copy->get_values_property(1), nullptr);
    // Different addresses are essential: if both owners held one object, it would be deleted
    // twice.
    EXPECT_NE(copy->get_values_property(1), owner->get_values_property(1));
    EXPECT_EQ(copy->get_values_property(1)->get_item_count(), 1u);
    // The copy must still be readable once the original and its values are gone.
    owner.reset();
    EXPECT_EQ(copy->get_values_property(0)->get_value_type(), ResourceProperty::FLOAT_32);

    auto values_kept = same_items(ResourceProperty::FLOAT_32, 1, 1.0);
    auto viewer = property(mesh, P::TYPE_CONSTANT, ResourceProperty::FLOAT_32, false, two);
    ASSERT_TRUE(viewer->init(0, values_kept.get()));
    // Values that are merely referred to do not count toward the memory size.
    EXPECT_EQ(viewer->get_memory_size(), sizeof(P));
    const P view_copy(*viewer);
    // Copying a property that does not own its values copies the pointer, so both refer to
    // values_kept.
    EXPECT_EQ(view_copy.get_values_property(0), values_kept.get());

    PiecesTube tube;
    tube.set(mesh, {0, 1}, 1);
    const TubeMeshProperty tube_property(tube, *viewer);
    EXPECT_EQ(tube_property.get_memory_size(), sizeof(TubeMeshProperty) + 28);
    EXPECT_STREQ(P::class_info().get_name().get_data(), "CurveMeshProperty");
    EXPECT_STREQ(TubeMeshProperty::class_info().get_name().get_data(), "TubeMeshProperty");
    EXPECT_EQ(TubeMeshProperty::class_info().get_base(), &GeometryProperty::class_info());
}

// A tube property maps each tube primitive to its curve: per-curve items
// and per-vertex interpolation through get_curve_index, counts checked
// against the tube's curve mesh, the values only referred to.
TEST(CurveProperty, TubePropertiesThroughTheirCurves)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    PiecesTube tube;
    // The curves are listed in reverse, so that using the primitive number as a curve number
    // shows: primitive 2 belongs to curve 0 and must read 4, while there is no curve 2.
    tube.set(mesh, {1, 0}, 2);  // primitives 0, 1: curve 1; 2, 3: curve 0

    auto per_curve = property(mesh, P::TYPE_CURVE, ResourceProperty::INT_32);
    auto two = values(ResourceProperty::INT_32, {{4}, {6}});
    ASSERT_TRUE(per_curve->init(0, two.get()));
    // Kind and name come from the curve property, but its values do not, so the tube property
    // needs an init of its own.
    TubeMeshProperty t_curve(tube, *per_curve);
    EXPECT_EQ(t_curve.get_type(), TubeMeshProperty::TYPE_CURVE);
    EXPECT_EQ(&t_curve.get_mesh(), &tube);
    EXPECT_STREQ(t_curve.get_name().get_data(), "p");
    EXPECT_EQ(evaluate(t_curve, fragment(0, 0.5)).count, 0u);  // no values given yet
    ASSERT_TRUE(t_curve.init(0, per_curve->get_values_property(0)));
    EXPECT_EQ(t_curve.get_values_property(0), two.get());
    EXPECT_EQ(evaluate(t_curve, fragment(1, 0.5)).integer, 6);
    EXPECT_EQ(evaluate(t_curve, fragment(2, 0.5)).integer, 4);
    EXPECT_EQ(evaluate(t_curve, fragment(4, 0.5)).count, 0u);  // not a primitive of the tube

    auto per_vertex = property(mesh, P::TYPE_VERTEX, ResourceProperty::FLOAT_32);
    TubeMeshProperty t_vertex(tube, *per_vertex);
    auto four = same_items(ResourceProperty::FLOAT_32, 4, 1.0);
    // Four items against the five vertices of the curve mesh; the number of tube primitives does
    // not enter into it.
    EXPECT_FALSE(t_vertex.init(0, four.get()));
    auto wrong_type = same_items(ResourceProperty::INT_32, 5, 1.0);
    EXPECT_FALSE(t_vertex.init(0, wrong_type.get()));
    auto v = values(ResourceProperty::FLOAT_32, {{0}, {2}, {6}, {10}, {30}});
    ASSERT_TRUE(t_vertex.init(0, v.get()));
    // No vertex shortcut: vertex 2 is ignored, curve 0 interpolated at v.
    const CtxEval none;
    double out = 0, dv = 0, expected = 0, expected_d = 0;
    ASSERT_EQ(t_vertex.evaluate(none, fragment(3, 0.25, 2), 0, &out, nullptr, &dv, nullptr, 1), 1u);
    mesh.get_topology().interpolate_values<float, double>(*v, 0, 0.25f, &expected, &expected_d, 1);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(dv, expected_d);
    // Vertex 2 holds 6, so this fails if the vertex id were used after all.
    EXPECT_NE(out, 6.0);
    ASSERT_EQ(t_vertex.evaluate(none, fragment(0, 1.0), 0, &out, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(out, 30.0);  // curve 1's tip

    // A tube property copy refers to the same values.
    const TubeMeshProperty copy(t_vertex);
    EXPECT_EQ(copy.get_values_property(0), v.get());
}

// A deferred loader offers a sample's values on first use; a tube
// property's loader passes on its curve property's.
TEST(CurveProperty, DeferredLoading)
{
    TwoCurves curves;
    CurveMesh mesh;
    ASSERT_TRUE(curves.init(mesh));
    // It must own its values, because the loader below releases each new object into it.
    auto owner = property(mesh, P::TYPE_CURVE, ResourceProperty::FLOAT_32, true);
    struct Curve : GeometryProperty::LoadDataInfo {
        P* property = nullptr;
        int loads = 0;
    };
    auto info = std::make_unique<Curve>();
    // The unique_ptr gives up the data when the loader is registered, so this plain pointer is
    // kept to read the load counter later.
    Curve* curve_info = info.get();
    curve_info->property = owner.get();
    owner->set_deferred_loading(
        [](const unsigned int& sample, GeometryProperty::LoadDataInfo* i) {
            // The cast is valid because this function is registered together with a Curve object.
            Curve& c = static_cast<Curve&>(*i);
            ++c.loads;
            c.property->init(sample, values(ResourceProperty::FLOAT_32, {{1.5}, {2.5}}).release());
        },
        info.release());

    PiecesTube tube;
    tube.set(mesh, {1, 0}, 1);
    TubeMeshProperty t(tube, *owner);
    struct Tube : GeometryProperty::LoadDataInfo {
        TubeMeshProperty* tube = nullptr;
        const P* curve = nullptr;
    };
    auto tube_info = std::make_unique<Tube>();
    tube_info->tube = &t;
    tube_info->curve = owner.get();
    t.set_deferred_loading(
        [](const unsigned int& sample, GeometryProperty::LoadDataInfo* i) {
            Tube& l = static_cast<Tube&>(*i);
            // Asking the curve property for its values triggers its own loader if the slot is
            // still empty, so one request on the tube fills both properties.
            l.tube->init(sample, l.curve->get_values_property(sample));
        },
        tube_info.release());

    // The first evaluation runs the whole chain: tube loader, curve loader, init on the curve
    // property, init on the tube property. Primitive 0 maps to curve 1, hence the second item,
    // 2.5.
    EXPECT_EQ(evaluate(t, fragment(0, 0.5)).real, 2.5);  // curve 1
    EXPECT_EQ(curve_info->loads, 1);
    EXPECT_EQ(t.get_values_property(0), owner->get_values_property(0));
    EXPECT_EQ(evaluate(*owner, fragment(0, 0.5)).real, 1.5);
    // The curve property was filled through the tube, so evaluating it directly must not load
    // again.
    EXPECT_EQ(curve_info->loads, 1);
}
