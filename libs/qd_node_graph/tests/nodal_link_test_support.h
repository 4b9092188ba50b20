#pragma once
// Shared by the link tests: the recorded commands as text, a view that hands
// a link's two ends to the matching connection rule as an application's view
// does, and node and dot items made on a test view.
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_node_graph/nodal_base_dot.h"

inline std::string join(const CoreVector<CoreString>& list)
{
    std::string out;
    for (unsigned i = 0; i < list.get_count(); ++i) out += (i ? "," : "") + std::string(list[i].get_data());
    return out;
}

// The calls recorded since the last one: "Name(paths;texts[;numbers])[batches]".
inline std::vector<std::string> command_transcript(AppBuiltinCommands& commands)
{
    std::vector<std::string> out;
    for (const AppBuiltinCommands::Call& call : commands.get_calls()) {
        std::string line = std::string(call.name.get_data()) + "(" + join(call.paths) + ";" + join(call.texts);
        if (call.numbers.get_count() > 0) {
            line += ";";
            for (unsigned i = 0; i < call.numbers.get_count(); ++i)
                line += (i ? "," : "") + std::to_string(int(call.numbers[i]));
        }
        line += ")";
        if (call.batches.get_count() > 0) line += "[" + join(call.batches) + "]";
        out.push_back(line);
    }
    commands.clear_calls();
    return out;
}

class RuleDispatchView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool apply) override
    {
        auto* object = dynamic_cast<NodalBaseObject*>(from);
        auto* dot_from = dynamic_cast<NodalBaseDot*>(from);
        if (auto* zone = dynamic_cast<NodalBaseAttr*>(to)) {
            if (object && object->get_object() && zone->get_attr())
                return is_connection_possible(*zone->get_attr(), *object->get_object(), apply, true);
            if (dot_from) return is_connection_possible(*zone, *dot_from, apply);
        }
        if (auto* dot_to = dynamic_cast<NodalBaseDot*>(to); dot_to && object)
            return is_connection_possible(*object, *dot_to, apply);
        return false;
    }
};

inline NodalBaseObject& make_object_node(NodalTestView& view, OfObject& object)
{
    auto* made = dynamic_cast<NodalBaseObject*>(view.create_node(object, nullptr));
    EXPECT_NE(made, nullptr);
    return *made;
}

inline NodalBaseDot& make_dot(NodalTestView& view, OfObject& object)
{
    auto* item = new NodalBaseDot(view, object, view.get_position_slot());  // the graph owns it once added
    view.add_dot(*item);
    return *item;
}
