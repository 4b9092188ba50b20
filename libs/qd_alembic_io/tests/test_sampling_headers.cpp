// The sampling headers: visibility read from archives and inherited from
// parents, the names of every enumeration, and the samplings relative to
// an evaluation time.
#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_headers.h"

namespace {

using namespace abc_io_test;
using V = AbcVisibilityHeader;

// Flattening the sampling to a vector lets one EXPECT_EQ compare the number, the order and the
// exact values of the times. An empty sampling gives an empty vector.
std::vector<double> times_of(const RUzuzTimeSampling& sampling)
{
    std::vector<double> times;
    for (unsigned int i = 0; i < sampling.get_sample_count(); ++i) times.push_back(sampling.get_sample_time(i));
    return times;
}

// The times go in as given, neither sorted nor checked, so a test can pass an empty list as well.
// The CoreArray is sized by its constructor before it is indexed.
RUzuzTimeSampling sampling_of(std::vector<double> times)
{
    CoreArray<double> array(static_cast<unsigned int>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) array[unsigned(i)] = times[i];
    return RUzuzTimeSampling(array);
}

// Builds a header without an archive, so that the inheritance rules can be tested on plain values.
// A constant header is given the same start and end, as one read from a single sample has.
V header(V::VisibilityType type, double start, double end)
{
    V h;
    h.m_type = type;
    h.m_time_range[0] = start;
    h.m_time_range[1] = end;
    return h;
}

// Each child of the top object holds a different history of the visibility property. The archive
// is written first and then read back through a handle, so the expectations cover the reader and
// not the values in memory.
TEST_F(AbcIoTest, VisibilityIsReadFromTheVisibleProperty)
{
    const std::string path = temp_path("vis.abc");
    write_archive(path, [](Abc::OObject& top) {
        // The sampling has a step of 1 and starts at 1, so sample i lies at time 1 + i. The start
        // differs from 0 on purpose: a time range of 0 to 0 then means that no sample time was
        // taken from this sampling.
        const uint32_t frames = top.getArchive().addTimeSampling(Abc::TimeSampling(1.0, 1.0));
        Abc::OObject(top, "plain");
        // Writes one sample for each value. An empty list still creates the property, which makes
        // "no_sample" a different case from "plain", where the property does not exist.
        auto with = [&](const char* name, std::vector<int8_t> values, uint32_t sampling) {
            Abc::OObject o(top, name);
            Abc::OScalarProperty visible = G::CreateVisibilityProperty(o, sampling);
            for (int8_t v : values) visible.set(&v);
        };
        with("hidden", {0}, frames);
        // Sampling 0 is the one every Alembic archive has from the start, beginning at time 0. The
        // expected range is therefore 0 to 0 here, while "hidden", with one sample on the other
        // sampling, expects 1 to 1.
        with("shown", {1}, 0);
        with("deferred", {-1}, frames);
        with("animated", {1, 0, 1}, frames);
        with("no_sample", {}, frames);
    });
    Handle handle = get(files_of({path}));
    ASSERT_TRUE(handle->is_archive_valid());
    struct Case {
        const char* name;
        V::VisibilityType type;
        double start, end;
        bool constant_visibility, undefined_or_constant;
    };
    // Three samples at 1, 2 and 3 give "animated" the range 1 to 3. "deferred" stores -1, so its
    // type is undefined, yet it keeps the time of its sample. An undefined header counts as
    // visible in get_constant_visibility, whereas an animated one gives false there, like a hidden
    // one.
    const Case cases[] = {
        {"plain", V::VISIBILITY_TYPE_UNDEFINED, 0, 0, true, true},
        {"hidden", V::VISIBILITY_TYPE_CONSTANT_HIDDEN, 1, 1, false, true},
        {"shown", V::VISIBILITY_TYPE_CONSTANT_VISIBLE, 0, 0, true, true},
        {"deferred", V::VISIBILITY_TYPE_UNDEFINED, 1, 1, true, true},
        {"animated", V::VISIBILITY_TYPE_ANIMATED, 1, 3, false, false},
        {"no_sample", V::VISIBILITY_TYPE_UNDEFINED, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        Abc::IObject object(archive_of(*handle)->getTop(), c.name);
        const V h(&object);
        EXPECT_EQ(h.m_type, c.type) << c.name;
        // The two checks below index the range, so a wrong count has to stop the test here.
        ASSERT_EQ(h.m_time_range.get_count(), 2u);
        EXPECT_EQ(h.m_time_range[0], c.start) << c.name;
        EXPECT_EQ(h.m_time_range[1], c.end) << c.name;
        EXPECT_EQ(h.get_constant_visibility(), c.constant_visibility) << c.name;
        EXPECT_EQ(h.is_undefined_or_constant(), c.undefined_or_constant) << c.name;
    }
    // A default header, and below it one made from a null object, must match an object without the
    // property: undefined, visible and with a range of zeros.
    const V none;
    EXPECT_TRUE(none.is_undefined());
    EXPECT_TRUE(none.get_constant_visibility());
    EXPECT_EQ(none.m_time_range[0], 0.0);
    EXPECT_EQ(none.m_time_range[1], 0.0);
    EXPECT_TRUE(V(nullptr).is_undefined());

    // The handle's object seen at a time, with its ancestors.
    handle->set_object(new Abc::IObject(archive_of(*handle)->getTop(), "animated"),
                       AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    // The nearest sample decides, not the last one passed. Time 2.1 is nearest to the hidden
    // sample at 2, and 2.9 is nearest to the visible one at 3; rounding down would make 2.9 hidden
    // too.
    EXPECT_TRUE(AbcInput::is_object_visible_at(*handle, 1.0));
    EXPECT_FALSE(AbcInput::is_object_visible_at(*handle, 2.1));
    EXPECT_TRUE(AbcInput::is_object_visible_at(*handle, 2.9));
    // The handle holds one current object at a time, so "animated" is dropped before "hidden"
    // takes its place.
    handle->delete_object();
    handle->set_object(new Abc::IObject(archive_of(*handle)->getTop(), "hidden"),
                       AbcInputArchiveHandle::OBJECT_TYPE_NONE);
    // The only sample lies at time 1 and holds for later times as well.
    EXPECT_FALSE(AbcInput::is_object_visible_at(*handle, 5.0));
}

// The rows give the order of precedence. A hidden parent replaces any child, and a hidden child
// otherwise stays as it is. An animated parent passes its type and range to a visible or undefined
// child. A visible or undefined parent leaves a constant child alone.
TEST(VisibilityHeaderTest, ChildrenInheritTheirParentsVisibility)
{
    struct Case {
        const char* what;
        V child, parent;
        V::VisibilityType type;
        double start, end;
    };
    const V::VisibilityType undefined = V::VISIBILITY_TYPE_UNDEFINED, animated = V::VISIBILITY_TYPE_ANIMATED,
                            hidden = V::VISIBILITY_TYPE_CONSTANT_HIDDEN, visible = V::VISIBILITY_TYPE_CONSTANT_VISIBLE;
    // An animated child under an animated or visible parent gets the union of both ranges. For 1
    // to 3 under 0 to 2 that is 0 to 3; under a visible parent at 5 it is 1 to 5, so even the time
    // of a constant parent widens the range.
    const Case cases[] = {
        {"animated under animated", header(animated, 1, 3), header(animated, 0, 2), animated, 0, 3},
        {"animated under visible", header(animated, 1, 3), header(visible, 5, 5), animated, 1, 5},
        {"animated under hidden", header(animated, 1, 3), header(hidden, 0, 0), hidden, 0, 0},
        {"visible under hidden", header(visible, 2, 2), header(hidden, 7, 7), hidden, 7, 7},
        {"hidden under animated", header(hidden, 2, 2), header(animated, 0, 9), hidden, 2, 2},
        {"undefined under animated", header(undefined, 0, 0), header(animated, 1, 4), animated, 1, 4},
        {"visible under animated", header(visible, 2, 2), header(animated, 1, 4), animated, 1, 4},
        {"visible under undefined", header(visible, 2, 2), header(undefined, 0, 0), visible, 2, 2},
        {"visible under visible", header(visible, 2, 2), header(visible, 3, 3), visible, 2, 2},
        {"hidden under visible", header(hidden, 2, 2), header(visible, 3, 3), hidden, 2, 2},
        {"undefined under undefined", header(undefined, 0, 0), header(undefined, 0, 0), undefined, 0, 0},
    };
    for (const Case& c : cases) {
        // Inheriting changes the header in place, hence the copy of the table's entry.
        V child = c.child;
        child.inherit_parent_visibility_header(c.parent);
        EXPECT_EQ(child.m_type, c.type) << c.what;
        EXPECT_EQ(child.m_time_range[0], c.start) << c.what;
        EXPECT_EQ(child.m_time_range[1], c.end) << c.what;
    }
}

// The names are tied to the numeric values, so reordering an enumeration fails here. Values
// outside the named range must still return a string, the UNKNOWN one, and not a null pointer.
TEST(SamplingHeaderTest, EveryEnumerationHasItsNames)
{
    const std::vector<std::pair<int, const char*>> visibility = {
        {0, "VISIBILITY_TYPE_UNDEFINED"}, {1, "VISIBILITY_TYPE_ANIMATED"}, {2, "VISIBILITY_TYPE_CONSTANT_HIDDEN"},
        {3, "VISIBILITY_TYPE_CONSTANT_VISIBLE"}, {4, "VISIBILITY_TYPE_COUNT"}, {5, "VISIBILITY_TYPE_UNKNOWN"}};
    for (const auto& [v, name] : visibility)
        EXPECT_STREQ(V::get_visibility_type_name(V::VisibilityType(v)), name);
    const std::vector<std::pair<int, const char*>> deformation = {
        {0, "DEFORMATION_TYPE_CONSTANT"}, {1, "DEFORMATION_TYPE_HOMOGENEOUS"}, {2, "DEFORMATION_TYPE_HETEROGENEOUS"},
        {3, "DEFORMATION_TYPE_COUNT"}, {-1, "DEFORMATION_TYPE_UNKNOWN"}};
    for (const auto& [v, name] : deformation)
        EXPECT_STREQ(AbcDeformationHeader::get_deformation_type_name(AbcDeformationHeader::DeformationType(v)), name);
    // Undefined is -1 in this enumeration, so unknown values are tried on both sides: 5 above the
    // count and -2 below undefined.
    const std::vector<std::pair<int, const char*>> fit = {
        {-1, "FIT_MODE_UNDEFINED"}, {0, "FIT_MODE_HORIZONTAL"}, {1, "FIT_MODE_VERTICAL"}, {2, "FIT_MODE_REMAP"},
        {3, "FIT_MODE_FILL"}, {4, "FIT_MODE_COUNT"}, {5, "FIT_MODE_UNKNOWN"}, {-2, "FIT_MODE_UNKNOWN"}};
    for (const auto& [v, name] : fit) EXPECT_STREQ(AbcCameraHeader::get_fit_mode_name(AbcCameraHeader::FitMode(v)), name);
    using C = AbcCurveHeader;
    // The position in each of the three arrays is the enumeration value. The shorter lists are
    // padded with their UNKNOWN name to eight entries, so that one loop can index all of them.
    const char* const basis[] = {"BASIS_TYPE_NONE",    "BASIS_TYPE_BEZIER", "BASIS_TYPE_BSPLINE",
                                 "BASIS_TYPE_CATMULLROM", "BASIS_TYPE_HERMITE", "BASIS_TYPE_POWER",
                                 "BASIS_TYPE_COUNT",   "BASIS_TYPE_UNKNOWN"};
    const char* const curve[] = {"CURVE_TYPE_CUBIC", "CURVE_TYPE_LINEAR", "CURVE_TYPE_VARIABLE_ORDER",
                                 "CURVE_TYPE_COUNT", "CURVE_TYPE_UNKNOWN", "CURVE_TYPE_UNKNOWN",
                                 "CURVE_TYPE_UNKNOWN", "CURVE_TYPE_UNKNOWN"};
    const char* const periodicity[] = {"PERIODICITY_TYPE_NON_PERIODIC", "PERIODICITY_TYPE_PERIODIC",
                                       "PERIODICITY_TYPE_COUNT",        "PERIODICITY_TYPE_UNKNOWN",
                                       "PERIODICITY_TYPE_UNKNOWN",      "PERIODICITY_TYPE_UNKNOWN",
                                       "PERIODICITY_TYPE_UNKNOWN",      "PERIODICITY_TYPE_UNKNOWN"};
    for (int v = 0; v < 8; ++v) {
        EXPECT_STREQ(C::get_basis_type_name(C::BasisType(v)), basis[v]);
        EXPECT_STREQ(C::get_curve_type_name(C::CurveType(v)), curve[v]);
        EXPECT_STREQ(C::get_periodicity_type_name(C::PeriodicityType(v)), periodicity[v]);
    }
    const C defaults;
    // By the tables above, zero stands for BASIS_TYPE_NONE, CURVE_TYPE_CUBIC and
    // PERIODICITY_TYPE_NON_PERIODIC.
    EXPECT_EQ(defaults.m_basis_type, 0);
    EXPECT_EQ(defaults.m_curve_type, 0);
    EXPECT_EQ(defaults.m_periodicity_type, 0);
    EXPECT_TRUE(defaults.m_positions.is_empty() && defaults.m_uv_maps.is_empty() && defaults.m_property_names.is_empty());
}

// Relative times are sample time minus evaluation time. With the flag false the nearest sample
// alone is returned together with its index; with the flag true every sample is returned and the
// index is left as it was.
TEST(TimeSamplingTest, OneSamplingAtATime)
{
    RUzuzTimeSampling relative, absolute;
    // 77 is no valid index for these samplings, so it shows whether a call wrote to the index.
    unsigned int index = 77;
    RUzuzTimeSampling ten;
    ten.init(10.0);
    // The one sample at 10 is chosen although the time lies past it, and its relative time is 10 -
    // 12 = -2.
    AbcInput::compute_time_sampling(ten, 12.0, false, relative, absolute, index);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(times_of(relative), std::vector<double>{-2.0});
    EXPECT_EQ(times_of(absolute), std::vector<double>{10.0});

    const RUzuzTimeSampling three = sampling_of({1, 2, 3});
    AbcInput::compute_time_sampling(three, 2.6, false, relative, absolute, index);
    // 2.6 is nearer to 3 than to 2, so the last sample, index 2, is chosen.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(times_of(absolute), std::vector<double>{3.0});
    index = 77;
    AbcInput::compute_time_sampling(three, 2.0, true, relative, absolute, index);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(times_of(absolute), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(times_of(relative), (std::vector<double>{-1, 0, 1}));

    // An empty sampling gives empty samplings.
    AbcInput::compute_time_sampling(RUzuzTimeSampling(), 2.0, false, relative, absolute, index);
    // The index still held 77 from the call before, so an empty sampling must set it to 0 and not
    // skip it.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(relative.get_sample_count(), 0u);
    EXPECT_EQ(absolute.get_sample_count(), 0u);
}

// The samples of a first and a second sampling are treated as one sequence with a gap between
// them. The boolean before the 5.0 says which part the gap moves in the relative times: true moves
// the first part back, false moves the second part forward.
TEST(TimeSamplingTest, TwoSamplingsJoined)
{
    const RUzuzTimeSampling first = sampling_of({0, 1, 2}), second = sampling_of({10, 11});
    RUzuzTimeSampling relative, absolute;
    unsigned int index = 77;
    struct Case {
        double time;
        unsigned int index;
        double absolute, relative;
    };
    // A time within the first sampling, both ends included, picks from the first; any other picks
    // from the second, even -1.0, which lies before both. The index counts within the chosen
    // sampling: 10.6 gives 1 for the sample at 11, not its joined place 4. The gap does not enter
    // here, as 1.0 - 1.2 = -0.2 shows.
    const Case cases[] = {{10.6, 1, 11.0, 0.4}, {1.2, 1, 1.0, -0.2}, {-1.0, 0, 10.0, 11.0}, {2.0, 2, 2.0, 0.0}};
    for (const Case& c : cases) {
        AbcInput::compute_time_sampling(first, second, c.time, true, 5.0, false, relative, absolute, index);
        EXPECT_EQ(index, c.index) << c.time;
        EXPECT_EQ(times_of(absolute), std::vector<double>{c.absolute}) << c.time;
        ASSERT_EQ(relative.get_sample_count(), 1u);
        EXPECT_NEAR(relative.get_sample_time(0), c.relative, 1e-12) << c.time;
    }
    index = 77;
    AbcInput::compute_time_sampling(first, second, 1.0, true, 5.0, true, relative, absolute, index);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(times_of(absolute), (std::vector<double>{0, 1, 2, 10, 11}));
    // The first part is moved back: 0 - 1 - 5 = -6. The second is not: 10 - 1 = 9.
    EXPECT_EQ(times_of(relative), (std::vector<double>{-6, -5, -4, 9, 10}));
    AbcInput::compute_time_sampling(first, second, 1.0, false, 5.0, true, relative, absolute, index);
    // Now the first part stays, 0 - 1 = -1, and the second moves forward: 10 - 1 + 5 = 14.
    EXPECT_EQ(times_of(relative), (std::vector<double>{-1, 0, 1, 14, 15}));
    // Overlapping times are kept, first before second.
    AbcInput::compute_time_sampling(first, sampling_of({1, 2}), 0.0, false, 0.0, true, relative, absolute, index);
    EXPECT_EQ(times_of(absolute), (std::vector<double>{0, 1, 2, 1, 2}));
}

// Builds a property record by hand, with one time and one value count per sample. The two lists
// are meant to have the same length, which is not checked.
AbcInput::PlainPropertyInfo record(std::vector<double> times, std::vector<unsigned int> sizes)
{
    AbcInput::PlainPropertyInfo info;
    info.time_sampling = sampling_of(times);
    info.sample_sizes.set_count(static_cast<unsigned int>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) info.sample_sizes[unsigned(i)] = sizes[i];
    // With no sizes the predicate is not called, so sizes[0] is not read and the record counts as
    // homogeneous.
    info.is_homogeneous = std::all_of(sizes.begin(), sizes.end(), [&](unsigned int s) { return s == sizes[0]; });
    return info;
}

// The value count is that of the chosen sample, or of the first sample when all are returned.
// Several samples can be returned together only if the record has one size throughout, as the
// first row shows.
TEST(TimeSamplingTest, ARecordsSamplingAndValueCount)
{
    RUzuzTimeSampling relative, absolute;
    unsigned int count = 0;
    struct Case {
        const char* what;
        AbcInput::PlainPropertyInfo info;
        bool with_second;
        double time;
        bool all_samples;
        unsigned int count;
        std::vector<double> absolute, relative;
    };
    const AbcInput::PlainPropertyInfo second = record({5, 6}, {7, 8});
    // In the first row all samples are asked for, but the sizes 4, 5, 6 differ, so only the one
    // nearest to 2.2 comes back, with count 5. In the last row the first record alone decides: its
    // sizes are equal, so all four times are returned with count 3, although the second record
    // holds 7 and 8.
    const Case cases[] = {
        {"heterogeneous, all asked", record({1, 2, 3}, {4, 5, 6}), false, 2.2, true, 5, {2}, {-0.2}},
        {"heterogeneous, nearest", record({1, 2, 3}, {4, 5, 6}), false, 2.6, false, 6, {3}, {0.4}},
        {"homogeneous, all", record({1, 2, 3}, {4, 4, 4}), false, 2.0, true, 4, {1, 2, 3}, {-1, 0, 1}},
        {"one sample", record({1}, {9}), false, 4.0, false, 9, {1}, {-3}},
        {"no samples", record({}, {}), false, 4.0, false, 0, {}, {}},
        {"second, beyond the first", record({0, 1}, {3, 4}), true, 5.9, false, 8, {6}, {0.1}},
        {"second, inside the first", record({0, 1}, {3, 4}), true, 0.2, false, 3, {0}, {-0.2}},
        {"second, all", record({0, 1}, {3, 3}), true, 0.2, true, 3, {0, 1, 5, 6}, {-0.2 - 2, 0.8 - 2, 4.8, 5.8}},
    };
    for (const Case& c : cases) {
        // The row without samples expects 0, which this value shows to be written and not left
        // over.
        count = 99;
        AbcInput::compute_time_sampling(c.info, c.time, 1.0, 2.0, c.all_samples, count, relative, absolute,
                                        c.with_second ? &second : nullptr);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(times_of(absolute), c.absolute) << c.what;
        const std::vector<double> rel = times_of(relative);
        ASSERT_EQ(rel.size(), c.relative.size()) << c.what;
        // Absolute times are copied and compare exactly. Relative ones come from subtractions such
        // as 0.2 from 1, hence the tolerance. In the last row the first record's times are also
        // moved back by the 2.0 of the call.
        for (size_t i = 0; i < rel.size(); ++i) EXPECT_NEAR(rel[i], c.relative[i], 1e-12) << c.what;
    }
}

}  // namespace
