#include "motion/motion_vector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvane::motion {
namespace {

void append_number(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc{}) {
        out += "0";
        return;
    }
    out.append(buffer, result.ptr);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The power of ten of the first non-zero digit of a piece that passed the grammar of
// parse_decimal_real ("1e999": 999, "0.05e-400": -402); the exponent saturates far beyond any
// double. Only its sign is used, for numbers that from_chars finds out of range, so a piece
// without a non-zero digit (which is always in range) never gets here.
long long decimal_magnitude(std::string_view piece) {
    long long leading = 0;  // power of ten of the first non-zero digit, before the exponent
    bool seen_point = false;
    bool found = false;
    long long int_digits = 0;
    long long zeros_after_point = 0;
    size_t i = 0;
    for (; i < piece.size() && piece[i] != 'e' && piece[i] != 'E'; ++i) {
        const char c = piece[i];
        if (c == '.') {
            seen_point = true;
        } else if (is_digit(c)) {
            if (!seen_point) {
                if (found || c != '0') {
                    found = true;
                    ++int_digits;
                }
            } else if (!found) {
                if (c == '0') {
                    ++zeros_after_point;
                } else {
                    found = true;
                    leading = -(zeros_after_point + 1);
                }
            }
        }
    }
    if (int_digits > 0) {
        leading = int_digits - 1;
    }
    long long exponent = 0;
    if (i < piece.size()) {
        ++i;
        bool exp_negative = false;
        if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
            exp_negative = piece[i] == '-';
            ++i;
        }
        for (; i < piece.size(); ++i) {
            exponent = std::min<long long>(exponent * 10 + (piece[i] - '0'), 1'000'000'000'000LL);
        }
        exponent = exp_negative ? -exponent : exponent;
    }
    return leading + exponent;
}

}  // namespace

std::string to_vector_text(const MotionVector& v) {
    std::string out = "[";
    out += std::to_string(v.bbox_on);
    out += ' ';
    out += std::to_string(v.position);
    out += ' ';
    out += std::to_string(v.knee_in);
    out += ' ';
    out += std::to_string(v.hand_in);
    out += ' ';
    append_number(out, v.hand_x);
    out += ' ';
    append_number(out, v.hand_y);
    out += ']';
    return out;
}

// decimal := [+-]? (digits ('.' digits?)? | '.' digits) ([eE] [+-]? digits)?
bool parse_decimal_real(std::string_view piece, double& value) {
    size_t i = 0;
    const size_t n = piece.size();
    if (i < n && (piece[i] == '+' || piece[i] == '-')) {
        ++i;
    }
    size_t int_digits = 0;
    while (i < n && is_digit(piece[i])) {
        ++i;
        ++int_digits;
    }
    size_t frac_digits = 0;
    if (i < n && piece[i] == '.') {
        ++i;
        while (i < n && is_digit(piece[i])) {
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits == 0 && frac_digits == 0) {
        return false;
    }
    if (i < n && (piece[i] == 'e' || piece[i] == 'E')) {
        ++i;
        if (i < n && (piece[i] == '+' || piece[i] == '-')) {
            ++i;
        }
        size_t exp_digits = 0;
        while (i < n && is_digit(piece[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) {
            return false;
        }
    }
    if (i != n) {
        return false;
    }
    // The grammar above fixes every character, so from_chars only does the conversion, and
    // does it the same way whatever C locale the GUI toolkit has set (unlike strtod).
    const char* first = piece.data();
    const char* last = piece.data() + piece.size();
    const bool negative = *first == '-';
    if (*first == '+') {
        ++first;
    }
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
        // A number beyond a double's range is still a number: it reads as the infinity or the
        // zero that the C library's strtod gives for it, sign included.
        value = decimal_magnitude(piece) >= 0 ? HUGE_VAL : 0.0;
        value = negative ? -value : value;
        return true;
    }
    if (result.ec != std::errc{} || result.ptr != last) {
        return false;
    }
    return true;
}

std::optional<std::vector<double>> parse_vector_numbers(std::string_view text, std::string* why) {
    auto fail = [why](std::string reason) -> std::optional<std::vector<double>> {
        if (why) {
            *why = std::move(reason);
        }
        return std::nullopt;
    };
    // Strip any number of brackets at both ends (only brackets: whitespace between them stays).
    size_t begin = 0;
    size_t end = text.size();
    auto is_bracket = [](char c) { return c == '[' || c == ']'; };
    while (begin < end && is_bracket(text[begin])) {
        ++begin;
    }
    while (end > begin && is_bracket(text[end - 1])) {
        --end;
    }
    std::vector<double> numbers;
    size_t i = begin;
    while (i < end) {
        while (i < end && is_space(text[i])) {
            ++i;
        }
        size_t j = i;
        while (j < end && !is_space(text[j])) {
            ++j;
        }
        if (j > i) {
            double value = 0;
            const std::string_view piece = text.substr(i, j - i);
            if (!parse_decimal_real(piece, value)) {
                return fail("not a decimal number: \"" + std::string(piece) + "\"");
            }
            numbers.push_back(value);
        }
        i = j;
    }
    if (numbers.empty()) {
        return fail("no numbers between the brackets");
    }
    return numbers;
}

}  // namespace quorvane::motion
