#include "qd_gui/core/gui_pen_tablet.h"

#include <cmath>

namespace {

// One set for the process.
struct PenTabletState {
    bool loaded = false;
    void* context = nullptr;
    void* context_window = nullptr;
    GuiPenState pen;
};

PenTabletState& tablet()
{
    static PenTabletState s;
    return s;
}

} // namespace

bool GuiPenTablet::load()
{
    // No tablet library on this platform: tablet support stays off and the
    // facade keeps the mouse defaults.
    return tablet().loaded;
}

void GuiPenTablet::unload()
{
    PenTabletState& t = tablet();
    t.context = nullptr;
    t.context_window = nullptr;
    t.loaded = false;
}

bool GuiPenTablet::is_loaded() { return tablet().loaded; }

void* GuiPenTablet::window_hidden(void* native_window)
{
    PenTabletState& t = tablet();
    if (t.loaded && t.context && native_window && native_window == t.context_window) {
        t.context = nullptr;
        t.context_window = nullptr;
        return nullptr;
    }
    return native_window;
}

const GuiPenState& GuiPenTablet::get_state() { return tablet().pen; }

float GuiPenTablet::pressure_scale_of(const int& axis_maximum)
{
    return axis_maximum > 0 ? 1.0f / static_cast<float>(axis_maximum) : 0.0f;
}

GuiPenState GuiPenTablet::state_of_packet(const GuiPenPacket& packet, const int& pressure_offset,
                                          const float& pressure_scale)
{
    GuiPenState s;
    s.device = static_cast<Gui::DeviceId>(packet.cursor);
    if (pressure_scale > 0.0f)
        s.pressure = static_cast<float>(static_cast<long long>(packet.normal_pressure) + pressure_offset) * pressure_scale;
    else
        s.pressure = 1.0f;
    // Tenths of a degree to radians; an upright pen (altitude 900) has no
    // tilt, a flat one full tilt.
    const float a = static_cast<float>(packet.azimuth) * 0.0017453294f;
    const float k = static_cast<float>(900 - packet.altitude) * 0.0011111111f;
    s.x_tilt = std::sin(a) * k;
    s.y_tilt = std::cos(a) * k;
    return s;
}

GuiPenState GuiPenTablet::state_out_of_proximity() { return GuiPenState(); }

void GuiPenTablet::set_state_for_test(const GuiPenState& state) { tablet().pen = state; }
