// Expressions over the scene: compiling, evaluating and applying, the
// variables that texts read, legacy texts, the folder of $PDIR, the function
// registry and the calling thread's evaluation state.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_expression_state.h"
#include "qd_system/sys_filesystem.h"

namespace OfExpression {

namespace {

// Relaxed access is enough: the flag gates log output and publishes no other data between threads.
std::atomic<bool> s_log_enabled{true};

// Registered once at start-up, read by every compile afterwards.
CoreHashTable<CoreString, Expression::FunctionInfo>& function_creators()
{
    // Allocated once and not freed, so the table can still be used while other statics are being
    // destroyed.
    static auto* table = new CoreHashTable<CoreString, Expression::FunctionInfo>();
    return *table;
}
std::mutex& function_lock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

// Without a factory there is no application to ask, and the caller is treated as being on the
// application thread.
bool on_app_thread(OfObjectFactory* factory) { return !factory || factory->get_application().is_app_thread(); }

// The live expressions bound on attribute values, so that a question asked of
// all of them needs no walk over every object. Left alive at exit: values may
// still drop their expressions after static destruction began.
struct AttrExpressions {
    // Guards items. It is not recursive, so code that holds it must not create or destroy an
    // expression bound on an attribute, since both take it again.
    std::mutex lock;
    CoreSet<Expression*> items;
};
AttrExpressions& attr_expressions()
{
    static auto* registry = new AttrExpressions();
    return *registry;
}

// Storage for the texts that variables hand to the engine while other
// threads evaluate at explicit times: one text per variable and thread.
CoreString& thread_text(const void* variable)
{
    // The key is the variable's address and the entry stays until the thread ends. A later
    // variable at the same address may find an old text, which does no harm because
    // evaluate_string() assigns the text before handing it out. References into an unordered_map
    // survive rehashing, so a nested evaluation that adds entries does not disturb this one.
    thread_local std::unordered_map<const void*, CoreString> texts;
    return texts[variable];
}

// The framework variable "F" or "T" of the factory, held weakly: the
// variables may be rebuilt.
OfAttrWeak variable_attr(OfObjectFactory* factory, const char* name)
{
    if (!factory) return OfAttrWeak();
    const OfAttr* attr = factory->find_vars() ? factory->find_vars()->get(name) : nullptr;
    return attr ? OfAttrWeak(*attr) : OfAttrWeak();
}

// "F" and "T": the thread's frame or time override while it is on, else the
// framework variable's value.
class ClockVariable : public IVariable {
public:
    ClockVariable(const OfAttrWeak& variable, const bool& frame)
        : IVariable(VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING)), m_variable(variable),
          m_frame(frame)
    {
    }
    void evaluate_string(const char**) override {}
    void evaluate_numerical(double* result) override
    {
        const EvaluationState& state = thread_state();
        // "F" checks the frame override and "T" the time override. With the override off, the live
        // value of the framework variable is read, or 0 if that variable is gone.
        if (m_frame ? state.frame_override : state.time_override) *result = m_frame ? state.frame : state.time;
        else if (const OfAttr* attr = m_variable.get()) *result = attr->get_double(0, OfAttr::VALUE_PAGE_LIVE);
        else *result = 0.0;
    }

private:
    OfAttrWeak m_variable;
    bool m_frame;
};

class StaticVariable : public IVariable {
public:
    explicit StaticVariable(const CoreString& text)
        : IVariable(VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_CONSTANT)), m_text(text)
    {
    }
    void evaluate_string(const char** result) override { *result = m_text.get_data(); }
    void evaluate_numerical(double*) override {}

private:
    CoreString m_text;
};


// Maps a variable to the type the engine compiles against. A double variable with 3 values becomes
// a numeric of dimension 3. A missing variable or another attribute type gives the error type.
VariableType global_type(const OfAttr* attr)
{
    if (attr) {
        const int count = static_cast<int>(attr->get_value_count());
        switch (attr->get_type()) {
        case OfAttr::TYPE_BOOL:
        case OfAttr::TYPE_LONG:
        case OfAttr::TYPE_DOUBLE:
            return VariableType(VariableType::TYPE_NUMERIC, count, VariableType::LIFETIME_VARYING);
        case OfAttr::TYPE_STRING:
            return VariableType(VariableType::TYPE_STRING, count, VariableType::LIFETIME_VARYING);
        default: break;
        }
    }
    return VariableType(VariableType::TYPE_NONE, 1, VariableType::LIFETIME_ERROR);
}

class GlobalVariable : public IVariable {
public:
    GlobalVariable(OfVars* vars, const CoreString& name, Expression& owner)
        : IVariable(global_type(vars ? vars->get(name) : nullptr)), m_vars(vars), m_name(name), m_owner(owner)
    {
        // A null vars leaves attr null, and the test below then stops before it would dereference
        // vars.
        const OfAttr* attr = vars ? vars->get(name) : nullptr;
        // Custom variables come and go: they are looked up at each evaluation.
        m_resolve_each_time = !attr || vars->get_type(name) == OfVars::TYPE_CUSTOM;
        if (attr) m_attr = OfAttrWeak(*attr);
    }
    void evaluate_numerical(double* result) override
    {
        const OfAttr* attr = resolve();
        if (!attr) return;
        const EvaluationState& state = thread_state();
        // The dimension was fixed when the expression compiled, but the variable may have been
        // resized since. Compiled with 3 values and now holding 5, it writes 3 and stays inside
        // the dimension the engine was told; now holding 2, it reads just those 2.
        const unsigned int count = std::min(attr->get_value_count(), static_cast<unsigned int>(get_type().get_dimension()));
        for (unsigned int i = 0; i < count; ++i) {
            // At an explicit time the live page holds the value for another moment, so a driven
            // value is computed by running its own expression under the same override. If that run
            // meets a cycle it returns a default Result, which is read as 0.
            if (state.time_override && attr->is_expression_activated(i)) {
                const Result value = driven(*attr, i);
                result[i] = value.get_type() == Result::TYPE_VECTOR && !value.get_vector().is_empty()
                                ? value.get_vector()[0]
                                : 0.0;
            } else if (state.time_override) {
                // A value without an active expression is sampled at the overriding time instead.
                result[i] = attr->get_double_at(state.time, i);
            } else {
                result[i] = attr->get_double(i, OfAttr::VALUE_PAGE_LIVE);
            }
        }
    }
    void evaluate_string(const char** result) override
    {
        const OfAttr* attr = resolve();
        if (!attr) return;
        // The engine receives a raw pointer, so the text must outlive this call. The application
        // thread uses the member; other threads use their own copy, so parallel evaluations do not
        // overwrite each other's text.
        CoreString& text = on_app_thread(m_owner.get_object_factory()) ? m_text : thread_text(this);
        if (thread_state().time_override && attr->is_expression_activated(0)) text = driven(*attr, 0).get_string();
        else text = attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
        *result = text.get_data();
    }

private:
    const OfAttr* resolve() const
    {
        if (!m_resolve_each_time) return m_attr.get();
        return m_vars ? m_vars->get(m_name) : nullptr;
    }
    static Result driven(const OfAttr& attr, const unsigned int& index);

    OfVars* m_vars;
    CoreString m_name;
    Expression& m_owner;
    OfAttrWeak m_attr;
    CoreString m_text;
    bool m_resolve_each_time = true;
};

} // namespace

// ---- The calling thread's state --------------------------------------------------------------------

[[gnu::tls_model("initial-exec")]] constinit thread_local EvaluationState* t_evaluation_state = nullptr;

// Builds the state on a thread's first call and publishes its address in t_evaluation_state. That
// pointer is constant-initialised, so it can be tested for null without a dynamic initialisation
// of its own.
EvaluationState& make_thread_state()
{
    thread_local EvaluationState state;
    t_evaluation_state = &state;
    return state;
}

void report_cycle(Expression& expression)
{
    EvaluationState& state = thread_state();
    // Counted even when the message is suppressed: is_any_attr_expression_cyclic() detects a cycle
    // by comparing this counter before and after an evaluation.
    ++state.cycles;
    if (state.counting_cycles) return;
    CORE_LOG_WARNING("Expression bound on '" << expression.get_target_full_name()
                                             << "' introduces a cyclic dependency. Please fix.\n");
}

// Evaluates at an explicit time and frame, then puts the previous clock back. Calls can nest: if
// an evaluation at time 10 asks for another at time 5, the outer one continues at 10.
Result evaluate_at(Expression& expression, const double& time, const double& frame)
{
    EvaluationState& state = thread_state();
    // Just the clock fields are saved. The visited set is left empty here to avoid a copy, and the
    // cycle count is not restored because callers compare it afterwards.
    const EvaluationState saved{CoreSet<Expression*>(), nullptr, state.frame_override, state.frame, state.time_override,
                                state.time, QuietStores(), false, 0u};
    state.time_override = true;
    state.time = time;
    state.frame_override = true;
    state.frame = frame;
    const Result result = expression.evaluate(false);
    // Only the outermost call may clear the marks. A nested call still has callers running, and
    // without their marks a cycle back to them would go unnoticed.
    if (!saved.time_override) state.visited.remove_all();
    state.time_override = saved.time_override;
    state.time = saved.time;
    state.frame_override = saved.frame_override;
    state.frame = saved.frame;
    return result;
}

// ---- Construction and compiling --------------------------------------------------------------------

Expression::Expression(OfAttr* attr, unsigned int index, const CoreString& text)
    : m_factory(&attr->get_parent_object()->get_factory()), m_target_attr(attr), m_target_index(index)
{
    {
        AttrExpressions& registry = attr_expressions();
        // The inner block releases the lock before the text is compiled. Compiling also evaluates,
        // which can set attribute values and run listeners, and these must be free to take the
        // same lock.
        const std::lock_guard<std::mutex> hold(registry.lock);
        registry.items.add(this);
    }
    set_expression(text, CoreString());
}

Expression::Expression(OfObjectFactory* factory, const CoreString& text, OfObject* object)
    : m_factory(factory), m_target_object(object)
{
    // With no target attribute the expression is not entered in the registry, which is why the
    // destructor returns early in that case.
    set_expression(text, CoreString());
}

Expression::~Expression()
{
    if (!m_target_attr) return;
    AttrExpressions& registry = attr_expressions();
    const std::lock_guard<std::mutex> hold(registry.lock);
    registry.items.remove(this);
}

// A cheap, cautious test: true means the object might read a value driven by an expression, and
// the caller must then look closer. False is returned after no attribute uses an override and no
// registered expression of this factory sits on a prototype, on the object or on one of its
// sources.
bool may_read_attr_expressions(const OfObject& object)
{
    for (unsigned int a = 0; a < object.get_attribute_count(); ++a)
        if (object.get_attribute(a)->is_using_override()) return true;
    AttrExpressions& registry = attr_expressions();
    const std::lock_guard<std::mutex> hold(registry.lock);
    // Past a few, the caller's look at each attribute costs less.
    if (registry.items.get_count() > 8) return true;
    for (Expression* expression : registry.items) {
        // Another factory's objects are never read by this one, and may be changing on another thread.
        if (expression->get_object_factory() != &object.get_factory()) continue;
        // A prototype's values are read by the objects of its class and of the classes made from it.
        const OfObject* owner = expression->get_target_attr()->get_parent_object();
        if (owner->is_proto()) return true;
        for (const OfObject* reader = &object; reader; reader = reader->get_source())
            if (reader == owner) return true;
    }
    return false;
}

bool Expression::is_any_attr_expression_cyclic(const OfObjectFactory& factory)
{
    // The pointers are copied under the lock and evaluated after it is released, since an
    // evaluation may itself need the registry.
    CoreVector<Expression*> expressions;
    {
        AttrExpressions& registry = attr_expressions();
        const std::lock_guard<std::mutex> hold(registry.lock);
        for (Expression* expression : registry.items)
            if (expression->m_factory == &factory) expressions.add(expression);
    }
    // As OfAttr::is_expression_cyclic asks it of each value.
    EvaluationState& state = thread_state();
    const OfTime& now = factory.get_time();
    for (Expression* expression : expressions) {
        if (!expression->is_activated() || !expression->is_valid()) continue;
        // The previous mode is kept so that a check started inside another check does not switch
        // the outer one back to logging.
        const bool counting = state.counting_cycles;
        const unsigned int before = state.cycles;
        state.counting_cycles = true;
        evaluate_at(*expression, now.get_current(), now.get_current_frame());
        state.counting_cycles = counting;
        // If the counter was 4 before the evaluation and is 5 now, this expression ran into a
        // cycle and the search stops.
        if (state.cycles != before) return true;
    }
    return false;
}

// Compiles text, but remembers legacy_text as the raw expression when there is one. The result
// tells whether the source changed, not whether it compiled: a text that fails returns true, and
// the same source given again returns false without compiling.
bool Expression::set_expression(const CoreString& text, const CoreString& legacy_text)
{
    const CoreString& source = legacy_text.is_empty() ? text : legacy_text;
    if (source == m_raw_expression) return false;
    m_raw_expression = source;
    set_expression_impl(text);
    set_flag(FLAG_LEGACY, !legacy_text.is_empty());
    if (is_valid()) {
        // Evaluated before it is bound. An expression that does not compile gets neither step.
        evaluate(false);
        Binding::add(this);
        return true;
    }
    if (s_log_enabled.load(std::memory_order_relaxed) && core_log_admits(2)) {
        CORE_LOG_WARNING("Expression bound on " << get_target_full_name() << " failed to compile:\n");
        if (core_log_admits(2)) CORE_LOG_WARNING(get_error());
    }
    return true;
}

CoreString Expression::get_expression() const
{
    const char* text = get_seexpr_expression();
    return text ? CoreString(text) : CoreString();
}

// Works in two ways. Under a time override it returns the computed value, ignores force and leaves
// the dirty flag alone. Otherwise it runs when dirty or forced, delivers the value through the
// on_evaluate hooks and returns an empty Result, so callers must not read the return value in that
// case.
Result Expression::evaluate(bool force)
{
    EvaluationState& state = thread_state();
    if (state.time_override) {
        if (state.visited.exists(this)) {
            report_cycle(*this);
            return Result();
        }
        // Marked while it runs: only an expression met again inside its
        // own evaluation closes a cycle, not one read twice side by side.
        state.visited.add(this);
        Result result = IExpression::evaluate(false);
        state.visited.remove(this);
        return result;
    }
    if (!force && !has_flag(FLAG_DIRTY)) return Result();
    // Cleared before the work starts, so a change that arrives during the evaluation marks the
    // expression dirty again instead of being wiped out afterwards.
    set_flag(FLAG_DIRTY, false);
    if (!has_flag(FLAG_RECOMPILE)) {
        IExpression::evaluate(true);
        return Result();
    }
    state.quiet.forget();
    // Copies are taken first because the reset clears the raw text and the flags. The cleared raw
    // text is also what gets set_expression() past its check for an unchanged source. For a legacy
    // expression the rewritten text is compiled again while the original stays the raw one.
    const CoreString raw = m_raw_expression;
    const CoreString compiled = get_expression();
    const bool legacy = is_legacy();
    set_flag(FLAG_RECOMPILE, false);
    reset(true);
    set_expression(compiled, legacy ? raw : CoreString());
    return Result();
}

OfObject* Expression::get_target_object() const
{
    // An object given explicitly wins over the owner of the target attribute.
    if (m_target_object) return m_target_object;
    return m_target_attr ? m_target_attr->get_parent_object() : nullptr;
}

CoreString Expression::get_target_full_name()
{
    if (!m_target_attr) return CoreString();
    CoreString name = m_target_attr->get_full_name();
    name += "[";
    name += m_target_index;
    name += "]";
    return name;
}

uint32_t Expression::AnimatedValue::get_hash() const
{
    // The index goes into the top 16 bits, which 64-bit addresses usually leave unused, so values
    // of one attribute hash apart: index 3 contributes 0x0003000000000000. Indices from 65536 on
    // lose their high bits here, which can cause collisions but not wrong matches, as equality
    // decides those.
    return CoreHash::get_hash(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(attr)) ^
                              (static_cast<unsigned long long>(index) << 48));
}

void Expression::enable_log(bool enable) { s_log_enabled.store(enable, std::memory_order_relaxed); }
bool Expression::is_log_enabled() { return s_log_enabled.load(std::memory_order_relaxed); }

bool Expression::register_function(const CoreString& name, const CoreString& description, FunctionCreator creator)
{
    std::lock_guard<std::mutex> guard(function_lock());
    CoreHashTable<CoreString, FunctionInfo>& table = function_creators();
    // The first registration of a name wins; a second one returns false and leaves the table as it
    // was.
    if (table.contains(name)) return false;
    FunctionInfo info;
    info.name = name;
    info.description = description;
    info.creator = creator;
    table.add(name, info);
    return true;
}

void Expression::get_function_names(CoreVector<CoreString>& names)
{
    IExpression::get_function_names(names);
    std::lock_guard<std::mutex> guard(function_lock());
    for (const auto& pair : function_creators()) names.add(pair.key);
}

// ---- Hooks of the bridge ---------------------------------------------------------------------------

VariableType Expression::get_return_type()
{
    // Without a target attribute the result is declared as a string, and the hooks below keep it
    // in m_result.
    if (!m_target_attr) return VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING);
    switch (m_target_attr->get_type()) {
    case OfAttr::TYPE_BOOL:
    case OfAttr::TYPE_LONG:
    case OfAttr::TYPE_DOUBLE: return VariableType(VariableType::TYPE_NUMERIC, 1, VariableType::LIFETIME_VARYING);
    case OfAttr::TYPE_STRING:
    case OfAttr::TYPE_FILE:
    case OfAttr::TYPE_REFERENCE: return VariableType(VariableType::TYPE_STRING, 1, VariableType::LIFETIME_VARYING);
    default: return VariableType();
    }
}

// Resolves a name while compiling and records what the expression depends on. The clock names come
// first, then the reference folder, then the variables of the project, so a custom variable called
// "F" is not reached through this path.
IVariable* Expression::create_variable(const CoreString& name)
{
    OfVars* vars = m_factory ? m_factory->find_vars() : nullptr;
    if (name == "F" || name == "T") {
        const OfAttrWeak attr = variable_attr(m_factory, name.get_data());
        // If the framework variable is missing there is nothing to bind to, but the clock variable
        // is still created and follows the thread's overrides.
        if (const OfAttr* variable = attr.get()) {
            BindingData key;
            key.kind = BindingData::KIND_ATTR_VALUE;
            key.attr = variable;
            key.index = 0;
            Binding::add(this, key);
        }
        set_flag(FLAG_USES_TIME, true);
        return new ClockVariable(attr, name == "F");
    }
    if (name == "PDIR") {
        // The folder is looked up once and compiled in as a constant, so a different folder takes
        // effect after a recompile. An empty folder falls through, and PDIR is then treated as an
        // ordinary variable name.
        const CoreString folder = get_ref_pdir(nullptr);
        if (!folder.is_empty()) return new StaticVariable(folder);
    }
    auto* variable = new GlobalVariable(vars, name, *this);
    if (const OfAttr* attr = vars ? vars->get(name) : nullptr) {
        BindingData key;
        key.kind = BindingData::KIND_ATTR_VALUE;
        key.attr = attr;
        key.index = 0;
        Binding::add(this, key);
    } else {
        Binding::add(this, BindingData(BindingData::KIND_ATTR_PATH, "project://__custom_vars." + name));
    }
    return variable;
}

IFunction* create_parse_shading_variables(Expression* expression);

IFunction* Expression::create_function(const CoreString& name)
{
    FunctionCreator creator = nullptr;
    {
        // The lock covers the lookup alone. The creator runs after it is released and may itself
        // use the registry.
        std::lock_guard<std::mutex> guard(function_lock());
        if (const FunctionInfo* info = function_creators().find(name)) creator = info->creator;
    }
    // A registered function takes precedence over the built-in one of the same name. Null means
    // the name is known to neither.
    if (creator) return creator(this);
    if (name == "parse_shading_variables") return create_parse_shading_variables(this);
    return nullptr;
}

void Expression::on_reset(bool clear_text)
{
    Binding::remove(this);
    m_sources.remove_all();
    m_dependents.remove_all();
    m_animated_values.remove_all();
    // A plain assignment, so the legacy, recompile and time flags are dropped together. Dirty
    // stays set so that the next evaluate(false) does its work instead of returning at once.
    m_flags = FLAG_DIRTY;
    if (clear_text) m_raw_expression = CoreString();
}

void Expression::on_evaluate_numerical(const double* values, int count)
{
    // With no values, the target and the stored result keep what they had.
    if (count <= 0) return;
    if (m_target_attr && m_target_index != 0xFFFFFFFFu) {
        // Tries the short way first. When it returns true the value has been dealt with and the
        // full set below, with its listeners, is skipped.
        if (store_unheard(values[0])) return;
        // The set may run any listener.
        thread_state().quiet.forget();
        m_target_attr->_set_double(values, &m_target_index, 1, nullptr, OfAttr::VALUE_PAGE_COMMITTED, 2);
        return;
    }
    m_result = CoreVariant(values[0]);
}

void Expression::on_evaluate_string(const char* text)
{
    // A null text is stored as an empty string.
    const CoreString value(text ? text : "");
    if (m_target_attr && m_target_index != 0xFFFFFFFFu) {
        // As in the numeric hook, forgotten before the set because the set may run listeners.
        thread_state().quiet.forget();
        m_target_attr->_set_string(&value, &m_target_index, 1, nullptr, OfAttr::VALUE_PAGE_COMMITTED, 2);
        return;
    }
    m_result = CoreVariant(value);
}

// ---- The folder of $PDIR ---------------------------------------------------------------------------

CoreString Expression::get_ref_pdir(const OfContext* context) const { return ref_pdir(*this, context); }

// Finds the folder of the nearest enclosing file reference. Without a given context the search
// starts at the one that holds the target object; it then climbs through the parents, stops before
// the root and returns an empty string if no reference was met.
CoreString ref_pdir(const Expression& expression, const OfContext* context)
{
    const OfAttr* target = expression.get_target_attr();
    if (!context) {
        const OfObject* object = target ? target->get_parent_object() : expression.get_target_object();
        if (!object) return CoreString();
        // An instance reads the folder of the content it was made from.
        while (object->is_instance()) {
            const OfObject* source = object->get_source();
            // A prototype stands for a class and not for content, so the walk stops before it and
            // keeps the last real object.
            if (!source || source->is_proto()) break;
            object = source;
        }
        context = object->find_context();
    }
    for (; context && !context->is_root(); context = context->get_parent()) {
        const OfContextEngine& engine = context->get_engine();
        // The settings of a reference (its file name among them) belong to
        // the content around it.
        if (!engine.is_file_reference_engine() || (target && context->is_options(*target->get_parent_object())))
            continue;
        // The cast relies on the is_file_reference_engine() test above, so that test must stay
        // ahead of it.
        return SysFilesystem::get_folder(static_cast<const OfFileReferenceContextEngine&>(engine).get_filename());
    }
    return CoreString();
}

// ---- Legacy texts ----------------------------------------------------------------------------------

CoreString Expression::handle_legacy_expression(const OfAttr& attr, const CoreString& text)
{
    const OfAttr::Type type = attr.get_type();
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    // Wraps a text that contains a $ variable: $PDIR/a.txt becomes eval("$PDIR/a.txt"). The text
    // is escaped so that its own quotes do not end the literal. An empty return means there is
    // nothing to rewrite, which is also the answer for a text that already calls eval.
    const auto path_test = [&text]() -> CoreString {
        if (text.find('$') != CoreBasicString::npos && text.find("eval(") == CoreBasicString::npos)
            return "eval(\"" + escape_string(text) + "\")";
        return CoreString();
    };
    if (type == OfAttr::TYPE_FILE || hint == OfAttr::VISUAL_HINT_FILENAME_SAVE ||
        hint == OfAttr::VISUAL_HINT_FILENAME_OPEN || hint == OfAttr::VISUAL_HINT_FOLDER)
        return path_test();
    // Tested before the general string case, which would otherwise wrap a shading text containing
    // $ in eval.
    if (attr.get_name().ends_with("shading_variables") &&
        (text.find('$') != CoreBasicString::npos || text.find("local_var") != CoreBasicString::npos) &&
        text.find("parse_shading_variables") == CoreBasicString::npos)
        return "parse_shading_variables(\"" + escape_string(text) + "\")";
    if (type == OfAttr::TYPE_STRING) return path_test();
    return CoreString();
}

// A quick filter for handle_legacy_expression(), whose rewrites need either a $ or the word
// local_var in the text. True means the full test is worth running, not that the text will be
// rewritten. The data needs no terminator, as just length bytes are read.
bool may_become_legacy_expression(const char* data, const unsigned int& length)
{
    if (length == 0) return false;
    if (std::memchr(data, '$', length)) return true;
    // Each 'l' tried in turn: texts are short, a general search costs more.
    static constexpr char s_local_var[] = "local_var";
    constexpr unsigned int s_word = sizeof(s_local_var) - 1;
    for (const char* at = data; length - static_cast<unsigned int>(at - data) >= s_word;) {
        // Searches only where the whole word still fits. With length 12 and a word of 9, the first
        // search covers 12 - 0 - 9 + 1 = 4 bytes, offsets 0 to 3, so the comparison below ends at
        // byte 12 at the latest. The loop condition keeps the subtraction from wrapping.
        at = static_cast<const char*>(std::memchr(at, 'l', length - static_cast<unsigned int>(at - data) - s_word + 1));
        if (!at) return false;
        if (std::memcmp(at, s_local_var, s_word) == 0) return true;
        ++at;
    }
    return false;
}

// Must be called under a time override, as both callers check: without one, evaluate() returns an
// empty Result even when it computes a value. A value with no expression wrapper also gives an
// empty Result.
Result GlobalVariable::driven(const OfAttr& attr, const unsigned int& index)
{
    Expression* expression = OfAttrExpressions::wrapper(attr, index);
    return expression ? expression->evaluate(false) : Result();
}

} // namespace OfExpression
