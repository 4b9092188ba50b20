#pragma once
// What the lobe and distribution tests share: a deterministic generator of
// their own, directions from (theta, phi), a histogram of sampled directions
// over (theta, phi) cells checked by chi-square against the integral of a
// density over each cell (adaptive 2-D Simpson of pdf sin theta), and the
// integral of a function over the sphere on the same cells.

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lobe_test {

constexpr double k_pi = 3.14159265358979323846;

// SplitMix64: small, deterministic, the same on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, 1), 24 bits, so it is exact as a float too.
    float uniform() { return static_cast<float>(next() >> 40) * 0x1p-24f; }

private:
    uint64_t m_state;
};

struct Dir {
    double x, y, z;
};

inline Dir from_angles(const double& theta, const double& phi)
{
    return Dir{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

struct Grid {
    static constexpr int k_theta = 80;
    static constexpr int k_phi = 160;
    static int cell_of(const Dir& d)
    {
        const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        double c = d.z / l;
        c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
        const double theta = std::acos(c);
        double phi = std::atan2(d.y, d.x);
        if (phi < 0.0) phi += 2.0 * k_pi;
        int i = static_cast<int>(theta / k_pi * k_theta);
        int j = static_cast<int>(phi / (2.0 * k_pi) * k_phi);
        if (i >= k_theta) i = k_theta - 1;
        if (j >= k_phi) j = k_phi - 1;
        if (i < 0) i = 0;
        if (j < 0) j = 0;
        return i * k_phi + j;
    }
};

using Density = std::function<double(const Dir&)>;

namespace detail {

inline double simpson_cell(const std::function<double(double, double)>& f, double t0, double t1, double p0, double p1,
                           const double f_[9], double whole, int depth, double tol)
{
    // f_ holds the 3 x 3 grid values (t0, tm, t1) x (p0, pm, p1).
    const double tm = 0.5 * (t0 + t1), pm = 0.5 * (p0 + p1);
    const double tq[5] = {t0, 0.5 * (t0 + tm), tm, 0.5 * (tm + t1), t1};
    const double pq[5] = {p0, 0.5 * (p0 + pm), pm, 0.5 * (pm + p1), p1};
    double g[5][5];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (i % 2 == 0 && j % 2 == 0)
                g[i][j] = f_[(i / 2) * 3 + j / 2];
            else
                g[i][j] = f(tq[i], pq[j]);
    double sub[4][9];
    double parts[4];
    double sum = 0.0;
    for (int q = 0; q < 4; ++q) {
        const int oi = (q / 2) * 2, oj = (q % 2) * 2;
        double s = 0.0;
        static const double w[3] = {1.0, 4.0, 1.0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                sub[q][i * 3 + j] = g[oi + i][oj + j];
                s += w[i] * w[j] * g[oi + i][oj + j];
            }
        parts[q] = s * (tq[oi + 2] - tq[oi]) * (pq[oj + 2] - pq[oj]) / 36.0;
        sum += parts[q];
    }
    if (depth <= 0 || std::fabs(sum - whole) <= 15.0 * tol) return sum + (sum - whole) / 15.0;
    double r = 0.0;
    for (int q = 0; q < 4; ++q) {
        const int oi = (q / 2) * 2, oj = (q % 2) * 2;
        r += simpson_cell(f, tq[oi], tq[oi + 2], pq[oj], pq[oj + 2], sub[q], parts[q], depth - 1, 0.25 * tol);
    }
    return r;
}

}  // namespace detail

// Integral of density(direction) sin(theta) over one (theta, phi) cell.
inline double integrate_cell(const Density& density, double t0, double t1, double p0, double p1, double tol = 1e-10)
{
    const std::function<double(double, double)> f = [&](double t, double p) {
        const double v = density(from_angles(t, p));
        return v * std::sin(t);
    };
    const double tm = 0.5 * (t0 + t1), pm = 0.5 * (p0 + p1);
    const double ts[3] = {t0, tm, t1}, ps[3] = {p0, pm, p1};
    double g[9];
    double s = 0.0;
    static const double w[3] = {1.0, 4.0, 1.0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            g[i * 3 + j] = f(ts[i], ps[j]);
            s += w[i] * w[j] * g[i * 3 + j];
        }
    s *= (t1 - t0) * (p1 - p0) / 36.0;
    return detail::simpson_cell(f, t0, t1, p0, p1, g, s, 6, tol);
}

// The integral of the density over every cell, row by row.
inline std::vector<double> integrate_cells(const Density& density)
{
    std::vector<double> out(Grid::k_theta * Grid::k_phi);
    for (int i = 0; i < Grid::k_theta; ++i)
        for (int j = 0; j < Grid::k_phi; ++j)
            out[i * Grid::k_phi + j] =
                integrate_cell(density, k_pi * i / Grid::k_theta, k_pi * (i + 1) / Grid::k_theta,
                               2.0 * k_pi * j / Grid::k_phi, 2.0 * k_pi * (j + 1) / Grid::k_phi);
    return out;
}

inline double integrate_sphere(const Density& density)
{
    double s = 0.0;
    for (const double& v : integrate_cells(density)) s += v;
    return s;
}

struct ChiSquare {
    double p = 0.0;
    double statistic = 0.0;
    int dof = 0;
    bool zero_cell_hit = false;  // a cell of zero expectation holds more than 1e-5 N
    std::string note;
};

// counts: sampled directions per cell out of n draws (failures included in
// n); expected: integral of the pdf over each cell.
inline ChiSquare chi_square(const std::vector<double>& counts, const std::vector<double>& integrals, double n)
{
    ChiSquare r;
    double pooled_o = 0.0, pooled_e = 0.0;
    int cells = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        const double e = integrals[k] * n;
        const double o = counts[k];
        if (!(e > 1e-12 * n) && o > 1e-5 * n) {
            r.zero_cell_hit = true;
            r.note += "cell " + std::to_string(k) + " holds " + std::to_string(o) + " of no expectation; ";
        }
        if (e < 5.0) {
            pooled_o += o;
            pooled_e += e;
            continue;
        }
        r.statistic += (o - e) * (o - e) / e;
        ++cells;
    }
    if (pooled_e >= 5.0) {
        r.statistic += (pooled_o - pooled_e) * (pooled_o - pooled_e) / pooled_e;
        ++cells;
    } else if (pooled_e > 0.0 && cells > 0) {
        // Too little left to stand alone: it joins the statistic as a tail.
        r.statistic += (pooled_o - pooled_e) * (pooled_o - pooled_e) / 5.0;
    }
    r.dof = cells > 1 ? cells - 1 : 1;
    r.p = boost::math::gamma_q(0.5 * r.dof, 0.5 * r.statistic);
    return r;
}

// The per-test level that keeps the whole family at 0.01.
inline double sidak(int tests) { return 1.0 - std::pow(1.0 - 0.01, 1.0 / tests); }

}  // namespace lobe_test
