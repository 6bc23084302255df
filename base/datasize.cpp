#include "base/datasize.h"

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kilo = 1024;
constexpr qint64 mega = kilo * 1024;
constexpr qint64 giga = mega * 1024;
constexpr qint64 tera = giga * 1024;

struct Unit
{
    qint64 size;
    const char *byteText;
    const char *bitText;
};

// Indexed by SizeUnit; entry 0 stands for plain bytes or bits.
constexpr Unit units[] = {
    { 1, "B", "Bit" },      { kilo, "KB", "KBit" }, { mega, "MB", "MBit" },
    { giga, "GB", "GBit" }, { tera, "TB", "TBit" },
};

int unitIndex(SizeUnit unit, qint64 n)
{
    switch (unit) {
    case SizeUnit::Auto:
        for (int index = 4; index > 0; --index) {
            if (n >= units[index].size)
                return index;
        }
        return 0;
    case SizeUnit::Kilo:
    case SizeUnit::Mega:
    case SizeUnit::Giga:
    case SizeUnit::Tera:
        return int(unit);
    }
    return 0; // not a unit: plain bytes or bits
}

// None for plain amounts, one for kilo; from mega on two digits for small
// amounts of the unit, one from ten, none from a hundred.
int automaticPrecision(int index, qint64 n)
{
    if (index < 2)
        return index;
    const qint64 size = units[index].size;
    if (n > 100 * size)
        return 0;
    if (n > 10 * size)
        return 1;
    return 2;
}

// |v| truncated to a whole number. Amounts near the 64-bit limit round up to
// 2^63 in single precision, which no 64-bit integer holds (converting it would
// be undefined); they count as the largest amount.
qint64 truncatedMagnitude(float v)
{
    constexpr float limit = 9223372036854775808.0f; // 2^63
    const float magnitude = std::fabs(v);
    return magnitude < limit ? qint64(magnitude) : std::numeric_limits<qint64>::max();
}

} // namespace

QString formatDataSize(qint64 value, SizeUnit unit, bool bytes, int precision)
{
    // Single precision on purpose: the texts are rounded to at most two digits.
    float v = float(value);
    if (!bytes)
        v *= 8;
    const qint64 n = truncatedMagnitude(v);

    const int index = unitIndex(unit, n);
    if (index > 0)
        v /= float(units[index].size);
    if (precision < 0)
        precision = automaticPrecision(index, n);
    const Unit &chosen = units[index];
    return QStringLiteral("%L1 %2")
            .arg(double(v), 0, 'f', precision)
            .arg(QLatin1String(bytes ? chosen.byteText : chosen.bitText));
}
