/*
 * Checks and cleans text in two independent ways. For JSON, a linear scan measures nesting before
 * the parser builds anything, and the result carries an outcome instead of an exception. For
 * messages, bytes are decoded to code points, filtered and shortened, then encoded again, so
 * lengths count code points and a cut cannot split a UTF-8 sequence.
 */
#include "platform/UntrustedText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ov::platform {

bool jsonNestingExceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // In "a\"]" the quote after the backslash is skipped, so the bracket still counts
                // as string content.
                ++i; // the escaped character never ends the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // The check follows the increment: with a limit of 2, "[[" passes and the third
            // bracket of "[[[" returns true at once.
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            // The depth is unsigned, so a stray closing bracket at depth 0 must not wrap it to a
            // huge value.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

JsonAnswer parseJsonAnswer(std::string_view body) {
    JsonAnswer answer;
    if (jsonNestingExceeds(body)) {
        answer.outcome = JsonAnswer::Outcome::tooDeep;
        return answer;
    }
    // The last argument turns exceptions off; a syntax error gives a discarded value, which the
    // next line maps to invalid.
    answer.value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    answer.outcome = answer.value.is_discarded() ? JsonAnswer::Outcome::invalid : JsonAnswer::Outcome::parsed;
    return answer;
}

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// The code points of the text; a byte that does not start a well-formed UTF-8 sequence
// becomes U+FFFD and decoding goes on with the next byte.
std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t point = 0;
        // Smallest code point that needs this length; a lower result is an overlong form.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, minimum = 0x10000;
        }
        // Length stays 0 for a continuation byte or a lead of 0xF8 and above. The size check keeps
        // the loop below from reading past the end.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // The bytes C0 AF decode to 0x2F, below the minimum of 0x80, and are refused. Surrogates
        // and values above 0x10FFFF are refused too.
        valid = valid && point >= minimum && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        if (!valid) {
            out.push_back(replacementCharacter);
            // Only one byte is skipped, so a valid character right after a broken sequence
            // survives: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(point);
        i += length;
    }
    return out;
}

// Expects a valid code point, as decodeUtf8 delivers. U+2026, for example, becomes E2 80 A6.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Blanks, control characters, line separators and the characters that change the direction
// of the text that follows: each run of them becomes one space.
bool isBlank(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// A "<" followed by anything else is ordinary text, so "3 < 5" and "3<5" keep it.
bool startsTag(char32_t next) {
    return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' || next == '!' || next == '?';
}

} // namespace

std::string plainTextExcerpt(std::string_view text, std::size_t maxCharacters) {
    const auto points = decodeUtf8(text);
    std::vector<char32_t> kept;
    kept.reserve(std::min(points.size(), maxCharacters + 1));
    bool pendingBlank = false;
    bool closeAhead = true; // false once no '>' is left: the search never runs twice over the rest
    // Collecting goes on until the limit is exceeded, which is how the code below tells a text
    // that just fits from one that must be cut.
    for (std::size_t i = 0; i < points.size() && kept.size() <= maxCharacters; ++i) {
        const char32_t c = points[i];
        if (c == '<' && closeAhead && i + 1 < points.size() && startsTag(points[i + 1])) {
            std::size_t close = i + 1;
            while (close < points.size() && points[close] != '>') ++close;
            // With no ">" left, this "<" and the later ones are kept as characters.
            closeAhead = close < points.size();
            if (closeAhead) {
                // A tag separates words as a blank does ("a<br>b" reads "a b").
                i = close;
                pendingBlank = true;
                continue;
            }
        }
        if (isBlank(c)) {
            pendingBlank = true;
            continue;
        }
        // A blank is written only when a visible character follows, which trims both ends and
        // folds runs into one space.
        if (pendingBlank && !kept.empty()) kept.push_back(' ');
        pendingBlank = false;
        kept.push_back(c);
    }
    if (kept.size() > maxCharacters) {
        // Leaves room for the ellipsis: "hello world" with a limit of 5 becomes "hell…". Spaces at
        // the cut are dropped first, so "a bcd" with a limit of 3 gives "a…".
        kept.resize(maxCharacters > 0 ? maxCharacters - 1 : 0);
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
        if (maxCharacters > 0) kept.push_back(U'\u2026');
    }
    std::string out;
    out.reserve(kept.size());
    for (char32_t c : kept) appendUtf8(out, c);
    return out;
}

} // namespace ov::platform
