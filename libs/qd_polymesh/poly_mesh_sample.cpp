#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_mesh.h"

void PolyMesh::compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const
{
    sample.clear();
}

#include "qd_polymesh/poly_mesh_smoothed.h"

void PolyMeshSmoothed::compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample& sample) const
{
    sample.clear();
}
