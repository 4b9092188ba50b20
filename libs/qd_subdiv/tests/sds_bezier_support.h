/*
 * Builds the Bezier view of a test cage in one constructor and evaluates bicubic patches as a
 * reference for its controls. Classification, positions, local topologies, patch records and
 * corners are computed in that order, since later steps read the members filled by earlier ones.
 * The resulting view supplies sixteen controls per quad, which the evaluators weight with
 * Bernstein polynomials.
 */
#pragma once
// The Bezier set-up of a cage as the positions' owner runs it: classified
// vertex infos, local topologies, tangent records, patch records, corners
// and the view over them.

#include "qd_subdiv/sds_bezier_mesh.h"
#include "sds_test_support.h"

namespace sds_test {

using F3 = RUzuzVec3<float>;
using Local = SdsMeshBase::VertexLocalTopology;
using Patch = SdsMeshBase::BezierPatch;

struct Patched {
    SdsMeshBase mesh;
    CoreArray<VertexInfo> infos;
    std::vector<F3> positions;  // subdivided when the mesh has a subdivision topology
    CoreArray<Local> locals;
    CoreArray<SdsMeshBase::PatchTangentInfo> tangent_infos;
    unsigned int tangent_total = 0;
    CoreArray<Patch> patches;
    // Indexed like positions; equal to them in mode 0.
    std::vector<F3> corners;
    SdsBezierMesh view;

    Patched(const Cage& cage, const int& mode, const std::vector<F3>& cage_positions)
    {
        set(mesh, cage);
        // The infos come first: their count sizes the subdivided positions, and context() passes
        // them on to the Bezier steps.
        infos = Probe::vertex_infos(mesh);
        Probe::classify(mode, Probe::quad_indices(mesh), Probe::edges(mesh), infos);
        const bool linear = mode == 0;
        if (Probe::subdivision(mesh)) {
            positions.assign(infos.get_count(), F3());
            Probe::compute_subdivision_positions(view_of(cage_positions), Probe::positions_context(mesh, infos),
                                                 positions.data(), linear, nullptr);
        } else {
            positions = cage_positions;
        }
        const CoreArray<unsigned int>& quads = Probe::quad_indices(mesh);
        // One record per quad corner: corner k of quad q is at 4q + k.
        locals.set_count(quads.get_count());
        Probe::analyse_vertices_local_topology(Probe::edges(mesh), locals, linear, nullptr);
        tangent_infos.set_count(quads.get_count() / 4);
        tangent_total = Probe::compute_tangent_infos(quads.get_count() / 4, locals.get_data(), tangent_infos.get_data(),
                                                     linear, nullptr);
        // Start from the positions, because vertices that no quad corner names are not written
        // below and keep this value.
        corners = positions;
        // In linear mode the patch records stay empty, which makes the view return bilinear
        // patches.
        if (!linear) {
            patches.set_count(quads.get_count() / 4);
            const SdsMeshBase::TopologyContext context = this->context();
            Probe::compute_bezier_topology(context, patches, nullptr);
            Probe::compute_bezier_corners(context, view_of(positions), corners.data(), nullptr);
        }
        view = SdsBezierMesh(quads, patches, view_of(positions), view_of(corners), CoreBasicArray<unsigned int>());
    }
    // The view points into this object's own buffers, so a copy's view would still refer to the
    // original.
    Patched(const Patched&) = delete;

    // Holds pointers into the members, so it must not outlive this object or a resize of its
    // arrays.
    SdsMeshBase::TopologyContext context() const
    {
        return SdsMeshBase::TopologyContext{&Probe::quad_indices(mesh), &infos, locals.get_data(),
                                            patches.is_empty() ? nullptr : patches.get_data(), &Probe::edges(mesh),
                                            nullptr};
    }
    static CoreBasicArray<F3> view_of(const std::vector<F3>& v) { return sds_cages::view(v); }
};

// A point of the bicubic patch of 16 controls in corner-major order, in
// double and as a float.
inline RUzuzVec3<double> evaluate_patch_double(const F3* controls, const double& u, const double& v)
{
    // Rows follow v and columns u. Corner k is control 4k, so u = 1, v = 0 selects grid[0][3],
    // control 4, which is corner 1.
    static const unsigned int grid[4][4] = {{0, 1, 7, 4}, {3, 2, 6, 5}, {13, 14, 10, 11}, {12, 15, 9, 8}};
    auto bernstein = [](const double& t, double* b) {
        const double s = 1.0 - t;
        b[0] = s * s * s;
        b[1] = 3.0 * t * s * s;
        b[2] = 3.0 * t * t * s;
        b[3] = t * t * t;
    };
    double bu[4], bv[4];
    bernstein(u, bu);
    bernstein(v, bv);
    double x = 0, y = 0, z = 0;
    for (unsigned int j = 0; j < 4; ++j)
        for (unsigned int i = 0; i < 4; ++i) {
            const F3& c = controls[grid[j][i]];
            // The weights sum to 1; at u = v = 0.5 a corner gets 1/64 and an inner control 9/64.
            const double w = bu[i] * bv[j];
            x += w * c.x;
            y += w * c.y;
            z += w * c.z;
        }
    return RUzuzVec3<double>(x, y, z);
}

inline F3 evaluate_patch(const F3* controls, const double& u, const double& v)
{
    // Sums in double and rounds once at the end, which keeps float error out of the comparison.
    const RUzuzVec3<double> p = evaluate_patch_double(controls, u, v);
    return F3(float(p.x), float(p.y), float(p.z));
}

}  // namespace sds_test
