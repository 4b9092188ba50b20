// Modules that fail in their entry point, for the host's tests: one throws
// after registering a class, one hands back a null class. Built into their
// own folder, apart from the fixture module.
#include <stdexcept>

#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
#ifdef QD_FAILING_MODULE_THROWS
    if (OfClass* item = app.get_factory().get_classes().add_from_cid("class \"HalfMade\" \"ProjectItem\" { }"))
        classes.add(item);
    throw std::runtime_error("no licence for this module");
#else
    (void)app;
    classes.add(nullptr);
#endif
}
