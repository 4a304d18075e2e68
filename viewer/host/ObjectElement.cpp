/*
 * Scans the raw bytes of a page for the first object element with a usable class identifier and
 * gathers its size, codebase and parameters, without building a document tree. FindObjectElement
 * pulls tags one at a time from a TagReader, whose position only moves forward. Attribute values
 * are entity-decoded while a tag is read, so the helpers that interpret classid, width and height
 * work on decoded text. Malformed markup raises no error: it is passed over, replaced by a
 * default, or ends the scan with what was gathered so far.
 */
#include "viewer/host/ObjectElement.h"

#include <array>

#include "protocol/TextCase.h"

namespace vyra::viewer {
namespace {

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // names lower case

    // Compares exactly, so name must be given in lower case. The pointer leads into this tag and
    // dies with it; null means the attribute is absent, while one written without a value gives an
    // empty string.
    const std::string* Attribute(std::string_view name) const {
        for (const auto& [attribute, value] : attributes) {
            if (attribute == name) {
                return &value;
            }
        }
        return nullptr;
    }
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Walks the tags of a page in order; text between them is passed over.
class TagReader {
public:
    explicit TagReader(std::string_view html) : m_html(html) {}

    // Nothing at the end of the page, or at a tag the page leaves unfinished.
    std::optional<Tag> Next() {
        // Each turn either returns or moves m_position past the "<" it found, so the loop ends.
        while (true) {
            m_position = m_html.find('<', m_position);
            if (m_position == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view rest = m_html.substr(m_position);
            if (rest.starts_with("<!--")) {
                // The search starts behind the four opening characters, so their own dashes cannot
                // serve as the end. Tags inside the comment are never seen.
                if (!SkipPast("-->", 4)) {
                    return std::nullopt;
                }
            } else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
                if (!SkipPast(">", 2)) {
                    return std::nullopt;
                }
            } else if (auto tag = ReadTag()) {
                return tag;
            } else if (m_position == std::string_view::npos) {
                return std::nullopt;
            }
        }
    }

private:
    // Skips from characters of the opening before looking for end. On failure m_position becomes
    // npos, which also makes later calls of Next return nothing.
    bool SkipPast(std::string_view end, std::size_t from) {
        const std::size_t found = m_html.find(end, m_position + from);
        m_position = found == std::string_view::npos ? found : found + end.size();
        return found != std::string_view::npos;
    }

    // At a "<": the tag, or nothing when it is plain text (the reader then moves on by one) or
    // unfinished (the reader stops).
    std::optional<Tag> ReadTag() {
        std::size_t i = m_position + 1;
        Tag tag;
        if (i < m_html.size() && m_html[i] == '/') {
            tag.closing = true;
            ++i;
        }
        // A tag name must start with a letter, so the "<" in "a < b" is text. Stepping over it
        // lets the search find the tags behind it.
        if (i >= m_html.size() || !IsLetter(m_html[i])) {
            ++m_position;
            return std::nullopt;
        }
        while (i < m_html.size() && (IsLetter(m_html[i]) || IsDigit(m_html[i]))) {
            tag.name.push_back(m_html[i++]);
        }
        tag.name = ToLowerAscii(tag.name);
        while (true) {
            while (i < m_html.size() && IsSpace(m_html[i])) {
                ++i;
            }
            if (i >= m_html.size()) {
                m_position = std::string_view::npos;
                return std::nullopt;
            }
            if (m_html[i] == '>') {
                m_position = i + 1;
                return tag;
            }
            if (m_html[i] == '/') {
                // A slash counts only directly before ">"; anywhere else it is skipped like a
                // space.
                tag.selfClosing = i + 1 < m_html.size() && m_html[i + 1] == '>';
                ++i;
                continue;
            }
            tag.selfClosing = false;
            if (!ReadAttribute(i, tag)) {
                m_position = std::string_view::npos;
                return std::nullopt;
            }
        }
    }

    // False when the page ends inside the attribute's quoted value.
    bool ReadAttribute(std::size_t& i, Tag& tag) {
        // ReadTag has already dealt with spaces, ">" and "/", so only "=" can leave the name
        // empty. Stepping over it keeps ReadTag's loop moving.
        const std::size_t nameStart = i;
        while (i < m_html.size() && !IsSpace(m_html[i]) && m_html[i] != '=' && m_html[i] != '>' &&
               m_html[i] != '/') {
            ++i;
        }
        if (i == nameStart) {
            ++i;  // a stray "=" with no name before it
            return true;
        }
        const std::string name = ToLowerAscii(m_html.substr(nameStart, i - nameStart));
        // j looks ahead so that "name = value" reads as one attribute. Without a "=", i stays
        // right behind the name and the value is empty.
        std::size_t j = i;
        while (j < m_html.size() && IsSpace(m_html[j])) {
            ++j;
        }
        std::string value;
        if (j < m_html.size() && m_html[j] == '=') {
            ++j;
            while (j < m_html.size() && IsSpace(m_html[j])) {
                ++j;
            }
            if (j < m_html.size() && (m_html[j] == '"' || m_html[j] == '\'')) {
                // Only the same quote character ends the value, so it may contain spaces, ">" and
                // the other quote.
                const std::size_t close = m_html.find(m_html[j], j + 1);
                if (close == std::string_view::npos) {
                    return false;
                }
                value = DecodeHtmlEntities(m_html.substr(j + 1, close - j - 1));
                i = close + 1;
            } else {
                const std::size_t start = j;
                // Unlike in a name, "/" does not end an unquoted value, so paths stay whole. In
                // "width=640/>" the value is "640/" and the tag does not count as self-closing.
                while (j < m_html.size() && !IsSpace(m_html[j]) && m_html[j] != '>') {
                    ++j;
                }
                value = DecodeHtmlEntities(m_html.substr(start, j - start));
                i = j;
            }
        }
        // As in HTML, the first of two attributes of one name counts.
        if (tag.Attribute(name) == nullptr) {
            tag.attributes.emplace_back(name, std::move(value));
        }
        return true;
    }

    // A view, so the page's text must outlive the reader.
    std::string_view m_html;
    std::size_t m_position = 0;
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Spaces are allowed around the whole value and after the colon, and the scheme may be in any
// case. A missing attribute or another scheme gives nothing.
std::optional<com::GUID> ClassIdOf(const Tag& tag) {
    const std::string* classId = tag.Attribute("classid");
    if (classId == nullptr) {
        return std::nullopt;
    }
    constexpr std::string_view kScheme = "clsid:";
    const std::string_view text = Trimmed(*classId);
    if (text.size() < kScheme.size() ||
        !EqualsIgnoringCase(text.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    return com::ParseGuid(Trimmed(text.substr(kScheme.size())));
}

// Leading decimal digits, as a browser reads "640" or "640px"; the default for anything else.
int SideOf(const Tag& tag, std::string_view attribute, int fallback) {
    const std::string* text = tag.Attribute(attribute);
    if (text == nullptr) {
        return fallback;
    }
    const std::string_view digits = Trimmed(*text);
    int side = 0;
    std::size_t i = 0;
    // Stopping once side exceeds the maximum keeps the int from overflowing: "99999" stops at
    // 9999, and the range check below then picks the fallback. "0" and text without a leading
    // digit fall back too.
    for (; i < digits.size() && IsDigit(digits[i]) && side <= kMaxObjectSide; ++i) {
        side = side * 10 + (digits[i] - '0');
    }
    return i > 0 && side >= 1 && side <= kMaxObjectSide ? side : fallback;
}

// The classid alone decides whether the element counts; a bad width or height only brings in its
// default.
std::optional<ObjectElement> StartObject(const Tag& tag) {
    const std::optional<com::GUID> classId = ClassIdOf(tag);
    if (!classId) {
        return std::nullopt;
    }
    ObjectElement object;
    object.classId = *classId;
    if (const std::string* codebase = tag.Attribute("codebase")) {
        object.codebase = *codebase;
    }
    object.width = SideOf(tag, "width", kDefaultObjectWidth);
    object.height = SideOf(tag, "height", kDefaultObjectHeight);
    return object;
}

// The character of a numeric reference such as "#39" or "#x27"; nothing beyond ASCII.
std::optional<char> NumericReference(std::string_view name) {
    if (name.size() < 2 || name.front() != '#') {
        return std::nullopt;
    }
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // At most six digits keep value within an int: even "ffffff" is only 16777215.
    if (digits.empty() || digits.size() > 6) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // "#x27" gives 2, then 2 * 16 + 7 = 39, the apostrophe, just as "#39" does.
        value = value * (hex ? 16 : 10) + digit;
    }
    // Zero is refused too, so a reference cannot put a null byte into the text.
    if (value < 1 || value > 0x7f) {
        return std::nullopt;
    }
    return static_cast<char>(value);
}

// Entity names are compared with case, so "&AMP;" is left undecoded.
std::optional<char> EntityCharacter(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kNamed = {
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (const auto& [entity, character] : kNamed) {
        if (name == entity) {
            return character;
        }
    }
    return NumericReference(name);
}

}  // namespace

std::string DecodeHtmlEntities(std::string_view text) {
    // The longest reference NumericReference accepts is "#x" with six digits, eight characters.
    constexpr std::size_t kLongestName = 8;
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The window has one character more than the longest name, to take in the semicolon.
            // An "&" with none that near is copied as plain text.
            const std::size_t end = text.substr(i + 1, kLongestName + 1).find(';');
            if (end != std::string_view::npos) {
                if (const auto character = EntityCharacter(text.substr(i + 1, end))) {
                    decoded.push_back(*character);
                    // For "&lt;" end is 2, so i moves by 3 onto the ";" and the loop's own step
                    // passes it. Decoded characters are not looked at again: "&amp;lt;" becomes
                    // "&lt;".
                    i += end + 1;
                    continue;
                }
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

std::optional<ObjectElement> FindObjectElement(std::string_view html) {
    TagReader reader(html);
    std::optional<ObjectElement> object;
    // Objects nested in ours are passed over with their parameters.
    int depth = 0;
    while (std::optional<Tag> tag = reader.Next()) {
        if (!object) {
            if (tag->name == "object" && !tag->closing) {
                object = StartObject(*tag);
                if (object && tag->selfClosing) {
                    return object;
                }
                // Depth 1 means directly inside our object. If StartObject gave nothing, object is
                // still empty and the next object tag starts afresh, so one nested in a refused
                // object can still be chosen.
                depth = 1;
            }
            continue;
        }
        if (tag->name == "object") {
            // With one object nested in ours, depth goes 1, 2, 1, 0, and only the last closing tag
            // returns. A self-closing nested object leaves the depth alone, as no closing tag will
            // follow.
            if (tag->closing && --depth == 0) {
                return object;
            }
            if (!tag->closing && !tag->selfClosing) {
                ++depth;
            }
        } else if (tag->name == "param" && !tag->closing && depth == 1) {
            const std::string* name = tag->Attribute("name");
            const std::string* value = tag->Attribute("value");
            if (name != nullptr && !name->empty()) {
                // Repeated names are all kept, so whoever reads params decides which one counts.
                object->params.emplace_back(*name, value != nullptr ? *value : std::string());
            }
        }
    }
    // Reached when the page ends or breaks off inside a tag: an object still open is returned with
    // the parameters read so far.
    return object;
}

}  // namespace vyra::viewer
