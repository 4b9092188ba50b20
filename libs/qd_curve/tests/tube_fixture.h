/*
 * Implements just the primitive mapping of a tube, for tests that look up curves and pieces
 * without tracing: samples come out cleared and the single-primitive ray test records no hit. set
 * must run before the mapping is used, since the mapping methods work from the selection and the
 * piece count it stores.
 */
#pragma once
// A concrete tube for the tests: each selected curve cut into the same
// number of pieces, primitive k * pieces + s being piece s of selection k.

#include "qd_curve/tube_mesh.h"
#include "qd_geom/geometry_sample.h"

#include <vector>

class PiecesTube : public TubeMesh {
public:
    void set(const CurveMesh& curves, const std::vector<unsigned int>& selection, const unsigned int& pieces,
             const RUzuzBbox3<double>& box = RUzuzBbox3<double>(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0)))
    {
        set_curves(&curves);
        data().m_curve_indices.copy_from(selection.data(), unsigned(selection.size()));
        data().m_bbox = box;
        // Must not be 0, as get_curve_index and get_segment_index divide by it.
        m_pieces = pieces;
    }

    GeometryObject* get_copy() const override { return new PiecesTube(*this); }
    unsigned int get_primitive_count() const override { return get_data().m_curve_indices.get_count() * m_pieces; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = get_bbox();
    }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const override
    {
        sample.clear();
    }
    using TubeMesh::intersect_primitive;
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}

    unsigned int get_curve_index(const unsigned int& primitive) const override
    {
        // Integer division finds the place in the selection: with 2 pieces, primitive 3 is at
        // place 1, and the curve index stored there is returned.
        return get_data().m_curve_indices.get(primitive / m_pieces);
    }
    unsigned int get_first_primitive(const unsigned int& selection) const override { return selection * m_pieces; }
    unsigned int get_segment_count(const unsigned int&) const override { return m_pieces; }
    unsigned int get_segment_index(const unsigned int& primitive) const override { return primitive % m_pieces; }

private:
    unsigned int m_pieces = 1;
};
