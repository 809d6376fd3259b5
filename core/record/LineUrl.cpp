#include "core/record/LineUrl.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <optional>

namespace quorvane::record {

namespace {

// A URL as written, split where libpq splits it and never decoded: a bad
// URL is told from these parts, and only the parts that hold no secret are
// shown. Qt's own message quotes the whole text, password and all.
struct UrlParts {
    QString scheme; // empty: no "scheme://"
    std::optional<QString> user;
    std::optional<QString> password;
    QString host; // with its port
    QString path;
    std::optional<QString> query;
};

UrlParts Split(const QString& text) {
    UrlParts p;
    QString rest = text;
    if (const qsizetype s = text.indexOf(u"://"); s >= 0) {
        p.scheme = text.left(s);
        rest = text.mid(s + 3);
    }
    // A password may hold an unencoded '/' or '?' (a fault, yet a secret):
    // the user part ends at the last '@' before the query, else the first.
    const qsizetype q = rest.indexOf(u'?');
    qsizetype at = q < 0 ? rest.lastIndexOf(u'@') : rest.left(q).lastIndexOf(u'@');
    if (at < 0)
        at = rest.indexOf(u'@');
    if (at >= 0) {
        const QString info = rest.left(at);
        const qsizetype colon = info.indexOf(u':');
        p.user = info.left(colon);
        if (colon >= 0)
            p.password = info.mid(colon + 1);
        rest = rest.mid(at + 1);
    }
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?')
        ++end;
    p.host = rest.left(end);
    const qsizetype query = rest.indexOf(u'?', end);
    p.path = rest.mid(end, query < 0 ? -1 : query - end);
    if (query >= 0)
        p.query = rest.mid(query + 1);
    return p;
}

bool IsPasswordKey(const QString& item) {
    const QString key = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8());
    return key.compare(QStringLiteral("password"), Qt::CaseInsensitive) == 0;
}

bool IsHex(const QString& digits) {
    return digits.size() == 2 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
               return c.unicode() < 0x80 && std::isxdigit(c.unicode());
           });
}

// Why one part as written cannot be in a URL; empty when it can.
QString BadPart(const QString& part, const QString& what, const QString& allowed) {
    static const QString kPlain = QStringLiteral("-._~!$&'()*+,;=");
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c == u'%') {
            if (!IsHex(part.mid(i + 1, 2)))
                return QStringLiteral("%1 has a %-sign not followed by two hex digits (write "
                                      "%-signs there as %25)")
                    .arg(what);
        } else if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !kPlain.contains(c) &&
                   !allowed.contains(c)) {
            return c == u' '
                       ? QStringLiteral("%1 has a space (write it as %20)").arg(what)
                       : QStringLiteral("%1 has a character a URL takes only %-encoded").arg(what);
        }
    }
    return {};
}

} // namespace

QString LineRecordUrl(const QString& commandLine, const QString& stationFolder) {
    if (!commandLine.isEmpty())
        return commandLine;
    const QSettings settings(QDir(stationFolder).filePath(QString::fromLatin1(kLineSettingsFile)),
                             QSettings::IniFormat);
    // An unquoted value with a comma comes back as a list.
    const QVariant value = settings.value(QStringLiteral("line"));
    return value.toStringList().join(u',').trimmed();
}

QString LineUrlProblem(const QString& text) {
    const UrlParts p = Split(text);
    if (p.scheme != u"postgresql" && p.scheme != u"postgres")
        return QStringLiteral("not a postgresql:// URL");
    QString problem = BadPart(p.user.value_or(QString()), QStringLiteral("the user name"), {});
    if (problem.isEmpty() && p.password)
        problem = BadPart(*p.password, QStringLiteral("the password"), QStringLiteral(":"));
    const qsizetype colon = p.host.lastIndexOf(u':');
    const QString port = colon > p.host.lastIndexOf(u']') ? p.host.mid(colon + 1) : QString();
    if (problem.isEmpty())
        problem = BadPart(p.host.left(p.host.size() - port.size()), QStringLiteral("the host"),
                          QStringLiteral("[]:"));
    const bool digits =
        std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (problem.isEmpty() && !port.isEmpty() &&
        (!digits || port.size() > 5 || port.toUInt() < 1 || port.toUInt() > 65535))
        problem = QStringLiteral("the port is not a number from 1 to 65535");
    if (problem.isEmpty())
        problem = BadPart(p.path + u'?' + p.query.value_or(QString()),
                          QStringLiteral("the database or its options"), QStringLiteral("/?:@"));
    if (!problem.isEmpty())
        return problem;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return QStringLiteral("not a URL: postgresql://user[:password]@host[:port]/database");
    const QString database = url.path(QUrl::FullyDecoded).mid(1);
    if (database.isEmpty() || database.contains(u'/'))
        return QStringLiteral(
            "names no database: postgresql://user[:password]@host[:port]/database");
    return {};
}

QString LineUrlForDisplay(const QString& text) {
    const UrlParts p = Split(text);
    QString shown = p.scheme.isEmpty() ? QString() : p.scheme + QStringLiteral("://");
    if (p.user)
        shown += *p.user + (p.password ? QStringLiteral(":***@") : QStringLiteral("@"));
    shown += p.host + p.path;
    if (p.query) {
        QStringList items = p.query->split(u'&');
        for (QString& item : items) {
            if (IsPasswordKey(item))
                item = item.section(u'=', 0, 0) + QStringLiteral("=***");
        }
        shown += u'?' + items.join(u'&');
    }
    return shown;
}

QString LineUrlOptionProblem(const QString& url) {
    const QString problem = LineUrlProblem(url);
    return problem.isEmpty()
               ? QString()
               : QStringLiteral("--record %1: %2").arg(LineUrlForDisplay(url), problem);
}

} // namespace quorvane::record
