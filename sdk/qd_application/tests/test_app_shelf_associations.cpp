// Shelf entries and their resolved files; open-with associations by class
// and by item; the application's frame range, history size, resource
// unloads and scripting engine objects.
#include <gtest/gtest.h>

#include "qd_application/app_associations.h"
#include "qd_application/app_object.h"
#include "qd_application/app_shelf_item.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Resolves a relative script name through the application's lookup paths. The getters are checked
// on a copy of the item, so a field that copying dropped would fail here.
TEST(AppShelfItem, FieldsAndResolvedFiles)
{
    AppObject app;
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    // The last character of the folder path, its trailing separator, is cut off. The expected path
    // is built as dir + "/run.py", and with the separator kept it would hold two in a row.
    const CoreString dir = CoreString(folder.get_path().c_str()).sub_string(0, folder.get_path().size() - 1);
    ASSERT_TRUE(write_file(folder.get_file("run.py"), "print(1)\n"));
    CoreVector<CoreString> lookup;
    lookup.add(dir);
    app.set_lookup_paths(lookup);

    AppShelfItem item;
    EXPECT_FALSE(item.is_separator());
    item.set_category("tools");
    item.set_title("Run");
    item.set_description("Runs it");
    item.set_script_filename("run.py");
    // No file of this name is written, so the icon resolves to an empty path instead of a guess at
    // where it might be.
    item.set_icon_filename("missing.png");
    item.set_preset_icon("play");
    item.set_access(1);
    const AppShelfItem copy = item;
    EXPECT_EQ(copy.get_category(), "tools");
    EXPECT_EQ(copy.get_title(), "Run");
    EXPECT_EQ(copy.get_description(), "Runs it");
    EXPECT_EQ(copy.get_preset_icon(), "play");
    EXPECT_EQ(copy.get_access(), 1);
    EXPECT_EQ(copy.get_script_fullpath(app), dir + "/run.py");
    EXPECT_TRUE(copy.get_icon_fullpath(app).is_empty());
    AppShelfItem absolute;
    // A full path comes back as given, even though a lookup path is set.
    absolute.set_script_filename(dir + "/run.py");
    EXPECT_EQ(absolute.get_script_fullpath(app), dir + "/run.py");
    // An item without a script name gives an empty path, not the lookup folder itself.
    EXPECT_TRUE(AppShelfItem().get_script_fullpath(app).is_empty());
}

// Lookup by class name returns the list of that class alone, while lookup by item can also climb
// to the base classes of the item's class.
TEST(AssociationsData, ByClassAndByItem)
{
    AppObject app;
    OfClassFactory& classes = app.get_factory().get_classes();
    classes.add("Image", "", 0);
    // ImageRender names Image as its base, and this link is what lets the item lookups below reach
    // the entries of Image.
    classes.add("ImageRender", "Image", 0);
    OfObject* render = app.get_factory().add_object("render", "ImageRender");
    OfContext* context = app.get_factory().get_root().add_context("ctx", nullptr);
    ASSERT_TRUE(render && context);

    AssociationsData associations(app);
    // The Image list grows to ImageView, then ImageView and Gallery. The repeated add changes
    // nothing, and the default Viewer is put in front, which leaves the three entries Viewer,
    // ImageView, Gallery.
    associations.add("Image", "ImageView", false);
    associations.add("Image", "Gallery", false);
    associations.add("Image", "ImageView", false);  // once
    associations.add("ImageRender", "RenderView", true);
    associations.add("Image", "Viewer", true);  // the new default goes first
    associations.add("Context", "Explorer", false);
    EXPECT_EQ(associations.get("Image").get_count(), 3u);
    EXPECT_EQ(associations.get("Image")[0], "Viewer");

    // Joins a list into one string, so a single comparison checks content, order and count
    // together.
    const auto text = [](const CoreVector<CoreString>& list) {
        std::string out;
        for (const CoreString& s : list) out += std::string(s.get_data()) + ";";
        return out;
    };
    // With false only the item's own class counts; with true the entries of the base class follow
    // those of the class itself.
    EXPECT_EQ(text(associations.get(*render, false, nullptr)), "RenderView;");
    EXPECT_EQ(text(associations.get(*render, true, nullptr)), "RenderView;Viewer;ImageView;Gallery;");
    // The filter names Gallery before ImageView, yet the result keeps the table's order: the list
    // chooses entries and does not sort them. RenderView and Viewer are dropped because they are
    // not in it.
    CoreVector<CoreString> only;
    only.add("Gallery");
    only.add("ImageView");
    EXPECT_EQ(text(associations.get(*render, true, &only)), "ImageView;Gallery;");
    EXPECT_EQ(text(associations.get(*context, true, nullptr)), "Explorer;");
    EXPECT_EQ(associations.get("Nothing").get_count(), 0u);
}

// Follows one table through user and builtin entries, removal, copying and clearing.
TEST(AssociationsData, TypesRemovalCopiesAndDefaults)
{
    AppObject app;
    AssociationsData table(app);
    table.add("Image", "Viewer", false);
    // The fourth argument, false here, makes the entry a builtin one. The adds that leave it out
    // make user entries, so Viewer and Gallery are the two counted for TYPE_USER below.
    table.add("Image", "Builtin", false, false);
    table.add("Image", "Gallery", true);
    EXPECT_EQ(table.get_default("Image"), "Gallery");
    EXPECT_EQ(table.get("Image", AssociationsData::TYPE_USER).get_count(), 2u);
    ASSERT_EQ(table.get("Image", AssociationsData::TYPE_BUILTIN).get_count(), 1u);
    EXPECT_EQ(table.get("Image", AssociationsData::TYPE_BUILTIN)[0], "Builtin");
    // With true as the last argument only a user entry may go, so the builtin one stays and the
    // call returns false. The same call with false removes it.
    EXPECT_FALSE(table.remove("Image", "Builtin", true));  // not a user one
    EXPECT_TRUE(table.remove("Image", "Builtin", false));
    EXPECT_EQ(table.get("Image").get_count(), 2u);
    AssociationsData copy(app);
    copy.copy_from(table);
    // Clearing the source after the copy shows that the copy holds entries of its own.
    table.clear();
    EXPECT_EQ(copy.get("Image").get_count(), 2u);
    EXPECT_TRUE(table.get_default("Image").is_empty());
    // A view name with spaces is refused. The table was cleared above, so the list of Image stays
    // empty.
    table.add("Image", "not a class", false);
    table.add("Im\nage", "Viewer", false);
    EXPECT_TRUE(table.get("Image").is_empty());
}

TEST(AppOpenWithAssociations, FileRoundTripAndRefusals)
{
    AppObject app;
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    AppOpenWithAssociations table(app);
    table.add("Image", "Viewer", false);
    table.add("Image", "Gallery", false);
    // Added last but as the default, so the saved order is Builtin, Viewer, Gallery. That is why
    // index 0 and index 2 are checked after loading.
    table.add("Image", "Builtin", true, false);
    table.add("Context", "Explorer", false);
    const CoreString path = CoreString(folder.get_file("sub/associations").c_str());
    ASSERT_TRUE(table.save(path));  // the folder is made
    AppOpenWithAssociations back(app);
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.get_text(), table.get_text());
    ASSERT_EQ(back.get("Image").get_count(), 3u);
    EXPECT_EQ(back.get("Image")[0], "Builtin");
    EXPECT_EQ(back.get("Image")[2], "Gallery");
    // The builtin mark has to survive the file as well, not just the names and their order.
    EXPECT_EQ(back.get("Image", AssociationsData::TYPE_BUILTIN)[0], "Builtin");

    // Refused whole: the table stays.
    const char* const bad[] = {
        "association \"Image\" \"Viewer\" yes 2\n",
        "association \"Image\" \"Viewer\" yes\n",
        "association \"\" \"Viewer\" yes 0\n",
        "association \"Image\" \"Viewer\" yes 0\nother 1\n",
        "association 1 \"Viewer\" yes 0\n",
        "association \"Image\" { } yes 0\n",
        "association \"Image\" \"View er\" yes 0\n",
        "association \"Im\x01age\" \"Viewer\" yes 0\n",
    };
    // Each text breaks one rule: a last value that is not 0 or 1, a missing value, an empty name,
    // an unknown keyword, a value of the wrong kind, a space or a control character in a name. The
    // fourth starts with a valid line, so a loader that applied lines as it read them would change
    // the table before failing.
    for (const char* text : bad) {
        ASSERT_TRUE(write_file(folder.get_file("bad"), text));
        EXPECT_FALSE(back.load(CoreString(folder.get_file("bad").c_str()))) << text;
        EXPECT_EQ(back.get_text(), table.get_text()) << text;
    }
    EXPECT_FALSE(back.load(CoreString(folder.get_file("missing").c_str())));
    // An empty table reads back empty.
    AppOpenWithAssociations empty(app);
    const CoreString empty_path = CoreString(folder.get_file("empty").c_str());
    ASSERT_TRUE(empty.save(empty_path));
    AppOpenWithAssociations emptied(app);
    // The entry is there so that the load has something to replace: loading sets the whole table
    // and does not merge into it.
    emptied.add("Image", "Viewer", false);
    ASSERT_TRUE(emptied.load(empty_path));
    EXPECT_TRUE(emptied.get("Image").is_empty());
    EXPECT_FALSE(back.load(CoreString(folder.get_path().c_str())));  // a folder
    EXPECT_EQ(back.get_user_filename(), app.get_config().get_app_prefs_path() + "associations");
}

TEST(AppOpenWithAssociations, AFileThatDidNotLoadIsNeverSavedOverUntilALoadOfItSucceeds)
{
    AppObject app;
    CoreTempFolder folder;
    ASSERT_TRUE(folder.is_valid());
    const CoreString path = CoreString(folder.get_file("associations").c_str());
    // The first line is valid and the second has a number where the view name belongs, so the load
    // fails as a whole.
    const std::string users = "association \"Image\" \"Viewer\" yes 0\nassociation \"Image\" 7 yes 0\n";
    ASSERT_TRUE(write_file(folder.get_file("associations"), users));
    AppOpenWithAssociations table(app);
    CoreLogCapture capture;
    EXPECT_FALSE(table.load(path));
    // Gives the table something that differs from the file, so a save that went through would show
    // in the bytes compared below.
    table.add("Image", "Gallery", true);
    EXPECT_FALSE(table.save(path));
    EXPECT_EQ(read_file(folder.get_file("associations")), users);
    EXPECT_TRUE(capture.contains("AppOpenWithAssociations.save: '" + path +
                                 "' could not be read when it was loaded: it is kept, and these associations are not "
                                 "saved over it.\n"));
    // Another file takes the save; once the user's reads, so does it.
    EXPECT_TRUE(table.save(CoreString(folder.get_file("other").c_str())));
    // The file is now readable, but it is the successful load that lifts the refusal for this
    // path.
    ASSERT_TRUE(write_file(folder.get_file("associations"), "association \"Image\" \"Viewer\" yes 0\n"));
    ASSERT_TRUE(table.load(path));
    table.add("Image", "Gallery", true);
    EXPECT_TRUE(table.save(path));
    AppOpenWithAssociations back(app);
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.get_default("Image"), "Gallery");
}

// Counts its calls in the int that was passed as data to connect.
void on_range(EventObject&, const CoreString&, void* data) { ++*static_cast<int*>(data); }

TEST(AppObjectServices, FrameRangeHistoryUnloadsAndEngines)
{
    AppObject app;
    int ranges = 0;
    EventObject::connect(app, "EVT_ID_APPLICATION_FRAME_RANGE_CHANGED", &on_range, &ranges);
    EXPECT_EQ(app.get_first_frame(), 0.0);
    EXPECT_EQ(app.get_last_frame(), 100.0);
    app.set_frame_range(1, 250);
    // Setting the range it already has sends no event, so the count stays at 1 after two calls.
    app.set_frame_range(1, 250);
    EXPECT_EQ(ranges, 1);
    EXPECT_EQ(app.get_last_frame(), 250.0);

    EXPECT_EQ(app.get_selection_history_size(), 10u);
    app.set_selection_history_size(3);
    EXPECT_EQ(app.get_selection_history_size(), 3u);

    OfClassFactory& classes = app.get_factory().get_classes();
    classes.add("Thing", "", 0);
    classes.add("Scripting", "", 0);
    // Deriving from Scripting is what makes Python acceptable as an engine class. Thing is a known
    // class without that base, and Nothing is no class at all; both give null below.
    classes.add("Python", "Scripting", 0);
    OfObject* rock = app.get_factory().add_object("rock", "Thing");
    CoreVector<OfItem*> items;
    items.add(rock);
    // One call with one item leaves one record, and its first element is the full name of the
    // item.
    app.unload_resources(items);
    ASSERT_EQ(app.get_unloaded_resources().size(), 1u);
    EXPECT_EQ(app.get_unloaded_resources()[0][0], rock->get_full_name());

    OfObject* engine = app.get_scripting_engine_object("Python");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->get_class_name(), "Python");
    EXPECT_TRUE(engine->is_private());
    EXPECT_EQ(app.get_scripting_engine_object("Python"), engine);  // one per class
    EXPECT_EQ(app.get_scripting_engine_object("Thing"), nullptr);
    EXPECT_EQ(app.get_scripting_engine_object("Nothing"), nullptr);
}

}  // namespace
