// Component regular expressions. The URL Pattern Standard generates ECMAScript regular
// expressions compiled with the "v" flag; matching runs on RE2, whose automata run in time
// linear in the input. This file parses the ECMAScript syntax (rejecting what RegExpCreate
// rejects under "v") and writes the equivalent RE2 expression:
//   - '.' becomes a class without the four ECMAScript line terminators;
//   - \d \w \s and their negations become explicit code point classes (ECMAScript's \s set);
//   - "v" class set operations (nested classes, --, &&) are evaluated to a code point range
//     list here, since RE2 has no set operations;
//   - (?<name>...) becomes (?P<name>...); \uXXXX (surrogate pairs joined), \u{...}, \xHH,
//     \cX and control escapes become \x{...};
//   - \p{...} is passed through for the general categories and (after sc=) the scripts RE2
//     knows, both looked up in tables.
// ECMAScript rejects an iteration of a quantified group that matches the empty string, so a
// capture group quantified with a minimum of zero ("(x)?", "(x)*") that RE2 reports as empty is
// reported as undefined, as ECMAScript would leave it.
// Lookaround, backreferences and \q{...} strings have no RE2 equivalent: such patterns fail
// to compile with a message naming the construct, rather than matching differently.

#include "web/urlpattern_internal.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <re2/re2.h>
#include <span>

namespace velta::web::urlpattern {

namespace {

using Range = std::pair<char32_t, char32_t>;
// The highest Unicode code point, which bounds complements and numeric escapes. Range ends stay at
// or below it, so adding one to an end cannot wrap around a char32_t.
constexpr char32_t max_code_point = 0x10FFFF;

// Sorts the ranges and merges those that overlap or touch, which is the form complement and
// class_body rely on. The + 1 joins direct neighbours: a-f, g-k and c-d sort to a-f, c-d, g-k and
// come out as the single range a-k. An empty list stays empty.
std::vector<Range> normalize(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (!out.empty() && r.first <= out.back().second + 1) {
            // The maximum matters when the new range lies inside the previous one: after a-f, the
            // range c-d must not shorten the end to d.
            out.back().second = std::max(out.back().second, r.second);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// Collects the gaps between the normalised ranges. For 0x30-0x39 the first gap is 0x0-0x2F, next
// becomes 0x3A, and the tail gives 0x3A-0x10FFFF. An empty input gives the whole code space, and
// an input covering everything gives an empty list.
std::vector<Range> complement(const std::vector<Range>& ranges) {
    std::vector<Range> out;
    char32_t next = 0;
    for (const Range& r : normalize(ranges)) {
        if (r.first > next) {
            out.emplace_back(next, r.first - 1);
        }
        next = r.second + 1;
    }
    // When the last range ends at max_code_point, next is one past it and there is no tail to add.
    if (next <= max_code_point) {
        out.emplace_back(next, max_code_point);
    }
    return out;
}

// Compares every pair of ranges and keeps the non-empty overlaps. This is quadratic in the number
// of ranges, so callers normalise both sides first to keep the lists short. Subtraction has no
// function of its own: class_contents computes A--B as the intersection of A with the complement
// of B.
std::vector<Range> intersect(const std::vector<Range>& a, const std::vector<Range>& b) {
    std::vector<Range> out;
    for (const Range& x : a) {
        for (const Range& y : b) {
            const char32_t lo = std::max(x.first, y.first);
            const char32_t hi = std::min(x.second, y.second);
            if (lo <= hi) {
                out.emplace_back(lo, hi);
            }
        }
    }
    return normalize(out);
}

// A class operand: code point ranges, plus RE2 property items that cannot be enumerated here.
struct ClassValue {
    // May be unsorted and overlapping while a class is being read, because unite only appends.
    // Code that needs order calls normalize itself.
    std::vector<Range> ranges;
    std::string properties; // e.g. "\p{Greek}\P{Lu}", each item once

    void unite(const ClassValue& other) {
        ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
        // Items are whole "\p{...}" texts, so finding one finds the same item; a repeated item
        // adds nothing to the class but would cost RE2 its whole table again.
        for (std::size_t start = 0; start < other.properties.size();) {
            // The closing brace ends an item, so the search steps from one whole item to the next.
            // It relies on property_escape being the only source of this text and on names that
            // cannot contain a brace.
            const std::size_t end = other.properties.find('}', start) + 1;
            const std::string_view item =
                std::string_view(other.properties).substr(start, end - start);
            if (properties.find(item) == std::string::npos) {
                properties += item;
            }
            start = end;
        }
    }
};

// The ASCII digits only, as ECMAScript defines \d. The list is a function-local static, so callers
// share one copy and must copy it before changing it.
const std::vector<Range>& digit_ranges() {
    static const std::vector<Range> r{{'0', '9'}};
    return r;
}
// ASCII letters, digits and underscore, listed in ascending code point order.
const std::vector<Range>& word_ranges() {
    static const std::vector<Range> r{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    return r;
}
// ECMAScript's white space together with its line terminators. RE2's own \s covers only a few
// ASCII characters, so passing the escape through would miss code points such as 0xA0, 0x2028 and
// 0xFEFF.
const std::vector<Range>& space_ranges() {
    static const std::vector<Range> r{
        {0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
    return r;
}

// The General_Category values, by every name ECMAScript accepts for them, with the short name
// the matcher takes.
std::optional<std::string_view> general_category(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"C", "C"},
        {"Other", "C"},
        {"Cc", "Cc"},
        {"Control", "Cc"},
        {"cntrl", "Cc"},
        {"Cf", "Cf"},
        {"Format", "Cf"},
        {"Co", "Co"},
        {"Private_Use", "Co"},
        {"Cs", "Cs"},
        {"Surrogate", "Cs"},
        {"L", "L"},
        {"Letter", "L"},
        {"Ll", "Ll"},
        {"Lowercase_Letter", "Ll"},
        {"Lm", "Lm"},
        {"Modifier_Letter", "Lm"},
        {"Lo", "Lo"},
        {"Other_Letter", "Lo"},
        {"Lt", "Lt"},
        {"Titlecase_Letter", "Lt"},
        {"Lu", "Lu"},
        {"Uppercase_Letter", "Lu"},
        {"M", "M"},
        {"Mark", "M"},
        {"Combining_Mark", "M"},
        {"Mc", "Mc"},
        {"Spacing_Mark", "Mc"},
        {"Me", "Me"},
        {"Enclosing_Mark", "Me"},
        {"Mn", "Mn"},
        {"Nonspacing_Mark", "Mn"},
        {"N", "N"},
        {"Number", "N"},
        {"Nd", "Nd"},
        {"Decimal_Number", "Nd"},
        {"digit", "Nd"},
        {"Nl", "Nl"},
        {"Letter_Number", "Nl"},
        {"No", "No"},
        {"Other_Number", "No"},
        {"P", "P"},
        {"Punctuation", "P"},
        {"punct", "P"},
        {"Pc", "Pc"},
        {"Connector_Punctuation", "Pc"},
        {"Pd", "Pd"},
        {"Dash_Punctuation", "Pd"},
        {"Pe", "Pe"},
        {"Close_Punctuation", "Pe"},
        {"Pf", "Pf"},
        {"Final_Punctuation", "Pf"},
        {"Pi", "Pi"},
        {"Initial_Punctuation", "Pi"},
        {"Po", "Po"},
        {"Other_Punctuation", "Po"},
        {"Ps", "Ps"},
        {"Open_Punctuation", "Ps"},
        {"S", "S"},
        {"Symbol", "S"},
        {"Sc", "Sc"},
        {"Currency_Symbol", "Sc"},
        {"Sk", "Sk"},
        {"Modifier_Symbol", "Sk"},
        {"Sm", "Sm"},
        {"Math_Symbol", "Sm"},
        {"So", "So"},
        {"Other_Symbol", "So"},
        {"Z", "Z"},
        {"Separator", "Z"},
        {"Zl", "Zl"},
        {"Line_Separator", "Zl"},
        {"Zp", "Zp"},
        {"Paragraph_Separator", "Zp"},
        {"Zs", "Zs"},
        {"Space_Separator", "Zs"},
    };
    // The comparison is exact, including case: "Lu" and "Uppercase_Letter" both give "Lu", while
    // "lu" gives nullopt. The returned view points into static storage, so it stays valid after
    // the call.
    for (const auto& [alias, short_name] : names) {
        if (alias == name) {
            return short_name;
        }
    }
    return std::nullopt;
}

// Writes a code point in RE2's braced hex form, for example 0x2028 as \x{2028}. The longest text
// for a valid code point is ten characters, which fits the buffer with its terminator.
std::string hex_code_point(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(cp));
    return buffer;
}

// Writes the inside of a bracket class without the brackets. Since each end is a hex escape,
// characters such as ']' , '^' or '-' cannot be read as class syntax: the ranges '-' and a-f
// become \x{2D}\x{61}-\x{66}.
std::string class_body(const std::vector<Range>& ranges) {
    std::string out;
    for (const Range& r : normalize(ranges)) {
        out += hex_code_point(r.first);
        if (r.second != r.first) {
            out += "-" + hex_code_point(r.second);
        }
    }
    return out;
}

// Turns a finished class into RE2 text. Without property items the negation is worked out here on
// the ranges; with them it is left to RE2 through a leading '^', because the code points behind a
// property are not known on this side.
std::string emit_class(const ClassValue& value, bool negated) {
    if (value.properties.empty()) {
        const auto ranges = negated ? complement(value.ranges) : normalize(value.ranges);
        // RE2 has no syntax for an empty class, so a class that matches nothing is written as the
        // negation of the whole code space. The pattern [] ends up here, whereas [^] complements
        // to the full range and matches any one code point.
        if (ranges.empty()) {
            return "[^\\x{0}-\\x{10FFFF}]";
        }
        return "[" + class_body(ranges) + "]";
    }
    return std::string("[") + (negated ? "^" : "") + class_body(value.ranges) + value.properties +
           "]";
}

// The characters that may follow a backslash to stand for themselves, inside and outside a class.
// character_escape adds '/' to them.
bool is_syntax_character(char32_t c) {
    return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

bool is_hex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex has accepted; anything else would give a meaningless number.
unsigned hex_value(char32_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

// A recursive-descent parser that writes RE2 text into m_out while it reads, with no syntax tree
// in between. Control runs from disjunction through alternative and term to atom and quantifier,
// and group calls disjunction again. Classes are the exception: they are first gathered as a
// ClassValue and written when complete, because set operations need the whole operand. A failure
// leaves m_out half written, and run then returns only the error.
class JsRegexTranslator {
public:
    // The pattern is decoded once into code points, so m_pos moves by whole characters and a
    // non-ASCII character is a single step. The view need not outlive the constructor.
    explicit JsRegexTranslator(std::string_view pattern) : m_src(decode_utf8(pattern)) {}

    // Meant to be called once per object, since it moves m_out away and the position is not reset.
    Result<TranslatedRegex> run() {
        if (auto r = disjunction(); !r) {
            return std::unexpected(r.error());
        }
        // At the top level disjunction stops only at the end of the pattern or at a ')' with no
        // open group, so any input left over means the latter.
        if (m_pos != m_src.size()) {
            return syntax("unmatched ')'");
        }
        TranslatedRegex out;
        out.pattern = std::move(m_out);
        out.empty_is_undefined.assign(m_capture_count, false);
        // Capture numbers start at 1 and the vector at 0. For (a)(b)? the list holds 2, so the
        // flags are false, true.
        for (std::size_t index : m_optional_captures) {
            out.empty_is_undefined[index - 1] = true;
        }
        return out;
    }

private:
    static std::unexpected<Error> syntax(const std::string& what) {
        return fail("invalid regular expression: " + what);
    }
    static std::unexpected<Error> unsupported(const std::string& what) {
        return fail("regular expression uses " + what +
                    ", which the linear-time matcher cannot express");
    }

    // Groups and classes are read by recursion, one level of the call stack each; deeper nesting
    // than any real pattern has is refused before it can run the stack out.
    static constexpr std::size_t max_depth = 256;
    // Counts one level for the lifetime of a local object, so the early error returns also restore
    // the depth. Groups and classes share the one counter: 256 open levels are accepted and the
    // next is refused.
    class Nested {
    public:
        explicit Nested(std::size_t& depth) : m_depth(depth) { ++m_depth; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        ~Nested() { --m_depth; }
        [[nodiscard]] bool too_deep() const { return m_depth > max_depth; }

    private:
        std::size_t& m_depth;
    };
    static std::unexpected<Error> too_deep() {
        return fail("regular expression nests groups or classes more than " +
                    std::to_string(max_depth) + " deep");
    }

    [[nodiscard]] bool at_end() const { return m_pos >= m_src.size(); }
    // Past the end this returns 0xFFFFFFFF, which is no code point and so equals no character the
    // parser looks for. Callers can therefore test several characters ahead without checking the
    // length first.
    [[nodiscard]] char32_t peek(std::size_t ahead = 0) const {
        return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : char32_t(-1);
    }
    bool eat(char32_t c) {
        if (peek() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Reads alternatives separated by '|' and stops in front of a ')' or at the end, leaving the
    // caller to decide whether that is right: run wants the end, group wants the ')'. Empty
    // alternatives are allowed, so "a|" passes through as it is.
    Result<void> disjunction() {
        while (true) {
            if (auto r = alternative(); !r) {
                return r;
            }
            if (!eat(U'|')) {
                return {};
            }
            m_out += "|";
        }
    }

    Result<void> alternative() {
        while (!at_end() && peek() != U'|' && peek() != U')') {
            if (auto r = term(); !r) {
                return r;
            }
        }
        return {};
    }

    Result<void> term() {
        const char32_t c = peek();
        // Assertions, which take no quantifier.
        if (c == U'^' || c == U'$') {
            ++m_pos;
            m_out += static_cast<char>(c);
            return {};
        }
        // Outside a class these are word boundary assertions. Inside a class \b is the backspace
        // character, which character_escape handles when in_class is set.
        if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
            m_out += "\\";
            m_out += static_cast<char>(peek(1));
            m_pos += 2;
            return {};
        }
        // This has to come before atom, since group would otherwise take the "(?<" of a lookbehind
        // for the start of a named group and report a bad name.
        if (c == U'(' && peek(1) == U'?' &&
            (peek(2) == U'=' || peek(2) == U'!' ||
             (peek(2) == U'<' && (peek(3) == U'=' || peek(3) == U'!')))) {
            return unsupported("a lookaround assertion");
        }
        // Forgets the group of an earlier term. Without this, the '?' in "(a)b?" would mark group
        // 1 as optional although it applies to b.
        m_last_capture = 0;
        if (auto r = atom(); !r) {
            return r;
        }
        return quantifier();
    }

    // Reads an optional quantifier after an atom, copies it to the output and notes whether the
    // atom may be repeated zero times. Without a quantifier it writes nothing and succeeds.
    Result<void> quantifier() {
        const char32_t c = peek();
        bool min_zero = false;
        if (c == U'*' || c == U'+' || c == U'?') {
            ++m_pos;
            m_out += static_cast<char>(c);
            min_zero = c != U'+';
        } else if (c == U'{') {
            const std::size_t start = m_pos;
            ++m_pos;
            // Returns nullopt when no digit follows, which lets the caller tell "{2,}" from
            // "{2,5}".
            auto number = [&]() -> std::optional<unsigned long> {
                if (at_end() || peek() < U'0' || peek() > U'9') {
                    return std::nullopt;
                }
                unsigned long v = 0;
                while (!at_end() && peek() >= U'0' && peek() <= U'9') {
                    // Clamping keeps a long run of digits from overflowing. A clamped count is
                    // still far above the repeat limit of 1000 in RE2, so the pattern is then
                    // refused in ComponentRegex::compile.
                    v = std::min<unsigned long>(v * 10 + (peek() - U'0'), 1000000UL);
                    ++m_pos;
                }
                return v;
            };
            const auto low = number();
            if (!low) {
                return syntax("lone '{'");
            }
            std::optional<unsigned long> high = low;
            bool open_ended = false;
            if (eat(U',')) {
                high = number();
                // A comma without a second number leaves the upper bound open. "{2,}" is written
                // back as "{2,}", "{3,3}" shortens to "{3}", and "{,5}" has already failed for
                // want of a lower bound.
                open_ended = !high;
            }
            if (!eat(U'}')) {
                m_pos = start;
                return syntax("lone '{'");
            }
            if (!open_ended && high && *high < *low) {
                return syntax("numbers out of order in {} quantifier");
            }
            min_zero = *low == 0;
            m_out += "{" + std::to_string(*low);
            if (open_ended) {
                m_out += ",";
            } else if (*high != *low) {
                m_out += "," + std::to_string(*high);
            }
            m_out += "}";
        } else {
            return {};
        }
        // A trailing '?' makes the quantifier lazy in both syntaxes, so it is copied. If it were
        // left unread, the next term would report it as having nothing to repeat.
        if (eat(U'?')) {
            m_out += "?";
        }
        // Only a capture group that is itself the quantified atom is recorded. "(x)*" and
        // "(x){0,2}" add its number, while "(x)+" and "x*" add nothing. ComponentRegex::exec uses
        // the resulting flag to tell an undefined capture from an empty one.
        if (min_zero && m_last_capture != 0) {
            m_optional_captures.push_back(m_last_capture);
        }
        return {};
    }

    // Reads one atom. The characters '|', ')', '^' and '$' do not arrive here, because alternative
    // and term deal with them first.
    Result<void> atom() {
        const char32_t c = peek();
        switch (c) {
        case U'.':
            ++m_pos;
            // The four ECMAScript line terminators are spelled out because RE2's own '.' leaves
            // out only the newline by default.
            m_out += "[^\\n\\r\\x{2028}\\x{2029}]";
            return {};
        case U'(':
            return group();
        case U'[': {
            ++m_pos;
            auto value = character_class();
            if (!value) {
                return std::unexpected(value.error());
            }
            m_out += *value;
            return {};
        }
        case U'\\':
            return atom_escape();
        case U'*':
        case U'+':
        case U'?':
            // A quantifier character at the start of an atom has nothing before it to act on, as
            // in "*a", "a|+" or "a**". In "a**" the first '*' has already been used by quantifier.
            return syntax("nothing to repeat");
        case U'{':
            // Under the "v" flag braces and ']' cannot stand for themselves without a backslash,
            // so these cases are errors and not literals.
            return syntax("lone '{'");
        case U'}':
            return syntax("lone '}'");
        case U']':
            return syntax("lone ']'");
        default:
            ++m_pos;
            append_literal(c);
            return {};
        }
    }

    // Only ASCII letters, digits and '_' are written directly; the rest goes out as a hex escape.
    // That way a character that was literal in the source cannot turn into an RE2 operator: the
    // escape \. yields \x{2E} and '/' yields \x{2F}.
    void append_literal(char32_t c) {
        if (c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                         (c >= 'A' && c <= 'Z') || c == '_')) {
            m_out += static_cast<char>(c);
        } else {
            m_out += hex_code_point(c);
        }
    }

    // Reads a plain, non-capturing or named group, with m_pos on the '('. The closing ')' is
    // consumed here, because disjunction stops in front of it.
    Result<void> group() {
        ++m_pos; // '('
        const Nested nested(m_depth);
        if (nested.too_deep()) {
            return too_deep();
        }
        std::size_t capture = 0;
        if (eat(U'?')) {
            if (eat(U':')) {
                m_out += "(?:";
            } else if (peek() == U'<') {
                ++m_pos;
                std::string name;
                bool first = true;
                while (!at_end() && peek() != U'>') {
                    // The first code point of a name follows a stricter rule than the later ones,
                    // hence the flag passed along.
                    if (!is_valid_name_code_point(peek(), first)) {
                        return syntax("invalid capture group name");
                    }
                    append_utf8(name, peek());
                    ++m_pos;
                    first = false;
                }
                if (!eat(U'>') || name.empty()) {
                    return syntax("invalid capture group name");
                }
                if (std::find(m_group_names.begin(), m_group_names.end(), name) !=
                    m_group_names.end()) {
                    return syntax("duplicate capture group name");
                }
                m_group_names.push_back(name);
                m_out += "(?P<" + name + ">";
                // The number is taken before the body is read, so groups count by their opening
                // parenthesis from left to right: in "((a)b)" the outer group is 1 and the inner
                // one 2. RE2 numbers its groups the same way, which keeps the flags in line with
                // its captures.
                capture = ++m_capture_count;
            } else {
                return syntax("invalid group");
            }
        } else {
            m_out += "(";
            capture = ++m_capture_count;
        }
        if (auto r = disjunction(); !r) {
            return r;
        }
        if (!eat(U')')) {
            return syntax("unterminated group");
        }
        m_out += ")";
        // Set after the body, because reading the inner terms has overwritten the field. A
        // non-capturing group stores 0, so a quantifier behind it marks no capture.
        m_last_capture = capture;
        return {};
    }

    // Tries the meanings of a backslash outside a class in turn: backreference, class escape, then
    // single character. \0 is not a backreference and goes on to character_escape.
    Result<void> atom_escape() {
        ++m_pos; // '\'
        if (at_end()) {
            return syntax("\\ at end of pattern");
        }
        const char32_t c = peek();
        if (c >= U'1' && c <= U'9') {
            return unsupported("a backreference");
        }
        if (c == U'k') {
            return unsupported("a named backreference");
        }
        // The result has two layers: an empty optional means the escape is of another kind, and a
        // filled one may still hold an error, such as an unknown property name. Only the empty
        // case goes on to character_escape.
        if (auto cls = class_escape(); cls) {
            if (!*cls) {
                return std::unexpected((*cls).error());
            }
            m_out += emit_class(**cls, false);
            return {};
        }
        auto cp = character_escape(false);
        if (!cp) {
            return std::unexpected(cp.error());
        }
        append_literal(*cp);
        return {};
    }

    // \d \D \w \W \s \S \p{..} \P{..}; nullopt when the escape at m_pos is none of these.
    std::optional<Result<ClassValue>> class_escape() {
        const char32_t c = peek();
        ClassValue value;
        switch (c) {
        case U'd':
        case U'D':
            // The negated forms are stored as complemented ranges and not as a flag. They can then
            // be joined with other operands or used in set operations like any other ranges.
            value.ranges = c == U'd' ? digit_ranges() : complement(digit_ranges());
            break;
        case U'w':
        case U'W':
            value.ranges = c == U'w' ? word_ranges() : complement(word_ranges());
            break;
        case U's':
        case U'S':
            value.ranges = c == U's' ? space_ranges() : complement(space_ranges());
            break;
        case U'p':
        case U'P':
            return property_escape();
        default:
            return std::nullopt;
        }
        ++m_pos;
        return value;
    }

    // \p{...} and \P{...}: a General_Category value (short, long or alias name, alone or after
    // "gc=" / "General_Category="), a Script value after "sc=" / "Script=", or the binary
    // properties Any and ASCII. Names are looked up in tables, never by compiling a probe.
    Result<ClassValue> property_escape() {
        const bool negated = peek() == U'P';
        ++m_pos;
        if (!eat(U'{')) {
            return syntax("invalid property name");
        }
        std::string name;
        while (!at_end() && peek() != U'}') {
            const char32_t c = peek();
            // The name is limited to ASCII letters, digits, '_' and '='. This makes the cast to
            // char lossless and keeps braces and backslashes out of the text later handed to RE2.
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '=';
            if (!ok) {
                return syntax("invalid property name");
            }
            name.push_back(static_cast<char>(c));
            ++m_pos;
        }
        if (!eat(U'}') || name.empty()) {
            return syntax("invalid property name");
        }
        ClassValue out;
        // Splits at the first '=', so "sc=Greek" gives the key "sc" and the value "Greek". A name
        // without '=' is all value.
        const std::size_t eq = name.find('=');
        const std::string_view key =
            eq == std::string::npos ? std::string_view() : std::string_view(name).substr(0, eq);
        const std::string_view value = eq == std::string::npos
                                           ? std::string_view(name)
                                           : std::string_view(name).substr(eq + 1);
        std::optional<std::string_view> re2_name;
        // These two are plain ranges, so unlike the other properties they can take part in set
        // operations: [\p{ASCII}--\d] is accepted. \P{Any} complements to an empty list, which
        // emit_class writes as a class that matches nothing.
        if (key.empty() && (value == "Any" || value == "ASCII")) {
            out.ranges = {{0, value == "Any" ? max_code_point : 0x7F}};
            if (negated) {
                out.ranges = complement(out.ranges);
            }
            return out;
        }
        if (key.empty() || key == "General_Category" || key == "gc") {
            re2_name = general_category(value);
        } else if (key == "Script" || key == "sc") {
            const auto scripts = known_scripts();
            // The search needs the table in known_scripts to be sorted. Only the names listed
            // there are accepted, and without the "sc=" or "Script=" key a script name is looked
            // up as a general category and refused.
            if (std::binary_search(scripts.begin(), scripts.end(), value)) {
                re2_name = value;
            }
        } else {
            return unsupported("the property \\p{" + name + "}");
        }
        if (!re2_name) {
            return unsupported("the property \\p{" + name + "}");
        }
        // Only the bare value goes to RE2, which does not know the key: \p{sc=Greek} becomes
        // \p{Greek} and \P{gc=Letter} becomes \P{L}.
        out.properties = std::string(negated ? "\\P{" : "\\p{") + std::string(*re2_name) + "}";
        return out;
    }

    // CharacterEscape after '\' (u/v-mode rules). in_class allows the class-only escapes.
    Result<char32_t> character_escape(bool in_class) {
        const char32_t c = peek();
        ++m_pos;
        switch (c) {
        case U'f':
            return 0x0C;
        case U'n':
            return 0x0A;
        case U'r':
            return 0x0D;
        case U't':
            return 0x09;
        case U'v':
            return 0x0B;
        case U'c': {
            const char32_t l = peek();
            if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
                ++m_pos;
                // The remainder gives the control character for either case: 'J' is 74 and 'j' is
                // 106, and both leave 10, the line feed.
                return l % 32;
            }
            return syntax("invalid unicode escape");
        }
        case U'0':
            // \0 stands for the null character only when no digit follows; "\01" is an error and
            // is not read as an octal number.
            if (peek() >= U'0' && peek() <= U'9') {
                return syntax("invalid decimal escape");
            }
            return 0;
        case U'x':
            if (is_hex(peek()) && is_hex(peek(1))) {
                const char32_t v = hex_value(peek()) * 16 + hex_value(peek(1));
                m_pos += 2;
                return v;
            }
            return syntax("invalid escape");
        case U'u':
            return unicode_escape();
        case U'b':
            if (in_class) {
                return 0x08;
            }
            break;
        case U'-':
            if (in_class) {
                return c;
            }
            break;
        default:
            // An escape that changes nothing is accepted only for characters with a syntactic
            // meaning. An escaped letter without a meaning of its own, such as \y, falls through
            // to the error.
            if (is_syntax_character(c) || c == U'/') {
                return c;
            }
            if (in_class &&
                std::u32string_view(U"&!#%,:;<=>@`~").find(c) != std::u32string_view::npos) {
                return c;
            }
            break;
        }
        return syntax("invalid escape");
    }

    Result<char32_t> unicode_escape() {
        if (eat(U'{')) {
            char32_t v = 0;
            std::size_t digits = 0;
            while (is_hex(peek())) {
                v = v * 16 + hex_value(peek());
                ++m_pos;
                ++digits;
                // Checking after each digit keeps v small enough that the next multiplication
                // cannot overflow, however many digits follow. Leading zeros are accepted in any
                // number.
                if (v > max_code_point) {
                    return syntax("invalid unicode escape");
                }
            }
            if (digits == 0 || !eat(U'}')) {
                return syntax("invalid unicode escape");
            }
            return v;
        }
        // Checks all four digits before moving, so a failure leaves m_pos unchanged.
        auto four = [&]() -> std::optional<char32_t> {
            for (std::size_t k = 0; k < 4; ++k) {
                if (!is_hex(peek(k))) {
                    return std::nullopt;
                }
            }
            char32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                v = v * 16 + hex_value(peek(k));
            }
            m_pos += 4;
            return v;
        };
        const auto lead = four();
        if (!lead) {
            return syntax("invalid unicode escape");
        }
        if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
            const std::size_t save = m_pos;
            m_pos += 2;
            const auto trail = four();
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
            }
            // The second escape is not a low surrogate, so the position goes back to its backslash
            // and it is read on its own afterwards.
            m_pos = save;
        }
        return *lead;
    }

    // After '['. Returns the RE2 class text.
    Result<std::string> character_class() {
        const Nested nested(m_depth);
        if (nested.too_deep()) {
            return too_deep();
        }
        const bool negated = eat(U'^');
        auto value = class_contents();
        if (!value) {
            return std::unexpected(value.error());
        }
        if (!eat(U']')) {
            return syntax("unterminated character class");
        }
        // An outer negation can be combined with property items, because emit_class can leave it
        // to RE2. A nested class has no such way out, see class_operand_or_range.
        return emit_class(*value, negated);
    }

    // Doubled punctuators are reserved in classes under the "v" flag, so "[!!]" is an error while
    // "[!]" is not. At the end of the pattern both peeks agree, but the value is not in the list.
    [[nodiscard]] bool at_double_punctuator() const {
        const char32_t c = peek();
        return c == peek(1) &&
               std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
    }

    // Reads the inside of a class and leaves the ']' to the caller. What follows the first operand
    // decides the form: "&&" or "--" starts a chain of that one operation, anything else makes the
    // class a union. The two forms cannot be mixed without nesting.
    Result<ClassValue> class_contents() {
        ClassValue result;
        // An empty class is valid and gives an empty value, as in [] and [^].
        if (peek() == U']') {
            return result;
        }
        bool first_is_range = false;
        auto first = class_operand_or_range(first_is_range);
        if (!first) {
            return first;
        }
        result = std::move(*first);
        const bool is_intersection = peek() == U'&' && peek(1) == U'&';
        const bool is_subtraction = peek() == U'-' && peek(1) == U'-';
        if (is_intersection || is_subtraction) {
            // A bare range cannot be an operand of a set operation; it needs brackets of its own.
            // "[a-z--b]" is refused, while "[[a-z]--b]" is accepted.
            if (first_is_range) {
                return syntax("invalid set operation in character class");
            }
            // Also ends at the end of the pattern, where the expected operator is missing and the
            // check below returns an error. The same check refuses a switch of operator, as in
            // "[a&&b--c]".
            while (peek() != U']') {
                const bool ok = is_intersection ? (peek() == U'&' && peek(1) == U'&')
                                                : (peek() == U'-' && peek(1) == U'-');
                if (!ok) {
                    return syntax("invalid set operation in character class");
                }
                m_pos += 2;
                // A third '&' directly after the operator is not allowed to begin an operand, so
                // "&&&" is an error.
                if (is_intersection && peek() == U'&') {
                    return syntax("invalid character in character class");
                }
                bool is_range = false;
                auto operand = class_operand_or_range(is_range);
                if (!operand) {
                    return operand;
                }
                if (is_range) {
                    return syntax("invalid set operation in character class");
                }
                // Set operations are evaluated on range lists, and a property item has none here.
                // Ignoring it would match a different set, so the pattern is refused.
                if (!result.properties.empty() || !operand->properties.empty()) {
                    return unsupported("a set operation on a Unicode property class");
                }
                // Each operand is applied to the result so far, from left to right. For [\w--\d]
                // the word ranges are intersected with everything but 0-9, which leaves A-Z, '_'
                // and a-z.
                result.ranges =
                    is_intersection
                        ? intersect(normalize(result.ranges), normalize(operand->ranges))
                        : intersect(normalize(result.ranges), complement(operand->ranges));
            }
            return result;
        }
        while (peek() != U']') {
            if (at_end()) {
                return syntax("unterminated character class");
            }
            // Catches an operator after a union has begun, as in "[ab--c]", where it would have
            // two operands on its left.
            if ((peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-')) {
                return syntax("invalid set operation in character class");
            }
            bool is_range = false;
            auto operand = class_operand_or_range(is_range);
            if (!operand) {
                return operand;
            }
            result.unite(*operand);
        }
        return result;
    }

    // One ClassSetOperand, or a ClassSetRange when is_range is set on return.
    Result<ClassValue> class_operand_or_range(bool& is_range) {
        is_range = false;
        if (at_end()) {
            return syntax("unterminated character class");
        }
        if (peek() == U'[') {
            ++m_pos;
            const Nested nested(m_depth);
            if (nested.too_deep()) {
                return too_deep();
            }
            const bool negated = eat(U'^');
            auto inner = class_contents();
            if (!inner) {
                return inner;
            }
            if (!eat(U']')) {
                return syntax("unterminated character class");
            }
            if (negated) {
                // The operand has to be merged into the outer class, and a ClassValue cannot
                // record that only one part of it is negated. Ranges alone can simply be
                // complemented.
                if (!inner->properties.empty()) {
                    return unsupported("a negated nested class with a Unicode property");
                }
                inner->ranges = complement(inner->ranges);
            }
            return inner;
        }
        if (peek() == U'\\') {
            ++m_pos;
            if (peek() == U'q') {
                return unsupported("a class string disjunction \\q{...}");
            }
            if (auto cls = class_escape(); cls) {
                return std::move(*cls);
            }
            // Steps back onto the backslash, because class_set_character reads it again itself and
            // also reports a backslash at the end of the pattern.
            --m_pos;
        }
        auto low = class_set_character();
        if (!low) {
            return std::unexpected(low.error());
        }
        ClassValue value;
        // A single '-' makes a range, while "--" is left for class_contents as the subtraction
        // operator. A '-' with nothing after it, as in "[a-]", is an error, because ']' is not
        // accepted as the upper end.
        if (peek() == U'-' && peek(1) != U'-') {
            ++m_pos;
            auto high = class_set_character();
            if (!high) {
                return std::unexpected(high.error());
            }
            // Equal ends are allowed, so "[a-a]" is a range of one character.
            if (*high < *low) {
                return syntax("range out of order in character class");
            }
            value.ranges.emplace_back(*low, *high);
            is_range = true;
            return value;
        }
        value.ranges.emplace_back(*low, *low);
        return value;
    }

    // Reads one literal or escaped character. Class escapes such as \d are unknown to
    // character_escape, so they are refused as the upper end of a range.
    Result<char32_t> class_set_character() {
        if (at_end()) {
            return syntax("unterminated character class");
        }
        const char32_t c = peek();
        if (c == U'\\') {
            ++m_pos;
            if (at_end()) {
                return syntax("\\ at end of pattern");
            }
            return character_escape(true);
        }
        // These characters must be escaped inside a class. The '-' is among them, so "[-a]" is an
        // error and "[\-a]" is the accepted form.
        if (std::u32string_view(U"()[]{}/-|").find(c) != std::u32string_view::npos ||
            at_double_punctuator()) {
            return syntax("invalid character in character class");
        }
        ++m_pos;
        return c;
    }

    std::u32string m_src;
    std::size_t m_pos = 0;
    std::string m_out;
    // Names seen so far in the whole pattern, in UTF-8. A name may occur once, even in different
    // alternatives.
    std::vector<std::string> m_group_names;
    std::size_t m_capture_count = 0;
    std::size_t m_last_capture = 0; // the capture group the last atom was, if any
    // Numbers, from 1, of capture groups whose own quantifier allows zero repetitions. run turns
    // them into the flags of TranslatedRegex.
    std::vector<std::size_t> m_optional_captures;
    std::size_t m_depth = 0; // groups and classes open around m_pos
};

} // namespace

Result<TranslatedRegex> translate_js_regex(std::string_view pattern) {
    return JsRegexTranslator(pattern).run();
}

// Sorted, for binary search; the tests check that the matcher compiles every one.
std::span<const std::string_view> known_scripts() {
    // A new entry must keep the byte order, in which '_' comes before the lower-case letters; that
    // is why New_Tai_Lue stands before Newa. An entry out of order could make the binary search
    // miss valid names. The returned span points to static storage.
    static constexpr std::string_view scripts[] = {
        "Adlam",
        "Ahom",
        "Anatolian_Hieroglyphs",
        "Arabic",
        "Armenian",
        "Avestan",
        "Balinese",
        "Bamum",
        "Bassa_Vah",
        "Batak",
        "Bengali",
        "Bhaiksuki",
        "Bopomofo",
        "Brahmi",
        "Braille",
        "Buginese",
        "Buhid",
        "Canadian_Aboriginal",
        "Carian",
        "Caucasian_Albanian",
        "Chakma",
        "Cham",
        "Cherokee",
        "Chorasmian",
        "Common",
        "Coptic",
        "Cuneiform",
        "Cypriot",
        "Cypro_Minoan",
        "Cyrillic",
        "Deseret",
        "Devanagari",
        "Dives_Akuru",
        "Dogra",
        "Duployan",
        "Egyptian_Hieroglyphs",
        "Elbasan",
        "Elymaic",
        "Ethiopic",
        "Georgian",
        "Glagolitic",
        "Gothic",
        "Grantha",
        "Greek",
        "Gujarati",
        "Gunjala_Gondi",
        "Gurmukhi",
        "Han",
        "Hangul",
        "Hanifi_Rohingya",
        "Hanunoo",
        "Hatran",
        "Hebrew",
        "Hiragana",
        "Imperial_Aramaic",
        "Inherited",
        "Inscriptional_Pahlavi",
        "Inscriptional_Parthian",
        "Javanese",
        "Kaithi",
        "Kannada",
        "Katakana",
        "Kawi",
        "Kayah_Li",
        "Kharoshthi",
        "Khitan_Small_Script",
        "Khmer",
        "Khojki",
        "Khudawadi",
        "Lao",
        "Latin",
        "Lepcha",
        "Limbu",
        "Linear_A",
        "Linear_B",
        "Lisu",
        "Lycian",
        "Lydian",
        "Mahajani",
        "Makasar",
        "Malayalam",
        "Mandaic",
        "Manichaean",
        "Marchen",
        "Masaram_Gondi",
        "Medefaidrin",
        "Meetei_Mayek",
        "Mende_Kikakui",
        "Meroitic_Cursive",
        "Meroitic_Hieroglyphs",
        "Miao",
        "Modi",
        "Mongolian",
        "Mro",
        "Multani",
        "Myanmar",
        "Nabataean",
        "Nag_Mundari",
        "Nandinagari",
        "New_Tai_Lue",
        "Newa",
        "Nko",
        "Nushu",
        "Nyiakeng_Puachue_Hmong",
        "Ogham",
        "Ol_Chiki",
        "Old_Hungarian",
        "Old_Italic",
        "Old_North_Arabian",
        "Old_Permic",
        "Old_Persian",
        "Old_Sogdian",
        "Old_South_Arabian",
        "Old_Turkic",
        "Old_Uyghur",
        "Oriya",
        "Osage",
        "Osmanya",
        "Pahawh_Hmong",
        "Palmyrene",
        "Pau_Cin_Hau",
        "Phags_Pa",
        "Phoenician",
        "Psalter_Pahlavi",
        "Rejang",
        "Runic",
        "Samaritan",
        "Saurashtra",
        "Sharada",
        "Shavian",
        "Siddham",
        "SignWriting",
        "Sinhala",
        "Sora_Sompeng",
        "Soyombo",
        "Sundanese",
        "Syloti_Nagri",
        "Syriac",
        "Tagalog",
        "Tagbanwa",
        "Tai_Le",
        "Tai_Tham",
        "Tai_Viet",
        "Takri",
        "Tamil",
        "Tangsa",
        "Tangut",
        "Telugu",
        "Thaana",
        "Thai",
        "Tibetan",
        "Tifinagh",
        "Tirhuta",
        "Toto",
        "Ugaritic",
        "Vai",
        "Vithkuqi",
        "Wancho",
        "Warang_Citi",
        "Yezidi",
        "Yi",
        "Zanabazar_Square",
    };
    return scripts;
}

ComponentRegex::ComponentRegex(std::unique_ptr<re2::RE2> re, std::vector<bool> empty_is_undefined)
    : m_re(std::move(re)), m_empty_is_undefined(std::move(empty_is_undefined)) {}
ComponentRegex::ComponentRegex(ComponentRegex&&) noexcept = default;
ComponentRegex& ComponentRegex::operator=(ComponentRegex&&) noexcept = default;
// Defined here and not in the header because the unique_ptr needs the complete RE2 type to destroy
// it, and the header only declares that type. After a move the source holds a null m_re, which
// exec and matches dereference unchecked, so it may only be assigned to or destroyed.
ComponentRegex::~ComponentRegex() = default;

// Translates first and then compiles, so a pattern can fail at either stage: on syntax and
// constructs the translator refuses, or on limits of RE2 itself. An object is created only when
// both succeed, so exec and matches need not check ok().
Result<ComponentRegex> ComponentRegex::compile(std::string_view js_pattern, bool ignore_case) {
    auto translated = translate_js_regex(js_pattern);
    if (!translated) {
        return std::unexpected(translated.error());
    }
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    options.set_case_sensitive(!ignore_case);
    // The error text is returned to the caller, so RE2 need not write it to the log as well.
    options.set_log_errors(false);
    // Allows 32 MiB for the compiled program and the matching caches of one expression. A pattern
    // whose program does not fit makes ok() return false.
    options.set_max_mem(32 << 20);
    auto re = std::make_unique<re2::RE2>(translated->pattern, options);
    if (!re->ok()) {
        return fail("regular expression not accepted by the matcher: " + re->error());
    }
    return ComponentRegex(std::move(re), std::move(translated->empty_is_undefined));
}

std::optional<std::vector<std::optional<std::string>>>
ComponentRegex::exec(std::string_view input) const {
    const int groups = m_re->NumberOfCapturingGroups();
    // One slot more than there are groups, because RE2 puts the whole match into slot 0.
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groups) + 1);
    // Anchored at both ends, so the expression has to match the entire input even when the pattern
    // has no '^' or '$' of its own.
    if (!m_re->Match(re2::StringPiece(input.data(), input.size()), 0, input.size(),
                     re2::RE2::ANCHOR_BOTH, pieces.data(), groups + 1)) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> out;
    out.reserve(static_cast<std::size_t>(groups));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // Slot i belongs to group i, whose flag is at index i - 1.
        const bool undefined_if_empty =
            i - 1 < m_empty_is_undefined.size() && m_empty_is_undefined[i - 1];
        // A null pointer marks a group that took no part in the match. The second test covers an
        // optional group that RE2 reports as empty: with "(x*)?" on an empty input the capture
        // becomes nullopt, while "(x*)" gives an empty string.
        if (pieces[i].data() == nullptr || (pieces[i].empty() && undefined_if_empty)) {
            out.emplace_back(std::nullopt);
        } else {
            // The pieces point into the input, so the text is copied and the result can outlive
            // it.
            out.emplace_back(std::string(pieces[i].data(), pieces[i].size()));
        }
    }
    return out;
}

// Gives the same yes or no answer as exec. Asking for no captures spares RE2 the work of finding
// group positions, so this is the cheaper call when only the answer is needed.
bool ComponentRegex::matches(std::string_view input) const {
    return m_re->Match(re2::StringPiece(input.data(), input.size()), 0, input.size(),
                       re2::RE2::ANCHOR_BOTH, nullptr, 0);
}

} // namespace velta::web::urlpattern
