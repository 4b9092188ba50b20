// Reads arbitrary bytes as the application's configuration file (its texts
// and the shelf). A refused read must change nothing; an accepted one must
// write a text that reads back to the same configuration.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_application/app_object.h"

namespace {

void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_config_reader: %s\n", what);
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
    AppObject& app = application();
    static const char* const s_start = "config \"bin_dir\" \"/opt\"\nshelf_category 0 \"tools\" no\n";
    app.load_config_text(s_start, static_cast<unsigned int>(std::strlen(s_start)));
    const CoreString before = app.get_config_text();
    if (!app.load_config_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size))) {
        check(app.get_config_text() == before, "a refused read changed the configuration");
        return 0;
    }
    const CoreString text = app.get_config_text();
    check(app.load_config_text(text.get_data(), text.get_length()), "a written configuration does not read back");
    check(app.get_config_text() == text, "a written configuration reads back different");
    return 0;
}
