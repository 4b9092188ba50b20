// The view: construction, preferences, settings and node settings,
// registration, selection echo, queued link work.
#include <gmock/gmock.h>

#include <type_traits>

#include "nodal_test_support.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using ::testing::ElementsAre;

// It owns its creation window and dot manager: a copy would free them twice.
static_assert(!std::is_copy_constructible_v<NodalBase> && !std::is_copy_assignable_v<NodalBase>);

namespace {
// Serializes the group through an out parameter and hands back a std::string, so that callers can
// use find() and compare offsets.
std::string text_of(const ParserGroup& group)
{
    CoreString out;
    group.get_text(out, false, false, 0);
    return out.get_data();
}

// The inverse of text_of: turns settings text into a group that load_settings takes. The check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; on a
// parse error the failure is recorded with the text and the group is returned as it is.
ParserGroup parse(const std::string& text)
{
    ParserGroup group;
    EXPECT_TRUE(group.set_text(CoreString(text.c_str()), CoreVersion(), nullptr)) << text;
    return group;
}
}  // namespace

// Checks what a view holds straight after construction, before any object or settings reach it.
TEST_F(NodalTest, ConstructionMakesTheCreationWindowAndTheTwoActions)
{
    NodalTestView& v = make_view();
    GuiClassCreationWindow* window = v.get_class_creation_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->get_width(), 200);
    EXPECT_EQ(window->get_height(), 300);
    ASSERT_NE(v.get_class_creation_widget(), nullptr);
    // Tab has to count as a validation key of the creation line edit, beside whatever keys that
    // widget accepts by itself.
    EXPECT_TRUE(v.get_class_creation_widget()->get_creation_line_edit().is_validation_key(NodalBase::s_tab_key));
    const GuiAction* del = v.get_action("Delete selected nodes objects");
    const GuiAction* layout = v.get_action("layout");
    ASSERT_NE(del, nullptr);
    ASSERT_NE(layout, nullptr);
    EXPECT_STREQ(del->get_shortcut().get_data(), "Del");
    EXPECT_STREQ(layout->get_shortcut().get_data(), "L");
    EXPECT_STREQ(v.get_hud_text_info().text.get_data(), "empty");
    // The three colours are compared with the view's own scheme rather than with fixed values, so
    // a change of scheme does not break the test.
    EXPECT_EQ(v.get_hud_text_color(), v.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(6)));
    EXPECT_EQ(v.get_hud_text_bg_color(), v.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(3)));
    EXPECT_EQ(v.get_guest_text_color(), v.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(23)));
    // The registrations leave the widget's own font as it was.
    EXPECT_EQ(v.get_font().get_size(), GuiFont::get_default().get_size());
}

// Preferences present with non-default values are applied; absent ones leave the widget's values.
TEST_F(NodalTest, PreferencesAreReadOnlyWhenTheirItemsExist)
{
    struct Case {
        bool declared;
        bool smooth;
        int32_t state;
        bool autozoom;
    };
    for (const Case& c : {Case{true, false, 2, true}, Case{false, false, 2, true}}) {
        // The preferences are written before make_view because the checks look at what a newly
        // built view took from them, not at a later change.
        AppPreferences& prefs = app().get_preferences();
        if (c.declared) {
            prefs.set_bool_value("nodal_view", "smooth_transitions", c.smooth);
            prefs.set_long_value("nodal_view", "default_node_state", c.state);
            prefs.set_bool_value("nodal_view", "node_autozoom", c.autozoom);
        } else {
            prefs.set_bool_value("nodal_view", "smooth_transitions", true);
            prefs.set_long_value("nodal_view", "default_node_state", 0);
            prefs.set_bool_value("nodal_view", "node_autozoom", false);
        }
        NodalTestView& v = make_view();
        // The smooth transitions setting is observed through the saved text, where false is
        // written as "no".
        ParserGroup saved;
        v.save_settings(saved);
        const std::string text = text_of(saved);
        if (c.declared) {
            EXPECT_EQ(v.get_default_display_mode(), 2);
            EXPECT_TRUE(v.get_allow_node_zoom());
            EXPECT_NE(text.find("smooth_transitions no"), std::string::npos) << text;
        } else {
            EXPECT_EQ(v.get_default_display_mode(), 0);
            EXPECT_FALSE(v.get_allow_node_zoom());
        }
        // The view is destroyed and the deletions pumped before the next case, so each case builds
        // its own view from the preferences just written. The reference v must not be used after
        // this.
        view->destroy();
        pump_deletions();
    }
}

// The two objects get opposite values, so a loader that gave each entry the same default would
// fail on one of them.
TEST_F(NodalTest, SettingsRoundTripItemEntriesAfterTheWidgetGroup)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    NodalTestView& v = make_view();
    v.set_node_collapse_settings(*a, false);
    v.set_node_collapse_settings(*b, true);
    ParserGroup saved;
    v.save_settings(saved);
    const std::string text = text_of(saved);
    const size_t widget = text.find("GuiNodal");
    const size_t base = text.find("NodalBase");
    ASSERT_NE(widget, std::string::npos) << text;
    ASSERT_NE(base, std::string::npos) << text;
    // Only the order matters here: the widget's own group has to come before the NodalBase group
    // in the saved text.
    EXPECT_LT(widget, base);
    EXPECT_NE(text.find("item \"" + std::string(a->get_full_name().get_data()) + "\" no"), std::string::npos)
        << text;
    EXPECT_NE(text.find("item \"" + std::string(b->get_full_name().get_data()) + "\" yes"), std::string::npos)
        << text;

    // With the first view gone, what the second one knows about a and b can only come from the
    // text. The objects themselves stay in the scene, so their full names still resolve on
    // loading.
    view->destroy();
    pump_deletions();
    NodalTestView& w = make_view();
    w.load_settings(parse(text));
    // The entry's existence is asserted first: a collapse value alone would not show that an entry
    // had been loaded for this object.
    ASSERT_NE(w.get_node_settings(*a), nullptr);
    EXPECT_FALSE(w.get_node_collapse_settings(*a));
    EXPECT_TRUE(w.get_node_collapse_settings(*b));
}

// Each row is text that parses correctly but may not yield a usable entry; a row that does not
// must leave the object without settings, not with default ones.
TEST_F(NodalTest, ItemEntriesThatCannotBeReadAreSkipped)
{
    OfObject* a = add("a");
    const std::string name = a->get_full_name().get_data();
    struct Case {
        std::string text;
        bool stored;
        // Compared only in rows where stored is true; in the others it has no meaning.
        bool collapsed;
    };
    const Case cases[] = {
        {"NodalBase { item_settings { item \"" + name + "\" } }", true, true},   // no boolean: collapsed
        {"NodalBase { item_settings { item \"" + name + "\" no } }", true, false},
        {"NodalBase { item_settings { item 12 no } }", false, false},        // not a string
        {"NodalBase { item_settings { item \"/nowhere/x\" no } }", false, false},
        {"NodalBase { item_settings { item \"project://nothere\" no } }", false, false},  // no such item
        {"NodalBase { item_settings { item } }", false, false},                 // empty entry
        {"NodalBase { other { item \"" + name + "\" no } }", false, false},  // no item_settings
        {"NodalBase 3", false, false},                                          // not a group
        {"Other { item_settings { item \"" + name + "\" no } }", false, false},
    };
    for (const Case& c : cases) {
        NodalTestView& v = make_view();
        const ParserGroup group = parse(c.text);
        // Capture starts after the parse, so only messages from load_settings count, down to debug
        // level. The failure text below may index the first entry because gtest evaluates it only
        // when the check fails, which means the list is not empty.
        CoreLogCapture log(CoreLogHandler::LEVEL_DEBUG);
        v.load_settings(group);
        // Skipped quietly: a settings file outlives the items it names.
        EXPECT_TRUE(log.get_entries().empty()) << c.text << ": " << log.get_entries()[0].text.get_data();
        const NodeSettings* settings = v.get_node_settings(*a);
        // A null pointer means no entry was stored, so the row's flag is compared with that before
        // the value is read.
        EXPECT_EQ(settings != nullptr, c.stored) << c.text;
        if (settings) {
            EXPECT_EQ(settings->collapsed, c.collapsed) << c.text;
        }
        view->destroy();
        pump_deletions();
    }
}

// Following is saved as its own state, 3, in place of the mode shown at that moment. Here the mode
// is 2 when the view is saved, yet the text holds 3.
TEST_F(NodalTest, FollowingThePreferenceSavesThreeAndLoadingFollowsAgain)
{
    AppPreferences& prefs = app().get_preferences();
    prefs.set_long_value("nodal_view", "default_node_state", 1);
    NodalTestView& v = make_view();
    v.listen_to_default_node_state_from_pref(true);
    EXPECT_EQ(v.get_default_display_mode(), 1);
    prefs.set_long_value("nodal_view", "default_node_state", 2);
    EXPECT_EQ(v.get_default_display_mode(), 2);  // follows the preference's changes
    ParserGroup saved;
    v.save_settings(saved);
    const std::string text = text_of(saved);
    EXPECT_NE(text.find("default_node_state 3"), std::string::npos) << text;

    view->destroy();
    pump_deletions();
    // The preference moves from 2 to 1 between saving and loading, so a second view showing 1
    // takes the preference's present value, not the mode the first view had.
    prefs.set_long_value("nodal_view", "default_node_state", 1);
    NodalTestView& w = make_view();
    w.load_settings(parse(text));
    EXPECT_TRUE(w.get_follow_default_node_state_pref());
    EXPECT_EQ(w.get_default_display_mode(), 1);
    // Turning the following off keeps the last mode: the preference goes to 2 and the view stays
    // at 1.
    w.listen_to_default_node_state_from_pref(false);
    prefs.set_long_value("nodal_view", "default_node_state", 2);
    EXPECT_EQ(w.get_default_display_mode(), 1);  // no longer follows
}

// The flag covers a single echo: the first set_selection consumes it and changes nothing, and the
// same call made again is applied.
TEST_F(NodalTest, SelectionEchoOfTheViewsOwnChangeIsIgnoredOnce)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    OfObject* b = add("b");
    ASSERT_NE(node_of(*a), nullptr);
    ASSERT_NE(node_of(*b), nullptr);
    v.add_to_selection(*node_of(*a));
    // The view pushed its selection: the echo leaves the graph's selection alone.
    v.set_is_selection_change_issuer(true);
    // The echo names b while the graph has a selected, so applying it by mistake would be visible
    // in both nodes.
    CoreVector<OfItem*> echo;
    echo.add(b);
    v.set_selection(echo);
    EXPECT_TRUE(node_of(*a)->get_is_selected());
    EXPECT_FALSE(node_of(*b)->get_is_selected());
    EXPECT_FALSE(v.get_is_selection_change_issuer());
    // The next change from the application is applied.
    v.set_selection(echo);
    EXPECT_FALSE(node_of(*a)->get_is_selected());
    EXPECT_TRUE(node_of(*b)->get_is_selected());
    // selection_changed raises and clears the flag itself.
    v.selection_changed();
    EXPECT_FALSE(v.get_is_selection_change_issuer());
}

// Lookups are checked from object to node and from node to object, on one object made before the
// view and one made after it.
TEST_F(NodalTest, RegistrationTablesGoBothWaysAndObjectNodesFollowTheScene)
{
    OfObject* a = add("a");
    NodalTestView& v = make_view();
    EXPECT_EQ(v.added_objects, 0u);  // objects made before the view get no node by themselves
    OfObject* b = add("b");
    EXPECT_EQ(v.added_objects, 1u);
    NodalBaseObject* node = node_of(*b);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(v.get_object_from_graph_node(*node), b);
    EXPECT_EQ(v.get_node_item(*node), b);
    // Adding b did not make the view catch up on a, which still has no node.
    EXPECT_EQ(node_of(*a), nullptr);
    EXPECT_EQ(v.get_visible_parent(*b, true), nullptr);  // the root context has no node
}

// A zone queued for a link update and then removed leaves the queue with
// it: the next content update never reads it.
TEST_F(NodalTest, RemovingAQueuedZoneTakesItOutOfTheQueue)
{
    NodalTestView& v = make_view();
    // Made after the view, so the scene's notice gives it a node, and its attributes have zones to
    // queue.
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    OfAttr* size = a->get_attribute("size");
    OfAttr* input = a->get_attribute("input");
    auto* zone = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*size));
    auto* other = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*input));
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(other, nullptr);
    v.add_pending_attr_links(*zone);
    v.add_pending_attr_links(*other);
    // The same zone is queued a second time. After its removal one entry is left, the other zone,
    // so no duplicate of the removed one may stay behind.
    v.add_pending_attr_links(*zone);
    node->remove_attribute(*size);
    EXPECT_EQ(v.get_graph_node_from_object(*size), nullptr);
    // Asserted, not expected, because the next line reads entry 0.
    ASSERT_EQ(v.get_pending_attr_links().get_count(), 1u);
    EXPECT_EQ(v.get_pending_attr_links()[0], other);
    // Removing the attributes in bulk has to clean the queue just as removing a single one does.
    node->remove_attributes();
    EXPECT_EQ(v.get_pending_attr_links().get_count(), 0u);
    GuiRecordingDc dc(v);
    v.update_content(dc);  // under ASan: no freed zone read
    EXPECT_THAT(zone_texts(*node), ElementsAre());
}

// Each table and queue gets something in it first, so that the zero counts after clear() prove
// that it was emptied.
TEST_F(NodalTest, ClearEmptiesTheTablesAndQueues)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    v.set_node_collapse_settings(*a, true);
    v.add_pending_object_links(*a);
    v.add_pending_node_links(*node_of(*a));
    NodalDotManager& dots = v.get_dot_manager();
    OfObject* relay = add("relay");
    NodalDotManagerAccess::add_dot(dots, *relay);
    NodalDotManagerAccess::update_dot(dots, *relay, a->get_attribute("input"), true, false);
    // Confirms that the dot manager holds a real connection beforehand; otherwise its empty tables
    // at the end would say nothing.
    ASSERT_TRUE(dots.is_connected(*relay, *a));
    v.clear();
    EXPECT_EQ(v.get_registered_count(), 0u);
    EXPECT_EQ(v.get_node_settings(*a), nullptr);
    EXPECT_EQ(v.get_pending_object_links().get_count(), 0u);
    EXPECT_EQ(v.get_pending_node_links().get_count(), 0u);
    EXPECT_EQ(NodalDotManagerAccess::dot_attrs(dots).get_count(), 0u);
    EXPECT_EQ(NodalDotManagerAccess::object_dots(dots).get_count(), 0u);
    // clear() empties the dot manager in place and does not replace it, so references taken
    // earlier, such as dots, stay valid.
    EXPECT_EQ(&v.get_dot_manager(), &dots);
    EXPECT_EQ(v.get_nodes().get_count(), 0u);
}

// An application going deletes its windows, the view's creation window among
// them, before the widgets still waiting for deletion: the view deleted then
// leaves that window alone (it was read after its deletion).
TEST(NodalTeardown, AViewDeletedAfterItsApplicationsWindowsLeavesItsCreationWindowAlone)
{
    // The application is held by a unique_ptr in a plain TEST, without the fixture, so that the
    // test itself decides when it goes.
    auto app = std::make_unique<GuiApp>(0, nullptr);
    app->on_start();
    auto* window = new NodalTestWindow(*app);                         // destroyed below
    auto* view = new NodalTestView(*window, 0, 0, 400, 300);          // a child of the window
    ASSERT_NE(view->get_class_creation_window(), nullptr);
    // No deletions are pumped between this call and the reset, so the window and its child view
    // are still waiting when the application is torn down. Pumping here would delete the view
    // first and miss the order being tested.
    window->destroy();  // deleted at the next pass, or by the application
    // There is no expectation after this: the test passes when the teardown finishes without a
    // crash or a sanitizer report.
    app.reset();
}
