// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "QtSettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each test gets a configuration folder of its own, so that parallel runs never share a settings file.
class SettingsStoreTest : public ::testing::Test
{
protected:
    // Runs before each test; pointing XDG_CONFIG_HOME at the temporary folder is expected to put
    // the store's file at iniPath().
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    // The store's file name is compared against this path, which lies inside the temporary folder.
    QString iniPath() const { return m_home.filePath(u"Zelvora2007/Zelvora2007.ini"_s); }

    // It is removed with the fixture, and the settings file inside it goes too.
    QTemporaryDir m_home;
};

TEST_F(SettingsStoreTest, KeepsTextsInTheSettingSectionOfTheUsersIniFile)
{
    // The texts hold a quote, a comma, outer blanks, the INI characters =, ; and #, a
    // negative-looking number and an empty string; each must read back unchanged.
    const QString texts[] = {u"北京"_s, u"a'b"_s, u"a,b"_s, u" padded "_s, u"x=y;z#w"_s, u"-1"_s, QString()};
    {
        QtSettingsStore store;
        EXPECT_EQ(store.fileName(), iniPath());
        for (const QString& text : texts)
            store.write(u"k%1"_s.arg(&text - texts), text);
    }
    // The first store was destroyed at the closing brace, so this one reads what reached the file.
    QtSettingsStore reopened;
    for (const QString& text : texts)
        EXPECT_EQ(reopened.read(u"k%1"_s.arg(&text - texts), u"default"_s), text);

    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().startsWith("[setting]\n"));
}

TEST_F(SettingsStoreTest, ReadsDefaultsAndHandWrittenValues)
{
    QDir().mkpath(m_home.filePath(u"Zelvora2007"_s));
    QFile ini(iniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The hand-written qstr value has a blank after its comma; the check below expects read to
    // return it without that blank.
    ini.write("[setting]\nServerRoot=http://ip.example.net:8480\nqstr=a, b\n");
    ini.close();

    const QtSettingsStore store;
    EXPECT_EQ(store.read(u"ServerRoot"_s, {}), u"http://ip.example.net:8480"_s);
    EXPECT_EQ(store.read(u"qstr"_s, {}), u"a,b"_s);
    // A key absent from the file yields the default passed in.
    EXPECT_EQ(store.read(u"missing"_s, u"北京"_s), u"北京"_s);
}

} // namespace
