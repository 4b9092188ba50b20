// Reads arbitrary bytes as an OBJ file into the scene info of a geometry
// stage. A refused text gives null; an accepted one gives one geometry and
// one item per shape, each geometry a polygon mesh with at least one face.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_geom/geometry_scene_info.h"
#include "qd_modules_stages/module_stages_source.h"
#include "qd_polymesh/poly_mesh.h"
#include "qd_resources/resource_bundle.h"

namespace {

void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_obj_scene_info: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    ResourceBundleManager manager;
    std::unique_ptr<GeometrySceneInfo> info(ModuleStagesSource::read_obj_scene_info(
        reinterpret_cast<const char*>(data), size, "fuzz.obj", "fuzz", manager));
    if (!info) return 0;
    check(info->get_geometry_count() > 0, "an accepted file without a geometry");
    check(info->get_item_count() == info->get_geometry_count(), "items and geometries differ");
    for (unsigned int g = 0; g < info->get_geometry_count(); ++g) {
        const PolyMesh* mesh = dynamic_cast<const PolyMesh*>(info->get_geometries()[g]);
        check(mesh != nullptr, "a geometry that is no polygon mesh");
        check(mesh->get_polygon_count() > 0, "a shape without a face");
    }
    return 0;
}
