#pragma once
// The name of an image object made from a file: the last component of the
// path (split at "/" and "\") without its extension, so shot.0101.exr gives
// shot.0101. A name that would come out empty (".exr", a path of
// separators) keeps the whole last component, or the path itself. No
// display is needed: the fuzz target reads through it.
#include "qd_base/core_string.h"

CoreString gui_gallery_image_object_name(const CoreString& path);
