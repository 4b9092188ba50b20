// Loads arbitrary text as a project into a fresh factory whose classes are
// those of a small project, then saves the scene and loads the save again.
#include <cstdint>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"

namespace {
void declare_classes(OfObjectFactory& factory)
{
    OfClassFactory& classes = factory.get_classes();
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);
    classes.add("Thing", "ProjectItem", 0);
    classes.add("Part", "ProjectItem", 0);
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    OfTestApp app;
    declare_classes(app.get_factory());
    if (!load(app, text)) return 0;
    // What was read writes out and reads again.
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    std::unique_ptr<ParserEntry> entry(app.get_factory().get_root().serialize(options, nullptr));
    if (!entry) std::abort();
    CoreString written;
    entry->get_group(1)->get_text(written, false, true, 0);
    OfTestApp other;
    declare_classes(other.get_factory());
    load(other, written);
    return 0;
}
