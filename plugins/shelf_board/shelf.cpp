#include "shelf_board/shelf.h"

Shelf::Shelf(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h) : GuiWidget(parent, x, y, w, h)
{}

Shelf::~Shelf() = default;
