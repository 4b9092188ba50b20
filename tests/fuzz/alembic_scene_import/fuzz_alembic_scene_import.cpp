// Imports arbitrary bytes as an Alembic file into a new context of a test
// application with the five Alembic classes (walk, creation, attributes,
// parents), with instance detection on, then removes the context: nothing
// may crash, hang or read out of bounds. The walk is the import's own:
// shared and self-containing groups (among the seeds) meet its bound, not
// one of this target's.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

const std::string& input_folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    }();
    return folder;
}

const std::string& input_name()
{
    static const std::string name = "fuzz_alembic_scene_import_" + std::to_string(getpid()) + ".abc";
    return name;
}

OfTestApp& app()
{
    static OfTestApp* const instance = [] {
        core_log_quiet(CoreLogHandler::LEVEL_WARNING);
        // Lives for the process: the fuzzer exits without unwinding.
        static OfTestApp test_app;
        abc_scene_test::add_classes(test_app.get_factory());
        test_app.set_alembic_instance_detection(1);
        CoreVector<CoreString> paths;
        paths.add(input_folder().c_str());
        test_app.set_lookup_paths(paths);
        AbcInput::init(&test_app);
        return &test_app;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OfTestApp& test_app = app();
    FILE* file = std::fopen((input_folder() + input_name()).c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    OfContext& root = test_app.get_factory().get_root();
    if (OfContext* context = AbcScene::load(input_name().c_str(), root, AbcScene::MODE_IMPORT, nullptr)) {
        const CoreString path = context->get_full_name();
        test_app.get_factory().remove_item(path);
    }
    return 0;
}
