// printf-style text of one number, sized to fit: values loaded from files can be anything (1e300
// prints 300 digits), so nothing here has a fixed-size buffer; and the cutting of such a text at
// its decimal point, as the level labels and spin positions do.
#pragma once

#include <cstdio>
#include <string>

namespace kova {

// format is one of the program's fixed literals with exactly one double conversion.
inline std::string formatNumber(const char* format, double value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char small[64];
    int length = std::snprintf(small, sizeof small, format, value);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, value);
#pragma GCC diagnostic pop
    return text;
}

// A formatted number cut at its point: the text before the first "." and after the last "." (the
// whole text for both when there is none, as for "nan").
struct PointParts {
    std::string integer, fraction;
};
inline PointParts splitAtPoint(const std::string& text) {
    const std::size_t first = text.find('.');
    const std::size_t last = text.rfind('.');
    return {first == std::string::npos ? text : text.substr(0, first),
            last == std::string::npos ? text : text.substr(last + 1)};
}

}  // namespace kova
