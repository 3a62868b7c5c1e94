#pragma once

#include <QString>
#include <optional>

namespace tallyvo {

enum class Engine { Sqlite, Postgres };

// Where a station's database lives: an embedded SQLite file, or a PostgreSQL server.
// Written as sqlite:///path/file.sqlite or postgresql://user:password@host:port/database.
struct DbUrl {
    Engine engine = Engine::Sqlite;
    QString path; // SQLite file
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;

    static std::optional<DbUrl> parse(const QString& text, QString* error = nullptr);
    static DbUrl sqlite(const QString& file);

    QString toString(bool withPassword = false) const;
    // What a message names: the file, or the server and database.
    QString describe() const;
};

} // namespace tallyvo
