#include "core/plain_form.h"

#include "core/text.h"

namespace tool {

PlainForm plain_form(const std::string &stored) {
    PlainForm f;
    // Stored Base64 is one line without blanks.
    if (stored.find_first_of(" \t\r\n") != std::string::npos) return f;
    std::string out;
    if (!tool::base64_decode(stored, out)) return f;
    // The plain form of a text field is a C string, one that the record and
    // the hooks carry whole; anything with a NUL byte is data to keep.
    if (out.find('\0') != std::string::npos) {
        f.kind = PlainForm::kBinary;
        f.bytes = out.size();
        return f;
    }
    f.kind = PlainForm::kText;
    f.text = std::move(out);
    return f;
}

std::string binary_note(size_t bytes) {
    return "binary, " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace tool
