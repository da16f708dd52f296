/*
 * Scans a document's raw bytes for size, encoding, DOCTYPE, element count, attribute count and
 * depth, and stops at the first thing it refuses. CheckMarkup settles size and encoding from the
 * bytes, then reads the rest through Units, so one scan serves both 8-bit and 16-bit text. The
 * scan knows just enough markup to step over comments, CDATA and quoted values, where a "<" or ">"
 * means nothing. ErrorAt turns an index into a line and column only when a refusal needs one.
 */
#include "config/MarkupBounds.h"

#include <string>
#include <string_view>

namespace solvane::config {

namespace {

// The document as code units: bytes, or the 16-bit units of UTF-16.
class Units {
public:
    enum class Form { Bytes, Utf16LittleEndian, Utf16BigEndian };
    Units(std::span<const std::uint8_t> bytes, Form form) : bytes_(bytes), form_(form) {}

    // In the UTF-16 forms an odd last byte is not part of any unit, so operator[] can read both
    // bytes of every index below this size.
    std::size_t size() const { return form_ == Form::Bytes ? bytes_.size() : bytes_.size() / 2; }
    // Does no range check: callers keep i below size().
    char32_t operator[](std::size_t i) const
    {
        switch (form_) {
        case Form::Bytes: return bytes_[i];
        case Form::Utf16LittleEndian: return static_cast<char32_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
        case Form::Utf16BigEndian: return static_cast<char32_t>((bytes_[2 * i] << 8) | bytes_[2 * i + 1]);
        }
        return 0;
    }
    // Whether the unit continues a character begun before it.
    bool Continues(std::size_t i) const
    {
        // A UTF-8 trail byte (10xxxxxx) or a low surrogate: ErrorAt skips these so that one
        // character moves the column by one.
        const char32_t u = (*this)[i];
        return form_ == Form::Bytes ? (u & 0xC0) == 0x80 : u >= 0xDC00 && u <= 0xDFFF;
    }
    bool At(std::size_t i, std::string_view ascii) const
    {
        // Text cut off by the end of the document is no match, which lets callers probe at any
        // index without checking the length first.
        if (i + ascii.size() > size())
            return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if ((*this)[i + k] != static_cast<unsigned char>(ascii[k]))
                return false;
        return true;
    }
    // Where ascii next begins from i on; size() when nowhere.
    std::size_t Find(std::size_t i, std::string_view ascii) const
    {
        for (; i < size(); ++i)
            if (At(i, ascii))
                return i;
        return size();
    }

    // The line and column of unit i, as the parser counts them.
    DocumentError ErrorAt(std::size_t at, std::string message) const
    {
        std::uint64_t line = 1, column = 1;
        // A byte-order mark is no character of the document.
        const std::size_t bom = At(0, "\xEF\xBB\xBF") ? 3 : size() > 0 && (*this)[0] == 0xFEFF ? 1 : 0;
        for (std::size_t i = bom; i < at; ++i) {
            const char32_t u = (*this)[i];
            if (u == '\n' || (u == '\r' && !(i + 1 < size() && (*this)[i + 1] == '\n'))) {
                ++line;
                column = 1;
            } else if (u != '\r' && !Continues(i)) {
                ++column;
            }
        }
        return {line, column, std::move(message)};
    }

private:
    std::span<const std::uint8_t> bytes_;
    Form form_;
};

bool Begins(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> start)
{
    if (bytes.size() < start.size())
        return false;
    std::size_t i = 0;
    for (const std::uint8_t b : start)
        if (bytes[i++] != b)
            return false;
    return true;
}

}  // namespace

std::optional<DocumentError> CheckMarkup(std::span<const std::uint8_t> document, const MarkupBounds& bounds)
{
    // Placed at 0, 0 because the size belongs to no line; tested first, so the scan's length is
    // bounded too.
    if (document.size() > bounds.largestDocument)
        return DocumentError{0, 0, "the document has " + std::to_string(document.size()) + " bytes, more than the " +
                                       std::to_string(bounds.largestDocument) +
                                       " any configuration document needs"};
    // A document's first bytes name its encoding (byte-order mark or "<?xml" as encoded).
    using B = std::initializer_list<std::uint8_t>;
    for (const B start : {B{0, 0, 0xFE, 0xFF}, B{0xFF, 0xFE, 0, 0}, B{0, 0, 0, 0x3C}, B{0x3C, 0, 0, 0},
                          B{0, 0, 0x3C, 0}, B{0, 0x3C, 0, 0}, B{0x4C, 0x6F, 0xA7, 0x94}})
        if (Begins(document, start))
            return DocumentError{1, 1, "the document is in UTF-32 or EBCDIC: a configuration document is in UTF-8"};
    Units::Form form = Units::Form::Bytes;
    // The UTF-32 mark FF FE 00 00 also begins with FF FE, so this test relies on the loop above
    // having returned already. Without a mark, "<?" in 16-bit units gives the encoding away.
    if (Begins(document, {0xFF, 0xFE}) || Begins(document, {0x3C, 0, 0x3F, 0}))
        form = Units::Form::Utf16LittleEndian;
    else if (Begins(document, {0xFE, 0xFF}) || Begins(document, {0, 0x3C, 0, 0x3F}))
        form = Units::Form::Utf16BigEndian;
    const Units u(document, form);

    std::size_t elements = 0, depth = 0;
    // The loop header does not advance i: each branch either moves it past what it read or
    // returns.
    for (std::size_t i = 0; i < u.size();) {
        if (u[i] != '<') {
            ++i;
            continue;
        }
        // Gives the index just after end, or size() when end is missing, which finishes the scan
        // and leaves the unclosed markup to the parser.
        const auto skipTo = [&](std::string_view end) {
            const std::size_t at = u.Find(i, end);
            return at == u.size() ? at : at + end.size();
        };
        // The longer openings must be tested before the plain "<!" below, which would otherwise
        // take comments and CDATA sections and end the scan.
        if (u.At(i, "<!--")) {
            i = skipTo("-->");
        } else if (u.At(i, "<![CDATA[")) {
            i = skipTo("]]>");
        } else if (u.At(i, "<?")) {
            i = skipTo("?>");
        } else if (u.At(i, "<!DOCTYPE")) {
            return u.ErrorAt(i, "the document has a document type declaration (DOCTYPE): a configuration document "
                                "needs none, and none is read");
        } else if (u.At(i, "<!")) {
            return std::nullopt;  // not XML outside a DOCTYPE: the parser says so
        } else if (u.At(i, "</")) {
            // Held at 0 for a stray end tag, since the unsigned depth would wrap to a huge value.
            depth -= depth > 0 ? 1 : 0;
            i = skipTo(">");
        } else {
            // A start tag: its attributes are what stands before an equals
            // sign outside the quoted values.
            const std::size_t start = i++;
            std::size_t attributes = 0;
            // The quote character that opened the current value, 0 outside one. In a="x>y=z" the
            // ">" does not end the tag and the second "=" is not counted.
            char32_t quote = 0;
            for (; i < u.size(); ++i) {
                const char32_t c = u[i];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    // Refuses as soon as the count passes the bound, before the tag's end is
                    // found: with 64 allowed, the 65th equals sign returns.
                    if (++attributes > bounds.attributesPerElement)
                        return u.ErrorAt(start, "an element with more than " +
                                                    std::to_string(bounds.attributesPerElement) +
                                                    " attributes: no configuration document has one");
                } else if (c == '>' || c == '<') {
                    break;
                }
            }
            if (i >= u.size() || u[i] == '<')
                return std::nullopt;  // a tag left open: the parser says so
            // i is at least start + 1 here, so i - 1 stays inside the tag. An empty element counts
            // as an element but leaves depth alone, because no end tag will lower it again.
            const bool empty = u[i - 1] == '/';
            ++i;
            if (++elements > bounds.elements)
                return u.ErrorAt(start, "more than " + std::to_string(bounds.elements) +
                                            " elements: no configuration document has that many");
            if (!empty && ++depth > bounds.depth)
                return u.ErrorAt(start, "elements nested more than " + std::to_string(bounds.depth) +
                                            " deep: no configuration document nests that deep");
        }
    }
    return std::nullopt;
}

}  // namespace solvane::config
