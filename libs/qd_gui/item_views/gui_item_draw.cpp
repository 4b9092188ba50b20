/*
 * Draws one row of an item view, for an item or an attribute: icon with overlays, name, underline,
 * strike lines and colour bar. draw_item hands attributes to draw_attr and otherwise asks the
 * get_of_item_* helpers for pictures, text and font before it paints. The icon, name and font
 * helpers fall back to defaults for a null or deleted item. Colours come from two tables kept for
 * the process, the tags filled by create_colortag and the class colours made on demand; the
 * application's uicolor mode picks between them, 1 for classes and 0 for tags.
 */
#include "qd_gui/item_views/gui_item_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_dc.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

struct Tag {
    CoreString m_name;
    CoreString m_tip;
    RUzuzVec3<unsigned char> m_color;
    std::unique_ptr<GuiImage> m_icon;
    double m_weight = -1.0;
};

std::vector<std::unique_ptr<Tag>>& tags()
{
    static std::vector<std::unique_ptr<Tag>> table;
    return table;
}

std::unordered_map<std::string, RUzuzVec3<unsigned char>>& class_colors()
{
    // No entry is removed, and the map does not move its elements when it rehashes, so
    // get_class_item_color can return a reference into it.
    static std::unordered_map<std::string, RUzuzVec3<unsigned char>> table;
    return table;
}

const Tag* find_tag(const CoreString& name)
{
    // The first match wins, so a second tag created under the same name adds to the count but does
    // not change the colour or weight in use.
    for (const std::unique_ptr<Tag>& tag : tags())
        if (tag->m_name == name) return tag.get();
    return nullptr;
}

// The built-in pictures, drawn once per size class: a shape in one colour on
// a transparent ground.
enum Shape { SHAPE_BAR, SHAPE_CORNER_TL, SHAPE_CORNER_TR, SHAPE_CORNER_BL, SHAPE_CORNER_BR, SHAPE_DOT };

// Paints one shape at each icon size into RGBA blocks. The blocks stay beside the icon, so the
// pointers passed to it remain valid as long as this object lives.
struct BuiltinIcon {
    std::vector<unsigned char> blocks[ImageIcon::IMAGE_ICON_SIZE_COUNT];
    const unsigned char* pointers[ImageIcon::IMAGE_ICON_SIZE_COUNT] = {};
    std::unique_ptr<GuiIcon> icon;

    BuiltinIcon(const Shape& shape, const unsigned char r, const unsigned char g, const unsigned char b)
    {
        for (int c = 0; c <= int(ImageIcon::IMAGE_ICON_SIZE_128); ++c) {
            const int n = ImageIcon::get_image_icon_int_size(ImageIcon::ImageIconSize(c));
            if (n <= 0) continue;
            std::vector<unsigned char>& px = blocks[c];
            px.assign(size_t(n) * size_t(n) * 4, 0);
            // Corner marks cover three eighths of the side, at least one pixel: 6 of 16, and 1
            // rather than 0 of 2.
            const int q = std::max(1, n * 3 / 8);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    bool on = false;
                    switch (shape) {
                    // At 16 pixels the bar fills columns 4 to 11 and rows 1 to 14; the dot fills 4
                    // to 11 both ways.
                    case SHAPE_BAR: on = x >= n / 4 && x < n - n / 4 && y >= 1 && y < n - 1; break;
                    case SHAPE_CORNER_TL: on = x < q && y < q; break;
                    case SHAPE_CORNER_TR: on = x >= n - q && y < q; break;
                    case SHAPE_CORNER_BL: on = x < q && y >= n - q; break;
                    case SHAPE_CORNER_BR: on = x >= n - q && y >= n - q; break;
                    case SHAPE_DOT: on = x >= n / 4 && x < n - n / 4 && y >= n / 4 && y < n - n / 4; break;
                    }
                    if (!on) continue;
                    unsigned char* p = &px[(size_t(y) * size_t(n) + size_t(x)) * 4];
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                    p[3] = 255;
                }
            pointers[c] = px.data();
        }
        icon = std::make_unique<GuiIcon>(pointers);
    }
};

// The order has to match the rows of looks in picture(), which are found by position. Marks placed
// in the same corner would cover each other, so get_of_item_icon adds at most one of those.
enum Picture {
    PICTURE_COLORTAG,
    PICTURE_EXTERNAL,
    PICTURE_PENDING,
    PICTURE_SOURCE,
    PICTURE_USER_LOCKED,
    PICTURE_CONTENT_LOCKED,
    PICTURE_OVERRIDDEN_ATTR,
    PICTURE_LOCAL_ATTR,
    PICTURE_CUSTOM_ATTR,
    PICTURE_COUNT
};

const GuiIcon& picture(const Picture which)
{
    struct Look {
        Shape shape;
        unsigned char r, g, b;
    };
    static const Look looks[PICTURE_COUNT] = {
        {SHAPE_BAR, 255, 255, 255},       {SHAPE_CORNER_BL, 80, 160, 255}, {SHAPE_CORNER_BL, 255, 170, 0},
        {SHAPE_CORNER_TR, 80, 220, 80},   {SHAPE_CORNER_BR, 230, 60, 60},  {SHAPE_CORNER_BR, 150, 150, 150},
        {SHAPE_DOT, 255, 150, 40},        {SHAPE_DOT, 120, 200, 255},      {SHAPE_DOT, 190, 120, 255},
    };
    // All drawn in one static initialisation, which is thread-safe.
    static const std::vector<std::unique_ptr<BuiltinIcon>> icons = [] {
        std::vector<std::unique_ptr<BuiltinIcon>> all;
        for (const Look& look : looks) all.push_back(std::make_unique<BuiltinIcon>(look.shape, look.r, look.g, look.b));
        return all;
    }();
    return *icons[which]->icon;
}

int indicator_image_width()
{
    const GuiImage* image = picture(PICTURE_COLORTAG).get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    return image ? int(image->get_width()) : 0;
}

// The helpers below test this right after the null check; a deleted item is still read, so its
// memory has to be alive.
bool is_deleted(const OfItem& item) { return item.get_state() == 2; }

unsigned char scaled(const unsigned char& c, const double& f) { return static_cast<unsigned char>(c * f); }

}  // namespace

void GuiItemDraw::create_colortag(const CoreString& name, const CoreString& tip,
                                  const RUzuzVec3<unsigned char>& color, double weight)
{
    std::unique_ptr<Tag> tag = std::make_unique<Tag>();
    tag->m_name = name;
    tag->m_tip = tip;
    tag->m_color = color;
    // NaN compares unequal to everything, so compare_of_item_uicolor would return -1 for both
    // orders of a pair and break a sort. It becomes -1, the weight an unknown tag also gets.
    tag->m_weight = std::isnan(weight) ? -1.0 : weight;
    if (const GuiImage* image = picture(PICTURE_COLORTAG).get_image(ImageIcon::IMAGE_ICON_SIZE_16)) {
        tag->m_icon = std::make_unique<GuiImage>(*image);
        tag->m_icon->fill(color.x, color.y, color.z);
    }
    tags().push_back(std::move(tag));
}

// Pictures already returned by get_colortag_image survive this, as they live in a cache of their
// own.
void GuiItemDraw::clear_colortags() { tags().clear(); }

unsigned int GuiItemDraw::get_colortag_count() { return static_cast<unsigned int>(tags().size()); }

CoreString GuiItemDraw::get_colortag_name(const unsigned int& index)
{
    return index < tags().size() ? tags()[index]->m_name : CoreString();
}

const GuiImage* GuiItemDraw::get_colortag_image(const unsigned int& index)
{
    if (index >= tags().size()) return nullptr;
    const RUzuzVec3<unsigned char>& c = tags()[index]->m_color;
    // Menu entries keep the picture past a reload of the tags: one per colour, never freed.
    static std::unordered_map<uint32_t, std::unique_ptr<GuiImage>> pictures;
    // The colour packs into one key, (255, 128, 0) becoming 0xFF8000, so tags of equal colour
    // share a picture.
    std::unique_ptr<GuiImage>& kept = pictures[(uint32_t(c.x) << 16) | (uint32_t(c.y) << 8) | uint32_t(c.z)];
    if (!kept) {
        const GuiImage* image = picture(PICTURE_COLORTAG).get_image(ImageIcon::IMAGE_ICON_SIZE_16);
        if (!image) return nullptr;
        kept = std::make_unique<GuiImage>(*image);
        kept->fill(c.x, c.y, c.z);
    }
    return kept.get();
}

const RUzuzVec3<unsigned char>& GuiItemDraw::get_class_item_color(const OfItem& item)
{
    CoreString key;
    if (item.is_context()) {
        key = item.get_class_info_name();
    } else if (item.is_object()) {
        // An object is coloured by its nearest abstract class, starting from its own, so concrete
        // classes under the same one share a colour. Objects with no such class share a single
        // entry.
        for (const OfClass* c = &static_cast<const OfObject&>(item).get_class(); c; c = c->get_base_class())
            if (c->is_abstract()) {
                key = c->get_name();
                break;
            }
    }
    std::unordered_map<std::string, RUzuzVec3<unsigned char>>& table = class_colors();
    auto found = table.find(key.get_data());
    if (found != table.end()) return found->second;
    RUzuzVec3<unsigned char> color;
    // Each channel falls in 0 to 254. The colour is drawn when a key is first asked for and then
    // kept, so it depends on what rand() yielded before.
    color.x = static_cast<unsigned char>(rand() % 255);
    color.y = static_cast<unsigned char>(rand() % 255);
    color.z = static_cast<unsigned char>(rand() % 255);
    return table.emplace(key.get_data(), color).first->second;
}

// The colour counts only when the result is true: an untagged item sets black and returns false,
// while an unknown tag or another mode returns false and leaves the argument as it was.
bool GuiItemDraw::get_of_item_uicolor(const OfItem& item, RUzuzVec3<unsigned char>& color)
{
    const int mode = item.get_application().get_objects_uicolor_mode();
    if (mode == 1) {
        color = get_class_item_color(item);
        return true;
    }
    if (mode != 0) return false;
    const CoreString tag = item.get_colortag();
    if (tag.is_empty()) {
        color = RUzuzVec3<unsigned char>(0, 0, 0);
        return false;
    }
    const Tag* found = find_tag(tag);
    if (!found) return false;
    color = found->m_color;
    return true;
}

// Ranks two items by their colour: 1 when a is above b, -1 when below, 0 when they tie or the mode
// has no order. The mode is read from a, so both items should belong to the same application. In
// tag mode an untagged item ranks below a tagged one, whatever the weights.
int GuiItemDraw::compare_of_item_uicolor(const OfItem& a, const OfItem& b)
{
    const int mode = a.get_application().get_objects_uicolor_mode();
    if (mode == 0) {
        const CoreString ta = a.get_colortag(), tb = b.get_colortag();
        if (ta.is_empty() || tb.is_empty()) return ta.is_empty() == tb.is_empty() ? 0 : (ta.is_empty() ? -1 : 1);
        if (ta == tb || tags().empty()) return 0;
        const Tag* fa = find_tag(ta);
        const Tag* fb = find_tag(tb);
        // A tag name not in the table weighs -1, so it ranks below a tag of weight 0 and ties with
        // other unknown names.
        const double wa = fa ? fa->m_weight : -1.0, wb = fb ? fb->m_weight : -1.0;
        return wa == wb ? 0 : (wa > wb ? 1 : -1);
    }
    if (mode == 1) {
        RUzuzVec3<unsigned char> ca, cb;
        const bool ha = get_of_item_uicolor(a, ca), hb = get_of_item_uicolor(b, cb);
        if (ha && hb) {
            // Weighted brightness, red 0.3, green 0.6, blue 0.1: (200, 100, 50) gives 125 and
            // (100, 200, 50) gives 155, so the first ranks below.
            const double la = (3 * ca.x + 6 * ca.y + ca.z) * 0.1, lb = (3 * cb.x + 6 * cb.y + cb.z) * 0.1;
            return la == lb ? 0 : (la > lb ? 1 : -1);
        }
        if (ha != hb) return ha ? 1 : -1;
        return 0;
    }
    return 0;
}

int GuiItemDraw::get_color_indicator_width(const GuiWidget& widget)
{
    if (widget.get_application().get_objects_uicolor_mode() > 1) return 0;
    // The 8 pixels match the two margins of 4 that draw_item keeps beside the indicator; a picture
    // 16 wide gives 24.
    return indicator_image_width() + 8;
}

// Appends the main picture first and its overlays after it; draw_item relies on that order, since
// it draws the list on one spot and applies enabled_look to the first entry alone. The list is not
// cleared here.
void GuiItemDraw::get_of_item_icon(const OfItem* item, CoreVector<const GuiImage*>& images, bool& enabled_look,
                                   const ImageIcon::ImageIconSize& size, const bool& enabled)
{
    enabled_look = true;
    if (!item || is_deleted(*item)) {
        enabled_look = false;
        images.add(GuiResource::unknown_iconrc().get_image(size));
        return;
    }
    if (item->is_object()) {
        const OfObject& object = static_cast<const OfObject&>(*item);
        enabled_look = !object.is_static() && !object.is_private() && object.is_editable(0xFFFF) && enabled;
        // Pending and external objects get the enabled look even when not editable or passed as
        // disabled; the drawing code still combines it with m_enabled.
        if (object.is_pending() || object.is_external()) enabled_look = true;
        const GuiIcon* icon = object.get_item_icon();
        images.add((icon ? *icon : GuiResource::unknown_iconrc()).get_image(size));
        if (object.is_source()) images.add(picture(PICTURE_SOURCE).get_image(size));
        // One mark at most: external and pending use the same corner, so the first that applies
        // wins.
        if (object.is_external())
            images.add(picture(PICTURE_EXTERNAL).get_image(size));
        else if (object.is_pending())
            images.add(picture(PICTURE_PENDING).get_image(size));
        else if (object.is_remote())
            images.add(GuiResource::flag_reference_iconrc().get_image(size));
        if (object.is_instance())
            images.add((object.is_override() ? GuiResource::flag_localized_iconrc()
                                             : GuiResource::flag_instance_iconrc())
                           .get_image(size));
    } else if (item->is_context()) {
        const OfContext& context = static_cast<const OfContext&>(*item);
        // The enabled argument plays no part for contexts, and a root looks disabled unless it is
        // pending.
        enabled_look = !context.is_static() && !context.is_private() && context.is_editable(0xFFFF) &&
                       !context.is_root();
        const GuiIcon* icon = context.get_item_icon();
        if (!icon) icon = OfContext::get_default_icon();
        images.add((icon ? *icon : GuiResource::context_iconrc()).get_image(size));
        // Unlike for objects, the instance flag stands in this chain, so an instanced context
        // shows no external, pending or remote mark.
        if (context.is_instance())
            images.add(GuiResource::flag_instance_iconrc().get_image(size));
        else if (context.is_external())
            images.add(picture(PICTURE_EXTERNAL).get_image(size));
        else if (context.is_pending())
            images.add(picture(PICTURE_PENDING).get_image(size));
        else if (context.is_remote())
            images.add(GuiResource::flag_reference_iconrc().get_image(size));
        if (context.is_source() && &context != &context.get_factory().get_default())
            images.add(picture(PICTURE_SOURCE).get_image(size));
        if (context.is_pending()) enabled_look = true;
    } else {
        images.add(GuiResource::unknown_iconrc().get_image(size));
        return;
    }
    if (item->is_user_locked())
        images.add(picture(PICTURE_USER_LOCKED).get_image(size));
    else if (item->is_content_locked())
        images.add(picture(PICTURE_CONTENT_LOCKED).get_image(size));
}

CoreString GuiItemDraw::get_of_item_name(const OfItem* item, const NameDisplay& display, const OfContext* context,
                                         CoreString default_name)
{
    if (!item || is_deleted(*item)) return default_name;
    if (display == NAME_DISPLAY_FULL_NAME) return item->get_full_name();
    // Without a context, or for an item that is not an object, a relative path falls through to
    // the plain name.
    if (display == NAME_DISPLAY_RELATIVE_PATH && context && item->is_object())
        return context->get_object_path(static_cast<const OfObject&>(*item));
    return item->get_name();
}

// Bold marks an object instance with public local attributes, italic one without; a context has no
// bold case.
void GuiItemDraw::get_of_item_name_font(const OfItem* item, int& weight, int& style)
{
    weight = GuiFont::WEIGHT_NORMAL;
    style = GuiFont::STYLE_NORMAL;
    if (!item || is_deleted(*item)) return;
    if (item->is_object()) {
        const OfObject& object = static_cast<const OfObject&>(*item);
        if (!object.is_instance()) return;
        if (object.has_public_local_attrs())
            weight = GuiFont::WEIGHT_BOLD;
        else
            style = GuiFont::STYLE_ITALIC;
    } else if (item->is_context() && item->is_instance()) {
        style = GuiFont::STYLE_ITALIC;
    }
}

void GuiItemDraw::get_of_item_name_font(GuiWidgetDc& dc, const OfItem* item)
{
    int weight = 0, style = 0;
    get_of_item_name_font(item, weight, style);
    // The change stays on the font of dc, so draw_attr and draw_item set both back to normal when
    // done.
    dc.get_font().set_weight(GuiFont::Weight(weight));
    dc.get_font().set_style(GuiFont::Style(style));
}

void GuiItemDraw::get_of_item_icon(const OfAttr* attr, CoreVector<const GuiImage*>& images, bool& enabled_look,
                                   const ImageIcon::ImageIconSize& size, const bool&)
{
    enabled_look = true;
    if (!attr) {
        enabled_look = false;
        images.add(GuiResource::unknown_iconrc().get_image(size));
        return;
    }
    if (attr->get_type() == OfAttr::TYPE_OBJECT) {
        const GuiIcon* icon = nullptr;
        // The class is looked up by the attribute's object filter in the parent's factory; an
        // attribute without a parent, or a filter that finds no class, shows the unknown icon.
        if (const OfObject* parent = attr->get_parent_object())
            if (const OfClass* c = parent->get_factory().get_classes().get(attr->get_object_filter()))
                icon = c->get_icon();
        images.add((icon ? *icon : GuiResource::unknown_iconrc()).get_image(size));
        return;
    }
    const GuiIcon& icon = attr->is_overriden() ? picture(PICTURE_OVERRIDDEN_ATTR)
                          : attr->is_local()   ? picture(PICTURE_LOCAL_ATTR)
                          : attr->is_custom()  ? picture(PICTURE_CUSTOM_ATTR)
                                               : GuiResource::attribute_iconrc();
    images.add(icon.get_image(size));
}

CoreString GuiItemDraw::get_of_item_name(const OfAttr* attr, const NameDisplay& display, const OfContext*,
                                         CoreString default_name)
{
    if (!attr) return default_name;
    // Relative paths are not formed for attributes; every mode but the full name gives the title.
    if (display == NAME_DISPLAY_FULL_NAME) return attr->get_full_name();
    return attr->get_name().get_title();
}

void GuiItemDraw::get_of_item_name_font(const OfAttr* attr, int& weight, int& style)
{
    weight = GuiFont::WEIGHT_NORMAL;
    style = GuiFont::STYLE_NORMAL;
    if (!attr || attr->get_type() != OfAttr::TYPE_OBJECT) return;
    const OfObject* parent = attr->get_parent_object();
    if (!parent || !(parent->is_override() || parent->is_instance())) return;
    if (attr->is_local())
        weight = GuiFont::WEIGHT_BOLD;
    else
        style = GuiFont::STYLE_ITALIC;
}

void GuiItemDraw::get_of_item_name_font(GuiWidgetDc& dc, const OfAttr* attr)
{
    int weight = 0, style = 0;
    get_of_item_name_font(attr, weight, style);
    dc.get_font().set_weight(GuiFont::Weight(weight));
    dc.get_font().set_style(GuiFont::Style(style));
}

// Paints an attribute row: the first picture, the underline of an overridden value, then the name.
// Unlike in draw_item, the picture sits at the top of the row and there is no colour bar.
void GuiItemDraw::draw_attr(GuiWidgetDc& dc, const ItemDrawInfo& info, const OfAttr& attr)
{
    CoreVector<const GuiImage*> images;
    bool enabled_look = true;
    if (info.m_icon)
        images.add(info.m_icon->get_image(info.m_icon_size));
    else
        get_of_item_icon(&attr, images, enabled_look, info.m_icon_size, info.m_enabled);
    const CoreString name = get_of_item_name(&attr, info.m_name_display, info.m_context, info.m_default_name);
    get_of_item_name_font(dc, &attr);
    if (images.get_count() > 0 && images[0]) images[0]->draw(enabled_look && info.m_enabled, info.m_x, info.m_y, false);

    const int text_x = info.m_x + ImageIcon::get_image_icon_int_size(info.m_icon_size) + 4;
    unsigned char r = info.m_color[0], g = info.m_color[1], b = info.m_color[2];
    if (attr.is_overriden()) {
        if (info.m_use_override_color)
            dc.get_color(info.m_enabled ? GuiColorScheme::GROUP_NORMAL : GuiColorScheme::GROUP_DISABLED,
                         GuiColorScheme::Role(9), r, g, b);
        int w = 0, h = 0;
        dc.get_text_size(name, w, h, GuiFont::WEIGHT_NORMAL);
        w = std::min(w, info.m_width);
        if (w > 0) {
            // Two pixels below the baseline of text that starts at m_y: for m_y 10, font height 15
            // and descent 3 the line is at 24.
            const int ly = info.m_y + dc.get_font().get_height() - dc.get_font().get_descent() + 2;
            dc.draw_line(text_x, ly, text_x + w, ly, scaled(r, 0.9), scaled(g, 0.9), scaled(b, 0.9),
                         GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    if (info.m_width > 0) {
        const bool keep_end =
            info.m_name_display == NAME_DISPLAY_FULL_NAME || info.m_name_display == NAME_DISPLAY_RELATIVE_PATH;
        dc.draw_text_clampable(name, text_x, info.m_y, info.m_width, info.m_height, r, g, b, true, keep_end, false);
    }
    dc.get_font().set_weight(GuiFont::WEIGHT_NORMAL);
    dc.get_font().set_style(GuiFont::STYLE_NORMAL);
}

void GuiItemDraw::draw_item(GuiWidgetDc& dc, const ItemDrawInfo& info)
{
    // A null m_item fails both casts, so nothing is drawn.
    if (const OfAttr* attr = dynamic_cast<const OfAttr*>(info.m_item)) {
        draw_attr(dc, info, *attr);
        return;
    }
    const OfItem* item = dynamic_cast<const OfItem*>(info.m_item);
    if (!item) return;
    const bool live = !is_deleted(*item);

    CoreVector<const GuiImage*> images;
    bool enabled_look = true;
    if (info.m_icon)
        images.add(info.m_icon->get_image(info.m_icon_size));
    else
        get_of_item_icon(item, images, enabled_look, info.m_icon_size, info.m_enabled);

    const CoreString name = get_of_item_name(item, info.m_name_display, info.m_context, info.m_default_name);
    get_of_item_name_font(dc, item);
    bool hidden = info.m_hidden;
    if (!hidden && live) {
        if (const OfObject* object = item->to_object()) {
            // A scene item module that is not shown hides the object just as the caller's own flag
            // does; objects with another module, or none, are left as they are.
            const ModuleSceneItem* scene_item = dynamic_cast<const ModuleSceneItem*>(object->get_module());
            hidden = scene_item && !scene_item->is_shown();
        }
    }

    for (unsigned int i = 0; i < images.get_count(); ++i) {
        const GuiImage* image = images[i];
        if (!image) continue;
        // Centred in the row but never above its top: at m_y 10 and height 20, a 16 pixel picture
        // starts at 12 and a 32 pixel one at 10.
        const int y = std::max(info.m_y, info.m_y + (info.m_height - int(image->get_height())) / 2);
        if (i == 0) {
            if (hidden)
                image->draw_hidden(info.m_x, y);
            else
                image->draw(enabled_look && info.m_enabled, info.m_x, y, false);
        } else {
            image->draw(info.m_enabled, info.m_x, y, false);
        }
    }

    // Based on the nominal icon size, not on the picture drawn, so names line up across rows.
    const int text_x = info.m_x + ImageIcon::get_image_icon_int_size(info.m_icon_size) + 4;
    unsigned char r = info.m_color[0], g = info.m_color[1], b = info.m_color[2];
    const int mode = item->get_application().get_objects_uicolor_mode();

    // Measured at normal weight even for a bold name, and cut to the row's width.
    auto name_width = [&]() {
        int w = 0, h = 0;
        dc.get_text_size(name, w, h, GuiFont::WEIGHT_NORMAL);
        return std::min(w, info.m_width);
    };
    if (live && item->is_overriden()) {
        if (info.m_use_override_color)
            dc.get_color(info.m_enabled ? GuiColorScheme::Group(0) : GuiColorScheme::Group(1),
                         GuiColorScheme::Role(9), r, g, b);
        const int w = name_width();
        if (w > 0) {
            // The baseline of text centred in the row: m_y 10, height 20, font height 14 and
            // descent 3 give 24.
            const int ly = int(info.m_y + (info.m_height + dc.get_font().get_height()) * 0.5 -
                               dc.get_font().get_descent());
            dc.draw_line(text_x, ly, text_x + w, ly, scaled(r, 0.9), scaled(g, 0.9), scaled(b, 0.9),
                         GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    if (live && item->is_disabled()) {
        const int w = name_width();
        if (w > 0) {
            const int mid = info.m_y + info.m_height / 2;
            const int flags = item->get_flags();
            // An item disabled by its own flag and also through its parent or source gets two
            // lines, otherwise one. With mid at 20 these are at 18 and 20, or at 19.
            const bool both = (flags & OfItem::FLAG_DISABLED) &&
                              (flags & (OfItem::FLAG_PARENT_DISABLED | OfItem::FLAG_SOURCE_DISABLED));
            for (const int ly : both ? std::vector<int>{mid - 2, mid} : std::vector<int>{mid - 1})
                dc.draw_line(text_x - 1, ly, text_x + w + 1, ly, scaled(r, 0.9), scaled(g, 0.9), scaled(b, 0.9),
                             GuiWidgetDc::LINE_STYLE_SOLID);
        }
    }
    // Fades the text by a quarter towards the opposite end: a grey of 40 becomes 93, a grey of 200
    // becomes 150. The lines above are already drawn and keep the unfaded colour.
    if (hidden) {
        const bool dark = (int(r) + int(g) + int(b)) / 3 < 128;
        for (unsigned char* c : {&r, &g, &b})
            *c = dark ? static_cast<unsigned char>(*c + (255 - *c) * 0.25)
                      : static_cast<unsigned char>(*c - *c * 0.25);
    }

    int iw = 0, margin = 0;
    if (info.m_name_display != NAME_DISPLAY_NAME_NO_COLOR && (mode == 0 || mode == 1)) {
        iw = indicator_image_width();
        margin = 4;
        // The room is reserved by mode, even for an item without a colour. It is given up when the
        // name would keep less than twice the picture's width: for 16 that is any m_width below
        // 56, and iw 0 then also suppresses the bar.
        if (info.m_width - iw - 8 < 2 * iw) iw = margin = 0;
    }
    // Never measured or drawn with a negative width.
    const int text_w = std::max(0, info.m_width - 2 * margin - iw);
    if (text_w > 0) {
        const bool keep_end =
            info.m_name_display == NAME_DISPLAY_FULL_NAME || info.m_name_display == NAME_DISPLAY_RELATIVE_PATH;
        dc.draw_text_clampable(name, text_x, info.m_y, text_w, info.m_height, r, g, b, true, keep_end, false);
    }
    dc.get_font().set_weight(GuiFont::WEIGHT_NORMAL);
    dc.get_font().set_style(GuiFont::STYLE_NORMAL);

    RUzuzVec3<unsigned char> bar;
    // The bar is 3 wide, leaves one pixel before the icon and covers both paddings: m_y 10, height
    // 20 and paddings of 2 give rows 8 to 31.
    if (info.m_name_display != NAME_DISPLAY_NAME_NO_COLOR && iw != 0 && get_of_item_uicolor(*item, bar))
        dc.draw_rectf(info.m_x - 4, info.m_y - info.m_padding_top, 3,
                      info.m_padding_bottom + info.m_height + info.m_padding_top, bar.x, bar.y, bar.z);
}

bool GuiItemDraw::is_visible_embedded_object(const OfObject& object)
{
    // Private or static objects stay out even when they have the display capability.
    return !object.is_private() && !object.is_static() && object.is_cap_display();
}

bool GuiItemDraw::is_visible_object(GuiApp& app, const OfObject* object) { return app.is_visible_object(object); }
