// The application's shelf: each change raises exactly its event after the
// change (none when nothing changes), items keep their indices, and the
// configuration round trip through save_config, with a failed save keeping
// the previous file and a malformed file changing nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qd_application/app_object.h"
#include "qd_application/app_shelf.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace {

// Records names only, in the order in which the events arrive. The data pointer is the vector
// given to connect.
void on_event(EventObject&, const EventObject::EventInfo& info, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(info.get_name().get_data());
}

// Gives each test a new application, a temporary folder and a record of the shelf's events. A test
// changes the shelf, then calls take() to compare and empty the record.
class AppShelfTest : public CoreTempFolderTest {
protected:
    AppShelfTest()
    {
        // Connects all eight shelf events to one listener, so an unexpected event shows up beside
        // the expected one. A new shelf event has to be added here, or the tests will not notice
        // it.
        for (const char* name :
             {AppShelf::s_event_item_added, AppShelf::s_event_item_removed, AppShelf::s_event_item_moved,
              AppShelf::s_event_item_changed, AppShelf::s_event_category_added, AppShelf::s_event_category_moved,
              AppShelf::s_event_category_removed, AppShelf::s_event_category_renamed})
            EventObject::connect(app, name, &on_event, &heard);
    }
    void SetUp() override
    {
        // The base set-up comes first, because the path on the next line is built from the
        // temporary folder.
        CoreTempFolderTest::SetUp();
        // Nothing here makes the "prefs" folder. The tests that save first therefore also require
        // write_config to create it.
        app.get_config().set_config_file_path(temp_folder_string() + "prefs/config.cfg");
    }
    // The slot is passed on unchecked, which lets a test build an item for slot 8 and see the
    // shelf refuse it. The script's name comes from the title: "a" gives "a.py".
    AppShelfItem script(const int& slot, const char* category, const char* title)
    {
        AppShelfItem item;
        item.set_slot(slot);
        item.set_category(category);
        item.set_title(title);
        item.set_script_filename(CoreString(title) + ".py");
        item.set_kind(1);
        return item;
    }
    // Returns the titles in shelf order. A separator has an empty title, so it appears as "" and
    // holds its place in the comparison.
    std::vector<std::string> titles(const int& slot, const char* category) const
    {
        std::vector<std::string> out;
        for (const AppShelfItem& item : app.get_shelf().get_items(slot, category)) out.push_back(item.get_title().get_data());
        return out;
    }
    // Dereferences the result of get_categories, which is null for slot 8, so the slot must be one
    // the shelf has.
    std::vector<std::string> categories(const int& slot) const
    {
        std::vector<std::string> out;
        for (const AppShelfCategory& c : *app.get_shelf().get_categories(slot)) out.push_back(c.get_name().get_data());
        return out;
    }
    // Joins the names with spaces and clears the record, so each call covers what was raised since
    // the last one. Two events give two names in one string and cannot pass for a single event.
    std::string take()
    {
        std::string joined;
        for (const std::string& name : heard) joined += (joined.empty() ? "" : " ") + name;
        heard.clear();
        return joined;
    }
    // A file that cannot be opened reads as an empty string. The tests that compare contents
    // before and after therefore first check that the earlier text holds something, or compare
    // with a text that is not empty.
    static std::string read_file(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    AppObject app;
    std::vector<std::string> heard;
};

TEST_F(AppShelfTest, EachChangeRaisesExactlyItsEventAfterTheChange)
{
    AppShelf& shelf = app.get_shelf();
    const int a = shelf.add_item(script(0, "tools", "a"));
    EXPECT_EQ(take(), "EVT_ID_APPLICATION_SHELF_ITEM_ADDED");
    const int b = shelf.add_item(script(0, "tools", "b"));
    const int sep = shelf.add_separator(0, "tools");
    take();
    EXPECT_GT(b, a);
    EXPECT_TRUE(shelf.get_item(sep)->is_separator());
    EXPECT_EQ(titles(0, "tools"), (std::vector<std::string>{"a", "b", ""}));

    // "change" returns true when the call behaved as expected, so the lambdas for refused calls
    // negate the result or compare it with -1.
    struct Step {
        const char* name;
        std::function<bool()> change;
        const char* event;  // "" when the call changes nothing
    };
    // The steps build on one another and must stay in this order: "tools" goes from a,b,separator
    // to b,a,separator and ends as b,A. The return value and the event are separate matters:
    // renaming to the same title, or moving a category to where it is, succeeds without an event,
    // while adding a category twice fails without one.
    const Step steps[] = {
        {"move b to the front", [&] { return shelf.move_item(*shelf.get_item(b), 0, "tools", 0); },
         "EVT_ID_APPLICATION_SHELF_ITEM_MOVED"},
        {"rename a", [&] { return shelf.rename_item(a, "A"); }, "EVT_ID_APPLICATION_SHELF_ITEM_CHANGED"},
        {"rename a the same", [&] { return shelf.rename_item(a, "A"); }, ""},
        {"add a category", [&] { return shelf.add_category(0, "render", true); },
         "EVT_ID_APPLICATION_SHELF_CATEGORY_ADDED"},
        {"add it again", [&] { return !shelf.add_category(0, "render"); }, ""},
        {"move a category", [&] { return shelf.move_category("render", 0, 0, 0); },
         "EVT_ID_APPLICATION_SHELF_CATEGORY_MOVED"},
        {"move it where it is", [&] { return shelf.move_category("render", 0, 0, 0); }, ""},
        {"rename a category", [&] { return shelf.rename_category(0, "render", "Render"); },
         "EVT_ID_APPLICATION_SHELF_CATEGORY_RENAMED"},
        {"remove the separator", [&] { return shelf.remove_item(sep); }, "EVT_ID_APPLICATION_SHELF_ITEM_REMOVED"},
        {"remove it again", [&] { return !shelf.remove_item(sep); }, ""},
        {"remove a category", [&] { return shelf.remove_category(0, "Render"); },
         "EVT_ID_APPLICATION_SHELF_CATEGORY_REMOVED"},
        {"an item in slot 8", [&] { return shelf.add_item(script(8, "x", "y")) == -1; }, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(step.change());
        // Also empties the record for the next step, so an event is charged to the step that
        // raised it.
        EXPECT_EQ(take(), step.event);
    }
    EXPECT_EQ(titles(0, "tools"), (std::vector<std::string>{"b", "A"}));
    EXPECT_EQ(categories(0), (std::vector<std::string>{"tools"}));
}

TEST_F(AppShelfTest, ItemsKeepTheirIndicesWhenMovedAcrossSlotsAndCategories)
{
    AppShelf& shelf = app.get_shelf();
    const int a = shelf.add_item(script(0, "tools", "a"));
    shelf.add_item(script(0, "tools", "b"));
    // No call has added the category "other" to slot 3; moving the item there brings it into
    // being, and the later move of that category relies on it.
    ASSERT_TRUE(shelf.move_item(*shelf.get_item(a), 3, "other", -1));
    EXPECT_EQ(titles(0, "tools"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(titles(3, "other"), (std::vector<std::string>{"a"}));
    // The index returned by add_item still finds the item after it has left its slot and category,
    // so callers may keep indices across moves.
    EXPECT_EQ(shelf.get_item(a)->get_slot(), 3);
    EXPECT_EQ(shelf.get_item(a)->get_category(), "other");
    // A category moved to another slot takes its items along.
    ASSERT_TRUE(shelf.move_category("other", 3, 5, 0));
    EXPECT_EQ(shelf.get_item(a)->get_slot(), 5);
    // A valid slot without categories gives an empty list, whereas slot 8, past the last one,
    // gives a null pointer. Callers have to tell the two apart.
    EXPECT_TRUE(shelf.get_categories(3)->empty());
    EXPECT_EQ(shelf.get_categories(8), nullptr);
    // A target slot that has the name already refuses.
    shelf.add_category(0, "other");
    // Drops the events of the moves and the added category, so the empty record expected below
    // speaks for the refused move alone.
    take();
    EXPECT_FALSE(shelf.move_category("other", 5, 0, 0));
    EXPECT_EQ(take(), "");
}

TEST_F(AppShelfTest, TheConfigurationRoundTripsThroughSaveConfig)
{
    AppShelf& shelf = app.get_shelf();
    AppShelfItem item = script(2, "tools", "hello");
    // The quotes and the line break would end a quoted text or a line if written as they are, so
    // this value tests the escaping in both directions.
    item.set_description("says \"hi\"\nand more");
    item.set_icon_filename("./icons/hello.png");
    item.set_preset_icon("star");
    item.set_working_directory("/work dir");
    shelf.add_item(item);
    shelf.add_separator(2, "tools");
    shelf.add_category(2, "empty", true);
    shelf.set_slot(2);
    shelf.set_style(1);
    shelf.set_view(2);
    shelf.set_app_toolbar_category("tools");
    app.get_config().set_string("bin_dir", "/opt/qd/bin");
    ASSERT_TRUE(app.write_config());
    const CoreString written = app.get_config_text();

    AppObject other;
    other.get_config().set_config_file_path(app.get_config().get_config_file_path());
    ASSERT_TRUE(other.load_config());
    // Equal texts show that nothing written was lost on reading. A field that the writer left out
    // would be missing from both and go unnoticed, which is why values are also checked one by one
    // below.
    EXPECT_EQ(other.get_config_text(), written);
    EXPECT_EQ(other.get_config().get_string("bin_dir"), "/opt/qd/bin");
    const std::vector<AppShelfItem> items = other.get_shelf().get_items(2, "tools");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].get_description(), "says \"hi\"\nand more");
    EXPECT_EQ(items[0].get_working_directory(), "/work dir");
    EXPECT_EQ(items[0].get_kind(), 1);
    EXPECT_TRUE(items[1].is_separator());
    ASSERT_EQ(other.get_shelf().get_categories(2)->size(), 2u);
    // The second category is "empty", which holds no items. It survives only if categories are
    // saved in their own right and not derived from the items.
    EXPECT_TRUE((*other.get_shelf().get_categories(2))[1].is_always_shown());
    EXPECT_EQ(other.get_shelf().get_view(), 2);
    EXPECT_EQ(other.get_shelf().get_app_toolbar_category(), "tools");
}

TEST_F(AppShelfTest, AFailedSaveKeepsThePreviousFile)
{
    app.get_shelf().add_item(script(0, "tools", "kept"));
    ASSERT_TRUE(app.write_config());
    const std::string path = app.get_config().get_config_file_path().get_data();
    const std::string before = read_file(path);
    // Makes sure the saved text is really there, since a failed read would give an empty string
    // both times and make the later comparison meaningless.
    ASSERT_NE(before.find("kept"), std::string::npos);

    // Makes the new text far longer than the 64 bytes allowed below, so the write has to fail part
    // of the way.
    for (int i = 0; i < 200; ++i) app.get_shelf().add_item(script(0, "tools", "a longer title than the limit allows"));
    // Writes past a few bytes fail for this process (root ignores modes).
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond the
    // limit returns an error instead, and that is the failure the save must handle.
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CoreLogCapture capture;
    // The result is kept and checked later, so that the limit and the signal handler are restored
    // before an expectation can fail and the test framework has something to write.
    const bool saved_ok = app.write_config();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(read_file(path), before);
    const std::string logged = capture.get_all_text().get_data();
    EXPECT_NE(logged.find("AppObject.save_config: cannot write '" + path + "': the previous configuration is kept.\n"),
              std::string::npos)
        << logged;
    // No temporary file is left beside it.
    unsigned int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    // The one file is the configuration itself; a second would be a partial write left behind.
    EXPECT_EQ(files, 1u);
}

TEST_F(AppShelfTest, AMalformedOrForeignFileChangesNothing)
{
    app.get_shelf().add_item(script(0, "tools", "a"));
    app.get_config().set_string("bin_dir", "/x");
    const CoreString before = app.get_config_text();
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // One way to fail per entry: a slot past 7, an item line that ends too early, a setting
    // without its value, and a quote that is not closed. The message tells which reader refused
    // the text.
    const Case cases[] = {
        {"slot outside", "shelf_category 9 \"t\" false\n", "AppShelf.read: malformed 'shelf_category' entry: the shelf is not read.\n"},
        {"short item", "shelf_item 0 \"t\" 1 false \"x\"\n", "AppShelf.read: malformed 'shelf_item' entry: the shelf is not read.\n"},
        {"config without a value", "config \"bin_dir\"\n", "AppConfig.read: malformed 'config' entry: the configuration is not read.\n"},
        {"not serial text", "shelf_category 0 \"open\n", "AppObject.load_config: the configuration is not readable serial text.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreLogCapture capture;
        EXPECT_FALSE(app.load_config_text(c.text, static_cast<unsigned int>(std::strlen(c.text))));
        // A refused load must leave both parts alone: the item "a" in the shelf and "/x" for
        // bin_dir, whichever of the two the bad line belonged to.
        EXPECT_EQ(app.get_config_text(), before);
        const std::string logged = capture.get_all_text().get_data();
        EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
    }
    // A name or value holding a NUL byte would be kept cut short and written
    // back as another entry: refused as malformed.
    static const char nul_name[] = "config \"\0bin_dir\" \"/y\"\n";
    // Kept as an array because sizeof counts the NUL inside, where strlen would stop at it. The
    // character after \0 must not be an octal digit, or it would become part of the escape.
    static const char nul_value[] = "config \"bin_dir\" \"/y\0z\"\n";
    // Taking one from sizeof drops the terminator the compiler adds and keeps the NUL within the
    // text.
    for (const std::string& text : {std::string(nul_name, sizeof(nul_name) - 1), std::string(nul_value, sizeof(nul_value) - 1)}) {
        CoreLogCapture capture;
        EXPECT_FALSE(app.load_config_text(text.data(), static_cast<unsigned int>(text.size())));
        EXPECT_EQ(app.get_config_text(), before);
        const std::string logged = capture.get_all_text().get_data();
        EXPECT_NE(logged.find("AppConfig.read: malformed 'config' entry: the configuration is not read.\n"), std::string::npos)
            << logged;
    }
    // A folder or FIFO in the file's place is neither read nor replaced.
    const std::string fifo = temp_folder() + "fifo.cfg";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a load
    // that simply opened the path could hang instead of returning false.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    app.get_config().set_config_file_path(fifo.c_str());
    EXPECT_FALSE(app.load_config());
    CoreLogCapture capture;
    EXPECT_FALSE(app.write_config());
    struct stat info;
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    // Still a FIFO, so the save did not rename a regular file over it.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// What a save writes, a load reads back: the shelf takes no more items than
// a load reads, and a text past the load's size bound is not written.
TEST_F(AppShelfTest, TheShelfTakesNoMoreItemsThanALoadReadsBack)
{
    AppShelf& shelf = app.get_shelf();
    // Stops one short of the limit, at 99999 items spread over the eight slots. The separator that
    // follows is number 100000, which shows that separators count too and that the limit itself is
    // allowed.
    for (unsigned int i = 0; i + 1 < AppShelf::s_max_items; ++i) ASSERT_GE(shelf.add_item(script(i % 8, "c", "t")), 0);
    ASSERT_GE(shelf.add_separator(0, "c"), 0);
    EXPECT_EQ(shelf.get_item_count(), AppShelf::s_max_items);
    {
        CoreLogCapture capture;
        EXPECT_EQ(shelf.add_item(script(1, "c", "one too many")), -1);
        EXPECT_EQ(shelf.add_separator(2, "c"), -1);
        // Both refusals come from the same check, as the second message also says add_item; the
        // separator has no title, hence the empty quotes.
        EXPECT_EQ(capture.get_texts(1), (std::vector<CoreString>{
                                            "AppShelf.add_item: the shelf holds 100000 items, the most a configuration "
                                            "reads back: 'one too many' is not added.\n",
                                            "AppShelf.add_item: the shelf holds 100000 items, the most a configuration "
                                            "reads back: '' is not added.\n"}));
    }
    EXPECT_EQ(shelf.get_item_count(), AppShelf::s_max_items);
    app.get_config().set_string("bin_dir", "/opt/bin");
    ASSERT_TRUE(app.write_config());
    AppObject other;
    other.get_config().set_config_file_path(app.get_config().get_config_file_path());
    // A shelf holding exactly the maximum must load. If the reader's bound were one lower than the
    // shelf's, an application could save a configuration it then refuses.
    ASSERT_TRUE(other.load_config());
    EXPECT_EQ(other.get_shelf().get_item_count(), AppShelf::s_max_items);
    EXPECT_EQ(other.get_config().get_string("bin_dir"), "/opt/bin");
    // A removal makes room again.
    ASSERT_TRUE(shelf.remove_item(shelf.get_items(0, "c")[0].get_index()));
    // The limit is on the items present, not on the number ever added, so one removal is enough
    // for one more item.
    EXPECT_GE(shelf.add_item(script(1, "c", "now")), 0);
}

TEST_F(AppShelfTest, AConfigurationALoadWouldRefuseForItsSizeIsNotSaved)
{
    app.get_shelf().add_item(script(0, "tools", "kept"));
    ASSERT_TRUE(app.write_config());
    const std::string path = app.get_config().get_config_file_path().get_data();
    const std::string before = read_file(path);

    // Sixteen descriptions of 4 MiB: more than the 64 MiB a load reads.
    AppShelfItem big = script(0, "tools", "big");
    // 4u << 20 is 4194304 characters. Sixteen of them make 67108864, exactly the bound, so the
    // rest of the text, such as the titles and the first item, takes the total over it.
    big.set_description(CoreString(std::string(4u << 20, 'd').c_str()));
    // The shelf itself accepts these items: it limits their number and leaves the size of the text
    // to the save.
    for (int i = 0; i < 16; ++i) ASSERT_GE(app.get_shelf().add_item(big), 0);
    CoreLogCapture capture;
    EXPECT_FALSE(app.write_config());
    EXPECT_EQ(capture.get_texts(1), std::vector<CoreString>{"AppObject.save_config: the configuration takes more than "
                                                            "67108864 bytes, the most a load reads back: the previous "
                                                            "configuration is kept.\n"});
    // The refusal must come before the old file is touched, or the user would lose a configuration
    // that could still be read.
    EXPECT_EQ(read_file(path), before);
    unsigned int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // Fifteen fit, and read back.
    ASSERT_TRUE(app.get_shelf().remove_item(app.get_shelf().get_items(0, "tools").back().get_index()));
    // With one large item gone the descriptions take 62914560 bytes, which leaves about 4 MiB for
    // everything else.
    ASSERT_TRUE(app.write_config());
    EXPECT_LE(std::filesystem::file_size(path), AppObject::s_max_config_size);
    AppObject other;
    other.get_config().set_config_file_path(app.get_config().get_config_file_path());
    ASSERT_TRUE(other.load_config());
    // The small item "kept" and the fifteen large ones that remain.
    EXPECT_EQ(other.get_shelf().get_items(0, "tools").size(), 16u);
}

// A file that is there and cannot be read is the user's: a save does not
// put this session's defaults over it, until a load of it succeeds.
TEST_F(AppShelfTest, AConfigurationThatCouldNotBeReadIsNeverSavedOver)
{
    const std::string path = app.get_config().get_config_file_path().get_data();
    // The file is written directly in this test, without a save that would make the folder, so the
    // folder has to exist first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // One item's line as a save writes it, a hundred thousand and one times.
    AppObject maker;
    maker.get_shelf().add_item(script(0, "c", "t"));
    const std::string one = maker.get_config_text().get_data();
    // The line is cut out of a real configuration text, from the entry's name to its line break,
    // so the test follows the format if fields are added to an item.
    const size_t at = one.find("shelf_item");
    ASSERT_NE(at, std::string::npos);
    const std::string line = one.substr(at, one.find('\n', at) - at) + "\n";
    std::string too_many = "config \"bin_dir\" \"/opt/bin\"\n";
    // The <= is deliberate: it gives 100001 lines, one more than a load accepts.
    for (unsigned int i = 0; i <= AppShelf::s_max_items; ++i) too_many += line;
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"too many items", too_many, "AppShelf.read: more than 100000 shelf items: the shelf is not read.\n"},
        {"malformed", "shelf_category 9 \"t\" false\n",
         "AppShelf.read: malformed 'shelf_category' entry: the shelf is not read.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The stream is a temporary that is destroyed at the end of the statement, so the text
            // is flushed and the file closed before the load opens it.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        }
        // The refusal to save is remembered by the application that failed to load, so each case
        // starts with a new one.
        AppObject fresh;
        fresh.get_config().set_config_file_path(CoreString(path.c_str()));
        CoreLogCapture capture;
        EXPECT_FALSE(fresh.load_config());
        EXPECT_TRUE(capture.contains(c.message, 1)) << capture.get_all_text().get_data();
        // The configuration in memory is a valid one and could be written; what stops the save is
        // the failed load before it.
        EXPECT_FALSE(fresh.write_config());
        EXPECT_TRUE(capture.contains(CoreString("AppObject.save_config: '") + path.c_str() +
                                         "' could not be read when it was loaded: it is kept, and this configuration "
                                         "is not saved over it.\n",
                                     1));
        // The bad text must be kept byte for byte, so that the user can still repair it.
        EXPECT_EQ(read_file(path), c.text);

        // Once the file reads, saving goes on.
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "config \"bin_dir\" \"/ok\"\n";
        }
        // A load that succeeds lifts the refusal on the same application, without a restart.
        ASSERT_TRUE(fresh.load_config());
        fresh.get_config().set_string("bin_dir", "/saved");
        EXPECT_TRUE(fresh.write_config());
        // Looks into the file itself, since a save that returned true without writing would pass
        // the line above.
        EXPECT_NE(read_file(path).find("/saved"), std::string::npos);
    }
}

} // namespace
