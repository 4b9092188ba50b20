// Prepares and evaluates an expression text from arbitrary bytes: the first
// byte picks the return type ('s' a string, '3' three numbers, anything else
// one number), the rest is the text. Variables, a framework function of each
// kind and the added functions are all within reach. An invalid text must
// explain itself and evaluate to nothing; a valid one must give a value of
// its kind, on both the silent and the notifying path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_quiet.h"
#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"

// The engine's own faults are not what this target looks for: several of its
// functions (curve, for one) never free their per-call data, which would
// make the fuzzer scan the heap after nearly every input (a tenth of the
// speed) only to find the engine's leak, and it frees the text of a string
// sum with delete, not delete[]. The bridge's leaks are its tests' to find.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0:detect_leaks=0"; }

namespace {

const double s_x[3] = {1.0, -2.5, 3.0};
const double s_v = 0.75;

class FuzzVariable : public IVariable {
public:
    FuzzVariable(const VariableType& type, const double* values, const char* text)
        : IVariable(type), m_values(values), m_text(text) {}
    void evaluate_string(const char** result) override { *result = m_text; }
    void evaluate_numerical(double* result) override {
        for (int i = 0; i < get_type().get_dimension(); ++i) result[i] = m_values[i];
    }

private:
    const double* m_values;
    const char* m_text;
};

struct TextData : public UserData {
    CoreString m_text;
};

// tag(any...) gives "<first string argument>"; scale(n, any...) gives the
// first number times the argument count. Both accept any arguments, so the
// fuzzer reaches every Arguments accessor with every kind.
class FuzzFunction : public IFunction {
public:
    explicit FuzzFunction(const bool& text) : IFunction(1, 8), m_text(text) {}
    UserData* get_user_data() const override { return m_text ? new TextData() : nullptr; }
    VariableType get_result_type(const CoreVector<Operand>& operands) override {
        for (const Operand& operand : operands)
            if (operand.get_type().get_type() == VariableType::TYPE_ERROR) return VariableType();
        return m_text ? VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING)
                      : VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING);
    }
    void evaluate(Arguments& args) override {
        if (!m_text) {
            args.write_result(args.get_double(0) * args.get_count() + args.get_int(args.get_count() - 1), 0);
            return;
        }
        auto* data = static_cast<TextData*>(args.get_user_data());
        if (data == nullptr) std::abort();
        data->m_text = "<";
        data->m_text += args.get_string(0);
        data->m_text += ">";
        args.write_result(data->m_text.get_data());
    }

private:
    bool m_text;
};

class FuzzExpression : public IExpression {
public:
    explicit FuzzExpression(const VariableType& type) : m_type(type) {}
    void set(const std::string& text) { set_expression_impl(CoreString(text.data(), static_cast<int>(text.size()))); }

    VariableType get_return_type() override { return m_type; }
    IVariable* create_variable(const CoreString& name) override {
        const auto lifetime = VariableType::LIFETIME_VARYING;
        if (name == "x") return new FuzzVariable(VariableType(VariableType::TYPE_NUMERIC, 3, lifetime), s_x, "");
        if (name == "v") return new FuzzVariable(VariableType(VariableType::TYPE_NUMERIC, 1, lifetime), &s_v, "");
        if (name == "name") return new FuzzVariable(VariableType(VariableType::TYPE_STRING, 1, lifetime), nullptr, "shot");
        return nullptr;
    }
    IFunction* create_function(const CoreString& name) override {
        if (name == "tag") return new FuzzFunction(true);
        if (name == "scale") return new FuzzFunction(false);
        return nullptr;
    }
    void on_reset(bool) override {}
    void on_evaluate_numerical(const double* values, int count) override {
        if (count > 0 && values == nullptr) std::abort();
        m_count = count;
    }
    void on_evaluate_string(const char* text) override {
        if (text == nullptr) std::abort();
        m_length = std::strlen(text);
    }

private:
    VariableType m_type;
    int m_count = 0;
    size_t m_length = 0;
};

// A result of the expected kind (a valid text may still give nothing when
// the engine's type is neither numbers nor text).
void check(const Result& result, const VariableType& type)
{
    if (result.get_type() == Result::TYPE_NONE) return;
    if (type.get_type() == VariableType::TYPE_STRING) {
        if (result.get_type() != Result::TYPE_STRING) std::abort();
        (void)std::strlen(result.get_string().get_data());
        return;
    }
    if (result.get_type() != Result::TYPE_VECTOR) std::abort();
    if (result.get_vector().get_count() > 16) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = [] {
        // Info admitted, so log_info formats its line.
        core_log_quiet(CoreLogHandler::LEVEL_INFO);
        IExpression::initialize();
        return true;
    }();
    (void)initialized;
    if (size == 0) return 0;

    const auto lifetime = VariableType::LIFETIME_VARYING;
    const VariableType type = data[0] == 's'   ? VariableType(VariableType::TYPE_STRING, 1, lifetime)
                              : data[0] == '3' ? VariableType(VariableType::TYPE_NUMERIC, 3, lifetime)
                                               : VariableType(VariableType::TYPE_NUMERIC, 1, lifetime);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    FuzzExpression expression(type);
    expression.set(text);
    if (!expression.is_set()) return 0;
    const bool valid = expression.is_valid();
    const Result silent = expression.evaluate(false);
    if (!valid) {
        if (silent.get_type() != Result::TYPE_NONE || expression.get_error().is_empty()) std::abort();
        return 0;
    }
    if (!expression.get_error().is_empty()) std::abort();
    check(silent, type);
    check(expression.evaluate(true), type);
    // Once more after a reset, as an owner that reloads its text does.
    expression.reset(false);
    expression.set(text);
    check(expression.evaluate(false), type);
    return 0;
}
