#include "core/DbUrl.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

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
    } else if (name == QLatin1String("target_session_attrs")) {
        static const QStringList kinds{QStringLiteral("any"),     QStringLiteral("read-write"),
                                       QStringLiteral("read-only"), QStringLiteral("primary"),
                                       QStringLiteral("standby"), QStringLiteral("prefer-standby")};
        if (!kinds.contains(value))
            return QStringLiteral("target_session_attrs takes %1").arg(kinds.join(QStringLiteral(", ")));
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
                                   QStringLiteral("connect_timeout"), QStringLiteral("application_name"),
                                   QStringLiteral("target_session_attrs")};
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

std::optional<QList<DbUrl::Server>> DbUrl::splitHosts(const QString& text, QString* error)
{
    const QStringList entries = text.split(QLatin1Char(','));
    QList<Server> servers;
    for (const QString& entry : entries) {
        const auto [host, port] = splitHost(entry);
        if (entries.size() > 1) {
            QUrl check;
            check.setHost(host, QUrl::StrictMode);
            if (host.isEmpty() || check.host().isEmpty() || !check.isValid()) {
                if (error)
                    *error = oneLine(QStringLiteral("'%1' in the list of hosts is no host or host:port").arg(entry.trimmed()));
                return std::nullopt;
            }
        }
        servers.append({host, port.value_or(5432)});
    }
    return servers;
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
    // Several servers ("h1:5432,h2:5433"): the first goes through the URL like a single one, the
    // others are read one by one the same way.
    QString single = text;
    QStringList others;
    const qsizetype authority = text.indexOf(QLatin1String("://"));
    if (authority > 0) {
        qsizetype end = text.size();
        for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = text.indexOf(c, authority + 3);
            if (at >= 0)
                end = std::min(end, at);
        }
        const qsizetype hostStart = std::max(authority + 3, text.lastIndexOf(QLatin1Char('@'), end - 1) + 1);
        const QStringList servers = text.mid(hostStart, end - hostStart).split(QLatin1Char(','));
        if (servers.size() > 1) {
            if (servers.contains(QString()))
                return fail(QStringLiteral("the database URL '%1' names an empty server in its list of hosts")
                                .arg(withoutPassword(text)));
            others = servers.mid(1);
            single = text.left(hostStart) + servers.first() + text.mid(end);
        }
    }
    const QUrl url(single, QUrl::StrictMode);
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
    if (!others.isEmpty() && url.host().isEmpty())
        return fail(QStringLiteral("the database URL '%1' names several servers but not the first")
                        .arg(withoutPassword(text)));
    for (const QString& server : others) {
        const QUrl one(QStringLiteral("postgresql://") + server + QStringLiteral("/x"), QUrl::StrictMode);
        if (!one.isValid() || one.host().isEmpty() || !one.userInfo().isEmpty() || one.path() != QLatin1String("/x"))
            return fail(QStringLiteral("'%1' in the database URL's list of hosts is no host or host:port")
                            .arg(oneLine(server)));
        u.otherHosts.append({one.host(), one.port(5432)});
    }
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
    QString text = url.toString(QUrl::FullyEncoded);
    if (!otherHosts.isEmpty()) {
        QString more;
        for (const Server& s : otherHosts) {
            QUrl one;
            one.setScheme(QStringLiteral("postgresql"));
            one.setHost(s.host);
            one.setPort(s.port);
            more += QLatin1Char(',') + one.authority(QUrl::FullyEncoded);
        }
        text.insert(text.indexOf(QLatin1Char('/'), text.indexOf(QLatin1String("://")) + 3), more);
    }
    return text;
}

QString DbUrl::hostAndPort() const
{
    auto one = [](const QString& h, int p) {
        return QStringLiteral("%1:%2").arg(h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h).arg(p);
    };
    QStringList all{one(host, port)};
    for (const Server& s : otherHosts)
        all << one(s.host, s.port);
    return all.join(QLatin1Char(','));
}

QString DbUrl::hostList() const
{
    QStringList all{host};
    for (const Server& s : otherHosts)
        all << s.host;
    return all.join(QLatin1Char(','));
}

QString DbUrl::portList() const
{
    QStringList all{QString::number(port)};
    for (const Server& s : otherHosts)
        all << QString::number(s.port);
    return all.join(QLatin1Char(','));
}

QList<QPair<QString, QString>> DbUrl::effectiveOptions() const
{
    QList<QPair<QString, QString>> all = options;
    auto given = [&](const char* name) {
        return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == QLatin1String(name); });
    };
    // A server that does not answer is given up after ten seconds unless the URL says otherwise.
    if (!given("connect_timeout"))
        all.prepend({QStringLiteral("connect_timeout"), QStringLiteral("10")});
    // Every station writes: of several servers it wants the one that takes writes, which after a
    // failover is the promoted standby, not whichever answers first.
    if (!otherHosts.isEmpty() && !given("target_session_attrs"))
        all.append({QStringLiteral("target_session_attrs"), QStringLiteral("read-write")});
    return all;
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
    for (const auto& [name, value] : effectiveOptions())
        parts << name + QLatin1Char('=') + quoted(value);
    // The driver takes one port; the client library a list, one for each host.
    if (!otherHosts.isEmpty())
        parts << QStringLiteral("port=") + quoted(portList());
    return parts.join(QLatin1Char(';'));
}

} // namespace tallyvo
