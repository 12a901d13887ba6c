#ifndef TARN_TOOLS_COMMANDLINE_H
#define TARN_TOOLS_COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The options of one command: parsing with QCommandLineParser, numbers checked
// strictly, and a help text of our own (QCommandLineParser's needs a
// QCoreApplication, which the tool does not create).
class CommandLine
{
public:
    // usage is the synopsis after "Usage: ", e.g. "tarnscope analyze FILE [options]".
    CommandLine(const QString &usage, const QString &description);

    void addOption(const QCommandLineOption &option);

    // Parses the arguments that follow the command name. Returns false when
    // --help was given; throws a usage ToolError for unknown options, missing
    // values and a positional count outside [minPositional, maxPositional].
    bool parse(const QStringList &arguments, int minPositional, int maxPositional);

    QString helpText() const;

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList values(const QString &name) const { return m_parser.values(name); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // The option's value as a finite number; throws a usage ToolError naming the option.
    double doubleValue(const QString &name) const;
    int64_t integerValue(const QString &name) const;
    uint64_t unsignedValue(const QString &name) const;

    // Text to number, finite only; what names the text in the error message.
    static double toDouble(const QString &text, const QString &what);

private:
    QString m_usage;
    QString m_description;
    QList<QCommandLineOption> m_options;
    QCommandLineParser m_parser;
};

#endif
