// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The real query server over the real allocation table, for end-to-end tests.
#pragma once

#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace zelvora::testing {

/// zelvora-server (@p executable) serving the table imported into @p database, on a free loopback port,
/// from start() until the object goes. The CTest fixture zelvora_real_db imports the table first.
class RealQueryServer
{
public:
    /// Starts the server and waits for it to answer; a failure is a fatal test failure.
    void start(const QString& executable, const QString& database)
    {
        ASSERT_TRUE(QFileInfo::exists(database))
            << "the imported table is missing: " << database.toStdString();
        const QString listen = QStringLiteral("127.0.0.1:%1").arg(ScriptedHttpServer::closedPort());
        m_root = QStringLiteral("http://") + listen;
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(executable, {QStringLiteral("--db"), database, QStringLiteral("--listen"), listen});
        ASSERT_TRUE(m_process.waitForStarted());

        QtHttpTransfer probe(std::chrono::seconds(1));
        const QString health = m_root + QStringLiteral("/healthz");
        // The sanitized server reads the whole table before it listens: a minute or more on a busy machine.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 240'000 && !probe.fetch(health)) {
            ASSERT_EQ(m_process.state(), QProcess::Running) << "the query server stopped";
            QThread::msleep(100);
        }
        ASSERT_TRUE(probe.fetch(health)) << "the query server did not become ready";
    }

    ~RealQueryServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished();
    }

    /// "http://127.0.0.1:<port>"
    const QString& root() const { return m_root; }

private:
    QProcess m_process;
    QString m_root;
};

} // namespace zelvora::testing
