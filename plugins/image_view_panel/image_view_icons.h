#pragma once
// The plug-in's icons: process-wide, each built once (thread-safely) on
// first use from RGBA pixel blocks stored in the plug-in.

class GuiIcon;

enum class ImageViewIcon : int {
    CLASS, SAVE, SHOW_SQUARES, SHOW_PROGRESS, OVERLAY, LIMITED_REGION, VIEW_TRANSFORM, RESET_EXPOSURE,
    RESET_GAMMA, MIN_QUALITY, SNAPSHOT, HISTORY, REMOVE_HISTORY, CLEAR_HISTORY, CHANNEL_GROUP, CHANNEL,
    VISUAL_HINT, OPTIONS, CURRENT_IMAGE, BACKGROUND_PLATE, FOREGROUND_PLATE, PLATE_ADD, STATUS_READY,
    STATUS_EVALUATING, COUNT
};

const GuiIcon& get_image_view_icon(const ImageViewIcon& icon);
