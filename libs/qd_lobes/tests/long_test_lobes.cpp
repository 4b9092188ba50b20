// The runs of 10^6 samples: every surface lobe instance through a million random and
// adversarial directions, and the chi-square of one distribution of each
// kind per microfacet lobe at a million samples a view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobe_checks.h"
#include "qd_lobes/pbr_diffuse.h"
#include "qd_lobes/pbr_hair.h"
#include "qd_lobes/pbr_microfacet.h"
#include "qd_lobes/pbr_specular.h"
#include "qd_lobes/pbr_ward.h"

namespace {

// Shared frame for the lobes: shading normal along z, tangent along x. The checks rely on z:
// check_degenerate_inputs builds its near-horizon directions as (cos a, sin a, z), and the
// chi-square grid measures theta from z, so another normal here would move those directions off
// the horizon.
const RUzuzVec3<double> k_n(0.0, 0.0, 1.0);
const RUzuzVec3<double> k_t(1.0, 0.0, 0.0);
// Also passed as dndu and dndv where a lobe should get zero derivatives.
const RUzuzVec3<double> k_p(0.0, 0.0, 0.0);
// Three different channels, so the per-channel comparison in check_sampling can tell them apart.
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

// The distribution goes in as a raw pointer that the returned lobe does not free; both tests
// declare their Distributions before the lobes, so it is destroyed after them.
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

// Two distributions with one roughness and two with a pair, the pairs being unequal in opposite
// senses (0.8 over 0.1, 0.3 under 0.9).
struct Distributions {
    PbrBeckmann beckmann{0.3};
    PbrGgx ggx{0.05};
    PbrAnisotropicBeckmann abeckmann{0.8, 0.1};
    PbrAnisotropicGgx aggx{0.3, 0.9};
    // The pointers refer to members of this object, so it must outlive both the vector and the
    // lobes built from it.
    std::vector<const PbrMicrofacetDistribution*> all() const { return {&beckmann, &ggx, &abeckmann, &aggx}; }
};

}  // namespace

TEST(LongDegenerate, MillionDirectionsThroughEveryInstance)
{
    // Tilted about 12.6 degrees from k_n, so some directions lie above one horizon and below the
    // other.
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
        // With equal indices light passes straight through, wi = -wo, and the half vector wo + wi
        // vanishes: the degenerate case of refraction.
        lobes.emplace_back("refract1", refract<PbrMicrofacetRefractTpl<1>>(m, g, 1.0));
        lobes.emplace_back("refract0", refract<PbrMicrofacetRefractTpl<0>>(m, g, 1.5));
    }
    uint64_t seed = 1000;
    // Each lobe gets its own random stream: 8 diffuse lobes plus 6 for each of 4 distributions
    // take seeds 1000 to 1031. Inserting a lobe shifts the seeds of those after it.
    for (const auto& [name, lobe] : lobes) lobe_test::check_degenerate_inputs(*lobe, k_n, g, 1000000, seed++, name);

    // The specular, Ward and hair lobes (Ward writes a pdf of 0 unchanged).
    std::vector<std::pair<std::string, std::unique_ptr<PbrBxdf>>> more;
    auto mirror = [&](auto l, bool facing) {
        l->configure(k_p, g, k_p, k_n, k_t, k_color, facing, RUzuzVec3<double>(0.1, 0, 0), RUzuzVec3<double>(0, 0.1, 0),
                     nullptr, k_none);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    // Called with an ior above 1 and one below it, so both directions of the index step are
    // covered.
    auto specular = [&](auto l, double ior) {
        l->configure(k_p, g, k_p, k_n, k_t, k_color, false, ior, nullptr, RUzuzVec3<double>(0.1, 0, 0),
                     RUzuzVec3<double>(0, 0.1, 0), k_none, k_none, 0.0f);
        return std::unique_ptr<PbrBxdf>(std::move(l));
    };
    more.emplace_back("mirror0", mirror(std::make_unique<PbrReflectTpl<0>>(), true));
    more.emplace_back("mirror1", mirror(std::make_unique<PbrReflectTpl<1>>(), false));
    more.emplace_back("specular0", specular(std::make_unique<PbrRefractTpl<0>>(), 1.5));
    more.emplace_back("specular1", specular(std::make_unique<PbrRefractTpl<1>>(), 0.67));
    auto ward = std::make_unique<PbrWard>();
    ward->configure(k_p, g, k_p, k_n, k_t, k_color, false, true, 0.3f, k_p, k_p, nullptr, k_none);
    more.emplace_back("ward", std::move(ward));
    auto aniso = std::make_unique<PbrAnisotropicWard>();
    // The roughnesses 0.1 and 0.6 differ by far more than 2^-20, so this instance does not fall
    // back to the isotropic sampling already covered by the lobe above.
    aniso->configure(k_p, g, k_p, k_n, k_t, k_color, false, false, 0.1f, 0.6f, k_p, k_p, nullptr, k_none);
    more.emplace_back("ward anisotropic", std::move(aniso));
    // The hair lobes below receive this object's address, so it has to stay in scope until the
    // loop has run them.
    PbrHairData hair;
    hair.configure(k_n, k_t, RUzuzVec3<double>(0.3, 0.5, 0.8).normalized(), nullptr);
    auto r = std::make_unique<PbrHairR>();
    r->configure(k_p, g, k_p, k_n, k_t, k_color, false, -0.05f, 0.3f, 0, &hair);
    more.emplace_back("hair r", std::move(r));
    auto tt = std::make_unique<PbrHairTT>();
    tt->configure(k_p, g, k_p, k_n, k_t, k_color, false, 0.03f, 0.3f, 0.5f, &hair);
    more.emplace_back("hair tt", std::move(tt));
    auto glints = std::make_unique<PbrHairGlints>();
    glints->configure(k_p, g, k_p, k_n, k_t, k_color, false, -0.05f, 0.3f, 0.4f, -100.0f, &hair);
    more.emplace_back("hair glints", std::move(glints));
    // rfind with position 0 can match only at the start, so this is a prefix test: "ward" and
    // "ward anisotropic" may evaluate to pdf 0, while the others must give -1 or a positive pdf. A
    // new entry whose name starts with "ward" gets the same allowance.
    for (const auto& [name, lobe] : more)
        lobe_test::check_degenerate_inputs(*lobe, k_n, g, 1000000, seed++, name, name.rfind("ward", 0) == 0);
}

// Runs 45 chi-square tests: 4 distributions by 5 views by 2 lobes, plus 5 views of Oren-Nayar.
// They count towards k_chi_square_tests, which sets the per-test level, so adding cases may
// require raising it. At a million draws, a cell expecting a fraction of at least 5e-6 stands
// alone; smaller ones are pooled.
TEST(LongChiSquare, MillionSamplesPerView)
{
    const Distributions d;
    uint64_t seed = 2000;
    for (const PbrMicrofacetDistribution* m : d.all()) {
        // The geometric normal equals the shading normal here, so the two horizons coincide.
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
