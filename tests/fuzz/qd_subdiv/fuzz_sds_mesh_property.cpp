// Drives SdsMeshProperty over a fuzzed polygon mesh (any interpolation
// mode and tessellation level): a property of any kind and value type
// (unknown ones included), plain or indexed with indices missing, past the
// values or of another count (also set after the values, which the source
// then does not check), homogeneous or not, with raw fuzzed values (NaNs
// and infinities included), loaded on first use; then evaluates it as
// doubles and as 64-bit integers at fuzzed fragments (on and past the quads,
// vertex hits, u and v outside [0, 1]) with fuzzed capacities, on the
// property and on a copy. Nothing may read or write outside the arrays
// (ASan), and no result may exceed the capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../fuzz_property_source.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_modules/ctx_eval.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_property.h"

namespace {

using fuzz_sds::Loader;
using fuzz_sds::view;

typedef FuzzBytes Reader;

void evaluate(const SdsMeshProperty& p, Reader& in, const unsigned int& quads, const unsigned int& vertices)
{
    const CtxEval ctx;
    const unsigned int hits = 1 + in.next() % 12;
    for (unsigned int h = 0; h < hits; ++h) {
        GeometryFragment fragment;
        GeometrySampleDescriptor d;
        const uint8_t b = in.next();
        d.primitive_id = b == 0xFF ? 0xFFFFFFFFu : b % (quads + 2);
        const uint8_t w = in.next();
        d.vertex_id = w < 128 ? 0xFFFFFFFFu : w % (vertices + 3);
        d.u = (int(in.next()) - 32) / 160.0;
        d.v = (int(in.next()) - 32) / 160.0;
        fragment.set_sample_desc(d);
        const unsigned int max_count = in.next() % 40;
        const unsigned int sample = in.next() % 3;
        std::vector<double> values(max_count + 1), du(max_count + 1), dv(max_count + 1), dw(max_count + 1);
        std::vector<long long> v64(max_count + 1), du64(max_count + 1), dv64(max_count + 1), dw64(max_count + 1);
        const bool all = in.next() & 1;
        const unsigned int n = p.evaluate(ctx, fragment, sample, all ? values.data() : nullptr, du.data(),
                                          all ? dv.data() : nullptr, dw.data(), max_count);
        const unsigned int n64 =
            p.evaluate(ctx, fragment, sample, v64.data(), du64.data(), dv64.data(), all ? dw64.data() : nullptr, max_count);
        if (n > max_count || n64 > max_count || n != n64) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    core_log_quiet();
    Reader in{data, size};
    fuzz_sds::PropertySource f(in);

    auto property = std::make_unique<SdsMeshProperty>(f.mesh, *f.source);
    auto loader = std::make_unique<Loader>();
    loader->property = property.get();
    loader->source = f.source.get();
    property->set_deferred_loading(&Loader::load, loader.release());
    const unsigned int quads = f.base.get_primitive_count();
    if (in.next() & 1) (void)property->get_indices();
    evaluate(*property, in, quads, f.vertex_count);
    (void)property->get_value_count();
    (void)property->get_index_count();
    (void)property->get_bezier_corners(0);
    const SdsMeshProperty copy(*property);
    evaluate(copy, in, quads, f.vertex_count);
    (void)copy.get_memory_size();
    return 0;
}
