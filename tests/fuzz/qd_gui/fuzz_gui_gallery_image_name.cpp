// Arbitrary bytes read as the path of an image file: the object name made
// from it is never empty for a non-empty path, is a part of the path, and
// holds no separator unless the path holds nothing else. No display needed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qd_gui/item_views/private/gui_gallery_image_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The path is text: it ends at its first zero byte.
    const std::string text = bytes.c_str();
    const CoreString path(text.c_str());
    const CoreString name = gui_gallery_image_object_name(path);
    const std::string out(name.get_data(), name.get_length());
    if (text.empty()) return 0;
    if (out.empty()) {
        std::fprintf(stderr, "empty name\n");
        std::abort();
    }
    if (text.find(out) == std::string::npos) {
        std::fprintf(stderr, "name not taken from the path\n");
        std::abort();
    }
    if (out.find_first_of("/\\") != std::string::npos && text.find_first_not_of("/\\") != std::string::npos) {
        std::fprintf(stderr, "separator in the name\n");
        std::abort();
    }
    return 0;
}
