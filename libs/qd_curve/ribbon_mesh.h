// Ribbons: the curves of a curve mesh drawn as flat strips twice the radius
// wide that contain the curve and face along its first normal map (the
// part of the normal across the curve), so the strip turns where the
// normals turn.
//
// RibbonMesh cuts every curve into the fixed tube's straight pieces, each a
// strip along its chord in the plane given by the normal at the piece's
// start, closed by a half disc past its end; it leaves no record with its
// hits. RibbonMeshNakamaru finds the curve by the Nakamaru tube's recursive
// test (depth per ray) and takes the strip's plane from the normal at the
// hit; its hits carry the tube's ten-double record with the strip's own
// across direction.
//
// Without a normal map on the curve mesh neither has hits, and samples are
// cleared.
#pragma once

#include "qd_curve/tube_mesh_fixed.h"
#include "qd_curve/tube_mesh_nakamaru.h"

class RibbonMesh : public TubeMeshFixed {
public:
    RibbonMesh();
    RibbonMesh(const RibbonMesh& other);
    RibbonMesh& operator=(const RibbonMesh& other);
    ~RibbonMesh() override;

    CORE_DECLARE_CLASS(RibbonMesh, TubeMeshFixed)
    GeometryObject* get_copy() const override;

    using TubeMeshFixed::intersect_primitive;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;
};

class RibbonMeshNakamaru : public TubeMeshNakamaru {
public:
    RibbonMeshNakamaru();
    RibbonMeshNakamaru(const RibbonMeshNakamaru& other);
    RibbonMeshNakamaru& operator=(const RibbonMeshNakamaru& other);
    ~RibbonMeshNakamaru() override;

    CORE_DECLARE_CLASS(RibbonMeshNakamaru, TubeMeshNakamaru)
    GeometryObject* get_copy() const override;

    using TubeMeshNakamaru::intersect_primitive;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // Also the position at the end of the time delta, for motion vectors.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;

private:
    static bool push_ribbon_hit(const TubeMeshNakamaru& tube, const CtxEval& ctx, GeometryRaytraceCtx& raytrace,
                                const unsigned int& primitive, const Span& span, const Candidate& hit,
                                const GeometryPositionArray& positions);
};
