// The item gallery over a small scene in a viewport: the preview fit and the
// label layout as tables, the grid of cells and its narrow views, the
// filters and the order of what is shown, the settings, the selection by
// clicks and keys, the zoom steps, the image thumbnails over an image module
// computing on its own threads, and the "New" menu over the recording
// commands.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_test_widgets.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_selection.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/item_views/gui_image_thumbnail.h"
#include "qd_gui/item_views/gui_item_gallery.h"
#include "qd_gui/item_views/gui_item_gallery_thumbnail.h"
#include "qd_gui/item_views/private/gui_gallery_image_name.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

typedef GuiItemGalleryThumbnailItem Thumb;

// Lists the shown items by name in cell order, so comparing the result with a vector checks both
// what is shown and its order. It reads the cells as they are now and runs no update, which lets a
// test see that a filter change has not taken effect yet.
std::vector<std::string> names(const GuiItemGallery& gallery)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < gallery.get_item_count(); ++i)
        out.push_back(gallery.get_item(i)->get_item()->get_name().get_data());
    return out;
}

// A tally for one event. The address given to EventObject::connect comes back as the untyped self
// pointer, so what is passed there must be a Counter and nothing else, since the cast is
// unchecked.
struct Counter {
    int count = 0;
    static void on(EventObject&, const CoreString&, void* self) { ++static_cast<Counter*>(self)->count; }
};

// Checks the arithmetic without a window: first the area a cell leaves for its preview, then the
// largest rectangle of the image's aspect centred in such an area.
TEST(GuiItemGalleryFit, PreviewsKeepTheirAspectInTheCellsArea)
{
    unsigned aw = 0, ah = 0;
    // With a 109-pixel cell and a 13-pixel label, 12 pixels go across (109 - 12 = 97), and the
    // label and 7 more go down (109 - 13 - 7 = 89). The 97 by 89 area returns in the table below.
    GuiItemGalleryThumbnailImage::compute_area(109, 13, aw, ah);
    EXPECT_EQ(aw, 97u);
    EXPECT_EQ(ah, 89u);
    struct Case {
        int sw, sh, x, y, w, h, ix, iy, iw, ih;
    };
    // The tighter side decides the scale and the other is rounded: 1920 x 1080 in 97 x 89 gives 97
    // * 1080 / 1920 = 54.6, so 55 high, and y = 3 + (89 - 55) / 2 = 20. For 1080 x 1920 the height
    // decides: 89 * 1080 / 1920 = 50 wide, and the 47 pixels left over halve to 23, so x = 6 + 23
    // = 29.
    const Case cases[] = {
        {2000, 1000, 0, 0, 100, 100, 0, 25, 100, 50},
        {1000, 2000, 0, 0, 100, 100, 25, 0, 50, 100},
        {500, 500, 0, 0, 100, 100, 0, 0, 100, 100},
        // The default cell with a 13-pixel label: 17 pixels below the area's top.
        {1920, 1080, 6, 3, 97, 89, 6, 20, 97, 55},
        {1080, 1920, 6, 3, 97, 89, 29, 3, 50, 89},
        // No pixels: only the frame, over the whole area.
        {0, 1080, 6, 3, 97, 89, 6, 3, 97, 89},
        {1920, 0, 6, 3, 97, 89, 6, 3, 97, 89},
    };
    for (const Case& c : cases) {
        int ix, iy, iw, ih;
        GuiImageThumbnail::fit(c.sw, c.sh, c.x, c.y, c.w, c.h, ix, iy, iw, ih);
        EXPECT_EQ((std::vector<int>{ix, iy, iw, ih}), (std::vector<int>{c.ix, c.iy, c.iw, c.ih}))
            << c.sw << " x " << c.sh;
    }
}

// A label that is too long is drawn in two pieces. The head is the end of the text, normally the
// last path component, and the tail is the ellipsis with whatever is kept of the path, drawn to
// the left of the head.
TEST(GuiItemGalleryLabel, ALongPathKeepsItsLastComponentAfterTheEllipsis)
{
    // Every byte 5 pixels wide.
    auto width = [](const CoreString& text) { return int(text.get_length()) * 5; };
    // A fixed width per byte keeps the expected positions independent of the fonts installed. The
    // measuring function is a parameter of layout_label, which makes this possible without a
    // drawing context.
    struct Case {
        const char* label;
        int w;
        const char* head;
        const char* tail;
        int head_x, tail_x;
    };
    // Cut labels end at the right edge. ".../props/" is 10 bytes or 50 pixels and "cube" 20, so in
    // 75 pixels the tail starts at 5 and the head at 55. In the last case the 15-pixel ellipsis is
    // wider than the 10 available and sticks out on the left, at 10 - 15 = -5.
    const Case cases[] = {
        // Fits: centred, no tail.
        {"cube", 100, "cube", "", 40, 0},
        // Room for "..." and 12 bytes: the path before the last slash is cut from the front.
        {"scene/props/cube", 75, "cube", ".../props/", 55, 5},
        // No slash within the room: the end of the label.
        {"averyveryverylongname", 50, "ngname", "...", 20, 5},
        // No room at all beside the ellipsis.
        {"name", 10, "", "...", 10, -5},
    };
    for (const Case& c : cases) {
        CoreString head, tail;
        int head_x = -1, tail_x = -1;
        Thumb::layout_label(c.label, 0, c.w, width, head, tail, head_x, tail_x);
        EXPECT_EQ(std::string(head.get_data()), c.head) << c.label;
        EXPECT_EQ(std::string(tail.get_data()), c.tail) << c.label;
        EXPECT_EQ(head_x, c.head_x) << c.label;
        // A label that fits has no tail, so its position means nothing; the 0 in the first case is
        // a filler that is not compared.
        if (tail.get_length() > 0) {
            EXPECT_EQ(tail_x, c.tail_x) << c.label;
        }
    }
}

// The folder and the last extension are dropped, with both slash and backslash as separators. Only
// the last dot counts, so the frame number in "shot.0101" stays. A leading dot does not start an
// extension, and a path with no name in it, such as "///", comes back whole.
TEST(GuiItemGalleryName, ImageObjectsAreNamedAfterTheirFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/shots/shot.0101.exr", "shot.0101"}, {"C:\\plates\\bg.tif", "bg"}, {"noext", "noext"},
        {"/x/.exr", ".exr"}, {"/x/name.", "name"}, {"///", "///"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(gui_gallery_image_object_name(c.first).get_data()), c.second) << c.first;
}

// Fixture with a project holding one context, "scene", and a window with a viewport over it. The
// gallery is not made in SetUp but by make_gallery, so a test can fill the scene first and choose
// the gallery's size.
class GuiItemGalleryTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // The base class has to exist before the two classes below, whose text names it as their
        // parent.
        ASSERT_NE(classes.add("ProjectItem", "", 0), nullptr);
        register_module_test_classes(classes);
        // "Mesh" is the ordinary class that passes the filters. "Widget" exists for the tests of
        // what a text filter leaves out.
        for (const char* cid : {"class \"Mesh\" \"ProjectItem\" { }", "class \"Widget\" \"ProjectItem\" { }"})
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        root = &app().get_factory().get_root();
        scene = root->add_context("scene", nullptr);
        ASSERT_NE(scene, nullptr);
        window = new TestWindow(app(), 40, 40, 600, 400);
        viewport = new GuiViewportWidget(*window, 0, 0, 600, 400);
        // The gallery takes its context from here when settings are loaded, so this must be the
        // same scene that make_gallery sets.
        viewport->change_working_context(*scene);
        // Selections are made through the viewport's active slot, and the tests read the result
        // back from get_active_selection().
        viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    }
    void TearDown() override
    {
        // Windows go first and the deferred deletions are run at once, while the application is
        // still there; the base fixture's TearDown comes after that.
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
    }
    // Makes a gallery in the viewport, shows the window and lays the cells out, so the caller can
    // read positions straight away. It may be called again within a test; the member then points
    // at the newest gallery, and a test that wants the older one gone destroys it itself.
    GuiItemGallery& make_gallery(const int& w = 300, const int& h = 300, const bool& toolbar = false)
    {
        gallery = new GuiItemGallery(*viewport, 0, 0, w, h, toolbar);
        gallery->set_context(scene);
        window->show();
        // Pointer tests need a native window, and showing it takes some turns of the event loop.
        // This is an EXPECT because the function returns a reference, and ASSERT works only in
        // functions returning void.
        EXPECT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
        update();
        return *gallery;
    }
    // Runs the gallery's deferred rebuild and layout now.
    void update() { gallery->widget_update(); }
    OfObject* add(OfContext& context, const char* name, const char* class_name = "Mesh")
    {
        return context.add_object(name, class_name, 0, 0);
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    // Writes FLTK's global event state, which the widgets read when a click or key is handled. The
    // values stay until they are overwritten, so tests set them back to 0 when they are done, or a
    // later click would still count as one with Shift or Ctrl.
    static void set_keys(const int& key, const int& state)
    {
        Fl::e_keysym = key;
        Fl::e_state = state;
    }

    OfContext* root = nullptr;
    OfContext* scene = nullptr;
    TestWindow* window = nullptr;
    GuiViewportWidget* viewport = nullptr;
    GuiItemGallery* gallery = nullptr;
};

// Two cells of 109 pixels fit across 300 and the third wraps to the next row.
TEST_F(GuiItemGalleryTest, CellsWrapInRowsWithTheGapSharedOut)
{
    for (const char* name : {"a", "b", "c"}) add(*scene, name);
    GuiItemGallery& g = make_gallery(300, 300);
    ASSERT_EQ(g.get_item_count(), 3u);
    EXPECT_EQ(g.get_cell_size(), 109);
    EXPECT_EQ(g.get_column_count(), 2u);
    const int vx = g.get_view_x();
    EXPECT_EQ(g.get_item(0)->get_x(), vx + 6);
    // The second cell starts 148 pixels into the view: the 6-pixel margin, then 115 for the first
    // cell and its 6 pixels, then 27 of the width that no column uses.
    EXPECT_EQ(g.get_item(1)->get_x(), vx + 6 + 115 + 27);
    EXPECT_EQ(g.get_item(2)->get_x(), vx + 6);
    // Rows are 110 pixels apart, the cell and one pixel between; this does not change with the
    // width.
    EXPECT_EQ(g.get_item(2)->get_y(), g.get_item(0)->get_y() + 109 + 1);
    EXPECT_EQ(g.get_item(0)->get_y(), g.get_y() + 4);
}

// Zero columns does not mean zero cells. Between 16 and 135 pixels the count is 0, yet the cells
// are still stacked one per row at the left margin. Only below 16 is the layout skipped
// altogether.
TEST_F(GuiItemGalleryTest, NarrowViewsShowOneCellPerRowAndTinyOnesLayNothingOut)
{
    for (const char* name : {"a", "b"}) add(*scene, name);
    struct Case {
        int width;
        unsigned columns;
        bool stacked;
    };
    // cell + 26 = 135: no column fits beside the margins; under 16 nothing moves.
    for (const Case& c : {Case{135, 0, true}, Case{16, 0, true}, Case{20, 0, true}, Case{136, 1, true}}) {
        GuiItemGallery& g = make_gallery(c.width, 300);
        EXPECT_EQ(g.get_column_count(), c.columns) << c.width;
        ASSERT_EQ(g.get_item_count(), 2u);
        EXPECT_EQ(g.get_item(0)->get_x(), g.get_view_x() + 6) << c.width;
        EXPECT_EQ(g.get_item(1)->get_x(), g.get_view_x() + 6) << c.width;
        EXPECT_EQ(g.get_item(1)->get_y(), g.get_item(0)->get_y() + 110) << c.width;
        // Each width gets a gallery of its own over the same two objects, and the old one is
        // destroyed before the next is made in the same window.
        g.destroy();
    }
    GuiItemGallery& tiny = make_gallery(10, 300);
    EXPECT_EQ(tiny.get_column_count(), 0u);
    ASSERT_EQ(tiny.get_item_count(), 2u);
    // Left where they were made.
    EXPECT_EQ(tiny.get_item(1)->get_x(), tiny.get_item(0)->get_x());
    EXPECT_EQ(tiny.get_item(1)->get_y(), tiny.get_item(0)->get_y());
}

// Builds one object for each reason to be left out: in the hide set, private, of the class
// "Widget", or inside a sub-context. The same scene is then read under several text filters.
TEST_F(GuiItemGalleryTest, SubContextsComeFirstAndTheTextFilterReachesIntoThem)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    ASSERT_NE(sub, nullptr);
    add(*scene, "b");
    add(*scene, "a");
    add(*sub, "deep");
    OfObject* hidden = add(*scene, "hidden");
    OfObject* priv = add(*scene, "bpriv");
    priv->set_private(true);
    add(*scene, "bwidget", "Widget");
    GuiItemGallery& g = make_gallery();
    // The hide set wins over the text filters: "hidden" is missing from each list below, even
    // under "*", which brings the private object back.
    CoreSet<OfItem*> hide;
    hide.add(hidden);
    g.set_hide_items(hide);
    g.set_filter_name("", false);
    update();
    // With no text the scene's own level is shown, contexts first and then objects in the order
    // they were added, which is why "b" precedes "a". "deep" needs a text filter to appear, and
    // "bwidget" is shown here but drops out once there is text.
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "b", "a", "bwidget"}));
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    // "mesh" finds objects by class, so "deep" appears although its name does not contain the
    // word, and "sub" does not. "e d" needs both words in one text: "deep" has an e and a d, while
    // "b" and "a" have neither in their name and no d in "Mesh".
    const Case cases[] = {
        // Lower-case words of the name or class; all words in the same text.
        {"B", {"sub", "b"}},
        {"mesh", {"b", "a", "deep"}},
        {"e d", {"deep"}},
        // The host's pattern "./*" matches every object of the context, whatever the text filter says.
        {"*", {"sub", "b", "a", "bpriv", "bwidget", "deep"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        g.set_filter_name(c.filter, false);
        update();
        std::vector<std::string> shown = names(g);
        // Matches of the path pattern come before the other candidates.
        EXPECT_EQ(shown, c.shown) << c.filter;
    }
}

// All three objects contain an "m", so the text alone would let each through. The private one and
// the one of class "Widget" are rejected on other grounds.
TEST_F(GuiItemGalleryTest, NeverPassingObjectsAndTheDefaultContextStayOut)
{
    OfObject* priv = add(*scene, "mpriv");
    priv->set_private(true);
    add(*scene, "mwidget", "Widget");
    add(*scene, "mesh1");
    GuiItemGallery& g = make_gallery();
    g.set_filter_name("m", false);
    update();
    EXPECT_EQ(names(g), (std::vector<std::string>{"mesh1"}));
    // The root is the parent of the project's contexts and has one called "default" that must not
    // get a cell. Only its absence is checked, since the rest of the root's content is not the
    // subject here.
    g.set_context(root);
    g.set_filter_name("", false);
    update();
    for (const std::string& name : names(g)) EXPECT_NE(name, "default");
}

// Setters only note the change; the cells are rebuilt by widget_update. The test reads the names
// once between a setter and its update to pin that down.
TEST_F(GuiItemGalleryTest, ClassFiltersAndContextOnlyViewsTakeEffectAtTheNextUpdate)
{
    scene->add_context("sub", nullptr);
    add(*scene, "mesh");
    add(*scene, "plate", "Image");
    GuiItemGallery& g = make_gallery();
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "mesh", "plate"}));
    g.set_show_image_only(true);
    update();
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "plate"}));
    // The class list replaces the restriction to images rather than adding to it. Were both in
    // force nothing but "sub" would remain, but after the update "mesh" is shown and "plate" is
    // gone.
    g.set_filter_classes(CoreVector<const OfClass*>{app().get_factory().get_classes().get("Mesh")});
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "plate"}));
    update();
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "mesh"}));
    g.set_display_only_contexts(true);
    update();
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub"}));
    // Every object of the filter classes in the project.
    g.set_display_only_contexts(false);
    g.set_show_image_only(false);
    OfContext* elsewhere = root->add_context("elsewhere", nullptr);
    add(*elsewhere, "far");
    g.set_mode(GuiItemGallery::MODE_SHOW_ALL);
    update();
    // Sorted because only the content matters here, not the order in which the project's contexts
    // are walked. In this mode the contexts themselves get no cells: neither "sub" nor "elsewhere"
    // is in the list.
    std::vector<std::string> all = names(g);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"far", "mesh", "plate"}));
}

// Saving and loading are not symmetric: the mode is written as a boolean, but numbers are accepted
// when read. Only 1 and yes select MODE_SHOW_ALL; other numbers such as 7 or -3 fall back to the
// current context instead of being cast to the enum.
TEST_F(GuiItemGalleryTest, ShowModeIsWrittenYesOrNoAndReadAsOneOrZero)
{
    GuiItemGallery& g = make_gallery();
    g.set_mode(GuiItemGallery::MODE_SHOW_ALL);
    ParserGroup saved;
    g.save_settings(saved);
    const ParserEntry* mode = saved.get_entry("show_mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->is_value_bool(0));
    EXPECT_TRUE(mode->get_bool(0));
    struct Case {
        const char* text;
        GuiItemGallery::ImageGalleryMode mode;
    };
    for (const Case& c : {Case{"show_mode yes", GuiItemGallery::MODE_SHOW_ALL},
                          Case{"show_mode no", GuiItemGallery::MODE_CURRENT_CONTEXT},
                          Case{"show_mode 1", GuiItemGallery::MODE_SHOW_ALL},
                          Case{"show_mode 7", GuiItemGallery::MODE_CURRENT_CONTEXT},
                          Case{"show_mode -3", GuiItemGallery::MODE_CURRENT_CONTEXT}}) {
        // The opposite mode is set first, so a load that ignored the entry would leave the wrong
        // mode and fail.
        g.set_mode(c.mode == GuiItemGallery::MODE_SHOW_ALL ? GuiItemGallery::MODE_CURRENT_CONTEXT
                                                           : GuiItemGallery::MODE_SHOW_ALL);
        ParserGroup group;
        group.set_text(c.text, unsigned(std::string(c.text).size()), default_parser_serial_version, nullptr);
        g.load_settings(group);
        EXPECT_EQ(g.get_mode(), c.mode) << c.text;
        // The context follows the viewport's working context.
        EXPECT_EQ(g.get_context(), scene) << c.text;
    }
    ParserGroup refresh;
    // 17 is the length of the text in bytes, 13 for the key, one space and 3 for the value, and
    // has to be changed along with it.
    refresh.set_text("force_refresh yes", 17, default_parser_serial_version, nullptr);
    g.load_settings(refresh);
    EXPECT_TRUE(g.is_force_refresh());
}

// Walks through plain, Shift and Ctrl clicks, then the arrow keys, then Enter. The steps build on
// each other: each click starts from the selection and the anchor left by the one before, so their
// order cannot be changed freely.
TEST_F(GuiItemGalleryTest, ClicksAndArrowsSelectThroughTheViewport)
{
    for (const char* name : {"a", "b", "c", "d", "e"}) add(*scene, name);
    GuiItemGallery& g = make_gallery(300, 400);
    ASSERT_EQ(g.get_item_count(), 5u);
    ASSERT_EQ(g.get_column_count(), 2u);
    Counter changes;
    EventObject::connect(g, GuiItemGallery::s_event_selection_changed, &Counter::on, &changes);
    // Read from the viewport and not from the cells, because the cells show a selection only once
    // set_selection has told them.
    auto selected = [&] {
        std::vector<std::string> out;
        for (OfItem* item : viewport->get_active_selection()) out.push_back(item->get_name().get_data());
        return out;
    };
    // Shift without a selection changes nothing and says nothing.
    set_keys(0, FL_SHIFT);
    g.do_selection(g.get_item(2));
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(changes.count, 0);
    set_keys(0, 0);
    g.do_selection(g.get_item(1));
    EXPECT_EQ(selected(), (std::vector<std::string>{"b"}));
    set_keys(0, FL_SHIFT);
    // The range runs from the anchor at index 1, set by the plain click, to index 3, both
    // included.
    g.do_selection(g.get_item(3));
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "c", "d"}));
    set_keys(0, FL_CTRL);
    // Ctrl toggles one item. "c" was selected and drops out, but it becomes the anchor all the
    // same.
    g.do_selection(g.get_item(2));
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "d"}));
    // One event for each of the three clicks that changed something; the Shift click with nothing
    // selected raised none.
    EXPECT_EQ(changes.count, 3);
    // Hands the viewport's selection back to the gallery, which updates the selected look of its
    // cells.
    g.set_selection(viewport->get_active_selection());
    EXPECT_TRUE(g.get_item(3)->is_selected());
    EXPECT_FALSE(g.get_item(2)->is_selected());
    // Arrows from the anchor ("c", index 2): up a row, down past the end, left and right at the edges.
    struct Case {
        int key;
        const char* from;
        const char* to;
    };
    // With two columns Up and Down move the index by 2. From "d" at 3, Down would reach 5, past
    // the last index, and stops at 4, "e". An empty target means the selection stays where it was.
    for (const Case& c : {Case{FL_Up, "c", "a"}, Case{FL_Up, "a", "a"}, Case{FL_Down, "d", "e"}, Case{FL_Down, "e", "e"},
                          Case{FL_Left, "a", ""}, Case{FL_Right, "e", ""}, Case{FL_Right, "b", "c"}}) {
        // A plain click places both selection and anchor, so each case starts fresh whatever the
        // last one did.
        set_keys(0, 0);
        for (unsigned i = 0; i < g.get_item_count(); ++i)
            if (g.get_item(i)->get_item()->get_name() == c.from) g.do_selection(g.get_item(i));
        set_keys(c.key, 0);
        // The key counts as handled even when nothing moves, so an arrow at the edge is not passed
        // on.
        EXPECT_EQ(g.process_event("EVT_ID_KEY_DOWN"), 1);
        EXPECT_EQ(selected(), (std::vector<std::string>{*c.to ? c.to : c.from})) << c.from << " " << c.key;
    }
    // Enter with two selected does nothing and is consumed.
    set_keys(0, 0);
    g.do_selection(g.get_item(0));
    set_keys(0, FL_CTRL);
    g.do_selection(g.get_item(1));
    g.set_selection(viewport->get_active_selection());
    Counter doubles;
    EventObject::connect(g, GuiItemGallery::s_event_double_click, &Counter::on, &doubles);
    // The key test needs the focus on the gallery. Enter on two selected items must neither raise
    // the double-click event nor fall through to another widget.
    g.set_focus();
    set_keys(FL_Enter, 0);
    EXPECT_EQ(g.process_event("EVT_ID_KEY_DOWN"), 1);
    EXPECT_EQ(doubles.count, 0);
    set_keys(0, 0);
}

// The cell is the icon plus 45 pixels: 64 + 45 = 109 by default and 128 + 45 = 173 after one step
// up.
TEST_F(GuiItemGalleryTest, CtrlWheelStepsThroughTheSizesAndStopsAtBothEnds)
{
    add(*scene, "a");
    GuiItemGallery& g = make_gallery();
    // The gallery takes the wheel only with the pointer over it, so the real pointer is moved
    // there and the position is verified before any step.
    ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + 100, window->get_y() + 100));
    ASSERT_TRUE(Gui::is_mouse_over_widget(&g));
    // Sends one Ctrl+wheel step and returns the icon size that results. A negative dy enlarges.
    // The event is consumed even at the ends, where the size no longer changes.
    auto wheel = [&](const int& dy) {
        Fl::e_dy = dy;
        Fl::e_state = FL_CTRL;
        EXPECT_EQ(g.process_event("EVT_ID_MOUSE_WHEEL"), 1);
        Fl::e_state = 0;
        return ImageIcon::get_image_icon_int_size(g.get_icon_size());
    };
    EXPECT_EQ(wheel(-1), 128);
    EXPECT_EQ(g.get_cell_size(), 173);
    EXPECT_EQ(wheel(-1), 128);
    std::vector<int> down;
    // Six steps down from 128 for five smaller sizes, so the last one shows that 16 is the floor.
    for (int i = 0; i < 6; ++i) down.push_back(wheel(1));
    EXPECT_EQ(down, (std::vector<int>{64, 48, 32, 24, 16, 16}));
    Fl::e_dy = 0;
}

// ---- Image thumbnails ---------------------------------------------------------------------------

TEST_F(GuiItemGalleryTest, ImagesShowAPlaceholderUntilALevelIsComputedThenTheResizedPreview)
{
    OfObject* image = add(*scene, "plate", "Image");
    ASSERT_NE(image, nullptr);
    auto* module = dynamic_cast<TestImage*>(image->get_module());
    ASSERT_NE(module, nullptr);
    module->set_size(1920, 1080);
    GuiItemGallery& g = make_gallery();
    ASSERT_EQ(g.get_item_count(), 1u);
    auto* t = dynamic_cast<GuiItemGalleryThumbnailImage*>(g.get_item(0));
    ASSERT_NE(t, nullptr);
    // 1920 x 1080 is wider than the area's aspect, so the width is the side that fills it.
    EXPECT_EQ(t->get_image_width(), int(t->get_area_width()));
    EXPECT_TRUE(t->is_needs_update());
    EXPECT_NE(std::string(t->get_tooltip().get_data()).find("Resolution: 1920 x 1080"), std::string::npos);
    // Without the toggle nothing is asked of the module.
    for (const std::string& call : module->get_calls()) EXPECT_NE(call.find("compute_image "), 0u) << call;
    // Counts lines in the colour of the cross, so frame or label drawing is not mistaken for it.
    // One cross is two diagonal lines.
    auto crossed = [](const GuiRecordingDc& dc) {
        int lines = 0;
        for (const GuiRecordingDc::Op& op : dc.ops)
            if (op.kind == GuiRecordingDc::LINE && op.r == 200 && op.g == 50 && op.b == 70) ++lines;
        return lines;
    };
    {
        // The placeholder: the preview rectangle filled, no cross.
        GuiRecordingDc dc(*t);
        t->draw(dc);
        const RUzuzVec3<unsigned char>& bg = t->get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(0));
        bool filled = false;
        for (const GuiRecordingDc::Op& op : dc.ops)
            filled = filled || (op.kind == GuiRecordingDc::RECTF && op.x == t->get_image_x() &&
                                op.y == t->get_image_y() && op.w == t->get_image_width() &&
                                op.h == t->get_image_height() && op.r == bg.x && op.g == bg.y && op.b == bg.z);
        EXPECT_TRUE(filled);
        EXPECT_EQ(crossed(dc), 0);
    }
    // Another user computes the level: it arrives on the module's thread.
    // The thumbnail is hidden meanwhile: a redraw pass of the loop would
    // draw the resized level before the stale display could be seen. (Not
    // the window: showing it again rebuilds the gallery's thumbnails.)
    t->hide();
    // The fixture's address stands for the other user of the image. The request is withdrawn under
    // the same address at the end of the test.
    module->compute_image(t->get_quality(), this, nullptr, 0.0, false);
    // The level comes from another thread, so the thumbnail is asked to update on each turn of the
    // loop until it has taken it over.
    ASSERT_TRUE(pump_until([&] {
        t->widget_update();
        return !t->is_needs_update();
    }));
    EXPECT_TRUE(t->is_display_stale());
    EXPECT_FALSE(t->has_display_image());
    t->show();
    // The pointer t is used again below, so it is first confirmed that showing the cell did not
    // make the gallery replace it.
    ASSERT_EQ(g.get_item_count(), 1u);
    ASSERT_EQ(g.get_item(0), t);
    // Unlike the update above, this step needs real drawing: the resized copy is made while the
    // thumbnail is drawn, so each turn asks for a redraw.
    ASSERT_TRUE(pump_until([&] {
        t->redraw();
        return t->has_display_image();
    }));
    EXPECT_EQ(int(t->get_display_image().get_width()), t->get_image_width());
    EXPECT_FALSE(t->is_display_stale());
    // A display colour-space change converts again, without a cross.
    t->invalidate_display_image();
    EXPECT_TRUE(t->is_display_stale());
    EXPECT_FALSE(t->is_needs_update());
    {
        GuiRecordingDc dc(*t);
        // Drawing does the conversion itself, which is why the stale flag is clear right after,
        // with no new request to the module.
        t->draw(dc);
        EXPECT_EQ(crossed(dc), 0);
        EXPECT_FALSE(t->is_display_stale());
    }
    // A relevant change crosses the old preview out until the new one comes.
    image->raise_event("EVT_ID_OF_OBJECT_ATTR_CHANGE");
    EXPECT_TRUE(t->is_needs_update());
    {
        GuiRecordingDc dc(*t);
        t->draw(dc);
        EXPECT_EQ(crossed(dc), 2);
    }
    // The tooltip follows renames.
    app().get_factory().rename_object(*image, "renamed");
    EXPECT_NE(std::string(t->get_tooltip().get_data()).find("Name: renamed"), std::string::npos);
    module->stop_compute_image(this);
}

// One missing dimension is enough to count as no pixels. The preview rectangle then takes the
// whole area instead of collapsing, and nothing but the outline is drawn there.
TEST_F(GuiItemGalleryTest, AnImageWithoutPixelsDrawsOnlyItsFrame)
{
    for (const std::pair<unsigned, unsigned>& size : {std::pair<unsigned, unsigned>{0, 0}, {1920, 0}, {0, 1080}}) {
        OfObject* image = add(*scene, "plate", "Image");
        auto* module = dynamic_cast<TestImage*>(image->get_module());
        ASSERT_NE(module, nullptr);
        module->set_size(size.first, size.second);
        GuiItemGallery& g = make_gallery();
        auto* t = dynamic_cast<GuiItemGalleryThumbnailImage*>(g.get_item(0));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->get_image_width(), int(t->get_area_width()));
        EXPECT_EQ(t->get_image_height(), int(t->get_area_height()));
        GuiRecordingDc dc(*t);
        t->draw(dc);
        int inside = 0, frames = 0;
        // Sorts the drawing by place: an outline exactly on the preview rectangle is the frame,
        // anything else on that rectangle or any line at all counts as content. Operations
        // elsewhere, such as the label, are ignored.
        for (const GuiRecordingDc::Op& op : dc.ops) {
            const bool at = op.x == t->get_image_x() && op.y == t->get_image_y() && op.w == t->get_image_width() &&
                            op.h == t->get_image_height();
            if (at && op.kind == GuiRecordingDc::RECT) ++frames;
            else if (at || op.kind == GuiRecordingDc::LINE) ++inside;
        }
        EXPECT_EQ(frames, 1) << size.first << " x " << size.second;
        EXPECT_EQ(inside, 0) << size.first << " x " << size.second;
        // The gallery goes before its object, so that the next round starts with an empty scene,
        // the name "plate" free and the new image at index 0.
        g.destroy();
        scene->remove_object(*image, true);
    }
}

// Two halves: switching the refresh on makes the thumbnail ask for its level, and a released
// thumbnail neither takes a level nor asks for one.
TEST_F(GuiItemGalleryTest, ForceRefreshAsksTheModuleAndReleasedThumbnailsAreLeftAlone)
{
    OfObject* image = add(*scene, "plate", "Image");
    auto* module = dynamic_cast<TestImage*>(image->get_module());
    ASSERT_NE(module, nullptr);
    module->set_size(640, 480);
    GuiItemGallery& g = make_gallery(300, 300, true);
    auto* t = dynamic_cast<GuiItemGalleryThumbnailImage*>(g.get_item(0));
    ASSERT_NE(t, nullptr);
    // Forgets the calls made while the gallery was built, so the first recorded call below is the
    // one caused by the setting.
    module->clear_calls();
    ParserGroup refresh;
    refresh.set_text("force_refresh yes", 17, default_parser_serial_version, nullptr);
    g.load_settings(refresh);
    ASSERT_FALSE(module->get_calls().empty());
    // The request is made within load_settings, without an update, and at the quality of the
    // thumbnail itself.
    EXPECT_EQ(module->get_calls()[0], "compute_image " + std::to_string(t->get_quality()));
    ASSERT_TRUE(pump_until([&] {
        t->widget_update();
        return !t->is_needs_update();
    }));
    t->release();
    EXPECT_TRUE(t->is_released());
    module->clear_calls();
    // A level computed after the release reaches nothing.
    module->script_level(t->get_quality());
    t->widget_update();
    // Would ask the module on a live thumbnail, as the setting did above; after release() the call
    // list has to stay empty.
    t->set_force_refresh(true);
    EXPECT_TRUE(module->get_calls().empty());
}

// No update() stands between a removal and its check: cells must go together with their objects,
// since a cell left over would point at an item that no longer exists.
TEST_F(GuiItemGalleryTest, RemovingObjectsAndTheContextTakesTheirThumbnails)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* a = add(*scene, "a");
    add(*scene, "b");
    OfObject* image = add(*scene, "plate", "Image");
    ASSERT_TRUE(sub && a && image);
    GuiItemGallery& g = make_gallery();
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "a", "b", "plate"}));
    scene->remove_object(*a, true);
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "b", "plate"}));
    scene->remove_object(*image, true);
    EXPECT_EQ(names(g), (std::vector<std::string>{"sub", "b"}));
    // Losing the shown context itself empties the gallery and clears its context pointer, so
    // nothing refers to the removed scene.
    root->remove_context(*scene);
    EXPECT_EQ(g.get_item_count(), 0u);
    EXPECT_EQ(g.get_context(), nullptr);
}

TEST_F(GuiItemGalleryTest, AGalleryDestroyedBeforeItsImagesGoLeavesTheirModulesAlone)
{
    OfObject* image = add(*scene, "plate", "Image");
    auto* module = dynamic_cast<TestImage*>(image->get_module());
    ASSERT_NE(module, nullptr);
    module->set_size(64, 32);
    GuiItemGallery& g = make_gallery();
    ASSERT_EQ(g.get_item_count(), 1u);
    // Kept so that the cell can be examined after destroy(). It is still readable then because
    // widgets are deleted later, by pump_deletions at the end of the test.
    Thumb* t = g.get_item(0);
    // Destroyed, the gallery hears nothing more; its cells let go of the modules at once.
    g.destroy();
    gallery = nullptr;
    EXPECT_TRUE(t->is_released());
    module->clear_calls();
    // The image goes while the cell still waits for its deletion. As the cell let go of the module
    // before, neither the removal nor the later deletion may touch it.
    scene->remove_object(*image, true);
    EXPECT_TRUE(pump_deletions());
}

// The distance is measured per axis. Moving 7 pixels on both axes is 9.9 along the diagonal and
// still no drag, while 8 on one axis alone starts it.
TEST_F(GuiItemGalleryTest, PressAndDragSevenPixelsStaysPutEightStartsADragFromATimer)
{
    add(*scene, "a");
    GuiItemGallery& g = make_gallery();
    Thumb* t = g.get_item(0);
    ASSERT_NE(t, nullptr);
    // Screen coordinates of a point 20 pixels inside the cell, since the pointer is placed on the
    // screen while widgets count from their window.
    const int sx = window->get_x() + t->get_x() + 20, sy = window->get_y() + t->get_y() + 20;
    ASSERT_TRUE(gui_test_warp_pointer(sx, sy));
    EXPECT_EQ(t->process_event("EVT_ID_MOUSE_DOWN"), 1);
    EXPECT_TRUE(t->is_preselected());
    EXPECT_EQ(g.get_preselected_item(), t);
    // Counted after the press and used as the baseline, so timers that belong to others do not
    // matter.
    const unsigned timers = app().get_pending_timer_count();
    ASSERT_TRUE(gui_test_warp_pointer(sx + 7, sy + 7));
    EXPECT_EQ(t->process_event("EVT_ID_MOUSE_DRAG"), 0);
    EXPECT_EQ(app().get_pending_timer_count(), timers);
    ASSERT_TRUE(gui_test_warp_pointer(sx + 8, sy));
    // The drag is only scheduled here, as one more timer, and does not run inside the event that
    // started it.
    EXPECT_EQ(t->process_event("EVT_ID_MOUSE_DRAG"), 1);
    EXPECT_EQ(app().get_pending_timer_count(), timers + 1);
    // The gallery destroyed with its drag pending: the record goes with it or is spent.
    g.destroy();
    gallery = nullptr;
    EXPECT_TRUE(pump_deletions());
    // Back at the baseline: no timer is left that could start a drag for a cell already deleted.
    EXPECT_EQ(app().get_pending_timer_count(), timers);
    // A release outside a thumbnail only clears the preselected look.
    GuiItemGallery& other = make_gallery();
    Thumb* u = other.get_item(0);
    ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + u->get_x() + 20, window->get_y() + u->get_y() + 20));
    u->process_event("EVT_ID_MOUSE_DOWN");
    // Outside the window, which covers 40 to 640 across and 40 to 440 down on the screen.
    ASSERT_TRUE(gui_test_warp_pointer(1500, 1100));
    Fl::e_keysym = FL_Button + 1;
    EXPECT_EQ(u->process_event("EVT_ID_MOUSE_UP"), 1);
    EXPECT_FALSE(u->is_preselected());
    EXPECT_TRUE(viewport->get_active_selection().is_empty());
}

// What a context cell accepts depends on the item and on the button held: a context never goes
// into itself, and a private item, which could not be moved, is refused under the left button but
// not otherwise.
TEST_F(GuiItemGalleryTest, ContextThumbnailsRefuseThemselvesAndLockedItemsUnderTheLeftButton)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* a = add(*scene, "a");
    ASSERT_TRUE(sub && a);
    GuiItemGallery& g = make_gallery();
    auto* t = dynamic_cast<GuiItemGalleryThumbnailContext*>(g.get_item(0));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + t->get_x() + 20, window->get_y() + t->get_y() + 20));
    // The drag payload as the routers see it.
    struct Case {
        OfItem* item;
        bool left_button;
        int accepted;
    };
    a->set_private(true);
    for (const Case& c : {Case{sub, false, 0}, Case{a, true, 0}, Case{a, false, 1}}) {
        int enter = -1, drag = -1;
        // Stands in for the system's drag loop. initiate_dnd_event sets the payload up and then
        // runs this function, so the cell gets its events while the payload is valid. The -1 above
        // shows whether it ran at all.
        gui_dnd_set_loop([&] {
            Fl::e_state = c.left_button ? FL_BUTTON1 : 0;
            enter = t->process_event("EVT_ID_DND_ENTER");
            drag = t->process_event("EVT_ID_DND_DRAG");
            Fl::e_state = 0;
            t->process_event("EVT_ID_DND_LEAVE");
            return 0;
        });
        viewport->initiate_dnd_event(c.item);
        // An empty function takes the replacement out again, so the lambda with its references to
        // locals is not kept beyond this round.
        gui_dnd_set_loop({});
        EXPECT_EQ(enter, c.accepted) << c.item->get_name().get_data() << " " << c.left_button;
        EXPECT_EQ(drag, c.accepted) << c.item->get_name().get_data() << " " << c.left_button;
    }
    a->set_private(false);
}

// The right button asks what to do through a popup menu, the left one moves at once. Both act
// after the release event, so the test has to pump the loop to see the results.
TEST_F(GuiItemGalleryTest, ARightButtonDropOffersTheCommandsTheItemsAllowAndALeftOneMovesThem)
{
    OfContext* sub = scene->add_context("sub", nullptr);
    OfObject* a = add(*scene, "a");
    OfObject* b = add(*scene, "b");
    ASSERT_TRUE(sub && a && b);
    GuiItemGallery& g = make_gallery();
    auto* t = dynamic_cast<GuiItemGalleryThumbnailContext*>(g.get_item(0));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(gui_test_warp_pointer(window->get_x() + t->get_x() + 20, window->get_y() + t->get_y() + 20));
    // Performs one drop on the cell with the given button, 1 for left and 3 for right, and returns
    // what the release event answered. The button is read from the key symbol, which is cleared
    // again before the loop function returns.
    auto drop = [&](OfItem* item, const int& button) {
        int released = -1;
        gui_dnd_set_loop([&] {
            t->process_event("EVT_ID_DND_ENTER");
            Fl::e_keysym = FL_Button + button;
            released = t->process_event("EVT_ID_DND_RELEASE");
            Fl::e_keysym = 0;
            return released;
        });
        viewport->initiate_dnd_event(item);
        gui_dnd_set_loop({});
        return released;
    };
    // Private: refused under the left button, taken under the right, where "Move Here" is off.
    a->set_private(true);
    // Read while the menu runs (from the application's timer), then closed.
    struct Watch {
        GuiApp* app;
        GuiWidget* cell;
        std::vector<std::string> entries;
        bool seen = false;
        int waited = 0;
        static void tick(void* p)
        {
            auto& w = *static_cast<Watch*>(p);
            for (GuiWidget* child : w.cell->get_children())
                if (auto* menu = dynamic_cast<GuiMenu*>(child); menu && menu->is_popup_running()) {
                    for (GuiMenuItem* item : menu->get_items())
                        if (item->get_name().get_length() > 0)
                            w.entries.push_back(std::string(item->get_name().get_data()) +
                                                (item->is_enabled() ? "" : " off"));
                    w.seen = true;
                    menu->hide();
                    return;
                }
            if (++w.waited < 3000) w.app->add_timer(1, &Watch::tick, p, true);
        }
    } watch{&app(), t, {}};
    // Armed before the drop, so that it is already waiting when the menu opens.
    app().add_timer(1, &Watch::tick, &watch, true);
    EXPECT_EQ(drop(a, 3), 1);
    ASSERT_TRUE(pump_until([&] { return watch.seen; }));
    // The timer holds the address of a local, so none may remain after this point.
    app().remove_timer(&Watch::tick, &watch);
    const bool seen = watch.seen;
    const std::vector<std::string>& entries = watch.entries;
    EXPECT_TRUE(seen);
    EXPECT_EQ(entries, (std::vector<std::string>{"Copy Here", "Move Here off", "Create Instances Here", "Cancel"}));
    // Nothing chosen, nothing done.
    EXPECT_EQ(a->get_context(), scene);
    a->set_private(false);
    // A left-button drop moves the items from a timer.
    commands().clear_calls();
    EXPECT_EQ(drop(b, 1), 1);
    // The move is made from a timer after the release has returned, hence the wait. It has to go
    // through the recorded command, once, for the whole drop.
    ASSERT_TRUE(pump_until([&] { return b->get_context() == sub; }));
    const std::vector<AppBuiltinCommands::Call> calls = commands().get_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::string(calls[0].name.get_data()), "MoveItemsTo");
}

// The gallery raises its double-click event in both cases. Alt decides what follows: with it the
// item is handed to the application to open, without it the gallery goes into the object and shows
// what is embedded there.
TEST_F(GuiItemGalleryTest, DoubleClickEntersEmbeddedObjectsOrWithAltOpensTheDefaultWidget)
{
    ASSERT_NE(app().get_factory().get_classes().add_from_cid("class \"Holder\" \"ProjectItem\" { }"), nullptr);
    OfObject* holder = add(*scene, "holder", "Holder");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->add_embedded_object("inner", "Mesh", nullptr), nullptr);
    GuiItemGallery& g = make_gallery();
    ASSERT_EQ(names(g), (std::vector<std::string>{"holder"}));
    Counter doubles, entered;
    EventObject::connect(g, GuiItemGallery::s_event_double_click, &Counter::on, &doubles);
    EventObject::connect(g, GuiItemGallery::s_event_context_object_changed, &Counter::on, &entered);
    Fl::e_state = FL_ALT;
    g.get_item(0)->on_double_click();
    Fl::e_state = 0;
    // The default widget's opening is recorded with no class name.
    ASSERT_EQ(app().get_open_items_calls().size(), 1u);
    EXPECT_EQ(std::string(app().get_open_items_calls()[0].class_name.get_data()), "");
    ASSERT_EQ(app().get_open_items_calls()[0].items.get_count(), 1u);
    EXPECT_EQ(app().get_open_items_calls()[0].items[0], holder);
    EXPECT_TRUE(app().get_open_items_calls()[0].alt);
    EXPECT_EQ(g.get_current_context_object(), nullptr);
    g.get_item(0)->on_double_click();
    EXPECT_EQ(g.get_current_context_object(), holder);
    EXPECT_EQ(entered.count, 1);
    EXPECT_EQ(doubles.count, 2);
    // Still the one call made with Alt, so entering the object did not open it as well.
    EXPECT_EQ(app().get_open_items_calls().size(), 1u);
    // The change of the shown object is noted at once, but the cells follow with the next update.
    update();
    EXPECT_EQ(names(g), (std::vector<std::string>{"inner"}));
}

// ---- The "New" menu ------------------------------------------------------------------------------

class GuiItemGalleryNewTest : public GuiItemGalleryTest {
protected:
    void SetUp() override
    {
        GuiItemGalleryTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        // Image objects with a resolution, and file layers made like 3D ones.
        ASSERT_NE(classes.get("Image"), nullptr);
        OfAttr* resolution = classes.get("Image")->add_attribute("resolution", OfAttr::TYPE_LONG,
                                                                  OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "image");
        ASSERT_NE(resolution, nullptr);
        // Two values, width at index 0 and height at index 1, which is how the file test reads
        // them back.
        resolution->set_value_count(2, nullptr);
        OfClass* file = classes.add("LayerFile", "ProjectItem", 0);
        ASSERT_NE(file, nullptr);
        // Borrowing the callbacks of "Layer3d" gives objects of the new class a layer module
        // without one being written for files.
        file->set_callbacks(classes.get("Layer3d")->get_callbacks());
        ASSERT_NE(file->add_attribute("filename", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                      "layer"),
                  nullptr);
        commands().clear_calls();
    }
    void TearDown() override
    {
        // The timer carries this fixture's address, so it is taken off before the fixture goes
        // away.
        app().remove_timer(&GuiItemGalleryNewTest::tick, this);
        GuiItemGalleryTest::TearDown();
    }
    // The first push button in the gallery's top toolbar, or null if it has none. The gallery must
    // have been made with its toolbar.
    GuiPushButton* new_button()
    {
        GuiToolbar& toolbar = gallery->get_top_toolbar();
        for (unsigned i = 0; i < toolbar.get_count(); ++i)
            if (auto* b = dynamic_cast<GuiPushButton*>(toolbar.get_widget(i))) return b;
        return nullptr;
    }
    // While the menu runs: reads its entries and chooses the one named.
    void choose(const std::string& entry)
    {
        m_choice = entry;
        m_entries.clear();
        m_waited = 0;
        app().add_timer(1, &GuiItemGalleryNewTest::tick, this, true);
    }
    static void tick(void* p)
    {
        auto& self = *static_cast<GuiItemGalleryNewTest*>(p);
        GuiPushButton* button = self.new_button();
        GuiMenu* menu = nullptr;
        // The menu runs as a child of the button, and one that exists but is not running does not
        // count.
        for (GuiWidget* child : button->get_children())
            if (auto* m = dynamic_cast<GuiMenu*>(child); m && m->is_popup_running()) menu = m;
        if (!menu) {
            // Polls rather than waiting for an event. The limit ends the wait with a failure if no
            // menu ever appears, instead of polling for ever.
            if (++self.m_waited < 3000) self.app().add_timer(1, &GuiItemGalleryNewTest::tick, p, true);
            else ADD_FAILURE() << "the menu never opened";
            return;
        }
        GuiMenuItem* pick = nullptr;
        for (GuiMenuItem* item : menu->get_items()) {
            if (!item || item->get_name().get_length() == 0) continue;
            self.m_entries.push_back(std::string(item->get_name().get_data()) + (item->is_enabled() ? "" : " off"));
            if (self.m_choice == item->get_name().get_data()) pick = item;
        }
        // A disabled or unknown entry cannot be chosen; the menu is closed instead, since the call
        // that opened it would not return otherwise.
        if (pick && pick->is_enabled()) GuiMenuTestAccess::choose(*menu, *pick);
        else menu->hide();
        // Only when an answer for the file browser has been prepared. The wait count is not reset,
        // so menu and browser share the 3000 turns.
        if (self.m_browser) self.app().add_timer(1, &GuiItemGalleryNewTest::browse, p, true);
    }
    // Then, while the file browser runs: the answer.
    static void browse(void* p)
    {
        auto& self = *static_cast<GuiItemGalleryNewTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (!browser.is_running() || !browser.is_shown()) {
            if (++self.m_waited < 3000) self.app().add_timer(1, &GuiItemGalleryNewTest::browse, p, true);
            else ADD_FAILURE() << "the file browser never opened";
            return;
        }
        // Used once and cleared, so the next menu does not wait for a browser unless the test
        // prepares a new answer.
        self.m_browser(browser);
        self.m_browser = nullptr;
    }
    // The objects of the scene of that class, by name.
    std::vector<std::string> objects_of(const char* class_name)
    {
        std::vector<std::string> out;
        CoreVector<OfObject*> objects;
        scene->get_objects(class_name, objects, OfItem::empty_flags_mask);
        for (OfObject* o : objects) out.push_back(o->get_name().get_data());
        return out;
    }
    std::function<void(GuiFileBrowser&)> m_browser;
    // Each recorded call of that command as one line: its arguments, then each batch it was made
    // in, in brackets. A test can thus check arguments and batch with plain text searches.
    std::vector<std::string> calls_named(const char* name)
    {
        std::vector<std::string> out;
        for (const AppBuiltinCommands::Call& call : commands().get_calls())
            if (call.name == name) {
                std::string line = call.arguments.get_data();
                for (const CoreString& batch : call.batches) line += std::string(" [") + batch.get_data() + "]";
                out.push_back(line);
            }
        return out;
    }
    std::string m_choice;
    std::vector<std::string> m_entries;
    int m_waited = 0;
};


// "oiiotool --info" of a file: its width and height.
std::pair<int, int> info_size(const std::string& path)
{
    std::pair<int, int> size{-1, -1};
    FILE* pipe = popen(("oiiotool --info '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return size;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        const char* colon = std::strstr(line, " : ");
        if (colon && std::sscanf(colon + 3, "%d x %d", &size.first, &size.second) == 2) break;
    }
    pclose(pipe);
    return size;
}

// "exrheader" of an EXR file: the size of its data window.
std::pair<int, int> exrheader_size(const std::string& path)
{
    std::pair<int, int> size{-1, -1};
    FILE* pipe = popen(("exrheader '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return size;
    char line[512];
    int x0, y0, x1, y1;
    while (fgets(line, sizeof line, pipe)) {
        const char* box = std::strstr(line, "dataWindow (type box2i): ");
        if (box && std::sscanf(box + 25, "(%d %d) - (%d %d)", &x0, &y0, &x1, &y1) == 4) {
            // Both corners of the window belong to it, hence the + 1: (0 0) - (63 31) is 64 by 32.
            size = {x1 - x0 + 1, y1 - y0 + 1};
            break;
        }
    }
    pclose(pipe);
    return size;
}

// New images need a context to be made in, and an object being shown is not one. The entries stay
// visible but disabled, and trying to choose one makes no object.
TEST_F(GuiItemGalleryNewTest, AGalleryShowingAnObjectOffersNothingEnabled)
{
    OfObject* holder = add(*scene, "holder");
    make_gallery(300, 300, true);
    gallery->set_context_object(holder, false);
    GuiPushButton* button = new_button();
    ASSERT_NE(button, nullptr);
    choose("Empty Image");
    gallery->on_new_image(*button, "", nullptr);
    EXPECT_EQ(m_entries, (std::vector<std::string>{"Image File(s)... off", "3D Render Image off", "Empty Image off"}));
    EXPECT_TRUE(calls_named("CreateObject").empty());
}

// Both entries act before on_new_image returns, so the scene is checked right after each call. The
// second image is made with a layer in it, the first without.
TEST_F(GuiItemGalleryNewTest, EmptyAndLayerImagesAreMadeInTheWorkingContext)
{
    make_gallery(300, 300, true);
    GuiPushButton* button = new_button();
    ASSERT_NE(button, nullptr);
    choose("Empty Image");
    gallery->on_new_image(*button, "", nullptr);
    EXPECT_EQ(m_entries, (std::vector<std::string>{"Image File(s)...", "3D Render Image", "Empty Image"}));
    EXPECT_EQ(objects_of("Image"), (std::vector<std::string>{"image"}));
    EXPECT_TRUE(objects_of("Layer3d").empty());
    choose("3D Render Image");
    gallery->on_new_image(*button, "", nullptr);
    ASSERT_EQ(objects_of("Image").size(), 2u);
    const std::vector<std::string> layers = objects_of("Layer3d");
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_NE(layers[0].find("Background"), std::string::npos) << layers[0];
    // The layer is selected.
    ASSERT_EQ(viewport->get_active_selection().get_count(), 1u);
    EXPECT_EQ(std::string(viewport->get_active_selection()[0]->get_name().get_data()), layers[0]);
}

// Takes three chosen files, one of them unreadable, through the browser. The other two must still
// become images, each with the size of its file and one file layer, and the unreadable one must
// leave no object behind.
TEST_F(GuiItemGalleryNewTest, ImageFilesBecomeImagesWithTheirResolutionAndAFileLayerInOneBatch)
{
    // The process id keeps test runs that go on at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qd_gallery_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string exr = (folder / "shot.0101.exr").string(), png = (folder / "broken.png").string(),
                      tif = (folder / "plate.tif").string();
    // The images come from the oiiotool program, so the test fails here if it is not installed.
    // Each has its own size, which lets a mix-up between files or between width and height show.
    ASSERT_EQ(std::system(("oiiotool --pattern constant:color=0.2,0.4,0.6 64x32 3 -o '" + exr + "'").c_str()), 0);
    ASSERT_EQ(std::system(("oiiotool --pattern constant:color=0.2,0.4,0.6 40x20 3 -o '" + png + "'").c_str()), 0);
    ASSERT_EQ(std::system(("oiiotool --pattern constant:color=0.2,0.4,0.6 24x48 3 -o '" + tif + "'").c_str()), 0);
    const std::pair<int, int> exr_size = info_size(exr), tif_size = info_size(tif);
    EXPECT_EQ(exr_size, (std::pair<int, int>{64, 32}));
    EXPECT_EQ(exrheader_size(exr), exr_size);
    EXPECT_EQ(tif_size, (std::pair<int, int>{24, 48}));
    // Not a PNG at all: a truncated one makes the PNG reader leak a string
    // when libpng jumps out of it.
    { std::ofstream(png, std::ios::binary | std::ios::trunc) << "not an image at all"; }
    app().set_file_browser_mode(1);
    // The browser starts in the project's folder.
    OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    // The trailing slash marks the value as a folder.
    pdir->set_string(CoreString((folder.string() + "/").c_str()), 0, nullptr);
    make_gallery(300, 300, true);
    GuiPushButton* button = new_button();
    ASSERT_NE(button, nullptr);

    // Cancelled: nothing made, no batch.
    m_browser = [](GuiFileBrowser& b) { b.hide(); };
    choose("Image File(s)...");
    gallery->on_new_image(*button, "", nullptr);
    EXPECT_TRUE(commands().get_calls().empty());

    const std::string dir = folder.string() + "/";
    m_browser = [&](GuiFileBrowser& b) {
        // Several files are given as quoted names with spaces between, relative to the folder
        // shown; the selection is then confirmed with the full path of the first.
        b.set_filename("\"shot.0101.exr\" \"broken.png\" \"plate.tif\"");
        b.get_file_browser_widget().valid_selection(CoreString(exr.c_str()));
    };
    choose("Image File(s)...");
    gallery->on_new_image(*button, "", nullptr);
    std::vector<std::string> made = calls_named("CreateObject");
    // Two commands for three files: the broken one is skipped before any object is asked for.
    ASSERT_EQ(made.size(), 2u);
    for (const std::string& call : made) EXPECT_NE(call.find("[Create Image Files]"), std::string::npos) << call;
    // Asked under the files' names (the framework then makes them names of its own).
    EXPECT_EQ(made[0].rfind("shot.0101 Image ", 0), 0u) << made[0];
    EXPECT_EQ(made[1].rfind("plate Image ", 0), 0u) << made[1];
    CoreVector<OfObject*> images;
    scene->get_objects("Image", images, OfItem::empty_flags_mask);
    ASSERT_EQ(images.get_count(), 2u);
    // Sizes as measured from the files, in the order the images were made, so the loop below can
    // pair them by index.
    const std::pair<std::string, std::pair<int, int>> expected[] = {{exr, exr_size}, {tif, tif_size}};
    for (unsigned i = 0; i < 2; ++i) {
        OfObject* image = images[i];
        const std::string& path = expected[i].first;
        const OfAttr* resolution = image->get_attribute("resolution");
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(resolution->get_long(0), expected[i].second.first) << path;
        EXPECT_EQ(resolution->get_long(1), expected[i].second.second) << path;
        auto* module = dynamic_cast<ModuleImage*>(image->get_module());
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->get_layer_count(), 1u) << path;
        // The layer is reached through the image's module and not by a search of the scene, which
        // shows that it really belongs to this image.
        OfObject* layer = module->get_layer(0)->get_object();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(std::string(layer->get_class_name().get_data()), "LayerFile");
        EXPECT_NE(std::string(layer->get_name().get_data()).find("layer_file"), std::string::npos);
        // The full path is stored, although the browser was given bare names.
        EXPECT_EQ(std::string(layer->get_attribute("filename")->get_string().get_data()), path);
    }
    // The last one made is selected.
    ASSERT_EQ(viewport->get_active_selection().get_count(), 1u);
    EXPECT_EQ(viewport->get_active_selection()[0], images[1]);
    std::filesystem::remove_all(folder);
}

}  // namespace
