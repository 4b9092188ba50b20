// Arbitrary text as the configuration file the preferences name: the check
// of build_from_file, the scene-linear colour space, roles and the rebuild
// of the enumerations never crash, and the lists agree with the
// enumerations.
#include <OpenColorIO/OpenColorIO.h>

#include "fuzz_color_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    const std::string path = fuzz_color_file("input.ocio", reinterpret_cast<const char*>(data), size);
    ColorTestApp app(fuzz_color_folder().c_str());
    fuzz_check(ColorIOManager::static_init(&app));
    ColorIOManager& m = *ColorIOManager::get_instance();
    app.set_use_ocio_config_file(true);
    app.set_ocio_config_file(path.c_str());
    m.use_file_config(true);
    fuzz_check_lists(app, m);
    for (const CoreString& view : m.get_display_view_names()) m.get_color_space_from_display_view(view);
    m.convert_legacy_preferences_display_color_space_to_display_view("linear");
    m.update_file_config_path();
    fuzz_check_lists(app, m);
    ColorIOManager::destroy();
    OCIO_NAMESPACE::ClearAllCaches();
    return 0;
}
