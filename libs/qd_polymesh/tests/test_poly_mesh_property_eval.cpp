/*
 * Evaluates mesh properties at surface points and compares values and derivatives with numbers
 * worked out by hand. The helper property builds an owning property with one sample, fragment
 * names a primitive, its u and v and optionally a vertex, and evaluate asks for real and integer
 * results in one go. Result starts out filled with -7, so a test can tell what was left unwritten.
 * The tests go through storage types and kinds, corner and polygon indices, missing data, unknown
 * kinds and the limits of number conversion.
 */
#include "poly_mesh_property_fixture.h"

#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh_property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace property_fixture;
typedef ResourceProperty::Type VT;

const VT ALL_TYPES[] = {ResourceProperty::INT_8,   ResourceProperty::UINT_8,   ResourceProperty::INT_16,
                        ResourceProperty::UINT_16, ResourceProperty::INT_32,   ResourceProperty::UINT_32,
                        ResourceProperty::INT_64,  ResourceProperty::UINT_64,  ResourceProperty::FLOAT_16,
                        ResourceProperty::FLOAT_32, ResourceProperty::FLOAT_64, ResourceProperty::CHAR,
                        ResourceProperty::WCHAR};

struct Mesh {
    // Properties refer to this mesh and do not copy it, so a Mesh has to be declared before the
    // properties built on it.
    Mesh(poly_fixture::Input input = quad_and_triangle()) { poly_fixture::set(mesh, input); }
    PolyMesh mesh;
};

// A property of one sample holding values, owned.
std::unique_ptr<PolyMeshProperty> property(const PolyMesh& mesh, const PolyMeshProperty::Type& kind, const VT& type,
                                           const std::vector<std::vector<double>>& items,
                                           const std::vector<unsigned int>& indices = {})
{
    auto p = std::make_unique<PolyMeshProperty>(mesh, kind, type, 1, 1, 0, CoreString("p"), RUzuzTimeSampling(0.0),
                                                true);
    // The array is a mere view of the caller's vector, hence the const_cast; init_indices takes
    // its own copy, so the vector may go away afterwards.
    if (!indices.empty()) p->init_indices(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(indices.data()),
                                                                       unsigned(indices.size())));
    auto v = values(type, items);
    EXPECT_TRUE(p->init(0, v.get()));
    // The property owns the values from here on, and keeping the pointer would delete them twice.
    v.release();
    return p;
}

// One evaluation through the base, both result types.
struct Result {
    unsigned int n_real = 0, n_integer = 0;
    double value[4] = {-7, -7, -7, -7}, du[4] = {-7, -7, -7, -7}, dv[4] = {-7, -7, -7, -7}, dw[4] = {-7, -7, -7, -7};
    long long ivalue[4] = {-7, -7, -7, -7}, idu[4] = {-7, -7, -7, -7}, idv[4] = {-7, -7, -7, -7},
              idw[4] = {-7, -7, -7, -7};
};

Result evaluate(const GeometryProperty& p, const GeometryFragment& f, const unsigned int& max_count = 4)
{
    const CtxEval ctx;
    Result r;
    // Both calls go through the base class and fill separate arrays, so a wrong count in one
    // cannot hide behind the other.
    r.n_real = p.evaluate(ctx, f, 0, r.value, r.du, r.dv, r.dw, max_count);
    r.n_integer = p.evaluate(ctx, f, 0, r.ivalue, r.idu, r.idv, r.idw, max_count);
    return r;
}

// Vertex values 4 8 12 16 20 (one component), polygon values 7 and 9 (two),
// a constant (3, 5): every storage type holds them exactly.
TEST(PolyMeshPropertyEvaluation, EveryStorageTypeKindAndResultType)
{
    Mesh m;
    const std::vector<std::vector<double>> per_vertex{{4}, {8}, {12}, {16}, {20}};
    const std::vector<std::vector<double>> per_polygon{{7, 70}, {9, 90}};
    // On the quad the weights for v < u are 1 - u, u - v and v, so row one gives 0.25 * 4 + 0.5 *
    // 8 + 0.25 * 12 = 8, with du = 8 - 4 and dv = 12 - 8. For v >= u they are 1 - v, u and v - u
    // for corners 0, 2 and 3, with du = 12 - 16 and dv = 16 - 4. The triangle has vertices 1, 4
    // and 2, so its centre is (8 + 20 + 12) / 3. ~0u stands for no vertex.
    struct Case {
        const char* what;
        unsigned int primitive, vertex;
        double u, v;
        double value, du, dv;
    } vertex_cases[] = {
        {"quad v < u: corners 0 1 2, weights 0.25 0.5 0.25", 0, ~0u, 0.75, 0.25, 8, 4, 4},
        {"quad v > u: corners 0 2 3, weights 0.25 0.25 0.5", 0, ~0u, 0.25, 0.75, 12, -4, 12},
        {"quad diagonal: the row v >= u", 0, ~0u, 0.5, 0.5, 8, -4, 12},
        {"triangle centre: the mean", 1, ~0u, 1.0 / 3.0, 1.0 / 3.0, 40.0 / 3.0, 12, 4},
        {"vertex branch first", 1, 3, 0.5, 0.5, 16, 0, 0},
    };
    for (const VT& type : ALL_TYPES) {
        SCOPED_TRACE(ResourceProperty::get_type_name(type));
        auto vertex = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, type, per_vertex);
        for (const Case& c : vertex_cases) {
            SCOPED_TRACE(c.what);
            const Result r = evaluate(*vertex, fragment(c.primitive, c.u, c.v, c.vertex));
            ASSERT_EQ(r.n_real, 1u);
            ASSERT_EQ(r.n_integer, 1u);
            // The thirds at the triangle's centre cannot be held exactly, so the bound is
            // relative. The derivatives are plain differences of whole numbers and must match
            // exactly.
            EXPECT_NEAR(r.value[0], c.value, 2e-6 * c.value);
            EXPECT_EQ(r.ivalue[0], (long long)(c.value));
            EXPECT_EQ(r.du[0], c.du);
            EXPECT_EQ(r.dv[0], c.dv);
            EXPECT_EQ(r.idu[0], (long long)c.du);
            EXPECT_EQ(r.idv[0], (long long)c.dv);
            EXPECT_EQ(r.dw[0], 0.0);
            EXPECT_EQ(r.idw[0], 0);
            EXPECT_EQ(r.value[1], -7.0);  // nothing past n
        }
        auto polygon = property(m.mesh, PolyMeshProperty::TYPE_POLYGON, type, per_polygon);
        // A polygon value is the same across the whole primitive, so u and v have no effect and
        // the derivatives are written as 0.
        Result r = evaluate(*polygon, fragment(1, 0.2, 0.3));
        ASSERT_EQ(r.n_real, 2u);
        ASSERT_EQ(r.n_integer, 2u);
        EXPECT_EQ(r.value[0], 9.0);
        EXPECT_EQ(r.value[1], 90.0);
        EXPECT_EQ(r.ivalue[1], 90);
        EXPECT_EQ(r.du[1], 0.0);
        EXPECT_EQ(r.idv[1], 0);
        auto constant = property(m.mesh, PolyMeshProperty::TYPE_CONSTANT, type, {{3, 5}, {1, 1}});
        // A constant needs no primitive, so a cleared fragment will do. Item 0 is read, never (1,
        // 1), and the limit of 1 cuts off its second component 5.
        r = evaluate(*constant, GeometryFragment(), 1);
        ASSERT_EQ(r.n_real, 1u);
        EXPECT_EQ(r.value[0], 3.0);
        EXPECT_EQ(r.ivalue[0], 3);
        EXPECT_EQ(r.value[1], -7.0);
        EXPECT_EQ(r.dw[0], 0.0);

        // A cleared fragment reads nothing and writes nothing.
        for (const PolyMeshProperty* p : {vertex.get(), polygon.get()}) {
            // The constant is left out of this loop, as it does give a value for such a fragment.
            r = evaluate(*p, GeometryFragment());
            EXPECT_EQ(r.n_real, 0u);
            EXPECT_EQ(r.n_integer, 0u);
            EXPECT_EQ(r.value[0], -7.0);
            EXPECT_EQ(r.ivalue[0], -7);
        }
        // A max count of 0 writes nothing.
        for (const PolyMeshProperty* p : {vertex.get(), polygon.get(), constant.get()}) {
            r = evaluate(*p, fragment(1, 0.2, 0.3), 0);
            EXPECT_EQ(r.n_real + r.n_integer, 0u);
            EXPECT_EQ(r.value[0], -7.0);
        }
    }
}

TEST(PolyMeshPropertyEvaluation, IntegerResultsTruncateTowardZero)
{
    Mesh m;  // quad corners 0 1 2 at u 0.75, v 0.25: 0.25 a + 0.5 b + 0.25 c
    for (const VT type : {ResourceProperty::INT_8, ResourceProperty::INT_16, ResourceProperty::INT_32,
                          ResourceProperty::INT_64, ResourceProperty::FLOAT_16, ResourceProperty::FLOAT_32,
                          ResourceProperty::FLOAT_64})
        for (const double sign : {1.0, -1.0}) {
            SCOPED_TRACE(testing::Message() << ResourceProperty::get_type_name(type) << " " << sign);
            auto p = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, type,
                              {{sign * 1}, {sign * 3}, {sign * 4}, {0}, {0}});
            // 0.25 * 1 + 0.5 * 3 + 0.25 * 4 = 2.75 is exact in binary. The negative run tells
            // truncation from rounding down: -2.75 must become -2, not -3.
            const Result r = evaluate(*p, fragment(0, 0.75, 0.25));
            EXPECT_EQ(r.value[0], sign * 2.75);
            EXPECT_EQ(r.ivalue[0], (long long)(sign * 2));
        }
}

TEST(PolyMeshPropertyEvaluation, UnsignedDerivativesAreSignedDifferences)
{
    Mesh m;  // du on a triangle: corner 1 - corner 0, here 3 - 5
    for (const VT type : {ResourceProperty::UINT_8, ResourceProperty::UINT_16, ResourceProperty::UINT_32,
                          ResourceProperty::UINT_64, ResourceProperty::WCHAR}) {
        SCOPED_TRACE(ResourceProperty::get_type_name(type));
        // The triangle's corners 1, 4 and 2 hold 5, 3 and 1, so du = 3 - 5 and dv = 1 - 5.
        // Subtracting in unsigned 32-bit arithmetic would wrap -2 to 4294967294.
        auto p = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, type, {{0}, {5}, {1}, {0}, {3}});
        const Result r = evaluate(*p, fragment(1, 0.1, 0.1));
        EXPECT_EQ(r.du[0], -2.0);
        EXPECT_EQ(r.idu[0], -2);
        EXPECT_EQ(r.dv[0], -4.0);
        EXPECT_EQ(r.idv[0], -4);
    }
}

TEST(PolyMeshPropertyEvaluation, CornersReadTheirItems)
{
    // A pentagon cut into triangles: its corners come from the cut slots.
    poly_fixture::Input input;
    input.positions = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}};
    input.indices = {0, 1, 2, 3, 4};
    input.counts = {5};
    Mesh m(input);
    ASSERT_EQ(m.mesh.get_primitive_count(), 3u);
    const std::vector<std::vector<double>> per_vertex{{10}, {20}, {30}, {40}, {50}};
    auto plain = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, per_vertex);
    // Indexed: each corner slot names the item of the vertex two on.
    auto indexed = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, per_vertex,
                            {2, 3, 4, 0, 1});
    for (unsigned int primitive = 0; primitive < 3; ++primitive) {
        unsigned int slots[4];
        ASSERT_EQ(m.mesh.get_primitive_slots(primitive, slots), 3u);
        for (unsigned int corner = 0; corner < 3; ++corner) {
            // (0, 0), (1, 0) and (0, 1) put the full weight on corner 0, 1 or 2, so the result is
            // that corner's item alone.
            const double u = corner == 1 ? 1 : 0, v = corner == 2 ? 1 : 0;
            EXPECT_EQ(evaluate(*plain, fragment(primitive, u, v)).value[0], 10.0 * (slots[corner] + 1));
            // Slot s names item (s + 2) % 5; slot 3 names item 0 and reads 10. As the pentagon
            // lists its vertices in order, slot and vertex numbers agree here.
            EXPECT_EQ(evaluate(*indexed, fragment(primitive, u, v)).value[0], 10.0 * ((slots[corner] + 2) % 5 + 1));
        }
    }
}

TEST(PolyMeshPropertyEvaluation, IndexedPolygonValuesReadTheItemTheirIndexNames)
{
    // Polygon 0 reads item 2 and polygon 1 item 0. Taking the polygon number as the item number
    // would give 7 and 9 instead.
    Mesh m;  // polygon 0 the quad, 1 the triangle
    auto p = property(m.mesh, PolyMeshProperty::TYPE_POLYGON, ResourceProperty::FLOAT_32, {{7, 70}, {9, 90}, {11, 110}},
                      {2, 0});
    const struct {
        unsigned int primitive;
        double value, second;
    } cases[] = {{0, 11, 110}, {1, 7, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primitive);
        const Result r = evaluate(*p, fragment(c.primitive, 0.2, 0.3));
        ASSERT_EQ(r.n_real, 2u);
        EXPECT_EQ(r.value[0], c.value);
        EXPECT_EQ(r.value[1], c.second);
        EXPECT_EQ(r.ivalue[0], (long long)c.value);
        EXPECT_EQ(r.du[0], 0.0);
    }
}

TEST(PolyMeshPropertyEvaluation, ShortestItemAndMissingData)
{
    Mesh m;
    // Items of 3, 2 and 3 values at the quad's corners 0 1 2.
    auto p = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_64,
                      {{1, 2, 3}, {1, 2}, {1, 2, 3}, {1}, {1}});
    // v < u uses corners 0, 1 and 2 with 3, 2 and 3 values, and the shortest item sets the number
    // of components. A smaller max count then cuts further.
    EXPECT_EQ(evaluate(*p, fragment(0, 0.75, 0.25)).n_real, 2u);
    EXPECT_EQ(evaluate(*p, fragment(0, 0.75, 0.25), 1).n_integer, 1u);
    EXPECT_EQ(evaluate(*p, fragment(0, 0.25, 0.75)).n_real, 1u);  // corner 3 holds one value

    struct Case {
        const char* what;
        PolyMeshProperty::Type kind;
        std::vector<std::vector<double>> items;
        std::vector<unsigned int> indices;
        GeometryFragment at;
    } cases[] = {
        {"an index beyond the items", PolyMeshProperty::TYPE_VERTEX, {{1}, {2}}, {0, 1, 99, 1, 0, 1, 0},
         fragment(0, 0.75, 0.25)},
        {"a polygon's index beyond the items", PolyMeshProperty::TYPE_POLYGON, {{1}}, {0, 1}, fragment(1, 0.2, 0.2)},
        {"a constant without item 0", PolyMeshProperty::TYPE_CONSTANT, {}, {}, GeometryFragment()},
    };
    // init accepts these sets, as it checks how many indices there are and not where they point.
    // The range is checked at evaluation, and one bad corner, such as 99 in slot 2, voids the
    // whole result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto q = property(m.mesh, c.kind, ResourceProperty::FLOAT_32, c.items, c.indices);
        const Result r = evaluate(*q, c.at);
        EXPECT_EQ(r.n_real + r.n_integer, 0u);
        EXPECT_EQ(r.value[0], -7.0);
    }
    // A sample that holds no values (never set, or emptied) reads nothing.
    for (const PolyMeshProperty::Type kind :
         {PolyMeshProperty::TYPE_VERTEX, PolyMeshProperty::TYPE_POLYGON, PolyMeshProperty::TYPE_CONSTANT}) {
        PolyMeshProperty empty(m.mesh, kind, ResourceProperty::FLOAT_32, 1, 1, 0, CoreString("e"),
                               RUzuzTimeSampling(0.0), true);
        // The fragment names a primitive, u and v and a vertex, so nothing but the missing values
        // can stop the read.
        EXPECT_EQ(evaluate(empty, fragment(0, 0.5, 0.25, 1)).n_real, 0u);
    }
}

TEST(PolyMeshPropertyEvaluation, NoEvaluatorForAnUnknownKindOrType)
{
    Mesh m;
    for (const int kind : {0, 1, 2, 3, -1})
        for (const int type : {9, 13, -1}) {
            // Type 9 with kinds 0 to 2 is a valid pair and does have an evaluator, so it is
            // skipped.
            if (kind <= 2 && kind >= 0 && type == 9) continue;
            SCOPED_TRACE(testing::Message() << kind << " " << type);
            PolyMeshProperty p(m.mesh, PolyMeshProperty::Type(kind), VT(type), 1, 1, 0, CoreString("x"),
                               RUzuzTimeSampling(0.0), false);
            auto v = items(VT(9), 5);
            // The result of init is ignored on purpose: accepted or not, the evaluations below
            // must return 0. The property borrows the values, so v has to live until they are
            // done.
            p.init(0, v.get());
            EXPECT_EQ(evaluate(p, fragment(0, 0.5, 0.25, 1)).n_real, 0u);
            EXPECT_EQ(evaluate(p, fragment(0, 0.5, 0.25, 1)).n_integer, 0u);
        }
}

TEST(PolyMeshPropertyEvaluation, ConversionsAtTheEdges)
{
    Mesh m;
    // Half floats read exactly as the table's floats of their bits.
    const uint16_t bits[] = {0x3555, 0x7BFF, 0x0001, 0xC200};
    for (const PolyMeshProperty::Type kind : {PolyMeshProperty::TYPE_POLYGON, PolyMeshProperty::TYPE_CONSTANT}) {
        PolyMeshProperty p(m.mesh, kind, ResourceProperty::FLOAT_16, 4, 4, 0, CoreString("h"), RUzuzTimeSampling(0.0),
                           true);
        auto v = std::make_unique<ResourceProperty>();
        v->init(ResourceProperty::FLOAT_16, 4, 2);
        // The same four codes stand in both items, because the polygon kind reads item 1 and the
        // constant kind item 0. They are stored as raw bits, without a conversion from double.
        const uint16_t both[] = {bits[0], bits[1], bits[2], bits[3], bits[0], bits[1], bits[2], bits[3]};
        v->set_values(both);
        ASSERT_TRUE(p.init(0, v.release()));
        const Result r = evaluate(p, fragment(1, 0.1, 0.1));
        ASSERT_EQ(r.n_real, 4u);
        for (unsigned int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.value[k], double(RUzuzHalfFloatConverter::convert_half_to_float(bits[k])));
            EXPECT_EQ(r.ivalue[k], (long long)RUzuzHalfFloatConverter::convert_half_to_float(bits[k]));
        }
    }
    // Integer results of NaN or beyond 64 bits are the smallest 64-bit integer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last literal has no exact double and rounds up to 2^63, one more than the largest 64-bit
    // integer, so it is out of range as well.
    auto reals = property(m.mesh, PolyMeshProperty::TYPE_CONSTANT, ResourceProperty::FLOAT_64,
                          {{nan, 1e30, -1e30, 9223372036854775807.0}});
    Result r = evaluate(*reals, GeometryFragment());
    for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(r.ivalue[k], INT64_MIN) << k;
    auto floats = property(m.mesh, PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32,
                           {{nan}, {1e30}, {1}, {1}, {1}});
    // Corner 0 is NaN, which carries through the weighted sum and through du = corner 1 - corner
    // 0, so both integer results end at the minimum.
    r = evaluate(*floats, fragment(0, 0.75, 0.25));
    EXPECT_EQ(r.ivalue[0], INT64_MIN);
    EXPECT_EQ(r.idu[0], INT64_MIN);
    EXPECT_TRUE(std::isnan(r.value[0]));
    // 64-bit integers: the bits unchanged, the real value as the stored sign says.
    for (const PolyMeshProperty::Type kind : {PolyMeshProperty::TYPE_POLYGON, PolyMeshProperty::TYPE_CONSTANT}) {
        for (const VT type : {ResourceProperty::INT_64, ResourceProperty::UINT_64}) {
            PolyMeshProperty p(m.mesh, kind, type, 1, 1, 0, CoreString("w"), RUzuzTimeSampling(0.0), true);
            auto v = std::make_unique<ResourceProperty>();
            v->init(type, 1, 2);
            // All bits set is -1 as a signed number and 2^64 - 1 as an unsigned one. The integer
            // result returns the bits, hence -1 for both types, while the real result depends on
            // the stored type; the literal below rounds to 2^64 as a double.
            const uint64_t all = ~0ull;
            const uint64_t stored[] = {all, all};
            v->set_values(stored);
            ASSERT_TRUE(p.init(0, v.release()));
            r = evaluate(p, fragment(1, 0.1, 0.1));
            EXPECT_EQ(r.ivalue[0], -1);
            EXPECT_EQ(r.value[0], type == ResourceProperty::INT_64 ? -1.0 : 18446744073709551615.0);
        }
    }
}

TEST(PolyMeshPropertyEvaluation, ConstantCallbacksAreSharedByValueType)
{
    // CHAR reads as INT_8, WCHAR as UINT_16, and both 64-bit types share the
    // integer callback.
    struct Probe : GeometryProperty {
        // Probe exists to give the callback template a class to be built on. The checks compare
        // callback addresses and evaluate nothing, so returning no values is enough.
        Probe() : GeometryProperty(CoreString(), RUzuzTimeSampling(0.0), ResourceProperty::INT_8, 1, 1, 0) {}
        const ResourceProperty* get_sample_values(const unsigned int&) const { return nullptr; }
    };
    auto pair = [](const VT& t) { return constant_property_callbacks<Probe>(t); };
    EXPECT_EQ(pair(ResourceProperty::CHAR).integer, pair(ResourceProperty::INT_8).integer);
    EXPECT_EQ(pair(ResourceProperty::CHAR).real, pair(ResourceProperty::INT_8).real);
    EXPECT_EQ(pair(ResourceProperty::WCHAR).real, pair(ResourceProperty::UINT_16).real);
    EXPECT_EQ(pair(ResourceProperty::UINT_64).integer, pair(ResourceProperty::INT_64).integer);
    // The real callbacks must differ, since the sign of the stored type decides the value, as with
    // all bits set in the test above.
    EXPECT_NE(pair(ResourceProperty::UINT_64).real, pair(ResourceProperty::INT_64).real);
    // An unknown type gets null callbacks instead of those of some other type.
    EXPECT_EQ(pair(VT(13)).integer, nullptr);
    EXPECT_EQ(pair(VT(-1)).real, nullptr);
}

} // namespace
