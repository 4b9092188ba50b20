#pragma once
// The frame ruler of the time bar: labelled major ticks, minor ticks,
// keyframe marks and the current frame's bar; a press, drag or release
// sets the current frame from the pointer ("EVT_ID_TIMELINE_SCRUB" while
// the frame changes, "EVT_ID_TIMELINE_NEW_TIME" at the release). It follows
// the application's frame range, its time unit and its keyframe display.
//
// The range is held in 64 bits so that its width and the tick series never
// overflow, whatever ints it is given; a one-frame range ending at the
// largest int stays empty (end saturates). A ruler narrower than its
// margins maps one pixel to a frame, for drawing and for the pointer alike.
// GUI thread only.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_events/event_object.h"
#include "qd_gui/core/gui_widget.h"

class GuiApp;

class GuiTimeline : public GuiWidget {
public:
    GuiTimeline(GuiWidget& parent, const int& x, const int& y, const int& w);
    GuiTimeline(const GuiTimeline& other);

    CORE_DECLARE_CLASS(GuiTimeline, GuiWidget)

    void draw(GuiDc& dc) override;
    int process_event(const CoreString& event) override;
    void resize(const int& x, const int& y, const int& w, const int& h) override;

    void set_frame_range(const int& start, const int& end);
    // Rounded half away from zero unless fractional.
    void set_current_frame(const double& frame);
    const double& get_current_frame() const { return m_current_frame; }
    int get_start_frame() const { return int(m_start); }
    int get_end_frame() const { return int(m_end); }
    CoreArray<double>& get_keyframes() { return m_keyframes; }
    void set_fractional_frame(const bool& fractional) { m_fractional = fractional; }
    const bool& is_fractional_frame() const { return m_fractional; }

    void on_display_kf_change(GuiApp& app, const CoreString& event, void* data);
    void on_frame_range_change(GuiApp& app, const CoreString& event, void* data);
    void on_numeric_unit_change(GuiApp& app, const EventObject::EventInfo& info, void* data);

protected:
    ~GuiTimeline() override = default;

private:
    void set_is_change_issuer(const bool& value) { m_change_issuer = value; }
    const bool& get_is_change_issuer() const { return m_change_issuer; }
    void connect_application();
    CoreString frame_label(const int64_t& frame) const;
    int text_width(const CoreString& text) const;
    void compute_increments();
    // Pixels per frame, 1 when the ruler has no room or the range no width.
    double scale() const;
    int frame_position(const double& frame) const;
    double compute_current_frame() const;
    double rounded(const double& frame) const;
    // The frame a press at the pointer picks: the ends beyond the margins.
    double candidate_frame() const;

    bool m_fractional = false;
    int64_t m_start = 0;
    int64_t m_end = 50;
    int m_left_margin = 0;
    int m_right_margin = 0;
    int m_text_height = 0;
    int64_t m_minor_increment = 1;
    int64_t m_major_increment = 1;
    double m_current_frame = 0.0;
    CoreArray<double> m_keyframes;
    bool m_display_keyframes = false;
    bool m_change_issuer = false;
};
