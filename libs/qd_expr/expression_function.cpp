/*
 * Gives a framework function checked access to the one engine call being evaluated. An Arguments
 * object holds an untyped pointer to the engine's handle, and the WrappedUserData in that handle
 * tells which types the call was prepared with. Reads compare the argument's prepared kind and
 * writes compare the prepared result type, so a mismatch gives a neutral value or leaves the
 * result untouched.
 */
#include "qd_expr/expression_function.h"

#include "qd_expr/private/se_expr_engine.h"

namespace {

using ArgHandle = KSeExpr::ExprFuncSimple::ArgHandle;

ArgHandle& handle_of(void* handle)
{
    return *static_cast<ArgHandle*>(handle);
}

const WrappedUserData* call_of(void* handle)
{
    // The cast relies on SeExprFunction::evalConstant, which gives each of its calls a
    // WrappedUserData; handles of other function classes must not come here.
    return static_cast<const WrappedUserData*>(handle_of(handle).data);
}

// The kind of argument i, or TYPE_ERROR when the call has no such argument.
VariableType::Type argument_kind(void* handle, const int& i)
{
    const WrappedUserData* call = call_of(handle);
    if (call == nullptr || i < 0 || i >= handle_of(handle).nargs()) return VariableType::TYPE_ERROR;
    const CoreVector<VariableType>& types = call->get_argument_types();
    if (static_cast<unsigned int>(i) >= types.get_count()) return VariableType::TYPE_ERROR;
    return types[static_cast<unsigned int>(i)].get_type();
}

}  // namespace

int Arguments::get_count() const
{
    return handle_of(m_handle).nargs();
}

double Arguments::get_double(int i) const
{
    if (argument_kind(m_handle, i) != VariableType::TYPE_NUMERIC) return 0.0;
    return handle_of(m_handle).inFp<1>(i)[0];
}

int Arguments::get_int(int i) const
{
    // A string or a missing argument gives 0 through get_double; 2.9 gives 2, -2.9 gives -2 and
    // 1e12 gives the largest int.
    return clamp_to_int(get_double(i));
}

const char* Arguments::get_string(int i) const
{
    if (argument_kind(m_handle, i) != VariableType::TYPE_STRING) return "";
    const char* text = handle_of(m_handle).inStr(i);
    return text ? text : "";
}

UserData* Arguments::get_user_data() const
{
    const WrappedUserData* call = call_of(m_handle);
    if (call == nullptr) return nullptr;
    // A silent evaluation gets its own data, so threads never share it.
    if (EvaluationFrame* frame = EvaluationFrame::get_current()) return frame->get_user_data(*call);
    return call->get_user_data();
}

void Arguments::write_result(double value, unsigned int index)
{
    const WrappedUserData* call = call_of(m_handle);
    if (call == nullptr || call->get_result_type().get_type() != VariableType::TYPE_NUMERIC) return;
    if (index >= static_cast<unsigned int>(call->get_result_type().get_dimension())) return;
    (&handle_of(m_handle).outFp)[index] = value;
}

void Arguments::write_result(double* values, int count)
{
    const WrappedUserData* call = call_of(m_handle);
    if (call == nullptr || values == nullptr || call->get_result_type().get_type() != VariableType::TYPE_NUMERIC)
        return;
    const int dimension = call->get_result_type().get_dimension();
    double* out = &handle_of(m_handle).outFp;
    // With dimension 3, a count of 5 writes three values and a count of 2 leaves the third as it
    // was.
    for (int k = 0; k < count && k < dimension; ++k) out[k] = values[k];
}

void Arguments::write_result(const char* text)
{
    const WrappedUserData* call = call_of(m_handle);
    if (call == nullptr || call->get_result_type().get_type() != VariableType::TYPE_STRING) return;
    // Only the pointer is stored, hence the rule that the text outlives the call.
    handle_of(m_handle).outStr = const_cast<char*>(text ? text : "");
}
