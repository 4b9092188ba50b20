// The curves of a curve mesh intersected directly as cubic Bezier tubes by
// the recursive ray-curve method after Nakamaru: each ray gets a frame in
// which it runs along +z through the origin, a primitive's four control
// points are carried into it and halved recursively, to a depth chosen from
// their flatness and the adaptive quality, and each final piece is tested
// as a straight stroke against the tube's radius across the ray.
//
// Every listed curve's cubic segments are cut into n primitives each (n the
// subdivision count): primitive p is cut p mod n of segment p / n, covering
// the curve parameters u0 to u1 of its curve. Hits leave a custom record of
// ten doubles (centre, unit across direction, tangent, radius) from the
// calling thread's shading context, so the sample need not evaluate the
// curve again; without a shading context (or without thread data) nothing
// is pushed.
//
// Per thread, a TubeMeshNakamaruThreadData keeps the frames of the current
// ray batch and a pool of scratch records; the plug-ins register
// create_thread_data and destroy_thread_data as the per-thread data
// callbacks and run geometry_pre_hit before a batch is traced. A frame is
// reused only for the very local ray it was made from, so an instance, a
// skipped pre-hit or a batch larger than the arrays stays correct.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_vector.h"
#include "qd_curve/tube_mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

// A primitive's four control points in the object's space, then carried
// into the frame of the current ray.
struct NakamaruCtx {
    RUzuzVec3<double> m_curve[4];
    RUzuzVec3<double> m_projected[4];
};

// The frame of one ray, eleven coefficients: x' = c0 x + c1 z + c4,
// y' = c2 x + c10 y + c3 z + c5, z' = c7 x + c8 y + c9 z + c6.
class NakamaruRayProjMat {
public:
    NakamaruRayProjMat() = default;
    NakamaruRayProjMat(const NakamaruRayProjMat&) = default;
    NakamaruRayProjMat& operator=(const NakamaruRayProjMat&) = default;

    void compute_projection_matrix(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& origin);
    RUzuzVec3<double> project(const RUzuzVec3<double>& p) const
    {
        return RUzuzVec3<double>(m[0] * p.x + m[1] * p.z + m[4], m[2] * p.x + m[10] * p.y + m[3] * p.z + m[5],
                                 m[7] * p.x + m[8] * p.y + m[9] * p.z + m[6]);
    }

    double m[11] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

class TubeMeshNakamaruThreadData {
public:
    TubeMeshNakamaruThreadData();
    // The frames and flags; the copy's pool starts empty (each record has
    // one owner).
    TubeMeshNakamaruThreadData(const TubeMeshNakamaruThreadData& other);
    TubeMeshNakamaruThreadData& operator=(const TubeMeshNakamaruThreadData& other);
    ~TubeMeshNakamaruThreadData();

    // The last pooled record, or a new zero one; owned by the caller until
    // given back.
    NakamaruCtx* new_raytrace_ctx();
    void free_raytrace_ctx(NakamaruCtx* ctx);
    unsigned int get_free_ctx_count() const { return unsigned(m_free_ctxs.size()); }

    CoreArray<NakamaruRayProjMat>& get_proj_matrices() { return m_proj_matrices; }
    CoreArray<bool>& get_proj_matrices_avalability() { return m_proj_matrices_avalability; }
    // Frame i, computed when its flag is clear or it was made from another
    // ray; a slot beyond the arrays grows them.
    const NakamaruRayProjMat& get_ray_proj_matrix(const unsigned int& i, const RUzuzVec3<double>& direction,
                                                  const RUzuzVec3<double>& origin);
    // At least count frames, every flag clear.
    void reset(const unsigned int& count);

private:
    struct Ray {
        RUzuzVec3<double> direction, origin;
    };
    void grow(const unsigned int& count);

    std::vector<std::unique_ptr<NakamaruCtx>> m_free_ctxs;
    CoreArray<NakamaruRayProjMat> m_proj_matrices;
    CoreArray<bool> m_proj_matrices_avalability;
    CoreArray<Ray> m_proj_rays;  // the ray each frame was made from
};

class TubeMeshNakamaru : public TubeMesh {
public:
    TubeMeshNakamaru();
    TubeMeshNakamaru(const TubeMeshNakamaru& other);
    TubeMeshNakamaru& operator=(const TubeMeshNakamaru& other);
    ~TubeMeshNakamaru() override;

    CORE_DECLARE_CLASS(TubeMeshNakamaru, TubeMesh)
    GeometryObject* get_copy() const override;

    // 0 is taken as 1. Before set.
    void set_subdiv_count(const unsigned int& count);
    const uint32_t& get_subdiv_count() const { return m_subdiv_count; }
    // The listed curves (entries naming no curve of the mesh are dropped);
    // a primitive count beyond 32 bits or a mesh without positions gives a
    // tube without primitives and a zero box. The box takes the radius
    // settings in force, and set_radius_info makes it again.
    void set(const CurveMesh& curves, const CoreVector<unsigned int>& selection, const double& thickness,
             const double& quality);
    const double& get_adaptive_quality() const { return m_adaptive_quality; }

    unsigned int get_primitive_count() const override;
    // 0xFFFFFFFF for a primitive beyond the tube.
    unsigned int get_curve_index(const unsigned int& primitive) const override;
    unsigned int get_segment_index(const unsigned int& primitive) const override;
    unsigned int get_segment_count(const unsigned int& curve) const override;
    unsigned int get_first_primitive(const unsigned int& selection) const override;
    unsigned int get_primitive_segment_index(const unsigned int& primitive) const;
    unsigned int get_primitive_in_segment_index(const unsigned int& primitive) const;

    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // The two-ball test of the fixed tubes at the primitive's ends.
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
    // The exact box of the primitive's cubic widened by its radius.
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override;
    // The sum of the end radii times the transformed chord of the
    // primitive's own ends.
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;

    static TubeMeshNakamaruThreadData* create_thread_data();
    static void destroy_thread_data(TubeMeshNakamaruThreadData* data);
    // The calling thread's data (CtxEval::get_thread_data), null when none.
    static TubeMeshNakamaruThreadData* get_thread_data(const CtxEval& ctx);
    // Before a batch is traced: frames for every ray slot, flags cleared.
    static void geometry_pre_hit(const CtxEval& ctx, GeometryRaytraceCtx& raytrace, void* unused);

    // The subdivision depth of four control points (x and y read) with end
    // radii r0 and r1: 1 at quality 0, otherwise 0 to 9 from their flatness.
    unsigned int compute_depth(const RUzuzVec3<double> (&points)[4], const double& r0, const double& r1) const;

protected:
    void update_bbox() override;

    // One primitive: its curve, segment, parameter range and end radii.
    struct Span {
        unsigned int curve = 0;
        unsigned int segment = 0;  // within the curve
        unsigned int segments = 1; // the curve's segment count
        double u0 = 0.0, u1 = 0.0, r0 = 0.0, r1 = 0.0;
    };
    // What a hit found: the ray, the local parameter and the nearest depth.
    struct Candidate {
        unsigned int ray = 0;
        double w = 0.0;
        double z = 0.0;
        // A far ray's depth is taken from origin, moved along it by shift.
        bool far = false;
        double shift = 0.0;
        RUzuzVec3<double> origin;
    };
    typedef bool (*PushHit)(const TubeMeshNakamaru& tube, const CtxEval& ctx, GeometryRaytraceCtx& raytrace,
                            const unsigned int& primitive, const Span& span, const Candidate& hit,
                            const GeometryPositionArray& positions);

    // False for a primitive beyond the tube.
    bool get_span(const unsigned int& primitive, Span& span) const;
    // The traversal of both the tube and the ribbon: frames, control points,
    // box test and recursion per ray; push records a found candidate.
    void trace(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace,
               const bool& depth_per_ray, PushHit push) const;
    // The primitive's control points from the positions, cut to its share.
    void get_controls(const GeometryPositionArray& positions, const unsigned int& primitive, const Span& span,
                      RUzuzVec3<double> (&points)[4]) const;
    // Leaves a ten-double record with a hit and pushes it; the record goes
    // back to the pool when the hit does not keep it.
    static bool push_with_record(const CtxEval& ctx, GeometryRaytraceCtx& raytrace, const unsigned int& ray,
                                 const unsigned int& primitive, const double& u, const double& v, const double& t,
                                 const double (&record)[10]);

    // The record a fragment's hit left: centre, across direction, tangent
    // and radius; false without one.
    static bool read_record(const GeometryFragment& fragment, RUzuzVec3<double>& centre, RUzuzVec3<double>& across,
                            RUzuzVec3<double>& tangent, double& radius);

private:
    void get_clamped_curve(const unsigned int& primitive, RUzuzVec3<double>* points) const;
    void primitive_box(const GeometryPositionArray& positions, const unsigned int& primitive,
                       RUzuzBbox3<double>& box) const;
    static bool push_tube_hit(const TubeMeshNakamaru& tube, const CtxEval& ctx, GeometryRaytraceCtx& raytrace,
                              const unsigned int& primitive, const Span& span, const Candidate& hit,
                              const GeometryPositionArray& positions);

    CoreArray<unsigned int> m_segment_curve_indices;
    CoreArray<unsigned int> m_segment_first_primitives;
    CoreArray<unsigned int> m_segment_indices;
    CoreArray<unsigned int> m_curve_first_segments;
    double m_adaptive_quality = 0.0;
    uint32_t m_subdiv_count = 1;
    uint32_t m_primitive_count = 0;
};
