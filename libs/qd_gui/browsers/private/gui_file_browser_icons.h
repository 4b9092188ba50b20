#pragma once
// The file browser's own pictures (folders, files, places, volumes, the
// favourites), drawn in code once per size class at first use and kept
// for the process. GUI thread only.

#include "qd_img/image_icon.h"

class GuiIcon;
class GuiImage;

enum class FileBrowserIcon : int { FOLDER, FILE, HOME, VOLUME, FAVORITES, ADD_FAVORITE };

const GuiIcon& file_browser_icon(const FileBrowserIcon& kind);
// The 16-pixel picture.
const GuiImage* file_browser_image(const FileBrowserIcon& kind);
