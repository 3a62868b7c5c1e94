#include "core/DbUrl.h"

#include <QUrl>

namespace tallyvo {

std::optional<DbUrl> DbUrl::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<DbUrl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString sqlitePrefix = QStringLiteral("sqlite://");
    if (text.startsWith(sqlitePrefix)) {
        const QString path = text.mid(sqlitePrefix.size());
        if (path.isEmpty())
            return fail(QStringLiteral("a sqlite URL needs a file path: sqlite:///path/file.sqlite"));
        return sqlite(QUrl::fromPercentEncoding(path.toUtf8()));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return fail(QStringLiteral("unknown database URL '%1': use sqlite:///path/file.sqlite or "
                                   "postgresql://user:password@host:port/database")
                        .arg(text));
    DbUrl u;
    u.engine = Engine::Postgres;
    u.host = url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
    u.port = url.port(5432);
    u.user = url.userName();
    u.password = url.password();
    u.database = url.path().mid(1);
    if (u.database.isEmpty())
        return fail(QStringLiteral("a postgresql URL needs a database name after the host"));
    return u;
}

DbUrl DbUrl::sqlite(const QString& file)
{
    DbUrl u;
    u.engine = Engine::Sqlite;
    u.path = file;
    return u;
}

QString DbUrl::toString(bool withPassword) const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("sqlite://") + path;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(host);
    url.setPort(port);
    url.setUserName(user);
    if (withPassword)
        url.setPassword(password);
    url.setPath(QLatin1Char('/') + database);
    return url.toString();
}

QString DbUrl::describe() const
{
    if (engine == Engine::Sqlite)
        return path;
    return QStringLiteral("%1 on %2:%3").arg(database, host).arg(port);
}

} // namespace tallyvo
