#pragma once
// Draws object-framework items the same way in every view: icon with its
// badges, the name in the item's font, strike-through and underline lines,
// the faded look of hidden items and the colour bar of the item's colour
// tag or class. Owns the process-wide colour-tag and class-colour tables
// (GUI thread only) and compares items by colour for sorting.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_img/image_icon.h"
#include "qd_math/ruzuz_vec.h"

class CoreBaseObject;
class GuiIcon;
class GuiImage;
class GuiWidget;
class GuiWidgetDc;
class OfContext;
class OfAttr;
class OfItem;
class OfObject;
class GuiApp;

class GuiItemDraw {
public:
    enum NameDisplay : int { NAME_DISPLAY_NAME = 0, NAME_DISPLAY_FULL_NAME = 1, NAME_DISPLAY_RELATIVE_PATH = 2,
                             NAME_DISPLAY_NAME_NO_COLOR = 3 };

    struct ItemDrawInfo {
        const CoreBaseObject* m_item = nullptr;
        int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
        unsigned char m_color[3] = {0, 0, 0};
        int32_t m_padding_top = 0, m_padding_bottom = 0;
        bool m_use_override_color = false;
        ImageIcon::ImageIconSize m_icon_size = ImageIcon::IMAGE_ICON_SIZE_16;
        bool m_enabled = true;
        NameDisplay m_name_display = NAME_DISPLAY_NAME;
        const OfContext* m_context = nullptr;
        CoreString m_default_name;
        bool m_hidden = false;
        const GuiIcon* m_icon = nullptr;
    };

    static void draw_item(GuiWidgetDc& dc, const ItemDrawInfo& info);
    static void get_of_item_icon(const OfItem* item, CoreVector<const GuiImage*>& images, bool& enabled_look,
                                 const ImageIcon::ImageIconSize& size, const bool& enabled);
    static void get_of_item_icon(const OfAttr* attr, CoreVector<const GuiImage*>& images, bool& enabled_look,
                                 const ImageIcon::ImageIconSize& size, const bool& enabled);
    static CoreString get_of_item_name(const OfAttr* attr, const NameDisplay& display, const OfContext* context,
                                       CoreString default_name);
    static CoreString get_of_item_name(const OfItem* item, const NameDisplay& display, const OfContext* context,
                                       CoreString default_name);
    static void get_of_item_name_font(GuiWidgetDc& dc, const OfItem* item);
    static void get_of_item_name_font(const OfItem* item, int& weight, int& style);
    static void get_of_item_name_font(GuiWidgetDc& dc, const OfAttr* attr);
    static void get_of_item_name_font(const OfAttr* attr, int& weight, int& style);
    static bool get_of_item_uicolor(const OfItem& item, RUzuzVec3<unsigned char>& color);
    static int compare_of_item_uicolor(const OfItem& a, const OfItem& b);
    static int get_color_indicator_width(const GuiWidget& widget);
    // A NaN weight is stored as -1 (the weight of an undefined tag) so that
    // sorting by colour stays a strict weak order.
    static void create_colortag(const CoreString& name, const CoreString& tip,
                                const RUzuzVec3<unsigned char>& color, double weight);
    static void clear_colortags();
    // The tags in order, for menus. The picture of a tag's colour lives for
    // the process: entries made from it may outlive the table.
    static unsigned int get_colortag_count();
    static CoreString get_colortag_name(const unsigned int& index);
    static const GuiImage* get_colortag_image(const unsigned int& index);
    static bool is_visible_embedded_object(const OfObject& object);
    static bool is_visible_object(GuiApp& app, const OfObject* object);

private:
    static void draw_attr(GuiWidgetDc& dc, const ItemDrawInfo& info, const OfAttr& attr);
    static const RUzuzVec3<unsigned char>& get_class_item_color(const OfItem& item);
};
