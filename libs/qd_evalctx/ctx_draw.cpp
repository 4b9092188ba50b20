/*
 * Stores drawing calls as a flat list of 64-bit words and plays them back later. Each public
 * drawing method hands its arguments to record, which appends the opcode and then the arguments;
 * exec walks the words and calls the matching virtual draw hook. The list holds no lengths, so the
 * order and number of arguments in a drawing method must agree with its case in exec.
 * ctx_tool_init is separate and resets part of a CtxTool.
 */
#include "qd_evalctx/ctx_draw.h"

namespace {

// Arguments as recorded: integers and enumerations sign-extended to a word.
int arg(const uint64_t& word) { return static_cast<int>(static_cast<int64_t>(word)); }

}  // namespace

// The list elements are int64_t, so an int is widened with its sign: -1 is stored as
// 0xFFFFFFFFFFFFFFFF, and arg() narrows it back to -1 on replay.
void CtxDraw::record(const uint64_t& opcode, std::initializer_list<int64_t> arguments)
{
    m_commands.add(opcode);
    for (const int64_t& value : arguments) m_commands.add(static_cast<uint64_t>(value));
}

void CtxDraw::pixel(const int& x, const int& y, const int& r, const int& g, const int& b, const Mode& mode)
{
    record(OP_PIXEL, {x, y, r, g, b, mode});
}

void CtxDraw::line(const int& x0, const int& y0, const int& x1, const int& y1, const int& r, const int& g,
                   const int& b, const Mode& mode)
{
    record(OP_LINE, {x0, y0, x1, y1, r, g, b, mode});
}

void CtxDraw::rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g, const int& b,
                   const Mode& mode)
{
    record(OP_RECT, {x, y, w, h, r, g, b, mode});
}

void CtxDraw::circle(const int& x, const int& y, const int& radius, const int& r, const int& g, const int& b,
                     const Mode& mode)
{
    record(OP_CIRCLE, {x, y, radius, r, g, b, mode});
}

void CtxDraw::fill_rect(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                        const int& b, const int& a, const Mode& mode)
{
    record(OP_FILL_RECT, {x, y, w, h, r, g, b, a, mode});
}

void CtxDraw::text(const int& x, const int& y, const int& r, const int& g, const int& b, const Justify& h,
                   const Justify& v, const CoreString* text)
{
    // Only the address enters the list, so a change made to the string before the replay shows in
    // what the hook receives.
    record(OP_TEXT, {x, y, r, g, b, h, v, static_cast<int64_t>(reinterpret_cast<uintptr_t>(text))});
}

void CtxDraw::framed_text(const int& x, const int& y, const int& w, const int& h, const int& r, const int& g,
                          const int& b, const int& a, const Justify& hj, const Justify& vj, const CoreString* text)
{
    record(OP_FRAMED_TEXT, {x, y, w, h, r, g, b, a, hj, vj, static_cast<int64_t>(reinterpret_cast<uintptr_t>(text))});
}

void CtxDraw::exec()
{
    // The count is read once, so commands a hook records during the replay are not reached by this
    // pass, and flush would then drop them with the rest.
    const unsigned int count = m_commands.get_count();
    const uint64_t* w = m_commands.get_data();
    // Index of the current opcode. fits(n) asks whether the last of its n argument words exists: a
    // pixel at 0 occupies words 0 to 6, so with 7 words 0 + 6 < 7 holds, and with 6 it does not.
    unsigned int i = 0;
    // A command cut short (never recorded so) is not replayed.
    auto fits = [&](unsigned int n) { return i + n < count; };
    while (i < count) {
        switch (w[i]) {
        case OP_PIXEL:
            if (!fits(6)) return;
            draw_pixel(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]),
                       static_cast<Mode>(arg(w[i + 6])));
            // One opcode word plus six arguments; every case must step by the number it gave to
            // fits plus one, or the next word read is not an opcode.
            i += 7;
            break;
        case OP_LINE:
            if (!fits(8)) return;
            draw_line(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]), arg(w[i + 6]),
                      arg(w[i + 7]), static_cast<Mode>(arg(w[i + 8])));
            i += 9;
            break;
        case OP_RECT:
            if (!fits(8)) return;
            draw_rect(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]), arg(w[i + 6]),
                      arg(w[i + 7]), static_cast<Mode>(arg(w[i + 8])));
            i += 9;
            break;
        case OP_CIRCLE:
            if (!fits(7)) return;
            draw_circle(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]), arg(w[i + 6]),
                        static_cast<Mode>(arg(w[i + 7])));
            i += 8;
            break;
        case OP_FILL_RECT:
            if (!fits(9)) return;
            draw_fill_rect(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]), arg(w[i + 6]),
                           arg(w[i + 7]), arg(w[i + 8]), static_cast<Mode>(arg(w[i + 9])));
            i += 10;
            break;
        case OP_TEXT:
            if (!fits(8)) return;
            // The text word is cast straight back to a pointer, because arg() would cut the
            // address to the width of an int.
            draw_text(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]),
                      static_cast<Justify>(arg(w[i + 6])), static_cast<Justify>(arg(w[i + 7])),
                      reinterpret_cast<const CoreString*>(static_cast<uintptr_t>(w[i + 8])));
            i += 9;
            break;
        case OP_FRAMED_TEXT:
            if (!fits(11)) return;
            draw_framed_text(arg(w[i + 1]), arg(w[i + 2]), arg(w[i + 3]), arg(w[i + 4]), arg(w[i + 5]),
                             arg(w[i + 6]), arg(w[i + 7]), arg(w[i + 8]), static_cast<Justify>(arg(w[i + 9])),
                             static_cast<Justify>(arg(w[i + 10])),
                             reinterpret_cast<const CoreString*>(static_cast<uintptr_t>(w[i + 11])));
            i += 12;
            break;
        // The value 4 has no case and lands here too. A new opcode needs its own case, since
        // otherwise its arguments would be examined one by one as opcodes.
        default:
            ++i;  // not an opcode
            break;
        }
    }
}

// Fields set by the view, such as the viewport, display region, image and camera frames, are left
// alone as well, so a reset does not detach the tool from its view.
void ctx_tool_init(CtxTool& tool)
{
    tool.m_widget = nullptr;
    for (uint64_t& word : tool.m_scratch) word = 0;
    for (uint64_t& word : tool.m_more_scratch) word = 0;
    tool.m_scale_1 = 1.0f;
    tool.m_mouse_x = tool.m_mouse_y = tool.m_last_mouse_x = tool.m_last_mouse_y = 0;
    tool.m_mouse_offset_x = tool.m_mouse_offset_y = 0.0f;
    tool.m_event_flag = tool.m_redraw = tool.m_activating = false;
}
