#pragma once
// Test support: the back buffer read back as 8-bit RGB, rows from top to
// bottom, and written as a PNG file.

#include <string>
#include <vector>

struct GlPixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    // The window's back buffer (GlTestContext's size).
    static GlPixels read();
    // Pixel (x, y) with y counted from the top.
    const unsigned char* at(const int& x, const int& y) const { return &rgb[3 * (y * width + x)]; }
    bool write_png(const std::string& path) const;
};
