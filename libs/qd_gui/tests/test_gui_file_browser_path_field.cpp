// The file browser's path bar: the segments of a path with their targets
// and rounded ends, a typed path with a framework variable, a segment's
// release and an arrow's menu of sub-folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_menu_test_support.h"
#include "gui_modal_script_test_support.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_file_browser_path_field.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_gui/toolbars/gui_toolbar.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_system/sys_filesystem.h"

namespace {

std::string str(const CoreString& s) { return s.get_data(); }

class GuiFileBrowserPathFieldTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        dir = temp.get_path();
        browser = &app().get_file_browser();
        ASSERT_TRUE(widget().set_directory(dir.c_str(), true));
    }
    GuiFileBrowserWidget& widget() { return browser->get_file_browser_widget(); }
    GuiFileBrowserPathField& field() { return widget().get_path_field(); }
    void folder(const std::string& name) { ASSERT_TRUE(SysFilesystem::create_folder((dir + name).c_str(), true)); }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (const GuiFileBrowserPathField::Segment& s : field().get_segments()) out.push_back(str(s.first->get_label()));
        return out;
    }
    std::vector<std::string> targets()
    {
        std::vector<std::string> out;
        for (const GuiFileBrowserPathField::Segment& s : field().get_segments()) {
            EXPECT_EQ(str(s.first->get_target()), str(s.second->get_target()));
            out.push_back(str(s.first->get_target()));
        }
        return out;
    }

    // The toolbar's first button goes back.
    void click_back()
    {
        for (GuiWidget* child : widget().get_children())
            if (auto* toolbar = dynamic_cast<GuiToolbar*>(child)) toolbar->get_widget(0)->raise_event(GuiEvents::s_push_button_click);
    }

    CoreTempFolder temp;
    std::string dir;
    GuiFileBrowser* browser = nullptr;
};

TEST_F(GuiFileBrowserPathFieldTest, SegmentsOfAPathWithTheirTargetsAndRoundedEnds)
{
    const struct {
        const char* path;
        std::vector<std::string> labels, targets;
    } cases[] = {
        {"/", {"/"}, {"/"}},
        {"", {"/"}, {"/"}},
        {"//host/share", {"/", "/", "host", "share"}, {"/", "//", "//host/", "//host/share/"}},
        {"X:/work/shots/", {"X:", "work", "shots"}, {"X:/", "X:/work/", "X:/work/shots/"}},
        {"X:\\a\\b", {"X:", "a", "b"}, {"X:/", "X:/a/", "X:/a/b/"}},
    };
    for (const auto& c : cases) {
        field().set_path(c.path);
        field().build_layout();
        EXPECT_EQ(labels(), c.labels) << c.path;
        EXPECT_EQ(targets(), c.targets) << c.path;
        const CoreVector<GuiFileBrowserPathField::Segment>& segments = field().get_segments();
        ASSERT_FALSE(segments.is_empty());
        for (unsigned i = 0; i < segments.get_count(); ++i) {
            EXPECT_EQ(segments[i].first->get_roundness(), i == 0 ? GuiWidget::ROUNDNESS_LEFT : GuiWidget::ROUNDNESS_NONE)
                << c.path << " " << i;
            EXPECT_EQ(segments[i].second->get_roundness(),
                      i + 1 == segments.get_count() ? GuiWidget::ROUNDNESS_RIGHT : GuiWidget::ROUNDNESS_NONE)
                << c.path << " " << i;
            // Each arrow sits right after its path button.
            EXPECT_EQ(segments[i].second->get_x(), segments[i].first->get_x() + segments[i].first->get_width());
        }
    }
    // The browser shows its directory.
    ASSERT_TRUE(widget().set_directory((dir + "").c_str(), true));
    EXPECT_EQ(targets().back(), dir);
}

TEST_F(GuiFileBrowserPathFieldTest, ATypedPathWithAVariableShowsItsExpansionAndIsEntered)
{
    const OfAttr* pdir = app().get_factory().get_vars().get("PDIR");
    ASSERT_NE(pdir, nullptr);
    std::string expanded = str(pdir->get_string(0));
    ASSERT_TRUE(SysFilesystem::folder_exists(expanded.c_str()));
    if (expanded.back() != '/') expanded += "/";
    int validations = 0;
    EventObject::connect(
        field(), "EVT_ID_LINE_EDIT_VALIDATE",
        +[](GuiFileBrowserPathField&, const CoreString&, void* n) { ++*static_cast<int*>(n); }, &validations);
    GuiLineEdit& text = field().get_text_field();
    text.set_text("$PDIR", false);
    Fl::e_keysym = 65293;  // Enter
    text.raise_event(GuiEvents::s_line_edit_validate);
    EXPECT_EQ(validations, 1);
    EXPECT_EQ(field().get_field_mode(), GuiFileBrowserPathField::FIELD_MODE_BUTTONS);
    EXPECT_EQ(targets().back(), expanded);
    EXPECT_EQ(str(widget().get_current_path()), expanded);

    // Leaving the field after an edit shows the current directory again.
    ASSERT_TRUE(widget().set_directory(dir.c_str(), true));
    text.set_text("/nowhere/at/all", false);
    Fl::e_keysym = 'a';
    text.raise_event(GuiEvents::s_line_edit_changed);
    EXPECT_EQ(validations, 2);
    EXPECT_EQ(str(widget().get_current_path()), dir);
    EXPECT_EQ(targets().back(), dir);
}

TEST_F(GuiFileBrowserPathFieldTest, TheLastSegmentKeepsTheForwardHistoryAndArrowsListSubFolders)
{
    folder("A/b");
    folder("A/a");
    folder("A/.hidden");
    folder("B");
    const std::string a = dir + "A/", b = dir + "B/";
    ASSERT_TRUE(widget().set_directory(a.c_str(), true));
    browser->show_modal();
    // The toolbar places and shows its items when it draws.
    ASSERT_TRUE(pump_ticks(3));
    ASSERT_TRUE(widget().set_directory(b.c_str(), true));
    click_back();
    ASSERT_EQ(str(widget().get_current_path()), a);
    ASSERT_EQ(widget().get_forward_history().get_count(), 1u);

    GuiFileBrowserPathFieldPath& last = *field().get_segments().get_last().first;
    ASSERT_EQ(str(last.get_target()), a);
    EXPECT_EQ(last.process_event(GuiEvents::s_mouse_down), 1);
    EXPECT_EQ(last.process_event(GuiEvents::s_mouse_up), 1);
    EXPECT_EQ(str(widget().get_current_path()), a);
    ASSERT_EQ(widget().get_forward_history().get_count(), 1u);
    EXPECT_EQ(str(widget().get_forward_history()[0]), b);

    // The arrow lists the visible sub-folders in order; the choice is entered.
    GuiFileBrowserPathFieldArrow* arrow = field().get_segments().get_last().second;
    ASSERT_TRUE(pump_ticks(2));
    ASSERT_TRUE(arrow->is_visible());
    const CoreVector<CoreString> subs = arrow->get_sub_folders();
    ASSERT_EQ(subs.get_count(), 2u);
    EXPECT_EQ(str(subs[0]), "a");
    EXPECT_EQ(str(subs[1]), "b");
    std::vector<std::string> listed;
    {
        OpenMenuDriver driver(app(), [arrow] { return running_menu(*arrow); }, [&](GuiMenu& menu) {
            for (GuiMenuItem* entry : menu.get_items()) listed.push_back(str(entry->get_name()));
            GuiMenuTestAccess::choose(menu, *menu.get_items()[1]);
        });
        EXPECT_EQ(arrow->process_event(GuiEvents::s_mouse_up), 1);
        EXPECT_TRUE(driver.acted());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(str(widget().get_current_path()), a + "b/");

    // A folder without sub-folders: an empty menu, and nowhere to go.
    GuiFileBrowserPathFieldArrow* leaf = field().get_segments().get_last().second;
    ASSERT_TRUE(leaf->get_sub_folders().is_empty());
    EXPECT_EQ(leaf->process_event(GuiEvents::s_mouse_up), 1);
    EXPECT_EQ(str(widget().get_current_path()), a + "b/");
    EXPECT_EQ(running_menu(*leaf), nullptr);
    browser->hide();
}

} // namespace
