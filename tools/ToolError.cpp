#include "tools/ToolError.h"

#include <QTextStream>

#include <exception>
#include <new>

namespace {

// The message as one line of stderr that a terminal shows as it is: control
// characters, which values quoted from files may hold (a NUL, an escape
// sequence, a line break), become \xHH.
QString printable(const QString &message)
{
    QString text;
    text.reserve(message.size());
    for (const QChar c : message) {
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

} // namespace

ToolError::ToolError(Kind kind, const QString &message)
    : std::runtime_error(printable(message).toStdString()), m_kind(kind), m_message(printable(message))
{
}

int ToolError::reporting(const std::function<int()> &command, QTextStream &err)
{
    try {
        return command();
    } catch (const ToolError &error) {
        err << "tarnscope: " << error.message() << '\n';
        return error.exitCode();
    } catch (const std::bad_alloc &) {
        err << "tarnscope: out of memory\n";
    } catch (const std::exception &error) {
        err << "tarnscope: " << error.what() << '\n';
    }
    return 1;
}
