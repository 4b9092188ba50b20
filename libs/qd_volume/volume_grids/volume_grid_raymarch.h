#pragma once
// The grid ray marchers: one per value type and transform kind, each of the
// signature of a grid record's ray_march slot. Every ray of the context is
// marched through the leaves of the march context's node tree, front to
// back, on the jittered footprint-stepped positions; each sample of positive
// value is pushed as a medium sample of density value x k.
//
// The linear kind samples local positions as index positions of the grid;
// the frustum kind maps each position through the grid's transform and takes
// its step from how fast the index position changes along the ray.

#include <cstdint>

#include "qd_accel_base/gas_compressed_tree.h"
#include "qd_volume/volume_grids/volume_openvdb.h"

class CtxEval;
class GeometryRaytraceCtx;
class VolumeGeometryMarchCtx;

#define QD_VOLUME_DECLARE_RAY_MARCH(kind, type)                                                               \
    void ray_march_##kind##_##type(CtxEval& eval, const VolumeOpenvdbGridAccessor& grid, VolumeGeometryMarchCtx& march, \
                                   GeometryRaytraceCtx& ctx);
#define QD_VOLUME_DECLARE_RAY_MARCHES(kind)                                                                     \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, bool)                                                                     \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, float)                                                                    \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, double)                                                                   \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, int32)                                                                    \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, int64)                                                                    \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, vec3i)                                                                    \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, vec3s)                                                                    \
    QD_VOLUME_DECLARE_RAY_MARCH(kind, vec3d)
QD_VOLUME_DECLARE_RAY_MARCHES(linear)
QD_VOLUME_DECLARE_RAY_MARCHES(frustum)
#undef QD_VOLUME_DECLARE_RAY_MARCHES
#undef QD_VOLUME_DECLARE_RAY_MARCH

// Sorts leaf hits by entry distance, ascending, in place: a quicksort on an
// explicit stack of 256 ranges, the smaller part of each partition first.
void volume_sort_leaf_hits(GasLeafHit* hits, const unsigned& count);
