// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The save dialog as a user answers it: the real QFileDialog, offscreen.
#include "QtSaveDialog.h"
#include "QtShell.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

namespace {

SaveDialog::Request exportRequest()
{
    return {u"导出所有显示的IP地址"_s,
            {{u"CSV (逗号分隔符) (*.csv)"_s, u"*.csv"_s}, {u"Access 2000 数据库 (*.mdb)"_s, u"*.mdb"_s}},
            1,
            {},
            {},
            u"csv"_s};
}

// Runs @p answer on the modal widget of the given class once it shows.
template<class Widget> void whenShown(std::function<void(Widget*)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget());
        if (!widget) {
            whenShown<Widget>(answer);
            return;
        }
        answer(widget);
    });
}

// Types @p name into the dialog, picks the type at @p type (from 0) as a user does, and saves.
void typeAndSave(QFileDialog* dialog, const QString& folder, const QString& name, int type)
{
    dialog->setDirectory(folder);
    auto* types = dialog->findChild<QComboBox*>(u"fileTypeCombo"_s);
    ASSERT_NE(types, nullptr);
    while (types->currentIndex() < type)
        QTest::keyClick(types, Qt::Key_Down);
    auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(SaveDialogTest, OpensWithTheRequestAndAddsTheSuffixOfTheChosenType)
{
    QTemporaryDir folder;
    QtSaveDialog save(nullptr);
    const struct
    {
        QString typed;
        int type;
        QString path;
        int index;
    } cases[] = {
        {u"ip"_s, 0, u"ip.csv"_s, 1},
        {u"ip"_s, 1, u"ip.mdb"_s, 2},
        // A name with a suffix keeps it; the type chosen is what counts.
        {u"导出.txt"_s, 1, u"导出.txt"_s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), u"导出所有显示的IP地址"_s);
            EXPECT_EQ(dialog->nameFilters(),
                      (QStringList {u"CSV (逗号分隔符) (*.csv)"_s, u"Access 2000 数据库 (*.mdb)"_s}));
            EXPECT_EQ(dialog->selectedNameFilter(), u"CSV (逗号分隔符) (*.csv)"_s);
            EXPECT_EQ(dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->text(), QString());
            typeAndSave(dialog, folder.path(), c.typed, c.type);
        });
        const auto choice = save.ask(exportRequest());
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(choice->path, folder.filePath(c.path));
        EXPECT_EQ(choice->typeIndex, c.index);
    }
}

TEST(SaveDialogTest, AsksBeforeReplacingAFileAndCancelGivesNothing)
{
    QTemporaryDir folder;
    QFile existing(folder.filePath(u"old.csv"_s));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QtSaveDialog save(nullptr);

    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
        bool asked = false;
        whenShown<QFileDialog>([&](QFileDialog* dialog) {
            whenShown<QMessageBox>([&, dialog](QMessageBox* question) {
                asked = true;
                question->button(button)->click();
                // Declining leaves the dialog open; close it the way Cancel does.
                if (button == QMessageBox::No)
                    QTimer::singleShot(0, dialog, &QDialog::reject);
            });
            typeAndSave(dialog, folder.path(), u"old"_s, 0);
        });
        const auto choice = save.ask(exportRequest());
        EXPECT_TRUE(asked);
        EXPECT_EQ(choice.has_value(), button == QMessageBox::Yes);
        if (choice) {
            EXPECT_EQ(choice->path, folder.filePath(u"old.csv"_s));
        }
    }
}

// Takes what the desktop would open, in place of the user's browser and mail program.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(ShellTest, HandsTheDesktopTheAddressWithTheSubjectEncoded)
{
    UrlCatcher catcher;
    for (const char* scheme : {"http", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
    QtShell shell;
    shell.open(u"http://127.0.0.1:8480/MessBoard.asp"_s);
    shell.open(u"mailto:feedback@varnolt.example?subject=Zelvora2007 v1.15 build 0612 用户反馈"_s);
    for (const char* scheme : {"http", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));

    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].toString(), u"http://127.0.0.1:8480/MessBoard.asp"_s);
    const QUrl& mail = catcher.urls[1];
    EXPECT_EQ(mail.scheme(), u"mailto"_s);
    EXPECT_EQ(mail.path(), u"feedback@varnolt.example"_s);
    // On the wire the blanks and the Chinese characters are percent-encoded; the mail program reads the
    // subject.
    EXPECT_EQ(mail.toEncoded(),
              "mailto:feedback@varnolt.example?subject=Zelvora2007%20v1.15%20build%200612%20%E7%94%A8%E6%88%"
              "B7%E5%8F%8D%E9%A6%88");
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(u"subject"_s, QUrl::FullyDecoded),
              u"Zelvora2007 v1.15 build 0612 用户反馈"_s);
}

} // namespace

#include "SaveDialogTest.moc"
