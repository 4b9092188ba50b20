#pragma once
// The pictures of the attribute editor panel's toolbar, made once per
// process as RGBA pixel blocks in the six icon sizes (16 to 128 pixels).

class GuiIcon;

enum class AEIconId : int {
    COMMENT = 0,
    COMMENT_PRESENT,
    STICKY_PRESET,
    EXPRESSION_MODE,
    COLOR_SPLIT,
    CUSTOM_ATTRIBUTE,
    SLIDER_HANDLE,
    COUNT
};

const GuiIcon& ae_get_icon(const AEIconId& id);
