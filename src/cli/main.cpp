// tallyvoctl: the program's libraries without windows, for site scripts, tests and benchmarks.
#include "cli/CliContext.h"

#include "core/StartOptions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace tallyvo;
using namespace tallyvo::cli;

namespace {

void printUsage(QTextStream& s)
{
    s << "usage: tallyvoctl [--profile NAME] [--db URL] COMMAND [ARGS]\n"
         "  --db sqlite:///path/file.sqlite | postgresql://user:password@host:port/database\n\n"
         "commands:\n";
    for (const CliCommand& c : commands())
        s << "  " << c.name << (c.usage.isEmpty() ? QString() : QLatin1Char(' ') + c.usage) << "\n      "
          << c.summary << '\n';
}

int failWith(int code, const QString& why)
{
    QTextStream err(stderr);
    err << "tallyvoctl: " << oneLine(why) << '\n';
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that went away is a failed write to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Painting a ticket for a system printer needs fonts, so a printing command gets a GUI
    // application, without a screen unless one is asked for. Every other command stays light.
    const bool prints = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--print") == 0; });
    if (prints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> appHolder;
    if (prints)
        appHolder = std::make_unique<QGuiApplication>(argc, argv);
    else
        appHolder = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *appHolder;
    QCoreApplication::setApplicationName(QStringLiteral("Tallyvo"));
    QTextStream out(stdout);

    QString error;
    const std::optional<StartOptions> options = StartOptions::parse(app.arguments().mid(1), &error);
    if (!options)
        return failWith(2, error);
    QStringList args = options->rest;
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("help")) {
        printUsage(out);
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    const auto& all = commands();
    const auto it = std::find_if(all.begin(), all.end(), [&](const CliCommand& c) { return c.name == name; });
    if (it == all.end())
        return failWith(2, QStringLiteral("unknown command '%1' (tallyvoctl --help lists them)").arg(name));

    // A lost server connection made again (a failover) is said on one line; the command goes on.
    Database::setReconnectNotice([](const QString& line) { QTextStream(stderr) << "tallyvoctl: " << line << '\n'; });

    SettingsStore settings(SettingsStore::folderFor(options->profile));
    Session session;
    Connection connection(settings, session);
    connection.setOverride(options->db);
    SystemClock clock;
    CliContext ctx{settings, session, connection, clock, out};
    try {
        it->run(ctx, args);
    } catch (const UsageError& e) {
        return failWith(2, QStringLiteral("%1 (usage: tallyvoctl %2 %3)")
                               .arg(QString::fromStdString(e.what()), it->name, it->usage));
    } catch (const Refused& e) {
        out.flush();
        const QString why = QString::fromStdString(e.what());
        if (!why.isEmpty())
            QTextStream(stderr) << oneLine(why) << '\n';
        return 3;
    } catch (const NotPrinted& e) {
        out.flush();
        QTextStream(stderr) << oneLine(QString::fromStdString(e.what())) << '\n';
        return 4;
    } catch (const Stopped& e) {
        return failWith(128 + e.signal, QString::fromStdString(e.what()));
    } catch (const Failure& e) {
        return failWith(1, QString::fromStdString(e.what()));
    } catch (const DbError& e) {
        return failWith(1, e.text());
    }
    out.flush();
    if (out.status() != QTextStream::Ok)
        return failWith(1, QStringLiteral("the output could not be written"));
    return 0;
}
