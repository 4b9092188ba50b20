#pragma once
// The built-in pictures, drawn once on first use into six square RGBA
// pixel blocks (16, 24, 32, 48, 64 and 128 pixels) from simple shapes.

enum class GuiPicture : int {
    attribute,
    checker,
    class_icon,
    clear,
    context,
    down_triangle_label,
    down_triangle_label_selected,
    eye,
    flag_instance,
    flag_localized,
    flag_reference,
    flag_source,
    gallery_force_refresh,
    gallery_image_only,
    gallery_placeholder,
    horizontal_minislider,
    left_navigator_arrow,
    left_triangle_label,
    left_triangle_label_selected,
    magnifier,
    mb_info,
    navigator_lock,
    navigator_refresh,
    open,
    radio_menu,
    radio_menu_empty,
    right_navigator_arrow,
    right_triangle_label,
    right_triangle_label_selected,
    save,
    small_down_triangle,
    small_left_triangle,
    small_right_triangle,
    small_up_triangle,
    trash,
    unknown,
    up_triangle_label,
    up_triangle_label_selected,
    viewport_close,
    viewport_maximize,
    viewport_restore,
    viewport_split_horizontal,
    viewport_split_quad,
    viewport_split_vertical,
    count
};

// Seven block pointers, one per size class; the 256-pixel one is null.
const unsigned char** gui_picture_blocks(const GuiPicture& picture);
