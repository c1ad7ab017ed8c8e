// The document list as the grid shows it: one row per document, the ten
// cells of the shell core's list, the page range, title, subject and
// keywords editable, the last two columns hidden by the view.
#pragma once

#include <QAbstractTableModel>

#include "app/core/doclist.h"

namespace folio::app {

class TDocumentModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDocumentModel(TDocumentList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The list changed underneath (rows added, removed, sorted, edited by
    // the job): the grid reads it again.
    void refresh();
    // Column widths of the grid.
    static int columnWidth(int column);

private:
    TDocumentList& fList;
};

}  // namespace folio::app
