#include "qd_gui/browsers/gui_variable_edit_window.h"

#include <algorithm>
#include <vector>

CORE_IMPLEMENT_CLASS(GuiVariableEditWindow, GuiWindow)

namespace {
std::vector<GuiVariableEditWindow*>& open_windows()
{
    static std::vector<GuiVariableEditWindow*> windows;
    return windows;
}
}  // namespace

GuiVariableEditWindow::GuiVariableEditWindow(GuiWindow& parent, const CoreVector<OfAttr*>& attrs,
                                             const CoreVector<unsigned>& indices, int x, int y, int w, int h,
                                             CoreString title)
    : GuiWindow(parent, x, y, w, h, title), m_attrs(attrs)
{
    for (unsigned i = 0; i < attrs.get_count(); ++i) m_indices.add(i < indices.get_count() ? indices[i] : 0);
    open_windows().push_back(this);
}

GuiVariableEditWindow::~GuiVariableEditWindow()
{
    std::vector<GuiVariableEditWindow*>& windows = open_windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

CoreVector<GuiVariableEditWindow*> GuiVariableEditWindow::find_windows(const CoreVector<OfAttr*>& attrs,
                                                                       const CoreVector<unsigned int>& indices)
{
    CoreVector<GuiVariableEditWindow*> found;
    if (attrs.is_empty()) return found;
    for (GuiVariableEditWindow* window : open_windows()) {
        if (window->m_attrs.get_count() != attrs.get_count()) continue;
        bool all = true;
        for (unsigned i = 0; i < attrs.get_count() && all; ++i) {
            bool held = false;
            for (unsigned j = 0; j < window->m_attrs.get_count() && !held; ++j)
                held = window->m_attrs[j] == attrs[i] && (indices.is_empty() || indices[i] == window->m_indices[j]);
            all = held;
        }
        if (all) found.add(window);
    }
    return found;
}

void GuiVariableEditWindow::set_script_editor_focus()
{
    ++m_focus_requests;
    hide();
    show();
}
