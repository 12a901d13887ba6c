/*
 * Wraps QCommandLineParser for one command: options are registered, the arguments parsed, and
 * values then read as checked numbers. Everything wrong with the input becomes a usage ToolError
 * with the offending text in it. The options are also kept in a list of their own, from which
 * helpText() lays out the help in two columns. Values may be read only after parse() has returned
 * true.
 */
#include "tools/CommandLine.h"

#include "tools/ToolError.h"

#include <cmath>

namespace {

constexpr int kHelpWidth = 79;
constexpr int kOptionColumn = 28;
const QString kHelpOption = QStringLiteral("help");

// Greedy word wrap of text into lines of at most width characters.
QStringList wrapWords(const QString &text, int width)
{
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // The 1 is the space before the word. A word longer than the width is not broken but gets
        // a line of its own.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Gives "-h, --help" for an option with two names and "--seed N" for one that takes a value.
QString optionSyntax(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString syntax = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        syntax += QLatin1Char(' ') + option.valueName();
    return syntax;
}

QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

CommandLine::CommandLine(const QString &usage, const QString &description)
    : m_usage(usage), m_description(description)
{
    // Values may start with '-' (negative offsets): long options take the next
    // argument as their value whatever it looks like.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Goes through addOption() like the others, so the help text lists it first.
    addOption(QCommandLineOption({QStringLiteral("h"), kHelpOption}, QStringLiteral("Shows this help.")));
}

void CommandLine::addOption(const QCommandLineOption &option)
{
    m_options << option;
    m_parser.addOption(option);
}

bool CommandLine::parse(const QStringList &arguments, int minPositional, int maxPositional)
{
    // QCommandLineParser skips the first entry as the program name.
    if (!m_parser.parse(QStringList{QStringLiteral("tarnscope")} + arguments)) {
        // Qt's message is a sentence; dropping the full stop and the capital makes it fit behind
        // the tool's own prefix.
        QString error = m_parser.errorText();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        throw ToolError::usage(error.left(1).toLower() + error.mid(1));
    }
    // Asked before the positional count, so that --help works without the otherwise required
    // arguments.
    if (m_parser.isSet(kHelpOption))
        return false;
    const int count = m_parser.positionalArguments().size();
    if (count < minPositional)
        throw ToolError::usage(QStringLiteral("missing argument (usage: %1)").arg(m_usage));
    if (count > maxPositional)
        throw ToolError::usage(QStringLiteral("unexpected argument '%1' (usage: %2)")
                                   .arg(m_parser.positionalArguments().at(maxPositional), m_usage));
    return true;
}

QString CommandLine::helpText() const
{
    QStringList lines;
    lines << QStringLiteral("Usage: ") + m_usage << QString();
    for (const QString &paragraph : m_description.split(QLatin1Char('\n'))) {
        // An empty paragraph wraps to no line at all; it is put back as a blank one.
        const QStringList wrapped = wrapWords(paragraph, kHelpWidth);
        lines << (wrapped.isEmpty() ? QStringList{QString()} : wrapped);
    }
    lines << QString() << QStringLiteral("Options:");
    for (const QCommandLineOption &option : m_options) {
        const QString syntax = QStringLiteral("  ") + optionSyntax(option);
        const QStringList text = wrapWords(option.description(), kHelpWidth - kOptionColumn);
        int first = 0;
        // At most 26 characters fit beside the description, leaving two spaces before column 28. A
        // longer syntax takes its own line and the description starts below it.
        if (syntax.size() < kOptionColumn - 1 && !text.isEmpty()) {
            lines << syntax.leftJustified(kOptionColumn) + text.first();
            first = 1;
        } else {
            lines << syntax;
        }
        for (int i = first; i < text.size(); ++i)
            lines << QString(kOptionColumn, QLatin1Char(' ')) + text.at(i);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

double CommandLine::toDouble(const QString &text, const QString &what)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw ToolError::usage(QStringLiteral("malformed number '%1' for %2").arg(text, what));
    return value;
}

double CommandLine::doubleValue(const QString &name) const
{
    // An option not given yields its default text, which passes through the same check.
    return toDouble(value(name), dashed(name));
}

int64_t CommandLine::integerValue(const QString &name) const
{
    bool ok = false;
    const QString text = value(name);
    const qlonglong result = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw ToolError::usage(QStringLiteral("malformed integer '%1' for %2").arg(text, dashed(name)));
    return result;
}

uint64_t CommandLine::unsignedValue(const QString &name) const
{
    bool ok = false;
    const QString text = value(name);
    const QString trimmed = text.trimmed();
    const qulonglong result = trimmed.toULongLong(&ok, 10);
    // A minus sign is refused whatever the conversion makes of it, so "-1" cannot turn into a huge
    // number.
    if (!ok || trimmed.startsWith(QLatin1Char('-')))
        throw ToolError::usage(
            QStringLiteral("malformed unsigned integer '%1' for %2").arg(text, dashed(name)));
    return result;
}
