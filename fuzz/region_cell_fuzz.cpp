// The two kinds of typed numbers: the region fields ("x:", "y:", "Width:"), converted like strtoul
// of a 32-bit unsigned long and kept as the low 32 bits, and the "Set:" value of a cell editor,
// taken only when the whole text is a decimal number. Both are compared with the C library, and
// the region rule (which mode a change selects) with its plain reading.
//
// Input: a byte choosing the corner, the previous y, x and width (4 bytes each) and partialMode,
// then four texts: y, x, width and a "Set:" value.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "core/state/EnhancementState.h"
#include "core/commands/CellDisplay.h"
#include "fuzz/FuzzSupport.h"
#include "core/commands/RegionFields.h"

using namespace kova;

namespace {

// strtoul as on a platform whose unsigned long has 32 bits, built from the 64-bit one: a magnitude
// beyond 32 bits gives 4294967295 whatever the sign; otherwise a minus sign negates modulo 2^32.
int32_t strtoul32(const std::string& text) {
    const char* start = text.c_str();
    while (*start == ' ' || (*start >= '\t' && *start <= '\r')) ++start;
    const bool negative = *start == '-';
    errno = 0;
    const unsigned long long result = std::strtoull(text.c_str(), nullptr, 10);
    const unsigned long long magnitude = negative ? 0ull - result : result;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return -1;  // 4294967295
    return static_cast<int32_t>(static_cast<uint32_t>(result));
}

// The whole text is a plain decimal number: strtod takes all of it, and it is not one of the
// forms strtod accepts beyond decimals (hex, "inf", "nan").
bool isPlainDecimal(const std::string& text) {
    if (text.empty() || text.find_first_of("xXpPiInN") != std::string::npos) return false;
    if (std::strlen(text.c_str()) != text.size()) return false;  // a zero byte ends the number early
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

void checkSetCode(const std::string& text) {
    const double code = setCodeFromText(text);
    FUZZ_CHECK(!std::isnan(code));
    FUZZ_CHECK(code >= 5.0 && code <= 55.0);
    if (!isPlainDecimal(text)) {
        FUZZ_CHECK(code == 6.0);
        return;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    FUZZ_CHECK(code == (value > 50.0 ? 50.0 : value < 0.0 ? 0.0 : value) + 5.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    EnhancementState s;
    const int corner = input.ConsumeIntegralInRange(0, 3);
    s.splitY = input.ConsumeIntegral<int32_t>();
    s.splitX = input.ConsumeIntegral<int32_t>();
    s.ringWidth = input.ConsumeIntegral<int32_t>();
    s.partialMode = input.ConsumeIntegralInRange(0, 4);
    const std::string yText = input.ConsumeRandomLengthString(64);
    const std::string xText = input.ConsumeRandomLengthString(64);
    const std::string widthText = input.ConsumeRandomLengthString(64);
    const std::string valueText = input.ConsumeRemainingBytesAsString();

    for (const std::string* text : {&yText, &xText, &widthText, &valueText})
        FUZZ_CHECK(parseRegionField(*text) == strtoul32(*text));

    const int32_t oldY = s.splitY, oldX = s.splitX, oldWidth = s.ringWidth, oldMode = s.partialMode;
    const RegionRadio radio = applyRegionFields(s, yText, xText, widthText, corner);
    FUZZ_CHECK(s.splitY == strtoul32(yText) && s.splitX == strtoul32(xText) && s.ringWidth == strtoul32(widthText));
    const bool cornerChanged = s.splitY != oldY || s.splitX != oldX;
    const bool ringChanged = s.ringWidth != oldWidth;
    if (ringChanged) {
        FUZZ_CHECK(radio == RegionRadio::ring && s.partialMode == 4);
    } else if (cornerChanged) {
        FUZZ_CHECK(radio == RegionRadio::corner && s.partialMode == corner);
    } else {
        FUZZ_CHECK(radio == RegionRadio::unchanged && s.partialMode == oldMode);
    }

    checkSetCode(valueText);
    checkSetCode(yText);
    return 0;
}
