#include "TestSupport.h"

#include "core/SettingsStore.h"
#include "core/StartOptions.h"

#include <QApplication>
#include <QFile>
#include <QTest>

using namespace tallyvo;

class tst_settings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAreCaseInsensitive();
    void defaultsOfEveryKey_data();
    void defaultsOfEveryKey();
    void garbageFileGivesDefaultsAndStaysWritable();
    void numbersFallBackToDefault();
    void profilesKeepSeparateFiles();
    void startOptions();
};

void tst_settings::namesAreCaseInsensitive()
{
    test::TempSettings s;
    s.store.setValue(QStringLiteral("queue"), QStringLiteral("Voice"), QStringLiteral("speed"), QStringLiteral("4"));
    QCOMPARE(s.store.get(Keys::VoiceSpeed), QStringLiteral("4")); // written as "queue"/"speed", read as "Queue"/"Speed"
    s.store.setValue(QStringLiteral("QUEUE"), QStringLiteral("SQL"), QStringLiteral("HOST"), QStringLiteral("db1"));
    QCOMPARE(s.store.get(Keys::SqlHost), QStringLiteral("db1"));
    // The news editor's speed lives in another application name and does not mix with the display's.
    s.store.set(Keys::NewsEditorSpeed, QStringLiteral("50"));
    QCOMPARE(s.store.get(Keys::ScrollSpeed), QStringLiteral("30"));
    QCOMPARE(s.store.get(Keys::NewsEditorSpeed), QStringLiteral("50"));
    // Values with commas and spaces come back whole.
    s.store.set(Keys::VoiceFormat, QStringLiteral("Token * to ,# please"));
    QCOMPARE(s.store.get(Keys::VoiceFormat), QStringLiteral("Token * to ,# please"));
}

void tst_settings::defaultsOfEveryKey_data()
{
    QTest::addColumn<SettingKey>("key");
    QTest::addColumn<QString>("expected");
    auto row = [](const SettingKey& k, const char* v) {
        QTest::newRow(qPrintable(k.section + QLatin1Char('/') + k.key)) << k << QString::fromLatin1(v);
    };
    row(Keys::SqlHost, "");
    row(Keys::SqlDatabase, "");
    row(Keys::SqlUser, "");
    row(Keys::SqlPassword, "");
    row(Keys::SqlAut, "SQL Authentication");
    row(Keys::SqlEngine, "Embedded");
    row(Keys::LoginRem, "0");
    row(Keys::LoginType, "optAdmin");
    row(Keys::LoginName, "");
    row(Keys::LoginPass, "");
    row(Keys::LoginCounter, "");
    row(Keys::DisplayAuto, "0");
    row(Keys::ThemeTheme, "HR1");
    row(Keys::ThemeScreen, "Single");
    row(Keys::ThemeCut, "F");
    row(Keys::ThemeScroll, "0");
    row(Keys::ScrollSpeed, "30");
    row(Keys::NewsEditorSpeed, "30");
    row(Keys::VoiceName, "0");
    row(Keys::VoiceSpeed, "0");
    row(Keys::VoiceFormat, "Tocken number * please move to the  ,#");
    row(Keys::PicDuration, "5");
    row(Keys::VideoIn, "0");
    row(Keys::VideoSource, "-1");
    row(Keys::TicketScreen, "Normal");
    row(Keys::TicketTransfer, "");
    row(Keys::PrintNos, "1");
    row(Keys::PrinterName, "");
    row(Keys::PrinterRow, "500");
    row(Keys::ShortcutEnable, "1");
    row(Keys::ShowBoth, "0");
}

void tst_settings::defaultsOfEveryKey()
{
    QFETCH(SettingKey, key);
    QFETCH(QString, expected);
    test::TempSettings s;
    QCOMPARE(s.store.get(key), expected);
    QVERIFY(!s.store.contains(key));
    QCOMPARE(s.store.get(key, QStringLiteral("Black H")), QStringLiteral("Black H"));
}

void tst_settings::garbageFileGivesDefaultsAndStaysWritable()
{
    test::TempSettings s;
    QFile f(s.folder() + QStringLiteral("/queue.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\x01\x02[[[=\n\xff\xfe garbage ]]]\n=\n[Sql\nhost");
    f.close();
    QCOMPARE(s.store.get(Keys::SqlAut), QStringLiteral("SQL Authentication"));
    QCOMPARE(s.store.get(Keys::PrinterRow), QStringLiteral("500"));
    s.store.set(Keys::SqlHost, QStringLiteral("server1"));
    QCOMPARE(s.store.get(Keys::SqlHost), QStringLiteral("server1"));
}

void tst_settings::numbersFallBackToDefault()
{
    test::TempSettings s;
    QCOMPARE(s.store.getInt(Keys::PrinterRow), 500);
    s.store.set(Keys::PrinterRow, QStringLiteral("tall"));
    QCOMPARE(s.store.getInt(Keys::PrinterRow), 500);
    s.store.set(Keys::PrinterRow, QStringLiteral(" 650 "));
    QCOMPARE(s.store.getInt(Keys::PrinterRow), 650);
}

void tst_settings::profilesKeepSeparateFiles()
{
    QVERIFY(SettingsStore::folderFor(QStringLiteral("counter1")) != SettingsStore::folderFor(QString()));
    QVERIFY(SettingsStore::folderFor(QStringLiteral("counter1")).endsWith(QStringLiteral("/counter1")));
    QVERIFY(SettingsStore::isValidProfile(QStringLiteral("ticket-2.b_x")));
    QVERIFY(!SettingsStore::isValidProfile(QStringLiteral("../x")));
    QVERIFY(!SettingsStore::isValidProfile(QStringLiteral("a/b")));
    QVERIFY(!SettingsStore::isValidProfile(QString()));

    QTemporaryDir dir;
    SettingsStore a(dir.filePath(QStringLiteral("a")));
    SettingsStore b(dir.filePath(QStringLiteral("b")));
    a.set(Keys::ThemeTheme, QStringLiteral("Black H"));
    QCOMPARE(b.get(Keys::ThemeTheme), QStringLiteral("HR1"));
}

void tst_settings::startOptions()
{
    QString error;
    auto o = StartOptions::parse({QStringLiteral("--profile"), QStringLiteral("desk2"), QStringLiteral("next"),
                                  QStringLiteral("--db=postgresql://u:p%40ss@db.example:5433/site"),
                                  QStringLiteral("Counter 1")},
                                 &error);
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(o->profile, QStringLiteral("desk2"));
    QCOMPARE(o->rest, (QStringList{QStringLiteral("next"), QStringLiteral("Counter 1")}));
    QVERIFY(o->db);
    QCOMPARE(o->db->engine, Engine::Postgres);
    QCOMPARE(o->db->host, QStringLiteral("db.example"));
    QCOMPARE(o->db->port, 5433);
    QCOMPARE(o->db->user, QStringLiteral("u"));
    QCOMPARE(o->db->password, QStringLiteral("p@ss"));
    QCOMPARE(o->db->database, QStringLiteral("site"));

    o = StartOptions::parse({QStringLiteral("--db"), QStringLiteral("sqlite:///tmp/site one.sqlite")}, &error);
    QVERIFY(o && o->db);
    QCOMPARE(o->db->engine, Engine::Sqlite);
    QCOMPARE(o->db->path, QStringLiteral("/tmp/site one.sqlite"));

    QVERIFY(!StartOptions::parse({QStringLiteral("--db")}, &error));
    QVERIFY(!StartOptions::parse({QStringLiteral("--db"), QStringLiteral("mysql://x/y")}, &error));
    QVERIFY(error.contains(QStringLiteral("mysql://x/y")));
    QVERIFY(!StartOptions::parse({QStringLiteral("--db"), QStringLiteral("postgresql://host")}, &error));
    QVERIFY(!StartOptions::parse({QStringLiteral("--profile"), QStringLiteral("../etc")}, &error));
}

TALLYVO_TEST_MAIN(tst_settings)
#include "tst_settings.moc"
