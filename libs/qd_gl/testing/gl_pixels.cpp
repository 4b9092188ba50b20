/*
 * Reads the GL back buffer into a top-down RGB image and can encode that image as a PNG, with zlib
 * doing the compression and the checksums. Reading needs the test context to be current. The
 * encoder builds the whole file in memory from length-prefixed chunks before it opens the target
 * path, so a failed compression leaves no file behind.
 */
#include "qd_gl/testing/gl_pixels.h"

#include <GL/gl.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "qd_gl/testing/gl_test_context.h"

GlPixels GlPixels::read()
{
    GlPixels p;
    p.width = GlTestContext::s_size;
    p.height = GlTestContext::s_size;
    std::vector<unsigned char> bottom_up(3 * p.width * p.height);
    glReadBuffer(GL_BACK);
    // Without this, GL may pad each row to a multiple of 4 bytes, and the rows would no longer be
    // 3 * width apart.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    p.rgb.resize(bottom_up.size());
    const size_t row = 3 * p.width;
    // GL delivers the bottom row first: with a height of 256, output row 0 is copied from row 255.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.rgb[y * row], &bottom_up[(p.height - 1 - y) * row], row);
    return p;
}

namespace {

// PNG stores its integers with the highest byte first.
void put32(std::vector<unsigned char>& out, const uint32_t& v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence the start taken after
    // the length was written.
    put32(out, static_cast<uint32_t>(crc32(0, &out[start], static_cast<uInt>(out.size() - start))));
}

}  // namespace

bool GlPixels::write_png(const std::string& path) const
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), at(0, y), at(0, y) + 3 * width);
    }
    // compressBound gives the worst case; compress then overwrites packed_size with the real size,
    // to which the buffer is cut.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packed_size);
    std::vector<unsigned char> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed even after a short write; it also reports data
    // that failed to flush.
    return std::fclose(f) == 0 && ok;
}
