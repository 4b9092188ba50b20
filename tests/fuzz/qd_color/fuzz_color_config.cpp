// Arbitrary text as the configuration file the preferences name: the check
// of build_from_file, the scene-linear colour space, roles and the rebuild
// of the enumerations never crash, and the lists agree with the
// enumerations. Converters between its first colour spaces and to its first
// views are configured (LUTs named "lut.spi1d" and "zero.spi1d" beside it
// are a FIFO and a link to /dev/zero).
#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>

#include "fuzz_color_common.h"
#include "qd_color/color_io_converter.h"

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
    ColorIOConverter::set_max_lut_megabytes(1);
    const CoreBasicArray<CoreString>& spaces = m.get_color_space_names();
    const unsigned int count = std::min(spaces.get_count(), 6u);
    for (unsigned int i = 0; i < count; ++i)
        for (unsigned int j = 0; j < count; ++j) {
            ColorIOConverter converter;
            converter.configure(m.get_full_color_space_name(spaces[i]), m.get_full_color_space_name(spaces[j]));
        }
    const CoreBasicArray<CoreString>& views = m.get_display_view_names();
    for (unsigned int i = 0; i < std::min(views.get_count(), 6u) && count > 0; ++i) {
        ColorIOConverter converter;
        converter.configure_for_display(m.get_full_color_space_name(spaces[0]), views[i]);
    }
    m.convert_legacy_preferences_display_color_space_to_display_view("linear");
    m.update_file_config_path();
    fuzz_check_lists(app, m);
    ColorIOManager::destroy();
    OCIO_NAMESPACE::ClearAllCaches();
    return 0;
}
