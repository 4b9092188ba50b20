// Loads arbitrary text as a project into a factory that holds the fifteen
// built-in material classes on their base (the seed holds one object of
// each, of older versions and with the former label name, so the upgrade
// handlers run), then saves the scene and loads the save again.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "physical_material_builtin/builtin_materials.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {
CoreVector<CoreString> plugin_folder()
{
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    return folders;
}

// The application with the materials registered, or null when they are not
// all there (a build that lost the base plug-in).
std::unique_ptr<OfTestApp> make_app()
{
    auto app = std::make_unique<OfTestApp>(plugin_folder());
    app->set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(*app, classes);
    if (classes.get_count() != s_builtin_material_count) std::abort();
    return app;
}

bool load(OfTestApp& app, const CoreString& text)
{
    ParserFile file;
    if (!file.get_root().set_text(text, default_parser_serial_version, nullptr) &&
        file.get_root().get_all_entries().is_empty())
        return false;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0;
    unsigned int contexts = 0;
    return app.get_factory().load_project(file, options, objects, contexts, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::unique_ptr<OfTestApp> app = make_app();
    if (!load(*app, text)) {
        app->get_factory().remove_all_objects();
        return 0;
    }
    OfSerialOptions options(*app, OfSerialOptions::MODE_DEFAULT);
    std::unique_ptr<ParserEntry> entry(app->get_factory().get_root().serialize(options, nullptr));
    if (!entry) std::abort();
    CoreString written;
    entry->get_group(1)->get_text(written, false, true, 0);
    app->get_factory().remove_all_objects();
    std::unique_ptr<OfTestApp> other = make_app();
    load(*other, written);
    other->get_factory().remove_all_objects();
    return 0;
}
