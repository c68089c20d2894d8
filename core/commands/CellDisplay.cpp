#include "core/commands/CellDisplay.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "core/state/DefaultPattern.h"
#include "core/commands/FormattedText.h"
#include "core/publish/Weights.h"

namespace kova {

namespace {
std::string setValueText(double code) { return formatNumber("%1.2f", code - CellCode::setBase); }

std::string setPreviewText(const EnhancementState& s, double code) {
    const double value = code - CellCode::setBase;
    if (!s.smoothedMode) return formatNumber("%1.2f", value);
    if (s.symbolicDisplay) return formatNumber("%1.2f*", value);
    const double smoothed = value * s.levelL + 1.0;
    return smoothed < 0.0 ? "0.0" : formatNumber("%1.2f", smoothed);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whole text a plain decimal number: blanks, sign, digits with an optional point, optional
// exponent, nothing after. strtod alone would also take "nan", "inf" and hex forms.
bool isDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t& at) {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        return at - start;
    };
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissaDigits = digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissaDigits += digitsFrom(i);
    }
    if (mantissaDigits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digitsFrom(i) == 0) return false;
    }
    return i == text.size();
}

// The point is always '.', whatever locale the toolkit has set.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
}  // namespace

std::optional<CellView> cellView(const EnhancementState& s, double code, int u, int v) {
    const bool symbolic = s.symbolicDisplay;
    if (code == CellCode::unchanged) {
        if (symbolic) return CellView{CellRadio::one, "1", std::nullopt};
        const bool zeroed = s.zeroUnmodified && !lowFrequencyMask(u, v);
        return CellView{CellRadio::one, zeroed ? "0" : "1.0", std::nullopt};
    }
    // L and L*A show the weight as published, computed once (a compiler may order the product's
    // operands differently in two places, and with NaN that decides the sign printed).
    if (code == CellCode::level)
        return CellView{CellRadio::level, symbolic ? "L" : formatNumber("%1.1f", cellWeight(s, code, u, v)),
                        std::nullopt};
    if (code == CellCode::levelFactor)
        return CellView{CellRadio::levelFactor, symbolic ? "LA" : formatNumber("%1.1f", cellWeight(s, code, u, v)),
                        std::nullopt};
    if (CellCode::isSet(code)) return CellView{CellRadio::set, setPreviewText(s, code), setValueText(code)};
    return std::nullopt;  // matches no rule (NaN, 2.0000001, 4.0, ...)
}

double setCodeFromText(std::string_view text) {
    constexpr double kNotANumberCode = CellCode::setBase + 1.0;  // a set value of 1
    if (!isDecimalNumber(text)) return kNotANumberCode;
    const std::string terminated(text);
    char* end = nullptr;
    const locale_t locale = cLocale();
    double value = locale ? strtod_l(terminated.c_str(), &end, locale) : std::strtod(terminated.c_str(), &end);
    if (end != terminated.c_str() + terminated.size() || std::isnan(value)) return kNotANumberCode;
    if (value > 50.0) value = 50.0;
    if (value < 0.0) value = 0.0;
    return value + CellCode::setBase;
}

}  // namespace kova
