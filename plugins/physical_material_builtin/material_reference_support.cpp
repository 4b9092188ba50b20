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
// Bumped by every edit of a reference or switch; a thread's answers are of
// one value of it.
std::atomic<uint64_t> s_reference_edits{0};

struct CycleAnswers {
    uint64_t edits = ~uint64_t(0);
    std::unordered_map<const OfObject*, bool> leads_back;
};
thread_local CycleAnswers t_cycle_answers;

// The materials object configures, in no particular order, with repeats.
void configured_references(const OfObject& object, std::vector<const OfObject*>& out)
{
    static const CoreString s_inputs[] = {"input1", "input2"};
    static const CoreString s_layers[] = {"layer_1", "layer_2", "layer_3", "layer_4", "layer_5", "layer_6"};
    static const CoreString s_switches[] = {"enable_layer_1", "enable_layer_2", "enable_layer_3",
                                            "enable_layer_4", "enable_layer_5", "enable_layer_6"};
    static const CoreString s_base("base"), s_enable_base("enable_base");
    out.clear();
    if (!get_physical_material_module(&object)) return;
    const auto add = [&](const OfAttr* reference) {
        if (!reference) return;
        if (const OfObject* to = reference->get_object(0, OfAttr::VALUE_PAGE_LIVE, true)) out.push_back(to);
    };
    for (const CoreString& name : s_inputs) add(object.attribute_exists(name));
    const OfAttr* enable_base = object.attribute_exists(s_enable_base);
    if (enable_base && enable_base->get_bool(0)) add(object.attribute_exists(s_base));
    for (unsigned int k = 0; k < 6; ++k) {
        const OfAttr* on = object.attribute_exists(s_switches[k]);
        if (on && on->get_bool(0)) add(object.attribute_exists(s_layers[k]));
    }
}

// Strongly connected parts of the graph below start (Tarjan's walk, without
// recursion), each material's answer kept: it leads back to itself when its
// part holds more than it or it names itself. A material answered before
// cannot share a part with one that is not: everything it reaches was
// answered with it.
void answer_from(const OfObject& start, std::unordered_map<const OfObject*, bool>& answers)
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
    const auto open = [&](const OfObject* object) {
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
            if (answers.count(to)) continue;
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
                answers[stack[i]] = shared || m.names_itself;
            }
            stack.resize(first);
        }
        if (!frames.empty()) {
            Mark& parent = marks[frames.back().object];
            parent.low = std::min(parent.low, mark.low);
        }
    }
}
} // namespace

bool leads_back_to_itself(const OfObject& material)
{
    CycleAnswers& answers = t_cycle_answers;
    const uint64_t edits = s_reference_edits.load(std::memory_order_acquire);
    if (answers.edits != edits) {
        answers.leads_back.clear();
        answers.edits = edits;
    }
    const auto known = answers.leads_back.find(&material);
    if (known != answers.leads_back.end()) return known->second;
    answer_from(material, answers.leads_back);
    return answers.leads_back[&material];
}

void note_material_reference_change(const OfAttr& attr)
{
    if (attr.get_event_info().m_type != OfAttrEvent::TYPE_PROPAGATE) forget_material_cycle_answers();
}

void forget_material_cycle_answers() { s_reference_edits.fetch_add(1, std::memory_order_acq_rel); }

bool has_material_cycle_answer(const OfObject* material)
{
    const CycleAnswers& answers = t_cycle_answers;
    return answers.edits == s_reference_edits.load(std::memory_order_acquire) && answers.leads_back.count(material);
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
