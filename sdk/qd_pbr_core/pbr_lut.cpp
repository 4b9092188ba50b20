#include "qd_pbr_core/pbr_lut.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "qd_pbr_core/pbr_fresnel.h"

namespace {

typedef RUzuzVec3<double> Vec;

constexpr double k_pi = 3.14159265358979323846;
constexpr unsigned int k_grid = 17;         // table steps per argument
constexpr unsigned int k_quadrature = 16;   // directions per argument and entry

double clamp_to(const double& x, const double& lo, const double& hi)
{
    if (!(x > lo)) return lo;  // NaN too
    return x < hi ? x : hi;
}

double unit(const double& x) { return std::isfinite(x) ? clamp_to(x, 0.0, 1.0) : 0.0; }

// The facet distributions the reflection and refraction tables integrate.
enum Facets { FACETS_GGX, FACETS_BECKMANN };

double tan2_of(const double& cos)
{
    const double c2 = cos * cos;
    return c2 > 0.0 ? (1.0 - c2) / c2 : 1e300;
}

// Smith's masking of one direction of cosine cos with the normal.
double smith_g1(const Facets& facets, const double& cos, const double& alpha)
{
    const double c = std::fabs(cos);
    if (c >= 1.0) return 1.0;
    if (!(c > 0.0)) return 0.0;
    const double t2 = tan2_of(c);
    if (facets == FACETS_GGX) return 2.0 / (1.0 + std::sqrt(1.0 + alpha * alpha * t2));
    const double a = 1.0 / (alpha * std::sqrt(t2));
    if (a >= 1.6) return 1.0;
    return (3.535 * a + 2.181 * a * a) / (1.0 + 2.276 * a + 2.577 * a * a);
}

// A facet normal drawn from the distribution D(m) cos(m) at (u1, u2).
Vec sample_facet(const Facets& facets, const double& alpha, const double& u1, const double& u2)
{
    const double tan2 = facets == FACETS_GGX ? alpha * alpha * u1 / (1.0 - u1) : -alpha * alpha * std::log(1.0 - u1);
    const double cos = 1.0 / std::sqrt(1.0 + tan2);
    const double sin = std::sqrt(1.0 - cos * cos > 0.0 ? 1.0 - cos * cos : 0.0);
    const double phi = 2.0 * k_pi * u2;
    return Vec(sin * std::cos(phi), sin * std::sin(phi), cos);
}

Vec outgoing(const double& cos)
{
    const double c = clamp_to(cos, 0.02, 1.0);
    return Vec(std::sqrt(1.0 - c * c), 0.0, c);
}

double sample_u(const unsigned int& i) { return (i + 0.5) / k_quadrature; }

// Directional albedo of a microfacet reflection lobe (no Fresnel term).
double microfacet_albedo(const Facets& facets, const double& cos, const double& roughness)
{
    const double alpha = clamp_to(roughness, 1e-3, 1.0);
    const Vec wo = outgoing(cos);
    double sum = 0.0;
    for (unsigned int i = 0; i < k_quadrature; ++i)
        for (unsigned int j = 0; j < k_quadrature; ++j) {
            const Vec m = sample_facet(facets, alpha, sample_u(i), sample_u(j));
            const double om = wo.dot(m);
            if (!(om > 0.0)) continue;
            const Vec wi = m * (2.0 * om) - wo;
            if (!(wi.z > 0.0)) continue;
            sum += smith_g1(facets, wo.z, alpha) * smith_g1(facets, wi.z, alpha) * om / (wo.z * m.z);
        }
    return unit(sum / (k_quadrature * k_quadrature));
}

// Directional albedo of the Ward lobe, drawn by its half vectors.
double ward_albedo(const double& cos, const double& roughness)
{
    const double alpha = clamp_to(roughness, 1e-3, 1.0);
    const Vec wo = outgoing(cos);
    double sum = 0.0;
    for (unsigned int i = 0; i < k_quadrature; ++i)
        for (unsigned int j = 0; j < k_quadrature; ++j) {
            const double tan2 = -alpha * alpha * std::log(1.0 - sample_u(i));
            const double ch = 1.0 / std::sqrt(1.0 + tan2);
            const double sh = std::sqrt(1.0 - ch * ch);
            const double phi = 2.0 * k_pi * sample_u(j);
            const Vec h(sh * std::cos(phi), sh * std::sin(phi), ch);
            const double oh = wo.dot(h);
            if (!(oh > 0.0)) continue;
            const Vec wi = h * (2.0 * oh) - wo;
            if (!(wi.z > 0.0)) continue;
            sum += oh * ch * ch * ch * std::sqrt(wi.z / wo.z);
        }
    return unit(sum / (k_quadrature * k_quadrature));
}

// Directional albedo of the rough dielectric lobe: reflection and
// refraction through facets, weighed by the exact Fresnel term.
double refract_albedo(const Facets& facets, const double& cos, const double& roughness, const double& eta)
{
    const double alpha = clamp_to(roughness, 1e-3, 1.0);
    const Vec wo = outgoing(cos);
    double sum = 0.0;
    for (unsigned int i = 0; i < k_quadrature; ++i)
        for (unsigned int j = 0; j < k_quadrature; ++j) {
            const Vec m = sample_facet(facets, alpha, sample_u(i), sample_u(j));
            const double om = wo.dot(m);
            if (!(om > 0.0)) continue;
            const double f = PbrFresnelHelpers::compute_dielectric_reflectance(om, eta);
            const double g_o = smith_g1(facets, wo.z, alpha);
            double value = 0.0;
            const Vec wr = m * (2.0 * om) - wo;
            if (wr.z > 0.0) value += f * g_o * smith_g1(facets, wr.z, alpha);
            const double sin2_t = (1.0 - om * om) / (eta * eta);
            if (f < 1.0 && sin2_t < 1.0) {
                const double ct = std::sqrt(1.0 - sin2_t);
                const Vec wt = wo * (-1.0 / eta) + m * (om / eta - ct);
                if (wt.z < 0.0) value += (1.0 - f) * g_o * smith_g1(facets, wt.z, alpha);
            }
            sum += value * om / (wo.z * m.z);
        }
    return unit(sum / (k_quadrature * k_quadrature));
}

// The reflectance factor of the Oren-Nayar lobe of model V for a white
// colour, as the lobes compute it (without 1/pi and the cosine).
double oren_nayar_factor(const int& model, const double& x, const double& cos_o, const double& cos_i, const double& s)
{
    const double m = cos_o > cos_i ? cos_o : cos_i;
    if (model == 2) {
        const double c1 = 1.0 - x / (2.0 * x + 1.3), c2 = x / (2.22222 * x + 0.2);
        return c1 + c2 * (s >= 0.0 ? s / m : s);
    }
    const double c1 = 1.0 - 0.5 * x / (x + 0.33), c2 = 0.45 * x / (x + 0.09);
    if (model == 1) return c1 + c2 * (s > 0.0 ? s : 0.0) / m;
    const double c3 = 0.125 * x / (x + 0.09), c4 = 0.17 * x / (x + 0.13);
    const double alpha = std::acos(cos_o < cos_i ? cos_o : cos_i);
    const double beta = std::acos(m);
    double cos_phi = s / std::sqrt((1.0 - cos_o * cos_o) * (1.0 - cos_i * cos_i));
    if (!std::isfinite(cos_phi)) cos_phi = -1.0;
    cos_phi = clamp_to(cos_phi, -1.0, 1.0);
    const double t = static_cast<double>(0.6366197466850281f) * beta;
    const double l2 = c4 * (1.0 - t * t * cos_phi);
    const double sin_beta = std::sqrt(1.0 - m * m);
    const double tan_beta = sin_beta / m;
    const double four_over_pi2 = 0.4052847018693093;
    const double ab = four_over_pi2 * alpha * beta;
    const double k = c1 +
                     cos_phi * c2 * (tan_beta * std::sin(alpha) - (cos_phi >= 0.0 ? 0.0 : tan_beta * four_over_pi2 * beta * beta * t)) +
                     (1.0 - std::fabs(cos_phi)) * c3 * ab * ab * std::tan(0.5 * (alpha + beta));
    return l2 + k;
}

// Directional albedo of an Oren-Nayar lobe, drawn by cosine.
double oren_nayar_albedo(const int& model, const double& cos, const double& roughness)
{
    const double x = 10.0 * clamp_to(roughness, 0.0, 1.0);
    const Vec wo = outgoing(cos);
    double sum = 0.0;
    for (unsigned int i = 0; i < k_quadrature; ++i)
        for (unsigned int j = 0; j < k_quadrature; ++j) {
            const double ci = std::sqrt(sample_u(i));
            const double si = std::sqrt(1.0 - ci * ci);
            const double phi = 2.0 * k_pi * sample_u(j);
            const Vec wi(si * std::cos(phi), si * std::sin(phi), ci);
            const double f = oren_nayar_factor(model, x, wo.z, ci, wi.dot(wo) - wo.z * ci);
            if (std::isfinite(f)) sum += f;
        }
    return unit(sum / (k_quadrature * k_quadrature));
}

template <class Function>
void fill_2d(PbrBxdfLut& table, const Function& albedo)
{
    for (unsigned int j = 0; j < table.get_size_b(); ++j)
        for (unsigned int i = 0; i < table.get_size_a(); ++i) {
            const double v = albedo(table.get_a(i), table.get_b(j));
            table.set_value(i, j, Vec(v, v, v));
        }
}

// The cosine-weighted mean over a of each column b of a directional table.
void fill_mean(PbrBxdfLut& mean, const PbrBxdfLut& directional)
{
    const unsigned int n = directional.get_size_a();
    for (unsigned int j = 0; j < directional.get_size_b(); ++j) {
        double sum = 0.0, weight = 0.0;
        for (unsigned int i = 0; i < n; ++i) {
            const double mu = directional.get_a(i);
            const double w = (i == 0 || i + 1 == n ? 0.5 : 1.0) * mu;
            sum += w * directional.get_value(i, j).x;
            weight += w;
        }
        const double v = unit(weight > 0.0 ? sum / weight : 0.0);
        mean.set_value(j, 0, Vec(v, v, v));
    }
}

PbrBxdfLut make_grid() { return PbrBxdfLut(k_grid, 0.0, 1.0, k_grid, 0.0, 1.0); }

PbrBxdfLut make_row() { return PbrBxdfLut(k_grid, 0.0, 1.0, 1, 0.0, 0.0); }

struct Tables {
    PbrBxdfLut reflect[3] = {make_grid(), make_grid(), make_grid()};
    PbrBxdfLut mean[3] = {make_row(), make_row(), make_row()};
    PbrBxdfLut oren_nayar[3] = {make_grid(), make_grid(), make_grid()};
    std::vector<PbrBxdfLut> refract_ggx;
    std::vector<PbrBxdfLut> refract_beckmann;
};

std::once_flag s_once;
std::unique_ptr<Tables> s_tables;
std::atomic<const Tables*> s_ready{nullptr};
std::atomic<unsigned int> s_build_count{0};

void build()
{
    auto tables = std::make_unique<Tables>();
    fill_2d(tables->reflect[0], [](const double& c, const double& r) { return microfacet_albedo(FACETS_GGX, c, r); });
    fill_2d(tables->reflect[1], [](const double& c, const double& r) { return ward_albedo(c, r); });
    fill_2d(tables->reflect[2], [](const double& c, const double& r) { return microfacet_albedo(FACETS_BECKMANN, c, r); });
    for (unsigned int i = 0; i < 3; ++i) fill_mean(tables->mean[i], tables->reflect[i]);
    static const int s_models[3] = {1, 2, 0};
    for (unsigned int i = 0; i < 3; ++i) {
        const int model = s_models[i];
        fill_2d(tables->oren_nayar[i], [model](const double& c, const double& r) { return oren_nayar_albedo(model, c, r); });
    }
    for (unsigned int e = 0; e < PbrBuiltinLutHelpers::s_refract_eta_count; ++e) {
        const double eta = PbrBuiltinLutHelpers::get_refract_eta(e);
        tables->refract_ggx.push_back(make_grid());
        fill_2d(tables->refract_ggx.back(),
                [eta](const double& c, const double& r) { return refract_albedo(FACETS_GGX, c, r, eta); });
        tables->refract_beckmann.push_back(make_grid());
        fill_2d(tables->refract_beckmann.back(),
                [eta](const double& c, const double& r) { return refract_albedo(FACETS_BECKMANN, c, r, eta); });
    }
    s_tables = std::move(tables);
    s_ready.store(s_tables.get(), std::memory_order_release);
    s_build_count.fetch_add(1, std::memory_order_relaxed);
}

const Tables* ready() { return s_ready.load(std::memory_order_acquire); }

unsigned int refract_index(const double& eta)
{
    constexpr unsigned int middle = PbrBuiltinLutHelpers::s_refract_eta_count / 2;
    if (!(eta > 0.0) || !std::isfinite(eta)) return middle;
    const double step = std::log(3.0) / middle;
    const double at = std::log(eta) / step + middle;
    if (!(at > 0.0)) return 0;
    const unsigned int last = PbrBuiltinLutHelpers::s_refract_eta_count - 1;
    return at >= last ? last : static_cast<unsigned int>(at + 0.5);
}

std::atomic<OfApp*> s_application{nullptr};

} // namespace

PbrBxdfLut::PbrBxdfLut(const unsigned int& size_a, const double& a0, const double& a1, const unsigned int& size_b,
                       const double& b0, const double& b1)
    : m_size_a(size_a > 0 ? size_a : 1),
      m_size_b(size_b > 0 ? size_b : 1),
      m_a0(a0),
      m_a1(a1),
      m_b0(b0),
      m_b1(b1),
      m_values(static_cast<size_t>(m_size_a) * m_size_b)
{
}

double PbrBxdfLut::get_a(const unsigned int& i) const
{
    return m_size_a > 1 ? m_a0 + (m_a1 - m_a0) * i / (m_size_a - 1) : m_a0;
}

double PbrBxdfLut::get_b(const unsigned int& j) const
{
    return m_size_b > 1 ? m_b0 + (m_b1 - m_b0) * j / (m_size_b - 1) : m_b0;
}

PbrBxdfLut::Vec PbrBxdfLut::get_albedo(const double& a, const double& b, const double&, const double&) const
{
    // Position along one axis: the cell and the share of its far end.
    auto locate = [](const double& x, const double& lo, const double& hi, const unsigned int& size, unsigned int& cell,
                     double& t) {
        cell = 0;
        t = 0.0;
        if (size < 2 || !(hi > lo)) return;
        const double at = (clamp_to(x, lo, hi) - lo) / (hi - lo) * (size - 1);
        cell = static_cast<unsigned int>(at);
        if (cell >= size - 1) cell = size - 2;
        t = at - cell;
    };
    unsigned int i = 0, j = 0;
    double s = 0.0, t = 0.0;
    locate(a, m_a0, m_a1, m_size_a, i, s);
    locate(b, m_b0, m_b1, m_size_b, j, t);
    const unsigned int i1 = m_size_a > 1 ? i + 1 : i, j1 = m_size_b > 1 ? j + 1 : j;
    const Vec low = get_value(i, j) * (1.0 - s) + get_value(i1, j) * s;
    const Vec high = get_value(i, j1) * (1.0 - s) + get_value(i1, j1) * s;
    return low * (1.0 - t) + high * t;
}

void PbrLutManager::init(OfApp& app)
{
    OfApp* none = nullptr;
    s_application.compare_exchange_strong(none, &app);
}

OfApp* PbrLutManager::get_application() { return s_application.load(); }

void PbrBuiltinLutHelpers::init() { std::call_once(s_once, build); }

unsigned int PbrBuiltinLutHelpers::get_build_count() { return s_build_count.load(); }

const PbrBxdfLut* PbrBuiltinLutHelpers::get_lut(const int& id)
{
    const Tables* tables = ready();
    if (!tables) return nullptr;
    switch (id) {
    case LUT_GGX: return &tables->reflect[0];
    case LUT_WARD: return &tables->reflect[1];
    case LUT_BECKMANN: return &tables->reflect[2];
    case LUT_GGX_MEAN: return &tables->mean[0];
    case LUT_WARD_MEAN: return &tables->mean[1];
    case LUT_BECKMANN_MEAN: return &tables->mean[2];
    case LUT_OREN_NAYAR_1: return &tables->oren_nayar[0];
    case LUT_OREN_NAYAR_2: return &tables->oren_nayar[1];
    case LUT_OREN_NAYAR_0: return &tables->oren_nayar[2];
    default: return nullptr;
    }
}

const PbrBxdfLut* PbrBuiltinLutHelpers::get_refract_ggx_lut(const double& eta)
{
    const Tables* tables = ready();
    return tables ? &tables->refract_ggx[refract_index(eta)] : nullptr;
}

const PbrBxdfLut* PbrBuiltinLutHelpers::get_refract_beckmann_lut(const double& eta)
{
    const Tables* tables = ready();
    return tables ? &tables->refract_beckmann[refract_index(eta)] : nullptr;
}

double PbrBuiltinLutHelpers::get_refract_eta(const unsigned int& index)
{
    constexpr int middle = static_cast<int>(s_refract_eta_count / 2);
    const int i = static_cast<int>(index < s_refract_eta_count ? index : s_refract_eta_count - 1);
    return std::exp(std::log(3.0) * (i - middle) / middle);
}
