/*
 * Presents a TDocumentList to Qt's views without a copy of its own: each cell is read from the
 * list when asked for, and edits go straight back to it. One constant table decides headers,
 * widths and which columns can be edited. The list must outlive the model, and whoever changes it
 * by another way calls refresh afterwards.
 */
#include "app/window/documentmodel.h"

#include <array>

namespace folio::app {
namespace {

struct TColumnView {
    const char* Header;
    int Width;
    bool Editable;
};
// Indexed by column number, so the order has to match job::TColumn. A missing row would still
// compile and leave a null header at the end.
constexpr std::array<TColumnView, job::kColumnCount> kColumns = {{
    {"Filename", 220, false},
    {"No of Pages", 100, false},
    {"Page Range", 150, true},
    {"Document Title", 300, true},
    {"Subject", 200, true},
    {"Keywords", 300, true},
    {"File Path", 600, false},
    {"Actual Path", 600, false},
    {"Is Tiled", 0, false},
    {"Unlock Password", 0, false},
}};

}  // namespace

TDocumentModel::TDocumentModel(TDocumentList& list, QObject* parent) : QAbstractTableModel(parent), fList(list) {}

// A table's cells have no children, so a valid parent has no rows.
int TDocumentModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fList.RowCount(); }

int TDocumentModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(job::kColumnCount);
}

QVariant TDocumentModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list as it is now, since the list can shrink before refresh
    // is called.
    if (!index.isValid() || index.row() >= fList.RowCount() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    // The unlock password never reaches the screen.
    if (index.column() == int(job::Col_UnlockPassword)) {
        return {};
    }
    return QString::fromStdString(fList.Cell(index.row(), job::TColumn(index.column())));
}

bool TDocumentModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= fList.RowCount() ||
        !kColumns[std::size_t(index.column())].Editable) {
        return false;
    }
    fList.EditCell(index.row(), job::TColumn(index.column()), value.toString().toStdString());
    // Announces the whole row, so any other cell the edit affects is drawn again too.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), int(job::kColumnCount) - 1));
    return true;
}

QVariant TDocumentModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(job::kColumnCount)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromLatin1(kColumns[std::size_t(section)].Header);
}

Qt::ItemFlags TDocumentModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && kColumns[std::size_t(index.column())].Editable) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

void TDocumentModel::refresh() {
    // The list has already changed by now; the empty reset makes views drop their indexes and
    // selection and read everything anew.
    beginResetModel();
    endResetModel();
}

int TDocumentModel::columnWidth(int column) { return kColumns[std::size_t(column)].Width; }

}  // namespace folio::app
