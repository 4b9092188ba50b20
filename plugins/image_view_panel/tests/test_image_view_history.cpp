// The view's image history: finished renders and snapshots stored (or
// not, with the history disabled or suspended), the drop-down while a
// render runs, entries shown, removed and cleared behind their questions,
// dropped items, and an invalid snapshot id forgotten.

#include "image_view_history_test_support.h"
#include "qd_base/testing/core_log_capture.h"

namespace {
// Key codes used to answer the questions: Return confirms the deletion, Escape declines it.
constexpr int kReturn = 65293;
constexpr int kEscape = 65307;
} // namespace

// A maximum size of 0 disables the history. Neither a finished render nor a snapshot may then add
// an entry, and the snapshot id stays 0.
TEST_F(ImageViewHistoryTest, ADisabledHistoryStoresNothingAndItsListIsNeverRebuilt)
{
    history().set_max_history_size(0);
    GuiListButton& list = H::history_list(*view);
    // The item is a marker: rebuilding the list from the history would drop it, so finding it
    // again after a render and a snapshot shows that no rebuild took place.
    list.add_item("kept");
    const std::vector<std::string> before = list_items();
    view->set_image(image);
    ASSERT_TRUE(finished());
    EXPECT_EQ(history().get_item_count(), 0u);
    EXPECT_EQ(H::ids(*view).get_count(), 0u);
    view->take_snapshot();
    EXPECT_EQ(history().get_item_count(), 0u);
    EXPECT_EQ(H::snapshot_id(*view), 0);
    EXPECT_EQ(drawn_list(), before);
    // The next event of the history disables the list.
    list.enable();
    // Clearing a history that is already empty still notifies the view. The list was enabled by
    // hand just before, so the disabled state can only come from that notice.
    history().clear();
    EXPECT_FALSE(list.is_enabled());
}

// Suspending stops the automatic storing of finished renders, not the snapshots a user asks for.
// The single entry at the end is the snapshot, and the view's own id list stays empty because
// snapshots are not listed in it.
TEST_F(ImageViewHistoryTest, ASuspendedHistoryTakesSnapshotsButNoFinishedRenders)
{
    history().suspend(true);
    // The gate keeps the render unfinished until it is opened. It has to exist before the image is
    // set, or the render could run to its end before the snapshot is taken.
    RenderGate gate(*image, 3);
    view->set_image(image);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    ASSERT_TRUE(settled());
    click(H::snapshot_button(*view));
    ASSERT_EQ(history().get_item_count(), 1u);
    const unsigned snapshot = unsigned(H::snapshot_id(*view));
    ASSERT_NE(history().get_item(snapshot), nullptr);
    // A snapshot's name carries the (S) mark after its id: id 5 gives "5 - (S) render.render". A
    // finished render has no mark.
    EXPECT_EQ(name(snapshot), std::to_string(snapshot) + " - (S) render.render");
    gate.open();
    ASSERT_TRUE(finished());
    EXPECT_EQ(history().get_item_count(), 1u);
    EXPECT_EQ(H::ids(*view).get_count(), 0u);
}

// During a render the list starts with an extra "Latest" row for the live image, so a stored entry
// sits one row below its index in the id list. When the render has finished the extra row goes and
// both indices agree again.
TEST_F(ImageViewHistoryTest, WhileComputingLatestComesFirstAndTheNewestStoredRenderIsMarked)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    ASSERT_EQ(H::ids(*view).get_count(), 1u);
    const unsigned first = unsigned(H::ids(*view)[0]);
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{name(first) + " (Latest)"}));

    RecordingImage& other = *make_image("other");
    RenderGate gate(other, 2);
    view->set_image(&other);
    ASSERT_TRUE(view->is_rendering());
    // The mark "(Latest)" stays on the newest stored render while the plain "Latest" row stands
    // for the one still running.
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{"Latest", name(first) + " (Latest)"}));
    EXPECT_EQ(H::history_list(*view).get_selected_item_index(), 0);
    EXPECT_TRUE(H::snapshot_button(*view).is_enabled());
    gate.open();
    ASSERT_TRUE(finished(other));
    // The second render is the newest entry.
    ASSERT_EQ(H::ids(*view).get_count(), 2u);
    // New renders go to the front of the id list, so index 0 is the one just finished.
    const unsigned second = unsigned(H::ids(*view)[0]);
    EXPECT_EQ(name(second), std::to_string(second) + " - other");
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{name(second) + " (Latest)", name(first)}));
    // The snapshot button follows the render: enabled while it runs, disabled once there is
    // nothing unfinished to take.
    EXPECT_FALSE(H::snapshot_button(*view).is_enabled());
}

// The view remembers the id of the running render's snapshot. A further click refreshes that
// entry, and the end of the render resets the id to 0, so a later render cannot overwrite it.
TEST_F(ImageViewHistoryTest, TwoSnapshotsOfOneRenderRefreshOneEntryAndTheFinishedRenderStartsAnother)
{
    RenderGate gate(*image, 2);
    view->set_image(image);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    ASSERT_TRUE(settled());
    click(H::snapshot_button(*view));
    const int snapshot = H::snapshot_id(*view);
    ASSERT_GT(snapshot, 0);
    const ImageCanvas* first = history().get_image_handle(unsigned(snapshot)).get_canvas();
    // A copy: the render goes on filling its own canvas.
    EXPECT_NE(first, view->get_canvas().get_canvas());
    click(H::snapshot_button(*view));
    // The same id and a count still at 1 show that the second click updated the entry instead of
    // adding one.
    EXPECT_EQ(H::snapshot_id(*view), snapshot);
    EXPECT_EQ(history().get_item_count(), 1u);
    gate.open();
    ASSERT_TRUE(finished());
    EXPECT_EQ(H::snapshot_id(*view), 0);
    // The two entries are the snapshot and the finished render.
    EXPECT_EQ(history().get_item_count(), 2u);
    // The snapshot is the history's; the view lists its own render.
    ASSERT_EQ(H::ids(*view).get_count(), 1u);
    EXPECT_NE(H::ids(*view)[0], snapshot);
}

TEST_F(ImageViewHistoryTest, ASnapshotWhoseEntryWentIsForgottenWithAnInfoMessage)
{
    RenderGate gate(*image, 2);
    view->set_image(image);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    ASSERT_TRUE(settled());
    click(H::snapshot_button(*view));
    const int snapshot = H::snapshot_id(*view);
    // Removed directly in the history, so the view goes on holding an id that no longer leads to
    // an entry.
    ASSERT_TRUE(history().remove_image(unsigned(snapshot)));
    // Opened just before the click, so the one message expected belongs to that click.
    CoreLogCapture log;
    click(H::snapshot_button(*view));
    // This click only drops the stale id and reports it; it stores nothing, which is why the count
    // stays at 0.
    EXPECT_EQ(H::snapshot_id(*view), 0);
    EXPECT_EQ(history().get_item_count(), 0u);
    const std::vector<CoreString> infos = log.get_texts(3);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_STREQ(infos[0].get_data(), "ImageView: the current snapshot ID is invalid.\n");
    // The next click starts a new entry.
    click(H::snapshot_button(*view));
    EXPECT_GT(H::snapshot_id(*view), 0);
    EXPECT_EQ(history().get_item_count(), 1u);
}

TEST_F(ImageViewHistoryTest, InSnapshotModeTheLevelBelowFillsTheBucketsNotRenderedYet)
{
    history().set_snapshot_mode(1);
    // From the first level the level below exists; from a raised minimum
    // there is none, and the canvas is taken as it is.
    for (const int minimum : {0, 2}) {
        RecordingImage& rendered = *make_image(minimum == 0 ? "from_below" : "from_minimum");
        // Chosen before the image is set, so that the render starts from this level.
        H::min_quality_list(*view).select_item_index(minimum);
        RenderGate gate(rendered, 2);
        view->set_image(&rendered);
        ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
        ASSERT_TRUE(settled());
        // The history keeps the entries of the earlier pass, so the count is compared with its
        // value just before the click and not with a fixed number.
        const unsigned before = history().get_item_count();
        click(H::snapshot_button(*view));
        ASSERT_EQ(history().get_item_count(), before + 1) << minimum;
        const ImageHandle stored = history().get_image_handle(unsigned(H::snapshot_id(*view)));
        // Needed before the windows are read, because those checks dereference the handle.
        ASSERT_FALSE(stored.is_empty());
        // The stored canvas must be a separate one in both passes, also where it is taken as it
        // is; its windows have to match those of the render.
        EXPECT_NE(stored.get_canvas(), view->get_canvas().get_canvas());
        EXPECT_EQ(stored->get_visible_window(), view->get_canvas()->get_visible_window()) << minimum;
        EXPECT_EQ(stored->get_data_window(), view->get_canvas()->get_data_window()) << minimum;
        gate.open();
        ASSERT_TRUE(finished(rendered));
    }
}

// Each of the three clicks has to leave the snapshot id at 0. The final count of 2 is made up of
// the finished render of the first image and the entry "old", so none of the clicks added
// anything.
TEST_F(ImageViewHistoryTest, SnapshotsAreRefusedWithoutARenderToTake)
{
    // No image; then a finished render shown whole; then a history entry on display.
    click(H::snapshot_button(*view));
    view->set_image(image);
    ASSERT_TRUE(finished());
    click(H::snapshot_button(*view));
    EXPECT_EQ(H::snapshot_id(*view), 0);
    RecordingImage& other = *make_image("other");
    RenderGate gate(other, 2);
    view->set_image(&other);
    ASSERT_TRUE(pump_until([&] { return gate.reached(); }));
    ASSERT_TRUE(settled());
    add_listed_entry("old");
    // A render is running here, yet the display shows an old entry. What is on screen decides, so
    // the click must not take the hidden render.
    ASSERT_TRUE(view->is_showing_history_entry());
    click(H::snapshot_button(*view));
    EXPECT_EQ(H::snapshot_id(*view), 0);
    EXPECT_EQ(history().get_item_count(), 2u);
}

TEST_F(ImageViewHistoryTest, RemovingTheShownEntryShowsTheOneAboveAndTheLastReturnsToTheLiveRender)
{
    const unsigned a = add_listed_entry("a");
    const unsigned b = add_listed_entry("b");
    const unsigned c = add_listed_entry("c");
    // The entry added last stands first and carries the mark, which puts a in row 2.
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{name(c) + " (Latest)", name(b), name(a)}));
    GuiListButton& list = H::history_list(*view);
    list.select_item_index(2);
    ASSERT_EQ(H::shown_id(*view), int(a));
    EXPECT_EQ(display().get_pending_image().get_canvas(), history().get_image_handle(a).get_canvas());

    // No keeps it.
    EXPECT_EQ(answer_question(H::remove_button(*view), kEscape),
              "Remove Current Image From Image History|Do you really want to delete image '" + name(a) +
                  "' from Image History?");
    EXPECT_NE(history().get_item(a), nullptr);
    EXPECT_EQ(H::shown_id(*view), int(a));

    // A returned text that is not empty proves the question was asked. Removing a from row 2 moves
    // the display to row 1, which is b.
    EXPECT_FALSE(answer_question(H::remove_button(*view), kReturn).empty());
    EXPECT_EQ(history().get_item(a), nullptr);
    EXPECT_EQ(H::shown_id(*view), int(b));
    EXPECT_EQ(display().get_pending_image().get_canvas(), history().get_image_handle(b).get_canvas());
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{name(c) + " (Latest)", name(b)}));
    EXPECT_EQ(list.get_selected_item_index(), 1);

    // Showing the newest entry counts as the live display.
    EXPECT_FALSE(answer_question(H::remove_button(*view), kReturn).empty());
    EXPECT_EQ(history().get_item(b), nullptr);
    // After b goes, c in row 0 is shown. The shown id is 0 and not c's id, although the canvas on
    // display is c's.
    EXPECT_EQ(H::shown_id(*view), 0);
    EXPECT_EQ(display().get_pending_image().get_canvas(), history().get_image_handle(c).get_canvas());
    // The last one goes: back to the live render (none bound: an empty display).
    ASSERT_TRUE(history().remove_image(c));
    EXPECT_EQ(H::ids(*view).get_count(), 0u);
    EXPECT_EQ(H::shown_id(*view), 0);
    EXPECT_TRUE(display().get_pending_image().is_empty());
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{"Latest"}));
}

// With an image bound, an emptied history must lead back to that image's own render and not to an
// empty display.
TEST_F(ImageViewHistoryTest, RemovingTheLastEntryWhileShownShowsTheBoundImagesRender)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    const unsigned old = add_listed_entry("old");
    ASSERT_EQ(drawn_list(), (std::vector<std::string>{name(unsigned(H::ids(*view)[0])) + " (Latest)", name(old)}));
    H::history_list(*view).select_item_index(1);
    ASSERT_EQ(H::shown_id(*view), int(old));
    ASSERT_TRUE(view->is_live_display_off());
    const ImageCanvas* live = image->get_image(4, false, nullptr).get_canvas();
    // The old entry has a canvas of its own, so the comparison at the end can tell the live render
    // from it.
    EXPECT_NE(display().get_pending_image().get_canvas(), live);
    // Both go: the live render comes back.
    history().remove_image(old);
    // The id is read after the first removal. The render was at index 0 and the removed entry
    // behind it, so index 0 still names the render.
    history().remove_image(unsigned(H::ids(*view)[0]));
    EXPECT_EQ(H::shown_id(*view), 0);
    EXPECT_EQ(display().get_pending_image().get_canvas(), live);
    // The list is drawn again before the live display is asked about; the returned rows are not
    // needed.
    drawn_list();
    EXPECT_FALSE(view->is_live_display_off());
}

// Clearing during a render empties the history but leaves the view's id list as it was. An id
// without an entry gets no row, so two ids remain while the list shows just "Latest". Code that
// walks the ids must therefore expect some to lead nowhere.
TEST_F(ImageViewHistoryTest, ClearingWhileComputingKeepsTheIdsAndTheGoneEntriesLeaveTheList)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    const unsigned old = add_listed_entry("old");
    ASSERT_EQ(H::ids(*view).get_count(), 2u);
    // Copied, because the view's list changes later and the comparison needs the ids from before
    // the clearing.
    const std::vector<int> ids = {H::ids(*view)[0], H::ids(*view)[1]};
    RecordingImage& other = *make_image("other");
    RenderGate gate(other, 2);
    view->set_image(&other);
    ASSERT_TRUE(view->is_rendering());
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{"Latest", name(unsigned(ids[0])) + " (Latest)", name(old)}));

    EXPECT_EQ(answer_question(H::clear_button(*view), kEscape),
              "Clear Image History|Do you really want to delete all Image History images?");
    // Declining with Escape keeps both entries.
    EXPECT_EQ(history().get_item_count(), 2u);
    EXPECT_FALSE(answer_question(H::clear_button(*view), kReturn).empty());
    EXPECT_EQ(history().get_item_count(), 0u);
    ASSERT_EQ(H::ids(*view).get_count(), 2u);
    EXPECT_EQ(H::ids(*view)[0], ids[0]);
    EXPECT_EQ(H::ids(*view)[1], ids[1]);
    EXPECT_EQ(H::shown_id(*view), 0);
    EXPECT_EQ(drawn_list(), (std::vector<std::string>{"Latest"}));
    gate.open();
    ASSERT_TRUE(finished(other));

    // The finished render is the newest; not computing, the list empties with the history.
    ASSERT_EQ(history().get_item_count(), 1u);
    // The finished render takes index 0, in front of whatever ids were left over.
    EXPECT_EQ(H::ids(*view)[0], int(history().get_item_by_index(0)->id));
    history().clear();
    EXPECT_EQ(H::ids(*view).get_count(), 0u);
    EXPECT_FALSE(H::clear_button(*view).is_enabled());
    // The display falls back to the bound image's render, so clearing the history does not blank
    // the view.
    EXPECT_EQ(display().get_pending_image().get_canvas(), other.get_image(4, false, nullptr).get_canvas());
}

TEST_F(ImageViewHistoryTest, ADroppedItemIsListedAfterTheNewestRenderAndOnlySelectedOnceListed)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    const unsigned first = add_listed_entry("first");
    const unsigned second = add_listed_entry("second");
    // Adding a listed entry also shows it, so the one added last is on display.
    EXPECT_EQ(H::shown_id(*view), int(second));
    const std::vector<std::string> listed = {name(unsigned(H::ids(*view)[0])) + " (Latest)", name(second), name(first)};
    EXPECT_EQ(drawn_list(), listed);
    // Listed already: selected and shown, the list unchanged.
    view->show_history_item(*history().get_item(first));
    // Still three ids: showing an item that is already listed must not insert it a second time.
    EXPECT_EQ(H::ids(*view).get_count(), 3u);
    EXPECT_EQ(H::history_list(*view).get_selected_item_index(), 2);
    EXPECT_EQ(H::shown_id(*view), int(first));
    EXPECT_EQ(display().get_pending_image().get_canvas(), history().get_image_handle(first).get_canvas());
    EXPECT_EQ(drawn_list(), listed);
    // An id the history lost does not shift the selection.
    const unsigned gone = add_listed_entry("gone");
    ASSERT_TRUE(history().remove_image(gone));
    // Puts the dead id back by hand, so the ids are render, gone, second, first while the rows are
    // render, second, first. The entry second has id index 2 but row 1; using the id index as the
    // row would select first.
    H::ids(*view).insert(int(gone), 1);
    // Moves the selection away first, so that the row found afterwards was chosen by the call
    // under test.
    H::history_list(*view).select_item_index(0);
    view->show_history_item(*history().get_item(second));
    EXPECT_EQ(H::shown_id(*view), int(second));
    // The name is compared because the row and the shown id could disagree if the selection had
    // shifted.
    EXPECT_EQ(std::string(H::history_list(*view).get_selected_item_name().get_data()), name(second));
}

// Row 0 holds the newest render and counts as the live display, so selecting it gives the shown id
// 0 and turns the live display on again.
TEST_F(ImageViewHistoryTest, PageKeysAndTheListShowEntriesAndTheLiveRender)
{
    view->set_image(image);
    ASSERT_TRUE(finished());
    const unsigned old = add_listed_entry("old");
    drawn_list();
    view->select_history_index(0);
    EXPECT_EQ(H::shown_id(*view), 0);
    EXPECT_FALSE(view->is_live_display_off());
    EXPECT_EQ(display().get_pending_image().get_canvas(), image->get_image(4, false, nullptr).get_canvas());
    // With two rows the last index is 1, so 7 leads to the old entry.
    view->select_history_index(7);  // clamped to the last
    EXPECT_EQ(H::shown_id(*view), int(old));
    EXPECT_TRUE(view->is_live_display_off());
    // An entry on display does not by itself make this check fail.
    EXPECT_TRUE(view->check_tool_allowed(false));
}
