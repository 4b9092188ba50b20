#pragma once
// The shelf: the application's shelf items of one slot as rows of buttons.

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"

class OfItem;
class ParserGroup;

class Shelf : public GuiWidget {
public:
    Shelf(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~Shelf() override;
};
