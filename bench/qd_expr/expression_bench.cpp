// The bridge (IExpression::evaluate) against the engine used directly on the
// same texts and variables. Silent evaluations are compared with the engine
// evaluating on a fresh thread-safe block per evaluation (the same work the
// bridge asks of it) and, as "_vs_plain", with the engine evaluating on its
// own state without any block (the engine's fastest single-thread use);
// notifying ones with the engine's own state. The ratios are the bridge's
// time over the engine's.

#include <benchmark/benchmark.h>

#include <KSeExpr/ExprFunc.h>
#include <KSeExpr/Expression.h>
#include <KSeExpr/VarBlock.h>

#include <string>

#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"

#include "bench_report/bench_report.h"

namespace {

// Mixes vector and scalar operands, with scalars spread over three components. For the values
// below, x * 2 is [2, 4, 6], the middle term is about [0.511, 0, 0.682] and the clamp gives 0.75,
// so the result is about [3.261, 4.75, 7.432].
const char* const s_numeric_text = "x * 2 + [v, 0, 1] * sin(v) + clamp(v, 0, 1)";
const char* const s_text_text = "join_path(name, \"cache\", to_string(v, 2))";

// Both the bridge and the direct variables read these constants, so the two sides evaluate the
// same inputs. The array length has to match the dimension 3 declared for x.
const double s_x[3] = {1.0, 2.0, 3.0};
const double s_v = 0.75;
const char* const s_name = "shot_010";

// ---------------------------------------------------------------- bridge

class BenchVariable : public IVariable {
public:
    // Keeps the pointers without copying, so the data must outlive the variable; here it has
    // static storage.
    BenchVariable(const VariableType& type, const double* values, const char* text)
        : IVariable(type), m_values(values), m_text(text) {}
    void evaluate_string(const char** result) override { *result = m_text; }
    // Writes one double per dimension, three for x and one for v. The variable "name" has a null
    // values pointer, so it may only be evaluated as a string.
    void evaluate_numerical(double* result) override {
        for (int i = 0; i < get_type().get_dimension(); ++i) result[i] = m_values[i];
    }

private:
    const double* m_values;
    const char* m_text;
};

class BenchExpression : public IExpression {
public:
    BenchExpression(const VariableType& type, const char* text) : m_type(type) {
        // Called in this constructor's body, where m_type is already set and virtual calls reach
        // this class's overrides, so the text can be resolved through create_variable below.
        set_expression_impl(CoreString(text));
    }
    VariableType get_return_type() override { return m_type; }
    // The names and types have to match those of DirectExpression::resolveVar, or the two sides
    // would no longer evaluate the same expression. A null return means the name is unknown.
    IVariable* create_variable(const CoreString& name) override {
        if (name == "x") return new BenchVariable(VariableType(VariableType::TYPE_NUMERIC, 3, VariableType::LIFETIME_VARYING), s_x, "");
        if (name == "v") return new BenchVariable(VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING), &s_v, "");
        if (name == "name") return new BenchVariable(VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING), nullptr, s_name);
        return nullptr;
    }
    IFunction* create_function(const CoreString&) override { return nullptr; }
    void on_reset(bool) override {}
    // Reads the delivered value so that the callback does a little work; an empty result is
    // skipped because it has no first element.
    void on_evaluate_numerical(const double* values, int count) override {
        if (count > 0) m_sink += values[0];
    }
    // An empty text adds 0, the value of its terminator; the pointer itself must not be null.
    void on_evaluate_string(const char* text) override { m_sink += static_cast<double>(text[0]); }

private:
    VariableType m_type;
    double m_sink = 0.0;
};

// ---------------------------------------------------------------- direct

class DirectVariable : public KSeExpr::ExprVarRef {
public:
    DirectVariable(const KSeExpr::ExprType& type, const double* values, const char* text)
        : ExprVarRef(type), m_values(values), m_text(text) {}
    void eval(double* result) override {
        for (int i = 0; i < type().dim(); ++i) result[i] = m_values[i];
    }
    void eval(const char** result) override { *result = m_text; }

private:
    const double* m_values;
    const char* m_text;
};

class DirectExpression : public KSeExpr::Expression {
public:
    // Chooses the interpreter explicitly. The engine parses lazily, on the first isValid or
    // evaluation, so the variable members, which are constructed after the base class, exist by
    // the time resolveVar is called.
    DirectExpression(const KSeExpr::ExprType& type, const char* text)
        : Expression(text, type, Expression::UseInterpreter) {}
    // Hands out pointers to members, so the references live exactly as long as this expression.
    // Functions are not resolved here, so those in the texts come from the engine's global table.
    KSeExpr::ExprVarRef* resolveVar(const std::string& name) const override {
        if (name == "x") return &m_x;
        if (name == "v") return &m_v;
        if (name == "name") return &m_name;
        return nullptr;
    }

private:
    // Mutable because resolveVar is const but has to return non-const pointers.
    mutable DirectVariable m_x{KSeExpr::ExprType().FP(3).Varying(), s_x, ""};
    mutable DirectVariable m_v{KSeExpr::ExprType().FP(1).Varying(), &s_v, ""};
    mutable DirectVariable m_name{KSeExpr::ExprType().String().Varying(), nullptr, s_name};
};

const VariableType s_numeric_type(VariableType::TYPE_NUMERIC, 3, VariableType::LIFETIME_VARYING);
const VariableType s_string_type(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING);

void bridge_numeric_silent(benchmark::State& state) {
    BenchExpression expression(s_numeric_type, s_numeric_text);
    // Also keeps parsing out of the timing. No return is needed: after SkipWithError the timed
    // loop runs no iterations, so an invalid expression is never evaluated.
    if (!expression.is_valid()) state.SkipWithError(expression.get_error().get_data());
    for (auto _ : state) {
        // The result is created and destroyed within the iteration, so its storage cost counts
        // towards the bridge's time.
        Result result = expression.evaluate(false);
        benchmark::DoNotOptimize(result.get_vector().get_data());
    }
    state.SetItemsProcessed(state.iterations());
}

void direct_numeric_silent(benchmark::State& state) {
    DirectExpression expression(KSeExpr::ExprType().FP(3).Varying(), s_numeric_text);
    if (!expression.isValid()) state.SkipWithError("invalid");
    const KSeExpr::VarBlockCreator creator;
    for (auto _ : state) {
        // Made anew on each iteration on purpose; moving it out of the loop would spare the engine
        // work that the bridge is timed with. The argument true asks for a thread-safe block.
        KSeExpr::VarBlock block = creator.create(true);
        const double* values = expression.evalFP(&block);
        // The returned pointer refers to storage in the block, which is gone after this iteration.
        // The copy also stands against the values that the bridge returns in its Result.
        double copy[3] = {values[0], values[1], values[2]};
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

void plain_numeric(benchmark::State& state) {
    DirectExpression expression(KSeExpr::ExprType().FP(3).Varying(), s_numeric_text);
    if (!expression.isValid()) state.SkipWithError("invalid");
    for (auto _ : state) {
        // Without a block the engine writes into the expression's own state, so one such
        // expression can't be evaluated from two threads at once.
        const double* values = expression.evalFP();
        double copy[3] = {values[0], values[1], values[2]};
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

void bridge_numeric_notify(benchmark::State& state) {
    BenchExpression expression(s_numeric_type, s_numeric_text);
    if (!expression.is_valid()) state.SkipWithError(expression.get_error().get_data());
    for (auto _ : state) {
        Result result = expression.evaluate(true);
        benchmark::DoNotOptimize(result.get_vector().get_data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The loop is the same as in plain_numeric; it has its own name so that the token rule in main
// pairs it with bridge_numeric_notify.
void direct_numeric_notify(benchmark::State& state) {
    DirectExpression expression(KSeExpr::ExprType().FP(3).Varying(), s_numeric_text);
    if (!expression.isValid()) state.SkipWithError("invalid");
    for (auto _ : state) {
        const double* values = expression.evalFP();
        double copy[3] = {values[0], values[1], values[2]};
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

void bridge_text_silent(benchmark::State& state) {
    BenchExpression expression(s_string_type, s_text_text);
    if (!expression.is_valid()) state.SkipWithError(expression.get_error().get_data());
    for (auto _ : state) {
        Result result = expression.evaluate(false);
        benchmark::DoNotOptimize(result.get_string().get_data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The engine alone has no per-evaluation text storage, so its string
// functions write into per-call data: fine on one thread, which is all
// this measures.
void direct_text_silent(benchmark::State& state) {
    DirectExpression expression(KSeExpr::ExprType().String().Varying(), s_text_text);
    if (!expression.isValid()) state.SkipWithError("invalid");
    const KSeExpr::VarBlockCreator creator;
    for (auto _ : state) {
        KSeExpr::VarBlock block = creator.create(true);
        // Copies the characters while the block is alive, as the bridge side also ends up with a
        // string of its own.
        std::string copy(expression.evalStr(&block));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void plain_text(benchmark::State& state) {
    DirectExpression expression(KSeExpr::ExprType().String().Varying(), s_text_text);
    if (!expression.isValid()) state.SkipWithError("invalid");
    for (auto _ : state) {
        std::string copy(expression.evalStr());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(bridge_numeric_silent);
BENCHMARK(direct_numeric_silent);
BENCHMARK(plain_numeric);
BENCHMARK(bridge_numeric_notify);
BENCHMARK(direct_numeric_notify);
BENCHMARK(bridge_text_silent);
BENCHMARK(direct_text_silent);
BENCHMARK(plain_text);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Comes after the argument check, so the early return has nothing to undo, and before any
    // benchmark builds an expression, on the direct side as well.
    IExpression::initialize();
    bench_report::RatioReporter reporter("qd_expr");
    // Pairs names that differ only in the prefix, such as bridge_text_silent with
    // direct_text_silent. The plain_ benchmarks don't fit that rule and are paired by name below.
    reporter.add_token_pairs("bridge_", "direct_");
    reporter.add_pair("numeric_silent_vs_plain", "bridge_numeric_silent", "plain_numeric");
    reporter.add_pair("text_silent_vs_plain", "bridge_text_silent", "plain_text");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    // By now the expressions are gone, since each was a local of its benchmark function.
    IExpression::uninitialize();
    return 0;
}
