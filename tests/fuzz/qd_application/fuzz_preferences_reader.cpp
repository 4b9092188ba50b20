// Reads arbitrary bytes as the preferences file over a fixed set of items.
// A refused read must change no value; an accepted one must leave every
// ranged value inside its range and write a text that reads back to the
// same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"

namespace {

void check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "fuzz_preferences_reader: %s\n", what);
    std::abort();
}

AppObject& application()
{
    static AppObject* s_app = new AppObject();  // one for the run, never freed
    return *s_app;
}

std::unique_ptr<AppPreferences> declared()
{
    auto prefs = std::make_unique<AppPreferences>(application());
    AppItemPreferences* size = prefs->add_long("ui", "size", 5, nullptr, nullptr, "");
    size->set_range(0, 10);
    size->enable_range(true);
    AppItemPreferences* zoom = prefs->add_double("ui", "zoom", 1.0, nullptr, nullptr, "");
    zoom->set_range(0.25, 4.0);
    zoom->enable_range(true);
    prefs->add_bool("ui", "grid", false, nullptr, nullptr, "");
    prefs->add_string("ui", "name", "a", nullptr, nullptr, "");
    prefs->add_string("paths", "file", "", nullptr, nullptr, "");
    return prefs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    std::unique_ptr<AppPreferences> prefs = declared();
    prefs->set_long_value("ui", "size", 3);
    const CoreString before = prefs->get_text();
    if (!prefs->load_text(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size))) {
        check(prefs->get_text() == before, "a refused read changed a value");
        return 0;
    }
    const int32_t stored = prefs->get_long_value("ui", "size");
    check(stored >= 0 && stored <= 10, "a value outside its range");
    const double zoom = prefs->get_double_value("ui", "zoom");
    check(zoom >= 0.25 && zoom <= 4.0, "a value outside its range");
    const CoreString text = prefs->get_text();
    std::unique_ptr<AppPreferences> again = declared();
    check(again->load_text(text.get_data(), text.get_length()), "a written file does not read back");
    check(again->get_text() == text, "a written file reads back different");
    return 0;
}
