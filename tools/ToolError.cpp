#include "tools/ToolError.h"

ToolError::ToolError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
{
    // The message becomes one line of stderr.
    m_message.replace(QLatin1Char('\n'), QLatin1Char(' '));
}
