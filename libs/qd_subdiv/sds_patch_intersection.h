#pragma once
// Ray and frustum tests of one bicubic Bezier patch given as its 16
// controls in corner-major order (see SdsBezierMesh).
//
// The patch is split into sub-patches that are culled by their control
// boxes; scratch comes from the calling thread's shading context, and a
// thread without one (or without its traversal pools) tests nothing.
// Hits go to the context with the primitive index and the hit's (u, v) on
// the whole patch.

#include "qd_math/ruzuz_vec.h"

class CtxEval;
class GeometryFrustumCtx;
class GeometryRaytraceCtx;

// Adaptive subdivision until a split no longer shrinks the sub-patch's box;
// the converged sub-patch's centre is the hit. With an intersection map at
// most the nearest hit of each facing per quadrant of the patch is kept.
void ray_bezier_intersection_adaptive(const CtxEval& eval, const unsigned& primitive, const RUzuzVec3<float>* controls,
                                      GeometryRaytraceCtx& ctx);

// Uniform subdivision into 2^levels x 2^levels sub-patches, each tested as
// the two triangles of its corners. Levels above 15 count as 15; a
// sub-patch collapsed to a point is not split further.
void ray_bezier_intersection_estimate(const CtxEval& eval, const unsigned& primitive, const RUzuzVec3<float>* controls,
                                      GeometryRaytraceCtx& ctx, const unsigned& levels);

// Gather mode 0: counts the patch when some part of it may lie inside the
// frustum; mode 1: when all of it does, else sets the outside flag; other
// modes: nothing. Levels above 15 count as 15.
void frustum_bezier_intersection(const CtxEval& eval, const unsigned& primitive, const RUzuzVec3<float>* controls,
                                 GeometryFrustumCtx& ctx, const unsigned& levels);
