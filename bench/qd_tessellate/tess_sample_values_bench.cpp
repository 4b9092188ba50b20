// The per-sample tessellation of a vertex property against OpenSubdiv's
// limit evaluation at the same points, in one run:
// - ours: TessellationMeshProperty::init of three floats per vertex on the
//   100 x 100 quad torus cage at level 3 (S = 9), which tessellates the
//   sample (corner items, each edge once, every patch interior) from the
//   subdivision property's values and Bezier corners, on the calling
//   thread, the sample's values made anew each time;
// - peer: Osd::CpuEvaluator::EvalPatches over the cage's patch table
//   (adaptive, isolation 2) at the parameters of the same tessellated
//   vertices, one each, in our vertex order, into a buffer made once.
// An untimed pass prints the largest difference between the two.
//
//     ratio tessellate_sample_values/level3   ours / EvalPatches
//     gap tessellate_sample_values/level3 <largest |ours - peer|>
// OpenSubdiv is a benchmark peer only.

#include <benchmark/benchmark.h>

#include <opensubdiv/osd/bufferDescriptor.h>
#include <opensubdiv/osd/cpuEvaluator.h>
#include <opensubdiv/osd/cpuPatchTable.h>
#include <opensubdiv/osd/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench_report/bench_report.h"
#include "qd_subdiv/testing/sds_osd_peer.h"
#include "qd_tessellate/testing/tess_probe.h"
#include "tess_property_subject.h"

namespace {

using namespace tess_property_bench;
namespace Far = OpenSubdiv::Far;
namespace Osd = OpenSubdiv::Osd;
constexpr unsigned int NONE = TessellationMeshBase::s_invalid_index;

// OpenSubdiv's patches of the cage with the property's values at every
// control point, and the patch coordinates of our tessellated vertices.
struct Peer {
    std::unique_ptr<Far::TopologyRefiner> refiner;
    std::unique_ptr<Far::PatchTable> table;
    std::unique_ptr<Osd::CpuPatchTable> cpu_table;
    std::vector<sds_osd::Vertex> controls;  // every level, then the local points
    std::vector<Osd::PatchCoord> coords;
    std::vector<float> out;

    explicit Peer(const Subject& s) : refiner(sds_osd::create(s.cage))
    {
        Far::PatchTableFactory::Options options(2);
        options.SetEndCapType(Far::PatchTableFactory::Options::ENDCAP_GREGORY_BASIS);
        refiner->RefineAdaptive(options.GetRefineAdaptiveOptions());
        table.reset(Far::PatchTableFactory::Create(*refiner, options));
        cpu_table.reset(Osd::CpuPatchTable::Create(table.get()));
        const int refined = refiner->GetNumVerticesTotal();
        controls.resize(static_cast<size_t>(refined + table->GetNumLocalPoints()));
        const ResourceProperty& values = *s.values();
        for (unsigned int v = 0; v < s.cage.vertex_count; ++v) {
            const float* item = static_cast<const float*>(values.get_item_values(v));
            controls[v] = sds_osd::Vertex{item[0], item[1], item[2]};
        }
        const Far::PrimvarRefiner primvars(*refiner);
        sds_osd::Vertex* source = controls.data();
        for (int level = 1; level <= refiner->GetMaxLevel(); ++level) {
            sds_osd::Vertex* target = source + refiner->GetLevel(level - 1).GetNumVertices();
            primvars.Interpolate(level, source, target);
            source = target;
        }
        if (table->GetNumLocalPoints()) table->ComputeLocalPointValues(controls.data(), controls.data() + refined);

        // Each tessellated vertex at its first patch grid position.
        const TessellationMeshBase& base = s.base;
        const unsigned int S = base.get_sample_count();
        std::vector<unsigned int> patch_of(TessellationMeshBaseProbe::vertex_count(base), NONE), grid_of(patch_of);
        for (unsigned int p = 0; p < base.get_patch_count(); ++p)
            for (unsigned int q = 0; q < base.get_patch_primitive_count(); ++q) {
                unsigned int v[4], g[4];
                TessellationMeshBaseProbe::quad(base, p, q, v, g);
                for (unsigned int k = 0; k < 4; ++k)
                    if (patch_of[v[k]] == NONE) patch_of[v[k]] = p, grid_of[v[k]] = g[k];
            }
        const Far::PatchMap map(*table);
        for (size_t i = 0; i < patch_of.size(); ++i) {
            const float u = float(grid_of[i] % S) / float(S - 1), w = float(grid_of[i] / S) / float(S - 1);
            const Far::PatchTable::PatchHandle* handle = map.FindPatch(static_cast<int>(patch_of[i]), u, w);
            coords.emplace_back(*handle, u, w);
        }
        out.resize(COMPONENTS * coords.size());
    }

    void evaluate()
    {
        const Osd::BufferDescriptor desc(0, COMPONENTS, COMPONENTS);
        Osd::CpuEvaluator::EvalPatches(reinterpret_cast<const float*>(controls.data()), desc, out.data(), desc,
                                       static_cast<int>(coords.size()), coords.data(),
                                       cpu_table->GetPatchArrayBuffer(), cpu_table->GetPatchIndexBuffer(),
                                       cpu_table->GetPatchParamBuffer());
    }
};

Peer& peer()
{
    static Peer p(subject());
    return p;
}

void ours_tessellate(benchmark::State& state)
{
    Subject& s = subject();
    for (auto _ : state) {
        s.init();
        benchmark::DoNotOptimize(s.property->get_sample_values(0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.tessellated().get_item_count());
}

void osd_eval_patches(benchmark::State& state)
{
    Peer& p = peer();
    for (auto _ : state) {
        p.evaluate();
        benchmark::DoNotOptimize(p.out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p.coords.size());
}

BENCHMARK(ours_tessellate)->Unit(benchmark::kMillisecond);
BENCHMARK(osd_eval_patches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    Subject& s = subject();
    Peer& p = peer();
    p.evaluate();
    const ResourceProperty& ours = s.tessellated();
    double gap = 0.0;
    for (unsigned int i = 0; i < ours.get_item_count(); ++i) {
        const float* item = static_cast<const float*>(ours.get_item_values(i));
        for (unsigned int k = 0; k < COMPONENTS; ++k)
            gap = std::max(gap, std::fabs(double(item[k]) - double(p.out[COMPONENTS * i + k])));
    }
    std::printf("vertices %u (peer %zu), gap tessellate_sample_values/level3 %.3g\n", ours.get_item_count(),
                p.coords.size(), gap);
    bench_report::RatioReporter reporter("tessellate_sample_values");
    reporter.add_pair("level3", "ours_tessellate", "osd_eval_patches");
    return reporter.run(argc, argv);
}
