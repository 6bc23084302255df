/*
 * Converts between the text of a .reg file and a RegistryTree. Reading decodes the bytes, joins
 * wrapped lines into logical ones and feeds them in file order to a parser that edits a copy of
 * the tree, which replaces the caller's tree only after the last line has passed. Writing walks
 * each hive from parent to subkeys and picks for each value the notation that keeps its type and
 * bytes. Both directions share the header text and the type numbers.
 */
#include "platform/sim/registryfile.h"

#include <QTextCodec>
#include <QtEndian>

#include <vector>

namespace platform::sim {

namespace {

// Compared exactly, case included, when reading, and written as the first line of every export.
const QLatin1String kHeader("Windows Registry Editor Version 5.00");
// The registry types with a notation of their own: quoted text, hex: and dword:. Other types, and
// strings or dwords whose bytes do not fit their notation, are written as hex(type):.
constexpr quint32 kRegSz = 1;
constexpr quint32 kRegBinary = 3;
constexpr quint32 kRegDword = 4;
// The Registry Editor keeps hex lines within 80 columns.
constexpr int kLineWidth = 80;

// Gives the bare code units, two bytes each whatever the host's byte order. Callers add the byte
// order mark or the terminating NUL themselves.
QByteArray utf16LittleEndian(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// Chooses the encoding by the leading bytes: FF FE means UTF-16LE, anything else must be UTF-8,
// whose own mark is optional. The mark never becomes part of text, as it would otherwise stand
// before the header and spoil the comparison.
bool decodeText(const QByteArray &bytes, QString *text, QString *error)
{
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0) {
            *error = QStringLiteral("the UTF-16 text has an odd number of bytes");
            return false;
        }
        // The size counts the two bytes of the mark, so a file of 10 bytes holds 4 code units.
        text->resize((bytes.size() - 2) / 2);
        qFromLittleEndian<quint16>(bytes.constData() + 2, text->size(), text->data());
        return true;
    }
    const QByteArray utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(utf8.constData(), utf8.size(), &state);
    if (state.invalidChars > 0) {
        *error = QStringLiteral("the text is neither UTF-8 nor UTF-16LE with a byte order mark");
        return false;
    }
    return true;
}

// The Registry Editor escapes exactly two characters in quoted text.
QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes must be doubled before quotes are escaped. In the other order the backslash put
    // before a quote would itself be doubled, and the quote would then end the text early on
    // reading.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Splits a file into logical lines: line ends may be CRLF or LF, and a line
// ending in a backslash continues on the next (hex data wraps this way).
QVector<QPair<int, QString>> logicalLines(const QString &text)
{
    const QStringList physical = text.split(QLatin1Char('\n'));
    QVector<QPair<int, QString>> lines;
    // False at the start, so the first physical line is always appended and lines.last() has an
    // entry to refer to from then on.
    bool continuing = false;
    for (int i = 0; i < physical.size(); ++i) {
        QString line = physical.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (continuing)
            lines.last().second += line.trimmed();
        else
            lines.append({ i + 1, line });
        QString &current = lines.last().second;
        // A comment, indented or not, continues nothing.
        continuing = !current.trimmed().startsWith(QLatin1Char(';'))
                && current.endsWith(QLatin1Char('\\'));
        if (continuing)
            current.chop(1);
    }
    return lines;
}

// Applies logical lines one at a time to a tree it does not own. The current key carries over
// between calls, so lines must arrive in file order. A failing line leaves the effects of earlier
// lines in the tree, which is why applyRegFile hands it a copy.
class RegFileParser
{
public:
    explicit RegFileParser(RegistryTree *tree)
        : m_tree(tree)
    { }

    // The first character after trimming decides the kind of line. Blank lines and comments
    // succeed without touching the current key, so they may stand between a key line and its
    // values.
    bool parseLine(const QString &line, QString *error)
    {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            return true;
        if (trimmed.startsWith(QLatin1Char('[')))
            return parseKeyLine(trimmed, error);
        if (trimmed.startsWith(QLatin1Char('"')) || trimmed.startsWith(QLatin1Char('@')))
            return parseValueLine(trimmed, error);
        *error = QStringLiteral("expected a [key] or a value line");
        return false;
    }

private:
    bool parseKeyLine(const QString &line, QString *error)
    {
        if (!line.endsWith(QLatin1Char(']'))) {
            *error = QStringLiteral("a key line must end with ]");
            return false;
        }
        QString pathText = line.mid(1, line.size() - 2);
        const bool deletion = pathText.startsWith(QLatin1Char('-'));
        if (deletion)
            pathText.remove(0, 1);
        // Empty parts are dropped, so doubled or trailing backslashes name the same key as single
        // ones.
        QStringList path = pathText.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        const QString hive = path.isEmpty() ? QString() : RegistryTree::hiveName(path.first());
        if (hive.isEmpty()) {
            *error = QStringLiteral("the key does not start with a root key such as "
                                    "HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
            return false;
        }
        // Puts the name hiveName returned in place of the file's own spelling, so the tree is
        // searched under that name.
        path.first() = hive;
        if (RegistryTree::isTooDeep(path)) {
            *error = QStringLiteral("the key is more than %1 levels deep")
                             .arg(RegistryTree::maxDepth);
            return false;
        }
        if (deletion) {
            if (path.size() == 1) {
                *error = QStringLiteral("a root key cannot be deleted");
                return false;
            }
            // The result is ignored: deleting a key that is not there is no error.
            m_tree->remove(path);
            // Values after a deletion line have no key; the Registry Editor
            // passes over them, and so do we.
            m_key = nullptr;
        } else {
            m_key = &m_tree->create(path);
        }
        // Set after a deletion line too, so that the values below it are passed over instead of
        // being refused as values before the first key.
        m_haveKeyLine = true;
        return true;
    }

    // Reads a name, an equals sign and the data, then sets or removes the value on the current
    // key. The value is complete before setValue is called, so bad data leaves the key as it was.
    bool parseValueLine(const QString &line, QString *error)
    {
        if (!m_haveKeyLine) {
            *error = QStringLiteral("a value before the first [key] line");
            return false;
        }
        RegistryValue value;
        int position = 0;
        // The @ sign stands for the key's default value, which is stored under the empty name that
        // a new RegistryValue already has.
        if (line.startsWith(QLatin1Char('@'))) {
            position = 1;
        } else if (!readQuoted(line, &position, &value.name, error)) {
            return false;
        }
        while (position < line.size() && line.at(position).isSpace())
            ++position;
        if (position >= line.size() || line.at(position) != QLatin1Char('=')) {
            *error = QStringLiteral("expected = after the value name");
            return false;
        }
        const QString data = line.mid(position + 1).trimmed();
        // Below a deletion line the name and the equals sign have been checked, but the data is
        // not parsed at all.
        if (!m_key)
            return true;
        if (data == QLatin1String("-")) {
            // Removing a value that does not exist is accepted, like deleting a missing key.
            m_key->removeValue(value.name);
            return true;
        }
        if (!parseData(data, &value, error))
            return false;
        m_key->setValue(value);
        return true;
    }

    // Expects *position at the opening quote and leaves it just past the closing one, so the
    // caller can check what follows. On failure *position stays where it was.
    static bool readQuoted(const QString &line, int *position, QString *text, QString *error)
    {
        text->clear();
        const QChar *characters = line.constData();
        for (int i = *position + 1; i < line.size(); ++i) {
            const QChar c = characters[i];
            if (c == QLatin1Char('"')) {
                *position = i + 1;
                return true;
            }
            if (c == QLatin1Char('\\')) {
                // A backslash at the very end of the line gets a null character as its successor,
                // which the test below refuses like any other wrong escape.
                const QChar next = i + 1 < line.size() ? characters[i + 1] : QChar();
                if (next != QLatin1Char('\\') && next != QLatin1Char('"')) {
                    *error = QStringLiteral("a backslash in quoted text must be written \\\\");
                    return false;
                }
                // Steps over the escaped character, so that an escaped quote does not end the
                // text.
                ++i;
                text->append(next);
                continue;
            }
            text->append(c);
        }
        *error = QStringLiteral("quoted text without its closing \"");
        return false;
    }

    // Fills in type and data from the text after the equals sign. The value's name is left alone.
    static bool parseData(const QString &data, RegistryValue *value, QString *error)
    {
        if (data.startsWith(QLatin1Char('"'))) {
            int position = 0;
            QString text;
            if (!readQuoted(data, &position, &text, error))
                return false;
            if (position != data.size()) {
                *error = QStringLiteral("text after the closing quote");
                return false;
            }
            value->type = kRegSz;
            // The file does not show the terminating NUL, but the stored data includes it: "ab"
            // becomes the six bytes 61 00 62 00 00 00.
            value->data = utf16LittleEndian(text) + QByteArray(2, '\0');
            return true;
        }
        if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6);
            bool ok = false;
            const quint32 number = digits.toUInt(&ok, 16);
            // toUInt would take a leading plus sign and any number of leading zeros, so both are
            // ruled out here.
            if (!ok || digits.size() > 8 || digits.startsWith(QLatin1Char('+'))) {
                *error = QStringLiteral("a dword needs one to eight hexadecimal digits");
                return false;
            }
            value->type = kRegDword;
            value->data = QByteArray(4, '\0');
            // Stored little-endian on every host: dword:10 is 16 and becomes 10 00 00 00.
            qToLittleEndian(number, value->data.data());
            return true;
        }
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive))
            return parseHex(data.mid(3), value, error);
        *error = QStringLiteral(
                "unknown value data; expected \"text\", dword:, hex: or hex(type):");
        return false;
    }

    // Takes what follows the word hex: either a colon, meaning binary data, or a type in
    // parentheses, itself hexadecimal. For (b):01 the type is 11 and the data the single byte 01.
    // Bytes are stored as written, with no terminator added even for string types.
    static bool parseHex(const QString &data, RegistryValue *value, QString *error)
    {
        QString bytes;
        if (data.startsWith(QLatin1Char(':'))) {
            value->type = kRegBinary;
            bytes = data.mid(1);
        } else {
            const int close = data.indexOf(QLatin1String("):"));
            bool ok = false;
            value->type = data.startsWith(QLatin1Char('(')) ? data.mid(1, close - 1).toUInt(&ok, 16)
                                                            : 0;
            if (!ok || close < 0) {
                *error = QStringLiteral("expected hex: or hex(type): with a hexadecimal type");
                return false;
            }
            bytes = data.mid(close + 2);
        }
        // Splitting an empty string still gives one empty item, so constLast has something to
        // return and hex: alone ends up as empty data. Only one trailing comma is forgiven: in
        // 01,, the empty middle item fails the check below.
        QStringList items = bytes.split(QLatin1Char(','));
        if (items.constLast().trimmed().isEmpty())
            items.removeLast(); // nothing at all, or a trailing comma
        value->data.clear();
        for (const QString &item : qAsConst(items)) {
            const QString digits = item.trimmed();
            bool ok = false;
            const uint byte = digits.toUInt(&ok, 16);
            if (!ok || digits.isEmpty() || digits.size() > 2
                || digits.startsWith(QLatin1Char('+'))) {
                *error = QStringLiteral("hex data must be bytes of two hexadecimal digits "
                                        "separated by commas");
                return false;
            }
            value->data.append(char(byte));
        }
        return true;
    }

    RegistryTree *m_tree;
    // The key of the last key line; value lines never move it.
    RegistryKey *m_key = nullptr;
    bool m_haveKeyLine = false;
};

// Whether string data can be written as quoted text and read back the same:
// exactly one terminating NUL, and no line breaks inside.
bool isPlainText(const QByteArray &data, QString *text)
{
    // The length test comes first because the resize below takes one code unit off for the NUL,
    // which would give a negative size for empty data.
    if (data.size() < 2 || data.size() % 2 != 0 || !data.endsWith(QByteArray(2, '\0')))
        return false;
    text->resize(data.size() / 2 - 1);
    qFromLittleEndian<quint16>(data.constData(), text->size(), text->data());
    // A NUL left inside includes a second terminator, which reading would not restore. A line
    // break would split the value line. Either way the caller falls back to hex(1):.
    return !text->contains(QChar()) && !text->contains(QLatin1Char('\r'))
            && !text->contains(QLatin1Char('\n'));
}

// Writes the bytes after prefix as comma-separated pairs of digits, wrapped with a trailing
// backslash that logicalLines joins again. There is no comma after the last byte, and empty data
// gives the prefix alone.
QString hexData(const QString &prefix, const QByteArray &data)
{
    QString result;
    QString line = prefix;
    bool lineHasBytes = false;
    for (int i = 0; i < data.size(); ++i) {
        QString item = QStringLiteral("%1").arg(quint8(data.at(i)), 2, 16, QLatin1Char('0'));
        if (i + 1 < data.size())
            item += QLatin1Char(',');
        // The extra 1 keeps room for the backslash. A full continuation line has 2 spaces and 25
        // items of 3 characters, 77 in all; one more item would make 77 + 3 + 1 = 81 and starts a
        // new line. The first byte stays beside its prefix however long the name is.
        if (lineHasBytes && line.size() + item.size() + 1 > kLineWidth) {
            result += line + QLatin1String("\\\r\n");
            line = QStringLiteral("  ");
        }
        line += item;
        lineHasBytes = true;
    }
    return result + line;
}

// Tries the readable notations first and uses each only when reading it back gives the same bytes.
QString valueLine(const RegistryValue &value)
{
    const QString name = value.name.isEmpty() ? QStringLiteral("@") : quoted(value.name);
    QString text;
    if (value.type == kRegSz && isPlainText(value.data, &text))
        return name + QLatin1Char('=') + quoted(text);
    // A dword of any other length cannot be shown as a number, so it is written as hex(4): with
    // its bytes as they are.
    if (value.type == kRegDword && value.data.size() == 4) {
        return name
                + QStringLiteral("=dword:%1")
                          .arg(qFromLittleEndian<quint32>(value.data.constData()), 8, 16,
                               QLatin1Char('0'));
    }
    if (value.type == kRegBinary)
        return hexData(name + QLatin1String("=hex:"), value.data);
    // The type is written in hexadecimal because parseHex reads it so: type 11 becomes hex(b):.
    return hexData(name + QStringLiteral("=hex(%1):").arg(value.type, 0, 16), value.data);
}

// A key without values still gets its block, since the key line alone makes the import create it.
void writeKeyBlock(const RegistryKey &key, const QString &path, QString *out)
{
    *out += QLatin1String("\r\n[") + path + QLatin1String("]\r\n");
    for (int i = 0; i < key.valueCount(); ++i)
        *out += valueLine(key.valueAt(i)) + QLatin1String("\r\n");
}

// Every key below the hive in its own block, each parent before its subkeys.
// A work list stands in for recursion, so deep trees need no deep stack.
void writeHive(const RegistryKey &hive, QString *out)
{
    // Hive roots are always there; they get a block only to hold values.
    if (hive.valueCount() > 0)
        writeKeyBlock(hive, hive.name(), out);
    // With subkeys A and B, where A holds A1, the list first contains B and A. A is taken and
    // written and adds A1, so the order is A, A1, B. The pointers refer into the tree, which must
    // not change during the walk.
    std::vector<std::pair<const RegistryKey *, QString>> pending { { &hive, hive.name() } };
    while (!pending.empty()) {
        // Copies the entry rather than referring to it, as pop_back destroys the original while
        // path is still needed.
        const auto [key, path] = pending.back();
        pending.pop_back();
        if (key != &hive)
            writeKeyBlock(*key, path, out);
        // Pushed last to first, so the first subkey is written next.
        for (int i = key->subKeyCount() - 1; i >= 0; --i) {
            const RegistryKey &subKey = key->subKeyAt(i);
            pending.emplace_back(&subKey, path + QLatin1Char('\\') + subKey.name());
        }
    }
}

} // namespace

// All or nothing: on any error *tree is untouched and *error gives the reason, with a line number
// when a line after the header is at fault.
bool applyRegFile(const QByteArray &bytes, RegistryTree *tree, QString *error)
{
    QString text;
    if (!decodeText(bytes, &text, error))
        return false;
    const QVector<QPair<int, QString>> lines = logicalLines(text);
    int first = 0;
    while (first < lines.size() && lines.at(first).second.trimmed().isEmpty())
        ++first;
    // The first test covers a file of blank lines only and keeps the second from reading past the
    // end.
    if (first == lines.size() || lines.at(first).second.trimmed() != kHeader) {
        *error = QStringLiteral("the file does not start with \"%1\"").arg(kHeader);
        return false;
    }
    // The parser changes this copy in place, so a bad line near the end cannot leave a
    // half-applied file in the caller's tree.
    RegistryTree result = *tree;
    RegFileParser parser(&result);
    for (int i = first + 1; i < lines.size(); ++i) {
        QString lineError;
        if (!parser.parseLine(lines.at(i).second, &lineError)) {
            *error = QStringLiteral("line %1: %2").arg(lines.at(i).first).arg(lineError);
            return false;
        }
    }
    *tree = std::move(result);
    return true;
}

// Builds the whole text first and encodes it once, behind the byte order mark by which decodeText
// recognises UTF-16. A hive with neither values nor subkeys leaves no trace in the output.
QByteArray regFileBytes(const RegistryTree &tree)
{
    QString text = kHeader + QLatin1String("\r\n");
    for (int i = 0; i < tree.root().subKeyCount(); ++i)
        writeHive(tree.root().subKeyAt(i), &text);
    text += QLatin1String("\r\n");
    return QByteArray("\xFF\xFE") + utf16LittleEndian(text);
}

} // namespace platform::sim
