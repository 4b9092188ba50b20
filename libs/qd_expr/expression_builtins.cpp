/*
 * Adds join_path, log_info, to_string and rand to the expression language. For each call, prep
 * checks the argument types while the text is compiled, evalConstant builds the data that the call
 * keeps, and eval reads the arguments and writes the result. The data object must have the type
 * eval casts it to, so those two methods change together. Text results are returned as bare
 * pointers and therefore live in the evaluation frame or in the call's data, never in a local.
 */
#include "qd_expr/private/expression_builtins.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_expr/private/se_expr_engine.h"

using KSeExpr::ExprType;

namespace {

const char* const s_join_path_help = "Join 2 or more paths into one using platform specific path separators";
const char* const s_log_info_help =
    "Output values to the log. Accept 1 or more arguments. Each argument will be converted to a string, "
    "cancatenated, and then printed to the log as a single line.\n"
    "Also, since SeExpr requires function to alwasy return something, log_info always return 0.0.\n"
    "Use it like this for instance:\n"
    "\n"
    "var = rand();\n"
    "not_used = log_info(\"var is : \", var);\n"
    "var\n";
const char* const s_rand_help =
    "Generate a random float value. The function accepts 3 types of signatures:\n"
    "1. rand() - returns a float value in the [0, 1] range.\n"
    "2. rand(float min, float max) - returns a float value in the [min, max] range.\n"
    "3. rand(int seed) - returns 0 and seed the random generator.\n";
const char* const s_to_string_help =
    "Convert the first argument to a string. The first argument is either a double or a string, and the second "
    "argument is optional, and is the *maximum* number of decimals to use when the first argument is a double.";

// Maps the integers 0 to 32767 onto 0 to 1; 16384 becomes about 0.500015.
constexpr double s_inverse_rand_max = 1.0 / 32767.0;

// The error type, returned from prep, marks the call as one that does not compile.
ExprType refused()
{
    return ExprType().Error().Varying();
}

// Every argument is prepared before any is checked, so the engine reports
// the errors of all of them.
std::vector<ExprType> prepare_arguments(KSeExpr::ExprFuncNode* node, const bool& wanted_scalar,
                                        KSeExpr::ExprVarEnvBuilder& env_builder)
{
    std::vector<ExprType> types;
    types.reserve(static_cast<size_t>(node->numChildren()));
    for (int i = 0; i < node->numChildren(); ++i) types.push_back(node->child(i)->prep(wanted_scalar, env_builder));
    return types;
}

// A string argument; the engine hands null for some values of string type
// (the product of two strings, for one).
const char* string_argument(KSeExpr::ExprFuncSimple::ArgHandle& args, const int& i)
{
    const char* text = args.inStr(i);
    // An empty text stands in for null, so callers can measure and append it without a check.
    return text ? text : "";
}

// The text a call returns: the evaluation's own storage during a silent
// evaluation, the call's data otherwise.
CoreString& call_text(CoreString& call_data_text)
{
    // A call's data is shared by all evaluations of that call, so silent evaluations on several
    // threads would overwrite each other's text there.
    if (EvaluationFrame* frame = EvaluationFrame::get_current()) return frame->new_text();
    return call_data_text;
}

}  // namespace

// ---------------------------------------------------------------- join_path

ExprType JoinPathFunction::prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                                KSeExpr::ExprVarEnvBuilder& env_builder) const
{
    bool constant = true;
    for (const ExprType& type : prepare_arguments(node, wanted_scalar, env_builder)) {
        if (!type.isString()) return refused();
        // One argument that is not constant is enough to make the joined path varying.
        if (!type.isLifetimeConstant()) constant = false;
    }
    ExprType result = ExprType().String();
    return constant ? result.Constant() : result.Varying();
}

KSeExpr::ExprFuncNode::Data* JoinPathFunction::evalConstant(const KSeExpr::ExprFuncNode*, ArgHandle) const
{
    return new StringData();
}

void JoinPathFunction::eval(ArgHandle args)
{
    auto* data = static_cast<StringData*>(args.data);
    CoreString& text = call_text(data->m_text);
    text.clear();
    // Summed in 64 bits so that very long arguments cannot wrap the total. Each argument counts
    // one extra for its separator: "a" and "bc" give 5 for the four characters of "a/bc". Beyond
    // 32 bits the reservation is skipped and the text grows as it is appended.
    unsigned long long length = 0;
    for (int i = 0; i < args.nargs(); ++i) length += std::strlen(string_argument(args, i)) + 1;
    if (length < 0xFFFFFFFFull) text.reserve(static_cast<unsigned int>(length));
    for (int i = 0; i < args.nargs(); ++i) {
        // The separator goes before each argument but the first, also when an argument is empty.
        if (i > 0) text += '/';
        text += string_argument(args, i);
    }
    // The pointer must outlive this call, which is why the text was taken from call_text.
    args.outStr = const_cast<char*>(text.get_data());
}

// ---------------------------------------------------------------- log_info

ExprType LogFunction::prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                           KSeExpr::ExprVarEnvBuilder& env_builder) const
{
    if (node->numChildren() == 0) {
        node->addError(KSeExpr::ErrorCode::Unknown, {"Wrong number of arguments, should be greater or equal to 1"});
        return refused();
    }
    const std::vector<ExprType> types = prepare_arguments(node, wanted_scalar, env_builder);
    for (size_t i = 0; i < types.size(); ++i) {
        // A refused argument has reported itself; compiling it would not be safe.
        if (types[i].isError()) return refused();
        // eval reads a numeric argument as a single component, so wider vectors are refused here.
        // The index in the message counts from 0.
        if (types[i].dim() != 1) {
            CoreString message("Argument ");
            message += static_cast<unsigned int>(i);
            message += " must either be a string or a scalar";
            node->addError(KSeExpr::ErrorCode::Unknown, {message.get_data()});
            return refused();
        }
    }
    // Varying even when all arguments are constant, unlike join_path.
    return ExprType().FP(1).Varying();
}

KSeExpr::ExprFuncNode::Data* LogFunction::evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle) const
{
    auto* data = new TypeData();
    // The argument handle gives eval values without their types, so the types found by prep are
    // kept, one for each child in the same order.
    for (int i = 0; i < node->numChildren(); ++i) data->m_types.add(from_engine_type(node->child(i)->type()));
    return data;
}

void LogFunction::eval(ArgHandle args)
{
    // Set before the level test, so the call yields 0 whether or not anything is logged.
    args.outFp = 0.0;
    // Tested before the text is built, so a suppressed message costs no formatting.
    if (!CoreLogHandler::s_main_log_handler.admits(CoreLogHandler::LEVEL_INFO)) return;
    const auto* data = static_cast<const TypeData*>(args.data);
    CoreString text;
    const int count = static_cast<int>(data->m_types.get_count());
    for (int i = 0; i < args.nargs() && i < count; ++i) {
        switch (data->m_types[i].get_type()) {
        case VariableType::TYPE_NUMERIC: text += args.inFp<1>(i)[0]; break;
        case VariableType::TYPE_STRING: text += string_argument(args, i); break;
        default: break;
        }
    }
    // The whole line goes out in one log call, so its arguments stay together.
    text += '\n';
    CoreLogHandler::s_main_log_handler.log(CoreLogHandler::LEVEL_INFO, text);
}

// ---------------------------------------------------------------- rand

ExprType RandFunction::prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                            KSeExpr::ExprVarEnvBuilder& env_builder) const
{
    const std::vector<ExprType> types = prepare_arguments(node, wanted_scalar, env_builder);
    // Up to two arguments, each a scalar number; their count alone selects the form in eval.
    if (types.size() > 2) return refused();
    for (const ExprType& type : types)
        if (!type.isFP(1)) return refused();
    // Varying, because two evaluations of the same call may give different numbers.
    return ExprType().FP(1).Varying();
}

KSeExpr::ExprFuncNode::Data* RandFunction::evalConstant(const KSeExpr::ExprFuncNode*, ArgHandle) const
{
    // No data is needed: eval works from the arguments and the process-wide generator.
    return nullptr;
}

int RandFunction::next_integer()
{
    // The C runtime's generator is process-wide and locked; its range may be
    // wider than 0..32767, so keep the high bits.
    static_assert(RAND_MAX >= 32767);
    // The addition is done in 64 bits because RAND_MAX + 1 may overflow an int. A RAND_MAX of
    // 32767 gives a divisor of 1; 2147483647 gives 65536, and the largest value then divides down
    // to 32767.
    constexpr unsigned long long divisor = (static_cast<unsigned long long>(RAND_MAX) + 1ull) / 32768ull;
    return static_cast<int>(static_cast<unsigned long long>(std::rand()) / divisor);
}

void RandFunction::eval(ArgHandle args)
{
    switch (args.nargs()) {
    case 0: args.outFp = static_cast<double>(next_integer()) * s_inverse_rand_max; break;
    case 1: {
        const long long seed = clamp_to_int64(args.inFp<1>(0)[0]);
        // The low 32 bits form the seed, so -1 becomes 4294967295. Seeding changes the sequence
        // for all users of the C generator in the process.
        std::srand(static_cast<unsigned int>(static_cast<unsigned long long>(seed) & 0xFFFFFFFFull));
        args.outFp = 0.0;
        break;
    }
    default: {
        const double min = args.inFp<1>(0)[0];
        const double max = args.inFp<1>(1)[0];
        // With bounds 2 and 4 and the integer 16384 this is 32768, which scales to about 1.00003
        // and gives 3.00003. If min is above max, the values run down from min to max.
        const double scaled = (max - min) * static_cast<double>(next_integer());
        args.outFp = scaled * s_inverse_rand_max + min;
        break;
    }
    }
}

// ---------------------------------------------------------------- to_string

ExprType ToStringFunction::prep(KSeExpr::ExprFuncNode* node, bool wanted_scalar,
                                KSeExpr::ExprVarEnvBuilder& env_builder) const
{
    const std::vector<ExprType> types = prepare_arguments(node, wanted_scalar, env_builder);
    if (types.empty() || types.size() > 2) return refused();
    // The first argument may be a string or a number, but only with one component, as eval reads
    // just one.
    if (!types[0].isValid() || types[0].dim() != 1) return refused();
    if (types.size() == 2 && (!types[1].isValid() || !types[1].isFP(1))) return refused();
    return ExprType().String().Varying();
}

KSeExpr::ExprFuncNode::Data* ToStringFunction::evalConstant(const KSeExpr::ExprFuncNode* node, ArgHandle) const
{
    auto* data = new StringData();
    data->m_has_decimals = node->numChildren() == 2;
    // eval chooses between number and string by this type, since the argument handle does not
    // carry it.
    if (node->numChildren() > 0) data->m_type = from_engine_type(node->child(0)->type());
    return data;
}

// Cuts digits without rounding and keeps an exponent: "1.2345e+10" with one decimal has its point
// at 1 and its exponent at 6, so three characters go from position 3 and "1.2e+10" is left. A text
// without a point stays as it is.
void ToStringFunction::cut_decimals(CoreString& text, const int& max_decimals)
{
    const unsigned int point = text.find('.');
    if (point == CoreString::npos) return;
    // The decimals end where an exponent starts.
    unsigned int end = text.find('e', point);
    if (end == CoreString::npos) end = text.get_length();
    // Negative limits count as 0.
    const unsigned int keep = max_decimals > 0 ? static_cast<unsigned int>(max_decimals) : 0u;
    // Shorter decimals are left alone, never padded with zeros. The end lies past the point, so
    // the unsigned subtraction cannot wrap.
    if (end - point - 1 <= keep) return;
    // With no decimals to keep, the point goes too: "3.7" becomes "3".
    const unsigned int cut_from = keep == 0 ? point : point + 1 + keep;
    text.remove(cut_from, end - cut_from);
}

void ToStringFunction::eval(ArgHandle args)
{
    auto* data = static_cast<StringData*>(args.data);
    CoreString& text = call_text(data->m_text);
    text.clear();
    if (data->m_type.get_type() == VariableType::TYPE_NUMERIC) {
        text += args.inFp<1>(0)[0];
        if (data->m_has_decimals && args.nargs() > 1) cut_decimals(text, clamp_to_int(args.inFp<1>(1)[0]));
    } else if (data->m_type.get_type() == VariableType::TYPE_STRING) {
        // A string is copied unchanged, and a decimals argument has no effect on it.
        text += string_argument(args, 0);
    }
    args.outStr = const_cast<char*>(text.get_data());
}

// ---------------------------------------------------------------- registration

void register_builtin_functions()
{
    // One object of each, alive until the process ends.
    static JoinPathFunction s_join_path;
    static LogFunction s_log_info;
    static ToStringFunction s_to_string;
    static RandFunction s_rand;
    // The two numbers are the fewest and the most arguments accepted; -1 sets no upper limit.
    KSeExpr::ExprFunc::define("join_path", KSeExpr::ExprFunc(s_join_path, 2, 100), s_join_path_help);
    KSeExpr::ExprFunc::define("log_info", KSeExpr::ExprFunc(s_log_info, 1, -1), s_log_info_help);
    KSeExpr::ExprFunc::define("to_string", KSeExpr::ExprFunc(s_to_string, 1, 2), s_to_string_help);
    KSeExpr::ExprFunc::define("rand", KSeExpr::ExprFunc(s_rand, 0, 2), s_rand_help);
}
