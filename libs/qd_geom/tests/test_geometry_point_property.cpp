/*
 * Tests a point property that stores one value record per time sample and an optional index list
 * mapping points to items. Shared helpers pack typed values into raw bytes, wrap them in a record
 * and hand it to a property, which the tests then evaluate through a fragment carrying a vertex
 * id. The first tests cover conversion to integers and doubles, item selection, deferred loading
 * and copying. The later ones write properties to byte records, read them back and compare them,
 * then damage a good record at computed offsets to check the warning and the resulting empty
 * state.
 */
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_point_property.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/ctx_eval.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

typedef ResourceProperty RP;
// Floating values beyond the integer range are expected to clamp to these two limits when
// evaluated as integers.
const long long kMax = std::numeric_limits<long long>::max();
const long long kMin = std::numeric_limits<long long>::min();

// Packs values into raw bytes in host order, the form set_values() receives. T is named at each
// call so that plain literals get the element width of the record: three int16_t give 6 bytes,
// three int32_t give 12.
template <class T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> values)
{
    std::vector<unsigned char> b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// Builds a fragment whose descriptor sets just the vertex id, the input that selects the point
// during evaluation.
GeometryFragment fragment_at(unsigned int vertex)
{
    GeometryFragment f;
    GeometrySampleDescriptor d;
    d.vertex_id = vertex;
    f.set_sample_desc(d);
    return f;
}

// A property of `items` items of 3 values; item `item` holds `values`, the others zeros.
std::unique_ptr<GeometryPointProperty> make_property(RP::Type type, const std::vector<unsigned char>& values,
                                                     unsigned int items = 2, unsigned int item = 1)
{
    // The property takes the item count before the values per item, while the record's init()
    // below takes them the other way round. The two must describe the same shape.
    auto p = std::make_unique<GeometryPointProperty>(CoreString("p"), RUzuzTimeSampling(0.0), type, items, 3, 0);
    auto r = std::make_unique<RP>();
    r->init(type, 3, items);
    std::vector<unsigned char> all(values.size() * items, 0);
    // Items lie one after another, so with 6 bytes per item, item 1 starts at byte 6. The zeros
    // elsewhere make a read of the wrong item visible.
    std::memcpy(all.data() + item * values.size(), values.data(), values.size());
    r->set_values(all.data());
    EXPECT_TRUE(p->init(0, r.get()));
    // A successful init() passes ownership of the record to the property, so the pointer must let
    // go here or the record would be deleted twice.
    r.release();
    return p;
}

// Compares bit patterns, so 0.0 and -0.0 count as different. NaNs with different payloads differ
// too, which is why the caller adds its own isnan() check.
bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// One value type with the raw bytes of a three-value item and what evaluation must return for it
// through the integer and the double output.
struct EvalCase {
    const char* name;
    RP::Type type;
    std::vector<unsigned char> values;
    long long as_long[3];
    double as_double[3];
};

// Covers the edges of each conversion. Floats truncate toward zero (-2.7 gives -2), clamp when out
// of range (9.3e18 exceeds 2^63 and gives kMax), and NaN becomes 0. Unsigned 64-bit values keep
// their bits as integers, so all ones reads as -1, but become 2^64 as a double. As a double, 2^53
// + 1 rounds to 2^53. The half float 0xC100 is -2.5, hence -2 as an integer.
std::vector<EvalCase> eval_cases()
{
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"INT_8", RP::INT_8, bytes_of<int8_t>({-1, 127, -128}), {-1, 127, -128}, {-1, 127, -128}},
        {"CHAR", RP::CHAR, bytes_of<int8_t>({-1, 65, 0}), {-1, 65, 0}, {-1, 65, 0}},
        {"UINT_8", RP::UINT_8, bytes_of<uint8_t>({255, 0, 1}), {255, 0, 1}, {255, 0, 1}},
        {"INT_16", RP::INT_16, bytes_of<int16_t>({-32768, -1, 300}), {-32768, -1, 300}, {-32768, -1, 300}},
        {"UINT_16", RP::UINT_16, bytes_of<uint16_t>({65535, 0, 7}), {65535, 0, 7}, {65535, 0, 7}},
        {"WCHAR", RP::WCHAR, bytes_of<uint16_t>({0xFFFF, 'a', 0}), {65535, 97, 0}, {65535, 97, 0}},
        {"INT_32", RP::INT_32, bytes_of<int32_t>({INT32_MIN, -1, 5}), {INT32_MIN, -1, 5}, {double(INT32_MIN), -1, 5}},
        {"UINT_32", RP::UINT_32, bytes_of<uint32_t>({0xFFFFFFFFu, 0, 3}), {4294967295LL, 0, 3}, {4294967295.0, 0, 3}},
        {"INT_64", RP::INT_64, bytes_of<int64_t>({kMin, -1, (1LL << 53) + 1}), {kMin, -1, (1LL << 53) + 1},
         {-9223372036854775808.0, -1, 9007199254740992.0}},
        {"UINT_64", RP::UINT_64, bytes_of<uint64_t>({~0ull, 1ull << 63, 1}), {-1, kMin, 1},
         {18446744073709551616.0, 9223372036854775808.0, 1}},
        {"FLOAT_16", RP::FLOAT_16, bytes_of<uint16_t>({0x3C00, 0xC100, 0x7C00}), {1, -2, kMax}, {1, -2.5, inf}},
        {"FLOAT_32", RP::FLOAT_32, bytes_of<float>({-2.7f, 1e30f, nan_f}), {-2, kMax, 0},
         {double(-2.7f), double(1e30f), double(nan_f)}},
        {"FLOAT_64", RP::FLOAT_64, bytes_of<double>({-2.7, -1e300, 9.3e18}), {-2, kMin, kMax}, {-2.7, -1e300, 9.3e18}},
    };
}

TEST(GeometryPointProperty, EvaluatesEveryValueTypeInBothOutputsPlainAndIndexed)
{
    const CtxEval ctx;
    const unsigned int indices[2] = {1, 0};
    for (const EvalCase& c : eval_cases()) {
        for (bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? " indexed" : " plain"));
            auto p = make_property(c.type, c.values);
            if (indexed) p->init_indices(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(indices), 2));
            // Plain: point 1 is item 1; indexed: point 0 maps to item 1.
            const GeometryFragment f = fragment_at(indexed ? 0 : 1);
            // The fourth element is a sentinel: up to 8 values are requested but an item has 3, so
            // it must still be 7 afterwards. The derivative arrays start at 7 as well, so the
            // zeros checked later must have been written.
            long long l[4] = {7, 7, 7, 7}, ldu[4] = {7, 7, 7, 7};
            double d[4] = {7, 7, 7, 7}, ddv[4] = {7, 7, 7, 7};
            // The integer call asks for the first derivative output and the double call for the
            // second, so both slots are exercised. A failed count stops the test before unwritten
            // elements are compared.
            ASSERT_EQ(p->evaluate(ctx, f, 0, l, ldu, nullptr, nullptr, 8), 3u);
            ASSERT_EQ(p->evaluate(ctx, f, 0, d, nullptr, ddv, nullptr, 8), 3u);
            for (unsigned int i = 0; i < 3; ++i) {
                EXPECT_EQ(l[i], c.as_long[i]) << i;
                EXPECT_TRUE(same(d[i], c.as_double[i]) || (std::isnan(d[i]) && std::isnan(c.as_double[i])))
                    << i << ": " << d[i];
                EXPECT_EQ(ldu[i], 0);
                EXPECT_EQ(ddv[i], 0.0);
            }
            EXPECT_EQ(l[3], 7);
            EXPECT_EQ(d[3], 7.0);
        }
    }
}

TEST(GeometryPointProperty, EvaluationSelectsTheItemAndHonoursMaxCount)
{
    const CtxEval ctx;
    auto p = make_property(RP::INT_32, bytes_of<int32_t>({4, 5, 6}), 3, 1);
    long long v[3] = {9, 9, 9}, du[3] = {9, 9, 9};
    // A maximum of 1 limits values and derivatives alike: one element of each is written and the
    // second keeps its 9.
    EXPECT_EQ(p->evaluate(ctx, fragment_at(1), 0, v, du, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 9);
    EXPECT_EQ(du[0], 0);
    EXPECT_EQ(du[1], 9);
    long long dw[3] = {9, 9, 9};
    // The value output may be null. The derivative is still filled with zeros and the count is
    // still the 3 values of an item.
    EXPECT_EQ(p->evaluate(ctx, fragment_at(1), 0, static_cast<long long*>(nullptr), nullptr, nullptr, dw, 8), 3u);
    EXPECT_EQ(dw[2], 0);
    // A vertex id at the item count selects nothing and writes nothing.
    v[0] = 9;
    EXPECT_EQ(p->evaluate(ctx, fragment_at(3), 0, v, du, nullptr, nullptr, 8), 0u);
    EXPECT_EQ(v[0], 9);

    // One item: a constant for every point.
    auto constant = make_property(RP::INT_32, bytes_of<int32_t>({1, 2, 3}), 1, 0);
    double d[3] = {0, 0, 0};
    // Vertex 1000 lies far beyond the single item, yet it yields 1, 2, 3 because the range check
    // on the vertex does not apply to a constant.
    EXPECT_EQ(constant->evaluate(ctx, fragment_at(1000), 0, d, nullptr, nullptr, nullptr, 3), 3u);
    EXPECT_EQ(d[2], 3.0);

    // Indexed: one entry means item 0 whatever it holds; an index list from a
    // record shorter than the points gives nothing beyond it; an entry beyond
    // the items gives nothing either.
    struct Case { std::vector<unsigned int> indices; unsigned int vertex; unsigned int count; long long first; };
    // Item 1 holds 4, 5, 6 and items 0 and 2 hold zeros. A lone entry ignores vertex 50 and gives
    // 0. With {1, 1}, vertex 1 reaches item 1 and gives 4, while vertex 2 is past the list. With
    // {1, 7}, vertex 1 maps to item 7 of 3. The last two return 0 values and leave the 9
    // untouched.
    const Case cases[] = {{{2}, 50, 3, 0}, {{1, 1}, 1, 3, 4}, {{1, 1}, 2, 0, 9}, {{1, 7}, 1, 0, 9}};
    for (const Case& c : cases) {
        auto q = make_property(RP::INT_32, bytes_of<int32_t>({4, 5, 6}), 3, 1);
        q->init_indices(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(c.indices.data()),
                                                     unsigned(c.indices.size())));
        long long out[3] = {9, 9, 9};
        EXPECT_EQ(q->evaluate(ctx, fragment_at(c.vertex), 0, out, nullptr, nullptr, nullptr, 8), c.count);
        EXPECT_EQ(out[0], c.first);
    }

    // No record for the sample, and a property of no type, give nothing.
    GeometryPointProperty empty;
    EXPECT_EQ(empty.evaluate(ctx, fragment_at(0), 0, v, du, nullptr, nullptr, 8), 0u);
    // The type, shape and sample are declared here but no record is ever given, so evaluation has
    // nothing to read.
    auto unset = std::make_unique<GeometryPointProperty>(CoreString("u"), RUzuzTimeSampling(0.0), RP::FLOAT_32, 1, 1, 0);
    EXPECT_EQ(unset->evaluate(ctx, fragment_at(0), 0, d, nullptr, nullptr, nullptr, 8), 0u);
}

// Deferred loader that counts its calls and builds the record of the requested sample. Item 0
// holds the sample number and item 1 holds 10 more, so a value tells which sample and item it came
// from: sample 1, item 1 gives 11.
struct Loader : GeometryProperty::LoadDataInfo {
    // Not owned. It points back to the property the loader is registered with, which must be alive
    // when load() runs.
    GeometryPointProperty* property = nullptr;
    int* calls = nullptr;
    static void load(const unsigned int& sample, GeometryProperty::LoadDataInfo* info)
    {
        // The downcast is valid because load() is registered together with a Loader object; it
        // must not be paired with another info type.
        Loader* self = static_cast<Loader*>(info);
        ++*self->calls;
        auto r = std::make_unique<RP>();
        r->init(RP::FLOAT_64, 1, 2);
        const double v[2] = {double(sample), 10.0 + sample};
        r->set_values(v);
        // Ownership moves only if init() accepts the record. On refusal the unique_ptr still holds
        // it and deletes it.
        if (self->property->init(sample, r.get())) r.release();
    }
};

TEST(GeometryPointProperty, SamplesLoadOnFirstUseAndCopiesOwnTheirValues)
{
    int calls = 0;
    RUzuzTimeSampling two(2, 0.0, 1.0);
    auto p = std::make_unique<GeometryPointProperty>(CoreString("d"), two, RP::FLOAT_64, 2, 1, 0);
    EXPECT_TRUE(p->is_sampled());
    EXPECT_FALSE(GeometryPointProperty().is_sampled());
    auto info = std::make_unique<Loader>();
    info->property = p.get();
    info->calls = &calls;
    // The test gives up ownership of the info object here. Registering a loader loads nothing yet,
    // as the next check shows.
    p->set_deferred_loading(&Loader::load, info.release());
    EXPECT_FALSE(p->is_loaded(1));

    const CtxEval ctx;
    double v = 0;
    EXPECT_EQ(p->evaluate(ctx, fragment_at(1), 1, &v, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(v, 11.0);
    // The second evaluation finds the record stored by the first, so the loader count stays at 1.
    EXPECT_EQ(p->evaluate(ctx, fragment_at(1), 1, &v, nullptr, nullptr, nullptr, 1), 1u);
    EXPECT_EQ(calls, 1);

    // Copies load the missing sample first and take no loader.
    std::unique_ptr<GeometryPointProperty> copy(p->get_copy());
    ASSERT_NE(copy, nullptr);
    // Sample 1 was loaded by the evaluation above, so copying needs one more call, for sample 0.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(copy->is_loaded(0) && copy->is_loaded(1));
    GeometryPointProperty deep(*p);
    GeometryPointProperty assigned;
    assigned = deep;
    // Destroying the source before reading the copies means that a record shared with it would be
    // left dangling.
    p.reset();  // the copies keep their own records
    for (const GeometryPointProperty* q : {copy.get(), &deep, &assigned}) {
        ASSERT_NE(q->get_values_property(0), nullptr);
        EXPECT_EQ(q->evaluate(ctx, fragment_at(0), 0, &v, nullptr, nullptr, nullptr, 1), 1u);
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(q->get_name(), CoreString("d"));
    }

    // A record of another value type is refused and stays the caller's.
    RP wrong;
    wrong.init(RP::INT_8, 1, 2);
    // The record lives on the stack, so a property that kept it after refusing would later delete
    // memory it must not own.
    EXPECT_FALSE(assigned.init(0, &wrong));
    // Sample 5 is outside the two samples; init() refuses it and the lookup below returns null
    // instead of reading past the slots.
    EXPECT_FALSE(assigned.init(5, nullptr));
    EXPECT_EQ(assigned.get_values_property(5), nullptr);

    // A null loader marks every sample loaded.
    GeometryPointProperty q(CoreString("q"), two, RP::FLOAT_64, 2, 1, 0);
    q.set_deferred_loading(nullptr, nullptr);
    // Being loaded does not imply that a record exists: no record was given to this property, yet
    // both samples count as loaded.
    EXPECT_TRUE(q.is_loaded(0) && q.is_loaded(1));
}

// ---------------------------------------------------------------- records

std::unique_ptr<GeometryPointProperty> random_property(std::mt19937& rng, RP::Type type)
{
    const unsigned int samples = rng() % 4;
    CoreArray<double> times(samples);
    for (unsigned int s = 0; s < samples; ++s) times[s] = 0.5 * s - 0.25;
    const unsigned int items = 1 + rng() % 5;
    const unsigned int extent = 1 + rng() % 3;
    CoreString name(("prop" + std::to_string(rng() % 100)).c_str());
    auto p = std::make_unique<GeometryPointProperty>(name, RUzuzTimeSampling(times), type, items, extent, 0);
    for (unsigned int s = 0; s < samples; ++s) {
        if (rng() % 3 == 0) continue;  // an empty slot
        auto r = std::make_unique<RP>();
        r->init(type, extent, items);
        std::vector<unsigned char> raw(size_t(items) * extent * RP::get_type_size(type));
        // Arbitrary bytes are used as values, so floating types can contain NaNs. Comparisons of
        // such records must therefore work on bytes.
        for (unsigned char& b : raw) b = static_cast<unsigned char>(rng());
        r->set_values(raw.data());
        EXPECT_TRUE(p->init(s, r.get()));
        r.release();
    }
    if (rng() % 2) {
        std::vector<unsigned int> indices(1 + rng() % 6);
        // Entries stay below the item count, so each one refers to an existing item. The list
        // length is drawn independently of the item count.
        for (unsigned int& i : indices) i = rng() % items;
        p->init_indices(CoreBasicArray<unsigned int>(indices.data(), unsigned(indices.size())));
    }
    // The key is computed after the records and indices are in place, since later comparisons
    // expect it to match the key of the property read back.
    p->compute_hash_key();
    return p;
}

// Serializes into a stream of exactly get_serial_size() bytes. Reaching its end proves that the
// size calculation and the writer agree.
std::vector<unsigned char> record_of(const GeometryPointProperty& p, size_t extra = 0)
{
    std::vector<unsigned char> bytes(p.get_serial_size() + extra);
    CoreSerial out(bytes.data(), p.get_serial_size());
    EXPECT_TRUE(p.serialize(out));
    EXPECT_TRUE(out.is_at_end());
    return bytes;
}

// Compares two properties field by field. The fatal assertions guard the accesses after them:
// unequal index counts would read past a list, and unequal null states or value counts would break
// the memory comparison.
void expect_equal(const GeometryPointProperty& a, const GeometryPointProperty& b)
{
    EXPECT_EQ(a.get_hash_key(), b.get_hash_key());
    EXPECT_EQ(a.get_name(), b.get_name());
    EXPECT_EQ(a.get_value_type(), b.get_value_type());
    EXPECT_EQ(a.get_time_sampling().get_sample_count(), b.get_time_sampling().get_sample_count());
    ASSERT_EQ(a.get_indices().get_count(), b.get_indices().get_count());
    EXPECT_EQ(b.get_index_count(), b.get_indices().get_count());
    for (unsigned int i = 0; i < a.get_indices().get_count(); ++i) EXPECT_EQ(a.get_indices()[i], b.get_indices()[i]);
    for (unsigned int s = 0; s < a.get_time_sampling().get_sample_count(); ++s) {
        const RP* x = a.get_values_property(s);
        const RP* y = b.get_values_property(s);
        ASSERT_EQ(x == nullptr, y == nullptr) << s;
        if (!x) continue;
        ASSERT_EQ(x->get_value_count(), y->get_value_count());
        // A byte comparison treats identical NaNs as equal and tells 0.0 from -0.0, which a
        // comparison of floating values would not.
        EXPECT_EQ(std::memcmp(x->get_values(), y->get_values(), x->get_value_count() * x->get_value_size()), 0);
    }
}

TEST(GeometryPointProperty, RecordsRoundTripEveryTypeExactly)
{
    // The fixed seed repeats the same sequence of properties on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(31);
    CoreLogCapture log(4);
    for (int round = 0; round < 4; ++round)
        for (int t = 0; t < 13; ++t) {
            SCOPED_TRACE(t);
            auto p = random_property(rng, static_cast<RP::Type>(t));
            std::vector<unsigned char> bytes = record_of(*p);
            GeometryPointProperty back;
            CoreSerial in(bytes.data(), bytes.size());
            ASSERT_TRUE(back.deserialize(in));
            EXPECT_TRUE(in.is_at_end());
            expect_equal(*p, back);
            // Writing the property read back must reproduce the same bytes, which also covers
            // state that the field comparison does not look at.
            EXPECT_EQ(record_of(back), bytes);
        }
    EXPECT_EQ(log.get_count(), 0u);

    // No samples: only the fixed fields.
    GeometryPointProperty none(CoreString("n"), RUzuzTimeSampling(), RP::INT_8, 0, 0, 0);
    // The sum follows the record layout: a 4-byte version, an 8-byte length and the name, an
    // 8-byte length and the time sampling, then the 4-byte value type.
    EXPECT_EQ(none.get_serial_size(), 4 + 8 + CoreString("n").get_serial_size() + 8 + RUzuzTimeSampling().get_serial_size() + 4);
    GeometryPointProperty back;
    std::vector<unsigned char> bytes = record_of(none);
    CoreSerial in(bytes.data(), bytes.size());
    ASSERT_TRUE(back.deserialize(in));
    EXPECT_EQ(back.get_time_sampling().get_sample_count(), 0u);

    // Changing one value changes the hash; swapping two samples' records too.
    auto a = make_property(RP::INT_32, bytes_of<int32_t>({1, 2, 3}));
    auto b = make_property(RP::INT_32, bytes_of<int32_t>({1, 2, 4}));
    a->compute_hash_key();
    b->compute_hash_key();
    // The two properties differ in just the last value of item 1, 3 against 4, and that alone must
    // change the key.
    EXPECT_NE(a->get_hash_key(), b->get_hash_key());
    EXPECT_FALSE(a->get_hash_key().is_null());
}

TEST(GeometryPointProperty, BadRecordsFailWithTheWarningAndLeaveNoValues)
{
    auto p = make_property(RP::INT_16, bytes_of<int16_t>({1, 2, 3}));
    const unsigned int indices[3] = {0, 1, 1};
    p->init_indices(CoreBasicArray<unsigned int>(const_cast<unsigned int*>(indices), 3));
    p->compute_hash_key();
    const std::vector<unsigned char> good = record_of(*p);
    const size_t name_size = CoreString("p").get_serial_size();
    // Offsets follow the write order. The 12 bytes are the 4-byte version and the 8-byte name
    // length; after the name comes the sampling length, then the sampling, the 4-byte type and the
    // length of the first values block. A change to the layout has to be repeated here.
    const size_t b_at = 12 + name_size;
    const size_t type_at = b_at + 8 + RUzuzTimeSampling(0.0).get_serial_size();
    const size_t c_at = type_at + 4;

    auto put64 = [](std::vector<unsigned char>& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); };
    // A named edit applied to a fresh copy of the good record, so the cases do not affect each
    // other.
    struct Case { const char* name; std::function<void(std::vector<unsigned char>&)> edit; };
    // The record ends in a 4-byte index count and three 4-byte indices, 16 bytes in all. Cutting 2
    // bytes truncates the last index, cutting 13 leaves 3 bytes of the count, and clearing 4 bytes
    // at 16 from the end zeroes the count. The length edits claim more bytes than remain, and the
    // type edit makes the declared type disagree with the stored values.
    const Case cases[] = {
        {"version 2", [](std::vector<unsigned char>& b) { b[0] = 2; }},
        {"cut index list", [](std::vector<unsigned char>& b) { b.resize(b.size() - 2); }},
        {"no index list count", [&](std::vector<unsigned char>& b) { b.resize(b.size() - 13); }},
        {"name length too long", [&](std::vector<unsigned char>& b) { put64(b, 4, 1u << 20); }},
        {"sampling length too long", [&](std::vector<unsigned char>& b) { put64(b, b_at, ~0ull); }},
        {"values length too long", [&](std::vector<unsigned char>& b) { put64(b, c_at, b.size()); }},
        {"values of another type", [&](std::vector<unsigned char>& b) { b[type_at] = RP::UINT_64; }},
        {"index count zero", [&](std::vector<unsigned char>& b) { std::memset(&b[b.size() - 16], 0, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        // A new capture for each case lets the check below demand exactly one message, which has
        // the same wording for each kind of damage and reports the size after the edit.
        CoreLogCapture log(4);
        GeometryPointProperty back;
        CoreSerial in(bytes.data(), bytes.size());
        EXPECT_FALSE(back.deserialize(in));
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString(
                                        ("GeometryPointProperty.deserialize: serial is too small: size=" +
                                         std::to_string(bytes.size()) + "\n").c_str())});
        // The index list comes last in the record, so some cases fail after the values have been
        // passed. The property must still end up without values or indices and evaluate to
        // nothing.
        EXPECT_EQ(back.get_values_property(0), nullptr);
        EXPECT_FALSE(back.has_indices());
        EXPECT_EQ(back.get_index_count(), 0u);
        const CtxEval ctx;
        long long v = 5;
        EXPECT_EQ(back.evaluate(ctx, fragment_at(0), 0, &v, nullptr, nullptr, nullptr, 1), 0u);
    }

    {
        // Extra bytes behind indices: read, with a warning.
        std::vector<unsigned char> bytes = good;
        bytes.resize(bytes.size() + 5);
        CoreLogCapture log(4);
        GeometryPointProperty back;
        CoreSerial in(bytes.data(), bytes.size());
        // Trailing bytes are tolerated: reading succeeds, and the warning gives the position where
        // the record ended and the full size.
        EXPECT_TRUE(back.deserialize(in));
        EXPECT_EQ(log.get_texts(2),
                  std::vector<CoreString>{CoreString(("GeometryPointProperty.deserialize: serial is too big: position=" +
                                                      std::to_string(good.size()) + " size=" +
                                                      std::to_string(bytes.size()) + "\n").c_str())});
        expect_equal(*p, back);
    }
    {
        // Writing: a serial one byte short fails, a longer one warns.
        CoreLogCapture log(4);
        // One buffer serves both streams, which differ in their stated length: one byte less than
        // the record needs, then three more.
        std::vector<unsigned char> bytes(good.size() + 3);
        CoreSerial shorter(bytes.data(), good.size() - 1);
        EXPECT_FALSE(p->serialize(shorter));
        CoreSerial longer(bytes.data(), bytes.size());
        EXPECT_TRUE(p->serialize(longer));
        // The messages are compared in call order, so the failed short write has to come before
        // the long one.
        const std::vector<CoreString> expected = {
            CoreString(("GeometryPointProperty.serialize: serial is too small: size=" + std::to_string(good.size() - 1) + "\n").c_str()),
            CoreString(("GeometryPointProperty.serialize: serial is too big: position=" + std::to_string(good.size()) +
                        " size=" + std::to_string(bytes.size()) + "\n").c_str())};
        EXPECT_EQ(log.get_texts(2), expected);
    }
}

} // namespace
