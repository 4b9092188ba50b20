// The file browser's list: what a folder lists and in which order, renames
// that must stay inside the folder, deletion with its question (links
// removed as links) and the focus after it, and the list's timers when the
// list goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/gui_file_browser_spreadsheet.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_system/sys_filesystem.h"
#include "gui_modal_script_test_support.h"

class GuiFileBrowserSpreadsheetTestAccess {
public:
    static void focus_step(GuiFileBrowserSpreadsheet& s) { GuiFileBrowserSpreadsheet::focus_step(&s); }
};

namespace {

std::string str(const CoreString& s) { return s.get_data(); }

class GuiFileBrowserSpreadsheetTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        dir = temp.get_path();
        browser = &app().get_file_browser();
        widget().set_mode(MODE_OPEN_FILE);
        widget().set_filters("");
    }
    GuiFileBrowserWidget& widget() { return browser->get_file_browser_widget(); }
    GuiFileBrowserSpreadsheet& list() { return widget().get_file_list(); }
    void touch(const std::string& name) { std::ofstream(dir + name) << "x"; }
    void folder(const std::string& name) { ASSERT_TRUE(SysFilesystem::create_folder((dir + name).c_str(), false)); }
    std::vector<std::string> names()
    {
        list().widget_update();
        std::vector<std::string> out;
        for (unsigned r = 0; r < list().get_row_count(); ++r) out.push_back(str(list().get_file_row(int(r))->get_name()));
        return out;
    }
    void open() { ASSERT_TRUE(widget().set_directory(dir.c_str(), true)); }
    // Runs the deletion with its question answered by the key; records it.
    void delete_with(const int& key)
    {
        ModalScript script(app(), [this] {
            for (GuiWindow* w : browser->get_subwindows())
                if (w->is_shown() && dynamic_cast<GuiMessageBox*>(w)) w->hide();
        });
        script.then([this, key] {
            for (GuiWindow* w : browser->get_subwindows())
                if (auto* box = dynamic_cast<GuiMessageBox*>(w); box && box->is_shown()) {
                    question = str(box->get_title()) + "|" + str(box->get_message());
                    send_key(*box, key);
                    return true;
                }
            return false;
        });
        script.start();
        list().delete_selection();
        EXPECT_TRUE(script.finished());
    }
    void select(const std::vector<int>& rows)
    {
        list().unselect_all(false);
        for (int r : rows) list().set_selection_row(r, true);
    }

    CoreTempFolder temp;
    std::string dir;
    GuiFileBrowser* browser = nullptr;
    std::string question;
};

TEST_F(GuiFileBrowserSpreadsheetTest, FoldersFirstByCaseInsensitiveNameAndTheTypesPatterns)
{
    for (const char* f : {"b.exr", "A.png", "c.txt"}) touch(f);
    folder("zeta");
    folder("Alpha");
    open();
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "zeta", "A.png", "b.exr", "c.txt"}));
    list().set_sort_order(2);
    list().sort_rows();
    EXPECT_EQ(names(), (std::vector<std::string>{"c.txt", "b.exr", "A.png", "zeta", "Alpha"}));
    list().set_sort_order(1);

    widget().set_filters("Images\t*.{exr,png}");
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "zeta", "A.png", "b.exr"}));
    widget().set_filters("Text\t*.doc");
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST_F(GuiFileBrowserSpreadsheetTest, DatesSizesAndASortTypeWithoutAColumnFallBackToNames)
{
    for (const char* f : {"b", "a", "c"}) touch(f);
    std::ofstream(dir + "big") << std::string(100, 'x');
    struct utimbuf same = {1000000, 1000000};
    for (const char* f : {"b", "a", "c", "big"}) ASSERT_EQ(::utime((dir + f).c_str(), &same), 0);
    struct utimbuf newer = {2000000, 2000000};
    ASSERT_EQ(::utime((dir + "a").c_str(), &newer), 0);
    open();
    list().set_sort_type(GuiFileBrowserSpreadsheet::SORT_MODIFICATION);
    list().sort_rows();
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "big", "c", "a"}));
    list().set_sort_type(GuiFileBrowserSpreadsheet::SORT_SIZE);
    list().sort_rows();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "big"}));
    // No column shows the owner or the path: the comparators read no cell.
    for (int type : {GuiFileBrowserSpreadsheet::SORT_OWNER, GuiFileBrowserSpreadsheet::SORT_PATH}) {
        list().set_sort_type(type);
        list().sort_rows();
        EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "big", "c"})) << type;
    }
}

TEST_F(GuiFileBrowserSpreadsheetTest, RenamesStayInTheFolderAndReplaceNothing)
{
    folder("sub");
    touch("keep.txt");
    touch("other.txt");
    open();
    ASSERT_EQ(names(), (std::vector<std::string>{"sub", "keep.txt", "other.txt"}));
    for (const char* bad : {"", ".", "..", "sub/moved.txt", "../out.txt", "/tmp/qd_out.txt", "other.txt", "sub"}) {
        EXPECT_FALSE(list().rename_entry(1, bad)) << bad;
        EXPECT_TRUE(SysFilesystem::file_exists((dir + "keep.txt").c_str())) << bad;
    }
    EXPECT_FALSE(list().rename_entry(0, "keep.txt"));
    EXPECT_TRUE(SysFilesystem::folder_exists((dir + "sub").c_str()));
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "keep.txt", "other.txt"}));
    EXPECT_FALSE(SysFilesystem::file_exists((dir + "sub/moved.txt").c_str()));

    // Odd but legal names list, sort and rename.
    const std::string odd[] = {"line\nbreak", std::string("bad\xff\xfe"), std::string(255, 'n')};
    EXPECT_TRUE(list().rename_entry(1, odd[0].c_str()));
    names();
    for (unsigned r = 0; r < list().get_row_count(); ++r)
        if (str(list().get_file_row(int(r))->get_name()) == "other.txt") {
            EXPECT_TRUE(list().rename_entry(r, odd[1].c_str()));
        }
    names();
    EXPECT_TRUE(list().rename_entry(0, odd[2].c_str()));
    const std::vector<std::string> listed = names();
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], odd[2]);
    for (const std::string& name : odd) EXPECT_TRUE(::access((dir + name).c_str(), F_OK) == 0) << name.size();
}

TEST_F(GuiFileBrowserSpreadsheetTest, DeletionAsksRemovesLinksAsLinksAndFocusesTheNextRow)
{
    const std::string outside = temp.get_path() + "outside";
    folder("outside");
    touch("outside/precious");
    folder("list");
    dir += "list/";
    folder("one");
    folder("two");
    touch("a.txt");
    touch("b.txt");
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "link").c_str()), 0);
    open();
    ASSERT_EQ(names(), (std::vector<std::string>{"link", "one", "two", "a.txt", "b.txt"}));

    select({1, 2});
    delete_with(65307);  // no
    EXPECT_EQ(question, "Delete Folder(s)|Are you sure you want to delete 2 folders?");
    EXPECT_EQ(names().size(), 5u);

    select({0});
    delete_with(65293);
    EXPECT_EQ(question, "Delete Folder(s)|Are you sure you want to delete this folder?");
    EXPECT_TRUE(SysFilesystem::file_exists((outside + "/precious").c_str()));
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "two", "a.txt", "b.txt"}));
    // The row that followed takes the focus.
    list().unselect_all(false);
    GuiFileBrowserSpreadsheetTestAccess::focus_step(list());
    CoreVector<unsigned int> rows;
    list().get_selected_rows(rows);
    ASSERT_EQ(rows.get_count(), 1u);
    EXPECT_EQ(str(list().get_file_row(int(rows[0]))->get_name()), "one");

    select({1});
    delete_with(65293);
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "a.txt", "b.txt"}));
    list().unselect_all(false);
    GuiFileBrowserSpreadsheetTestAccess::focus_step(list());
    list().get_selected_rows(rows);
    ASSERT_EQ(rows.get_count(), 1u);
    EXPECT_EQ(str(list().get_file_row(int(rows[0]))->get_name()), "a.txt");

    // The last row gone: nothing left to focus.
    select({2});
    delete_with(65293);
    EXPECT_EQ(question, "Delete File(s)|Are you sure you want to delete this file?");
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "a.txt"}));
    list().unselect_all(false);
    GuiFileBrowserSpreadsheetTestAccess::focus_step(list());
    list().get_selected_rows(rows);
    EXPECT_TRUE(rows.is_empty());

    select({0, 1});
    delete_with(65293);
    EXPECT_EQ(question, "Delete Multiple Items|Are you sure you want to delete 2 items?");
    EXPECT_TRUE(names().empty());
}

TEST_F(GuiFileBrowserSpreadsheetTest, AFocusRequestOutlivesARefillAndTheListsTimersGoWithIt)
{
    touch("a.txt");
    touch("b.txt");
    open();
    names();
    list().focus_and_select("b.txt", false);
    names();  // arms the focus step
    list().set_directory(dir.c_str());
    names();  // a refill in between: the step finds the entry again
    GuiFileBrowserSpreadsheetTestAccess::focus_step(list());
    CoreVector<unsigned int> rows;
    list().get_selected_rows(rows);
    ASSERT_EQ(rows.get_count(), 1u);
    EXPECT_EQ(str(list().get_file_row(int(rows[0]))->get_name()), "b.txt");

    // A browser of its own, destroyed with both steps armed: nothing fires.
    auto* own = new GuiFileBrowser(app(), 0, 0, 400, 300);
    GuiFileBrowserSpreadsheet& other = own->get_file_browser_widget().get_file_list();
    ASSERT_TRUE(own->get_file_browser_widget().set_directory(dir.c_str(), true));
    other.focus_and_select("a.txt", false);
    other.widget_update();
    own->destroy();
    EXPECT_TRUE(pump_deletions());
    EXPECT_TRUE(pump_ticks(5));
}

TEST_F(GuiFileBrowserSpreadsheetTest, F2EditsOnlyASingleRowAndFolderModeDisablesFileCells)
{
    touch("a.txt");
    touch("b.txt");
    folder("sub");
    widget().set_mode(MODE_OPEN_FILES);
    open();
    ASSERT_EQ(names(), (std::vector<std::string>{"sub", "a.txt", "b.txt"}));
    list().set_focus();
    select({1, 2});
    EXPECT_EQ(send_key(list(), 0xFFBF), 1);
    EXPECT_EQ(list().get_edited_cell(), nullptr);
    EXPECT_TRUE(SysFilesystem::file_exists((dir + "a.txt").c_str()));

    widget().set_mode(MODE_SELECT_FOLDER);
    open();
    names();
    for (unsigned r = 0; r < list().get_row_count(); ++r) {
        const GuiFileBrowserSpreadsheetRow& row = *list().get_file_row(int(r));
        for (unsigned c = 0; c < row.get_cell_count(); ++c) {
            EXPECT_EQ(row.get_cell(c)->is_enabled(), !row.is_file()) << str(row.get_name()) << " " << c;
            EXPECT_EQ(row.get_cell(c)->is_selectable(true), !row.is_file()) << str(row.get_name()) << " " << c;
        }
    }
}

} // namespace

TEST_F(GuiFileBrowserSpreadsheetTest, FileSizesCarryTheirUnit)
{
    std::ofstream(dir + "a_small") << std::string(100, 'x');
    std::ofstream(dir + "b_kilo") << std::string(3072, 'x');
    std::ofstream(dir + "c_mega") << std::string(5 * 1048576, 'x');
    open();
    ASSERT_EQ(names(), (std::vector<std::string>{"a_small", "b_kilo", "c_mega"}));
    std::vector<std::string> sizes;
    for (unsigned r = 0; r < list().get_row_count(); ++r) {
        GuiFileBrowserSpreadsheetRow& row = *list().get_file_row(int(r));
        for (unsigned c = 0; c < row.get_cell_count(); ++c)
            if (auto* size = dynamic_cast<GuiFileBrowserSpreadsheetCellSize*>(row.get_cell(c))) {
                size->compute_value();
                sizes.push_back(str(size->get_text()));
            }
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"100.0 B", "3.0 KB", "5.0 MB"}));
}
