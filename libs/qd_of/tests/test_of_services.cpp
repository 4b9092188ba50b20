// The library's static data and small services: word tables, the channel
// name table, class callbacks forwarding, actions, directives, serial
// options, context engines and the positions entry of items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Size and both end words are pinned for each table, so a word added, dropped or moved at either
// end fails here.
TEST(OfStaticData, WordTables)
{
    const struct {
        // A reference, so the rows look at the library's own vectors instead of copies.
        const CoreVector<CoreString>& words;
        unsigned int count;
        const char* first;
        const char* last;
    } tables[] = {
        {OfCid::get_container_words(), 3, "single", "list"},
        {OfCid::get_dirtiness_words(), 20, "none", "all"},
        {OfCid::get_flag_words(), 18, "private", "allow_expression"},
        {OfCid::get_visual_hint_words(), 36, "enum", "default"},
        {OfCid::get_type_words(), 9, "bool", "action"},
    };
    for (const auto& t : tables) {
        // A size mismatch ends the whole test here, before an empty table could be indexed; the
        // tables after it then go unchecked.
        ASSERT_EQ(t.words.get_count(), t.count);
        EXPECT_EQ(t.words[0], t.first);
        EXPECT_EQ(t.words.get_last(), t.last);
    }
    // Size and ends alone would miss two inner words changing places, so one inner index is
    // checked in two of the tables.
    EXPECT_EQ(OfCid::get_flag_words()[11], "read_only");
    EXPECT_EQ(OfCid::get_dirtiness_words()[12], "shading");
    CoreVector<CoreString> names;
    // 39 is 32 + 4 + 2 + 1, so four bits are set but two names come back: the result does not hold
    // one name per set bit.
    OfAttr::get_dirtiness_names(names, 39);
    EXPECT_EQ(std::vector<CoreString>(names.begin(), names.end()),
              (std::vector<CoreString>{"DIRTINESS_MOTION", "DIRTINESS_SHADING_LIGHT"}));
    names.clear();
    // The full mask yields no names at all, although the word table above does have an "all"
    // entry. The vector is cleared first so that names left from the previous call cannot hide
    // this.
    OfAttr::get_dirtiness_names(names, OfAttr::DIRTINESS_ALL);
    EXPECT_TRUE(names.is_empty());
}

TEST(OfStaticData, ChannelNameConversionTable)
{
    // Each row is a pair of C strings: column 0 is the name to convert, column 1 what it becomes.
    // With 41 rows the last valid index is 40.
    const CoreBasicArray<const char* [2]>& table = OfChannelManager::get_channel_name_conversion_table();
    ASSERT_EQ(table.get_count(), 41u);
    EXPECT_STREQ(table[0][0], "k_diffuse");
    EXPECT_STREQ(table[40][1], "refraction_i");
    // The table holds "k_specular" twice, both times mapped to "specular_k". Removing the
    // duplicate row changes the count here and the row total above.
    int k_specular = 0;
    for (unsigned int i = 0; i < table.get_count(); ++i)
        if (std::string(table[i][0]) == "k_specular") {
            ++k_specular;
            EXPECT_STREQ(table[i][1], "specular_k");
        }
    EXPECT_EQ(k_specular, 2);
}

TEST(OfServices, ChannelManagerEnumerations)
{
    OfTestApp app;
    OfChannelManager& channels = app.get_channel_manager();
    // Repeated calls must hand out the same manager, since the reference taken above is used for
    // the rest of the test.
    EXPECT_EQ(&app.get_channel_manager(), &channels);
    ASSERT_TRUE(channels.get_groups_enum());
    EXPECT_EQ(channels.get_groups_enum()->get_name(), "channel_groups");
    EXPECT_EQ(channels.get_groups_enum()->get_invalid_value(), -1);
    EXPECT_EQ(channels.get_groups_enum()->get_label(0), OfChannelManager::GROUP_NAME_ALL);
    // The custom channels enumeration is looked up by name in the factory, not through the manager
    // like the groups one.
    EXPECT_EQ(app.get_factory().get_enum("custom_channels") != nullptr, true);
}

// Shared log of the callbacks below. They are plain functions without a user data argument for a
// log, so it has to be global, and the test clears it before each sequence it compares.
std::vector<std::string> g_events;

void root_event(OfObject&, const CoreString& name) { g_events.push_back("root:" + std::string(name.get_data())); }
void leaf_event(OfObject&, const CoreString& name) { g_events.push_back("leaf:" + std::string(name.get_data())); }
// The address of the log serves as a recognisable module data pointer. Nothing is allocated, so
// drop_data has nothing to free and just checks that the same pointer comes back.
void* make_data(const OfObject&) { return &g_events; }
bool drop_data(const OfObject&, void* data)
{
    g_events.push_back(data == &g_events ? "dropped" : "wrong");
    return true;
}

TEST(OfServices, ClassCallbacksRunRootFirstAndNeverForThePrototype)
{
    // Both structs are declared outside the inner block, so they outlive the app, whose teardown
    // still triggers the callbacks. root_callbacks is also read again after the block.
    OfClassCallbacks root_callbacks, leaf_callbacks;
    g_events.clear();
    {
        // The app lives in its own block so that its destruction, and the events that causes,
        // happen before the final comparison.
        OfTestApp app;
        OfClassFactory& classes = app.get_factory().get_classes();
        OfClass* root = classes.add("Root", "", 0);
        // Leaf names Root as its base class, so an event sent to a Leaf object reaches the
        // callbacks of both, base first.
        OfClass* leaf = classes.add("Leaf", "Root", 0);
        root_callbacks.on_send_event = &root_event;
        root_callbacks.create_module_data = &make_data;
        root_callbacks.destroy_module_data = &drop_data;
        // Leaf fills only the event slot. Module data for a Leaf object therefore has to come from
        // the slots of Root.
        leaf_callbacks.on_send_event = &leaf_event;
        root->set_callbacks(root_callbacks);
        leaf->set_callbacks(leaf_callbacks);

        OfObject* object = app.get_factory().add_object("o", "Leaf");
        // Drops whatever creating the object logged, leaving just the explicit event to compare.
        g_events.clear();
        object->send_event("EVT_TEST");
        EXPECT_EQ(g_events, (std::vector<std::string>{"root:EVT_TEST", "leaf:EVT_TEST"}));
        g_events.clear();
        // The prototype belongs to the same class with the same callbacks, yet an event sent to it
        // must log nothing.
        leaf->get_proto().send_event("EVT_TEST");
        EXPECT_TRUE(g_events.empty());
        EXPECT_EQ(object->get_module_data(), &g_events);  // the nearest class with the slot
        EXPECT_EQ(object->get_module(), nullptr);  // no class makes module objects

        OfClass* bare = classes.add("Bare", "", 0);  // no callbacks at all
        // An object whose class has no callbacks must still accept events and report null module
        // data.
        OfObject* plain = app.get_factory().add_object("p", "Bare");
        EXPECT_EQ(plain->get_module_data(), nullptr);
        plain->send_event("EVT_TEST");
        EXPECT_EQ(bare->get_callbacks_or_null(), nullptr);
        // From here only teardown is logged: three events, each seen by Root and then Leaf, make
        // six entries, and one "dropped" follows as the seventh. The module data must outlive the
        // last event, and neither the Bare object nor a prototype may add an entry.
        g_events.clear();
    }
    // Tearing the factory down removes the objects with their removal events.
    EXPECT_EQ(g_events, (std::vector<std::string>{"root:EVT_ID_OF_ITEM_STATE_CHANGE", "leaf:EVT_ID_OF_ITEM_STATE_CHANGE",
                                                  "root:EVT_ID_OF_OBJECT_DELETE", "leaf:EVT_ID_OF_OBJECT_DELETE",
                                                  "root:EVT_ID_OF_OBJECT_DESTROY", "leaf:EVT_ID_OF_OBJECT_DESTROY",
                                                  "dropped"}));

    OfClassCallbacks copy;
    // The call fills its argument from root_callbacks, but not completely: the module data slot is
    // carried over while the event slot stays null, although root_callbacks has both set.
    root_callbacks.init_callbacks(copy);
    EXPECT_EQ(copy.create_module_data, &make_data);
    EXPECT_EQ(copy.on_send_event, nullptr);
}

// Proves two things at once: the caller's data pointer arrives unchanged, as it is written
// through, and the return value 5 is passed back, as it differs from the 0 of an action without
// callback.
int action_called(const OfAction& action, OfObject&, void* data)
{
    *static_cast<std::string*>(data) = action.get_name().get_data();
    return 5;
}

TEST(OfServices, ActionsCallTheirCallback)
{
    OfTestApp app;
    // The class text declares one attribute with one action, which is why index 0 is the right
    // action below.
    OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"A\" { double \"reload\" { action \"file\" } }");
    ASSERT_TRUE(cls);
    OfAttr* attr = cls->get_attribute("reload");
    OfAction* action = attr->get_actions()[0];
    // The declaration gives no label, so the displayed name is derived from the action's own name.
    EXPECT_EQ(action->get_ui_name(), CoreString("file").get_title());
    OfObject* object = app.get_factory().add_object("o", "A");
    std::string seen;
    EXPECT_EQ(action->call(*object, &seen), 0);  // no callback yet
    action->set_callback(&action_called);
    EXPECT_EQ(action->call(*object, &seen), 5);
    EXPECT_EQ(seen, "file");
    EXPECT_FALSE(action->is_state());
    action->set_state();
    // Copying an action must keep its state mark, so the mark is set before the copy is made.
    OfAction copy(*action);
    EXPECT_TRUE(copy.is_state());
    CoreString name = "x:";
    // The generated name is appended to what the string already holds: "x:" stays in front, then
    // come "on_", the attribute name "reload", the action name "file" and the suffix "_action".
    OfAction::make_callback_name(name, attr, action);
    EXPECT_EQ(name, "x:on_reload_file_action");
}

// The two directives exist for their distinct addresses; the test compares pointers and does not
// look at their results.
bool directive(const ParserEntry&, OfItem&) { return true; }
bool other_directive(const ParserEntry&, OfItem&) { return false; }

TEST(OfServices, DirectivesKeepTheirFirstCallback)
{
    OfTestApp app;
    app.register_directive("set_value", &directive);
    // Capturing starts after the first registration, so the expected list holds exactly the one
    // message caused by the second.
    CoreLogCapture log(2);
    app.register_directive("set_value", &other_directive);
    EXPECT_EQ(app.get_directive_callback("set_value"), &directive);
    EXPECT_EQ(app.get_directive_callback("missing"), nullptr);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"Directive 'set_value' is already registered.\n"});
}

TEST(OfServices, SerialOptions)
{
    OfTestApp app;
    OfSerialOptions options;
    options.m_path_prefix = "project://a";
    options.m_path_replacement = "project://b";
    EXPECT_EQ(options.get_item_path("project://a/x"), "project://b/x");
    EXPECT_EQ(options.get_item_path("project://a"), "project://a");  // the prefix must be shorter
    EXPECT_EQ(options.get_item_path("project://c/x"), "project://c/x");

    // The prefix is matched by whole names, never inside one.
    const struct {
        const char* prefix;
        const char* replacement;
        const char* path;
        const char* expected;
    } rows[] = {
        {"project://shot1", "project:/", "project://shot10/obj", "project://shot10/obj"},
        {"project://shot1", "project:/", "project://shot1/obj", "project://obj"},
        {"project://shot1", "project://b", "project://shot1.size", "project://b.size"},
        {"project:/", "project://imported", "project://lib/rock", "project://imported/lib/rock"},
        {"project://a/", "project://b/", "project://a/x", "project://b/x"},
        {"project://a", "project://b", "project://ab", "project://ab"},
    };
    for (const auto& row : rows) {
        OfSerialOptions moved;
        moved.m_path_prefix = row.prefix;
        moved.m_path_replacement = row.replacement;
        EXPECT_EQ(moved.get_item_path(row.path), row.expected) << row.prefix << " " << row.path;
    }

    OfSerialOptions copy_mode(app, OfSerialOptions::MODE_COPY);
    EXPECT_EQ(copy_mode.m_clipboard_prefix, "__clipboard_");
    EXPECT_EQ(copy_mode.get_project_version(), 4.0);
    // Or-ing two enumerators gives an integer, hence the cast back to the mode type.
    OfSerialOptions both(app, static_cast<OfSerialOptions::Mode>(OfSerialOptions::MODE_COPY | OfSerialOptions::MODE_PASTE));
    EXPECT_EQ(both.m_clipboard_prefix, "");

    // A budget of one load: the decrement uses it up and can_load turns false.
    options.set_nb_load(1);
    EXPECT_TRUE(options.can_load());
    options.decrement_nb_load();
    EXPECT_FALSE(options.can_load());
    OfSerialOptions copied(options);
    EXPECT_TRUE(copied.can_load());  // a copy never inherits a load budget
    OfSerialOptions assigned;
    // Assignment differs from copy construction here: it takes over the used-up budget, so the
    // target cannot load either.
    assigned = options;
    EXPECT_FALSE(assigned.can_load());
    // A copy and an assignment carry every field but the path substitutions
    // and the copy source, which stay the target's own.
    OfContext& root = app.get_factory().get_root();
    OfSerialOptions full(app, OfSerialOptions::MODE_PASTE);
    full.m_paste_mode = OfSerialOptions::MODE_PASTE_ATTR_VALUE;
    full.m_filename = "a.project";
    full.m_folder = "/tmp";
    full.m_path_prefix = "project://a";
    // The replacement is given as an item, and its full name is what gets stored, as the check in
    // the lambda shows.
    full.set_path_replacement(root);
    full.m_export_root = &root;
    full.m_clipboard_name = "clip";
    full.m_value_page = OfAttr::VALUE_PAGE_COMMITTED;
    full.m_force_group = full.m_skip_plain_values = full.m_write_inherited_values = full.m_no_declarations = true;
    full.m_reading_override_values = true;
    full.m_reset_unlisted = false;
    full.m_excluded_flags = OfAttr::FLAG_SAVEABLE;
    full.m_write_flag_differences = true;
    full.m_pasted_contexts.set("project://x", &root);
    full.m_context = &root;
    // This field and the copy source are filled precisely so that finding them empty in the copies
    // proves they were left out.
    full.m_path_substitutions.set("a", "b");
    full.m_copy_source = &root;
    // One set of checks serves both the copy constructor and the assignment, so a new field that
    // should be carried needs a value above and a line here.
    const auto carries = [&](const OfSerialOptions& o) {
        EXPECT_EQ(o.m_mode, int32_t(OfSerialOptions::MODE_PASTE));
        EXPECT_EQ(o.m_paste_mode, OfSerialOptions::MODE_PASTE_ATTR_VALUE);
        EXPECT_EQ(o.m_filename, "a.project");
        EXPECT_EQ(o.m_folder, "/tmp");
        EXPECT_EQ(o.get_path_replacement(), root.get_full_name());
        EXPECT_EQ(o.m_export_root, &root);
        // Not assigned by hand above, like the project version below; both must reach the copies
        // as well.
        EXPECT_EQ(o.m_clipboard, 1);
        EXPECT_EQ(o.m_clipboard_name, "clip");
        EXPECT_EQ(o.m_value_page, OfAttr::VALUE_PAGE_COMMITTED);
        EXPECT_TRUE(o.m_force_group && o.m_skip_plain_values && o.m_write_inherited_values && o.m_no_declarations);
        EXPECT_TRUE(o.m_reading_override_values);
        EXPECT_FALSE(o.m_reset_unlisted);
        EXPECT_EQ(o.m_excluded_flags, uint32_t(OfAttr::FLAG_SAVEABLE));
        EXPECT_TRUE(o.m_write_flag_differences);
        EXPECT_TRUE(o.m_pasted_contexts.contains("project://x"));
        EXPECT_EQ(o.m_context, &root);
        EXPECT_EQ(o.get_project_version(), 4.0);
        EXPECT_TRUE(o.m_path_substitutions.is_empty());
        EXPECT_EQ(o.m_copy_source, nullptr);
    };
    carries(OfSerialOptions(full));
    // Starts out default constructed, so its own substitutions are empty and its own copy source
    // is null, which is what the shared checks expect after the assignment.
    OfSerialOptions target;
    target = full;
    carries(target);
    EXPECT_FALSE(OfSerialOptions().m_reading_override_values);
    EXPECT_EQ(OfSerialOptions::get_mode_paste_label(OfSerialOptions::MODE_PASTE_NONE), "unknown");
    // A value outside the named modes must give the fallback label rather than index past the
    // known ones.
    EXPECT_EQ(OfSerialOptions::get_mode_paste_label(static_cast<OfSerialOptions::ModePasteAdvanced>(5)), "unknown");
    // This is an exact comparison, and 0.94 has no exact binary form, so the version must stay a
    // double; passing it through a float would fail here.
    EXPECT_EQ(OfSerialOptions::get_default().get_object_framework_version(), 0.94);
}

TEST(OfServices, ContextEnginesAreRegisteredBySerialName)
{
    OfTestApp app;
    EXPECT_TRUE(OfContext::is_valid_serial_name("Context"));
    EXPECT_TRUE(OfContext::is_valid_serial_name("Reference"));
    EXPECT_FALSE(OfContext::is_valid_serial_name(""));
    OfContext* reference = app.get_factory().get_root().add_context("ref", &OfFileReferenceContextEngine::class_info());
    ASSERT_TRUE(reference);
    // The reference engine must count as an overrides engine through inheritance, not merely by
    // its own class.
    EXPECT_TRUE(reference->get_engine().is_kindof(OfOverridesContextEngine::class_info()));
    // The engine refers back to the very context that owns it.
    EXPECT_EQ(&reference->get_engine().get_context(), reference);
}

TEST(OfServices, PositionsEntryRoundTrip)
{
    OfTestApp app;
    app.get_factory().get_classes().add("Thing", "", 0);
    OfObject* object = app.get_factory().add_object("o", "Thing");
    object->set_position("graph_a", 1, 2, 0);
    object->set_position("graph_b", 3, 4, 7);
    // The inner braces matter: with parentheses, ParserGroup group(CoreString()) would declare a
    // function instead of a variable.
    ParserGroup group{CoreString()};
    object->serialize_positions(group);
    CoreString text;
    group.get_text(text, false, false, 0);
    // The third coordinate is written only when it is not zero: graph_a at (1, 2, 0) takes two
    // numbers, graph_b at (3, 4, 7) takes three.
    EXPECT_EQ(text.get_trim(), "positions \"graph_a\" 1 2 \"graph_b\" 3 4 7");

    // A fresh object without positions, so whatever it reports afterwards was read from the group.
    OfObject* other = app.get_factory().add_object("p", "Thing");
    other->deserialize_positions(group);
    RUzuzVec3<int> position;
    ASSERT_TRUE(other->get_position("graph_b", position));
    EXPECT_EQ(position, RUzuzVec3<int>(3, 4, 7));
    // The entry for graph_a has no third number, and reading it must give 0 for the missing one.
    ASSERT_TRUE(other->get_position("graph_a", position));
    EXPECT_EQ(position, RUzuzVec3<int>(1, 2, 0));

    ParserGroup broken{CoreString()};
    // A quoted "x" stands where the first number of slot "a" belongs, so that slot yields no
    // position.
    broken.set_text("positions \"a\" \"x\" 2 \"b\" 5 6", default_parser_serial_version, nullptr);
    OfObject* third = app.get_factory().add_object("q", "Thing");
    third->deserialize_positions(broken);
    EXPECT_FALSE(third->has_position("a"));  // a malformed slot is skipped, the rest read
}

TEST(OfServices, ResetKeepsTheDefaultContext)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("ProjectItem", "", 0);
    factory.get_root().add_context("shots", nullptr);
    factory.get_default().add_object("kept", "ProjectItem", 0, 0);
    factory.add_object("item", "ProjectItem");
    // Same class and same place as "item"; the private flag is the only difference, and it decides
    // which of the two survives the reset.
    OfObject* hidden = factory.add_object("hidden", "ProjectItem", OfItem::FLAG_PRIVATE);
    int removals = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, so the counter
    // has to travel through the data argument.
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_ALL_OBJECTS",
                         +[](EventObject&, const CoreString&, void* data) { ++*static_cast<int*>(data); }, &removals);
    factory.reset();
    EXPECT_EQ(removals, 1);
    // A context added under the root goes away with the reset, while the default context keeps its
    // contents.
    EXPECT_EQ(factory.context_exists("project://shots"), nullptr);
    EXPECT_NE(factory.object_exists("project://default/kept"), nullptr);
    EXPECT_EQ(factory.object_exists("project://item"), nullptr);
    EXPECT_EQ(factory.object_exists("project://hidden"), hidden);  // private project items stay
    EXPECT_EQ(app.get_clear_evaluation_count(), 1u);
}

} // namespace

namespace {

TEST(OfServices, AttributeChangeBatchesNest)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    std::vector<CoreString> events;
    auto record = +[](EventObject&, const CoreString& name, void* data) {
        static_cast<std::vector<CoreString>*>(data)->push_back(name);
    };
    // Both events share one recorder and one vector, so their relative order is checked as well as
    // their number.
    EventObject::connect(factory, "EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", record, &events);
    EventObject::connect(factory, "EVT_ID_OF_ATTR_CHANGE_BATCH_END", record, &events);
    // The depth runs 1, 2 and back to 1 over these three calls, so only the first begin has raised
    // an event so far.
    factory.begin_attr_change_batch();
    factory.begin_attr_change_batch();
    factory.end_attr_change_batch();
    EXPECT_EQ(events.size(), 1u);  // only the outermost batch is announced
    // The depth reaches 0 here, which raises the matching end event.
    factory.end_attr_change_batch();
    factory.end_attr_change_batch();  // one end too many: the depth stays 0 and the end is raised
    EXPECT_EQ(events, (std::vector<CoreString>{"EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN", "EVT_ID_OF_ATTR_CHANGE_BATCH_END",
                                               "EVT_ID_OF_ATTR_CHANGE_BATCH_END"}));
    // A depth below 0 would shift the count, and the next outermost begin would no longer start
    // from 0.
    EXPECT_EQ(factory.get_attr_change_batch_depth(), 0);
}

} // namespace
