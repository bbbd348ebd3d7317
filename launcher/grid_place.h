#pragma once

#include <optional>

class QGridLayout;
class QWidget;

namespace quorvane::launcher {

// Where a widget sits in its grid cell: at the right edge, at the left edge (both at natural
// size, centred vertically) or stretched over the whole cell.
enum class Stick { kEast, kWest, kFill };

// Space around a widget inside its cell, in pixels.
struct Padding {
    int x = 0;  // left and right each
    int top = 0;
    int bottom = 0;
};

inline constexpr Padding kPad5{5, 5, 5};

// Puts `widget` into `grid` at (row, column) spanning `column_span` columns, with `padding`
// around it inside the cell. A hidden widget keeps its cell and takes no space until shown.
void grid_place(QGridLayout* grid, QWidget* widget, int row, int column, int column_span,
                Padding padding, Stick stick);

struct GridCell {
    int row = 0;
    int column = 0;
    int row_span = 0;
    int column_span = 0;
    Padding padding;
    bool stretched = false;  // nsew
};

// The cell that grid_place gave `widget`, or nullopt when it is not in `grid`.
std::optional<GridCell> grid_cell_of(QGridLayout* grid, const QWidget* widget);

}  // namespace quorvane::launcher
