// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program as it runs: its platform services, the query client and the main window.
#include "Program.h"

#include "Appearance.h"
#include "ProgramSettings.h"
#include "ProgramVersion.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>

#include <fontconfig/fontconfig.h>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

Program::Program()
    : m_query {Endpoints(readServerRoot(m_settings)), m_inet1, m_inet2, m_inet3,
               ReplySpool(
                   m_files,
                   chooseSpoolFolder(m_files, u"../share/applications/" ZELVORA_DESKTOP_ID ".desktop"_s))}
    , m_session({{m_query, m_messages, m_input, m_settings},
                 m_exit,
                 m_clock,
                 m_saveDialog,
                 m_clipboard,
                 m_files,
                 m_shell,
                 m_requests,
                 m_bulkDialog,
                 m_progress})
{
    m_messages.setParentWindow(&m_session.window());
    m_input.setParentWindow(&m_session.window());
    m_saveDialog.setParentWindow(&m_session.window());
    m_bulkDialog.setParentWindow(&m_session.window());
    m_progress.setParentWindow(&m_session.window());
    // A desktop session that ends may not let the window close; what closing would keep is kept now.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &m_session.window(),
                     [this] { m_session.commitSettings(); });
}

void Program::start()
{
    installDialogLanguage(m_dialogTexts, captionLanguageOf(readLanguage(m_settings)));
    m_session.load();
    m_session.window().show();
}

void installDialogLanguage(QTranslator& translator, CaptionLanguage language)
{
    QCoreApplication::removeTranslator(&translator);
    if (language != CaptionLanguage::Chinese)
        return;
    // Debian ships them in qt6-translations-l10n; without it the dialogs stay English.
    if (translator.load(QLocale(QLocale::Chinese, QLocale::China), u"qtbase"_s, u"_"_s,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

void setUpApplication()
{
    const ProgramVersion& version = programVersion();
    QApplication::setOrganizationName(u"Zelvora2007"_s);
    QApplication::setApplicationName(version.product);
    QApplication::setApplicationVersion(QStringLiteral(ZELVORA_VERSION));
    // The name of the installed desktop entry, which desktops match the window to for its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELVORA_DESKTOP_ID));
    // The command buttons and drop-down lists are painted in their own back colours, which Fusion draws
    // whatever the desktop's style.
    if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(fusion);
}

FontConfigWarmUp::FontConfigWarmUp()
    : m_thread([] { FcInit(); })
{
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    wait();
}

void FontConfigWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace zelvora
