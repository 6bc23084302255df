/*
 * Builds the argument list in one left-to-right pass, with one flag for being inside an argument
 * and another for being inside quotes. Malformed text is not rejected: an unclosed quote runs to
 * the end of the line.
 */
#include "platform/sim/shellexecutecommandline.h"

namespace platform::sim {

QStringList splitCommandLine(const QString &commandLine)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    const int length = commandLine.size();
    for (int i = 0; i < length; ++i) {
        QChar c = commandLine.at(i);
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
            continue;
        }
        // A quote sets this too, so "" on its own yields an empty argument instead of none.
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            const int start = i;
            while (i < length && commandLine.at(i) == QLatin1Char('\\'))
                ++i;
            const int backslashes = i - start;
            if (i == length || commandLine.at(i) != QLatin1Char('"')) {
                current.append(QString(backslashes, QLatin1Char('\\')));
                --i; // the character after the run is looked at next
                continue;
            }
            // Example: in a\\"b c" two backslashes precede the quote, so one is kept and the quote
            // opens a quoted part, giving a\b c. With three, one is kept and the quote is literal.
            current.append(QString(backslashes / 2, QLatin1Char('\\')));
            if (backslashes % 2 == 1) {
                current.append(QLatin1Char('"'));
                continue;
            }
            c = commandLine.at(i); // the quote after an even run
        }
        if (c != QLatin1Char('"'))
            current.append(c);
        else if (quoted && i + 1 < length && commandLine.at(i + 1) == QLatin1Char('"'))
            current.append(commandLine.at(++i));
        else
            quoted = !quoted;
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

} // namespace platform::sim
