// Blend, Layered and Multiblend materials whose levels all name the next
// level (no cycle, yet 2^depth paths and more): one sample configures at
// most the sample's budget of referenced materials, each material that
// meets the end of the budget says so once, and a graph within the budget
// is configured whole.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "material_shading_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_material_kit/material_configure_chain.h"
#include "recording_material.h"

namespace {

std::string numbered(const char* prefix, const int& k) { return prefix + std::to_string(k); }

// Makes `from` name `to` in every input it has.
void refer_everywhere(OfObject& from, OfObject* to)
{
    const auto refer = [&](const std::string& name) {
        from.get_attribute(name.c_str())->set_object(to, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    };
    const CoreString& kind = from.get_class().get_name();
    if (kind == "PhysicalBlend") {
        refer("input1");
        refer("input2");
        from.get_attribute("mix")->set_double(0.5);
    } else if (kind == "PhysicalLayered") {
        from.get_attribute("enable_base")->set_bool(true);
        from.get_attribute("weight_base")->set_double(1.0);
        refer("base");
        for (int k = 1; k <= 5; ++k) {
            from.get_attribute(numbered("enable_layer_", k).c_str())->set_bool(true);
            from.get_attribute(numbered("weight_", k).c_str())->set_double(0.5);
            refer(numbered("layer_", k));
        }
    } else {
        from.get_attribute("energy_mode")->set_long(0);
        for (int k = 1; k <= 6; ++k) {
            from.get_attribute(numbered("enable_layer_", k).c_str())->set_bool(true);
            from.get_attribute(numbered("weight_", k).c_str())->set_double(1.0);
            refer(numbered("layer_", k));
        }
    }
}

struct SharedGraph {
    const char* kind;     // the class of every level
    const char* label;    // what the error calls a reference of this class
    int levels;           // levels above the leaf
    unsigned int leaves;  // the leaf's configurations when the graph fits the budget (0: it does not)
};

class ReferenceBudgetTest : public ::testing::TestWithParam<SharedGraph>, public MaterialShadingFixture {
protected:
    ReferenceBudgetTest() : MaterialShadingFixture(GetParam().kind)
    {
        RecordingMaterial::register_class(app);
        leaf = app.get_factory().add_object("leaf", "TestRecordingMaterial");
        levels.push_back(object);
        for (int i = 1; i < GetParam().levels; ++i)
            levels.push_back(app.get_factory().add_object(numbered("level", i).c_str(), GetParam().kind));
        for (size_t i = 0; i < levels.size(); ++i)
            refer_everywhere(*levels[i], i + 1 < levels.size() ? levels[i + 1] : leaf);
    }
    CoreString past_budget(const OfObject& from, const std::string& what, const OfObject& to) const
    {
        return CoreString("The ") + CoreString(GetParam().label) + " material '" + from.get_full_name() +
               "': " + CoreString(what.c_str()) + " ('" + to.get_full_name() + "') is past the sample's budget of " +
               CoreString(std::to_string(s_material_configure_budget).c_str()) + " material configurations; " +
               (std::string(GetParam().label) == "Multiblend" ? "the layer is skipped." : "it is skipped.");
    }
    // Every message one level's material could give when it meets the end
    // of the budget.
    std::set<std::string> budget_messages() const
    {
        std::set<std::string> messages;
        for (size_t i = 0; i < levels.size(); ++i) {
            const OfObject& to = i + 1 < levels.size() ? *levels[i + 1] : *leaf;
            std::vector<std::string> whats;
            if (std::string(GetParam().label) == "Blend") whats = {"input1", "input2"};
            else if (std::string(GetParam().label) == "Layered") whats = {"the base"};
            for (int k = 1; k <= (std::string(GetParam().label) == "Multiblend" ? 6 : 5); ++k)
                if (std::string(GetParam().label) != "Blend") whats.push_back(numbered("layer ", k));
            for (const std::string& what : whats) messages.insert(past_budget(*levels[i], what, to).get_data());
        }
        return messages;
    }
    OfObject* leaf = nullptr;
    std::vector<OfObject*> levels;
};

TEST_P(ReferenceBudgetTest, OneSampleConfiguresAtMostTheBudget)
{
    // Before the budget a graph past it never ended: it runs in a child
    // that is stopped at the bound.
    CORE_RUN_REST_OF_TEST_BOUNDED("QD_REFERENCE_BUDGET_CHILD", 60, 4096);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(leaf, nullptr);
    CoreLogCapture log(3);
    for (int round = 0; round < 2; ++round) {
        RecordingMaterial::clear();
        configure();
        const unsigned int lobes = material->get_bxdf_count();
        double weights = 0.0;
        for (unsigned int i = 0; i < lobes; ++i) weights += material->get_bxdf_weight(i);
        if (GetParam().leaves != 0) {
            // Within the budget: every path, each with its share, and no word.
            EXPECT_EQ(lobes, GetParam().leaves) << round;
            if (GetParam().kind != std::string("PhysicalLayered")) {
                EXPECT_NEAR(weights, 1.0, 1e-4) << round;
            }
            EXPECT_EQ(log.get_count(), 0u);
            continue;
        }
        EXPECT_GT(lobes, 0u) << round;
        EXPECT_LE(lobes, s_material_configure_budget) << round;
        EXPECT_LE(weights, 1.0 + 1e-4) << round;
    }
    if (GetParam().leaves != 0) return;
    // One error per material that met the end of the budget, each once over
    // both samples, and nothing else.
    const std::set<std::string> allowed = budget_messages();
    std::set<std::string> objects_seen;
    ASSERT_GT(log.get_count(), 0u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), log.get_count());
    for (const CoreString& text : log.get_texts()) {
        EXPECT_EQ(allowed.count(text.get_data()), 1u) << text.get_data();
        const std::string t = text.get_data();
        const size_t open = t.find('\''), close = t.find('\'', open + 1);
        EXPECT_TRUE(objects_seen.insert(t.substr(open, close - open)).second) << "twice: " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(SharedInputs, ReferenceBudgetTest,
                         ::testing::Values(SharedGraph{"PhysicalBlend", "Blend", 30, 0},
                                           SharedGraph{"PhysicalLayered", "Layered", 30, 0},
                                           SharedGraph{"PhysicalMultiblend", "Multiblend", 30, 0},
                                           SharedGraph{"PhysicalBlend", "Blend", 8, 256},
                                           SharedGraph{"PhysicalLayered", "Layered", 3, 216},
                                           SharedGraph{"PhysicalMultiblend", "Multiblend", 3, 216}),
                         [](const ::testing::TestParamInfo<SharedGraph>& info) {
                             return std::string(info.param.kind + 8) + std::to_string(info.param.levels) +
                                    (info.param.leaves ? "Levels" : "LevelsPastTheBudget");
                         });

} // namespace
