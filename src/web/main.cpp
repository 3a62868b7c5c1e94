// tallyvo-web: the site's web station. Visitors follow their tokens on their phones, scripts
// read the queue and issue tokens through the API; it meets the other stations in the database.
#include "core/Clock.h"
#include "core/Connection.h"
#include "core/Session.h"
#include "core/SettingsStore.h"
#include "core/StartOptions.h"
#include "web/WebStation.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace tallyvo;

namespace {

const char usage[] =
    "usage: tallyvo-web [--profile NAME] [--db URL] [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]\n"
    "  --db sqlite:///path/file.sqlite | postgresql://user:password@host:port/database\n"
    "  --listen    where to serve (default from the settings' [web] listen, else 0.0.0.0:8080)\n"
    "  --tls-cert, --tls-key   serve HTTPS with this certificate chain and key (PEM files)\n";

void say(const QString& line) {
    QTextStream err(stderr);
    err << "tallyvo-web: " << oneLine(line) << Qt::endl;
}

int fail(int code, const QString& why) {
    say(why);
    return code;
}

// SIGTERM and SIGINT end the event loop through a socket, the one thing a handler may touch.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tallyvo"));
    if (app.arguments().contains(QStringLiteral("--help")) ||
        app.arguments().contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << usage;
        return 0;
    }

    QString error;
    const std::optional<StartOptions> options = StartOptions::parse(app.arguments().mid(1), &error);
    if (!options)
        return fail(2, error);
    SettingsStore settings(SettingsStore::folderFor(options->profile));
    QStringList problems;
    WebConfig config = WebConfig::fromSettings(settings, &problems);
    for (const QString& p : problems)
        say(p + QStringLiteral(": the default is used"));

    QStringList rest = options->rest;
    std::optional<QString> cert, key;
    while (!rest.isEmpty()) {
        const QString arg = rest.takeFirst();
        auto value = [&]() -> std::optional<QString> {
            if (rest.isEmpty())
                return std::nullopt;
            return rest.takeFirst();
        };
        std::optional<QString> v;
        if (arg == QLatin1String("--listen") && (v = value())) {
            if (!config.setListen(*v))
                return fail(2, QStringLiteral("--listen takes ADDRESS:PORT, not '%1'").arg(*v));
        } else if (arg == QLatin1String("--tls-cert") && (v = value())) {
            cert = v;
        } else if (arg == QLatin1String("--tls-key") && (v = value())) {
            key = v;
        } else {
            QTextStream(stderr) << usage;
            return fail(2, QStringLiteral("unexpected argument '%1'").arg(arg));
        }
    }
    if (cert.has_value() != key.has_value())
        return fail(2, QStringLiteral("--tls-cert and --tls-key go together"));
    if (cert)
        config.tls = web::HttpServer::Tls{cert->toStdString(), key->toStdString()};
    if (config.tls && (config.tls->certFile.empty() || config.tls->keyFile.empty()))
        return fail(2, QStringLiteral("[web] tlsCert and tlsKey go together"));

    // The shared connection code finds the database and brings its schema up to date, as every
    // station does at start; the station then works on connections of its own.
    Session session;
    Connection connection(settings, session);
    connection.setOverride(options->db);
    if (!connection.connectDb())
        return fail(1, connection.lastError());
    config.db = connection.target();
    connection.db()->close();

    SystemClock clock;
    WebStation station(config, clock);
    station.setNoteHandler(say);
    if (!station.start(&error))
        return fail(1, error);
    say(QStringLiteral("serving %1 on %2://%3:%4")
            .arg(config.db.describe(), config.tls ? QStringLiteral("https") : QStringLiteral("http"),
                 QString::fromStdString(config.address))
            .arg(station.port()));

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    const int code = app.exec();
    station.stop();
    say(QStringLiteral("stopped"));
    return code;
}
