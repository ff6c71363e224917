#include "sheetvalues.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qx {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

// A run of digits no longer than a date's part, as a number.
int SmallNumber(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// The currency signs a spreadsheet takes before or after a number.
constexpr std::array<std::string_view, 4> kCurrencies = {"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"};

bool DropCurrency(std::string_view& text, bool front) {
    for (std::string_view sign : kCurrencies) {
        if (front ? text.starts_with(sign) : text.ends_with(sign)) {
            front ? text.remove_prefix(sign.size()) : text.remove_suffix(sign.size());
            return true;
        }
    }
    return false;
}

// Digits with thousands in groups of three after a comma, or a decimal
// comma; a decimal point; an exponent. The digits as strtod reads them.
bool ReadDecimal(std::string_view text, std::string& plain) {
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < text.size() && IsDigit(text[at]))
        plain += text[at++], digits++;
    // Thousands: 1,000 and 12,345,678; any other comma is a decimal comma.
    bool grouped = false;
    while (digits >= 1 && digits <= 3 && at + 4 <= text.size() && text[at] == ',' &&
           AllDigits(text.substr(at + 1, 3)) && (at + 4 == text.size() || !IsDigit(text[at + 4]))) {
        plain.append(text.substr(at + 1, 3));
        at += 4;
        grouped = true;
    }
    std::size_t fraction = 0;
    if (at < text.size() && (text[at] == '.' || (text[at] == ',' && !grouped))) {
        plain += '.';
        at++;
        while (at < text.size() && IsDigit(text[at]))
            plain += text[at++], fraction++;
    }
    if (digits == 0 && fraction == 0)
        return false;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        plain += 'e';
        at++;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            plain += text[at++];
        std::size_t exponent = 0;
        while (at < text.size() && IsDigit(text[at]))
            plain += text[at++], exponent++;
        if (exponent == 0)
            return false;
    }
    return at == text.size();
}

std::optional<double> NumberOf(std::string_view text) {
    bool negative = false;
    if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
        negative = true;
        text = text.substr(1, text.size() - 2);
    }
    const bool before = DropCurrency(text, true);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = negative != (text.front() == '-');
        text.remove_prefix(1);
    }
    if (!before)
        DropCurrency(text, true);
    const bool percent = text.ends_with('%');
    if (percent)
        text.remove_suffix(1);
    DropCurrency(text, false);
    std::string plain;
    if (!ReadDecimal(text, plain))
        return std::nullopt;
    double value = std::strtod(plain.c_str(), nullptr);
    if (percent)
        value /= 100;
    return negative ? -value : value;
}

// A whole number, a space and a fraction: 1 1/2.
std::optional<double> FractionOf(std::string_view text) {
    const std::size_t space = text.find(' ');
    const std::size_t slash = text.find('/');
    if (space == std::string_view::npos || slash == std::string_view::npos || slash < space)
        return std::nullopt;
    const std::string_view whole = text.substr(0, space), over = text.substr(space + 1, slash - space - 1),
                           under = text.substr(slash + 1);
    if (!AllDigits(whole) || !AllDigits(over) || !AllDigits(under) || whole.size() > 9 || over.size() > 9 ||
        under.size() > 9 || SmallNumber(under) == 0)
        return std::nullopt;
    return SmallNumber(whole) + static_cast<double>(SmallNumber(over)) / SmallNumber(under);
}

// The month of an English month's name or its first three letters (and
// SEPT), from 1; 0 for none.
int MonthOf(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE",
        "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    for (std::size_t m = 0; m < kMonths.size(); m++) {
        if (SameLetters(word, kMonths[m]) || SameLetters(word, kMonths[m].substr(0, 3)))
            return static_cast<int>(m + 1);
    }
    return SameLetters(word, "SEPT") ? 9 : 0;
}

struct MonthDay {
    int month, day;
};

bool IsMonthDay(int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Month, day and year as numbers between one separator.
std::optional<MonthDay> NumericDate(std::string_view text) {
    for (char sep : {'/', '-', '.'}) {
        std::vector<std::string_view> parts;
        std::size_t at = 0;
        for (;;) {
            const std::size_t next = text.find(sep, at);
            parts.push_back(text.substr(at, next - at));
            if (next == std::string_view::npos)
                break;
            at = next + 1;
        }
        if (parts.size() < 2 || parts.size() > 3)
            continue;
        bool digits = true;
        for (std::string_view part : parts)
            digits = digits && AllDigits(part) && part.size() <= 4;
        if (!digits)
            continue;
        // Two parts between dots are a decimal number.
        if (sep == '.' && parts.size() == 2)
            continue;
        MonthDay date{};
        if (parts.size() == 3 && parts[0].size() == 4)
            date = {SmallNumber(parts[1]), SmallNumber(parts[2])};  // Y-M-D
        else if (sep == '.')
            date = {SmallNumber(parts[1]), SmallNumber(parts[0])};  // D.M.Y
        else if (parts.size() == 2 && SmallNumber(parts[1]) > 31)
            date = {SmallNumber(parts[0]), 1};  // M/YYYY: the month's first day
        else
            date = {SmallNumber(parts[0]), SmallNumber(parts[1])};  // M/D, M/D/Y
        if (parts.size() == 3 && parts[0].size() != 4 && parts[2].size() == 3)
            continue;
        if (IsMonthDay(date.month, date.day))
            return date;
    }
    return std::nullopt;
}

// A date with the month's name: its words and numbers, between spaces,
// dashes, slashes, dots and commas, or none (MAR1).
std::optional<MonthDay> NamedDate(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '-' || c == '/' || c == '.' || c == ',') {
            at++;
            continue;
        }
        const std::size_t from = at;
        const bool letters = IsLetter(c);
        if (!letters && !IsDigit(c))
            return std::nullopt;
        while (at < text.size() && (letters ? IsLetter(text[at]) : IsDigit(text[at])))
            at++;
        words.push_back(text.substr(from, at - from));
    }
    if (words.size() < 2 || words.size() > 3)
        return std::nullopt;
    int month = 0;
    std::vector<std::string_view> numbers;
    for (std::string_view word : words) {
        if (IsLetter(word[0])) {
            if (month != 0 || (month = MonthOf(word)) == 0)
                return std::nullopt;
        } else {
            if (word.size() > 4)
                return std::nullopt;
            numbers.push_back(word);
        }
    }
    if (month == 0)
        return std::nullopt;
    const int first = SmallNumber(numbers[0]);
    // MAR-93: a month and a year, its first day.
    if (numbers.size() == 1 && (first > 31 || numbers[0].size() > 2))
        return MonthDay{month, 1};
    if (!IsMonthDay(month, first))
        return std::nullopt;
    return MonthDay{month, first};
}

// H:MM or H:MM:SS, with AM or PM: the seconds of the day.
std::optional<long> TimeOf(std::string_view text) {
    int half = 0;  // 1 AM, 2 PM
    for (std::string_view mark : {"AM", "PM"}) {
        if (text.size() > 2 && SameLetters(text.substr(text.size() - 2), mark)) {
            half = mark == "AM" ? 1 : 2;
            text = Trim(text.substr(0, text.size() - 2));
        }
    }
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = text.find(':', at);
        parts.push_back(text.substr(at, next - at));
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    for (std::size_t i = 0; i < parts.size(); i++) {
        if (!AllDigits(parts[i]) || parts[i].size() > 2 || (i > 0 && parts[i].size() != 2))
            return std::nullopt;
    }
    int hour = SmallNumber(parts[0]);
    const int minute = SmallNumber(parts[1]), second = parts.size() == 3 ? SmallNumber(parts[2]) : 0;
    if (minute > 59 || second > 59 || hour > (half ? 12 : 23) || (half && hour == 0))
        return std::nullopt;
    if (half)
        hour = hour % 12 + (half == 2 ? 12 : 0);
    return hour * 3600L + minute * 60L + second;
}

// Whether text could be a value at all, told in one look at its bytes, as
// most names are not: a value holds one run of letters at most (a month, an
// exponent, AM or PM, TRUE), and besides them only digits, spaces, the
// signs of numbers, dates and times, and the bytes of the currency signs.
bool MayBeValue(std::string_view text) {
    std::size_t runs = 0;
    bool in_letters = false;
    for (char c : text) {
        const bool letter = IsLetter(c);
        if (letter && !in_letters)
            runs++;
        in_letters = letter;
        if (letter || IsDigit(c) || std::string_view(" .,/-:+()%$").find(c) != std::string_view::npos)
            continue;
        const auto b = static_cast<unsigned char>(c);
        if (b != 0xC2 && b != 0xE2 && b != 0x82 && b != 0xA3 && b != 0xA5 && b != 0xAC)
            return false;
    }
    return runs <= 1;
}

}  // namespace

std::optional<std::string> SheetKey(std::string_view text) {
    text = Trim(text);
    if (text.empty() || !MayBeValue(text))
        return std::nullopt;
    if (SameLetters(text, "TRUE") || SameLetters(text, "FALSE"))
        return "b:" + std::string(Upper(text[0]) == 'T' ? "TRUE" : "FALSE");
    std::optional<double> number = NumberOf(text);
    if (!number)
        number = FractionOf(text);
    if (number) {
        char key[40];
        std::snprintf(key, sizeof key, "n:%.10g", *number == 0 ? 0.0 : *number);
        return key;
    }
    if (const std::optional<long> seconds = TimeOf(text))
        return "t:" + std::to_string(*seconds);
    std::optional<MonthDay> date = NumericDate(text);
    if (!date)
        date = NamedDate(text);
    if (date)
        return "d:" + std::to_string(date->month) + "/" + std::to_string(date->day);
    return std::nullopt;
}

bool SheetConverts(std::string_view text) {
    return (!text.empty() && (text.front() == ' ' || text.back() == ' ')) || SheetKey(text).has_value();
}

}  // namespace qx
