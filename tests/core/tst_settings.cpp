#include "TestSupport.h"

#include "core/SettingsStore.h"
#include "core/StartOptions.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace tallyvo;

class tst_settings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAreCaseInsensitive();
    void handWrittenFileIsReadInAnyCase();
    void filesAreTheOwnersFromTheFirstWrite();
    void defaultsOfEveryKey_data();
    void defaultsOfEveryKey();
    void garbageFileGivesDefaultsAndStaysWritable();
    void numbersFallBackToDefault();
    void profilesKeepSeparateFiles();
    void startOptions();
    void databaseUrls_data();
    void databaseUrls();
    void severalServers_data();
    void severalServers();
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

void tst_settings::handWrittenFileIsReadInAnyCase()
{
    test::TempSettings s;
    QFile f(s.folder() + QStringLiteral("/queue.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[SQL]\nENGINE=Embedded\nDatabase=/srv/site.sqlite\n\n[Voice]\nFormat=Token * to,#\n");
    f.close();
    QCOMPARE(s.store.get(Keys::SqlEngine), QStringLiteral("Embedded"));
    QCOMPARE(s.store.get(Keys::SqlDatabase), QStringLiteral("/srv/site.sqlite"));
    QVERIFY(s.store.contains(Keys::SqlDatabase));
    // Unquoted, the comma would make it a list: it is one text.
    QCOMPARE(s.store.get(Keys::VoiceFormat), QStringLiteral("Token * to,#"));
    QCOMPARE(s.store.get(Keys::SqlHost), QString());

    // Saving keeps one entry per name: the hand-written spelling does not win over the new value.
    s.store.set(Keys::SqlDatabase, QStringLiteral("/srv/other.sqlite"));
    QCOMPARE(s.store.get(Keys::SqlDatabase), QStringLiteral("/srv/other.sqlite"));
    QCOMPARE(s.store.get(Keys::SqlEngine), QStringLiteral("Embedded"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QCOMPARE(text.count("site.sqlite"), 0);
    QCOMPARE(text.count("other.sqlite"), 1);
}

void tst_settings::filesAreTheOwnersFromTheFirstWrite()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config/tallyvo"));
    SettingsStore store(folder);
    store.set(Keys::SqlPassword, QStringLiteral("s3cret"));
    store.set(Keys::ScrollSpeed, QStringLiteral("40")); // application "queue" as well
    store.set(Keys::NewsEditorSpeed, QStringLiteral("40")); // another file
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& path : {dir.filePath(QStringLiteral("config")), folder, folder + QStringLiteral("/queue.ini"),
                                folder + QStringLiteral("/display.ini")}) {
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
    }
    QCOMPARE(store.get(Keys::SqlPassword), QStringLiteral("s3cret"));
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

void tst_settings::databaseUrls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // what parses, as "host port database options", or "refused"
    QTest::addColumn<QString>("mustNotSay");
    QTest::newRow("v6") << QStringLiteral("postgresql://u:pw@[::1]:5433/site") << QStringLiteral("::1 5433 site ")
                        << QString();
    QTest::newRow("v6 no port") << QStringLiteral("postgresql://u@[fd00::20]/site")
                                << QStringLiteral("fd00::20 5432 site ") << QString();
    QTest::newRow("options") << QStringLiteral("postgresql://u:pw@db/site?sslmode=verify-full&sslrootcert=/etc/ca%20"
                                               "1.crt&connect_timeout=3&application_name=desk%202")
                             << QStringLiteral("db 5432 site sslmode=verify-full,sslrootcert=/etc/ca 1.crt,"
                                               "connect_timeout=3,application_name=desk 2")
                             << QString();
    QTest::newRow("unknown option") << QStringLiteral("postgresql://u:s3cret@db/site?password=other")
                                    << QStringLiteral("refused") << QStringLiteral("s3cret");
    QTest::newRow("bad sslmode") << QStringLiteral("postgresql://u:pw@db/site?sslmode=sometimes")
                                 << QStringLiteral("refused") << QString();
    QTest::newRow("bad timeout") << QStringLiteral("postgresql://u:pw@db/site?connect_timeout=soon")
                                 << QStringLiteral("refused") << QString();
    QTest::newRow("bad port keeps password") << QStringLiteral("postgresql://u:s3cret@db:54x2/site")
                                             << QStringLiteral("refused") << QStringLiteral("s3cret");
    QTest::newRow("bad scheme keeps password") << QStringLiteral("mysql://admin:s3cret@db/site")
                                               << QStringLiteral("refused") << QStringLiteral("s3cret");
    QTest::newRow("file NUL") << QStringLiteral("sqlite:///tmp/a%00b.sqlite") << QStringLiteral("refused")
                              << QString();
    QTest::newRow("file not UTF-8") << QStringLiteral("sqlite:///tmp/a%FF%FEb.sqlite") << QStringLiteral("refused")
                                    << QString();
    QTest::newRow("file UTF-8") << QStringLiteral("sqlite:///tmp/caf%C3%A9.sqlite")
                                << QStringLiteral("/tmp/caf\u00e9.sqlite") << QString();
}

void tst_settings::databaseUrls()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, mustNotSay);
    QString error;
    const std::optional<DbUrl> u = DbUrl::parse(text, &error);
    if (expected == QLatin1String("refused")) {
        QVERIFY(!u);
        QVERIFY(!error.isEmpty());
        if (!mustNotSay.isEmpty())
            QVERIFY2(!error.contains(mustNotSay), qPrintable(error));
        return;
    }
    QVERIFY2(u, qPrintable(error));
    if (u->engine == Engine::Sqlite) {
        QCOMPARE(u->path, expected);
        return;
    }
    QStringList options;
    for (const auto& [name, value] : u->options)
        options << name + QLatin1Char('=') + value;
    QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(u->host).arg(u->port).arg(u->database, options.join(QLatin1Char(','))),
             expected);
    // Written out and read back, nothing is lost; the password is left out unless asked for.
    const std::optional<DbUrl> again = DbUrl::parse(u->toString(true));
    QVERIFY(again);
    QCOMPARE(again->options, u->options);
    QCOMPARE(again->host, u->host);
    QCOMPARE(again->password, u->password);
    if (!u->password.isEmpty())
        QVERIFY(!u->toString().contains(u->password));
    // Options reach the driver quoted, and an own connect_timeout replaces the default one.
    const QString driver = u->connectOptions();
    QCOMPARE(driver.count(QStringLiteral("connect_timeout")), 1);
    if (!u->options.isEmpty())
        QVERIFY2(driver.contains(QStringLiteral("application_name='desk 2'")), qPrintable(driver));
}

void tst_settings::severalServers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("servers"); // hostAndPort(), or "refused"
    QTest::addColumn<QString>("attrs");   // target_session_attrs the client library is given

    QTest::newRow("primary and standby")
        << QStringLiteral("postgresql://desk:s3cret@db1:5432,db2:5433/site?target_session_attrs=read-write")
        << QStringLiteral("db1:5432,db2:5433") << QStringLiteral("read-write");
    QTest::newRow("ports default, writes wanted")
        << QStringLiteral("postgresql://desk:s3cret@db1,db2,db3/site") << QStringLiteral("db1:5432,db2:5432,db3:5432")
        << QStringLiteral("read-write");
    QTest::newRow("own attrs kept") << QStringLiteral("postgresql://desk@db1,db2:6000/site?target_session_attrs=any")
                                    << QStringLiteral("db1:5432,db2:6000") << QStringLiteral("any");
    QTest::newRow("v6 in the list") << QStringLiteral("postgresql://desk:s3cret@[::1]:5433,[fd00::2],10.0.0.7:5434/site")
                                    << QStringLiteral("[::1]:5433,[fd00::2]:5432,10.0.0.7:5434")
                                    << QStringLiteral("read-write");
    QTest::newRow("one server, attrs given") << QStringLiteral("postgresql://desk@db1/site?target_session_attrs=primary")
                                             << QStringLiteral("db1:5432") << QStringLiteral("primary");
    QTest::newRow("one server, none") << QStringLiteral("postgresql://desk@db1/site") << QStringLiteral("db1:5432")
                                      << QString();
    for (const char* junk : {"db1,,db2", "db1,", ",db2", "db1,db2:99999", "db1,db2:54x2", "db1,db 2", "db1,db2:1:2",
                             "db1,x@db2", "db1,[::1", "db1,db2?"})
        QTest::newRow(qPrintable(QStringLiteral("junk %1").arg(QLatin1String(junk))))
            << QStringLiteral("postgresql://desk:s3cret@%1/site").arg(QLatin1String(junk)) << QStringLiteral("refused")
            << QString();
    QTest::newRow("junk attrs") << QStringLiteral("postgresql://desk:s3cret@db1,db2/site?target_session_attrs=writable")
                                << QStringLiteral("refused") << QString();
}

void tst_settings::severalServers()
{
    QFETCH(QString, text);
    QFETCH(QString, servers);
    QFETCH(QString, attrs);
    QString error;
    const std::optional<DbUrl> u = DbUrl::parse(text, &error);
    // Whatever is said about a URL never shows its password.
    QVERIFY(!DbUrl::withoutPassword(text).contains(QLatin1String("s3cret")));
    if (servers == QLatin1String("refused")) {
        QVERIFY2(!u, qPrintable(u ? u->hostAndPort() : QString()));
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
        return;
    }
    QVERIFY2(u, qPrintable(error));
    QCOMPARE(u->hostAndPort(), servers);
    QCOMPARE(u->database, QStringLiteral("site"));
    QVERIFY(u->describe().endsWith(servers));
    QVERIFY(!u->toString().contains(QLatin1String("s3cret")));
    // Written out and read back, every server is there, in order.
    const std::optional<DbUrl> again = DbUrl::parse(u->toString(true));
    QVERIFY(again);
    QCOMPARE(again->hostAndPort(), servers);
    QCOMPARE(again->otherHosts, u->otherHosts);
    QCOMPARE(again->password, u->password);
    // The client library gets lists of hosts and ports, one for each server.
    const QString driver = u->connectOptions();
    const qsizetype count = servers.count(QLatin1Char(',')) + 1;
    QCOMPARE(u->hostList().count(QLatin1Char(',')) + 1, count);
    if (count > 1)
        QVERIFY2(driver.contains(QStringLiteral("port='%1'").arg(u->portList())), qPrintable(driver));
    QCOMPARE(driver.count(QStringLiteral("target_session_attrs")), attrs.isEmpty() ? 0 : 1);
    if (!attrs.isEmpty())
        QVERIFY2(driver.contains(QStringLiteral("target_session_attrs='%1'").arg(attrs)), qPrintable(driver));
}

TALLYVO_TEST_MAIN(tst_settings)
#include "tst_settings.moc"
