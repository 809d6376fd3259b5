#include "dashboard/DashboardOptions.h"

#include "core/record/LineUrl.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvane::dashboard {

const char kUsage[] =
    "usage: quorvane-dashboard [--db FILE|URL] [--listen ADDR:PORT] [--target N]\n"
    "                          [--shifts 06:00,18:00]\n"
    "FILE: a station's production.db (default: ./production.db, else the station\n"
    "folder's), opened read-only; URL: postgresql://user[:password]@host[:port]/database\n"
    "--listen: default 127.0.0.1:8080 ([::1]:8080 for IPv6)\n"
    "--target: written boards per hour for each station\n"
    "--shifts: the times the shifts start, local time\n";

namespace {

std::optional<QTime> ClockTime(const QString& text) {
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto m = clock.match(text);
    const QTime time = m.hasMatch() ? QTime(m.captured(1).toInt(), m.captured(2).toInt()) : QTime();
    return time.isValid() ? std::optional(time) : std::nullopt;
}

QString Listen(const QString& text, DashboardOptions& o) {
    const qsizetype colon = text.lastIndexOf(u':');
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool number = false;
    const uint port = text.mid(colon + 1).toUInt(&number);
    if (colon < 0 || !number || port > 65535)
        return QStringLiteral("--listen takes ADDR:PORT, a port from 0 to 65535");
    if (!o.address.setAddress(host))
        return QStringLiteral("--listen: not an IP address: %1").arg(host);
    o.port = static_cast<quint16>(port);
    return {};
}

} // namespace

std::variant<DashboardOptions, QString> ParseOptions(const QStringList& arguments) {
    DashboardOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (name == u"-h" || name == u"--help") {
            o.help = true;
            continue;
        }
        static const QStringList kValued{"--db", "--listen", "--target", "--shifts"};
        if (!kValued.contains(name))
            return QStringLiteral("unknown argument: %1")
                .arg(name.contains(QStringLiteral("://")) ? record::LineUrlForDisplay(name)
                                                          : name.left(60));
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value").arg(name);
        const QString value = arguments[++i];
        QString problem;
        if (name == u"--db") {
            const bool url = value.contains(QStringLiteral("://"));
            problem = url ? record::LineUrlProblem(value) : QString();
            if (!problem.isEmpty())
                problem =
                    QStringLiteral("--db %1: %2").arg(record::LineUrlForDisplay(value), problem);
            else if (value.isEmpty())
                problem = QStringLiteral("--db names no file");
            o.db = value;
        } else if (name == u"--listen") {
            problem = Listen(value, o);
        } else if (name == u"--target") {
            bool number = false;
            const int target = value.toInt(&number);
            if (!number || target < 1 || target > 100000)
                problem = QStringLiteral("--target takes boards per hour, 1 to 100000");
            o.target = target;
        } else {
            o.shifts.clear();
            for (const QString& part : value.split(u',')) {
                const std::optional<QTime> time = ClockTime(part.trimmed());
                if (!time)
                    return QStringLiteral("--shifts takes times like 06:00,18:00");
                o.shifts << *time;
            }
        }
        if (!problem.isEmpty())
            return problem;
    }
    return o;
}

QDateTime ShiftStart(const QList<QTime>& shifts, const QDateTime& now) {
    QDateTime start;
    for (const QTime& time : shifts) {
        for (const QDate& day : {now.date(), now.date().addDays(-1)}) {
            const QDateTime at(day, time, now.timeSpec());
            if (at <= now && (!start.isValid() || at > start))
                start = at;
        }
    }
    return start;
}

} // namespace quorvane::dashboard
