/*
 * Drives the image history's autosave from the outside: images are added, the test waits until
 * their saves are back on the application thread, and the results are read from the folder, from
 * the history's list of saved files and from the headers or pixels that exrheader and oiiotool
 * print. The support header's fixture supplies the history, a root folder and a camera module. Two
 * helpers recur: ThreadedEventLog records the order of events and counts those raised off the
 * application thread, and WriteGate holds the writer so that a test can act while items are
 * waiting. A gate must be holding before such a step, otherwise the first item may still be queued
 * rather than being written.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_image_history_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_camera.h"

namespace {

using namespace gui_history_test;
using Lines = std::vector<std::string>;

// A local time as "%Y-%m-%d_%Hh%Mm%Ss".
bool is_stamp(const std::string& text)
{
    // '#' stands for one digit and any other character for itself, which gives 20 characters in
    // all. Only the shape is checked, so a month of 99 would pass.
    const std::string pattern = "####-##-##_##h##m##s";
    // Equal lengths let the loop below index both strings with the same i.
    if (text.size() != pattern.size()) return false;
    // The cast is needed because std::isdigit is undefined for a negative char.
    for (size_t i = 0; i < text.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
    return true;
}

bool ends_with(const std::string& text, const std::string& end)
{
    // The length test comes first: with a shorter text the unsigned subtraction would wrap round
    // and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The quotes keep the path a single argument, since the saved names contain spaces, as in " - 1 -
// beauty_autosave.exr".
std::string exrheader(const std::string& path) { return command_output("exrheader '" + path + "'"); }

TEST_F(GuiImageHistoryAutosaveTest, AFirstSaveIsTimeStampedInTheRunFolderAndACommentSavesOverIt)
{
    // The run's own sub-folder, named by the history's start.
    const std::string folder = cache_folder();
    // An ASSERT, because the substr on the next line takes it for granted that the folder begins
    // with the root path.
    ASSERT_EQ(folder.compare(0, root.get_path().size(), root.get_path()), 0);
    const std::string run = folder.substr(root.get_path().size());
    // The slash is tested first, so run is not empty when its last character is cut off for the
    // stamp.
    EXPECT_TRUE(ends_with(run, "/") && is_stamp(run.substr(0, run.size() - 1))) << run;

    ThreadedEventLog log(history());
    history().set_autosave(true);
    const unsigned id = add(0.25f);
    // Pinned while it waits, given back once saved.
    EXPECT_FALSE(history().get_item(id)->auto_removable);
    ASSERT_TRUE(wait_saves_back());
    EXPECT_TRUE(history().get_item(id)->auto_removable);
    // The pinning is reported before the image itself, the release last. take() also empties the
    // log, so the check at the end of this test sees just the events of the second save.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 1 0", "NEW_IMAGE 1", "IMAGE_CHANGED 1 0"}));
    EXPECT_EQ(log.off_thread, 0);

    const std::vector<std::string> files = folder_files(history().get_history_cache_path());
    ASSERT_EQ(files.size(), 1u);
    // The first 20 characters are the stamp. When is_stamp accepts them the name is long enough
    // for substr(20); a shorter one stops at the && instead of throwing.
    EXPECT_TRUE(is_stamp(files[0].substr(0, 20)) && files[0].substr(20) == " - 1 - beauty_autosave.exr") << files[0];
    ASSERT_EQ(history().get_image_list_saved_count(), 1u);
    const std::string path = history().get_saved_files()[0].get_data();
    EXPECT_EQ(path, folder + files[0]);
    // The search for "comment" also covers the attribute's real name, "comments".
    EXPECT_EQ(exrheader(path).find("comment"), std::string::npos);

    // A comment hands the item over without a run; save_images_changed starts it.
    history().set_item_comment(id, "second take");
    EXPECT_FALSE(history().get_item(id)->auto_removable);
    // The ticks give a run the chance to start by itself. The item still being pinned afterwards
    // shows that none has finished it.
    ASSERT_TRUE(pump_ticks(3));
    EXPECT_TRUE(history().get_item(id)->autosave_pinned);
    history().save_images_changed();
    ASSERT_TRUE(wait_saves_back());
    // The same list of names means the second save wrote over the first file: a new file would
    // have added an entry with its own stamp.
    EXPECT_EQ(folder_files(history().get_history_cache_path()), files);
    EXPECT_EQ(history().get_image_list_saved_count(), 1u);
    EXPECT_NE(exrheader(path).find("comments (type string): \"second take\""), std::string::npos);
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 1 0", "IMAGE_CHANGED 1 3", "IMAGE_CHANGED 1 0"}));
}

TEST_F(GuiImageHistoryAutosaveTest, EveryItemKeepsItsOwnFileInsideTheFolderWhateverItsName)
{
    // Names one of which ends with another, one leading out of the folder,
    // one with a control character.
    const char* names[] = {"3 - beauty", "13 - beauty", "../../x/y", ".hidden\tname"};
    std::vector<unsigned> ids;
    for (const char* name : names) {
        // The size is read before the new id is pushed, so the images get 0.1, 0.2, 0.3 and 0.4.
        ids.push_back(add(0.1f * static_cast<float>(ids.size() + 1)));
        history().set_item_name(ids.back(), name);
    }
    // Switched on after the naming, so that the files are named after the given names and not
    // after the default ones.
    history().set_autosave(true);
    ASSERT_TRUE(wait_saves_back());
    ASSERT_EQ(history().get_image_list_saved_count(), 4u);
    std::vector<std::string> files = folder_files(history().get_history_cache_path());
    ASSERT_EQ(files.size(), 4u);
    std::vector<std::string> tails;
    for (const std::string& file : files) {
        const std::string stamp = file.substr(0, 20);
        EXPECT_TRUE(is_stamp(stamp)) << file;
        tails.push_back(file.substr(20));
    }
    // Sorted without their stamps, because the saves may fall into different seconds. '1' sorts
    // before '3', and both before '_'. In "../../x/y" the leading dot and the three slashes turn
    // into '_', giving "_._.._x_y"; the tab in ".hidden\tname" is replaced in the same way.
    std::sort(tails.begin(), tails.end());
    EXPECT_EQ(tails, (std::vector<std::string>{" - 13 - beauty_autosave.exr", " - 3 - beauty_autosave.exr",
                                               " - _._.._x_y_autosave.exr", " - _hidden_name_autosave.exr"}));
    // Nothing was written beside the run folder; the names are unchanged.
    EXPECT_EQ(SysFilesystem::get_folders(CoreString(root.get_path().c_str()), true, nullptr).get_count(), 1u);
    EXPECT_EQ(SysFilesystem::get_files(CoreString(root.get_path().c_str()), true, nullptr).get_count(), 0u);
    // Only the file name is altered for the disk; the item keeps its name, slashes included.
    EXPECT_EQ(history().get_item_name(ids[2]), CoreString("../../x/y"));

    // Saving "3 - beauty" again writes its own file, not the one of "13 - beauty".
    const CoreString file_13 = history().get_item(ids[1])->saved_path;
    // "13 - beauty" ends with "3 - beauty", so looking up an old file by the end of its name would
    // find the wrong one. Both paths are taken before the second save to tell the two files apart.
    const CoreString file_3 = history().get_item(ids[0])->saved_path;
    history().set_item_comment(ids[0], "for three");
    history().save_images_changed();
    ASSERT_TRUE(wait_saves_back());
    EXPECT_EQ(folder_files(history().get_history_cache_path()), files);
    EXPECT_NE(exrheader(file_3.get_data()).find("\"for three\""), std::string::npos);
    EXPECT_EQ(exrheader(file_13.get_data()).find("for three"), std::string::npos);

    // After clear the ids start again: a new "1 - beauty" does not take the file of an earlier one.
    history().clear();
    add(0.5f);
    ASSERT_TRUE(wait_saves_back());
    add(0.6f);  // id 2 now
    ASSERT_TRUE(wait_saves_back());
    history().clear();
    add(0.7f);  // id 1 again, possibly in the same second
    ASSERT_TRUE(wait_saves_back());
    // Four files from the named items and three from the adds after the first clear. A reused id
    // and name in the same second must still lead to a new file.
    EXPECT_EQ(folder_files(history().get_history_cache_path()).size(), 7u);
    EXPECT_EQ(history().get_image_list_saved_count(), 7u);
}

TEST_F(GuiImageHistoryAutosaveTest, TheLimitsTrimTheOldestSavedFiles)
{
    // One pair of limits, the number of saves made under it and how many must remain. 4294967295,
    // the largest 32-bit unsigned value, is used where a limit should not take effect.
    struct Case {
        const char* what;
        unsigned max_count;
        unsigned max_size;
        unsigned saves;
        unsigned left;  // entries, the newest ones
    };
    const Case cases[] = {
        {"count 2", 2, 4294967295u, 3, 2},
        {"size 0", 4294967295u, 0, 3, 0},
        {"count 0", 0, 4294967295u, 2, 0},
        {"no limit", 4294967295u, 4294967295u, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list left by the case before, whose files would otherwise count against the
        // new limits.
        history().clear_history_cache(false);
        history().set_history_cache_max_count(c.max_count);
        history().set_history_cache_max_size(c.max_size);
        // The history holds no items at this point, so switching on saves nothing by itself and
        // the saves counted are those of the loop below.
        history().set_autosave(true);
        std::vector<CoreString> paths;
        for (unsigned i = 0; i < c.saves; ++i) {
            const unsigned id = add(0.1f * static_cast<float>(i), ("shot" + std::to_string(i)).c_str());
            // Waiting after each add makes the order of saving the order of adding, so paths[0] is
            // the oldest file.
            ASSERT_TRUE(wait_saves_back());
            paths.push_back(history().get_item(id)->saved_path);
        }
        ASSERT_EQ(history().get_image_list_saved_count(), c.left);
        for (unsigned i = 0; i < c.saves; ++i) {
            // Written as a sum to stay clear of an unsigned subtraction. With 3 saves and 2 left,
            // i = 0 gives 2 >= 3, so the file is gone; i = 1 gives 3 >= 3, so it is kept.
            const bool kept = i + c.left >= c.saves;
            EXPECT_EQ(SysFilesystem::file_exists(paths[i]), kept) << i;
            if (kept) {
                // The saved list runs from oldest to newest. With 3 saves and 2 left, path 1 is
                // found at index 0 and path 2 at index 1.
                EXPECT_EQ(history().get_saved_files()[i + c.left - c.saves], paths[i]);
            }
        }
        // Off and empty again, so that the next case can set its limits before anything is saved.
        history().set_autosave(false);
        history().clear();
    }
    // Lowering a limit trims at once.
    history().clear_history_cache(false);
    history().set_history_cache_max_count(4294967295u);
    history().set_history_cache_max_size(4294967295u);
    history().set_autosave(true);
    for (int i = 0; i < 3; ++i) add(0.2f * static_cast<float>(i), "again");
    ASSERT_TRUE(wait_saves_back());
    ASSERT_EQ(history().get_image_list_saved_count(), 3u);
    // Fetched before the limit is lowered, because afterwards the same file is expected at index
    // 0.
    const CoreString newest = history().get_saved_files()[2];
    // No save follows: the setter itself must delete the two older files and drop their entries.
    history().set_history_cache_max_count(1);
    EXPECT_EQ(history().get_image_list_saved_count(), 1u);
    EXPECT_EQ(history().get_saved_files()[0], newest);
    EXPECT_EQ(folder_files(history().get_history_cache_path()).size(), 1u);
    history().set_history_cache_max_size(0);
    EXPECT_EQ(history().get_image_list_saved_count(), 0u);
    EXPECT_TRUE(folder_files(history().get_history_cache_path()).empty());
}

TEST_F(GuiImageHistoryAutosaveTest, SwitchingOnSavesTheNewestItemsUpToTheCount)
{
    for (int i = 0; i < 5; ++i) add(0.1f * static_cast<float>(i));
    // With five items and a count of 3, ids 5, 4 and 3 are taken. Saving 1 and 2 as well would
    // only produce files that the limit removes again.
    history().set_history_cache_max_count(3);
    // Created after the adds, so the log starts with the events of switching on.
    ThreadedEventLog log(history());
    history().set_autosave(true);
    // The three newest are pinned in order from the newest; the others are left alone.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 5 0", "IMAGE_CHANGED 4 0", "IMAGE_CHANGED 3 0"}));
    EXPECT_TRUE(history().get_item(1)->auto_removable);
    EXPECT_TRUE(history().get_item(2)->auto_removable);
    ASSERT_TRUE(wait_saves_back());
    EXPECT_EQ(history().get_image_list_saved_count(), 3u);
    for (unsigned id = 1; id <= 5; ++id) {
        // Ids 1 and 2 never got a path, while 3 to 5 did.
        EXPECT_EQ(history().get_item(id)->saved_path.is_empty(), id < 3) << id;
        EXPECT_TRUE(history().get_item(id)->auto_removable) << id;
    }
    EXPECT_EQ(log.off_thread, 0);
}

TEST_F(GuiImageHistoryAutosaveTest, ASavedItemIsReleasedAndMayBeEvictedOnTheApplicationThread)
{
    history().set_max_history_size(2);
    history().set_autosave(true);
    ThreadedEventLog log(history());
    // All three wait together, so none counts while it does.
    WriteGate gate;
    for (int i = 0; i < 3; ++i) add(0.3f * static_cast<float>(i));
    // The maximum is 2, yet all three stay: items pinned for a save cannot be evicted.
    EXPECT_EQ(history().get_item_count(), 3u);
    ASSERT_TRUE(pump_until([&] { return gate.is_holding(); }));
    gate.release();
    ASSERT_TRUE(wait_saves_back());
    // Released in save order: the third one is over the maximum, and the oldest goes.
    const Lines lines = log.take();
    // The log also holds the events of the three adds, so only the last four lines are compared.
    const Lines tail(lines.end() - 4, lines.end());
    // Releasing 1 and 2 brings the count to the maximum of 2. Releasing 3 makes it three, so item
    // 1 is removed, and that is reported before the change of item 3.
    EXPECT_EQ(tail, (Lines{"IMAGE_CHANGED 1 0", "IMAGE_CHANGED 2 0", "IMAGE_REMOVED 1", "IMAGE_CHANGED 3 0"}));
    EXPECT_EQ(history().get_item_count(), 2u);
    EXPECT_EQ(history().get_item(1), nullptr);
    EXPECT_EQ(log.off_thread, 0);
    // Its file stays in the cache.
    EXPECT_EQ(history().get_image_list_saved_count(), 3u);
}

TEST_F(GuiImageHistoryAutosaveTest, CachePathsAndClearingTheCache)
{
    // A path as it is set and as it must read back. Backslashes become slashes in any case; the
    // stamped sub-folder is added only when the given folder exists.
    struct Case {
        std::string given;
        std::string stored;  // "<root>" and "<stamp>" replaced
    };
    const Case cases[] = {
        {"C:\\missing\\cache", "C:/missing/cache"},
        {"", ""},
        {"<root>", "<root><stamp>/"},
        {"<root>sub\\..", "<root>sub/.."},  // missing: stored as it is
    };
    // Read before the cases below replace the path. The stamp belongs to the history's start, so
    // later paths get the same one.
    const std::string run = cache_folder().substr(root.get_path().size());
    const std::string stamp = run.substr(0, run.size() - 1);
    auto expand = [&](std::string text) {
        // Searches again after each replacement until the key is gone, so a value must not contain
        // its own key or the loop would not end.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"<root>", root.get_path()}, {"<stamp>", stamp}})
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        return text;
    };
    for (const Case& c : cases) {
        history().set_history_cache_path(CoreString(expand(c.given).c_str()));
        EXPECT_EQ(std::string(history().get_history_cache_path().get_data()), expand(c.stored)) << c.given;
    }
    // An existing folder without its slash still gets a sub-folder, not a sibling.
    std::string bare = root.get_path();
    // The root path ends in a slash, as the expected "<root><stamp>/" also relies on. Without the
    // slash, plain joining would give a folder beside the root.
    bare.pop_back();
    history().set_history_cache_path(CoreString(bare.c_str()));
    EXPECT_EQ(cache_folder(), root.get_path() + stamp + "/");

    history().set_autosave(true);
    add(0.1f);
    ASSERT_TRUE(wait_saves_back());
    const CoreString folder = history().get_history_cache_path();
    // A file the history did not write keeps the folder.
    { std::ofstream(std::string(folder.get_data()) + "foreign.txt") << "x"; }
    // With true the folder is to be removed too, but only if it ends up empty. The history deletes
    // the files in its own list and leaves the foreign one.
    history().clear_history_cache(true);
    EXPECT_EQ(history().get_image_list_saved_count(), 0u);
    EXPECT_EQ(folder_files(folder), (std::vector<std::string>{"foreign.txt"}));
    // Removed by hand so that the last step finds nothing foreign in the folder.
    SysFilesystem::remove_file(folder + "foreign.txt");
    // A new project empties the cache only when so set, and keeps the folder.
    history().set_item_comment(1, "again");
    history().save_images_changed();
    ASSERT_TRUE(wait_saves_back());
    // The setting is still off here, so the saved file must survive this call.
    history().check_clear_history_cache();
    EXPECT_EQ(history().get_image_list_saved_count(), 1u);
    history().set_empty_cache_on_new_project(true);
    history().check_clear_history_cache();
    EXPECT_EQ(history().get_image_list_saved_count(), 0u);
    EXPECT_TRUE(SysFilesystem::folder_exists(folder));
    // Emptied by the history, the folder goes with clear_history_cache(true).
    history().clear_history_cache(true);
    EXPECT_FALSE(SysFilesystem::folder_exists(folder));
}

TEST_F(GuiImageHistoryAutosaveTest, QuittingEmptiesTheCacheOnlyWhenSoSet)
{
    history().set_autosave(true);
    add(0.1f);
    ASSERT_TRUE(wait_saves_back());
    const CoreString folder = history().get_history_cache_path();
    history().set_empty_cache_on_exit(false);
    // The application and its history remain usable after on_quit, which lets the test call it
    // again with the other setting.
    app().on_quit();
    EXPECT_EQ(folder_files(folder).size(), 1u);
    history().set_empty_cache_on_exit(true);
    app().on_quit();
    // Unlike the emptying for a new project, the one on quitting takes the folder along with its
    // files.
    EXPECT_FALSE(SysFilesystem::folder_exists(folder));
    EXPECT_EQ(history().get_image_list_saved_count(), 0u);
}

TEST_F(GuiImageHistoryAutosaveTest, WithoutACacheFolderTheApplicationsTemporaryOneIsUsed)
{
    // TMPDIR leads the application's temporary folder into the test's own.
    const char* previous = std::getenv("TMPDIR");
    // Copied at once, because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set at all.
    const std::string kept = previous ? previous : "";
    setenv("TMPDIR", root.get_path().c_str(), 1);
    history().set_history_cache_path("");
    // An EXPECT and not an ASSERT, so that a failure still reaches the lines that restore TMPDIR
    // for the tests after this one.
    EXPECT_TRUE(history().create_history_cache_folder());
    if (previous) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    // The path was set to empty above, so what is read here was stored by
    // create_history_cache_folder. It has a fixed name and no stamp.
    const std::string folder = cache_folder();
    EXPECT_TRUE(ends_with(folder, "/autosave_image_history/")) << folder;
    EXPECT_TRUE(SysFilesystem::folder_exists(CoreString(folder.c_str())));
    history().set_autosave(true);
    add(0.2f);
    ASSERT_TRUE(wait_saves_back());
    EXPECT_EQ(folder_files(history().get_history_cache_path()).size(), 1u);
}

TEST_F(GuiImageHistoryAutosaveTest, ItemsThatGoOrLoseTheirRenderWhileWaitingAreNeverWritten)
{
    history().set_autosave(true);
    CoreLogCapture capture(2);
    ThreadedEventLog log(history());
    {
        WriteGate gate;
        const unsigned first = add(0.1f);
        // From here on item 1 is inside the writer while the next two are still queued, which is
        // the state the following steps need.
        ASSERT_TRUE(pump_until([&] { return gate.is_holding(); }));
        const unsigned removed = add(0.2f);
        const unsigned detached = add(0.3f);
        EXPECT_TRUE(history().remove_image(removed));
        history().check_clear_history(false);  // a new project: the renders go
        // New pixels for the item being written wait until its file is done.
        const ImageHandle replacement = make_image(0.9f);
        // The size is read directly, because take() would empty the log that is searched further
        // down.
        const size_t before = log.lines.size();
        history().set_item_image(first, replacement);
        // No new event means the replacement is put off: applying it now would change the pixels
        // under the writer.
        EXPECT_EQ(log.lines.size(), before);
        gate.release();
        ASSERT_TRUE(wait_saves_back());
        EXPECT_EQ(gate.calls(), 2);  // the removed one never reached the writer
        (void)detached;
    }
    // The first file has the pixels before the replacement; the detached item is refused.
    ASSERT_EQ(history().get_image_list_saved_count(), 1u);
    const std::string path = history().get_saved_files()[0].get_data();
    const std::string pixels = command_output("oiiotool --dumpdata '" + path + "'");
    // 0.1 rounded to a 16-bit float is 0.099975586, so the file holds the first image and not the
    // 0.9 of the replacement.
    EXPECT_NE(pixels.find("Pixel (0, 0): 0.099975586"), std::string::npos) << pixels;
    EXPECT_EQ(capture.get_texts(2),
              (std::vector<CoreString>{"Failed to save image 3 - beauty: don't belong to current project.\n"}));
    const Lines lines = log.take();
    // The postponed replacement is reported after all. It is searched for because other events
    // surround it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "IMAGE_CHANGED 1 1"), lines.end());
    EXPECT_EQ(folder_files(history().get_history_cache_path()).size(), 1u);
    EXPECT_TRUE(history().get_item(3)->auto_removable);  // a failed save gives the flag back too
    EXPECT_EQ(log.off_thread, 0);
}

TEST_F(GuiImageHistoryAutosaveTest, ClearingDropsTheWaitingItemsAndARunReportsThroughItsBar)
{
    history().set_autosave(true);
    WriteGate gate;
    add(0.1f);
    ASSERT_TRUE(pump_until([&] { return gate.is_holding(); }));
    add(0.2f);
    add(0.3f);
    history().clear();
    gate.release();
    // The file being written is kept; the cleared items never reach the writer.
    ASSERT_TRUE(pump_until([&] { return history().get_image_list_saved_count() == 1; }));
    // The bars are flushed at each poll, so the count falls to zero once the finished run has been
    // moved to the old ones.
    ASSERT_TRUE(pump_until([&] {
        app().flush_progress_bars();
        return app().get_progress_bars_count() == 0;
    }));
    EXPECT_EQ(gate.calls(), 1);
    EXPECT_EQ(folder_files(history().get_history_cache_path()).size(), 1u);
    // The run's bar is kept among the finished ones under its label.
    bool found = false;
    for (unsigned i = 0; i < app().get_old_progress_bars_count(); ++i)
        found = found || app().get_old_progress_bar_text(i) == CoreString("Autosave Image History");
    EXPECT_TRUE(found);
}

TEST_F(GuiImageHistoryAutosaveTest, SwitchingOffWithItemsWaitingEndsTheRunAndReleasesThem)
{
    history().set_autosave(true);
    WriteGate gate;
    add(0.1f);
    ASSERT_TRUE(pump_until([&] { return gate.is_holding(); }));
    add(0.2f);
    add(0.3f);
    ThreadedEventLog log(history());
    history().set_autosave(false);
    // The waiting items are released from the newest on. Item 1 is missing because it is still
    // being written and is given back after its file is done.
    EXPECT_EQ(log.take(), (Lines{"IMAGE_CHANGED 3 0", "IMAGE_CHANGED 2 0"}));
    gate.release();
    ASSERT_TRUE(wait_saves_back());
    EXPECT_EQ(gate.calls(), 1);
    EXPECT_EQ(history().get_image_list_saved_count(), 1u);
    // On again, a new run takes the newest items.
    history().set_autosave(true);
    ASSERT_TRUE(wait_saves_back());
    // Item 1 has its file already; the new run adds those of items 2 and 3.
    EXPECT_EQ(history().get_image_list_saved_count(), 3u);
    // Emptied while nothing waits, and on with no items: runs that end at once.
    history().clear();
    history().set_autosave(true);
    history().save_images_changed();
    // Passing means the application still ticks after runs that had nothing to save.
    ASSERT_TRUE(pump_ticks(2));
}

TEST_F(GuiImageHistoryAutosaveTest, DestructionDuringQueuedSavesEndsAfterTheFileBeingWritten)
{
    WriteGate gate(0);  // counts only
    // A history of its own, since the fixture's cannot be destroyed in the middle of a test.
    auto own = std::make_unique<GuiImageHistory>(&app());
    own->set_history_cache_path(CoreString(root.get_path().c_str()));
    own->set_autosave(true);
    for (int i = 0; i < 20; ++i) {
        images.push_back(make_image(0.01f * static_cast<float>(i), 256, 128));
        own->add_image(images.back(), module, "linear", "queued");
    }
    ASSERT_TRUE(pump_until([&] { return gate.calls() > 0; }));
    // Taken while the history still exists; the files are listed after it is gone.
    const CoreString folder = own->get_history_cache_path();
    // Queued saves are cancelled; only the file being written is waited for.
    own.reset();
    const std::vector<std::string> files = folder_files(folder);
    EXPECT_LE(files.size(), 20u);
    // As many files as writer calls: a started write was finished, and none of the cancelled saves
    // left a file behind.
    EXPECT_EQ(files.size(), static_cast<size_t>(gate.calls()));
    // Whatever was written is whole.
    for (const std::string& file : files)
        EXPECT_NE(exrheader(std::string(folder.get_data()) + file).find("dataWindow"), std::string::npos) << file;
}

TEST_F(GuiImageHistoryAutosaveTest, FilesCarryCommentMatricesHalfChannelsAndTheLimitedRegion)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* cam = factory.add_object("cam", "Camera");
    ASSERT_NE(cam, nullptr);
    auto* camera = dynamic_cast<ModuleCamera*>(cam->get_module());
    ASSERT_NE(camera, nullptr);
    CameraConfig config;
    config.focal_length = 50.0;
    config.horizontal_aperture = 25.0;
    camera->set_camera_configuration(config);
    ModuleSceneItem::Matrix global;
    const double g[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    // Row by row: element 7 goes to m[1][3], so the translation (1, 2, 3) stands in the last
    // column.
    for (unsigned i = 0; i < 16; ++i) global.m[i / 4][i % 4] = g[i];
    camera->set_global_matrix(global);
    auto* layer = dynamic_cast<ModuleLayer3d*>(module->add_layer("Layer3d", "beauty"));
    ASSERT_NE(layer, nullptr);
    layer->set_camera(camera);
    module->set_pixel_aspect_ratio(2.0);
    // Columns 2-5 of rows 1-2 of the 8 x 4 canvas.
    module->set_size(8, 4);
    module->set_limited_region(true, RUzuzVec4<int>(2, 1, 4, 2));

    history().set_autosave(true);
    const unsigned with_camera = add(0.25f, "camera");
    ASSERT_TRUE(wait_saves_back());
    // This save has to happen before the camera and the region are taken away below, since the
    // checks expect all of them in one header.
    history().set_item_comment(with_camera, "lit");
    history().save_images_changed();
    ASSERT_TRUE(wait_saves_back());
    layer->set_camera(nullptr);
    module->set_limited_region(false, RUzuzVec4<int>(0, 0, 0, 0));
    const unsigned plain = add(0.5f, "plain");
    ASSERT_TRUE(wait_saves_back());

    const std::string header = exrheader(history().get_item(with_camera)->saved_path.get_data());
    EXPECT_NE(header.find("comments (type string): \"lit\""), std::string::npos) << header;
    // Hand-computed: the inverse translation in the last row once transposed;
    // 2 * 50 / 25 and that over the aspect 4 / 8 on the diagonal.
    EXPECT_NE(header.find("worldToCamera (type m44f):\n   (1 0 0 0\n    0 1 0 0\n    0 0 1 0\n    -1 -2 -3 1)"),
              std::string::npos)
        << header;
    // Only the first two rows are compared: 2 * 50 / 25 = 4, and 4 / (4 / 8) = 8.
    EXPECT_NE(header.find("worldToNDC (type m44f):\n   (4 0 0 0\n    0 8 0 0\n"), std::string::npos) << header;
    EXPECT_NE(header.find("R, 16-bit floating-point"), std::string::npos) << header;
    EXPECT_NE(header.find("A, 16-bit floating-point"), std::string::npos) << header;
    // The corners are inclusive: x runs from 2 to 2 + 4 - 1 = 5 and y from 1 to 1 + 2 - 1 = 2. The
    // display window stays the whole canvas.
    EXPECT_NE(header.find("dataWindow (type box2i): (2 1) - (5 2)"), std::string::npos) << header;
    EXPECT_NE(header.find("displayWindow (type box2i): (0 0) - (7 3)"), std::string::npos) << header;
    EXPECT_NE(header.find("pixelAspectRatio (type float): 2"), std::string::npos) << header;

    const std::string plain_path = history().get_item(plain)->saved_path.get_data();
    const std::string plain_header = exrheader(plain_path);
    EXPECT_EQ(plain_header.find("comment"), std::string::npos) << plain_header;
    // "worldTo" covers both matrices, neither of which is written without a camera.
    EXPECT_EQ(plain_header.find("worldTo"), std::string::npos) << plain_header;
    EXPECT_NE(plain_header.find("dataWindow (type box2i): (0 0) - (7 3)"), std::string::npos) << plain_header;

    // Read back by another reader, pixel by pixel against the canvas.
    const std::string info = command_output("oiiotool --info -v '" + plain_path + "'");
    EXPECT_NE(info.find("8 x    4, 4 channel, half openexr"), std::string::npos) << info;
    const std::string dump = command_output("oiiotool --dumpdata '" + plain_path + "'");
    std::istringstream lines(dump);
    std::string line;
    int compared = 0;
    while (std::getline(lines, line)) {
        int x, y;
        float v[4];
        // Six values are two coordinates and four channels. Other lines of the dump yield fewer
        // and are skipped.
        if (std::sscanf(line.c_str(), " Pixel (%d, %d): %f %f %f %f", &x, &y, &v[0], &v[1], &v[2], &v[3]) != 6) continue;
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_NEAR(v[c], expected_pixel(0.5f, 8, x, y, c), 2e-3f) << x << " " << y << " " << c;
        ++compared;
    }
    // 8 x 4 pixels. Without this count a dump in another format would match no line and the test
    // would pass having compared nothing.
    EXPECT_EQ(compared, 32);
}

}  // namespace
