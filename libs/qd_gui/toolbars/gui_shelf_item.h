#pragma once
// One button of a shelf: it shows a shelf entry's picture (and, in one
// style, its title), reports clicks, keyboard activation (space, Return,
// keypad Enter) and drags to its owner, and offers a context menu with a
// settings entry and "Remove". The entry (AppShelfItem) is held by value;
// the button runs nothing itself.
//
// A drag starts once the pointer is 8 pixels from the press, horizontally
// or vertically; the press position is one per process.
//
// Events raised on the button: "EVT_ID_SHELF_ITEM_BUTTON_CLICK",
// "EVT_ID_SHELF_ITEM_MENU_EDIT_CLICK", "EVT_ID_SHELF_ITEM_MENU_REMOVE_CLICK",
// and the focus events it receives. GUI thread only.

#include "qd_application/app_shelf_item.h"
#include "qd_base/core_string.h"
#include "qd_gui/core/gui_widget.h"

class GuiImage;
class GuiMenu;
class GuiMenuItem;

class GuiShelfItem : public GuiWidget {
public:
    enum Style : int { STYLE_ICONS = 0, STYLE_ICONS_WITH_TITLES = 1 };

    // At (0, 0), 10 by 10: the owner lays it out.
    GuiShelfItem(GuiWidget& parent, const Style& style);
    CORE_DECLARE_CLASS(GuiShelfItem, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    // Starts a drag carrying the button; whether it started.
    virtual bool do_initiate_dnd_event();

    const CoreString& get_category() const { return m_shelf_item.get_category(); }
    const CoreString& get_title() const { return m_shelf_item.get_title(); }
    const CoreString& get_description() const { return m_shelf_item.get_description(); }
    const CoreString& get_script_filename() const { return m_shelf_item.get_script_filename(); }
    const CoreString& get_icon_filename() const { return m_shelf_item.get_icon_filename(); }
    CoreString get_preset_icon() const { return m_shelf_item.get_preset_icon(); }
    const AppShelfItem& get_shelf_item() const { return m_shelf_item; }
    bool is_separator() const { return m_shelf_item.is_separator(); }
    const Style& get_style() const { return m_style; }
    int get_icon_padding_x() const { return 6; }
    int get_icon_padding_y() const { return 6; }
    const int& get_icon_size() const { return m_icon_size; }
    const GuiImage* get_image() const { return m_image; }
    CoreString get_icon_fullpath() const;
    CoreString get_script_fullpath() const;

    // The entry, the title and the description rebuild the tooltip; the
    // other fields do not.
    void set_shelf_item(const AppShelfItem& item);
    void set_title(const CoreString& title);
    void set_description(const CoreString& description);
    void set_category(const CoreString& category) { m_shelf_item.set_category(category); }
    void set_icon_filename(const CoreString& filename) { m_shelf_item.set_icon_filename(filename); }
    void set_preset_icon(const CoreString& icon) { m_shelf_item.set_preset_icon(icon); }
    void set_script_filename(const CoreString& filename) { m_shelf_item.set_script_filename(filename); }
    // Stored only (no redraw); the image is borrowed.
    void set_image(const GuiImage* image) { m_image = image; }
    void set_style(const Style& style) { m_style = style; }
    void set_icon_size(const int& size) { m_icon_size = size; }

    // "Icons", "Icons With Titles", else "Not define".
    static CoreString get_style_name(const Style& style);

    GuiMenu* get_menu() const { return m_menu; }
    GuiMenuItem* get_settings_entry() const { return m_settings_item; }
    GuiMenuItem* get_remove_entry() const { return m_remove_item; }

protected:
    ~GuiShelfItem() override;

private:
    void update_tooltip();
    void open_menu();
    void on_menu_click(GuiMenu& sender, const CoreString& event, void* data);

    bool m_hovered = false;
    bool m_pressed = false;
    int m_icon_size = 16;
    const GuiImage* m_image = nullptr;
    Style m_style;
    // A child of the button, destroyed with it.
    GuiMenu* m_menu = nullptr;
    GuiMenuItem* m_remove_item = nullptr;
    GuiMenuItem* m_settings_item = nullptr;
    AppShelfItem m_shelf_item;
};
