// Loads arbitrary text as a project holding geometry packs, through the
// project loader and the plug-in's load fix-ups; each loaded pack's
// shading-group variables then match its groups, and its displacement
// tessellation mode is not a local 3.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "geometry_pack/geometry_pack_module.h"
#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "testing/scene_object_class_text.h"

namespace {

// A broken rule ends in abort(), which the fuzzer reports as a crash together with the input that
// caused it; unlike assert, it still fires when NDEBUG is defined.
void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_geometry_pack_load: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // The limit is 65536 bytes, which also keeps the later cast of size to int in range.
    if (size > 1 << 16) return 0;
    // Built anew for each input, so no object or class carries over from one run to the next.
    OfTestApp app;
    app.set_project_geometry_subdivision_mode(0);
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    // The list ends at a null pointer. These classes and the module's own are added before the
    // load.
    for (const char* const* text = get_scene_object_class_texts(); *text; ++text)
        app.get_factory().get_classes().add_from_cid(*text);
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    check(classes.get_count() == 1, "the class did not register");

    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ParserFile file;
    // A failed parse alone does not end the run: if it left some entries in the root, they are
    // still loaded, so damaged text reaches the load fix-ups too.
    if (!file.get_root().set_text(text, default_parser_serial_version, nullptr) &&
        file.get_root().get_all_entries().is_empty())
        return 0;
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    if (!app.get_factory().load_project(file, options, objects, contexts, nullptr)) return 0;

    CoreArray<OfObject*> packs;
    app.get_factory().get_all_objects("GeometryPack", packs, OfItem::enabled_but_private_flags_mask);
    for (OfObject* pack : packs) {
        const OfAttr* groups = pack->attribute_exists("shading_groups");
        const OfAttr* variables = pack->attribute_exists("sg_shading_variables");
        // Must precede the count comparison, which dereferences both pointers.
        check(groups && variables, "a pack lost its shading attributes");
        check(groups->get_value_count(true) == variables->get_value_count(true),
              "shading-group variables do not match the groups");
        const OfAttr* tessellation = pack->attribute_exists("displacement_tessellation_mode");
        // Only a 3 set locally on the pack fails; a 3 that is not local passes.
        check(!(tessellation->is_local() && tessellation->get_long() == 3), "a local tessellation mode 3 was kept");
    }
    app.get_factory().remove_all_objects();
    return 0;
}
