// The runs of 10^6 samples: every lobe instance through a million random and
// adversarial directions, and the chi-square of one distribution of each
// kind per microfacet lobe at a million samples a view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_microfacet.h"

namespace {

const RUzuzVec3<double> k_n(0.0, 0.0, 1.0);
const RUzuzVec3<double> k_t(1.0, 0.0, 0.0);
const RUzuzVec3<double> k_p(0.0, 0.0, 0.0);
const RUzuzVec3<float> k_color(0.8f, 0.6f, 0.4f);
const RUzuzVec3<float> k_none(0.0f, 0.0f, 0.0f);

template <class L>
std::unique_ptr<PbrBxdf> diffuse(const RUzuzVec3<double>& g, bool facing)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, nullptr, k_p, k_n, k_t, k_color, facing);
    return l;
}

template <class L>
std::unique_ptr<PbrBxdf> oren_nayar(const RUzuzVec3<double>& g, bool facing)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, nullptr, k_p, k_n, k_t, k_color, facing, 0.6f);
    return l;
}

template <class L>
std::unique_ptr<PbrBxdf> reflect(const PbrMicrofacetDistribution* d, const RUzuzVec3<double>& g, bool two_sided)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, k_p, k_n, k_t, k_color, false, two_sided, d, RUzuzVec3<double>(0.1, 0, 0),
                 RUzuzVec3<double>(0, 0.1, 0), nullptr, k_none);
    return l;
}

template <class L>
std::unique_ptr<PbrBxdf> refract(const PbrMicrofacetDistribution* d, const RUzuzVec3<double>& g, double ior)
{
    auto l = std::make_unique<L>();
    l->configure(k_p, g, k_p, k_n, k_t, k_color, false, ior, d, nullptr, RUzuzVec3<double>(0.1, 0, 0),
                 RUzuzVec3<double>(0, 0.1, 0), k_none, k_none, 0.0f);
    return l;
}

struct Distributions {
    PbrBeckmann beckmann{0.3};
    PbrGgx ggx{0.05};
    PbrAnisotropicBeckmann abeckmann{0.8, 0.1};
    PbrAnisotropicGgx aggx{0.3, 0.9};
    std::vector<const PbrMicrofacetDistribution*> all() const { return {&beckmann, &ggx, &abeckmann, &aggx}; }
};

}  // namespace

TEST(LongDegenerate, MillionDirectionsThroughEveryInstance)
{
    const RUzuzVec3<double> g = RUzuzVec3<double>(0.2, 0.1, 1.0).normalized();
    const Distributions d;
    std::vector<std::pair<std::string, std::unique_ptr<PbrBxdf>>> lobes;
    lobes.emplace_back("lambert1", diffuse<PbrLambert<1>>(g, true));
    lobes.emplace_back("lambert0", diffuse<PbrLambert<0>>(g, false));
    lobes.emplace_back("on00", oren_nayar<PbrOrenNayar<0, 0>>(g, false));
    lobes.emplace_back("on01", oren_nayar<PbrOrenNayar<0, 1>>(g, true));
    lobes.emplace_back("on10", oren_nayar<PbrOrenNayar<1, 0>>(g, true));
    lobes.emplace_back("on11", oren_nayar<PbrOrenNayar<1, 1>>(g, false));
    lobes.emplace_back("on20", oren_nayar<PbrOrenNayar<2, 0>>(g, false));
    lobes.emplace_back("on21", oren_nayar<PbrOrenNayar<2, 1>>(g, true));
    for (const PbrMicrofacetDistribution* m : d.all()) {
        lobes.emplace_back("reflect11", reflect<PbrMicrofacetReflectTpl<1, 1>>(m, g, true));
        lobes.emplace_back("reflect10", reflect<PbrMicrofacetReflectTpl<1, 0>>(m, g, false));
        lobes.emplace_back("reflect01", reflect<PbrMicrofacetReflectTpl<0, 1>>(m, g, false));
        lobes.emplace_back("reflect00", reflect<PbrMicrofacetReflectTpl<0, 0>>(m, g, true));
        lobes.emplace_back("refract1", refract<PbrMicrofacetRefractTpl<1>>(m, g, 1.0));
        lobes.emplace_back("refract0", refract<PbrMicrofacetRefractTpl<0>>(m, g, 1.5));
    }
    uint64_t seed = 1000;
    for (const auto& [name, lobe] : lobes) lobe_test::check_degenerate_inputs(*lobe, k_n, g, 1000000, seed++, name);
}

TEST(LongChiSquare, MillionSamplesPerView)
{
    const Distributions d;
    uint64_t seed = 2000;
    for (const PbrMicrofacetDistribution* m : d.all()) {
        const auto r = reflect<PbrMicrofacetReflectTpl<0, 0>>(m, k_n, false);
        const auto t = refract<PbrMicrofacetRefractTpl<1>>(m, k_n, 1.5);
        for (const lobe_test::Dir& v : lobe_test::chi_square_views()) {
            lobe_test::check_sampling(*r, v, 1000000, seed++, "reflect");
            lobe_test::check_sampling(*t, v, 1000000, seed++, "refract");
        }
    }
    const auto on = oren_nayar<PbrOrenNayar<0, 1>>(k_n, false);
    for (const lobe_test::Dir& v : lobe_test::chi_square_views()) lobe_test::check_sampling(*on, v, 1000000, seed++, "oren-nayar");
}
