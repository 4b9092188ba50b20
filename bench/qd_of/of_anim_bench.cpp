// Animated and expression-driven attributes brought up to date:
// - 100,000 animated attributes moved to a new frame by the scene time
//   (attributes per second), side by side with the same curves evaluated
//   into a plain array;
// - 10,000 expression-driven attributes re-evaluated after the values they
//   read changed, side by side with the same expressions evaluated through
//   the expression bridge alone, reading and writing plain doubles: the
//   re-evaluation alone (the inputs changed untimed on both sides), and the
//   edit with its re-evaluation (the inputs set through the attributes here,
//   in a plain table there).
// The ratios are our time over the peer's (the overhead of the framework).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_base/core_log.h"
#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"

namespace {

constexpr int s_attrs_per_object = 10;
constexpr int s_animated_objects = 10000;  // 100,000 animated attributes
constexpr int s_expression_objects = 10000;
const char* const s_text = "get_double(\"x\") * 2 + 1";

std::string numbered(const char* prefix, int i)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%s%d", prefix, i);
    return text;
}

void add_keys(FCurve& curve, const int& i)
{
    curve.set_key(0.0, FCurveKey::KEY_TYPE_SMOOTH, 0.0);
    curve.set_key(1.0, FCurveKey::KEY_TYPE_SMOOTH, 1.0 + i % 7);
    curve.set_key(2.0, FCurveKey::KEY_TYPE_SMOOTH, -1.0);
}

// ---- Animated attributes ------------------------------------------------------------------------------

struct AnimatedScene {
    OfTestApp app;
    std::vector<OfAttr*> attrs;
    AnimatedScene()
    {
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"AnimNode\"");
        for (int a = 0; a < s_attrs_per_object; ++a)
            cls->add_attribute(numbered("v", a).c_str(), OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                               OfAttr::VISUAL_HINT_DEFAULT, "");
        OfContext& context = app.get_factory().get_default();
        for (int o = 0; o < s_animated_objects; ++o) {
            OfObject* object = context.add_object(numbered("n", o).c_str(), "AnimNode", 0, 0);
            for (int a = 0; a < s_attrs_per_object; ++a) {
                OfAttr* attr = object->get_attribute(numbered("v", a).c_str());
                add_keys(*attr->add_fcurve(0, nullptr), o + a);
                attrs.push_back(attr);
            }
        }
    }
};

void BM_AnimatedFrame_Ours(benchmark::State& state)
{
    static AnimatedScene* scene = new AnimatedScene();
    OfTime& time = scene->app.get_factory().get_time();
    int frame = 0;
    for (auto _ : state) time.set_current_frame(double(++frame % 48));
    benchmark::DoNotOptimize(scene->attrs.back()->get_double());
    state.SetItemsProcessed(state.iterations() * int64_t(scene->attrs.size()));
}

void BM_AnimatedFrame_Peer(benchmark::State& state)
{
    std::vector<std::unique_ptr<FCurve>> curves;
    std::vector<double> values(size_t(s_animated_objects) * s_attrs_per_object);
    for (int o = 0; o < s_animated_objects; ++o)
        for (int a = 0; a < s_attrs_per_object; ++a) {
            curves.push_back(std::make_unique<FCurve>());
            add_keys(*curves.back(), o + a);
        }
    int frame = 0;
    for (auto _ : state) {
        const double t = double(++frame % 48) / 24.0;
        for (size_t i = 0; i < curves.size(); ++i) values[i] = curves[i]->eval(t);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(values.data());
    state.SetItemsProcessed(state.iterations() * int64_t(curves.size()));
}

// ---- Expression-driven attributes ---------------------------------------------------------------------

struct ExpressionScene {
    OfTestApp app;
    std::vector<OfAttr*> inputs, outputs;
    ExpressionScene()
    {
        CoreLogHandler::s_main_log_handler.set_level(CoreLogHandler::LEVEL_ERROR);
        app.connect_expression_bindings();
        OfClass* cls = app.get_factory().get_classes().add_from_cid("class \"ExprNode\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("y", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfContext& context = app.get_factory().get_default();
        for (int o = 0; o < s_expression_objects; ++o) {
            OfObject* object = context.add_object(numbered("e", o).c_str(), "ExprNode", 0, 0);
            inputs.push_back(object->get_attribute("x"));
            outputs.push_back(object->get_attribute("y"));
            outputs.back()->set_expression(s_text, 0, true, nullptr);
        }
    }
};

// Both expression cases share one scene.
ExpressionScene* expression_scene()
{
    static ExpressionScene* scene = new ExpressionScene();
    return scene;
}

// Re-evaluation alone: the inputs change untimed on both sides (here through
// the attributes, which marks the expressions that read them), then every
// expression is evaluated and its result stored.
void BM_ExpressionFrame_Ours(benchmark::State& state)
{
    ExpressionScene* scene = expression_scene();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double value = double(++round);
        for (OfAttr* input : scene->inputs) input->set_double(value);
        state.ResumeTiming();
        scene->app.process_expressions();
    }
    benchmark::DoNotOptimize(scene->outputs.back()->get_double());
    state.SetItemsProcessed(state.iterations() * int64_t(scene->outputs.size()));
}

// An edit and its consequence: the inputs set and the expressions
// re-evaluated, both timed.
void BM_ExpressionEdit_Ours(benchmark::State& state)
{
    ExpressionScene* scene = expression_scene();
    int round = 0;
    for (auto _ : state) {
        const double value = double(++round);
        for (OfAttr* input : scene->inputs) input->set_double(value);
        scene->app.process_expressions();
    }
    benchmark::DoNotOptimize(scene->outputs.back()->get_double());
    state.SetItemsProcessed(state.iterations() * int64_t(scene->outputs.size()));
}

// The peer: the same text through the bridge, its function reading a named
// double of a plain table and the result written to a plain double.
struct PeerValues {
    std::unordered_map<std::string, double> table;
};

class PeerGetDouble : public IFunction {
public:
    explicit PeerGetDouble(PeerValues& values) : IFunction(1, 1), m_values(values) {}
    VariableType get_result_type(const CoreVector<Operand>&) override
    {
        return VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING);
    }
    void evaluate(Arguments& args) override { args.write_result(m_values.table.find(args.get_string(0))->second, 0); }

private:
    PeerValues& m_values;
};

class PeerExpression : public IExpression {
public:
    PeerExpression(PeerValues& values, double& out) : m_values(values), m_out(out)
    {
        set_expression_impl(CoreString(s_text));
    }
    VariableType get_return_type() override
    {
        return VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING);
    }
    IVariable* create_variable(const CoreString&) override { return nullptr; }
    IFunction* create_function(const CoreString& name) override
    {
        return name == "get_double" ? new PeerGetDouble(m_values) : nullptr;
    }
    void on_reset(bool) override {}
    void on_evaluate_numerical(const double* values, int) override { m_out = values[0]; }
    void on_evaluate_string(const char*) override {}

private:
    PeerValues& m_values;
    double& m_out;
};

struct PeerScene {
    std::vector<PeerValues> values;
    std::vector<double> outputs;
    std::vector<std::unique_ptr<PeerExpression>> expressions;
    PeerScene() : values(s_expression_objects), outputs(s_expression_objects)
    {
        for (int o = 0; o < s_expression_objects; ++o) {
            values[size_t(o)].table["x"] = 0.0;
            expressions.push_back(std::make_unique<PeerExpression>(values[size_t(o)], outputs[size_t(o)]));
        }
    }
    void set_inputs(const double& value)
    {
        for (PeerValues& v : values) v.table.find("x")->second = value;
    }
    void evaluate()
    {
        for (auto& expression : expressions) expression->evaluate(true);
    }
};

void BM_ExpressionFrame_Peer(benchmark::State& state)
{
    PeerScene scene;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.set_inputs(double(++round));
        state.ResumeTiming();
        scene.evaluate();
    }
    benchmark::DoNotOptimize(scene.outputs.back());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.expressions.size()));
}

void BM_ExpressionEdit_Peer(benchmark::State& state)
{
    PeerScene scene;
    int round = 0;
    for (auto _ : state) {
        scene.set_inputs(double(++round));
        scene.evaluate();
    }
    benchmark::DoNotOptimize(scene.outputs.back());
    state.SetItemsProcessed(state.iterations() * int64_t(scene.expressions.size()));
}

BENCHMARK(BM_AnimatedFrame_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnimatedFrame_Peer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionFrame_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionFrame_Peer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionEdit_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionEdit_Peer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    bench_report::RatioReporter reporter("qd_of_anim_bench");
    reporter.add_token_pairs("_Ours", "_Peer");
    return reporter.run(argc, argv);
}
