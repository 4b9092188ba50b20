// A plug-in module whose first class derives from a class that the module
// itself defines only afterwards: asking for the base must not load the
// module again.
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    OfClassFactory& factory = app.get_factory().get_classes();
    if (OfClass* child = factory.add_from_cid("class \"LoopChild\" \"LoopBase\""))
        classes.add(child);
    if (OfClass* base = factory.add_from_cid("class \"LoopBase\"")) classes.add(base);
}
