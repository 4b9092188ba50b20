// Objects: dirtiness propagated through a reference graph of 10,000 and
// 100,000 objects (each refers to the next two), side by side with a
// breadth-first walk over std::vector adjacency lists; deleting 10,000 and
// 100,000 objects that reference each other in a ring, side by side with
// erasing the same graph held in a std::unordered_map. Objects per second
// are reported; the scaling lines compare the time per object at 100,000
// with the time at 10,000 (1 means linear). Linking a chain of 1,000,
// 10,000 and 100,000 references from its end, each checked for a loop, side
// by side with the same check over std::vector adjacency lists, with the
// scaling of the time per link.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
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

// Object i refers to objects i + 1 and i + 2 (a ring when `ring` is set).
struct Graph {
    std::unique_ptr<OfTestApp> app;
    std::vector<OfObject*> objects;
    explicit Graph(const int& count, const bool& ring)
    {
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        app = std::make_unique<OfTestApp>();
        app->get_factory().get_classes().add_from_cid("class \"BenchNode\"");
        for (int i = 0; i < count; ++i) {
            std::string name = "n";
            name += std::to_string(i);
            objects.push_back(app->get_factory().add_object(name.c_str(), "BenchNode"));
        }
        for (int i = 0; i < count; ++i) {
            OfAttr* attr = objects[i]->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST,
                                                     OfAttr::VISUAL_HINT_DEFAULT, "");
            for (int step = 1; step <= 2; ++step) {
                const int target = ring ? (i + step) % count : i + step;
                if (target < count) objects[target]->add_dep(attr, OfObject::DEPENDENCY_REFERENCE, step - 1);
            }
        }
    }
};

Graph& chain(const int& count)
{
    static std::unordered_map<int, std::unique_ptr<Graph>> made;
    auto& graph = made[count];
    if (!graph) graph = std::make_unique<Graph>(count, false);
    return *graph;
}

void BM_Dirtiness_Ours(benchmark::State& state)
{
    Graph& graph = chain(static_cast<int>(state.range(0)));
    int mask = OfAttr::DIRTINESS_GEOMETRY;
    for (auto _ : state) {
        // The last object is referred to by every chain that reaches it.
        graph.objects.back()->propagate_dirtiness(mask, 0, nullptr);
        mask = mask == OfAttr::DIRTINESS_GEOMETRY ? OfAttr::DIRTINESS_MOTION : OfAttr::DIRTINESS_GEOMETRY;
    }
    benchmark::DoNotOptimize(graph.objects.front()->get_dirtiness());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct PeerGraph {
    std::vector<std::vector<uint32_t>> dependents;  // who refers to each node
    std::vector<int16_t> dirtiness;
    explicit PeerGraph(const int& count) : dependents(count), dirtiness(count, 0)
    {
        for (int i = 0; i < count; ++i)
            for (int step = 1; step <= 2; ++step)
                if (i + step < count) dependents[i + step].push_back(i);
    }
};

void BM_Dirtiness_Peer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PeerGraph graph(count);
    std::vector<uint32_t> queue;
    std::vector<char> reached(count);
    int mask = OfAttr::DIRTINESS_GEOMETRY;
    for (auto _ : state) {
        std::fill(reached.begin(), reached.end(), 0);
        queue.assign(1, count - 1);
        reached[count - 1] = 1;
        for (size_t q = 0; q < queue.size(); ++q) {
            const uint32_t node = queue[q];
            graph.dirtiness[node] = static_cast<int16_t>(mask);
            for (uint32_t dependent : graph.dependents[node])
                if (!reached[dependent]) {
                    reached[dependent] = 1;
                    queue.push_back(dependent);
                }
        }
        mask = mask == OfAttr::DIRTINESS_GEOMETRY ? OfAttr::DIRTINESS_MOTION : OfAttr::DIRTINESS_GEOMETRY;
    }
    benchmark::DoNotOptimize(graph.dirtiness.front());
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_Delete_Ours(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = std::make_unique<Graph>(count, true);
        CoreVector<OfItem*> items;
        for (OfObject* object : graph->objects) items.add(object);
        state.ResumeTiming();
        graph->app->get_factory().remove_items(items, nullptr);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

struct PeerNode {
    std::vector<uint32_t> refs, dependents;
};

void BM_Delete_Peer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<uint32_t, PeerNode> nodes;
        for (int i = 0; i < count; ++i)
            for (int step = 1; step <= 2; ++step) {
                const uint32_t target = (i + step) % count;
                nodes[i].refs.push_back(target);
                nodes[target].dependents.push_back(i);
            }
        state.ResumeTiming();
        // Every node lets go of what it refers to, then goes.
        for (int i = 0; i < count; ++i) {
            PeerNode& node = nodes[i];
            for (uint32_t target : node.refs) {
                auto it = nodes.find(target);
                if (it == nodes.end()) continue;
                auto& deps = it->second.dependents;
                for (size_t d = 0; d < deps.size(); ++d)
                    if (deps[d] == static_cast<uint32_t>(i)) {
                        deps.erase(deps.begin() + d);
                        break;
                    }
            }
            nodes.erase(i);
        }
        benchmark::DoNotOptimize(nodes.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A chain o0 -> o1 -> ... -> oN linked from its end, as a project's load
// links it, each reference checked for a loop it would close.
void BM_Link_Ours(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        auto app = std::make_unique<OfTestApp>();
        app->get_factory().get_classes().add_from_cid("class \"BenchNode\"");
        std::vector<OfObject*> objects;
        std::vector<OfAttr*> refs;
        for (int i = 0; i <= links; ++i) {
            objects.push_back(app->get_factory().add_object(("n" + std::to_string(i)).c_str(), "BenchNode"));
            refs.push_back(objects.back()->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                                         OfAttr::VISUAL_HINT_DEFAULT, ""));
        }
        state.ResumeTiming();
        for (int i = links; i-- > 0;) refs[i]->set_object(objects[i + 1]);
        state.PauseTiming();
        benchmark::DoNotOptimize(refs.front()->get_object());
        app.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same chain in std::vector adjacency lists, each link refused when its
// source is reached back from its target's side: a walk over the dependents
// of the source, which in this order has none.
void BM_Link_Peer(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::vector<uint32_t>> refs(links + 1), dependents(links + 1);
        std::vector<uint32_t> queue;
        std::vector<char> seen(links + 1, 0);
        for (int i = links; i-- > 0;) {
            const uint32_t from = static_cast<uint32_t>(i), to = from + 1;
            bool loop = false;
            queue.assign(1, from);
            seen[from] = 1;
            for (size_t q = 0; q < queue.size() && !loop; ++q)
                for (const uint32_t back : dependents[queue[q]]) {
                    loop |= back == to;
                    if (!seen[back]) {
                        seen[back] = 1;
                        queue.push_back(back);
                    }
                }
            for (const uint32_t node : queue) seen[node] = 0;
            if (loop) continue;
            refs[from].push_back(to);
            dependents[to].push_back(from);
        }
        benchmark::DoNotOptimize(refs.front().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Dirtiness_Ours)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Dirtiness_Peer)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Delete_Ours)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete_Peer)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Link_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Link_Peer)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_object_bench");
    reporter.add_token_pairs("_Ours", "_Peer", "", bench_report::Measure::PER_ITEM);
    // Time per object at 100,000 over the time at 10,000: 1 is linear growth.
    reporter.add_pair("dirtiness_scaling_100k_over_10k", "BM_Dirtiness_Ours/100000", "BM_Dirtiness_Ours/10000",
                      bench_report::Measure::PER_ITEM);
    reporter.add_pair("delete_scaling_100k_over_10k", "BM_Delete_Ours/100000",
                      "BM_Delete_Ours/10000", bench_report::Measure::PER_ITEM);
    // Time per link of a chain ten times longer over the shorter's: 1 is linear growth.
    reporter.add_pair("link_scaling_10k_over_1k", "BM_Link_Ours/10000", "BM_Link_Ours/1000",
                      bench_report::Measure::PER_ITEM);
    reporter.add_pair("link_scaling_100k_over_10k", "BM_Link_Ours/100000", "BM_Link_Ours/10000",
                      bench_report::Measure::PER_ITEM);
    return reporter.run(argc, argv);
}
