#pragma once
// The window that edits the expression or script of attribute values.
// Skeleton: the registry of open windows by attributes and value indices,
// the script and its language, and bringing a window forward; the script
// editor, the write-back and the change tracking come later. A window
// leaves the registry when it is destroyed. GUI thread only.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_window.h"

class OfAttr;

class GuiVariableEditWindow : public GuiWindow {
public:
    GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs, const CoreVector<unsigned>& indices,
                          int x, int y, int w, int h, CoreString title);
    CORE_DECLARE_CLASS(GuiVariableEditWindow, GuiWindow)

    // The open windows holding exactly these attributes (at these value
    // indices when given); empty for no attributes.
    static CoreVector<GuiVariableEditWindow*> find_windows(const CoreVector<OfAttr*>& attrs,
                                                           const CoreVector<unsigned int>& indices);
    void set_script(const CoreString& script) { m_script = script; }
    const CoreString& get_script() const { return m_script; }
    void set_module_scripting_name(const CoreString& name) { m_module_scripting_name = name; }
    const CoreString& get_module_scripting_name() const { return m_module_scripting_name; }
    // Brings the window forward.
    void set_script_editor_focus();
    const unsigned& get_focus_request_count() const { return m_focus_requests; }
    const CoreVector<OfAttr*>& get_attrs() const { return m_attrs; }
    const CoreVector<unsigned>& get_indices() const { return m_indices; }

protected:
    ~GuiVariableEditWindow() override;

private:
    CoreVector<OfAttr*> m_attrs;  // not owned
    CoreVector<unsigned> m_indices;
    CoreString m_script;
    CoreString m_module_scripting_name;
    unsigned m_focus_requests = 0;
};
