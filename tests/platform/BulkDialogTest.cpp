// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The bulk dialog and the progress bar as a user answers them: the real Qt widgets, offscreen.
#include "QtBulkInputDialog.h"
#include "QtProgress.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

namespace {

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

void press(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

struct BulkDialogTest : ::testing::Test
{
    BulkInputDialog::Request request()
    {
        return {u"批量查询IP地址"_s,
                u"每行输入一个IP地址："_s,
                u"打开文件(&O)..."_s,
                u"打开IP地址列表"_s,
                u"文本文件 (*.txt);;所有文件 (*)"_s,
                u"1.1.1.1\n2.2.2.2"_s,
                [this](const QString& path) {
                    loads.append(path);
                    return loaded;
                }};
    }

    QStringList loads;
    BulkInputDialog::Loaded loaded;
    QtBulkInputDialog dialog {nullptr};
};

TEST_F(BulkDialogTest, GivesThePastedLinesOnOkAndNothingOnCancel)
{
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        whenShown<QDialog>([&](QDialog* shown) {
            EXPECT_EQ(shown->windowTitle(), u"批量查询IP地址"_s);
            EXPECT_EQ(shown->findChild<QLabel*>()->text(), u"每行输入一个IP地址："_s);
            EXPECT_EQ(shown->findChild<QPushButton*>(u"openFile"_s)->text(), u"打开文件(&O)..."_s);
            auto* lines = shown->findChild<QPlainTextEdit*>(u"lines"_s);
            ASSERT_TRUE(lines->hasFocus() || !shown->isActiveWindow());
            // The lines offered are selected: what is typed replaces them.
            EXPECT_EQ(lines->toPlainText(), u"1.1.1.1\n2.2.2.2"_s);
            EXPECT_EQ(lines->textCursor().selectedText(), u"1.1.1.1\u20292.2.2.2"_s);
            QTest::keyClicks(lines, u"8.8.8.8"_s);
            QTest::keyClick(lines, Qt::Key_Return);
            QTest::keyClicks(lines, u"no address"_s);
            // What is pasted, as typed keys cannot give it.
            lines->insertPlainText(u" 地址"_s);
            // Return in the field starts a line; it does not close the dialog.
            EXPECT_TRUE(shown->isVisible());
            press(shown, button);
        });
        const std::optional<QString> text = dialog.ask(request());
        if (button == QDialogButtonBox::Ok)
            EXPECT_EQ(text, u"8.8.8.8\nno address 地址"_s);
        else
            EXPECT_FALSE(text);
    }
}

TEST_F(BulkDialogTest, AnOpenedFileReplacesTheTextOrSaysWhyItCannot)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"ip.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct
    {
        const char* name;
        BulkInputDialog::Loaded loaded;
        QString text;
        QString warning;
    } cases[] = {
        {"read", {u"1.2.3.4\r\n5.6.7.8"_s, {}}, u"1.2.3.4\n5.6.7.8"_s, {}},
        {"refused", {std::nullopt, u"文件太大。"_s}, u"typed"_s, u"文件太大。"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loaded = c.loaded;
        loads.clear();
        QString warning;
        whenShown<QDialog>([&](QDialog* shown) {
            shown->findChild<QPlainTextEdit*>(u"lines"_s)->setPlainText(u"typed"_s);
            whenShown<QFileDialog>([&, shown](QFileDialog* files) {
                EXPECT_EQ(files->windowTitle(), u"打开IP地址列表"_s);
                EXPECT_EQ(files->nameFilters(), (QStringList {u"文本文件 (*.txt)"_s, u"所有文件 (*)"_s}));
                whenShown<QMessageBox>([&](QMessageBox* box) {
                    warning = box->text();
                    box->accept();
                });
                // After the file, whether it was read or refused, the dialog is still there for OK.
                QTimer::singleShot(200, shown, [shown] { press(shown, QDialogButtonBox::Ok); });
                files->setDirectory(folder.path());
                auto* name = files->findChild<QLineEdit*>(u"fileNameEdit"_s);
                name->setText(u"ip.txt"_s);
                QTest::keyClick(name, Qt::Key_Return);
            });
            shown->findChild<QPushButton*>(u"openFile"_s)->click();
        });
        const std::optional<QString> text = dialog.ask(request());
        EXPECT_EQ(loads, QStringList {path});
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(warning, c.warning);
    }
}

TEST(ProgressTest, ShowsOnlyAfterAMomentAndCancelsOnce)
{
    QWidget window;
    window.show();
    QtProgress progress(&window);
    int cancels = 0;
    progress.start(u"批量查询IP地址"_s, u"已查询 0 / 10 行"_s, 10, [&] { ++cancels; });
    auto* dialog = window.findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());

    // Work that goes on for longer than a moment brings the bar up.
    QTest::qWait(700);
    progress.advance(5, u"已查询 5 / 10 行"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
    EXPECT_EQ(dialog->windowTitle(), u"批量查询IP地址"_s);
    EXPECT_EQ(dialog->labelText(), u"已查询 5 / 10 行"_s);
    EXPECT_EQ(dialog->value(), 5);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(cancels, 1);
    progress.finish();
    EXPECT_FALSE(dialog->isVisible());
    // The bar goes away with its events.
    QPointer<QProgressDialog> gone(dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 1000));

    // Finished before the moment was over, it never shows: not even while a box that follows at once holds
    // up its deletion in a loop of its own.
    QEventLoop outer;
    bool shownUnderTheBox = false;
    QTimer::singleShot(0, &outer, [&] {
        progress.start(u"t"_s, u"x"_s, 10, [&] { ++cancels; });
        QPointer<QProgressDialog> quick(window.findChild<QProgressDialog*>());
        progress.advance(10, u"x"_s);
        progress.finish();
        QEventLoop box;
        QTimer::singleShot(900, &box, &QEventLoop::quit);
        box.exec();
        shownUnderTheBox = quick && quick->isVisible();
        outer.quit();
    });
    outer.exec();
    EXPECT_FALSE(shownUnderTheBox);
    EXPECT_EQ(cancels, 1);
}

} // namespace
