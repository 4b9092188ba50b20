// Property records over time ranges, property names, and how properties
// fit meshes and curves.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "abc_io_test_support.h"
#include "qd_abc/ogawa.h"

namespace {

using namespace abc_io_test;
using Info = AbcInput::PropertyInfo;
using Abc::DataType;
using Abc::Dimensions;
using Abc::MetaData;
using Abc::TimeSampling;
using Abc::TimeSamplingType;

// The first tests share an archive whose object "o" holds a property for each case to be told
// apart, and compare the records or names that AbcInput returns for a time range. A record is an
// indexed parameter when indices.value_type is below 13; at 13 it is a plain property, and its
// name is in values. The tests on AbcIoTest write archives of their own, and the fitting tests use
// no file but build records by hand. floats() points into the given vector without copying it, so
// the sample must be used while that vector lives, as within one statement.
Abc::ArraySample floats(const std::vector<float>& values, uint8_t extent = 1)
{
    return Abc::ArraySample(values.data(), DataType(Util::kFloat32POD, extent), Dimensions(values.size() / extent));
}

// A null scope leaves the key out, while an empty text still writes it with an empty value; the
// scope test needs both forms.
MetaData scope_meta(const char* scope)
{
    MetaData meta;
    if (scope) meta.set("geoScope", scope);
    return meta;
}

// Rewrites the POD of the one scalar int64 property named name to a value
// past the table (the writers refuse such a type).
void make_pod_unknown(const std::string& path, const std::string& name)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    int patched = 0;
    // The name may occur by chance elsewhere in the bytes, so each occurrence is tried and the
    // hits are counted for the check at the end.
    for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        // The header word lies shortly before the name, at a distance that depends on the fields
        // between them. The search starts at 4, where the word would end right at the name, and
        // back <= at keeps it inside the buffer.
        for (size_t back = 4; back <= 12 && back <= at; ++back) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + at - back, 4);
            // The tests on the word: the low two bits are 1 for a scalar, bits 4 to 7 hold the POD
            // and bits 12 to 19 the extent, here 1. memcpy is used because the word need not be
            // aligned.
            if ((word & 3u) == 1u && ((word >> 4) & 0xFu) == Util::kInt64POD && ((word >> 12) & 0xFFu) == 1u) {
                // Sets all four POD bits, giving 15. The word keeps its size, so the positions
                // stored in the file stay right.
                word |= 0xF0u;
                std::memcpy(&bytes[at - back], &word, 4);
                ++patched;
                break;
            }
        }
    }
    // No hit would leave the type readable and a second one would damage something else, so the
    // file is written back for exactly one.
    ASSERT_EQ(patched, 1);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<unsigned int> sizes_of(const AbcInput::PlainPropertyInfo& info)
{
    return std::vector<unsigned int>(info.sample_sizes.begin(), info.sample_sizes.end());
}

class PropertyDiscoveryTest : public AbcIoTest {
protected:
    void SetUp() override
    {
        AbcIoTest::SetUp();
        const std::string path = temp_path("props.abc");
        write_archive(path, [](Abc::OObject& top) {
            Abc::OArchive archive = top.getArchive();
            // Samples at 1, 2, 3 and so on; frame f of P below lies at time f.
            const uint32_t frames = archive.addTimeSampling(TimeSampling(1.0, 1.0));
            const uint32_t uneven =
                archive.addTimeSampling(TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), {1, 2, 4}));
            // Listed time by time, yet evenly spaced but for a billionth of a second, so it should
            // be reported as uniform, unlike 1, 2, 4 above.
            const uint32_t even = archive.addTimeSampling(
                TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), {1, 2, 3.000000001}));
            Abc::OObject o(top, "o");
            Abc::OCompoundProperty props = o.getProperties();
            Abc::OArrayProperty p(props, "P", DataType(Util::kFloat32POD, 3), frames);
            // Twelve floats of extent 3 are four elements, the sample size the tests expect for P.
            for (int f = 1; f <= 10; ++f) p.set(floats(std::vector<float>(12, float(f)), 3));
            Abc::OArrayProperty a_uneven(props, "a_uneven", DataType(Util::kFloat32POD), uneven);
            Abc::OArrayProperty a_even(props, "a_even", DataType(Util::kFloat32POD), even);
            for (int i = 0; i < 3; ++i) {
                a_uneven.set(floats({1, 2}));
                a_even.set(floats({1, 2}));
            }
            // Sizes 2, 3, 3: whether this property is homogeneous depends on the range asked for.
            Abc::OArrayProperty het(props, "het", DataType(Util::kFloat32POD), frames);
            het.set(floats({1, 2}));
            het.set(floats({1, 2, 3}));
            het.set(floats({1, 2, 3}));
            // Indexed colours, and a look-alike with a third member.
            Abc::OCompoundProperty cd(props, "Cd");
            // Six floats of extent 3 are two colours, which the four indices below pick from. The
            // scope is set on the values and is reported for the whole parameter.
            Abc::OArrayProperty(cd, ".vals", DataType(Util::kFloat32POD, 3), 0, scope_meta("fvr"))
                .set(floats({1, 0, 0, 0, 1, 0}, 3));
            const std::vector<uint32_t> idx = {0, 1, 1, 0};
            Abc::OArrayProperty(cd, ".indices", DataType(Util::kUint32POD))
                .set(Abc::ArraySample(idx.data(), DataType(Util::kUint32POD), Dimensions(4)));
            Abc::OCompoundProperty ce(props, "Ce");
            // Values and indices as in Cd, but the third member "extra" means the compound is no
            // indexed parameter, so its members are reported one by one.
            Abc::OArrayProperty(ce, ".vals", DataType(Util::kFloat32POD)).set(floats({1}));
            Abc::OArrayProperty(ce, ".indices", DataType(Util::kUint32POD))
                .set(Abc::ArraySample(idx.data(), DataType(Util::kUint32POD), Dimensions(4)));
            Abc::OArrayProperty(ce, "extra", DataType(Util::kFloat32POD)).set(floats({1}));
            // Indexed, with indices that change size.
            Abc::OCompoundProperty ch(props, "Ch");
            Abc::OArrayProperty(ch, ".vals", DataType(Util::kFloat32POD), 0, scope_meta("vtx")).set(floats({1}));
            // Three indices at time 1 and four at time 2.
            Abc::OArrayProperty ch_indices(ch, ".indices", DataType(Util::kUint32POD), frames);
            ch_indices.set(Abc::ArraySample(idx.data(), DataType(Util::kUint32POD), Dimensions(3)));
            ch_indices.set(Abc::ArraySample(idx.data(), DataType(Util::kUint32POD), Dimensions(4)));
            const int64_t big = 5;
            // A valid int64 scalar for now; make_pod_unknown changes its type once the archive is
            // closed. The name must be rare enough for the byte search to hit one header.
            Abc::OScalarProperty(props, "zz_unknown", DataType(Util::kInt64POD)).set(&big);
            Abc::OArrayProperty(props, "no_samples", DataType(Util::kFloat32POD));
        });
        // The patch comes before get() opens the file, so the handle never sees the original type.
        make_pod_unknown(path, "zz_unknown");
        m_handle = get(files_of({path}));
        ASSERT_TRUE(m_handle->is_archive_valid());
    }
    void TearDown() override
    {
        // The handle lets go of the archive before the base class tears down what the test stands
        // on.
        m_handle.reset();
        AbcIoTest::TearDown();
    }
    // With an empty filter every readable property is returned. The expectation on the return
    // value does not stop the caller, which checks the records itself.
    std::vector<Info> infos(double start, double end, const std::vector<const char*>& filter = {})
    {
        CoreVector<CoreString> names;
        for (const char* name : filter) names.add(name);
        CoreVector<Info> out;
        EXPECT_TRUE(AbcInput::get_properties_info(*m_handle, "/o", names, start, end, out));
        return std::vector<Info>(out.begin(), out.end());
    }
    static std::string key_of(const Info& info)
    {
        // An indexed parameter is known by its compound's name. A plain property leaves the outer
        // name empty and carries its own in values.
        return info.indices.value_type < 13 ? info.name.get_data() : info.values.name.get_data();
    }
    static std::vector<double> times_of(const RUzuzTimeSampling& sampling)
    {
        std::vector<double> times;
        for (unsigned int i = 0; i < sampling.get_sample_count(); ++i) times.push_back(sampling.get_sample_time(i));
        return times;
    }
    Handle m_handle;
};

TEST_F(PropertyDiscoveryTest, RecordsCoverTheRangeWithTheirSamples)
{
    struct Case {
        const char* name;
        double start, end;
        std::vector<double> times;
        std::vector<unsigned int> sizes;
        bool uniform, homogeneous;
    };
    // The range is widened to the samples around it: 3.5 to 6.2 gives 3 to 7. 4 to 4 hits a sample
    // and needs no neighbour, and a range before the first sample gives the first. A single sample
    // is not uniform. het is homogeneous from 2 to 3, where both sizes are 3, because samples
    // outside the range do not count. a_even is respaced, its middle time becoming the mean of 1
    // and 3.000000001.
    const Case cases[] = {
        {"P", 3.5, 6.2, {3, 4, 5, 6, 7}, {4, 4, 4, 4, 4}, true, true},
        {"P", 4.0, 4.0, {4}, {4}, false, true},
        {"P", -3.0, 0.5, {1}, {4}, false, true},
        {"a_uneven", 0.0, 5.0, {1, 2, 4}, {2, 2, 2}, false, true},
        {"a_even", 0.0, 5.0, {1, 2.0000000005, 3.000000001}, {2, 2, 2}, true, true},
        {"het", 1.0, 3.0, {1, 2, 3}, {2, 3, 3}, true, false},
        {"het", 2.0, 3.0, {2, 3}, {3, 3}, true, true},
        // A reversed range: no sizes, one sample at the first time.
        {"P", 6.0, 4.0, {6}, {}, false, true},
    };
    for (const Case& c : cases) {
        const std::vector<Info> found = infos(c.start, c.end, {c.name});
        ASSERT_EQ(found.size(), 1u) << c.name;
        const AbcInput::PlainPropertyInfo& v = found[0].values;
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(sizes_of(v), c.sizes) << c.name << " " << c.start;
        const std::vector<double> times = times_of(v.time_sampling);
        ASSERT_EQ(times.size(), c.times.size()) << c.name << " " << c.start;
        // The tolerance is far below the 5e-10 that separates the respaced middle time of a_even
        // from the stored 2, so the two cannot be confused.
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-12) << c.name;
        EXPECT_EQ(v.time_sampling.is_uniform(), c.uniform) << c.name << " " << c.start;
        EXPECT_EQ(v.is_homogeneous, c.homogeneous) << c.name << " " << c.start;
        EXPECT_EQ(found[0].indices.value_type, 13);
        EXPECT_TRUE(found[0].name.is_empty());
    }
    const Info p = infos(3.5, 6.2, {"P"})[0];
    EXPECT_EQ(p.values.value_type, ResourceProperty::FLOAT_32);
    EXPECT_EQ(p.values.extent, 3u);
    // P was written without a geoScope, which reads as constant.
    EXPECT_EQ(p.scope, AbcInput::SCOPE_CONSTANT);
}

TEST_F(PropertyDiscoveryTest, IndexedParametersAreOneRecordAndFiltersSelect)
{
    const std::vector<Info> all = infos(0.0, 10.0);
    std::vector<std::string> keys;
    for (const Info& info : all) keys.push_back(key_of(info));
    // Depth first, the indexed parameters in their compounds' places; the
    // unknown type and the property without samples are left out.
    EXPECT_EQ(keys, (std::vector<std::string>{"P", "a_uneven", "a_even", "het", "Cd", ".vals", ".indices", "extra",
                                              "Ch"}));
    // Index 4 follows from the order just checked; all[5] below is likewise the .vals of Ce.
    const Info& cd = all[4];
    EXPECT_EQ(cd.name, "Cd");
    EXPECT_EQ(cd.values.name, ".vals");
    EXPECT_EQ(cd.indices.name, ".indices");
    EXPECT_EQ(cd.values.value_type, ResourceProperty::FLOAT_32);
    EXPECT_EQ(cd.values.extent, 3u);
    EXPECT_EQ(cd.indices.value_type, ResourceProperty::UINT_32);
    // The sizes count elements: two colours, not six floats, and four indices.
    EXPECT_EQ(sizes_of(cd.values), std::vector<unsigned int>{2});
    EXPECT_EQ(sizes_of(cd.indices), std::vector<unsigned int>{4});
    EXPECT_EQ(cd.scope, AbcInput::SCOPE_FACE_VARYING);
    EXPECT_TRUE(all[5].name.is_empty());  // Ce's members are plain

    EXPECT_TRUE(infos(0.0, 10.0, {"x"}).empty());
    EXPECT_EQ(infos(0.0, 10.0, {"Cd"}).size(), 1u);
    // A filter without Cd's name reaches its members as plain properties.
    const std::vector<Info> vals = infos(0.0, 10.0, {".vals"});
    // One each from Cd, Ce and Ch. Since the filter does not name the compounds, Cd and Ch are not
    // folded into one record here.
    EXPECT_EQ(vals.size(), 3u);
    for (const Info& info : vals) {
        EXPECT_EQ(info.values.name, ".vals");
        EXPECT_EQ(info.indices.value_type, 13);
    }

    Info one;
    EXPECT_TRUE(AbcInput::get_property_info(*m_handle, "/o", "Cd", 0.0, 10.0, one));
    EXPECT_EQ(one.name, "Cd");
    Info untouched;
    untouched.name = "kept";
    // A property of unknown type gives no record, so the single lookup fails and leaves the
    // caller's record alone.
    EXPECT_FALSE(AbcInput::get_property_info(*m_handle, "/o", "zz_unknown", 0.0, 10.0, untouched));
    EXPECT_EQ(untouched.name, "kept");
    // An object that is not there: true, nothing appended.
    CoreVector<Info> none;
    EXPECT_TRUE(AbcInput::get_properties_info(*m_handle, "/missing", 0.0, 1.0, none));
    EXPECT_TRUE(none.is_empty());
}

TEST_F(PropertyDiscoveryTest, NamesListEveryPropertyWhateverItsType)
{
    CoreVector<CoreString> names;
    names.add("first");
    // The object is named without its leading slash, and the names are appended: "first" stays at
    // the front.
    EXPECT_TRUE(AbcInput::get_property_names(*m_handle, "o", names));
    std::vector<std::string> listed;
    for (const CoreString& name : names) listed.emplace_back(name.get_data());
    // An indexed compound is listed by its own name, while Ce is not listed and its three members
    // are. Unlike the records, the names include zz_unknown and no_samples, as a name needs
    // neither a known type nor a sample.
    EXPECT_EQ(listed, (std::vector<std::string>{"first", "P", "a_uneven", "a_even", "het", "Cd", ".vals", ".indices",
                                                "extra", "Ch", "zz_unknown", "no_samples"}));
    CoreVector<CoreString> none;
    // A missing object is no failure here either: true, with nothing appended.
    EXPECT_TRUE(AbcInput::get_property_names(*m_handle, "nothing/here", none));
    EXPECT_TRUE(none.is_empty());
}

TEST_F(AbcIoTest, EveryPodBecomesItsValueTypeAndEveryScopeItsCode)
{
    const std::string path = temp_path("pods.abc");
    struct Pod {
        Util::PlainOldDataType pod;
        int32_t type;
    };
    // Fourteen stored types map to the codes 0 to 12, since booleans share code 1 with uint8. Code
    // 13, seen above, therefore stays free to mean that there are no indices.
    const Pod pods[] = {{Util::kBooleanPOD, 1}, {Util::kUint8POD, 1},   {Util::kInt8POD, 0},    {Util::kUint16POD, 3},
                        {Util::kInt16POD, 2},   {Util::kUint32POD, 5},  {Util::kInt32POD, 4},   {Util::kUint64POD, 7},
                        {Util::kInt64POD, 6},   {Util::kFloat16POD, 8}, {Util::kFloat32POD, 9}, {Util::kFloat64POD, 10},
                        {Util::kStringPOD, 11}, {Util::kWstringPOD, 12}};
    struct Scope {
        const char* text;
        uint32_t code;
    };
    // A missing, an empty and a "con" scope all become 0. A text that is not known becomes 5 and
    // is not treated as constant.
    const Scope scopes[] = {{nullptr, 0}, {"", 0},     {"con", 0}, {"uni", 1},
                            {"var", 2},   {"vtx", 3},  {"fvr", 4}, {"xyz", 5}};
    write_archive(path, [&](Abc::OObject& top) {
        Abc::OObject o(top, "o");
        Abc::OCompoundProperty props = o.getProperties();
        for (const Pod& p : pods) {
            const std::string name = std::string("pod_") + Util::PODName(p.pod);
            // Extent 2 keeps the extent apart from the sample size: two components still make one
            // element, so the size expected below is 1.
            const DataType type(p.pod, 2);
            if (p.pod == Util::kStringPOD) {
                const std::string s[2] = {"a", "b"};
                Abc::OScalarProperty(props, name, type).set(s);
            } else if (p.pod == Util::kWstringPOD) {
                const std::wstring s[2] = {L"a", L"b"};
                Abc::OScalarProperty(props, name, type).set(s);
            } else {
                // Sixteen zero bytes are enough for two components of any numeric type, the widest
                // having eight bytes each. The string types need real string objects, hence the
                // branches above.
                const uint64_t zero[2] = {0, 0};
                Abc::OScalarProperty(props, name, type).set(zero);
            }
        }
        for (size_t i = 0; i < std::size(scopes); ++i)
            Abc::OArrayProperty(props, "scope" + std::to_string(i), DataType(Util::kFloat32POD), 0,
                                scope_meta(scopes[i].text))
                .set(floats({1, 2, 3}));
    });
    Handle handle = get(files_of({path}));
    CoreVector<Info> found;
    AbcInput::get_properties_info(*handle, "/o", 0.0, 0.0, found);
    std::map<std::string, Info> by_name;
    for (const Info& info : found) by_name[info.values.name.get_data()] = info;
    for (const Pod& p : pods) {
        const std::string name = std::string("pod_") + Util::PODName(p.pod);
        // Asserted first because operator[] on the map would add an empty record for a missing
        // name and the checks would then compare defaults.
        ASSERT_TRUE(by_name.count(name)) << name;
        EXPECT_EQ(by_name[name].values.value_type, p.type) << name;
        EXPECT_EQ(by_name[name].values.extent, 2u) << name;
        EXPECT_EQ(sizes_of(by_name[name].values), std::vector<unsigned int>{1}) << name;
    }
    for (size_t i = 0; i < std::size(scopes); ++i) {
        const std::string name = "scope" + std::to_string(i);
        ASSERT_TRUE(by_name.count(name)) << name;
        EXPECT_EQ(by_name[name].scope, scopes[i].code) << name;
        EXPECT_EQ(sizes_of(by_name[name].values), std::vector<unsigned int>{3}) << name;
    }
}

TEST_F(AbcIoTest, CoveringSamplesMatchABruteForceSearch)
{
    // The fixed seed makes the generator give the same sequence on each run, so a failing case can
    // be repeated.
    std::mt19937 random(114);
    struct Written {
        std::string name;
        std::vector<double> times;
        bool uniform;
    };
    std::vector<Written> written;
    for (int i = 0; i < 16; ++i) {
        const int count = 1 + int(random() % 9);
        const bool uniform = random() % 2 == 0;
        std::vector<double> times;
        // The first time lies between -2 and -0.125. Starts and steps are multiples of 1/8, which
        // doubles hold exactly, so adding them up brings no rounding error.
        double t = -2.0 + 0.125 * double(random() % 16);
        const double step = 0.125 * double(1 + random() % 8);
        for (int k = 0; k < count; ++k) {
            times.push_back(t);
            // A uniform property repeats one step of 1/8 to 1; the others draw a new step of 1/8
            // to 1.5 for each sample.
            t += uniform ? step : 0.125 * double(1 + random() % 12);
        }
        written.push_back({"p" + std::to_string(i), times, uniform});
    }
    const std::string path = temp_path("random.abc");
    write_archive(path, [&](Abc::OObject& top) {
        Abc::OArchive archive = top.getArchive();
        Abc::OObject o(top, "o");
        for (const Written& w : written) {
            // A single sample has no second time to take the step from, so 1.0 stands in for it.
            const uint32_t index =
                w.uniform ? archive.addTimeSampling(TimeSampling(w.times.size() > 1 ? w.times[1] - w.times[0] : 1.0,
                                                                 w.times[0]))
                          : archive.addTimeSampling(TimeSampling(TimeSamplingType(TimeSamplingType::kAcyclic), w.times));
            Abc::OArrayProperty property(o.getProperties(), w.name, DataType(Util::kFloat32POD), index);
            // Sample k holds k + 1 values, so each size names the sample it came from and a range
            // shifted by one is noticed.
            for (size_t k = 0; k < w.times.size(); ++k) property.set(floats(std::vector<float>(k + 1, 1.0f)));
        }
    });
    Handle handle = get(files_of({path}));
    // The comparison allows 1e-9, scaled up for times beyond 1, so a sample that close after a
    // time still counts as at it.
    auto at_or_before = [](double sample, double time) { return sample <= time + 1e-9 * std::max(1.0, std::fabs(time)); };
    std::uniform_real_distribution<double> range(-3.0, 10.0);
    for (int round = 0; round < 40; ++round) {
        double start = range(random), end = range(random);
        // Reversed ranges follow a rule of their own, tested above with P, which this search does
        // not model.
        if (end < start) std::swap(start, end);
        CoreVector<Info> found;
        AbcInput::get_properties_info(*handle, "/o", start, end, found);
        // The records come in the order of writing, so found[i] belongs to written[i] once the
        // counts agree.
        ASSERT_EQ(found.get_count(), written.size());
        for (size_t i = 0; i < written.size(); ++i) {
            const std::vector<double>& t = written[i].times;
            // These defaults are the clamped answers: the first sample when the range starts
            // before all of them, the last when it ends after all. With times 0, 1, 2 and a range
            // of 0.5 to 0.7 the loops give first = 0 and last = 1.
            size_t first = 0, last = t.size() - 1;
            for (size_t k = 0; k < t.size(); ++k)
                if (at_or_before(t[k], start)) first = k;
            // Going downwards, the last assignment is the earliest sample at or after the end. The
            // k-- > 0 form stops at 0 without wrapping the unsigned counter.
            for (size_t k = t.size(); k-- > 0;)
                if (at_or_before(end, t[k])) last = k;
            const Info& info = found[unsigned(i)];
            ASSERT_EQ(info.values.time_sampling.get_sample_count(), last - first + 1)
                << written[i].name << " [" << start << ", " << end << "]";
            for (size_t k = first; k <= last; ++k) {
                EXPECT_NEAR(info.values.time_sampling.get_sample_time(unsigned(k - first)), t[k], 1e-9);
                EXPECT_EQ(info.values.sample_sizes[unsigned(k - first)], k + 1);
            }
            // All sizes of a property differ, so it can be homogeneous just when a single sample
            // is covered.
            EXPECT_EQ(info.values.is_homogeneous, first == last);
        }
    }
}

Info plain_info(uint32_t scope)
{
    Info info;
    info.scope = scope;
    return info;
}

// sizes holds the number of indices in each sample. An empty list stands for a parameter without
// samples, which is another case than one sample with no indices.
Info indexed_info(uint32_t scope, std::vector<unsigned int> sizes, bool homogeneous = true)
{
    Info info = plain_info(scope);
    info.indices.value_type = ResourceProperty::UINT_32;
    info.indices.sample_sizes.set_count(static_cast<unsigned int>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) info.indices.sample_sizes[unsigned(i)] = sizes[i];
    info.indices.is_homogeneous = homogeneous;
    return info;
}

TEST(PropertyFittingTest, MeshRulesInTheirOrder)
{
    using M = AbcInput::PolyMeshPropertyType;
    const uint32_t C = AbcInput::SCOPE_CONSTANT, U = AbcInput::SCOPE_UNIFORM, Va = AbcInput::SCOPE_VARYING,
                   Vx = AbcInput::SCOPE_VERTEX, F = AbcInput::SCOPE_FACE_VARYING, X = AbcInput::SCOPE_UNKNOWN;
    // v, p and f are the mesh's counts of vertices, polygons and face-varying values, and n is the
    // number of values in the property; the texts below write them as V, P, F and n, and the index
    // count as m.
    struct Case {
        const char* what;
        Info info;
        unsigned int v, p, f, n;
        bool fits;
        M type;
        bool face_varying;
        unsigned int face_values;
    };
    // The order shows where counts coincide: n = 4 with V = F = 4 is a vertex property, and for an
    // unknown scope n = 1 = V is vertex and not constant. Varying and vertex scopes take multiples
    // of V, so 8 fits V = 4, but V = 0 fits nothing. Indexed records pass n = 9, which matches no
    // count, so m decides: six indices fit F = 6 with face_values 6, yet face_varying stays false,
    // where a plain n = 6 sets it.
    const Case cases[] = {
        {"constant n = 1", plain_info(C), 4, 1, 4, 1, true, AbcInput::POLYMESH_PROPERTY_CONSTANT, false, 0},
        {"constant, the vertex rule first", plain_info(C), 4, 1, 4, 4, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"constant n = P", plain_info(C), 4, 3, 12, 3, true, AbcInput::POLYMESH_PROPERTY_POLYGON, false, 0},
        {"constant n = F", plain_info(C), 4, 2, 6, 6, true, AbcInput::POLYMESH_PROPERTY_VERTEX, true, 6},
        {"constant, nothing", plain_info(C), 4, 2, 6, 7, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"uniform n = P", plain_info(U), 4, 2, 6, 2, true, AbcInput::POLYMESH_PROPERTY_POLYGON, false, 0},
        {"uniform n = V", plain_info(U), 4, 2, 6, 4, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"varying multiple of V", plain_info(Va), 4, 2, 6, 8, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"vertex multiple of V", plain_info(Vx), 4, 2, 6, 12, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"vertex, no vertices", plain_info(Vx), 0, 2, 6, 4, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"face-varying n = F", plain_info(F), 4, 2, 6, 6, true, AbcInput::POLYMESH_PROPERTY_VERTEX, true, 6},
        {"face-varying n = V", plain_info(F), 4, 2, 6, 4, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"unknown, n = 1 = V", plain_info(X), 1, 1, 3, 1, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"unknown n = P", plain_info(X), 4, 3, 12, 3, true, AbcInput::POLYMESH_PROPERTY_POLYGON, false, 0},
        {"unknown n = 1", plain_info(X), 4, 3, 12, 1, true, AbcInput::POLYMESH_PROPERTY_CONSTANT, false, 0},
        {"unknown n = F", plain_info(X), 4, 3, 6, 6, true, AbcInput::POLYMESH_PROPERTY_VERTEX, true, 6},
        {"no values", plain_info(C), 4, 1, 4, 0, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"indexed constant", indexed_info(C, {1}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_CONSTANT, false, 1},
        {"indexed constant m = 2", indexed_info(C, {2}), 4, 2, 6, 9, false, AbcInput::POLYMESH_PROPERTY_CONSTANT, false, 2},
        {"indexed uniform", indexed_info(U, {2}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_POLYGON, false, 2},
        {"indexed vertex", indexed_info(Vx, {8}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 8},
        {"indexed varying m = 6", indexed_info(Va, {6}), 4, 2, 6, 9, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 6},
        {"indexed face-varying", indexed_info(F, {6}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 6},
        {"indexed unknown m = F", indexed_info(X, {6}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 6},
        {"indexed unknown m = 1", indexed_info(X, {1}), 4, 2, 6, 9, true, AbcInput::POLYMESH_PROPERTY_CONSTANT, false, 1},
        {"indexed, no indices", indexed_info(F, {0}), 4, 2, 6, 9, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"indexed, no samples", indexed_info(F, {}), 4, 2, 6, 9, false, AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
        {"indexed heterogeneous", indexed_info(F, {6, 7}, false), 4, 2, 6, 9, false,
         AbcInput::POLYMESH_PROPERTY_VERTEX, false, 0},
    };
    for (const Case& c : cases) {
        // The outputs start with values that differ from most expected ones, so a call that fits
        // without writing them is noticed.
        M type = AbcInput::POLYMESH_PROPERTY_CONSTANT;
        bool face_varying = true;
        unsigned int face_values = 99;
        EXPECT_EQ(AbcInput::get_mesh_property_type(c.v, c.p, c.f, c.info, c.n, type, face_varying, face_values), c.fits)
            << c.what;
        // When nothing fits, just the return value is checked; the remaining columns of such rows
        // are fillers.
        if (!c.fits) continue;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(face_varying, c.face_varying) << c.what;
        EXPECT_EQ(face_values, c.face_values) << c.what;
    }
}

TEST(PropertyFittingTest, CurveRulesInTheirOrder)
{
    using K = AbcInput::CurveMeshPropertyType;
    const K vertex = AbcInput::CURVEMESH_PROPERTY_VERTEX, curve = AbcInput::CURVEMESH_PROPERTY_CURVE,
            constant = AbcInput::CURVEMESH_PROPERTY_CONSTANT;
    struct Case {
        uint32_t scope;
        unsigned int v, c, n;
        bool fits;
        K type;
    };
    // Uniform tries vertex before curve. An unknown scope with V = C = n = 1 is constant, where
    // the mesh rules would say vertex. V = 0 must neither match nor divide: three values on three
    // curves are then a curve property. Multiples of V fit here too, as 16 does for V = 8.
    const Case cases[] = {
        {AbcInput::SCOPE_UNIFORM, 4, 4, 4, true, vertex},  // n = C too: the vertex rule wins
        {AbcInput::SCOPE_UNIFORM, 8, 3, 3, true, curve},
        {AbcInput::SCOPE_UNIFORM, 8, 3, 1, false, vertex},
        {AbcInput::SCOPE_VARYING, 8, 3, 16, true, vertex},
        {AbcInput::SCOPE_VERTEX, 8, 3, 3, false, vertex},
        {AbcInput::SCOPE_FACE_VARYING, 8, 3, 8, true, vertex},
        {AbcInput::SCOPE_CONSTANT, 8, 3, 1, true, constant},
        {AbcInput::SCOPE_CONSTANT, 8, 3, 8, true, vertex},
        {AbcInput::SCOPE_CONSTANT, 8, 3, 3, true, curve},
        {AbcInput::SCOPE_UNKNOWN, 1, 1, 1, true, constant},
        {AbcInput::SCOPE_UNKNOWN, 0, 3, 3, true, curve},
        {AbcInput::SCOPE_UNKNOWN, 8, 3, 5, false, vertex},
    };
    for (const Case& c : cases) {
        K type = constant;
        EXPECT_EQ(AbcInput::get_curve_property_type(c.v, c.c, plain_info(c.scope), c.n, type), c.fits)
            << c.scope << " " << c.n;
        // Unlike in the mesh test, the kind is checked for misfits as well: with values present
        // but no rule met, it is set to vertex.
        EXPECT_EQ(type, c.type) << c.scope << " " << c.n;
    }
    // No values: the kind is left as it was.
    K type = curve;
    EXPECT_FALSE(AbcInput::get_curve_property_type(8, 3, plain_info(AbcInput::SCOPE_CONSTANT), 0, type));
    EXPECT_EQ(type, curve);
}

}  // namespace

// An object is found by its full name in every written form (separators
// doubled, left out at the start, added at the end), and a name whose
// parent is not there finds nothing, also after its siblings were found.
TEST_F(AbcIoTest, ObjectsAreFoundByEveryFormOfTheirNames)
{
    const std::string path = temp_path("nested.abc");
    write_archive(path, [](Abc::OObject& top) {
        Abc::OObject a(top, "a");
        Abc::OObject b(a, "b");
        // Each sibling holds one property that carries its own name, so the listed name proves
        // which object was found.
        for (const char* name : {"o", "p"}) {
            Abc::OObject o(b, name);
            const int32_t v = 1;
            Abc::OScalarProperty(o.getProperties(), std::string("v_") + name, DataType(Util::kInt32POD)).set(&v);
        }
    });
    // One handle serves all the cases, so anything it keeps from an earlier lookup takes part in
    // the later ones.
    const Handle handle = get(files_of({path}));
    ASSERT_TRUE(handle->is_archive_valid());
    // "/a/x/o" and "/b/o" end in names that exist elsewhere in the tree, so matching the last part
    // alone would wrongly find them.
    const struct {
        const char* name;
        const char* found;  // the one property's name, "" when not found
    } cases[] = {{"/a/b/o", "v_o"}, {"a/b/o", "v_o"},  {"/a//b/o", "v_o"}, {"//a/b/o/", "v_o"}, {"/a/b/o//", "v_o"},
                 {"/a/b/p", "v_p"}, {"a//b//p", "v_p"}, {"/a/x/o", ""},     {"/b/o", ""},        {"/a/b/q", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreVector<CoreString> names;
        // The call returns true for a missing object as well, so only the list tells whether it
        // was found.
        EXPECT_TRUE(AbcInput::get_property_names(*handle, c.name, names));
        std::vector<std::string> listed;
        for (const CoreString& name : names) listed.emplace_back(name.get_data());
        EXPECT_EQ(listed, *c.found ? std::vector<std::string>{c.found} : std::vector<std::string>{});
    }
}

// The discovery answers a scalar from the archive's table without its
// reader only where that reader would take the property: one whose group
// holds fewer blocks than its samples, or is data, stays out as before,
// while its name is still listed.
TEST_F(AbcIoTest, ScalarsWhoseGroupsTheirReadersRefuseStayOutOfTheDiscovery)
{
    const std::string path = temp_path("groups.abc");
    write_archive(path, [](Abc::OObject& top) {
        Abc::OObject o(top, "o");
        for (const char* name : {"kept", "short", "data"}) {
            Abc::OScalarProperty p(o.getProperties(), name, DataType(Util::kInt32POD));
            // The three values differ, so no sample repeats the one before it.
            for (int32_t v = 0; v < 3; ++v) p.set(&v);
        }
    });
    {
        // Root, top object, "o", its compound: the groups of the three.
        Alembic::Ogawa::IArchive raw(path);
        ASSERT_TRUE(raw.isValid());
        // Child 2 of the root is the top object, its child 1 is "o", and child 0 of that is the
        // compound with the properties.
        const Alembic::Ogawa::IGroupPtr compound = raw.getGroup()->getGroup(2)->getGroup(1)->getGroup(0);
        ASSERT_TRUE(compound);
        // Three property groups and one more block, the data block at index 3 that is used below.
        // The positions written next depend on this layout, so it is checked first.
        ASSERT_EQ(compound->getNumChildren(), 4u);
        // Overwrites eight bytes in place, lowest byte first. Opening for both reading and writing
        // keeps the rest of the file, which a plain output stream would cut off.
        const auto put = [&path](const uint64_t& at, const uint64_t& word) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(std::streamoff(at));
            for (int k = 0; k < 8; ++k) file.put(char(word >> (8 * k)));
        };
        // A group begins with an eight-byte child count, followed by one eight-byte entry per
        // child. The first word of the group is therefore its count, and 8 + 2 * 8 past the
        // compound's start is the entry of its third child.
        put(compound->getChildPos(1), 1);  // "short" holds one block for three samples
        // "data" names a data block for its group.
        put(compound->getPos() + 8 + 2 * 8, compound->getChildPos(3));
    }
    Handle handle = get(files_of({path}));
    CoreVector<Info> infos;
    EXPECT_TRUE(AbcInput::get_properties_info(*handle, "/o", 0.0, 2.0, infos));
    // Both damaged properties drop out without making the call fail, and the intact one keeps its
    // three samples of one element each.
    ASSERT_EQ(infos.get_count(), 1u);
    EXPECT_EQ(std::string(infos[0].values.name.get_data()), "kept");
    EXPECT_EQ(sizes_of(infos[0].values), (std::vector<unsigned int>{1, 1, 1}));
    CoreVector<CoreString> names;
    EXPECT_TRUE(AbcInput::get_property_names(*handle, "/o", names));
    // Names do not depend on the sample groups, so all three are still listed.
    EXPECT_EQ(names.get_count(), 3u);
}
