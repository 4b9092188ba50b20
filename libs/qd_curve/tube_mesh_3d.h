// The fixed tube drawn as a true solid: every piece a truncated cone along
// its chord, radius r0 at its start and r1 at its end, closed at the end by
// a half ball of radius r1. Rays meet the real surface; u runs around the
// strand (from the frame's y towards its x) and v along it, the cap mapped
// onto the range past the piece's end. Everything else is the fixed tube's.
//
// The segment frame of a piece seen along a direction X: z = the chord's
// unit, x = z x X normalised, y = x x z; points are written (along y, along
// x, along z) from the piece's start, so the axis runs from 0 to len.
#pragma once

#include "qd_curve/tube_mesh_fixed.h"

class TubeMesh3d : public TubeMeshFixed {
public:
    TubeMesh3d();
    TubeMesh3d(const TubeMesh3d& other);
    TubeMesh3d& operator=(const TubeMesh3d& other);
    ~TubeMesh3d() override;

    CORE_DECLARE_CLASS(TubeMesh3d, TubeMeshFixed)
    GeometryObject* get_copy() const override;

    using TubeMeshFixed::intersect_primitive;
    void intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                             GeometryRaytraceCtx& raytrace) const override;
    // A primitive beyond the selection or a piece shorter than 1e-8 gets a
    // cleared sample.
    void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override;

    // In frame coordinates, the nearer accepted root in [tmin, tmax]:
    // the half ball of radius r on the far side of (0, 0, zc).
    static bool compute_cap_intersection(const double& r, const double& zc, const RUzuzVec3<double>& origin,
                                         const RUzuzVec3<double>& direction, const double& tmin, const double& tmax,
                                         double& t);
    // The side whose radius runs from ra at z = 0 to rb at z = len (a
    // cylinder of ra when they differ by at most 2^-20).
    static bool compute_cone_intersection(const double& ra, const double& rb, const double& len,
                                          const RUzuzVec3<double>& origin, const RUzuzVec3<double>& direction,
                                          const double& tmin, const double& tmax, double& t);
    // The cone and its end cap (none when r1 is 0): the nearer, the cone on
    // a tie. u around the axis in [0, 1), v along it: 0 to 1 on the cone, 1
    // at the cap's rim to 2 at its pole.
    static bool compute_segment_intersection(const double& r0, const double& r1, const double& len,
                                             const RUzuzVec3<double>& origin, const RUzuzVec3<double>& direction,
                                             const double& tmin, const double& tmax, double& t, double& u,
                                             double& v);
};
