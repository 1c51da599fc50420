// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The window's parts without widgets, as the controllers see them, for tests of the logic alone.
#pragma once

#include "BrowseView.h"
#include "MainWindowView.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>

namespace zelvora::testing {

/// List1's rows in memory.
class FakeRows final : public RowsView
{
public:
    void clearRows() override
    {
        rows.clear();
        selected.clear();
    }
    void addRow(const IPListRow& row) override { rows.append(row); }
    int rowCount() const override { return int(rows.size()); }
    IPListRow row(int index) const override { return rows.at(index); }
    bool isSelected(int index) const override { return selected.contains(index); }
    void selectAll() override
    {
        for (int i = 0; i < rows.size(); ++i)
            selected.insert(i);
    }

    QList<IPListRow> rows;
    QSet<int> selected; ///< positions of the selected rows
};

/// The command panel as the window makes it: Combo2 holds "50" to "1000" with nothing picked, Combo3 nothing,
/// the value labels "-", and every button enabled but CmdPrev, CmdNext and CmdRef, with the Chinese captions.
class FakePanel final : public PanelView
{
public:
    FakePanel()
    {
        for (int rows : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
            combos[0].items.append(QString::number(rows));
        enabled.fill(true);
        for (Button b : {Button::CmdPrev, Button::CmdNext, Button::CmdRef})
            enabled[std::size_t(b)] = false;
        captions = {QStringLiteral("跳转(&G)"),       QStringLiteral("< 上一页(&P)"),
                    QStringLiteral("下一页(&N) >"),   QStringLiteral("刷新(&R)"),
                    QStringLiteral("查询本机IP地址"), QStringLiteral("查询指定IP地址"),
                    QStringLiteral("浏览所有IP地址"), QStringLiteral("查询指定地名"),
                    QStringLiteral("测试网络速度")};
    }

    void setCaption(Label label, const QString& text) override { labels[std::size_t(label)] = text; }
    QString caption(Label label) const override { return labels[std::size_t(label)]; }
    void clearItems(Combo combo) override { box(combo) = {}; }
    void addItems(Combo combo, const QStringList& texts) override { box(combo).items += texts; }
    void addPageNumbers(qint32 first, qint32 last) override
    {
        for (qint32 page = first; page <= last; ++page)
            box(Combo::Combo3).items.append(QString::number(page));
    }
    QStringList items(Combo combo) const override { return box(combo).items; }
    int count(Combo combo) const override { return int(box(combo).items.size()); }
    void setCurrentIndex(Combo combo, int index) override
    {
        // As a combo box does: an index out of range picks nothing.
        box(combo).current = index >= 0 && index < count(combo) ? index : -1;
    }
    int currentIndex(Combo combo) const override { return box(combo).current; }
    QString currentText(Combo combo) const override
    {
        const Box& b = box(combo);
        return b.current >= 0 ? b.items.at(b.current) : QString();
    }
    void setButtonEnabled(Button button, bool on) override
    {
        if (enabled[std::size_t(button)] == on)
            return;
        enabled[std::size_t(button)] = on;
        if (buttonChanged)
            buttonChanged(button);
    }
    bool isButtonEnabled(Button button) const override { return enabled[std::size_t(button)]; }
    QString buttonCaption(Button button) const override { return captions[std::size_t(button)]; }

    struct Box
    {
        QStringList items;
        int current = -1;
    };
    Box& box(Combo combo) { return combos[combo == Combo::Combo2 ? 0 : 1]; }
    const Box& box(Combo combo) const { return combos[combo == Combo::Combo2 ? 0 : 1]; }

    std::array<QString, 2> labels {QStringLiteral("-"), QStringLiteral("-")};
    std::array<Box, 2> combos;
    std::array<bool, 9> enabled {};
    std::array<QString, 9> captions;
    std::function<void(Button)> buttonChanged; ///< called when a button's enabled flag changes
};

/// The status panel in memory.
class FakeStatus final : public StatusView
{
public:
    void showStatus(const QString& shown, int picture) override
    {
        text = shown;
        icon = picture;
    }
    QString statusText() const override { return text; }
    void setStatusIcon(int picture) override { icon = picture; }
    int statusIcon() const override { return icon; }
    StatusPointer statusPointer() const override { return pointer; }
    void setStatusPointer(StatusPointer shown) override { pointer = shown; }

    QString text;
    int icon = -1;
    StatusPointer pointer = StatusPointer::Default;
};

/// The menu items, every one enabled at first.
class FakeMenus final : public MenuView
{
public:
    void setItemEnabled(MenuItem item, bool enabled) override { disabled[item] = !enabled; }
    bool isItemEnabled(MenuItem item) const override { return !disabled.value(item, false); }

    QHash<MenuItem, bool> disabled;
};

/// The window caption, as the window is made with it.
class FakeTitle final : public TitleView
{
public:
    QString windowCaption() const override { return caption; }
    bool showsEnglishCaptions() const override { return english; }

    QString caption = QStringLiteral("Zelvora");
    bool english = false;
};

} // namespace zelvora::testing
