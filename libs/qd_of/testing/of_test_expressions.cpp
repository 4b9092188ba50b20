// The host's wiring of the expression bindings to the framework's events.
#include "qd_application/app_item_rules.h"
#include "qd_of/testing/of_test_app.h"

void OfTestApp::connect_expression_bindings() { AppItemRules::connect_expression_bindings(get_factory()); }
