#include "qd_expr/expression.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <KSeExpr/VarBlock.h>

#include "qd_expr/private/expression_builtins.h"
#include "qd_expr/private/se_expr_engine.h"

// ---------------------------------------------------------------- Result

Result::Result(const CoreString& text) : m_type(TYPE_STRING)
{
    new (&m_string) CoreString(text);
}

Result::Result(const char* text) : m_type(TYPE_STRING)
{
    new (&m_string) CoreString(text ? text : "");
}

Result::Result(const CoreVector<double>& values) : m_type(TYPE_VECTOR)
{
    new (&m_vector) CoreVector<double>(values);
}

Result::Result(const double* values, const int& count) : m_type(TYPE_VECTOR)
{
    new (&m_vector) CoreVector<double>();
    if (values != nullptr && count > 0) m_vector.add_array(values, static_cast<unsigned int>(count));
}

Result::Result(const double& value) : m_type(TYPE_VECTOR)
{
    new (&m_vector) CoreVector<double>();
    m_vector.add(value);
}

Result::Result(const Result& other) : m_type(TYPE_NONE)
{
    copy_from(other);
}

Result::Result(Result&& other) noexcept : m_type(TYPE_NONE)
{
    move_from(other);
}

Result::~Result()
{
    release();
}

Result& Result::operator=(const Result& other)
{
    if (this != &other) {
        release();
        copy_from(other);
    }
    return *this;
}

Result& Result::operator=(Result&& other) noexcept
{
    if (this != &other) {
        release();
        move_from(other);
    }
    return *this;
}

const CoreVector<double>& Result::get_vector() const
{
    static const CoreVector<double> s_empty;
    return m_type == TYPE_VECTOR ? m_vector : s_empty;
}

const CoreString& Result::get_string() const
{
    return m_type == TYPE_STRING ? m_string : CoreString::get_null_string();
}

void Result::release()
{
    if (m_type == TYPE_STRING) m_string.~CoreString();
    else if (m_type == TYPE_VECTOR) m_vector.~CoreVector<double>();
    m_type = TYPE_NONE;
}

void Result::copy_from(const Result& other)
{
    if (other.m_type == TYPE_STRING) new (&m_string) CoreString(other.m_string);
    else if (other.m_type == TYPE_VECTOR) new (&m_vector) CoreVector<double>(other.m_vector);
    m_type = other.m_type;
}

void Result::move_from(Result& other)
{
    if (other.m_type == TYPE_STRING) new (&m_string) CoreString(std::move(other.m_string));
    else if (other.m_type == TYPE_VECTOR) new (&m_vector) CoreVector<double>(std::move(other.m_vector));
    m_type = other.m_type;
}

// ---------------------------------------------------------------- IExpression

IExpression::IExpression() : m_engine(new SeExprExpression(*this)), m_activated(true) {}

IExpression::~IExpression()
{
    delete m_engine;
}

void IExpression::set_expression_impl(const CoreString& text)
{
    if (is_set()) {
        m_engine->clear();
        on_reset(false);
    }
    m_engine->setDesiredReturnType(to_engine_type(get_return_type()));
    m_engine->set_text(std::string(text.get_data(), text.get_length()));
    m_engine->prepare();
}

void IExpression::reset(bool value)
{
    if (!is_set()) return;
    m_engine->clear();
    on_reset(value);
}

bool IExpression::is_set() const
{
    return !m_engine->getExpr().empty();
}

bool IExpression::is_valid() const
{
    return m_engine->prepare();
}

Result IExpression::evaluate(bool notify)
{
    if (!m_activated) return Result();
    if (!m_engine->prepare()) return Result();
    const KSeExpr::ExprType& type = m_engine->returnType();
    if (!type.isFP() && !type.isString()) return Result();

    if (!notify) {
        // A private block: the interpreter works on copies of its values.
        static const KSeExpr::VarBlockCreator s_block_creator;
        KSeExpr::VarBlock block = s_block_creator.create(true);
        EvaluationFrame frame(true);
        if (type.isFP()) return Result(m_engine->evalFP(&block), type.dim());
        return Result(m_engine->evalStr(&block));
    }
    Result result = [&] {
        EvaluationFrame frame(false);
        if (type.isFP()) return Result(m_engine->evalFP(nullptr), type.dim());
        return Result(m_engine->evalStr(nullptr));
    }();
    if (result.get_type() == Result::TYPE_VECTOR) {
        const CoreVector<double>& values = result.get_vector();
        on_evaluate_numerical(values.is_empty() ? nullptr : values.get_data(), static_cast<int>(values.get_count()));
    } else {
        on_evaluate_string(result.get_string().get_data());
    }
    return result;
}

void IExpression::add_error(const CoreString& message, int start, int end)
{
    m_engine->addError(KSeExpr::ErrorCode::Unknown, {std::string(message.get_data(), message.get_length())}, start,
                       end);
}

CoreString IExpression::get_error() const
{
    if (!is_set() || m_engine->prepare()) return CoreString();
    return m_engine->compose_errors();
}

const char* IExpression::get_seexpr_expression() const
{
    return m_engine->getExpr().c_str();
}

void IExpression::initialize()
{
    KSeExpr::ExprFunc::init();
    register_builtin_functions();
}

void IExpression::uninitialize()
{
    KSeExpr::ExprFunc::cleanup();
}

void IExpression::get_function_names(CoreVector<CoreString>& names)
{
    std::vector<std::string> engine_names;
    KSeExpr::ExprFunc::getFunctionNames(engine_names);
    for (const std::string& name : engine_names) names.add(CoreString(name.c_str(), static_cast<int>(name.size())));
}
