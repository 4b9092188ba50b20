// Reads arbitrary text as the AOV configuration file of a fresh application
// (first byte even) or as a project's AOV configuration (odd). The layers
// that come in keep the manager's invariants, and the project layers saved
// from it load back as the same layers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_enum.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_group.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// Runs after every load, including one that was refused, so these rules must hold whatever the
// text was. The enumeration has to match the manager's channel count, which catches a channel
// added to one and not the other.
void check_invariants(const OfTestApp& app, const OfChannelManager& m)
{
    const OfEnum& groups = *m.get_groups_enum();
    check(groups.get_value_count() >= 1 && groups.get_value(0) == -1);
    check(app.get_factory().get_enum("custom_channels")->get_value_count() == m.get_channel_count());
    // Compares each pair of channels once: with three channels, 0-1, 0-2 and 1-2.
    for (unsigned int i = 0; i < m.get_channel_count(); ++i)
        for (unsigned int j = i + 1; j < m.get_channel_count(); ++j)
            check(m.get_channel_name(static_cast<short>(i)) != m.get_channel_name(static_cast<short>(j)));
    for (unsigned int i = 0; i < m.get_layer_count(); ++i) {
        // A layer has four channel slots, each either CHANNEL_NONE or an index below the channel
        // count; any other negative number fails.
        const short* slots = m.get_channel_indices(static_cast<short>(i));
        for (int s = 0; s < 4; ++s)
            check(slots[s] == OfChannelManager::CHANNEL_NONE ||
                  (slots[s] >= 0 && static_cast<unsigned int>(slots[s]) < m.get_channel_count()));
    }
}

// Flattens a layer into one string so that a single comparison covers all its settings. Channels
// go in by name, not by index, since two managers may number the same channels differently.
std::string describe(const OfChannelManager& m, const short& layer)
{
    std::string text = m.get_layer_name(layer).get_data();
    CoreVector<CoreString> names;
    m.get_channel_names(layer, names);
    for (const CoreString& name : names) text += std::string("|") + name.get_data();
    text += "|" + std::to_string(m.get_blending_mode(layer)) + "|" + std::to_string(m.get_filtering_mode(layer)) +
            "|" + std::to_string(m.get_visual_hint_mode(layer)) + "|" + m.get_layer_description(layer).get_data() +
            "|" + std::to_string(int(m.get_group_separator(layer))) + "|" + std::to_string(m.get_bit_depth(layer)) +
            "|" + std::to_string(m.get_bit_type(layer));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size == 0 || size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const unsigned int length = static_cast<unsigned int>(size - 1);
    OfTestApp app;
    if (data[0] % 2 == 0) {
        static const std::string path = fuzz_temp_folder() + "qd_fuzz_aov_config_" + std::to_string(getpid()) + ".cfg";
        // The temporary stream closes here, so the file is complete before the application is told
        // to use it.
        std::ofstream(path, std::ios::binary).write(text, length);
        app.set_use_aov_config_file(true);
        app.set_aov_config_file(path.c_str());
        const OfChannelManager& m = app.get_channel_manager();
        check(m.get_layer_index("rgba") == 0);
        check_invariants(app, m);
        return 0;
    }
    ParserGroup group;
    // The parse result is ignored on purpose: whatever the group holds after a failed parse still
    // goes to the loader.
    group.set_text(text, length, CoreVersion(1.2), nullptr);
    OfChannelManager& m = app.get_channel_manager();
    m.load_config(group);
    check_invariants(app, m);
    ParserGroup saved;
    // Without a saved configuration there is nothing to read back, so the input ends here.
    if (!m.save_config(saved)) return 0;
    CoreString written;
    saved.get_text(written, false, true, 0);
    ParserGroup read;
    read.set_text(written, CoreVersion(1.2), nullptr);
    // A second application keeps layers of the first load from hiding something the saved text
    // lost.
    OfTestApp other;
    OfChannelManager& back = other.get_channel_manager();
    // Unlike the first load, this one must succeed, because its text was written by the manager
    // itself.
    check(back.load_config(read));
    check_invariants(other, back);
    // Layers 0 and 1 are not compared.
    for (unsigned int i = 2; i < m.get_layer_count(); ++i) {
        const short layer = static_cast<short>(i);
        // Looked up by name because indices can shift: if layer 2 was not saved, layer 3 may come
        // back as 2.
        const short same = back.get_layer_index(m.get_layer_name(layer));
        // Names the text form cannot hold are refused when saving.
        if (same == OfChannelManager::INVALID_INDEX) continue;
        check(describe(back, same) == describe(m, layer));
    }
    return 0;
}
