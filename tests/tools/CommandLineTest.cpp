// The tool's number parsing and argument counting, linked directly: strict
// numbers, one usage error naming the option, and nothing else accepted.

#include <gtest/gtest.h>

#include "tests/tools/ToolErrorCheck.h"
#include "tools/CommandLine.h"
#include "tools/GenerateCommand.h"
#include "tools/ToolError.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

void expectUsageError(const std::function<void()> &f, const QString &part)
{
    // Pins the error kind to Usage, so a failure of another kind does not pass even with fitting
    // text.
    ExpectToolError(f, ToolError::Usage, part);
}

// A command line with a valued option --num and a flag, parsed from arguments.
struct TestLine {
    // Accepts at most one positional argument and needs none, so tests can pass options alone. The
    // options must be registered before parse, which would otherwise not know them.
    explicit TestLine(const QStringList &arguments)
    {
        line.addOption({QStringLiteral("num"), QStringLiteral("A number."), QStringLiteral("N")});
        line.addOption({QStringLiteral("flag"), QStringLiteral("A flag.")});
        EXPECT_TRUE(line.parse(arguments, 0, 1));
    }
    CommandLine line{QStringLiteral("tarnscope test FILE"), QStringLiteral("A test.")};
};

// Surrounding spaces and exponents are accepted; hexadecimal, units, a decimal comma, empty text
// and non-finite values are not. 1e400 is well formed but exceeds the range of a double, so it is
// reported as malformed too.
TEST(CommandLineTest, NumbersAreFiniteAndWhole)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1e6", true, 1e6},     {" 2.5 ", true, 2.5},  {"-3", true, -3.0},  {"0x10", false, 0},
        {"1MHz", false, 0},     {"", false, 0},        {"nan", false, 0},   {"inf", false, 0},
        {"1e400", false, 0},    {"1,5", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QLatin1String(c.text);
        if (c.ok)
            EXPECT_EQ(CommandLine::toDouble(text, QStringLiteral("--x")), c.value);
        else
            expectUsageError([&] { CommandLine::toDouble(text, QStringLiteral("--x")); },
                             QStringLiteral("malformed number '%1' for --x").arg(text));
    }
}

// Reads each text through both the signed and the unsigned accessor, since their ranges differ.
// 9223372036854775807 is the largest int64_t; one more is valid only unsigned, and
// 18446744073709551616 is one too many for either.
TEST(CommandLineTest, IntegersSignedAndUnsigned)
{
    struct Case {
        const char *text;
        // Where a flag is false, the value beside it is a placeholder that is not compared.
        bool signedOk;
        int64_t signedValue;
        bool unsignedOk;
        uint64_t unsignedValue;
    };
    const Case cases[] = {
        {"12", true, 12, true, 12},
        {" 7 ", true, 7, true, 7},
        {"-1", true, -1, false, 0},
        {"12x", false, 0, false, 0},
        {"1.0", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max(), true, 9223372036854775807u},
        {"9223372036854775808", false, 0, true, 9223372036854775808u},
        {"18446744073709551615", false, 0, true, std::numeric_limits<uint64_t>::max()},
        {"18446744073709551616", false, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing succeeds even for bad numbers such as 12x, because the text is checked when the
        // value is asked for. The expected error therefore has to come from the accessor call, not
        // from here.
        const TestLine test({QStringLiteral("--num"), QLatin1String(c.text)});
        const CommandLine &line = test.line;
        if (c.signedOk)
            EXPECT_EQ(line.integerValue(QStringLiteral("num")), c.signedValue);
        else
            expectUsageError([&] { line.integerValue(QStringLiteral("num")); },
                             QStringLiteral("malformed integer '%1' for --num").arg(QLatin1String(c.text)));
        if (c.unsignedOk)
            EXPECT_EQ(line.unsignedValue(QStringLiteral("num")), c.unsignedValue);
        else
            expectUsageError([&] { line.unsignedValue(QStringLiteral("num")); },
                             QStringLiteral("malformed unsigned integer '%1' for --num").arg(QLatin1String(c.text)));
    }
}

TEST(CommandLineTest, ArgumentsAndHelp)
{
    // A value may start with '-': negative offsets are values, not options.
    EXPECT_EQ(TestLine({QStringLiteral("--num"), QStringLiteral("-5")}).line.integerValue(QStringLiteral("num")), -5);

    CommandLine help(QStringLiteral("tarnscope test FILE"), QStringLiteral("A test."));
    // A false return means help was asked for, and it is not an error: the missing argument would
    // otherwise be reported, as the minimum here is 1.
    EXPECT_FALSE(help.parse({QStringLiteral("--help")}, 1, 1)) << "--help needs no FILE";
    EXPECT_TRUE(help.helpText().startsWith(QStringLiteral("Usage: tarnscope test FILE\n")));

    struct Case {
        QStringList arguments;
        const char *message;
    };
    // With both bounds at 1, no argument and two arguments are each an error. The last two rows
    // give the right number of arguments, so the option itself is what fails.
    const Case cases[] = {
        {{}, "missing argument (usage: tarnscope test FILE)"},
        {{QStringLiteral("a"), QStringLiteral("b")}, "unexpected argument 'b' (usage: tarnscope test FILE)"},
        {{QStringLiteral("a"), QStringLiteral("--bogus")}, "unknown option 'bogus'"},
        {{QStringLiteral("a"), QStringLiteral("--num")}, "missing value after '--num'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets a new command line, so nothing parsed for one row can affect the next.
        CommandLine line(QStringLiteral("tarnscope test FILE"), QStringLiteral("A test."));
        line.addOption({QStringLiteral("num"), QStringLiteral("A number."), QStringLiteral("N")});
        expectUsageError([&] { line.parse(c.arguments, 1, 1); }, QLatin1String(c.message));
    }
}

TEST(CommandLineTest, SignalBands)
{
    const GenerateCommand::Band band = GenerateCommand::parseBand(QStringLiteral("-1e5:2.5e4:12"));
    // The negative offset shows that a leading minus belongs to the number. All three values are
    // whole and exact as doubles, so plain equality holds.
    EXPECT_EQ(band.offset, -1e5);
    EXPECT_EQ(band.bandwidth, 2.5e4);
    EXPECT_EQ(band.level, 12.0);
    struct Case {
        const char *text;
        const char *message;
    };
    // Three fields are required and a fourth is taken as the roll-off: 1:2:3:4 is refused for its
    // value of 4, not for its field count, while two or five fields are malformed. A bandwidth or
    // level of exactly zero is refused as well.
    const Case cases[] = {
        {"1:2", "malformed --signal '1:2': expected OFFSET_HZ:BANDWIDTH_HZ:LEVEL_DB"},
        {"1:2:3:4:5", "malformed --signal '1:2:3:4:5'"},
        {"1:2:3:4", "--signal '1:2:3:4': the roll-off must lie between 0 and 1"},
        {"1e5:1e4:loud", "malformed number 'loud' for --signal '1e5:1e4:loud'"},
        {"1e5:0:10", "--signal '1e5:0:10': the bandwidth must be positive"},
        {"1e5:-1:10", "the bandwidth must be positive"},
        {"1e5:1e4:0", "the level must lie above the floor (> 0 dB)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The band is parsed inside the lambda so that the error is raised where expectUsageError
        // can check it.
        expectUsageError([&] { GenerateCommand::parseBand(QLatin1String(c.text)); }, QLatin1String(c.message));
    }
}

} // namespace
