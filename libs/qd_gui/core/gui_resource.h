/*
 * Gives access to the toolkit's built-in pictures through static functions, with no GuiResource
 * object needed. Code that knows which picture it wants calls the getter directly. Code that has
 * only a name, or wants to list what there is, uses the three lookup functions at the end, which
 * cover the icons but not the 16-pixel images. The returned references stay valid, but the colours
 * of some images change when a colour scheme is applied to them.
 */
#pragma once
// The toolkit's built-in pictures: each as a 16-pixel RGBA image (the
// getter named after it) and as an icon of every size (the getter with the
// "_iconrc" suffix of icon files). Each getter owns one object, made on its
// first call (thread-safely) and kept until the process ends; names that
// show the same picture share the pixel blocks but not the objects.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

// Forward declarations are enough here because the functions return references and pointers; code
// that uses the objects needs the full class definitions.
class GuiIcon;
class GuiImage;

// Serves as a scope for static functions and adds no data members; the pictures live inside the
// getters.
class GuiResource : public CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    // Its address is handed to CoreClassInfo::new_class() in class_info(), so the signature must
    // stay the one expected there.
    static void ___class_destructor__(void* object, const bool& is_array);
    static const GuiIcon& attribute_iconrc();
    static const GuiImage& checker();
    static const GuiIcon& checker_iconrc();
    // Made from the same picture as checker() but tinted with the selected-text colour, so a mark
    // on a selected row should come from here.
    static const GuiImage& checker_selected();
    static const GuiIcon& checker_selected_iconrc();
    static const GuiIcon& class_icon_iconrc();
    static const GuiImage& clear();
    static const GuiIcon& clear_iconrc();
    static const GuiIcon& context_iconrc();
    static const GuiImage& down_triangle_label();
    static const GuiIcon& down_triangle_label_iconrc();
    // Unlike checker_selected(), this one has a picture of its own besides its own tint.
    static const GuiImage& down_triangle_label_selected();
    static const GuiIcon& down_triangle_label_selected_iconrc();
    // Shows the down_triangle_label picture, tinted with the colour of field text instead of label
    // text.
    static const GuiImage& down_triangle_text();
    static const GuiIcon& down_triangle_text_iconrc();
    static const GuiIcon& eye_iconrc();
    // The eye exists as icons only, so tinting for selected text reaches into this icon's 16-pixel
    // picture.
    static const GuiIcon& eye_selected_iconrc();
    static const GuiIcon& flag_instance_iconrc();
    static const GuiIcon& flag_localized_iconrc();
    static const GuiIcon& flag_reference_iconrc();
    static const GuiIcon& flag_source_iconrc();
    static const GuiImage& gallery_force_refresh();
    static const GuiIcon& gallery_force_refresh_iconrc();
    static const GuiImage& gallery_image_only();
    static const GuiIcon& gallery_image_only_iconrc();
    static const GuiImage& horizontal_minislider();
    static const GuiIcon& horizontal_minislider_iconrc();
    static const GuiImage& horizontal_minislider_selected();
    static const GuiIcon& horizontal_minislider_selected_iconrc();
    static const GuiImage& left_navigator_arrow();
    static const GuiIcon& left_navigator_arrow_iconrc();
    static const GuiImage& left_triangle_label();
    static const GuiIcon& left_triangle_label_iconrc();
    static const GuiImage& left_triangle_label_selected();
    static const GuiIcon& left_triangle_label_selected_iconrc();
    static const GuiImage& left_triangle_text();
    static const GuiIcon& left_triangle_text_iconrc();
    static const GuiImage& magnifier();
    static const GuiIcon& magnifier_iconrc();
    static const GuiImage& mb_info();
    static const GuiIcon& mb_info_iconrc();
    static const GuiImage& navigator_lock();
    static const GuiIcon& navigator_lock_iconrc();
    static const GuiImage& navigator_refresh();
    static const GuiIcon& navigator_refresh_iconrc();
    static const GuiImage& open();
    static const GuiIcon& open_iconrc();
    static const GuiImage& radio_menu();
    static const GuiIcon& radio_menu_iconrc();
    static const GuiImage& radio_menu_empty();
    static const GuiIcon& radio_menu_empty_iconrc();
    static const GuiImage& radio_menu_empty_selected();
    static const GuiIcon& radio_menu_empty_selected_iconrc();
    static const GuiImage& radio_menu_selected();
    static const GuiIcon& radio_menu_selected_iconrc();
    static const GuiImage& right_navigator_arrow();
    static const GuiIcon& right_navigator_arrow_iconrc();
    static const GuiImage& right_triangle_label();
    static const GuiIcon& right_triangle_label_iconrc();
    static const GuiImage& right_triangle_label_selected();
    static const GuiIcon& right_triangle_label_selected_iconrc();
    static const GuiImage& right_triangle_text();
    static const GuiIcon& right_triangle_text_iconrc();
    static const GuiImage& save();
    static const GuiIcon& save_iconrc();
    static const GuiImage& small_down_triangle();
    static const GuiIcon& small_down_triangle_iconrc();
    static const GuiImage& small_left_triangle();
    static const GuiIcon& small_left_triangle_iconrc();
    static const GuiImage& small_right_triangle();
    static const GuiIcon& small_right_triangle_iconrc();
    static const GuiImage& small_up_triangle();
    static const GuiIcon& small_up_triangle_iconrc();
    static const GuiImage& trash();
    static const GuiIcon& trash_iconrc();
    // An ordinary entry with a name of its own; get_resource_icon() does not fall back to it.
    static const GuiIcon& unknown_iconrc();
    static const GuiImage& up_triangle_label();
    static const GuiIcon& up_triangle_label_iconrc();
    static const GuiImage& up_triangle_label_selected();
    static const GuiIcon& up_triangle_label_selected_iconrc();
    static const GuiImage& up_triangle_text();
    static const GuiIcon& up_triangle_text_iconrc();
    static const GuiImage& viewport_close();
    static const GuiIcon& viewport_close_iconrc();
    static const GuiImage& viewport_maximize();
    static const GuiIcon& viewport_maximize_iconrc();
    static const GuiImage& viewport_restore();
    static const GuiIcon& viewport_restore_iconrc();
    static const GuiImage& viewport_split_horizontal();
    static const GuiIcon& viewport_split_horizontal_iconrc();
    static const GuiImage& viewport_split_quad();
    static const GuiIcon& viewport_split_quad_iconrc();
    static const GuiImage& viewport_split_vertical();
    static const GuiIcon& viewport_split_vertical_iconrc();

    // Every resource name, in order, and its icon; null for another name.
    static unsigned get_resource_count();
    // Valid indices run from 0 to the count less one; others give an empty string, which makes a
    // loop up to get_resource_count() the way to list the names.
    static CoreString get_resource_name(const unsigned& index);
    // Takes the bare name, such as trash for trash_iconrc(). Each call searches the names anew, so
    // code that needs an icon often can keep the pointer.
    static const GuiIcon* get_resource_icon(const CoreString& name);
};
