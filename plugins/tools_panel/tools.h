#pragma once
// The tools palette: one toggle button per tool object of the project
// (two columns in a narrow dock, wrapping as space allows) and the
// foreground/background colour selector. A click makes its tool the
// selection of the group "tools" of the enclosing viewport widget; the
// palette follows that group, so the active tool's button stays pushed. A
// double click opens the tool options panel.
//
// The tool list is shared by every palette, built by the first one that
// needs it and dropped when the project is reset, when a listed tool object
// goes, and with the last palette; each palette then rebuilds its buttons
// at its next update, so tools made meanwhile appear too.

#include <memory>
#include <vector>

#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_img/image_icon.h"
#include "tools_panel/tools_layout.h"

class GuiColorDialog;
class GuiImage;
class OfItem;
class OfObject;
class OfObjectFactory;

class ToolsCheckButton : public GuiCheckButton {
public:
    ToolsCheckButton(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h, OfObject& tool);
    int process_event(const CoreString& event) override;
    OfObject* get_tool() const { return m_tool; }

private:
    void open_tool_options();
    OfObject* m_tool;
};

class ToolsColorSelector : public GuiWidget {
public:
    ToolsColorSelector(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~ToolsColorSelector() override;
    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;

    void set_icon_size(const ImageIcon::ImageIconSize& size) { m_icon_size = size; }
    const ImageIcon::ImageIconSize& get_icon_size() const { return m_icon_size; }
    void set_offset(const int& offset) { m_offset = offset; }
    const int& get_offset() const { return m_offset; }
    // The swap icon in the scheme's text colour.
    void tint_swap_icon(const unsigned char& r, const unsigned char& g, const unsigned char& b);
    // The click at window coordinates (x, y): 0 swap, 1 foreground, 2
    // background, -1 none.
    int get_region(const int& x, const int& y) const;
    // The colour as the tint of a square: in the display's colour space,
    // scaled to bytes.
    static void get_tint(GuiApp& app, const RUzuzVec3<double>& color, unsigned char& r, unsigned char& g,
                         unsigned char& b);
    // What a click on the swap icon or a square does.
    void swap_colors();
    void edit_color(const bool& foreground);

private:
    void on_color_ok(GuiColorDialog& dialog, const CoreString& event, void* data);
    void on_dialog_hide(GuiColorDialog& dialog, const CoreString& event, void* data);
    void on_color_change(EventObject& sender, const CoreString& event, void* data);

    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_32;
    int m_offset = 0;
    std::unique_ptr<GuiImage> m_swap, m_back, m_front, m_frame;
    bool m_editing_foreground = true;
};

class Tools : public GuiWidget {
public:
    Tools(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~Tools() override;

    void show() override;
    void draw(GuiDc& dc) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;
    void widget_update() override;

    // The items of the group "tools" (and show's active selection).
    void update_selection(const CoreVector<OfItem*>& items);

    const CoreVector<ToolsCheckButton*>& get_buttons() const { return m_buttons; }
    ToolsColorSelector& get_selector() const { return *m_selector; }
    GuiWidget& get_inner() const { return *m_inner; }

    // The shared tool list: built from the project's tool objects by
    // decreasing UI weight; empty until built.
    static const std::vector<OfObject*>& get_tool_list();
    static bool is_tool_list_built();

private:
    static void build_tool_list(OfObjectFactory& factory);
    static void drop_tool_list();
    void make_buttons();
    void remove_buttons();
    void on_click(GuiCheckButton& button, const CoreString& event, void* data);
    void on_remove_all_objects(OfObjectFactory& factory, const CoreString& event, void* data);
    void on_remove_object(OfObjectFactory& factory, const CoreString& event, void* data);

    GuiWidget* m_inner = nullptr;
    CoreVector<ToolsCheckButton*> m_buttons;
    ToolsColorSelector* m_selector = nullptr;
    bool m_selecting = false;  // set while the palette itself changes the "tools" selection
    ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_24;
};
