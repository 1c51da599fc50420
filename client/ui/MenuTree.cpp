// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The menus of the main window and its context menu.
#include "MenuTree.h"

#include <QMenu>
#include <QMenuBar>

#include <string_view>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Decides how the constructor wires each entry: command and theme items emit their own signal,
// exit emits exitChosen, and separators get no action.
enum class Kind
{
    Command, ///< runs the command of its name
    Separator,
    Theme, ///< chooses the colour theme of its number
    Exit,
};

// The table fills these positionally, in order: name, caption, shortcut, kind, sameAs.
struct Entry
{
    std::u16string_view name; ///< the item's or menu's object name
    std::u16string_view caption; ///< empty for a separator, or for an item that shows another's
    std::u16string_view shortcut = {};
    Kind kind = Kind::Command;
    std::u16string_view sameAs = {}; ///< the item whose caption it shows
};

// The title is the menu bar's text; the name is given both to the menu and to its action.
struct Menu
{
    std::u16string_view name;
    std::u16string_view title;
    std::initializer_list<Entry> entries;
};

// Every menu, in order; the last one is the context menu.
const Menu kMenus[] = {
    {u"m_file",
     u"文件(&F)",
     {
         {u"m_file_outputsel", u"导出被选定的IP地址(&S)..."},
         {u"m_file_outputall", u"导出所有显示的IP地址(&A)..."},
         {u"m_file_bar1", {}, {}, Kind::Separator},
         {u"m_file_exit", u"退出(&X)", {}, Kind::Exit},
     }},
    {u"m_edit",
     u"编辑(&E)",
     {
         {u"m_edit_copy", u"复制(&C)", u"Ctrl+C"},
         {u"m_edit_selall", u"全选(&A)", u"Ctrl+A"},
     }},
    {u"m_view",
     u"查看(&V)",
     {
         {u"m_view_localip", u"本机IP地址(&L)..."},
         {u"m_view_queryip", u"指定IP地址(&Q)..."},
         {u"m_view_bulkip", u"批量查询IP地址(&B)..."},
         {u"m_view_browserall", u"所有IP地址(&A)"},
         {u"m_view_bar1", {}, {}, Kind::Separator},
         {u"m_view_prev", u"上一页(&P)"},
         {u"m_view_next", u"下一页(&N)"},
         {u"m_view_bar2", {}, {}, Kind::Separator},
         {u"m_view_refresh", u"刷新(&R)", u"F5"},
     }},
    {u"m_Interface",
     u"界面(&I)",
     {
         {u"m_color(0)", u"蓝色海洋", {}, Kind::Theme},
         {u"m_color(1)", u"绿色森林", {}, Kind::Theme},
     }},
    {u"m_Tools",
     u"工具(&T)",
     {
         {u"m_view_querydm", u"查询指定地名IP(&D)..."},
         {u"m_view_testspeed", u"测试网络速度(&S)..."},
     }},
    {u"m_help",
     u"帮助(&H)",
     {
         {u"m_help_homepage", u"Varnolt(&D)..."},
         {u"m_help_reback", u"用户反馈(&R)..."},
         {u"m_help_mail", u"联系作者(&M)..."},
         {u"m_help_bar1", {}, {}, Kind::Separator},
         {u"m_help_about", u"关于(&A)..."},
     }},
    {u"m_right",
     u"右键菜单",
     {
         {u"m_r_1_1", {}, {}, Kind::Command, u"m_file_outputsel"},
         {u"m_r_1_2", {}, {}, Kind::Command, u"m_file_outputall"},
         {u"m_r_bar1", {}, {}, Kind::Separator},
         {u"m_r_2_2", {}, {}, Kind::Command, u"m_edit_copy"},
         {u"m_r_2_1", {}, {}, Kind::Command, u"m_edit_selall"},
         {u"m_r_bar2", {}, {}, Kind::Separator},
         {u"m_r_4_1", {}, {}, Kind::Command, u"m_view_prev"},
         {u"m_r_4_2", {}, {}, Kind::Command, u"m_view_next"},
         {u"m_r_bar3", {}, {}, Kind::Separator},
         {u"m_r_3_1", {}, {}, Kind::Command, u"m_view_refresh"},
     }},
};

// The items whose enabled state follows the list or a button, by their names.
const std::pair<MenuItem, std::u16string_view> kItemNames[] = {
    {MenuItem::m_file_outputsel, u"m_file_outputsel"},
    {MenuItem::m_file_outputall, u"m_file_outputall"},
    {MenuItem::m_edit_copy, u"m_edit_copy"},
    {MenuItem::m_edit_selall, u"m_edit_selall"},
    {MenuItem::m_view_localip, u"m_view_localip"},
    {MenuItem::m_view_queryip, u"m_view_queryip"},
    {MenuItem::m_view_bulkip, u"m_view_bulkip"},
    {MenuItem::m_view_browserall, u"m_view_browserall"},
    {MenuItem::m_view_prev, u"m_view_prev"},
    {MenuItem::m_view_next, u"m_view_next"},
    {MenuItem::m_view_refresh, u"m_view_refresh"},
    {MenuItem::m_view_querydm, u"m_view_querydm"},
    {MenuItem::m_view_testspeed, u"m_view_testspeed"},
    {MenuItem::m_r_1_1, u"m_r_1_1"},
    {MenuItem::m_r_1_2, u"m_r_1_2"},
    {MenuItem::m_r_2_2, u"m_r_2_2"},
    {MenuItem::m_r_2_1, u"m_r_2_1"},
    {MenuItem::m_r_4_1, u"m_r_4_1"},
    {MenuItem::m_r_4_2, u"m_r_4_2"},
    {MenuItem::m_r_3_1, u"m_r_3_1"},
};

// Copies the UTF-16 units into a QString.
QString text(std::u16string_view view)
{
    return QString::fromUtf16(view.data(), qsizetype(view.size()));
}

// Searches the twenty pairs in order; an item not listed gives an empty name.
std::u16string_view nameOf(MenuItem item)
{
    for (const auto& [which, name] : kItemNames) {
        if (which == item)
            return name;
    }
    return {};
}

} // namespace

MenuTree::MenuTree(QMenuBar* bar, QObject* parent)
    : QObject(parent)
{
    // Captions are gathered from every menu in a first pass, so a sameAs item can name an item in
    // any menu, wherever it stands in the table.
    QHash<QString, QString> captions;
    for (const Menu& menu : kMenus) {
        for (const Entry& entry : menu.entries) {
            if (!entry.caption.empty())
                captions.insert(text(entry.name), text(entry.caption));
        }
    }
    for (const Menu& menuTable : kMenus) {
        // Every menu joins the bar in table order, the context menu included;
        // hideContextMenuFromMenuBar hides that last one there.
        QMenu* menu = bar->addMenu(text(menuTable.title));
        menu->setObjectName(text(menuTable.name));
        menu->menuAction()->setObjectName(text(menuTable.name));
        for (const Entry& entry : menuTable.entries) {
            const QString name = text(entry.name);
            if (entry.kind == Kind::Separator) {
                menu->addSeparator()->setObjectName(name);
                continue;
            }
            const QString caption
                = entry.sameAs.empty() ? text(entry.caption) : captions.value(text(entry.sameAs));
            QAction* action = menu->addAction(caption);
            action->setObjectName(name);
            if (!entry.shortcut.empty())
                action->setShortcut(QKeySequence(text(entry.shortcut)));
            // Every action except separators is kept by object name, theme and exit items
            // included.
            m_actions.insert(name, action);
            switch (entry.kind) {
            case Kind::Command:
                // The name is captured by value. A context item emits its own name, such as
                // "m_r_2_2", not the name of the item it copies.
                connect(action, &QAction::triggered, this, [this, name] { emit itemTriggered(name); });
                break;
            case Kind::Theme: {
                // "m_color(1)": the theme's number is in the brackets.
                const qsizetype open = name.indexOf(u'(');
                const auto index = qint16(name.mid(open + 1, name.indexOf(u')') - open - 1).toInt());
                action->setCheckable(true);
                m_color[std::size_t(index)] = action;
                connect(action, &QAction::triggered, this, [this, index] { emit themeChosen(index); });
                break;
            }
            case Kind::Exit:
                // Forwards the trigger straight into the exitChosen signal.
                connect(action, &QAction::triggered, this, &MenuTree::exitChosen);
                break;
            case Kind::Separator:
                break;
            }
        }
        if (menuTable.name == u"m_right")
            m_right = menu;
    }
}

void MenuTree::popUpContextMenu(QPoint globalPos)
{
    // Pops up without blocking.
    m_right->popup(globalPos);
}

void MenuTree::hideContextMenuFromMenuBar()
{
    // Only the menu bar's entry is hidden; popUpContextMenu still opens the menu.
    m_right->menuAction()->setVisible(false);
}

void MenuTree::checkTheme(qint16 index)
{
    // Checks the action whose number equals index and unchecks all the others; an index outside
    // the array unchecks them all.
    for (std::size_t i = 0; i < m_color.size(); ++i)
        m_color[i]->setChecked(qint16(i) == index);
}

void MenuTree::setItemEnabled(MenuItem item, bool enabled)
{
    // Looks the action up by the item's name from kItemNames.
    m_actions.value(text(nameOf(item)))->setEnabled(enabled);
}

bool MenuTree::isItemEnabled(MenuItem item) const
{
    return m_actions.value(text(nameOf(item)))->isEnabled();
}

} // namespace zelvora
