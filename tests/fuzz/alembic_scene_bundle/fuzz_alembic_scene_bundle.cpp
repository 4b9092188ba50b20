// Loads arbitrary bytes as an Alembic file into a geometry bundle (the walk,
// every geometry read with position samples on demand), then refreshes its
// matrices and visibilities at another time and reads the first sample of
// every deferred mesh property: nothing may crash, hang or read out of
// bounds. The archive library's exceptions reach the caller by design and
// end the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_bundle.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_geom/geometry_property_collection.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_bundle.h"

namespace {

const std::string& input_path()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_alembic_scene_bundle_" + std::to_string(getpid()) +
               ".abc";
    }();
    return path;
}

OfObject& pack()
{
    static OfObject* const object = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        // Lives for the process and is never destroyed: its object would be
        // removed at exit, after the event names it sends are gone.
        OfTestApp& test_app = *std::make_unique<OfTestApp>().release();
        abc_scene_test::add_classes(test_app.get_factory());
        AbcInput::init(&test_app);
        return test_app.get_factory().add_object("pack", "GeometryAbcMesh");
    }();
    return *object;
}

void exercise(OfObject& object, const AbcFileList& files)
{
    ResourceBundleManager manager;
    GeometryAlembicBundle bundle(&manager, files);
    unsigned int variance = 0;
    AbcSceneBundleIO::load_geometry_pack(manager, object, &bundle, 1.0, 1.0, 1.0,
                                         AbcSceneBundleIO::DEFORMATION_MODE_SAMPLES,
                                         AbcSceneBundleIO::REPRESENTATION_MODE_STATIC, 1, variance, nullptr);
    const unsigned int n = bundle.get_items_count();
    std::vector<RUzuzMatrix4x4<double>> matrices(n);
    AbcSceneBundleIO::get_geometry_pack_matrices(&bundle, 2.0, matrices.data(), nullptr);
    AbcSceneBundleIO::update_geometry_pack_matrices(&bundle, &bundle, 2.0, nullptr);
    for (const GeometryObject* geometry : bundle.get_geometries()) {
        if (!geometry) continue;
        const GeometryPointCloud* cloud = geometry->get_point_cloud();
        if (cloud && cloud->has_sampling()) cloud->get_sample_positions(0);
    }
    GeometryPropertyBundle properties(&manager);
    AbcSceneBundleIO::load_geometry_pack_properties(manager, object, &properties, &bundle, files, 1.0, 0.0, 2.0, 0.0,
                                                    2.0, nullptr);
    for (const GeometryPropertyCollection* collection : properties.get_properties()) {
        if (!collection) continue;
        for (unsigned int p = 0; p < collection->get_property_count(); ++p)
            if (const GeometryProperty* property = collection->get_property(p)) property->load_data(0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OfObject& object = pack();
    FILE* file = std::fopen(input_path().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const AbcFileList files(CoreString(input_path().c_str()));
    try {
        exercise(object, files);
    } catch (const std::exception&) {
    }
    return 0;
}
