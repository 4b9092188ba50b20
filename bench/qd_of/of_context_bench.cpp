// Contexts: 10,000 and 100,000 objects in a tree 6 levels deep (five levels
// of four contexts under "default", the objects in the last level), found by
// full path, then added and removed, in objects per second. The peer is a
// tree of std::unordered_map nodes keyed by component, walked the same way.
// Then objects that all ask one name.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_base/core_log.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Five levels of four folders give 4^5 = 1024 leaves.
constexpr int s_levels = 5;
constexpr int s_fanout = 4;

void quiet() { CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR); }

// The leaf folders, relative to the default context ("c0/c1/c2/c3/c0").
const std::vector<std::string>& leaf_folders()
{
    // Built once, on the first call, and shared by reference afterwards. Each pass replaces every
    // path with four longer ones, so the count goes 1, 4, 16, 64, 256, 1024. The last component
    // varies fastest: leaf 0 is "c0/c0/c0/c0/c0" and leaf 1 is "c0/c0/c0/c0/c1".
    static const std::vector<std::string> folders = [] {
        // Starts with one empty path, as an empty list would give the loops nothing to extend. The
        // empty path gets no slash in front of its children, so the first level is "c0" and not
        // "/c0".
        std::vector<std::string> out{""};
        for (int level = 0; level < s_levels; ++level) {
            std::vector<std::string> next;
            for (const std::string& folder : out)
                for (int i = 0; i < s_fanout; ++i)
                    next.push_back((folder.empty() ? "" : folder + "/") + "c" + std::to_string(i));
            out.swap(next);
        }
        return out;
    }();
    return folders;
}

std::string object_name(int i)
{
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'o');
    return name;
}

// Object i lives in leaf i % leaves under the name "o<i>".
std::string relative_path(int i)
{
    // Object 1025 falls in leaf 1025 % 1024 = 1, which gives "c0/c0/c0/c0/c1/o1025". fill() must
    // choose the leaf by the same rule, or BM_Find_Ours would look in the wrong folder.
    const std::vector<std::string>& leaves = leaf_folders();
    return leaves[static_cast<size_t>(i) % leaves.size()] + "/" + object_name(i);
}

// `leaves` follows the order of leaf_folders(), index for index. Its pointers refer to contexts of
// `app`, so they must not be used once the app is gone.
struct Scene {
    std::unique_ptr<OfTestApp> app;
    std::vector<OfContext*> leaves;
};

Scene make_scene()
{
    quiet();
    Scene scene;
    scene.app = std::make_unique<OfTestApp>();
    // The class has to be declared before fill() makes objects of it.
    scene.app->get_factory().get_classes().add_from_cid("class \"BenchThing\"");
    OfContext& defaults = scene.app->get_factory().get_default();
    for (const std::string& folder : leaf_folders()) {
        OfContext* context = &defaults;
        size_t start = 0;
        // The last component ends at size(), which sets `start` to size() + 1 and ends the loop.
        // For "c0/c1" the parts start at 0 and 3, and then 6 is past the size of 5.
        while (start <= folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string::npos) end = folder.size();
            const CoreString part(folder.substr(start, end - start).c_str());
            // Leaves share their upper folders, so a context made for an earlier leaf is reused.
            // The 1024 paths need 4 + 16 + 64 + 256 + 1024 = 1364 contexts.
            OfContext* next = context->context_exists(part);
            context = next ? next : context->add_context(part, nullptr);
            start = end + 1;
        }
        scene.leaves.push_back(context);
    }
    return scene;
}

// Spreads the objects over the leaves in turn. `made` may be null when the caller doesn't need the
// pointers; otherwise they are appended, and clearing the old ones is left to the caller.
void fill(Scene& scene, int count, std::vector<OfObject*>* made)
{
    for (int i = 0; i < count; ++i) {
        OfObject* object = scene.leaves[static_cast<size_t>(i) % scene.leaves.size()]->add_object(
            CoreString((object_name(i)).c_str()), "BenchThing", 0, 0);
        if (made) made->push_back(object);
    }
}

void BM_Find_Ours(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene = make_scene();
    fill(scene, count, nullptr);
    std::vector<CoreString> paths;
    // The paths are made before the timed loop, so only the lookups are measured.
    for (int i = 0; i < count; ++i) paths.emplace_back(("project://default/" + relative_path(i)).c_str());
    OfObjectFactory& factory = scene.app->get_factory();
    for (auto _ : state)
        for (const CoreString& path : paths)
            if (!factory.object_exists(path)) state.SkipWithError("object not found");
    state.SetItemsProcessed(state.iterations() * count);
}

// The peer: one node per component, children by name.
struct PeerNode {
    std::unordered_map<std::string, std::unique_ptr<PeerNode>> children;
};

// Returns null as soon as a component is missing; the test of `node` in the loop condition then
// stops the walk.
PeerNode* peer_find(PeerNode& root, const std::string& path)
{
    PeerNode* node = &root;
    size_t start = 0;
    while (node && start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            auto it = node->children.find(path.substr(start, end - start));
            node = it == node->children.end() ? nullptr : it->second.get();
        }
        start = end + 1;
    }
    return node;
}

PeerNode& peer_make(PeerNode& root, const std::string& path)
{
    PeerNode* node = &root;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // operator[] adds an empty pointer for a new name, which the next line fills. A folder
        // that is already there is kept along with its children.
        std::unique_ptr<PeerNode>& child = node->children[path.substr(start, end - start)];
        if (!child) child = std::make_unique<PeerNode>();
        node = child.get();
        start = end + 1;
    }
    return *node;
}

void peer_tree(PeerNode& root, std::vector<PeerNode*>& leaves)
{
    // A single slash here, because peer_make() does not skip empty components as peer_find() does.
    // With two, it would create a node with an empty name that the search never steps into, and
    // the lookups would fail.
    for (const std::string& folder : leaf_folders()) leaves.push_back(&peer_make(root, "project:/default/" + folder));
}

void BM_Find_Peer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PeerNode root;
    std::vector<PeerNode*> leaves;
    peer_tree(root, leaves);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string name = object_name(i);
        // Placed straight into its leaf, by the same modulo that relative_path() uses for the
        // search path.
        leaves[static_cast<size_t>(i) % leaves.size()]->children[name] = std::make_unique<PeerNode>();
        paths.push_back("project://default/" + relative_path(i));
    }
    for (auto _ : state)
        for (const std::string& path : paths)
            if (!peer_find(root, path)) state.SkipWithError("node not found");
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AddRemove_Ours(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Scene scene = make_scene();
    std::vector<OfObject*> made;
    made.reserve(static_cast<size_t>(count));
    for (auto _ : state) {
        // The pointers of the last round belong to objects already removed, so they must go before
        // fill() appends new ones. clear() keeps the reserved capacity.
        made.clear();
        fill(scene, count, &made);
        CoreVector<OfItem*> items;
        for (OfObject* object : made) items.add(object);
        // Removes the whole batch in one call, after which the same names can be asked for again
        // in the next round.
        OfContext::remove_items(scene.app->get_factory(), items, nullptr);
    }
    // Checked once, after the timed loop, so that a removal that left objects behind is reported
    // as an error and not as a speed.
    if (scene.app->get_factory().get_default().get_all_objects_count(OfItem::empty_flags_mask) != 0)
        state.SkipWithError("objects left");
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AddRemove_Peer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PeerNode root;
    std::vector<PeerNode*> leaves;
    peer_tree(root, leaves);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            leaves[static_cast<size_t>(i) % leaves.size()]->children.emplace(object_name(i),
                                                                            std::make_unique<PeerNode>());
        // Erasing all that was just added lets the next round's emplace() insert again; on a name
        // still present it would add nothing.
        for (int i = 0; i < count; ++i) leaves[static_cast<size_t>(i) % leaves.size()]->children.erase(object_name(i));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// N objects made outside a load, each asking one class's default name
// ("ViewA", "ViewA1", ...); the peer keeps the names in a set and the next
// suffix to try for the requested name in a map.
void BM_NameRequests_Ours(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene = make_scene();
        OfContext& context = *scene.leaves[0];
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) context.add_object("ViewA", "BenchThing", 0, 0);
        state.PauseTiming();
        // The first object keeps the plain name, so the suffixes stop one short of the count: 5000
        // requests end at "ViewA4999".
        if (!context.object_exists(("ViewA" + std::to_string(count - 1)).c_str())) state.SkipWithError("names differ");
        // Destroys the app while the clock is paused. `context` refers into it and must not be
        // used after this.
        scene = Scene();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_NameRequests_Peer(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, std::unique_ptr<PeerNode>> names;
        std::unordered_map<std::string, int> next;
        for (int i = 0; i < count; ++i) {
            const std::string requested = "ViewA";
            std::string name = requested;
            // Starts at 0 and remembers the last suffix given out. The first request takes
            // "ViewA", the second finds it taken and gets "ViewA1", and the third goes straight to
            // "ViewA2". Without it, each request would count up from 1 again and the total work
            // would grow with the square of the count.
            int& suffix = next[requested];
            while (names.count(name)) name = requested + std::to_string(++suffix);
            names.emplace(name, std::make_unique<PeerNode>());
        }
        // Gives the result a visible use, so the compiler can't drop the work as dead.
        benchmark::DoNotOptimize(names.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_Find_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_Peer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRemove_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRemove_Peer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameRequests_Ours)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NameRequests_Peer)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_context_bench");
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
