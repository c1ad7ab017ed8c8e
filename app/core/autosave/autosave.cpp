#include "app/core/autosave/autosave.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/core/shelltext.h"

namespace folio::app {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TAutoSaveStore::TAutoSaveStore()
    : fFileName(QSettings(QSettings::NativeFormat, QSettings::UserScope, "folioscale3", "folioscale3")
                    .fileName()
                    .toStdString()) {}

TAutoSaveStore::TAutoSaveStore(std::string fileName) : fFileName(std::move(fileName)) {}

void TAutoSaveStore::Save(const TShellSettings& settings) const {
    // The settings library replaces the file through a new one, as root
    // even when its owner made it read-only.
    if (const std::string problem = ReplaceProblem(fFileName); !problem.empty()) throw EShellError(problem);
    QSettings ini(Q(fFileName), QSettings::IniFormat);
    for (std::string_view entry : SettingsEntries()) {
        if (TShellSettings::IsSecretEntry(entry)) {
            ini.remove(Q(entry));
            continue;
        }
        ini.setValue(Q(entry), Q(settings.EntryValue(entry).value_or("")));
    }
    ini.sync();
    if (ini.status() != QSettings::NoError) throw EShellError(fFileName + ": the settings could not be written");
}

bool TAutoSaveStore::Load(TShellSettings& settings, TPrompter* tell) const {
    if (!QFileInfo::exists(Q(fFileName))) return false;
    QSettings ini(Q(fFileName), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError || ini.allKeys().isEmpty()) return false;
    for (std::string_view entry : SettingsEntries()) {
        if (TShellSettings::IsSecretEntry(entry)) continue;
        // A hand-edited value with unquoted commas reads as a list.
        const QVariant stored = ini.value(Q(entry));
        const std::string value = (stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(", ")
                                                                                : stored.toString())
                                      .toStdString();
        std::string problem;
        // A missing index is passed over quietly, like any missing value
        // that changes nothing; a stored one that is not a number is told.
        settings.ApplyEntry(entry, value, TRestoreFrom::AutoSave, problem);
        if (tell && !problem.empty() && ini.contains(Q(entry)))
            tell->Message(problem);
    }
    settings.FinishRestore();
    return true;
}

}  // namespace folio::app
