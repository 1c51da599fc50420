// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The export commands: the rows on show to a CSV file or an Access database.
#include "ExportCommand.h"

#include "BrowseView.h"
#include "Commands.h"
#include "ExportFile.h"
#include "MessageBox.h"
#include "ProgramSettings.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The dialog's file types, as pairs of a description and a pattern, each item ended by "|".
const QString kFileTypes = u"CSV (逗号分隔符) (*.csv)|*.csv|Access 2000 数据库 (*.mdb)|*.mdb"_s;

QList<SaveDialog::FileType> fileTypes(const QString& filter)
{
    // ":" ends an item as "|" does.
    QString items = filter;
    items.replace(u':', u'|');
    const QStringList parts = items.split(u'|');
    QList<SaveDialog::FileType> types;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        types.append({parts[i], parts[i + 1]});
    return types;
}

} // namespace

ExportCommand::ExportCommand(const RowsView& rows, const TitleView& title, Services services)
    : m_rows(rows)
    , m_title(title)
    , m_services(services)
{
}

void ExportCommand::fill(CommandTable& commands)
{
    commands.set(Command::ExportSelected, [this] { ExportIPList(false); });
    commands.set(Command::ExportAll, [this] { ExportIPList(true); });
}

SaveDialog::Request ExportCommand::saveRequest(bool all)
{
    SaveDialog::Request request;
    request.title = u"导出"_s + (all ? u"所有显示的IP地址"_s : u"被选定的IP地址"_s);
    request.types = fileTypes(kFileTypes);
    request.typeIndex = int(ExportFormat::Csv);
    request.defaultSuffix = u"csv"_s;
    return request;
}

void ExportCommand::ExportIPList(bool all)
{
    SaveDialog::Request request = saveRequest(all);
    // Where the last export went, as the user chose it; a type that is no longer listed keeps the default.
    request.folder = m_services.settings.read(SettingKey::ExportFolder, QString());
    bool isNumber = false;
    const int lastType = m_services.settings.read(SettingKey::ExportType, QString()).toInt(&isNumber);
    if (isNumber && lastType >= 1 && lastType <= request.types.size())
        request.typeIndex = lastType;

    const std::optional<SaveDialog::Choice> choice = m_services.dialog.ask(request);
    if (!choice || choice->path.isEmpty())
        return;
    // Kept as soon as the user has chosen: a failed export is usually tried again in the same place.
    m_services.settings.write(SettingKey::ExportFolder, QFileInfo(choice->path).absolutePath());
    m_services.settings.write(SettingKey::ExportType, QString::number(choice->typeIndex));

    const std::optional<ExportFailure> failure
        = WriteExportFile(m_services.files, choice->path, all, choice->typeIndex, m_rows);
    if (!failure) {
        // The path as chosen: names that differ in case are different files here.
        m_services.messages.show(
            m_title.windowCaption(),
            u"IP地址被成功导出到文件“%1”中。"_s.arg(QDir::toNativeSeparators(choice->path)),
            MessageBox::Icon::Information);
        return;
    }
    m_services.messages.show(m_title.windowCaption(), failureMessage(*failure), MessageBox::Icon::Warning);
}

} // namespace zelvora
