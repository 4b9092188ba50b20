#pragma once
// Pen-tablet input: the pen state that the input facade reports (device
// kind, pressure, tilts), and the tablet library behind it. The tablet
// interface exists on one platform only; here its loader always reports
// "not loaded", so the state stays at the mouse defaults unless packets are
// fed in. The packet arithmetic is a pure function, so that pen input can be
// driven without a tablet (set_state_for_test). GUI thread only.

#include "qd_gui/core/gui.h"

// What the facade reads.
struct GuiPenState {
    Gui::DeviceId device = Gui::DEVICE_MOUSE;
    float pressure = 0.0f;
    float x_tilt = 0.0f;
    float y_tilt = 0.0f;
};

// A tablet packet as requested: cursor index, normal pressure and the
// orientation in tenths of a degree.
struct GuiPenPacket {
    unsigned int cursor = 0;
    unsigned int normal_pressure = 0;
    int azimuth = 0;
    int altitude = 0;
    int twist = 0;
};

class GuiPenTablet {
public:
    // Loads the tablet library once; false without it (always, here).
    static bool load();
    static void unload();
    static bool is_loaded();
    // Called when a window was hidden, with its native handle: null when the
    // tablet context lived on it and was closed, else the handle.
    static void* window_hidden(void* native_window);

    static const GuiPenState& get_state();

    // The pressure scale of a pressure axis: 1 / maximum, or 0 for an axis
    // whose maximum is not positive (the device has no pressure axis).
    static float pressure_scale_of(const int& axis_maximum);
    // The state a packet gives. Without a pressure axis (scale 0) a pen that
    // reports reads full pressure.
    static GuiPenState state_of_packet(const GuiPenPacket& packet, const int& pressure_offset,
                                       const float& pressure_scale);
    // The state once the pen left the tablet's proximity: the mouse, with
    // zero pressure and tilt.
    static GuiPenState state_out_of_proximity();

    // For tests: the pen state as a packet would set it.
    static void set_state_for_test(const GuiPenState& state);
};
