/*
 * Forwards sampling calls to the function pointers that the concrete generator installed, passing
 * *this so that an adapter can recover the derived type. Single-ray calls are batches of one whose
 * written count becomes the returned bool.
 */
#include "qd_rays/ray_generator.h"

bool RayGenerator::get_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    if (m_rays_callback == nullptr) return false;
    // The callback takes an index array even for one sample; the index is of no use here and is
    // dropped.
    unsigned int index = 0;
    return m_rays_callback(*this, &sample, 1, &ray, &index, nullptr) != 0;
}

bool RayGenerator::get_ray(const RUzuzVec2<double>& sample, RUzuzRay& ray, double& value) const
{
    if (m_rays_callback == nullptr) return false;
    unsigned int index = 0;
    return m_rays_callback(*this, &sample, 1, &ray, &index, &value) != 0;
}

bool RayGenerator::get_ray_dn(const RUzuzVec2<double>& sample, RUzuzRay& ray) const
{
    if (m_rays_dn_callback == nullptr) return false;
    return m_rays_dn_callback(*this, &sample, 1, &ray) != 0;
}

unsigned int RayGenerator::get_rays(const RUzuzVec2<double>* samples, const unsigned int& count, RUzuzRay* rays,
                                    unsigned int* sample_indices, double* values) const
{
    if (m_rays_callback == nullptr) return 0;
    return m_rays_callback(*this, samples, count, rays, sample_indices, values);
}

unsigned int RayGenerator::get_rays_dn(const RUzuzVec2<double>* samples, const unsigned int& count,
                                       RUzuzRay* rays) const
{
    if (m_rays_dn_callback == nullptr) return 0;
    return m_rays_dn_callback(*this, samples, count, rays);
}

bool RayGenerator::get_frustum(const RUzuzVec2<double>& a, const RUzuzVec2<double>& b, RUzuzFrustum& frustum) const
{
    if (m_frustum_callback == nullptr) {
        // Clears the count so that a caller who ignores the result does not read planes left from
        // earlier use.
        frustum.m_plane_count = 0;
        return false;
    }
    return m_frustum_callback(*this, a, b, frustum);
}
