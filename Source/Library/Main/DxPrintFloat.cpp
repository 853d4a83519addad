// Floating-point conversions of the print engine. The digits are those of the
// exact binary value: the double is expanded into an exact decimal string
// with a small big-number, then cut, and the cut rounds up only when the rest
// is more than half a unit (exact halves round down).
#include <cmath>
#include <cstring>

#include "DxPrint.h"
#include "DxPrintInternal.h"

namespace GameLib::PrintDetail {

namespace {

// Bounded ASCII text.
struct Text {
  // The memory belongs to the caller and no terminator is written, so length alone marks the end
  // of the text.
  char* data;
  std::size_t capacity;
  std::size_t length = 0;
  void Push(char c) {
    // Characters past capacity are dropped silently; length then stays at capacity.
    if (length < capacity) data[length++] = c;
  }
  void Push(const char* s) {
    while (*s) Push(*s++);
  }
  void Repeat(char c, std::int64_t n) {
    for (; n > 0 && length < capacity; --n) data[length++] = c;
  }
};

// The exact decimal value 0.d1 d2 ... dn * 10^point; count 0 means zero.
// Trailing zero digits are never kept.
struct ExactDecimal {
  // The longest exact expansion of a double has 767 significant digits, so every value fits.
  char digits[880];
  int count = 0;
  int point = 0;

  // Any index outside the stored digits reads as '0'. This supplies both the zeros between the
  // point and the first digit of a small value and the padding after the last digit.
  char DigitAt(std::int64_t index) const {
    return index >= 0 && index < count ? digits[index] : '0';
  }
};

constexpr std::uint32_t kLimbBase = 1000000000u;  // nine decimal digits a limb

struct BigDecimalInteger {
  // 767 digits need 86 limbs.
  std::uint32_t limbs[100];  // least significant first, base 10^9
  int size = 0;

  void MultiplySmall(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      // A limb below 10^9 times a 32-bit factor plus the carry always fits in 64 bits.
      const std::uint64_t v = static_cast<std::uint64_t>(limbs[i]) * factor + carry;
      limbs[i] = static_cast<std::uint32_t>(v % kLimbBase);
      carry = v / kLimbBase;
    }
    // The carry can need more than one new limb, because a factor such as 5^13 is itself larger
    // than the base.
    while (carry != 0) {
      limbs[size++] = static_cast<std::uint32_t>(carry % kLimbBase);
      carry /= kLimbBase;
    }
  }
};

// Splits the double into an integer mantissa and a power of two, turns that into one big integer
// and reads off its decimal digits. The sign bit is ignored, and infinities and NaNs must be
// handled before the call. For 0.75 the mantissa reduces to 3 with exponent -2, 3 * 5^2 gives 75
// with two fraction digits, and the result is digits "75" with point 0.
void ExpandExact(double magnitude, ExactDecimal& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;
  if (exponentField == 0) {
    if (mantissa == 0) {
      out.count = 0;
      out.point = 0;
      return;
    }
    // Denormals have no implicit leading bit, and their mantissa counts units of 2^-1074.
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits, since the mantissa is taken as an
    // integer.
    exponent = exponentField - 1075;
  }
  // An odd mantissa keeps the number of multiplications and fraction digits minimal. The loop ends
  // because zero has already returned.
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++exponent;
  }
  BigDecimalInteger n;
  while (mantissa != 0) {
    n.limbs[n.size++] = static_cast<std::uint32_t>(mantissa % kLimbBase);
    mantissa /= kLimbBase;
  }
  int fractionDigits = 0;
  if (exponent >= 0) {
    int left = exponent;
    for (; left >= 29; left -= 29) n.MultiplySmall(1u << 29);
    if (left > 0) n.MultiplySmall(1u << left);
  } else {
    // m * 2^-k = m * 5^k / 10^k
    fractionDigits = -exponent;
    int left = fractionDigits;
    // 5^13 is the largest power of five that fits in 32 bits.
    for (; left >= 13; left -= 13) n.MultiplySmall(1220703125u);  // 5^13
    std::uint32_t rest = 1;
    for (; left > 0; --left) rest *= 5;
    if (rest != 1) n.MultiplySmall(rest);
  }
  int count = 0;
  char limbText[9];
  for (int i = n.size - 1; i >= 0; --i) {
    std::uint32_t v = n.limbs[i];
    for (int j = 8; j >= 0; --j) {
      limbText[j] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    int start = 0;
    // Only the top limb loses its leading zeros; the zeros of lower limbs are real digits inside
    // the number.
    if (i == n.size - 1) {
      while (start < 8 && limbText[start] == '0') ++start;
    }
    for (int j = start; j < 9; ++j) out.digits[count++] = limbText[j];
  }
  // The point has to be fixed before trailing zeros are stripped: 100 gives count 3 and point 3,
  // then keeps the single digit '1'.
  out.point = count - fractionDigits;
  while (count > 0 && out.digits[count - 1] == '0') --count;
  out.count = count;
}

// Keeps the first `keep` significant digits; one unit is added when the rest
// is more than half a unit. A carry out of the first digit raises point.
void RoundToDigits(ExactDecimal& d, std::int64_t keep) {
  // Nothing needs cutting here; DigitAt supplies the missing zeros later.
  if (d.count == 0 || keep >= d.count) return;
  // A negative keep means that even the first digit lies below half of the last printed place, so
  // the value becomes zero.
  if (keep < 0) {
    d.count = 0;
    d.point = 0;
    return;
  }
  const int k = static_cast<int>(keep);
  // Trailing zeros are stripped, so any digit after position k is non-zero.
  const bool up = d.digits[k] > '5' || (d.digits[k] == '5' && k + 1 < d.count);
  d.count = k;
  if (up) {
    // Nines that overflow become zeros and are dropped with the count, which keeps the rule of no
    // trailing zeros. With keep 1, 9.75 finds only a nine, so the digits become "1" and point goes
    // from 1 to 2, which is 10. With keep 0 the loop finds no digit at all and takes the same
    // path, so 0.75 becomes 1.
    int i = k - 1;
    while (i >= 0 && d.digits[i] == '9') --i;
    if (i < 0) {
      d.digits[0] = '1';
      d.count = 1;
      ++d.point;
    } else {
      ++d.digits[i];
      d.count = i + 1;
    }
  } else {
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  }
  // The cut may leave no digits, as for 0.5 with keep 0; the value must then look like any other
  // zero.
  if (d.count == 0) d.point = 0;
}

void PushExponent(Text& t, char letter, int exponent, int minDigits) {
  t.Push(letter);
  t.Push(exponent < 0 ? '-' : '+');
  unsigned magnitude = exponent < 0 ? static_cast<unsigned>(-exponent) : static_cast<unsigned>(exponent);
  char digits[12];
  int n = 0;
  // The loop runs at least once, so an exponent of 0 still yields a digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = n; i < minDigits; ++i) t.Push('0');
  while (n > 0) t.Push(digits[--n]);
}

// Integer digits, then the point and `fraction` digits.
void PushFixedDigits(Text& t, const ExactDecimal& d, std::int64_t fraction, bool forcePoint) {
  if (d.count == 0 || d.point <= 0) {
    t.Push('0');
  } else {
    for (int i = 0; i < d.point; ++i) t.Push(d.DigitAt(i));
  }
  if (fraction > 0 || forcePoint) t.Push('.');
  // For values below 0.1 point is negative and DigitAt returns the leading zeros: 0.0625 has
  // digits "625" and point -1, so the fraction reads 0, 6, 2, 5.
  const std::int64_t first = d.count == 0 ? 0 : d.point;
  for (std::int64_t j = 0; j < fraction && t.length < t.capacity; ++j) t.Push(d.count == 0 ? '0' : d.DigitAt(first + j));
}

void Char_FormatFloatFixed(Text& t, double x, std::int64_t precision, bool hash) {
  ExactDecimal d;
  ExpandExact(x, d);
  // Keep counts from the first significant digit, so the digits before the point are added to the
  // precision. For 0.0625 at precision 2 this is -1 + 2 = 1, which leaves "6" and prints 0.06.
  RoundToDigits(d, static_cast<std::int64_t>(d.point) + precision);
  PushFixedDigits(t, d, precision, hash);
}

void Char_FormatFloatExp(Text& t, double x, std::int64_t precision, bool hash, char letter) {
  ExactDecimal d;
  ExpandExact(x, d);
  RoundToDigits(d, precision + 1);
  // The stored form is 0.d1d2..., while the printed one has a digit before the point, hence one
  // less.
  const int exponent = d.count == 0 ? 0 : d.point - 1;
  t.Push(d.count == 0 ? '0' : d.digits[0]);
  if (precision > 0 || hash) t.Push('.');
  for (std::int64_t j = 1; j <= precision && t.length < t.capacity; ++j) t.Push(d.DigitAt(j));
  PushExponent(t, letter, exponent, 3);
}

// Takes the raw precision, because absent (negative) means 6 and 0 means 1 here. Rounding comes
// before the choice of style, since a carry can change the exponent: 999999.75 at six digits
// rounds to 1000000, whose exponent 6 is no longer below p, so it prints as 1e+006.
void Char_FormatFloatGeneral(Text& t, double x, std::int64_t precision, bool hash, char letter) {
  const std::int64_t p = precision < 0 ? 6 : (precision == 0 ? 1 : precision);
  ExactDecimal d;
  ExpandExact(x, d);
  RoundToDigits(d, p);
  const std::int64_t exponent = d.count == 0 ? 0 : d.point - 1;
  if (exponent < -4 || exponent >= p) {
    t.Push(d.count == 0 ? '0' : d.digits[0]);
    if (hash) {
      t.Push('.');
      for (std::int64_t j = 1; j < p && t.length < t.capacity; ++j) t.Push(d.DigitAt(j));
    } else if (d.count > 1) {
      t.Push('.');
      for (int j = 1; j < d.count; ++j) t.Push(d.digits[j]);
    }
    PushExponent(t, letter, static_cast<int>(exponent), 3);
    return;
  }
  // Leaves p significant digits in total; an exponent of -4 gives p + 3 places after the point.
  std::int64_t fraction = p - exponent - 1;
  if (!hash) {
    // Trailing zero digits are left off.
    std::int64_t needed = static_cast<std::int64_t>(d.count) - d.point;
    if (d.count == 0 || needed < 0) needed = 0;
    if (fraction > needed) fraction = needed;
  }
  PushFixedDigits(t, d, fraction, hash);
}

// Works on the bits directly: the fraction field already is 13 hex digits, so only a precision
// below 13 needs rounding, and again exact halves go down.
void Char_FormatFloatHex(Text& t, double x, std::int64_t precision, bool hash, bool upper) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = 0;
  int lead = 1;
  if (exponentField == 0 && mantissa == 0) {
    lead = 0;
  } else if (exponentField == 0) {
    exponent = -1022;
    // Normalises a denormal so that its leading digit is 1 as well; the smallest one shifts 52
    // times and ends at exponent -1074.
    while ((mantissa & (std::uint64_t{1} << 52)) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    // The leading 1 is printed from lead, so it must not stay among the fraction bits.
    mantissa &= (std::uint64_t{1} << 52) - 1;
  } else {
    exponent = exponentField - 1023;
  }
  // mantissa now holds the 52 fraction bits: 13 hex digits.
  std::uint64_t fraction = mantissa;
  int shownDigits = 13;
  if (precision < 13) {
    const int dropBits = static_cast<int>(13 - precision) * 4;
    const std::uint64_t rest = fraction & ((std::uint64_t{1} << dropBits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropBits - 1);
    fraction >>= dropBits;
    shownDigits = static_cast<int>(precision);
    if (rest > half) {
      ++fraction;
      // Any bit above the shown digits is a carry. At precision 0 no digits are shown, so 1.75
      // rounds to fraction 1, carries, and prints as 0x1p+1.
      if ((fraction >> (shownDigits * 4)) != 0) {
        // Carry into the leading digit: 2.0 becomes 1.0 times two.
        fraction = 0;
        if (lead == 0) lead = 1;
        else ++exponent;
      }
    }
  }
  const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  t.Push("0x");
  t.Push(static_cast<char>('0' + lead));
  if (precision > 0 || hash) t.Push('.');
  for (int i = shownDigits - 1; i >= 0; --i) t.Push(digitSet[(fraction >> (i * 4)) & 0xF]);
  if (precision > 13) t.Repeat('0', precision - 13);
  PushExponent(t, upper ? 'P' : 'p', exponent, 1);
}

// The partial texts of infinities and NaNs for a precision of 0, 1, 2, 3, 4
// and 5 or more.
const char* SpecialRow(bool nan, std::int64_t precision, bool hash) {
  static const char* const kNan[] = {"1", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfinity[] = {"1", "1.$", "1.#J", "1.#IO", "1.#INF", "1.#INF"};
  if (precision <= 0) return hash ? "1." : "1";
  const int index = precision >= 5 ? 5 : static_cast<int>(precision);
  return nan ? kNan[index] : kInfinity[index];
}

// The row, then '0's up to `precision` characters after the point.
void PushSpecialFilled(Text& t, bool nan, std::int64_t precision, bool hash) {
  const char* row = SpecialRow(nan, precision, hash);
  t.Push(row);
  // Subtracts the "1." in front. At precision 8 "1.#QNAN" has 5 characters after the point and
  // gets three zeros. At precision 0 the row may lack the point, which is why that case is
  // excluded below.
  const std::int64_t afterPoint = static_cast<std::int64_t>(std::strlen(row)) - 2;
  if (precision > 0 && afterPoint < precision) t.Repeat('0', precision - afterPoint);
}

void Char_FormatSpecialFloat(Text& t, bool nan, std::int64_t precision, bool hash) {
  PushSpecialFilled(t, nan, precision, hash);
}

void Char_FormatSpecialFloatExp(Text& t, bool nan, std::int64_t precision, bool hash, char letter) {
  PushSpecialFilled(t, nan, precision, hash);
  t.Push(letter);
  t.Push("+000");
}

void Char_FormatSpecialFloatHex(Text& t, bool nan, std::int64_t precision, bool hash, bool upper) {
  t.Push("0x");
  PushSpecialFilled(t, nan, precision, hash);
  t.Push(upper ? 'P' : 'p');
  t.Push("+0");
}

}  // namespace

// Settles sign and class first, then hands the magnitude to the writer for the letter. Width,
// minus and zero in spec are not applied here.
std::size_t Char_FormatFloat(double value, const FloatSpec& spec, char* buffer, std::size_t capacity,
                             char* sign) {
  Text t{buffer, capacity};
  const int cls = FpClassDouble(value);
  const bool nan = cls == FpClass_SignalingNaN || cls == FpClass_QuietNaN;
  const bool infinity = cls == FpClass_PositiveInfinity || cls == FpClass_NegativeInfinity;
  bool negative;
  // The sign bit of a NaN is ignored, though plus and space still apply to it. For finite values
  // signbit also catches negative zero, and a value that rounds to zero keeps its '-'.
  if (nan) negative = false;
  else if (infinity) negative = cls == FpClass_NegativeInfinity;
  else negative = std::signbit(value);
  const double magnitude = negative ? -value : value;

  if (negative) *sign = '-';
  else if (spec.plus) *sign = '+';
  else if (spec.space) *sign = ' ';
  else *sign = 0;

  // The default of 6 also holds for the hex letters.
  const std::int64_t precision = spec.precision < 0 ? 6 : spec.precision;
  const char letter = spec.letter;
  const bool upper = letter == 'E' || letter == 'G' || letter == 'A';
  if (nan || infinity) {
    switch (letter) {
      case 'e':
      case 'E':
        Char_FormatSpecialFloatExp(t, nan, precision, spec.hash, letter);
        break;
      case 'g':
      case 'G': {
        // Precision counts significant digits here, so one is taken off for the leading "1";
        // without a precision the full text appears. No zeros are filled in.
        const std::int64_t rowPrecision = spec.precision < 0 ? 5 : (spec.precision == 0 ? 0 : spec.precision - 1);
        t.Push(SpecialRow(nan, rowPrecision, spec.hash));
        break;
      }
      case 'a':
      case 'A':
        Char_FormatSpecialFloatHex(t, nan, precision, spec.hash, upper);
        break;
      default:
        Char_FormatSpecialFloat(t, nan, precision, spec.hash);
        break;
    }
    return t.length;
  }
  switch (letter) {
    case 'e':
    case 'E':
      Char_FormatFloatExp(t, magnitude, precision, spec.hash, letter);
      break;
    case 'g':
    case 'G':
      // Passes the unadjusted precision, since the callee resolves absent and 0 itself.
      Char_FormatFloatGeneral(t, magnitude, spec.precision, spec.hash, upper ? 'E' : 'e');
      break;
    case 'a':
    case 'A':
      Char_FormatFloatHex(t, magnitude, precision, spec.hash, upper);
      break;
    default:
      Char_FormatFloatFixed(t, magnitude, precision, spec.hash);
      break;
  }
  return t.length;
}

}  // namespace GameLib::PrintDetail
