#include "launcher/grid_place.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

namespace quorvane::launcher {

void grid_place(QGridLayout* grid, QWidget* widget, int row, int column, int column_span,
                Padding padding, Stick stick) {
    // Each widget gets its own single-item box so its padding and edge stick per cell, as the
    // grid itself has no spacing.
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(padding.x, padding.top, padding.x, padding.bottom);
    cell->setSpacing(0);
    switch (stick) {
        case Stick::kEast:
            cell->addWidget(widget, 0, Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Stick::kWest:
            cell->addWidget(widget, 0, Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case Stick::kFill:
            cell->addWidget(widget, 1);
            break;
    }
    grid->addLayout(cell, row, column, 1, column_span);
}

std::optional<GridCell> grid_cell_of(QGridLayout* grid, const QWidget* widget) {
    for (int i = 0; i < grid->count(); ++i) {
        QLayoutItem* item = grid->itemAt(i);
        QLayout* cell = item->layout();
        if (cell == nullptr || cell->count() != 1 || cell->itemAt(0)->widget() != widget) {
            continue;
        }
        GridCell found;
        grid->getItemPosition(i, &found.row, &found.column, &found.row_span, &found.column_span);
        const QMargins m = cell->contentsMargins();
        found.padding = Padding{m.left(), m.top(), m.bottom()};
        found.stretched = cell->itemAt(0)->alignment() == Qt::Alignment();
        return found;
    }
    return std::nullopt;
}

}  // namespace quorvane::launcher
