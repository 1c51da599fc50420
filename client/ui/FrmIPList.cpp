// Zelvora2007 - IPv4 allocation browser
// The main window: the address list, the command panel, the status bar and the menus.
#include "FrmIPList.h"

#include "Appearance.h"
#include "FormWidgets.h"
#include "ListModels.h"
#include "ProgramExit.h"
#include "ProgramSettings.h"
#include "Startup.h"
#include "Twips.h"
#include "UiResources.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Sizes and places in twips.
constexpr qreal MinOuterWidth = 10635;
constexpr qreal MinOuterHeight = 8100;
constexpr qreal DesignInnerWidth = 10215;
constexpr qreal DesignInnerHeight = 7410;
constexpr qreal PanelReserve = 2000; // inner width left of the list for the command panel
constexpr qreal Frame1Width = 2055;
constexpr qreal Frame1Height = 7110;
constexpr qreal StatusBarHeight = 285;
constexpr qreal StatusPanelOverhang = 275; // the panel runs this far past the bar's right end

constexpr QRgb LabelText = fromBgr(0x0080FFFF);
constexpr QRgb ValueText = fromBgr(0x00FFFF80);
constexpr QRgb ComboText = fromBgr(0x00FF0000);
constexpr QRgb LinkText = fromBgr(0x0000FFFF);
constexpr QRgb QueryDMBack = fromBgr(0x00C0E0FF);
constexpr QRgb TestSpeedBack = fromBgr(0x00C0C0FF);

constexpr int ColumnWidths[IPListModel::Columns] = {1181, 2893, 2893, 3246, 4948}; // HIMETRIC

struct LabelPlace
{
    qreal left, top, width, height;
};
constexpr LabelPlace Label2Places[] = {
    {-120, 240, 1170, 180},
    {-120, 750, 1170, 180},
    {-60, 1230, 1110, 180},
    {-120, 1710, 1170, 180},
};

struct ButtonPlace
{
    Button button;
    const char* name;
    qreal top;
};
constexpr ButtonPlace Buttons[] = {
    {Button::CmdGo, "CmdGo", 2160},
    {Button::CmdPrev, "CmdPrev", 2700},
    {Button::CmdNext, "CmdNext", 3180},
    {Button::CmdRef, "CmdRef", 3660},
    {Button::CmdLocal, "CmdLocal", 4185},
    {Button::CmdQuery, "CmdQuery", 4665},
    {Button::CmdBrowser, "CmdBrowser", 5145},
    {Button::CmdQueryDM, "CmdQueryDM", 5685},
    {Button::CmdTestSpeed, "CmdTestSpeed", 6225},
};
constexpr qreal ButtonLeft = 120;
constexpr qreal ButtonWidth = 1785;
constexpr qreal ButtonHeight = 375;

void setColor(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles, const QColor& color)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : roles)
        palette.setColor(role, color);
    widget->setPalette(palette);
}

// A control's own enabled flag, whatever its parents' is.
bool ownEnabled(const QWidget* widget)
{
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

// @p rect grown to at least @p height about its own middle, for fonts taller than the design's.
QRect atLeastHigh(QRect rect, int height)
{
    if (rect.height() >= height)
        return rect;
    const int top = rect.center().y() - (height - 1) / 2;
    return QRect(rect.left(), top, rect.width(), height);
}

} // namespace

FrmIPList::FrmIPList(Services services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(services)
    , m_controller(m_state, *this, services)
    , m_availability(*this)
    , m_animation(m_state, *this)
{
    setObjectName(u"FrmIPList"_s);
    setWindowTitle(u"Zelvora"_s);
    setWindowIcon(applicationIcon());
    m_mi = handCursor();
    const qreal ratio = devicePixelRatioF();
    const QString pictures[] = {u"status/failure"_s, u"status/success"_s, u"status/busy1"_s,
                                u"status/busy2"_s,   u"status/busy3"_s,   u"status/busy4"_s};
    for (std::size_t i = 0; i < m_icons.size(); ++i)
        m_icons[i] = uiPixmap(pictures[i], ratio);

    createControls();
    createMenus();
    connectCommands();
    applyCaptions(chineseCaptions());
    // The design-time colours are those of the first theme, with neither theme checked.
    paintTheme(*themeOf(0));

    const Twips t = twips();
    setMinimumSize(t.x(MinOuterWidth), t.y(MinOuterHeight));
    resize(t.x(DesignInnerWidth), t.y(DesignInnerHeight) + menuBar()->sizeHint().height());
}

FrmIPList::~FrmIPList() = default;

void FrmIPList::createControls()
{
    m_form = new ColorArea;
    m_form->setObjectName(u"FormArea"_s);
    m_form->installEventFilter(this);
    setCentralWidget(m_form);

    m_rows = new IPListModel(this);
    m_list = new AddressList(m_form);
    m_list->setObjectName(u"List1"_s);
    m_list->setHeader(new ListHeader(m_list));
    m_list->setModel(m_rows);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsMovable(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const Twips t = twips();
    for (int column = 0; column < IPListModel::Columns; ++column)
        m_list->setColumnWidth(column, t.xFromHimetric(ColumnWidths[column]));

    m_frame1 = new ColorArea(m_form);
    m_frame1->setObjectName(u"Frame1"_s);

    for (std::size_t i = 0; i < m_label2.size(); ++i) {
        auto* label = new QLabel(m_frame1);
        label->setObjectName(u"Label2(%1)"_s.arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setColor(label, {QPalette::WindowText}, LabelText);
        m_label2[i] = label;
    }
    auto makeValue = [this](const QString& name) {
        auto* label = new QLabel(u"-"_s, m_frame1);
        label->setObjectName(name);
        setColor(label, {QPalette::WindowText}, ValueText);
        return label;
    };
    m_idc = makeValue(u"lbl_IDC"_s);
    m_pc = makeValue(u"lbl_PC"_s);

    auto makeCombo = [this](const QString& name) {
        auto* box = new QComboBox(m_frame1);
        box->setObjectName(name);
        // The size never follows the items: the page selector may hold tens of thousands.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setColor(box, {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}, ComboText);
        return box;
    };
    m_combo2 = makeCombo(u"Combo2"_s);
    for (int rows : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
        m_combo2->addItem(QString::number(rows));
    m_combo2->setCurrentIndex(-1);
    m_combo3 = makeCombo(u"Combo3"_s);
    m_pages = new PageItemsModel(this);
    m_combo3->setModel(m_pages);
    if (auto* popup = qobject_cast<QListView*>(m_combo3->view()))
        popup->setUniformItemSizes(true);

    for (const ButtonPlace& place : Buttons) {
        auto* widget = new QPushButton(m_frame1);
        widget->setObjectName(QLatin1String(place.name));
        widget->setAutoDefault(false);
        m_buttons[std::size_t(place.button)] = widget;
    }
    setColor(button(Button::CmdQueryDM), {QPalette::Button}, QueryDMBack);
    setColor(button(Button::CmdTestSpeed), {QPalette::Button}, TestSpeedBack);
    button(Button::CmdTestSpeed)->setText(u"测试网络速度"_s);
    // The page buttons wait for the first page, all but CmdGo.
    for (Button b : {Button::CmdPrev, Button::CmdNext, Button::CmdRef})
        button(b)->setEnabled(false);

    m_link = new QLabel(u"Varnolt官网"_s, m_frame1);
    m_link->setObjectName(u"Lbl_link"_s);
    setColor(m_link, {QPalette::WindowText}, LinkText);
    QFont songti(u"宋体"_s, 12);
    // Song typefaces by the names they go by on other systems, for where 宋体 itself is not installed.
    songti.setFamilies({u"宋体"_s, u"SimSun"_s, u"NSimSun"_s, u"Noto Serif CJK SC"_s, u"AR PL UMing CN"_s});
    songti.setStyleHint(QFont::Serif);
    m_link->setFont(songti);
    connect(new ClickWatcher(m_link), &ClickWatcher::clicked, this, &FrmIPList::openHomepage);

    m_sbar = new StatusBar(m_form);
    m_sbar->setObjectName(u"SBar1"_s);
    m_sbar->setToolTip(u"访问Varnolt网站"_s);
    connect(new ClickWatcher(m_sbar), &ClickWatcher::clicked, this, &FrmIPList::openHomepage);

    // Made after the controls, as a child of the window, so that it outlives them.
    auto* panelStyle = new PanelStyle;
    panelStyle->setParent(this);
    for (QWidget* control : std::initializer_list<QWidget*> {m_combo2, m_combo3})
        control->setStyle(panelStyle);
    for (QPushButton* widget : m_buttons)
        widget->setStyle(panelStyle);

    QWidget* order[] = {m_list,
                        button(Button::CmdGo),
                        m_combo3,
                        button(Button::CmdNext),
                        m_combo2,
                        button(Button::CmdPrev),
                        button(Button::CmdQuery),
                        button(Button::CmdLocal),
                        button(Button::CmdRef),
                        button(Button::CmdQueryDM),
                        button(Button::CmdBrowser),
                        button(Button::CmdTestSpeed)};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void FrmIPList::createMenus()
{
    auto addMenu = [this](const QString& name, const QString& title) {
        QMenu* menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    auto addItem
        = [](QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key = {}) {
              QAction* action = menu->addAction(caption);
              action->setObjectName(name);
              action->setShortcut(key);
              return action;
          };
    auto addBar = [](QMenu* menu, const QString& name) { menu->addSeparator()->setObjectName(name); };

    QMenu* file = addMenu(u"m_file"_s, u"文件(&F)"_s);
    m_items.insert(MenuItem::m_file_outputsel,
                   addItem(file, u"m_file_outputsel"_s, u"导出被选定的IP地址(&S)..."_s));
    m_items.insert(MenuItem::m_file_outputall,
                   addItem(file, u"m_file_outputall"_s, u"导出所有显示的IP地址(&A)..."_s));
    addBar(file, u"m_file_bar1"_s);
    connect(addItem(file, u"m_file_exit"_s, u"退出(&X)"_s), &QAction::triggered, this, &QWidget::close);

    QMenu* edit = addMenu(u"m_edit"_s, u"编辑(&E)"_s);
    m_items.insert(MenuItem::m_edit_copy,
                   addItem(edit, u"m_edit_copy"_s, u"复制(&C)"_s, QKeySequence(u"Ctrl+C"_s)));
    m_items.insert(MenuItem::m_edit_selall,
                   addItem(edit, u"m_edit_selall"_s, u"全选(&A)"_s, QKeySequence(u"Ctrl+A"_s)));

    QMenu* view = addMenu(u"m_view"_s, u"查看(&V)"_s);
    m_items.insert(MenuItem::m_view_localip, addItem(view, u"m_view_localip"_s, u"本机IP地址(&L)..."_s));
    m_items.insert(MenuItem::m_view_queryip, addItem(view, u"m_view_queryip"_s, u"指定IP地址(&Q)..."_s));
    m_items.insert(MenuItem::m_view_browserall, addItem(view, u"m_view_browserall"_s, u"所有IP地址(&A)"_s));
    addBar(view, u"m_view_bar1"_s);
    m_items.insert(MenuItem::m_view_prev, addItem(view, u"m_view_prev"_s, u"上一页(&P)"_s));
    m_items.insert(MenuItem::m_view_next, addItem(view, u"m_view_next"_s, u"下一页(&N)"_s));
    addBar(view, u"m_view_bar2"_s);
    m_items.insert(MenuItem::m_view_refresh,
                   addItem(view, u"m_view_refresh"_s, u"刷新(&R)"_s, QKeySequence(Qt::Key_F5)));

    QMenu* themes = addMenu(u"m_Interface"_s, u"界面(&I)"_s);
    const QString themeNames[] = {u"蓝色海洋"_s, u"绿色森林"_s};
    for (std::size_t i = 0; i < m_color.size(); ++i) {
        m_color[i] = addItem(themes, u"m_color(%1)"_s.arg(i), themeNames[i]);
        m_color[i]->setCheckable(true);
        connect(m_color[i], &QAction::triggered, this, [this, i] { applyTheme(qint16(i)); });
    }

    QMenu* tools = addMenu(u"m_Tools"_s, u"工具(&T)"_s);
    m_items.insert(MenuItem::m_view_querydm, addItem(tools, u"m_view_querydm"_s, u"查询指定地名IP(&D)..."_s));
    m_items.insert(MenuItem::m_view_testspeed,
                   addItem(tools, u"m_view_testspeed"_s, u"测试网络速度(&S)..."_s));

    QMenu* help = addMenu(u"m_help"_s, u"帮助(&H)"_s);
    connect(addItem(help, u"m_help_homepage"_s, u"Varnolt(&D)..."_s), &QAction::triggered, this,
            &FrmIPList::openHomepage);
    connect(addItem(help, u"m_help_reback"_s, u"用户反馈(&R)..."_s), &QAction::triggered, this,
            &FrmIPList::openFeedbackBoard);
    connect(addItem(help, u"m_help_mail"_s, u"联系作者(&M)..."_s), &QAction::triggered, this,
            &FrmIPList::writeFeedbackMail);
    addBar(help, u"m_help_bar1"_s);
    connect(addItem(help, u"m_help_about"_s, u"关于(&A)..."_s), &QAction::triggered, this,
            &FrmIPList::showAbout);

    m_right = addMenu(u"m_right"_s, u"右键菜单"_s);
    m_items.insert(MenuItem::m_r_1_1, addItem(m_right, u"m_r_1_1"_s, u"导出被选定的IP地址(&S)..."_s));
    m_items.insert(MenuItem::m_r_1_2, addItem(m_right, u"m_r_1_2"_s, u"导出所有显示的IP地址(&A)..."_s));
    addBar(m_right, u"m_r_bar1"_s);
    m_items.insert(MenuItem::m_r_2_2, addItem(m_right, u"m_r_2_2"_s, u"复制(&C)"_s));
    m_items.insert(MenuItem::m_r_2_1, addItem(m_right, u"m_r_2_1"_s, u"全选(&A)"_s));
    addBar(m_right, u"m_r_bar2"_s);
    m_items.insert(MenuItem::m_r_4_1, addItem(m_right, u"m_r_4_1"_s, u"上一页(&P)"_s));
    m_items.insert(MenuItem::m_r_4_2, addItem(m_right, u"m_r_4_2"_s, u"下一页(&N)"_s));
    addBar(m_right, u"m_r_bar3"_s);
    m_items.insert(MenuItem::m_r_3_1, addItem(m_right, u"m_r_3_1"_s, u"刷新(&R)"_s));
}

void FrmIPList::connectCommands()
{
    for (QPushButton* widget : m_buttons)
        connect(widget, &QPushButton::clicked, this, [this, widget] { runItem(widget->objectName()); });
    for (QAction* action : std::as_const(m_items))
        connect(action, &QAction::triggered, this, [this, action] { runItem(action->objectName()); });
    connect(m_combo2, &QComboBox::activated, this,
            [this](int index) { m_controller.pickPageLine(m_combo2->itemText(index)); });
    connect(m_list, &AddressList::contextMenuWanted, m_right, [this](QPoint at) { m_right->popup(at); });
}

void FrmIPList::runItem(const QString& item)
{
    if (const std::optional<Command> command = commandOfItem(item))
        runCommand(*command);
}

void FrmIPList::runCommand(Command command)
{
    if (m_controller.run(command))
        return;
    switch (command) {
    case Command::OwnAddress:
        lookUpOwnAddress();
        break;
    case Command::TypedAddress:
        lookUpTypedAddress();
        break;
    case Command::SpeedTest:
        testSpeed();
        break;
    case Command::ExportSelected:
        exportSelectedRows();
        break;
    case Command::ExportAll:
        exportAllRows();
        break;
    case Command::Copy:
        copySelectedRows();
        break;
    case Command::SelectAll:
        selectAllRows();
        break;
    default:
        break;
    }
}

void FrmIPList::lookUpOwnAddress()
{
    // The own-address lookup runs here: getclientip.asp with the busy gate held.
}

void FrmIPList::lookUpTypedAddress()
{
    // The typed-address lookup runs here: the address prompt, then getclientip.asp?IP= with the busy gate
    // held.
}

void FrmIPList::testSpeed()
{
    // The speed test runs here: the timed download of speed.txt with the busy gate held.
}

void FrmIPList::exportSelectedRows()
{
    // The export of the selected rows runs here, through the save dialog.
}

void FrmIPList::exportAllRows()
{
    // The export of all rows on show runs here, through the save dialog.
}

void FrmIPList::copySelectedRows()
{
    // Copying the selected rows to the clipboard runs here.
}

void FrmIPList::selectAllRows()
{
    // Selecting every row of the list runs here.
}

void FrmIPList::openHomepage()
{
    // Opening the web site in the user's browser runs here.
}

void FrmIPList::openFeedbackBoard()
{
    // Opening the feedback board in the user's browser runs here.
}

void FrmIPList::writeFeedbackMail()
{
    // Opening a feedback mail in the user's mail program runs here.
}

void FrmIPList::showAbout()
{
    // The about box is shown here.
}

void FrmIPList::load()
{
    runStartup(*this, m_services.settings, m_state, m_controller);
}

void FrmIPList::commitSettings()
{
    runCloseRequest(*this, m_services.settings);
    runUnload(*this, m_services.settings);
}

// --- List1, the panel's controls and the status panel

void FrmIPList::clearRows()
{
    m_rows->clear();
}

void FrmIPList::addRow(const IPListRow& row)
{
    m_rows->append(row);
}

int FrmIPList::rowCount() const
{
    return m_rows->rowCount();
}

IPListRow FrmIPList::row(int index) const
{
    return m_rows->row(index);
}

QLabel* FrmIPList::label(Label which) const
{
    return which == Label::lbl_IDC ? m_idc : m_pc;
}

void FrmIPList::setCaption(Label which, const QString& text)
{
    label(which)->setText(text);
    // The value labels grow with their text.
    label(which)->resize(label(which)->sizeHint().width(), label(which)->height());
}

QString FrmIPList::caption(Label which) const
{
    return label(which)->text();
}

QComboBox* FrmIPList::combo(Combo which) const
{
    return which == Combo::Combo2 ? m_combo2 : m_combo3;
}

void FrmIPList::clearItems(Combo which)
{
    if (which == Combo::Combo3)
        m_pages->clear();
    else
        m_combo2->clear();
}

void FrmIPList::addItems(Combo which, const QStringList& texts)
{
    // Adding items never selects one: a combo box that was empty would otherwise pick its first item.
    QComboBox* box = combo(which);
    const int selected = box->currentIndex();
    if (which == Combo::Combo3)
        m_pages->append(texts);
    else
        box->addItems(texts);
    box->setCurrentIndex(selected);
}

void FrmIPList::addPageNumbers(qint32 first, qint32 last)
{
    const int selected = m_combo3->currentIndex();
    m_pages->appendNumbers(first, last);
    m_combo3->setCurrentIndex(selected);
}

QStringList FrmIPList::items(Combo which) const
{
    const QComboBox* box = combo(which);
    QStringList texts;
    texts.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

int FrmIPList::count(Combo which) const
{
    return combo(which)->count();
}

void FrmIPList::setCurrentIndex(Combo which, int index)
{
    combo(which)->setCurrentIndex(index);
}

int FrmIPList::currentIndex(Combo which) const
{
    return combo(which)->currentIndex();
}

QString FrmIPList::currentText(Combo which) const
{
    return combo(which)->currentText();
}

QPushButton* FrmIPList::button(Button which) const
{
    return m_buttons[std::size_t(which)];
}

void FrmIPList::setEnabled(Button which, bool enabled)
{
    QPushButton* widget = button(which);
    if (ownEnabled(widget) == enabled)
        return;
    widget->setEnabled(enabled);
    m_availability.buttonChanged(which);
}

bool FrmIPList::isEnabled(Button which) const
{
    return ownEnabled(button(which));
}

void FrmIPList::showStatus(const QString& text, int icon)
{
    m_sbar->text()->setText(text);
    setStatusIcon(icon);
}

QString FrmIPList::statusText() const
{
    return m_sbar->text()->text();
}

int FrmIPList::statusIcon() const
{
    if (m_shownPicture.isNull())
        return -1;
    for (std::size_t i = 0; i < m_icons.size(); ++i) {
        if (m_icons[i].cacheKey() == m_shownPicture.cacheKey())
            return int(i);
    }
    return -1;
}

void FrmIPList::setStatusIcon(int icon)
{
    m_shownPicture = m_icons.at(std::size_t(icon));
    m_sbar->picture()->setPixmap(m_shownPicture);
}

QString FrmIPList::windowCaption() const
{
    return windowTitle();
}

QString FrmIPList::buttonCaption(Button which) const
{
    return button(which)->text();
}

void FrmIPList::setItemEnabled(MenuItem item, bool enabled)
{
    m_items.value(item)->setEnabled(enabled);
}

bool FrmIPList::isItemEnabled(MenuItem item) const
{
    return m_items.value(item)->isEnabled();
}

StatusPointer FrmIPList::statusPointer() const
{
    return m_statusPointer;
}

void FrmIPList::setStatusPointer(StatusPointer pointer)
{
    m_statusPointer = pointer;
    if (pointer == StatusPointer::Custom && m_statusBarCursor)
        m_sbar->setCursor(*m_statusBarCursor);
    else
        m_sbar->unsetCursor();
}

// --- Start-up and shutdown

void FrmIPList::giveHandCursorToStatusBar()
{
    m_statusBarCursor = m_mi;
    setStatusPointer(m_statusPointer);
}

void FrmIPList::giveHandCursorToLink()
{
    m_link->setCursor(m_mi);
}

void FrmIPList::applyCaptionSet(const QString& language)
{
    if (const CaptionSet* set = captionSetOf(language))
        applyCaptions(*set);
    setWindowTitle(composeTitle(windowTitle()));
}

void FrmIPList::applyCaptions(const CaptionSet& set)
{
    for (int column = 0; column < IPListModel::Columns; ++column)
        m_rows->setHeader(column, set.columns[std::size_t(column)]);
    for (std::size_t i = 0; i < m_label2.size(); ++i)
        m_label2[i]->setText(set.labels[i]);
    button(Button::CmdGo)->setText(set.CmdGo);
    button(Button::CmdPrev)->setText(set.CmdPrev);
    button(Button::CmdNext)->setText(set.CmdNext);
    button(Button::CmdRef)->setText(set.CmdRef);
    button(Button::CmdLocal)->setText(set.CmdLocal);
    button(Button::CmdQuery)->setText(set.CmdQuery);
    button(Button::CmdQueryDM)->setText(set.CmdQueryDM);
    button(Button::CmdBrowser)->setText(set.CmdBrowser);
    setWindowTitle(set.caption);
    layOutPanel();
}

Twips FrmIPList::twips() const
{
    return Twips(logicalDpiX(), logicalDpiY());
}

float FrmIPList::outerWidth() const
{
    return float(twips().fromX(frameGeometry().width()));
}

void FrmIPList::setOuterWidth(float twipsWidth)
{
    m_wantedOuter.setWidth(twips().x(twipsWidth));
    resize(qMax(1, m_wantedOuter.width() - m_frameExtra.width()), height());
}

float FrmIPList::outerHeight() const
{
    return float(twips().fromY(frameGeometry().height()));
}

void FrmIPList::setOuterHeight(float twipsHeight)
{
    m_wantedOuter.setHeight(twips().y(twipsHeight));
    resize(width(), qMax(1, m_wantedOuter.height() - m_frameExtra.height()));
}

float FrmIPList::left() const
{
    return float(twips().fromX(frameGeometry().x()));
}

void FrmIPList::setLeft(float twipsLeft)
{
    // A window's position is that of its frame.
    move(twips().x(twipsLeft), pos().y());
}

float FrmIPList::top() const
{
    return float(twips().fromY(frameGeometry().y()));
}

void FrmIPList::setTop(float twipsTop)
{
    move(pos().x(), twips().y(twipsTop));
}

QRectF FrmIPList::screenArea() const
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Twips t = twips();
    return QRectF(t.fromX(screen.x()), t.fromY(screen.y()), t.fromX(screen.width()),
                  t.fromY(screen.height()));
}

PlacementState FrmIPList::placementState() const
{
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        return PlacementState::Minimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return PlacementState::Maximized;
    return PlacementState::Normal;
}

void FrmIPList::setPlacementState(PlacementState state)
{
    switch (state) {
    case PlacementState::Normal:
        setWindowState(Qt::WindowNoState);
        break;
    case PlacementState::Minimized:
        setWindowState(Qt::WindowMinimized);
        break;
    case PlacementState::Maximized:
        setWindowState(Qt::WindowMaximized);
        break;
    }
}

void FrmIPList::hideContextMenuFromMenuBar()
{
    m_right->menuAction()->setVisible(false);
}

void FrmIPList::applyTheme(qint16 index)
{
    if (const Theme* theme = themeOf(index)) {
        paintTheme(*theme);
        m_color[0]->setChecked(index == 0);
        m_color[1]->setChecked(index == 1);
    }
    writeColorIndex(m_services.settings, index);
}

void FrmIPList::paintTheme(const Theme& theme)
{
    setColor(m_list, {QPalette::Base}, theme.listBack);
    setColor(m_list, {QPalette::Text}, theme.listText);
    m_form->setBackColor(theme.windowBack);
    m_frame1->setBackColor(theme.frameBack);
    for (Button b : {Button::CmdGo, Button::CmdPrev, Button::CmdNext, Button::CmdRef, Button::CmdLocal,
                     Button::CmdQuery, Button::CmdBrowser})
        setColor(button(b), {QPalette::Button}, theme.buttonBack);
    for (QComboBox* box : {m_combo2, m_combo3})
        setColor(box, {QPalette::Button, QPalette::Base}, theme.comboBack);
}

// --- Layout

void FrmIPList::layOutForm()
{
    const Twips t = twips();
    const int innerWidth = m_form->width();
    const int innerHeight = m_form->height();
    const int barHeight = qMax(t.y(StatusBarHeight), m_sbar->preferredHeight());
    m_sbar->setGeometry(0, innerHeight - barHeight, innerWidth, barHeight);
    m_list->setGeometry(0, 0, qMax(0, innerWidth - t.x(PanelReserve)), qMax(0, innerHeight - barHeight));
    // The panel is a little wider than the room left for it; its last 55 twips fall outside the window.
    m_frame1->setGeometry(m_list->width(), 0, t.x(Frame1Width), t.y(Frame1Height));
    m_sbar->panel()->setGeometry(0, 1, innerWidth + t.x(StatusPanelOverhang), barHeight - 1);
}

void FrmIPList::placeAutoSizeLabel(QLabel* label, qreal left, qreal top, qreal height)
{
    const Twips t = twips();
    const QRect design = t.rect(left, top, 0, height);
    const QRect place = atLeastHigh(design, label->sizeHint().height());
    label->setGeometry(place.left(), place.top(), label->sizeHint().width(), place.height());
}

void FrmIPList::layOutPanel()
{
    const Twips t = twips();
    for (std::size_t i = 0; i < m_label2.size(); ++i) {
        QLabel* label = m_label2[i];
        const LabelPlace& place = Label2Places[i];
        // The labels start left of the panel, where they are cut off; a caption too wide for the part that
        // shows is set smaller, so that the whole of it can be read whatever the interface font.
        QFont font = m_frame1->font();
        const int room = t.x(place.left + place.width) - 1;
        const int needed = QFontMetrics(font).horizontalAdvance(label->text());
        if (needed > room && font.pointSizeF() > 0)
            font.setPointSizeF(qMax(6.0, font.pointSizeF() * room / needed));
        label->setFont(font);
        label->setGeometry(atLeastHigh(t.rect(place.left, place.top, place.width, place.height),
                                       label->fontMetrics().height()));
    }
    placeAutoSizeLabel(m_idc, 1080, 240, 180);
    placeAutoSizeLabel(m_pc, 1080, 1230, 180);
    const int comboHeight = m_combo2->minimumSizeHint().height();
    m_combo2->setGeometry(atLeastHigh(t.rect(1080, 690, 735, 300), comboHeight));
    m_combo3->setGeometry(atLeastHigh(t.rect(1080, 1650, 735, 300), comboHeight));
    for (const ButtonPlace& place : Buttons)
        button(place.button)->setGeometry(t.rect(ButtonLeft, place.top, ButtonWidth, ButtonHeight));
    placeAutoSizeLabel(m_link, 300, 6795, 240);
}

// The outer size is the frame's, which the window manager adds around the window once it is shown. Until
// then the size start-up asked for is met as the window's own; when the frame turns up, the window is made
// smaller by it, so that a size kept at shutdown comes back the same. A window that starts maximised or
// minimised is left to the window manager, which restores it to the size it was shown with.
void FrmIPList::fitToFrame()
{
    const QSize extra = frameGeometry().size() - size();
    if (extra.width() < 0 || extra.height() < 0)
        return;
    if (extra != m_frameExtra) {
        m_frameExtra = extra;
        const Twips t = twips();
        setMinimumSize(qMax(1, t.x(MinOuterWidth) - extra.width()),
                       qMax(1, t.y(MinOuterHeight) - extra.height()));
    }
    if (placementState() != PlacementState::Normal)
        m_wantedOuter = {};
    if (m_wantedOuter.isValid() && !extra.isNull()) {
        resize(m_wantedOuter - extra);
        m_wantedOuter = {};
    }
}

bool FrmIPList::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (m_shown)
            fitToFrame();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        layOutPanel();
        break;
    default:
        break;
    }
    return handled;
}

void FrmIPList::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The timers run from the first showing on; the first availability tick comes at once, so the window
    // never shows commands enabled that the state disables.
    m_availability.tick();
    m_availability.Timer2().start();
    m_animation.Timer3().start();
    m_list->setFocus();
}

bool FrmIPList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form && event->type() == QEvent::Resize)
        layOutForm();
    return QMainWindow::eventFilter(watched, event);
}

void FrmIPList::closeEvent(QCloseEvent* event)
{
    runCloseRequest(*this, m_services.settings);
    event->accept();
    runUnload(*this, m_services.settings);
    // No timer may start anything once the window is gone.
    m_controller.Timer1().stop();
    m_availability.Timer2().stop();
    m_animation.Timer3().stop();
    m_services.exit.exitNow();
}

} // namespace zelvora
