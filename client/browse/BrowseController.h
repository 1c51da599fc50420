// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The commands that move through the address table, and the load cycle that runs every page load.
#pragma once

#include "BrowseState.h"
#include "BrowseView.h"
#include "Commands.h"
#include "PageLoadArming.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace zelvora {

class InputBox;
class MessageBox;
class SettingsStore;

/// The browsing controller of the main window. Its commands only set BrowseState and arm Timer1; every page
/// load runs on the tick of Timer1, through the same load cycle: busy status, page buttons disabled,
/// request, result status (with a warning box on failure), buttons set again.
///
/// Command availability (Timer2) and the busy animation (Timer3) belong beside it in this folder; they
/// read what the load cycle writes: the enabled state of CmdRef and the status text.
class BrowseController : public QObject, public PageLoadArming
{
    Q_OBJECT

public:
    struct Services
    {
        QueryClient& query;
        MessageBox& messages;
        InputBox& input;
        SettingsStore& settings;
    };

    BrowseController(BrowseState& state, BrowseView view, Services services, QObject* parent = nullptr);

    /// Gives the browsing commands their handlers.
    void fill(CommandTable& commands);

    void browseAll();
    /// Asks for a place name (offering the last one) and loads page 1 of its rows. An empty answer or
    /// Cancel ends it silently.
    void queryPlaceName();
    /// One page back; on page 1 it only disables CmdPrev.
    void previousPage();
    /// One page on; past the last page it only disables CmdNext.
    void nextPage();
    void jump();
    void refresh();
    /// The user picked @p item ("50" ... "1000") in Combo2: the rows per page of the next load.
    void pickPageLine(const QString& item);

    /// The one-shot timer of the load cycle; arming it again before it ticks still gives one load.
    QTimer& Timer1() { return m_timer1; }
    void armTimer1() override { m_timer1.start(); }

signals:
    /// A load cycle ended, after its outcome was shown; @p loaded tells whether the page came whole.
    void loadCycleFinished(bool loaded);

private:
    void runLoadCycle();
    /// After a load that failed before its header reached the panel, the state still holds the page that
    /// was asked for, which refresh asks for again; the other page commands go on from the result on show.
    void goOnFromTheResultOnShow();

    BrowseState& m_state;
    BrowseView m_view;
    Services m_services;
    QTimer m_timer1;
    bool m_loading = false;
    bool m_armAfterLoad = false;
    /// The query and page fields of the result whose header the panel shows; empty before the first one.
    std::optional<QueryState> m_onShow;
    /// The state asks for a page that failed to load while m_onShow stayed on show.
    bool m_askedNotShown = false;
};

} // namespace zelvora
