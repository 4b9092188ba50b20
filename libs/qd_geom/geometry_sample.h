// The differential geometry of a surface or a point at one location.
//
// A geometric set (position, end-of-interval position, tangents, normal and
// normal derivatives, sub-primitive tangents) and a smoothed shading set
// beside it. The flags say which members carry data: without FLAG_SMOOTHING
// the smoothed members mirror the geometric ones, without FLAG_MOTION the
// end-of-interval position equals the position. Normals are not unit length
// until normalize() runs. A plain value, copied into fragments and hits.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class GeometrySample : public CoreBaseType {
public:
    enum Flags : unsigned int {
        FLAG_DIFFERENTIALS = 1,
        FLAG_SUB_DIFFERENTIALS = 2,
        FLAG_SMOOTHING = 4,
        FLAG_MOTION = 8,
        FLAG_NORMAL = 16,
        FLAG_NORMALIZED = 32
    };

    typedef RUzuzVec3<double> Vec;
    typedef RUzuzVec3<float> VecF;

    GeometrySample() = default;
    GeometrySample(const GeometrySample&) = default;
    GeometrySample(GeometrySample&&) = default;
    GeometrySample& operator=(const GeometrySample&) = default;
    GeometrySample& operator=(GeometrySample&&) = default;
    ~GeometrySample() = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // Every vector zero, no flags.
    void clear() { *this = GeometrySample(); }

    const Vec& get_geometric_position() const { return m_geometric_position; }
    const Vec& get_geometric_position_dt() const { return m_geometric_position_dt; }
    const Vec& get_geometric_dpdu() const { return m_geometric_dpdu; }
    const Vec& get_geometric_dpdv() const { return m_geometric_dpdv; }
    const Vec& get_geometric_dndu() const { return m_geometric_dndu; }
    const Vec& get_geometric_dndv() const { return m_geometric_dndv; }
    const Vec& get_geometric_sub_dpdu() const { return m_geometric_sub_dpdu; }
    const Vec& get_geometric_sub_dpdv() const { return m_geometric_sub_dpdv; }
    const Vec& get_geometric_normal() const { return m_geometric_normal; }
    const Vec& get_smoothed_position() const { return m_smoothed_position; }
    const Vec& get_smoothed_dpdu() const { return m_smoothed_dpdu; }
    const Vec& get_smoothed_dpdv() const { return m_smoothed_dpdv; }
    const Vec& get_smoothed_dndu() const { return m_smoothed_dndu; }
    const Vec& get_smoothed_dndv() const { return m_smoothed_dndv; }
    const Vec& get_smoothed_normal() const { return m_smoothed_normal; }
    const unsigned int& get_flags() const { return m_flags; }

    bool has_differentials() const { return (m_flags & FLAG_DIFFERENTIALS) != 0; }
    bool has_sub_differentials() const { return (m_flags & FLAG_SUB_DIFFERENTIALS) != 0; }
    bool has_motion() const { return (m_flags & FLAG_MOTION) != 0; }
    bool has_normal() const { return (m_flags & FLAG_NORMAL) != 0; }
    bool is_normalized() const { return (m_flags & FLAG_NORMALIZED) != 0; }

    // Geometric and smoothed position; flags unchanged.
    void set_position(const Vec& p);
    // The geometric position alone; flags unchanged.
    void set_geometric_position(const Vec& p) { m_geometric_position = p; }
    void set_geometric_position_dt(const Vec& p);
    void set_smoothed_position(const Vec& p);
    void set_sub_differentials(const Vec& sub_dpdu, const Vec& sub_dpdv);

    // A point without a normal (counts as normalised).
    void init_point(const Vec& p);
    void init_point(const Vec& p, const Vec& n, const bool& normalized);
    void init_point(const Vec& p, const Vec& n, const Vec& smoothed_p, const Vec& smoothed_n, const bool& normalized);
    // A surface point with the normal dpdu x dpdv and the given normal
    // derivatives, or with derivatives that follow from the second
    // derivatives of the position.
    void init_surface(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& dndu, const Vec& dndv);
    void init_surface(const Vec& p, const Vec& dpdu, const Vec& dpdv, const Vec& d2pduu, const Vec& d2pduv,
                      const Vec& d2pdvv);

    // The shading frame: the geometric tangents projected onto the plane
    // normal to smoothed_n (one of them flipped when smoothed_n faces away
    // from the geometric normal).
    void set_smoothing(const Vec& smoothed_p, const Vec& smoothed_n, const Vec& smoothed_dndu, const Vec& smoothed_dndv);
    void set_smoothing(const Vec& smoothed_p, const Vec& smoothed_n, const Vec& d2pduu, const Vec& d2pduv,
                       const Vec& d2pdvv);

    // Unit normals (zero stays zero); once only.
    void normalize();
    // Carries the sample through m, the end-of-interval position through
    // m_dt when given (or when the sample already moves).
    void transform(const RUzuzMatrix4x4<double>& m, const RUzuzMatrix4x4<double>* m_dt);
    void transform(const GeometrySample& source, const RUzuzMatrix4x4<double>& m, const RUzuzMatrix4x4<double>* m_dt);

    // Float forms: each vector is widened to double.
    void set_position(const VecF& p) { set_position(Vec(p)); }
    void set_geometric_position(const VecF& p) { set_geometric_position(Vec(p)); }
    void set_geometric_position_dt(const VecF& p) { set_geometric_position_dt(Vec(p)); }
    void set_smoothed_position(const VecF& p) { set_smoothed_position(Vec(p)); }
    void set_sub_differentials(const VecF& a, const VecF& b) { set_sub_differentials(Vec(a), Vec(b)); }
    void init_point(const VecF& p) { init_point(Vec(p)); }
    void init_point(const VecF& p, const VecF& n, const bool& normalized) { init_point(Vec(p), Vec(n), normalized); }
    void init_point(const VecF& p, const VecF& n, const VecF& sp, const VecF& sn, const bool& normalized)
    {
        init_point(Vec(p), Vec(n), Vec(sp), Vec(sn), normalized);
    }
    void init_surface(const VecF& p, const VecF& dpdu, const VecF& dpdv, const VecF& dndu, const VecF& dndv)
    {
        init_surface(Vec(p), Vec(dpdu), Vec(dpdv), Vec(dndu), Vec(dndv));
    }
    void init_surface(const VecF& p, const VecF& dpdu, const VecF& dpdv, const VecF& d2pduu, const VecF& d2pduv,
                      const VecF& d2pdvv)
    {
        init_surface(Vec(p), Vec(dpdu), Vec(dpdv), Vec(d2pduu), Vec(d2pduv), Vec(d2pdvv));
    }
    void set_smoothing(const VecF& sp, const VecF& sn, const VecF& sdndu, const VecF& sdndv)
    {
        set_smoothing(Vec(sp), Vec(sn), Vec(sdndu), Vec(sdndv));
    }
    void set_smoothing(const VecF& sp, const VecF& sn, const VecF& d2pduu, const VecF& d2pduv, const VecF& d2pdvv)
    {
        set_smoothing(Vec(sp), Vec(sn), Vec(d2pduu), Vec(d2pduv), Vec(d2pdvv));
    }

    // Normal derivatives from the tangents, a normal and the second
    // derivatives of the position. A degenerate first fundamental form
    // (E G - F^2 zero, too small to invert, or not a number) gives zero
    // derivatives instead of non-finite ones.
    static void compute_weingarten(const Vec& dpdu, const Vec& dpdv, const Vec& normal, const Vec& d2pduu,
                                   const Vec& d2pduv, const Vec& d2pdvv, Vec& dndu, Vec& dndv);

private:
    void set_smoothed_tangents(const Vec& smoothed_n);
    void mirror_smoothed();

    Vec m_geometric_position;
    Vec m_geometric_position_dt;
    Vec m_geometric_dpdu;
    Vec m_geometric_dpdv;
    Vec m_geometric_dndu;
    Vec m_geometric_dndv;
    Vec m_geometric_sub_dpdu;
    Vec m_geometric_sub_dpdv;
    Vec m_geometric_normal;
    Vec m_smoothed_position;
    Vec m_smoothed_dpdu;
    Vec m_smoothed_dpdv;
    Vec m_smoothed_dndu;
    Vec m_smoothed_dndv;
    Vec m_smoothed_normal;
    unsigned int m_flags = 0;
};
