// The values of pondra-admin's options: taken only when the whole value is
// one, never cut to a leading part ("2020-01-01xyz", "100001' or '1'='1").
#include "AdminCommands.h"

#include "Texts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace pondra;

namespace pondra::admin {

std::optional<QDate> dateValue(const QString& option, const QString& text)
{
    if (text.isEmpty()) {
        complain(tx(5644).arg(option));
        return std::nullopt;
    }
    // The shape is checked before Qt parses, so "2020-1-5" or a date with text after it is refused
    // whatever fromString would make of it.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    const QDate date =
        shape.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    // Catches both refusals: a wrong shape left an invalid QDate above, and "2023-02-30" has the
    // right shape but is no day of the calendar.
    if (!date.isValid()) {
        complain(tx(5640).arg(option, text));
        return std::nullopt;
    }
    return date;
}

std::optional<qint32> numberValue(const QString& option, const QString& text, qint32 lowest, qint32 highest)
{
    // Digits only: no blanks, no "+", no decimal point, no text after them.
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]+")));
    if (!shape.match(text).hasMatch()) {
        complain(tx(5641).arg(option, text));
        return std::nullopt;
    }
    bool ok = false;
    // Read as 64 bits so that 3000000000 still parses and fails against the limits. Digits too
    // long even for that clear ok and get the same range message. Both limits are qint32, so the
    // cast at the end loses nothing.
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < lowest || number > highest) {
        complain(tx(5642).arg(option, text).arg(lowest).arg(highest));
        return std::nullopt;
    }
    return qint32(number);
}

bool outputFileValue(const QString& option, const QString& file)
{
    const QFileInfo info(file);
    if (file.isEmpty()) {
        complain(tx(5644).arg(option));
        return false;
    }
    if (info.isDir()) {
        complain(tx(5645).arg(option, file));
        return false;
    }
    // A bare name such as "out.pdf" is resolved against the current directory. A file that already
    // exists passes.
    if (!info.absoluteDir().exists()) {
        complain(tx(5643).arg(option, file, QDir::toNativeSeparators(info.absolutePath())));
        return false;
    }
    return true;
}

} // namespace pondra::admin
