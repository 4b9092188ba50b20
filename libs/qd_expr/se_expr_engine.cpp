/*
 * Connects the framework's variables, functions and types to the KSeExpr engine. A text enters
 * through set_text; prepare_now then parses it, checks its size and depth, lets the engine bind
 * names through resolveVar and resolveFunc, and keeps the kind and dimension of the value. Objects
 * made while binding belong to the expression and must outlive the parse tree that refers to them.
 * Silent evaluations take their block, texts and user data from thread-local frames, one level per
 * nesting. After a failed preparation, compose_errors turns the engine's error codes into lines of
 * text.
 */
#include "qd_expr/private/se_expr_engine.h"

#include <cmath>
#include <deque>
#include <limits>

using KSeExpr::ExprType;

// ---------------------------------------------------------------- types

bool is_engine_compatible(const VariableType& type)
{
    // Compared as plain integers, because a value cast from a number may match no enumerator. The
    // range tests rely on the error values coming first in both enums and on TYPE_NONE and
    // LIFETIME_CONSTANT coming last.
    const int kind = type.get_type();
    const int lifetime = type.get_lifetime();
    if (kind < VariableType::TYPE_ERROR || kind > VariableType::TYPE_NONE) return false;
    if (lifetime < VariableType::LIFETIME_ERROR || lifetime > VariableType::LIFETIME_CONSTANT) return false;
    if (kind == VariableType::TYPE_NUMERIC)
        return type.get_dimension() >= 1 && type.get_dimension() <= SE_EXPR_MAX_DIMENSION;
    // The dimension of a string or of none is not looked at, as to_engine_type replaces it with 1.
    return true;
}

ExprType to_engine_type(const VariableType& type)
{
    int lifetime = type.get_lifetime();
    if (lifetime < VariableType::LIFETIME_ERROR || lifetime > VariableType::LIFETIME_CONSTANT)
        lifetime = VariableType::LIFETIME_ERROR;
    // Cast by number, so the lifetimes of both enums must keep the same numbering.
    const auto engine_lifetime = static_cast<ExprType::Lifetime>(lifetime);
    switch (type.get_type()) {
    case VariableType::TYPE_NUMERIC:
        if (type.get_dimension() >= 1 && type.get_dimension() <= SE_EXPR_MAX_DIMENSION)
            return ExprType(ExprType::tFP, type.get_dimension(), engine_lifetime);
        // A numeric type of dimension 0 or 17 ends here.
        return ExprType(ExprType::tERROR, 1, engine_lifetime);
    case VariableType::TYPE_STRING: return ExprType(ExprType::tSTRING, 1, engine_lifetime);
    case VariableType::TYPE_NONE: return ExprType(ExprType::tNONE, 1, engine_lifetime);
    default: return ExprType(ExprType::tERROR, 1, engine_lifetime);
    }
}

VariableType from_engine_type(const ExprType& type)
{
    // Kinds are cast by number here, while to_engine_type maps them case by case; a change in the
    // numbering of either Type enum would break this direction only.
    return VariableType(static_cast<VariableType::Type>(type.type()), type.dim(),
                        static_cast<VariableType::Lifetime>(type.lifetime()));
}

int clamp_to_int(const double& value)
{
    if (std::isnan(value)) return 0;
    // Both int limits are exact as doubles, and converting a double outside the int range is
    // undefined, so the ends are settled before the cast. 3e9 gives 2147483647, and -0.5 reaches
    // the cast and gives 0.
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

long long clamp_to_int64(const double& value)
{
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (value >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
    // -2^63 is exact too and is itself the smallest long long, so equality may take this branch.
    if (value <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

// ---------------------------------------------------------------- frames

[[gnu::tls_model("initial-exec")]] thread_local EvaluationFrame* EvaluationFrame::s_current = nullptr;
// Counts the active frames on this thread, so the outermost silent evaluation has level 0. An
// inactive frame hides the current frame but leaves the count alone: silent, then preparing, then
// silent again gives the inner evaluation level 1, and the outer one's block and texts stay
// untouched.
[[gnu::tls_model("initial-exec")]] thread_local unsigned int EvaluationFrame::s_silent_level = 0;

namespace {

// What silent evaluations at one level of nesting keep on a thread. A deque
// of texts: a further text is added without moving the ones in use.
struct FrameLevel {
    FrameLevel() : block(creator().create(true)) {}
    // The bridge binds no variables through blocks: an empty creator.
    static const KSeExpr::VarBlockCreator& creator()
    {
        static const KSeExpr::VarBlockCreator s_creator;
        return s_creator;
    }

    KSeExpr::VarBlock block;
    std::deque<CoreString> texts;
    // Texts below this index are handed out; those from it on are free for reuse.
    size_t texts_used = 0;
};

using FrameLevels = std::vector<std::unique_ptr<FrameLevel>>;

// The levels of this thread. The pointer has no initialiser to run, so the
// evaluations read it straight; the owner below is made on first use and
// frees the levels when the thread ends.
[[gnu::tls_model("initial-exec")]] thread_local FrameLevels* t_levels = nullptr;

struct LevelsOwner {
    // This body runs before the levels member is destroyed, so the pointer is already null when
    // the levels go.
    ~LevelsOwner() { t_levels = nullptr; }
    FrameLevels levels;
};

// Makes all missing levels up to the one asked for: level 2 on a fresh thread adds levels 0, 1 and
// 2.
FrameLevel& frame_level(const unsigned int& level)
{
    if (t_levels == nullptr) {
        static thread_local LevelsOwner s_owner;
        t_levels = &s_owner.levels;
    }
    // Each level has a place of its own: adding one moves none in use.
    while (t_levels->size() <= level) t_levels->push_back(std::make_unique<FrameLevel>());
    return *(*t_levels)[level];
}

}  // namespace

// For an active frame only: an inactive one has m_level 0 and would reach the outermost
// evaluation's block. The same holds for new_text.
KSeExpr::VarBlock& EvaluationFrame::get_block()
{
    KSeExpr::VarBlock& block = frame_level(m_level).block;
    // The block is reused from one evaluation to the next, so its index is set back at each
    // hand-out.
    block.indirectIndex = 0;
    return block;
}

CoreString& EvaluationFrame::new_text()
{
    FrameLevel& level = frame_level(m_level);
    // Grows only when every stored text is in use; after release_texts the count is 0 and the
    // first text is handed out again.
    if (level.texts_used == level.texts.size()) level.texts.emplace_back();
    CoreString& text = level.texts[level.texts_used++];
    // Releasing keeps the old characters, so they are removed here.
    text.clear();
    // Lets the destructor skip the level lookup when the frame took no text.
    m_texts_used = true;
    return text;
}

// Runs as the frame ends. The next evaluation at this level overwrites these texts, so a result
// that points into one must be copied before then.
void EvaluationFrame::release_texts()
{
    // Storage is kept for texts of ordinary size only.
    FrameLevel& level = frame_level(m_level);
    for (size_t i = 0; i < level.texts_used; ++i)
        if (level.texts[i].get_capacity() > 4096) level.texts[i] = CoreString();
    level.texts_used = 0;
}

UserData* EvaluationFrame::get_user_data(const WrappedUserData& call)
{
    // Calls are told apart by the address of their wrapped data, so two calls of one function in a
    // text get separate objects.
    for (auto& entry : m_user_data)
        if (entry.first == &call) return entry.second.get();
    UserData* data = call.get_function() ? call.get_function()->get_user_data() : nullptr;
    // A null is recorded as well, so a function without user data is asked once per call and
    // evaluation. The frame owns the object and frees it when it ends.
    m_user_data.emplace_back(&call, std::unique_ptr<UserData>(data));
    return data;
}

// ---------------------------------------------------------------- variables

SeExprVariable::SeExprVariable(IVariable* variable) : ExprVarRef(to_engine_type(variable->get_type())), m_variable(variable) {}

SeExprVariable::~SeExprVariable()
{
    // The wrapper owns the variable that create_variable returned.
    delete m_variable;
}

void SeExprVariable::eval(double* result)
{
    // The variable writes straight into the engine's buffer. Its type was read once, in the
    // constructor, so it must not write more components than it declared then.
    m_variable->evaluate_numerical(result);
}

void SeExprVariable::eval(const char** result)
{
    *result = "";
    m_variable->evaluate_string(result);
    // The preset covers a variable that writes nothing, and this test covers one that writes null;
    // either way the engine reads a valid empty string.
    if (*result == nullptr) *result = "";
}

// ---------------------------------------------------------------- functions

WrappedUserData::WrappedUserData(UserData* user_data, const IFunction* function, const KSeExpr::ExprFuncNode* node)
    : Data(true), m_user_data(user_data), m_function(function), m_result_type(from_engine_type(node->type()))
{
    // Types are final only after prep, so this object must be made after it. The order matches the
    // argument indices, which argument_kind relies on.
    for (int i = 0; i < node->numChildren(); ++i) m_argument_types.add(from_engine_type(node->child(i)->type()));
}

WrappedUserData::~WrappedUserData()
{
    // m_function is not deleted here: it belongs to the SeExprFunction, which serves as the owner
    // for the call's whole life.
    delete m_user_data;
}

SeExprFunction::SeExprFunction(IFunction* function) : ExprFuncSimple(true), m_function(function) {}

SeExprFunction::~SeExprFunction()
{
    delete m_function;
}

// Prepares the children first, because their types are known only then, and describes each as an
// Operand for the function to judge. The loop goes on after a failed argument, so one pass reports
// the errors of all of them.
ExprType SeExprFunction::prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                              KSeExpr::ExprVarEnvBuilder& env_builder) const
{
    CoreVector<Operand> operands;
    bool arguments_valid = true;
    for (int i = 0; i < node->numChildren(); ++i) {
        Operand operand;
        KSeExpr::ExprNode* child = node->child(i);
        const ExprType type = child->prep(wanted_scalar, env_builder);
        if (type.isError()) arguments_valid = false;
        operand.set_type(from_engine_type(type));
        // Only literals carry values or text. A computed argument such as 1 + 2 matches none of
        // these node types and leaves both empty, so a function must check the count before it
        // reads a value.
        if (const auto* text = dynamic_cast<const KSeExpr::ExprStrNode*>(child)) {
            operand.set_string(text->str());
        } else if (const auto* number = dynamic_cast<const KSeExpr::ExprNumNode*>(child)) {
            operand.get_values().add(number->value());
        } else if (const auto* vector = dynamic_cast<const KSeExpr::ExprVecNode*>(child)) {
            // The engine reads three children; a shorter literal counts as
            // one with variable parts.
            if (vector->numChildren() >= 3) {
                const KSeExpr::Vec3d value = vector->value();
                for (int k = 0; k < 3; ++k) operand.get_values().add(value[k]);
            } else {
                // Keeps the count at three for a short vector literal too.
                for (int k = 0; k < 3; ++k) operand.get_values().add(0.0);
            }
        }
        operands.add(std::move(operand));
    }
    // Asked even when an argument failed, so the operands may include error types.
    const VariableType result = m_function->get_result_type(operands);
    // A refused argument has reported itself; whatever the function answers,
    // the call cannot be compiled with it.
    if (!arguments_valid) return ExprType().Error().Varying();
    // TYPE_ERROR counts as compatible: a function that refuses its arguments passes this test and
    // gets its error type from to_engine_type, without the message below. A numeric result of
    // dimension 20 gets the message.
    if (!is_engine_compatible(result)) {
        CoreString message("Function ");
        message += node->name();
        message += " gave an unusable result type (kind ";
        message += static_cast<int>(result.get_type());
        message += ", dimension ";
        message += static_cast<int>(result.get_dimension());
        message += ")";
        node->addError(KSeExpr::ErrorCode::Unknown, {message.get_data()});
        return ExprType().Error().Varying();
    }
    return to_engine_type(result);
}

KSeExpr::ExprFuncNode::Data* SeExprFunction::evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle) const
{
    // Every call gets wrapped data (with cleanup on) so Arguments can check
    // what it reads; the function's own UserData may still be null.
    return new WrappedUserData(m_function->get_user_data(), m_function, node);
}

void SeExprFunction::eval(ArgHandle args)
{
    // Points at this call's own copy of the handle, so a function must not keep the Arguments
    // object after evaluate returns.
    Arguments arguments(&args);
    m_function->evaluate(arguments);
}

// ---------------------------------------------------------------- expression

SeExprExpression::SeExprExpression(IExpression& owner) : Expression(Expression::UseInterpreter), m_owner(owner) {}

SeExprExpression::~SeExprExpression()
{
    // Has to happen here: the base class is destroyed after this class's members, and its parse
    // tree would still refer to objects that had lost their owner.
    clear();
}

KSeExpr::ExprVarRef* SeExprExpression::resolveVar(const std::string& name) const
{
    const CoreString key(name.c_str(), static_cast<int>(name.size()));
    // A name is wrapped once, so all its uses in the text share one IVariable.
    if (SeExprVariable* const* cached = m_variables.find(key)) return *cached;
    IVariable* variable = m_owner.create_variable(key);
    // Unknown names are not remembered; the owner is asked again at the next lookup.
    if (variable == nullptr) return nullptr;
    auto* wrapped = new SeExprVariable(variable);
    m_variables.add(key, wrapped);
    return wrapped;
}

// Unlike variables, functions are not shared by name: each lookup asks the owner for a new
// IFunction, and the wrapper takes ownership of it.
KSeExpr::ExprFunc* SeExprExpression::resolveFunc(const std::string& name) const
{
    const CoreString key(name.c_str(), static_cast<int>(name.size()));
    IFunction* function = m_owner.create_function(key);
    // Null sends the engine on to its global function table, so a name that the owner offers wins
    // over a global one.
    if (function == nullptr) return nullptr;
    auto* wrapped = new SeExprFunction(function);
    m_functions.add(wrapped);
    // The entry refers to the wrapper without owning it, so both are recorded for deletion.
    auto* entry = new KSeExpr::ExprFunc(*wrapped, function->get_min_arg_count(), function->get_max_arg_count());
    m_entries.add(entry);
    return entry;
}

void SeExprExpression::set_text(const std::string& text)
{
    // Makes the next prepare() parse again. Variables already created stay in the table and serve
    // the new text as well; only clear() deletes them.
    m_prepared = false;
    setExpr(text);
}

void SeExprExpression::clear()
{
    // The parse tree goes first: its nodes refer to the entries, variables
    // and functions deleted next.
    set_text("");
    delete_objects();
}

// The caller must have dropped the parse tree. Entries go before the functions they refer to.
void SeExprExpression::delete_objects()
{
    for (KSeExpr::ExprFunc* entry : m_entries) delete entry;
    m_entries.remove_all();
    for (SeExprFunction* function : m_functions) delete function;
    m_functions.remove_all();
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it) delete it.get_value();
    m_variables.remove_all();
}

bool SeExprExpression::prepare_now() const
{
    // A text prepared during another expression's silent evaluation must not
    // keep text that lives in that evaluation's frame.
    EvaluationFrame frame(false);
    // The order matters: the bounds check comes before isValid, which prepares the tree by
    // recursion, and the string check comes last because it reads the types that preparation set.
    // The first failure stops the chain.
    m_valid = within_bounds() && isValid() && strings_only_joined();
    m_result_kind = VariableType::TYPE_NONE;
    m_result_dimension = 0;
    if (m_valid) {
        const ExprType& type = returnType();
        if (type.isFP()) m_result_kind = VariableType::TYPE_NUMERIC;
        else if (type.isString()) m_result_kind = VariableType::TYPE_STRING;
        m_result_dimension = type.dim();
    }
    // Set after a failure too, so an invalid text is not parsed again until set_text changes it.
    m_prepared = true;
    return m_valid;
}

namespace {

// Deletes every node below root, leaves first, without recursion: the
// engine's own deletion of a tree too deep to prepare would recurse as deep.
void dismantle(KSeExpr::ExprNode* root)
{
    // Holds the nodes from root down to the current one, so depth costs heap memory instead of
    // stack. With children A and B, the subtree of B goes first and then that of A.
    std::vector<KSeExpr::ExprNode*> path{root};
    while (!path.empty()) {
        KSeExpr::ExprNode* node = path.back();
        if (node->numChildren() > 0) {
            path.push_back(node->child(static_cast<size_t>(node->numChildren() - 1)));
            continue;
        }
        // A leaf is removed through its parent, whose child count shrinks until it is a leaf
        // itself. Root has no parent in the path, so it stays, childless, for the engine to
        // delete.
        path.pop_back();
        // A node without children is deleted by its parent at no depth.
        if (!path.empty()) path.back()->removeLastChild();
    }
}

}  // namespace

bool SeExprExpression::within_bounds() const
{
    const std::string& text = getExpr();
    // A text of 65535 bytes passes and one of 65536 is refused, before any parsing. The error gets
    // position -1, which adds no line and column to the message.
    if (text.size() > SE_EXPR_MAX_TEXT_SIZE) {
        CoreString message("Expression too long: ");
        message += static_cast<unsigned long long>(text.size());
        message += " bytes, at most ";
        message += SE_EXPR_MAX_TEXT_SIZE;
        addError(KSeExpr::ErrorCode::Unknown, {message.get_data()}, -1, -1);
        return false;
    }
    // Parses only (its answer is not the parse's); a text that did not
    // parse has no tree, and its syntax error is the engine's to report.
    syntaxOK();
    if (_parseTree == nullptr) return true;
    // The parse tree is walked without recursion, for the reason above.
    std::vector<std::pair<const KSeExpr::ExprNode*, int>> pending{{_parseTree, 1}};
    while (!pending.empty()) {
        // Copied, not referenced: the next statement destroys the element.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        // Root counts as level 1, so a node at level 1000 passes and one at 1001 is refused.
        if (depth > SE_EXPR_MAX_DEPTH) {
            CoreString message("Expression nested too deeply: more than ");
            message += SE_EXPR_MAX_DEPTH;
            message += " levels";
            // The positions must be read before dismantle, which deletes this node with the rest
            // of the tree below the root.
            addError(KSeExpr::ErrorCode::Unknown, {message.get_data()}, node->startPos(), node->endPos());
            dismantle(_parseTree);
            return false;
        }
        for (int i = 0; i < node->numChildren(); ++i) pending.emplace_back(node->child(static_cast<size_t>(i)), depth + 1);
    }
    return true;
}

bool SeExprExpression::strings_only_joined() const
{
    // The engine gives two strings a product, a difference and the like of
    // string type but no text: a null that its own '+' and '==' then read.
    std::vector<const KSeExpr::ExprNode*> pending{_parseTree};
    while (!pending.empty()) {
        const KSeExpr::ExprNode* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        const auto* operation = dynamic_cast<const KSeExpr::ExprBinaryOpNode*>(node);
        // Relies on the types set by preparation. "a" + "b" passes, "a" * "b" is refused, and 2 *
        // 3 passes because its type is not a string.
        if (operation != nullptr && operation->_op != '+' && operation->type().isString()) {
            CoreString message("Operator ");
            message += operation->_op;
            message += " does not apply to strings (only + joins them)";
            addError(KSeExpr::ErrorCode::Unknown, {message.get_data()}, node->startPos(), node->endPos());
            return false;
        }
        for (int i = 0; i < node->numChildren(); ++i) pending.push_back(node->child(static_cast<size_t>(i)));
    }
    return true;
}

// ---------------------------------------------------------------- errors

namespace {

CoreString argument(const std::vector<std::string>& ids, const size_t& index)
{
    // An error that carries fewer ids than its message needs still gives a readable line, with ?
    // in the gap.
    return index < ids.size() ? CoreString(ids[index].c_str(), static_cast<int>(ids[index].size())) : CoreString("?");
}

CoreString error_message(const KSeExpr::Expression::Error& error)
{
    using namespace KSeExpr;
    const std::vector<std::string>& ids = error.ids;
    switch (error.error) {
    case ErrorCode::None: return CoreString();
    case ErrorCode::ExpectedStringOrFloatAnyD: return "Expected String or Float[d]";
    case ErrorCode::ExpectedFloatAnyD: return "Expected Float[d]";
    // With the id "3" this reads "Expected Float[3]".
    case ErrorCode::ExpectedFloatD: return "Expected Float[" + argument(ids, 0) + "]";
    case ErrorCode::TypeMismatch12: return "Type mismatch. First: " + argument(ids, 0) + " Second: " + argument(ids, 1);
    case ErrorCode::ExpectedFloatOrFloat3: return "Expected float or FP[3]";
    case ErrorCode::ArgumentTypeMismatch:
        return "Expected " + argument(ids, 0) + " for argument, got " + argument(ids, 1);
    case ErrorCode::WrongNumberOfArguments: return "Wrong number of arguments, should be 1 to 7";
    case ErrorCode::WrongNumberOfArgumentsMultiple3Plus1:
        return "Wrong number of arguments, should be multiple of 3 plus 1";
    case ErrorCode::WrongNumberOfArguments1Plus: return "Wrong number of arguments, should be >= 1";
    case ErrorCode::FirstArgumentNotString: return "First argument must be a string.";
    case ErrorCode::IncompleteFormatSpecifier: return "incomplete format specifier";
    case ErrorCode::UndeclaredVariable: return "No variable named '" + argument(ids, 0) + "'";
    case ErrorCode::UndeclaredFunction: return "Function " + argument(ids, 0) + " has no definition";
    case ErrorCode::BadAssignmentOperator: return "Assignment operation has bad type: " + argument(ids, 0);
    case ErrorCode::ConditionalTypesNotCompatible: return "Types of conditional are not compatible";
    case ErrorCode::InconsistentDefinition:
        return "Variable " + argument(ids, 0) + " defined in conditionals inconsistently.";
    case ErrorCode::FunctionTooFewArguments: return "Too few args for function " + argument(ids, 0);
    case ErrorCode::FunctionTooManyArguments: return "Too many args for function " + argument(ids, 0);
    case ErrorCode::ExpressionIncompatibleTypes:
        return "Expression generated type " + argument(ids, 0) + " incompatible with desired type " + argument(ids, 1);
    case ErrorCode::SyntaxError: return "Syntax error";
    case ErrorCode::UnexpectedEndOfExpression: return "Unexpected end of expression";
    case ErrorCode::UnexpectedEndOfFormatString: return "Unexpected end of format string";
    case ErrorCode::InvalidFormatString: return "Invalid format string, only %v or %f is allowed";
    case ErrorCode::WrongNumberOfArgumentsForFormatString: return "Wrong number of arguments for format string";
    // The bridge's own messages travel under this code, with the finished text as their first id.
    case ErrorCode::Unknown: return argument(ids, 0);
    }
    // Reached only by a value that matches none of the cases above.
    return "Unknown error";
}

// "Line L, column C: " of an offset in the text, both counted from 1; empty
// for an error without a position.
CoreString position_prefix(const std::string& text, int offset)
{
    if (offset < 0) return CoreString();
    // An offset past the end is moved to the end, which keeps the loop inside the text.
    if (offset > static_cast<int>(text.size())) offset = static_cast<int>(text.size());
    int line = 1;
    int line_start = 0;
    for (int i = 0; i < offset; ++i) {
        if (text[static_cast<size_t>(i)] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    CoreString prefix("Line ");
    prefix += line;
    prefix += ", column ";
    prefix += offset - line_start + 1;
    prefix += ": ";
    return prefix;
}

}  // namespace

// Meant for a preparation that failed: the last fallback would also describe a valid text as an
// invalid expression. Each message ends with a newline.
CoreString SeExprExpression::compose_errors() const
{
    CoreString text;
    for (const Error& error : getErrors()) {
        text += position_prefix(getExpr(), error.startPos);
        text += error_message(error);
        text += '\n';
    }
    // Covers a parse error that is known only by its code and not in the engine's list. It is
    // added without a position.
    if (text.is_empty() && parseError() != KSeExpr::ErrorCode::None) {
        const Error error(parseError(), parseErrorArgs(), -1, -1);
        text += error_message(error);
        text += '\n';
    }
    // A function may refuse its arguments without saying why.
    if (text.is_empty()) text = "Invalid expression\n";
    return text;
}
