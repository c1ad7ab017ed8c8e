#include "app/window/inspector.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include "app/window/windowask.h"

namespace folio::app {
namespace {

using job::TSettingsItemDef;
constexpr int kNameRole = Qt::UserRole;
constexpr std::string_view kSaveInPanel = "Save In Properties";

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QStringList ChoicesOf(const TSettingsItemDef& def) {
    QStringList out;
    if (def.Kind == job::sikFont) {
        out = QFontDatabase::families();
        return out;
    }
    for (std::string_view c : def.Choices) {
        out << Q(c);
    }
    return out;
}

class TInspectorDelegate final : public QStyledItemDelegate {
public:
    explicit TInspectorDelegate(TSettingsInspector& inspector)
        : QStyledItemDelegate(&inspector), fInspector(inspector) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QString name = index.siblingAtColumn(0).data(kNameRole).toString();
        if (index.column() != 1 || name.isEmpty()) {
            return nullptr;
        }
        const TSettingsItemDef& def = fInspector.settings().Def(name.toStdString());
        const QString current = QString::fromStdString(fInspector.settings().Text(name.toStdString()));
        switch (def.Kind) {
            case job::sikChoice:
            case job::sikFont: {
                auto* box = new QComboBox(parent);
                box->addItems(ChoicesOf(def));
                box->setEditable(!def.ListOnly && def.Kind != job::sikFont);
                box->setCurrentText(current);
                return box;
            }
            case job::sikTrack: {
                auto* spin = new QSpinBox(parent);
                spin->setRange(def.TrackMin, def.TrackMax);
                spin->setSuffix(QStringLiteral("%"));
                spin->setValue(current.toInt());
                return spin;
            }
            case job::sikColour: {
                auto* edit = new QLineEdit(current, parent);
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{6}")), edit));
                return edit;
            }
            case job::sikText: {
                auto* edit = new QLineEdit(current, parent);
                if (def.Password) {
                    edit->setEchoMode(QLineEdit::Password);
                }
                return edit;
            }
            case job::sikCheck:
            case job::sikFileButton:
                break;
        }
        (void)option;
        return nullptr;
    }

    void setEditorData(QWidget*, const QModelIndex&) const override {}

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const QString name = index.siblingAtColumn(0).data(kNameRole).toString();
        QString text;
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            text = box->currentText();
        } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            text = QString::number(spin->value());
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            text = edit->text();
        } else {
            return;
        }
        fInspector.commit(name, text);
    }

private:
    TSettingsInspector& fInspector;
};

}  // namespace

TSettingsInspector::TSettingsInspector(TShellSettings& settings, TWindowAsk& ask, QWidget* parent)
    : QTreeWidget(parent), fSettings(settings), fAsk(ask) {
    setObjectName(QStringLiteral("NextInspector1"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    header()->resizeSection(0, 260);
    setItemDelegate(new TInspectorDelegate(*this));
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setAlternatingRowColors(true);

    QHash<QString, QTreeWidgetItem*> groups;
    for (const TSettingsItemDef& def : job::SettingsItems()) {
        if (def.Parent == kSaveInPanel) {
            continue;
        }
        QTreeWidgetItem* parentItem = fItems.value(Q(def.Parent).toLower());
        if (!parentItem) {
            parentItem = groups.value(Q(def.Parent));
            if (!parentItem) {
                parentItem = new QTreeWidgetItem(this, {Q(def.Parent)});
                QFont bold = parentItem->font(0);
                bold.setBold(true);
                parentItem->setFont(0, bold);
                parentItem->setFlags(Qt::ItemIsEnabled);
                groups.insert(Q(def.Parent), parentItem);
            }
        }
        auto* item = new QTreeWidgetItem(parentItem, {Q(def.Caption)});
        item->setData(0, kNameRole, Q(def.Name));
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (def.Kind == job::sikCheck) {
            f |= Qt::ItemIsUserCheckable;
        } else if (def.Kind != job::sikFileButton) {
            f |= Qt::ItemIsEditable;
        }
        item->setFlags(f);
        fItems.insert(Q(def.Name).toLower(), item);
    }
    expandAll();
    refreshValues();

    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const QString name = item->data(0, kNameRole).toString();
        if (fRefreshing || column != 1 || name.isEmpty() ||
            fSettings.Def(name.toStdString()).Kind != job::sikCheck) {
            return;
        }
        setChecked(name, item->checkState(1) == Qt::Checked);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const QString name = item->data(0, kNameRole).toString();
        if (!name.isEmpty() && fSettings.Def(name.toStdString()).Kind == job::sikFileButton) {
            chooseFile(name);
        }
    });
}

void TSettingsInspector::commit(const QString& name, const QString& text) {
    const std::string n = name.toStdString(), t = text.toStdString();
    const TSettingsItemDef& def = fSettings.Def(n);
    const bool listed = (def.Kind == job::sikChoice || def.Kind == job::sikFont) && fSettings.Select(n, t);
    if (!listed) {
        fSettings.Type(n, t);
    }
    refreshValues();
    emit settingsChanged();
}

void TSettingsInspector::setChecked(const QString& name, bool on) {
    fSettings.Check(name.toStdString(), on);
    refreshValues();
    emit settingsChanged();
}

void TSettingsInspector::chooseFile(const QString& name) {
    const QString file = fAsk.OpenFile(QStringLiteral("Select a Watermark File"), QStringLiteral("PNG (*.PNG *.png)"));
    if (!file.isEmpty()) {
        fSettings.Type(name.toStdString(), file.toStdString());
        refreshValues();
        emit settingsChanged();
    }
}

void TSettingsInspector::refreshValues() {
    fRefreshing = true;
    for (auto it = fItems.cbegin(); it != fItems.cend(); ++it) {
        QTreeWidgetItem* item = it.value();
        const std::string name = item->data(0, kNameRole).toString().toStdString();
        const TSettingsItemDef& def = fSettings.Def(name);
        const QString text = QString::fromStdString(fSettings.Text(name));
        if (def.Kind == job::sikCheck) {
            item->setCheckState(1, fSettings.Checked(name) ? Qt::Checked : Qt::Unchecked);
        } else if (def.Password) {
            item->setText(1, QString(text.size(), QLatin1Char('*')));
        } else if (def.Kind == job::sikTrack) {
            item->setText(1, text + QStringLiteral("%"));
        } else {
            item->setText(1, text);
        }
        // Values that change where files go stand out.
        bool bold = false;
        if (name == "taggedprefix") {
            bold = text != QLatin1String("new_");
        } else if (name == "retainorgdatetime") {
            bold = fSettings.Checked(name);
        }
        QFont f = item->font(1);
        f.setBold(bold);
        item->setFont(1, f);
    }
    fRefreshing = false;
}

}  // namespace folio::app
