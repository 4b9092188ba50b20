/*
 * Stores evaluation results and drives the expression engine on behalf of IExpression. A Result
 * keeps a small payload in its own room and lets its vector or string view it, so each path that
 * ends or replaces a payload must first detach that view. IExpression passes a text to the engine,
 * prepares it, and copies what the engine returns into a Result before the evaluation frame goes
 * away. Evaluation either notifies the deriving class or runs silently on the frame's own block.
 */
#include "qd_expr/expression.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <KSeExpr/VarBlock.h>

#include "qd_expr/private/expression_builtins.h"
#include "qd_expr/private/se_expr_engine.h"

// ---------------------------------------------------------------- Result

void Result::RoomVector::view(double* values, const unsigned int& count)
{
    m_data = values;
    m_count = count;
    m_capacity = count;
}

// The address tells the two cases apart: storage that is not the room is owned, and stays in place
// for the destructor to free.
void Result::RoomVector::drop_view(const void* room)
{
    if (m_data != room) return;
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// A string of capacity 0 frees nothing; the text ends with its zero byte in
// the room.
void Result::RoomString::view(const char* text, const unsigned int& length)
{
    m_data = text;
    m_length = length;
}

void Result::RoomString::drop_view(const void* room)
{
    if (m_data != room) return;
    m_data = s_empty;
    m_length = 0;
}

Result::Result(const CoreString& text) : m_type(TYPE_NONE)
{
    set_text(text.get_data(), text.get_length());
}

// Null becomes an empty string, so the result has type string and not none.
Result::Result(const char* text) : m_type(TYPE_NONE)
{
    if (text == nullptr) text = "";
    set_text(text, static_cast<unsigned int>(std::strlen(text)));
}

Result::Result(const CoreVector<double>& values) : m_type(TYPE_NONE)
{
    set_values(values.get_data(), values.get_count());
}

// A null pointer or a count of 0 or less gives an empty vector, which still has type vector.
Result::Result(const double* values, const int& count) : m_type(TYPE_NONE)
{
    set_values(values, values != nullptr && count > 0 ? static_cast<unsigned int>(count) : 0u);
}

Result::Result(const double& value) : m_type(TYPE_NONE)
{
    set_values(&value, 1);
}

Result::Result(const Result& other) : m_type(TYPE_NONE)
{
    copy_from(other);
}

Result::Result(Result&& other) noexcept : m_type(TYPE_NONE)
{
    move_from(other);
}

// The old payload is released first because the copy constructs a new object in the same union.
// Assigning to itself must be skipped, since the release would destroy the source.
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

const CoreVector<double>& Result::get_empty_vector()
{
    static const CoreVector<double> s_empty;
    return s_empty;
}

// Needs a result without a live payload, because the vector is constructed straight into the
// union. A ninth double no longer fits the 64 bytes and sends all of them to the vector's own
// storage.
void Result::set_values(const double* values, const unsigned int& count)
{
    new (&m_vector) RoomVector();
    m_type = TYPE_VECTOR;
    if (count <= sizeof(m_room.m_values) / sizeof(double)) {
        // One double at a time: the engine has just stored them that way.
        for (unsigned int i = 0; i < count; ++i) m_room.m_values[i] = values[i];
        m_vector.view(m_room.m_values, count);
    } else {
        m_vector.add_array(values, count);
    }
}

void Result::set_text(const char* text, const unsigned int& length)
{
    new (&m_string) RoomString();
    m_type = TYPE_STRING;
    // Strictly less, to leave a byte for the terminating zero: 63 characters fit, 64 go to the
    // string's own storage.
    if (length < sizeof(m_room.m_text)) {
        std::memcpy(m_room.m_text, text, length);
        m_room.m_text[length] = '\0';
        m_string.view(m_room.m_text, length);
    } else {
        m_string.append(text, length);
    }
}

void Result::release()
{
    if (m_type == TYPE_STRING) {
        // Must precede the destructor, which would otherwise treat the room as storage to free.
        m_string.drop_view(&m_room);
        m_string.~RoomString();
    } else if (m_type == TYPE_VECTOR) {
        m_vector.drop_view(&m_room);
        m_vector.~RoomVector();
    }
    m_type = TYPE_NONE;
}

// Goes through the setters so that a small payload ends up viewing this result's room, not the
// other's. Copying a result of type none leaves this one as it was.
void Result::copy_from(const Result& other)
{
    if (other.m_type == TYPE_STRING) set_text(other.m_string.get_data(), other.m_string.get_length());
    else if (other.m_type == TYPE_VECTOR) set_values(other.m_vector.get_data(), other.m_vector.get_count());
}

// Taking over a view would leave a pointer into the other object's room. The copy made instead
// always fits this room, so it allocates nothing.
void Result::move_from(Result& other)
{
    // A payload in the other's room is copied; owned storage changes hands.
    const bool in_room = (other.m_type == TYPE_STRING && other.m_string.get_data() == other.m_room.m_text) ||
                         (other.m_type == TYPE_VECTOR && other.m_vector.get_data() == other.m_room.m_values);
    if (in_room) copy_from(other);
    else if (other.m_type == TYPE_STRING) new (&m_string) RoomString(std::move(other.m_string));
    else if (other.m_type == TYPE_VECTOR) new (&m_vector) RoomVector(std::move(other.m_vector));
    // The other result keeps its type, so its own release still destroys the moved-from object.
    m_type = other.m_type;
}

// ---------------------------------------------------------------- IExpression

IExpression::IExpression() : m_engine(new SeExprExpression(*this)), m_activated(true) {}

IExpression::~IExpression()
{
    delete m_engine;
}

// An old text is dropped and on_reset called before the new one goes in. The wanted return type is
// set before prepare, which checks the text. A failure is not reported here; is_valid and
// get_error tell of it.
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

// Without a text there is nothing to drop, and on_reset is not called.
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

namespace {

// The notifying evaluation. Its one named result is built in place and
// returned in place, so no copy of it is made.
Result evaluate_and_notify(IExpression& owner, const SeExprExpression& engine, const bool& numeric,
                           const int& dimension)
{
    // The frame ends with this lambda, after the engine's values have been copied into the result.
    // The hooks below therefore run outside the frame and read the copy.
    Result result = [&] {
        EvaluationFrame frame(false);
        if (numeric) return Result(engine.evalFP(nullptr), dimension);
        return Result(engine.evalStr(nullptr));
    }();
    if (numeric) {
        const CoreVector<double>& values = result.get_vector();
        // An empty vector reaches the hook as null with count 0.
        owner.on_evaluate_numerical(values.is_empty() ? nullptr : values.get_data(),
                                    static_cast<int>(values.get_count()));
    } else {
        owner.on_evaluate_string(result.get_string().get_data());
    }
    return result;
}

}  // namespace

// Gives an empty result when the expression is deactivated, does not compile or yields no value.
Result IExpression::evaluate(bool notify)
{
    if (!m_activated || !m_engine->prepare()) return Result();
    const VariableType::Type& kind = m_engine->get_result_kind();
    if (kind == VariableType::TYPE_NONE) return Result();
    const bool numeric = kind == VariableType::TYPE_NUMERIC;
    const int& dimension = m_engine->get_result_dimension();
    if (notify) return evaluate_and_notify(*this, *m_engine, numeric, dimension);
    // The frame's block: the interpreter works on copies of its values.
    EvaluationFrame frame(true);
    KSeExpr::VarBlock& block = frame.get_block();
    // The result is built before the frame is destroyed, so text held by the frame is copied in
    // time.
    if (numeric) return Result(m_engine->evalFP(&block), dimension);
    return Result(m_engine->evalStr(&block));
}

void IExpression::add_error(const CoreString& message, int start, int end)
{
    m_engine->addError(KSeExpr::ErrorCode::Unknown, {std::string(message.get_data(), message.get_length())}, start,
                       end);
}

// Empty when no text is set. Otherwise it prepares first, so the errors belong to the current
// text.
CoreString IExpression::get_error() const
{
    if (!is_set() || m_engine->prepare()) return CoreString();
    return m_engine->compose_errors();
}

const char* IExpression::get_seexpr_expression() const
{
    return m_engine->getExpr().c_str();
}

// The added functions are registered after init, so they go into the table it has set up.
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
