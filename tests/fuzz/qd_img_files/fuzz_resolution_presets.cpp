// Arbitrary text as the resolution presets file. The list starts with
// "Custom", and every label of the enumeration names a preset of the list
// (never a heading), once.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_img_files/image_io_resolution_preset_manager.h"
#include "qd_of/of_enum.h"
#include "qd_of/testing/of_test_app.h"

namespace {

void fuzz_check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 16) return 0;
    // The process id keeps parallel fuzzing processes from overwriting each other's file. Being
    // static, the path is built once and reused, so each input replaces the previous one.
    static const std::string path = fuzz_temp_folder() + "qd_fuzz_presets_" + std::to_string(getpid()) + ".txt";
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the manager can look for it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    OfTestApp app;
    ImageIOResolutionPresetManager manager(&app);
    fuzz_check(manager.init());
    app.set_resolution_preset_config_file(path.c_str());
    app.set_use_resolution_preset_config_file(true);
    const auto& list = manager.get_resolution_presets();
    fuzz_check(list.get_count() > 0 && list[0].name == "Custom" && !list[0].category);
    const OfEnum* e = app.get_factory().get_enum("resolution_preset");
    fuzz_check(e != nullptr);
    std::set<std::string> seen;
    for (unsigned int i = 0; i < e->get_value_count(); ++i) {
        const int value = e->get_value(i);
        // The range test comes first because the value then indexes the list: with 5 presets, -1
        // or 5 aborts here instead of reading outside it.
        fuzz_check(value >= 0 && static_cast<unsigned int>(value) < list.get_count() && !list[value].category);
        // The insertion reports false for a label already in the set, which catches duplicates.
        fuzz_check(seen.insert(e->get_label(i).get_data()).second);
        // The result is ignored; the call only has to survive each listed name.
        manager.get_preset_index(list[value].name);
    }
    return 0;
}
