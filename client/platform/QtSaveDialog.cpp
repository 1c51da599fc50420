// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SaveDialog over QFileDialog.
#include "QtSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The suffix that a pattern of the form "*.csv" stands for; empty for any other pattern.
QString suffixOf(const QString& pattern)
{
    static const QRegularExpression single(u"^\\*\\.([^*?.\\[\\];\\s]+)$"_s);
    const QRegularExpressionMatch match = single.match(pattern);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QtSaveDialog::QtSaveDialog(QWidget* parent)
    : m_parent(parent)
{
}

void QtSaveDialog::setParentWindow(QWidget* parent)
{
    m_parent = parent;
}

std::optional<SaveDialog::Choice> QtSaveDialog::ask(const Request& request)
{
    QFileDialog dialog(m_parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Where the desktop keeps the user's files, not the folder the program happened to start in.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!request.folder.isEmpty() && QDir(request.folder).exists())
        dialog.setDirectory(request.folder);
    else
        dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    QStringList filters;
    for (const FileType& type : request.types)
        filters.append(type.description);
    dialog.setNameFilters(filters);

    // A name typed without a suffix gets the one of the type that is chosen when it is accepted.
    const auto suffixFor = [&](const QString& filter) {
        const qsizetype index = filters.indexOf(filter);
        const QString suffix = index >= 0 ? suffixOf(request.types[index].pattern) : QString();
        return suffix.isEmpty() ? request.defaultSuffix : suffix;
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString& filter) { dialog.setDefaultSuffix(suffixFor(filter)); });
    if (request.typeIndex >= 1 && request.typeIndex <= filters.size())
        dialog.selectNameFilter(filters[request.typeIndex - 1]);
    dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter()));
    dialog.selectFile(request.name);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    const qsizetype type = filters.indexOf(dialog.selectedNameFilter());
    if (chosen.isEmpty() || type < 0)
        return std::nullopt;
    return Choice {chosen.first(), int(type) + 1};
}

} // namespace zelvora
