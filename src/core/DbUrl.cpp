#include "core/DbUrl.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace tallyvo {

namespace {

// What each option accepts; "" when the value is fine, else why not.
QString optionProblem(const QString& name, const QString& value)
{
    if (value.contains(QLatin1Char(';')))
        return QStringLiteral("the value of the database URL option %1 must not contain ';'").arg(name);
    if (name == QLatin1String("sslmode")) {
        static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                       QStringLiteral("require"), QStringLiteral("verify-ca"),
                                       QStringLiteral("verify-full")};
        if (!modes.contains(value))
            return QStringLiteral("sslmode takes %1").arg(modes.join(QStringLiteral(", ")));
    } else if (name == QLatin1String("connect_timeout")) {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        if (!ok || seconds < 0)
            return QStringLiteral("connect_timeout takes a whole number of seconds");
    } else if (value.isEmpty() && name != QLatin1String("application_name")) {
        return QStringLiteral("the database URL option %1 needs a value").arg(name);
    }
    return QString();
}

// A value in libpq's connection-text quoting.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            space = !out.isEmpty();
            continue;
        }
        if (space && c != QLatin1Char(' '))
            out += QLatin1Char(' ');
        space = false;
        out += c;
    }
    return out.trimmed();
}

const QStringList& DbUrl::optionNames()
{
    static const QStringList names{QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
                                   QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
                                   QStringLiteral("connect_timeout"), QStringLiteral("application_name")};
    return names;
}

QString DbUrl::withoutPassword(const QString& text)
{
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (scheme < 0 || at < scheme)
        return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), scheme + 3);
    if (colon < 0 || colon > at)
        return text;
    return text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
}

QPair<QString, std::optional<int>> DbUrl::splitHost(const QString& typed)
{
    const QString text = typed.trimmed();
    auto portOf = [](const QString& digits) -> std::optional<int> {
        bool ok = false;
        const int port = digits.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return std::nullopt;
        return port;
    };
    if (text.startsWith(QLatin1Char('['))) {
        // [v6] or [v6]:port
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString host = text.mid(1, close - 1);
            const QString rest = text.mid(close + 1);
            if (rest.isEmpty())
                return {host, std::nullopt};
            if (rest.startsWith(QLatin1Char(':')))
                return {host, portOf(rest.mid(1))};
        }
        return {text, std::nullopt};
    }
    // More than one colon: an IPv6 address without a port.
    if (text.count(QLatin1Char(':')) != 1)
        return {text, std::nullopt};
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const std::optional<int> port = portOf(text.mid(colon + 1));
    if (colon == 0 || !port)
        return {text, std::nullopt};
    return {text.left(colon), port};
}

std::optional<DbUrl> DbUrl::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<DbUrl> {
        if (error)
            *error = oneLine(why);
        return std::nullopt;
    };
    const QString sqlitePrefix = QStringLiteral("sqlite://");
    if (text.startsWith(sqlitePrefix)) {
        const QString path = text.mid(sqlitePrefix.size());
        if (path.isEmpty())
            return fail(QStringLiteral("a sqlite URL needs a file path: sqlite:///path/file.sqlite"));
        const QByteArray bytes = QByteArray::fromPercentEncoding(path.toUtf8());
        if (bytes.contains('\0'))
            return fail(QStringLiteral("a sqlite URL's file path must not contain a NUL character (%00)"));
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(bytes);
        if (utf8.hasError())
            return fail(QStringLiteral("a sqlite URL's file path must be UTF-8 text once its %-escapes are decoded"));
        return sqlite(decoded);
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")))
        return fail(QStringLiteral("unknown database URL '%1': use sqlite:///path/file.sqlite or "
                                   "postgresql://user:password@host:port/database")
                        .arg(withoutPassword(text)));
    DbUrl u;
    u.engine = Engine::Postgres;
    u.host = url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
    u.port = url.port(5432);
    u.user = url.userName();
    u.password = url.password();
    u.database = url.path().mid(1);
    if (u.database.isEmpty())
        return fail(QStringLiteral("a postgresql URL needs a database name after the host"));
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!optionNames().contains(name))
            return fail(QStringLiteral("the database URL option '%1' is not known: the options are %2")
                            .arg(name, optionNames().join(QStringLiteral(", "))));
        const QString problem = optionProblem(name, value);
        if (!problem.isEmpty())
            return fail(problem);
        u.options.append({name, value});
    }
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
    if (!options.isEmpty()) {
        QUrlQuery query;
        for (const auto& [name, value] : options)
            query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(query);
    }
    // Encoded throughout, so that what is written reads back (a space of a path, an '@' of a
    // password).
    return url.toString(QUrl::FullyEncoded);
}

QString DbUrl::hostAndPort() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1:%2").arg(h).arg(port);
}

QString DbUrl::describe() const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("database file %1").arg(oneLine(path));
    return QStringLiteral("database %1 on %2").arg(oneLine(database), oneLine(hostAndPort()));
}

QString DbUrl::connectOptions() const
{
    QStringList parts;
    bool timeout = false;
    for (const auto& [name, value] : options) {
        parts << name + QLatin1Char('=') + quoted(value);
        timeout = timeout || name == QLatin1String("connect_timeout");
    }
    // A server that does not answer is given up after ten seconds unless the URL says otherwise.
    if (!timeout)
        parts.prepend(QStringLiteral("connect_timeout=10"));
    return parts.join(QLatin1Char(';'));
}

} // namespace tallyvo
