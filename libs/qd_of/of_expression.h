#pragma once
// Expressions over the scene: an expression bound on one attribute value (it
// writes its result there) or a standalone one (it keeps its result), the
// variables and framework functions their texts use, and the bindings that
// mark them for evaluation when what they read changes.

#include <cstdint>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_expr/expression.h"
#include "qd_expr/expression_function.h"

class OfAttr;
class OfContext;
class OfObject;
class OfObjectFactory;
class OfVars;

namespace OfExpression {

class Expression;

// One binding key: what an expression depends on.
class BindingData {
public:
    enum Kind : int32_t { KIND_ATTR_PATH = 0, KIND_ATTR_VALUE = 1, KIND_ITEM = 2, KIND_ITEM_RULE = 3, KIND_NONE = 4 };
    static constexpr uint32_t s_all_values = 0xFFFFFFFFu;

    BindingData() = default;
    BindingData(const int32_t& kind, const CoreString& name);
    BindingData(const BindingData&) = default;
    BindingData& operator=(const BindingData&) = default;
    ~BindingData() = default;

    // Kind 4 (and any kind outside 0-4) equals nothing, itself included.
    bool operator==(const BindingData& other) const;
    bool operator!=(const BindingData& other) const { return !(*this == other); }
    uint32_t get_hash() const;

    int32_t kind = KIND_NONE;
    CoreString attr_path;
    const OfAttr* attr = nullptr;
    uint32_t index = s_all_values;
    CoreString item_path;
    CoreString item_type;
};

// The expressions bound to the keys, the dirty queue and the event handlers
// that the application connects to the framework's events. All of it runs on
// the application thread, under one lock so that explicit-time evaluations on
// other threads that look keys up never race with it.
class Binding {
public:
    static void add(Expression* expression);
    static void add(Expression* expression, const BindingData& data);
    static void remove(Expression* expression);
    static void remove(Expression* expression, const BindingData& data);
    static void update(Expression* expression, const BindingData& current, const BindingData& next);
    static BindingData get_binding_data(Expression* expression, const CoreString& path);
    static void process_dirty_expressions();
    static void set_enabled(const bool& enabled);
    static bool is_enabled();
    static void visit(Expression* expression);
    static bool has_been_visited(Expression* expression);
    static void clear_visited();
    static unsigned int get_bound_expression_count();
    // Whether the factory's listeners of attribute changes are this
    // binding's alone.
    static bool hears_changes_alone(const OfObjectFactory& factory);
    // Whether it would do anything for a change of the attribute.
    static bool acts_on_change_of(const OfAttr& attr);

    static void on_attr_added(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_attr_changed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_attr_removed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_attr_value_count_changed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_item_added(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_item_removed(EventObject& sender, const EventObject::EventInfo& info, void* data);
    static void on_item_renamed(EventObject& sender, const EventObject::EventInfo& info, void* data);

private:
    friend class ::OfAttr;
    friend class Expression;
    // In and out of the dirty queue; false when already in, or not in.
    static bool queue(Expression* e);
    static bool unqueue(Expression* e);
    static void need_evaluation(Expression* e, const OfAttr* attr, const unsigned int& index, const bool& recompile);
    // visited: the calling thread's visit marks.
    static void evaluate_expression(Expression* e, CoreSet<Expression*>& visited);
    static void update_flags(Expression* e, const OfAttr* attr, const unsigned int& index);
    static bool get_flag(CoreSet<Expression*>& visited, Expression* e, const uint32_t& flag);
    static void set_dirty(Expression* e);
    static void set_time_dependent(Expression* e);
    static void remove_time_dependency(Expression* e);
    static void notify_animation_changed(Expression* e);
    // Whether the factory's listeners of attribute changes are this
    // binding's alone and it would do nothing for a change of the attribute.
    static bool ignores_change_of(const OfObjectFactory& factory, const OfAttr& attr);
    // The same for every attribute at once (null: any attribute).
    static bool ignores_change_of(const OfObjectFactory& factory, const OfAttr* attr);
    static void check_name_change(OfObjectFactory& factory, const CoreString& name, const CoreString* other);
    // Value indices from start on are gone (start 0: the whole attribute).
    static void remove_attr_values(const OfAttr& attr, const unsigned int& start, const unsigned int& end);
    // The attribute is being destroyed: its keys go, their readers bind by name.
    static void forget_attr(const OfAttr& attr);
};

// A compiled text of the expression language.
class Expression : public IExpression {
public:
    enum Flag : uint32_t {
        FLAG_DIRTY = 1, FLAG_ANIMATED_INPUT = 2, FLAG_USES_TIME = 4, FLAG_TIME_DEPENDENT = 8, FLAG_LEGACY = 16,
        FLAG_RECOMPILE = 32
    };
    typedef IFunction* (*FunctionCreator)(Expression* expression);
    struct FunctionInfo {
        CoreString name;
        CoreString description;
        FunctionCreator creator = nullptr;
    };

    // An expression of one attribute value.
    Expression(OfAttr* attr, unsigned int index, const CoreString& text);
    // A standalone expression of an object (or of nobody).
    Expression(OfObjectFactory* factory, const CoreString& text, OfObject* object);
    ~Expression() override;

    bool set_expression(const CoreString& text, const CoreString& legacy_text);
    Result evaluate(bool force);
    CoreString get_expression() const;
    const CoreString& get_raw_expression() const { return m_raw_expression; }
    const CoreVariant& get_result() const { return m_result; }
    OfObjectFactory* get_object_factory() { return m_factory; }
    OfAttr* get_target_attr() const { return m_target_attr; }
    unsigned int get_target_index() const { return m_target_index; }
    OfObject* get_target_object() const;
    CoreString get_target_full_name();
    bool is_legacy() const { return has_flag(FLAG_LEGACY); }
    bool is_time_dependent() const { return has_flag(FLAG_TIME_DEPENDENT); }

    // The most bytes a "$" text may expand to (1 MiB): variables that double
    // one another would otherwise fill the memory. Past it the text is refused
    // (an error, an empty result).
    static constexpr unsigned int s_max_expanded_length = 1u << 20;

    static void enable_log(bool enable);
    static bool is_log_enabled();
    static bool register_function(const CoreString& name, const CoreString& description, FunctionCreator creator);
    static void get_function_names(CoreVector<CoreString>& names);
    static CoreString handle_legacy_expression(const OfAttr& attr, const CoreString& text);
    // Whether an expression bound on an attribute value of the factory's
    // objects meets itself when evaluated at the current time (what
    // OfAttr::is_expression_cyclic tells of one value), without a walk over
    // the objects.
    static bool is_any_attr_expression_cyclic(const OfObjectFactory& factory);

protected:
    VariableType get_return_type() override;
    IVariable* create_variable(const CoreString& name) override;
    IFunction* create_function(const CoreString& name) override;
    void on_reset(bool clear_text) override;
    void on_evaluate_numerical(const double* values, int count) override;
    void on_evaluate_string(const char* text) override;

private:
    friend class Binding;
    void set_flag(const uint32_t& flag, const bool& on)
    {
        m_flags = on ? (m_flags | flag) : (m_flags & ~flag);
    }
    bool has_flag(const uint32_t& flag) const { return (m_flags & flag) != 0; }
    CoreString get_ref_pdir(const OfContext* context) const;
    // Stores a number result as the full set does when the change would be
    // heard by the object alone; false, storing nothing, otherwise.
    bool store_unheard(const double& value);

    OfObjectFactory* m_factory = nullptr;
    OfAttr* m_target_attr = nullptr;
    uint32_t m_target_index = 0xFFFFFFFFu;
    CoreVariant m_result;
    CoreString m_raw_expression;
    OfObject* m_target_object = nullptr;
    uint32_t m_flags = FLAG_DIRTY;
    // Where the expression stands in the binding's dirty queue, if it does.
    static constexpr uint32_t s_not_queued = 0xFFFFFFFFu;
    uint32_t m_dirty_at = s_not_queued;
    CoreSet<Expression*> m_sources;
    CoreSet<Expression*> m_dependents;
    struct AnimatedValue {
        const OfAttr* attr = nullptr;
        uint32_t index = 0;
        bool operator==(const AnimatedValue& other) const { return attr == other.attr && index == other.index; }
        uint32_t get_hash() const;
    };
    CoreSet<AnimatedValue> m_animated_values;
};

// Registers the framework functions in their order; the application calls
// it once, right after IExpression::initialize.
void register_functions();

// Evaluates a standalone text once, without binding it.
CoreString compute(const CoreString& text, OfObjectFactory& factory);
// A new bound standalone expression of the object; the caller resets and deletes it.
Expression* compute(const CoreString& text, OfObjectFactory& factory, OfObject* object);
CoreString compute_path(const CoreString& path, OfObjectFactory& factory);
CoreString compute_shading_var(const CoreString& text, OfObjectFactory& factory);
Expression* compute_shading_var(const CoreString& text, OfObjectFactory& factory, OfObject* object);
CoreString escape_string(const CoreString& text);
CoreString unescape_string(const CoreString& text);

} // namespace OfExpression
