#pragma once
// What the curve and gradient editor tests share: curves of linear keys,
// the commands sent, a panel inside a viewport of a "Sheet" object (the
// view state is kept under "Sheet"), a repeatable sequence of gesture
// choices, and the keys of a curve for comparing states around undo.
#include "ae_test_support.h"

#include <string>
#include <utility>
#include <vector>

#include "qd_anim_curves/f_curve.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_widget.h"

inline FCurve make_curve(const std::vector<std::pair<double, double>>& keys)
{
    FCurve c;
    for (const auto& k : keys) c.add_key(k.first, k.second, FCurveKey::KEY_TYPE_LINEAR);
    return c;
}

// Each key's time, value and type, in key order.
inline std::vector<double> key_triples(const FCurve& c)
{
    std::vector<double> keys;
    for (unsigned k = 0; k < c.get_key_count(); ++k) {
        keys.push_back(c.get_key(k).get_x());
        keys.push_back(c.get_key(k).get_value());
        keys.push_back(double(c.get_key(k).get_type()));
    }
    return keys;
}

// The same choices in every run for a seed.
class GestureChoices {
public:
    explicit GestureChoices(const unsigned& seed) : m_seed(seed) {}
    unsigned next(const unsigned& n)
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return (m_seed >> 16) % n;
    }

private:
    unsigned m_seed;
};

class AECurveCommandsTest : public AETest {
protected:
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    std::vector<AppBuiltinCommands::Call> calls(const char* name)
    {
        std::vector<AppBuiltinCommands::Call> out;
        for (const auto& c : commands().get_calls())
            if (c.name == name) out.push_back(c);
        return out;
    }
};

// The panel of Base made again inside the viewport; the test sets attr,
// whose UI data ui() reads.
template <class Base>
class AESheetViewportTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(this->read("class \"Sheet\""));
        sheet = this->add("sheet", "Sheet");
        module.set_object(*sheet);
        viewport = new GuiViewportWidget(*this->window, 0, 0, 600, 500);
        viewport->set_module(&module, false);
        this->panel->destroy();
        this->panel = new AEWidget(*viewport, 0, 0, 600, 500);
        this->panel->show();
    }
    void TearDown() override
    {
        viewport->set_module(nullptr, false);
        Base::TearDown();
    }
    std::string ui(const char* suffix)
    {
        const CoreString* text = attr->get_ui_data(CoreString("Sheet") + suffix);
        return text ? text->get_data() : "<none>";
    }
    ModuleWidget module;
    OfObject* sheet = nullptr;
    OfAttr* attr = nullptr;
    GuiViewportWidget* viewport = nullptr;
};
