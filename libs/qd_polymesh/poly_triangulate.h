#pragma once
// Free functions over polygons given as corner vertex indices: cutting one
// planar (or nearly planar) polygon into triangles, and flipping the winding
// of every polygon of a mesh.

#include "qd_base/core_array.h"
#include "qd_math/ruzuz_vec.h"

// Cuts the polygon of n >= 3 corners (corner k at positions[vertex_indices[k]])
// into triangles by ear clipping in the polygon's own plane. Writes three
// local corner numbers (0 .. n - 1) per triangle into out, which has room for
// 3 (n - 2), and returns how many numbers it wrote: 3 (n - 2) for a complete
// cut, fewer (down to 0) for a degenerate polygon. Below 3 corners: 0.
// Polygons of up to 128 corners take no heap memory for their points.
// Beyond 256 corners the ear tests ask a tree of the corners left (the same
// cut in about n log n), and the walk stops, leaving the cut incomplete,
// once its work passes 16 n log2 n (a polygon drawn to defeat it), or when
// the memory for the tree cannot be had.
unsigned int triangulate_polygon(const RUzuzVec3<float>* positions, const unsigned int* vertex_indices,
                                 const unsigned int& n, unsigned int* out);

// Reverses the corner order of every polygon in place (the first corner
// becomes the last); counts holds every polygon's corner count, the polygons'
// corners lie one after another in indices. A run that would pass the end of
// the indices is left as it is, and so is every later one.
void reverse_poly_order(const CoreArray<unsigned int>& counts, CoreArray<unsigned int>& indices);
void reverse_poly_order(const unsigned int* counts, const unsigned int& polygon_count, CoreArray<unsigned int>& indices);
