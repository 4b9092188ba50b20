#pragma once
// Functions that an expression's deriving class offers to its text: argument
// counts, a type check when the text is prepared, and the value of one call.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_expr/expression.h"

// Base of a function's per-call data.
struct UserData {
    virtual ~UserData() = default;
};

// One argument as the text was prepared: its type, its literal values (the
// number of a number literal, the three components of a vector literal made
// of number literals, zeros for any other vector literal) and its literal text.
class Operand {
public:
    Operand() = default;
    Operand(const Operand&) = default;
    Operand(Operand&&) noexcept = default;
    Operand& operator=(const Operand&) = default;
    Operand& operator=(Operand&&) noexcept = default;
    ~Operand() = default;

    const VariableType& get_type() const { return m_type; }
    const CoreVector<double>& get_values() const { return m_values; }
    const CoreString& get_string() const { return m_string; }
    void set_type(const VariableType& type) { m_type = type; }
    CoreVector<double>& get_values() { return m_values; }
    void set_string(const CoreString& text) { m_string = text; }

private:
    VariableType m_type;
    CoreVector<double> m_values;
    CoreString m_string;
};

// The call being evaluated. Indices count the call's arguments from 0.
class Arguments {
public:
    explicit Arguments(void* handle) : m_handle(handle) {}
    Arguments(const Arguments&) = default;
    Arguments& operator=(const Arguments&) = default;

    int get_count() const;
    // The first component of a numeric argument; 0 for any other.
    double get_double(int i) const;
    // Truncated toward zero, clamped to the int range (NaN gives 0).
    int get_int(int i) const;
    // The text of a string argument; "" for any other.
    const char* get_string(int i) const;
    // The data that the function's get_user_data gave for this call.
    UserData* get_user_data() const;
    // Writes past the call's dimension are ignored.
    void write_result(double value, unsigned int index);
    void write_result(double* values, int count);
    // text must stay valid after the call returns (keep it in the UserData).
    void write_result(const char* text);

private:
    void* m_handle;
};

class IFunction {
public:
    // A negative maximum sets no upper bound.
    IFunction(int min_arg_count, int max_arg_count) : m_min_arg_count(min_arg_count), m_max_arg_count(max_arg_count) {}
    IFunction(const IFunction&) = default;
    IFunction& operator=(const IFunction&) = default;
    virtual ~IFunction() {}

    int get_min_arg_count() const { return m_min_arg_count; }
    int get_max_arg_count() const { return m_max_arg_count; }

    // A new per-call data object or null; the bridge owns it.
    virtual UserData* get_user_data() const { return nullptr; }
    // The type of the call's value, or a TYPE_ERROR type to refuse the
    // arguments (add a message with IExpression::add_error first).
    virtual VariableType get_result_type(const CoreVector<Operand>& operands) = 0;
    virtual void evaluate(Arguments& args) = 0;

private:
    int32_t m_min_arg_count;
    int32_t m_max_arg_count;
};
