#pragma once
// The module of a shading rules object: a table of rules whose columns
// (the attributes named by "selected_columns") assign materials,
// displacements and other settings to the objects each row's filter
// selects. The stand-in keeps the columns the object lists (init) and
// writes them back (fill_object); rule evaluation is not part of it.
//
// Used on the application thread.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_modules/module_object.h"

class OfApp;

class ModuleShadingRules : public ModuleObject {
public:
    explicit ModuleShadingRules(OfObject& object) { set_object(object); }
    ~ModuleShadingRules() override = default;
    CORE_DECLARE_CLASS(ModuleShadingRules, ModuleObject)

    // Reads the selected columns of the object (its "selected_columns").
    void init(const OfObject& object);
    // Writes them into "selected_columns" (when the object has it).
    void fill_object(OfObject& object) const;
    const CoreVector<CoreString>& get_columns() const { return m_columns; }
    void set_columns(const CoreVector<CoreString>& columns) { m_columns = columns; }

    // The columns every table has, in order: "material", "is_visible".
    static void get_static_column_names(CoreVector<CoreString>& names);
    // The columns a table may show (the static ones first), set up once per
    // application; idempotent.
    static void init_available_columns(OfApp& app);
    static void get_available_columns(CoreVector<CoreString>& names);

private:
    CoreVector<CoreString> m_columns;
};
