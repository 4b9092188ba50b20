// The AOV channel manager: layers, channels, enumerations, change events and
// batches, the factory layers with the AOV configuration file, and the layers
// a project carries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_enum.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

using CM = OfChannelManager;
using Names = std::vector<std::string>;
using V = CoreVector<CoreString>;

// Copies into standard strings, so that lists compare with plain braces and print readably when an
// expectation fails.
Names names_of(const CoreVector<CoreString>& v)
{
    Names out;
    for (const CoreString& s : v) out.push_back(s.get_data());
    return out;
}

// Full channel names of a layer in slot order. Empty slots are left out: after slot 1 of R, G, B
// is emptied, the list holds two names, not three with a blank.
Names layer_channels(const CM& m, const short& layer)
{
    CoreVector<CoreString> out;
    m.get_channel_names(layer, out);
    return names_of(out);
}

// Joins label and value, as in "rgba=0", so one comparison covers the labels, their values and
// their order.
Names enum_labels(const OfEnum& e)
{
    Names out;
    for (unsigned int i = 0; i < e.get_value_count(); ++i)
        out.push_back(std::string(e.get_label(i).get_data()) + "=" + std::to_string(e.get_value(i)));
    return out;
}

// The three enumerations mirror the layer list and the channel table.
void expect_enums_follow(const OfTestApp& app, const CM& m)
{
    // The group list starts with the pseudo-layer at -1 and the AOV list skips layer 0, yet both
    // use the layer's real index as value. For a fresh manager that gives all=-1, rgba=0,
    // coordinates=1 and, for the AOVs, just coordinates=1.
    Names groups{"all=-1"}, aovs, channels;
    for (unsigned int i = 0; i < m.get_layer_count(); ++i) {
        const std::string label = std::string(m.get_layer_name(static_cast<short>(i)).get_data()) + "=" + std::to_string(i);
        groups.push_back(label);
        if (i > 0) aovs.push_back(label);
    }
    for (unsigned int i = 0; i < m.get_channel_count(); ++i)
        channels.push_back(std::string(m.get_channel_name(static_cast<short>(i)).get_data()) + "=" + std::to_string(i));
    EXPECT_EQ(enum_labels(*m.get_groups_enum()), groups);
    EXPECT_EQ(enum_labels(*m.get_aovs_enum()), aovs);
    EXPECT_EQ(enum_labels(*app.get_factory().get_enum("custom_channels")), channels);
}

// Adds an ordinary layer with fixed modes, separator '_' and bit settings 4 and 2. Tests that
// later call set_layer_parameters have to repeat these values for every setting they do not mean
// to change.
short add(CM& m, const char* name, const CoreVector<CoreString>& suffixes, const bool& quiet = false)
{
    return m.add_layer(name, suffixes, CM::BLENDING_MODE_USE_FIRST_VALUE, CM::FILTERING_MODE_USE_AA_FILTER,
                       CM::VISUAL_HINT_MODE_COLOR, "", '_', 4, 2, quiet);
}

// Records every change as "type:layer:second[:name]".
struct Recorder {
    std::vector<std::string> changes;
    // Passes the recorder's own address as callback data, so it must not be moved or copied
    // elsewhere while changes are still expected.
    void connect(CM& m) { EventObject::connect(m, "EVT_ID_CHANNELMANAGER_GROUP_CHANGE", &Recorder::on_change, this); }
    static void on_change(CM& m, const CoreString&, void* data)
    {
        // The event's details come from the manager and not from the callback's arguments, so they
        // have to be read while the event is being raised. The ASSERT returns from this callback
        // only.
        const CM::ChannelEventInfo* info = m.get_last_event_info();
        ASSERT_NE(info, nullptr);
        std::string text = std::to_string(info->type) + ":" + std::to_string(info->layer_index) + ":" +
                           std::to_string(info->second_index);
        // The name is added only when the event carries one. In the batch test removals do, giving
        // "1:3:3:fresh", while an added layer reads "2:3:3".
        if (!info->layer_name.is_empty()) text += std::string(":") + info->layer_name.get_data();
        static_cast<Recorder*>(data)->changes.push_back(text);
    }
};

TEST(OfChannelManager, FreshManagerHasTheFactoryLayersAndTheirEnumerations)
{
    OfTestApp app;
    // Must be read before the first get_channel_manager call, because that call brings the manager
    // into being and the growth is what the test checks.
    const unsigned long long before = app.get_memory_size();
    CM& m = app.get_channel_manager();
    EXPECT_EQ(&app.get_channel_manager(), &m);
    EXPECT_GT(app.get_memory_size(), before);  // the manager is counted once it exists
    ASSERT_EQ(m.get_layer_count(), 2u);
    EXPECT_EQ(m.get_layer_name(0), "rgba");
    EXPECT_EQ(m.get_layer_name(1), "coordinates");
    EXPECT_EQ(layer_channels(m, 0), (Names{"rgba.red", "rgba.green", "rgba.blue", "rgba.alpha"}));
    EXPECT_EQ(layer_channels(m, 1), (Names{"coordinates.u", "coordinates.v", "coordinates.w"}));
    // Channel indices run on across layers: rgba takes 0 to 3, so coordinates starts at 4. It has
    // only three channels, so its fourth slot holds CHANNEL_NONE.
    EXPECT_EQ(m.get_channel_indices(1)[0], 4);
    EXPECT_EQ(m.get_channel_indices(1)[3], CM::CHANNEL_NONE);
    for (short i : {0, 1}) {
        EXPECT_EQ(m.get_layer_flags(i), CM::LAYER_FLAG_LOCKED | CM::LAYER_FLAG_FACTORY);
        EXPECT_EQ(m.get_group_separator(i), '_');
        EXPECT_EQ(m.get_bit_depth(i), 4);
        EXPECT_EQ(m.get_bit_type(i), 2);
    }
    EXPECT_EQ(m.get_blending_mode(0), CM::BLENDING_MODE_USE_OPACITY);
    EXPECT_EQ(m.get_visual_hint_mode(1), CM::VISUAL_HINT_MODE_RAW);
    expect_enums_follow(app, m);
    // The pseudo-layer "all".
    EXPECT_EQ(m.get_layer_index("all"), -1);
    EXPECT_TRUE(m.layer_exists("all"));
    EXPECT_EQ(m.get_layer_name(-1), "all");
    // Index 2 is one past the last layer and gives an empty name, whereas -1 is a valid way to ask
    // for "all".
    EXPECT_TRUE(m.get_layer_name(2).is_empty());
    EXPECT_TRUE(m.is_layer_locked(-1));
    EXPECT_EQ(m.get_blending_mode(-1), CM::BLENDING_MODE_INVALID);
    // The count for "all" covers the whole channel table, 4 + 3 = 7, and is the same by index and
    // by name.
    EXPECT_EQ(m.get_channel_count(-1), 7u);
    EXPECT_EQ(m.get_channel_count(CoreString("all")), 7u);
    // An unknown name gives INVALID_INDEX; -1 is the answer reserved for "all".
    EXPECT_EQ(m.get_layer_index("nope"), CM::INVALID_INDEX);
}

TEST(OfChannelManager, AddLayerSharesChannelsRefusesKnownNamesAndKeepsFourSlots)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    Recorder rec;
    rec.connect(m);
    // Catches the log from here on. Its second argument to contains is the message level, which is
    // 2 for these warnings.
    CoreLogCapture log;
    const short diffuse = add(m, "diffuse", {"R", "G", "B"});
    EXPECT_EQ(diffuse, 2);
    // Adding raises one event: type 2, with the new layer's index in both places.
    EXPECT_EQ(rec.changes, (std::vector<std::string>{"2:2:2"}));
    EXPECT_EQ(m.get_layer_flags(diffuse), 0);
    // The same name again: its index, a warning, no change.
    EXPECT_EQ(add(m, "diffuse", {"X"}), diffuse);
    EXPECT_TRUE(log.contains("OfChannelManager.add_layer: Layer 'diffuse' already exists.\n", 2));
    // The pseudo-layer's name is taken as well, so the call returns -1 with a warning and adds
    // nothing.
    EXPECT_EQ(add(m, "all", {"X"}), -1);
    EXPECT_TRUE(log.contains("Layer 'all' already exists.", 2));
    log.clear();
    // Quiet suppresses only the warning. The existing layer's index still comes back, and the
    // suffix "X" is still ignored.
    EXPECT_EQ(add(m, "diffuse", {"X"}, true), diffuse);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(m.get_layer_count(), 3u);
    // Two layers whose names and suffixes give one channel name share it; a
    // fifth suffix and later are not taken.
    const short wide = add(m, "wide", {"a", "b", "c", "d", "e", "f"});
    EXPECT_EQ(layer_channels(m, wide), (Names{"wide.a", "wide.b", "wide.c", "wide.d"}));
    // The dropped suffix must not even make a loose channel in the table.
    EXPECT_EQ(m.channel_exists("wide.e"), CM::INVALID_INDEX);
    const unsigned int channels = m.get_channel_count();
    // Adding a known channel name returns the index of the existing channel, here the one in slot
    // 1 of "wide", and leaves the table's size alone.
    EXPECT_EQ(m.add_channel("wide.b"), m.get_channel_indices(wide)[1]);
    EXPECT_EQ(m.get_channel_count(), channels);
    // The lookup needs the full channel name. The layer's own name without a suffix is not a
    // channel and gives INVALID_INDEX.
    EXPECT_EQ(m.get_layer_index_from_channel_name("diffuse.G"), diffuse);
    EXPECT_EQ(m.get_layer_index_from_channel_name("diffuse"), CM::INVALID_INDEX);
    expect_enums_follow(app, m);

    // A factory layer of a name a project added keeps the project's flags.
    EXPECT_EQ(m.add_factory_layer("diffuse", V(), CM::BLENDING_MODE_USE_FIRST_VALUE, CM::FILTERING_MODE_USE_AA_FILTER,
                                  CM::VISUAL_HINT_MODE_COLOR, "", 0, 4, 2, false),
              diffuse);
    EXPECT_EQ(m.get_layer_flags(diffuse), 0);
    const short legacy = m.add_factory_layer("old", V{"x"}, CM::BLENDING_MODE_USE_FIRST_VALUE,
                                             CM::FILTERING_MODE_USE_AA_FILTER, CM::VISUAL_HINT_MODE_COLOR, "", 0, 4, 2,
                                             true);
    // With the last argument true the layer carries one more flag bit than an ordinary factory
    // layer: 7, against the 3 of a layer from a configuration file.
    EXPECT_EQ(m.get_layer_flags(legacy), 7);
}

TEST(OfChannelManager, RemovingChannelsAndLayersKeepsIndicesAndEnumerationsRight)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    const short diffuse = add(m, "diffuse", {"R", "G", "B"});
    const short specular = add(m, "specular", {"R", "G"});
    // With diffuse at 7 to 9, specular.G starts at index 11. Removing diffuse.G at 8 moves it to
    // 10, which is why the check below expects one less.
    const short specular_g = m.channel_exists("specular.G");
    // Removing the channel in slot 1 empties that slot; later channels move down.
    m.remove_channel(CoreString("diffuse.G"));
    // The slot stays as a hole and the later suffix does not move forward: B is still in slot 2,
    // though the layer now counts two channels.
    EXPECT_EQ(m.get_channel_indices(diffuse)[1], CM::CHANNEL_NONE);
    EXPECT_EQ(m.get_channel_count(diffuse), 2u);
    EXPECT_EQ(layer_channels(m, diffuse), (Names{"diffuse.R", "diffuse.B"}));
    EXPECT_EQ(m.get_channel_indices(specular)[1], specular_g - 1);
    // Here the second argument is a slot within the layer and not a channel index; the emptied
    // slot gives an empty name.
    EXPECT_EQ(m.get_channel_name(specular, 1), "specular.G");
    EXPECT_TRUE(m.get_channel_name(diffuse, 1).is_empty());
    expect_enums_follow(app, m);
    {
        CoreLogCapture log;
        m.remove_channel(CoreString("gone"));
        EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"OfChannelManager.remove_channel: Channel 'gone' not found.\n"}));
    }

    // A removal is raised while the layer still exists.
    std::vector<std::string> seen;
    // Looks up the layer by the event's index while the event is raised. If the layer were erased
    // first, index 2 would already name "specular" and the check would fail.
    struct Probe {
        static void on_change(CM& m, const CoreString&, void* data)
        {
            const CM::ChannelEventInfo* info = m.get_last_event_info();
            static_cast<std::vector<std::string>*>(data)->push_back(m.get_layer_name(info->layer_index).get_data());
        }
    };
    EventObject::connect(m, "EVT_ID_CHANNELMANAGER_GROUP_CHANGE", &Probe::on_change, &seen);
    const unsigned int channels = m.get_channel_count();
    m.remove_layer(diffuse);
    EXPECT_EQ(seen, (Names{"diffuse"}));
    EXPECT_EQ(m.get_layer_index("specular"), 2);
    // Removing a layer drops only the layer. Its channels stay in the table, so no other layer's
    // channel indices move.
    EXPECT_EQ(m.get_channel_count(), channels);  // the channels stay
    expect_enums_follow(app, m);

    CoreLogCapture log;
    // None of these three calls removes anything. The overload taking an index and the one taking
    // a name word their warnings differently, and the test fixes both texts.
    m.remove_layer(CM::GROUP_INDEX_ALL);
    m.remove_layer(CoreString("all"));
    m.remove_layer(CoreString("nope"));
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"OfChannelManager.remove_layer: Cannot remove 'all' layer.\n",
                                                         "OfChannelManager.remove_group: Cannot remove 'all' group.\n",
                                                         "OfChannelManager.remove_group: Group 'nope' not found.\n"}));
    // Clearing keeps layer 0 and the factory layers.
    add(m, "a", {"x"});
    m.add_factory_layer("plugin", V{"y"}, CM::BLENDING_MODE_USE_FIRST_VALUE, CM::FILTERING_MODE_USE_AA_FILTER,
                        CM::VISUAL_HINT_MODE_COLOR, "", 0, 4, 2, false);
    add(m, "b", {"z"});
    // Before this call the layers are rgba, coordinates, specular, a, plugin and b. The three
    // custom ones go, so plugin moves from index 4 to 2.
    m.clear_custom_channels();
    EXPECT_EQ(m.get_layer_count(), 3u);
    EXPECT_EQ(m.get_layer_name(2), "plugin");
    expect_enums_follow(app, m);
}

TEST(OfChannelManager, BatchesMergeChangesAndSetLayerParametersRaisesAtOnce)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    // Added before the recorder is connected, so this layer's own added event is not in the
    // recorded list.
    const short edit = add(m, "edit", {"R"});
    Recorder rec;
    rec.connect(m);
    m.start_batch();
    const short fresh = add(m, "fresh", {"b", "g", "r"});
    m.order_layer(fresh);                 // absorbed by the added change
    m.order_layer(edit);
    m.order_layer(edit);                  // one change for both
    // Equal to the layer's present settings except for the description, so the event's type is the
    // description bit alone, 64. It is recorded at once, although a batch is open.
    CM::LayerParameters p;
    p.name = "edit";
    p.channels.add("R");
    p.description = "now";
    p.separator = '_';
    p.blending_mode = CM::BLENDING_MODE_USE_FIRST_VALUE;
    EXPECT_TRUE(m.set_layer_parameters(edit, p));
    EXPECT_EQ(rec.changes, (std::vector<std::string>{"64:2:2"}));  // not queued
    // Two events of different types for the same pair of indices merge by joining their type bits:
    // the recorded 96 includes the description's 64. The merging needs no real layer, as no layer
    // 9 exists.
    CM::ChannelEventInfo blend;
    blend.type = CM::CHANNEL_EVENT_BLENDING_CHANGED;
    blend.layer_index = 9;
    blend.second_index = 9;
    m.add_batch_event(blend);
    blend.type = CM::CHANNEL_EVENT_DESCRIPTION_CHANGED;
    m.add_batch_event(blend);
    // Removals are queued with their names, also that of a layer added in
    // the batch, and merge with no other change.
    m.remove_layer(fresh);
    m.remove_layer(edit);
    m.end_batch();
    // After the immediate 64, the batch gives one added event for fresh, one order event for edit
    // from its two calls, the merged 96, and last both removals with their names. The names matter
    // because by then the layers are gone.
    EXPECT_EQ(rec.changes, (std::vector<std::string>{"64:2:2", "2:3:3", "16:2:0", "96:9:9", "1:3:3:fresh",
                                                     "1:2:2:edit"}));
    EXPECT_EQ(m.get_layer_count(), 2u);
}

TEST(OfChannelManager, SetLayerParametersEditsInOneStep)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    const short layer = add(m, "specular", {"R", "G", "B"});
    const short other = add(m, "other", {"x"});
    Recorder rec;
    rec.connect(m);
    // Describes the layer exactly as it already is. Applying it succeeds but raises nothing; the
    // later edit starts from a copy, so only the fields it sets can differ.
    CM::LayerParameters same;
    same.name = "specular";
    same.channels = {"R", "G", "B"};
    same.blending_mode = CM::BLENDING_MODE_USE_FIRST_VALUE;
    same.separator = '_';
    // Refused are the two locked factory layers, the pseudo-layer at -1 and an index that does not
    // exist. None of them may raise an event.
    for (short refused : {short(0), short(1), short(-1), short(9)}) EXPECT_FALSE(m.set_layer_parameters(refused, same));
    EXPECT_TRUE(m.set_layer_parameters(layer, same));
    EXPECT_TRUE(rec.changes.empty());

    // A rename with fewer suffixes: the channels follow the name, the
    // trailing slot empties and its channel stays in the table.
    CM::LayerParameters p = same;
    p.name = "gloss";
    p.channels = {"R", "G"};
    p.bit_depth = 2;
    p.filtering_mode = CM::FILTERING_MODE_ADD_VALUES;
    const unsigned int channels = m.get_channel_count();
    EXPECT_TRUE(m.set_layer_parameters(layer, p));
    // One event has to cover the whole edit, and the ASSERT guards the access to element 0. The
    // joined type bits are 4 + 8 + 128 + 512 = 652.
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.changes[0], std::to_string(4 | 8 | 128 | 512) + ":2:2");
    EXPECT_EQ(layer_channels(m, layer), (Names{"gloss.R", "gloss.G"}));
    // The rename changes the names of R and G in place, and the dropped B keeps its old name, so
    // the table neither grows nor shrinks.
    EXPECT_EQ(m.get_channel_count(), channels);
    EXPECT_NE(m.channel_exists("specular.B"), CM::INVALID_INDEX);
    EXPECT_EQ(m.get_layer_index("gloss"), layer);
    expect_enums_follow(app, m);

    // A channel renamed onto the name of an existing channel takes that
    // channel rather than making a second channel of one name.
    const short loose = m.add_channel("other.z");
    CM::LayerParameters q;
    q.name = "other";
    q.channels = {"z"};
    q.separator = '_';
    q.blending_mode = CM::BLENDING_MODE_USE_FIRST_VALUE;
    const unsigned int before = m.get_channel_count();
    EXPECT_TRUE(m.set_layer_parameters(other, q));
    // The layer's slot now points at the loose channel, and its former channel other.x stays
    // behind in the table, so the count does not change.
    EXPECT_EQ(m.get_channel_indices(other)[0], loose);
    EXPECT_EQ(m.get_channel_count(), before);
    EXPECT_NE(m.channel_exists("other.x"), CM::INVALID_INDEX);
    // Compares every pair of channels, since lookups by name rely on no name occurring twice.
    for (unsigned int i = 0; i < m.get_channel_count(); ++i)
        for (unsigned int j = i + 1; j < m.get_channel_count(); ++j)
            EXPECT_NE(m.get_channel_name(static_cast<short>(i)), m.get_channel_name(static_cast<short>(j)));
    expect_enums_follow(app, m);
}

TEST(OfChannelManager, OrderingAndChannelListsMakeLayers)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    const short bgr = add(m, "bgr", {"b", "g", "r"});
    // Ordering puts the known colour suffixes into their usual order, b, g, r becoming r, g, b.
    // The next layer shows that R also comes before z, whatever its case.
    m.order_layer(bgr);
    EXPECT_EQ(layer_channels(m, bgr), (Names{"bgr.r", "bgr.g", "bgr.b"}));
    const short zr = add(m, "zr", {"z", "R"});
    m.order_layer(zr);
    EXPECT_EQ(layer_channels(m, zr), (Names{"zr.R", "zr.z"}));

    // Mixes bare names, layered names, an empty entry and a channel that already exists. The bare
    // Z ends up as "z" in the layer "others", and nothing else from the list does.
    CoreArray<CoreString> list{"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "Z", "", "rgba.red"};
    EXPECT_TRUE(m.update_channels_from_list(list));
    EXPECT_EQ(layer_channels(m, m.get_layer_index("diffuse")), (Names{"diffuse.R", "diffuse.G", "diffuse.B"}));
    EXPECT_EQ(layer_channels(m, m.get_layer_index("others")), (Names{"z"}));
    // Six channels of one layer: four slots, nothing written past them.
    CoreArray<CoreString> wide{"w.f", "w.e", "w.d", "w.c", "w.b", "w.a"};
    EXPECT_TRUE(m.update_channels_from_list(wide));
    // Four of the six channels are taken, the same limit of slots that add_layer keeps.
    EXPECT_EQ(m.get_channel_count(m.get_layer_index("w")), 4u);
    expect_enums_follow(app, m);
}

TEST(OfChannelManager, LookupsByLayerAndChannel)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    // Takes channel indices 7 and 8, after the seven factory channels; the expected numbers in the
    // rows below rest on this.
    const short specular = add(m, "specular", {"R", "G"});
    // Kept so that the end of the test can check that the pointer stays the same while channels
    // are added and removed.
    const short* all = m.get_channel_indices(CM::GROUP_INDEX_ALL);
    CoreLogCapture log;
    // The lookups run while this table is being initialised, top to bottom, so the capture has to
    // be in place before it. Inside a real layer the result is a slot, through "all" it is a
    // channel index: specular.G is 1 in its own layer and 8 in "all".
    const struct {
        short result;
        short expected;
        const char* warning;
    } rows[] = {
        {m.channel_exists(CoreString("specular.G")), 8, nullptr},
        {m.channel_exists(CoreString("nope")), CM::INVALID_INDEX, nullptr},
        {m.channel_exists(CM::GROUP_INDEX_ALL, CoreString("specular.G")), 8, nullptr},
        {m.channel_exists(CM::GROUP_INDEX_ALL, CoreString("nope")), CM::INVALID_INDEX,
         "OfChannelManager.channel_exists: Channel 'nope' not found.\n"},
        {m.channel_exists(specular, CoreString("specular.G")), 1, nullptr},
        {m.channel_exists(short(0), CoreString("specular.G")), CM::INVALID_INDEX, nullptr},
        {m.channel_exists(CoreString("specular"), CoreString("specular.R")), 0, nullptr},
        {m.channel_exists(CoreString("all"), CoreString("specular.R")), 7, nullptr},
        {m.channel_exists(CoreString("nope"), CoreString("specular.R")), CM::INVALID_INDEX,
         "OfChannelManager.channel_exists: Group 'nope' not found.\n"},
        {m.channel_exists(CM::GROUP_INDEX_ALL, short(5)), 5, nullptr},
        {m.channel_exists(specular, short(8)), 1, nullptr},
        {m.channel_exists(specular, short(3)), CM::INVALID_INDEX, nullptr},
        {static_cast<short>(m.get_channel_count(CoreString("nope"))), 0,
         "OfChannelManager.get_channel_count: Group 'nope' not found.\n"},
        {m.get_channel_indices(CoreString("nope"))[3], CM::CHANNEL_NONE,
         "OfChannelManager.get_channel_indices: Group 'nope' not found.\n"},
    };
    std::vector<CoreString> warnings;
    for (const auto& r : rows) {
        EXPECT_EQ(r.result, r.expected);
        if (r.warning) warnings.push_back(r.warning);
    }
    // Compares the complete list, so a lookup whose row has no warning must also have stayed
    // silent.
    EXPECT_EQ(log.get_texts(2), warnings);
    log.clear();
    // Starts with an old entry to show that the output is emptied even when the group is unknown.
    // Unlike the other lookups by group name, this one gives no warning.
    CoreVector<CoreString> names{"stale"};
    m.get_channel_names(CoreString("nope"), names);
    EXPECT_TRUE(names.is_empty());
    m.get_channel_names(CoreString("all"), names);
    // All channels of the table: 4 + 3 + 2 = 9.
    EXPECT_EQ(names.get_count(), 9u);
    EXPECT_EQ(log.get_count(), 0u);
    // The "all" indices keep their address and stay right as the table changes.
    add(m, "more", {"a", "b", "c"});
    // Removing channel 0 moves every later channel down by one, yet entry i of the "all" list must
    // still be i.
    m.remove_channel(short(0));
    EXPECT_EQ(m.get_channel_indices(CoreString("all")), all);
    for (unsigned int i = 0; i < m.get_channel_count(); ++i) EXPECT_EQ(all[i], static_cast<short>(i));
}

TEST(OfChannelManager, ModeNamesAndLegacyChannelNames)
{
    // The three enumerations end at different values: blending at 4, filtering at 5, visual hints
    // at 6. Only -1 is named as invalid; other values outside the range get the UNKNOWN text.
    const struct {
        int mode;
        const char* blending;
        const char* filtering;
        const char* hint;
    } rows[] = {
        {-1, "Invalid value", "Invalid value", "Invalid value"},
        {0, "Use opacity", "Use AA Filter", "Color"},
        {4, "Use max value", "Use min value", "Heat Map"},
        {5, "BLENDING_MODE_UNKNOWN", "Use max value", "Heat Map (Normalized)"},
        {6, "BLENDING_MODE_UNKNOWN", "FILTERING_MODE_UNKNOWN", "Normal"},
        {7, "BLENDING_MODE_UNKNOWN", "FILTERING_MODE_UNKNOWN", "VISUAL_HINT_MODE_UNKNOWN"},
        {-5, "BLENDING_MODE_UNKNOWN", "FILTERING_MODE_UNKNOWN", "VISUAL_HINT_MODE_UNKNOWN"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(CM::get_aov_blending_mode_name(static_cast<CM::AovBlendingMode>(r.mode)), r.blending);
        EXPECT_STREQ(CM::get_aov_filtering_mode_name(static_cast<CM::AovFilteringMode>(r.mode)), r.filtering);
        EXPECT_STREQ(CM::get_aov_visual_hint_mode_name(static_cast<CM::AovVisualHintMode>(r.mode)), r.hint);
    }
    CoreVector<CoreString> hints;
    CM::get_aov_visual_hint_mode_names(hints);
    // Called twice on purpose: the names are appended to the vector and not put in place of its
    // content. Seven names per call make 14, and entry 7 is the first name again.
    CM::get_aov_visual_hint_mode_names(hints);
    ASSERT_EQ(hints.get_count(), 14u);
    EXPECT_EQ(hints[7], "Color");
    EXPECT_STREQ(CM::convert_channel_name("alpha"), "opacity");
    EXPECT_STREQ(CM::convert_channel_name("k_specular"), "specular_k");
    // A name without a legacy form comes back unchanged, and a null pointer gives an empty string,
    // so the result can be used as text in each of these cases.
    EXPECT_STREQ(CM::convert_channel_name("mine"), "mine");
    EXPECT_STREQ(CM::convert_channel_name(nullptr), "");
}

// ---- The AOV configuration file ----------------------------------------------------------------

class OfChannelConfigFile : public CoreTempFolderTest {
protected:
    // Uses one fixed file name, so a second call in the same test overwrites the first file. The
    // temporary stream closes at the end of its statement, so the content is on disk before the
    // path is returned.
    CoreString write(const std::string& text)
    {
        const std::string path = temp_path("aovs.cfg");
        std::ofstream(path) << text;
        return CoreString(path.c_str());
    }
    std::vector<std::string> layers(const CM& m)
    {
        std::vector<std::string> out;
        for (unsigned int i = 0; i < m.get_layer_count(); ++i) out.push_back(m.get_layer_name(short(i)).get_data());
        return out;
    }
};

TEST_F(OfChannelConfigFile, PreferencesChooseTheFactoryLayers)
{
    // Only a path is made here and no file, which gives the row for a configuration that cannot be
    // found.
    const CoreString missing = temp_path_string("missing.cfg");
    const CoreString malformed = write("}}} {{{");
    // For the two file errors the message is just the part after the path. The part in front of
    // it, with the path, is checked separately for the rows of level 1.
    const struct {
        bool use;
        CoreString path;
        const char* message;
        int level;
    } rows[] = {
        {false, "", nullptr, 0},
        {true, "", "OfChannelManager: the AOV configuration file is not set. Please check the preferences.\n", 2},
        {true, missing, "' could not be found! Please check the preferences.\n", 1},
        {true, malformed, "' could not be loaded! Please check its contents.\n", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.get_data());
        CoreLogCapture log;
        // Each row needs a new application, because the preferences are read when the manager is
        // first asked for. They have to be set before that call.
        OfTestApp app;
        app.set_use_aov_config_file(r.use);
        app.set_aov_config_file(r.path);
        const CM& m = app.get_channel_manager();
        // When the file is off, not set, missing or malformed, the manager falls back to the same
        // two built-in layers.
        EXPECT_EQ(layers(m), (std::vector<std::string>{"rgba", "coordinates"}));
        if (r.message) {
            EXPECT_TRUE(log.contains(r.message, r.level)) << log.get_all_text().get_data();
        }
        if (r.level == 1) {
            EXPECT_TRUE(log.contains(CoreString("the AOV configuration file '") + r.path, 1));
        }
    }
}

TEST_F(OfChannelConfigFile, LayerBlocksBecomeLockedFactoryLayers)
{
    OfTestApp app;
    app.set_use_aov_config_file(true);
    app.set_aov_config_file(write("version 3\n"
                                  "beauty { blend_mode 2 filter_mode 5 visual_hint_mode 6 channels \"R\" \"G\" \"B\" \"A\" \"E\"\n"
                                  "         description \"all light\" separator \".x\" bit_depth 2 bit_type 1 }\n"
                                  "depth { comment \"from the comment\" group_separator \".\" bit_depth 1 }\n"
                                  "rgba { channels \"x\" }\n"
                                  "all { channels \"x\" }\n"
                                  "depth { channels \"again\" }\n"
                                  "odd { channels 1 \"x\" description 7 separator \"\" }\n"));
    CoreLogCapture log;
    const CM& m = app.get_channel_manager();
    // A file that was read replaces the built-in "coordinates", while rgba stays first. The blocks
    // named rgba and all and the second depth block add nothing, and "version 3" is no block.
    EXPECT_EQ(layers(m), (std::vector<std::string>{"rgba", "beauty", "depth", "odd"}));
    EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
    // The block lists five suffixes; "E" is beyond the fourth slot and is dropped without a
    // warning.
    EXPECT_EQ(layer_channels(m, 1), (Names{"beauty.R", "beauty.G", "beauty.B", "beauty.A"}));
    EXPECT_EQ(m.get_blending_mode(1), 2);
    EXPECT_EQ(m.get_filtering_mode(1), 5);
    EXPECT_EQ(m.get_visual_hint_mode(1), 6);
    EXPECT_EQ(m.get_layer_description(1), "all light");
    // Only the first character of ".x" is used as the separator.
    EXPECT_EQ(m.get_group_separator(1), '.');
    EXPECT_EQ(m.get_bit_depth(1), 2);
    EXPECT_EQ(m.get_bit_type(1), 1);
    EXPECT_EQ(m.get_layer_flags(1), 3);
    // Defaults, fallbacks and a lone bit depth.
    EXPECT_TRUE(layer_channels(m, 2).empty());
    EXPECT_EQ(m.get_blending_mode(2), 1);
    EXPECT_EQ(m.get_visual_hint_mode(2), 1);
    // With no description in the block, its comment is used instead. In the same way
    // "group_separator" is accepted in place of "separator".
    EXPECT_EQ(m.get_layer_description(2), "from the comment");
    EXPECT_EQ(m.get_group_separator(2), '.');
    // The block gives a bit depth of 1 but no bit type. The pair counts only when it is complete,
    // so both fall back to 4 and 2.
    EXPECT_EQ(m.get_bit_depth(2), 4);
    EXPECT_EQ(m.get_bit_type(2), 2);
    // Values of the wrong kind give the defaults.
    EXPECT_TRUE(layer_channels(m, 3).empty());
    EXPECT_EQ(m.get_layer_description(3), "");
    // An empty separator string has no first character to take, so the result is 0.
    EXPECT_EQ(m.get_group_separator(3), 0);
}

TEST_F(OfChannelConfigFile, AReadFileWithoutBlocksLeavesOnlyRgba)
{
    OfTestApp app;
    app.set_use_aov_config_file(true);
    app.set_aov_config_file(write("note \"no layers here\"\n"));
    // A file that parses but holds no layer still counts as read, so "coordinates" does not come
    // back as it does for a malformed file.
    EXPECT_EQ(layers(app.get_channel_manager()), (std::vector<std::string>{"rgba"}));
}

TEST_F(OfChannelConfigFile, ImportedProjectsBringTheirLayersUnlessSkipped)
{
    const std::string path = temp_path("layers.project");
    // The layer sits in the project's preferences block and not among its contexts, which is why
    // the import has a mode of its own for it.
    std::ofstream(path) << "#preferences { channels { #version 0.9 mine { channels \"R\" \"G\" } } }\n"
                           "Context \"top\" { }\n";
    OfTestApp app;
    CM& m = app.get_channel_manager();
    OfContext* target = app.get_factory().get_root().add_context("target", nullptr);
    ASSERT_NE(target, nullptr);
    CoreVector<OfItem*> items;
    // The skipping import must come first. Once the other import has added "mine", nothing removes
    // it, and its absence could no longer be checked.
    ASSERT_TRUE(target->import_project(path.c_str(), OfSerialOptions::MODE_DEFAULT, OfImportOptions::VARIABLE_MODE_SKIP,
                                       OfImportOptions::AOV_MODE_SKIP, items));
    EXPECT_FALSE(m.layer_exists("mine"));
    ASSERT_TRUE(target->import_project(path.c_str(), OfSerialOptions::MODE_DEFAULT, OfImportOptions::VARIABLE_MODE_SKIP,
                                       OfImportOptions::AOV_MODE_IMPORT, items));
    EXPECT_EQ(layer_channels(m, m.get_layer_index("mine")), (Names{"mine.R", "mine.G"}));
}

// ---- Project AOV configuration --------------------------------------------------------------------

TEST(OfChannelProjectConfig, SavedLayersLoadBackAsEqualLayers)
{
    ParserGroup group;
    // An entry left from before. A save with nothing to write must leave it alone, and a real save
    // must replace it, so that only one "channels" entry remains.
    group.add_entry("channels")->add_string("earlier");
    {
        // The saving application lives only in this block. Whatever the second one loads can
        // therefore come only from the group and its text.
        OfTestApp app;
        CM& m = app.get_channel_manager();
        EXPECT_FALSE(m.save_config(group));  // only factory layers
        ASSERT_EQ(group.get_entry_count(), 1u);
        EXPECT_EQ(group.get_entry(0)->get_string(0), "earlier");
        const short diffuse = m.add_layer("diffuse", V{"R", "G", "B"}, CM::BLENDING_MODE_USE_MAX_VALUE,
                                          CM::FILTERING_MODE_USE_LAST_VALUE, CM::VISUAL_HINT_MODE_NORMAL, "the \"base\"",
                                          '_', 2, 1, false);
        const short gap = add(m, "gap", {"a.x", "b"});  // a suffix holding a dot
        // Leaves only slot 0 of "gap" filled, so one suffix is all that is saved for it.
        m.remove_channel(CoreString("gap.b"));
        m.remove_channel(CoreString("diffuse.G"));  // a hole in slot 1: only slot 0 is saved
        m.add_factory_layer("plugin", V{"p"}, CM::BLENDING_MODE_USE_FIRST_VALUE, CM::FILTERING_MODE_USE_AA_FILTER,
                            CM::VISUAL_HINT_MODE_COLOR, "", 0, 4, 2, false);
        CM::LayerParameters back;
        back.name = "diffuse";
        back.channels = {"R", "G", "B"};
        back.blending_mode = CM::BLENDING_MODE_USE_MAX_VALUE;
        back.filtering_mode = CM::FILTERING_MODE_USE_LAST_VALUE;
        back.visual_hint_mode = CM::VISUAL_HINT_MODE_NORMAL;
        back.description = "the \"base\"";
        back.separator = '_';
        back.bit_depth = 2;
        back.bit_type = 1;
        // Giving the full suffix list again fills the hole in slot 1, so all three diffuse
        // channels are there to be saved and are expected back after loading.
        EXPECT_TRUE(m.set_layer_parameters(diffuse, back));
        (void)gap;
        EXPECT_TRUE(m.save_config(group));
    }
    // Through text, as a project file carries it.
    CoreString text;
    // Going through text also tests the quoting: the description holds quotation marks and has to
    // come back unchanged.
    group.get_text(text, false, true, 0);
    ParserGroup read;
    ASSERT_TRUE(read.set_text(text, CoreVersion(1.2), nullptr));
    ASSERT_EQ(read.get_entries("channels").get_count(), 1u);
    ParserGroup* saved = read.get_entry("channels")->get_group(0);
    ASSERT_NE(saved->get_keyword("#version"), nullptr);
    EXPECT_DOUBLE_EQ(saved->get_keyword("#version")->get_double(0), 0.9);
    // Just diffuse and gap. The plugin layer was added after them as a factory layer and must not
    // be written.
    ASSERT_EQ(saved->get_entry_count(), 2u);  // no factory layer
    const ParserEntry* gap_channels = saved->get_entry("gap")->get_group(0)->get_entry("channels");
    ASSERT_EQ(gap_channels->get_value_count(), 1u);

    OfTestApp app;
    CM& m = app.get_channel_manager();
    CoreLogCapture log;
    EXPECT_TRUE(m.load_config(read));
    EXPECT_EQ(log.get_count(), 0u);
    const short diffuse = m.get_layer_index("diffuse");
    // The first index after the two built-in layers, and also a guard, since the checks below use
    // it as an index.
    ASSERT_EQ(diffuse, 2);
    EXPECT_EQ(layer_channels(m, diffuse), (Names{"diffuse.R", "diffuse.G", "diffuse.B"}));
    EXPECT_EQ(m.get_blending_mode(diffuse), CM::BLENDING_MODE_USE_MAX_VALUE);
    EXPECT_EQ(m.get_filtering_mode(diffuse), CM::FILTERING_MODE_USE_LAST_VALUE);
    EXPECT_EQ(m.get_visual_hint_mode(diffuse), CM::VISUAL_HINT_MODE_NORMAL);
    EXPECT_EQ(m.get_layer_description(diffuse), "the \"base\"");
    EXPECT_EQ(m.get_group_separator(diffuse), '_');
    EXPECT_EQ(m.get_bit_depth(diffuse), 2);
    EXPECT_EQ(m.get_bit_type(diffuse), 1);
    // A layer that comes from a project is neither locked nor a factory layer, unlike those from
    // the configuration file.
    EXPECT_EQ(m.get_layer_flags(diffuse), 0);
    // The suffix "a.x" holds a dot itself. It must come back whole, as one channel of "gap", and
    // not be split at its last dot.
    EXPECT_EQ(layer_channels(m, m.get_layer_index("gap")), (Names{"gap.a.x"}));
    // Loading again changes nothing and says nothing.
    EXPECT_TRUE(m.load_config(read));
    // rgba, coordinates, diffuse and gap. Loading layers that already exist is silent, whereas
    // add_layer warns unless it is told to be quiet.
    EXPECT_EQ(m.get_layer_count(), 4u);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST(OfChannelProjectConfig, LoadReadsWhatItCanAndNothingElse)
{
    OfTestApp app;
    CM& m = app.get_channel_manager();
    // All rows load into the same manager, so the layer counts add up. Only the last row brings a
    // new layer, raising the count from 2 to 3.
    const struct {
        const char* text;
        bool result;
        unsigned int layers;
    } rows[] = {
        {"", false, 2},
        {"channels 1 2", false, 2},
        {"channels { #version 0.9 }", true, 2},
        {"channels { #version 0.9 rgba { channels \"x\" } note 3 }", true, 2},
        {"channels { lone { bit_depth 1 filtering_mode 9 channels 4 \"x\" } }", true, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ParserGroup group;
        // The result is not checked, because some rows are there to give load_config a group
        // without usable content.
        group.set_text(r.text, CoreVersion(1.2), nullptr);
        // False means there was no "channels" entry holding a block. A block that adds no layer,
        // because it is empty or names only rgba, still counts as loaded.
        EXPECT_EQ(m.load_config(group), r.result);
        EXPECT_EQ(m.get_layer_count(), r.layers);
    }
    const short lone = m.get_layer_index("lone");
    // As in the configuration file, a bit depth without a bit type is ignored and the pair becomes
    // 4 and 2.
    EXPECT_EQ(m.get_bit_depth(lone), 4);
    EXPECT_EQ(m.get_bit_type(lone), 2);
    // The mode 9 is outside the range and falls back to 0. The visual hint is absent and is also 0
    // here, while a block in the configuration file that leaves it out gets 1.
    EXPECT_EQ(m.get_filtering_mode(lone), 0);
    EXPECT_EQ(m.get_visual_hint_mode(lone), 0);
    EXPECT_TRUE(layer_channels(m, lone).empty());
    // The project's rgba block with its one channel "x" must not have touched the built-in layer,
    // which keeps its four channels.
    EXPECT_EQ(layer_channels(m, 0).size(), 4u);
}

} // namespace
