#pragma once
// Expressions: a text in the expression language, compiled once and evaluated
// to a vector of doubles, a string or nothing. Names used by the text are
// resolved through the deriving class (create_variable, create_function).
// The engine's own types never appear here.

#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class IFunction;
class SeExprExpression;

// Type of a value: kind, dimension (components of a numeric value, 1 for a
// string) and lifetime. The numbering matches the engine's type.
class VariableType {
public:
    enum Type : int32_t { TYPE_ERROR = 0, TYPE_NUMERIC = 1, TYPE_STRING = 2, TYPE_NONE = 3 };
    enum Lifetime : int32_t { LIFETIME_ERROR = 0, LIFETIME_VARYING = 1, LIFETIME_UNIFORM = 2, LIFETIME_CONSTANT = 3 };

    VariableType() : m_type(TYPE_ERROR), m_dimension(1), m_lifetime(LIFETIME_ERROR) {}
    VariableType(const Type& type, const int& dimension, const Lifetime& lifetime)
        : m_type(type), m_dimension(dimension), m_lifetime(lifetime) {}
    VariableType(const VariableType&) = default;
    VariableType(VariableType&&) = default;
    VariableType& operator=(const VariableType&) = default;
    VariableType& operator=(VariableType&&) = default;

    const Type& get_type() const { return m_type; }
    const int32_t& get_dimension() const { return m_dimension; }
    const Lifetime& get_lifetime() const { return m_lifetime; }
    void set_type(const Type& type) { m_type = type; }
    void set_dimension(const int& dimension) { m_dimension = dimension; }
    void set_lifetime(const Lifetime& lifetime) { m_lifetime = lifetime; }

    bool operator==(const VariableType& other) const {
        return m_type == other.m_type && m_dimension == other.m_dimension && m_lifetime == other.m_lifetime;
    }
    bool operator!=(const VariableType& other) const { return !(*this == other); }

private:
    Type m_type;
    int32_t m_dimension;
    Lifetime m_lifetime;
};

// The value of an evaluation: a string, a vector of doubles, or nothing.
// Up to 8 doubles or a text of up to 63 bytes live in the result itself, so
// an evaluation allocates nothing for them.
class Result {
public:
    enum Type : int32_t { TYPE_STRING = 0, TYPE_VECTOR = 1, TYPE_NONE = 2 };

    Result() : m_type(TYPE_NONE) {}
    Result(const CoreString& text);
    Result(const char* text);
    Result(const CoreVector<double>& values);
    Result(const double* values, const int& count);
    Result(const double& value);
    Result(const Result& other);
    Result(Result&& other) noexcept;
    ~Result()
    {
        if (m_type != TYPE_NONE) release();
    }

    Result& operator=(const Result& other);
    Result& operator=(Result&& other) noexcept;

    const Type& get_type() const { return m_type; }
    // Read get_type() first: the payload that is not live reads as empty.
    const CoreVector<double>& get_vector() const { return m_type == TYPE_VECTOR ? m_vector : get_empty_vector(); }
    const CoreString& get_string() const
    {
        return m_type == TYPE_STRING ? m_string : CoreString::get_null_string();
    }

private:
    static constexpr unsigned int s_room = 64;

    // A vector or text that may view the result's room instead of owning
    // storage; it is only ever handed out read-only.
    class RoomVector : public CoreVector<double> {
    public:
        void view(double* values, const unsigned int& count);
        // Forgets viewed storage, so the vector's destructor frees nothing.
        void drop_view(const void* room);
    };
    class RoomString : public CoreString {
    public:
        void view(const char* text, const unsigned int& length);
        void drop_view(const void* room);
    };

    static const CoreVector<double>& get_empty_vector();
    void release();
    void copy_from(const Result& other);
    void move_from(Result& other);
    void set_values(const double* values, const unsigned int& count);
    void set_text(const char* text, const unsigned int& length);

    union {
        RoomString m_string;
        RoomVector m_vector;
    };
    union {
        double m_values[s_room / sizeof(double)];
        char m_text[s_room];
    } m_room;
    Type m_type;
};

// A named value that a text reads. A subclass implements the evaluation that
// matches its type and leaves the other empty.
class IVariable {
public:
    IVariable() = default;
    IVariable(const VariableType& type) : m_type(type) {}
    IVariable(const IVariable&) = default;
    IVariable& operator=(const IVariable&) = default;
    virtual ~IVariable() = default;

    // *result must stay valid until the next evaluation of this variable.
    virtual void evaluate_string(const char** result) = 0;
    // Writes as many doubles as the dimension of the type.
    virtual void evaluate_numerical(double* result) = 0;

    const VariableType& get_type() const { return m_type; }
    unsigned long long get_memory_size() const { return sizeof(VariableType); }

private:
    VariableType m_type;
};

class IExpression {
public:
    IExpression();
    virtual ~IExpression();
    IExpression(const IExpression&) = delete;
    IExpression& operator=(const IExpression&) = delete;

    // Hooks of the deriving class.
    virtual VariableType get_return_type() = 0;
    // A new object for a name of the text, or null; the expression owns it.
    virtual IVariable* create_variable(const CoreString& name) = 0;
    // A new function object, or null to let the global function table answer;
    // the expression owns it.
    virtual IFunction* create_function(const CoreString& name) = 0;
    // The compiled text and every created object were dropped.
    virtual void on_reset(bool value) = 0;
    virtual void on_evaluate_numerical(const double* values, int count) = 0;
    virtual void on_evaluate_string(const char* text) = 0;

    // Drops a non-empty text with every created object, then calls on_reset.
    void reset(bool value);
    void activate() { m_activated = true; }
    void deactivate() { m_activated = false; }
    bool is_activated() const { return m_activated; }
    bool is_set() const;
    bool is_valid() const;
    // notify true hands the result to on_evaluate_*; false evaluates on a
    // private block and may run on several threads at once.
    Result evaluate(bool notify);

    // Positions are offsets in the text, -1 when there is none.
    void add_error(const CoreString& message, int start, int end);
    // Every error of the last preparation with its line and column; empty
    // when the text compiled.
    CoreString get_error() const;

    // Sets up the global function table with the added functions. Called
    // once, before any expression is created.
    static void initialize();
    static void uninitialize();

protected:
    // A text longer than 65535 bytes, or nested more than 1000 levels deep
    // (each operator of "1+1+...+1" is a level), is refused: it is not
    // valid and get_error says which bound it passed.
    void set_expression_impl(const CoreString& text);
    const char* get_seexpr_expression() const;
    // Appends (does not clear) the names of the global function table.
    static void get_function_names(CoreVector<CoreString>& names);

private:
    SeExprExpression* m_engine;
    bool m_activated;
};
