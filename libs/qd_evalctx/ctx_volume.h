// The participating medium along one ray.
//
// Volume geometry adds segments (start, length, attenuation and scattering
// densities); cooking turns them into a piecewise-constant medium with its
// transmittance and the cumulative distribution of scattering, from which
// the renderer draws the distances where illumination is computed (and
// asks the densities of given distances). Exponential and logarithm are
// the fast float forms.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_pool.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

class GeometryIntersection;
struct GeometryIntersectionPath;
class RUzuzRay;

class CtxVolume {
public:
    // Before cooking the change of both densities at z; after, the
    // densities of the interval that starts at z.
    struct Event {
        double z;
        float a;
        float s;
    };
    // x: transmittance at the event, y: cumulative scattering up to it.
    typedef RUzuzVec2<float> Cdf;

    // A shading record of the volume fragments of a path.
    struct VolumeShading {
        GeometryIntersection* fragment = nullptr;
        float value_0 = 0.0f;
        RUzuzVec3<float> value_1;
        RUzuzVec3<float> value_2;
        RUzuzVec3<float> value_3;
        double value_4 = 0.0;
        VolumeShading* prev = nullptr;
        VolumeShading* next = nullptr;
    };

    explicit CtxVolume(CorePool<VolumeShading>& pool) : m_pool(pool) {}
    CtxVolume& operator=(const CtxVolume&) = delete;
    ~CtxVolume() { clear_shading(); }

    void add_sample(const double& z, const double& length, const float& a, const float& s);
    void clear_samples()
    {
        m_samples.remove_all();
        m_sampled = false;
    }
    void cook_samples(const double& z_max, const float& transmittance_min);
    const bool& is_sampled() const { return m_sampled; }
    const unsigned int& get_sample_count() const { return m_samples.get_count(); }
    const CoreVector<Event>& get_samples() const { return m_samples; }
    const CoreArray<Cdf>& get_cdfs() const { return m_cdfs; }
    // The two ends of the medium (not orders of value); need events.
    const double& get_z_min() const { return m_samples[0].z; }
    const double& get_z_max() const { return m_samples[m_samples.get_count() - 1].z; }
    const float& get_transmittance_min() const { return m_cdfs[0].x; }
    const float& get_transmittance_max() const { return m_cdfs[m_cdfs.get_count() - 1].x; }
    const float& get_cdf_min() const { return m_cdfs[0].y; }
    const float& get_cdf_max() const { return m_cdfs[m_cdfs.get_count() - 1].y; }

    // For each u[k] in [0, 1) a distance and its density; order is a
    // scratch array of u's count (null: the object's own). An uncooked or
    // empty medium answers density 0 at z_end (0 without a range).
    void get_illumination_depths(const CoreBasicArray<double>& u, double* depths, double* pdfs,
                                 unsigned int* order) const;
    void get_illumination_depths(const CoreBasicArray<double>& u, const double& z_begin, const double& z_end,
                                 double* depths, double* pdfs, unsigned int* order) const;
    void get_illumination_depths_pdfs(const CoreBasicArray<double>& depths, double* pdfs, unsigned int* order) const;
    void get_illumination_depths_pdfs(const CoreBasicArray<double>& depths, const double& z_begin,
                                      const double& z_end, double* pdfs, unsigned int* order) const;

    void dump_samples() const;
    unsigned long long get_memory_size() const;

    // Slicing: the volume fragments of a path are shaded slice by slice, and
    // a fragment that reaches beyond its slice carries its values to the
    // next one in a record.
    void init_shading(const GeometryIntersectionPath& path) { init_shading(path, m_shading_slicing); }
    void init_shading(const GeometryIntersectionPath& path, const bool& slicing);
    GeometryIntersection* next_shading_fragment();
    void store_shading(const float& v0, const RUzuzVec3<float>& v1, const RUzuzVec3<float>& v2,
                       const RUzuzVec3<float>& v3, const double& v4);
    bool load_shading(float& v0, RUzuzVec3<float>& v1, RUzuzVec3<float>& v2, RUzuzVec3<float>& v3,
                      double& v4) const;
    void clear_shading();
    void disable_shading();
    GeometryIntersection* get_shading_fragment() const { return m_shading_fragment; }
    const unsigned int& get_shading_index() const { return m_shading_index; }
    const double& get_shading_begin() const { return m_shading_begin; }
    const double& get_shading_end() const { return m_shading_end; }
    void get_shading_range(double& begin, double& end) const
    {
        begin = m_shading_begin;
        end = m_shading_end;
    }
    const bool& is_shading_slicing_enabled() const { return m_shading_slicing; }
    const RUzuzRay* get_ray() const;

private:
    void unlink(VolumeShading* record);
    VolumeShading* record_of(const GeometryIntersection* fragment) const;
    void start_fragment(GeometryIntersection* fragment);
    void end_slice();
    // A copy starts empty on the same pool.
    CtxVolume(const CtxVolume& other) : m_pool(other.m_pool) {}

    void finish(const unsigned int& i, double& zp, float& A, float& S, float& T, float& C);
    // The CDFs of [z_begin, z_end] and the index of the event before it.
    const Cdf* select_cdfs(const double& z_begin, const double& z_end, unsigned int& first) const;
    void compute_range_t_cdfs(const double& z_begin, const double& z_end) const;
    void depths(const CoreBasicArray<double>& u, const double& z_begin, const double& z_end, const bool& ranged,
                double* depths, double* pdfs, unsigned int* order) const;
    void pdfs(const CoreBasicArray<double>& depths, const double& z_begin, const double& z_end, const bool& ranged,
              double* pdfs, unsigned int* order) const;
    unsigned int* sorted(const CoreBasicArray<double>& keys, unsigned int* order) const;

    CorePool<VolumeShading>& m_pool;
    CoreVector<Event> m_samples;
    CoreArray<Cdf> m_cdfs;
    const GeometryIntersectionPath* m_path = nullptr;
    GeometryIntersection* m_path_fragment = nullptr;
    GeometryIntersection* m_shading_fragment = nullptr;
    VolumeShading* m_active = nullptr;
    VolumeShading* m_active_head = nullptr;
    VolumeShading* m_active_tail = nullptr;
    double m_shading_begin = 0.0;
    double m_next_begin = 0.0;
    double m_shading_end = 0.0;
    unsigned int m_shading_index = 0;
    bool m_shading_slicing = true;
    bool m_sampled = false;
    mutable CoreArray<unsigned int> m_order;
    mutable CoreArray<Cdf> m_range_cdfs;
    mutable double m_range_begin = 0.0;
    mutable double m_range_end = 0.0;
    mutable unsigned int m_range_first = 0;
};
