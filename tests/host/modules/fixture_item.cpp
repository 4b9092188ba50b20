// A plug-in module for the host's tests and the demo: items that a project
// saves (they derive from the framework's "ProjectItem"), with a bounded
// number, a text, a count and a reference to another item.
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

namespace {

const char* const s_item_text =
    "class \"FixtureItem\" \"ProjectItem\" { category \"Fixtures\" doc \"An item of the host's tests.\" "
    "double \"size\" { numeric_range yes 0 10 animatable yes } string \"label\" long \"count\" "
    "reference \"target\" }";

} // namespace

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    if (OfClass* item = app.get_factory().get_classes().add_from_cid(s_item_text)) classes.add(item);
}
