// The shading-ready view of one ray hit.
//
// From the hit's local and world samples it derives the shading normal
// (geometric or smoothed, optionally turned towards the viewer), the
// derivatives that go with it, an offset along the normal and the positions
// just above and below the surface from which secondary rays leave without
// hitting the surface again. Positions, frame and eye direction are filled
// in by the first const query that needs them (stale bits in m_flags).
//
// "front" and "back" are the sides of the shading normal; the "fragment"
// sides are those of the geometry's own normal and the "eye" sides those of
// the viewer. Only the fragment that owns a sample builds, copies or
// initialises it.
#pragma once

#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

class CtxEval;
class CtxFragment;
class GeometryIntersection;
class GeometrySample;

class CtxSample {
public:
    typedef RUzuzVec3<double> Vec;

    struct Position {
        Vec geometric;
        Vec smoothed;
    };

    enum Flags : unsigned int {
        FLAG_GEOMETRIC_POSITIONS_STALE = 1,
        FLAG_SMOOTHED_POSITIONS_STALE = 2,
        FLAG_FRAME_STALE = 4,
        FLAG_FACING_FRAGMENT = 8,
        FLAG_FACING = 16,
        FLAG_FLIPPED = 32,
        FLAG_EYE_DIRECTION_STALE = 64
    };

    // Turns the sample to the other side: the fragment and eye positions keep
    // their place in space while the front and back positions change sides.
    void flip();
    void set_ray(const RUzuzRay* ray)
    {
        m_ray = ray;
        m_flags |= FLAG_EYE_DIRECTION_STALE;
    }
    void set_normal(const Vec& normal)
    {
        m_normal = normal;
        m_flags |= FLAG_FRAME_STALE;
    }
    void set_dpdu_dpdv(const Vec& dpdu, const Vec& dpdv)
    {
        m_dpdu = dpdu;
        m_dpdv = dpdv;
    }
    void set_dndu_dndv(const Vec& dndu, const Vec& dndv)
    {
        m_dndu = dndu;
        m_dndv = dndv;
    }
    void set_frame(const RUzuzMatrix3x3<double>& frame)
    {
        m_frame = frame;
        m_flags &= ~FLAG_FRAME_STALE;
    }

    const Vec& get_front_geometric_position() const { return geometric_positions().m_front.geometric; }
    const Vec& get_back_geometric_position() const { return geometric_positions().m_back.geometric; }
    const Vec& get_front_smoothed_position() const { return smoothed_positions().m_front.smoothed; }
    const Vec& get_back_smoothed_position() const { return smoothed_positions().m_back.smoothed; }
    const Vec& get_fragment_front_geometric_position() const { return geometric_positions().m_fragment_front->geometric; }
    const Vec& get_fragment_back_geometric_position() const { return geometric_positions().m_fragment_back->geometric; }
    const Vec& get_fragment_front_smoothed_position() const { return smoothed_positions().m_fragment_front->smoothed; }
    const Vec& get_fragment_back_smoothed_position() const { return smoothed_positions().m_fragment_back->smoothed; }
    const Vec& get_eye_front_geometric_position() const { return geometric_positions().m_eye_front->geometric; }
    const Vec& get_eye_back_geometric_position() const { return geometric_positions().m_eye_back->geometric; }
    const Vec& get_eye_front_smoothed_position() const { return smoothed_positions().m_eye_front->smoothed; }
    const Vec& get_eye_back_smoothed_position() const { return smoothed_positions().m_eye_back->smoothed; }
    const Vec& get_eye_direction() const;
    const RUzuzMatrix3x3<double>& get_frame() const;

    const Vec& get_normal() const { return m_normal; }
    const Vec& get_offset() const { return m_offset; }
    const Vec& get_dpdu() const { return m_dpdu; }
    const Vec& get_dpdv() const { return m_dpdv; }
    const Vec& get_dndu() const { return m_dndu; }
    const Vec& get_dndv() const { return m_dndv; }
    const Vec& get_geometric_normal() const { return m_geometric_normal; }
    const Vec& get_smoothed_normal() const { return m_smoothed_normal; }
    const Vec& get_local_geometric_normal() const { return m_local_geometric_normal; }
    const Vec& get_local_smoothed_normal() const { return m_local_smoothed_normal; }

    const GeometrySample& get_fragment_sample() const { return *m_world_sample; }
    const GeometrySample& get_fragment_local_sample() const { return *m_local_sample; }
    const Vec& get_geometric_position() const;
    const Vec& get_geometric_position_dt() const;
    const Vec& get_geometric_dpdu() const;
    const Vec& get_geometric_dpdv() const;
    const Vec& get_geometric_dndu() const;
    const Vec& get_geometric_dndv() const;
    const Vec& get_smoothed_position() const;
    const Vec& get_smoothed_dpdu() const;
    const Vec& get_smoothed_dpdv() const;
    const Vec& get_smoothed_dndu() const;
    const Vec& get_smoothed_dndv() const;
    const Vec& get_fragment_geometric_normal() const;
    const Vec& get_fragment_smoothed_normal() const;
    const Vec& get_local_geometric_position() const;
    const Vec& get_local_geometric_position_dt() const;
    const Vec& get_local_geometric_dpdu() const;
    const Vec& get_local_geometric_dpdv() const;
    const Vec& get_local_smoothed_position() const;
    const Vec& get_local_smoothed_dpdu() const;
    const Vec& get_local_smoothed_dpdv() const;
    const Vec& get_fragment_local_geometric_normal() const;
    const Vec& get_fragment_local_smoothed_normal() const;

    bool is_facing() const { return (m_flags & FLAG_FACING) != 0; }
    bool is_facing_fragment() const { return (m_flags & FLAG_FACING_FRAGMENT) != 0; }
    bool is_flipped() const { return (m_flags & FLAG_FLIPPED) != 0; }
    const unsigned int& get_flags() const { return m_flags; }

private:
    friend class CtxFragment;

    CtxSample() = default;
    // A copy starts empty; assigning one does nothing.
    CtxSample(const CtxSample&) : CtxSample() {}
    CtxSample& operator=(const CtxSample&) { return *this; }

    // The ray and intersection are set before.
    void init(const CtxEval& eval, const bool& face_forward, const bool& smooth);
    static void swap_positions(const Position*& a, const Position*& b)
    {
        const Position* t = a;
        a = b;
        b = t;
    }
    const CtxSample& geometric_positions() const;
    const CtxSample& smoothed_positions() const;

    const RUzuzRay* m_ray = nullptr;
    const GeometryIntersection* m_intersection = nullptr;
    const GeometrySample* m_local_sample = nullptr;
    const GeometrySample* m_world_sample = nullptr;
    mutable Position m_front;
    mutable Position m_back;
    const Position* m_fragment_front = &m_front;
    const Position* m_fragment_back = &m_back;
    const Position* m_eye_front = &m_front;
    const Position* m_eye_back = &m_back;
    mutable Vec m_eye_direction;
    Vec m_local_geometric_normal;
    Vec m_local_smoothed_normal;
    Vec m_geometric_normal;
    Vec m_smoothed_normal;
    Vec m_offset;
    Vec m_normal;
    Vec m_dpdu;
    Vec m_dpdv;
    Vec m_dndu;
    Vec m_dndv;
    mutable RUzuzMatrix3x3<double> m_frame;
    mutable unsigned int m_flags = FLAG_GEOMETRIC_POSITIONS_STALE | FLAG_SMOOTHED_POSITIONS_STALE | FLAG_FRAME_STALE |
                                   FLAG_EYE_DIRECTION_STALE;
};
