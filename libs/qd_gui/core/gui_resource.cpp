/*
 * Defines the getters of the built-in pictures, a table that finds icons by name, and the tinting
 * of the mark images to a colour scheme. Two macros generate the getters, each wrapping a
 * function-local static built from a picture's blocks. The table holds pointers to the icon
 * getters, so listing the names makes no icon; an icon is made when its getter first runs,
 * directly or through a lookup. Tinting goes through the image getters and recolours their objects
 * in place, so later callers of the same getter get the tinted image.
 */
#include "qd_gui/core/gui_resource.h"

#include <cstring>

#include "qd_gui/core/gui_color_scheme.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/private/gui_pictures.h"
#include "qd_gui/core/private/gui_resource_tint.h"

// Registers the class on the first call; the static pointer keeps later calls from registering it
// again. The base class's info is an argument of new_class(), so it is obtained before this class
// is made.
const CoreClassInfo& GuiResource::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("GuiResource", &GuiResource::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(GuiResource)

namespace {
// Calling class_info() while the statics are initialised registers the class without waiting for a
// first user. The comma drops the returned reference and leaves true, which merely gives the call
// a variable to initialise.
const bool s_classes_made = (GuiResource::class_info(), true);

// Each getter's object, made from the picture's blocks on first call.
#define QD_GUI_RESOURCE_IMAGE(name, picture)                                          \
    const GuiImage& GuiResource::name()                                               \
    {                                                                                 \
        static const GuiImage image(gui_picture_blocks(GuiPicture::picture)[0], 16, 16, 4); \
        return image;                                                                 \
    }
// An icon receives the whole array of blocks, while the image macro above takes block 0 alone, as
// 16 by 16 pixels with 4 channels. The ## joins the suffix to the name, so checker defines
// checker_iconrc(). Both macros sit inside the unnamed namespace but are used after it closes:
// macros ignore scopes, whereas members of GuiResource cannot be defined inside that namespace.
#define QD_GUI_RESOURCE_ICON(name, picture)                                           \
    const GuiIcon& GuiResource::name##_iconrc()                                       \
    {                                                                                 \
        static const GuiIcon icon(gui_picture_blocks(GuiPicture::picture));          \
        return icon;                                                                  \
    }
}  // namespace

// The first argument names the getter and the second the picture. They differ where one picture
// serves several names: checker_selected uses checker, and down_triangle_text uses
// down_triangle_label. Such names still get an object each, which lets gui_tint_builtin_images()
// fill them with different colours. Names with an ICON line alone, such as attribute, eye and
// unknown, have no 16-pixel getter. A new picture needs its line here, a declaration in the class
// and, to be found by name, a row in s_resources.
QD_GUI_RESOURCE_ICON(attribute, attribute)
QD_GUI_RESOURCE_IMAGE(checker, checker)
QD_GUI_RESOURCE_ICON(checker, checker)
QD_GUI_RESOURCE_IMAGE(checker_selected, checker)
QD_GUI_RESOURCE_ICON(checker_selected, checker)
QD_GUI_RESOURCE_ICON(class_icon, class_icon)
QD_GUI_RESOURCE_IMAGE(clear, clear)
QD_GUI_RESOURCE_ICON(clear, clear)
QD_GUI_RESOURCE_ICON(context, context)
QD_GUI_RESOURCE_IMAGE(down_triangle_label, down_triangle_label)
QD_GUI_RESOURCE_ICON(down_triangle_label, down_triangle_label)
QD_GUI_RESOURCE_IMAGE(down_triangle_label_selected, down_triangle_label_selected)
QD_GUI_RESOURCE_ICON(down_triangle_label_selected, down_triangle_label_selected)
QD_GUI_RESOURCE_IMAGE(down_triangle_text, down_triangle_label)
QD_GUI_RESOURCE_ICON(down_triangle_text, down_triangle_label)
QD_GUI_RESOURCE_ICON(eye, eye)
QD_GUI_RESOURCE_ICON(eye_selected, eye)
QD_GUI_RESOURCE_ICON(flag_instance, flag_instance)
QD_GUI_RESOURCE_ICON(flag_localized, flag_localized)
QD_GUI_RESOURCE_ICON(flag_reference, flag_reference)
QD_GUI_RESOURCE_ICON(flag_source, flag_source)
QD_GUI_RESOURCE_IMAGE(gallery_force_refresh, gallery_force_refresh)
QD_GUI_RESOURCE_ICON(gallery_force_refresh, gallery_force_refresh)
QD_GUI_RESOURCE_IMAGE(gallery_image_only, gallery_image_only)
QD_GUI_RESOURCE_ICON(gallery_image_only, gallery_image_only)
QD_GUI_RESOURCE_IMAGE(horizontal_minislider, horizontal_minislider)
QD_GUI_RESOURCE_ICON(horizontal_minislider, horizontal_minislider)
QD_GUI_RESOURCE_IMAGE(horizontal_minislider_selected, horizontal_minislider)
QD_GUI_RESOURCE_ICON(horizontal_minislider_selected, horizontal_minislider)
QD_GUI_RESOURCE_IMAGE(left_navigator_arrow, left_navigator_arrow)
QD_GUI_RESOURCE_ICON(left_navigator_arrow, left_navigator_arrow)
QD_GUI_RESOURCE_IMAGE(left_triangle_label, left_triangle_label)
QD_GUI_RESOURCE_ICON(left_triangle_label, left_triangle_label)
QD_GUI_RESOURCE_IMAGE(left_triangle_label_selected, left_triangle_label_selected)
QD_GUI_RESOURCE_ICON(left_triangle_label_selected, left_triangle_label_selected)
QD_GUI_RESOURCE_IMAGE(left_triangle_text, left_triangle_label)
QD_GUI_RESOURCE_ICON(left_triangle_text, left_triangle_label)
QD_GUI_RESOURCE_IMAGE(magnifier, magnifier)
QD_GUI_RESOURCE_ICON(magnifier, magnifier)
QD_GUI_RESOURCE_IMAGE(mb_info, mb_info)
QD_GUI_RESOURCE_ICON(mb_info, mb_info)
QD_GUI_RESOURCE_IMAGE(navigator_lock, navigator_lock)
QD_GUI_RESOURCE_ICON(navigator_lock, navigator_lock)
QD_GUI_RESOURCE_IMAGE(navigator_refresh, navigator_refresh)
QD_GUI_RESOURCE_ICON(navigator_refresh, navigator_refresh)
QD_GUI_RESOURCE_IMAGE(open, open)
QD_GUI_RESOURCE_ICON(open, open)
QD_GUI_RESOURCE_IMAGE(radio_menu, radio_menu)
QD_GUI_RESOURCE_ICON(radio_menu, radio_menu)
QD_GUI_RESOURCE_IMAGE(radio_menu_empty, radio_menu_empty)
QD_GUI_RESOURCE_ICON(radio_menu_empty, radio_menu_empty)
QD_GUI_RESOURCE_IMAGE(radio_menu_empty_selected, radio_menu_empty)
QD_GUI_RESOURCE_ICON(radio_menu_empty_selected, radio_menu_empty)
QD_GUI_RESOURCE_IMAGE(radio_menu_selected, radio_menu)
QD_GUI_RESOURCE_ICON(radio_menu_selected, radio_menu)
QD_GUI_RESOURCE_IMAGE(right_navigator_arrow, right_navigator_arrow)
QD_GUI_RESOURCE_ICON(right_navigator_arrow, right_navigator_arrow)
QD_GUI_RESOURCE_IMAGE(right_triangle_label, right_triangle_label)
QD_GUI_RESOURCE_ICON(right_triangle_label, right_triangle_label)
QD_GUI_RESOURCE_IMAGE(right_triangle_label_selected, right_triangle_label_selected)
QD_GUI_RESOURCE_ICON(right_triangle_label_selected, right_triangle_label_selected)
QD_GUI_RESOURCE_IMAGE(right_triangle_text, right_triangle_label)
QD_GUI_RESOURCE_ICON(right_triangle_text, right_triangle_label)
QD_GUI_RESOURCE_IMAGE(save, save)
QD_GUI_RESOURCE_ICON(save, save)
QD_GUI_RESOURCE_IMAGE(small_down_triangle, small_down_triangle)
QD_GUI_RESOURCE_ICON(small_down_triangle, small_down_triangle)
QD_GUI_RESOURCE_IMAGE(small_left_triangle, small_left_triangle)
QD_GUI_RESOURCE_ICON(small_left_triangle, small_left_triangle)
QD_GUI_RESOURCE_IMAGE(small_right_triangle, small_right_triangle)
QD_GUI_RESOURCE_ICON(small_right_triangle, small_right_triangle)
QD_GUI_RESOURCE_IMAGE(small_up_triangle, small_up_triangle)
QD_GUI_RESOURCE_ICON(small_up_triangle, small_up_triangle)
QD_GUI_RESOURCE_IMAGE(trash, trash)
QD_GUI_RESOURCE_ICON(trash, trash)
QD_GUI_RESOURCE_ICON(unknown, unknown)
QD_GUI_RESOURCE_IMAGE(up_triangle_label, up_triangle_label)
QD_GUI_RESOURCE_ICON(up_triangle_label, up_triangle_label)
QD_GUI_RESOURCE_IMAGE(up_triangle_label_selected, up_triangle_label_selected)
QD_GUI_RESOURCE_ICON(up_triangle_label_selected, up_triangle_label_selected)
QD_GUI_RESOURCE_IMAGE(up_triangle_text, up_triangle_label)
QD_GUI_RESOURCE_ICON(up_triangle_text, up_triangle_label)
QD_GUI_RESOURCE_IMAGE(viewport_close, viewport_close)
QD_GUI_RESOURCE_ICON(viewport_close, viewport_close)
QD_GUI_RESOURCE_IMAGE(viewport_maximize, viewport_maximize)
QD_GUI_RESOURCE_ICON(viewport_maximize, viewport_maximize)
QD_GUI_RESOURCE_IMAGE(viewport_restore, viewport_restore)
QD_GUI_RESOURCE_ICON(viewport_restore, viewport_restore)
QD_GUI_RESOURCE_IMAGE(viewport_split_horizontal, viewport_split_horizontal)
QD_GUI_RESOURCE_ICON(viewport_split_horizontal, viewport_split_horizontal)
QD_GUI_RESOURCE_IMAGE(viewport_split_quad, viewport_split_quad)
QD_GUI_RESOURCE_ICON(viewport_split_quad, viewport_split_quad)
QD_GUI_RESOURCE_IMAGE(viewport_split_vertical, viewport_split_vertical)
QD_GUI_RESOURCE_ICON(viewport_split_vertical, viewport_split_vertical)

namespace {
// One row of the lookup table: an icon getter's name without the _iconrc suffix, paired with that
// getter.
struct Named {
    const char* name;
    // Holding a function pointer instead of an icon lets the table consist of constants, so it
    // needs no icon to exist and can be read even while other statics are being initialised.
    const GuiIcon& (*icon)();
};
// A row's position is the index that get_resource_name() takes, so inserting a row shifts the
// index of those after it. The rows are in alphabetical order, but the lookup by name does not
// depend on that. A getter without a row still works when called directly; it is just missing from
// the listing and the lookup.
const Named s_resources[] = {
    {"attribute", &GuiResource::attribute_iconrc},
    {"checker", &GuiResource::checker_iconrc},
    {"checker_selected", &GuiResource::checker_selected_iconrc},
    {"class_icon", &GuiResource::class_icon_iconrc},
    {"clear", &GuiResource::clear_iconrc},
    {"context", &GuiResource::context_iconrc},
    {"down_triangle_label", &GuiResource::down_triangle_label_iconrc},
    {"down_triangle_label_selected", &GuiResource::down_triangle_label_selected_iconrc},
    {"down_triangle_text", &GuiResource::down_triangle_text_iconrc},
    {"eye", &GuiResource::eye_iconrc},
    {"eye_selected", &GuiResource::eye_selected_iconrc},
    {"flag_instance", &GuiResource::flag_instance_iconrc},
    {"flag_localized", &GuiResource::flag_localized_iconrc},
    {"flag_reference", &GuiResource::flag_reference_iconrc},
    {"flag_source", &GuiResource::flag_source_iconrc},
    {"gallery_force_refresh", &GuiResource::gallery_force_refresh_iconrc},
    {"gallery_image_only", &GuiResource::gallery_image_only_iconrc},
    {"horizontal_minislider", &GuiResource::horizontal_minislider_iconrc},
    {"horizontal_minislider_selected", &GuiResource::horizontal_minislider_selected_iconrc},
    {"left_navigator_arrow", &GuiResource::left_navigator_arrow_iconrc},
    {"left_triangle_label", &GuiResource::left_triangle_label_iconrc},
    {"left_triangle_label_selected", &GuiResource::left_triangle_label_selected_iconrc},
    {"left_triangle_text", &GuiResource::left_triangle_text_iconrc},
    {"magnifier", &GuiResource::magnifier_iconrc},
    {"mb_info", &GuiResource::mb_info_iconrc},
    {"navigator_lock", &GuiResource::navigator_lock_iconrc},
    {"navigator_refresh", &GuiResource::navigator_refresh_iconrc},
    {"open", &GuiResource::open_iconrc},
    {"radio_menu", &GuiResource::radio_menu_iconrc},
    {"radio_menu_empty", &GuiResource::radio_menu_empty_iconrc},
    {"radio_menu_empty_selected", &GuiResource::radio_menu_empty_selected_iconrc},
    {"radio_menu_selected", &GuiResource::radio_menu_selected_iconrc},
    {"right_navigator_arrow", &GuiResource::right_navigator_arrow_iconrc},
    {"right_triangle_label", &GuiResource::right_triangle_label_iconrc},
    {"right_triangle_label_selected", &GuiResource::right_triangle_label_selected_iconrc},
    {"right_triangle_text", &GuiResource::right_triangle_text_iconrc},
    {"save", &GuiResource::save_iconrc},
    {"small_down_triangle", &GuiResource::small_down_triangle_iconrc},
    {"small_left_triangle", &GuiResource::small_left_triangle_iconrc},
    {"small_right_triangle", &GuiResource::small_right_triangle_iconrc},
    {"small_up_triangle", &GuiResource::small_up_triangle_iconrc},
    {"trash", &GuiResource::trash_iconrc},
    {"unknown", &GuiResource::unknown_iconrc},
    {"up_triangle_label", &GuiResource::up_triangle_label_iconrc},
    {"up_triangle_label_selected", &GuiResource::up_triangle_label_selected_iconrc},
    {"up_triangle_text", &GuiResource::up_triangle_text_iconrc},
    {"viewport_close", &GuiResource::viewport_close_iconrc},
    {"viewport_maximize", &GuiResource::viewport_maximize_iconrc},
    {"viewport_restore", &GuiResource::viewport_restore_iconrc},
    {"viewport_split_horizontal", &GuiResource::viewport_split_horizontal_iconrc},
    {"viewport_split_quad", &GuiResource::viewport_split_quad_iconrc},
    {"viewport_split_vertical", &GuiResource::viewport_split_vertical_iconrc},
};
}  // namespace

// Derived from the array's size, so a new row is counted without a change here.
unsigned GuiResource::get_resource_count() { return unsigned(sizeof(s_resources) / sizeof(s_resources[0])); }

CoreString GuiResource::get_resource_name(const unsigned& index)
{
    // With the 52 rows above, index 0 gives attribute, 51 gives viewport_split_vertical, and 52 or
    // more gives an empty string. The index is unsigned, so a caller's -1 arrives as a huge number
    // and gives the empty string too.
    return index < get_resource_count() ? CoreString(s_resources[index].name) : CoreString();
}

// Goes through the rows in order and calls the getter of the matching row alone, so a lookup makes
// at most one icon. The result points to the getter's static object: it stays valid until the
// process ends, and the caller must not delete it.
const GuiIcon* GuiResource::get_resource_icon(const CoreString& name)
{
    for (const Named& r : s_resources) {
        if (name == CoreString(r.name)) return &r.icon();
    }
    // Reached for a name without a row, which includes a getter's full name such as
    // checker_iconrc. The unknown icon is not put in its place; that choice is left to the caller.
    return nullptr;
}

// Can run again for another scheme: it fills the same objects, and since the shape lies in the
// alpha, the new colour simply replaces the old one. Images outside the table below, such as save,
// trash and magnifier, are not filled, and of the icons only the selected eye is. An image whose
// getter has not run before is made here and tinted at once.
void gui_tint_builtin_images(const GuiColorScheme& scheme)
{
    // The pictures are white shapes over transparency: tinting sets their
    // colour and keeps their alpha. The 16-pixel images are the ones the
    // widgets draw the marks with.
    typedef const GuiImage& (*Getter)();
    // Pairs a scheme role with the images that take its colour. One role may appear in several
    // rows.
    struct Tint {
        GuiColorScheme::Role role;
        // Slots that a row leaves out are null, as aggregate initialisation guarantees, and the
        // loop skips them. The first ROLE_TEXT row uses all eight, so radio_menu_empty, the ninth
        // image of that role, sits in a second row. A row with more than eight getters would not
        // compile.
        Getter images[8];
    } const tints[] = {
        {GuiColorScheme::ROLE_TEXT,
         {&GuiResource::down_triangle_label, &GuiResource::left_triangle_label, &GuiResource::right_triangle_label,
          &GuiResource::up_triangle_label, &GuiResource::checker, &GuiResource::radio_menu,
          &GuiResource::horizontal_minislider, &GuiResource::viewport_close}},
        {GuiColorScheme::ROLE_TEXT, {&GuiResource::radio_menu_empty}},
        {GuiColorScheme::ROLE_FIELD_TEXT,
         {&GuiResource::down_triangle_text, &GuiResource::left_triangle_text, &GuiResource::right_triangle_text,
          &GuiResource::up_triangle_text}},
        {GuiColorScheme::ROLE_SELECTED_TEXT,
         {&GuiResource::down_triangle_label_selected, &GuiResource::left_triangle_label_selected,
          &GuiResource::right_triangle_label_selected, &GuiResource::up_triangle_label_selected,
          &GuiResource::checker_selected, &GuiResource::radio_menu_selected,
          &GuiResource::radio_menu_empty_selected, &GuiResource::horizontal_minislider_selected}},
    };
    for (const Tint& t : tints) {
        // Every role is read from the normal group, the selected text included, so no separate
        // variant is made for highlighted widgets.
        const RUzuzVec3<unsigned char>& c = scheme.get_color(GuiColorScheme::GROUP_NORMAL, t.role);
        // The row for ROLE_FIELD_TEXT, for example, fills four images and passes over four null
        // slots.
        for (Getter get : t.images) {
            // The getters' objects are not const: only the references are.
            if (get) const_cast<GuiImage&>(get()).fill(c.x, c.y, c.z);
        }
    }
    // The eye has no 16-pixel image: its selected icon is tinted.
    const RUzuzVec3<unsigned char>& sel = scheme.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::ROLE_SELECTED_TEXT);
    // Only the 16-pixel picture inside this icon is filled here; its other sizes are left as they
    // are. The plain eye_iconrc() is a separate object and is not filled.
    const GuiIcon& eye = GuiResource::eye_selected_iconrc();
    const_cast<GuiImage*>(eye.get_image(ImageIcon::IMAGE_ICON_SIZE_16))->fill(sel.x, sel.y, sel.z);
}
