// The header is read as the format's readers read it: a magic number, then
// fields separated by white space, where "#" starts a comment that runs to
// the end of its line. P1 to P6 and the float maps have their fields in a
// fixed order (width, height, then the largest sample value or the scale);
// one white space character ends the header. PAM has named fields on lines of
// their own, up to the line "ENDHDR".
#include "platform/PnmHeader.h"

#include "platform/PnmText.h"

#include <QByteArray>

#include <limits>

namespace platform {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// The header's fields, read from the file front to back.
class Fields {
public:
    explicit Fields(RegularFile& file) : m_text(file) {}

    std::int64_t at() const { return m_text.at(); }

    // The next field: a run of characters that are not white space, after
    // white space and comments; empty at the end of the file. A field longer
    // than kLongestField keeps its start.
    QByteArray next() {
        QByteArray field;
        for (int c = m_text.skipSpaceAndComments(); c != -1 && !PnmText::isSpace(c) && c != '#';
             c = m_text.peek()) {
            if (field.size() < kLongestField) {
                field.append(static_cast<char>(c));
            }
            m_text.step();
        }
        return field;
    }

    // The rest of the line, without the white space around it.
    QByteArray restOfLine() {
        QByteArray line;
        for (int c = m_text.peek(); c != -1 && c != '\n'; c = m_text.peek()) {
            if (line.size() < kLongestField) {
                line.append(static_cast<char>(c));
            }
            m_text.step();
        }
        return line.trimmed();
    }

    // Steps over the one white space character that ends a header; false
    // when there is none.
    bool endOfHeader() {
        if (!PnmText::isSpace(m_text.peek())) {
            return false;
        }
        m_text.step();
        return true;
    }

private:
    static constexpr qsizetype kLongestField = 256;

    PnmText m_text;
};

// A decimal number; nullopt when `text` is not one. Past 63 bits it reads as
// the largest number.
std::optional<std::int64_t> number(const QByteArray& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value)) {
            value = kLargest;
        }
    }
    return value;
}

// The bytes a sample of a binary grey or pixel map takes.
std::int64_t sampleBytes(std::int64_t maxValue) {
    return maxValue > 255 ? 2 : 1;
}

struct Form {
    char magic;
    int samples;  // a pixel's samples
    bool text;    // the samples written out in decimal
    bool hasMax;  // the header gives the largest sample value
};

constexpr Form kForms[] = {
    {'1', 1, true, false}, {'2', 1, true, true},  {'3', 3, true, true},   {'4', 1, false, false},
    {'5', 1, false, true}, {'6', 3, false, true}, {'F', 3, false, false}, {'f', 1, false, false},
};

std::optional<PnmHeader> classic(const Form& form, Fields& fields) {
    const std::optional<std::int64_t> width = number(fields.next());
    const std::optional<std::int64_t> height = number(fields.next());
    std::int64_t maxValue = 1;
    if (form.hasMax) {
        const std::optional<std::int64_t> max = number(fields.next());
        if (!max) {
            return std::nullopt;
        }
        maxValue = *max;
    } else if (form.magic == 'F' || form.magic == 'f') {
        if (fields.next().isEmpty()) {  // the scale, a decimal fraction
            return std::nullopt;
        }
    }
    if (!width || !height || !fields.endOfHeader()) {
        return std::nullopt;
    }
    PnmHeader header;
    header.form = form.magic;
    header.width = *width;
    header.height = *height;
    header.maxValue = maxValue;
    header.dataAt = fields.at();
    const CheckedSize pixels = CheckedSize(*width) * *height;
    CheckedSize data;
    if (form.magic == '4') {
        data = CheckedSize(*width / 8 + (*width % 8 != 0 ? 1 : 0)) * *height;
    } else if (form.magic == 'F' || form.magic == 'f') {
        data = pixels * form.samples * 4;
    } else if (form.text) {
        data = pixels * form.samples;
    } else {
        data = pixels * form.samples * sampleBytes(maxValue);
    }
    header.leastFileBytes = CheckedSize(fields.at()) + data;
    return header;
}

std::optional<PnmHeader> pam(Fields& fields) {
    std::optional<std::int64_t> width, height, depth, maxValue;
    for (QByteArray name = fields.next(); name != "ENDHDR"; name = fields.next()) {
        const QByteArray value = fields.restOfLine();
        if (name.isEmpty()) {
            return std::nullopt;
        }
        if (name == "WIDTH") {
            width = number(value);
        } else if (name == "HEIGHT") {
            height = number(value);
        } else if (name == "DEPTH") {
            depth = number(value);
        } else if (name == "MAXVAL") {
            maxValue = number(value);
        }
    }
    fields.restOfLine();
    if (!width || !height || !depth || !maxValue || !fields.endOfHeader()) {
        return std::nullopt;
    }
    PnmHeader header;
    header.form = '7';
    header.width = *width;
    header.height = *height;
    header.maxValue = *maxValue;
    header.dataAt = fields.at();
    header.leastFileBytes =
        CheckedSize(fields.at()) + CheckedSize(*width) * *height * *depth * sampleBytes(*maxValue);
    return header;
}

}  // namespace

bool PnmHeader::startsTextForm(RegularFile& file) {
    char start[3] = {};
    return file.readAt(0, start, sizeof start) == sizeof start && start[0] == 'P' &&
           start[1] >= '1' && start[1] <= '3' &&
           (start[2] == ' ' || (start[2] >= '\t' && start[2] <= '\r') || start[2] == '#');
}

std::optional<PnmHeader> PnmHeader::read(RegularFile& file) {
    char start[2] = {};
    if (file.readAt(0, start, sizeof start) != sizeof start || start[0] != 'P') {
        return std::nullopt;
    }
    Fields fields(file);
    const QByteArray magic = fields.next();
    if (magic == "P7") {
        return pam(fields);
    }
    for (const Form& form : kForms) {
        if (magic.size() == 2 && magic[1] == form.magic) {
            return classic(form, fields);
        }
    }
    return std::nullopt;
}

}  // namespace platform
