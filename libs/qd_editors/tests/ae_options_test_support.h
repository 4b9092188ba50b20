/*
 * The fixture puts an AEWidgetWithOptions into the base fixture's window, and the access class
 * reaches its private widgets, presets and filter state. A test selects items with show_options,
 * which also runs the inner editor's update at once, then acts on the toolbar widgets and reads
 * the state back. Preset tests write a file into the temporary folder and pass the returned path
 * to load_presets, which goes straight to the loading step without the Shift+click.
 */
#pragma once
// The panel with options in a window, reached by its toolbar widgets.
#include "ae_creation_test_support.h"

#include <fstream>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_editors/framework/ae_widget_comment_window.h"
#include "qd_editors/framework/ae_widget_with_options.h"
#include "qd_gui/fields/gui_search_field.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

class AEWidgetWithOptionsTestAccess {
public:
    using Panel = AEWidgetWithOptions;
    static GuiSearchField& filter(Panel& p) { return *p.m_filter_field; }
    static GuiCheckButton& preset_button(Panel& p) { return *p.m_sticky_preset_button; }
    static GuiCheckButton& expression_button(Panel& p) { return *p.m_expression_mode_button; }
    static GuiCheckButton& split_button(Panel& p) { return *p.m_color_split_button; }
    static GuiPushButton& comment_button(Panel& p) { return *p.m_comment_button; }
    static GuiPushButton& custom_button(Panel& p) { return *p.m_custom_attr_button; }
    static AESeparatorSlider& slider(Panel& p) { return *p.m_slider; }
    static const CoreString& applied_filter(Panel& p) { return p.m_applied_filter; }
    static const CoreString& current_preset(Panel& p) { return p.m_current_preset_name; }
    static OfItem* comment_item(Panel& p) { return p.m_comment_item; }
    static void load_presets(Panel& p, const std::string& path) { p.load_presets(CoreString(path.c_str())); }
    // Lists the presets in the panel's insertion order. The panel keeps ownership, and a preset
    // that a later load discards lives only until the editor's next build, so don't hold these
    // pointers across both.
    static std::vector<AEWidgetWithOptions::StickyPreset*> presets(Panel& p)
    {
        std::vector<AEWidgetWithOptions::StickyPreset*> out;
        for (auto& preset : p.m_presets) out.push_back(preset.get());
        return out;
    }
    // The menu entries as "name" with a "*" when marked.
    static std::vector<std::string> menu(Panel& p)
    {
        GuiMenu* menu = new GuiMenu(&p);
        p.fill_presets_menu(*menu);
        std::vector<std::string> out;
        for (GuiMenuItem* item : menu->get_items())
            out.push_back(std::string(item->get_name().get_data()) + (item->is_checked() ? "*" : ""));
        // Destroyed only after the names and marks have been copied into strings, since the items
        // are read through the menu.
        menu->destroy();
        return out;
    }
    static void choose(Panel& p, AEWidgetWithOptions::StickyPreset* preset) { p.choose_preset(preset); }
};

class AEOptionsTest : public AECreationTest {
protected:
    using Access = AEWidgetWithOptionsTestAccess;
    void SetUp() override
    {
        AECreationTest::SetUp();
        ASSERT_TRUE(temp.is_valid());
        // The base fixture's panel stays in the same window, so show(), update() and layout()
        // without an argument still act on that one; use the options variants for this panel.
        options = new AEWidgetWithOptions(*window, 0, 0, 600, 500);
        options->show();
    }
    void update_options() { AEWidgetTestAccess::update(options->get_editor()); }
    void show_options(const std::vector<OfItem*>& items)
    {
        CoreVector<OfItem*> v;
        for (OfItem* i : items) v.add(i);
        options->set_selection(v);
        // The selection alone is not enough: the update is run by hand here so that the rows exist
        // when this returns.
        update_options();
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = temp.get_file(name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file of that name is overwritten.
        std::ofstream(path) << text;
        return path;
    }
    CoreTempFolder temp;
    AEWidgetWithOptions* options = nullptr;
};
