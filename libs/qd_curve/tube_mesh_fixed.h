// The tube whose selected curves are all cut into the same number n of
// pieces. A piece joins the curve points at two consecutive parameters and
// is a straight strand whose radius runs linearly from end to end; a ray
// hits it where it passes closest to the piece's axis, within the radius
// there (a flat band facing the ray, shaded as if rounded by the
// thickness). The far end of every piece carries a ball of the end radius;
// on a curve's last piece the parameter is pulled back so that ball maps
// into the curve's range. Frustum queries test the two end balls.
//
// Primitive k * n + s is piece s of the k-th selected curve, covering the
// curve parameters float(s) * step to that plus step.
//
// The base of the capped-cone tube and of the fixed ribbon, which replace
// the ray test and the sample.
#pragma once

#include "qd_base/core_vector.h"
#include "qd_curve/tube_mesh.h"

#include <cstdint>

class TubeMeshFixed : public TubeMesh {
public:
    TubeMeshFixed();
    TubeMeshFixed(const TubeMeshFixed& other);
    TubeMeshFixed& operator=(const TubeMeshFixed& other);
    ~TubeMeshFixed() override;

    CORE_DECLARE_CLASS(TubeMeshFixed, TubeMesh)
    GeometryObject* get_copy() const override;

    // Every curve of the mesh, in order.
    void set(const CurveMesh& curves, const double& thickness, const unsigned int& segment_count);
    // The listed curves; entries naming no curve of the mesh are dropped. A
    // segment count of 0, a primitive count beyond 32 bits or a mesh
    // without positions give a tube without primitives and a zero box.
    void set(const CurveMesh& curves, const CoreVector<unsigned int>& selection, const double& thickness,
             const unsigned int& segment_count);

    const uint32_t& get_segment_count() const { return m_segment_count; }
    const float& get_segment_step() const { return m_segment_step; }

    unsigned int get_primitive_count() const override;
    // The box of the piece's two end balls.
    void compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                RUzuzBbox3<double>& box) const override;
    void compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                   RUzuzBbox3<double>& box) const override;
    // The sum of the end radii times the transformed chord's length.
    double estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                   const RUzuzMatrix4x4<double>& matrix) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryFrustumCtx& frustum) const override;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // A primitive beyond the selection gets a cleared sample.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;

    // 0xFFFFFFFF for a primitive beyond the selection.
    unsigned int get_curve_index(const unsigned int& primitive) const override;
    unsigned int get_first_primitive(const unsigned int& selection) const override;
    unsigned int get_segment_count(const unsigned int& curve) const override;
    unsigned int get_segment_index(const unsigned int& primitive) const override;

protected:
    void update_bbox() override;

    // One piece: its curve, its place on it, its parameter range and radii.
    struct Piece {
        unsigned int curve = 0;
        unsigned int segment = 0;
        double t0 = 0.0, t1 = 0.0, r0 = 0.0, r1 = 0.0;
        bool last = false;  // the curve's last piece
    };
    // False for a primitive beyond the selection.
    bool get_piece(const unsigned int& primitive, Piece& piece) const;
    // The piece of a fragment's v (clamped to the curve's pieces), with its
    // place h - g within it; false beyond the selection.
    bool get_fragment_piece(const GeometryFragment& fragment, Piece& piece, double& place) const;
    // The ends of a piece and their derivatives from the given positions.
    void evaluate_ends(const GeometryPositionArray& positions, const Piece& piece, RUzuzVec3<double>& p0,
                       RUzuzVec3<double>& d0, RUzuzVec3<double>& p1, RUzuzVec3<double>& d1) const;
    // Whether the query runs under motion blur over moving positions.
    bool is_moving(const GeometryRaytraceCtx& raytrace) const;

private:
    void piece_box(const GeometryPositionArray& positions, const unsigned int& primitive,
                   RUzuzBbox3<double>& box) const;

    uint32_t m_segment_count = 0;
    float m_segment_step = 0.0f;
};
