// Reads arbitrary bytes as the user's associations file. A refused read
// must leave the table as it was; an accepted one must write a text that
// reads back to the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_application/app_associations.h"
#include "qd_application/app_object.h"

namespace {

void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_associations_reader: %s\n", what);
    std::abort();
}

AppObject& application()
{
    static AppObject* s_app = new AppObject();  // one for the run, never freed
    return *s_app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    AppOpenWithAssociations table(application());
    table.add("Image", "Viewer", true);
    const CoreString before = table.get_text();
    if (!table.load_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size))) {
        check(table.get_text() == before, "a refused read changed the table");
        return 0;
    }
    const CoreString text = table.get_text();
    AppOpenWithAssociations again(application());
    check(again.load_text(text.get_data(), text.get_length()), "a written table does not read back");
    check(again.get_text() == text, "a written table reads back different");
    return 0;
}
