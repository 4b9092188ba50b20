#pragma once
// Edge neighbours of face lists: for every half-edge (edge k of a face runs
// from its corner k to its next corner) the half-edge of another face on the
// same two points, or 0xFFFFFFFF for none.
//
// Two faces on one edge point at each other whether their windings agree or
// not (callers compare the start points); the half-edges of an edge of three
// or more faces are linked in a cycle, so none of them is mutual. Borders,
// degenerate edges (both ends on one point) and every edge of a skipped face
// have no neighbour. A face is skipped when a corner has no point
// (0xFFFFFFFF) or a point beyond the point count, and a polygon whose corners
// run past the corner list; the entries of a trailing incomplete triangle or
// quad have no neighbour either.
//
// With a progress bar, its step count is set to the number of faces and it
// steps after each face (skipped ones too), inside the caller's task.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"

class AppProgressBar;

// One neighbour half-edge (3t + k) per corner of the triangle list.
void compute_triangles_neighbourhood(CoreArray<unsigned int>& neighbours, const CoreBasicArray<unsigned int>& corners,
                                     const unsigned int& point_count, AppProgressBar* progress);

// One neighbour half-edge (4q + k) per corner of the quad list.
void compute_quads_neighbourhood(CoreArray<unsigned int>& neighbours, const CoreBasicArray<unsigned int>& corners,
                                 const unsigned int& point_count, AppProgressBar* progress);

// Polygons of any size, given by their corner points (one per corner slot),
// corner counts and first slots. Per corner slot: the neighbouring polygon,
// the neighbour's edge index in it, and 1 when the edge is shared cleanly by
// exactly two consistently wound polygons (else 0).
void compute_polygons_neighbourhood(CoreArray<unsigned int>& neighbour_faces, CoreArray<unsigned int>& neighbour_edges,
                                    CoreArray<unsigned char>& shared, const CoreBasicArray<unsigned int>& corners,
                                    const CoreBasicArray<unsigned int>& corner_counts,
                                    const CoreBasicArray<unsigned int>& first_slots, const unsigned int& point_count,
                                    AppProgressBar* progress);
