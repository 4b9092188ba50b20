#pragma once
// Albedo tables of the lobes, which energy normalisations read.
//
// A table holds RUzuzVec3<double> values on a grid over its first two
// arguments a and b (one row when it has one argument); get_albedo clamps
// each argument to the table's domain (NaN reads the low end) and
// interpolates bilinearly between the grid values. The last two arguments
// are not read: a refraction table is chosen per index of refraction.
//
// The built-in tables are made once, by PbrBuiltinLutHelpers::init, by
// numerical integration of the lobes for a white colour over a 16 x 16
// grid of directions per entry (midpoints of the sampling domain): every
// value lies in [0, 1] and is never NaN. Tables, by id:
//   0, 1, 2    directional albedo of the GGX, Ward and Beckmann reflection
//              lobes without Fresnel term, over a = cos(wo, n) in [0, 1]
//              (17 steps) and b = roughness alpha in [0, 1] (17 steps);
//   3, 4, 5    the same lobes' mean albedo over the hemisphere (cosine
//              weighted), over a = alpha: the second albedo of a Fresnel
//              term's normalisation;
//   10, 11, 12 directional albedo of the Oren-Nayar lobes of models 1 (the
//              qualitative model), 2 (its modified form) and 0 (the full
//              model) with roughness b (x = 10 b as the lobes take it);
// and per index of refraction the albedo of the rough dielectric lobe
// (reflection and refraction with the exact Fresnel term) with GGX or
// Beckmann facets over a = cos and b = alpha, for 17 indices spaced
// evenly in log eta over [1/3, 3] (eta 1 the middle one).
//
// init may be called from any number of threads: the tables are built
// once and every caller returns when they are there. Before init no table
// exists (get_lut answers null).

#include <memory>
#include <vector>

#include "qd_math/ruzuz_vec.h"

class OfApp;

class PbrBxdfLut {
public:
    typedef RUzuzVec3<double> Vec;

    // A table of size_a x size_b values (each at least 1) over
    // [a0, a1] x [b0, b1], every value 0.
    PbrBxdfLut(const unsigned int& size_a, const double& a0, const double& a1, const unsigned int& size_b,
               const double& b0, const double& b1);

    Vec get_albedo(const double& a, const double& b, const double& c, const double& d) const;

    const unsigned int& get_size_a() const { return m_size_a; }
    const unsigned int& get_size_b() const { return m_size_b; }
    // The grid point (i, j) and its value.
    double get_a(const unsigned int& i) const;
    double get_b(const unsigned int& j) const;
    const Vec& get_value(const unsigned int& i, const unsigned int& j) const { return m_values[j * m_size_a + i]; }
    void set_value(const unsigned int& i, const unsigned int& j, const Vec& value) { m_values[j * m_size_a + i] = value; }

private:
    unsigned int m_size_a;
    unsigned int m_size_b;
    double m_a0, m_a1, m_b0, m_b1;
    std::vector<Vec> m_values;
};

// Tables an application keeps beside the built-in ones; the stand-in keeps
// none. init remembers the application (the first one given).
class PbrLutManager {
public:
    static void init(OfApp& app);
    static OfApp* get_application();
};

class PbrBuiltinLutHelpers {
public:
    enum Id {
        LUT_GGX = 0,
        LUT_WARD = 1,
        LUT_BECKMANN = 2,
        LUT_GGX_MEAN = 3,
        LUT_WARD_MEAN = 4,
        LUT_BECKMANN_MEAN = 5,
        LUT_OREN_NAYAR_1 = 10,
        LUT_OREN_NAYAR_2 = 11,
        LUT_OREN_NAYAR_0 = 12
    };
    static constexpr unsigned int s_refract_eta_count = 17;

    static void init();
    // How many times the tables were built: 1 after any number of init.
    static unsigned int get_build_count();

    // Null for an id not listed above, and before init.
    static const PbrBxdfLut* get_lut(const int& id);
    // The table of the tabulated index nearest eta (in log eta); an eta that
    // is not a positive number reads the eta 1 table. Null before init.
    static const PbrBxdfLut* get_refract_ggx_lut(const double& eta);
    static const PbrBxdfLut* get_refract_beckmann_lut(const double& eta);
    // The index of refraction of tabulated entry i.
    static double get_refract_eta(const unsigned int& index);
};
