// The base of the generators that are not cameras: 2D samples in, rays out.
//
// The behaviour is three plain function pointers that the concrete generator
// installs (no virtual table): a generator changes mode (clipping, line mode,
// sampling law) by swapping a pointer, and a batch costs one indirect call.
// A callback is only ever called back with the generator that installed it.
#pragma once

#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

class RayGenerator {
public:
    // Samples, count, rays (count of them), sample indices (count), values
    // (null or count); returns the number of rays written at the front.
    typedef unsigned int (*RaysCallback)(const RayGenerator&, const RUzuzVec2<double>*, const unsigned int&,
                                         RUzuzRay*, unsigned int*, double*);
    typedef unsigned int (*RaysDnCallback)(const RayGenerator&, const RUzuzVec2<double>*, const unsigned int&,
                                           RUzuzRay*);
    // Corners a and b of a sample rectangle; true when the frustum was filled.
    typedef bool (*FrustumCallback)(const RayGenerator&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                    RUzuzFrustum&);

    // Without an installed callback the ray operations make no ray: false or
    // 0, and nothing is written.
    bool get_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    bool get_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& value) const;
    bool get_ray_dn(const RUzuzVec2<double>& sample, RUzuzRay& ray) const;
    unsigned int get_rays(const RUzuzVec2<double>* samples, const unsigned int& count, RUzuzRay* rays,
                          unsigned int* sample_indices, double* values) const;
    unsigned int get_rays_dn(const RUzuzVec2<double>* samples, const unsigned int& count, RUzuzRay* rays) const;
    // Without a frustum callback: plane count 0, nothing else touched, false.
    bool get_frustum(const RUzuzVec2<double>& a, const RUzuzVec2<double>& b, RUzuzFrustum& frustum) const;

    RayGenerator& operator=(const RayGenerator&) = default;
    RayGenerator& operator=(RayGenerator&&) = default;

protected:
    RayGenerator(RaysCallback rays_callback, FrustumCallback frustum_callback)
        : m_rays_callback(rays_callback), m_frustum_callback(frustum_callback)
    {
    }
    RayGenerator(const RayGenerator&) = default;
    RayGenerator(RayGenerator&&) = default;

    void set_callbacks(RaysCallback rays_callback, FrustumCallback frustum_callback)
    {
        m_rays_callback = rays_callback;
        m_frustum_callback = frustum_callback;
    }
    void set_rays_callback(RaysCallback callback) { m_rays_callback = callback; }
    void set_rays_dn_callback(RaysDnCallback callback) { m_rays_dn_callback = callback; }
    void set_frustum_callback(FrustumCallback callback) { m_frustum_callback = callback; }
    RaysCallback get_rays_callback() const { return m_rays_callback; }
    FrustumCallback get_frustum_callback() const { return m_frustum_callback; }

    // Adapters that let a generator install static functions taking its own
    // class: the base pointer is cast back once, then the function is called
    // directly (calling through a mistyped function pointer is undefined).
    template <class G, unsigned int (*F)(const G&, const RUzuzVec2<double>*, const unsigned int&, RUzuzRay*,
                                          unsigned int*, double*)>
    static unsigned int rays_adapter(const RayGenerator& g, const RUzuzVec2<double>* samples,
                                     const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                     double* values)
    {
        return F(static_cast<const G&>(g), samples, count, rays, sample_indices, values);
    }
    template <class G, unsigned int (*F)(const G&, const RUzuzVec2<double>*, const unsigned int&, RUzuzRay*)>
    static unsigned int rays_dn_adapter(const RayGenerator& g, const RUzuzVec2<double>* samples,
                                        const unsigned int& count, RUzuzRay* rays)
    {
        return F(static_cast<const G&>(g), samples, count, rays);
    }
    template <class G, bool (*F)(const G&, const RUzuzVec2<double>&, const RUzuzVec2<double>&, RUzuzFrustum&)>
    static bool frustum_adapter(const RayGenerator& g, const RUzuzVec2<double>& a, const RUzuzVec2<double>& b,
                                RUzuzFrustum& frustum)
    {
        return F(static_cast<const G&>(g), a, b, frustum);
    }

private:
    RaysCallback m_rays_callback;
    RaysDnCallback m_rays_dn_callback = nullptr;
    FrustumCallback m_frustum_callback;
};
