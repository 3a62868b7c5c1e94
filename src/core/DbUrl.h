#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace tallyvo {

enum class Engine { Sqlite, Postgres };

// Where a station's database lives: an embedded SQLite file, or a PostgreSQL server.
// Written as sqlite:///path/file.sqlite or postgresql://user:password@host:port/database, the
// server's form optionally followed by ?sslmode=require&connect_timeout=5 and the like. A site
// with a standby names several servers, host1:5432,host2:5432: the client library tries them in
// order and, unless target_session_attrs says otherwise, takes the one that accepts writes.
struct DbUrl {
    struct Server {
        QString host;
        int port = 5432;
        bool operator==(const Server&) const = default;
    };

    Engine engine = Engine::Sqlite;
    QString path; // SQLite file
    QString host;
    int port = 5432;
    QList<Server> otherHosts; // tried after host:port, in order
    QString database;
    QString user;
    QString password;
    // PostgreSQL connection options (name, value) in the order given; only optionNames() are taken.
    QList<QPair<QString, QString>> options;

    static std::optional<DbUrl> parse(const QString& text, QString* error = nullptr);
    static DbUrl sqlite(const QString& file);

    // The connection options a postgresql URL may carry.
    static const QStringList& optionNames();
    // "name", "name:port", "[v6]:port", "v6" as typed in a host box; nullopt port when none given.
    static QPair<QString, std::optional<int>> splitHost(const QString& text);
    // A host box's list of servers, "name:port, name2:port" (each as splitHost() reads it, 5432
    // when no port is given); nullopt with why when an entry is no host name or address. A
    // single entry is taken as splitHost() takes it.
    static std::optional<QList<Server>> splitHosts(const QString& text, QString* error = nullptr);
    // A text that may be a database URL, with any password in it replaced by "***".
    static QString withoutPassword(const QString& text);

    QString toString(bool withPassword = false) const;
    // What a message names: "database file PATH", or "database NAME on HOST:PORT".
    QString describe() const;
    // HOST:PORT, an IPv6 host in brackets; every server, separated by commas.
    QString hostAndPort() const;
    // Every server's host, and every server's port, as the client library takes lists of them.
    QString hostList() const;
    QString portList() const;
    // The options the client library is given: those of the URL and the defaults they leave
    // open (a connect timeout; with several servers, the one that accepts writes).
    QList<QPair<QString, QString>> effectiveOptions() const;
    // The options as QPSQL's connect options, the defaults and a list of ports included.
    QString connectOptions() const;
};

// The text on one line: line breaks, tabs and other control characters become single spaces, so
// a name or a driver's several lines never break a message or a log line apart.
QString oneLine(const QString& text);

} // namespace tallyvo
