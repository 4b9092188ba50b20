// The resource view widget: its toolbar and columns, rebuilds on the
// manager's events, the Path column's sort cycle, the memory and highlight
// passes driven through their timer callbacks with a stepping clock, clear
// and reload (the deferred unload's replay after the view or the resource
// went), selection both ways, the Delete key, and the panel on screen.
#include "resource_view_test_support.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "qd_application/app_selection.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "resource_view_panel/resource_view_panel_module.h"

namespace {

// Built from pointer and length, so a comparison covers the whole text and gtest prints it
// readably when a check fails.
std::string str(const CoreString& text) { return std::string(text.get_data(), text.get_length()); }

// Two resources and three requesters: "tex" is held by a and b, "cache" by a plain user that
// belongs to no object. The checks separate what gets a row from what is merely counted and
// measured.
TEST_F(ResourceViewTest, ShowListsRowsWithTheirCellsAndCounts)
{
    OfObject* a = add("a");
    OfObject* b = add("b", "Other");
    request(a, "tex", 2 << 20, "diffuse");
    request(b, "tex");
    PlainUser lone;
    // Ten bytes, small on purpose: they show up in the exact ratio of the memory bar but make no
    // visible difference to a rounded size.
    request_plain(lone, "cache")->set_data(new SizedData(10));
    ResourceView& view = make_view();
    view.show();
    const GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    ASSERT_EQ(sheet.get_column_count(), 5u);
    const char* titles[] = {"Path", "Class", "Tag", "Size", "Requester Count"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(str(sheet.get_column_title(c)), titles[c]);
        EXPECT_EQ(sheet.get_column_sort_type(c), c);
    }
    // One row, not two: "cache" has no object to name in the Path column, so it is left out of the
    // list, while the labels and the memory bar below still include it.
    ASSERT_EQ(sheet.get_row_count(), 1u);
    // The show's own memory pass measured the row.
    const std::vector<std::string> cells = {text(view, 0, 0), text(view, 0, 1), text(view, 0, 2),
                                            text(view, 0, 4), text(view, 0, 5)};
    // Cell 5, the shared state, can be read from the row although the sheet shows five columns, 0
    // to 4. The size, cell 3, is checked apart because its text depends on the unit settings.
    EXPECT_EQ(cells, (std::vector<std::string>{"project://a", "Thing", "diffuse", "2", "Yes"}));
    EXPECT_EQ(text(view, 0, 3), str(app().get_units().get_value_with_unit_from_value(2.0, "memory", 3)));
    EXPECT_EQ(str(view.get_resource_label().get_text()), "Resource count: 2");
    EXPECT_EQ(str(view.get_requester_label().get_text()), "Requester count: 3");
    // Memory in use over what it would be if each requester held its own copy. "tex" is 2 MiB once
    // but 4 MiB for two requesters, and "cache" adds 10 bytes to both sides, so the bar stands
    // just above one half.
    EXPECT_EQ(view.get_memory_bar().get_progress(), (2.0 + 10.0 / 1048576.0) / (4.0 + 10.0 / 1048576.0));
    // Clear and Reload work on selected rows and nothing is selected yet; Clear All needs no
    // selection.
    EXPECT_FALSE(view.get_clear_button().is_enabled());
    EXPECT_FALSE(view.get_reload_button().is_enabled());
    EXPECT_TRUE(view.get_clear_all_button().is_enabled());
    EXPECT_TRUE(view.get_hide_empty_button().get_value());
}

// "tex" is held by two objects of the same class and "mesh" by two of different classes, so the
// expanded list holds a pair with equal class cells and a pair with different ones.
TEST_F(ResourceViewTest, ShowSharedAddsTheSharedColumnAndOneRowPerRequester)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c", "Other");
    request(a, "tex");
    request(b, "tex");
    request(a, "mesh");
    request(c, "mesh");
    ResourceView& view = make_view();
    view.show();
    // Collapsed, each resource has one row named after its first requester, which is a for both.
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://a", "project://a"}));
    GuiCheckButton& shared = view.get_show_shared_button();
    shared.set_value(true);
    // The raised event stands in for the user's click; setting the value comes first so that the
    // handler finds the new state.
    shared.raise_event(GuiEvents::s_check_button_click);
    const GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    ASSERT_EQ(sheet.get_column_count(), 6u);
    EXPECT_EQ(str(sheet.get_column_title(5)), "Shared");
    EXPECT_EQ(sheet.get_column_sort_type(5), RESOURCE_SORT_SHARED);
    // The rows of one resource stay together, in the order the requests were made: tex for a and
    // b, then mesh for a and c.
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://a", "project://b", "project://a", "project://c"}));
    // The class matches only where both requesters are of one class.
    EXPECT_EQ(text(view, 0, 1), text(view, 1, 1));
    EXPECT_NE(text(view, 2, 1), text(view, 3, 1));
    EXPECT_EQ(text(view, 1, 5), "Yes");
    shared.set_value(false);
    shared.raise_event(GuiEvents::s_check_button_click);
    // Switching back must drop the extra column as well as fold the four rows into two.
    EXPECT_EQ(sheet.get_column_count(), 5u);
    EXPECT_EQ(sheet.get_row_count(), 2u);
}

TEST_F(ResourceViewTest, EmptyResourcesShowDisabledWhenNotHidden)
{
    OfObject* a = add("a");
    // Clearing drops the data while the request stays, so the manager still knows the resource but
    // it has nothing in it.
    request(a, "tex")->clear();
    ResourceView& view = make_view();
    view.show();
    // Hiding empty resources is the default, so the row is missing until the button is switched
    // off.
    EXPECT_EQ(view.get_spreadsheet().get_row_count(), 0u);
    GuiCheckButton& hide = view.get_hide_empty_button();
    hide.set_value(false);
    hide.raise_event(GuiEvents::s_check_button_click);
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 1u);
    // All six cells are checked, the one behind the hidden Shared column included.
    for (unsigned c = 0; c < 6; ++c) EXPECT_FALSE(row(view, 0).get_cell(c)->is_enabled()) << c;
    EXPECT_EQ(text(view, 0, 2), "");
    // Nothing to measure: the size stays unknown.
    EXPECT_EQ(text(view, 0, 3), str(app().get_units().get_value_with_unit_from_value(0.0, "memory", 3)));
}

TEST_F(ResourceViewTest, SizeShowsADashUntilAPassFillsIt)
{
    // Two resources of 1 MiB and a clock that jumps 17 ms per read, past the 16 ms slice: the
    // first pass measures row 0 and stops, which leaves row 1 to show the dash.
    OfObject* a = add("a");
    request(a, "tex", 1 << 20);
    ResourceView& view = make_view();
    // Every read is past the slice: the show's pass stops after one row.
    view.set_clocks(std::make_unique<StepClock>(17), std::make_unique<StepClock>(17));
    request(a, "mesh", 1 << 20);
    view.show();
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 2u);
    EXPECT_NE(text(view, 0, 3), "-");
    EXPECT_EQ(text(view, 1, 3), "-");
    // The unfinished pass must have armed its timer, or row 1 would keep its dash for good.
    EXPECT_TRUE(app().is_timer_pending(&ResourceView::on_memory_timer, &view));
    // Calling the callback by hand runs the second slice without waiting for real time.
    ResourceView::on_memory_timer(&view);
    EXPECT_NE(text(view, 1, 3), "-");
}

// Volumes and texture caches pass 4 GiB: such a resource is shown, totalled
// and sorted by its whole size, never by what its lower 32 bits hold.
TEST_F(ResourceViewTest, ResourcesOf4GiBAndMoreKeepTheirWholeSize)
{
    // Listed from largest to smallest, apart from the order of the names. Cut to 32 bits, d (64
    // GiB) and b (4 GiB) would both read 0 and c would read 1024, the same as e, so a narrowed
    // size breaks the order as well as the text.
    struct Case {
        const char* object;
        unsigned long long bytes;
    } cases[] = {{"d", 1ull << 36}, {"c", (1ull << 32) + 1024}, {"b", 1ull << 32}, {"a", (1ull << 32) - 1},
                 {"e", 1024}};
    double total = 0.0;
    for (const Case& test : cases) {
        ResourceObject* resource = request(add(test.object), test.object, test.bytes);
        // The 32-bit getter stops at its largest value instead of wrapping: 2^36 gives 0xFFFFFFFF,
        // not 0. The case one byte below 4 GiB gives the same number as its true size.
        EXPECT_EQ(resource->get_data_memory_size(), test.bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : test.bytes)
            << test.object;
        total += double(test.bytes) / 1048576.0;
    }
    ResourceView& view = make_view();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    // The first request for a new sort column starts ascending, which the order of 1 confirms.
    sheet.set_sort_type(RESOURCE_SORT_SIZE);
    ASSERT_EQ(sheet.get_sort_order(), 1);
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://e", "project://a", "project://b", "project://c",
                                                         "project://d"}));
    for (unsigned i = 0; i < sheet.get_row_count(); ++i) {
        // The table runs from large to small and the sheet now from small to large, so row 0
        // matches cases[4], the 1024 bytes of e, and row 4 matches cases[0].
        const Case& test = cases[4 - i];
        EXPECT_EQ(text(view, i, 3),
                  str(app().get_units().get_value_with_unit_from_value(double(test.bytes) / 1048576.0, "memory", 3)))
            << test.object;
    }
    // The largest case once more as a plain number: 2^36 bytes over 2^20 is 65536 MiB. This does
    // not lean on the division used in the loop.
    EXPECT_EQ(text(view, 4, 3), str(app().get_units().get_value_with_unit_from_value(65536.0, "memory", 3)));
    // Asking for the same column again turns the order round.
    sheet.set_sort_type(RESOURCE_SORT_SIZE);
    ASSERT_EQ(sheet.get_sort_order(), -1);
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://d", "project://c", "project://b", "project://a",
                                                         "project://e"}));

    CoreArray<ResourceObject*> resources;
    manager().get_resources(resources);
    const ResourceViewMemory memory = ResourceViewRows::get_memory(resources);
    // Exact comparison of doubles holds here: each size is a multiple of 2^-20 MiB and the total
    // is below 2^17 MiB, which fits well within a double's 53 bits, so the order of adding cannot
    // change the result.
    EXPECT_EQ(memory.used, total);
    EXPECT_EQ(memory.unshared, total);
    // With one requester per resource nothing is shared, so both totals agree and the ratio is
    // exactly 1.
    EXPECT_EQ(view.get_memory_bar().get_progress(), 1.0);
}

TEST_F(ResourceViewTest, PathColumnCyclesNameColourAndUnsorted)
{
    OfObject* a = add("a");
    request(a, "tex");
    ResourceView& view = make_view();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    EventLog events;
    events.listen(sheet, {GuiEvents::s_spreadsheet_column_sort_changed});
    // Sort type and order expected after each request on the Path column: by name up and down, by
    // colour up and down, then back to type 0 with order 0, which means unsorted.
    struct Step {
        int type, order;
    } steps[] = {{0, 1}, {0, -1}, {6, 1}, {6, -1}, {0, 0}};
    for (const Step& step : steps) {
        // The argument is the Path column's own sort type each time; moving on to the colour sort
        // and back is the sheet's work, driven by its current state.
        sheet.set_sort_type(sheet.get_column_sort_type(0));
        EXPECT_EQ(sheet.get_sort_type(), step.type);
        EXPECT_EQ(sheet.get_sort_order(), step.order);
        // Raw columns count from 1 here, and raw column 1 carries the Path indicator. The others
        // must stay without one through the whole cycle.
        for (int raw = 1; raw <= 5; ++raw) {
            const GuiImage* indicator = sheet.get_sort_indicator(raw);
            // The colour sort has sideways triangles, left for descending and right for ascending,
            // so that it can be told from the name sort; the name sort need only show some
            // indicator.
            if (step.type == 6 && raw == 1)
                EXPECT_EQ(indicator, step.order == -1 ? &GuiResource::small_left_triangle()
                                                      : &GuiResource::small_right_triangle());
            else if (step.order == 0 || raw != 1)
                EXPECT_EQ(indicator, nullptr) << raw;
            else
                EXPECT_NE(indicator, nullptr);
        }
    }
    // A lower bound, one event for each of the five steps; further events for a step are allowed.
    EXPECT_GE(events.count(GuiEvents::s_spreadsheet_column_sort_changed), 5);
    // Another column: 1, -1, 0.
    for (const int order : {1, -1, 0}) {
        // Without a colour step the cycle is three long, and when it ends unsorted the sort type
        // still names this column, whereas the Path column goes back to type 0.
        sheet.set_sort_type(RESOURCE_SORT_SIZE);
        EXPECT_EQ(sheet.get_sort_type(), RESOURCE_SORT_SIZE);
        EXPECT_EQ(sheet.get_sort_order(), order);
    }
    // Only the Path column keeps room at its right for the colour indicator; column 2 is the
    // contrast.
    EXPECT_EQ(sheet.get_column_right_margin(1), GuiItemDraw::get_color_indicator_width(sheet));
    EXPECT_EQ(sheet.get_column_right_margin(2), 0);
}

// Follows a change through its three stations: the manager's event sets a flag, widget_update
// turns the flag into a timer, and the timer's callback rebuilds the rows.
TEST_F(ResourceViewTest, ManagerEventsRebuildFromATimerAndUnknownResourcesAreLogged)
{
    ResourceView& view = make_view();
    view.show();
    const char* events[] = {ResourceManager::s_event_add_resource, ResourceManager::s_event_update_resource,
                            ResourceManager::s_event_remove_resource};
    {
        // Raised with no resource recorded: a warning each, nothing else.
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        for (const char* event : events) manager().raise_event(event);
        const std::vector<CoreString> texts = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        std::vector<std::string> lines;
        for (const CoreString& text : texts) lines.push_back(str(text));
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"ResourceView::on_add_resource(): unknown resource!\n",
                                            "ResourceView::on_update_resource(): unknown resource!\n",
                                            "ResourceView::on_remove_resource(): unknown resource!\n"}));
        EXPECT_EQ(log.get_count(), 3u);
    }
    {
        // The same events again, captured at error level: an unknown resource must not be reported
        // as an error.
        CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
        for (const char* event : events) manager().raise_event(event);
        EXPECT_EQ(log.get_count(), 0u);
    }
    // Events about unknown resources must not cost a rebuild.
    EXPECT_FALSE(view.is_rebuild_pending());
    OfObject* a = add("a");
    request(a, "tex");
    // A real request raises the flag, but the rows are still the old ones, since nothing may
    // rebuild from inside the manager's event.
    EXPECT_TRUE(view.is_rebuild_pending());
    EXPECT_EQ(view.get_spreadsheet().get_row_count(), 0u);
    // Hands the request over to the timer and lowers the flag, so that a later event can ask
    // again.
    view.widget_update();
    EXPECT_FALSE(view.is_rebuild_pending());
    ASSERT_TRUE(app().is_timer_pending(&ResourceView::on_refresh_timer, &view));
    ResourceView::on_refresh_timer(&view);
    EXPECT_EQ(view.get_spreadsheet().get_row_count(), 1u);
    EXPECT_EQ(str(view.get_resource_label().get_text()), "Resource count: 1");
}

// Render threads request and drop resources the view lists while the view
// rebuilds, counts and highlights: the view reads the requesters under the
// manager's lock, and the manager's events, which come on those threads,
// only ask for a rebuild (ThreadSanitizer saw the lists read while they
// changed, and the flag written from both sides).
TEST_F(ResourceViewTest, RequestsMadeAndDroppedOnOtherThreadsDuringPasses)
{
    // Object a keeps both resources for the whole test. The threads thus add and remove requesters
    // but never the last one, and the resources stay in the manager.
    OfObject* a = add("a");
    OfObject* b = add("b", "Other");
    request(a, "tex");
    request(a, "geo");
    PlainUser plain;
    ResourceView& view = make_view();
    view.show();
    ASSERT_EQ(row_names(view), (std::vector<std::string>{"project://a", "project://a"}));
    CoreVector<OfItem*> selection;
    selection.add(a);

    const CoreString keys[2] = {CoreString("tex"), CoreString("geo")};
    constexpr int kRounds = 200;
    // Each thread takes one off after its last unlink, so at zero neither has a call to the
    // manager left to make.
    std::atomic<int> running{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // One thread links as an object's module and the other as a plain user, so both
                // kinds of requester come and go under the view.
                ResourceUser& user = t == 0 ? static_cast<ResourceUser&>(module(b)) : plain;
                ResourceConnection connection = manager().link(user, keys[i % 2], CoreBasicArray<CoreString>());
                manager().unlink(connection, false);
            }
            running.fetch_sub(1);
        });
    }
    int passes = 0;
    // The body runs on the test's own thread and calls the passes directly, without timers, to fit
    // as many as possible beside the requests.
    while (running.load() > 0) {
        view.rebuild();
        view.update_counts();
        view.update_memory_bar();
        view.set_selection(selection);
        view.highlight_selection();
        ++passes;
    }
    for (std::thread& thread : threads) thread.join();
    // Guards against an empty run: with no pass made while the threads were at work, the checks
    // after it would prove nothing.
    EXPECT_GT(passes, 0);
    // The loop never calls widget_update, which is what lowers the flag, so the request made by
    // the events is still waiting.
    EXPECT_TRUE(view.is_rebuild_pending());
    // The last pass in the loop may have caught a passing requester, so the rows and counts are
    // brought up to date after the join before they are compared.
    view.rebuild();
    view.update_counts();
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://a", "project://a"}));
    // Just the two requests of a remain, one each on "tex" and "geo"; a higher count would mean
    // that a thread's request was left behind.
    EXPECT_EQ(str(view.get_requester_label().get_text()), "Requester count: 2");
    EXPECT_EQ(manager().resource_exists("tex")->get_requester_count(), 1u);
}

// A render thread makes and gives back a resource the view lists while the
// view rebuilds, its cells are read and its passes run: the removal reaches
// the rows on the GUI thread, by the rebuild it asks for (the rows were
// emptied on the removing thread), and until then a row whose resource left
// reads it as gone (the cells read the freed resource, without the lock).
TEST_F(ResourceViewTest, ResourcesRemovedOnAnotherThreadDuringPasses)
{
    OfObject* a = add("a");
    OfObject* b = add("b", "Other");
    request(a, "tex");
    ResourceView& view = make_view();
    // The resource of the other thread has no data.
    view.get_hide_empty_button().set_value(false);
    view.show();
    CoreVector<OfItem*> selection;
    // The selection is the object whose resource comes and goes, so the highlight pass has to look
    // at the very row that is changing.
    selection.add(b);
    const CoreString key("tmp");
    // The text itself is not checked inside the loop; the point is to read every cell while the
    // resource behind it may be leaving.
    auto read_cells = [&] {
        const GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
        std::string all;
        // The row count holds still during the loop, because rows change in a rebuild and rebuilds
        // run on this same thread.
        for (unsigned i = 0; i < sheet.get_row_count(); ++i)
            for (unsigned c = 0; c < 6; ++c) all += text(view, i, c);
        return all;
    };

    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        for (int i = 0; i < kRounds; ++i) {
            ResourceConnection connection = manager().link(module(b), key, CoreBasicArray<CoreString>());
            // The last requester: the resource leaves the manager and is freed.
            manager().unlink(connection, true);
        }
        // Set after the last unlink, so when the main loop sees it no removal is left to come.
        done.store(true);
    });
    int passes = 0;
    while (!done.load()) {
        view.rebuild();
        read_cells();
        view.update_memory_information();
        view.set_selection(selection);
        view.highlight_selection();
        ++passes;
    }
    thread.join();
    EXPECT_GT(passes, 0);
    // Each link was undone, so the key is free again for the single, ordered removal that follows.
    EXPECT_EQ(manager().resource_exists(key), nullptr);

    // Listed, then removed on another thread: the row stays, read as gone,
    // until the rebuild the removal asked for.
    ResourceConnection connection = manager().link(module(b), key, CoreBasicArray<CoreString>());
    view.rebuild();
    std::vector<std::string> names = row_names(view);
    ASSERT_EQ(names.size(), 2u);
    // The test does not rely on which row comes first: it finds b's row by name, and with two rows
    // the other index is 1 minus that one.
    const unsigned gone = names[0] == "project://b" ? 0u : 1u, kept = 1u - gone;
    ASSERT_EQ(names[gone], "project://b");
    EXPECT_EQ(text(view, gone, 4), "1");
    // Joined at once: the removal happens on another thread, yet is over before the checks begin,
    // so their results do not depend on timing.
    std::thread([&] { manager().unlink(connection, true); }).join();
    ASSERT_EQ(manager().resource_exists(key), nullptr);
    EXPECT_TRUE(view.is_rebuild_pending());
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 2u);
    // The row itself survives and answers with no resource; its cells fall back to an empty tag,
    // no requesters and not shared.
    EXPECT_EQ(row(view, gone).get_resource(), nullptr);
    EXPECT_EQ(text(view, gone, 2), "");
    EXPECT_EQ(text(view, gone, 4), "0");
    EXPECT_EQ(text(view, gone, 5), "No");
    // The neighbouring row still leads to its living resource, so the loss is confined to one row.
    EXPECT_EQ(row(view, kept).get_resource(), manager().resource_exists("tex"));
    EXPECT_EQ(text(view, kept, 4), "1");
    // The same route as for an added resource: the flag becomes a timer and the timer's callback
    // drops the row.
    view.widget_update();
    ASSERT_TRUE(app().is_timer_pending(&ResourceView::on_refresh_timer, &view));
    ResourceView::on_refresh_timer(&view);
    EXPECT_EQ(row_names(view), (std::vector<std::string>{"project://a"}));
}

// 100 000 rows of one module's resources.
class ResourceViewPassTest : public ResourceViewTest {
protected:
    // Each index gives a key of its own, hence a resource and a row of its own, all held by one
    // object. Selecting that object therefore highlights every row.
    void fill(const unsigned& count)
    {
        OfObject* owner = add("owner");
        for (unsigned i = 0; i < count; ++i) {
            CoreString key("r");
            key += i;
            link_module(owner, key, 1024);
        }
    }
};

TEST_F(ResourceViewPassTest, MemoryPassYieldsEverySliceAndFillsEverySize)
{
    const unsigned count = 100000;
    fill(count);
    ResourceView& view = make_view();
    // Counts the clock reads of the memory pass. A row costs one read at 1 ms, so the number also
    // says how many rows a slice measured.
    int reads = 0;
    view.set_clocks(std::make_unique<StepClock>(1, &reads), std::make_unique<StepClock>(1));
    view.show();  // the rebuild runs the first slice
    const GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    ASSERT_EQ(sheet.get_row_count(), count);
    // Starts at 1 because the slice run by the show is already done.
    int slices = 1;
    bool status_seen = false;
    while (app().is_timer_pending(&ResourceView::on_memory_timer, &view)) {
        // 17 reads of 1 ms each pass the 16 ms budget. The slice that ends
        // the rows on screen (100) has its 15 last, then the budget starts
        // again for the rest: 32.
        ASSERT_EQ(reads, slices == 6 ? 32 : 17) << slices;
        reads = 0;
        if (view.get_status_bar().is_shown()) {
            status_seen = true;
            EXPECT_EQ(str(view.get_status_bar().get_text()), "Updating Memory Information");
            // Divided as floats and then widened, as an exact comparison requires: a division in
            // doubles would give slightly different values.
            EXPECT_EQ(view.get_status_bar().get_progress(), double(float(view.get_memory_cursor()) / float(count)));
        }
        // Taken off before the callback is called by hand, so that a timer found pending at the
        // next check was armed by this slice. Otherwise the loop would not see the pass end.
        app().remove_timer(&ResourceView::on_memory_timer, &view);
        ResourceView::on_memory_timer(&view);
        ++slices;
        // Stops a pass that never finishes; the expected number is 5882.
        ASSERT_LT(slices, 10000);
    }
    EXPECT_TRUE(status_seen);
    // Six slices cover 117 rows and the rest go 17 at a time, rounded up: (99883 + 16) / 17 is
    // 5876, so 5882 in all. The last slice has 8 rows, and the loop ends before its reads are
    // compared with 17.
    EXPECT_EQ(slices, 6 + int((count - 117 + 16) / 17));
    for (unsigned i = 0; i < count; ++i) ASSERT_FALSE(row(view, i).needs_memory()) << i;
    EXPECT_TRUE(view.get_status_bar().is_hidden());
    EXPECT_EQ(str(view.get_status_bar().get_text()), "");
}

TEST_F(ResourceViewPassTest, OneSliceShowsNoStatus)
{
    // Ten rows at 1 ms a read stay below the 17 that use up a slice, so both passes finish at the
    // first go.
    fill(10);
    ResourceView& view = make_view();
    view.set_clocks(std::make_unique<StepClock>(1), std::make_unique<StepClock>(1));
    view.set_selection({});
    view.show();
    EXPECT_FALSE(app().is_timer_pending(&ResourceView::on_memory_timer, &view));
    // The selection is empty, and the pass must end without arming its timer again or bringing up
    // the status bar.
    ResourceView::on_highlight_timer(&view);
    EXPECT_FALSE(app().is_timer_pending(&ResourceView::on_highlight_timer, &view));
    EXPECT_TRUE(view.get_status_bar().is_hidden());
    EXPECT_EQ(str(view.get_status_bar().get_text()), "");
}

TEST_F(ResourceViewPassTest, HighlightPassReportsItsProgressPastOneSlice)
{
    fill(100);
    ResourceView& view = make_view();
    // The stepping clock is given to the highlight pass, the second argument, as it alone is
    // measured here.
    view.set_clocks(nullptr, std::make_unique<StepClock>(1));
    view.show();
    CoreVector<OfItem*> items;
    // The object made by fill, looked up by its path; it holds all 100 rows.
    items.add(app().get_factory().get_object("project://owner"));
    ASSERT_NE(items[0], nullptr);
    view.set_selection(items);
    ResourceView::on_highlight_timer(&view);
    EXPECT_TRUE(app().is_timer_pending(&ResourceView::on_highlight_timer, &view));
    EXPECT_TRUE(view.get_status_bar().is_shown());
    EXPECT_EQ(str(view.get_status_bar().get_text()), "Highlight Loading");
    // The first slice did 17 of the 100 rows. The float division is deliberate, since 17.0f /
    // 100.0f widened is not the double 0.17.
    EXPECT_EQ(view.get_status_bar().get_progress(), double(17.0f / 100.0f));
    int slices = 1;
    // The limit of 100 keeps a pass that re-arms itself for ever from hanging the test.
    while (app().is_timer_pending(&ResourceView::on_highlight_timer, &view) && slices < 100) {
        app().remove_timer(&ResourceView::on_highlight_timer, &view);
        ResourceView::on_highlight_timer(&view);
        ++slices;
    }
    // Five slices of 17 make 85 rows and a sixth does the last 15.
    EXPECT_EQ(slices, 6);
    EXPECT_TRUE(view.get_status_bar().is_hidden());
    CoreVector<int> highlighted;
    view.get_spreadsheet().get_highlighted_row(highlighted);
    EXPECT_EQ(highlighted.get_count(), 100u);
    int column = -1, cursor = -1;
    view.get_spreadsheet().get_cursor_position(column, cursor);
    // The cursor goes to the first highlighted row, not to the last one reached.
    EXPECT_EQ(cursor, 0);
}

TEST_F(ResourceViewPassTest, CallbacksOfADestroyedViewDoNothing)
{
    fill(3);
    ResourceView* view = &make_view();
    view->show();
    // Work is left outstanding on purpose before the view goes, so there is something that could
    // still call back into it.
    view->request_memory_pass();
    view->widget_update();
    view->destroy();
    // The view is freed by the pumped deletions, not by destroy itself, so the checks must come
    // after this.
    ASSERT_TRUE(pump_deletions());
    // The address is only looked up here, not followed, so asking about a view that is gone is
    // allowed.
    EXPECT_FALSE(ResourceView::is_live(view));
    // Under AddressSanitizer a use of the freed view would fail here.
    ResourceView::on_memory_timer(view);
    ResourceView::on_highlight_timer(view);
    ResourceView::on_refresh_timer(view);
    // Also lets the timers still queued run, beside the callbacks called directly above.
    app().fire_pending_timers();
}

TEST_F(ResourceViewTest, SelectionElsewhereHighlightsRowsAndMovesTheCursorOnce)
{
    // Rows in order are "first" (b), "second" (a and b) and "third" (a), so selecting a must mark
    // rows 1 and 2 and leave row 0 alone.
    OfObject* a = add("a");
    OfObject* b = add("b");
    request(b, "first");
    request(a, "second");
    request(b, "second");
    request(a, "third");
    ResourceView& view = make_view();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    CoreVector<OfItem*> items;
    items.add(a);
    view.set_selection(items);
    // Setting the selection only asks for the pass; the highlights change when the timer's
    // callback runs.
    EXPECT_TRUE(view.is_highlight_pending());
    ResourceView::on_highlight_timer(&view);
    CoreVector<int> highlighted;
    sheet.get_highlighted_row(highlighted);
    EXPECT_EQ(std::vector<int>(highlighted.begin(), highlighted.end()), (std::vector<int>{1, 2}));
    int column = -1, cursor = -1;
    sheet.get_cursor_position(column, cursor);
    // Row 1 is the first highlighted one, so the cursor moves there to bring it into view.
    EXPECT_EQ(cursor, 1);
    // The first highlighted row already selected: the cursor stays.
    sheet.set_cursor_position(0, 0);
    sheet.set_selection_row(1, true);
    // The same objects again, but now the cursor was put on row 0 and row 1 is selected, which
    // tells a kept cursor from one moved again.
    view.set_selection(items);
    ResourceView::on_highlight_timer(&view);
    sheet.get_cursor_position(column, cursor);
    EXPECT_EQ(cursor, 0);
}

TEST_F(ResourceViewTest, SelectionInTheViewSelectsTheObjectsWithoutMovingTheCursor)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    // Row 0, "first", belongs to both objects and row 1, "second", to b alone.
    request(a, "first");
    request(b, "first");
    request(b, "second");
    ResourceView& view = make_view();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    sheet.set_cursor_position(0, 0);
    sheet.set_selection_row(0, true);
    // Changing the sheet's selection from code does not go through the mouse handling, so the
    // event that tells the view is raised by hand.
    sheet.raise_event(GuiEvents::s_spreadsheet_cursor_enter_cell);
    EXPECT_TRUE(view.get_clear_button().is_enabled());
    EXPECT_TRUE(view.get_reload_button().is_enabled());
    const CoreVector<OfItem*>& selected = viewport->get_active_selection();
    // One selected row selects every object that requests its resource, here a and b, in the order
    // of their requests.
    EXPECT_EQ(std::vector<OfItem*>(selected.begin(), selected.end()), (std::vector<OfItem*>{a, b}));
    EXPECT_EQ(view.get_saved_selection().get_count(), 2u);
    ResourceView::on_highlight_timer(&view);
    CoreVector<int> highlighted;
    sheet.get_highlighted_row(highlighted);
    // The selection comes back as highlights: row 0 for a and b, and row 1 too, since b also holds
    // "second".
    EXPECT_EQ(highlighted.get_count(), 2u);
    int column = -1, cursor = -1;
    sheet.get_cursor_position(column, cursor);
    // The first highlighted row is the one the user picked, so the list must not jump under the
    // pointer.
    EXPECT_EQ(cursor, 0);
    // Nothing selected: Clear and Reload go grey.
    sheet.unselect_all(false);
    sheet.raise_event(GuiEvents::s_spreadsheet_cursor_enter_cell);
    EXPECT_FALSE(view.get_clear_button().is_enabled());
    EXPECT_FALSE(view.get_reload_button().is_enabled());
}

TEST_F(ResourceViewTest, ReloadRefreshesOnlyModifiedTrackedFiles)
{
    CoreTempFolder folder("resource_view");
    const std::string path = folder.get_file("image.tx");
    std::ofstream(path) << "pixels";
    OfObject* a = add("a");
    PlainUser clean_user, dirty_user;
    CoreVector<CoreString> files;
    // Both resources track the same file, so what sets them apart later is the flag on each one
    // and not the file.
    files.add(CoreString(path.c_str()));
    request_plain(clean_user, "clean", files);
    request_plain(dirty_user, "dirty", files);
    // The plain users alone would give no rows; a requests the same two resources so that they can
    // be selected.
    request(a, "clean");
    request(a, "dirty");
    ResourceView& view = make_view();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    ASSERT_EQ(sheet.get_row_count(), 2u);
    sheet.set_selection_row(0, true);
    sheet.raise_event(GuiEvents::s_spreadsheet_cursor_enter_cell);
    ASSERT_TRUE(view.get_reload_button().is_enabled());
    // The tracked file has not changed, so the click refreshes nothing and the data stays loaded.
    view.get_reload_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(clean_user.refreshes, 0);
    EXPECT_NE(manager().resource_exists("clean")->get_data(), nullptr);
    EXPECT_FALSE(view.get_reload_button().is_enabled());
    // Marks the resource directly instead of rewriting the file, which keeps the test free of file
    // times.
    manager().resource_exists("dirty")->set_tracking_file_dirty();
    // Reload All covers every resource but still skips the one whose file is unchanged: one
    // refresh for dirty, none for clean.
    view.get_reload_all_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(clean_user.refreshes, 0);
    EXPECT_EQ(dirty_user.refreshes, 1);
}

TEST_F(ResourceViewTest, ClearDropsTheDataOfTheSelectedRows)
{
    OfObject* a = add("a");
    request(a, "one");
    request(a, "two");
    ResourceView& view = make_view();
    view.show();
    // Row 1 is "two", the second request made.
    view.get_spreadsheet().set_selection_row(1, true);
    view.get_spreadsheet().raise_event(GuiEvents::s_spreadsheet_cursor_enter_cell);
    view.get_clear_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_NE(manager().resource_exists("one")->get_data(), nullptr);
    // Clearing drops the data and keeps the resource: the manager still finds "two", so following
    // the pointer here is valid.
    EXPECT_EQ(manager().resource_exists("two")->get_data(), nullptr);
    EXPECT_FALSE(view.get_clear_button().is_enabled());
    // Works with nothing selected and reaches "one", which the first click left alone.
    view.get_clear_all_button().raise_event(GuiEvents::s_push_button_click);
    EXPECT_EQ(manager().resource_exists("one")->get_data(), nullptr);
}

// A protected resource during an evaluation: the unload waits for the replay.
class ResourceViewUnloadTest : public ResourceViewTest {
protected:
    // Leaves each test with an unload queued in the factory and the data still in place. The
    // protection has to be on before the request and the evaluation running before the clear, or
    // the data would go at once. A failed ASSERT here also keeps the test's body from running.
    void SetUp() override
    {
        ResourceViewTest::SetUp();
        guard.protect = true;
        resource = request_plain(guard, "tex");
        request(add("a"), "tex");
        view = &make_view();
        view->show();
        app().set_evaluating(true);
        view->clear_all();
        // The clear asks for the evaluation to stop, once, instead of pulling the data away from
        // under it.
        ASSERT_EQ(app().get_stop_evaluation_count(), 1u);
        ASSERT_NE(resource->get_data(), nullptr);
        app().set_evaluating(false);
    }
    PlainUser guard;
    // Not owned, and it dangles once the manager lets the resource go, which is why the tests look
    // "tex" up by name again.
    ResourceObject* resource = nullptr;
    // Owned by its parent widget; one of the tests destroys it before the replay.
    ResourceView* view = nullptr;
};

TEST_F(ResourceViewUnloadTest, ReplayUnloads)
{
    // The flush runs the queued unload, this time with the view and the resource both still there.
    app().get_factory().flush();
    EXPECT_EQ(manager().resource_exists("tex")->get_data(), nullptr);
}

TEST_F(ResourceViewUnloadTest, ReplayAfterTheViewClosedDoesNothing)
{
    view->destroy();
    ASSERT_TRUE(pump_deletions());
    // The command outlives the view that queued it, so the replay has to notice that the view is
    // gone before it does anything; the data left in place shows that it did.
    app().get_factory().flush();
    EXPECT_NE(manager().resource_exists("tex")->get_data(), nullptr);
}

TEST_F(ResourceViewUnloadTest, ReplayAfterTheResourceWentDoesNothing)
{
    // Every requester gives its request back: the resource leaves the manager.
    for (ResourceConnection& connection : m_connections) manager().unlink(connection, true);
    // The module of a is a requester too; removing its object takes that request along.
    app().get_factory().remove_object("project://a");
    manager().clear_unused_resources();
    ASSERT_EQ(manager().resource_exists("tex"), nullptr);
    app().get_factory().flush();
    // The replay must neither use the freed resource nor create a new one under the same name.
    EXPECT_EQ(manager().get_resource_count(), 0u);
}

// A command waiting in the factory that gives every request of the
// resource back, and so takes it out of the manager.
struct DropRequestsCommand : OfCommandData {
    // Holds references and copies nothing, so the factory, the manager and the connection must all
    // stay in place until the replay has run.
    DropRequestsCommand(OfObjectFactory& factory, ResourceManager& manager, ResourceConnection& connection)
        : factory(factory), manager(manager), connection(connection)
    {
    }
    // Static, since the factory calls it through a plain function pointer and passes the command
    // as its base type; the cast is valid because it is queued together with a
    // DropRequestsCommand.
    static void replay(OfCommandData* data)
    {
        DropRequestsCommand* command = static_cast<DropRequestsCommand*>(data);
        // Order matters: the connection and the object's request go first, and only then is the
        // resource unused and open to removal in the last step.
        command->manager.unlink(command->connection, true);
        command->factory.remove_object("project://a");
        command->manager.clear_unused_resources();
    }
    OfObjectFactory& factory;
    ResourceManager& manager;
    ResourceConnection& connection;
};

// Unlike the tests with a queued unload, no evaluation runs here: the resource disappears in the
// middle of a direct clear_all.
TEST_F(ResourceViewTest, AClearWhoseWaitingCommandsTakeTheResourceAwayTouchesNothingGone)
{
    PlainUser user;
    request_plain(user, "tex");
    request(add("a"), "tex");
    ResourceView& view = make_view();
    view.show();
    app().get_factory().add_command(&DropRequestsCommand::replay,
                                    new DropRequestsCommand(app().get_factory(), manager(), m_connections.front()));
    // The clear runs the factory's commands before it clears: the resource
    // it found is gone by then.
    view.clear_all();
    EXPECT_EQ(manager().resource_exists("tex"), nullptr);
    EXPECT_EQ(manager().get_resource_count(), 0u);
}

TEST_F(ResourceViewTest, DeleteClearsOnlyWithFocusAndSwallowsKeyUp)
{
    OfObject* a = add("a");
    request(a, "tex");
    ResourceView& view = make_view();
    // The window must really be on screen, or the sheet could not take the keyboard focus further
    // down.
    show();
    view.show();
    GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
    sheet.set_selection_row(0, true);
    ASSERT_FALSE(sheet.has_focus());
    // Without focus the key belongs to some other widget, so the selected row must keep its data.
    send(sheet, GuiEvents::s_key_down, 0, 0xFFFF);
    EXPECT_NE(manager().resource_exists("tex")->get_data(), nullptr);
    sheet.set_focus();
    // Focus arrives through the event loop, so the test waits for it instead of checking straight
    // after the call.
    ASSERT_TRUE(pump_until([&] { return sheet.has_focus(); }));
    // FLTK keeps the current key in this static and Fl::event_key() returns it, so it is set by
    // hand for events that do not come from the keyboard.
    Fl::e_keysym = 0xFFFF;
    // A result of 1 means the event was used up: the release is taken, so no other widget acts on
    // it, but nothing is cleared.
    EXPECT_EQ(send(sheet, GuiEvents::s_key_up, 0, 0xFFFF), 1);
    EXPECT_NE(manager().resource_exists("tex")->get_data(), nullptr);
    // The press with focus is what clears the selected row.
    EXPECT_EQ(send(sheet, GuiEvents::s_key_down, 0, 0xFFFF), 1);
    EXPECT_EQ(manager().resource_exists("tex")->get_data(), nullptr);
}

TEST_F(ResourceViewTest, RemovedObjectsLeaveTheRows)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    request(a, "tex");
    request(b, "tex");
    ResourceView& view = make_view();
    view.show();
    // Fetched while the object still exists. After the removal the pointer is only compared, never
    // followed.
    ModuleObject* gone = a->get_module();
    ASSERT_EQ(row(view, 0).get_requesters().get_count(), 2u);
    app().get_factory().remove_object("project://a");
    // The manager's events rebuild later; the row already lost the module.
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 1u);
    // A row must not hold on to a dead module until the next rebuild, since painting or
    // highlighting could reach it before then.
    EXPECT_FALSE(row(view, 0).get_requesters().contains(gone));
    EXPECT_EQ(row(view, 0).get_requesters().get_count(), 1u);
}

TEST_F(ResourceViewTest, PanelOnScreenShowsRowsAndTheBottomStrip)
{
    OfObject* a = add("a");
    request(a, "tex", 5 << 20);
    // Wide enough for every toolbar item.
    window->resize(k_window_x, k_window_y, 1100, 300);
    viewport->hide();
    ResourceView& view = *new ResourceView(*window, 0, 0, 1100, 300);  // the window owns it
    show();
    view.show();
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 1u);
    const GuiTestCapture shot = capture("resource_view");
    const RUzuzVec3<unsigned char> strip =
        view.get_color_scheme().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND);
    // Eight pixels above the lower edge lies within the status strip, below the list.
    const int strip_y = view.get_y() + view.get_height() - 8;
    // Samples near both ends and in the middle, so a strip that does not span the full width is
    // caught.
    for (const int x : {20, 500, 1080}) EXPECT_EQ(shot.at(x, strip_y), rgb(strip)) << x;
    // The labels' grey fill in the toolbar.
    const ResourceViewLabel& label = view.get_resource_label();
    ASSERT_TRUE(label.is_visible());
    // Two pixels in from the corner, which hits the label's fill and not its edge.
    EXPECT_EQ(shot.at(label.get_x() + 2, label.get_y() + 2), 0x505050u);
    keep_shot_on_failure();
}

TEST_F(ResourceViewTest, RealClicksToggleShowSharedAndClearAll)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    request(a, "tex");
    request(b, "tex");
    window->resize(k_window_x, k_window_y, 1100, 300);
    viewport->hide();
    ResourceView& view = *new ResourceView(*window, 0, 0, 1100, 300);  // the window owns it
    show();
    view.show();
    ASSERT_EQ(view.get_spreadsheet().get_row_count(), 1u);
    // An ASSERT in a lambda leaves the lambda, not the test, so the code after each click waits
    // for the effect itself.
    auto click = [&](GuiWidget& widget) {
        point(widget.get_x() + widget.get_width() / 2, widget.get_y() + widget.get_height() / 2);
        // Ticks between the move, the press and the release give the synthetic input time to
        // arrive, so that each is handled in turn.
        ASSERT_TRUE(pump_ticks(2));
        ASSERT_TRUE(gui_test_xtest_button(1, true));
        ASSERT_TRUE(pump_ticks(2));
        ASSERT_TRUE(gui_test_xtest_button(1, false));
        ASSERT_TRUE(pump_ticks(2));
    };
    GuiCheckButton& shared = view.get_show_shared_button();
    ASSERT_TRUE(pump_until([&] { return shared.is_visible(); }));
    click(shared);
    ASSERT_TRUE(pump_until([&] { return shared.get_value(); }));
    // The click switched the view over through its own event handling: the sixth column is there
    // and the single row has become one per requester.
    EXPECT_EQ(view.get_spreadsheet().get_column_count(), 6u);
    EXPECT_EQ(view.get_spreadsheet().get_row_count(), 2u);
    click(view.get_clear_all_button());
    ASSERT_TRUE(pump_until([&] { return manager().resource_exists("tex")->get_data() == nullptr; }));
}

TEST_F(ResourceViewTest, ThePluginMakesTheViewOverItsWholeParent)
{
    OfObject* a = add("a");
    request(a, "tex");
    show();
    // Goes through the plugin's own callback, which hands back a plain widget; the cast below
    // checks that it is this view.
    GuiWidget* widget = _ModuleResourceViewCallbacks_::create_widget(*a, *viewport);
    ResourceView* view = dynamic_cast<ResourceView*>(widget);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->get_parent(), viewport);
    // Compared with the parent's own x and y and not with zero, so the test does not assume where
    // the parent sits.
    EXPECT_EQ((std::vector<int>{view->get_x(), view->get_y(), view->get_width(), view->get_height()}),
              (std::vector<int>{viewport->get_x(), viewport->get_y(), viewport->get_width(), viewport->get_height()}));
    view->show();
    EXPECT_EQ(row_names(*view), (std::vector<std::string>{"project://a"}));
    // The list sits between the toolbar and the status strip.
    const GuiResourceSpreadsheet& sheet = view->get_spreadsheet();
    EXPECT_EQ(sheet.get_y(), view->get_y() + view->get_toolbar().get_height());
    // Together with the check above, this leaves no gap and no overlap from the toolbar down to
    // the strip.
    EXPECT_EQ(sheet.get_y() + sheet.get_height(), view->get_y() + view->get_height() - ResourceView::s_status_height);
}

}  // namespace
