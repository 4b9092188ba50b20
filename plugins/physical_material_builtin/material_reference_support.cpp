#include "physical_material_builtin/material_reference_support.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_modules/ctx_eval.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_pbr_modules/module_physical_material.h"

const ModulePhysicalMaterial* resolve_material_reference(const OfObject& object, const OfObject* reference,
                                                         const char* kind, const char* what,
                                                         std::atomic<bool>& cycle_logged,
                                                         std::atomic<bool>& budget_logged, const char* skipped)
{
    const ModulePhysicalMaterial* module = get_physical_material_module(reference);
    if (!module) return nullptr;
    if (is_material_being_configured(reference)) {
        if (!cycle_logged.exchange(true, std::memory_order_relaxed))
            CORE_LOG_ERROR("The " << kind << " material '" << object.get_full_name() << "': " << what << " ('"
                                  << reference->get_full_name() << "') leads back to the material being configured; "
                                  << skipped << ".");
        return nullptr;
    }
    if (!spend_material_configure_budget()) {
        if (!budget_logged.exchange(true, std::memory_order_relaxed))
            CORE_LOG_ERROR("The " << kind << " material '" << object.get_full_name() << "': " << what << " ('"
                                  << reference->get_full_name() << "') is past the sample's budget of "
                                  << s_material_configure_budget << " material configurations; " << skipped << ".");
        return nullptr;
    }
    return module;
}

void configure_material_reference(const ModulePhysicalMaterial& module, const CtxEval& eval, CtxShader& shader,
                                  const PbrRecursionData& recursion, PbrMaterialConfig& child)
{
    const CtxEval child_eval(&module, eval, false);
    module.configure(child_eval, shader, recursion, child);
}

void fold_reference_transparency(const OfObject* reference, int32_t& kind, float& amount)
{
    if (const ModulePhysicalMaterial* module = get_physical_material_module(reference)) {
        kind |= module->get_transparency_hint();
        amount = std::max(amount, module->get_transparency_amount());
    }
}

namespace {
// The state of the references the answers kept on the modules are of:
// bumped by an edit that may change some material's answer. An answer is
// this value twice, plus 1 when the material leads back to itself.
std::atomic<uint64_t> s_reference_state{1};

enum class Answer { NONE, NO, YES };

// The materials this thread's walks have opened; for tests.
thread_local uint64_t t_walk_steps = 0;

Answer known_answer(const ModulePhysicalMaterial& module, const uint64_t& state)
{
    const uint64_t word = module.get_cycle_answer();
    if (word >> 1 != state) return Answer::NONE;
    return (word & 1) ? Answer::YES : Answer::NO;
}

void keep_answer(const ModulePhysicalMaterial& module, const uint64_t& state, const bool& leads_back)
{
    module.set_cycle_answer(state << 1 | (leads_back ? 1 : 0));
}

const CoreString s_inputs[] = {"input1", "input2"};
const CoreString s_layers[] = {"layer_1", "layer_2", "layer_3", "layer_4", "layer_5", "layer_6"};
const CoreString s_switches[] = {"enable_layer_1", "enable_layer_2", "enable_layer_3",
                                 "enable_layer_4", "enable_layer_5", "enable_layer_6"};
const CoreString s_base("base"), s_enable_base("enable_base");

// The materials object configures, in no particular order, with repeats;
// only physical materials (nothing else configures anything, so nothing
// else can be on a cycle).
void configured_references(const OfObject& object, std::vector<const OfObject*>& out)
{
    out.clear();
    if (!get_physical_material_module(&object)) return;
    const auto add = [&](const OfAttr* reference) {
        if (!reference) return;
        const OfObject* to = reference->get_object(0, OfAttr::VALUE_PAGE_LIVE, true);
        if (to && get_physical_material_module(to)) out.push_back(to);
    };
    for (const CoreString& name : s_inputs) add(object.attribute_exists(name));
    const OfAttr* enable_base = object.attribute_exists(s_enable_base);
    if (enable_base && enable_base->get_bool(0)) add(object.attribute_exists(s_base));
    for (unsigned int k = 0; k < 6; ++k) {
        const OfAttr* on = object.attribute_exists(s_switches[k]);
        if (on && on->get_bool(0)) add(object.attribute_exists(s_layers[k]));
    }
}

// Whether a physical material other than object itself refers to it by
// one of the attributes a material configures through (switched on or
// not): without one, object shares a cycle with nothing.
bool has_material_referrer(const OfObject& object)
{
    for (void* handle = object.get_first_dependency(); handle; handle = object.get_next_dependency(handle)) {
        const OfAttr* attr = object.get_dependency_attr(handle);
        const OfObject* owner = attr ? attr->get_parent_object() : nullptr;
        if (!owner || owner == &object || !get_physical_material_module(owner)) continue;
        const CoreString& name = attr->get_name();
        if (name == s_base) return true;
        for (const CoreString& input : s_inputs)
            if (name == input) return true;
        for (const CoreString& layer : s_layers)
            if (name == layer) return true;
    }
    return false;
}

// Strongly connected parts of the graph below start (Tarjan's walk, without
// recursion), each material's answer kept on its module: it leads back to
// itself when its part holds more than it or it names itself. A material
// answered before cannot share a part with one that is not: everything it
// reaches was answered with it.
bool answer_from(const OfObject& start, const uint64_t& state)
{
    struct Mark {
        unsigned int index;
        unsigned int low;
        bool on_stack;
        bool names_itself;
    };
    struct Frame {
        const OfObject* object;
        std::vector<const OfObject*> next;
        size_t at;
    };
    std::unordered_map<const OfObject*, Mark> marks;
    std::vector<const OfObject*> stack;
    std::vector<Frame> frames;
    unsigned int counter = 0;
    bool start_answer = false;
    const auto open = [&](const OfObject* object) {
        ++t_walk_steps;
        marks[object] = Mark{counter, counter, true, false};
        ++counter;
        stack.push_back(object);
        frames.push_back(Frame{object, {}, 0});
        configured_references(*object, frames.back().next);
    };
    open(&start);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.at < frame.next.size()) {
            const OfObject* to = frame.next[frame.at++];
            Mark& from = marks[frame.object];
            if (to == frame.object) from.names_itself = true;
            if (known_answer(*get_physical_material_module(to), state) != Answer::NONE) continue;
            const auto seen = marks.find(to);
            if (seen == marks.end()) open(to);  // frame is stale from here
            else if (seen->second.on_stack) from.low = std::min(from.low, seen->second.index);
            continue;
        }
        const OfObject* done = frame.object;
        frames.pop_back();
        const Mark mark = marks[done];
        if (mark.low == mark.index) {
            size_t first = stack.size();
            while (stack[--first] != done) {
            }
            const bool shared = stack.size() - first > 1;
            for (size_t i = first; i < stack.size(); ++i) {
                Mark& m = marks[stack[i]];
                m.on_stack = false;
                const bool leads_back = shared || m.names_itself;
                keep_answer(*get_physical_material_module(stack[i]), state, leads_back);
                if (stack[i] == &start) start_answer = leads_back;
            }
            stack.resize(first);
        }
        if (!frames.empty()) {
            Mark& parent = marks[frames.back().object];
            parent.low = std::min(parent.low, mark.low);
        }
    }
    return start_answer;
}

// Whether an edit of one reference or switch of object (one reference of
// it gone, one added) leaves every other material's answer as it was; the
// object's own is dropped when it may change.
bool edit_keeps_other_answers(const OfObject& object, const uint64_t& state)
{
    const ModulePhysicalMaterial* module = get_physical_material_module(&object);
    if (!module) return true;  // it configures nothing, before or after
    const Answer before = known_answer(*module, state);
    // A reference gone may have broken the cycle the material was on.
    if (before == Answer::YES) return false;
    if (!has_material_referrer(object)) {
        // On no cycle with another material, before or after: only its own
        // answer (a reference to itself) may change.
        module->set_cycle_answer(0);
        return true;
    }
    // Perhaps on a cycle before, for all that is known.
    if (before == Answer::NONE) return false;
    // A reference added closes no cycle when what it names configures nothing.
    std::vector<const OfObject*> named, below;
    configured_references(object, named);
    for (const OfObject* to : named) {
        if (to == &object) return false;
        configured_references(*to, below);
        if (!below.empty()) return false;
    }
    return true;
}
} // namespace

bool leads_back_to_itself(const OfObject& material)
{
    const ModulePhysicalMaterial* module = get_physical_material_module(&material);
    if (!module) return false;  // it configures nothing
    const uint64_t state = s_reference_state.load(std::memory_order_acquire);
    const Answer known = known_answer(*module, state);
    if (known != Answer::NONE) return known == Answer::YES;
    return answer_from(material, state);
}

void note_material_reference_change(const OfAttr& attr)
{
    if (attr.get_event_info().m_type == OfAttrEvent::TYPE_PROPAGATE) return;
    const OfObject* object = attr.get_parent_object();
    if (!object || !edit_keeps_other_answers(*object, s_reference_state.load(std::memory_order_acquire)))
        forget_material_cycle_answers();
}

void forget_material_cycle_answers() { s_reference_state.fetch_add(1, std::memory_order_acq_rel); }

void forget_material_cycle_answers(const ModuleObject* module)
{
    // A material on no cycle takes no cycle with it.
    const ModulePhysicalMaterial* material = dynamic_cast<const ModulePhysicalMaterial*>(module);
    if (!material || known_answer(*material, s_reference_state.load(std::memory_order_acquire)) != Answer::NO)
        forget_material_cycle_answers();
}

uint64_t get_material_cycle_walk_steps() { return t_walk_steps; }

bool has_material_cycle_answer(const OfObject* material)
{
    const ModulePhysicalMaterial* module = get_physical_material_module(material);
    return module && known_answer(*module, s_reference_state.load(std::memory_order_acquire)) != Answer::NONE;
}

void store_reference_transparency(OfObject& object, int32_t kind, float amount)
{
    ModulePhysicalMaterial* own = dynamic_cast<ModulePhysicalMaterial*>(object.get_module());
    if (!own) return;
    if (const OfAttr* opacity = object.attribute_exists(CoreString("opacity"))) {
        const RUzuzVec3<double> u = unit_opacity(opacity->get_vec3d());
        if (opacity->is_textured(true) || opacity->is_shading_variable_activated()) {
            amount = 1.0f;
            kind = TRANSPARENCY_HINT_UNKNOWN;
        } else if (u.x != 1.0 || u.y != 1.0 || u.z != 1.0) {
            const float m = static_cast<float>(std::min(u.x, std::min(u.y, u.z)));
            amount = 1.0f - (1.0f - amount) * m;
            kind = TRANSPARENCY_HINT_UNKNOWN;
        }
    }
    own->set_transparency_hint(amount > 0.0f ? kind : 0);
    own->set_transparency_amount(amount);
    if (leads_back_to_itself(object)) own->set_transparency_hint(TRANSPARENCY_HINT_UNKNOWN);
}
