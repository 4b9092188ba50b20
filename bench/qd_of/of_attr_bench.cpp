// Attribute values: get and set of a double and of a 3-double attribute, 10
// million each, side by side with std::unordered_map<std::string,
// std::vector<double>> finding the same names and assigning; a set on a
// class default that 1,000 objects follow, side by side with assigning the
// value under the name in 1,000 maps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Passed to Iterations(), so the get and set cases run exactly this often instead of letting the
// library choose a count.
constexpr int64_t s_operations = 10000000;
// Must be a power of two, because the loops wrap with i & (s_attr_count - 1): 17 & 15 is 1. With
// 12, the mask 11 would never give the indices 4 to 7.
constexpr int s_attr_count = 16;
constexpr int s_object_count = 1000;

// Returns a std::string by value; callers that pass its c_str() on use it within the same full
// expression, while the temporary still lives.
std::string attr_name(const char* kind, int i)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s%d", kind, i);
    return text;
}

struct Scene {
    OfTestApp app;
    OfObject* object = nullptr;
    std::vector<OfAttr*> doubles, vectors;
    std::vector<CoreString> double_names;
    Scene()
    {
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        // The attributes are added to the class before the object is created from it, and the
        // object's own attributes are then fetched by name.
        OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"BenchNode\"");
        for (int i = 0; i < s_attr_count; ++i) {
            cls->add_attribute(attr_name("d", i).c_str(), OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                               OfAttr::VISUAL_HINT_DEFAULT, "");
            cls->add_attribute(attr_name("v", i).c_str(), OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY,
                               OfAttr::VISUAL_HINT_DISTANCE, "");
            // Kept as ready CoreStrings so that the by-name case times the lookup and not the
            // building of names.
            double_names.push_back(attr_name("d", i).c_str());
        }
        object = app.get_factory().add_object("bench", "BenchNode");
        for (int i = 0; i < s_attr_count; ++i) {
            doubles.push_back(object->get_attribute(attr_name("d", i).c_str()));
            vectors.push_back(object->get_attribute(attr_name("v", i).c_str()));
            doubles.back()->set_double(i);  // values of its own, as an edited scene has
            vectors.back()->set_vec3d(RUzuzVec3<double>(i, i, i));
        }
    }
};

Scene& scene()
{
    // One scene serves the get and set cases and is never destroyed. Values left by a set case are
    // what later reads see; the sums only keep the reads alive, so their totals don't matter.
    static Scene* made = new Scene();
    return *made;
}

// Holds the same names and starting values as Scene, for instance d7 = {7} and v7 = {7, 7, 7}.
// Each peer case makes its own before its loop, so setup is untimed.
struct Peer {
    std::unordered_map<std::string, std::vector<double>> table;
    std::vector<std::string> doubles, vectors;
    Peer()
    {
        for (int i = 0; i < s_attr_count; ++i) {
            doubles.push_back(attr_name("d", i));
            vectors.push_back(attr_name("v", i));
            table[doubles.back()] = {double(i)};
            table[vectors.back()] = {double(i), double(i), double(i)};
        }
    }
};

void BM_GetDouble_Ours(benchmark::State& state)
{
    Scene& s = scene();
    double sum = 0;
    int64_t i = 0;
    // Reads through attribute pointers collected beforehand, so no name is looked up here, while
    // the peer hashes and finds its key on each read. BM_GetDoubleByName_Ours includes our lookup.
    for (auto _ : state) sum += s.doubles[i++ & (s_attr_count - 1)]->get_double();
    benchmark::DoNotOptimize(sum);
}
void BM_GetDouble_Peer(benchmark::State& state)
{
    Peer p;
    double sum = 0;
    int64_t i = 0;
    // The result of find() is used without a test for end(), which holds because the Peer
    // constructor inserted every name in doubles.
    for (auto _ : state) sum += p.table.find(p.doubles[i++ & (s_attr_count - 1)])->second[0];
    benchmark::DoNotOptimize(sum);
}
void BM_SetDouble_Ours(benchmark::State& state)
{
    Scene& s = scene();
    int64_t i = 0;
    for (auto _ : state) {
        // Successive visits to one attribute are 16 steps apart, so the value changes between
        // them: attribute 3 gets 3, 19, 35 and so on up to 1011, then 3 again.
        s.doubles[i & (s_attr_count - 1)]->set_double(double(i & 1023));
        ++i;
    }
}
void BM_SetDouble_Peer(benchmark::State& state)
{
    Peer p;
    int64_t i = 0;
    for (auto _ : state) {
        p.table.find(p.doubles[i & (s_attr_count - 1)])->second[0] = double(i & 1023);
        ++i;
    }
    // Makes the table count as used, so the stores in the loop can't be discarded.
    benchmark::DoNotOptimize(p.table);
}
void BM_GetVec3_Ours(benchmark::State& state)
{
    Scene& s = scene();
    double sum = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const RUzuzVec3<double> v = s.vectors[i++ & (s_attr_count - 1)]->get_vec3d();
        sum += v[0] + v[1] + v[2];
    }
    benchmark::DoNotOptimize(sum);
}
void BM_GetVec3_Peer(benchmark::State& state)
{
    Peer p;
    double sum = 0;
    int64_t i = 0;
    for (auto _ : state) {
        // A reference, since copying the vector would add a heap allocation to each read.
        const std::vector<double>& v = p.table.find(p.vectors[i++ & (s_attr_count - 1)])->second;
        sum += v[0] + v[1] + v[2];
    }
    benchmark::DoNotOptimize(sum);
}
void BM_SetVec3_Ours(benchmark::State& state)
{
    Scene& s = scene();
    int64_t i = 0;
    for (auto _ : state) {
        const double x = double(i & 1023);
        // For i = 1030, x is 6 and attribute 6 receives (6, 7, 8); the peer writes the same three
        // numbers.
        s.vectors[i & (s_attr_count - 1)]->set_vec3d(RUzuzVec3<double>(x, x + 1, x + 2));
        ++i;
    }
}
void BM_SetVec3_Peer(benchmark::State& state)
{
    Peer p;
    int64_t i = 0;
    for (auto _ : state) {
        const double x = double(i & 1023);
        std::vector<double>& v = p.table.find(p.vectors[i & (s_attr_count - 1)])->second;
        v[0] = x;
        v[1] = x + 1;
        v[2] = x + 2;
        ++i;
    }
    benchmark::DoNotOptimize(p.table);
}
// The same read, finding the attribute by its name on the object each time.
void BM_GetDoubleByName_Ours(benchmark::State& state)
{
    Scene& s = scene();
    double sum = 0;
    int64_t i = 0;
    // Despite its name, attribute_exists() returns the attribute itself. The pointer is used
    // unchecked because Scene added all these names to the class.
    for (auto _ : state) sum += s.object->attribute_exists(s.double_names[i++ & (s_attr_count - 1)])->get_double();
    benchmark::DoNotOptimize(sum);
}
// The map has no access but by name, so the peer is the same loop again; this wrapper gives the
// by-name case a _Peer partner.
void BM_GetDoubleByName_Peer(benchmark::State& state) { BM_GetDouble_Peer(state); }

// A class default followed by 1,000 objects: one set reaches them all.
struct Followed {
    OfTestApp app;
    OfAttr* source = nullptr;
    Followed()
    {
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"BenchFollowed\"");
        // The class's own attribute, not one of an object. None of the objects sets its own "d",
        // so nothing here stops them from following it.
        source = cls->add_attribute("d", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        for (int i = 0; i < s_object_count; ++i) app.get_factory().add_object(attr_name("f", i).c_str(), "BenchFollowed");
    }
};

void BM_SetFollowedSource_Ours(benchmark::State& state)
{
    static Followed* f = new Followed();
    int64_t i = 0;
    // The value differs from the previous one at every step, running 1 to 1023, then 0.
    for (auto _ : state) f->source->set_double(double(++i & 1023));
}
void BM_SetFollowedSource_Peer(benchmark::State& state)
{
    std::vector<std::unordered_map<std::string, std::vector<double>>> maps(s_object_count);
    // The key is inserted here, so the timed loop can use find() and never grows a map.
    for (auto& m : maps) m["d"] = {0.0};
    const std::string key = "d";
    int64_t i = 0;
    for (auto _ : state) {
        const double v = double(++i & 1023);
        // One iteration is 1,000 lookups and stores, against a single set on our side.
        for (auto& m : maps) m.find(key)->second[0] = v;
    }
    benchmark::DoNotOptimize(maps);
}

BENCHMARK(BM_GetDouble_Ours)->Iterations(s_operations);
BENCHMARK(BM_GetDouble_Peer)->Iterations(s_operations);
BENCHMARK(BM_SetDouble_Ours)->Iterations(s_operations);
BENCHMARK(BM_SetDouble_Peer)->Iterations(s_operations);
BENCHMARK(BM_GetVec3_Ours)->Iterations(s_operations);
BENCHMARK(BM_GetVec3_Peer)->Iterations(s_operations);
BENCHMARK(BM_SetVec3_Ours)->Iterations(s_operations);
BENCHMARK(BM_SetVec3_Peer)->Iterations(s_operations);
BENCHMARK(BM_GetDoubleByName_Ours)->Iterations(s_operations);
BENCHMARK(BM_GetDoubleByName_Peer)->Iterations(s_operations);
// An iteration here reaches 1,000 holders, so 2,000 of them already make two million stores in the
// peer.
BENCHMARK(BM_SetFollowedSource_Ours)->Iterations(2000);
BENCHMARK(BM_SetFollowedSource_Peer)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_attr_bench");
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
