// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The bulk lookup command: many addresses at once, their answers in the address list.
#pragma once

#include "Endpoints.h"
#include "StatusTexts.h"

#include <QStringList>

#include <memory>

namespace zelvora {

class BulkInputDialog;
class BusyGate;
class CommandTable;
class FileSystem;
class HttpRequests;
class MessageBox;
class PanelView;
class Progress;
class RowsView;
class StatusView;
class TitleView;
struct BulkChunk;

/// The command of the bulk lookup item. The user pastes lines or opens a file in the bulk dialog; the
/// lines go to the server a chunk at a time with the command buttons locked, and each answer fills the
/// address list with one row per line, in order, so that export and copy take them as they take a page.
/// A progress bar with Cancel shows when it takes a while. When an answer cannot be used, or the user
/// cancels, the rows so far stay listed and the status panel says how far it came; a broken run says why in
/// a message box as well. The page commands, the page selector and the counts of the panel are left as they
/// were: they go on from the page before the bulk lookup.
class BulkLookupCommand
{
public:
    struct Services
    {
        HttpRequests& requests;
        BulkInputDialog& dialog;
        Progress& progress;
        MessageBox& messages;
        FileSystem& files;
    };

    BulkLookupCommand(Endpoints endpoints, RowsView& rows, PanelView& panel, StatusView& status,
                      const TitleView& title, Services services);
    ~BulkLookupCommand();
    BulkLookupCommand(const BulkLookupCommand&) = delete;
    BulkLookupCommand& operator=(const BulkLookupCommand&) = delete;

    /// Gives the bulk lookup command its handler.
    void fill(CommandTable& commands);

    /// Asks for the lines and starts looking them up; returns before the answers come. Does nothing while
    /// the system is not idle: a page load, a lookup or the speed test runs.
    void lookUp();
    /// Whether a run waits for the server.
    bool running() const { return m_run != nullptr; }

private:
    struct Run;
    enum class Ending
    {
        Finished,
        Cancelled,
        Broken,
    };

    void send();
    void take(qsizetype first, qsizetype count, int status, const QByteArray& body);
    void end(Ending ending, const QString& problem = {});

    Endpoints m_endpoints;
    RowsView& m_rows;
    PanelView& m_panel;
    StatusView& m_status;
    const TitleView& m_title;
    Services m_services;
    QString m_lastText; ///< the lines of the last run, as the user gave them
    std::unique_ptr<Run> m_run;
    quint64 m_runs = 0; ///< runs started, so that an answer for an ended run finds it gone
    std::shared_ptr<BulkLookupCommand*> m_self; ///< lets an answer that comes too late find nobody
};

} // namespace zelvora
