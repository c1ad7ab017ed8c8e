// The settings inspector: the shell core's settings items as a tree of
// groups and items, a caption and a value per row, an editor per kind of
// item (list, text, password, check, slider, font, colour, file button).
// Colour and file items show a "..." button in the selected row.
#pragma once

#include <string>
#include <string_view>

#include <QHash>
#include <QTreeWidget>

#include "app/core/settingsstore.h"

namespace folio::app {

class TWindowAsk;

// Why text cannot be the value of the item (empty when it can): a number
// item's text that is not a whole number or is out of the item's range, a
// percentage outside its slider's range, an output mode the job does not
// know. The message names the field as the inspector shows it.
std::string ValueProblem(const job::TSettingsItemDef& def, std::string_view text);
// The field's name as the operator sees it: its caption, with its parent's
// where two fields share a caption.
std::string FieldName(const job::TSettingsItemDef& def);
// The text a number item takes for an empty entry ("0"), else text itself.
std::string TypedValue(const job::TSettingsItemDef& def, const std::string& text);

class TSettingsInspector final : public QTreeWidget {
    Q_OBJECT
public:
    TSettingsInspector(TShellSettings& settings, TWindowAsk& ask, QWidget* parent = nullptr);

    // What an edit of the item does: a list entry is selected (with the
    // item's handler), any other text typed; a check item is clicked.
    void commit(const QString& name, const QString& text);
    // Whether an editor's text is an edit: another value than the item
    // holds, or any value while a profile's fault stands on the item (the
    // operator sets again what the field shows, and that mends it).
    bool isEdit(const QString& name, const QString& text) const;
    // Commits what open editors hold and was not confirmed yet (a number
    // typed without Return), as their closing would. False when a value
    // was refused or changed (the message says which): the operator sees
    // it before anything reads the settings.
    bool commitOpenEditors();
    void setChecked(const QString& name, bool on);
    // The "..." buttons: a file item's file dialog, a colour item's colour
    // dialog.
    void chooseFile(const QString& name);
    void chooseColour(const QString& name);
    // Shows the settings' current values again (after a handler, a profile
    // or the job changed them).
    void refreshValues();
    QTreeWidgetItem* itemOf(const QString& name) const { return fItems.value(name.toLower()); }
    TShellSettings& settings() { return fSettings; }

signals:
    void settingsChanged();

private:
    bool hasButton(const QTreeWidgetItem* item) const;

    TShellSettings& fSettings;
    TWindowAsk& fAsk;
    QHash<QString, QTreeWidgetItem*> fItems;  // by lower-case name
    bool fRefreshing = false;
    // A commit refused its text, or took another value in its place.
    bool fRefused = false;
};

}  // namespace folio::app
