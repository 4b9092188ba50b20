#pragma once
// ImageCanvasGeometry: the substitute surface on which image pixels and
// (u, v) pairs become geometry hits for shading without tracing: a unit
// square centred at the origin, one primitive with four edges, facing an
// axis. Six classes differ in the axis and in the direction u runs; one
// immutable instance of each lives as long as the library, and the hits
// that ImageCanvas builds point to them. Traced rays never hit it.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_object.h"
#include "qd_math/ruzuz_bbox.h"

class ImageCanvasGeometry : public GeometryObject {
public:
    ImageCanvasGeometry();
    ~ImageCanvasGeometry() override;

    RUzuzBbox3<double> get_bbox() const override { return m_bbox; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return 1; }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = m_bbox;
    }
    double estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>&) const override { return 1.0; }
    double estimate_shading_group_area(const CtxEval&, const unsigned int&,
                                       const RUzuzMatrix4x4<double>&) const override
    {
        return 1.0;
    }
    double estimate_primitive_area(const CtxEval&, const unsigned int&, const RUzuzMatrix4x4<double>&) const override
    {
        return 1.0;
    }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    unsigned int get_uv_map_count() const override { return 10; }
    void compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                          const unsigned int& map, const double& t, RUzuzVec3<double>& uvw) const override;
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;

    // The static instances.
    static const ImageCanvasGeometry& get_x();
    static const ImageCanvasGeometry& get_y();
    static const ImageCanvasGeometry& get_z();
    static const ImageCanvasGeometry& get_plus_x();
    static const ImageCanvasGeometry& get_plus_y();
    static const ImageCanvasGeometry& get_plus_z();

private:
    RUzuzBbox3<double> m_bbox;
    CoreArray<CoreString> m_names;
};

#define QD_IMAGE_CANVAS_GEOMETRY_AXIS(Name)                                                                       \
    class Name : public ImageCanvasGeometry {                                                                     \
    public:                                                                                                       \
        GeometryObject* get_copy() const override;                                                                \
        void compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,                        \
                                     GeometrySample& sample) const override;                                      \
    };
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryX)
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryY)
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryZ)
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryPlusX)
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryPlusY)
QD_IMAGE_CANVAS_GEOMETRY_AXIS(ImageCanvasGeometryPlusZ)
#undef QD_IMAGE_CANVAS_GEOMETRY_AXIS
