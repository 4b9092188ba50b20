// Arbitrary bytes as an image file: the first byte picks the extension, the
// second the load options, the rest is the file. Files whose header asks
// for more than a small image are left out (the memory cap), every other
// one loads or fails without a crash, and a loaded canvas holds the data
// window of its header. Built with QD_FUZZ_FEED_LARGE (fuzz_load_image_large),
// such files are fed too, under load limits small enough for the cap: those
// beyond them are refused before any pixel is read.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img_files/image_io.h"

namespace {

// The channels a loaded file may have (the load limit of the large mode).
#ifdef QD_FUZZ_FEED_LARGE
constexpr unsigned s_max_channels = 64;
#else
constexpr unsigned s_max_channels = 16;
#endif

void fuzz_check(bool condition)
{
    if (!condition) std::abort();
}

// OpenEXR sizes each header attribute from the file before reading it: an
// EXR header whose attributes claim more bytes than the input holds is left
// out (the library would allocate them whole, past the memory cap).
bool exr_header_fits(const uint8_t* data, const size_t& size)
{
    if (size < 8 || data[0] != 0x76 || data[1] != 0x2f || data[2] != 0x31 || data[3] != 0x01) return true;
    size_t at = 8;
    while (at < size && data[at] != 0) {
        for (int text = 0; text < 2; ++text) {
            while (at < size && data[at] != 0) ++at;
            if (++at > size) return false;
        }
        if (at + 4 > size) return false;
        const uint32_t length = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                uint32_t(data[at + 3]) << 24;
        at += 4;
        if (length > size - at) return false;
        at += length;
    }
    return true;
}

}  // namespace

// Full stacks for the leak report, so that the suppression of the PNG
// reader's own leak (lsan.supp) finds its frame inside the image library.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size < 2 || size > 1 << 16 || !exr_header_fits(data + 2, size - 2)) return 0;
#ifdef QD_FUZZ_FEED_LARGE
    static const bool limited = [] {
        ImageIO::set_load_limits(s_max_channels, 64);
        return true;
    }();
    fuzz_check(limited);
#endif
    static const char* const extensions[] = {"exr", "tif", "png", "tga", "bmp", "hdr", "tx", "jpg"};
    const std::string path = fuzz_temp_folder() + "qd_fuzz_load_" + std::to_string(getpid()) + "." + extensions[data[0] % 8];
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    ImageHeader header;
    if (!ImageIO::get_image_specs(CoreString(path.c_str()), header)) return 0;
    const RUzuzVec4<int>& w = header.data_window;
#ifndef QD_FUZZ_FEED_LARGE
    if (w.z <= 0 || w.w <= 0 || int64_t(w.z) * w.w > (1 << 16) || header.channel_count > 16) return 0;
#endif
    if (w.x < -(1 << 20) || w.y < -(1 << 20) || w.x > (1 << 20) || w.y > (1 << 20)) return 0;
    const uint8_t bits = data[1];
    CoreString names[] = {"r", "b", "y", "a", "g"};
    const CoreBasicArray<CoreString> selection(names, 1u + (bits >> 5));
    ImageLoadOptions options;
    options.channel_mode = bits & 3;
    options.force_alpha = (bits & 4) != 0;
    options.premultiply = (bits & 8) != 0;
    if (bits & 16) options.channel_selection = &selection;
    std::unique_ptr<ImageCanvas> canvas(ImageIO::load_image(CoreString(path.c_str()), options, nullptr, nullptr,
                                                            ImagePixel::REPEAT_MODE_CLAMP, ImagePixel::REPEAT_MODE_CLAMP));
    if (canvas) {
        fuzz_check(canvas->get_data_window() == w);
        fuzz_check(canvas->get_image() && canvas->get_image()->get_channel_count() <= s_max_channels + 1);
    }
    return 0;
}
