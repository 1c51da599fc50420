// Zelvora2007 - IPv4 allocation browser
// The save dialog as a user answers it: the real QFileDialog, offscreen.
#include "QtSaveDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

} // namespace
