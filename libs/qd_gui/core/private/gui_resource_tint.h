#pragma once
// Tints the toolkit's built-in triangle, checker, radio, mini-slider, close
// and eye images with the scheme's GROUP_NORMAL text colours.

class GuiColorScheme;

void gui_tint_builtin_images(const GuiColorScheme& scheme);
