// The host's wiring of the expression bindings to the framework's events.
#include "qd_of/of_expression.h"
#include "qd_of/testing/of_test_app.h"

void OfTestApp::connect_expression_bindings()
{
    OfObjectFactory& factory = get_factory();
    using OfExpression::Binding;
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &Binding::on_attr_changed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_ADDED", &Binding::on_attr_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_ATTR_REMOVED", &Binding::on_attr_removed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_ADD_OBJECT", &Binding::on_item_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_ADD_CONTEXT", &Binding::on_item_added, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_REMOVE_OBJECT", &Binding::on_item_removed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_OBJECT_RENAME", &Binding::on_item_renamed, nullptr);
    EventObject::connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &Binding::on_item_renamed, nullptr);
}
