#pragma once
// The file browser's folders tree: the "Favorites" branch with the system's
// places (Desktop, the content and project directories, User Home) and the
// user's favourite folders, a spacer line, then the machine's volumes, each
// expandable into its sub-folders (listed once, when first expanded). Its
// keys enter, rename, delete (after a question; a link is removed as a link,
// its target untouched) and go to the parent folder; an item's context menu
// adds, edits and removes favourites and sets the content directory. The
// favourites are stored by the application object; volumes and the
// system's places are built in and never renamed, edited or deleted.
// GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/item_views/gui_tree.h"
#include "qd_gui/item_views/gui_tree_item_basic.h"
#include "qd_gui/menu/gui_menu.h"

class FileBrowserTree;
class GuiFileBrowserWidget;
class GuiImage;

class FileBrowserTreeItem : public GuiTreeItemBasic {
public:
    enum Kind : int { KIND_SPACER = 0, KIND_FOLDER = 1, KIND_PLACE = 3 };

    FileBrowserTreeItem(GuiTreeItem* parent, const CoreString& text, const GuiImage* icon);
    CORE_DECLARE_CLASS(FileBrowserTreeItem, GuiTreeItem)

    int process_event(const CoreString& event) override;
    int on_mouse_up() override;
    bool is_renamable() override { return true; }
    void on_rename(const CoreString& text) override;

    const CoreString& get_raw_label() const { return m_raw_label; }
    const CoreString& get_path() const { return m_path; }
    void set_path(const CoreString& path) { m_path = path; }
    const int& get_kind() const { return m_kind; }
    void set_kind(const int& kind) { m_kind = kind; }
    const bool& is_built_in() const { return m_built_in; }
    void set_built_in(const bool& built_in) { m_built_in = built_in; }
    const int& get_favorite_index() const { return m_favorite_index; }
    void set_favorite_index(const int& index) { m_favorite_index = index; }

    // The item's context menu at the mouse; returns once it closed and the
    // chosen entry acted.
    void popup_menu();

private:
    friend class FileBrowserFoldersTree;
    FileBrowserTree* file_tree() const;
    // The right click and the double click of the row.
    int on_mouse_release();

    CoreString m_raw_label;
    CoreString m_path;
    int m_kind = KIND_SPACER;
    bool m_built_in = false;
    int m_favorite_index = -1;
};

class FileBrowserTreeItemMenu : public GuiMenu {
public:
    explicit FileBrowserTreeItemMenu(GuiWidget* owner) : GuiMenu(owner) {}
};

class FileBrowserTree : public GuiTree {
public:
    FileBrowserTree(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    CORE_DECLARE_CLASS(FileBrowserTree, GuiTree)

    int process_event(const CoreString& event) override;
    virtual void on_item_double_click(FileBrowserTreeItem*) {}
    virtual void refresh_after_change() {}

    // The browser body the tree lies in, or null.
    GuiFileBrowserWidget* get_browser_widget() const;
    // The selected items of this tree's own class.
    CoreVector<FileBrowserTreeItem*> get_selected_file_items() const;
    // Asks, then deletes the selected items; nothing when one is built in.
    void delete_selection();
};

class FileBrowserFoldersTree : public FileBrowserTree {
public:
    FileBrowserFoldersTree(GuiWidget& parent, GuiFileBrowserWidget& widget, const int& x, const int& y, const int& w,
                           const int& h);
    CORE_DECLARE_CLASS(FileBrowserFoldersTree, FileBrowserTree)

    void on_item_expand(GuiTreeItem* item) override;
    void on_item_collapse(GuiTreeItem* item) override;
    void on_item_double_click(FileBrowserTreeItem* item) override;
    void refresh_after_change() override;

    void build_tree(const CoreVector<CoreString>& volumes);
    void fill_places();
    // Selects the deepest expanded item on the way to the path.
    void reveal_path(const CoreString& path);
    FileBrowserTreeItem* add_place(const unsigned& index, const CoreString& path, const CoreString& label,
                                   const GuiImage* icon = nullptr);

    FileBrowserTreeItem* get_favorites_root() const { return m_favorites_root; }

private:
    GuiFileBrowserWidget* m_widget;
    FileBrowserTreeItem* m_favorites_root = nullptr;
};
