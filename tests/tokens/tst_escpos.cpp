#include "QrDecode.h"
#include "ThermalPrinterFakes.h"
#include "TestSupport.h"

#include "tokens/EscPos.h"
#include "tokens/EscPosPrinter.h"
#include "tokens/QrCode.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallyvo;

namespace {

// SHA-256 of the sample ticket's bytes as every station printed them before a ticket could carry a
// QR code: a ticket without one must stay byte for byte what printers and sites already know.
constexpr const char* kDigest80 = "9a7906f84b7da33f8766c0669dfa0066fb98599c422cf7afdc794eb164cd6fbf";
constexpr const char* kDigest58 = "2a94a1e74d8f94aac2f060168dbba8fb16220a2ea0ca092cc564cdb80069fcbe";

TicketText sampleTicket()
{
    TicketText t;
    t.company1 = QStringLiteral("St. Mary's Clinic and Diagnostic Centre of the Northern Harbour District");
    t.company2 = QStringLiteral("12 Harbour Road");
    t.printedAt = QStringLiteral("14/03/2026 09:30");
    t.serviceName = QStringLiteral("Consultation");
    t.label = QStringLiteral("A100");
    t.nowServing = QStringLiteral("A97");
    t.description = QStringLiteral("Ground floor, room 4");
    return t;
}

} // namespace

class tst_escpos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticketCarriesTheLinesSizedForThePaper_data();
    void ticketCarriesTheLinesSizedForThePaper();
    void longCompanyLinesWrapCentred_data();
    void longCompanyLinesWrapCentred();
    void qrCodeUnderTheLabelOpensTheTokensPage_data();
    void qrCodeUnderTheLabelOpensTheTokensPage();
    void withoutWebAddressTheBytesAreUnchanged_data();
    void withoutWebAddressTheBytesAreUnchanged();
    void webAddresses_data();
    void webAddresses();
    void textOutsideTheCodePage_data();
    void textOutsideTheCodePage();
    void printerNames_data();
    void printerNames();
    void networkPrinterGetsEachCopyAsItsOwnJob();
    void deviceFilePrinters();
    void printerThatNeverAnswersFailsInTime();
    void deviceFilesAreOffered();
};

void tst_escpos::ticketCarriesTheLinesSizedForThePaper_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("columns");
    QTest::newRow("80 mm, the default") << QString() << 48;
    QTest::newRow("80 mm") << QStringLiteral("80") << 48;
    QTest::newRow("58 mm") << QStringLiteral("58") << 32;
    QTest::newRow("58 mm as shown") << QStringLiteral("58 mm") << 32;
}

void tst_escpos::ticketCarriesTheLinesSizedForThePaper()
{
    QFETCH(QString, setting);
    QFETCH(int, columns);
    const int paper = EscPos::paperWidth(setting);
    QCOMPARE(EscPos::columnsFor(paper), columns);

    const QVector<test::Printed> printed = test::readEscPos(EscPos::ticket(ticketLines(sampleTicket()), paper));
    QCOMPARE(printed.size(), 1);
    const test::Printed& p = printed.first();
    QCOMPARE(p.unknown, QString());
    QCOMPARE(p.codePage, 0);
    QVERIFY(p.partialCut);
    QVERIFY(!p.fullCut);
    QVERIFY(p.feedAfter >= 3); // the last line clears the cutter

    // The long company name is wrapped at blanks, never past the paper's edge.
    QStringList texts = p.texts();
    QString company;
    while (!texts.isEmpty() && texts.first() != QLatin1String("12 Harbour Road"))
        company += (company.isEmpty() ? QString() : QStringLiteral(" ")) + texts.takeFirst();
    QCOMPARE(company, sampleTicket().company1);
    QCOMPARE(texts, (QStringList{QStringLiteral("12 Harbour Road"), QStringLiteral("14/03/2026 09:30"),
                                 QStringLiteral("Consultation"), QStringLiteral("A100"),
                                 QStringLiteral("Now Serving : A97"), QStringLiteral("Ground floor, room 4"),
                                 QStringLiteral("Thank you for waiting")}));
    for (const test::PrintedLine& line : p.lines) {
        QVERIFY2(line.text.size() <= (line.large ? columns / 2 : columns), qPrintable(line.text));
        QVERIFY(line.centred);
    }

    const test::PrintedLine* token = p.find(QStringLiteral("A100"));
    QVERIFY(token->large && token->bold);
    QVERIFY(!p.find(QStringLiteral("Consultation"))->bold);
    QVERIFY(!p.find(QStringLiteral("Consultation"))->large);
    // Bold stays on after the token, as on the painted ticket.
    QVERIFY(p.find(QStringLiteral("Thank you for waiting"))->bold);
    QVERIFY(!p.find(QStringLiteral("Thank you for waiting"))->large);
    // Blank lines keep their places: two before the company, three after the thanks.
    QVERIFY(p.lines.size() >= 17);
    QCOMPARE(p.lines[0].text, QString());
    QCOMPARE(p.lines[1].text, QString());
    QCOMPARE(p.lines.last().text, QString());

    // A word longer than the paper is cut at the edge instead of running off it.
    const QString word(columns + 5, QLatin1Char('W'));
    QCOMPARE(EscPos::wrap(QStringLiteral("ab ") + word, columns),
             (QStringList{QStringLiteral("ab"), word.left(columns), QStringLiteral("WWWWW")}));
}

void tst_escpos::qrCodeUnderTheLabelOpensTheTokensPage_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("link");
    const QString key = QStringLiteral("q7Xh3kPz9LmN2vB8wR4tYc");
    QTest::newRow("80 mm") << int(EscPos::kPaper80) << QStringLiteral("https://queue.example.org")
                           << QStringLiteral("https://queue.example.org/t/") + key;
    QTest::newRow("58 mm, trailing slash") << int(EscPos::kPaper58) << QStringLiteral("https://queue.example.org/")
                                           << QStringLiteral("https://queue.example.org/t/") + key;
    // A site behind a long path makes a larger code, with smaller modules, still on the paper.
    const QString longAddress = QStringLiteral("http://192.0.2.10:8080/") + QString(120, QLatin1Char('q'));
    QTest::newRow("58 mm, long address") << int(EscPos::kPaper58) << longAddress
                                         << longAddress + QStringLiteral("/t/") + key;
}

void tst_escpos::qrCodeUnderTheLabelOpensTheTokensPage()
{
    QFETCH(int, paper);
    QFETCH(QString, address);
    QFETCH(QString, link);
    TicketText t = sampleTicket();
    t.webAddress = address;
    t.webKey = link.section(QLatin1Char('/'), -1);
    t.estimateMinutes = 12;
    const QByteArray bytes = EscPos::ticket(ticketLines(t), paper);
    const QVector<test::Printed> printed = test::readEscPos(bytes);
    QCOMPARE(printed.size(), 1);
    const test::Printed& p = printed.first();
    QCOMPARE(p.unknown, QString());
    QCOMPARE(p.images.size(), 1);

    // Straight under the token, then the wait on its own line, then the ticket as always.
    qsizetype at = -1;
    for (qsizetype i = 0; i < p.lines.size(); ++i) {
        if (p.lines[i].text == QLatin1String("A100"))
            at = i;
    }
    QVERIFY(at > 0);
    QCOMPARE(p.lines.value(at + 1).image, 0);
    QVERIFY(p.lines.value(at + 1).centred);
    QCOMPARE(p.lines.value(at + 2).text, QStringLiteral("About 12 min"));
    QVERIFY(!p.lines.value(at + 2).large);
    QCOMPARE(p.texts().mid(p.texts().indexOf(QStringLiteral("About 12 min")) + 1),
             (QStringList{QStringLiteral("Now Serving : A97"), QStringLiteral("Ground floor, room 4"),
                          QStringLiteral("Thank you for waiting")}));

    // Never wider than the paper's dots, square, whole dots to a module, and read back by a scanner.
    const QImage image = p.images.first();
    QVERIFY2(image.width() <= EscPos::dotsFor(paper), qPrintable(QString::number(image.width())));
    const int side = QrCode(link).sizeWithQuietZone();
    QVERIFY(image.height() % side == 0);
    QVERIFY(image.width() - image.height() < 8);
    QVERIFY2(image.height() / side >= 2, "modules too small for a thermal head");
    QCOMPARE(test::decodeQr(image), link);
}

void tst_escpos::withoutWebAddressTheBytesAreUnchanged_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("estimate"); // -1: unknown
    const QString key = QStringLiteral("q7Xh3kPz9LmN2vB8wR4tYc");
    for (const int paper : {int(EscPos::kPaper80), int(EscPos::kPaper58)}) {
        const QByteArray mm = QByteArray::number(paper) + " mm, ";
        QTest::newRow(mm + "no address") << paper << QString() << key << 7;
        QTest::newRow(mm + "blank address") << paper << QStringLiteral("   ") << key << 7;
        // A settings file edited by hand: no code anyone could open, so none at all.
        QTest::newRow(mm + "not a web address") << paper << QStringLiteral("ftp://queue.example.org") << key << 7;
        QTest::newRow(mm + "address with a query") << paper << QStringLiteral("https://q.example.org/?a=1") << key
                                                    << 7;
        QTest::newRow(mm + "address, no key, no estimate") << paper << QStringLiteral("https://queue.example.org")
                                                           << QString() << -1;
    }
}

void tst_escpos::withoutWebAddressTheBytesAreUnchanged()
{
    QFETCH(int, paper);
    QFETCH(QString, address);
    QFETCH(QString, key);
    QFETCH(int, estimate);
    TicketText t = sampleTicket();
    t.webAddress = address;
    t.webKey = key;
    if (estimate >= 0)
        t.estimateMinutes = estimate;
    const QByteArray bytes = EscPos::ticket(ticketLines(t), paper);
    QCOMPARE(bytes, EscPos::ticket(ticketLines(sampleTicket()), paper));
    // The bytes a ticket was before tickets could carry a code.
    const QByteArray before = paper == EscPos::kPaper80 ? QByteArray(kDigest80) : QByteArray(kDigest58);
    QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), before);
}

void tst_escpos::webAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << QString() << true << QString();
    QTest::newRow("blanks") << QStringLiteral("  ") << true << QString();
    QTest::newRow("https") << QStringLiteral("https://queue.example.org") << true
                           << QStringLiteral("https://queue.example.org");
    QTest::newRow("trailing slash and blanks") << QStringLiteral(" https://queue.example.org/ ") << true
                                               << QStringLiteral("https://queue.example.org");
    QTest::newRow("http, port and path") << QStringLiteral("http://10.0.0.5:8080/queue/") << true
                                         << QStringLiteral("http://10.0.0.5:8080/queue");
    QTest::newRow("no scheme") << QStringLiteral("queue.example.org") << false << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://queue.example.org") << false << QString();
    QTest::newRow("query") << QStringLiteral("https://queue.example.org/?site=2") << false << QString();
    QTest::newRow("fragment") << QStringLiteral("https://queue.example.org#top") << false << QString();
    QTest::newRow("no host") << QStringLiteral("https:///queue") << false << QString();
    QTest::newRow("blank inside") << QStringLiteral("https://queue example.org") << false << QString();
    QTest::newRow("password") << QStringLiteral("https://admin:secret@queue.example.org") << false << QString();
    QTest::newRow("only the scheme") << QStringLiteral("https://") << false << QString();
}

void tst_escpos::webAddresses()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QString, stored);
    const std::optional<QString> address = webAddress(typed);
    QCOMPARE(address.has_value(), valid);
    if (valid)
        QCOMPARE(*address, stored);
    // The link follows: a code only for an address that is one, and a key made safe for a path.
    QCOMPARE(ticketLink(typed, QStringLiteral("k1")),
             valid && !stored.isEmpty() ? stored + QStringLiteral("/t/k1") : QString());
    if (valid && !stored.isEmpty())
        QCOMPARE(ticketLink(typed, QStringLiteral("a/b?c")), stored + QStringLiteral("/t/a%2Fb%3Fc"));
}

void tst_escpos::longCompanyLinesWrapCentred_data()
{
    QTest::addColumn<int>("paper");
    QTest::newRow("80 mm") << int(EscPos::kPaper80);
    QTest::newRow("58 mm") << int(EscPos::kPaper58);
}

void tst_escpos::longCompanyLinesWrapCentred()
{
    QFETCH(int, paper);
    const int columns = EscPos::columnsFor(paper);
    const QString word = QStringLiteral("Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch");
    TicketText t = sampleTicket();
    t.company1 = QStringLiteral("St. Mary's Clinic");
    t.company2 = QStringLiteral("22 Mill Lane\r\nRiverside RV1 2AB ") + word;
    const test::Printed p = test::readEscPos(EscPos::ticket(ticketLines(t), paper)).value(0);
    QCOMPARE(p.unknown, QString());
    const QStringList texts = p.texts();
    const qsizetype date = texts.indexOf(QStringLiteral("14/03/2026 09:30"));
    QCOMPARE(texts.mid(0, date), (QStringList{QStringLiteral("St. Mary's Clinic"), QStringLiteral("22 Mill Lane"),
                                              QStringLiteral("Riverside RV1 2AB"), word.left(columns),
                                              word.mid(columns)}));
    for (const test::PrintedLine& line : p.lines) {
        QVERIFY2(line.text.size() <= (line.large ? columns / 2 : columns), qPrintable(line.text));
        QVERIFY(line.centred);
    }
}

void tst_escpos::textOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::newRow("in the page") << QStringLiteral("Zürich Straße Ñandú café") << QStringLiteral("Zürich Straße Ñandú café");
    QTest::newRow("marks dropped") << QStringLiteral("Łódź Ősz Çağrı Ștefan") << QStringLiteral("Lódz Osz Çagri Stefan");
    QTest::newRow("spelled out") << QStringLiteral("Ærøskøbing Œuvre € 5 – “ok”…")
                                 << QStringLiteral("Æroskobing OEuvre EUR 5 - \"ok\"...");
    QTest::newRow("ligature") << QStringLiteral("ﬁne") << QStringLiteral("fine");
    QTest::newRow("nothing near") << QStringLiteral("Tokyo 東京 😀") << QStringLiteral("Tokyo ?? ?");
    // A company name must never smuggle a printer command in.
    QTest::newRow("control characters") << QStringLiteral("A\x1b" "B\nC\tD\x1d" "V")
                                        << QStringLiteral("AB C DV");
}

void tst_escpos::textOutsideTheCodePage()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    const QByteArray bytes = EscPos::toCodePage(text);
    QCOMPARE(EscPos::fromCodePage(bytes), printed);
    for (const char b : bytes)
        QVERIFY(static_cast<unsigned char>(b) >= 0x20);

    // Through a whole ticket: the company line reads back transliterated, no stray command.
    TicketText t = sampleTicket();
    t.company1 = text;
    const test::Printed p = test::readEscPos(EscPos::ticket(ticketLines(t), EscPos::kPaper80)).value(0);
    QCOMPARE(p.unknown, QString());
    // A line break starts a printed line of its own; the rest reads as one line.
    const QStringList texts = p.texts();
    QCOMPARE(texts.mid(0, texts.indexOf(QStringLiteral("12 Harbour Road"))).join(QLatin1Char(' ')),
             printed.simplified());
}

void tst_escpos::printerNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("valid");
    QTest::newRow("host, default port") << QStringLiteral("escpos://printer.local") << QStringLiteral("printer.local")
                                        << 9100 << QString() << true;
    QTest::newRow("host and port") << QStringLiteral("ESCPOS://10.0.0.5:9101") << QStringLiteral("10.0.0.5") << 9101
                                   << QString() << true;
    QTest::newRow("IPv6") << QStringLiteral("escpos://[::1]:9200") << QStringLiteral("::1") << 9200 << QString()
                          << true;
    QTest::newRow("USB") << QStringLiteral("escpos:///dev/usb/lp0") << QString() << 9100
                         << QStringLiteral("/dev/usb/lp0") << true;
    QTest::newRow("serial with baud") << QStringLiteral("escpos:///dev/ttyUSB0?baud=19200") << QString() << 9100
                                      << QStringLiteral("/dev/ttyUSB0") << true;
    QTest::newRow("odd baud") << QStringLiteral("escpos:///dev/ttyS0?baud=1234") << QString() << 9100
                              << QStringLiteral("/dev/ttyS0") << false;
    QTest::newRow("port out of range") << QStringLiteral("escpos://host:70000") << QString() << 0 << QString()
                                       << false;
    QTest::newRow("host with a path") << QStringLiteral("escpos://host/dev/lp0") << QStringLiteral("host") << 9100
                                      << QString() << false;
    QTest::newRow("nothing named") << QStringLiteral("escpos:") << QString() << 9100 << QString() << false;
}

void tst_escpos::printerNames()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, device);
    QFETCH(bool, valid);
    QVERIFY(EscPosPrinter::isEscPos(name));
    const EscPosPrinter p(name);
    QCOMPARE(p.isValid(), valid);
    if (!valid) {
        QVERIFY(!p.error().isEmpty());
        QString why;
        QVERIFY(!EscPosPrinter(name).send("x", &why));
        QCOMPARE(why, p.error());
        return;
    }
    QCOMPARE(p.host(), host);
    QCOMPARE(p.isNetwork(), !host.isEmpty());
    if (p.isNetwork())
        QCOMPARE(p.port(), port);
    QCOMPARE(p.device(), device);
    QVERIFY(!EscPosPrinter::isEscPos(QStringLiteral("Office Laser")));
}

void tst_escpos::networkPrinterGetsEachCopyAsItsOwnJob()
{
    test::FakeNetworkPrinter fake;
    QVERIFY(fake.server.isListening());
    EscPosPrinter printer(fake.name());
    const QByteArray ticket = EscPos::ticket(ticketLines(sampleTicket()), EscPos::kPaper58);
    QString why;
    QVERIFY2(printer.send(ticket, &why), qPrintable(why));
    QVERIFY2(printer.send(ticket, &why), qPrintable(why));
    QTRY_COMPARE(fake.received.size(), 2);
    for (const QByteArray& job : fake.received) {
        QCOMPARE(job, ticket);
        const QVector<test::Printed> p = test::readEscPos(job);
        QCOMPARE(p.size(), 1);
        QVERIFY(p[0].partialCut);
        QVERIFY(p[0].texts().contains(QStringLiteral("A100")));
    }

    // Nobody listening on the port: refused at once, with the printer named.
    const QString name = fake.name();
    fake.server.close();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!EscPosPrinter(name).send(ticket, &why));
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY2(why.contains(name), qPrintable(why));
}

void tst_escpos::deviceFilePrinters()
{
    QTemporaryDir dir;
    const QByteArray ticket = EscPos::ticket(ticketLines(sampleTicket()), EscPos::kPaper80);
    QString why;

    // A plain file stands for the device: each copy is added after the last.
    const QString file = dir.filePath(QStringLiteral("lp0"));
    QFile(file).open(QIODevice::WriteOnly);
    EscPosPrinter plain(QStringLiteral("escpos://") + file);
    QVERIFY2(plain.send(ticket, &why), qPrintable(why));
    QVERIFY2(plain.send(ticket, &why), qPrintable(why));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QVector<test::Printed> copies = test::readEscPos(f.readAll());
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies[0].partialCut && copies[1].partialCut);

    // A FIFO with a reader, as a printer driver's pipe.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY2(EscPosPrinter(QStringLiteral("escpos://") + fifo).send(ticket, &why), qPrintable(why));
    QByteArray got(ticket.size() + 16, '\0');
    QCOMPARE(::read(reader, got.data(), std::size_t(got.size())), ssize_t(ticket.size()));
    ::close(reader);

    // Nobody reading the FIFO any more, and a printer that is unplugged: both said, at once.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!EscPosPrinter(QStringLiteral("escpos://") + fifo).send(ticket, &why));
    QVERIFY2(why.contains(QStringLiteral("nothing is connected")), qPrintable(why));
    QVERIFY(!EscPosPrinter(QStringLiteral("escpos://") + dir.filePath(QStringLiteral("usb/lp9"))).send(ticket, &why));
    QVERIFY2(why.contains(QStringLiteral("there is no printer at")), qPrintable(why));
    QVERIFY(clock.elapsed() < 1000);
}

void tst_escpos::printerThatNeverAnswersFailsInTime()
{
    const QByteArray ticket = EscPos::ticket(ticketLines(sampleTicket()), EscPos::kPaper80);
    QString why;

    test::SilentListener silent;
    EscPosPrinter network(QStringLiteral("escpos://127.0.0.1:%1").arg(silent.port));
    network.setTimeout(1200);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!network.send(ticket, &why));
    QVERIFY(network.timedOut());
    QVERIFY2(clock.elapsed() >= 1100 && clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(why.contains(QStringLiteral("did not answer within 1.2 s")), qPrintable(why));

    // A device that takes nothing more: a FIFO whose reader has stopped reading.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("stuck"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    const QByteArray block(4096, 'x');
    while (::write(filler, block.constData(), std::size_t(block.size())) > 0) {
    }
    EscPosPrinter device(QStringLiteral("escpos://") + fifo);
    device.setTimeout(800);
    clock.restart();
    QVERIFY(!device.send(ticket, &why));
    QVERIFY(device.timedOut());
    QVERIFY(clock.elapsed() >= 700 && clock.elapsed() < 3000);
    QVERIFY2(why.contains(QStringLiteral("did not take the ticket")), qPrintable(why));
    ::close(reader);
    ::close(filler);
}

void tst_escpos::deviceFilesAreOffered()
{
    QTemporaryDir dev;
    QDir(dev.path()).mkpath(QStringLiteral("usb"));
    for (const char* name : {"usb/lp0", "usb/lp1", "usb/hiddev0", "lp0", "ttyUSB0", "ttyACM1", "tty0", "ttyS0", "sda"})
        QFile(dev.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    const QString d = QStringLiteral("escpos://") + dev.path();
    QCOMPARE(EscPosPrinter::deviceNames(dev.path()),
             (QStringList{d + QStringLiteral("/usb/lp0"), d + QStringLiteral("/usb/lp1"), d + QStringLiteral("/lp0"),
                          d + QStringLiteral("/ttyACM1"), d + QStringLiteral("/ttyUSB0")}));
}

TALLYVO_TEST_MAIN(tst_escpos)

#include "tst_escpos.moc"
