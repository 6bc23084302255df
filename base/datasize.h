#pragma once

#include <QString>

// The unit formatDataSize scales to; Auto picks the largest unit that the
// amount reaches.
enum class SizeUnit { Auto = 0, Kilo = 1, Mega = 2, Giga = 3, Tera = 4 };

// An amount of data as progress texts show it, "%L1 %2": the amount in the
// default locale and a 1024-based unit (B, KB, MB, GB, TB; with bytes false
// the amount is counted in bits: Bit, KBit, ...). precision is the number of
// digits after the decimal point; below 0 it follows the unit and the size
// (fewer digits for larger amounts).
QString formatDataSize(qint64 value, SizeUnit unit = SizeUnit::Auto, bool bytes = true,
                       int precision = -1);
