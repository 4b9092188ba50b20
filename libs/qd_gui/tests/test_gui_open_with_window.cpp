// The open-with window: the class buttons of an item's class chain, the
// rows of the widget classes with their boxes, default and fixed
// associations, edits kept in the working copy until "Save All", and
// Escape and "Cancel" discarding them.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>

#include <string>
#include <vector>

#include "gui_modal_script_test_support.h"
#include "qd_application/app_associations.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_gui/browsers/gui_open_with_window.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Drives the open-with window against a small made-up class chain and three widget classes. SetUp
// points the configuration folder at a temporary one, registers the classes and empties the
// application's association table, so a test begins with just the associations it adds. Tests then
// build a window, change boxes or the selection directly, raise the matching event by hand, and
// compare row snapshots with both the window's working copy and the application's table. Two tests
// run the window modally, with a script acting from inside the modal loop. TearDown destroys
// leftover windows before the application goes.
class GuiOpenWithWindowTest : public GuiAppTest {
protected:
    // The variable is redirected before the base SetUp, so whatever the application reads through
    // it while starting already comes from the temporary folder. The classes have to wait until
    // after, since they are registered in the application's own factory.
    void SetUp() override
    {
        // Save All writes the user's associations file: the test's folder's.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the string because a variable set to an empty value and one not set at
        // all both leave the string empty, yet TearDown has to restore them differently.
        m_had_config_home = config != nullptr;
        // Copied as text, because the pointer from getenv may no longer be valid after the setenv
        // below.
        if (config) m_config_home = config;
        setenv("XDG_CONFIG_HOME", m_home.get_path().c_str(), 1);
        GuiAppTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        ASSERT_NE(classes.add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
        // Bases come first: each line names the class registered just before it as its base. The
        // abstract ProjectItem at the root is expected to get no button, which leaves three for a
        // SubMesh.
        for (const char* cid : {"class \"Geometry\" \"ProjectItem\" {}", "class \"Mesh\" \"Geometry\" {}",
                                "class \"SubMesh\" \"Mesh\" {}"})
            ASSERT_NE(classes.add_from_cid(cid), nullptr) << cid;
        // The base of the three views. It gets no row of its own, so the spreadsheet is expected
        // to hold three rows, not four.
        ASSERT_NE(classes.add("Widget", "", 0), nullptr);
        for (const char* name : {"ViewA", "ViewB", "ViewC"}) {
            ASSERT_NE(classes.add(name, "Widget", 0), nullptr);
        }
        scene = app().get_factory().get_root().add_context("scene", nullptr);
        object = scene->add_object("m", "SubMesh", 0, 0);
        ASSERT_NE(object, nullptr);
        // Drops whatever associations the application started with; otherwise they could change
        // the current class or the checked rows the tests expect.
        app().get_associations().clear();
    }
    // Windows are destroyed and their pending deletions run while the application still exists.
    // The environment is restored last, after the base TearDown.
    void TearDown() override
    {
        for (GuiWindow* w : app().get_top_windows()) w->destroy();
        pump_deletions();
        GuiAppTest::TearDown();
        if (m_had_config_home) setenv("XDG_CONFIG_HOME", m_config_home.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    CoreTempFolder m_home;
    std::string m_config_home;
    bool m_had_config_home = false;
    // Builds the window without showing it, so its contents are filled by the explicit calls, init
    // before populate. The caller doesn't delete the result; TearDown destroys the windows still
    // open.
    GuiOpenWithWindow& open(const OfItem& item)
    {
        auto* w = new GuiOpenWithWindow(app(), item, 100, 100, 700, 450);
        w->init();
        w->populate_spreadsheet();
        return *w;
    }
    // What one spreadsheet row shows, as plain values: bold marks the default widget class, and
    // enabled is the state of the box, not of the row.
    struct Row {
        std::string widget;
        bool checked, bold, enabled;
        bool operator==(const Row& o) const
        {
            return widget == o.widget && checked == o.checked && bold == o.bold && enabled == o.enabled;
        }
    };
    // Takes a snapshot in display order. The casts are unchecked and rely on column 0 holding the
    // checkbox and column 1 the class name, so a change of columns must be followed here and in
    // box().
    static std::vector<Row> rows(GuiOpenWithWindow& w)
    {
        std::vector<Row> out;
        GuiSpreadsheet& s = w.get_spreadsheet();
        for (unsigned r = 0; r < s.get_row_count(); ++r) {
            auto* row = static_cast<GuiOpenWithSpreadsheetRow*>(s.get_row(int(r)));
            auto* box = static_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(0));
            auto* name = static_cast<GuiOpenWithWindowCellClassName*>(row->get_cell(1));
            out.push_back({str(row->get_widget_class()), box->is_checked(), name->is_bold(), box->is_enabled()});
        }
        return out;
    }
    static GuiSpreadsheetCellCheckbox& box(GuiOpenWithWindow& w, const unsigned& r)
    {
        return *static_cast<GuiSpreadsheetCellCheckbox*>(w.get_spreadsheet().get_row(int(r))->get_cell(0));
    }
    // Tells the window that cells have changed. Tests set the boxes directly and then call this,
    // and one call can cover several changed boxes.
    static void edited(GuiOpenWithWindow& w) { w.get_spreadsheet().raise_event(GuiEvents::s_spreadsheet_cell_updated); }
    static void click(GuiPushButton& b) { b.raise_event(GuiEvents::s_push_button_click); }

    OfContext* scene = nullptr;
    OfObject* object = nullptr;
};

TEST_F(GuiOpenWithWindowTest, ClassButtonsFollowTheItemsClassChainMostBasicFirst)
{
    GuiOpenWithWindow& w = open(*object);
    ASSERT_EQ(w.get_class_buttons().get_count(), 3u);
    EXPECT_EQ(std::vector<CoreString>(w.get_class_names().begin(), w.get_class_names().end()),
              (std::vector<CoreString>{"Geometry", "Mesh", "SubMesh"}));
    const OfClassFactory& classes = app().get_factory().get_classes();
    for (unsigned i = 0; i < 3; ++i) {
        const GuiCheckButton& b = *w.get_class_buttons()[i];
        EXPECT_EQ(b.get_label(), classes.get(w.get_class_names()[i])->get_ui_name());
        // A gap of 10 pixels after each, room for the triangle.
        if (i > 0) {
            const GuiCheckButton& before = *w.get_class_buttons()[i - 1];
            EXPECT_EQ(b.get_x(), before.get_x() + before.get_width() + 10);
        }
    }
    // Nothing associated: the item's own class, checked.
    EXPECT_EQ(str(w.get_current_class()), "SubMesh");
    // The value is the pressed state, so exactly the current class's button should have it.
    EXPECT_TRUE(w.get_class_buttons()[2]->get_value());
    EXPECT_FALSE(w.get_class_buttons()[0]->get_value());
    EXPECT_EQ(rows(w).size(), 3u);

    // A context has the one class "Context".
    GuiOpenWithWindow& context = open(*scene);
    EXPECT_EQ(std::vector<CoreString>(context.get_class_names().begin(), context.get_class_names().end()),
              std::vector<CoreString>{"Context"});
    EXPECT_EQ(str(context.get_current_class()), "Context");

    // The nearest class with an association is current; a button chooses another.
    app().get_associations().add("Geometry", "ViewC", true, true);
    // The search starts at SubMesh and goes towards the base: SubMesh and Mesh have no
    // association, so Geometry is the first match.
    GuiOpenWithWindow& geometry = open(*object);
    EXPECT_EQ(str(geometry.get_current_class()), "Geometry");
    EXPECT_EQ(rows(geometry), (std::vector<Row>{{"ViewA", false, false, true}, {"ViewB", false, false, true},
                                                {"ViewC", true, true, true}}));
    geometry.get_class_buttons()[1]->raise_event(GuiEvents::s_check_button_click);
    EXPECT_EQ(str(geometry.get_current_class()), "Mesh");
    EXPECT_FALSE(geometry.get_class_buttons()[0]->get_value());
    EXPECT_TRUE(geometry.get_class_buttons()[1]->get_value());
    // Rows show the chosen class's own associations: ViewC belongs to Geometry, so it is unchecked
    // under Mesh although Mesh derives from Geometry.
    EXPECT_EQ(rows(geometry)[2], (Row{"ViewC", false, false, true}));
}

TEST_F(GuiOpenWithWindowTest, FixedBoxesAndTheDefaultFollowTheWorkingCopy)
{
    AssociationsData& table = app().get_associations();
    // With true, true the row is bold and its box can be changed; with false, false, as for ViewA
    // below, the row is checked but plain and its box is disabled.
    table.add("SubMesh", "ViewB", true, true);
    table.add("SubMesh", "ViewA", false, false);  // built in
    GuiOpenWithWindow& w = open(*object);
    EXPECT_EQ(rows(w), (std::vector<Row>{{"ViewA", true, false, false}, {"ViewB", true, true, true},
                                         {"ViewC", false, false, true}}));
    // A disabled box stays checked.
    EXPECT_TRUE(box(w, 0).on_click(true));
    EXPECT_TRUE(box(w, 0).is_checked());

    // The default unchecked: the next associated one becomes the default.
    box(w, 1).set_is_checked(false);
    edited(w);
    // ViewA takes over as default because it is the one association left. Its box stays disabled,
    // so becoming the default doesn't make it removable.
    EXPECT_EQ(rows(w), (std::vector<Row>{{"ViewA", true, true, false}, {"ViewB", false, false, true},
                                         {"ViewC", false, false, true}}));
    // The application's table is untouched until Save All.
    EXPECT_EQ(str(table.get_default("SubMesh")), "ViewB");

    // No default left: no bold row.
    table.clear();
    // With ViewB as the sole association, unchecking it leaves nothing to take over, unlike the
    // case above where ViewA remained.
    table.add("SubMesh", "ViewB", true, true);
    GuiOpenWithWindow& only = open(*object);
    box(only, 1).set_is_checked(false);
    edited(only);
    for (const Row& r : rows(only)) EXPECT_FALSE(r.bold) << r.widget;
    EXPECT_TRUE(only.get_working_copy().get_default("SubMesh").is_empty());
}

TEST_F(GuiOpenWithWindowTest, MakeDefaultThenSaveAllReachesAFreshWindow)
{
    AssociationsData& table = app().get_associations();
    table.add("SubMesh", "ViewA", true, true);
    GuiOpenWithWindow& w = open(*object);
    // Nothing is selected yet, so there is no row to make the default.
    EXPECT_FALSE(w.get_default_button().is_enabled());
    w.get_spreadsheet().set_selection_row(2, true);
    w.get_spreadsheet().raise_event(GuiEvents::s_spreadsheet_selection_changed);
    EXPECT_TRUE(w.get_default_button().is_enabled());
    click(w.get_default_button());
    // ViewC had no association before, so making it the default also checks its box. ViewA loses
    // the bold but stays associated.
    EXPECT_EQ(rows(w), (std::vector<Row>{{"ViewA", true, false, true}, {"ViewB", false, false, true},
                                         {"ViewC", true, true, true}}));
    EXPECT_EQ(str(table.get_default("SubMesh")), "ViewA");
    click(w.get_ok_button());
    // Reading the window here works because destroying it defers the actual deletion until later.
    EXPECT_TRUE(w.is_destroyed());
    EXPECT_EQ(str(table.get_default("SubMesh")), "ViewC");
    EXPECT_EQ(rows(open(*object))[2], (Row{"ViewC", true, true, true}));
    // And in the user's file, for the next start (it stayed in memory).
    AppOpenWithAssociations next(app());
    ASSERT_TRUE(next.load(CoreString(m_home.get_file("qd/associations").c_str())));
    EXPECT_EQ(str(next.get_default("SubMesh")), "ViewC");
}

TEST_F(GuiOpenWithWindowTest, EscapeAndCancelDiscardTheEdits)
{
    AssociationsData& table = app().get_associations();
    table.add("SubMesh", "ViewA", true, true);
    // Both ways out share one table, so the second pass also relies on the first having left it
    // unchanged.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        auto* w = new GuiOpenWithWindow(app(), *object, 100, 100, 700, 450);
        ModalScript script(app(), [w] { w->hide(); });
        // A step that returns false is tried again later; returning true completes it. This one
        // waits until the window is shown and its three rows exist.
        script.then([&, w] {
            if (!w->is_shown() || w->get_spreadsheet().get_row_count() != 3) return false;
            // Row 0 is ViewA, the default, and row 2 is ViewC. After the single event ViewC is the
            // only association left and becomes the default in the working copy.
            box(*w, 0).set_is_checked(false);
            box(*w, 2).set_is_checked(true);
            edited(*w);
            EXPECT_EQ(str(w->get_working_copy().get_default("SubMesh")), "ViewC");
            if (escape) send_key(*w, FL_Escape, "\033");
            else click(w->get_cancel_button());
            return true;
        });
        script.start();
        // Blocks until the window closes, so the script's steps run inside this call and the
        // checks below see the final state.
        w->show_modal();
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(w->is_destroyed());
        EXPECT_EQ(str(table.get_default("SubMesh")), "ViewA");
        // A count of one shows that ViewC was not added either, which the default alone would not
        // reveal.
        EXPECT_EQ(table.get("SubMesh").get_count(), 1u);
    }
}

TEST_F(GuiOpenWithWindowTest, TrianglesStandBeforeEveryClassButtonButTheFirst)
{
    auto* w = new GuiOpenWithWindow(app(), *object, 100, 100, 700, 450);
    int waited = 0;
    // Filled inside the script and checked after the modal loop has ended.
    std::vector<int> marked;
    ModalScript script(app(), [w] { w->hide(); });
    script.then([&, w] {
        Fl_Window* f = nullptr;
        // Finds the FLTK window by its screen position, skipping those not shown or without an X
        // window yet, since the capture needs a real one.
        for (Fl_Window* i = Fl::first_window(); i; i = Fl::next_window(i))
            if (i->shown() && fl_xid(i) && i->x() == w->get_x() && i->y() == w->get_y()) f = i;
        // Some passes for the first draw to reach the server.
        if (!f || w->get_class_buttons().get_count() != 3 || ++waited < 40) return false;
        const GuiTestCapture shot = gui_test_capture(*f);
        if (const char* folder = std::getenv("QD_GUI_TEST_SHOTS")) shot.write_png(std::string(folder) + "/open_with.png");
        unsigned char r, g, b;
        w->get_color_scheme().get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_BACKGROUND, r, g, b);
        // Packed as 0xRRGGBB to compare with captured pixels: 20, 30, 40 would give 0x141e28.
        const uint32_t background = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        // Pixels other than the background in the 8 columns before each button, and after the last.
        const CoreVector<GuiCheckButton*>& buttons = w->get_class_buttons();
        // With a button at x = 110 and the previous one ending at 100, the gap is columns 100 to
        // 109 and the scan covers 102 to 109 over the button's full height.
        auto count = [&](const int& x0, const GuiCheckButton& by) {
            int n = 0;
            for (int x = x0; x < x0 + 8; ++x)
                for (int y = by.get_y(); y < by.get_y() + by.get_height(); ++y) n += shot.at(x, y) != background;
            return n;
        };
        for (unsigned i = 1; i < 3; ++i) marked.push_back(count(buttons[i]->get_x() - 8, *buttons[i]));
        // Starts 2 pixels past the last button, the same distance from a button's end as the scans
        // in the gaps, so a triangle drawn after it would be counted.
        marked.push_back(count(buttons[2]->get_x() + buttons[2]->get_width() + 2, *buttons[2]));
        // Ends the modal loop, letting show_modal return.
        w->hide();
        return true;
    });
    script.start();
    w->show_modal();
    EXPECT_TRUE(script.finished());
    // Stops the test here if the script never got as far as counting, because the lines below
    // index the vector.
    ASSERT_EQ(marked.size(), 3u);
    EXPECT_GT(marked[0], 0);
    EXPECT_GT(marked[1], 0);
    EXPECT_EQ(marked[2], 0);
}

}  // namespace
