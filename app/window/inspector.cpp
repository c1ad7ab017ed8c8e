#include "app/window/inspector.h"

#include <limits>
#include <optional>

#include <QColor>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "app/window/windowask.h"
#include "job/jobtext.h"
#include "job/outputmode.h"
#include "job/settingvalues.h"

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

// An editor of widgets side by side, filling the value cell.
QWidget* RowEditor(QWidget* parent, int spacing) {
    auto* editor = new QWidget(parent);
    editor->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return editor;
}

// Items edited through a "..." button in their value cell: a file chosen
// in a dialog, a colour in the colour dialog.
bool HasButton(const TSettingsItemDef& def) { return def.Kind == job::sikFileButton || def.Kind == job::sikColour; }

// A percentage box that takes any whole number as it is typed. The plain
// box refuses the keystroke that passes an end and keeps what was typed
// before it (50 of 5000); here a number past an end is kept until the
// typing ends and then becomes that end, which the inspector tells.
class TTypedSpinBox final : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // What the operator typed, as typed when it passed an end, else the
    // value; taken once.
    QString takeTyped() {
        QString typed =
            fPastEnd.isEmpty() ? (hasAcceptableInput() ? QString::number(value()) : cleanText().trimmed()) : fPastEnd;
        fPastEnd.clear();
        return typed;
    }

protected:
    QValidator::State validate(QString& input, int& pos) const override {
        (void)pos;
        const QString digits = stripped(input);
        if (digits.isEmpty() || digits == QLatin1String("-")) return QValidator::Intermediate;
        bool ok = false;
        const qlonglong n = digits.toLongLong(&ok);
        // Ten digits hold every whole number the settings take.
        if (!ok || digits.size() > 11) return QValidator::Invalid;
        return n >= minimum() && n <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }
    void fixup(QString& input) const override {
        const QString digits = stripped(input);
        bool ok = false;
        const qlonglong n = digits.toLongLong(&ok);
        if (!ok || (n >= minimum() && n <= maximum())) return;
        fPastEnd = digits;
        input = prefix() + textFromValue(n < minimum() ? minimum() : maximum()) + suffix();
    }

private:
    QString stripped(const QString& input) const {
        QString t = input;
        if (!suffix().isEmpty() && t.endsWith(suffix())) t.chop(suffix().size());
        return t.trimmed();
    }
    mutable QString fPastEnd;  // set by fixup, which Qt calls on a const box
};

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
                box->setInsertPolicy(QComboBox::NoInsert);
                box->setCurrentText(current);
                // Selecting an entry is the edit: its handler (the paper-size
                // fill among them) runs at once, not when the editor closes.
                connect(box, &QComboBox::activated, box,
                        [this, name, box](int i) { fInspector.commit(name, box->itemText(i)); });
                return box;
            }
            case job::sikTrack: return trackEditor(parent, name, def, current);
            case job::sikColour:
            case job::sikFileButton: return buttonEditor(parent, name, def, current);
            case job::sikText: {
                auto* edit = new QLineEdit(current, parent);
                if (def.Password) {
                    edit->setEchoMode(QLineEdit::Password);
                }
                return edit;
            }
            case job::sikCheck: break;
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
        } else if (auto* spin = editor->findChild<QSpinBox*>()) {
            // The editor's only spin box is the typed one.
            commitTyped(name, *static_cast<TTypedSpinBox*>(spin));
            return;
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            text = edit->text();
        } else {
            // The button items commit as their dialogs and fields do.
            return;
        }
        // An entry selected was committed then; its handler runs once.
        if (fInspector.isEdit(name, text)) {
            fInspector.commit(name, text);
        }
    }

private:
    // A percentage: the number and a slider beside it, moving together.
    QWidget* trackEditor(QWidget* parent, const QString& name, const TSettingsItemDef& def,
                         const QString& current) const {
        QWidget* editor = RowEditor(parent, 4);
        auto* spin = new TTypedSpinBox(editor);
        spin->setRange(def.TrackMin, def.TrackMax);
        spin->setSuffix(QStringLiteral("%"));
        spin->setValue(current.toInt());
        auto* slider = new QSlider(Qt::Horizontal, editor);
        slider->setObjectName(name + QStringLiteral("Slider"));
        slider->setRange(def.TrackMin, def.TrackMax);
        slider->setValue(spin->value());
        editor->layout()->addWidget(spin);
        editor->layout()->addWidget(slider);
        editor->setFocusProxy(spin);
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        const auto commit = [this, name, spin] { commitTyped(name, *spin); };
        connect(slider, &QSlider::sliderReleased, spin, commit);
        connect(spin, &QSpinBox::editingFinished, spin, commit);
        return editor;
    }

    // Whichever of the box's commits comes first (the editor closing, the
    // typing ending) takes what was typed; the box then shows what was kept,
    // so the other finds nothing new.
    void commitTyped(const QString& name, TTypedSpinBox& spin) const {
        const std::string item = name.toStdString();
        const QString typed = spin.takeTyped();
        if (fInspector.isEdit(name, typed)) fInspector.commit(name, typed);
        if (const std::optional<std::int32_t> kept = job::ParseInt(fInspector.settings().Text(item)))
            spin.setValue(*kept);
    }

    // The value and a "..." button that opens the item's dialog. A colour
    // can also be typed; a file name only comes from the dialog.
    QWidget* buttonEditor(QWidget* parent, const QString& name, const TSettingsItemDef& def,
                          const QString& current) const {
        QWidget* editor = RowEditor(parent, 0);
        auto* edit = new QLineEdit(current, editor);
        edit->setObjectName(name + QStringLiteral("Text"));
        edit->setFrame(false);
        auto* button = new QToolButton(editor);
        button->setObjectName(name + QStringLiteral("Button"));
        button->setText(QStringLiteral("..."));
        button->setCursor(Qt::ArrowCursor);
        editor->layout()->addWidget(edit);
        editor->layout()->addWidget(button);
        if (def.Kind == job::sikColour) {
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{6}")), edit));
            connect(edit, &QLineEdit::editingFinished, edit, [this, name, edit] {
                if (fInspector.isEdit(name, edit->text())) {
                    fInspector.commit(name, edit->text());
                }
            });
            connect(button, &QToolButton::clicked, button, [this, name] { fInspector.chooseColour(name); });
        } else {
            edit->setReadOnly(true);
            edit->setContextMenuPolicy(Qt::NoContextMenu);
            connect(button, &QToolButton::clicked, button, [this, name] { fInspector.chooseFile(name); });
        }
        return editor;
    }

    TSettingsInspector& fInspector;
};

}  // namespace

std::string FieldName(const TSettingsItemDef& def) { return ItemLabel(def); }

std::string TypedValue(const TSettingsItemDef& def, const std::string& text) {
    const std::optional<job::TSettingRange> range = job::SettingNumberRange(def);
    return range && job::Trim(text).empty() && range->Min <= 0 && range->Max >= 0 ? std::string("0") : text;
}

std::string ValueProblem(const TSettingsItemDef& def, std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (def.Name == "imageformat") {
        if (job::OutputModeOf(text).Known()) return {};
        return FieldName(def) + ": " + quoted + " is not an output mode";
    }
    // The run's check decides; only the words are the window's. Other
    // kinds are chosen from lists and boxes, never typed.
    const std::optional<job::TSettingRange> range = job::SettingNumberRange(def);
    if (!range) return {};
    switch (job::CheckSettingValue(def, text).Fault) {
        case job::TValueFault::vfNotNumber: return FieldName(def) + ": " + quoted + " is not a whole number";
        case job::TValueFault::vfBelow:
        case job::TValueFault::vfAbove: {
            const auto bound = [](std::int32_t v) {
                return v == std::numeric_limits<std::int32_t>::min() || v == std::numeric_limits<std::int32_t>::max()
                           ? std::string()
                           : std::to_string(v);
            };
            const std::string from = bound(range->Min), to = bound(range->Max);
            return FieldName(def) + ": " + quoted + " is out of range (" +
                   (to.empty()     ? "at least " + from
                    : from.empty() ? "at most " + to
                                   : from + " to " + to) +
                   ")";
        }
        default: return {};
    }
}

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
        } else if (!HasButton(def)) {
            f |= Qt::ItemIsEditable;
        }
        item->setFlags(f);
        fItems.insert(Q(def.Name).toLower(), item);
    }
    expandAll();
    refreshValues();

    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const QString name = item->data(0, kNameRole).toString();
        if (fRefreshing || column != 1 || name.isEmpty() || fSettings.Def(name.toStdString()).Kind != job::sikCheck) {
            return;
        }
        setChecked(name, item->checkState(1) == Qt::Checked);
    });
    // The selected row of a button item shows its field and "..." button;
    // one click on the button opens the dialog.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (before && hasButton(before)) closePersistentEditor(before, 1);
        if (now && hasButton(now)) openPersistentEditor(now, 1);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const QString name = item->data(0, kNameRole).toString();
        if (!name.isEmpty() && fSettings.Def(name.toStdString()).Kind == job::sikFileButton) {
            chooseFile(name);
        }
    });
}

void TSettingsInspector::commit(const QString& name, const QString& text) {
    const std::string n = name.toStdString();
    const TSettingsItemDef& def = fSettings.Def(n);
    const std::string t = TypedValue(def, text.toStdString());
    // A value the run would refuse, or pass over without a word, is refused
    // here: the field keeps its value and the message names it. The message
    // waits for the editor to close, whose focus it would take.
    if (const std::string problem = ValueProblem(def, t); !problem.empty()) {
        // A number past a slider's end takes that end, as the run would,
        // and the operator is told which.
        const job::TSettingValue checked = job::CheckSettingValue(def, t);
        const bool nearest = def.Kind == job::sikTrack && checked.Fault != job::TValueFault::vfNotNumber;
        if (nearest) fSettings.Type(n, checked.Used);
        fRefused = true;
        refreshValues();
        const std::string said = nearest ? problem + ": " + checked.Used + " used" : problem;
        QMetaObject::invokeMethod(
            this, [this, said] { fAsk.Message(said); }, Qt::QueuedConnection);
        if (nearest) emit settingsChanged();
        return;
    }
    const bool listed = (def.Kind == job::sikChoice || def.Kind == job::sikFont) && fSettings.Select(n, t);
    if (!listed) {
        fSettings.Type(n, t);
    }
    refreshValues();
    emit settingsChanged();
}

bool TSettingsInspector::isEdit(const QString& name, const QString& text) const {
    const std::string item = name.toStdString();
    return text.toStdString() != fSettings.Text(item) || fSettings.HoldsFault(item);
}

bool TSettingsInspector::commitOpenEditors() {
    fRefused = false;
    for (QTreeWidgetItem* item : std::as_const(fItems)) {
        QWidget* editor = itemWidget(item, 1);
        if (!editor) continue;
        const QString name = item->data(0, kNameRole).toString();
        if (hasButton(item)) {
            // A colour's field is typed; a file's only shows the file chosen.
            auto* field = editor->findChild<QLineEdit*>();
            // A field left as it shows its value is no edit here: only the
            // operator's typing mends a fault.
            if (!field || field->isReadOnly() || field->text().toStdString() == fSettings.Text(name.toStdString()))
                continue;
            if (field->hasAcceptableInput()) {
                commit(name, field->text());
            } else {
                fRefused = true;
                const std::string said = FieldName(fSettings.Def(name.toStdString())) + ": \"" +
                                         field->text().toStdString() + "\" is not a colour (#RRGGBB)";
                field->setText(QString::fromStdString(fSettings.Text(name.toStdString())));
                QMetaObject::invokeMethod(
                    this, [this, said] { fAsk.Message(said); }, Qt::QueuedConnection);
            }
            continue;
        }
        // The delegate takes the editor's text as its closing would.
        commitData(editor);
        closePersistentEditor(item, 1);
    }
    return !fRefused;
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

void TSettingsInspector::chooseColour(const QString& name) {
    const std::string n = name.toStdString();
    const QColor initial(QString::fromStdString(fSettings.Text(n)));
    const QColor chosen = fAsk.Colour(Q(fSettings.Def(n).Caption), initial.isValid() ? initial : QColor(Qt::black));
    if (chosen.isValid()) {
        // The web form the caption reads: "#" and six upper-case digits.
        commit(name, chosen.name(QColor::HexRgb).toUpper());
    }
}

bool TSettingsInspector::hasButton(const QTreeWidgetItem* item) const {
    const QString name = item->data(0, kNameRole).toString();
    return !name.isEmpty() && HasButton(fSettings.Def(name.toStdString()));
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
        // An open button field shows the value too, unless it is being typed.
        if (QWidget* editor = itemWidget(item, 1)) {
            if (auto* field = editor->findChild<QLineEdit*>(); field && !field->hasFocus()) field->setText(text);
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
