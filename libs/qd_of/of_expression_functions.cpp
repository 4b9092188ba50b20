// The functions the framework adds to the expression language, and the free
// functions through which other code evaluates a text once.

#include "qd_animation/anim_f_curve.h"
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_of/private/of_expression_state.h"

namespace OfExpression {

namespace {

// Stands in a get_vec3 key where the other keys hold the index of one value, since that call reads
// values 0, 1 and 2 of its attribute. GetValue::evaluate() takes its own loop counter for that
// kind and never uses this as a position.
constexpr uint32_t s_no_index = 0xFFFFFFFFu;
// Bound on the "$" replacements of one shading-variable text: a variable
// whose value names itself would otherwise expand for ever.
constexpr unsigned int s_max_expansions = 256;

// What the get_result_type() methods below return to refuse their operands.
const VariableType s_invalid;

bool is_string(const Operand& operand) { return operand.get_type().get_type() == VariableType::TYPE_STRING; }
bool is_number(const Operand& operand) { return operand.get_type().get_type() == VariableType::TYPE_NUMERIC; }

// The functions below read attributes, items and curves, so their result can change while the
// operands stay the same. It is therefore declared varying even when the operands are constants.
VariableType varying(const VariableType::Type& type, const int& dimension)
{
    return VariableType(type, dimension, VariableType::LIFETIME_VARYING);
}

// Keys and messages change on the application thread only: an evaluation
// at an explicit time on another thread reads with the key it computes.
bool may_bind(Expression& e)
{
    // Without a factory there is no application to ask, and binding is allowed. The null test has
    // to stay first, because the last test goes through the factory.
    OfObjectFactory* factory = e.get_object_factory();
    // A pass that found the factory quiet found it on its application thread.
    return !factory || thread_state().quiet.factory == factory || factory->get_application().is_app_thread();
}

// Without building a string from the text.
bool same_text(const CoreString& a, const char* b)
{
    // `b` must not be null. The lengths are compared first, so memcmp() never reads past the
    // shorter text, and an empty text skips it because its data pointer need not be valid.
    const size_t n = std::strlen(b);
    return n == a.get_length() && (n == 0 || std::memcmp(a.get_data(), b, n) == 0);
}

// Variable names are identifiers (OfVars makes them so).
bool is_name_char(const char& c)
{
    // Plain ASCII ranges keep the answer independent of the locale. A byte outside them, such as
    // part of a UTF-8 letter, ends the name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A string result is handed to write_result() as a pointer into this text, so the buffer lives
// with the call's user data and not in a local of evaluate(). A function whose evaluate() casts
// its user data to this type must create this type in get_user_data().
struct TextData : UserData {
    CoreString text;
};

CoreString full_path_text(Expression& e)
{
    return e.get_target_full_name();
}

// A path naming no attribute is reported once per change of the path.
void warn_unknown(Expression& e, const BindingData& current, const BindingData& next, const char* function)
{
    // Callers must pass their old key as `current` and call this before they overwrite it. Once
    // the key holds `next`, the two paths compare equal and nothing is reported.
    if (next.kind != BindingData::KIND_ATTR_PATH) return;
    if (current.kind == BindingData::KIND_ATTR_PATH && current.attr_path == next.attr_path) return;
    const OfObject* object = e.get_target_object();
    // The log is asked before the message is put together, so the target's full name is not built
    // for a warning that would be dropped.
    if (!object || object->get_state() == 3 || !core_log_admits(2)) return;
    CORE_LOG_WARNING("Expression bound on '" << full_path_text(e) << "' is using an unknown attribute '" << next.attr_path
                                             << "' as the input parameter of '" << function << "'.\n");
}

// ---- fcurve ------------------------------------------------------------------------------------------

class Curve : public IFunction {
public:
    explicit Curve(Expression* e) : IFunction(1, 2), m_expression(*e) {}
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        // The empty test comes first so that operands[0] exists when its type is read. The
        // optional second operand is looked at only when it was given.
        if (operands.is_empty() || !is_number(operands[0]) || (operands.get_count() > 1 && !is_string(operands[1]))) {
            m_expression.add_error("fcurve - invalid arguments. Expecting a single FP value and an optional string.", -1,
                                   -1);
            return s_invalid;
        }
        return varying(VariableType::TYPE_NUMERIC, 1);
    }
    void evaluate(Arguments& args) override
    {
        // With one argument the curve is the one on the value this expression drives. Without a
        // target attribute the pointer is null and the result stays 0.0.
        const OfAttr* attr = m_expression.get_target_attr();
        unsigned int index = m_expression.get_target_index();
        if (args.get_count() > 1) {
            // The key is computed into a local on every thread. Only a thread that may bind stores
            // it in m_key; another one goes on with `next` and leaves the member untouched.
            const BindingData next = Binding::get_binding_data(&m_expression, args.get_string(1));
            if (may_bind(m_expression)) {
                warn_unknown(m_expression, m_key, next, "fcurve");
                Binding::update(&m_expression, m_key, next);
                m_key = next;
            }
            // This test comes after the binding was updated, so a path that resolves to no value
            // is still registered with the expression, although this evaluation gives 0.0.
            if (next.kind != BindingData::KIND_ATTR_VALUE) {
                args.write_result(0.0, 0);
                return;
            }
            attr = next.attr;
            index = next.index;
        }
        // Stays the result when there is no attribute, when the index lies past its values or when
        // that value has no curve. The index is checked before get_fcurve() is asked for it.
        double value = 0.0;
        if (attr && index < attr->get_value_count())
            if (const AnimFCurve* curve = attr->get_fcurve(index))
                value = curve->eval(args.get_double(0));
        args.write_result(value, 0);
    }

private:
    Expression& m_expression;
    BindingData m_key;
};

// ---- eval ---------------------------------------------------------------------------------------------

class Eval : public IFunction {
public:
    explicit Eval(Expression* e) : IFunction(1, 1), m_expression(*e) {}
    ~Eval() override = default;
    UserData* get_user_data() const override { return new TextData(); }
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        if (operands.get_count() != 1 || !is_string(operands[0])) {
            m_expression.add_error("eval - invalid arguments", -1, -1);
            return s_invalid;
        }
        // The result keeps the lifetime of its operand, so a literal text gives a result of
        // constant lifetime. The variables it names are followed through the keys evaluate()
        // binds, not through the lifetime.
        return VariableType(VariableType::TYPE_STRING, 1, operands[0].get_type().get_lifetime());
    }
    void evaluate(Arguments& args) override
    {
        TextData* data = static_cast<TextData*>(args.get_user_data());
        if (!data) return;
        const bool bind = may_bind(m_expression);
        if (bind) {
            // The variables a text names can differ from one evaluation to the next, so the last
            // set is dropped whole and rebuilt during the scan. m_keys holds one entry per
            // Binding::add(), also when a variable occurs twice as in "$A$A", so the removals
            // match the additions.
            for (const BindingData& key : m_keys) Binding::remove(&m_expression, key);
            m_keys.remove_all();
        }
        CoreString& out = data->text;
        // The user data keeps the text of the last evaluation, so it has to be emptied before
        // anything is appended.
        out = CoreString();
        const CoreString text(args.get_string(0));
        OfObjectFactory* factory = m_expression.get_object_factory();
        const unsigned int length = text.get_length();
        unsigned int position = 0;
        // One pass from left to right. Values are appended to `out` and not scanned again, so a
        // "$" inside a variable's value stays plain text. This differs from
        // parse_shading_variables, which expands values in turn.
        while (position < length) {
            const unsigned int dollar = text.find('$', position);
            if (dollar == CoreBasicString::npos) {
                out += text.sub_string(position);
                break;
            }
            out += text.sub_string(position, dollar - position);
            // A name holds what a variable name can hold: a quote, a bracket or
            // a blank after it is text again, not part of an unknown name.
            unsigned int end = dollar + 1;
            while (end < length && is_name_char(text[end])) ++end;
            CoreString name = text.sub_string(dollar + 1, end - dollar - 1);
            // Moves past the "$" even when no name character follows it, so each turn of the loop
            // advances and the scan ends.
            position = end;
            unsigned int digits = 0;
            while (digits < name.get_length() && name[digits] >= '0' && name[digits] <= '9') ++digits;
            // Leading digits are a minimum width to fill with zeros. For "$8F" the name is first
            // "8F", then width becomes 8 and the name "F"; a value of "12" is written as
            // "00000012". A name made of digits only, such as "$12", gives the width 12 and also
            // stays the name that is looked up.
            const unsigned int width = digits ? name.sub_string(0, digits).to_uint() : 0;
            if (digits && digits < name.get_length()) name = name.sub_string(digits);
            CoreString value;
            const CoreString pdir = name == "PDIR" ? pdir_of(m_expression) : CoreString();
            // When there is no such directory, PDIR is looked up as an ordinary variable. When
            // there is one, it takes precedence over a variable of that name, and no key is bound
            // for it.
            if (!pdir.is_empty()) {
                value = pdir;
            } else if (const OfAttr* variable = factory && factory->find_vars() ? factory->find_vars()->get(name) : nullptr) {
                // The key points at value 0 of the variable's attribute, the same value that is
                // read below. It is recorded in m_keys so that the next binding evaluation can
                // remove it.
                if (bind) {
                    BindingData key;
                    key.kind = BindingData::KIND_ATTR_VALUE;
                    key.attr = variable;
                    key.index = 0;
                    m_keys.add(key);
                    Binding::add(&m_expression, key);
                }
                value = variable->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
            } else {
                // An unknown variable is bound by the path it would have, since there is no
                // attribute to point at. Its value stays empty, so "$X" disappears from the text
                // while "$4X" still leaves four zeros.
                if (bind) {
                    const BindingData key(BindingData::KIND_ATTR_PATH, "project://__custom_vars." + name);
                    m_keys.add(key);
                    Binding::add(&m_expression, key);
                }
                // The log flag is checked here as well because compute() switches it off for texts
                // evaluated once, which then pass over unknown variables silently.
                if (bind && Expression::is_log_enabled() && core_log_admits(2)) {
                    if (m_expression.get_target_attr())
                        CORE_LOG_WARNING("Expression bound on '"
                                         << full_path_text(m_expression) << "' is using an unknown '$" << name
                                         << "' variable. Ensure that it exists in the variable editor.\n");
                    else
                        CORE_LOG_WARNING("eval: unknown variable '" << name << "'\n");
                }
            }
            // The width comes from the text and can be huge, as in "$4000000000F", so the size is
            // checked before a single zero is written. The limit is compared by subtraction
            // because a sum of unsigned lengths could wrap round; the first test ensures that the
            // subtraction cannot.
            const unsigned int padded = width > value.get_length() ? width : value.get_length();
            if (out.get_length() > Expression::s_max_expanded_length ||
                padded > Expression::s_max_expanded_length - out.get_length()) {
                refuse_expansion(name);
                // A refused text gives an empty result, not the part expanded so far, which could
                // pass for a complete path.
                out = CoreString();
                break;
            }
            for (unsigned int pad = value.get_length(); pad < width; ++pad) out += '0';
            out += value;
            // A colon straight after a name only marks its end and is dropped. "$A:B" gives the
            // value of A followed by "B", where "$AB" would look up a variable AB.
            if (position < length && text[position] == ':') ++position;
        }
        args.write_result(out.get_data());
    }

private:
    static CoreString pdir_of(Expression& e);
    void refuse_expansion(const CoreString& name)
    {
        CoreString where = "eval";
        if (m_expression.get_target_attr()) where = "Expression bound on '" + full_path_text(m_expression) + "'";
        CORE_LOG_ERROR(where << ": the text grows beyond " << Expression::s_max_expanded_length
                             << " bytes where it expands '$" << name << "': refused.\n");
    }
    Expression& m_expression;
    CoreVector<BindingData> m_keys;
};

// ---- find_item ------------------------------------------------------------------------------------

class FindItem : public IFunction {
public:
    explicit FindItem(Expression* e) : IFunction(2, 2), m_expression(*e) {}
    UserData* get_user_data() const override { return new TextData(); }
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        if (operands.get_count() != 2 || !is_string(operands[0]) || !is_string(operands[1])) {
            m_expression.add_error("find_object - invalid arguments. Expecting 2 string arguments.", -1, -1);
            return s_invalid;
        }
        return varying(VariableType::TYPE_STRING, 1);
    }
    void evaluate(Arguments& args) override
    {
        TextData* data = static_cast<TextData*>(args.get_user_data());
        if (!data) return;
        const bool bind = may_bind(m_expression);
        CoreString rule(args.get_string(0));
        if (rule.begins_with("./")) {
            const OfAttr* attr = m_expression.get_target_attr();
            const OfContext* context = attr ? attr->get_parent_object()->find_context() : nullptr;
            if (context) {
                // The rule is anchored in the context of the object that owns the target
                // attribute: with a context named C, "./a" becomes "C/a". This happens before the
                // key is filled, so the key holds the full rule and not the relative one.
                rule = context->get_full_name() + "/" + rule.sub_string(2);
            } else {
                if (bind) m_expression.add_error("find_object - relative path need the expression to be bound on an attribute", -1, -1);
                data->text = CoreString();
                args.write_result(data->text.get_data());
            }
        }
        // The rule and the type are bound, not the object found. The expression thus stays tied to
        // what it searches for even when nothing matches at present.
        BindingData next;
        next.kind = BindingData::KIND_ITEM_RULE;
        next.item_path = rule;
        next.item_type = CoreString(args.get_string(1));
        if (bind) {
            Binding::update(&m_expression, m_key, next);
            m_key = next;
        }
        // Drops the text left by the last evaluation, so that a missing factory or a search
        // without a match gives an empty string and not an old name.
        data->text = CoreString();
        if (OfObjectFactory* factory = m_expression.get_object_factory()) {
            CoreVector<OfObject*> found;
            factory->get_application().get_matching_objects(found, rule, factory->get_root(), next.item_type,
                                                             OfItem::empty_flags_mask, false);
            if (!found.is_empty()) data->text = found[0]->get_full_name();
        }
        args.write_result(data->text.get_data());
    }

private:
    Expression& m_expression;
    BindingData m_key;
};

// ---- get_name, get_context --------------------------------------------------------------------------

class GetName : public IFunction {
public:
    // One class serves both get_name and get_context. The path is resolved and bound alike for
    // both; context_mode only decides what is written about the item found.
    GetName(Expression* e, const bool& context_mode) : IFunction(0, 1), m_expression(*e), m_context_mode(context_mode)
    {
    }
    UserData* get_user_data() const override { return new TextData(); }
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        if (operands.get_count() > 1 || (operands.get_count() == 1 && !is_string(operands[0]))) {
            m_expression.add_error(
                "get_name - invalid arguments. Expecting a single item path (string) or no argument.", -1, -1);
            return s_invalid;
        }
        return varying(VariableType::TYPE_STRING, 1);
    }
    void evaluate(Arguments& args) override
    {
        TextData* data = static_cast<TextData*>(args.get_user_data());
        if (!data) return;
        data->text = CoreString();
        // No argument and an empty argument mean the same from here on: the object that owns the
        // target attribute.
        const CoreString p = args.get_count() > 0 ? CoreString(args.get_string(0)) : CoreString();
        OfObjectFactory* factory = m_expression.get_object_factory();
        OfItem* item = nullptr;
        CoreString path;
        // Only an absolute path works without a target attribute. The other forms start from the
        // object owning that attribute, so without one the result is empty and the key is left as
        // it was.
        if (p.begins_with("project://")) {
            path = p;
            item = factory ? factory->item_exists(p) : nullptr;
        } else {
            const OfAttr* attr = m_expression.get_target_attr();
            if (!attr) {
                args.write_result(data->text.get_data());
                return;
            }
            OfObject* owner = attr->get_parent_object();
            if (p.is_empty()) {
                item = owner;
                path = owner->get_full_name();
            } else {
                const OfContext* context = owner->find_context();
                // A relative path is joined to the context that contains the owner, not to the
                // owner itself: in context C, "light" is looked up as "C/light".
                path = (context ? context->get_full_name() : CoreString()) + "/" + p;
                item = factory ? factory->item_exists(path) : nullptr;
            }
        }
        // The key is made from the path and not from the item, so a path at which nothing exists
        // yet is bound as well.
        const BindingData next(BindingData::KIND_ITEM, path);
        if (may_bind(m_expression)) {
            Binding::update(&m_expression, m_key, next);
            m_key = next;
        }
        if (item && !m_context_mode) {
            data->text = item->get_name();
        } else if (item) {
            // An object answers with the context it lives in, a context with its parent. A context
            // without a parent leaves the text empty, as does an item that is neither.
            if (const OfObject* object = item->to_object()) {
                if (const OfContext* context = object->find_context()) data->text = context->get_full_name();
            } else if (const OfContext* context = item->to_context()) {
                if (context->get_parent()) data->text = context->get_parent()->get_full_name();
            }
        }
        args.write_result(data->text.get_data());
    }

private:
    Expression& m_expression;
    bool m_context_mode;
    BindingData m_key;
};

// ---- get_obj_var --------------------------------------------------------------------------------------

// Compiled calls that read object variables. An object that dies while a
// call of another object's expression still reads one of its variables
// tells the call, which then reads nothing and unbinds nothing.
class VariableReader {
public:
    // Runs after forget_variable() has removed the table entries for the value. An implementation
    // only has to drop its pointers; it must not unbind, because the value is going away.
    virtual void forget(const OfObjectVariableValue& value) = 0;
    // Lets unwatch_variable() tell whether two readers belong to the same expression, which shares
    // one binding between them.
    virtual const Expression* reader_expression() const = 0;

protected:
    // Protected and not virtual: nobody owns a reader through this interface, and so it cannot be
    // deleted through it.
    ~VariableReader() = default;
};

// Maps a variable value to the calls that read it, with one entry for each reader. `lock` guards
// the map; the readers' own fields are not covered by it.
struct VariableReaders {
    std::mutex lock;
    std::unordered_multimap<const OfObjectVariableValue*, VariableReader*> readers;
};

VariableReaders& variable_readers()
{
    // Allocated once and never freed, so that a compiled call destroyed while the program shuts
    // down still finds the table and its mutex.
    static VariableReaders* readers = new VariableReaders();
    return *readers;
}

// The value must already be bound for the reader's expression. Each entry is taken out again
// either by unwatch_variable() or by forget_variable().
void watch_variable(const OfObjectVariableValue* value, VariableReader* reader)
{
    VariableReaders& table = variable_readers();
    std::lock_guard<std::mutex> guard(table.lock);
    table.readers.emplace(value, reader);
}

// An expression is attached to a value once however many of its calls read
// it: true when the reader was the expression's last call on the value, so
// that the caller unbinds it.
bool unwatch_variable(const OfObjectVariableValue* value, VariableReader* reader)
{
    VariableReaders& table = variable_readers();
    std::lock_guard<std::mutex> guard(table.lock);
    // One scan finds the reader's own entry and looks for other entries of the same expression.
    // Suppose two calls A and B of one expression read "foo": unwatching A sees B and returns
    // false, so the binding stays; unwatching B finds no other and returns true, and the caller
    // unbinds.
    auto range = table.readers.equal_range(value);
    bool last = true;
    auto mine = range.second;
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == reader && mine == range.second) mine = it;
        else if (it->second->reader_expression() == reader->reader_expression()) last = false;
    }
    // No entry is left when forget_variable() has already taken it out. False keeps the caller
    // from unbinding a value that no longer exists.
    if (mine == range.second) return false;
    table.readers.erase(mine);
    return last;
}

bool is_numeric_variant(const CoreVariant& value)
{
    // Relies on the order of the enumerators: everything from TYPE_BOOL to TYPE_DOUBLE counts as a
    // number. A kind inserted between them would be accepted too.
    const int kind = value.get_type();
    return kind >= CoreVariant::TYPE_BOOL && kind <= CoreVariant::TYPE_DOUBLE;
}

// An object's variable of that name, read as numbers: all its values, or
// the one at a constant index.
class GetObjVar : public IFunction, public VariableReader {
public:
    explicit GetObjVar(Expression* e) : IFunction(1, 3), m_expression(*e) {}
    ~GetObjVar() override { release(); }
    // The table of readers holds the address of this object, and its destructor gives up a
    // binding. A copy would not be in the table and yet point at the same value.
    GetObjVar(const GetObjVar&) = delete;
    GetObjVar& operator=(const GetObjVar&) = delete;

    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        // This function binds while its operands are checked, not while it is evaluated. A
        // repeated check must first give up the variable of the last one; if the new operands are
        // then refused, m_value stays null and evaluate() writes nothing.
        release();
        CoreString path, name;
        int index = -1;
        const unsigned int count = operands.get_count();
        for (unsigned int i = 0; i < count; ++i) {
            const Operand& operand = operands[i];
            if (operand.get_type().get_dimension() != 1) return s_invalid;
            // The index is read once, here, and kept in m_index. A number that could change
            // between evaluations is therefore refused.
            if (is_number(operand) && operand.get_type().get_lifetime() != VariableType::LIFETIME_CONSTANT)
                return s_invalid;
        }
        auto constant_index = [](const Operand& operand) {
            // The cast cuts off the fraction, so 1.9 selects value 1. A constant that carries no
            // value counts as index 0.
            return operand.get_values().is_empty() ? 0 : static_cast<int>(operand.get_values()[0]);
        };
        if (count == 1 && is_string(operands[0])) {
            name = operands[0].get_string();
        } else if (count == 2 && is_string(operands[0]) && is_string(operands[1])) {
            path = operands[0].get_string();
            name = operands[1].get_string();
        } else if (count == 2 && is_string(operands[0]) && is_number(operands[1])) {
            name = operands[0].get_string();
            index = constant_index(operands[1]);
        } else if (count == 3 && is_string(operands[0]) && is_string(operands[1]) && is_number(operands[2])) {
            path = operands[0].get_string();
            name = operands[1].get_string();
            index = constant_index(operands[2]);
        } else {
            return s_invalid;
        }
        OfObject* object = m_expression.get_target_object();
        // Holds for just the two forms that carry a path. An empty path or one without an object
        // gives null and is refused below; there is no falling back to the target object.
        if (count == 3 || (count == 2 && is_string(operands[1]))) {
            OfObjectFactory* factory = m_expression.get_object_factory();
            object = factory && !path.is_empty() ? factory->object_exists(path) : nullptr;
        }
        if (!object || name.is_empty()) return s_invalid;
        OfObjectVariableValue* value = object->bind_local_variable(name, &m_expression);
        if (!value) return s_invalid;
        const CoreArray<CoreVariant>& values = value->get_variable_value();
        // The binding made above has to be undone here by hand: m_value is not set and the reader
        // is not in the table, so release() would do nothing. The type test looks at the first
        // value only.
        if (values.is_empty() || !is_numeric_variant(values[0])) {
            object->unbind_local_variable(value, &m_expression);
            return s_invalid;
        }
        m_object = object;
        m_value = value;
        m_index = index;
        // The dimension is fixed at the number of values present now: ten values without an index
        // give a vector of 10. A negative index given by the caller acts like none and also
        // selects all the values.
        m_dimension = index < 0 ? static_cast<int>(values.get_count()) : 1;
        watch_variable(m_value, this);
        return varying(VariableType::TYPE_NUMERIC, m_dimension);
    }
    void evaluate(Arguments& args) override
    {
        // Null after a refused check, and after forget() when the object that held the variable is
        // gone.
        if (!m_value) return;
        const CoreArray<CoreVariant>& values = m_value->get_variable_value();
        if (m_index >= 0) {
            if (static_cast<unsigned int>(m_index) < values.get_count())
                args.write_result(values[static_cast<unsigned int>(m_index)].to_double(), 0);
            return;
        }
        // Bounded twice because the array can change after the dimension was declared. Surplus
        // values are left out, and components for which no value is left are not written.
        for (unsigned int i = 0; i < values.get_count() && i < static_cast<unsigned int>(m_dimension); ++i)
            args.write_result(values[i].to_double(), i);
    }
    const Expression* reader_expression() const override { return &m_expression; }
    void forget(const OfObjectVariableValue& value) override
    {
        if (&value != m_value) return;
        m_value = nullptr;
        m_object = nullptr;
    }

private:
    // Does nothing after forget(), which has cleared m_value. Otherwise the object is told to
    // unbind only when this was the expression's last call on the value, since the calls share a
    // single binding.
    void release()
    {
        if (!m_value) return;
        OfObjectVariableValue* value = m_value;
        m_value = nullptr;
        if (unwatch_variable(value, this)) m_object->unbind_local_variable(value, &m_expression);
        m_object = nullptr;
    }

    Expression& m_expression;
    // Not owned. Set together with m_value and cleared together with it, so the object may be used
    // whenever m_value is not null.
    OfObject* m_object = nullptr;
    OfObjectVariableValue* m_value = nullptr;
    int m_index = -1;
    int m_dimension = 0;
};

// ---- get_double, get_string, get_vec3 ----------------------------------------------------------------

class GetValue : public IFunction {
public:
    enum Kind { DOUBLE, STRING, VEC3 };
    GetValue(Expression* e, const Kind& kind, const char* name)
        : IFunction(1, 1), m_expression(*e), m_kind(kind), m_name(name)
    {
    }
    // Only the string kind needs a buffer for its result. The two numeric kinds have no user data,
    // and evaluate() asks for it in the STRING case alone.
    UserData* get_user_data() const override { return m_kind == STRING ? new TextData() : nullptr; }
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        if (operands.get_count() != 1 || !is_string(operands[0])) {
            m_expression.add_error(CoreString(m_name) + " - invalid arguments", -1, -1);
            return s_invalid;
        }
        // A literal path (the bridge hands its text over) is the one resolved
        // for as long as the generation lasts; any other is compared.
        m_constant_path = !operands[0].get_string().is_empty();
        switch (m_kind) {
        case DOUBLE: return varying(VariableType::TYPE_NUMERIC, 1);
        case STRING: return varying(VariableType::TYPE_STRING, 1);
        default: return varying(VariableType::TYPE_NUMERIC, 3);
        }
    }
    void evaluate(Arguments& args) override
    {
        // The path is read in place, and a literal one not at all while its
        // binding lasts: most calls read the one they bound.
        const bool bind = may_bind(m_expression);
        // The stored key may be used only by a thread that may bind, after a first resolution, and
        // while the binding generation is the one it was resolved in. On another thread this is
        // false, so the path is resolved afresh into a local and the members stay untouched.
        const bool bound = bind && m_resolved && m_generation == binding_generation();
        const char* text = bound && m_constant_path ? nullptr : args.get_string(0);
        // Made only when the path is resolved anew.
        std::optional<BindingData> resolved_now;
        // Refers either to m_key or to the key held by resolved_now, without copying one, so
        // resolved_now has to be declared outside this expression. A null `text` implies `bound`
        // and picks m_key; CoreString(text) is never built from that null.
        const BindingData& key = bound && (!text || same_text(m_path, text))
                                     ? m_key
                                     : resolved_now.emplace(resolve(CoreString(text), bind));
        const bool resolved = key.kind == BindingData::KIND_ATTR_VALUE && key.attr;
        const EvaluationState& state = thread_state();
        switch (m_kind) {
        case DOUBLE: args.write_result(resolved ? read(*key.attr, key.index, state) : 0.0, 0); break;
        case VEC3: {
            // The three values are read by position with the loop counter, because the index in a
            // vec3 key names none of them. An unresolved path gives three zeros.
            double values[3] = {0.0, 0.0, 0.0};
            if (resolved)
                for (unsigned int i = 0; i < 3; ++i) values[i] = read(*key.attr, i, state);
            args.write_result(values, 3);
            break;
        }
        case STRING: {
            TextData* data = static_cast<TextData*>(args.get_user_data());
            if (!data) return;
            data->text = CoreString();
            if (resolved) {
                const OfAttr& attr = *key.attr;
                Expression* driver = OfAttrExpressions::wrapper(attr, key.index);
                // When a time is imposed, the live page need not hold the value for that time, so
                // an active expression driving the attribute is evaluated instead. Without such a
                // driver, only string, file and reference attributes give text; the others give an
                // empty string.
                if (state.time_override && driver && driver->is_activated()) {
                    data->text = driver->evaluate(false).get_string();
                } else if (attr.get_type() == OfAttr::TYPE_STRING || attr.get_type() == OfAttr::TYPE_FILE ||
                           attr.get_type() == OfAttr::TYPE_REFERENCE) {
                    data->text = attr.get_string(key.index, OfAttr::VALUE_PAGE_LIVE, true);
                }
            }
            args.write_result(data->text.get_data());
            break;
        }
        }
    }

private:
    BindingData resolve(const CoreString& path, const bool& bind)
    {
        // Read before the path is resolved. If the generation moves on meanwhile, the stored
        // number is already out of date and the next evaluation resolves again; read afterwards,
        // it could mark an old key as current.
        const uint32_t generation = binding_generation();
        BindingData next = Binding::get_binding_data(&m_expression, path);
        if (next.kind == BindingData::KIND_ATTR_VALUE) {
            const OfAttr::Type type = next.attr->get_type();
            // Only the numeric kinds are checked here. get_string accepts an attribute of another
            // type at this point and leaves the choice to evaluate(), which also has to consider a
            // driving expression.
            if (m_kind != STRING && type != OfAttr::TYPE_BOOL && type != OfAttr::TYPE_LONG && type != OfAttr::TYPE_DOUBLE) {
                if (bind && core_log_admits(2))
                    CORE_LOG_WARNING("Expression bound on '" << full_path_text(m_expression) << "' : the attribute '"
                                                             << "'" << path << "' used as the input parameter of '"
                                                             << m_name << "' has an incompatible type.\n");
                // The emptied key is stored like any other result. The incompatible attribute is
                // not bound, and the warning is not repeated at every evaluation, only when the
                // path is resolved again.
                next = BindingData();
            } else if (m_kind == VEC3) {
                next.index = s_no_index;
            }
        } else if (bind) {
            warn_unknown(m_expression, m_key, next, m_name);
        }
        if (bind) {
            // The old key is needed to replace its binding, so the update comes before the
            // assignment. Key, path, generation and m_resolved change together, because evaluate()
            // takes the last three as proof that m_key still fits.
            Binding::update(&m_expression, m_key, next);
            m_key = next;
            m_path = path;
            m_generation = generation;
            m_resolved = true;
        }
        return next;
    }
    static double read(const OfAttr& attr, const unsigned int& index, const EvaluationState& state)
    {
        // Without an imposed time the live value is enough. With one, an active driver is
        // evaluated and the first component of its vector taken, or 0.0 if it gives no vector; an
        // attribute without a driver is sampled at state.time.
        if (!state.time_override) return attr.get_double(index, OfAttr::VALUE_PAGE_LIVE);
        Expression* driver = OfAttrExpressions::wrapper(attr, index);
        if (driver && driver->is_activated()) {
            const Result result = driver->evaluate(false);
            return result.get_type() == Result::TYPE_VECTOR && !result.get_vector().is_empty() ? result.get_vector()[0]
                                                                                              : 0.0;
        }
        return attr.get_double_at(state.time, index);
    }

    Expression& m_expression;
    Kind m_kind;
    const char* m_name;
    BindingData m_key;
    CoreString m_path;
    uint32_t m_generation = 0;
    bool m_resolved = false;
    bool m_constant_path = false;
};

// ---- parse_shading_variables ------------------------------------------------------------------------

class ParseShadingVariables : public IFunction {
public:
    // One call site: its text, and the object variables it read last.
    struct Data : UserData, VariableReader {
        explicit Data(Expression& e) : expression(&e) {}
        // Gives up what this call site read last. A value that died earlier was already taken out
        // of `values` by forget(), so the loop meets only values that still exist.
        ~Data() override
        {
            for (OfObjectVariableValue* value : values)
                if (unwatch_variable(value, this)) object->unbind_local_variable(value, expression);
        }
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        const Expression* reader_expression() const override { return expression; }
        void forget(const OfObjectVariableValue& value) override
        {
            // The const_cast is there only to match the element type of the list; nothing is
            // written through the pointer.
            const unsigned int index = values.find(const_cast<OfObjectVariableValue*>(&value));
            if (index != CoreVector<OfObjectVariableValue*>::npos) values.remove(index);
        }
        // Lets a thread that may not bind look up a variable among those bound by an earlier
        // evaluation. Null when that evaluation did not read the name.
        OfObjectVariableValue* find(const CoreString& name) const
        {
            for (OfObjectVariableValue* value : values)
                if (value->get_variable_name() == name) return value;
            return nullptr;
        }

        CoreString text;
        Expression* expression;
        // The object to which all of `values` belong; null until the first evaluation that binds.
        // Not owned.
        OfObject* object = nullptr;
        CoreVector<OfObjectVariableValue*> values;
    };

    explicit ParseShadingVariables(Expression* e) : IFunction(1, 1), m_expression(*e) {}
    UserData* get_user_data() const override { return new Data(m_expression); }
    VariableType get_result_type(const CoreVector<Operand>& operands) override
    {
        if (operands.get_count() != 1 || !is_string(operands[0])) return s_invalid;
        return varying(VariableType::TYPE_STRING, 1);
    }
    void evaluate(Arguments& args) override
    {
        Data* data = static_cast<Data*>(args.get_user_data());
        if (!data) return;
        CoreString& text = data->text;
        // Undoes escape_string(), which compute_shading_var() applies when it wraps a text in this
        // call.
        text = unescape_string(CoreString(args.get_string(0)));
        const bool bind = may_bind(m_expression);
        // Object variables go first, so a "$" in one of their values is expanded by the loop below
        // like one in the text itself.
        if (OfObject* object = m_expression.get_target_object()) expand_object_variables(*data, *object, bind);
        OfObjectFactory* factory = m_expression.get_object_factory();
        unsigned int expansions = 0;
        // The search starts again at the beginning after each replacement, so a variable whose
        // value names another one is expanded in turn. s_max_expansions ends the loop for values
        // that keep producing new names; the text is then kept as far as it got.
        for (;;) {
            const unsigned int dollar = text.find('$');
            if (dollar == CoreBasicString::npos) break;
            if (++expansions > s_max_expansions) {
                CORE_LOG_ERROR("parse_shading_variables: more than " << s_max_expansions
                                                                    << " variables expanded in '" << text
                                                                    << "'; a variable may name itself.\n");
                break;
            }
            // A name runs up to one of these characters or to the end of the text. This set is
            // narrower than in eval, where the first character that is not a letter, digit or
            // underscore ends the name.
            unsigned int end = text.find_first_of("\t\n $./:\\", dollar + 1);
            if (end == CoreBasicString::npos) end = text.get_length();
            CoreString name = text.sub_string(dollar + 1, end - dollar - 1);
            unsigned int digits = 0;
            while (digits < name.get_length() && name[digits] >= '0' && name[digits] <= '9') ++digits;
            const unsigned int width = digits ? name.sub_string(0, digits).to_uint() : 0;
            if (digits && digits < name.get_length()) name = name.sub_string(digits);
            unsigned int after = end;
            // The colon is swallowed only as the end mark of a real name. A "$" without a name is
            // removed alone and the colon after it stays.
            if (!name.is_empty() && after < text.get_length() && text[after] == ':') ++after;
            CoreString value;
            if (!name.is_empty()) {
                if (const OfAttr* variable = factory && factory->find_vars() ? factory->find_vars()->get(name) : nullptr) {
                    value = variable->get_string(0, OfAttr::VALUE_PAGE_LIVE, true);
                    if (bind) {
                        BindingData key;
                        key.kind = BindingData::KIND_ATTR_VALUE;
                        key.attr = variable;
                        key.index = 0;
                        Binding::add(&m_expression, key);
                    }
                } else if (bind) {
                    Binding::add(&m_expression,
                                 BindingData(BindingData::KIND_ATTR_PATH, "project://__custom_vars." + name));
                }
            }
            // Checks the length the text would have after the replacement, in a form that cannot
            // wrap. In "ab$4F.png" with F as "7", `dollar` is 2 and `after` is 5: of 9 characters
            // 6 remain, `grown` is 4, and the result "ab0007.png" has 10.
            const unsigned int grown = width > value.get_length() ? width : value.get_length();
            if (grown > Expression::s_max_expanded_length ||
                text.get_length() - (after - dollar) > Expression::s_max_expanded_length - grown) {
                CORE_LOG_ERROR("parse_shading_variables: the text grows beyond " << Expression::s_max_expanded_length
                                                                                << " bytes where it expands '$" << name
                                                                                << "': refused.\n");
                text = CoreString();
                break;
            }
            CoreString padded;
            for (unsigned int pad = value.get_length(); pad < width; ++pad) padded += '0';
            padded += value;
            // The value goes back into the text and not into a separate output, which is what
            // exposes it to the next search.
            text = text.sub_string(0, dollar) + padded + text.sub_string(after);
        }
        args.write_result(text.get_data());
    }

private:
    // Each local_var("name") or local_var("name[i]") becomes the values of
    // the object's variable as serial text. Only the application thread
    // binds; another thread reads what the call site bound before.
    void expand_object_variables(Data& data, OfObject& object, const bool& bind)
    {
        CoreString& text = data.text;
        // Collects the distinct values this evaluation reads. It is kept apart from data.values
        // until the end, because the two lists are compared to see what to give up and what to
        // watch.
        CoreVector<OfObjectVariableValue*> bound;
        // Ends: each call is replaced by serial text, in which a text value
        // is quoted and so never forms a call again.
        for (;;) {
            const unsigned int start = text.find("local_var(\"");
            if (start == CoreBasicString::npos) break;
            const unsigned int close = text.find("\")", start + 11);
            if (close == CoreBasicString::npos) break;
            // 11 is the length of `local_var("`. From local_var("foo[2]") this cuts out "foo[2]",
            // and the lines below split it into the name "foo" and the index 2. Without a closing
            // bracket the index stays -1, which means all the values.
            const CoreString inner = text.sub_string(start + 11, close - start - 11);
            CoreString name = inner;
            int index = -1;
            const unsigned int open = inner.find('[');
            if (open != CoreBasicString::npos) {
                name = inner.sub_string(0, open);
                const unsigned int shut = inner.find(']', open + 1);
                if (shut != CoreBasicString::npos) index = inner.sub_string(open + 1, shut - open - 1).to_int();
            }
            OfObjectVariableValue* value = nullptr;
            if (bind) {
                value = object.bind_local_variable(name, &m_expression);
                if (value && !bound.exists(value)) bound.add(value);
            } else if (data.object == &object) {
                // The stored values belong to data.object. They are consulted only if that is
                // still the target, since a variable of the same name on another object is a
                // different value.
                value = data.find(name);
            }
            CoreString values_text;
            if (value) {
                // A temporary entry that serves only to turn the values into serial text with the
                // quoting the parser uses.
                ParserEntry entry(CoreString(), ParserEntry::TYPE_IDENTIFIER, 0, 0);
                const CoreArray<CoreVariant>& values = value->get_variable_value();
                for (unsigned int i = 0; i < values.get_count(); ++i) {
                    // An index past the last value skips every value, and the call is then
                    // replaced by an empty text.
                    if (index >= 0 && static_cast<unsigned int>(index) != i) continue;
                    const CoreVariant& v = values[i];
                    switch (v.get_type()) {
                    case CoreVariant::TYPE_BOOL: entry.add_bool(v.to_bool()); break;
                    case CoreVariant::TYPE_INT: entry.add_int(v.to_int()); break;
                    case CoreVariant::TYPE_DOUBLE: entry.add_double(v.to_double()); break;
                    case CoreVariant::TYPE_STRING: entry.add_string(v.to_string()); break;
                    default: break;
                    }
                }
                entry.get_value_text(values_text, false, 0);
                // This is the marker the entry writes when it holds no values. It must not end up
                // in the resulting text.
                if (values_text == " <empty>") values_text = CoreString();
            }
            // A call whose variable was not found is cut out as well. If it stayed, the next
            // search would find the same call again and the loop would not end.
            text = text.sub_string(0, start) + values_text + text.sub_string(close + 2);
        }
        if (!bind) return;
        // Values no longer read are released while data.object is still their owner, so this must
        // come before the object is replaced below. Another call of the same expression may still
        // read one of them; the binding then remains.
        for (OfObjectVariableValue* old : data.values) {
            if (bound.exists(old)) continue;
            if (unwatch_variable(old, &data)) data.object->unbind_local_variable(old, &m_expression);
        }
        // Values kept from the last evaluation are already in the table. Watching them again would
        // leave a second entry behind when this call site goes.
        for (OfObjectVariableValue* value : bound)
            if (!data.values.exists(value)) watch_variable(value, &data);
        data.values = bound;
        data.object = &object;
    }

    Expression& m_expression;
};

CoreString Eval::pdir_of(Expression& e) { return ref_pdir(e, nullptr); }

// Gives classes whose constructor takes just the expression the plain function pointer that
// register_function() expects.
template <class F>
IFunction* make(Expression* e)
{
    return new F(e);
}
// The classes below take more than the expression in their constructor, so each variant needs a
// maker of its own that supplies the rest.
IFunction* make_get_name(Expression* e) { return new GetName(e, false); }
IFunction* make_get_context(Expression* e) { return new GetName(e, true); }
IFunction* make_get_double(Expression* e) { return new GetValue(e, GetValue::DOUBLE, "get_double"); }
IFunction* make_get_string(Expression* e) { return new GetValue(e, GetValue::STRING, "get_string"); }
IFunction* make_get_vec3(Expression* e) { return new GetValue(e, GetValue::VEC3, "get_vec3"); }

CoreString replace_all(CoreString text, const char* what, const char* by)
{
    text.replace(CoreBasicString(what), CoreBasicString(by), true);
    return text;
}

} // namespace

// Gives code outside the unnamed namespace a way to create this function, which
// register_functions() does not enter in its list.
IFunction* create_parse_shading_variables(Expression* expression) { return new ParseShadingVariables(expression); }

void forget_variable(const OfObjectVariableValue& value)
{
    // The readers are copied and their entries erased under the lock, but called after it is
    // released. The mutex is not recursive, so a forget() that came back to the table under the
    // lock would block. With the entries gone, a later unwatch_variable() returns false and
    // nothing is unbound.
    std::vector<VariableReader*> readers;
    {
        VariableReaders& table = variable_readers();
        std::lock_guard<std::mutex> guard(table.lock);
        auto range = table.readers.equal_range(&value);
        for (auto it = range.first; it != range.second; ++it) readers.push_back(it->second);
        table.readers.erase(range.first, range.second);
    }
    for (VariableReader* reader : readers) reader->forget(value);
}

void register_functions()
{
    Expression::register_function(
        "fcurve",
        "Sample the fcurve which is optionally set on the attribute's value this expression is bound on. It accepts a "
        "floating point parameter which is the time to sample the fcurve at and an optional attribute value path. The "
        "result is a single float. If there is any error, this function returns 0.0",
        &make<Curve>);
    Expression::register_function("eval",
                                  "Evaluate a legacy expression. It always returns a string, and can only access "
                                  "global variables. Use this to handle paths like \"$PDIR/shot_$8F.png\".",
                                  &make<Eval>);
    Expression::register_function("find_item",
                                  "Get the full path name of the first item of a given type matching a rule. The rule "
                                  "is the first argument and the type is the second one.",
                                  &make<FindItem>);
    Expression::register_function("get_double", "get the value of a double attribute by path", &make_get_double);
    Expression::register_function("get_name",
                                  "Get the name of an item. Absolute and relative paths can be used. If no argument "
                                  "is given it will return the name of the object owning the attribute this "
                                  "expression is bound on.",
                                  &make_get_name);
    Expression::register_function("get_context",
                                  "Get the path of an item's context. Absolute and relative paths can be used. If no "
                                  "argument is given it will return the name of the context of the object owning the "
                                  "attribute this expression is bound on.",
                                  &make_get_context);
    Expression::register_function(
        "get_obj_var",
        "Get an object's variable. If you're loading an Alembic file where objects have a 'foo' property with 10 "
        "values, if you want to retrieve the first value, here are the 4 variants of this function:\n   1) "
        "get_obj_var(\"foo\")[0]\n   2) get_obj_var(\"foo\", 0)\n   3) get_obj_var(\"project://bar\", \"foo\")[0]\n   "
        "4) get_obj_var(\"project://bar\", \"foo\", 0)\n1 and 2 will retrieve the variable from the object the "
        "expression is bound to, \nwhile 3 and 4 retrieve the variable from another object by its address.\n1 and 3 "
        "return an array of the value, while 2 and 4 return a single value.\nNote that returning a single value is a "
        "lot more efficient and should be priviledged !",
        &make<GetObjVar>);
    Expression::register_function("get_string", "get the value of a string attribute by path", &make_get_string);
    Expression::register_function("get_vec3", "get the value of a vec3 attribute by path", &make_get_vec3);
}

// ---- Evaluating a text once ---------------------------------------------------------------------------

CoreString compute(const CoreString& text, OfObjectFactory& factory)
{
    // A text evaluated once must leave no bindings behind and write no warnings about unknown
    // variables. The former settings are put back at the end, not simply switched on, so a call
    // made while they were off leaves them off.
    const bool binding = Binding::is_enabled();
    const bool logging = Expression::is_log_enabled();
    Binding::set_enabled(false);
    Expression::enable_log(false);
    CoreString result = text;
    {
        // The inner block makes sure the expression is destroyed while binding is still disabled.
        // It has no target, so a function that needs the attribute it is bound on finds none.
        Expression expression(&factory, text, nullptr);
        // For an invalid expression the text itself is returned. compute_path() and
        // compute_shading_var() recognise a failure by this.
        if (expression.is_valid()) result = expression.get_result().to_string();
        expression.reset(false);
    }
    Binding::set_enabled(binding);
    Expression::enable_log(logging);
    return result;
}

// The caller owns the expression returned. Binding and logging stay as they are here, unlike in
// the overload above, so the expression can follow what it reads.
Expression* compute(const CoreString& text, OfObjectFactory& factory, OfObject* object)
{
    return new Expression(&factory, text, object);
}

CoreString compute_path(const CoreString& path, OfObjectFactory& factory)
{
    // The path is only ever a quoted argument of eval: whatever it holds,
    // only its variables are resolved, never a function call.
    const CoreString text = "eval(\"" + escape_string(path) + "\")";
    const CoreString result = compute(text, factory);
    // On failure compute() hands back the call built above, not the path. The comparison keeps
    // that call text from reaching the caller, who gets the path unchanged.
    return result != text ? result : path;
}

CoreString compute_shading_var(const CoreString& text, OfObjectFactory& factory)
{
    // A text that already is such a call is evaluated as it stands. Wrapping it again would turn
    // the call into a quoted argument.
    if (text.begins_with("parse_shading_variables(")) return compute(text, factory);
    const CoreString call = "parse_shading_variables(\"" + escape_string(text) + "\")";
    const CoreString result = compute(call, factory);
    // As in compute_path(), getting the call itself back means it could not be evaluated, and the
    // original text is returned.
    return result != call ? result : text;
}

// Wraps the text in every case and has no fallback: the caller owns the expression and has to
// check for itself whether it is valid.
Expression* compute_shading_var(const CoreString& text, OfObjectFactory& factory, OfObject* object)
{
    return new Expression(&factory, "parse_shading_variables(\"" + escape_string(text) + "\")", object);
}

CoreString escape_string(const CoreString& text)
{
    // Backslashes must be doubled first. A quote becomes \" in the second step; if the doubling
    // came later, it would also double the backslash just added, and the quote would end the
    // string early.
    return replace_all(replace_all(replace_all(text, "\\", "\\\\"), "\"", "\\\""), "\n", "\\n");
}

// One escape at a time, left to right: the backslash of an escaped backslash
// never starts another escape, so every text escape_string writes comes back.
CoreString unescape_string(const CoreString& text)
{
    const unsigned int length = text.get_length();
    CoreString out;
    out.reserve(length);
    for (unsigned int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < length) {
            const char next = text[i + 1];
            // Only the three escapes that escape_string() writes are undone. Another pair, such as
            // a backslash before "t", keeps both characters, and so does a single backslash at the
            // end of the text.
            if (next == 'n' || next == '"' || next == '\\') {
                out += next == 'n' ? '\n' : next;
                // Skips the second character of the pair, which has been used up. Without this,
                // the second backslash of an escaped one could start an escape with the character
                // after it.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace OfExpression
