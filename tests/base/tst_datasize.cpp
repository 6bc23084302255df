/*
 * Checks the text that formatDataSize makes of a byte count, for chosen and automatic units, bytes
 * and bits, and several precisions. format_data() turns each table entry into two rows, one for US
 * English and one for German, and format() sets the default locale before the call, since the
 * function takes no locale. That default is global to the process, so cleanup() puts the C locale
 * back after each row.
 */
#include "base/datasize.h"

#include <QLocale>
#include <QtTest>

#include <limits>

namespace {

// Units are powers of 1024, in 64 bits because T is 2^40 and would overflow an int.
constexpr qint64 K = 1024;
constexpr qint64 M = K * K;
constexpr qint64 G = M * K;
constexpr qint64 T = G * K;

} // namespace

Q_DECLARE_METATYPE(SizeUnit)

class tst_DataSize : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void format_data();
    void format();
};

void tst_DataSize::format_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<SizeUnit>("unit");
    QTest::addColumn<bool>("bytes");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("expected");

    struct Row
    {
        const char *name;
        qint64 value;
        SizeUnit unit;
        bool bytes;
        int precision;
        const char *english;
        const char *german;
    };
    // Precision -1 leaves the number of decimals to the function: none for B, one for KB, and for
    // MB two up to and including 10, one just above it and none at 150. So 10 * M gives 10.00 and
    // a single byte more gives 10.0. The sign does not count: -150 MB has no decimals either. Bits
    // are eight times the bytes before the unit is chosen: 1000 bytes are 8000 bits, and 8000 /
    // 1024 is 7.8 KBit. The largest amount in bits is 2^66, more than a qint64 holds, or 2^26
    // TBit.
    const Row rows[] = {
        { "zero", 0, SizeUnit::Auto, true, -1, "0 B", "0 B" },
        { "below a kilobyte", 1023, SizeUnit::Auto, true, -1, "1,023 B", "1.023 B" },
        { "one and a half kilobytes", 1536, SizeUnit::Auto, true, -1, "1.5 KB", "1,5 KB" },
        { "exactly 10 MB", 10 * M, SizeUnit::Auto, true, -1, "10.00 MB", "10,00 MB" },
        { "just above 10 MB", 10 * M + 1, SizeUnit::Auto, true, -1, "10.0 MB", "10,0 MB" },
        { "150 MB", 150 * M, SizeUnit::Auto, true, -1, "150 MB", "150 MB" },
        { "gigabytes", 3 * G / 2, SizeUnit::Auto, true, -1, "1.50 GB", "1,50 GB" },
        { "terabytes", 2 * T, SizeUnit::Auto, true, -1, "2.00 TB", "2,00 TB" },
        { "bits", 1000, SizeUnit::Auto, false, -1, "7.8 KBit", "7,8 KBit" },
        { "few bits", 100, SizeUnit::Auto, false, -1, "800 Bit", "800 Bit" },
        { "forced unit above the value", 512, SizeUnit::Mega, true, -1, "0.00 MB", "0,00 MB" },
        { "forced kilo", 100, SizeUnit::Kilo, true, -1, "0.1 KB", "0,1 KB" },
        { "negative", -1536, SizeUnit::Auto, true, -1, "-1.5 KB", "-1,5 KB" },
        { "negative megabytes", -150 * M, SizeUnit::Auto, true, -1, "-150 MB", "-150 MB" },
        { "explicit precision", 1536, SizeUnit::Auto, true, 3, "1.500 KB", "1,500 KB" },
        { "explicit precision zero", 10 * M, SizeUnit::Auto, true, 0, "10 MB", "10 MB" },
        { "digit grouping", 2000 * G, SizeUnit::Giga, true, -1, "2,000 GB", "2.000 GB" },
        // The limits round to 2^63 in single precision, which is 2^23 TB.
        { "largest amount", std::numeric_limits<qint64>::max(), SizeUnit::Auto, true, -1,
          "8,388,608 TB", "8.388.608 TB" },
        { "smallest amount", std::numeric_limits<qint64>::min(), SizeUnit::Auto, true, -1,
          "-8,388,608 TB", "-8.388.608 TB" },
        { "largest amount in bits", std::numeric_limits<qint64>::max(), SizeUnit::Auto, false, -1,
          "67,108,864 TBit", "67.108.864 TBit" },
    };
    // The row name carries the locale, so a failure tells a wrong separator from a wrong number.
    for (const Row &row : rows) {
        QTest::addRow("en: %s", row.name)
                << QStringLiteral("en_US") << row.value << row.unit << row.bytes << row.precision
                << QString::fromUtf8(row.english);
        QTest::addRow("de: %s", row.name)
                << QStringLiteral("de_DE") << row.value << row.unit << row.bytes << row.precision
                << QString::fromUtf8(row.german);
    }
}

void tst_DataSize::format()
{
    QFETCH(QString, locale);
    QFETCH(qint64, value);
    QFETCH(SizeUnit, unit);
    QFETCH(bool, bytes);
    QFETCH(int, precision);
    QFETCH(QString, expected);

    QLocale::setDefault(QLocale(locale));
    QCOMPARE(formatDataSize(value, unit, bytes, precision), expected);
}

QTEST_GUILESS_MAIN(tst_DataSize)
#include "tst_datasize.moc"
