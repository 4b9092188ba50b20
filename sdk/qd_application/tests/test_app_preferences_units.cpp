// Preferences (items, defaults, values across types, callbacks and events)
// and the unit settings (current systems and bases, value texts, events).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

// Collects the events that on_event receives as plain text in arrival order, so a test can compare
// the whole sequence, count included, in one expectation.
struct Heard {
    std::vector<std::string> events;
};

// Writes an event as its name, then a space and the subject when there is a payload. The payload
// is untyped, so the event name picks the cast: the unit system change carries a CoreString, and
// the preference events connected below carry the changed item. Connecting an event with another
// payload type needs its own branch here, or the cast would read the wrong type.
void on_event(EventObject&, const EventObject::EventInfo& info, void* data)
{
    Heard& h = *static_cast<Heard*>(data);
    std::string text = info.get_name().get_data();
    if (text == "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE")
        text += std::string(" ") + static_cast<CoreString*>(info.get_data())->get_data();
    else if (info.get_data())
        text += std::string(" ") + static_cast<AppItemPreferences*>(info.get_data())->get_name().get_data();
    h.events.push_back(text);
}

// Kept at namespace level because before and after receive just the item and have no user pointer
// to reach a test's own list. It outlives a test, so a test that uses it clears it first.
std::vector<std::string> s_callbacks;
// Records the value the item holds at the moment of the call, which std::to_string prints as 0 or
// 1. A change from true to false must therefore leave "before 1" here and "after 0" from its
// partner, proving on which side of the store each one runs.
void before(AppItemPreferences& item) { s_callbacks.push_back("before " + std::to_string(item.get_bool_value())); }
void after(AppItemPreferences& item) { s_callbacks.push_back("after " + std::to_string(item.get_bool_value())); }

// The test declares no item itself, so what it finds was set up by the construction of AppObject.
// It also fixes how lookups of unknown names answer.
TEST(AppPreferences, DefaultsOfTheApplication)
{
    AppObject app;
    AppPreferences& prefs = app.get_preferences();
    EXPECT_EQ(prefs.get_long_value("user_interface", "input_unit_mode"), 0);
    EXPECT_EQ(prefs.get_long_value("user_interface", "max_menu_items_count"), 25);
    EXPECT_EQ(prefs.get_long_value("user_interface", "sub_menu_show_delay"), 250);
    AppItemPreferences* scheme = prefs.get_item("user_interface", "color_scheme");
    ASSERT_NE(scheme, nullptr);
    EXPECT_TRUE(scheme->is_hidden());
    AppCategoryPreferences* scripting = prefs.get_category("scripting");
    ASSERT_NE(scripting, nullptr);
    EXPECT_TRUE(scripting->item_exists("highlight_words_on_cursor"));
    EXPECT_TRUE(scripting->get_bool_value("highlight_words_on_cursor"));
    EXPECT_TRUE(prefs.get_item("scripting", "highlight_words_on_cursor")->is_hidden());
    EXPECT_TRUE(prefs.get_item("user_interface", "sub_menu_show_delay")->is_hidden());
    AppItemPreferences* tags = prefs.get_item("user_interface", "tags_list_file");
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->get_type(), AppItemPreferences::TYPE_OPEN_FILE);
    // The variable at the start of the path is expected back as written: reading the string value
    // does not expand it.
    EXPECT_EQ(tags->get_string_value(), CoreString("$ORVANTA_BIN_DIR/config/tag_list_preset.cfg"));
    EXPECT_TRUE(tags->is_hidden());
    EXPECT_FALSE(scripting->item_exists("nothing"));
    EXPECT_EQ(prefs.get_category("nothing"), nullptr);
    // Reading an unknown item gives 0, which a caller can't tell from a stored 0; item_exists or
    // get_category answers that question. Writing to one reports false.
    EXPECT_EQ(prefs.get_long_value("nothing", "nothing"), 0);
    EXPECT_FALSE(prefs.set_long_value("nothing", "nothing", 3));
}

TEST(AppPreferences, ItemsValuesCallbacksAndEvents)
{
    AppObject app;
    Heard heard;
    EventObject::connect(app, "EVT_ID_APPLICATION_PREFERENCES_CHANGED", &on_event, &heard);
    EventObject::connect(app, "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED", &on_event, &heard);
    AppPreferences& prefs = app.get_preferences();
    s_callbacks.clear();
    // The default true is also the starting value, so the first write of false below is a real
    // change.
    AppItemPreferences* fps = prefs.add_bool("viewport", "Show FPS", true, &before, &after, "hud");
    ASSERT_NE(fps, nullptr);
    fps->set_doc("Frames drawn per second");
    EXPECT_EQ(fps->get_doc(), "Frames drawn per second");
    EXPECT_EQ(fps->get_tag(), "hud");
    // Declaring again keeps the item and its value.
    ASSERT_TRUE(prefs.set_bool_value("viewport", "Show FPS", false));
    // The second declaration passes the default true and null callbacks, yet it returns the same
    // pointer and the value stays false. Code may therefore declare an item repeatedly without
    // losing what the user chose.
    EXPECT_EQ(prefs.add_bool("viewport", "Show FPS", true, nullptr, nullptr, "hud"), fps);
    EXPECT_FALSE(prefs.get_bool_value("viewport", "Show FPS"));
    EXPECT_TRUE(prefs.set_bool_value("viewport", "Show FPS", false));  // the same value: nothing happens
    // One pair of callbacks and one event for the whole sequence: declaring, declaring again and
    // writing an equal value add nothing, and the single change from true to false gives the rest.
    EXPECT_EQ(s_callbacks, (std::vector<std::string>{"before 1", "after 0"}));
    EXPECT_EQ(heard.events, (std::vector<std::string>{"EVT_ID_APPLICATION_PREFERENCES_CHANGED Show FPS"}));

    prefs.add_bool("viewport", "Show Grid", false, nullptr, nullptr, "hud");
    // Items of a tag come back in the order of their declaration here, so index 0 is "Show FPS"
    // and index 1 is "Show Grid".
    const std::vector<AppItemPreferences*> hud = prefs.get_items_of_tag("hud");
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[1]->get_name(), "Show Grid");

    heard.events.clear();
    // The item starts as true, so false is a change. Writing through the category raises the same
    // general event as writing through the preferences, and for this scripting item the more
    // specific event follows it. The expected list fixes that order.
    ASSERT_TRUE(prefs.get_category("scripting")->set_bool_value("highlight_words_on_cursor", false));
    EXPECT_EQ(heard.events, (std::vector<std::string>{"EVT_ID_APPLICATION_PREFERENCES_CHANGED highlight_words_on_cursor",
                                                      "EVT_ID_APPLICATION_SCRIPTING_OPTIONS_CHANGED highlight_words_on_cursor"}));
}

// The rows run in order on the same four items, so a row starts from what an earlier one left
// behind. The refused text "9" expects 3, for example, because the row before it stored 2.6 in the
// same item. Moving a row changes the values expected after it.
TEST(AppPreferences, ValuesAcrossTypes)
{
    AppObject app;
    AppPreferences& prefs = app.get_preferences();
    prefs.add_bool("c", "b", false, nullptr, nullptr, "");
    prefs.add_long("c", "l", 5, nullptr, nullptr, "");
    prefs.add_double("c", "d", 0.5, nullptr, nullptr, "");
    prefs.add_string("c", "s", "text", nullptr, nullptr, "");
    // A row makes one write, often of a foreign type, then reads the item through the four
    // getters. Writing 7 to a bool stores true, which reads as 1 and 1.0. Writing 2.6 to a long
    // stores 3, so the value is rounded and not cut off. A double refuses infinity and a string
    // item refuses a number.
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // item name is handed in so that the row states it once.
        bool (*write)(AppPreferences&, const char*);
        // What the setter returns. False means the write was refused, and the remaining columns
        // then show the earlier value.
        bool written;
        bool as_bool;
        int32_t as_long;
        double as_double;
        // Bool, long and double items read as empty text: numbers are not turned into strings by
        // this getter, just as a string item reads as false and 0.
        const char* as_string;
    } cases[] = {
        {"b", [](AppPreferences& p, const char* n) { return p.set_long_value("c", n, 7); }, true, true, 1, 1.0, ""},
        {"l", [](AppPreferences& p, const char* n) { return p.set_double_value("c", n, 2.6); }, true, true, 3, 3.0, ""},
        {"l", [](AppPreferences& p, const char* n) { return p.set_string_value("c", n, "9"); }, false, true, 3, 3.0, ""},
        {"d", [](AppPreferences& p, const char* n) { return p.set_bool_value("c", n, false); }, true, false, 0, 0.0, ""},
        {"d", [](AppPreferences& p, const char* n) { return p.set_double_value("c", n, 1.0 / 0.0); }, false, false, 0, 0.0, ""},
        {"s", [](AppPreferences& p, const char* n) { return p.set_long_value("c", n, 4); }, false, false, 0, 0.0, "text"},
        {"s", [](AppPreferences& p, const char* n) { return p.set_string_value("c", n, "other"); }, true, false, 0, 0.0, "other"},
    };
    for (const auto& c : cases) {
        // Adds the item name to a failure message from the expectations below, which otherwise
        // would not tell which row they belong to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(prefs, c.name), c.written);
        EXPECT_EQ(prefs.get_bool_value("c", c.name), c.as_bool);
        EXPECT_EQ(prefs.get_long_value("c", c.name), c.as_long);
        EXPECT_EQ(prefs.get_double_value("c", c.name), c.as_double);
        EXPECT_EQ(prefs.get_string_value("c", c.name), c.as_string);
    }
    AppCategoryPreferences* category = prefs.get_category("c");
    // Indexes follow the declarations from 0: b, l, d, s. So 2 is "d", and 4, one past the last,
    // gives null instead of failing.
    ASSERT_EQ(category->get_item_count(), 4u);
    EXPECT_EQ(category->get_item(2u)->get_name(), "d");
    EXPECT_EQ(category->get_item(4u), nullptr);
}

TEST(AppUnits, SystemsBasesAndValueTexts)
{
    AppObject app;
    Heard heard;
    EventObject::connect(app, "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE", &on_event, &heard);
    AppUnits& units = app.get_units();
    const RUzuzUnits::UnitTypes& table = units.get_unit_types();
    ASSERT_NE(RUzuzUnits::get_unit_type(table, "time"), nullptr);
    EXPECT_EQ(units.get_current_unit_system("time"), "frame");
    EXPECT_EQ(units.get_current_unit_system("distance"), "metric");
    // An unknown unit type answers with the null string, not with some default system.
    EXPECT_EQ(units.get_current_unit_system("nothing"), CoreString::get_null_string());
    // The base is asked for by type and system together: metric distances have one here, while the
    // imperial system reads as the null string.
    EXPECT_EQ(units.get_current_unit_base("distance", "metric"), "centimeter");
    EXPECT_EQ(units.get_current_unit_base("distance", "imperial"), CoreString::get_null_string());

    // Must agree with the 24.0f handed to get_time_from_value further down, since the expected
    // text in seconds is computed with that rate.
    app.get_factory().get_time().set_fps(24.0);
    // Distances are given in the current base, the centimeter, and the text picks a fitting unit:
    // 250.0 becomes "2.5 m" and 0.5 becomes "5.0 mm", while zero stays in centimeters. A value of
    // an unknown type is written as a bare number without a unit.
    const struct {
        const char* type;
        double value;
        // An upper limit on the decimals, not a fixed count: 2.5 with precision 2 is not padded to
        // 2.50, and 1.25 with precision 3 stays as it is. A whole number keeps one decimal, as in
        // "90.0 deg".
        int precision;
        const char* system;  // set first, when not null
        const char* text;
    } cases[] = {
        {"distance", 250.0, 2, nullptr, "2.5 m"},
        {"distance", 0.5, 2, nullptr, "5.0 mm"},
        {"distance", 0.0, 2, nullptr, "0.0 cm"},
        {"angle", 90.0, 1, nullptr, "90.0 deg"},
        {"nothing", 1.25, 3, nullptr, "1.25"},
    };
    for (const auto& c : cases) {
        if (c.system) units.set_current_unit_system(c.type, c.system);
        EXPECT_EQ(units.get_value_with_unit_from_value(c.value, c.type, c.precision), c.text) << c.type;
    }
    // Times follow the time system and the frame rate.
    const CoreString frames = units.get_value_with_unit_from_value(48.0, "time", 3);
    ASSERT_TRUE(units.set_current_unit_system("time", "second"));
    const CoreString seconds = units.get_value_with_unit_from_value(48.0, "time", 3);
    // The same value has to give another text once the system has changed. Without this check the
    // comparison that follows could pass with a system that was never switched.
    EXPECT_NE(frames, seconds);
    EXPECT_EQ(seconds, RUzuzUnits::get_time_from_value(48.0, 24.0f, RUzuzUnits::UNIT_SYSTEM_TIME_SECOND,
                                                       RUzuzUnits::FORMAT_FLOAT, 3));

    // An unknown system is refused with false, while setting the current one again counts as
    // success. The event list at the end shows that neither sends anything.
    EXPECT_FALSE(units.set_current_unit_system("time", "lunar"));
    EXPECT_TRUE(units.set_current_unit_system("time", "second"));  // unchanged: no event
    // From here a distance of 2.5 is read as meters, so it gives the text that took 250.0 while
    // the centimeter was the base.
    ASSERT_TRUE(units.set_current_unit_base("distance", "metric", "meter"));
    EXPECT_EQ(units.get_value_with_unit_from_value(2.5, "distance", 2), "2.5 m");
    EXPECT_FALSE(units.set_current_unit_base("distance", "metric", "league"));
    // Changing the base sends the same event as changing the system, with the unit type as its
    // subject. The refused and unchanged calls in between leave no entry.
    EXPECT_EQ(heard.events, (std::vector<std::string>{"EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE time",
                                                      "EVT_ID_APPLICATION_UNIT_SYSTEM_CHANGE distance"}));
}

}  // namespace

namespace {

// Namespace-level for the same reason as s_callbacks: the category callback has no user pointer.
// The test clears it before connecting.
std::vector<std::string> s_changes;
bool on_category_change(AppObject&, AppPreferences&, CoreString category, CoreString item)
{
    s_changes.push_back(std::string(category.get_data()) + "/" + item.get_data());
    return true;
}

// A validator can do two things: rewrite the value in place and accept or refuse it through its
// result. "Use color_picking" is replaced by "color_picking" and accepted, and that shorter text
// is what the item stores. "refused" gives false, so the item keeps its previous value.
bool color_picking(AppItemPreferences&, CoreString& value, void*)
{
    if (value == "Use color_picking") value = "color_picking";
    return value != "refused";
}

TEST(AppPreferences, CategoriesPresetsRangesValidatorsAndCallbacks)
{
    AppObject app;
    AppPreferences& prefs = app.get_preferences();
    EXPECT_FALSE(prefs.category_exists("layout"));
    AppCategoryPreferences* layout = prefs.add_category("layout");
    ASSERT_NE(layout, nullptr);
    // Adding a category that exists returns the same pointer instead of making a second one.
    EXPECT_EQ(prefs.add_category("layout"), layout);
    EXPECT_TRUE(prefs.category_exists("layout"));
    AppItemPreferences* space = layout->add_long("default_TRS_space", 0, nullptr, nullptr);
    // A preset pairs a label with a value in text form, even for a long item. That text has the
    // form set_value_from_text accepts, as the write of "2" below shows.
    space->add_preset("Default", "0");
    space->add_preset("Manipulator", "2");
    ASSERT_EQ(space->get_preset_count(), 2u);
    EXPECT_EQ(space->get_preset_label(1), "Manipulator");
    EXPECT_EQ(space->get_preset_value(1), "2");
    // Index 2 is one past the last preset and reads as an empty label.
    EXPECT_TRUE(space->get_preset_label(2).is_empty());
    AppItemPreferences* snap = layout->add_long("snap_distance", 10, nullptr, nullptr);
    snap->set_hint("pixel");
    snap->set_range(0, 500);
    snap->enable_range(true);
    // The two bounds are put in order, so 100 and 0 read back as a minimum of 0 and a maximum of
    // 100. This range is separate from the one above and does not limit stored values.
    snap->set_ui_range(100, 0);  // given the other way round
    snap->enable_ui_range(true);
    EXPECT_EQ(snap->get_ui_range_min(), 0.0);
    EXPECT_EQ(snap->get_ui_range_max(), 100.0);
    EXPECT_EQ(snap->get_hint(), "pixel");
    AppItemPreferences* file = layout->add_open_file("brush_presets_file", "$BIN/brushes.cfg", nullptr, nullptr);
    EXPECT_EQ(file->get_type(), AppItemPreferences::TYPE_OPEN_FILE);
    EXPECT_EQ(file->get_string_value(), "$BIN/brushes.cfg");
    file->set_read_only(true);
    EXPECT_TRUE(file->is_read_only());

    s_changes.clear();
    // Connected after the items were declared and the list was cleared, so s_changes holds just
    // the writes that follow.
    layout->connect_attrs_change(&on_category_change);
    // 900 becomes 500, the upper end of the range, not 100, the upper end of the UI range. A
    // clamped write still returns true, so a caller that needs the stored value must read it back.
    EXPECT_TRUE(snap->set_long_value(900));  // clamped
    EXPECT_EQ(snap->get_long_value(), 500);
    EXPECT_TRUE(space->set_value_from_text("2"));
    // The text is parsed as the type of the item. "two" is no long, so the call fails and no
    // change is reported for it.
    EXPECT_FALSE(space->set_value_from_text("two"));
    // The item was marked read-only above, yet this write succeeds and is reported: the flag does
    // not stop a setter called from code. Going through the preferences reaches the callback
    // connected on the category.
    EXPECT_TRUE(prefs.set_string_value("layout", "brush_presets_file", "/b.cfg"));
    EXPECT_EQ(s_changes, (std::vector<std::string>{"layout/snap_distance", "layout/default_TRS_space",
                                                   "layout/brush_presets_file"}));

    AppItemPreferences* picking = layout->add_open_file("picker", "", nullptr, nullptr);
    picking->set_validator(&color_picking, nullptr);
    EXPECT_TRUE(picking->set_value_from_text("Use color_picking"));
    EXPECT_EQ(picking->get_string_value(), "color_picking");
    EXPECT_FALSE(picking->set_value_from_text("refused"));
    EXPECT_EQ(picking->get_string_value(), "color_picking");
}

// One application saves, and a second one declares the same items and loads the file. The second
// declares them first because a load fills known items and skips the rest.
TEST(AppPreferences, FileRoundTripClampedAndUnknownValues)
{
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    const CoreString path = CoreString(folder.get_file("config/preferences").c_str());
    AppObject app;
    {
        AppPreferences& prefs = app.get_preferences();
        AppItemPreferences* size = prefs.add_long("ui", "size", 5, nullptr, nullptr, "");
        size->set_range(0, 10);
        size->enable_range(true);
        prefs.add_double("ui", "zoom", 1.0, nullptr, nullptr, "");
        prefs.add_bool("ui", "grid", false, nullptr, nullptr, "");
        prefs.add_string("ui", "name", "a", nullptr, nullptr, "");
        // The four values written here differ from the defaults, so a load that did nothing would
        // be noticed.
        prefs.set_long_value("ui", "size", 7);
        // 0.1 has no exact binary form, and the test compares it for equality after loading. The
        // file must therefore hold enough digits to give back the very same double.
        prefs.set_double_value("ui", "zoom", 0.1);
        prefs.set_bool_value("ui", "grid", true);
        // The quotes inside the value check that saving escapes them and loading undoes it, as
        // strings are quoted in the file.
        prefs.set_string_value("ui", "name", "b \"quoted\"");
        ASSERT_TRUE(prefs.save(path));
    }
    AppObject fresh;
    AppPreferences& prefs = fresh.get_preferences();
    AppItemPreferences* size = prefs.add_long("ui", "size", 5, nullptr, nullptr, "");
    size->set_range(0, 6);  // narrower now: the stored 7 is clamped
    size->enable_range(true);
    prefs.add_double("ui", "zoom", 1.0, nullptr, nullptr, "");
    prefs.add_bool("ui", "grid", false, nullptr, nullptr, "");
    prefs.add_string("ui", "name", "a", nullptr, nullptr, "");
    ASSERT_TRUE(prefs.load(path));
    EXPECT_EQ(prefs.get_long_value("ui", "size"), 6);
    EXPECT_EQ(prefs.get_double_value("ui", "zoom"), 0.1);
    EXPECT_TRUE(prefs.get_bool_value("ui", "grid"));
    EXPECT_EQ(prefs.get_string_value("ui", "name"), "b \"quoted\"");

    // Unknown items and values of another type are skipped; a malformed file changes nothing.
    ASSERT_TRUE(write_file(folder.get_file("other"), "pref \"ui\" \"gone\" 3\npref \"nope\" \"x\" 1\npref \"ui\" \"grid\" 4.5\n"));
    EXPECT_TRUE(prefs.load(CoreString(folder.get_file("other").c_str())));
    EXPECT_TRUE(prefs.get_bool_value("ui", "grid"));
    // A "-nan" is no number: skipped as a text would be (it was read as -1.8e308).
    ASSERT_TRUE(write_file(folder.get_file("nan"), "pref \"ui\" \"zoom\" -nan\npref \"ui\" \"size\" 2\n"));
    EXPECT_TRUE(prefs.load(CoreString(folder.get_file("nan").c_str())));
    EXPECT_EQ(prefs.get_double_value("ui", "zoom"), 0.1);
    EXPECT_EQ(prefs.get_long_value("ui", "size"), 2);
    // Four ways to be malformed: no value, a number where the item name belongs, a statement that
    // is not pref, and a block in place of a value.
    const char* const bad[] = {"pref \"ui\" \"size\"\n", "pref \"ui\" 3 4\n", "pref \"ui\" \"size\" 1\nelse 2\n",
                               "pref \"ui\" \"size\" { }\n"};
    for (const char* text : bad) {
        // A valid line follows the bad text. If the loader went on after the error, zoom would
        // read 9.0 instead of 0.1.
        ASSERT_TRUE(write_file(folder.get_file("bad"), std::string(text) + "pref \"ui\" \"zoom\" 9.0\n"));
        EXPECT_FALSE(prefs.load(CoreString(folder.get_file("bad").c_str()))) << text;
        EXPECT_EQ(prefs.get_double_value("ui", "zoom"), 0.1) << text;
    }
    EXPECT_FALSE(prefs.load(CoreString(folder.get_file("missing").c_str())));
    // The file name comes from the configured preferences folder and is not replaced by the paths
    // given to load above.
    EXPECT_EQ(prefs.get_filename(), fresh.get_config().get_app_prefs_path() + "preferences");
}

}  // namespace

namespace {

// Follows a category to its framework object and an item to the attribute on it, and checks that
// asking again gives the same ones.
TEST(AppPreferences, FrameworkAttributesBehindItems)
{
    AppObject app;
    // The class has to be there before the object is requested; the bare application at the end
    // shows that the answer is null otherwise.
    app.get_factory().get_classes().add_from_cid("class \"Generic\"");
    AppPreferences& prefs = app.get_preferences();
    AppItemPreferences* view = prefs.add_long("color_management", "default_view_transform", 1, nullptr, nullptr, "");
    OfObject* object = prefs.get_object_category_from_vars("color_management");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(prefs.get_object_category_from_vars("color_management"), object);
    EXPECT_EQ(prefs.get_object_category_from_vars("nowhere"), nullptr);
    // The item, its category and the preferences lead to one shared object.
    EXPECT_EQ(view->get_object_category_from_vars(), object);
    EXPECT_EQ(prefs.get_category("color_management")->get_object_category_from_vars(), object);
    // The attribute is made on the first request, without a warning that it was missing.
    CoreLogCapture log(CoreLogHandler::LEVEL_DEBUG);
    OfAttr* attr = view->get_item_attribute_from_vars();
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING), std::vector<CoreString>{});
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->get_type(), OfAttr::TYPE_LONG);
    // The new attribute starts with the current value of the item. The write below then reaches it
    // without another request, so a pointer held by a caller stays up to date.
    EXPECT_EQ(attr->get_long(), 1);
    EXPECT_EQ(view->get_item_attribute_from_vars(), attr);
    view->set_long_value(3);
    EXPECT_EQ(attr->get_long(), 3);
    AppItemPreferences* path = prefs.get_category("color_management")->add_open_file("config", "/a.ocio", nullptr, nullptr);
    OfAttr* file = path->get_item_attribute_from_vars();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->get_string(), "/a.ocio");

    AppObject bare;  // no "Generic" class: no framework object
    bare.get_preferences().add_bool("x", "y", true, nullptr, nullptr, "");
    EXPECT_EQ(bare.get_preferences().get_object_category_from_vars("x"), nullptr);
    // Without an object for the category there is nothing to hold an attribute, so callers must
    // expect null here too.
    EXPECT_EQ(bare.get_preferences().get_item("x", "y")->get_item_attribute_from_vars(), nullptr);
}

}  // namespace

namespace {

// The preview light group lives below the preferences' framework objects;
// one removed meanwhile reads as none.
TEST(AppObject, PrevizLightGroupByFullName)
{
    AppObject app;
    app.get_factory().get_classes().add_from_cid("class \"Generic\"");
    app.get_factory().get_classes().add_from_cid("class \"Group\"");
    app.get_preferences().add_long("rendering", "previz_light_set", 0, nullptr, nullptr, "");
    OfObject* rendering = app.get_preferences().get_object_category_from_vars("rendering");
    ASSERT_NE(rendering, nullptr);
    // Builds the chain from the "rendering" object through the light set to the group, so the
    // group can later disappear along with its parent.
    OfObject* set = rendering->add_embedded_object("custom_previz_light_set", "Generic", nullptr, 0);
    ASSERT_NE(set, nullptr);
    OfObject* group = set->add_embedded_object("group", "Group", nullptr, 4);
    ASSERT_NE(group, nullptr);
    // Making the group is not enough: it has to be set before the getter returns it.
    EXPECT_EQ(app.get_previz_light_group(), nullptr);
    app.set_previz_light_group(group);
    EXPECT_EQ(app.get_previz_light_group(), group);
    // Removes the parent and not the group itself. The getter must notice that the group went with
    // it instead of returning the old pointer.
    rendering->remove_embedded_object(*set);
    EXPECT_EQ(app.get_previz_light_group(), nullptr);
    // Clearing is accepted even though the group that was set is already gone.
    app.set_previz_light_group(nullptr);
    EXPECT_EQ(app.get_previz_light_group(), nullptr);
}

}  // namespace
