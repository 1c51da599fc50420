// Zelvora2007 - IPv4 allocation browser
#include "qtsettingsstore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zelvora;

namespace {

// Each test gets a configuration folder of its own, so that parallel runs never share a settings file.
class SettingsStoreTest : public ::testing::Test
{
protected:
    // Runs before each test so that the store under test finds its configuration under m_home and
    // not in the user's real folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    // Where the store is expected to keep its INI file: a Zelvora2007 folder inside the temporary
    // home.
    QString iniPath() const { return m_home.filePath(QStringLiteral("Zelvora2007/Zelvora2007.ini")); }

    // Deleted together with the fixture, so nothing written by one test is seen by the next.
    QTemporaryDir m_home;
};

TEST_F(SettingsStoreTest, KeepsTextsInTheSettingSectionOfTheUsersIniFile)
{
    // Quotes, commas, surrounding blanks, INI delimiter characters, a text that looks like a
    // number and the empty string must all survive a write and a fresh read unchanged.
    const QString texts[] = {QStringLiteral("北京"),
                             QStringLiteral("a'b"),
                             QStringLiteral("a,b"),
                             QStringLiteral(" padded "),
                             QStringLiteral("x=y;z#w"),
                             QStringLiteral("-1"),
                             QString()};
    {
        QtSettingsStore store;
        EXPECT_EQ(store.fileName(), iniPath());
        for (const QString& text : texts)
            store.write(QStringLiteral("k%1").arg(&text - texts), text);
    }
    // Reading through a new store after the first one is gone checks the values were saved to the
    // file, not only held in memory.
    QtSettingsStore reopened;
    for (const QString& text : texts)
        EXPECT_EQ(reopened.read(QStringLiteral("k%1").arg(&text - texts), QStringLiteral("default")), text);

    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Values must sit in a section called setting, which the file starts with.
    EXPECT_TRUE(ini.readAll().startsWith("[setting]\n"));
}

TEST_F(SettingsStoreTest, ReadsDefaultsAndHandWrittenValues)
{
    QDir().mkpath(m_home.filePath(QStringLiteral("Zelvora2007")));
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The file is written by hand before any store exists, as a user editing it would.
    ini.write("[setting]\nServerRoot=http://ip.example.net:8480\nqstr=a, b\n");
    ini.close();

    const QtSettingsStore store;
    EXPECT_EQ(store.read(QStringLiteral("ServerRoot"), {}), QStringLiteral("http://ip.example.net:8480"));
    // The blank after the comma in the file is gone in the value read.
    EXPECT_EQ(store.read(QStringLiteral("qstr"), {}), QStringLiteral("a,b"));
    // A missing key yields the given default, here a non-ASCII one.
    EXPECT_EQ(store.read(QStringLiteral("missing"), QStringLiteral("北京")), QStringLiteral("北京"));
}

} // namespace
