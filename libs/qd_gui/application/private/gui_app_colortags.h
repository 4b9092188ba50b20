#pragma once
// The colour tags of a colour-tags tree: the entries of its "color_tags"
// group in order, each key ("tip", "weight", "color") carried over from the
// tags before when a tag does not give it. A malformed key is logged as
// "inconsistent entry <key>" and skipped; a tag entry that is no group is
// skipped. No display is needed: the fuzz target reads through it.
#include <vector>

#include "qd_base/core_string.h"
#include "qd_math/ruzuz_vec.h"

class ParserGroup;

struct GuiAppColorTag {
    CoreString name;
    CoreString tip;
    RUzuzVec3<unsigned char> color{0, 0, 0};
    double weight = 0.0;
};

// False when the root has no "color_tags" group (out is left empty).
bool gui_app_read_colortags(const ParserGroup& root, std::vector<GuiAppColorTag>& out);
