#pragma once
// What a node's body list draws, noted while the list is compiled, for the
// batch of nodes drawn whole: the shapes (fills and smoothed outlines) in
// their parts' translations, which the batch places on the CPU as the GL's
// transform places the list's and sends for many nodes pass by pass (each
// part's own translation ended a run of the software renderer's line stage),
// and the output plug, placed under the GL's matrix of its rotation. Drawings
// that do not note themselves refuse the body: the node is then drawn from
// its list.

#include <cstdint>
#include <vector>

namespace GuiNodalBodyShapes {

struct Shape {
    unsigned mode = 0;  // GL_POLYGON or GL_LINE_LOOP
    unsigned char rgba[4] = {0, 0, 0, 255};
    // The part's translations inside the node, outermost first.
    unsigned levels = 0;
    float offsets[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    uint32_t first = 0, count = 0;  // of the body's points
};

// The output plug drawn first, at (x, y) under its rotation (degrees about
// z): its fill's points, then its outline's.
struct Plug {
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    unsigned char fill[4] = {0, 0, 0, 255}, outline[4] = {0, 0, 0, 255};
    std::vector<float> points;
    uint32_t fill_count = 0;
};

struct Body {
    std::vector<Shape> shapes;
    std::vector<float> points;  // x, y as the GL takes them
    bool has_plug = false;
    Plug plug;
    // The colour the list leaves current.
    unsigned char leaves[3] = {0, 0, 0};
};

// Set while a body list is compiled; the parts' drawings note themselves.
struct Recorder {
    Body* body = nullptr;  // cleared by the caller
    bool refused = false;
    // Set by a part's drawing that noted all it drew.
    bool noted = false;
    unsigned char rgba[4] = {0, 0, 0, 255};
    unsigned levels = 0;
    float offsets[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    // The shape being noted (between begin and end).
    bool open = false;
    // Noting only: a drawing that notes all it draws sends nothing to the GL
    // (what the others send goes to a list that is compiled again).
    bool quiet = false;

    void colour(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255)
    {
        rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a;
    }
    void push(const float& x, const float& y)
    {
        if (levels >= 2) {
            refused = true;
            return;
        }
        offsets[levels][0] = x, offsets[levels][1] = y;
        ++levels;
    }
    void pop()
    {
        if (levels > 0) --levels;
    }
    void begin(const unsigned& mode)
    {
        Shape s;
        s.mode = mode;
        for (int i = 0; i < 4; ++i) s.rgba[i] = rgba[i];
        s.levels = levels;
        for (unsigned l = 0; l < 2; ++l) s.offsets[l][0] = offsets[l][0], s.offsets[l][1] = offsets[l][1];
        s.first = uint32_t(body->points.size() / 2);
        body->shapes.push_back(s);
        open = true;
    }
    void vertex(const float& x, const float& y)
    {
        body->points.push_back(x);
        body->points.push_back(y);
    }
    void end()
    {
        if (!open || body->shapes.empty()) return;
        Shape& s = body->shapes.back();
        s.count = uint32_t(body->points.size() / 2) - s.first;
        open = false;
    }
};

// The one set (nullptr: none); the GUI thread's alone.
Recorder* recorder();
// True while the one set notes only.
inline bool quiet()
{
    const Recorder* r = recorder();
    return r && r->quiet;
}
void set_recorder(Recorder* recorder);

// The noted shapes the batches of nodes drawn whole left out as wholly
// outside the viewport (they could change no pixel), counted from the start.
unsigned long& shapes_left_out();

// The points GlUtils::draw_circle sends for a circle (aspect 1) and
// GlUtils::draw_plug for a plug, as the GL takes them.
void circle_points(const double& radius, const unsigned& segments, std::vector<float>& out);
// The same points kept for the last few radii and counts (a zoom step notes
// every shown node's anchors at one radius); valid until the next call.
const std::vector<float>& kept_circle_points(const double& radius, const unsigned& segments);
void plug_points(const double& radius, const double& aspect, const unsigned& segments, std::vector<float>& out);

}  // namespace GuiNodalBodyShapes
