// Tree builds over the same triangles, ours against Embree 3 in one run
// (the traversals are in gas_tree_traversal_bench.cpp):
// GasTree::create with the fast binned SAH (no bar) and with the full SAH
// (a bar in full-speed mode), against rtcCommitScene at medium and high
// quality and against rtcBuildBVH over the same boxes, binary with one
// primitive per leaf like ours; GasCompressedTree::create against the
// medium-quality builds. Our builds run on one thread, so the peer's device
// has one thread ("threads=1"); the same builds on a device of every
// hardware thread are reported under all_threads. Scenes: a displaced sphere of 10^6 triangles and
// a random soup of 10^5. After the runs, bytes per leaf of both our trees
// and of Embree's scene (its device memory monitor).

#include <embree3/rtcore.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_report/bench_report.h"
#include "gas_bench_scenes.h"
#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_accel_base/gas_tree.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

using gas_bench::device;
using gas_bench::scene;
using gas_bench::Scene;

void ours_build_fast(benchmark::State& state)
{
    // The scene is fetched before the loop because the first call of scene() generates both
    // scenes; inside the loop that work would count as build time.
    const Scene& s = scene(int(state.range(0)));
    // Declared outside the loop, so each iteration calls create on the same object and its
    // destructor runs untimed.
    GasTree tree;
    for (auto _ : state) {
        tree.create(s.boxes.data(), s.count(), nullptr);
        benchmark::DoNotOptimize(tree.get_nodes());
    }
}

void ours_build_compressed(benchmark::State& state)
{
    const Scene& s = scene(int(state.range(0)));
    GasCompressedTree tree;
    for (auto _ : state) {
        tree.create(s.boxes.data(), s.count(), nullptr);
        benchmark::DoNotOptimize(tree.get_nodes());
    }
}

// Bytes per leaf of our trees against the bytes Embree's device reports
// for a committed scene of the triangles (medium quality), its vertex and
// index buffers being shared and so not counted.
std::atomic<long long> embree_bytes{0};
// Embree reports an allocation as positive bytes and a release as negative, possibly from several
// threads, hence the atomic sum: +4096, +1024, -1024 leaves 4096 held. Returning true lets the
// allocation go ahead; false would make it fail.
bool count_embree_bytes(void*, const ssize_t bytes, const bool)
{
    embree_bytes += bytes;
    return true;
}

// Builds each scene once per structure, untimed, and divides the bytes held by the triangle count,
// which is also the leaf count of a tree with one primitive per leaf. A printed ratio below 1
// means our tree is the smaller: 40 bytes against 80 gives 0.500.
void print_memory_ratios()
{
    for (int which = 0; which < 2; ++which) {
        const Scene& s = scene(which);
        const char* name = which == 0 ? "sphere_1m" : "soup_100k";
        GasTree tree;
        tree.create(s.boxes.data(), s.count(), nullptr);
        GasCompressedTree compressed;
        compressed.create(s.boxes.data(), s.count(), nullptr);
        // A device of its own, so the monitor hears only of this scene and not of those built on
        // the shared device().
        RTCDevice counted = rtcNewDevice("threads=1");
        rtcSetDeviceMemoryMonitorFunction(counted, &count_embree_bytes, nullptr);
        // Zeroed after the device exists and before the scene does: the device's own start-up
        // allocations stay out, and the second scene does not start from the first one's total.
        embree_bytes = 0;
        RTCScene rtc = rtcNewScene(counted);
        RTCGeometry g = rtcNewGeometry(counted, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The vertex count drops the single padding float that Scene::finish() appended. The
        // sphere has 501 x 1001 = 501,501 vertices, so 1,504,504 floats, and (1,504,504 - 1) / 3
        // gives 501,501 again.
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, s.vertices.data(), 0,
                                   3 * sizeof(float), (s.vertices.size() - 1) / 3);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.triangles.data(), 0,
                                   3 * sizeof(unsigned), s.count());
        rtcCommitGeometry(g);
        rtcAttachGeometry(rtc, g);
        // The scene took its own reference when the geometry was attached, so this drops only
        // ours.
        rtcReleaseGeometry(g);
        rtcCommitScene(rtc);
        // Read before the scene is released, since the release reports negative bytes and would
        // pull the sum back down.
        const double peer = double(embree_bytes.load()) / s.count();
        rtcReleaseScene(rtc);
        rtcReleaseDevice(counted);
        const double ours_tree = double(tree.get_memory_size()) / s.count();
        const double ours_compressed = double(compressed.get_memory_size()) / s.count();
        std::printf("bytes per leaf %s: GasTree %.2f, GasCompressedTree %.2f, Embree %.2f\n", name, ours_tree,
                    ours_compressed, peer);
        std::printf("ratio qd_accel_base/memory_per_leaf/%s/gas_tree %.3f\n", name, ours_tree / peer);
        std::printf("ratio qd_accel_base/memory_per_leaf/%s/compressed_tree %.3f\n", name, ours_compressed / peer);
    }
}

// Times the build that a progress bar and full-speed mode select. The app is declared first
// because the bar comes from it, and one bar serves every iteration.
void ours_build_full(benchmark::State& state)
{
    const Scene& s = scene(int(state.range(0)));
    AppTestApp app;
    app.set_acceleration_mode(AppBase::ACCELERATION_MODE_FULL_SPEED);
    AppProgressBar* bar = app.create_progress_bar("build", false, false);
    GasTree tree;
    for (auto _ : state) {
        tree.create(s.boxes.data(), s.count(), bar);
        benchmark::DoNotOptimize(tree.get_nodes());
    }
    // Destroyed by hand once no create can use it any more, and while the app that made it is
    // still alive.
    bar->destroy();
}

// Shared body of the commit benchmarks. One iteration covers making the scene and geometry, the
// commit and the release, so only one scene of this loop is alive at a time.
void embree_commit(benchmark::State& state, const RTCBuildQuality& quality, RTCDevice on)
{
    const Scene& s = scene(int(state.range(0)));
    for (auto _ : state) {
        RTCScene rtc = gas_bench::embree_scene(s, quality, on);
        benchmark::DoNotOptimize(rtc);
        rtcReleaseScene(rtc);
    }
}
// BENCHMARK takes a function of the state alone, so these wrappers fix quality and device; their
// names are also the run names that main pairs up.
void embree_commit_medium(benchmark::State& state) { embree_commit(state, RTC_BUILD_QUALITY_MEDIUM, device()); }
void embree_commit_high(benchmark::State& state) { embree_commit(state, RTC_BUILD_QUALITY_HIGH, device()); }
void embree_commit_medium_all_threads(benchmark::State& state)
{
    embree_commit(state, RTC_BUILD_QUALITY_MEDIUM, gas_bench::device_all_threads());
}
void embree_commit_high_all_threads(benchmark::State& state)
{
    embree_commit(state, RTC_BUILD_QUALITY_HIGH, gas_bench::device_all_threads());
}

// The generic builder's nodes, allocated from its thread-local arenas.
struct BuildNode {
    // Tells which derived struct a BuildNode pointer refers to, there being no virtual functions.
    // The create callbacks set it by hand, as the arena memory is raw and no constructor runs.
    bool leaf;
};
// Room for exactly two children, which must match maxBranchingFactor in embree_build_bvh:
// set_children and set_bounds write as many entries as Embree passes, without a check. The boxes
// of the children are kept here, so a leaf stores none.
struct InnerNode : BuildNode {
    BuildNode* children[2];
    RTCBounds bounds[2];
};
struct LeafNode : BuildNode {
    unsigned primitive;
};

// Returns a node with only its flag set; Embree fills the rest through set_children and
// set_bounds. The alignment of 16 is what RTCBounds requires.
void* create_inner(RTCThreadLocalAllocator alloc, unsigned, void*)
{
    InnerNode* n = static_cast<InnerNode*>(rtcThreadLocalAlloc(alloc, sizeof(InnerNode), 16));
    n->leaf = false;
    return n;
}
// The pointers are those the create callbacks returned as void*, so the cast relies on the
// BuildNode base lying at the start of both node types.
void set_children(void* node, void** children, unsigned count, void*)
{
    for (unsigned i = 0; i < count; ++i)
        static_cast<InnerNode*>(node)->children[i] = static_cast<BuildNode*>(children[i]);
}
void set_bounds(void* node, const RTCBounds** bounds, unsigned count, void*)
{
    for (unsigned i = 0; i < count; ++i) static_cast<InnerNode*>(node)->bounds[i] = *bounds[i];
}
// Takes the first primitive and ignores the count, which holds only while maxLeafSize is 1. The
// stored primID is the index of the triangle's box.
void* create_leaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t, void*)
{
    LeafNode* n = static_cast<LeafNode*>(rtcThreadLocalAlloc(alloc, sizeof(LeafNode), 16));
    n->leaf = true;
    n->primitive = prims[0].primID;
    return n;
}

// Times Embree's generic builder on the boxes alone, without triangle data. With two children per
// inner node and one primitive per leaf, n boxes give n leaves and n - 1 inner nodes: 1,000,000
// and 999,999 for the sphere.
void embree_build_bvh(benchmark::State& state, const RTCBuildQuality& quality, RTCDevice on)
{
    const Scene& s = scene(int(state.range(0)));
    std::vector<RTCBuildPrimitive> source(s.count());
    for (unsigned i = 0; i < s.count(); ++i) {
        const RUzuzBbox3<float>& b = s.boxes[i];
        // The fields go in the order lower corner, geomID, upper corner, primID; the index i in
        // the last one is what create_leaf reads back.
        source[i] = RTCBuildPrimitive{b.min.x, b.min.y, b.min.z, 0u, b.max.x, b.max.y, b.max.z, i};
    }
    std::vector<RTCBuildPrimitive> prims(source.size());
    // Owns the arenas the nodes come from, so no node is freed singly; they go with the BVH after
    // the loop.
    RTCBVH bvh = rtcNewBVH(on);
    for (auto _ : state) {
        state.PauseTiming();
        prims = source;  // the builder reorders its input
        state.ResumeTiming();
        RTCBuildArguments args = rtcDefaultBuildArguments();
        args.byteSize = sizeof(args);
        args.buildQuality = quality;
        args.maxBranchingFactor = 2;
        args.minLeafSize = 1;
        args.maxLeafSize = 1;
        args.bvh = bvh;
        args.primitives = prims.data();
        args.primitiveCount = prims.size();
        // Capacity equal to the count leaves no spare entries for spatial splits, so a primitive
        // ends up in one leaf at high quality too.
        args.primitiveArrayCapacity = prims.size();
        args.createNode = create_inner;
        args.setNodeChildren = set_children;
        args.setNodeBounds = set_bounds;
        args.createLeaf = create_leaf;
        benchmark::DoNotOptimize(rtcBuildBVH(&args));
    }
    rtcReleaseBVH(bvh);
}
void embree_bvh_medium(benchmark::State& state) { embree_build_bvh(state, RTC_BUILD_QUALITY_MEDIUM, device()); }
void embree_bvh_high(benchmark::State& state) { embree_build_bvh(state, RTC_BUILD_QUALITY_HIGH, device()); }
void embree_bvh_medium_all_threads(benchmark::State& state)
{
    embree_build_bvh(state, RTC_BUILD_QUALITY_MEDIUM, gas_bench::device_all_threads());
}
void embree_bvh_high_all_threads(benchmark::State& state)
{
    embree_build_bvh(state, RTC_BUILD_QUALITY_HIGH, gas_bench::device_all_threads());
}

// Argument 0: the displaced sphere; 1: the random soup.
BENCHMARK(ours_build_fast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The argument becomes part of the run name, such as "ours_build_full/0", and main has to spell
// the same strings for its pairs.
BENCHMARK(ours_build_full)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_build_compressed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_commit_medium)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_commit_high)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_bvh_medium)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_bvh_high)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_commit_medium_all_threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_commit_high_all_threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_bvh_medium_all_threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(embree_bvh_high_all_threads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Pairs the runs by name, runs them, then prints the figures that need finished runs or untimed
// builds. For "0" the first pair is "build_fast/sphere_1m/commit_medium", made of
// "ours_build_fast/0" and "embree_commit_medium/0".
int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_accel_base");
    for (const char* s : {"0", "1"}) {
        const std::string name = std::string(s) == "0" ? "sphere_1m" : "soup_100k";
        const std::string arg = std::string("/") + s;
        reporter.add_pair("build_fast/" + name + "/commit_medium", "ours_build_fast" + arg,
                          "embree_commit_medium" + arg);
        reporter.add_pair("build_fast/" + name + "/bvh_medium", "ours_build_fast" + arg, "embree_bvh_medium" + arg);
        reporter.add_pair("build_full/" + name + "/commit_high", "ours_build_full" + arg, "embree_commit_high" + arg);
        reporter.add_pair("build_compressed/" + name + "/commit_medium", "ours_build_compressed" + arg,
                          "embree_commit_medium" + arg);
        reporter.add_pair("build_compressed/" + name + "/bvh_medium", "ours_build_compressed" + arg,
                          "embree_bvh_medium" + arg);
        reporter.add_pair("build_full/" + name + "/bvh_high", "ours_build_full" + arg, "embree_bvh_high" + arg);
        // The same against the device of every hardware thread.
        const std::string all = "_all_threads" + arg;
        // Here the suffix goes between function name and argument: "embree_commit_medium" +
        // "_all_threads/0".
        reporter.add_pair("build_fast/" + name + "/commit_medium/all_threads", "ours_build_fast" + arg,
                          "embree_commit_medium" + all);
        reporter.add_pair("build_fast/" + name + "/bvh_medium/all_threads", "ours_build_fast" + arg,
                          "embree_bvh_medium" + all);
        reporter.add_pair("build_full/" + name + "/commit_high/all_threads", "ours_build_full" + arg,
                          "embree_commit_high" + all);
        reporter.add_pair("build_full/" + name + "/bvh_high/all_threads", "ours_build_full" + arg,
                          "embree_bvh_high" + all);
        reporter.add_pair("build_compressed/" + name + "/commit_medium/all_threads", "ours_build_compressed" + arg,
                          "embree_commit_medium" + all);
    }
    // Must come before run(), because it also registers the traversal benchmarks.
    gas_bench::add_traversal_pairs(reporter);
    const int result = reporter.run(argc, argv);
    // Reads the results the traversal runs left behind, so it has to follow run(); scenes whose
    // cases did not run are skipped.
    gas_bench::print_agreement();
    print_memory_ratios();
    // Last use of the devices: the accessors keep returning the same static handles, so nothing
    // may build on them after this.
    rtcReleaseDevice(device());
    rtcReleaseDevice(gas_bench::device_all_threads());
    return result;
}
