/*
 * Turns a byte count into a localised text with a unit, such as "1.5 KB" for 1536. Bits are
 * converted first, so the automatic unit and the number of decimals both follow the amount that is
 * shown, not the bytes passed in.
 */
#include "core/datasize.h"

#include <cmath>

namespace {

constexpr qint64 kilo = 1024;
constexpr qint64 mega = kilo * 1024;
constexpr qint64 giga = mega * 1024;
constexpr qint64 tera = giga * 1024;

SizeUnit automaticUnit(qint64 n)
{
    if (n >= tera)
        return SizeUnit::Tera;
    if (n >= giga)
        return SizeUnit::Giga;
    if (n >= mega)
        return SizeUnit::Mega;
    if (n >= kilo)
        return SizeUnit::Kilo;
    // Matches no named case in formatDataSize, whose default branch leaves the value undivided and
    // without decimals.
    return SizeUnit(-1); // plain bytes or bits
}

// Two digits for small amounts of a unit, one from ten, none from a hundred.
int precisionFor(qint64 n, qint64 unitSize)
{
    // The comparison is strict: exactly 100 units still get one decimal.
    if (n > 100 * unitSize)
        return 0;
    if (n > 10 * unitSize)
        return 1;
    return 2;
}

} // namespace

QString formatDataSize(qint64 value, SizeUnit unit, bool bytes, int precision)
{
    // Single precision on purpose: the texts are rounded to at most two digits.
    float v = float(value);
    if (!bytes)
        v *= 8;
    // Taken before the division, since the thresholds count whole bytes or bits; without the sign,
    // negative amounts scale like positive ones. 131072 bytes shown as bits give 1048576, hence
    // "1.00 MBit".
    const qint64 n = qint64(std::fabs(v));

    if (unit == SizeUnit::Auto)
        unit = automaticUnit(n);

    QString text;
    int automaticPrecision;
    switch (unit) {
    case SizeUnit::Kilo:
        v /= float(kilo);
        text = bytes ? QStringLiteral("KB") : QStringLiteral("KBit");
        automaticPrecision = 1;
        break;
    case SizeUnit::Mega:
        v /= float(mega);
        text = bytes ? QStringLiteral("MB") : QStringLiteral("MBit");
        automaticPrecision = precisionFor(n, mega);
        break;
    case SizeUnit::Giga:
        v /= float(giga);
        text = bytes ? QStringLiteral("GB") : QStringLiteral("GBit");
        automaticPrecision = precisionFor(n, giga);
        break;
    case SizeUnit::Tera:
        v /= float(tera);
        text = bytes ? QStringLiteral("TB") : QStringLiteral("TBit");
        automaticPrecision = precisionFor(n, tera);
        break;
    default:
        text = bytes ? QStringLiteral("B") : QStringLiteral("Bit");
        automaticPrecision = 0;
        break;
    }

    // A negative precision selects the automatic one; %L1 formats the number for the default
    // locale.
    return QStringLiteral("%L1 %2")
            .arg(double(v), 0, 'f', precision >= 0 ? precision : automaticPrecision)
            .arg(text);
}
